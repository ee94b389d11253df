// SaveGameManager: the preparation cycle (read, or write an empty save and read it back once),
// the entry table, the periodic writer, the delegates and the final write at shutdown.
#include "bridge/save/SaveGameManager.h"

#include <algorithm>
#include <chrono>

#include "app/game/GameConstants.h"
#include "app/game/GameLog.h"
#include "app/shell/SystemSpecific.h"
#include "app/shell/WideText.h"
#include "platform/sys/Folders.h"

namespace Rediduduv {

namespace {

// Holds the save as a JSON object in memory and moves it between that table and the file. A
// preparation thread reads the file, and the results come back through onReadResult and
// onWriteResult, which end in prepareDone; that starts the write thread and tells the delegates.
// Entry calls change the table and mark it dirty, and the write thread or shutdown then writes a
// copy. init has to run before prepare, because it creates the reader. Where locks nest,
// writeLock_ is taken before mutex_.
std::string SaveNativePath(const std::u16string& path) {
    return Platform::Folders::NativePath(WideText::ToUtf8(path).c_str());
}

} // namespace

SaveGameManager::SaveGameManager() = default;

SaveGameManager::~SaveGameManager() {
    shutdown();
}

SaveGameManager& SaveGameManager::getInstance() {
    // Never deleted, so no destructor runs at process exit; changes since the last period reach
    // the disk only if shutdown is called.
    static SaveGameManager* instance = new SaveGameManager();
    return *instance;
}

void SaveGameManager::init(int32_t bufferSize) {
    initAt(bufferSize, getSaveFolder(), getSaveFilePath());
}

// The preparation is joined before the write thread is stopped, because a preparation that
// succeeds starts that thread. With both gone, the reader, paths and flags can be replaced.
void SaveGameManager::initAt(int32_t bufferSize, const std::u16string& mountPath,
                             const std::u16string& filePath) {
    GameLog::print("SaveGameManager::init(%d)\n", bufferSize);
    // Threads of an earlier start end first.
    waitForPreparation();
    {
        // The flag changes under the lock the sleeper checks it with. Otherwise the notification
        // could fall between its check and its sleep, and the join below would wait out the whole
        // period.
        std::lock_guard<std::mutex> hold(periodLock_);
        writeThreadActive_ = false;
    }
    periodWake_.notify_all();
    if (writeThread_.joinable())
        writeThread_.join();
    reader_ = std::make_unique<JSONSaveGameReader>(bufferSize);
    // A manager that was shut down (its threads joined) may start again.
    stopping_ = false;
    prepareStarted_ = false;
    writeThreadActive_ = false;
    prepared_ = false;
    preparing_ = false;
    wroteDuringPreparation_ = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        dirty_ = false;
    }
    // The paths have no lock of their own: they are assigned only here, while neither thread runs.
    mountPath_ = mountPath;
    filePath_ = filePath;
    GameLog::print("SaveGameManager::init -- Mount Path => %s\n", SaveNativePath(mountPath_).c_str());
    GameLog::print("SaveGameManager::init -- File Path => %s\n", SaveNativePath(filePath_).c_str());
}

// Takes effect from the next round, since the current sleep already has its deadline.
void SaveGameManager::setWritePeriodMs(int32_t periodMs) {
    std::lock_guard<std::mutex> hold(periodLock_);
    writePeriodMs_ = periodMs;
}

void SaveGameManager::setFileOps(Platform::DurableFileOps* ops) {
    // Waits for a running write or preparation, so the operations are not swapped in the middle of
    // a file.
    std::lock_guard<std::mutex> hold(writeLock_);
    writer_.setFileOps(ops);
}

// The list keeps plain pointers and owns nothing, so a delegate must be removed before it dies.
// One added twice is listed twice, and a single removal drops both.
SaveGameManager::Remover SaveGameManager::addPrepareResultDelegate(PrepareResultDelegate* delegate) {
    {
        std::lock_guard<std::recursive_mutex> hold(delegatesLock_);
        delegates_.push_back(delegate);
    }
    return [this, delegate] { removePrepareResultDelegate(delegate); };
}

void SaveGameManager::removePrepareResultDelegate(PrepareResultDelegate* delegate) {
    std::lock_guard<std::recursive_mutex> hold(delegatesLock_);
    delegates_.erase(std::remove(delegates_.begin(), delegates_.end(), delegate), delegates_.end());
}

