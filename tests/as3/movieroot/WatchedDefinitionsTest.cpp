// The movie root's watched definitions (a definition that dies first leaves the set; a root that
// goes first unregisters from every remaining one, so no call reaches it afterwards) and the sweep
// of interned text formats when a Loader unloads a movie. The lifetime cases are the ones that
// would read freed memory: the ASan build runs them too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "as3/classes/display/Loader.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/vm/machine/VM.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/load/LoadStates.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"
#include "text/engine/TextAllocator.h"
#include "text/engine/TextFormat.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// One empty frame; version and file attributes as given.
std::vector<uint8_t> EmptyMovie(uint8_t version, uint32_t attributes) {
    MovieWriter tags;
    tags.FileAttributes(attributes);
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.version = version;
    return BuildMovieFile(options, tags);
}

// Hears a definition's destruction, independently of the root.
class DestructionRecorder final : public RIr::MovieDefDestructionListener {
public:
    void OnMovieDefDestroyed(RIr::MovieDefImpl* def) override { destroyed.push_back(def); }
    std::vector<RIr::MovieDefImpl*> destroyed;
};

class WatchedDefinitionsTest : public WrittenProgramMovieTest {
protected:
    void SetUp() override {
        WrittenProgramMovieTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::string path = dir_ + "/movie.swf";
        const std::vector<uint8_t> bytes = EmptyMovie(10, kFileAttributeAS3);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        fclose(f);
        def_ = loader_->CreateMovie(path.c_str(), RIr::kLoadWaitCompletion);
        ASSERT_TRUE(def_);
        def_->WaitForLoadFinish(false);
        movie_ = AdoptRef(def_->CreateInstance(false));
        ASSERT_TRUE(movie_);
        root_ = dynamic_cast<MovieRoot*>(movie_->GetScriptRoot());
        ASSERT_NE(root_, nullptr);
        Step();
        ASSERT_NE(root_->GetVM(), nullptr);
    }
    void TearDown() override {
        // A script object goes while its machine and heap still exist.
        loaderObject_.Reset();
        WrittenProgramMovieTest::TearDown();
    }
    void Step() { movie_->Advance(1.0f / def_->GetFrameRate(), 0, true); }

    // A definition of its own (no task manager: loaded and bound on this thread).
    Ptr<RIr::MovieDefImpl> MakeDefinition() {
        Ptr<RIr::LoadStates> states = movie_->MakeLoadStates();
        if (!states)
            return nullptr;
        const std::vector<uint8_t> bytes = EmptyMovie(10, kFileAttributeAS3);
        return RIr::CreateMovieDefinitionFromBytes(states.Get(), bytes.data(), int32_t(bytes.size()),
                                                   RIr::kLoadWaitCompletion);
    }
    // A Loader of script that has loaded bytes; its content's definition, or null.
    RIr::MovieDefImpl* LoadBytes(const std::vector<uint8_t>& bytes) {
        VM& vm = *root_->GetVM();
        if (!vm.ConstructByClassName(loaderObject_, "flash.display.Loader", 0, nullptr))
            return nullptr;
        LoaderInstance* loader = Loader();
        if (!loader || !loader->MakeDisplayObject())
            return nullptr;
        root_->QueueBytesLoad(bytes.data(), bytes.size(), loader, kLoadMethodOther);
        Step();
        auto* container = static_cast<RIr::DisplayObjContainer*>(loader->GetDisplayObject());
        return container->GetChildCount() > 0 ? container->GetChildAt(0)->GetResourceMovieDef() : nullptr;
    }
    LoaderInstance* Loader() const { return LoaderInstance::FromObject(loaderObject_.Get()); }

    MovieRoot* root_ = nullptr;
    GCPtr<AS3Object> loaderObject_;
};

TEST_F(WatchedDefinitionsTest, ADefinitionDestroyedFirstLeavesTheSet) {
    Ptr<RIr::MovieDefImpl> first = MakeDefinition();
    Ptr<RIr::MovieDefImpl> second = MakeDefinition();
    ASSERT_TRUE(first && second);
    ASSERT_NE(first.Get(), second.Get());
    root_->WatchDefinition(first.Get());
    root_->WatchDefinition(second.Get());
    // Watching twice registers once.
    root_->WatchDefinition(first.Get());
    EXPECT_EQ(root_->GetWatchedDefinitionCount(), 2u);
    EXPECT_EQ(first->GetDestructionListenerCount(), 1u);

    DestructionRecorder recorder;
    RIr::MovieDefImpl* dying = first.Get();
    dying->AddDestructionListener(&recorder);
    first.Clear();
    ASSERT_EQ(recorder.destroyed.size(), 1u) << "the definition outlived its last reference";
    EXPECT_FALSE(root_->IsWatchingDefinition(dying));
    EXPECT_TRUE(root_->IsWatchingDefinition(second.Get()));
    EXPECT_EQ(root_->GetWatchedDefinitionCount(), 1u);

    // The root's shutdown walks only the live one (a stale entry would be a read of freed memory).
    movie_.Clear();
    root_ = nullptr;
    EXPECT_EQ(second->GetDestructionListenerCount(), 0u);
}

