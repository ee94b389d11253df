// The core script-2 classes: Object, Function, Boolean, Number, Math, String and Array, their
// instance objects and the helpers their natives share. Script thread only.
#pragma once

#include <cstdint>

#include "as2/call/FnCall.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "kernel/string/String.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

class ArrayObject;

// Enters the seven classes on the global object; each is built when a script first uses it.
// False when an entry cannot be stored.
bool RegisterCoreClasses(GlobalContext* global);

// The registration functions (each builds its class and answers its constructor; Math answers
// its object).
FunctionRef RegisterObjectClass(GlobalContext* global);
FunctionRef RegisterFunctionClass(GlobalContext* global);
FunctionRef RegisterBooleanClass(GlobalContext* global);
FunctionRef RegisterNumberClass(GlobalContext* global);
FunctionRef RegisterMathObject(GlobalContext* global);
FunctionRef RegisterStringClass(GlobalContext* global);
FunctionRef RegisterArrayClass(GlobalContext* global);

// Boolean instances (type 10): the wrapped value.
class BooleanObject : public Object {
public:
    using Object::Object;
    ObjectType GetObjectType() const override { return ObjectType::kBoolean; }
    void GetPrimitiveValue(Value* out) override { out->SetBoolean(value != 0); }
    uint8_t value = 0;
};

// Number instances (type 9): the wrapped value and the text toString made last.
class NumberObject : public Object {
public:
    using Object::Object;
    ObjectType GetObjectType() const override { return ObjectType::kNumber; }
    void GetPrimitiveValue(Value* out) override { out->SetNumber(value); }
    double value = 0;
    String text;
};

// String instances (type 8): the wrapped interned string (null reads as the empty string).
class StringObject : public Object {
public:
    using Object::Object;
    ~StringObject() override { RIr::ASString::ReleaseEntry(value_); }
    ObjectType GetObjectType() const override { return ObjectType::kString; }
    void GetPrimitiveValue(Value* out) override;
    // The empty string of the global context's pool when none is set.
    RIr::ASString GetValue(GlobalContext* global) const;
    void SetValue(const RIr::ASString& value);

private:
    RIr::ASStringEntry* value_ = nullptr;
};

// An integer argument: ToNumber truncated toward zero to 32 bits; NaN and values outside the
// range give -2147483648. A missing argument reads as undefined.
int32_t IntegerArg(const FnCall& call, int32_t i);

// Splits text into a new Array of strings (one count for the caller; null when no Array can be
// made): no delimiter gives the whole text, the empty one a piece per character, any other the
// pieces around its occurrences, at most limit of them.
ArrayObject* StringSplit(Environment* env, const RIr::ASString& text, const char* delimiter, int32_t limit);
// count characters from start: count 0 empty, a negative start 0, a start past the end empty, a
// negative or overlong count the rest.
RIr::ASString SubstringClamped(const RIr::ASString& text, int32_t start, int32_t count);

// Where Math.random draws from (the process-wide generator unless a test installs its own).
using RandomSource = uint32_t (*)();
// Answers the source it replaces.
RandomSource SetMathRandomSource(RandomSource source);

} // namespace AS2
} // namespace Rediduduv
