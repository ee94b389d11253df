// Built-in class registration and building, class names, registered classes and the built-in
// prototypes of the global context.
#include "as2/context/GlobalContext.h"

#include <cstring>
#include <new>

#include "as2/call/Environment.h"
#include "as2/object/FunctionObject.h"
#include "as2/object/Object.h"
#include "as2/xml/XMLDom.h"
#include "kernel/ref/CycleCollector.h"
#include "kernel/string/String.h"
#include "rir/string/ASString.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS2 {

// Built-in classes are made on demand: RegisterBuiltinClass records a builder and puts an
// unresolved marker on the global object, and ResolveClass runs the builder at the first need.
// GetPrototype goes from a class id to a name and back through ResolveClass, so building one class
// can build others, and the building flag breaks circles. Classes registered by scripts sit in a
// separate table, matched by the caller's case rule. The hash used here must be the one
// RegisterBuiltinClass passes to InsertSlot.
uint64_t BuiltinClassTraits::Hash(const Entry& e) {
    return e.name->GetHash();
}

// Gives back what RegisterBuiltinClass put into the slot: the count on the name and the
// constructor reference.
void BuiltinClassTraits::ReleaseRemoved(Entry& e) {
    e.name->Release();
    e.constructor.Release();
}

GlobalContext::GlobalContext(RIr::ASStringPool* pool, Heap* heap, CycleCollector* collector)
    : pool_(pool), heap_(heap), collector_(collector) {
    names_.Init(pool);
    buildContext_.global = this;
    // Built-in members are stored under this fixed version, whichever movie triggers the build.
    buildContext_.version = 7;
    // May stay null when the allocation fails, so users of the global object test it first.
    globalObject_ = new (heap_) Object(collector_);
}

GlobalContext::~GlobalContext() {
    if (Object* global = globalObject_) {
        // Cleared before the release, so code reached during the teardown finds null and not a
        // dying object.
        globalObject_ = nullptr;
        ReleaseObject(global);
    }
    // The tables must let go before the collection below, or their counts would keep the classes
    // alive.
    builtins_.Destroy();
    classes_.Destroy();
    prototypes_.Destroy();
    // The classes' constructors and prototypes hold each other: the collector frees them now.
    while (collector_->Collect()) {
    }
    names_.Release();
    // Nodes held outside the script objects may outlive this context.
    if (xmlManager_)
        xmlManager_->SetOwnerSlot(nullptr);
}

// The context keeps no count of its own: the first caller gets the count from new, later callers
// one AddRef each, and every caller owes a release.
RIr::XML::DomManager* GlobalContext::AcquireXMLDomManager() {
    if (xmlManager_) {
        xmlManager_->AddRef();
        return xmlManager_;
    }
    xmlManager_ = new (heap_) RIr::XML::DomManager(&xmlManager_);
    return xmlManager_; // its first count is the caller's
}

RIr::ASString GlobalContext::CreateConstString(const char* text) const {
    return pool_->CreateConstStringRef(text, strlen(text), 0);
}

RIr::ASString GlobalContext::CreateString(const char* text) const {
    return pool_->CreateStringRef(text);
}

RIr::ASString GlobalContext::CreateString(const char* text, size_t length) const {
    // Null text is accepted with any length, so callers need no test of their own.
    if (!text || length == 0)
        return pool_->GetEmptyString();
    return pool_->CreateStringFromChars(text, length);
}

RIr::ASString GlobalContext::CreateString(const String& text) const {
    return pool_->CreateFromString(text);
}

// --- built-in classes ---

bool GlobalContext::RegisterBuiltinClass(const RIr::ASString& name, ClassRegistration registration) {
    RIr::ASStringEntry* entry = name.GetEntry();
    // The first registration wins; a repeated name reports success and keeps the earlier builder.
    if (builtins_.FindName(entry, true) >= 0)
        return true;
    BuiltinClassEntry* e = builtins_.InsertSlot(heap_, entry->GetHash());
    if (!e)
        return false;
    entry->AddRef();
    e->name = entry;
    e->registration = registration;
    // The slot is raw storage, so the reference is constructed in place; assigning to it would
    // read an uninitialised value.
    new (&e->constructor) FunctionRef();
    e->building = false;
    if (!globalObject_)
        return true;
    Value unresolved;
    unresolved.SetUnresolvedClass(entry);
    if (globalObject_->SetMemberRaw(buildContext_, name, unresolved, 0))
        return true;
    // Undone so that both places agree. Otherwise a retry would find the entry and return true
    // with no marker on the global object.
    builtins_.RemoveName(entry, true);
    return false;
}

// The pointer leads into the table and holds only until the registry changes.
const BuiltinClassEntry* GlobalContext::FindRegistryEntry(RIr::ASStringEntry* name) const {
    int64_t i = builtins_.FindName(name, true);
    return i < 0 ? nullptr : &builtins_.At(i);
}

