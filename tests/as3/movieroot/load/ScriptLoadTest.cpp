// Data loads of script-3 movies: URLLoader requests carried out on task-manager workers against
// the loopback HTTP server (method, query, body, headers, content type, failures, held and
// dripped answers while frames go on) and files inside and outside the game folder, delivered by
// a later advance; the message and variables text helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/net/ScriptLoadRequest.h"
#include "as3/classes/net/URLLoader.h"
#include "as3/classes/net/URLRequest.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/vm/machine/VM.h"
#include "kernel/heap/Heap.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/Task.h"
#include "rir/state/TaskManagerState.h"
#include "support/RecordingLog.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/net/LoopbackSocketServer.h"
#include "support/writer/MovieWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// A URL loader that records what it was given and what it dispatched.
class FakeURLLoader final : public URLLoadTarget {
public:
    // The format is matched by exact spelling, and the three queries below decide which of the
    // SetDataFrom methods the load calls. A spelling outside the three names makes them all answer
    // false.
    explicit FakeURLLoader(const char* format) : format_(format) {}
    bool IsBinaryFormat() const override { return format_ == "binary"; }
    bool IsTextFormat() const override { return format_ == "text"; }
    bool IsVariablesFormat() const override { return format_ == "variables"; }
    void SetDataFromBytes(const uint8_t* bytes, size_t length) override {
        // The prefix records which setter was called, so one comparison of data checks both the
        // route and the payload. The explicit length keeps zero bytes: a body of 0, 1, 2 is stored
        // as nine characters, six of them the prefix.
        data = "bytes:" + std::string(reinterpret_cast<const char*>(bytes), length);
    }
    void SetDataFromText(const RIr::ASString& text) override {
        data = "text:" + std::string(text.ToCStr(), text.GetSize());
        // Sampled inside the delivery, so it shows what the heap still holds at the moment the
        // text is handed over. The bytes setter takes no sample and leaves 0, which the large-file
        // test reads as nothing to check.
        usedAtData = GetGlobalHeap()->TotalUsedSpace();
    }
    void SetDataFromVariables(const RIr::ASString& text) override {
        data = "vars:" + std::string(text.ToCStr(), text.GetSize());
        usedAtData = GetGlobalHeap()->TotalUsedSpace();
    }
    void DispatchOpen() override { events.push_back("open"); }
    void DispatchProgress(uint64_t loaded, uint64_t total) override {
        // Both counts go into the text, so a test can compare them whole or parse them back with
        // sscanf.
        events.push_back("progress " + std::to_string(loaded) + " " + std::to_string(total));
    }
    void DispatchComplete() override { events.push_back("complete"); }
    void DispatchIOError(const char* text) override { events.push_back(std::string("ioError ") + text); }

    std::string format_;
    std::string data;
    std::vector<std::string> events;
    size_t usedAtData = 0; // the global heap's used space when the data arrived
};

// A task manager that notes the thread each of its tasks runs on.
class ThreadNotingTaskManager final : public RIr::TaskManagerState {
public:
    // Wraps the task so that its thread is noted when it runs, not when it is queued. Null is
    // turned away first because the wrapper calls through its task without a check.
    bool AddTask(RIr::Task* task) override {
        if (!task)
            return false;
        return RIr::TaskManagerState::AddTask(AdoptRef<RIr::Task>(new Noting(task, this)).Get());
    }
    // Returns a copy made under the lock, as workers may still be appending while the test looks.
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> hold(lock_);
        return threads_;
    }

private:
    class Noting final : public RIr::Task {
    public:
        // Holds a counted reference to the real task, since the queue is given only the wrapper
        // and the caller may let go of its own.
        Noting(RIr::Task* task, ThreadNotingTaskManager* owner) : task_(task), owner_(owner) {}
        void Execute() override {
            {
                // The lock covers just the append and is released before the task runs. Held
                // across Execute, it would make the loads run one at a time and block Threads()
                // for as long as a transfer lasts.
                std::lock_guard<std::mutex> hold(owner_->lock_);
                owner_->threads_.push_back(std::this_thread::get_id());
            }
            task_->Execute();
        }
        // Passed straight on, or the wrapped load would never learn that it was dropped. No thread
        // is noted here, so Threads() lists executed tasks only.
        void Abandon(bool started) override { task_->Abandon(started); }

    private:
        Ptr<RIr::Task> task_;
        ThreadNotingTaskManager* owner_; // outlives its workers: its destruction waits for them
    };

    std::mutex lock_;
    std::vector<std::thread::id> threads_;
};

