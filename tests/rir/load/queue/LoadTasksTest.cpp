// Background script loads: binary and text loads polled through the movie's load queue (files,
// file:// and HTTP, cancellation, no task manager), movie loads with the ".rir" twin rule, the
// loader's task registry, and a bound definition seen through the movie's definition interface.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "rir/state/TaskManagerState.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/queue/LoadBinaryTask.h"
#include "rir/load/queue/LoadQueueEntryData.h"
#include "rir/load/LoadStates.h"
#include "rir/load/queue/LoadVariablesTask.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/LoaderImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/queue/MovieLoadTask.h"
#include "support/fakes/FakeMovieRoot.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/writer/MovieWriter.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::BuildMovieFile;
using Rediduduv::Test::LoopbackHttpServer;
using Rediduduv::Test::MakeFakeRootMovie;
using Rediduduv::Test::MovieHeaderOptions;
using Rediduduv::Test::MovieSignature;
using Rediduduv::Test::MovieWriter;
using Rediduduv::Test::RecordingLog;

namespace {

// Keeps the tasks it is given until the test runs them: loads finish exactly when a test says.
class LoadTasksManualManager : public TaskManagerState {
public:
    // Only stores the task and reports success, so a load counts as started although nothing has
    // run yet. The vector takes its own reference, which keeps the task alive until RunAll drops
    // it. A null task is refused, as a manager that cannot start it would do.
    bool AddTask(Task* task) override {
        if (!task)
            return false;
        tasks.push_back(Ptr<Task>(task));
        return true;
    }
    // Runs the tasks one after another on the calling thread, in the order they were added, so all
    // of them have ended when it returns. A task run here must not add another one: growing the
    // vector would invalidate the loop over it.
    void RunAll() {
        for (const Ptr<Task>& task : tasks)
            task->Execute();
        tasks.clear();
    }
    std::vector<Ptr<Task>> tasks;
};

// Stores what the loads deliver instead of passing it to a script. Both callbacks append to one
// list, in order of arrival, and the binary flag tells which of them was called. Nothing is
// locked, so deliveries have to come on the thread that reads the results.
class LoadTasksCompleter : public DataLoadCompleter {
public:
    struct Result {
        uint32_t id;
        std::string data;
        int32_t count;
        bool success;
        bool binary;
    };
    // The string is built from pointer and count, so zero bytes inside the data survive. A failed
    // load may pass null bytes; the test then stores an empty string instead of building one from
    // null.
    void CompleteBinaryLoad(LoadQueueEntry* request, LoadStates*, const uint8_t* bytes, int32_t count,
                            bool success) override {
        std::string data = bytes ? std::string(reinterpret_cast<const char*>(bytes), size_t(count)) : "";
        results.push_back({request->GetId(), data, count, success, true});
    }
    // The text is copied up to its terminating zero, while count is stored as it was reported, so
    // a test can compare the two independently.
    void CompleteVariablesLoad(LoadQueueEntry* request, LoadStates*, const String& text, int32_t count,
                               bool success) override {
        results.push_back({request->GetId(), text.ToCStr(), count, success, false});
    }
    // Returns the first result with this id, or null if that load has not been delivered. The
    // pointer goes into the vector, so it must not be used after a further delivery has been
    // appended.
    const Result* Find(uint32_t id) const {
        for (const Result& r : results)
            if (r.id == id)
                return &r;
        return nullptr;
    }
    std::vector<Result> results;
};

// Counts its abandons; Execute waits (bounded) until abandoned, like a long load.
class LoadTasksBlockingTask : public LoaderTask {
public:
    explicit LoadTasksBlockingTask(LoadStates* states) : LoaderTask(kTaskLoadProcess, states) {}
    // Sets started first, so that a test can tell a running task from a queued one. The wait is at
    // most 2000 sleeps of 1 ms: if the abandon never came, the task would end by itself after some
    // seconds and the test would fail instead of hanging.
    void Execute() override {
        started.store(true);
        for (int i = 0; i < 2000 && !abandoned.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The running flag is stored before the one that Execute polls. A thread that sees abandoned
    // as true therefore also sees the final value of abandonedRunning.
    void OnAbandon(bool running) override {
        abandonedRunning.store(running);
        abandoned.store(true);
    }
    // Atomic because Execute runs on a thread of the task manager while the test's thread reads
    // these flags and abandons the task.
    std::atomic<bool> started{false};
    std::atomic<bool> abandoned{false};
    std::atomic<bool> abandonedRunning{false};
};

// The least a character definition needs to pass as a button: it gives the button's type codes and
// has no content.
class LoadTasksBlankDef : public CharacterDef {
public:
    uint32_t GetResourceTypeCode() const override { return kResourceTypeButtonDef; }
    int32_t GetCharacterType() const override { return kCharacterButton; }
};

// Gives each test a temporary folder, a loader that writes to a recorded log and, after
// StartMovie, a playing movie whose queue takes the loads. No task manager is set here; a test
// that wants its loads to run sets one on the loader before it starts the movie.
class LoadTasksFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, not a pointer to a literal: mkdtemp replaces the six X characters in
        // place with the name it has chosen.
        char pattern[] = "/tmp/rd_loadtasks_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        log_ = AdoptRef(new RecordingLog);
        opener_ = AdoptRef(new FileOpener);
        loader_ = AdoptRef(new Loader(opener_.Get(), nullptr));
        loader_->SetLog(log_.Get());
    }
    // The movie goes before its definition and the definition before the loader that made it. The
    // folder is removed last, when these references to its files' contents are gone.
    void TearDown() override {
        movie_.Clear();
        def_.Clear();
        loader_.Clear();
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Binary mode and an explicit size keep zero bytes and line ends as given. The stream is
    // closed on return, so the caller can open the file at once. Gives back the full path.
    std::string Write(const std::string& name, const std::string& bytes) {
        std::ofstream out(dir_ + "/" + name, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        return dir_ + "/" + name;
    }
    // The frames argument only sets the count in the header. The tags have to hold as many
    // ShowFrame tags themselves, as labels.swf does with 2.
    std::string WriteMovie(const std::string& name, const MovieWriter& tags,
                           MovieSignature signature = MovieSignature::FWS, uint16_t frames = 1) {
        MovieHeaderOptions options;
        options.frameCount = frames;
        options.signature = signature;
        std::vector<uint8_t> file = BuildMovieFile(options, tags);
        return Write(name, std::string(file.begin(), file.end()));
    }
    // The smallest playable body: one empty frame and the End tag.
    static MovieWriter OneFrame() {
        MovieWriter tags;
        tags.ShowFrame().End();
        return tags;
    }

    // The playing movie over main.swf in the temporary folder (given by plain path or file URL).
    void StartMovie(bool fileUrl = false) {
        std::string path = WriteMovie("main.swf", OneFrame());
        if (fileUrl)
            path = "file://" + path;
        def_ = loader_->CreateMovie(path.c_str(), kLoadWaitCompletion);
        // A failed ASSERT leaves only this helper, not the test that called it. The test would go
        // on with an empty movie_.
        ASSERT_TRUE(def_);
        movie_ = MakeFakeRootMovie(def_.Get());
    }

    // Queues one load on the playing movie and returns the id under which the completer will
    // report it. Relative names are looked up beside main.swf, where Write puts its files. The
    // entry is also kept in entries_, in order of the calls, so that a test can cancel it or ask
    // it again: entries_[0] belongs to the first AddData.
    uint32_t AddData(const std::string& url, bool binary) {
        LoadQueueEntry* request = new LoadQueueEntry(
            String(url.c_str()), binary ? LoadQueueEntry::kKindBinary : LoadQueueEntry::kKindVariables);
        Ptr<DataLoadQueueEntry> entry;
        if (binary)
            entry =
                AdoptRef<DataLoadQueueEntry>(new LoadBinaryQueueEntry(request, movie_.Get(), &completer_));
        else
            entry =
                AdoptRef<DataLoadQueueEntry>(new LoadVariablesQueueEntry(request, movie_.Get(), &completer_));
        entries_.push_back(entry);
        return movie_->AddLoadQueueHolder(entry.Get());
    }

    // Frames until the threaded queue is empty (bounded).
    bool PollUntilEmpty() {
        // One pass per simulated frame, with 1 ms between passes to let the background threads
        // work. After 5000 passes it gives up with false, so a load that never ends fails the test
        // instead of blocking it.
        for (int i = 0; i < 5000; ++i) {
            movie_->ProcessLoadQueue();
            if (movie_->GetLoadQueue().GetHolderCount() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Counts messages, not occurrences: a message that holds the text twice adds one. An empty
    // text would match every message.
    size_t Count(const std::string& part) const {
        size_t n = 0;
        for (const RecordingLog::Message& m : log_->GetMessages())
            n += m.text.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    std::string dir_;
    Ptr<RecordingLog> log_;
    Ptr<FileOpener> opener_;
    Ptr<Loader> loader_;
    Ptr<MovieDefImpl> def_;
    Ptr<MovieImpl> movie_;
    // Declared before entries_ and so destroyed after it: the entries were given this object's
    // address.
    LoadTasksCompleter completer_;
    std::vector<Ptr<DataLoadQueueEntry>> entries_;
};

} // namespace

TEST(SwfToRirName, ReplacesOnlyATrailingSwfExtension) {
    struct Case {
        const char* url;
        const char* twin;
    };
    // The extension is matched without regard to case and must be the last four characters, and
    // something must stand before it. The rest of the name keeps its case, so GAME.SWF becomes
    // GAME.rir. An empty result means that there is no twin to try, as for a URL with a query
    // behind the extension.
    const Case cases[] = {{"game.swf", "game.rir"},
                          {"GAME.SWF", "GAME.rir"},
                          {"a/b.Swf", "a/b.rir"},
                          {".swf", ""},
                          {"game.swf?v=2", ""},
                          {"game.rir", ""},
                          {"", ""},
                          {"x.swf", "x.rir"}};
    for (const Case& c : cases)
        EXPECT_STREQ(SwfToRirName(String(c.url)).ToCStr(), c.twin) << c.url;
}

// Covers the whole path with real threads: two files that exist and two that don't, each pair once
// as binary and once as text.
TEST_F(LoadTasksFixture, BinaryAndTextLoadsCompleteThroughTheMovieQueue) {
    Ptr<TaskManagerState> manager = AdoptRef(new TaskManagerState);
    loader_->SetState(kStateTaskManager, manager.Get());
    StartMovie();
    // The length is given because the data begins with a zero byte; without it the string would be
    // empty.
    Write("data.bin", std::string("\x00\x01\x02\xFF", 4));
    Write("vars.txt", "a=1&b=%20x");
    const uint32_t bin = AddData("data.bin", true);
    const uint32_t text = AddData("vars.txt", false);
    const uint32_t missing = AddData("missing.bin", true);
    const uint32_t missingText = AddData("missing.txt", false);
    ASSERT_TRUE(PollUntilEmpty());

    // Failed loads are delivered too, so four requests give four results. Their order depends on
    // the threads, which is why each is looked up by its id.
    ASSERT_EQ(completer_.results.size(), 4u);
    const LoadTasksCompleter::Result* r = completer_.Find(bin);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->binary);
    EXPECT_TRUE(r->success);
    EXPECT_EQ(r->count, 4);
    EXPECT_EQ(r->data, std::string("\x00\x01\x02\xFF", 4));
    r = completer_.Find(text);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->binary);
    EXPECT_TRUE(r->success);
    EXPECT_EQ(r->data, "a=1&b=%20x"); // left encoded: the script root parses variables
    EXPECT_EQ(r->count, 10);
    // A missing file has to reach the completer as a failure with count 0, otherwise a script
    // would wait for an answer that never comes.
    for (uint32_t id : {missing, missingText}) {
        r = completer_.Find(id);
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(r->success);
        EXPECT_EQ(r->count, 0);
    }
}

TEST_F(LoadTasksFixture, FileUrlMoviesLoadDataThroughTheTransfer) {
    Ptr<TaskManagerState> manager = AdoptRef(new TaskManagerState);
    loader_->SetState(kStateTaskManager, manager.Get());
    // The movie itself is opened through a file URL, so the relative names below resolve to file
    // URLs as well and not to plain paths.
    StartMovie(true);
    Write("data.bin", "payload");
    // The file exists but has no bytes. On this path that counts as a failure, just as an empty
    // HTTP response does.
    Write("empty.bin", "");
    const uint32_t bin = AddData("data.bin", true);
    const uint32_t empty = AddData("empty.bin", true);
    ASSERT_TRUE(PollUntilEmpty());
    const LoadTasksCompleter::Result* r = completer_.Find(bin);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->success);
    EXPECT_EQ(r->data, "payload");
    r = completer_.Find(empty);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->success);
}

TEST_F(LoadTasksFixture, EmptyHttpResponseIsAFailure) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        // Any target but /data gets a valid response without a body, so the failure below comes
        // from the missing content and not from the connection.
        response.body = request.target == "/data" ? "hello" : "";
        return response;
    });
    ASSERT_TRUE(server.Start());
    Ptr<TaskManagerState> manager = AdoptRef(new TaskManagerState);
    loader_->SetState(kStateTaskManager, manager.Get());
    StartMovie();
    // The URLs are absolute, so the folder of the local movie plays no part in finding them.
    const uint32_t data = AddData(server.Url("/data"), false);
    const uint32_t empty = AddData(server.Url("/empty"), true);
    ASSERT_TRUE(PollUntilEmpty());
    const LoadTasksCompleter::Result* r = completer_.Find(data);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->success);
    EXPECT_EQ(r->data, "hello");
    r = completer_.Find(empty);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->success);
    EXPECT_EQ(r->count, 0);
}

