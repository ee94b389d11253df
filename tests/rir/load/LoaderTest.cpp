// Loader end to end over file:// URLs: creation and sharing of bound definitions, load flags,
// imports (recursive, self, redefined ids), header queries and the abandoned-load wake-up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kernel/file/MemoryFile.h"
#include "rir/state/StateSetImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/LoadStates.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/LoaderImpl.h"
#include "rir/load/bind/MovieBindProcess.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieDataKey.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/writer/MovieWriter.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::BuildMovieFile;
using Rediduduv::Test::MovieHeaderOptions;
using Rediduduv::Test::MovieSignature;
using Rediduduv::Test::MovieWriter;
using Rediduduv::Test::RecordingLog;

namespace {

class LoaderTestBlankDef : public CharacterDef {
public:
    uint32_t GetResourceTypeCode() const override { return kResourceTypeButtonDef; }
    int32_t GetCharacterType() const override { return kCharacterButton; }
};

class LoaderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/rd_loader_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        log_ = AdoptRef(new RecordingLog);
        loader_ = AdoptRef(new Loader(nullptr, nullptr));
        loader_->SetLog(log_.Get());
        // DefineBinaryData leaves an empty button under its id: the resource the tests export.
        MovieDataDef::SetEmptyDefCreator(MovieDataDef::kEmptyButtonId, [](Heap* heap) -> CharacterDef* {
            // The definition is allocated from the heap that the caller passes in, not from the
            // global one.
            return new (heap) LoaderTestBlankDef;
        });
    }
    void TearDown() override {
        // The loader goes first, while the files it loaded from and the creator it may call still
        // exist.
        loader_.Clear();
        // The creator is set through a static function and outlives the fixture, so it is taken
        // out again to keep it from other tests.
        MovieDataDef::SetEmptyDefCreator(MovieDataDef::kEmptyButtonId, nullptr);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // The local stream is closed as the function returns, so the bytes are written out before the
    // caller can load the URL it gets back.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(dir_ + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return Url(name);
    }
    // The frame count goes into the header and adds no ShowFrame tags. Callers must keep the two
    // in step, or let them differ on purpose, as the test with 3 declared frames and one ShowFrame
    // does.
    std::string WriteMovie(const std::string& name, const MovieWriter& tags, uint16_t frames = 1,
                           MovieSignature signature = MovieSignature::FWS) {
        MovieHeaderOptions options;
        options.frameCount = frames;
        options.signature = signature;
        return Write(name, BuildMovieFile(options, tags));
    }
    std::string Url(const std::string& name) const { return "file://" + dir_ + "/" + name; }

    // Counts messages that contain the text, one per message however often it occurs there. The
    // log is not cleared within a test, so counts grow: the second failing png request below takes
    // the count from 1 to 2.
    size_t Count(const std::string& part) const {
        size_t n = 0;
        for (const RecordingLog::Message& m : log_->GetMessages())
            n += m.text.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    // A movie exporting binary data id 1 under name.
    static MovieWriter Exporting(const std::string& name) {
        MovieWriter tags;
        // The export gives a name to id 1, which the tag before it defines. An importing movie may
        // then use the resource under another id, such as 5.
        tags.DefineBinaryData(1, {1, 2, 3, 4}).ExportAssets({{1, name}}).ShowFrame().End();
        return tags;
    }

    std::string dir_;
    // Shared with the loader, so messages can still be read after a load has failed and left no
    // definition.
    Ptr<RecordingLog> log_;
    Ptr<Loader> loader_;
};

TEST_F(LoaderFixture, RefusesEmptyUrls) {
    EXPECT_FALSE(loader_->CreateMovie(nullptr));
    EXPECT_FALSE(loader_->CreateMovie(""));
    MovieInfo info;
    EXPECT_FALSE(loader_->GetMovieInfo("", &info));
    // Empty and null URLs are turned down quietly, before there is anything to log.
    EXPECT_TRUE(log_->GetMessages().empty());
}

