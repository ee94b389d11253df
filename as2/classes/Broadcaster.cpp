// AsBroadcaster and the listener operations.
#include "as2/classes/Broadcaster.h"

#include <cstring>
#include <vector>

#include "as2/call/FnCall.h"
#include "as2/classes/ClassSupport.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/FunctionObject.h"
#include "as2/value/BuiltinNames.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Turns a script object into an event source by storing a listener array on it as a member, next
// to the methods that work on that array. InitializeBroadcaster has to put the array there first;
// without one, AddListener adds nothing and a broadcast reaches nobody. Script calls come in
// through the FnCall handlers, which convert their arguments and use the same functions as native
// callers. A broadcast looks up the named method on each listener and calls it through a
// ListenerInvoker, which supplies the arguments. Apart from this, the code holds tables of
// do-nothing methods for several built-in classes.
RIr::ASString ListenersName(Environment* env) {
    return RIr::ASString(env->GetGlobalContext()->GetBuiltinName(BuiltinNames::kListeners));
}

// The broadcaster's listener array (not counted; the member holds it), or null.
ArrayObject* ListenersOf(Environment* env, ObjectInterface* broadcaster) {
    Value member;
    if (!broadcaster || !broadcaster->GetMemberRaw(env->GetStringContext(), ListenersName(env), &member))
        return nullptr;
    // The static_cast below checks nothing at run time, so a member that was replaced by a number
    // or a plain object has to be turned away here.
    if (member.GetKind() != Value::kObject || member.GetObject()->GetObjectType() != ObjectType::kArray)
        return nullptr;
    return static_cast<ArrayObject*>(member.GetObject());
}

// Compares identity, not content: two objects with equal members are different listeners. A hole
// in the array matches nothing.
bool IsListener(Environment* env, const Value* element, ObjectInterface* listener) {
    return element && element->ToObjectInterface(env) == listener;
}

// Passes the arguments that lie on the stack, in place.
class StackArgsInvoker : public ListenerInvoker {
public:
    StackArgsInvoker(int32_t argCount, uint32_t firstArgIndex) : argCount_(argCount), first_(firstArgIndex) {}
    void Invoke(Environment* env, ObjectInterface* listener, const Value& function) override {
        Value ignored;
        // Without arguments the index is passed as 0, because the stored one may have wrapped:
        // broadcastMessage with only a name at slot 0 computes 0 - 1, which is 4294967295 as
        // uint32_t.
        function.Invoke(&ignored, listener, env, argCount_, argCount_ > 0 ? first_ : 0);
    }

private:
    int32_t argCount_;
    uint32_t first_;
};

void BroadcasterAddListener(const FnCall& call) {
    if (call.argCount < 1)
        return;
    // AddListener's own answer is not passed on: script gets true also when the listener was
    // already in the list.
    AddListener(call.env, call.thisObject, call.Arg(0)->ToObjectInterface(call.env));
    call.result->SetBoolean(true);
}

void BroadcasterRemoveListener(const FnCall& call) {
    if (call.argCount < 1)
        return;
    call.result->SetBoolean(RemoveListener(call.env, call.thisObject, call.Arg(0)->ToObjectInterface(call.env)));
}

void BroadcasterBroadcastMessage(const FnCall& call) {
    if (call.argCount < 1)
        return;
    // Argument 0 names the method and the rest go to the listeners: with three arguments and
    // argument 0 at slot 9, the invoker gets two arguments starting at slot 8.
    RIr::ASString name = call.Arg(0)->ToString(call.env);
    if (call.thisObject) {
        // The arguments after the name, as they lie: argument 1 is one slot below argument 0.
        StackArgsInvoker invoker(call.argCount - 1, call.firstArgIndex - 1);
        BroadcastToListeners(call.env, call.thisObject, name, &invoker);
    }
    call.result->SetUndefined();
}

void BroadcasterInitialize(const FnCall& call) {
    if (call.argCount < 1)
        return;
    ObjectInterface* object = call.Arg(0)->ToObjectInterface(call.env);
    call.result->SetUndefined();
    if (object)
        InitializeBroadcaster(call.env->GetGlobalContext(), call.env->GetStringContext(), object);
}

// InitializeBroadcaster walks this table until it meets a null name, so the closing entry has to
// stay last.
const MethodEntry kBroadcasterMethods[] = {
    {"addListener", BroadcasterAddListener},
    {"broadcastMessage", BroadcasterBroadcastMessage},
    {"removeListener", BroadcasterRemoveListener},
    {nullptr, nullptr},
};

