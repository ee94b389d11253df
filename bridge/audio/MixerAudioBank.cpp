// Bank loads and unloads with their completions.
#include "bridge/audio/MixerAudioBank.h"

#include "platform/audio/AudioStudio.h"

namespace Rediduduv {

MixerAudioBank::MixerAudioBank(std::string name, Platform::AudioStudio* studio)
    : bankPath_(name + ".bank"), stringsBankPath_(name + ".strings.bank"), studio_(studio) {}

MixerAudioBank::~MixerAudioBank() {
    if (!studio_)
        return;
    if (bank_)
        studio_->unloadBank(bank_);
    if (stringsBank_)
        studio_->unloadBank(stringsBank_);
}

void MixerAudioBank::load(std::function<void(bool)> completion) {
    Platform::AudioBankId bank = 0;
    if (!studio_ || !studio_->loadBankFile(bankPath_, &bank)) {
        completion(false);
        return;
    }
    // A reload replaces what the earlier load brought in.
    if (bank_)
        studio_->unloadBank(bank_);
    bank_ = bank;
    Platform::AudioBankId strings = 0;
    if (studio_->loadBankFile(stringsBankPath_, &strings)) {
        if (stringsBank_)
            studio_->unloadBank(stringsBank_);
        stringsBank_ = strings;
    }
    completion(true);
}

void MixerAudioBank::unload(std::function<void(bool)> completion) {
    bool ok = true;
    // Unloaded ids are forgotten, so a second unload or the destructor does not unload again.
    if (stringsBank_ && studio_)
        ok = studio_->unloadBank(stringsBank_) && ok;
    if (bank_ && studio_)
        ok = studio_->unloadBank(bank_) && ok;
    stringsBank_ = 0;
    bank_ = 0;
    completion(ok);
}

} // namespace Rediduduv