FunctionRef GlobalContext::ResolveClass(RIr::ASStringEntry* name) {
    int64_t i = builtins_.FindName(name, true);
    if (i < 0)
        return FunctionRef();
    if (!builtins_.At(i).constructor.IsEmpty())
        return builtins_.At(i).constructor;
    if (builtins_.At(i).building)
        return FunctionRef(); // asked again while it builds (Object's prototype for itself)
    // The entry is indexed anew each time and no reference is kept, because the builder can
    // register classes and move the slots.
    builtins_.At(i).building = true;
    FunctionRef built = builtins_.At(i).registration(this);
    // The build may have changed the registry.
    i = builtins_.FindName(name, true);
    if (i >= 0) {
        // Cleared after a failure too, so the next request runs the builder again.
        builtins_.At(i).building = false;
        if (!built.IsEmpty())
            builtins_.At(i).constructor.Assign(built);
    }
    return built;
}

// The result is not counted. For id 43 on first use, the table misses, names_[43] is resolved, the
// builder calls AddPrototype(43), and the second lookup finds it. While that class is still
// building, the second lookup can return null, which BuildBuiltinClass takes as nothing to link.
Object* GlobalContext::GetPrototype(int32_t classId) {
    if (Object* prototype = prototypes_.Get(classId))
        return prototype;
    if (classId < 1 || classId > BuiltinNames::kLastClassId)
        return nullptr;
    ResolveClass(names_[size_t(classId)]);
    return prototypes_.Get(classId);
}

void GlobalContext::InstallMethods(Object* object, const MethodEntry* table, uint8_t flags) {
    Object* functionPrototype = GetPrototype(BuiltinNames::kFunctionClass);
    // Held for the whole loop, as the member writes run between its uses.
    if (functionPrototype)
        AddRefObject(functionPrototype);
    for (const MethodEntry* m = table; m && m->name; ++m) {
        auto* fn = new (heap_) NativeFunctionObject(collector_, m->function);
        if (fn && functionPrototype)
            fn->SetPrototype(buildContext_, functionPrototype);
        Value value;
        // If the allocation failed, the member is still created, with an empty function.
        value.SetFunction(fn ? FunctionRef(fn) : FunctionRef());
        object->SetMemberRaw(buildContext_, CreateString(m->name), value, flags);
        if (fn)
            ReleaseObject(fn);
    }
    if (functionPrototype)
        ReleaseObject(functionPrototype);
}

// Searching has a side effect: unresolved classes met before a match are built.
RIr::ASString GlobalContext::FindClassName(Environment* env, Object* object) {
    RIr::ASString unknown(names_[BuiltinNames::kUnknown]);
    if (!globalObject_ || !object)
        return unknown;
    ObjectType type = object->GetObjectType();
    if (type >= ObjectType::kMovieClip && type <= ObjectType::kOtherDisplayObject)
        return unknown; // display objects answer through their script objects, which come later
    const StringContext& st = env ? env->GetStringContext() : buildContext_;
    RIr::ASString prototypeName(names_[BuiltinNames::kPrototype]);
    const MemberTable& members = globalObject_->GetMembers();
    // Building a class replaces a member in place; the size is read again at every step anyway.
    for (size_t i = 0; i < members.GetCapacity(); ++i) {
        if (!members.IsUsed(int64_t(i)))
            continue;
        // Name and value are copied, because ResolveClass below can overwrite this very member.
        RIr::ASString name(members.At(int64_t(i)).name);
        Value value(members.At(int64_t(i)).value);
        // Matches an object stored directly on the global object; functions are compared further
        // down.
        if (type != ObjectType::kFunction && value.GetKind() == Value::kObject && value.GetObject() == object)
            return name;
        FunctionRef fn;
        if (value.GetKind() == Value::kFunction)
            fn = value.GetFunction();
        else if (value.GetKind() == Value::kUnresolvedClass)
            fn = ResolveClass(value.GetStringEntry());
        if (fn.IsEmpty())
            continue;
        if (type == ObjectType::kFunction) {
            if (fn.function == object)
                return name;
            continue;
        }
        Value prototype;
        // Identifies a prototype through its constructor: the object behind Array's prototype
        // member yields "Array.prototype".
        if (fn.function->GetMemberRaw(st, prototypeName, &prototype) &&
            prototype.GetKind() == Value::kObject && prototype.GetObject() == object)
            return name.ConcatCString(".prototype");
    }
    return unknown;
}

// --- classes scripts register ---

bool GlobalContext::RegisterClass(const StringContext& st, const RIr::ASString& name,
                                  const FunctionRef& constructor) {
    // The caller's context decides whether names differing only in case are the same class.
    return classes_.Set(heap_, name.GetEntry(), constructor, st.IsCaseSensitive());
}

bool GlobalContext::UnregisterClass(const StringContext& st, const RIr::ASString& name) {
    return classes_.RemoveName(name.GetEntry(), st.IsCaseSensitive());
}

FunctionRef GlobalContext::FindRegisteredClass(const StringContext& st, const RIr::ASString& name) const {
    int64_t i = classes_.FindName(name.GetEntry(), st.IsCaseSensitive());
    // Built-in classes are not searched here, so their names give an empty reference unless a
    // script registered them.
    return i < 0 ? FunctionRef() : classes_.At(i).constructor;
}

// Takes over one count from the caller even when storing fails, which is why BuildBuiltinClass
// adds one just before the call.
bool GlobalContext::AddPrototype(int32_t classId, Object* prototype) {
    bool stored = prototypes_.Set(heap_, classId, prototype);
    if (prototype)
        ReleaseObject(prototype);
    return stored;
}

} // namespace AS2
} // namespace Rediduduv
