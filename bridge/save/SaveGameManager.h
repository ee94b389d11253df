// The game's save data: a table from save keys to JSON texts, read once from "UserData.sav" (the
// store's cloud copy first) when script asks for it, and written back by a thread every five
// seconds while it has unwritten changes, and once more at shutdown. Threads: the game thread
// (prepare, entries, delegate registration, shutdown), the preparation thread and the write
// thread. mutex_ guards root_ and dirty_; delegatesLock_ guards the delegate list and is held
// while delegates are told, so a delegate removed is never called afterwards; writeLock_ keeps
// the reader and the writer to one user at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "bridge/save/JSONSaveGameReader.h"
#include "bridge/save/JSONSaveGameWriter.h"

namespace Rediduduv {

class SaveGameManager : public JSONSaveGameReader::IResult, public JSONSaveGameWriter::IResult {
public:
    class PrepareResultDelegate {
    public:
        virtual ~PrepareResultDelegate() = default;
        virtual void onPrepareResult(bool ready) = 0;
    };
    using Remover = std::function<void()>;

    static constexpr int32_t kWritePeriodMs = 5000;

    SaveGameManager();
    // Runs shutdown.
    ~SaveGameManager() override;
    SaveGameManager(const SaveGameManager&) = delete;
    SaveGameManager& operator=(const SaveGameManager&) = delete;

    // The process-wide manager, created on first use.
    static SaveGameManager& getInstance();

    // The reader's buffer size, and the save folder and file of the application.
    void init(int32_t bufferSize);
    // The same with the folder and file given (tests).
    void initAt(int32_t bufferSize, const std::u16string& mountPath, const std::u16string& filePath);

    // Asks for the save to be read; every registered delegate gets the answer. While a
    // preparation runs, or after one failed, the answer is false at once.
    void prepare();
    // The remover takes the delegate out again.
    Remover addPrepareResultDelegate(PrepareResultDelegate* delegate);
    void removePrepareResultDelegate(PrepareResultDelegate* delegate);

    // UTF-8 keys and texts. An unchanged text neither rewrites nor marks the table.
    void setEntry(const std::string& key, const std::string& text);
    // "" when absent; a Boolean member reads "true" or "false", other non-strings "".
    std::string getEntry(const std::string& key);
    // Removes the entry; the table is marked when there was one.
    void removeEntry(const std::string& key);

    // Stops the threads and writes a changed table of a ready save once. Later prepares answer
    // false. Idempotent.
    void shutdown();

    // For tests: the write thread's period, the file operations of the writer, and a period's
    // work done now on the calling thread (true when it wrote).
    void setWritePeriodMs(int32_t periodMs);
    void setFileOps(Platform::DurableFileOps* ops);
    bool writePeriodNow();
    // Waits for the preparation thread to end.
    void waitForPreparation();
    bool isPrepared() const { return prepared_.load(); }
    bool isPreparing() const { return preparing_.load(); }

    void onReadResult(int32_t result, const Json::Value& value) override;
    void onWriteResult(int32_t result) override;

private:
    void doPrepare();
    void prepareDone(bool ready);
    void setWriteThreadActive(bool active);
    // Writes a copy of the table (dirty cleared); the caller holds writeLock_.
    void flushNow();
    void writeThreadMain();
    void tellDelegates(bool ready);

    std::recursive_mutex delegatesLock_;
    std::vector<PrepareResultDelegate*> delegates_;
    std::unique_ptr<JSONSaveGameReader> reader_;
    JSONSaveGameWriter writer_;
    std::mutex writeLock_;
    bool prepareStarted_ = false; // game thread
    std::thread prepareThread_;
    std::thread writeThread_;
    std::atomic<bool> writeThreadActive_{false};
    std::u16string mountPath_;
    std::u16string filePath_;
    std::atomic<bool> prepared_{false};
    std::atomic<bool> preparing_{false};
    std::atomic<bool> stopping_{false};
    // The preparation has written a new save once; a failed read-back then ends it.
    bool wroteDuringPreparation_ = false;
    std::mutex mutex_;
    Json::Value root_{Json::objectValue};
    bool dirty_ = false;
    // The write thread's sleep; woken when it must stop.
    std::mutex periodLock_;
    std::condition_variable periodWake_;
    int32_t writePeriodMs_ = kWritePeriodMs;
};

} // namespace Rediduduv
