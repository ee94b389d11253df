// The save game manager with its save folder in a test folder: the first start, the cloud copy,
// the entry table and its writes, saves that must not be replaced, faults injected into the
// file operations (the old save survives each), and the write at shutdown.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/game/GameLog.h"
#include "app/services/SteamManager.h"
#include "app/shell/WideText.h"
#include "bridge/save/SaveGameManager.h"
#include "platform/store/StoreApi.h"
#include "platform/sys/DurableFile.h"

using namespace Rediduduv;
namespace fs = std::filesystem;

namespace {

// Answers as the Save bridge takes them: each registration once.
struct Answers : SaveGameManager::PrepareResultDelegate {
    // Holds the manager by reference, so it must not be used after the manager is gone.
    explicit Answers(SaveGameManager& m) : manager(m) {}
    void onPrepareResult(bool ready) override {
        // Unregistering comes before taking the lock, so the lock is not held during a call into
        // the manager. A second answer to one registration would show as a second element of got.
        manager.removePrepareResultDelegate(this);
        std::lock_guard<std::mutex> hold(lock);
        got.push_back(ready);
    }
    std::vector<bool> Got() {
        // The copy is made under the lock because an answer may arrive on the preparation's thread
        // while the test reads.
        std::lock_guard<std::mutex> hold(lock);
        return got;
    }
    SaveGameManager& manager;
    std::mutex lock;
    std::vector<bool> got;
};

// The system's file operations with one fault injected, counting the files opened.
class FaultyFileOps : public Platform::DurableFileOps {
public:
    // All but the last make one step fail. kHoldOpen fails nothing: it blocks Open until Release,
    // to keep a write under way for as long as a test needs.
    enum class Fault { kNone, kOpen, kWriteAfter, kSync, kRename, kHoldOpen };

    // Read without the lock, so a test sets it while no file operation is running.
    Fault fault = Fault::kNone;
    // Matters only for kWriteAfter: the number of bytes let through by each Write before it
    // reports a full disk.
    size_t bytesBeforeFailure = 0;

    int Open(const std::string& path, int* error) override {
        {
            std::unique_lock<std::mutex> hold(lock_);
            // Counted before any waiting or failing, so WaitOpens also sees an open that is still
            // held or about to fail.
            ++opens_;
            changed_.notify_all();
            // The wait gives up the lock, so Opens, WaitOpens and Release can work meanwhile.
            // After Release the flag stays set, and later opens pass straight through.
            if (fault == Fault::kHoldOpen)
                changed_.wait(hold, [this] { return released_; });
        }
        if (fault == Fault::kOpen) {
            *error = EACCES;
            return -1;
        }
        return System().Open(path, error);
    }
    bool Write(int handle, const void* bytes, size_t count, int* error) override {
        // For example, with bytesBeforeFailure 5 a write of 12 bytes puts min(12, 5) = 5 into the
        // side file. The error from that partial write is then replaced, so the caller sees a full
        // disk whatever the system said.
        if (fault == Fault::kWriteAfter) {
            // Some bytes reach the side file, then the disk is full.
            System().Write(handle, bytes, std::min(count, bytesBeforeFailure), error);
            *error = ENOSPC;
            return false;
        }
        return System().Write(handle, bytes, count, error);
    }
    bool Sync(int handle, int* error) override {
        // The bytes have been written by now but are not known to be on the disk, so the caller
        // must not go on to put them in the old save's place.
        if (fault == Fault::kSync) {
            *error = EIO;
            return false;
        }
        return System().Sync(handle, error);
    }
    // Closing and removing get no fault, so a failed write can still give back its handle and
    // delete its side file.
    bool Close(int handle, int* error) override { return System().Close(handle, error); }
    bool Rename(const std::string& from, const std::string& to, int* error) override {
        // The system is not called, so the target keeps its old content and the complete side file
        // is left for the caller to remove.
        if (fault == Fault::kRename) {
            *error = EXDEV;
            return false;
        }
        return System().Rename(from, to, error);
    }
    bool SyncFolder(const std::string& folder, int* error) override {
        return System().SyncFolder(folder, error);
    }
    void Remove(const std::string& path) override { System().Remove(path); }