TEST_F(LoaderFixture, LoadsAndBindsWholeMovie) {
    MovieWriter tags;
    // Two ShowFrame tags match the 2 frames declared in the header, so the load can reach its last
    // frame and the wait for completion succeeds.
    tags.DefineBinaryData(1, {9}).ExportAssets({{1, "Blob"}}).ShowFrame().ShowFrame().End();
    std::string url = WriteMovie("a.swf", tags, 2);
    Ptr<MovieDefImpl> def = loader_->CreateMovie(url.c_str(), kLoadWaitCompletion);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->GetFrameCount(), 2u);
    EXPECT_EQ(def->GetLoadingFrame(), 2u);
    EXPECT_EQ(def->GetWidth(), 550u);
    // The bind state holds a state number and frame flags in one value. Comparing the whole value
    // shows that binding is done, with both the first and the last frame flagged.
    EXPECT_EQ(def->GetBindData()->GetBindState(),
              MovieBindData::kBindDone | MovieBindData::kFirstFrameBound | MovieBindData::kLastFrameBound);
    // Once binding is done the resource table is frozen.
    EXPECT_TRUE(def->GetBindData()->GetBinding().IsFrozen());
    // Names are looked up without regard to case here: the export "Blob" is found as "blob".
    EXPECT_NE(def->GetResource("blob"), nullptr);
    ResourceBindData found;
    EXPECT_TRUE(def->GetExportedResource(&found, "Blob"));
    // The lookup by id and the lookup by export name must lead to the same resource object.
    EXPECT_EQ(def->GetCharacterCreateInfo(1).resource, found.resource.Get());
    // An id the movie never defined gives a null resource and not a failure.
    EXPECT_EQ(def->GetCharacterCreateInfo(77).resource, nullptr);
    String name;
    ASSERT_TRUE(def->GetExportNameById(1, &name));
    EXPECT_STREQ(name.ToCStr(), "Blob");
    // No script support installed: no instance, one log line.
    EXPECT_EQ(def->CreateInstance(false), nullptr);
    // The load is already over, so this wait must return at once. If it did not, the test would
    // hang here.
    def->WaitForLoadFinish(false);
}

TEST_F(LoaderFixture, SameFileSharesOneDefinition) {
    std::string url = WriteMovie("shared.swf", Exporting("x"));
    Ptr<MovieDefImpl> first = loader_->CreateMovie(url.c_str(), kLoadWaitFrame1);
    // The wait flags say how long the caller waits and do not split the sharing: a request waiting
    // for frame 1 and one waiting for completion get the same definition.
    Ptr<MovieDefImpl> second = loader_->CreateMovie(url.c_str(), kLoadWaitCompletion);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
}

TEST_F(LoaderFixture, TwoThreadsLoadingOneFileShareOneDefinition) {
    MovieWriter tags;
    // The ids run from 1 to 200 with 64 bytes and one frame each, which makes the load long enough
    // for the two requests to overlap.
    for (int i = 0; i < 200; ++i)
        tags.DefineBinaryData(uint16_t(i + 1), std::vector<uint8_t>(64, uint8_t(i))).ShowFrame();
    tags.End();
    std::string url = WriteMovie("big.swf", tags, 200);
    for (int round = 0; round < 5; ++round) {
        // The results belong to the round, so this test carries no reference to the definition
        // into the next one.
        Ptr<MovieDefImpl> results[2];
        // Each thread writes its own slot and the slots are read after both joins, so the array
        // needs no lock.
        std::thread a([&] { results[0] = loader_->CreateMovie(url.c_str(), kLoadWaitCompletion); });
        std::thread b([&] { results[1] = loader_->CreateMovie(url.c_str(), kLoadWaitCompletion); });
        a.join();
        b.join();
        ASSERT_TRUE(results[0]);
        EXPECT_EQ(results[0].Get(), results[1].Get());
        // Both callers waited for completion, so the shared definition must show all 200 frames,
        // whichever thread did the loading.
        EXPECT_EQ(results[0]->GetLoadingFrame(), 200u);
    }
}

