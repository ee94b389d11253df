// State: the base of the player's configuration objects (log, file opener, font library, task
// manager...), each kept in a state set under its type number. Counted across threads.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"

namespace Rediduduv {
namespace RIr {

// The type numbers that key states in a set; a set holds at most one state of each type.
enum StateType : int32_t {
    kStateNone = 0,
    kStateTranslator = 1,
    kStateLog = 2,
    kStateActionControl = 3,
    kStateUserEventHandler = 4,
    kStateFSCommandHandler = 5,
    kStateExternalInterface = 6,
    kStateMultitouch = 7,
    kStateNativeExtension = 8,
    kStateOnScreenKeyboard = 9,
    kStateAccelerometer = 10,
    kStateGeolocation = 11,
    kStateFileOpener = 12,
    kStateLoading = 13,
    kStateImageCreator = 14,
    kStateImageFileHandlerRegistry = 15,
    kStateParseControl = 16,
    kStateTagHook = 17,
    kStateFontLib = 20,
    kStateFontBinding = 21,
    kStateFontProvider = 22,
    kStateFontMap = 23,
    kStateTaskManager = 24,
    kStateTextClipboard = 25,
    kStateTextKeyMap = 26,
    kStateIMEManager = 27,
    kStateXMLSupport = 28,
    kStateZlibSupport = 29,
    kStateAudio = 32,
    kStateVideo = 33,
    kStateRecordPlayback = 34,
    kStateSharedObject = 35,
    kStateSharedObjectAS3 = 36,
    kStateUrlNavigator = 37,
    kStateAS2Support = 39,
    kStateAS3Support = 40
};

// Kinds derive from State and pass their type number; the type never changes afterwards.
// A kind that wants typed access from a set declares `static constexpr int32_t kStateType`.
class State : public RefCountBase<State, kStatMemoryGeneral> {
public:
    explicit State(int32_t type) : stateType_(type) {}
    ~State() override = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    int32_t GetStateType() const { return stateType_; }

private:
    const int32_t stateType_;
};

} // namespace RIr
} // namespace Rediduduv