// Uses the manual manager to hold both tasks back, so that the state between the cancel and the
// end of the task can be looked at without a race.
TEST_F(LoadTasksFixture, CancelledLoadDeliversNothingAndLeavesOnceItsTaskIsDone) {
    Ptr<LoadTasksManualManager> manager = AdoptRef(new LoadTasksManualManager);
    loader_->SetState(kStateTaskManager, manager.Get());
    StartMovie();
    Write("data.bin", "abc");
    AddData("data.bin", true);
    const uint32_t kept = AddData("data.bin", false);
    // Both tasks were handed over while the loads were being queued, but neither has run.
    ASSERT_EQ(manager->tasks.size(), 2u);

    // With no task finished, a pass over the queue must leave both holders where they are.
    movie_->ProcessLoadQueue();
    EXPECT_EQ(movie_->GetLoadQueue().GetHolderCount(), 2u);
    // Cancelling only marks the load. The entry can't leave yet, because its task may still be at
    // work on the data.
    entries_[0]->Cancel();
    movie_->ProcessLoadQueue();
    EXPECT_EQ(movie_->GetLoadQueue().GetHolderCount(), 2u); // its task still runs
    EXPECT_TRUE(completer_.results.empty());

    // Runs the cancelled task as well. Only now can both entries leave: the first silently, the
    // second with its delivery.
    manager->RunAll();
    movie_->ProcessLoadQueue();
    EXPECT_EQ(movie_->GetLoadQueue().GetHolderCount(), 0u);
    ASSERT_EQ(completer_.results.size(), 1u);
    EXPECT_EQ(completer_.results[0].id, kept);
    EXPECT_EQ(completer_.results[0].data, "abc");
    // Delivered once, however often it is asked afterwards.
    EXPECT_TRUE(entries_[1]->Process());
    EXPECT_EQ(completer_.results.size(), 1u);
}

