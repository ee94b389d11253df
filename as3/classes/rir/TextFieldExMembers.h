// What the TextFieldEx members share: the text field argument and the substitution members,
// which live in their own file.
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class AS3TextField;
class VM;

namespace TextFieldEx {

// The player field of argument 0. Null with ArgumentError 1507 pending for null or undefined,
// with TypeError 1034 pending for an object that is no TextField.
AS3TextField* FieldArg(VM& vm, uint32_t argc, AS3Value* argv);

void SetImageSubstitutions(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv);
void UpdateImageSubstitution(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv);

} // namespace TextFieldEx
} // namespace AS3
} // namespace Rediduduv