TEST_F(LoaderFixture, FormatRulesRefuseWithTheirMessages) {
    std::string swf = WriteMovie("plain.swf", Exporting("x"));
    // The file is a good movie, but its FWS signature is not one of the RIR signatures that
    // kLoadRirOnly asks for.
    EXPECT_FALSE(loader_->CreateMovie(swf.c_str(), kLoadWaitCompletion | kLoadRirOnly));
    EXPECT_EQ(Count(" - RIR file format expected"), 1u);

    // The eight bytes are the PNG signature. A file that is recognised as an image is still
    // refused when a movie is asked for.
    std::string png = Write("pic.png", {0x89, 'P', 'N', 'G', 13, 10, 26, 10});
    EXPECT_FALSE(loader_->CreateMovie(png.c_str(), kLoadWaitCompletion));
    EXPECT_EQ(Count("Unknown file format at URL"), 1u);

    // "FFX" is none of the movie signatures in the format table further down, although the rest
    // has the shape of a movie header.
    std::string broken = Write("broken.swf", {'F', 'F', 'X', 10, 0, 0, 0, 0});
    EXPECT_FALSE(loader_->CreateMovie(broken.c_str(), kLoadWaitCompletion));

    // A failed key is not kept: the next request tries again and fails again.
    EXPECT_FALSE(loader_->CreateMovie(png.c_str(), kLoadWaitCompletion));
    // The 2 comes from the two png requests. The broken file in between fails too, but does not
    // add this message.
    EXPECT_EQ(Count("Unknown file format at URL"), 2u);

    EXPECT_FALSE(loader_->CreateMovie(Url("missing.swf").c_str(), kLoadWaitCompletion));
}

TEST_F(LoaderFixture, PlainPathsOpenThroughTheFileOpener) {
    Ptr<FileOpener> opener = AdoptRef(new FileOpener);
    Ptr<Loader> loader = AdoptRef(new Loader(opener.Get(), nullptr));
    loader->SetLog(log_.Get());
    WriteMovie("lib.swf", Exporting("Shared"));
    MovieWriter tags;
    // The import names the file without a directory. It must be found beside main.swf, since the
    // temporary directory is not the working directory.
    tags.ImportAssets("lib.swf", {{5, "Shared"}}).ShowFrame().End();
    WriteMovie("main.swf", tags);
    std::string path = dir_ + "/main.swf";
    Ptr<MovieDefImpl> def = loader->CreateMovie(path.c_str(), kLoadWaitCompletion);
    ASSERT_TRUE(def);
    EXPECT_NE(def->GetCharacterCreateInfo(5).resource, nullptr);
    // Definitions opened by plain path are shared as well, again whatever the wait flag.
    EXPECT_EQ(loader->CreateMovie(path.c_str(), kLoadWaitFrame1).Get(), def.Get());
    EXPECT_FALSE(loader->CreateMovie((dir_ + "/none.swf").c_str(), kLoadWaitCompletion));
    EXPECT_EQ(Count("Loader failed to open"), 1u);
}

// The leading bytes decide the format and the name is a last resort. Unknown bytes "xyzw" count as
// TGA under "pic.TGA", while "pic.png" stays unknown: the extension alone does not make a PNG.
TEST(DetectFileFormat, BySignatureAndTgaName) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* name;
        int32_t format;
    } cases[] = {
        {{'F', 'W', 'S', 10}, "a", kFileFormatSwf},
        {{'C', 'W', 'S', 10}, "a", kFileFormatSwf},
        {{'G', 'F', 'X', 10}, "a", kFileFormatRir},
        {{'C', 'F', 'X', 10}, "a", kFileFormatRir},
        {{'R', 'I', 'X', 10}, "a", kFileFormatRir},
        {{'C', 'I', 'X', 10}, "a", kFileFormatRir},
        {{'G', 'I', 'F', '8'}, "a", kFileFormatGif},
        {{0x89, 'P', 'N', 'G'}, "a", kFileFormatPng},
        {{0xFF, 0xD8, 0xFF, 0}, "a", kFileFormatJpeg},
        {{0xAB, 'K', 'T', 'X'}, "a", kFileFormatKtx},
        {{'D', 'D', 'S', ' '}, "a", kFileFormatDds},
        {{'x', 'y', 'z', 'w'}, "pic.TGA", kFileFormatTga},
        {{'x', 'y', 'z', 'w'}, "pic.png", kFileFormatUnknown},
    };
    for (const Case& c : cases) {
        MemoryFile file(String(c.name), c.bytes.data(), int32_t(c.bytes.size()));
        EXPECT_EQ(DetectFileFormat(&file), c.format) << c.name << " " << int(c.bytes[0]);
        // Detection has to put the file back at its start, so that whoever reads the file next
        // sees the signature again.
        EXPECT_EQ(file.Position(), 0);
    }
    // No file at all is reported as none, which differs from a file of unknown format.
    EXPECT_EQ(DetectFileFormat(nullptr), kFileFormatNone);
}

