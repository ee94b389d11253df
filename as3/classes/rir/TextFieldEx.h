// rediduduv.rir.TextFieldEx: the options of the player's text engine that flash.text.TextField
// cannot express (vertical alignment and auto-size, text auto-size, selection colours, drawing
// and input switches), HTML appending, and images drawn in place of pieces of text.
#pragma once

#include "as3/classes/system/StaticClass.h"

namespace Rediduduv {
namespace AS3 {

// Extends InteractiveObjectEx.
extern const StaticClassRecord kTextFieldExClass;

} // namespace AS3
} // namespace Rediduduv
