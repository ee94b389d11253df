// The declared types most native methods share, so that each is resolved once. Signature lists
// name the result first; a null result is void or untyped.
#pragma once

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

inline constexpr NativeArgType kArgTypeNumber = {"Number", ""};
inline constexpr NativeArgType kArgTypeInt = {"int", ""};
inline constexpr NativeArgType kArgTypeUInt = {"uint", ""};
inline constexpr NativeArgType kArgTypeString = {"String", ""};
inline constexpr NativeArgType kArgTypeBoolean = {"Boolean", ""};
inline constexpr NativeArgType kArgTypeObject = {"Object", ""};
inline constexpr NativeArgType kArgTypeFunction = {"Function", ""};
inline constexpr NativeArgType kArgTypeArray = {"Array", ""};
inline constexpr NativeArgType kArgTypeAny = {"*", ""};
inline constexpr NativeArgType kArgTypePoint = {"Point", "flash.geom"};
inline constexpr NativeArgType kArgTypeRectangle = {"Rectangle", "flash.geom"};
inline constexpr NativeArgType kArgTypeMatrix = {"Matrix", "flash.geom"};
inline constexpr const NativeArgType* kSigNumber[] = {&kArgTypeNumber};
inline constexpr const NativeArgType* kSigNumberOfNumber[] = {&kArgTypeNumber, &kArgTypeNumber};
inline constexpr const NativeArgType* kSigNumberOfNumber2[] = {&kArgTypeNumber, &kArgTypeNumber, &kArgTypeNumber};
inline constexpr const NativeArgType* kSigVoidOfNumber[] = {nullptr, &kArgTypeNumber};
inline constexpr const NativeArgType* kSigVoidOfNumber2[] = {nullptr, &kArgTypeNumber, &kArgTypeNumber};
inline constexpr const NativeArgType* kSigVoid[] = {nullptr};
inline constexpr const NativeArgType* kSigVoidOfNumber3[] = {nullptr, &kArgTypeNumber, &kArgTypeNumber,
                                                             &kArgTypeNumber};
inline constexpr const NativeArgType* kSigVoidOfNumber4[] = {nullptr, &kArgTypeNumber, &kArgTypeNumber,
                                                             &kArgTypeNumber, &kArgTypeNumber};
inline constexpr const NativeArgType* kSigBooleanOfNumber2[] = {&kArgTypeBoolean, &kArgTypeNumber,
                                                                &kArgTypeNumber};
inline constexpr const NativeArgType* kSigString[] = {&kArgTypeString};

} // namespace AS3
} // namespace Rediduduv