// No manager is set on the loader, so the task can't be handed to anyone. The entry has to count
// as finished and failed, or its holder would stay in the queue for good.
TEST_F(LoadTasksFixture, WithoutTaskManagerTheLoadFailsInsteadOfWaitingForever) {
    StartMovie();
    Write("data.bin", "abc");
    const uint32_t id = AddData("data.bin", true);
    EXPECT_FALSE(entries_[0]->IsStarted());
    // Reported once, with the URL as the script gave it, not the resolved path.
    EXPECT_EQ(Count("Failed to start loading 'data.bin'"), 1u);
    movie_->ProcessLoadQueue();
    EXPECT_EQ(movie_->GetLoadQueue().GetHolderCount(), 0u);
    ASSERT_EQ(completer_.results.size(), 1u);
    EXPECT_EQ(completer_.results[0].id, id);
    EXPECT_FALSE(completer_.results[0].success);
}

TEST_F(LoadTasksFixture, MovieLoadTriesTheRirTwinFirst) {
    StartMovie();
    MovieWriter extended;
    Rediduduv::Test::ExporterInfoRecord info;
    info.imageFormat = 1;
    // The exporter information has to come first: a file with an extended signature is refused
    // without it.
    extended.ExporterInfo(info).ShowFrame().End();
    WriteMovie("a.swf", OneFrame());
    WriteMovie("a.rir", extended, MovieSignature::RIX);
    WriteMovie("b.swf", OneFrame());

    struct Case {
        const char* url;
        bool twin;
        const char* loaded;
    };
    // The four outcomes: with both files present the twin wins; with the twin rule off the .swf is
    // taken; with no b.rir the load falls back to b.swf; with neither file nothing is loaded.
    const Case cases[] = {{"a.swf", true, "/a.rir"},
                          {"a.swf", false, "/a.swf"},
                          {"b.swf", true, "/b.swf"},
                          {"none.swf", true, nullptr}};
    for (const Case& c : cases) {
        Ptr<MovieLoadTask> task = AdoptRef(new MovieLoadTask(movie_.Get(), String(c.url), c.twin, true));
        EXPECT_FALSE(task->IsDone());
        EXPECT_EQ(task->GetLoadedDef(), nullptr);
        // Called directly on the test's thread, so no task manager is needed and the task is done
        // when the call returns.
        task->Execute();
        ASSERT_TRUE(task->IsDone());
        MovieDefImpl* loaded = task->GetLoadedDef();
        // A load that found nothing is done as well. IsDone alone says nothing about success; the
        // definition has to be checked for null.
        if (!c.loaded) {
            EXPECT_EQ(loaded, nullptr) << c.url;
            continue;
        }
        ASSERT_NE(loaded, nullptr) << c.url;
        loaded->WaitForLoadFinish(false);
        // The URL of the definition shows which of the two files was really opened.
        EXPECT_EQ(std::string(loaded->GetFileURL()), dir_ + c.loaded);
    }
    EXPECT_EQ(Count("none"), 0u); // quiet: a missing twin or file is not reported
}

