// The application domain code runs in: the domain of the running call's file, else the
// machine's default domain. Class look-ups by name, new domains and the glue of objects that
// script makes go through it, so a loaded movie's code finds its own classes.
#pragma once

#include "as3/vm/interp/CallFrame.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"

namespace Rediduduv {
namespace AS3 {

inline VMAppDomain* RunningCodeDomain(const VM& vm) {
    Interpreter* interp = vm.GetInterpreter();
    if (interp && !interp->GetFrames().IsEmpty()) {
        const CallFrame& top = interp->GetFrames().Top();
        const VMAbcFile* file = top.GetFile() ? top.GetFile()->abcFile : nullptr;
        if (file && file->GetAppDomain())
            return file->GetAppDomain();
    }
    return vm.GetCurrentAppDomain();
}

} // namespace AS3
} // namespace Rediduduv
