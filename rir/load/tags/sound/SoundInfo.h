// SoundInfo: a sound's data and the renderer sample made from it on first play (cached, so a
// sound is prepared once per renderer).
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "rir/sound/SoundRenderer.h"
#include "rir/load/tags/sound/SoundData.h"

namespace Rediduduv {
namespace RIr {

// The count is thread-safe: a streaming sound's info is made on the loading thread while the
// game thread may hold it. The sample cache is used by the game thread only.
class SoundInfo : public RefCountBase<SoundInfo, kStatSound> {
public:
    explicit SoundInfo(SoundDataBase* data = nullptr) : data_(data) {}
    ~SoundInfo() override = default;

    // The data's flags word (0 without data).
    uint32_t GetFormat() const { return data_ ? data_->GetFlags() : 0; }
    // The data's sample rate in Hz, 0 without data.
    uint32_t GetRate() const { return data_ ? data_->GetRate() : 0; }
    // The cached sample when it belongs to renderer, else a new one made by renderer (cached);
    // null without data or renderer. No reference is added.
    SoundSample* GetSample(SoundRenderer* renderer);
    // Replaces the data and drops the cached sample.
    void SetData(SoundDataBase* data);
    bool HasData() const { return data_ != nullptr; }
    SoundDataBase* GetData() const { return data_.Get(); }
    void ReleaseSample() { sample_.Clear(); }

private:
    Ptr<SoundDataBase> data_;
    Ptr<SoundSample> sample_;
};

} // namespace RIr
} // namespace Rediduduv