// Plays a small script-3 movie from a temporary folder, with the note-taking task manager in its
// loader. Tests start a load on root_, then call Step until the load queue is empty; results reach
// the FakeURLLoader during those advances. Files written under "game" are inside the script's file
// root, and files beside it are outside.
class ScriptLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tag loader table is static and shared by the whole process, so its entries are saved
        // before InstallAllTagLoaders changes them. TearDown puts them back for the tests that
        // follow.
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(RIr::TagLoaderTable::GetTagLoader(code));
        RIr::InstallAllTagLoaders();
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/rd_loads_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The game folder is one level below the temporary folder, so a test can put a real file
        // outside the root and still have it removed with the rest.
        ASSERT_EQ(mkdir((dir_ + "/game").c_str(), 0700), 0);
        log_ = AdoptRef(new RecordingLog);
        loader_ = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader_->SetLog(log_.Get());
        loader_->SetState(RIr::kStateAS3Support, MakePtr<AS3Support>().Get());
        tasks_ = AdoptRef(new ThreadNotingTaskManager);
        loader_->SetState(RIr::kStateTaskManager, tasks_.Get());
        MovieWriter tags;
        // The script-3 flag decides which kind of script root the movie gets; the dynamic_cast
        // further down checks that it took effect.
        tags.FileAttributes(kFileAttributeAS3);
        tags.ShowFrame().ShowFrame().End();
        MovieHeaderOptions options;
        // Has to agree with the two ShowFrame tags written above.
        options.frameCount = 2;
        Write("game/movie.swf", BuildMovieFileString(options, tags));
        // The movie itself is loaded to its end here, so the tasks noted later belong to the data
        // loads under test.
        def_ = loader_->CreateMovie((dir_ + "/game/movie.swf").c_str(), RIr::kLoadWaitCompletion);
        ASSERT_TRUE(def_);
        def_->WaitForLoadFinish(false);
        movie_ = AdoptRef(def_->CreateInstance(RIr::MemoryParams(), false, nullptr, nullptr));
        ASSERT_TRUE(movie_);
        // A checked cast: another kind of root gives null and stops the set-up here, where a
        // static cast would let the tests run on a wrong object.
        root_ = dynamic_cast<MovieRoot*>(movie_->GetScriptRoot());
        ASSERT_NE(root_, nullptr);
        // One advance comes before the virtual machine is asked for, as the file roots below are
        // set on it.
        Step();
        ASSERT_NE(root_->GetVM(), nullptr);
        // Must precede the first file load: relative names such as "data.txt" are looked up from
        // this folder, and paths that leave it are refused.
        root_->GetVM()->SetScriptFileRoots(String((dir_ + "/game").c_str()), String());
    }
    // The movie goes before its definition and loader, and the task manager after them. Since the
    // manager's destruction waits for its workers, it is let go before the folder is deleted, so
    // that no load is still reading there.
    void TearDown() override {
        movie_.Clear();
        def_.Clear();
        loader_.Clear();
        tasks_.Clear();
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            RIr::TagLoaderTable::Install(code, saved_[size_t(code)]);
        // The single quotes are enough because the path comes from the fixed mkdtemp pattern,
        // which holds no quote character.
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Built from the iterator range, so the zero bytes of the movie file survive the change to a
    // string.
    static std::string BuildMovieFileString(const MovieHeaderOptions& options, const MovieWriter& tags) {
        std::vector<uint8_t> bytes = BuildMovieFile(options, tags);
        return std::string(bytes.begin(), bytes.end());
    }
    // The name is relative to the temporary folder, not to the game folder, so a file meant to be
    // loadable needs the "game/" prefix. Binary mode and the string's own size write zero bytes
    // unchanged.
    void Write(const std::string& name, const std::string& bytes) {
        FILE* f = fopen((dir_ + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        fclose(f);
    }
    // Advances by one frame's time, the inverse of the movie's frame rate. Finished loads are
    // delivered inside this call, on the test's thread.
    void Step() { movie_->Advance(1.0f / def_->GetFrameRate(), 0, true); }
    // Counts the loads still in the queue. Zero means that each one was delivered or cancelled.
    size_t PendingLoads() { return movie_->GetLoadQueue().GetHolderCount(); }
    bool Logged(const char* text) const {
        for (const RecordingLog::Message& m : log_->GetMessages())
            if (m.text.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Advances until every load has been delivered (within a generous limit); false when one
    // has not.
    bool StepUntilLoaded() {
        // The steady clock keeps the limit right if the system time is changed. The loop steps
        // before it tests, so at least one advance happens even when a worker has already
        // finished, and the yield lets workers run between frames.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            Step();
            if (PendingLoads() == 0)
                return true;
            std::this_thread::yield();
        } while (std::chrono::steady_clock::now() < limit);
        return false;
    }
    // Starts the request and advances until it is delivered.
    void Load(FakeURLLoader& target, const ScriptURLRequest& request) {
        // Starting a load must not call back into its target: the events are checked before the
        // first Step. This holds for failures too, so a refused path or method also reports its
        // error from a later advance.
        root_->LoadURLLoader(request, &target, nullptr);
        EXPECT_TRUE(target.events.empty()); // nothing before a later advance
        EXPECT_TRUE(StepUntilLoaded());
    }

    std::string dir_;
    Ptr<RecordingLog> log_;
    Ptr<RIr::Loader> loader_;
    Ptr<RIr::MovieDefImpl> def_;
    Ptr<RIr::MovieImpl> movie_;
    Ptr<ThreadNotingTaskManager> tasks_;
    // Borrowed from movie_, so it is not to be used once TearDown has cleared that.
    MovieRoot* root_ = nullptr;

private:
    // Indexed by tag code, one entry for each code of the table.
    std::vector<RIr::TagLoader> saved_;
};

TEST(ScriptLoadText, MessagesAreCutAtACharacterBoundary) {
    // The fixed part "Can't open " is 11 bytes long, and the sizes below are worked out from that.
    // The optional last argument is the buffer size with the terminator counted in.
    EXPECT_STREQ(FormatLoadMessage("Can't open %s", "a.txt").ToCStr(), "Can't open a.txt");
    // "é" is two bytes: a cut at 12 bytes (11 + the terminator) would split it.
    EXPECT_STREQ(FormatLoadMessage("Can't open %s", "\xC3\xA9", 12).ToCStr(), "Can't open ");
    // 14 bytes leave 13 for text: 11 for the fixed part and 2 for the character, which fits
    // exactly and is kept.
    EXPECT_STREQ(FormatLoadMessage("Can't open %s", "\xC3\xA9", 14).ToCStr(), "Can't open \xC3\xA9");
    const std::string longName(2000, 'x');
    // Without a size the limit is 1024 bytes with the terminator, so 11 + 2000 bytes are cut to
    // 1023.
    EXPECT_EQ(FormatLoadMessage("Can't open %s", longName.c_str()).GetSize(), 1023u);
    // The fixed part and 1012 letters fill the 1023 bytes exactly, so the three-byte euro sign
    // starts right at the cut. It is dropped whole, and no letter is lost with it.
    const std::string euros = std::string(1012, 'y') + "\xE2\x82\xAC";
    EXPECT_EQ(FormatLoadMessage("Can't open %s", euros.c_str()).GetSize(), 1011u + 12u);
}

TEST(ScriptLoadText, VariablesTextDecodesUtf8RunsAndKeepsBadEscapes) {
    // Neighbouring escapes are decoded together as UTF-8, so %C3%A9 becomes one character. Bytes
    // that form no valid character give the replacement character: %C3%28 gives one and then "(",
    // and the three bytes of the surrogate give one in all. A percent sign without two hex digits
    // stays as written.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a=1&b=two", "a=1&b=two"},
        {"n=%C3%A9t%C3%A9", "n=\xC3\xA9t\xC3\xA9"},
        {"p=100%", "p=100%"},
        {"p=%zz1", "p=%zz1"},
        {"p=%4", "p=%4"},
        {"x=%FF", "x=\xEF\xBF\xBD"},
        {"x=%C3", "x=\xEF\xBF\xBD"},
        {"x=%C3%28", "x=\xEF\xBF\xBD("},
        {"x=%E2%82%AC!", "x=\xE2\x82\xAC!"},
        {"x=%ED%A0%80", "x=\xEF\xBF\xBD"}, // a surrogate half
    };
    for (const auto& c : cases)
        EXPECT_STREQ(DecodeVariablesText(c.in, strlen(c.in)).ToCStr(), c.out) << c.in;
}

TEST_F(ScriptLoadTest, FilesInsideTheGameFolderLoadInEachFormat) {
    // A byte order mark of three bytes and five letters. The text arrives without the mark, while
    // progress counts the file's bytes, hence "progress 8 8" for "hello".
    Write("game/data.txt", "\xEF\xBB\xBFhello");
    // Mixes escapes that decode with a percent sign at the very end, which has no digits after it
    // and has to stay.
    Write("game/vars.txt", "name=J%C3%BCrgen&pct=5%");
    // The length is given because the data begins with a zero byte; as a plain C string it would
    // be empty.
    Write("game/blob.bin", std::string("\x00\x01\x02", 3));
    FakeURLLoader text("text"), vars("variables"), bin("binary");
    ScriptURLRequest r;
    r.url = String("data.txt");
    Load(text, r);
    EXPECT_EQ(text.data, "text:hello");
    EXPECT_EQ(text.events, (std::vector<std::string>{"open", "progress 8 8", "complete"}));
    r.url = String("vars.txt");
    Load(vars, r);
    EXPECT_EQ(vars.data, "vars:name=J\xC3\xBCrgen&pct=5%");
    // An absolute path is accepted as well, as long as it lies inside the game folder.
    r.url = String((dir_ + "/game/blob.bin").c_str());
    Load(bin, r);
    EXPECT_EQ(bin.data, std::string("bytes:\x00\x01\x02", 9));
    EXPECT_EQ(bin.events, (std::vector<std::string>{"open", "progress 3 3", "complete"}));
}

TEST_F(ScriptLoadTest, PathsOutsideTheRootsAndMissingFilesReportIOError) {
    // The file really exists and can be read, so the first three URLs below can fail only because
    // they leave the root. The last one is inside the root but names no file.
    Write("secret.txt", "no");
    for (const std::string& url : {std::string("../secret.txt"), "file://" + dir_ + "/secret.txt",
                                   dir_ + "/secret.txt", std::string("missing.txt")}) {
        FakeURLLoader text("text");
        ScriptURLRequest r;
        r.url = String(url.c_str());
        Load(text, r);
        // Exactly one event: a refused load reports no "open" before its error. It is asserted
        // because the next line indexes the list.
        ASSERT_EQ(text.events.size(), 1u) << url;
        // Searching backwards from position 0 tests for a prefix. The rest of the message is left
        // open, since the URLs take different forms.
        EXPECT_EQ(text.events[0].rfind("ioError Can't open ", 0), 0u) << text.events[0];
        EXPECT_TRUE(text.data.empty());
    }
}

TEST_F(ScriptLoadTest, HttpRequestsCarryMethodQueryBodyAndHeaders) {
    // Declared before the server, so it is destroyed after it: the server's handler writes to it
    // through a reference.
    std::vector<LoopbackHttpServer::Request> seen;
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
        seen.push_back(request);
        LoopbackHttpServer::Response response;
        // The body is "ok" for this answer too, so the failing status alone has to turn the load
        // into an error.
        if (request.target.rfind("/missing", 0) == 0)
            response.status = 404;
        response.body = "ok";
        return response;
    });
    ASSERT_TRUE(server.Start());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.GetPort());

    FakeURLLoader get("text");
    // One request object serves the whole test, and each step changes just the fields it needs.
    // The rest carries over: the variables text set for GET is the body of the POST, for example.
    ScriptURLRequest r;
    r.url = String((base + "/get").c_str());
    // For GET the variables are joined to the URL after a question mark and the body stays empty;
    // for POST the same text is the body.
    r.dataKind = ScriptURLRequest::kDataVariables;
    r.text = String("a=1&b=2");
    r.headers.PushBack(String("X-Game: yes"));
    Load(get, r);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/get?a=1&b=2");
    EXPECT_TRUE(seen[0].body.empty());
    EXPECT_EQ(seen[0].Header("X-Game"), "yes");
    EXPECT_EQ(get.data, "text:ok");
    EXPECT_EQ(get.events, (std::vector<std::string>{"open", "progress 2 2", "complete"}));

    FakeURLLoader post("binary");
    r.url = String((base + "/post").c_str());
    r.method = ScriptURLRequest::kPost;
    r.contentType = String("application/x-www-form-urlencoded");
    Load(post, r);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, "a=1&b=2");
    EXPECT_EQ(seen[1].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.data, "bytes:ok");

    FakeURLLoader put("text");
    r.url = String((base + "/put").c_str());
    r.method = ScriptURLRequest::kPut;
    // The data kind picks what is sent: the old variables text is still in the request, but the
    // body must be the two bytes alone. The second is zero, which shows that the body is sent by
    // length.
    r.dataKind = ScriptURLRequest::kDataBytes;
    r.bytes.PushBack('z');
    r.bytes.PushBack(0);
    Load(put, r);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].method, "PUT");
    EXPECT_EQ(seen[2].body, std::string("z\0", 2));

    // The fourth method code goes as DELETE, its variables in the query.
    FakeURLLoader del("text");
    r.url = String((base + "/del").c_str());
    r.method = ScriptURLRequest::kOther;
    r.dataKind = ScriptURLRequest::kDataVariables;
    r.text = String("x=1");
    Load(del, r);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].method, "DELETE");
    EXPECT_EQ(seen[3].target, "/del?x=1");
    EXPECT_EQ(del.events, (std::vector<std::string>{"open", "progress 2 2", "complete"}));
    // An address that answered a moment ago, so the failure in the next step can come only from
    // the method code.
    r.url = String((base + "/put").c_str());

    // Method code 5: no transfer, "ioError" with the URL.
    FakeURLLoader bad("text");
    r.method = 5;
    Load(bad, r);
    // Still four requests, so the unknown method was refused before the server saw anything.
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(bad.events, std::vector<std::string>{"ioError Can't open " + base + "/put"});

    // A failing status.
    FakeURLLoader missing("text");
    r.method = ScriptURLRequest::kGet;
    r.dataKind = ScriptURLRequest::kDataNone;
    r.url = String((base + "/missing").c_str());
    Load(missing, r);
    EXPECT_EQ(missing.events, std::vector<std::string>{"ioError Can't open " + base + "/missing"});
}

