// Holders a native entry keeps on its stack around the native call: each writes its result
// into the caller's value when the holder ends, unless the call raised (an exception is
// pending), and releases the strings and objects it held either way.
#pragma once

#include <cstdint>

#include "as3/vm/gc/GCObject.h"
#include "as3/vm/machine/VMInterface.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/value/AS3Value.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

template <class T, void (AS3Value::*Store)(T)> class ThunkResultScalar {
public:
    ThunkResultScalar(VMInterface& vm, AS3Value& result) : vm_(vm), result_(result) {}
    ~ThunkResultScalar() {
        if (!vm_.IsExceptionPending())
            (result_.*Store)(value);
    }
    ThunkResultScalar(const ThunkResultScalar&) = delete;
    ThunkResultScalar& operator=(const ThunkResultScalar&) = delete;

    T value{};

private:
    VMInterface& vm_;
    AS3Value& result_;
};

using ThunkResultBool = ThunkResultScalar<bool, &AS3Value::SetBool>;
using ThunkResultInt = ThunkResultScalar<int32_t, &AS3Value::SetInt>;
using ThunkResultUInt = ThunkResultScalar<uint32_t, &AS3Value::SetUInt>;
using ThunkResultNumber = ThunkResultScalar<double, &AS3Value::SetNumber>;

class ThunkResultString {
public:
    ThunkResultString(VMInterface& vm, AS3Value& result)
        : value(vm.GetStringManager().GetEmptyString()), vm_(vm), result_(result) {}
    ~ThunkResultString() {
        if (!vm_.IsExceptionPending())
            result_.SetString(value);
    }
    ThunkResultString(const ThunkResultString&) = delete;
    ThunkResultString& operator=(const ThunkResultString&) = delete;

    RIr::ASString value;

private:
    VMInterface& vm_;
    AS3Value& result_;
};

class ThunkResultObject {
public:
    ThunkResultObject(VMInterface& vm, AS3Value& result) : vm_(vm), result_(result) {}
    ~ThunkResultObject() {
        if (!vm_.IsExceptionPending())
            result_.SetObject(value.Get());
    }
    ThunkResultObject(const ThunkResultObject&) = delete;
    ThunkResultObject& operator=(const ThunkResultObject&) = delete;

    GCPtr<> value;

private:
    VMInterface& vm_;
    AS3Value& result_;
};

// A converted string argument, released when the entry ends.
struct ThunkStringArg {
    explicit ThunkStringArg(const RIr::ASString& s) : arg(s) {}
    RIr::ASString arg;
};

class ThunkResultBoolStringArg : public ThunkResultBool {
public:
    ThunkResultBoolStringArg(VMInterface& vm, AS3Value& result, const RIr::ASString& s)
        : ThunkResultBool(vm, result), arg(s) {}
    // Released before the base stores the result.
    RIr::ASString arg;
};

// Two converted string arguments; the second is released first.
struct ThunkStringArgs2 {
    ThunkStringArgs2(const RIr::ASString& a, const RIr::ASString& b) : first(a), second(b) {}
    RIr::ASString first;
    RIr::ASString second;
};

} // namespace AS3
} // namespace Rediduduv
