// Doubles of the movie player's caller interfaces: file readers over bytes in memory (completing
// at the next poll, or on a thread of their own with random delays), a sound output whose pulls
// the test makes, and a timer the test steps.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "movie/engine/player/VadMvPlayerInterfaces.h"

namespace Rediduduv::VadTest {

// What a reader does besides reading: the longest read it delivers, polls answering "busy"
// before a completion, and failures (status 3) at the open or at the n-th read (1-based).
struct ReaderScript {
    // A read gets the smaller of this, the size asked for and the bytes left, so 700 turns a
    // request of 4096 into at most 700. Both readers obey it.
    int64_t maxRead = INT64_MAX;
    // With 3, the first three status queries answer busy and the fourth gives the result. Only
    // MemoryFileReader counts polls; the threaded reader is busy until its worker has run the job.
    int32_t busyPolls = 0;
    bool failOpen = false;
    int32_t failRead = 0;
    // With 3, reads 3, 6 and 9 complete with size 0 although bytes are left; 0 turns this off.
    // Only MemoryFileReader looks at it.
    int32_t zeroReadEvery = 0; // every n-th read delivers nothing
};

// Completes each operation after the script's busy polls, on the polling thread.
class MemoryFileReader : public VadMvFileReaderInterface {
public:
    MemoryFileReader(std::vector<uint8_t> bytes, ReaderScript script = {})
        : bytes_(std::move(bytes)), script_(script) {}

    // Counts the attempt even when the script makes it fail, and goes back to byte 0, so a second
    // Open plays the same bytes again. The read counter is not reset: failRead counts over the
    // reader's whole life.
    void Open(const char* path) override {
        openedPath = path ? path : "";
        ++opens;
        Begin(openStatus_, script_.failOpen ? kVadMvIoFailed : kVadMvIoDone);
        position_ = 0;
    }
    void Close() override {
        ++closes;
        Begin(closeStatus_, kVadMvIoDone);
    }
    void Read(void* destination, int64_t size) override {
        ++reads;
        readSize_ = 0;
        // A failed read leaves the destination and the position as they were and reports size 0.
        if (script_.failRead == reads) {
            Begin(readStatus_, kVadMvIoFailed);
            return;
        }
        // With 2500 bytes, maxRead 1000 and position 2000, a request of 4096 becomes 1000 and is
        // then clamped to the 500 left. The inner max keeps the upper bound from falling below 0,
        // which std::clamp requires.
        int64_t n = std::clamp<int64_t>(std::min(size, script_.maxRead), 0,
                                        std::max<int64_t>(0, int64_t(bytes_.size()) - position_));
        // Comes before the copy and the position update, so an empty read skips no bytes: the next
        // read delivers them.
        if (script_.zeroReadEvery > 0 && reads % script_.zeroReadEvery == 0)
            n = 0;
        if (n > 0)
            std::memcpy(destination, bytes_.data() + position_, size_t(n));
        position_ += n;
        // The bytes are already copied, but the size stays hidden until a poll reports completion.
        // A caller that asks for the size too early gets 0.
        pendingSize_ = n;
        Begin(readStatus_, kVadMvIoDone);
    }
    int32_t GetOpenStatus() override { return Poll(openStatus_); }
    int32_t GetCloseStatus() override { return Poll(closeStatus_); }
    int32_t GetReadStatus() override {
        const int32_t s = Poll(readStatus_);
        if (s == kVadMvIoDone)
            readSize_ = pendingSize_;
        return s;
    }
    int64_t GetReadSize() override { return readSize_; }
    // Takes effect at once, without a status to poll. The log receives the clamped position, not
    // the offset asked for: with 2500 bytes, -10 from the end is logged as 2490.
    int64_t Seek(int64_t offset, int32_t origin) override {
        const int64_t base = origin == kVadMvSeekCurrent ? position_ : origin == kVadMvSeekEnd ? int64_t(bytes_.size()) : 0;
        position_ = std::clamp<int64_t>(base + offset, 0, int64_t(bytes_.size()));
        seeks.push_back(position_);
        return position_;
    }
    int64_t GetFileSize() override { return int64_t(bytes_.size()); }

    std::string openedPath;
    int32_t opens = 0, closes = 0, reads = 0;
    std::vector<int64_t> seeks;

private:
    // One operation's outcome, fixed when it begins, and the busy answers still to give before it
    // shows. Open, close and read each have their own, so polling one never uses up another's
    // count.
    struct Pending {
        int32_t result = kVadMvIoIdle;
        int32_t polls = 0;
    };
    void Begin(Pending& p, int32_t result) {
        p.result = result;
        p.polls = script_.busyPolls;
    }
    // A finished result is not consumed: further polls repeat it until the next Begin of the same
    // operation.
    int32_t Poll(Pending& p) {
        if (p.result == kVadMvIoIdle)
            return kVadMvIoIdle;
        if (p.polls > 0) {
            --p.polls;
            return kVadMvIoBusy;
        }
        return p.result;
    }

