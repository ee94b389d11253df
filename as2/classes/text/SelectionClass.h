// The Selection object of script-2 movies: static natives over the keyboard focus of a
// controller and the selection of the focused text field. Script thread only.
#pragma once

#include "as2/context/GlobalContext.h"

namespace Rediduduv {
namespace AS2 {

// Registers "Selection" (an object holding getBeginIndex, getCaretIndex, getEndIndex, getFocus,
// setFocus and setSelection; built on first use).
bool RegisterSelectionClass(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