TEST_F(LoaderFixture, ImportsResolveThroughTheImportedMovie) {
    WriteMovie("lib.swf", Exporting("Shared"));
    MovieWriter tags;
    // Id 5 names something the library exports and id 6 something it does not, so one import tag
    // covers both outcomes.
    tags.ImportAssets("lib.swf", {{5, "Shared"}, {6, "Missing"}}).ShowFrame().End();
    std::string url = WriteMovie("main.swf", tags);
    Ptr<MovieDefImpl> def = loader_->CreateMovie(url.c_str(), kLoadWaitCompletion);
    // A missing export does not fail the load: id 6 stays without a resource and one message is
    // logged.
    ASSERT_TRUE(def);
    EXPECT_EQ(def->GetBindData()->GetImportedMovieCount(), 1u);
    Ptr<MovieDefImpl> lib = def->GetBindData()->GetImportedMovie(0);
    ASSERT_TRUE(lib);
    EXPECT_TRUE(def->HasImport(lib.Get()));
    CharacterCreateInfo info = def->GetCharacterCreateInfo(5);
    // The importing movie uses the library's own resource object under id 5 and not a copy, so the
    // pointers are equal.
    EXPECT_EQ(info.resource, lib->GetResource("Shared"));
    EXPECT_NE(info.resource, nullptr);
    EXPECT_EQ(def->GetCharacterCreateInfo(6).resource, nullptr);
    EXPECT_EQ(Count("Import failed - resource 'Missing' is not exported"), 1u);
    ResourceBindData found;
    EXPECT_TRUE(def->GetExportedResource(&found, "Shared"));
    // The third argument is a definition to leave out of the search. Here it is the one that holds
    // "Shared", so nothing is found.
    EXPECT_FALSE(def->GetExportedResource(&found, "Shared", lib.Get()));
    EXPECT_EQ(def->GetResource("Shared"), nullptr); // imports are not searched
}

TEST_F(LoaderFixture, RedefinedImportIdKeepsTheOtherImportsEntry) {
    WriteMovie("lib1.swf", Exporting("One"));
    WriteMovie("lib2.swf", Exporting("Two"));
    MovieWriter tags;
    // Id 2 is first bound to the import from lib2 and then defined by the movie itself, which
    // replaces its handle. That must not disturb id 1, which still has to resolve to "One" in
    // lib1.
    tags.ImportAssets("lib1.swf", {{1, "One"}})
        .ImportAssets("lib2.swf", {{2, "Two"}})
        .DefineBinaryData(2, {7}) // the id gets a direct handle after the import
        .ShowFrame()
        .End();
    std::string url = WriteMovie("main.swf", tags);
    Ptr<MovieDefImpl> def = loader_->CreateMovie(url.c_str(), kLoadWaitCompletion);
    ASSERT_TRUE(def);
    Ptr<MovieDefImpl> lib1 = def->GetBindData()->GetImportedMovie(0);
    ASSERT_TRUE(lib1);
    EXPECT_EQ(def->GetCharacterCreateInfo(1).resource, lib1->GetResource("One"));
}

