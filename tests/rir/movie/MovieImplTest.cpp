// The playing movie's construction, levels, view defaults, host values and calls on a fake
// script root, load queue order, registered fonts, exports and the text file reader.
#include <gtest/gtest.h>

#include "kernel/file/MemoryFile.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "render/context/tree/TreeRoot.h"
#include "rir/movie/MovieImpl.h"
#include "tests/support/fakes/FakeFont.h"
#include "tests/support/fakes/FakeMovieDef.h"
#include "tests/support/fakes/FakeMovieRoot.h"
#include "tests/support/fakes/FakeResource.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

// Built without a definition, so there is no level 0 and the values seen here are the movie's own
// defaults.
TEST(MovieImpl, ConstructionStartsWithEmptyTreeAndDefaults) {
    Ptr<MovieImpl> movie = MakeFakeRootMovie(nullptr);
    ASSERT_NE(movie->GetRenderContext(), nullptr);
    ASSERT_NE(movie->GetDisplayHandle(), nullptr);
    ASSERT_EQ(movie->GetRenderRoot()->GetChildCount(), 1u);
    EXPECT_EQ(movie->GetRenderRoot()->GetChild(0), movie->GetTopmostContainer());
    // The default rate of 12 frames a second applies while no definition supplies another.
    EXPECT_FLOAT_EQ(movie->GetFrameTime(), 1.0f / 12.0f);
    uint32_t flags = movie->GetFlags();
    EXPECT_TRUE(flags & MovieImpl::kFlagDisplayChanged);
    EXPECT_TRUE(flags & MovieImpl::kFlagFirstFramePending);
    EXPECT_TRUE(movie->IsMovieFocused());
    // Two bit fields packed into the flag word: this one takes bits 22 and 23, the next takes bits
    // 28 and 29. Both start at 1.
    EXPECT_EQ((flags >> 22) & 3, 1u);
    EXPECT_EQ((flags >> 28) & 3, 1u);
    // The top byte is the alpha. 0xFF gives the alpha of 1.0 checked below, and the zero colour
    // bytes make it black.
    EXPECT_EQ(movie->GetBackgroundColor(), 0xFF000000u);
    EXPECT_FLOAT_EQ(movie->GetBackgroundAlpha(), 1.0f);
    EXPECT_EQ(movie->GetAVMVersion(), 2);
    EXPECT_TRUE(movie->IsUsable());
    EXPECT_FALSE(movie->GetSecondFlagsBit0());
}

// A movie may be asked for its state before level 0 exists. The getters answer with a neutral
// value, and GotoFrame has to tolerate the call although it returns nothing to check.
TEST(MovieImpl, GettersWithoutRootAnswerEmpty) {
    Ptr<MovieImpl> movie = MakeFakeRootMovie(nullptr);
    EXPECT_EQ(movie->GetCurrentFrame(), 0u);
    EXPECT_FALSE(movie->HasLooped());
    EXPECT_EQ(movie->GetPlayState(), MovieImpl::kStopped);
    EXPECT_FALSE(movie->GetVisible());
    movie->GotoFrame(3);
    EXPECT_FALSE(movie->GotoLabeledFrame("start", 0));
    // Starts non-empty, so the empty result shows that the output is cleared on failure too.
    String dir = "x";
    EXPECT_FALSE(movie->GetMovieDirectory(&dir));
    EXPECT_TRUE(dir.IsEmpty());
}