TEST_F(LoadTasksFixture, MovieLoadFlagsAndNames) {
    StartMovie();
    // 0x43 goes in. The expected flags keep 0x40 and add kLoadImageFiles, so the two low bits of
    // the caller are not passed on.
    Ptr<MovieLoadTask> task =
        AdoptRef(new MovieLoadTask(movie_.Get(), String("x.swf"), true, false, 0x3 | 0x40));
    EXPECT_EQ(task->GetLoadFlags(), 0x40u | kLoadImageFiles);
    EXPECT_STREQ(task->GetAlternativeURL().ToCStr(), "x.rir");
    // The parent path is the folder of the playing movie with its trailing slash, ready for a
    // relative name to be appended.
    EXPECT_EQ(std::string(task->GetParentPath().ToCStr()), dir_ + "/");
    Ptr<MovieLoadTask> quiet = AdoptRef(new MovieLoadTask(movie_.Get(), String("x.swf"), false, true));
    // The last argument asks for a quiet open, which adds a flag. With the twin rule off there is
    // no alternative name, although the URL ends in .swf.
    EXPECT_EQ(quiet->GetLoadFlags(), kLoadImageFiles | kLoadQuietOpen);
    EXPECT_TRUE(quiet->GetAlternativeURL().IsEmpty());
    EXPECT_EQ(task->GetTaskType(), LoaderTask::kTaskLoadProcess);
}