    int Opens() {
        std::lock_guard<std::mutex> hold(lock_);
        return opens_;
    }
    // A bound for a broken build, not a timing check.
    bool WaitOpens(int count) {
        std::unique_lock<std::mutex> hold(lock_);
        // True at once if the count has already been reached, false only when the time runs out.
        return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return opens_ >= count; });
    }
    void Release() {
        std::lock_guard<std::mutex> hold(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    // Guards opens_ and released_, but not the public fault settings.
    std::mutex lock_;
    // Serves both those waiting for an open and those waiting for the release, hence notify_all
    // and a condition tested at each wake-up.
    std::condition_variable changed_;
    int opens_ = 0;
    bool released_ = false;
};

// Keeps the save folder and the store's folder under one root, so that removing the root clears
// both the local save and the cloud copy.
class SaveGame : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart. Tests of one process
        // share the path, so it is cleared both before and after each.
        root = testing::TempDir() + "savegame_" + std::to_string(getpid());
        fs::remove_all(root);
        // Only the path is set: the folder does not exist until WriteFile or the manager makes it,
        // which is what the first-start test relies on.
        folder = root + "/Vostrel Games/Save";
        file = folder + "/UserData.sav";
        Platform::StoreSettings settings;
        settings.dataFolder = root + "/store";
        Platform::StoreConfigure(settings);
        // The log has to go to the console because Logged captures standard output and the tests
        // compare its lines.
        GameLog::getInstance().setEnabled(true);
        GameLog::getInstance().setConsoleOutput(true);
    }
    void TearDown() override {
        // The store is stopped before its settings are reset and its folder is deleted.
        SteamManager::getInstance().shutdown();
        Platform::StoreConfigure(Platform::StoreSettings());
        fs::remove_all(root);
    }

    // A manager on the test folder that writes only when asked (or at shutdown).
    std::unique_ptr<SaveGameManager> Manager(FaultyFileOps* ops = nullptr) {
        auto manager = std::make_unique<SaveGameManager>();
        // 86,400,000 ms, far longer than a test, so that no periodic write can disturb the counted
        // opens or the compared logs.
        manager->setWritePeriodMs(24 * 3600 * 1000);
        manager->initAt(0x40000, WideText::FromUtf8(folder), WideText::FromUtf8(file));
        // The operations are borrowed: a test declares them before the manager so that they are
        // destroyed after it.
        if (ops)
            manager->setFileOps(ops);
        return manager;
    }
    // Prepares and waits for the answer; the answers given.
    std::vector<bool> Prepare(SaveGameManager& manager) {
        Answers answers(manager);
        manager.addPrepareResultDelegate(&answers);
        manager.prepare();
        manager.waitForPreparation();
        // Answers is a local object, so it must be off the manager's list before this returns,
        // even if no answer came.
        manager.removePrepareResultDelegate(&answers);
        return answers.Got();
    }
    // A file that is missing or cannot be opened gives an empty text, the same as an empty file.
    std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteFile(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        // Replaces earlier content. The temporary stream is closed at the end of the statement, so
        // the bytes can be read by the manager afterwards.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Calls must not be nested, as googletest captures standard output once at a time. An ASSERT
    // inside the body leaves only the body, and the test goes on after it.
    template <class Body> std::string Logged(Body body) {
        testing::internal::CaptureStdout();
        body();
        return testing::internal::GetCapturedStdout();
    }

    std::string root;
    std::string folder;
    std::string file;
};

} // namespace

