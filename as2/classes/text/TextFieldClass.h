// The TextField class of script-2 movies: a text field's script object takes its prototype, whose
// natives read and change the field's text and formats, use the player's clipboard, answer line
// and character queries, keep composition styles and image substitutions; the class itself lists
// the fonts the movie can use. Script thread only.
#pragma once

#include "as2/context/GlobalContext.h"

namespace Rediduduv {
namespace AS2 {

// Registers "TextField" (built on first use).
bool RegisterTextFieldClass(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
