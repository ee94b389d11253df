// LoadVars: name/value pairs as members of a script object, read from and written as URL-encoded
// text ("a=1&b=2"); load goes through the movie's load queue and ends with "onLoad". Sending is
// not provided (those methods only say so). Script thread only.
#pragma once

#include <cstdint>

#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"

namespace Rediduduv {
namespace AS2 {

class LoadVarsObject : public Object {
public:
    using Object::Object;
    ObjectType GetObjectType() const override { return ObjectType::kLoadVars; }

    double bytesLoaded = -1; // negative: no count
    double bytesTotal = -1;
};

// The end of a variables load into object: a LoadVars object takes the byte counts (on success)
// and, like any object, has its "onLoad" called with success.
void NotifyVariablesLoaded(Environment* env, Object* object, bool success, int32_t byteCount);

// Enters "LoadVars" on the global object, built on first use.
bool RegisterLoadVarsClass(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