// Installing level 0 is the moment when the definition's frame rate and size replace the defaults.
// Buffer and view both become 320 by 200 because the host has set no viewport.
TEST(MovieImpl, LevelZeroTakesDefinitionFrameRateAndSize) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(24.0f, 320, 200);
    FakeMovieRoot* root = nullptr;
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def, &root);
    EXPECT_EQ(movie->GetRootMovie(), root->sprite.Get());
    EXPECT_EQ(root->sprite->insertedAs, 0);
    EXPECT_EQ(movie->GetMovieDef(), def.Get());
    EXPECT_FLOAT_EQ(movie->GetFrameTime(), 1.0f / 24.0f);
    Viewport viewport;
    movie->GetViewport(&viewport);
    EXPECT_EQ(viewport.BufferWidth, 320);
    EXPECT_EQ(viewport.BufferHeight, 200);
    EXPECT_EQ(viewport.Width, 320);
    EXPECT_EQ(viewport.Height, 200);
    EXPECT_FLOAT_EQ(viewport.Scale, 1.0f);
}

TEST(MovieImpl, HostViewportSurvivesLevelZero) {
    Ptr<MovieImpl> movie = MakeFakeRootMovie(nullptr);
    FakeMovieRoot* root = static_cast<FakeMovieRoot*>(movie->GetScriptRoot());
    // The order is the point of the test: the host's viewport is set first, and the 320 by 200 of
    // the definition installed afterwards must not replace it.
    movie->SetViewport(Viewport(1280, 720, 0, 0, 1280, 720));
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(30.0f, 320, 200);
    ASSERT_TRUE(root->SetRootMovie(def));
    Viewport viewport;
    movie->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 1280);
    EXPECT_EQ(viewport.Height, 720);
}

// Levels are added as 5 and then 3, while level 0 is already there. The list must read 0, 3, 5,
// and the render nodes must follow it, because the order of the nodes decides what is drawn on
// top.
TEST(MovieImpl, LevelsStaySortedAndRefuseDuplicates) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>();
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def);
    Ptr<FakeLevelSprite> five = MakePtr<FakeLevelSprite>(movie.Get(), def);
    Ptr<FakeLevelSprite> three = MakePtr<FakeLevelSprite>(movie.Get(), def);
    Ptr<FakeLevelSprite> other = MakePtr<FakeLevelSprite>(movie.Get(), def);
    Render::TreeNode* node5 = five->GetRenderNode();
    Render::TreeNode* node3 = three->GetRenderNode();
    EXPECT_TRUE(movie->SetLevelMovie(5, five));
    EXPECT_TRUE(movie->SetLevelMovie(3, three));
    // A refusal leaves the level as it was. The next check finds three still in place and not
    // other.
    EXPECT_FALSE(movie->SetLevelMovie(3, other));
    EXPECT_EQ(movie->GetLevelMovie(3), three.Get());
    ASSERT_EQ(movie->GetLevelCount(), 3u);
    EXPECT_EQ(movie->GetLevelNumberAt(0), 0);
    EXPECT_EQ(movie->GetLevelNumberAt(1), 3);
    EXPECT_EQ(movie->GetLevelNumberAt(2), 5);
    // Level nodes in level order, the top-most container last.
    Render::TreeRoot* root = movie->GetRenderRoot();
    // Three level nodes and the top-most container make four. A new level has to be inserted
    // before that container, which would otherwise stop being last.
    ASSERT_EQ(root->GetChildCount(), 4u);
    EXPECT_EQ(root->GetChild(1), node3);
    EXPECT_EQ(root->GetChild(2), node5);
    EXPECT_EQ(root->GetChild(3), movie->GetTopmostContainer());

    EXPECT_TRUE(movie->UnloadLevel(3));
    EXPECT_FALSE(movie->UnloadLevel(3));
    // One unload and one clear, although UnloadLevel was called twice. The second call found no
    // level and did nothing.
    EXPECT_EQ(three->unloads, 1);
    EXPECT_EQ(three->clears, 1);
    EXPECT_EQ(root->GetChildCount(), 3u);
}