TEST_F(LoaderFixture, SelfImportWarnsAndKeepsLaterImportsAligned) {
    WriteMovie("lib.swf", Exporting("Shared"));
    MovieWriter tags;
    tags.DefineBinaryData(1, {1})
        .ExportAssets({{1, "Mine"}})
        .ImportAssets("self.swf", {{2, "Mine"}})
        .ImportAssets("lib.swf", {{3, "Shared"}})
        .ShowFrame()
        .End();
    std::string url = WriteMovie("self.swf", tags);
    Ptr<MovieDefImpl> def = loader_->CreateMovie(url.c_str(), kLoadWaitCompletion);
    ASSERT_TRUE(def);
    EXPECT_EQ(Count("Self recursive import detected in 'self.swf'"), 1u);
    // The self import is resolved inside the movie: id 2 leads to the resource that id 1 exports
    // as "Mine".
    EXPECT_EQ(def->GetCharacterCreateInfo(2).resource, def->GetResource("Mine"));
    ASSERT_EQ(def->GetBindData()->GetImportedMovieCount(), 2u);
    // The self import keeps its place in the list with a null entry. Without that place lib.swf
    // would move from index 1 to index 0, and handles that refer to imports by index would miss
    // it. Code that walks the list must expect null entries.
    EXPECT_FALSE(def->GetBindData()->GetImportedMovie(0));
    Ptr<MovieDefImpl> lib = def->GetBindData()->GetImportedMovie(1);
    ASSERT_TRUE(lib);
    EXPECT_EQ(def->GetCharacterCreateInfo(3).resource, lib->GetResource("Shared"));
}

TEST_F(LoaderFixture, RecursiveImportIsRefused) {
    MovieWriter a;
    // The files import each other, so loading a.swf asks for b.swf, which asks for a.swf again
    // while the first request is still open.
    a.DefineBinaryData(1, {1}).ExportAssets({{1, "A"}}).ImportAssets("b.swf", {{2, "B"}}).ShowFrame().End();
    MovieWriter b;
    b.DefineBinaryData(1, {1}).ExportAssets({{1, "B"}}).ImportAssets("a.swf", {{2, "A"}}).ShowFrame().End();
    std::string urlA = WriteMovie("a.swf", a);
    std::string urlB = WriteMovie("b.swf", b);
    Ptr<MovieDefImpl> def = loader_->CreateMovie(urlA.c_str(), kLoadWaitCompletion);
    // Unlike a self import or a missing export, a cycle through another file fails the whole load,
    // so the caller gets no definition.
    EXPECT_FALSE(def);
    // The message lists the chain from the outermost movie inwards, one URL to a line, and ends
    // with the URL that closes the cycle: a, b, a.
    std::string expected = "Recursive import detected. Import stack:\n" + urlA + "\n" + urlB + "\n" + urlA;
    EXPECT_EQ(Count(expected), 1u);
}

TEST_F(LoaderFixture, ExtendedMovieImportsRirTwinFirst) {
    // Builds tags that open with an exporter record, followed by the same export as in a plain
    // movie. Together with the RIX signature this gives the extended kind of file.
    auto extended = [](const std::string& exportName) {
        MovieWriter tags;
        Rediduduv::Test::ExporterInfoRecord info;
        info.imageFormat = 1;
        tags.ExporterInfo(info).Append(Exporting(exportName));
        return tags;
    };
    // The twins export different names, so the import shows which file was taken: "FromRir" exists
    // in lib.rir alone.
    WriteMovie("lib.swf", Exporting("FromSwf"));
    WriteMovie("lib.rir", extended("FromRir"), 1, MovieSignature::RIX);
    MovieWriter tags;
    Rediduduv::Test::ExporterInfoRecord info;
    info.imageFormat = 1;
    // The import is written as "lib.swf", yet an extended movie tries the same name with the .rir
    // extension first.
    tags.ExporterInfo(info).ImportAssets("lib.swf", {{5, "FromRir"}}).ShowFrame().End();
    std::string url = WriteMovie("main.rir", tags, 1, MovieSignature::RIX);
    Ptr<MovieDefImpl> def = loader_->CreateMovie(url.c_str(), kLoadWaitCompletion);
    ASSERT_TRUE(def);
    Ptr<MovieDefImpl> lib = def->GetBindData()->GetImportedMovie(0);
    ASSERT_TRUE(lib);
    EXPECT_STREQ(lib->GetFileURL(), Url("lib.rir").c_str());
    EXPECT_NE(def->GetCharacterCreateInfo(5).resource, nullptr);

    // Without a twin the name as written is used.
    MovieWriter other;
    // No only.rir has been written, so the attempt at the twin fails and must fall back to
    // only.swf without failing the import.
    other.ExporterInfo(info).ImportAssets("only.swf", {{5, "FromSwf"}}).ShowFrame().End();
    WriteMovie("only.swf", Exporting("FromSwf"));
    std::string url2 = WriteMovie("main2.rir", other, 1, MovieSignature::RIX);
    Ptr<MovieDefImpl> def2 = loader_->CreateMovie(url2.c_str(), kLoadWaitCompletion);
    ASSERT_TRUE(def2);
    EXPECT_NE(def2->GetCharacterCreateInfo(5).resource, nullptr);
}