    std::vector<uint8_t> bytes_;
    ReaderScript script_;
    int64_t position_ = 0, readSize_ = 0, pendingSize_ = 0;
    Pending openStatus_, closeStatus_, readStatus_;
};

// Runs each read on its own thread after a random delay, delivering a random share of what was
// asked (at least 1 byte while any is left); the script's failures are injected as status 3.
class ThreadedFileReader : public VadMvFileReaderInterface {
public:
    ThreadedFileReader(std::vector<uint8_t> bytes, uint32_t seed, ReaderScript script = {})
        : bytes_(std::move(bytes)), script_(script), random_(seed), worker_([this] { Run(); }) {}
    // The flag is set under the lock so the worker cannot miss it between testing its condition
    // and going to sleep. The join comes before any member is destroyed; a job not yet taken is
    // dropped, since Run tests quit_ first.
    ~ThreadedFileReader() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    void Open(const char*) override {
        Post([this] { openStatus_ = script_.failOpen ? kVadMvIoFailed : kVadMvIoDone; }, openStatus_);
    }
    void Close() override {
        Post([this] { closeStatus_ = kVadMvIoDone; }, closeStatus_);
    }
    void Read(void* destination, int64_t size) override {
        // Numbered on the calling thread and captured by value, so failRead belongs to the request
        // and not to the moment the worker gets to it.
        const int32_t n = ++reads_;
        Post(
            [this, destination, size, n] {
                if (script_.failRead == n) {
                    readStatus_ = kVadMvIoFailed;
                    return;
                }
                const int64_t left = std::max<int64_t>(0, int64_t(bytes_.size()) - position_);
                int64_t count = std::min({size, left, script_.maxRead});
                // Gives 1 to count: for 700, the remainder 0 to 699 plus 1. A count of 1 or 0
                // stays as it is, so only the end of the file, or a request for nothing, yields an
                // empty read.
                if (count > 1)
                    count = 1 + int64_t(random_() % uint64_t(count));
                if (count > 0)
                    std::memcpy(destination, bytes_.data() + position_, size_t(count));
                position_ += std::max<int64_t>(count, 0);
                // Stored before the status: a poller that sees the read done must also find its
                // size.
                readSize_ = std::max<int64_t>(count, 0);
                readStatus_ = kVadMvIoDone;
            },
            readStatus_);
    }
    int32_t GetOpenStatus() override { return openStatus_.load(); }
    int32_t GetCloseStatus() override { return closeStatus_.load(); }
    int32_t GetReadStatus() override { return readStatus_.load(); }
    int64_t GetReadSize() override { return readSize_.load(); }
    int64_t Seek(int64_t offset, int32_t origin) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t base = origin == kVadMvSeekCurrent ? position_ : origin == kVadMvSeekEnd ? int64_t(bytes_.size()) : 0;
        position_ = std::clamp<int64_t>(base + offset, 0, int64_t(bytes_.size()));
        return position_;
    }
    int64_t GetFileSize() override { return int64_t(bytes_.size()); }

private:
    // Busy is set before the lock lets the worker see the job; set later, it could overwrite the
    // job's own result and the caller would poll forever. There is one job slot, so a caller must
    // wait for one operation to complete before it posts the next.
    template <typename Job>
    void Post(Job job, std::atomic<int32_t>& status) {
        std::lock_guard<std::mutex> lock(mutex_);
        status = kVadMvIoBusy;
        job_ = job;
        wake_.notify_all();
    }
    // Sleeps without the lock, so Seek and the destructor are not held up by the delay, but runs
    // the job with it, which keeps position_ consistent with Seek. random_ is used on this thread
    // alone.
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || job_; });
            if (quit_)
                return;
            auto job = std::move(job_);
            // A moved-from std::function has no guaranteed state; clearing it keeps the wait
            // condition from seeing the same job again.
            job_ = nullptr;
            const auto delay = std::chrono::microseconds(random_() % 300);
            lock.unlock();
            std::this_thread::sleep_for(delay); // a slow device, not a synchronisation
            lock.lock();
            job();
        }
    }

    std::vector<uint8_t> bytes_;
    ReaderScript script_;
    std::mt19937_64 random_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    bool quit_ = false;
    int64_t position_ = 0;
    int32_t reads_ = 0;
    std::atomic<int32_t> openStatus_{kVadMvIoIdle}, closeStatus_{kVadMvIoIdle}, readStatus_{kVadMvIoIdle};
    std::atomic<int64_t> readSize_{0};
    // Declared last so that the thread starts after every member it uses has been constructed.
    std::thread worker_;
};

// The test pulls samples through whichever callback the player installed.
class TestSoundOutput : public VadMvSoundOutputInterface {
public:
    explicit TestSoundOutput(bool sixteenBit = false, int32_t createResult = 1)
        : sixteenBit_(sixteenBit), createResult_(createResult) {}

