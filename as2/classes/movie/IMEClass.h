// The IME object of script-2 movies: the conversion mode, the enabled state, the composition
// string and language-bar messages, each through the movie's IME manager (state type 27), with
// fixed answers without one. A broadcaster with the conversion-mode constants. Script thread only.
#pragma once

#include "as2/context/GlobalContext.h"

namespace Rediduduv {
namespace AS2 {

// Enters "IME" on the global object, built on first use.
bool RegisterIMEClass(GlobalContext* global);
FunctionRef RegisterIMEObject(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