TEST_F(LoaderFixture, ScriptVersionMismatchFailsBinding) {
    MovieWriter lib;
    // The library has its script attribute unset and the main movie sets the AS3 one. The resource
    // itself is exported properly, so the mismatch is the one reason for the failure.
    lib.FileAttributes(0).Append(Exporting("X"));
    WriteMovie("lib.swf", lib);
    MovieWriter tags;
    tags.FileAttributes(Rediduduv::Test::kFileAttributeAS3)
        .ImportAssets("lib.swf", {{5, "X"}})
        .ShowFrame()
        .End();
    std::string url = WriteMovie("main.swf", tags);
    // A script version mismatch fails the load as a whole, whereas a missing export leaves just
    // its id empty.
    EXPECT_FALSE(loader_->CreateMovie(url.c_str(), kLoadWaitCompletion));
    EXPECT_EQ(Count("ActionScript version mismatched between main and import 'lib.swf' files"), 1u);
}

TEST_F(LoaderFixture, MovieInfoFromFileAndFromLoadedMovie) {
    MovieWriter tags;
    tags.SetBackgroundColor(1, 2, 3).ShowFrame().ShowFrame().ShowFrame().End();
    MovieHeaderOptions options;
    options.frameCount = 3;
    // Sizes in the header are in twips, 20 to a pixel: 10010 / 20 = 500.5, which is reported as
    // 501.
    options.xMax = 10010;
    options.signature = MovieSignature::FWS;
    std::string url = Write("info.swf", BuildMovieFile(options, tags));
    MovieInfo info;
    ASSERT_TRUE(loader_->GetMovieInfo(url.c_str(), &info, true));
    EXPECT_EQ(info.version, 10);
    EXPECT_EQ(info.width, 501);
    EXPECT_EQ(info.height, 400);
    EXPECT_EQ(info.frameCount, 3);
    // The tags are the background colour, three ShowFrame and End, so End is counted as well.
    EXPECT_EQ(info.tagCount, 5);
    Ptr<MovieDefImpl> def = loader_->CreateMovie(url.c_str(), kLoadWaitCompletion);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->GetWidth(), 501u);
    MovieInfo again;
    // The definition is still held in def, so this query covers a movie that is already loaded. It
    // must report the same frame and tag counts as the query that read the file.
    ASSERT_TRUE(loader_->GetMovieInfo(url.c_str(), &again, true));
    EXPECT_EQ(again.frameCount, 3);
    EXPECT_EQ(again.tagCount, 5);
    EXPECT_FALSE(loader_->GetMovieInfo(Url("none.swf").c_str(), &again));
}

// A tiny file declaring 4 GB: only the tags the data holds are counted (past its end the stream
// reads zeros, which would pass for a billion empty tags).
TEST_F(LoaderFixture, MovieInfoCountsOnlyTheTagsTheDataHolds) {
    MovieWriter tags;
    tags.SetBackgroundColor(1, 2, 3).ShowFrame();
    MovieHeaderOptions options;
    // Changes the length written in the header and not the data, so the header promises far more
    // than the file holds.
    options.declaredLength = 0xFFFFFFFFu;
    std::string url = Write("huge.swf", BuildMovieFile(options, tags));
    MovieInfo info;
    ASSERT_TRUE(loader_->GetMovieInfo(url.c_str(), &info, true));
    // The background colour and one ShowFrame make 2. No End tag was written, so the count has to
    // stop at the end of the data.
    EXPECT_EQ(info.tagCount, 2);
}