    int32_t Create(VadMemAllocator*, uint32_t channels, uint32_t samplingRate) override {
        this->channels = channels;
        this->samplingRate = samplingRate;
        ++creates;
        return createResult_;
    }
    void Destroy() override { ++destroys; }
    int32_t Uses16BitPcm() override { return sixteenBit_ ? 1 : 0; }
    // Shares user and slot with the 16-bit setter, so the later call of the two decides them. A
    // null callback uninstalls.
    void SetFloatPcmCallback(VadMvPcmFloatCallback callback, void* user, int32_t slot) override {
        floatCallback = callback;
        this->user = user;
        this->slot = slot;
    }
    void Set16BitPcmCallback(VadMvPcm16Callback callback, void* user, int32_t slot) override {
        int16Callback = callback;
        this->user = user;
        this->slot = slot;
    }
    void Start() override {
        ++starts;
        status = kVadMvSoundPlaying;
    }
    void Stop() override {
        ++stops;
        status = kVadMvSoundStopped;
    }
    int32_t GetStatus() override { return status; }
    void Pause(int32_t paused) override { this->paused = paused; }
    // The time of the samples pulled so far, unless the test set one.
    void GetTime(uint64_t* count, uint64_t* unit) override {
        // Tested first, so it wins over a fixed time.
        if (noTime) {
            *count = 0;
            *unit = 0;
            return;
        }
        // A non-zero fixedUnit freezes the clock at fixedCount, whatever is pulled: 0 and 48000
        // stand at 0 seconds.
        if (fixedUnit) {
            *count = fixedCount;
            *unit = fixedUnit;
            return;
        }
        *count = pulled;
        *unit = samplingRate;
    }

    // Pulls up to samples per channel; the buffers hold what the callback wrote (float samples,
    // 16-bit ones widened by 1 / 32768). Returns the callback's count.
    uint32_t Pull(uint32_t samples, std::vector<std::vector<float>>* out, uint32_t askChannels = 0) {
        // Asking for another number of buffers than the player created lets a test try layouts the
        // player has to refuse.
        const uint32_t n = askChannels ? askChannels : channels;
        out->assign(n, std::vector<float>(samples, 0.0f));
        uint32_t got = 0;
        if (sixteenBit_ && int16Callback) {
            // The filler is not zero, so a buffer the callback failed to clear cannot pass for
            // silence.
            std::vector<std::vector<int16_t>> b(n, std::vector<int16_t>(samples, 0x5555));
            std::vector<int16_t*> p(n);
            for (uint32_t c = 0; c < n; ++c)
                p[c] = b[c].data();
            got = int16Callback(user, n, p.data(), samples);
            for (uint32_t c = 0; c < n; ++c)
                for (uint32_t i = 0; i < samples; ++i)
                    (*out)[c][i] = float(b[c][i]) / 32768.0f;
        } else if (floatCallback) {
            // The same idea in float: a value far outside the sample range marks what was never
            // written.
            std::vector<std::vector<float>> b(n, std::vector<float>(samples, 12345.0f));
            std::vector<float*> p(n);
            for (uint32_t c = 0; c < n; ++c)
                p[c] = b[c].data();
            got = floatCallback(user, n, p.data(), samples);
            *out = std::move(b);
        }
        // Advances the time GetTime gives: 48 samples at 48000 are one millisecond. Only what the
        // callback claims to have delivered counts.
        pulled += got;
        return got;
    }

    uint32_t channels = 0, samplingRate = 0;
    int32_t creates = 0, destroys = 0, starts = 0, stops = 0, paused = 0, slot = -1;
    int32_t status = kVadMvSoundStopped;
    VadMvPcmFloatCallback floatCallback = nullptr;
    VadMvPcm16Callback int16Callback = nullptr;
    void* user = nullptr;
    uint64_t pulled = 0, fixedCount = 0, fixedUnit = 0;
    bool noTime = false; // GetTime answers unit 0

private:
    bool sixteenBit_;
    int32_t createResult_;
};

// Time moves only when the test steps it; 0 until started, frozen while paused or stopped.
class SteppedTimer : public VadMvTimerInterface {
public:
    // The unit is counts per second: with the default, Step(1) is one millisecond.
    explicit SteppedTimer(uint64_t unit = 1000) : unit_(unit) {}
    // Counts from 0 again at each start, as the video layer's timer does.
    void Start() override {
        running_ = true;
        count_ = 0;
        ++starts;
    }
    void Stop() override {
        running_ = false;
        ++stops;
    }
    void Pause(int32_t paused) override { paused_ = paused != 0; }
    void GetTime(uint64_t* count, uint64_t* unit) override {
        *count = count_;
        *unit = unit_;
    }
    // Steps made while stopped or paused are lost, not saved up for later.
    void Step(uint64_t counts) {
        if (running_ && !paused_)
            count_ += counts;
    }
    int32_t starts = 0, stops = 0;

private:
    uint64_t unit_;
    uint64_t count_ = 0;
    bool running_ = false, paused_ = false;
};

} // namespace Rediduduv::VadTest
