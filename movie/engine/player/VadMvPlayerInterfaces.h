// What the caller hands the movie player: a file reader, one sound output per audio slot and a
// playback timer. The player calls them through their virtual tables only, from its update
// thread, except the PCM callbacks, which a sound output makes from its own mixing thread.
#pragma once

#include <cstdint>

namespace Rediduduv {

struct VadMemAllocator;

// The reader's open, read and close statuses.
enum : int32_t {
    kVadMvIoIdle = 0,
    kVadMvIoBusy = 1,
    kVadMvIoDone = 2,
    kVadMvIoFailed = 3,
};

// Sound output statuses; any other value means the output has not stopped yet.
enum : int32_t {
    kVadMvSoundStopped = 0,
    kVadMvSoundPlaying = 1,
    kVadMvSoundError = 2,
};

// Reader seek origins.
enum : int32_t {
    kVadMvSeekStart = 0,
    kVadMvSeekCurrent = 1,
    kVadMvSeekEnd = 2,
};

class VadMvFileReaderInterface {
public:
    // The path has at most 255 characters; completion shows in GetOpenStatus.
    virtual void Open(const char* path) = 0;
    virtual void Close() = 0;
    // One read of at most size bytes; completion in GetReadStatus, the count in GetReadSize.
    virtual void Read(void* destination, int64_t size) = 0;
    virtual int32_t GetOpenStatus() = 0;
    virtual int32_t GetCloseStatus() = 0;
    virtual int32_t GetReadStatus() = 0;
    virtual int64_t GetReadSize() = 0;
    virtual int64_t Seek(int64_t offset, int32_t origin) = 0;
    // Below 1 is invalid.
    virtual int64_t GetFileSize() = 0;
    virtual ~VadMvFileReaderInterface() = default;
};

// Non-interleaved buffers, one per channel; every buffer is cleared for the whole count first.
// Returns the samples written per channel.
using VadMvPcmFloatCallback = uint32_t (*)(void* user, uint32_t channels, float** buffers, uint32_t samples);
using VadMvPcm16Callback = uint32_t (*)(void* user, uint32_t channels, int16_t** buffers, uint32_t samples);

class VadMvSoundOutputInterface {
public:
    // Non-zero on success.
    virtual int32_t Create(VadMemAllocator* allocator, uint32_t channels, uint32_t samplingRate) = 0;
    virtual void Destroy() = 0;
    // Non-zero when the output wants 16-bit samples.
    virtual int32_t Uses16BitPcm() = 0;
    // A null callback uninstalls. The slot is the audio slot the output plays (0 main, 1 and 2
    // the extra slots).
    virtual void SetFloatPcmCallback(VadMvPcmFloatCallback callback, void* user, int32_t slot) = 0;
    virtual void Set16BitPcmCallback(VadMvPcm16Callback callback, void* user, int32_t slot) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual int32_t GetStatus() = 0;
    virtual void Pause(int32_t paused) = 0;
    // The sample now heard, as count / unit seconds; unit 0 while no time is available.
    virtual void GetTime(uint64_t* count, uint64_t* unit) = 0;
    virtual ~VadMvSoundOutputInterface() = default;
};

class VadMvTimerInterface {
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Pause(int32_t paused) = 0;
    // Count 0 until started.
    virtual void GetTime(uint64_t* count, uint64_t* unit) = 0;
    virtual ~VadMvTimerInterface() = default;
};

} // namespace Rediduduv
