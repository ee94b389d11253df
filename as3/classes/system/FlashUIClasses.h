// The flash.ui classes with class-side members only: Keyboard, KeyLocation, Mouse, MouseCursor,
// Multitouch and MultitouchInputMode.
#pragma once

#include <cstdint>

#include "as3/classes/system/StaticClass.h"

namespace Rediduduv {
namespace AS3 {

extern const StaticClassRecord kKeyboardClass;
extern const StaticClassRecord kKeyLocationClass;
extern const StaticClassRecord kMouseClass;
extern const StaticClassRecord kMouseCursorClass;
extern const StaticClassRecord kMultitouchClass;
extern const StaticClassRecord kMultitouchInputModeClass;

// The cursor type of a MouseCursor name: exact comparison; any other name (and "auto") -1.
int32_t ParseCursorName(const char* name);

// The user events of Mouse.show and Mouse.hide.
inline constexpr uint32_t kUserEventShowCursor = 21;
inline constexpr uint32_t kUserEventHideCursor = 22;

} // namespace AS3
} // namespace Rediduduv