TEST(MovieImpl, UnloadLevelZeroRemovesEverything) {
    // At 8 frames a second the frame time is 1/8, so a return to the default of 1/12 can be seen
    // after the unload.
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
    FakeMovieRoot* root = nullptr;
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def, &root);
    Ptr<FakeLevelSprite> one = MakePtr<FakeLevelSprite>(movie.Get(), def);
    Ptr<FakeLevelSprite> five = MakePtr<FakeLevelSprite>(movie.Get(), def);
    movie->SetLevelMovie(1, one);
    movie->SetLevelMovie(5, five);
    // Keeps the old level 0 sprite alive so that its unload counter can be read afterwards.
    Ptr<FakeLevelSprite> zero = root->sprite;
    EXPECT_TRUE(movie->UnloadLevel(0));
    EXPECT_EQ(movie->GetLevelCount(), 0u);
    EXPECT_EQ(movie->GetRootMovie(), nullptr);
    EXPECT_FLOAT_EQ(movie->GetFrameTime(), 1.0f / 12.0f);
    // Unloading level 0 takes levels 1 and 5 along, which makes three unloads in total.
    EXPECT_EQ(zero->unloads + one->unloads + five->unloads, 3);
    EXPECT_EQ(movie->GetRenderRoot()->GetChildCount(), 1u);
    EXPECT_EQ(movie->GetRenderRoot()->GetChild(0), movie->GetTopmostContainer());
}

TEST(MovieImpl, BackgroundColourAndAlphaReachTheRootNode) {
    Ptr<MovieImpl> movie = MakeFakeRootMovie(nullptr);
    // The colour carries its own alpha in the top byte: 0x80 is 128, and 128 / 255 is about 0.502.
    movie->SetBackgroundColor(0x80102030u);
    EXPECT_EQ(movie->GetRenderRoot()->GetReadOnlyData()->backgroundColor, 0x80102030u);
    EXPECT_NEAR(movie->GetBackgroundAlpha(), 128.0f / 255.0f, 1e-6);
    // Replaces the top byte alone. 0x80102030 turns into 0x00102030, so the colour survives being
    // made fully transparent.
    movie->SetBackgroundAlpha(0.0f);
    EXPECT_EQ(movie->GetBackgroundColor(), 0x00102030u);
    EXPECT_EQ(movie->GetRenderRoot()->GetReadOnlyData()->backgroundColor, 0x00102030u);
}

TEST(MovieImpl, GotoLabeledFrameUsesDefinitionLabels) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>();
    def->labels["intro"] = 4;
    FakeMovieRoot* root = nullptr;
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def, &root);
    // The offset is added to the label's frame: 4 + 2 = 6. An unknown label returns false and
    // leaves the movie on frame 6.
    EXPECT_TRUE(movie->GotoLabeledFrame("intro", 2));
    EXPECT_EQ(movie->GetCurrentFrame(), 6u);
    EXPECT_FALSE(movie->GotoLabeledFrame("nowhere", 0));
    EXPECT_EQ(movie->GetCurrentFrame(), 6u);
}

TEST(MovieImpl, HostCallsReachTheScriptRoot) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>();
    FakeMovieRoot* root = nullptr;
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def, &root);

    Value text;
    movie->CreateString(&text, "hello");
    EXPECT_EQ(text.GetType(), Value::kString);
    ASSERT_EQ(root->strings.size(), 1u);
    EXPECT_EQ(root->strings[0], "hello");

    // The same array serves two calls. CreateObject is told to use both values, while Invoke below
    // is given a count of 1 and sees just the 41.
    Value args[2] = {Value::Int(41), Value::Null()};
    Value bytes;
    movie->CreateObject(&bytes, "flash.utils.ByteArray", args, 2);
    EXPECT_EQ(root->lastClass, "flash.utils.ByteArray");
    EXPECT_EQ(root->lastArgCount, 2u);
    EXPECT_TRUE(bytes.IsManaged());

    EXPECT_TRUE(movie->SetVariable("_global.rirPlayer", Value::Int(7)));
    EXPECT_EQ(root->variables["_global.rirPlayer"], 7);

    Value result;
    EXPECT_TRUE(movie->Invoke("flash.utils.getDefinitionByName", &result, args, 1));
    // The fake answers with one more than its argument, 41 + 1, which proves that the argument
    // went in and the result came back.
    EXPECT_EQ(result.GetInt(), 42);
    EXPECT_FALSE(movie->Invoke("missing", &result, nullptr, 0));
    // A null method name is reported as a failed call, the same as an unknown one.
    EXPECT_FALSE(movie->Invoke(nullptr, &result, nullptr, 0));

    Value child;
    EXPECT_TRUE(movie->FindDisplayObjectByPath(&child, "root.child"));
    EXPECT_EQ(child.GetType(), Value::kDisplayObject);
    EXPECT_FALSE(movie->FindDisplayObjectByPath(&child, "root.none"));
}