TEST_F(ScriptLoadTest, FramesAdvanceWhileTheServerHoldsOrDripsTheAnswer) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        if (request.target == "/held") {
            response.body = "held body";
            response.delayMs = 2000;
        } else {
            // Four bytes with a zero among them, sent at half-second intervals, so the body takes
            // long enough for several advances to see part of it.
            response.body = std::string("dr\0p", 4);
            response.dripIntervalMs = 500;
        }
        return response;
    });
    ASSERT_TRUE(server.Start());
    const struct {
        const char* path;
        const char* format;
        std::string data;
        const char* progress;
    } cases[] = {
        {"/held", "text", "text:held body", "progress 9 9"},
        {"/drip", "binary", std::string("bytes:dr\0p", 10), "progress 4 4"},
    };
    // The server's counters run on from case to case, so each case waits for one more than the
    // answers before it: request 1 for the held body, request 2 for the dripped one.
    size_t answered = 0;
    for (const auto& c : cases) {
        FakeURLLoader target(c.format);
        ScriptURLRequest r;
        r.url = String(server.Url(c.path).c_str());
        root_->LoadURLLoader(r, &target, nullptr);
        // The request goes out from a worker: no frame has to run for it.
        ASSERT_TRUE(server.WaitForRequests(answered + 1, 30000)) << c.path;
        // Frames go on while the server still holds the answer, and deliver nothing yet.
        uint32_t framesWhileHeld = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Runs frames until the server lets this answer go. The time limit ends the loop if it
        // never does.
        while (server.GetReleaseCount() == answered && std::chrono::steady_clock::now() < limit) {
            Step();
            // Asked again after the step, because the answer may have been released during it, and
            // then data may rightly have arrived. Only frames that ended before the release are
            // counted and checked.
            if (server.GetReleaseCount() == answered) {
                ++framesWhileHeld;
                // Nothing is delivered before the whole body: at most "open" and the progress
                // of the bytes so far.
                ASSERT_TRUE(target.data.empty()) << c.path;
                for (const std::string& e : target.events)
                    ASSERT_TRUE(e == "open" || e.rfind("progress ", 0) == 0) << c.path << ": " << e;
            }
        }
        ++answered;
        // Three frames within a hold of two seconds is a low bar for a slow machine, yet an
        // advance that waited for the answer would not reach it.
        EXPECT_GE(framesWhileHeld, 3u) << c.path;
        ASSERT_TRUE(StepUntilLoaded()) << c.path;
        EXPECT_EQ(target.data, c.data);
        const std::vector<std::string>& events = target.events;
        // At least "open", one progress and "complete"; the indexing below depends on it.
        ASSERT_GE(events.size(), 3u) << c.path;
        EXPECT_EQ(events.front(), "open");
        EXPECT_EQ(events[events.size() - 2], c.progress);
        EXPECT_EQ(events.back(), "complete");
        // Progress as the bytes arrive: each count above the one before, against the declared
        // length. The dripped body's bytes come half a second apart while frames run, so some
        // arrive before the whole body.
        uint64_t last = 0;
        size_t partial = 0;
        // Leaves out the first and last events, which are "open" and "complete", so what lies
        // between must parse as progress.
        for (size_t i = 1; i + 1 < events.size(); ++i) {
            unsigned long long loaded = 0, total = 0;
            ASSERT_EQ(sscanf(events[i].c_str(), "progress %llu %llu", &loaded, &total), 2) << events[i];
            EXPECT_GT(loaded, last) << events[i];
            // The expected total is the data without its prefix: "text:held body" has 14
            // characters with the colon at 4, and 14 - 4 - 1 = 9.
            EXPECT_EQ(total, c.data.size() - c.data.find(':') - 1) << events[i];
            partial += loaded < total ? 1 : 0;
            last = loaded;
        }
        // Only the dripped body is sure to come in pieces; the held one may arrive all at once,
        // with "progress 9 9" as its single report.
        if (std::string(c.path) == "/drip") {
            EXPECT_GE(partial, 1u) << "no progress before the end";
        }
    }
}

