// rediduduv.rir.Extensions: the switch of the player's own script extensions, and what the
// other classes of the package share (the gate, the movie root of the running script).
#pragma once

#include "as3/classes/system/StaticClass.h"

namespace Rediduduv {
namespace RIr {
class MovieImpl;
}
namespace AS3 {

class MovieRootServices;

extern const StaticClassRecord kExtensionsClass;

// The script-3 movie root of the movie whose script runs on vm; null for another kind of movie.
MovieRootServices* ScriptMovieRootOf(VM& vm);

// The extensions flag of vm's movie root. Gated members do nothing while it is false.
bool ExtensionsEnabled(VM& vm);
// The movie whose script runs on vm while its extensions are on; null otherwise.
RIr::MovieImpl* ExtensionsGatedMovie(VM& vm);
// An optional uint argument (def when missing or undefined); false with the conversion's
// exception pending.
bool ExtensionsUIntArg(uint32_t argc, AS3Value* argv, uint32_t i, uint32_t def, uint32_t& out);

} // namespace AS3
} // namespace Rediduduv
