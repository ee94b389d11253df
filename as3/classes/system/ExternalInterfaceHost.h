// What flash.external.ExternalInterface needs of the movie root that runs the script: the movie
// and its cached handler, conversion of values between script and host, the callback table and
// the warning outputs; and the one host a machine is bound to. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
class Log;

namespace RIr {
class ExternalInterface;
class MovieImpl;
class Value;
} // namespace RIr

namespace AS3 {

class VM;

class ExternalInterfaceHost {
public:
    virtual ~ExternalInterfaceHost() = default;

    virtual RIr::MovieImpl* GetMovie() const = 0;
    // The handler as the movie's last advance found it; null when none is installed.
    virtual RIr::ExternalInterface* GetExternalInterfaceHandler() const = 0;
    // Script value to host value; out arrives undefined.
    virtual void ToRIrValue(const AS3Value& value, RIr::Value& out) = 0;
    // Host value to script value.
    virtual void ToAS3Value(const RIr::Value& value, AS3Value& out) = 0;
    // Records function under name; a second function of the same name replaces the first.
    virtual void AddExternalCallback(const RIr::ASString& name, const AS3Value& function) = 0;
    // A general warning (message type 0x21000) through the movie's log.
    virtual void LogWarning(const char* text) = 0;
    // The machine's warning output (kind 2, message type 0x24000).
    virtual void OutputWarning(const char* text) = 0;
};

// The host of a machine: one per machine, set while the movie root lives. Null unbinds.
void BindExternalInterfaceHost(VM& vm, ExternalInterfaceHost* host);
ExternalInterfaceHost* FindExternalInterfaceHost(VM& vm);

} // namespace AS3
} // namespace Rediduduv