TEST_F(SaveGame, FirstStartWritesAnEmptySaveAndReadsItBack) {
    auto manager = Manager();
    std::vector<bool> answers;
    std::string log = Logged([&] { answers = Prepare(*manager); });
    const std::string path = "JSONSaveGameReader::read from path => " + file + "\n";
    // The full log fixes the path of a first start: the read ends with -2, an empty save is
    // written, doPrepare runs again and reads it with 0, and only then is the answer given and the
    // write thread started.
    EXPECT_EQ(log, "SaveGameManager::prepare()\n"
                   "SaveGameManager::doPrepare()\n" +
                       path +
                       "JSONSaveGameReader::readDone with res => -2\n"
                       "SaveGameManager::onReadResult(\"-2\")\n"
                       "JSONSaveGameWriter::write to path => " +
                       file +
                       "\n"
                       "JSONSaveGameWriter::writeDone with res 0\n"
                       "SaveGameManager::onWriteResult(\"0\")\n"
                       "SaveGameManager::doPrepare()\n" +
                       path +
                       "JSONSaveGameReader::readDone with res => 0\n"
                       "SaveGameManager::onReadResult(\"0\")\n"
                       "SaveGameManager::prepareDone(\"1\")\n"
                       "SaveGameManager::setWriteThreadActive(\"1\")\n");
    // One answer, although doPrepare ran twice.
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(Bytes(file), "{}\n");
    // The side file must have been renamed into place, not copied and left behind.
    EXPECT_FALSE(fs::exists(file + ".tmp"));
    // Ready: a later prepare answers true at once.
    Answers again(*manager);
    // No waiting follows the second prepare, so the answer must come within the call.
    manager->addPrepareResultDelegate(&again);
    Logged([&] { manager->prepare(); });
    EXPECT_EQ(again.Got(), std::vector<bool>{true});
}

TEST_F(SaveGame, TheCloudCopyWinsAndEveryWriteGoesToBoth) {
    ASSERT_TRUE(SteamManager::getInstance().init());
    // An entry's text is itself JSON with a line feed, so the number 3 is stored as 3 and a line
    // feed, escaped once more inside the file.
    const std::string cloud = "{\"level\":\"3\\n\"}\n";
    Logged(
        [&] { SteamManager::getInstance().cloudWrite("UserData.sav", cloud.data(), int32_t(cloud.size())); });
    // The local save differs in "level" and has an entry of its own, which tells replacing the
    // table from merging the two.
    WriteFile(file, "{\"level\":\"1\\n\",\"local\":\"x\\n\"}\n");
    auto manager = Manager();
    std::string level;
    std::string local;
    Logged([&] {
        EXPECT_EQ(Prepare(*manager), std::vector<bool>{true});
        level = manager->getEntry("level");
        local = manager->getEntry("local");
        manager->setEntry("level", "4\n");
        EXPECT_TRUE(manager->writePeriodNow());
    });
    EXPECT_EQ(level, "3\n");
    // An absent entry reads as an empty text: the local save added nothing to the cloud's table.
    EXPECT_EQ(local, "");
    const std::string written = "{\"level\":\"4\\n\"}\n";
    EXPECT_EQ(Bytes(file), written);
    EXPECT_EQ(Bytes(Platform::StoreDataFolder() + "/remote/UserData.sav"), written);
}

TEST_F(SaveGame, OnlyChangedEntriesAreWrittenAndTextsKeepTheirBytes) {
    FaultyFileOps counting;
    auto manager = Manager(&counting);
    Logged([&] {
        ASSERT_EQ(Prepare(*manager), std::vector<bool>{true});
        // Taken after the preparation, so that only the writes asked for below are counted.
        int opens = counting.Opens(); // the first start's empty save
        manager->setEntry("a", "1\n");
        manager->setEntry("a", "1\n");
        // Holds é as two raw bytes, and a backslash followed by u0001 as six plain characters. In
        // the file the backslash is doubled, so reading it back must not turn them into a control
        // character.
        manager->setEntry("b", "\"caf\xc3\xa9\\u0001\"\n");
        EXPECT_TRUE(manager->writePeriodNow());
        // The write above left the table unmarked, so there is nothing to do and the answer is
        // false.
        EXPECT_FALSE(manager->writePeriodNow());
        manager->setEntry("a", "1\n"); // unchanged: nothing to write
        EXPECT_FALSE(manager->writePeriodNow());
        // Three periods were asked for, but only the first opened the file.
        EXPECT_EQ(counting.Opens(), opens + 1);
        // Removing marks the table; removing what is not there does not.
        manager->removeEntry("a");
        manager->removeEntry("missing");
        EXPECT_TRUE(manager->writePeriodNow());
        EXPECT_FALSE(manager->writePeriodNow());
    });
    // JSON's escapes for the quotation mark, the backslash and the control character; é as
    // its two UTF-8 bytes.
    EXPECT_EQ(Bytes(file), "{\"b\":\"\\\"caf\xc3\xa9\\\\u0001\\\"\\n\"}\n");
    // A second manager has to take the entry from the disk, so this checks the bytes both ways and
    // not the first manager's memory.
    auto reader = Manager();
    std::string b;
    Logged([&] {
        EXPECT_EQ(Prepare(*reader), std::vector<bool>{true});
        b = reader->getEntry("b");
    });
    EXPECT_EQ(b, "\"caf\xc3\xa9\\u0001\"\n");
}