// A Value that refers to a script object shares it by reference count. Copying, assigning and
// resetting have to keep the count in step with the number of live Values.
TEST(MovieImpl, ManagedValuesCountReferencesThroughTheInterface) {
    FakeMovieRoot* root = nullptr;
    Ptr<MovieImpl> movie = MakeFakeRootMovie(nullptr, &root);
    Value a;
    movie->CreateArray(&a);
    uint64_t id = a.GetPayload();
    EXPECT_EQ(root->objectInterface->refs[id], 1);
    {
        Value b = a;
        Value c;
        // Assignment to an empty Value adds one reference, as the copy construction above did: a,
        // b and c make 3.
        c = b;
        EXPECT_EQ(root->objectInterface->refs[id], 3);
        EXPECT_EQ(root->objectInterface->GetValueCount(), 3u);
    }
    // b and c went out of scope and gave back one reference each, 3 - 2 = 1.
    EXPECT_EQ(root->objectInterface->refs[id], 1);
    a.Reset();
    EXPECT_EQ(root->objectInterface->refs[id], 0);
    EXPECT_TRUE(a.IsUndefined());
}

// The host may keep a Value longer than the movie. The dying movie has to reach the Values that
// still refer to it and cut them loose, or their destructors would call into a destroyed
// interface.
TEST(MovieImpl, ValueOutlivingItsMovieIsOrphaned) {
    Value kept;
    Value plain = Value::Int(5);
    {
        Ptr<MovieImpl> movie = MakeFakeRootMovie(nullptr);
        movie->CreateObject(&kept);
        EXPECT_TRUE(kept.IsManaged());
    }
    EXPECT_EQ(kept.GetTypeWord(), Value::kOrphaned);
    EXPECT_EQ(kept.GetObjectInterface(), nullptr);
    // Copying an orphan must not try to add a reference, because there is no interface left to
    // count it.
    Value copy = kept;
    EXPECT_FALSE(copy.IsManaged());
    EXPECT_EQ(plain.GetInt(), 5);
    // Destroying kept and copy touches nothing of the dead movie.
}

TEST(MovieImpl, TimerStartsNearZero) {
    Ptr<MovieImpl> movie = MakeFakeRootMovie(nullptr);
    // The timer counts from the movie's own start and not from some system epoch. The limit of one
    // second leaves room for a slow machine.
    EXPECT_LT(movie->GetTimerMs(), 1000u);
}