namespace {

// Counts the global heap's allocations that would pass its limit, and the most by which one did.
class OverLimitCounter final : public LimitHandler {
public:
    // Records how far past the limit an allocation would go, so a failing test can tell by how
    // much the load used too much.
    bool OnLimitExceeded(Heap*, size_t bytesOver) override {
        ++calls;
        most = std::max(most, bytesOver);
        return false;
    }
    uint32_t calls = 0;
    size_t most = 0;
};

} // namespace

// A 24 MB local file as text, variables and binary: read in the load task straight into one
// block of the global heap, decoded once, the loaded bytes given back before script gets the
// value. The heap never holds more than the file twice over (its limit, set that far above
// what it held before the load, is never passed), and when the data arrives only its one copy
// is left. The text ends in a multi-byte character: all of it arrives. (Text ends at a zero
// byte, as loaded text always has: the small file shows it.)
TEST_F(ScriptLoadTest, ALargeLocalFileIsHeldAtMostTwiceAndDecodedOnce) {
    // Five bytes with a zero in the middle. Both text formats are expected to end there and
    // deliver "ab".
    Write("game/nul.txt", std::string("ab\0cd", 5));
    for (const char* format : {"text", "variables"}) {
        FakeURLLoader small(format);
        ScriptURLRequest r;
        r.url = String("nul.txt");
        Load(small, r);
        EXPECT_EQ(small.data, std::string(format[0] == 't' ? "text:" : "vars:") + "ab");
    }
    // 24 MB is 25165824 bytes, the number in the progress text expected below.
    constexpr size_t kSize = size_t(24) << 20;
    // Starts with 11 bytes holding two escapes: the text format has to keep them as they are, and
    // the variables format has to turn them into "AB".
    std::string text = "a=%41%42&b=";
    while (text.size() < kSize - 2)
        text += "0123456789abcdef";
    // The loop overshoots, as it adds 16 bytes at a time. Cutting to two bytes short leaves room
    // for the final two-byte character, so the file is exactly kSize long.
    text.resize(kSize - 2);
    text += "\xC3\xA9";
    Write("game/large.txt", text);
    std::string vars = text;
    // The 11 bytes of the escaped start become 7, so the variables result is 4 bytes shorter than
    // the file.
    vars.replace(0, 11, "a=AB&b=");
    Heap* heap = GetGlobalHeap();
    struct Case {
        const char* format;
        std::string data;
    } cases[] = {
        {"text", "text:" + text},
        {"variables", "vars:" + vars},
        {"binary", "bytes:" + text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        FakeURLLoader target(c.format);
        ScriptURLRequest r;
        r.url = String("large.txt");
        // Taken just before the load as the base for both later comparisons, so memory the movie
        // already held does not count.
        const size_t usedBefore = heap->TotalUsedSpace();
        OverLimitCounter counter;
        heap->SetLimitHandler(&counter);
        // Today's footprint plus two files' worth and 4 MB to spare. A third copy of the file, 24
        // MB more, would pass it and be counted.
        heap->SetLimit(heap->TotalFootprint() + 2 * kSize + (size_t(4) << 20));
        Load(target, r);
        // Lifts the limit before the handler is removed. The counter is a local of this loop, so
        // the heap must not keep its address beyond this round.
        heap->SetLimit(~size_t(0));
        heap->SetLimitHandler(nullptr);
        EXPECT_EQ(counter.calls, 0u) << "passed the limit by " << counter.most << " bytes";
        ASSERT_EQ(target.data.size(), c.data.size());
        // Compared as a plain truth value, so that a mismatch does not print two strings of 24 MB.
        EXPECT_TRUE(target.data == c.data);
        EXPECT_EQ(target.events,
                  (std::vector<std::string>{"open", "progress 25165824 25165824", "complete"}));
        // Text arrives as one copy, the loaded bytes already gone; bytes are copied out and the
        // task's block is gone once the load has been delivered.
        if (target.usedAtData) {
            // One copy and 2 MB to spare. Were the loaded bytes still held beside the decoded
            // text, the use would be near 48 MB and fail here.
            EXPECT_LT(target.usedAtData, usedBefore + kSize + (size_t(2) << 20));
        }
        // Nothing the size of the file may stay behind. The fake target's copy of the data is a
        // std::string and still exists at this point.
        EXPECT_LT(heap->TotalUsedSpace(), usedBefore + (size_t(2) << 20));
    }
}

TEST_F(ScriptLoadTest, TransfersAndFileReadsRunOnTaskManagerWorkers) {
    Write("game/data.txt", "file");
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.body = "net";
        return response;
    });
    ASSERT_TRUE(server.Start());
    FakeURLLoader file("text"), net("text");
    ScriptURLRequest r;
    r.url = String("data.txt");
    // Both loads are started before the first advance, so a file read and a transfer can be under
    // way together.
    root_->LoadURLLoader(r, &file, nullptr);
    r.url = String(server.Url("/net").c_str());
    root_->LoadURLLoader(r, &net, nullptr);
    ASSERT_TRUE(StepUntilLoaded());
    EXPECT_EQ(file.data, "text:file");
    EXPECT_EQ(net.data, "text:net");
    const std::vector<std::thread::id> threads = tasks_->Threads();
    // One task for each load. The two ids may be equal, as one worker can run both; what matters
    // is that neither is the test's own thread.
    ASSERT_EQ(threads.size(), 2u);
    for (const std::thread::id& id : threads)
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(ScriptLoadTest, UnreachableServersAndErrorStatusesGiveOneIOError) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Start()); // without a handler: 404 for everything
    // Kept for the whole test, so that the port stays bound and nothing else can start to listen
    // on it.
    const RefusingPort refusing; // bound, nothing listens
    ASSERT_NE(refusing.GetPort(), 0);
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(refusing.GetPort()) + "/gone";
    for (const std::string& url : {server.Url("/missing"), unreachable}) {
        for (const char* format : {"text", "binary", "variables"}) {
            FakeURLLoader target(format);
            ScriptURLRequest r;
            r.url = String(url.c_str());
            Load(target, r);
            // A failing status and a refused connection look the same to the script: a single
            // error with the URL, whatever the format, and no "open" before it.
            EXPECT_EQ(target.events, std::vector<std::string>{"ioError Can't open " + url}) << url << format;
            EXPECT_TRUE(target.data.empty());
        }
    }
}

