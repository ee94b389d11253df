// ExternalInterface for script-2 movies: call hands a method name and the arguments as host
// values to the handler the host installed on the movie. Script thread only.
#pragma once

#include "as2/context/GlobalContext.h"

namespace Rediduduv {
namespace AS2 {

// Enters ExternalInterface on the global object, built on first use.
bool RegisterExternalInterfaceClass(GlobalContext* global);
FunctionRef RegisterExternalInterface(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
