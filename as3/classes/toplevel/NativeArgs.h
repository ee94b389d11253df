// Small helpers of the top-level native methods: reading optional arguments, converting values
// to text and numbers with the machine's conversions, making script strings, and the array of
// values some methods answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "as3/classes/toplevel/string/StringText.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

struct NativeArgs {
    // argv[i], or undefined past the count.
    static const AS3Value& Get(uint32_t argc, const AS3Value* argv, uint32_t i) {
        return i < argc ? argv[i] : AS3Value::GetUndefined();
    }
    static bool IsGiven(uint32_t argc, const AS3Value* argv, uint32_t i) {
        return i < argc && !argv[i].IsUndefined();
    }
    // ToString of the value (the null string gives "null", as null does); false with the
    // conversion's exception pending.
    static bool ToText(VM& vm, const AS3Value& value, RIr::ASString& out) {
        if (value.IsString() && !value.IsNull()) {
            value.AsString(out);
            return true;
        }
        out = vm.GetStringManager().GetEmptyString();
        return value.ToString(out);
    }
    static bool ToUtf16(VM& vm, const AS3Value& value, Utf16Text& out) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        if (!ToText(vm, value, s))
            return false;
        out = StringText::FromUtf8(s.ToCStr(), s.GetSize());
        return true;
    }
    static Utf16Text ToUtf16(const RIr::ASString& s) { return StringText::FromUtf8(s.ToCStr(), s.GetSize()); }
    // A method's result: a loose string, interned only if it is used as a name.
    static RIr::ASString MakeString(VM& vm, const std::string& utf8) {
        return vm.GetStringManager().CreateResult(utf8.data(), utf8.size());
    }
    static RIr::ASString MakeString(VM& vm, const Utf16Text& text) {
        return MakeString(vm, StringText::ToUtf8(text));
    }
    static void SetString(VM& vm, AS3Value& result, const std::string& utf8) {
        result.SetString(MakeString(vm, utf8));
    }

    // A new Array of count values into out. Stand-in until the Array class lands: an instance of
    // the built-in Array class with the values as dynamic properties "0" to "count - 1" and a
    // non-enumerable "length".
    static bool MakeArray(VM& vm, const AS3Value* values, size_t count, AS3Value& out);
    // TypeError 1034 for a value a method cannot take as typeName ("flash.utils.ByteArray"), with
    // the value and the type in its text.
    static void ThrowCoercionFailed(VM& vm, const AS3Value& value, const char* typeName);
    // The receiver is the prototype object of the built-in class.
    static bool IsPrototypeOf(VM& vm, VM::BuiltinClass which, const AS3Value& self);
    // The prototype of a primitive's class (Boolean, Number, int, uint, String): the parent's
    // entries, each thunk method of the class as a function of its own that runs on the receiver
    // it is called with (not bound to the prototype), then "constructor". The methods answer
    // their defaults on the prototype object and check any other receiver themselves.
    static void InitReceiverPrototype(Class& k, AS3Object* prototype);
};

} // namespace AS3
} // namespace Rediduduv
