// The declared types most native methods share, so that each is resolved once. Signature lists
// name the result first; a null result is void or untyped.
#pragma once

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

// Signature lists hold the addresses of these records. Being inline constexpr, each is one object
// in the whole program, so its address is the same wherever the header is included.
inline constexpr NativeArgType kArgTypeNumber = {"Number", ""};
inline constexpr NativeArgType kArgTypeInt = {"int", ""};
inline constexpr NativeArgType kArgTypeUInt = {"uint", ""};
inline constexpr NativeArgType kArgTypeString = {"String", ""};
inline constexpr NativeArgType kArgTypeBoolean = {"Boolean", ""};
inline constexpr NativeArgType kArgTypeObject = {"Object", ""};
inline constexpr NativeArgType kArgTypeFunction = {"Function", ""};
inline constexpr NativeArgType kArgTypeArray = {"Array", ""};
// "*" is the script notation for an untyped value. With this record a list can name such an
// argument by a real entry instead of a null.
inline constexpr NativeArgType kArgTypeAny = {"*", ""};
// Classes that live in a package give the simple name first and the dotted package second.
inline constexpr NativeArgType kArgTypePoint = {"Point", "flash.geom"};
inline constexpr NativeArgType kArgTypeRectangle = {"Rectangle", "flash.geom"};
inline constexpr NativeArgType kArgTypeMatrix = {"Matrix", "flash.geom"};
inline constexpr NativeArgType kArgTypeDisplayObject = {"DisplayObject", "flash.display"};
inline constexpr NativeArgType kArgTypeEvent = {"Event", "flash.events"};
inline constexpr NativeArgType kArgTypeByteArray = {"ByteArray", "flash.utils"};
inline constexpr NativeArgType kArgTypeBitmapData = {"BitmapData", "flash.display"};
// A list with one entry has a result and no arguments, the shape of a getter.
inline constexpr const NativeArgType* kSigNumber[] = {&kArgTypeNumber};
inline constexpr const NativeArgType* kSigNumberOfNumber[] = {&kArgTypeNumber, &kArgTypeNumber};
// The digit in a list's name counts arguments, not entries: two Numbers in and one out make three
// entries.
inline constexpr const NativeArgType* kSigNumberOfNumber2[] = {&kArgTypeNumber, &kArgTypeNumber, &kArgTypeNumber};
// The null keeps the result's place. Without it the first argument would be read as the result
// type.
inline constexpr const NativeArgType* kSigVoidOfNumber[] = {nullptr, &kArgTypeNumber};
inline constexpr const NativeArgType* kSigVoidOfNumber2[] = {nullptr, &kArgTypeNumber, &kArgTypeNumber};
// Even a method with neither result nor arguments has one entry, since the first place belongs to
// the result.
inline constexpr const NativeArgType* kSigVoid[] = {nullptr};
inline constexpr const NativeArgType* kSigVoidOfNumber3[] = {nullptr, &kArgTypeNumber, &kArgTypeNumber,
                                                             &kArgTypeNumber};
inline constexpr const NativeArgType* kSigVoidOfNumber4[] = {nullptr, &kArgTypeNumber, &kArgTypeNumber,
                                                             &kArgTypeNumber, &kArgTypeNumber};
// The result and argument types are independent: entry 0 is the Boolean returned, entries 1 and 2
// the Numbers taken.
inline constexpr const NativeArgType* kSigBooleanOfNumber2[] = {&kArgTypeBoolean, &kArgTypeNumber,
                                                                &kArgTypeNumber};
inline constexpr const NativeArgType* kSigString[] = {&kArgTypeString};
inline constexpr const NativeArgType* kSigInt[] = {&kArgTypeInt};
inline constexpr const NativeArgType* kSigUInt[] = {&kArgTypeUInt};
inline constexpr const NativeArgType* kSigBoolean[] = {&kArgTypeBoolean};
// The shape of a setter: no result and one argument of the property's type.
inline constexpr const NativeArgType* kSigVoidOfBoolean[] = {nullptr, &kArgTypeBoolean};
inline constexpr const NativeArgType* kSigVoidOfInt[] = {nullptr, &kArgTypeInt};
inline constexpr const NativeArgType* kSigVoidOfUInt[] = {nullptr, &kArgTypeUInt};
inline constexpr const NativeArgType* kSigVoidOfString[] = {nullptr, &kArgTypeString};
// Defaults shared by many records.
inline constexpr NativeArgDefault kDefaultFalse = {10, 0, 0.0, nullptr};
// The shared defaults differ only in their first number; the other three fields are equal in all
// of them, so that number alone tells true from false or null.
inline constexpr NativeArgDefault kDefaultTrue = {11, 0, 0.0, nullptr};
inline constexpr NativeArgDefault kDefaultNull = {12, 0, 0.0, nullptr};
// The int zero and the Number zero below also differ only in the first number, so pick the one
// that fits the declared argument type.
inline constexpr NativeArgDefault kDefaultInt0 = {3, 0, 0.0, nullptr};
inline constexpr NativeArgDefault kDefaultNumber0 = {6, 0, 0.0, nullptr};

} // namespace AS3
} // namespace Rediduduv
