// A bank over the event layer: "<name>.bank", then "<name>.strings.bank" whose failure is ignored.
// Game thread.
#pragma once

#include "bridge/audio/IAudioBank.h"

#include <cstdint>
#include <string>

namespace Rediduduv {
namespace Platform {
class AudioStudio;
}

class MixerAudioBank : public IAudioBank {
public:
    MixerAudioBank(std::string name, Platform::AudioStudio* studio);
    ~MixerAudioBank() override;
    void load(std::function<void(bool)> completion) override;
    void unload(std::function<void(bool)> completion) override;

private:
    std::string bankPath_;
    std::string stringsBankPath_;
    Platform::AudioStudio* studio_;
    uint32_t bank_ = 0;
    uint32_t stringsBank_ = 0;
};

} // namespace Rediduduv