TEST_F(LoadTasksFixture, LoadStatesKeepTheirLoaderAndTasksRegisterWithIt) {
    LoaderImpl* impl = loader_->GetLoaderImpl();
    ASSERT_NE(impl, nullptr);
    // Built without a loader, from its state bag and weak library only. The loader must still be
    // found from these, also by a copy made for an import.
    Ptr<LoadStates> fromLib = AdoptRef(new LoadStates(impl->GetStateBag(), nullptr, impl->GetWeakLib()));
    EXPECT_EQ(fromLib->GetLoaderImpl(), impl);
    EXPECT_EQ(fromLib->CloneForImport()->GetLoaderImpl(), impl);
    EXPECT_EQ(LoaderImpl::FromLoadStates(fromLib.Get()).Get(), impl);
    // The other way round: only the loader is given, and the weak library and the states have to
    // come from it.
    Ptr<LoadStates> own = AdoptRef(new LoadStates(impl, nullptr, nullptr));
    EXPECT_EQ(own->GetWeakLib(), impl->GetWeakLib());
    EXPECT_NE(own->GetLogState(), nullptr); // taken from the loader's own bag

    // Taken as a base, so the checks below depend only on the tasks made here.
    const uint32_t before = impl->GetRegisteredTaskCount();
    {
        // Creating the task is enough to register it; it is never submitted. The end of the block
        // releases it, and that has to bring the count back to where it was.
        Ptr<LoadTasksBlockingTask> task = AdoptRef(new LoadTasksBlockingTask(own.Get()));
        EXPECT_EQ(impl->GetRegisteredTaskCount(), before + 1);
        // Script data loads belong to their entries and never register.
        Ptr<LoadBinaryTask> data = AdoptRef(new LoadBinaryTask(own.Get(), String(), String("x")));
        EXPECT_EQ(impl->GetRegisteredTaskCount(), before + 1);
    }
    EXPECT_EQ(impl->GetRegisteredTaskCount(), before);
}