// Kept apart from the table above because initialize goes on the AsBroadcaster function itself,
// not on the objects it prepares.
const MethodEntry kBroadcasterStatics[] = {
    {"initialize", BroadcasterInitialize},
    {nullptr, nullptr},
};

void BroadcasterConstructor(const FnCall&) {}

} // namespace

void NoOpMethod(const FnCall& call) {
    if (call.result)
        call.result->SetUndefined();
}

namespace InertSets {

const MethodEntry kMouse[] = {
    {"addListener", NoOpMethod}, {"removeListener", NoOpMethod}, {"show", NoOpMethod}, {"hide", NoOpMethod},
    {nullptr, nullptr},
};
const MethodEntry kKey[] = {
    {"addListener", NoOpMethod}, {"getAscii", NoOpMethod}, {"getCode", NoOpMethod},
    {"isDown", NoOpMethod},      {"isToggled", NoOpMethod}, {"removeListener", NoOpMethod},
    {nullptr, nullptr},
};
const MethodEntry kAsBroadcaster[] = {
    {"addListener", NoOpMethod}, {"removeListener", NoOpMethod}, {"broadcastMessage", NoOpMethod},
    {nullptr, nullptr},
};
const MethodEntry kSelection[] = {
    {"addListener", NoOpMethod}, {"broadcastMessage", NoOpMethod}, {"getBeginIndex", NoOpMethod},
    {"getCaretIndex", NoOpMethod}, {"getEndIndex", NoOpMethod},    {"getFocus", NoOpMethod},
    {"setFocus", NoOpMethod},    {"setSelection", NoOpMethod},     {"removeListener", NoOpMethod},
    {nullptr, nullptr},
};
const MethodEntry kIME[] = {
    {"addListener", NoOpMethod},       {"doConversion", NoOpMethod},         {"getConversionMode", NoOpMethod},
    {"getEnabled", NoOpMethod},        {"setCompositionString", NoOpMethod}, {"getCompositionString", NoOpMethod},
    {"setConversionMode", NoOpMethod}, {"setEnabled", NoOpMethod},           {"removeListener", NoOpMethod},
    {nullptr, nullptr},
};
const MethodEntry kBitmapData[] = {
    {"loadBitmap", NoOpMethod},
    {nullptr, nullptr},
};

struct Entry {
    const char* className;
    const MethodEntry* methods;
};
const Entry kSets[] = {
    {"Mouse", kMouse},           {"Key", kKey},
    {"AsBroadcaster", kAsBroadcaster}, {"Selection", kSelection},
    {"BitmapData", kBitmapData},     {"IME", kIME},
};

} // namespace InertSets

const MethodEntry* FindInertMethodSet(const char* className) {
    if (!className)
        return nullptr;
    // The match is exact and case-sensitive: "Key" finds its set, "key" gives null.
    for (const InertSets::Entry& e : InertSets::kSets)
        if (std::strcmp(e.className, className) == 0)
            return e.methods;
    return nullptr;
}

bool InitializeBroadcaster(GlobalContext* global, const StringContext& st, ObjectInterface* object) {
    bool stored = true;
    for (const MethodEntry* m = kBroadcasterMethods; m->name; ++m) {
        auto* fn = new (global->GetHeap()) NativeFunctionObject(global->GetCollector(), m->function);
        if (!fn) {
            // A function that cannot be made does not stop the loop: the other methods are still
            // installed, and the failure shows only in the final result.
            stored = false;
            continue;
        }
        if (Object* prototype = global->GetPrototype(BuiltinNames::kFunctionClass))
            fn->SetPrototype(global->GetBuildContext(), prototype);
        Value value;
        value.SetFunction(FunctionRef(fn));
        // The value must hold its own reference before the one from creation is dropped; in the
        // opposite order the function could be freed before it is stored.
        ReleaseObject(fn);
        // The store stands before "&& stored" so that it runs even after an earlier failure; the
        // other way round, short-circuiting would skip the remaining methods.
        stored = object->SetMemberRaw(st, global->CreateString(m->name), value, Value::kDontEnum) && stored;
    }
    auto* array = new (global->GetHeap()) ArrayObject(global->GetCollector(), global->GetHeap());
    if (!array)
        return false;
    if (Object* prototype = global->GetPrototype(BuiltinNames::kArray))
        array->SetPrototype(global->GetBuildContext(), prototype);
    Value list;
    list.SetObject(array);
    ReleaseObject(array);
    RIr::ASString name(global->GetBuiltinName(BuiltinNames::kListeners));
    // This replaces any list the object already had, so initializing the same object a second time
    // drops its listeners.
    return object->SetMemberRaw(st, name, list, Value::kDontEnum) && stored;
}

