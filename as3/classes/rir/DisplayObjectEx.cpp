// DisplayObjectEx and InteractiveObjectEx: class-side members over the object's render node and
// its player object.
#include "as3/classes/rir/DisplayObjectEx.h"

#include "as3/classes/rir/Extensions.h"

namespace Rediduduv {
namespace AS3 {

namespace {

const StaticClassDecl kDisplayObjectExDecl = {
    "DisplayObjectEx", "rediduduv.rir", 0, nullptr, 0, nullptr, 0, nullptr, 0};

const StaticClassDecl kInteractiveObjectExDecl = {"InteractiveObjectEx",
                                                  "rediduduv.rir",
                                                  0,
                                                  nullptr,
                                                  0,
                                                  nullptr,
                                                  0,
                                                  nullptr,
                                                  0,
                                                  &kDisplayObjectExClass.type};

} // namespace

const StaticClassRecord kDisplayObjectExClass(kDisplayObjectExDecl);
const StaticClassRecord kInteractiveObjectExClass(kInteractiveObjectExDecl);

} // namespace AS3
} // namespace Rediduduv
