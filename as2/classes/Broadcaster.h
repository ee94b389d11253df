// AsBroadcaster: the listener list ("_listeners", a hidden array) and the three methods that
// make any object an event source, and the same operations for native callers. Script thread only.
#pragma once

#include <cstdint>

#include "as2/call/Environment.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/Object.h"
#include "as2/value/Value.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

// Calls a listener's method with the arguments the invoker was made with.
class ListenerInvoker {
public:
    virtual ~ListenerInvoker() = default;
    virtual void Invoke(Environment* env, ObjectInterface* listener, const Value& function) = 0;
};

// Enters AsBroadcaster on the global object, built on first use.
bool RegisterBroadcasterClass(GlobalContext* global);
FunctionRef RegisterAsBroadcaster(GlobalContext* global);

// Gives object the three methods and a fresh empty "_listeners" (all not enumerated); false when
// a member cannot be stored or no array can be made.
bool InitializeBroadcaster(GlobalContext* global, const StringContext& st, ObjectInterface* object);
// Appends listener unless it is already there; false when nothing was added.
bool AddListener(Environment* env, ObjectInterface* broadcaster, ObjectInterface* listener);
// RemoveListener lives with the Array object.
// Calls the method name on every listener present when the walk starts, in order, through the
// invoker. False without a broadcaster.
bool BroadcastToListeners(Environment* env, ObjectInterface* broadcaster, const RIr::ASString& name,
                          ListenerInvoker* invoker);
// The same with argCount arguments on the environment's stack (argument 0 at firstArgIndex).
bool BroadcastMessage(Environment* env, ObjectInterface* broadcaster, const RIr::ASString& name, int32_t argCount,
                      uint32_t firstArgIndex);

// The method that stands in for every method of a class in its inert form: the result is
// undefined and nothing else happens.
void NoOpMethod(const FnCall& call);
// The inert method set of Mouse, Key, AsBroadcaster, Selection, BitmapData or IME (each name bound to
// NoOpMethod, ending with a null entry), for GlobalContext::InstallMethods; null for any other
// class. Only makes the names callable: nothing installs a set on its own.
const MethodEntry* FindInertMethodSet(const char* className);

} // namespace AS2
} // namespace Rediduduv
