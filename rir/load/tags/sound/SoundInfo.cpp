// SoundInfo: the cached renderer sample.
#include "rir/load/tags/sound/SoundInfo.h"

namespace Rediduduv {
namespace RIr {

// Makes the renderer sample on first request and reuses it while it is valid and belongs to the
// asking renderer; SetData drops it, since it was made from the data being replaced.
SoundSample* SoundInfo::GetSample(SoundRenderer* renderer) {
    if (!renderer || !data_)
        return nullptr;
    if (sample_ && sample_->GetRenderer() == renderer && sample_->IsValid())
        return sample_.Get();
    sample_ = AdoptRef(renderer->CreateSample(data_.Get()));
    return sample_.Get();
}

void SoundInfo::SetData(SoundDataBase* data) {
    data_ = data;
    sample_.Clear();
}

} // namespace RIr
} // namespace Rediduduv