// A movie shorter than its header says plays what it holds, with one warning saying so.
TEST_F(LoaderFixture, TruncatedMovieIsLoggedOnce) {
    MovieWriter tags;
    tags.SetBackgroundColor(1, 2, 3).ShowFrame().ShowFrame().End();
    std::vector<uint8_t> file = BuildMovieFile(MovieHeaderOptions(), tags);
    std::string whole = Write("whole.swf", file);
    Ptr<MovieDefImpl> def = loader_->CreateMovie(whole.c_str(), kLoadWaitCompletion);
    ASSERT_TRUE(def);
    EXPECT_EQ(Count("the movie is truncated"), 0u);
    // The last three bytes are the two-byte End tag and half of the second ShowFrame, so the first
    // frame is still whole and can be waited for.
    std::string cut = Write("cut.swf", Rediduduv::Test::TruncateMovie(file, file.size() - 3));
    def = loader_->CreateMovie(cut.c_str(), kLoadWaitFrame1);
    ASSERT_TRUE(def);
    // The end of the data may be reached after frame 1 is ready, so the load has to finish before
    // the warning is counted.
    def->WaitForLoadFinish(false);
    EXPECT_EQ(Count("the movie is truncated"), 1u);
}

// A server that never answers: the host's start-up asks for the movie's information, then
// for the movie; each gives up at the total time-out, and the URL is requested once per ask.
TEST_F(LoaderFixture, StalledHttpLoadsEndAtTheTimeOutWithOneRequestEach) {
    // The handler marks its response as hanging, so the request is counted but never answered.
    Rediduduv::Test::LoopbackHttpServer server([](const Rediduduv::Test::LoopbackHttpServer::Request&) {
        Rediduduv::Test::LoopbackHttpServer::Response r;
        r.hang = true;
        return r;
    });
    ASSERT_TRUE(server.Start());
    HttpTransferLimits limits;
    // With the stall limit at 0 it is the total limit of 300 ms that ends each transfer.
    limits.stallTimeoutMs = 0;
    limits.totalTimeoutMs = 300;
    // The limits must be in place before the first request, or the test would wait for the default
    // ones.
    loader_->GetLoaderImpl()->GetHttpDataCache()->SetTransferLimits(limits);
    std::string url = server.Url("/main.swf");
    MovieInfo info;
    EXPECT_FALSE(loader_->GetMovieInfo(url.c_str(), &info));
    EXPECT_EQ(server.GetRequestCount(), 1u);
    EXPECT_FALSE(loader_->CreateMovie(url.c_str(), kLoadWaitCompletion));
    // The failed query is not remembered, so the movie request goes out to the server again, and
    // neither ask is repeated on its own: 1, then 2.
    EXPECT_EQ(server.GetRequestCount(), 2u);
}

TEST_F(LoaderFixture, TruncatedMovieEndsBindingWithoutLastFrame) {
    MovieWriter tags;
    tags.ShowFrame().End();
    // The header declares 3 frames and the tags hold one, so the last frame can never be bound.
    std::string url = WriteMovie("short.swf", tags, 3);
    EXPECT_FALSE(loader_->CreateMovie(url.c_str(), kLoadWaitCompletion));
    // The same file is refused to a caller waiting for completion and given to one waiting for
    // frame 1, because the first frame did load.
    Ptr<MovieDefImpl> def = loader_->CreateMovie(url.c_str(), kLoadWaitFrame1);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->GetLoadingFrame(), 1u);
    // The mask takes off the frame flags so that just the state number is compared.
    EXPECT_GE(def->GetBindData()->GetBindState() & MovieBindData::kBindStateMask, 3u);
}