TEST_F(ScriptLoadTest, WithoutATaskManagerALoadFailsInsteadOfBlocking) {
    Write("game/data.txt", "file");
    // Takes away the manager that SetUp installed. The file exists inside the game folder, so the
    // missing manager is the only reason left for the load to fail.
    loader_->SetState(RIr::kStateTaskManager, nullptr);
    FakeURLLoader target("text");
    ScriptURLRequest r;
    r.url = String("data.txt");
    Load(target, r);
    ASSERT_EQ(target.events.size(), 1u);
    EXPECT_EQ(target.events[0].rfind("ioError Can't open ", 0), 0u) << target.events[0];
    // The script sees the usual "Can't open" text; only the log tells this cause from a missing
    // file.
    EXPECT_TRUE(Logged("no task manager could run the load"));
}

TEST_F(ScriptLoadTest, CancellingARunningLoadNeitherWaitsNorDelivers) {
    // The answer is held until the server stops, long after the test.
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.body = "late";
        // Ten minutes, far more than the test runs. The server is a local and stops at the end of
        // the test body, which frees the worker before TearDown lets the task manager go.
        response.delayMs = 600000;
        return response;
    });
    ASSERT_TRUE(server.Start());
    FakeURLLoader target("text");
    ScriptURLRequest r;
    r.url = String(server.Url("/late").c_str());
    root_->LoadURLLoader(r, &target, nullptr);
    // Waits until the server has the request, so the cancel meets a transfer in progress and not a
    // task still in the queue.
    ASSERT_TRUE(server.WaitForRequests(1, 30000));
    // What a restart does; a load that kept it waiting would be logged as dropped.
    movie_->GetLoadQueue().CancelAll(log_.Get());
    EXPECT_FALSE(Logged("did not end"));
    // The queue is empty at once, without an advance and while the worker is still waiting for its
    // answer.
    EXPECT_EQ(PendingLoads(), 0u);
    Step();
    // The step before this would have delivered a finished load. The target is a local too, so a
    // cancelled load must not touch it later.
    EXPECT_TRUE(target.events.empty());
}