void SaveGameManager::tellDelegates(bool ready) {
    // Delegates remove themselves as they are answered: each of a copy is asked while it is
    // still listed. The lock stays held, so a delegate being destroyed waits for the call.
    std::lock_guard<std::recursive_mutex> hold(delegatesLock_);
    // Looping over delegates_ itself would break when a callback erases from it. If the copy holds
    // A and B and A's answer removes B, B is no longer found and is skipped.
    std::vector<PrepareResultDelegate*> copy = delegates_;
    for (PrepareResultDelegate* delegate : copy) {
        if (std::find(delegates_.begin(), delegates_.end(), delegate) != delegates_.end())
            delegate->onPrepareResult(ready);
    }
}

void SaveGameManager::prepare() {
    GameLog::print("SaveGameManager::prepare()\n");
    if (preparing_ || prepared_) {
        tellDelegates(prepared_);
        return;
    }
    // prepareStarted_ stays set after a failed run until init clears it, and reader_ is null until
    // init has run.
    if (prepareStarted_ || stopping_ || !reader_) {
        // A failed preparation is not run again; the answer is the failure, at once.
        tellDelegates(false);
        return;
    }
    prepareStarted_ = true;
    // Set before the thread exists: set afterwards, it could overwrite the false that a quick
    // prepareDone had already stored.
    preparing_ = true;
    try {
        prepareThread_ = std::thread([this] {
            // Held through the whole preparation, which is why flushNow does not lock. The mutex
            // is not recursive, so a delegate answered on this thread must not call writePeriodNow
            // or setFileOps.
            std::lock_guard<std::mutex> hold(writeLock_);
            doPrepare();
        });
    } catch (const std::system_error&) {
        GameLog::error("SaveGameManager::prepare - no thread for the preparation\n");
        prepareDone(false);
    }
}

// Runs twice on a first start, nested in one call chain: the read reports kMissing, flushNow
// writes the empty table, onWriteResult calls this again, and the second read reports kRead and
// ends in prepareDone(true).
void SaveGameManager::doPrepare() {
    GameLog::print("SaveGameManager::doPrepare()\n");
    if (writeThreadActive_) {
        GameLog::print("SaveGameManager::setWriteThreadActive(\"%d\")\n", 0);
        writeThreadActive_ = false;
        periodWake_.notify_all();
    }
    if (prepared_)
        return;
    prepared_ = false;
    preparing_ = true;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // This empty object is what a first start writes. Entries set before the preparation are
        // dropped, so callers should wait for the answer.
        root_ = Json::Value(Json::objectValue);
    }
    if (SystemSpecific::mkdirPath(mountPath_) != 0) {
        prepareDone(false);
        return;
    }
    reader_->read(filePath_, this);
}

void SaveGameManager::onReadResult(int32_t result, const Json::Value& value) {
    GameLog::print("SaveGameManager::onReadResult(\"%d\")\n", result);
    if (result == JSONSaveGameReader::kRead) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            root_ = value;
            dirty_ = false;
        }
        // mutex_ is released by now: a delegate may call getEntry at once, and that takes the same
        // non-recursive mutex.
        prepareDone(true);
        return;
    }
    // A file still missing after it was written falls through to the failure below, so writing and
    // reading cannot loop forever.
    if (result == JSONSaveGameReader::kMissing && !wroteDuringPreparation_) {
        // A first start: an empty save, written and read back once.
        wroteDuringPreparation_ = true;
        // The writer reports before it returns, so the second read happens inside this call; the
        // flag has to be set already.
        flushNow();
        return;
    }
    // A save that is there but unreadable stays as it is, and nothing is written over it.
    GameLog::warning("SaveGameManager::onReadResult - the save %s cannot be used; it is not replaced\n",
                     SaveNativePath(filePath_).c_str());
    prepareDone(false);
}

// Serves both the preparation's write and the later ones, told apart by preparing_. A later write
// that succeeds needs nothing more. One that fails withdraws the ready state, stops the write
// thread and tells the delegates false, and prepare then answers false until init runs again.
void SaveGameManager::onWriteResult(int32_t result) {
    GameLog::print("SaveGameManager::onWriteResult(\"%d\")\n", result);
    if (result != JSONSaveGameWriter::kWritten) {
        prepareDone(false);
        return;
    }
    if (preparing_)
        doPrepare();
}

void SaveGameManager::prepareDone(bool ready) {
    GameLog::print("SaveGameManager::prepareDone(\"%d\")\n", ready ? 1 : 0);
    preparing_ = false;
    prepared_ = ready;
    // The state and the thread are settled before the delegates hear of it, so isPrepared called
    // from an answer agrees with that answer.
    setWriteThreadActive(ready);
    tellDelegates(ready);
}

