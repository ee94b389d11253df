// The movie engine's file readers over the player's file opener. VideoThreadFileReader queues
// every operation for the one VideoReaderThread of the process; VideoFileReader carries each out
// at once under a VideoFileReaderOwner. Both keep the same record, written where the operations
// run and polled by the engine on its update thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/thread/ConditionVariable.h"
#include "kernel/thread/Mutex.h"
#include "kernel/thread/SyncEvent.h"
#include "movie/engine/player/VadMvPlayerInterfaces.h"

namespace Rediduduv {

class File;
class Heap;
class Thread;

namespace RIr {
class FileOpenerBase;
}

namespace Media {

class VideoFileReaderBase;

// Told when the reader thread begins and ends a batch of requests (on that thread, under its lock).
class VideoReadNotifier : public RefCountBase<VideoReadNotifier, kStatVideo> {
public:
    virtual void batchBegins() {}
    virtual void batchEnded() {}
};

class VideoReaderOwner : public RefCountBaseNTS<VideoReaderOwner, kStatVideo> {
public:
    VideoReaderOwner(Heap* heap, RIr::FileOpenerBase* opener);
    ~VideoReaderOwner() override;

    // A new reader (one reference for the caller), or null.
    virtual VideoFileReaderBase* createReader() = 0;
    virtual void setReadNotifier(VideoReadNotifier* notifier) { (void)notifier; }
    // From the reader's destructor.
    virtual void releaseReader(VideoFileReaderBase* reader);
    virtual void setReadingEnabled(bool enabled) { readingEnabled_.store(enabled); }

    bool readingEnabled() const { return readingEnabled_.load(); }
    RIr::FileOpenerBase* opener() const { return opener_; }
    size_t readerCount() const { return readers_.size(); }
    // Position changes of queued readers take the owner's lock; the synchronous owner has none.
    virtual Mutex* seekLock() { return nullptr; }

protected:
    Heap* heap_;
    RIr::FileOpenerBase* opener_;
    std::vector<VideoFileReaderBase*> readers_;
    std::atomic<bool> readingEnabled_{true};
};

class VideoFileReaderBase : public RefCountBaseNTS<VideoFileReaderBase, kStatVideo>,
                            public VadMvFileReaderInterface {
public:
    explicit VideoFileReaderBase(VideoReaderOwner* owner);
    ~VideoFileReaderBase() override;

    int32_t GetOpenStatus() override { return openStatus_.load(std::memory_order_acquire); }
    int32_t GetCloseStatus() override { return closeStatus_.load(std::memory_order_acquire); }
    int32_t GetReadStatus() override { return readStatus_.load(std::memory_order_acquire); }
    int64_t GetReadSize() override { return readSize_.load(std::memory_order_acquire); }
    int64_t Seek(int64_t offset, int32_t origin) override;
    int64_t GetFileSize() override { return fileSize_.load(std::memory_order_acquire); }

    // The steps, where the operations run.
    void openStep(const char* path);
    void readStep(void* destination, int64_t count);
    void closeStep();
    // A request that could not be queued or run.
    void failRequest(int32_t kind);

protected:
    void resetForOpen();

    Ptr<VideoReaderOwner> owner_;
    Ptr<File> file_;
    std::atomic<int64_t> readSize_{0};
    std::atomic<int32_t> openStatus_{kVadMvIoIdle};
    std::atomic<int32_t> closeStatus_{kVadMvIoIdle};
    std::atomic<int32_t> readStatus_{kVadMvIoIdle};
    std::atomic<int64_t> position_{0};
    std::atomic<int64_t> filePosition_{0};
    std::atomic<int64_t> fileSize_{-1};
};

// Every operation at once on the calling thread.
class VideoFileReader final : public VideoFileReaderBase {
public:
    using VideoFileReaderBase::VideoFileReaderBase;
    void Open(const char* path) override;
    void Close() override;
    void Read(void* destination, int64_t size) override;
};

class VideoFileReaderOwner final : public VideoReaderOwner {
public:
    using VideoReaderOwner::VideoReaderOwner;
    VideoFileReaderBase* createReader() override;
};

class VideoReaderThread;

class VideoThreadFileReader final : public VideoFileReaderBase {
public:
    VideoThreadFileReader(VideoReaderThread* owner);
    void Open(const char* path) override;
    void Close() override;
    void Read(void* destination, int64_t size) override;

private:
    VideoReaderThread* thread_;
};

class VideoReaderThread final : public VideoReaderOwner {
public:
    enum RequestKind : int32_t { kOpen = 0, kRead = 1, kClose = 2, kQuit = 3 };
    static constexpr uint32_t kBlockNodes = 127;
    static constexpr size_t kStackSize = 0x10000;
    static constexpr size_t kMaxPath = 256;

    VideoReaderThread(Heap* heap, RIr::FileOpenerBase* opener);
    ~VideoReaderThread() override;

    // Starts the thread when none runs; null when the thread or the reader cannot be made.
    VideoFileReaderBase* createReader() override;
    void setReadNotifier(VideoReadNotifier* notifier) override;
    // Drops the reader's queued requests, waits for one of its requests in progress, and stops
    // the thread after the last reader.
    void releaseReader(VideoFileReaderBase* reader) override;
    // Returns after every request queued before the call has run.
    void setReadingEnabled(bool enabled) override;
    Mutex* seekLock() override { return &lock_; }

    // False when no node could be had (the reader then fails the request itself).
    bool queue(VideoFileReaderBase* reader, int32_t kind, const char* path, void* destination, int64_t count);
    bool threadRunning() const { return thread_.Get() != nullptr; }
    uint32_t blockCount() const;

private:
    struct Request {
        Request* prev;
        Request* next;
        int32_t kind;
        VideoFileReaderBase* reader;
        void* destination;
        int64_t count;
        char path[kMaxPath]; // copied: the caller's text need not outlive the call
    };
    struct RequestBlock {
        Request nodes[kBlockNodes];
        RequestBlock* next;
    };

    static int32_t ThreadMain(Thread* thread, void* user);
    void run();
    Request* takeNode();
    void freeNode(Request* node);
    static void unlink(Request* node);
    bool queueEmpty() const { return sentinel_.next == &sentinel_; }

    Mutex lock_{true};
    SyncEvent wake_;
    ConditionVariable drained_;
    Ptr<Thread> thread_;
    Ptr<VideoReadNotifier> notifier_;
    RequestBlock* firstBlock_ = nullptr;
    RequestBlock* currentBlock_ = nullptr;
    uint32_t usedInCurrent_ = kBlockNodes;
    Request* freeList_ = nullptr;
    Request sentinel_{};
    const Request* running_ = nullptr; // the request being carried out, read under the lock
};

} // namespace Media
} // namespace Rediduduv
