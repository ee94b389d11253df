// The game's audio layer as the bridges see it: the system creates banks, events and fader
// groups by name; the caller owns and deletes what it gets. Game thread.
#pragma once

#include <string>

namespace Rediduduv {
namespace Platform {
class AudioStudio;
}

class IAudioBank;
class IAudioEvent;
class IAudioFaderGroup;

class IAudioSystem {
public:
    virtual ~IAudioSystem() = default;
    // 0 on success.
    virtual int init() = 0;
    virtual void update() = 0;
    // The event layer, whose mixer the player's sound renderer shares; null before init.
    virtual Platform::AudioStudio* getStudioSystem() = 0;
    virtual IAudioBank* createBank(std::string name) = 0;
    virtual IAudioEvent* createEvent(std::string name) = 0;
    virtual IAudioFaderGroup* createFaderGroup(std::string name) = 0;
};

} // namespace Rediduduv
