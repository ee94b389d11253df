// AudioState: the player's audio support (state type 32): its sound renderer, the sound-tag
// reader of the loader and the stream sync settings.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "rir/load/tags/sound/SoundTagReader.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

class SoundRenderer;

// Set up before loads start; read-only afterwards (any thread).
class AudioState : public State {
public:
    static constexpr int32_t kStateType = kStateAudio;

    explicit AudioState(SoundRenderer* renderer = nullptr, SoundTagReader* reader = nullptr)
        : State(kStateAudio), renderer_(renderer), reader_(reader) {}

    // Not counted here: the renderer outlives the state.
    SoundRenderer* GetRenderer() const { return renderer_; }
    SoundTagReader* GetSoundTagReader() const { return reader_.Get(); }

    // The audio state of a state taken from a set (null for another type or null).
    static AudioState* FromState(State* state) {
        return state && state->GetStateType() == kStateAudio ? static_cast<AudioState*>(state) : nullptr;
    }

    float syncTolerance = 0.1f; // seconds
    int32_t checkInterval = 15; // frames
    int32_t syncMode = 2;       // 0 none, 1 reposition, 2 catch up

private:
    SoundRenderer* renderer_;
    Ptr<SoundTagReader> reader_;
};

} // namespace RIr
} // namespace Rediduduv