// The script classes end to end: URLRequest and URLLoader objects through the root's loads.
std::vector<std::string>* gLoaderEvents = nullptr;
// A native listener put in place of a script function. It is a plain function with no room for
// test data, so it finds the list through gLoaderEvents and does nothing while that is null.
void RecordLoaderEvent(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    Event* e = argc > 0 ? Event::FromValue(argv[0]) : nullptr;
    if (!e || !gLoaderEvents)
        return;
    std::string line = e->GetType().ToCStr();
    Multiname text = Multiname::FromValue(vm.GetPublicNamespace(),
                                          AS3Value(vm.GetStringManager().CreateFromCString("text")));
    AS3Value value;
    // Only an error gets its text added, read through the public "text" property as a script
    // would. Progress is recorded by type alone, so the expected lists need no byte counts.
    if (line == "ioError" && e->GetProperty(text, value))
        line += " " + std::string(ValueToString(vm.GetStringManager(), value).ToCStr());
    gLoaderEvents->push_back(line);
}
// At namespace scope because listener closures are given its address, so it has to outlive them.
const NativeMethodDesc kRecordLoaderEvent = {
    RecordLoaderEvent, nullptr, "listener", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

TEST_F(ScriptLoadTest, ScriptLoaderAndRequestOverTheLoopback) {
    std::vector<LoopbackHttpServer::Request> seen;
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
        seen.push_back(request);
        LoopbackHttpServer::Response response;
        if (request.target == "/missing")
            response.status = 404;
        else if (request.target == "/huge") {
            // No length declared: read up to the limit.
            response.streamBytes = uint64_t(3) << 30;
            // With no length announced, the client cannot refuse the body at the start and has to
            // count what arrives. The size is computed in 64 bits, as 3 << 30 does not fit a
            // 32-bit int.
            response.declareLength = false;
        } else if (request.target == "/vars")
            response.body = "a=1&b=x%2By";
        else
            response.body = std::string("ab\0cd", 5);
        return response;
    });
    ASSERT_TRUE(server.Start());
    VM& vm = *root_->GetVM();
    StringManager& sm = vm.GetStringManager();
    // The strings passed in may be temporaries, such as base + c.path, so the value must not
    // depend on their memory.
    auto str = [&](const std::string& t) {
        AS3Value v;
        v.SetString(sm.CreateCopyFromCString(t.c_str()));
        return v;
    };
    auto name = [&](const char* n) { return Multiname::FromValue(vm.GetPublicNamespace(), str(n)); };
    std::vector<std::string> events;
    gLoaderEvents = &events;
    AS3Value tag;
    ASSERT_TRUE(vm.GetBuiltinInstanceTraits(VM::kClassObject)->MakeInstance(tag));
    // One closure serves all event types and all cases; the recorded type tells the events apart.
    AS3Value listener;
    listener.SetThunkClosure(&kRecordLoaderEvent, tag.AsObject());

    // One script-level load with what is expected of it. A null loaded marks the case whose byte
    // count cannot be fixed in advance, and its events are checked more loosely.
    struct Case {
        const char* path;
        const char* method;
        const char* format;
        bool progressListener;
        std::vector<std::string> events;
        const char* sentMethod; // null: nothing sent
        const char* data;       // the data's text after the load
        const char* loaded;     // bytesLoaded after the load
    };
    const std::string base = server.Url("");
    // Method names are accepted in lower case and sent in capitals, while format names must match
    // exactly. An unknown method sends nothing. Without a progress listener bytesLoaded stays "0"
    // although the load completes. The variables body counts 11 bytes because the escape is
    // counted as sent, not as decoded.
    const Case cases[] = {
        {"/text", "get", "text", true, {"open", "progress", "complete"}, "GET", "ab", "5"},
        {"/text", "GET", "text", false, {"open", "complete"}, "GET", "ab", "0"},
        {"/bin", "POST", "binary", true, {"open", "progress", "complete"}, "POST", "ab", "5"},
        {"/vars",
         "delete",
         "variables",
         true,
         {"open", "progress", "complete"},
         "DELETE",
         "a=1&b=x%2By",
         "11"},
        // "Binary" is not "binary": the data stays as it was.
        {"/text", "GET", "Binary", true, {"open", "progress", "complete"}, "GET", "undefined", "5"},
        {"/text",
         "OPTIONS",
         "text",
         true,
         {"ioError Can't open " + base + "/text"},
         nullptr,
         "undefined",
         "0"},
        {"/missing",
         "GET",
         "text",
         true,
         {"ioError Can't open " + base + "/missing"},
         "GET",
         "undefined",
         "0"},
        // 3 GiB: the transfer stops at its limit, as a failed one does, after the progress of what
        // came before it (checked below).
        {"/huge",
         "GET",
         "binary",
         true,
         {"ioError Can't open " + base + "/huge"},
         "GET",
         "undefined",
         nullptr},
    };
    for (const Case& c : cases) {
        events.clear();
        // The server's list grows over all cases, so each one is judged by the difference.
        const size_t before = seen.size();
        // New objects for each case, so no data, listener or byte count is left over from the one
        // before.
        GCPtr<AS3Object> request, loader;
        AS3Value url = str(base + c.path);
        ASSERT_TRUE(vm.ConstructByClassName(request, "flash.net.URLRequest", 1, &url));
        ASSERT_TRUE(request->SetProperty(name("method"), str(c.method)));
        ASSERT_TRUE(vm.ConstructByClassName(loader, "flash.net.URLLoader", 0, nullptr));
        ASSERT_TRUE(loader->SetProperty(name("dataFormat"), str(c.format)));
        auto* l = URLLoader::FromValue(AS3Value(loader.Get()));
        ASSERT_NE(l, nullptr);
        for (const char* type : {"open", "complete", "ioError"})
            l->AddEventListener(sm.CreateFromCString(type), listener, false, 0, false);
        // Left out for one case on purpose: the same load is run with and without this listener to
        // show its effect on bytesLoaded.
        if (c.progressListener)
            l->AddEventListener(sm.CreateFromCString("progress"), listener, false, 0, false);
        l->Load(AS3Value(request.Get()));
        // A bad method or address must come back as an "ioError" event, not as an exception thrown
        // from the call.
        ASSERT_FALSE(vm.IsExceptionPending()) << c.path;
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(StepUntilLoaded());
        if (!c.loaded) {
            // "open" and "progress" as the bytes came, then the failure.
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back(), c.events.back());
            for (size_t i = 0; i + 1 < events.size(); ++i)
                EXPECT_TRUE(events[i] == (i == 0 ? "open" : "progress")) << events[i];
            // How many progress events came depends on timing. Once their order has been checked,
            // the expected list is put in so that the common comparison below passes.
            events = c.events;
        }
        EXPECT_EQ(events, c.events) << c.path << " " << c.method;
        EXPECT_EQ(seen.size(), before + (c.sentMethod ? 1 : 0)) << c.path << " " << c.method;
        // The size is tested again because the check above does not stop the test, and the last
        // request would otherwise belong to an earlier case.
        if (c.sentMethod && seen.size() > before) {
            EXPECT_EQ(seen.back().method, c.sentMethod);
        }
        AS3Value data, loaded;
        loader->GetProperty(name("data"), data);
        loader->GetProperty(name("bytesLoaded"), loaded);
        std::string dataText = ValueToString(sm, data).ToCStr();
        // Loaded variables arrive as an object with one property for each name. Binary data may be
        // an object as well, so the format is asked too.
        auto* vars = data.IsObject() ? static_cast<AS3Object*>(data.AsObject()) : nullptr;
        if (vars && std::string(c.format) == "variables") {
            AS3Value b;
            vars->GetProperty(name("b"), b);
            // Only b is read back, as it holds the escape: "x%2By" must have become "x+y". The
            // decoded pair is compared here instead of the case's data text.
            dataText = "a=1&b=" + std::string(ValueToString(sm, b).ToCStr());
            EXPECT_EQ(dataText, "a=1&b=x+y");
        } else {
            EXPECT_EQ(dataText, c.data) << c.path << " " << c.format;
        }
        if (c.loaded) {
            EXPECT_EQ(std::string(ValueToString(sm, loaded).ToCStr()), c.loaded) << c.path << " " << c.format;
        }
    }
    // The list is a local of this test, so the pointer to it is cleared before it goes.
    gLoaderEvents = nullptr;
}

