// The movie root's host values: its object interface, the two conversions, and the values it
// makes for the host (strings, objects of a named class, arrays, host functions).
#include <cstring>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/host/AS3ValueObjectInterface.h"
#include "as3/movieroot/host/HostArguments.h"
#include "as3/movieroot/host/HostFunctionObject.h"
#include "as3/movieroot/host/HostValueConverter.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

// The caller gets a new interface bound to this root. GetValueInterface casts the movie's
// interface back to this type with no check, so the movie has to hold the kind made here.
RIr::Value::ObjectInterface* MovieRoot::CreateObjectInterface() {
    return new AS3ValueObjectInterface(this);
}

AS3ValueObjectInterface* MovieRoot::GetValueInterface() const {
    return movie_ ? static_cast<AS3ValueObjectInterface*>(movie_->GetObjectInterface()) : nullptr;
}

// Without a VM the result is undefined, so out is written on every path. ToAS3Value differs: it
// leaves its out as the caller passed it.
void MovieRoot::ToRIrValue(const AS3Value& value, RIr::Value& out) {
    if (!vm_) {
        out.SetUndefined();
        return;
    }
    Heap* heap = context_ ? context_->GetHeap() : nullptr;
    HostValueConverter(*vm_, GetValueInterface(), heap, this).ToRIrValue(value, out);
}

void MovieRoot::ToAS3Value(const RIr::Value& value, AS3Value& out) {
    if (!vm_)
        return;
    HostValueConverter(*vm_, GetValueInterface(), nullptr, this).ToAS3Value(value, out);
}

// A null text makes an empty string. When Init fails, out keeps its old value, because nothing is
// written before that test.
void MovieRoot::CreateString(RIr::Value* out, const char* text) {
    if (!out || !Init())
        return;
    AS3Value value;
    value.SetString(vm_->GetStringManager().CreateCopyFromCString(text ? text : ""));
    ToRIrValue(value, *out);
}

void MovieRoot::CreateStringW(RIr::Value* out, const char16_t* text) {
    if (!out || !Init())
        return;
    // The length is counted in UTF-16 units, so a surrogate pair counts as two. A null text leaves
    // n at 0 and takes the empty string below.
    size_t n = 0;
    while (text && text[n])
        ++n;
    AS3Value value;
    value.SetString(text ? vm_->GetStringManager().CreateFromWideChars(text, n)
                         : vm_->GetStringManager().GetEmptyString());
    out->SetConvertRequest(RIr::Value::kStringW);
    ToRIrValue(value, *out);
}

void MovieRoot::CreateObject(RIr::Value* out, const char* className, const RIr::Value* args,
                             uint32_t argCount) {
    if (!out || !Init())
        return;
    HostArguments argv;
    // A null args forces the count to 0, whatever argCount says, so the conversion is not asked to
    // read through a null pointer.
    if (!argv.Convert(HostValueConverter(*vm_, GetValueInterface(), nullptr, this), args,
                      args ? argCount : 0)) {
        out->SetUndefined();
        return;
    }
    const char* name = className ? className : "Object";
    AS3Value klass, result;
    // When the name finds no class, Construct is skipped and result goes to the host as it was
    // declared.
    if (vm_->GetClassByName(vm_->GetStringManager().CreateCopyFromCString(name), vm_->GetCurrentAppDomain(),
                            klass))
        vm_->Construct(klass, result, argv.GetCount(), argv.GetData());
    // An exception can be pending in the VM or in the interpreter, so both are asked. It is
    // reported and cleared before the result is converted, so that it does not leak into the next
    // script call.
    if (vm_->IsExceptionPending() || (GetInterpreter() && GetInterpreter()->IsExceptionPending())) {
        // Through the log, not standard output: a windowed game has none to read.
        Log::LogMessage(movie_->GetLog(), &kLogScriptError, "Exception in CreateObject(\"%s\"):", name);
        ReportAndClearException();
    }
    ToRIrValue(result, *out);
}

void MovieRoot::CreateArray(RIr::Value* out) {
    if (!out || !Init())
        return;
    AS3Value array;
    // The array comes straight from the builtin traits, with no lookup by class name as in
    // CreateObject.
    InstanceTraits* traits = vm_->GetBuiltinInstanceTraits(VM::kClassArray);
    if (!traits || !traits->MakeInstance(array)) {
        out->SetUndefined();
        return;
    }
    ToRIrValue(array, *out);
}

void MovieRoot::CreateFunction(RIr::Value* out, RIr::FunctionHandler* handler, void* userData) {
    if (!out || !handler || !Init())
        return;
    GCPtr<HostFunctionObject> function;
    // The local pointer holds the new function object until the method returns, so the object
    // outlives its conversion into out.
    function.Adopt(HostFunctionObject::Create(this, handler, userData));
    if (!function) {
        out->SetUndefined();
        return;
    }
    AS3Value value;
    value.SetObject(function.Get());
    ToRIrValue(value, *out);
}

// The pool belongs to the context, so the result is null while there is none.
RIr::ASStringPool* MovieRoot::GetStringPool() {
    return context_ ? context_->GetStringPool() : nullptr;
}

void* MovieRoot::GetTextAllocator() {
    return context_ ? context_->MakeTextAllocator() : nullptr;
}

} // namespace AS3
} // namespace Rediduduv
