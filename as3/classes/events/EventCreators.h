// The creators with which the player and the native classes build the events they raise: each
// constructs its class through the machine (so the script constructor runs) and answers false,
// with no exception pending, when the class is missing or its construction failed. Game thread.
#pragma once

#include <cstdint>

#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/events/PlayerEventRecord.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

class VM;

// flash.events.Event(type, bubbles, cancelable).
bool CreateEventObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& type, bool bubbles,
                       bool cancelable);
// flash.events.ProgressEvent(type, false, false); the caller sets the counts.
bool CreateProgressEventObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& type);
// flash.events.IOErrorEvent("ioError", false, false, text); a null C string gives "".
bool CreateIOErrorEventObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& text);
bool CreateIOErrorEventObject(GCPtr<AS3Object>& out, VM& vm, const char* text);
// flash.events.NetStatusEvent("netStatus", false, false, code, level).
bool CreateNetStatusEventObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& code,
                                const RIr::ASString& level);
// rediduduv.rir.MouseCursorEvent("mouseCursorChange", false, true) with mouseIdx and cursor;
// false when the class does not resolve.
bool CreateMouseCursorEventObject(GCPtr<AS3Object>& out, VM& vm, const RIr::ASString& cursor,
                                  uint32_t mouseIdx);

// The sensor and status events: constructed with the type alone, then target set, bubbling, not
// cancelable, and the record's values copied.
bool CreateAccelerometerEventObject(GCPtr<AS3Object>& out, VM& vm, const AccelerometerRecord& record,
                                    const RIr::ASString& type, AS3Object* target);
bool CreateGeolocationEventObject(GCPtr<AS3Object>& out, VM& vm, const GeolocationRecord& record,
                                  const RIr::ASString& type, AS3Object* target);
bool CreateStatusEventObject(GCPtr<AS3Object>& out, VM& vm, const StatusRecord& record,
                             const RIr::ASString& type, AS3Object* target);
// rediduduv.rir.GamePadAnalogEvent(true, false, keyCode); type is not read (the class fixes it).
bool CreateGamePadAnalogEventObject(GCPtr<AS3Object>& out, VM& vm, const GamePadAnalogRecord& record,
                                    const RIr::ASString& type, AS3Object* target);

// Target-only raise, for dispatchers that are not display objects (loaders, sockets, sounds,
// files): nothing is built unless d has a non-capture listener of type; otherwise make(out)
// builds the event, its target becomes d and d's listeners run. False only when a listener
// raised.
template <class Make> bool RaiseToTargetOnly(EventDispatcher* d, const RIr::ASString& type, Make&& make) {
    if (!d->HasListenersOfType(type, false))
        return true;
    GCPtr<AS3Object> made;
    if (!make(made))
        return true;
    Event* e = dynamic_cast<Event*>(made.Get());
    return !e || EventDispatcher::DeliverToTarget(d, e);
}

} // namespace AS3
} // namespace Rediduduv