TEST(MovieRootText, PathWarningBindsTokenAndPath) {
    // The token goes to {0} and the full path to {1}, with the quotes of the pattern kept.
    EXPECT_STREQ(MovieRoot::FormatPathWarning("Token '{0}' in path '{1}' was not resolved to a valid Object!",
                                              "kid", "root.kid.x")
                     .ToCStr(),
                 "Token 'kid' in path 'root.kid.x' was not resolved to a valid Object!");
}

TEST_F(ScriptLoadTest, SensorListsHoldEachObjectOnceAndCompactWhenWalked) {
    // Two script objects stand for sensors.
    AS3Object* first = root_->GetVM()->GetGlobalObject();
    AS3Object* second = root_->GetRootClip()->GetGlue()->GetScriptObject();
    ASSERT_TRUE(first && second);
    // Walks a list the way the root's users do and copies the result, so both the members and
    // their order can be compared.
    auto listed = [&](MovieRoot::RegistrationList list) {
        Array<AS3Object*> out;
        root_->CollectRegistered(list, &out);
        return std::vector<AS3Object*>(out.begin(), out.end());
    };
    root_->Register(MovieRoot::kListAccelerometer, first);
    root_->Register(MovieRoot::kListAccelerometer, second);
    // A second registration of the same object: it must neither appear twice nor move from its
    // first place.
    root_->Register(MovieRoot::kListAccelerometer, first);
    EXPECT_EQ(listed(MovieRoot::kListAccelerometer), (std::vector<AS3Object*>{first, second}));
    root_->Unregister(MovieRoot::kListAccelerometer, first);
    EXPECT_EQ(listed(MovieRoot::kListAccelerometer), std::vector<AS3Object*>{second});
    // Once removed, an object that registers again goes to the end, so the order becomes second,
    // first.
    root_->Register(MovieRoot::kListAccelerometer, first);
    EXPECT_EQ(listed(MovieRoot::kListAccelerometer), (std::vector<AS3Object*>{second, first}));
    // The lists are separate.
    EXPECT_TRUE(listed(MovieRoot::kListGeolocation).empty());
    EXPECT_TRUE(listed(MovieRoot::kListExtensionContext).empty());
}

} // namespace