// A load that queues another load must not keep the queue busy forever. One pass handles the
// requests present when it began, and later ones wait for the next pass.
TEST(MovieImpl, LoadQueueStartsOnlyRequestsQueuedBeforeTheAdvance) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
    FakeMovieRoot* root = nullptr;
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def, &root);
    // Gets the pending first frame out of the way, so that what it may have processed can be
    // cleared before the counting starts.
    movie->Advance(0.0f, 0, false); // first frame done
    root->processed.clear();
    MovieImpl* raw = movie.Get();
    bool queuedFollowUp = false;
    root->onLoadRequest = [&](LoadQueueEntry*) {
        if (!queuedFollowUp) {
            // Set before queuing, so one follow-up is added and the later requests add none.
            queuedFollowUp = true;
            raw->AddLoadQueueEntry(new LoadQueueEntry());
        }
    };
    EXPECT_EQ(movie->AddLoadQueueEntry(new LoadQueueEntry()), 1u);
    EXPECT_EQ(movie->AddLoadQueueEntry(new LoadQueueEntry()), 2u);
    movie->ProcessLoadQueue();
    // Request 3 was queued while request 1 was being handled, yet it is not in this pass. It is
    // the one entry left in the queue.
    EXPECT_EQ(root->processed, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(movie->GetLoadQueue().GetEntryCount(), 1u);
    movie->ProcessLoadQueue();
    EXPECT_EQ(root->processed, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(movie->GetLoadQueue().IsEmpty());
}

// The same font object is refused a second time, but another font with the same name is accepted.
// Name and style flags together pick the match, and the case of the name does not matter.
TEST(MovieImpl, RegisteredFontsRefuseDuplicatesAndMatchStyle) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>();
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def);
    Ptr<FakeFont> bold = MakePtr<FakeFont>("Arial", kFontBold);
    Ptr<FakeFont> plain = MakePtr<FakeFont>("Arial", 0);
    EXPECT_TRUE(movie->RegisterFont(def, bold));
    EXPECT_FALSE(movie->RegisterFont(def, bold));
    EXPECT_TRUE(movie->RegisterFont(def, plain));
    EXPECT_TRUE(movie->GetSecondFlags() & MovieImpl::kFlag2FontsChanged);
    MovieDef* found = nullptr;
    EXPECT_EQ(movie->FindRegisteredFont("arial", kFontBold, &found), bold.Get());
    EXPECT_EQ(found, def.Get());
    // The output for the owning definition is optional and may be null.
    EXPECT_EQ(movie->FindRegisteredFont("ARIAL", 0, nullptr), plain.Get());
    EXPECT_EQ(movie->FindRegisteredFont("Verdana", 0, nullptr), nullptr);
    // Fonts are removed by the definition they were registered with, so one call takes out both.
    movie->UnregisterFonts(def);
    EXPECT_EQ(movie->GetRegisteredFontCount(), 0u);
}

// The search runs against the direction of the imports. second imports first and third imports
// second, so a name asked for in first is found in third, two steps up the chain.
TEST(MovieImpl, ExportedResourcesFollowImportChains) {
    Ptr<FakeMovieDef> first = MakePtr<FakeMovieDef>();
    Ptr<FakeMovieDef> second = MakePtr<FakeMovieDef>();
    Ptr<FakeMovieDef> third = MakePtr<FakeMovieDef>();
    Ptr<FakeMovieDef> unregistered = MakePtr<FakeMovieDef>();
    second->imports.insert(first.Get());
    third->imports.insert(second.Get());
    Ptr<Resource> res = MakePtr<FakeMovieDef>();
    third->exports["Thing"] = res;
    unregistered->exports["Own"] = res;
    Ptr<MovieImpl> movie = MakeFakeRootMovie(first);
    // Newest first: third is walked before second, so the chain needs the list order it finds.
    movie->AddLoadedMovieDef(third, 0);
    movie->AddLoadedMovieDef(second, 0);
    Ptr<Resource> out;
    EXPECT_TRUE(movie->FindExportedResource(first, "Thing", &out));
    EXPECT_EQ(out.Get(), res.Get());
    // This definition was never added to the movie. Its own exports are still searched, so being
    // registered matters for the chain and not for the definition itself.
    EXPECT_TRUE(movie->FindExportedResource(unregistered, "Own", &out));
    EXPECT_FALSE(movie->FindExportedResource(first, "None", &out));
}