TEST_F(WatchedDefinitionsTest, ARootDestroyedFirstUnregistersFromEveryWatchedDefinition) {
    Ptr<RIr::MovieDefImpl> watched = MakeDefinition();
    ASSERT_TRUE(watched);
    root_->WatchDefinition(watched.Get());
    DestructionRecorder recorder;
    watched->AddDestructionListener(&recorder);
    EXPECT_EQ(watched->GetDestructionListenerCount(), 2u);

    movie_.Clear();
    root_ = nullptr;
    // Only the recorder is left: the definition's death reaches no dead root.
    EXPECT_EQ(watched->GetDestructionListenerCount(), 1u);
    RIr::MovieDefImpl* dying = watched.Get();
    watched.Clear();
    ASSERT_EQ(recorder.destroyed.size(), 1u);
    EXPECT_EQ(recorder.destroyed[0], dying);
}

TEST_F(WatchedDefinitionsTest, AnAcceptedLoadIsWatchedAndARefusedOneIsNot) {
    const struct {
        const char* what;
        uint8_t version;
        uint32_t attributes;
        bool accepted;
    } cases[] = {
        {"script-3 movie", 10, kFileAttributeAS3, true},
        {"version 8", 8, 0, false},
        {"version 10 without the script-3 attribute", 10, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = root_->GetWatchedDefinitionCount();
        RIr::MovieDefImpl* loaded = LoadBytes(EmptyMovie(c.version, c.attributes));
        EXPECT_EQ(loaded != nullptr, c.accepted);
        EXPECT_EQ(root_->GetWatchedDefinitionCount(), before + (c.accepted ? 1u : 0u));
        if (loaded) {
            EXPECT_TRUE(root_->IsWatchingDefinition(loaded));
            EXPECT_EQ(loaded->GetDestructionListenerCount(), 1u);
        }
    }
}

// A handle of a font whose source is owner (no font manager, no font: only the owner matters).
Ptr<RIr::FontHandle> HandleOf(RIr::Resource* owner) {
    Ptr<RIr::FontHandle> handle = AdoptRef(new RIr::FontHandle(nullptr, nullptr, "Face"));
    handle->SetOwner(owner);
    return handle;
}

// A filter without a definition keeps everything; with one, only its own fonts' formats go.
TEST_F(WatchedDefinitionsTest, TheFilterComparesTheHandlesSourceDefinition) {
    Ptr<RIr::MovieDefImpl> a = MakeDefinition();
    Ptr<RIr::MovieDefImpl> b = MakeDefinition();
    ASSERT_TRUE(a && b);
    const struct {
        const char* what;
        RIr::MovieDefImpl* unloaded;
        RIr::Resource* owner;
        bool handle;
        bool keep;
    } cases[] = {
        {"its own font", a.Get(), a.Get(), true, false},
        {"another movie's font", a.Get(), b.Get(), true, true},
        {"a font of no movie", a.Get(), nullptr, true, true},
        {"no handle", a.Get(), nullptr, false, true},
        {"no definition given", nullptr, a.Get(), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextFormat format;
        if (c.handle)
            format.SetFontHandle(HandleOf(c.owner).Get());
        EXPECT_EQ(TextFormatUnloadFilter(c.unloaded).Keep(format), c.keep);
    }
}

TEST_F(WatchedDefinitionsTest, UnloadDropsTheInternedFormatsHoldingTheUnloadedMoviesFonts) {
    auto* allocator = static_cast<TextAllocator*>(root_->GetTextAllocator());
    ASSERT_NE(allocator, nullptr);
    // Made once, kept by the memory context.
    EXPECT_EQ(root_->GetTextAllocator(), allocator);
    EXPECT_EQ(root_->GetContext()->GetTextAllocator(), allocator);
    RIr::MovieDefImpl* loaded = LoadBytes(EmptyMovie(10, kFileAttributeAS3));
    ASSERT_NE(loaded, nullptr);

    struct Row {
        const char* what;
        RIr::Resource* owner; // of the format's font handle
        bool handle;
        bool stays;
    };
    const Row rows[] = {
        {"a font of the unloaded movie", loaded, true, false},
        {"no font handle", nullptr, false, true},
        {"a font of the loading movie", def_.Get(), true, true},
        {"a font of no movie", nullptr, true, true},
    };
    std::vector<TextFormat*> interned;
    float size = 10.0f;
    for (const Row& row : rows) {
        TextFormat format;
        format.SetFontSize(size++); // keeps the four apart in the set
        if (row.handle)
            format.SetFontHandle(HandleOf(row.owner).Get());
        interned.push_back(allocator->AllocateTextFormat(format));
        ASSERT_NE(interned.back(), nullptr);
    }
    ASSERT_EQ(allocator->GetTextFormatCount(), 4u);

    Loader()->Unload(false, false);
    EXPECT_EQ(allocator->GetTextFormatCount(), 3u);
    for (size_t i = 0; i < interned.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(interned[i]->allocator, rows[i].stays ? allocator : nullptr);
        // An equal format asked for again is the interned one only when it stayed.
        TextFormat* again = allocator->AllocateTextFormat(*interned[i]);
        EXPECT_EQ(again == interned[i], rows[i].stays);
        again->Release();
    }
    for (TextFormat* f : interned)
        f->Release();
}

TEST_F(WatchedDefinitionsTest, UnloadMakesNoTextAllocator) {
    ASSERT_NE(LoadBytes(EmptyMovie(10, kFileAttributeAS3)), nullptr);
    Loader()->Unload(true, false);
    EXPECT_EQ(root_->GetContext()->GetTextAllocator(), nullptr);
    // Nothing was left loaded: the Loader is empty.
    EXPECT_EQ(static_cast<RIr::DisplayObjContainer*>(Loader()->GetDisplayObject())->GetChildCount(), 0u);
}

} // namespace