TEST_F(LoadTasksFixture, LoaderAbandonsItsRegisteredTasks) {
    Ptr<TaskManagerState> manager = AdoptRef(new TaskManagerState);
    loader_->SetState(kStateTaskManager, manager.Get());
    LoaderImpl* impl = loader_->GetLoaderImpl();
    Ptr<LoadStates> states = AdoptRef(new LoadStates(impl, nullptr, nullptr));
    // A real manager and a task that stays in Execute are needed, because an abandon is reported
    // differently for a running task.
    Ptr<LoadTasksBlockingTask> task = AdoptRef(new LoadTasksBlockingTask(states.Get()));
    ASSERT_TRUE(states->SubmitTask(task.Get()));
    // Waits, within limits, until the task is in Execute. An abandon before that could find it
    // still queued and report it as not running.
    for (int i = 0; i < 2000 && !task->started.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(task->started.load());
    EXPECT_EQ(impl->GetRegisteredTaskCount(), 1u);
    // Calls OnAbandon on each registered task and empties the registry before it returns, so the
    // flags can be checked without a wait.
    impl->AbandonTasks();
    EXPECT_TRUE(task->abandoned.load());
    EXPECT_TRUE(task->abandonedRunning.load());
    EXPECT_EQ(impl->GetRegisteredTaskCount(), 0u);
    // The abandon only asks the task to stop. The manager's thread gets time to leave Execute
    // before the test gives up its reference.
    for (int i = 0; i < 2000 && manager->GetRunningTaskCount() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    task.Clear(); // unregistering from an emptied list is harmless
    EXPECT_EQ(impl->GetRegisteredTaskCount(), 0u);
}

TEST_F(LoadTasksFixture, BoundDefinitionAnswersAsAMovieDefinition) {
    // DefineBinaryData leaves an empty button under its id: the resource the test exports.
    MovieDataDef::SetEmptyDefCreator(MovieDataDef::kEmptyButtonId, [](Heap* heap) -> CharacterDef* {
        return new (heap) LoadTasksBlankDef;
    });
    MovieWriter lib;
    // The library exports its character 1 under a name; the importing movie below knows the same
    // resource as its own character 5.
    lib.DefineBinaryData(1, {1, 2, 3}).ExportAssets({{1, "Shared"}}).ShowFrame().End();
    WriteMovie("lib.swf", lib);
    MovieWriter tags;
    // A label belongs to the frame that the next ShowFrame ends, so Intro names frame 0 and Outro
    // frame 1.
    tags.ImportAssets("lib.swf", {{5, "Shared"}})
        .FrameLabel("Intro")
        .ShowFrame()
        .FrameLabel("Outro")
        .ShowFrame()
        .End();
    std::string path = WriteMovie("labels.swf", tags, MovieSignature::FWS, 2);
    Ptr<MovieDefImpl> def = loader_->CreateMovie(path.c_str(), kLoadWaitCompletion);
    ASSERT_TRUE(def);
    const MovieDef* asMovieDef = def.Get();
    // Neither label gives 99, so the checks below show that the lookup really wrote the frame.
    uint32_t frame = 99;
    // Labels are compared without regard to case, and the frame comes back counted from 0.
    EXPECT_TRUE(asMovieDef->GetLabeledFrame("intro", &frame));
    EXPECT_EQ(frame, 0u);
    EXPECT_TRUE(asMovieDef->GetLabeledFrame("OUTRO", &frame));
    EXPECT_EQ(frame, 1u);
    // A number is not taken as a frame here: the lookup knows labels only, even though the movie
    // has two frames.
    EXPECT_FALSE(asMovieDef->GetLabeledFrame("2", &frame));
    EXPECT_FALSE(asMovieDef->GetLabeledFrame("none", &frame));
    // This is a count of loaded frames, not an index: 2 means that both are there.
    EXPECT_EQ(asMovieDef->GetLoadingFrame(), 2u);
    EXPECT_GT(asMovieDef->GetBytesLoaded(), 0u);
    EXPECT_EQ(asMovieDef->GetLoaderStateSet(), loader_->GetLoaderImpl()->GetStateBag());
    EXPECT_EQ(asMovieDef->GetLoaderWeakLib(), loader_->GetLoaderImpl()->GetWeakLib());

    Ptr<MovieDefImpl> imported = def->GetBindData()->GetImportedMovie(0);
    ASSERT_TRUE(imported);
    // The relation has one direction: the library knows nothing of the movies that import from it.
    EXPECT_TRUE(asMovieDef->ImportsMovie(imported.Get()));
    EXPECT_FALSE(imported->ImportsMovie(def.Get()));
    Ptr<Resource> shared;
    // The importing movie has no export tag of its own, so the name can only be found by way of
    // its import.
    EXPECT_TRUE(asMovieDef->GetExportedResource(&shared, "Shared"));
    EXPECT_NE(shared.Get(), nullptr);
    EXPECT_FALSE(asMovieDef->GetExportedResource(&shared, "Nothing"));
    // The creator is set on the class, not on an object, so it would stay in force for later tests
    // if it were not taken back.
    MovieDataDef::SetEmptyDefCreator(MovieDataDef::kEmptyButtonId, nullptr);
}