// The directory is the part up to and including the last separator, forward or backward.
// "dir/sub/movie.swf" is cut after its first 8 characters. A bare file name has no directory,
// which gives false and an empty string.
TEST(MovieImpl, MovieDirectoryKeepsTheSeparator) {
    const struct {
        const char* url;
        bool ok;
        const char* dir;
    } cases[] = {{"dir/sub/movie.swf", true, "dir/sub/"},
                 {"c:\\games\\a.swf", true, "c:\\games\\"},
                 {"movie.swf", false, ""}};
    for (const auto& c : cases) {
        Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f, 10, 10, c.url);
        Ptr<MovieImpl> movie = MakeFakeRootMovie(def);
        String dir;
        EXPECT_EQ(movie->GetMovieDirectory(&dir), c.ok) << c.url;
        EXPECT_STREQ(dir.ToCStr(), c.dir);
    }
}

// The leading bytes choose the decoding and are not part of the text. In the five-byte case the
// odd byte left at the end is dropped. A lone 0xFF is too short to be a mark and is kept as it is.
TEST(MovieImpl, TextFilesDecodeByByteOrderMark) {
    const struct {
        std::vector<uint8_t> bytes;
        bool ok;
        const char* text;
    } cases[] = {
        {{0xFF, 0xFE, 0x41, 0x00}, true, "A"},
        {{0xFE, 0xFF, 0x00, 0x41, 0x00}, true, "A"},
        {{0xEF, 0xBB, 0xBF, 0x41}, true, "A"},
        {{0x41, 0x42}, true, "AB"},
        {{0x41}, true, "A"},
        {{0xFF}, true, "\xFF"},
        {{}, false, ""},
    };
    for (const auto& c : cases) {
        // Exactly sized buffers, so a read past the data shows under the sanitizer.
        std::vector<uint8_t> data(c.bytes);
        MemoryFile file("test.txt", data.empty() ? nullptr : data.data(), int32_t(data.size()));
        String out;
        // Starts at -1, so the 0 expected for the empty file shows that the length is written even
        // when the call fails.
        int32_t length = -1;
        EXPECT_EQ(MovieImpl::ReadTextFile(&out, &file, &length, false), c.ok);
        // The length is the file's size in bytes and not that of the text. The fourth-byte "A"
        // behind a three-byte mark reports 4.
        EXPECT_EQ(length, int32_t(c.bytes.size()));
        EXPECT_STREQ(out.ToCStr(), c.text);
    }
    const char encoded[] = "a%20b";
    // The length of 5 leaves out the terminating zero of the array. With the last argument true,
    // "%20" is turned into a space after reading.
    MemoryFile file("enc.txt", encoded, 5);
    String out;
    int32_t length = 0;
    EXPECT_TRUE(MovieImpl::ReadTextFile(&out, &file, &length, true));
    EXPECT_STREQ(out.ToCStr(), "a b");
}

TEST(MovieImpl, RestartBuildsLevelZeroAgain) {
    Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f);
    FakeMovieRoot* root = nullptr;
    Ptr<MovieImpl> movie = MakeFakeRootMovie(def, &root);
    // Keeps the old sprite alive across the restart. Its counters can then be read, and the new
    // sprite cannot end up at the same address and look like the old one.
    Ptr<FakeLevelSprite> first = root->sprite;
    movie->SetLevelMovie(2, MakePtr<FakeLevelSprite>(movie.Get(), def));
    movie->Restart(true);
    EXPECT_NE(movie->GetRootMovie(), nullptr);
    EXPECT_NE(movie->GetRootMovie(), first.Get());
    // Level 2 is not brought back. The restart builds level 0 from the definition and nothing
    // else.
    EXPECT_EQ(movie->GetLevelCount(), 1u);
    EXPECT_EQ(root->shutdowns, 1);
    EXPECT_EQ(first->firstFrames, 0);
    // The restart itself runs the first frame of the new level 0. The old sprite never ran one,
    // since the movie was not advanced before the restart.
    EXPECT_EQ(root->sprite->firstFrames, 1);
}
