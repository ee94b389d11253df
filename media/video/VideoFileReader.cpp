/*
 * Carries out the movie engine's open, read and close requests on files and publishes each result
 * through atomic status fields that the engine polls. The synchronous reader runs the steps inside
 * the call; the queued reader marks the operation busy and hands it to VideoReaderThread, whose
 * loop runs the same steps in queue order. Each reader holds a reference to its owner, while the
 * owner lists its readers by plain pointer, so a reader must leave that list in its destructor.
 * For the thread, leaving also means dropping queued requests and waiting for a running one.
 */
#include "media/video/VideoFileReader.h"

#include <algorithm>
#include <cstring>

#include "kernel/file/File.h"
#include "kernel/heap/Memory.h"
#include "kernel/thread/Thread.h"
#include "platform/sys/Clock.h"
#include "rir/load/stream/FileOpener.h"

namespace Rediduduv {
namespace Media {

// ---- owners ----

VideoReaderOwner::VideoReaderOwner(Heap* heap, RIr::FileOpenerBase* opener) : heap_(heap), opener_(opener) {
    if (opener_)
        opener_->AddRef();
}

VideoReaderOwner::~VideoReaderOwner() {
    if (opener_)
        opener_->Release();
}

void VideoReaderOwner::releaseReader(VideoFileReaderBase* reader) {
    auto it = std::find(readers_.begin(), readers_.end(), reader);
    if (it != readers_.end())
        readers_.erase(it);
    // Erasing keeps the vector's storage, so swapping with an empty one gives the memory back
    // after the last reader.
    if (readers_.empty())
        std::vector<VideoFileReaderBase*>().swap(readers_);
}

VideoFileReaderBase* VideoFileReaderOwner::createReader() {
    VideoFileReaderBase* reader = heap_ ? new (heap_) VideoFileReader(this) : new VideoFileReader(this);
    if (reader)
        readers_.push_back(reader);
    return reader;
}

// ---- the shared record and steps ----

VideoFileReaderBase::VideoFileReaderBase(VideoReaderOwner* owner) : owner_(owner) {}

VideoFileReaderBase::~VideoFileReaderBase() {
    // Leaving the owner comes before dropping the file: the reader thread may still be inside a
    // step that uses file_, and releaseReader waits for it.
    if (owner_)
        owner_->releaseReader(this);
    file_.Clear();
}

void VideoFileReaderBase::resetForOpen() {
    readSize_.store(0);
    position_.store(0);
    filePosition_.store(0);
    fileSize_.store(-1);
}

// Only notes the wanted position; the file itself is moved by the next readStep. In a file of 1000
// bytes, offset -100 from the end gives 900. An origin other than current or end counts from 0.
int64_t VideoFileReaderBase::Seek(int64_t offset, int32_t origin) {
    MutexLocker locker(owner_ ? owner_->seekLock() : nullptr);
    int64_t base = 0;
    if (origin == kVadMvSeekCurrent)
        base = filePosition_.load();
    else if (origin == kVadMvSeekEnd)
        base = fileSize_.load();
    const int64_t position = base + offset;
    position_.store(position);
    return position;
}

void VideoFileReaderBase::openStep(const char* path) {
    RIr::FileOpenerBase* opener = owner_ ? owner_->opener() : nullptr;
    file_ = AdoptRef(opener ? opener->OpenFile(path, RIr::FileOpenerBase::kReadBufferedFlags,
                                                RIr::FileOpenerBase::kDefaultMode)
                            : nullptr);
    if (file_ && file_->IsOpen()) {
        // The 64-bit length: movies of 2 GiB and more read whole.
        fileSize_.store(file_->Length64());
        // The status is stored last, with release order, so an engine that reads done also sees
        // the file size.
        openStatus_.store(kVadMvIoDone, std::memory_order_release);
        return;
    }
    failRequest(-1);
}

void VideoFileReaderBase::failRequest(int32_t kind) {
    switch (kind) {
    case 0:
        openStatus_.store(kVadMvIoFailed, std::memory_order_release);
        break;
    case 1:
        readStatus_.store(kVadMvIoFailed, std::memory_order_release);
        break;
    case 2:
        closeStatus_.store(kVadMvIoFailed, std::memory_order_release);
        break;
    default: // a failed open fails all three
        readStatus_.store(kVadMvIoFailed, std::memory_order_release);
        closeStatus_.store(kVadMvIoFailed, std::memory_order_release);
        // The open status goes last, so whoever sees the failed open finds the other two already
        // failed.
        openStatus_.store(kVadMvIoFailed, std::memory_order_release);
        break;
    }
}

void VideoFileReaderBase::readStep(void* destination, int64_t count) {
    if (!file_ || !file_->IsOpen()) {
        readStatus_.store(kVadMvIoFailed, std::memory_order_release);
        return;
    }
    // With reading turned off the request still completes, as a read of 0 bytes, so the engine is
    // not left waiting and sees no error.
    if (owner_ && !owner_->readingEnabled()) {
        readSize_.store(0);
        readStatus_.store(kVadMvIoDone, std::memory_order_release);
        return;
    }
    int64_t position = position_.load();
    // Reads that follow one another need no seek; the file is moved only when Seek has changed the
    // position.
    if (position != filePosition_.load()) {
        if (file_->SeekTo64(position, File::Seek_Set) == -1) {
            readStatus_.store(kVadMvIoFailed, std::memory_order_release);
            return;
        }
        filePosition_.store(position);
    }
    // Cuts the read at the file's end: in a file of 1000 bytes, 4096 bytes at 900 become 100, and
    // at 1200 the negative rest becomes 0.
    int64_t wanted = std::max<int64_t>(0, std::min(count, fileSize_.load() - position));
    auto* out = static_cast<uint8_t*>(destination);
    int64_t done = 0;
    // The file reads at most 2 GiB - 1 at once.
    while (done < wanted) {
        // Pieces of at most 1 GiB fit the 32-bit count: 2.5 GiB takes three calls.
        const int32_t chunk = int32_t(std::min<int64_t>(wanted - done, 0x40000000));
        const int32_t got = file_->ReadBytes(out + done, chunk);
        if (got < 0) {
            readStatus_.store(kVadMvIoFailed, std::memory_order_release);
            return;
        }
        done += got;
        // A short piece ends the read, which still counts as done with the smaller size.
        if (got < chunk)
            break;
    }
    readSize_.store(done);
    position_.store(position + done);
    filePosition_.store(position + done);
    readStatus_.store(kVadMvIoDone, std::memory_order_release);
}

void VideoFileReaderBase::closeStep() {
    // Closing without a file counts as done, so a second close does not fail.
    const bool closed = !file_ || file_->Close();
    file_.Clear();
    closeStatus_.store(closed ? kVadMvIoDone : kVadMvIoFailed, std::memory_order_release);
}

// ---- the synchronous reader ----

void VideoFileReader::Open(const char* path) {
    resetForOpen();
    openStep(path);
}

void VideoFileReader::Close() { closeStep(); }

void VideoFileReader::Read(void* destination, int64_t size) {
    // Blocks the calling thread, looking again every 50 ms, until reading is turned on from
    // elsewhere.
    while (owner_ && !owner_->readingEnabled())
        Platform::SleepMilliseconds(50);
    readStep(destination, size);
}

// ---- the queued reader ----

VideoThreadFileReader::VideoThreadFileReader(VideoReaderThread* owner) : VideoFileReaderBase(owner), thread_(owner) {}

void VideoThreadFileReader::Open(const char* path) {
    // Busy is set before queueing, here and in Close and Read: the thread may finish the request
    // before queue returns, and a later store would overwrite its result.
    openStatus_.store(kVadMvIoBusy);
    closeStatus_.store(kVadMvIoIdle);
    readStatus_.store(kVadMvIoIdle);
    resetForOpen();
    if (!thread_->queue(this, VideoReaderThread::kOpen, path, nullptr, 0))
        failRequest(-1);
}

void VideoThreadFileReader::Close() {
    closeStatus_.store(kVadMvIoBusy);
    if (!thread_->queue(this, VideoReaderThread::kClose, nullptr, nullptr, 0))
        failRequest(VideoReaderThread::kClose);
}

void VideoThreadFileReader::Read(void* destination, int64_t size) {
    readStatus_.store(kVadMvIoBusy);
    if (!thread_->queue(this, VideoReaderThread::kRead, nullptr, destination, size))
        failRequest(VideoReaderThread::kRead);
}

// ---- the reader thread ----

VideoReaderThread::VideoReaderThread(Heap* heap, RIr::FileOpenerBase* opener) : VideoReaderOwner(heap, opener) {
    // The queue is a ring through the sentinel, empty when the sentinel points to itself. Linking
    // and unlinking thus need no null checks; the oldest request is at next, the newest at prev.
    sentinel_.prev = sentinel_.next = &sentinel_;
}

VideoReaderThread::~VideoReaderThread() {
    notifier_.Clear();
    // Nodes live inside the blocks, so freeing the blocks frees queued and spare nodes alike.
    for (RequestBlock* block = firstBlock_; block;) {
        RequestBlock* next = block->next;
        Memory::Free(block);
        block = next;
    }
}

uint32_t VideoReaderThread::blockCount() const {
    uint32_t n = 0;
    for (const RequestBlock* block = firstBlock_; block; block = block->next)
        ++n;
    return n;
}

VideoFileReaderBase* VideoReaderThread::createReader() {
    // The thread ends with the last reader, so a later reader may have to start a new one.
    if (!thread_) {
        Thread::CreateParams params;
        params.function = &VideoReaderThread::ThreadMain;
        params.userData = this;
        params.stackSize = kStackSize;
        params.priority = Thread::HighestPriority;
        Ptr<Thread> thread = AdoptRef(new Thread(params));
        if (!thread || !thread->Start())
            return nullptr;
        thread->SetThreadName("Rediduduv Video Reader");
        thread_ = thread;
    }
    VideoFileReaderBase* reader = heap_ ? new (heap_) VideoThreadFileReader(this) : new VideoThreadFileReader(this);
    if (!reader) {
        if (readers_.empty()) {
            // Nothing uses the new thread: stop it again.
            queue(nullptr, kQuit, nullptr, nullptr, 0);
            thread_->Wait(-1);
            thread_.Clear();
        }
        return nullptr;
    }
    readers_.push_back(reader);
    return reader;
}

void VideoReaderThread::setReadNotifier(VideoReadNotifier* notifier) {
    // The thread calls the notifier under this lock, so once this returns the old one gets no more
    // calls.
    MutexLocker locker(&lock_);
    notifier_ = notifier;
}

// Call with the lock held. Prefers a returned node, then an unused one of the current block, then
// a new block: with 127 requests pending, the 128th allocates the second block. usedInCurrent_
// starts at kBlockNodes so that the first call allocates.
VideoReaderThread::Request* VideoReaderThread::takeNode() {
    if (Request* node = freeList_) {
        freeList_ = node->next;
        return node;
    }
    if (usedInCurrent_ < kBlockNodes)
        return &currentBlock_->nodes[usedInCurrent_++];
    auto* block = static_cast<RequestBlock*>(Memory::Alloc(sizeof(RequestBlock), kStatVideo));
    if (!block)
        return nullptr;
    block->next = nullptr;
    if (currentBlock_)
        currentBlock_->next = block;
    else
        firstBlock_ = block;
    currentBlock_ = block;
    usedInCurrent_ = 1;
    return &block->nodes[0];
}

void VideoReaderThread::freeNode(Request* node) {
    node->next = freeList_;
    freeList_ = node;
}

void VideoReaderThread::unlink(Request* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
}

bool VideoReaderThread::queue(VideoFileReaderBase* reader, int32_t kind, const char* path, void* destination,
                              int64_t count) {
    {
        MutexLocker locker(&lock_);
        // Without a thread nothing would ever carry the request out.
        if (!thread_)
            return false;
        Request* node = takeNode();
        if (!node)
            return false;
        node->kind = kind;
        node->reader = reader;
        node->destination = destination;
        node->count = count;
        node->path[0] = 0;
        if (path) {
            // strncpy writes no terminator when the text fills the count, hence the explicit one;
            // at most 255 characters are kept.
            std::strncpy(node->path, path, kMaxPath - 1);
            node->path[kMaxPath - 1] = 0;
        }
        node->prev = sentinel_.prev;
        node->next = &sentinel_;
        sentinel_.prev->next = node;
        sentinel_.prev = node;
    }
    // Signalled after the lock is released, so the thread does not wake just to wait for it.
    wake_.Pulse();
    return true;
}

int32_t VideoReaderThread::ThreadMain(Thread*, void* user) {
    static_cast<VideoReaderThread*>(user)->run();
    return 0;
}

void VideoReaderThread::run() {
    bool quit = false;
    while (!quit) {
        wake_.Wait(-1);
        MutexLocker locker(&lock_);
        if (notifier_)
            notifier_->batchBegins();
        // One wake may stand for several requests, so the queue is emptied before the next wait.
        // Requests queued during the batch join it, and a quit request still lets the rest run.
        while (!queueEmpty()) {
            Request* node = sentinel_.next;
            unlink(node);
            // The node has left the queue, so running_ is how releaseReader and setReadingEnabled
            // know of it while the lock is free. The step runs unlocked so that other threads can
            // queue and seek during a long read.
            running_ = node;
            lock_.Unlock();
            switch (node->kind) {
            case kOpen:
                node->reader->openStep(node->path);
                break;
            case kRead:
                node->reader->readStep(node->destination, node->count);
                break;
            case kClose:
                node->reader->closeStep();
                break;
            default:
                quit = true;
                break;
            }
            lock_.Lock();
            running_ = nullptr;
            freeNode(node);
            // A reader being released waits for its request in progress.
            drained_.NotifyAll();
        }
        if (notifier_)
            notifier_->batchEnded();
        drained_.NotifyAll();
    }
}

void VideoReaderThread::releaseReader(VideoFileReaderBase* reader) {
    {
        MutexLocker locker(&lock_);
        for (Request* node = sentinel_.next; node != &sentinel_;) {
            // Saved first because freeNode reuses next for the free list.
            Request* next = node->next;
            if (node->reader == reader) {
                unlink(node);
                freeNode(node);
            }
            node = next;
        }
        // The wait gives up the lock, which the thread needs to finish the request and clear
        // running_. Afterwards no step can touch the reader being destroyed.
        while (running_ && running_->reader == reader)
            drained_.Wait(&lock_);
    }
    VideoReaderOwner::releaseReader(reader);
    if (readers_.empty() && thread_) {
        queue(nullptr, kQuit, nullptr, nullptr, 0);
        // Waits without the lock, since the thread must take it to end its batch; holding it here
        // would block both.
        thread_->Wait(-1);
        MutexLocker locker(&lock_);
        thread_.Clear();
    }
}

void VideoReaderThread::setReadingEnabled(bool enabled) {
    // The flag is set before the wait, so when reading is turned off, queued reads that have not
    // started complete with 0 bytes and the queue drains quickly.
    readingEnabled_.store(enabled);
    wake_.Pulse();
    MutexLocker locker(&lock_);
    while (!queueEmpty() || running_)
        drained_.Wait(&lock_);
}

} // namespace Media
} // namespace Rediduduv