TEST_F(SaveGame, ThePeriodicWriterWritesChangesByItself) {
    FaultyFileOps counting;
    auto manager = std::make_unique<SaveGameManager>();
    manager->setWritePeriodMs(1);
    Logged([&] {
        manager->initAt(0x40000, WideText::FromUtf8(folder), WideText::FromUtf8(file));
        // Set before the preparation, so the first start's empty save counts as open number 1.
        manager->setFileOps(&counting);
        ASSERT_EQ(Prepare(*manager), std::vector<bool>{true});
        manager->setEntry("k", "2\n");
        // writePeriodNow is not called here, so a second open can come only from the manager's own
        // thread.
        EXPECT_TRUE(counting.WaitOpens(2)); // the first start's write, then the thread's
        // WaitOpens returns when the write has merely begun; shutting down before the file is read
        // lets it finish.
        manager->shutdown();
    });
    EXPECT_EQ(Bytes(file), "{\"k\":\"2\\n\"}\n");
}

TEST_F(SaveGame, APrepareDuringThePreparationAnswersFalseToEveryoneWaiting) {
    FaultyFileOps holding;
    // There is no save yet, so the first open is that of the empty one, and the preparation stops
    // there.
    holding.fault = FaultyFileOps::Fault::kHoldOpen;
    auto manager = Manager(&holding);
    Answers first(*manager);
    Answers second(*manager);
    Logged([&] {
        manager->addPrepareResultDelegate(&first);
        manager->prepare();
        ASSERT_TRUE(holding.WaitOpens(1)); // the first start's write is under way
        EXPECT_TRUE(manager->isPreparing());
        manager->addPrepareResultDelegate(&second);
        manager->prepare();
        // Both have their answer while the write is still held, so it is the second prepare that
        // gives it, not the end of the preparation.
        EXPECT_EQ(first.Got(), std::vector<bool>{false});
        EXPECT_EQ(second.Got(), std::vector<bool>{false});
        // Must come before the wait: the preparation cannot end while its write is held in Open.
        holding.Release();
        manager->waitForPreparation();
    });
    // Answered once each: the end of the preparation finds nobody waiting.
    EXPECT_EQ(first.Got(), std::vector<bool>{false});
    // The false answers did not cancel anything: the preparation ran on and succeeded.
    EXPECT_TRUE(manager->isPrepared());
}

