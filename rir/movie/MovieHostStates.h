// The optional states a playing movie asks while it runs: the host's user-event handler, the
// record/playback of the movie clock, and the device and extension states script classes query
// through the movie. Each is installed by the host (or not at all: the movie then does without).
#pragma once

#include <cstdint>

#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

class MovieImpl;

// A user event the movie sends its host (type 4). Codes: 21 and 23 after a restart (per mouse),
// 24 a scaling mode was chosen, 25 no scale was chosen; their meaning lies with the host.
struct MovieUserEvent {
    uint32_t type = 0;
    uint32_t mouseIndex = 0;
    // The player's cursor kind for a set-cursor event (0 arrow, 1 hand, 2 text beam).
    uint32_t cursor = 0;
};

class UserEventHandler : public State {
public:
    UserEventHandler() : State(kStateUserEventHandler) {}
    // Game thread, from inside the movie's operations.
    virtual void HandleEvent(MovieImpl* movie, const MovieUserEvent& event) = 0;
};

// Records or replays values of a run (type 34): the movie clock under "timer".
class RecordPlaybackState : public State {
public:
    RecordPlaybackState() : State(kStateRecordPlayback) {}
    virtual bool IsPlayback() const = 0;
    virtual bool IsRecording() const = 0;
    // The recorded text of name; false when there is none.
    virtual bool GetValue(const char* name, char* out, uint32_t outSize) = 0;
    virtual void SetValue(const char* name, const char* text) = 0;
};

// flash.sensors.Accelerometer (type 10) and flash.sensors.Geolocation (type 11).
class SensorState : public State {
public:
    explicit SensorState(int32_t type) : State(type) {}
    virtual bool IsSupported() const = 0;
    virtual bool IsMuted() const = 0;
};

// flash.ui.Multitouch (type 7).
class MultitouchState : public State {
public:
    MultitouchState() : State(kStateMultitouch) {}
    virtual int32_t GetMaxTouchPoints() const = 0;
    virtual uint32_t GetSupportedGestures() const = 0;
};

// flash.external.ExtensionContext (type 8).
class NativeExtensionState : public State {
public:
    NativeExtensionState() : State(kStateNativeExtension) {}
    virtual bool Call(const char* extensionId, const char* function, const void* args, uint32_t argCount,
                      void* result) = 0;
    virtual void CreateContext(const char* extensionId, const char* contextType) = 0;
    virtual void DisposeContext(const char* extensionId) = 0;
    // Null when the extension keeps none.
    virtual void* GetActionScriptData(const char* extensionId) = 0;
    virtual const char* GetExtensionDirectory(const char* extensionId) = 0;
};

} // namespace RIr
} // namespace Rediduduv
