// SoundObjectLink: the link every sample, channel and stream decoder of a sound renderer embeds,
// so that finalising the renderer can reach them all (newest first) and make them inert.
// The renderer's objects lock guards the links.
#pragma once

namespace Rediduduv {
namespace Media {

class SoundObjectLink {
public:
    SoundObjectLink() = default;
    SoundObjectLink(const SoundObjectLink&) = delete;
    SoundObjectLink& operator=(const SoundObjectLink&) = delete;
    virtual ~SoundObjectLink() = default;

    // Cuts the object off its renderer: it releases its mixer objects and unlinks itself.
    virtual void Detach() {}

    bool IsLinked() const { return prev_ != nullptr; }

private:
    friend class MixerSoundRenderer;
    SoundObjectLink* prev_ = nullptr;
    SoundObjectLink* next_ = nullptr;
};

} // namespace Media
} // namespace Rediduduv
