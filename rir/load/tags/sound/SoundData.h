// SoundData: the sound data records the loader fills and the sound renderer plays: decoded or
// copied samples in one buffer (SoundData), blocks of a streaming sound appended while it may
// already play (SoundDataStreamed), and the name of an external sound file (SoundFileData).
#pragma once

#include <cstdint>

#include "kernel/thread/Lock.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace RIr {

// Flags word of sound data.
enum SoundDataFlags : uint32_t {
    kSoundData8Bit = 0x01,
    kSoundData16Bit = 0x02,
    kSoundDataStereo = 0x08,
    kSoundDataPlain = 0x100,
    kSoundDataMP3 = 0x200,
    kSoundDataStreamed = 0x1000,
    kSoundDataFile = 0x2000,
    kSoundDataFileStreamed = 0x3000
};

// Counted across threads: the renderer may read data on its own thread. The fields are set by
// the loading thread before the data is published.
class SoundDataBase : public RefCountBase<SoundDataBase, kStatSound> {
public:
    ~SoundDataBase() override = default;

    uint32_t GetFlags() const { return flags_; }
    uint32_t GetRate() const { return rate_; }
    virtual uint32_t GetSampleCount() const { return sampleCount_; }
    int32_t GetSeekSamples() const { return seekSamples_; }
    void SetSeekSamples(int32_t samples) { seekSamples_ = samples; }

protected:
    SoundDataBase(uint32_t flags, uint32_t rate, uint32_t sampleCount)
        : flags_(flags), rate_(rate), sampleCount_(sampleCount) {}

    uint32_t flags_;
    uint32_t rate_;
    uint32_t sampleCount_;
    int32_t seekSamples_ = 0;
};

// Samples (or MP3 bytes) in one zero-filled, 32-byte aligned buffer.
class SoundData final : public SoundDataBase {
public:
    // IsValid() is false when the buffer could not be allocated.
    SoundData(uint32_t flags, uint32_t rate, uint32_t sampleCount, uint32_t byteSize);
    ~SoundData() override;

    bool IsValid() const { return data_ != nullptr || size_ == 0; }
    uint8_t* GetData() { return data_; }
    const uint8_t* GetData() const { return data_; }
    uint32_t GetDataSize() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

// A streaming sound's blocks in pieces of kPieceSize bytes (a larger block gets a piece of its
// own). Loading thread appends, any thread reads; the lock guards the pieces and the counts.
class SoundDataStreamed final : public SoundDataBase {
public:
    static constexpr uint32_t kPieceSize = 16 * 1024;

    SoundDataStreamed(uint32_t flags, uint32_t rate);
    ~SoundDataStreamed() override;

    // Takes the lock, reserves bytes for a block of samples and answers where to write them;
    // the caller writes and calls unlock(). Null (lock already released) when memory runs out.
    uint8_t* appendBlock(uint32_t samples, uint32_t bytes);
    void unlock() { lock_.Leave(); }

    uint32_t GetSampleCount() const override;
    uint32_t GetDataSize() const;
    // Copies up to size bytes from offset; answers the bytes copied.
    uint32_t ReadBytes(uint32_t offset, void* out, uint32_t size) const;

private:
    struct Piece {
        Piece* next;
        uint32_t capacity;
        uint32_t used;
        // The bytes follow.
        uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
    };

    mutable Lock lock_;
    Piece* first_ = nullptr;
    Piece* last_ = nullptr;
    uint32_t totalBytes_ = 0;
};

// An external sound file, opened by the renderer when it plays.
class SoundFileData final : public SoundDataBase {
public:
    SoundFileData(const char* fileName, uint32_t rate, uint32_t sampleCount, bool streamed);
    ~SoundFileData() override = default;

    const String& GetFileName() const { return fileName_; }

private:
    String fileName_;
};

} // namespace RIr
} // namespace Rediduduv
