// ScriptBridgeServices: what the application's external-interface calls and screens need of
// services built elsewhere: the bridge manager that binds script objects to native bridge
// classes, calls on held script values, and the audio system's master channel group and master
// volume. Each is an interface the owner installs on the application; a missing one makes the
// call log its absence and do nothing. Game thread only.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace RIr {
class MovieImpl;
class Value;
} // namespace RIr

// The bridge manager's entry: creates the bridge object named by className for scriptObject.
class NativeOverrideFactory {
public:
    virtual ~NativeOverrideFactory() = default;
    virtual void createOverride(const RIr::Value& className, RIr::MovieImpl* movie,
                                const RIr::Value& scriptObject) = 0;
};

// Calls on script values the application holds (screens and the pause requester).
class ScriptValueCaller {
public:
    virtual ~ScriptValueCaller() = default;
    // isDisplayObject tells the player the value is a display object (type 10).
    virtual bool invokeMethod(RIr::MovieImpl* movie, const RIr::Value& object, const char* method,
                              const RIr::Value* args, uint32_t argCount, bool isDisplayObject) = 0;
    virtual bool callFunction(RIr::MovieImpl* movie, const RIr::Value& function, const RIr::Value* args,
                              uint32_t argCount) = 0;
};

// The audio system's master channel group and the sound renderer's master volume.
class AppAudioControl {
public:
    virtual ~AppAudioControl() = default;
    // False when the audio system has no master channel group.
    virtual bool hasMasterGroup() = 0;
    virtual void setMasterGroupPaused(bool paused) = 0;
    virtual int32_t getMasterGroupChannelCount() = 0;
    // DSP clocks of a channel's delay window; false when the channel cannot be read.
    virtual bool getChannelDelay(int32_t channel, uint64_t* start, uint64_t* end) = 0;
    virtual uint64_t getChannelDSPClock(int32_t channel) = 0;
    virtual void setChannelDelay(int32_t channel, uint64_t start, uint64_t end, bool stopChannels) = 0;
    virtual void setMasterVolume(float volume) = 0;
};

} // namespace Rediduduv