void SaveGameManager::setWriteThreadActive(bool active) {
    if (active == writeThreadActive_)
        return;
    GameLog::print("SaveGameManager::setWriteThreadActive(\"%d\")\n", active ? 1 : 0);
    if (!active) {
        // The write thread may be the caller (a failed periodic write): it ends by itself.
        {
            std::lock_guard<std::mutex> hold(periodLock_);
            writeThreadActive_ = false;
        }
        periodWake_.notify_all();
        return;
    }
    // shutdown sets stopping_ before it waits for the preparation, so one that finishes meanwhile
    // starts no new thread.
    if (stopping_)
        return;
    // Only a preparation starts the thread, and a thread that ran before has been told to end.
    if (writeThread_.joinable() && writeThread_.get_id() != std::this_thread::get_id())
        writeThread_.join();
    // Set before the thread starts, or its first check could read false and end it.
    writeThreadActive_ = true;
    try {
        writeThread_ = std::thread([this] { writeThreadMain(); });
    } catch (const std::system_error&) {
        writeThreadActive_ = false;
        GameLog::error(
            "SaveGameManager::setWriteThreadActive - no write thread; changes wait for shutdown\n");
    }
}

void SaveGameManager::writeThreadMain() {
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(periodLock_);
            // Counted from the end of the previous round: with a period of 5000 ms and a write
            // that takes 200 ms, writes start about 5200 ms apart.
            auto wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(writePeriodMs_);
            periodWake_.wait_until(hold, wake, [this] { return !writeThreadActive_; });
            if (!writeThreadActive_)
                return;
        }
        // periodLock_ is free here. A failed write reaches setWriteThreadActive on this same
        // thread, which takes that lock and would deadlock if it were still held.
        writePeriodNow();
    }
}

// True means a write was tried; its outcome goes to onWriteResult.
bool SaveGameManager::writePeriodNow() {
    std::lock_guard<std::mutex> hold(writeLock_);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!dirty_)
            return false;
    }
    flushNow();
    return true;
}

// Copying and clearing the mark share one hold of mutex_. An entry changed during the slow file
// write sets the mark again and goes out next time; clearing it after the write would lose that
// change.
void SaveGameManager::flushNow() {
    Json::Value copy;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        copy = root_;
        dirty_ = false;
    }
    writer_.write(copy, this, filePath_);
}

void SaveGameManager::waitForPreparation() {
    if (prepareThread_.joinable())
        prepareThread_.join();
}

void SaveGameManager::setEntry(const std::string& key, const std::string& text) {
    GameLog::print("SaveGameManager::setEntry(\"%s\")\n", key.c_str());
    // Compared before locking, because getEntry takes mutex_ itself. Setting "" under an absent
    // key also counts as unchanged and adds no member.
    if (getEntry(key) == text)
        return;
    std::lock_guard<std::mutex> hold(mutex_);
    root_[key] = text;
    dirty_ = true;
}

std::string SaveGameManager::getEntry(const std::string& key) {
    GameLog::print("SaveGameManager::getEntry(\"%s\")\n", key.c_str());
    std::lock_guard<std::mutex> hold(mutex_);
    // find, unlike operator[], does not add a missing member, so reading leaves the table as it
    // was.
    const Json::Value* member = root_.find(key.data(), key.data() + key.size());
    if (!member)
        return std::string();
    if (member->isString())
        return member->asString();
    if (member->isBool())
        return member->asBool() ? "true" : "false";
    return std::string();
}

void SaveGameManager::removeEntry(const std::string& key) {
    GameLog::print("SaveGameManager::removeEntry(\"%s\")\n", key.c_str());
    std::lock_guard<std::mutex> hold(mutex_);
    if (root_.isMember(key)) {
        root_.removeMember(key);
        dirty_ = true;
    }
}

// Joins both threads, so it must run on neither of them. The last write comes after the joins and
// only when the save is prepared; after a failed preparation the table does not hold the file's
// content and must not replace it.
void SaveGameManager::shutdown() {
    if (stopping_.exchange(true))
        return;
    waitForPreparation();
    {
        std::lock_guard<std::mutex> hold(periodLock_);
        writeThreadActive_ = false;
    }
    periodWake_.notify_all();
    if (writeThread_.joinable())
        writeThread_.join();
    // What changed since the last period would otherwise be lost with the process.
    if (prepared_ && writePeriodNow())
        GameLog::print("SaveGameManager::shutdown - the last changes are written\n");
}

} // namespace Rediduduv