TEST_F(LoaderFixture, BytesLoadsAreNeverShared) {
    MovieHeaderOptions options;
    std::vector<uint8_t> bytes = BuildMovieFile(options, Exporting("B"));
    // The states are put together from the loader's own parts, as a load from bytes has no URL to
    // pass to CreateMovie.
    Ptr<LoadStates> states =
        AdoptRef(new LoadStates(loader_->GetImpl(), nullptr, loader_->GetLoaderImpl()->GetWeakLib()));
    Ptr<MovieDefImpl> a = CreateMovieDefinitionFromBytes(states.Get(), bytes.data(), int32_t(bytes.size()),
                                                         kLoadWaitCompletion);
    Ptr<MovieDefImpl> b = CreateMovieDefinitionFromBytes(states.Get(), bytes.data(), int32_t(bytes.size()),
                                                         kLoadWaitCompletion);
    ASSERT_TRUE(a && b);
    // The bytes and the load states are the same in both calls, yet each call builds its own data
    // definition, so there is no sharing to rely on for movies loaded from memory.
    EXPECT_NE(a->GetDataDef(), b->GetDataDef());
    EXPECT_NE(a->GetResource("B"), nullptr);
}

// Builds by hand the pieces a loader would connect, so that the load can be dropped before any of
// its work has run.
TEST(MovieBindProcess, AbandonBeforeStartWakesEveryWaiter) {
    MovieHeaderOptions options;
    options.frameCount = 2;
    MovieWriter tags;
    tags.ShowFrame().ShowFrame().End();
    std::vector<uint8_t> bytes = BuildMovieFile(options, tags);
    Ptr<StateSetImpl> bag = AdoptRef(new StateSetImpl);
    Ptr<LoadStates> states = AdoptRef(new LoadStates(bag.Get(), nullptr, nullptr));
    ResourceKey key = MovieDataKey::Create(String("t.swf"), 0, nullptr, nullptr);
    Ptr<MovieDataDef> data =
        AdoptRef(MovieDataDef::Create(key, MovieDataDef::kDataMovie, String("t.swf"), nullptr, false, 0));
    ASSERT_TRUE(data);
    Ptr<LoadProcess> process = AdoptRef(new LoadProcess(data.Get(), states.Get(), 0));
    Ptr<File> file = AdoptRef<File>(new MemoryFile(String("t.swf"), bytes.data(), int32_t(bytes.size())));
    // The load is begun here but its task is never run, so no frame gets loaded or bound and
    // OnAbandon is what has to release the waiter.
    ASSERT_TRUE(process->BeginSwfLoading(file.Get()));
    Ptr<MovieDefImpl> def = AdoptRef(
        new MovieDefImpl(data.Get(), states->GetBindStates(), nullptr, 0, nullptr, nullptr, false, 0));
    Ptr<MovieBindProcess> bind = AdoptRef(new MovieBindProcess(states.Get(), def.Get(), nullptr));
    // The load process must know its bind process before it is abandoned, since the cancellation
    // reaches the definition's bind state through it.
    process->SetBindProcess(bind.Get());

    std::atomic<bool> woke{false};
    // The thread waits for the load and then for the first frame's bind flag. That flag never
    // comes, so the second wait has to end because binding was cancelled.
    std::thread waiter([&] {
        def->WaitForLoadFinish(false);
        def->GetBindData()->WaitForBindFlags(MovieBindData::kFirstFrameBound);
        woke = true;
    });
    process->OnAbandon(false); // the task manager dropped it before it ran
    // A missed wake-up shows as a hang in this join and not as a failed check. The thread may also
    // start after OnAbandon, so both waits must return at once when the load is already abandoned.
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(def->GetBindData()->GetBindState() & MovieBindData::kBindStateMask,
              MovieBindData::kBindCancelled);
}

// The names are compared from the end, ignoring case, up to a separator of either kind.
// "myrirfontlib.swf" ends in the wanted name but has a "y" before it and no separator, so it does
// not match, while "a/" and "b\" before equal names make no difference.
TEST(MovieBindProcess, FileNameMatchFromTheEnd) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"fonts\\rirfontlib.swf", "RIRFONTLIB.SWF", true},
        {"myrirfontlib.swf", "rirfontlib.swf", false},
        {"a/rirfontlib.swf", "b\\rirfontlib.swf", true},
        {"rirfontlib.swf", "rirfontlib.swf", true},
        {"", "", true},
        {"", "x", false},
        {"lib.swf", "lib.rir", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MovieBindProcess::FileNameMatches(c.a, c.b), c.match) << c.a << " / " << c.b;
}

} // namespace