bool AddListener(Environment* env, ObjectInterface* broadcaster, ObjectInterface* listener) {
    if (!listener)
        return false;
    ArrayObject* listeners = ListenersOf(env, broadcaster);
    if (!listeners)
        return false;
    // The scan keeps each listener in the list once through this function, so a second add does
    // not make it receive a message twice. Its cost grows with the length of the list.
    for (int32_t i = 0; i < listeners->GetLength(); ++i) {
        if (IsListener(env, listeners->GetElement(i), listener))
            return false;
    }
    Value entry;
    entry.SetObjectInterface(listener);
    return listeners->PushBack(entry);
}

bool BroadcastToListeners(Environment* env, ObjectInterface* broadcaster, const RIr::ASString& name,
                          ListenerInvoker* invoker) {
    if (!broadcaster)
        return false;
    ArrayObject* listeners = ListenersOf(env, broadcaster);
    // Having no list, or an empty one, counts as success; only a missing broadcaster gives false.
    if (!listeners || listeners->GetLength() == 0)
        return true;
    // A copy, holding every listener: handlers that add or remove listeners change the next
    // broadcast, not this one.
    std::vector<Value> walk;
    walk.reserve(size_t(listeners->GetLength()));
    for (int32_t i = 0; i < listeners->GetLength(); ++i) {
        const Value* element = listeners->GetElement(i);
        // A hole is copied as a default Value, because the walk stores values and not pointers
        // into the array, which a handler may change.
        walk.push_back(element ? *element : Value());
    }
    const StringContext& st = env->GetStringContext();
    for (const Value& element : walk) {
        ObjectInterface* listener = element.ToObjectInterface(env);
        if (!listener)
            continue;
        Value method;
        // The list is fixed when the walk starts, but the method is looked up only when a
        // listener's turn comes. If the first handler replaces the method on the second listener,
        // the new one is called in this same broadcast.
        if (!listener->GetMemberRaw(st, name, &method))
            continue;
        // A member of another kind under that name, such as a number, skips this listener without
        // ending the walk.
        if (method.GetKind() != Value::kFunction && method.GetKind() != Value::kUnresolvedClass)
            continue;
        invoker->Invoke(env, listener, method);
    }
    return true;
}

bool BroadcastMessage(Environment* env, ObjectInterface* broadcaster, const RIr::ASString& name, int32_t argCount,
                      uint32_t firstArgIndex) {
    // The arguments are not copied: every listener's call is given the same stack slots, so these
    // must keep their contents until the walk is over. The invoker can live on the C++ stack
    // because it is used only during this call.
    StackArgsInvoker invoker(argCount, firstArgIndex);
    return BroadcastToListeners(env, broadcaster, name, &invoker);
}

FunctionRef RegisterAsBroadcaster(GlobalContext* global) {
    // A plain function holding the static initialize: nothing makes instances of it.
    auto* ctor = new (global->GetHeap()) NativeFunctionObject(global->GetCollector(), BroadcasterConstructor);
    if (!ctor)
        return FunctionRef();
    const StringContext& st = global->GetBuildContext();
    if (Object* functionPrototype = global->GetPrototype(BuiltinNames::kFunctionClass))
        ctor->SetPrototype(st, functionPrototype);
    global->InstallMethods(ctor, kBroadcasterStatics, Value::kDontEnum);
    FunctionRef result;
    Value value;
    value.SetObject(ctor);
    // Without a global object the store is skipped and the function is still returned; an empty
    // reference comes back only when the store itself fails.
    if (!global->GetGlobalObject() ||
        global->GetGlobalObject()->SetMemberRaw(st, global->CreateConstString("AsBroadcaster"), value, 0))
        result = FunctionRef(ctor);
    // The result has taken its reference by now, so dropping the one from creation leaves the
    // returned function alive.
    ReleaseObject(ctor);
    return result;
}

bool RegisterBroadcasterClass(GlobalContext* global) {
    // Hands over RegisterAsBroadcaster as a builder without calling it. The name here and the one
    // that function stores under have to stay the same.
    return global->RegisterBuiltinClass(global->CreateConstString("AsBroadcaster"), RegisterAsBroadcaster);
}

} // namespace AS2
} // namespace Rediduduv