TEST_F(SaveGame, AnUnusableSaveIsLeftAsItIsAndNothingIsWrittenOverIt) {
    struct Case {
        const char* what;
        std::string bytes; // empty: a folder in the file's place
    } cases[] = {{"not JSON", "{\"a\":\"1\\n\",oops"},
                 {"an array", "[1,2]\n"},
                 {"a folder", ""},
                 {"a string", "\"text\"\n"}};
    for (const Case& c : cases) {
        fs::remove_all(root);
        // The inner folder gives the later check something to find, to show that the folder in the
        // save's place kept its content.
        if (c.bytes.empty())
            fs::create_directories(file + "/inside");
        else
            WriteFile(file, c.bytes);
        // Each case needs a new manager, since a failed preparation stays failed.
        auto manager = Manager();
        std::string log = Logged([&] {
            EXPECT_EQ(Prepare(*manager), std::vector<bool>{false}) << c.what;
            // Later prepares answer at once, with the failure.
            Answers later(*manager);
            manager->addPrepareResultDelegate(&later);
            manager->prepare();
            EXPECT_EQ(later.Got(), std::vector<bool>{false}) << c.what;
            // A changed entry and a shutdown would normally lead to a write; after a failed
            // preparation they must not.
            manager->setEntry("a", "2\n");
            manager->shutdown();
        });
        EXPECT_NE(log.find(file), std::string::npos) << c.what << log; // named in the log
        // The text searched for also begins "writeDone", so one search rules out both the start
        // and the end of a write.
        EXPECT_EQ(log.find("JSONSaveGameWriter::write"), std::string::npos) << c.what << log;
        if (c.bytes.empty())
            EXPECT_TRUE(fs::is_directory(file + "/inside")) << c.what;
        else
            EXPECT_EQ(Bytes(file), c.bytes) << c.what;
    }
}

TEST_F(SaveGame, AFailedWriteKeepsTheOldSaveAndEndsTheReadyState) {
    const std::string old = "{\"a\":\"1\\n\"}\n";
    struct Case {
        const char* what;
        FaultyFileOps::Fault fault;
        size_t bytes;
        const char* result;
        // The failing step and the system's text for the error that FaultyFileOps sets, such as
        // EACCES for the open.
        const char* cause;
    } cases[] = {{"open", FaultyFileOps::Fault::kOpen, 0, "-2", "open: Permission denied"},
                 {"full disk", FaultyFileOps::Fault::kWriteAfter, 5, "-3", "write: No space left on device"},
                 {"sync", FaultyFileOps::Fault::kSync, 0, "-3", "sync: Input/output error"},
                 {"rename", FaultyFileOps::Fault::kRename, 0, "-3", "rename: Invalid cross-device link"}};
    for (const Case& c : cases) {
        fs::remove_all(root);
        // With a save in place the preparation only reads, so it succeeds before the fault is
        // switched on.
        WriteFile(file, old);
        FaultyFileOps faulty;
        auto manager = Manager(&faulty);
        Answers later(*manager);
        std::string log = Logged([&] {
            ASSERT_EQ(Prepare(*manager), std::vector<bool>{true}) << c.what;
            faulty.fault = c.fault;
            faulty.bytesBeforeFailure = c.bytes;
            // prepare is not called again after this, so the false answer must come from the
            // failed write.
            manager->addPrepareResultDelegate(&later);
            manager->setEntry("a", "2\n");
            // True says that a write was tried, not that it succeeded.
            EXPECT_TRUE(manager->writePeriodNow());
        });
        // The new text went to the side file, so whichever step failed, the save itself was not
        // touched.
        EXPECT_EQ(Bytes(file), old) << c.what;
        EXPECT_FALSE(fs::exists(file + ".tmp")) << c.what;
        EXPECT_NE(log.find(std::string("SaveGameManager::onWriteResult(\"") + c.result + "\")"),
                  std::string::npos)
            << c.what << log;
        EXPECT_NE(log.find(c.cause), std::string::npos) << c.what << log;
        EXPECT_FALSE(manager->isPrepared()) << c.what;
        EXPECT_EQ(later.Got(), std::vector<bool>{false}) << c.what;
        Logged([&] { manager->shutdown(); });
        // The changed entry is still in the table at shutdown, yet the old save must outlast that
        // as well.
        EXPECT_EQ(Bytes(file), old) << c.what;
    }
}

TEST_F(SaveGame, AChangeMadeJustBeforeShutdownIsOnDiskAfterIt) {
    auto manager = Manager();
    Logged([&] {
        ASSERT_EQ(Prepare(*manager), std::vector<bool>{true});
        // No period is asked for, and the next one is a day away, so only the shutdown can bring
        // this entry to the disk.
        manager->setEntry("last", "true\n");
        manager->shutdown();
        manager->shutdown(); // once is enough
    });
    EXPECT_EQ(Bytes(file), "{\"last\":\"true\\n\"}\n");
}
