// The script-2 state shared by one movie's scripts: the heap its objects and tables come from,
// the string pool with the built-in names, the collector, the global object, the built-in
// classes (registered by name, built on first use), their prototypes by class id and the classes
// scripts register. Script thread only.
#pragma once

#include <cstdint>

#include "as2/context/StringContext.h"
#include "as2/table/NameTables.h"
#include "as2/value/BuiltinNames.h"

namespace Rediduduv {
class CycleCollector;
class Heap;
class String;
namespace RIr {
class ASString;
class ASStringPool;
namespace XML {
class DomManager;
} // namespace XML
} // namespace RIr

namespace AS2 {

class Environment;
class FnCall;
class GlobalContext;
class Object;

// Builds a built-in class on first use and answers its constructor (empty when it cannot).
using ClassRegistration = FunctionRef (*)(GlobalContext* global);

// A method table entry; a table ends with a null name.
struct MethodEntry {
    const char* name;
    void (*function)(const FnCall& call);
};

struct BuiltinClassEntry {
    RIr::ASStringEntry* name;
    ClassRegistration registration;
    FunctionRef constructor; // empty until built
    bool building;           // its registration runs: a use meanwhile answers empty
};
struct BuiltinClassTraits {
    using Entry = BuiltinClassEntry;
    static uint64_t Hash(const Entry& e);
    static void ReleaseRemoved(Entry& e);
    static void ReleaseDestroyed(Entry& e) { ReleaseRemoved(e); }
};
using BuiltinClassTable = NamedTable<BuiltinClassTraits>;

class GlobalContext {
public:
    // The pool, heap and collector must outlive the context. Makes the global object.
    GlobalContext(RIr::ASStringPool* pool, Heap* heap, CycleCollector* collector);
    // Releases the global object, the classes and prototypes, and collects what they leave.
    ~GlobalContext();
    GlobalContext(const GlobalContext&) = delete;
    GlobalContext& operator=(const GlobalContext&) = delete;

    Heap* GetHeap() const { return heap_; }
    RIr::ASStringPool* GetStringPool() const { return pool_; }
    CycleCollector* GetCollector() const { return collector_; }
    const BuiltinNames& GetBuiltinNames() const { return names_; }
    RIr::ASStringEntry* GetBuiltinName(size_t index) const { return names_[index]; }
    // The value of _global (null when it could not be made).
    Object* GetGlobalObject() const { return globalObject_; }
    // The string context the context builds classes with (names compared by identity).
    const StringContext& GetBuildContext() const { return buildContext_; }

    // Strings of the movie's pool.
    RIr::ASString CreateConstString(const char* text) const;
    RIr::ASString CreateString(const char* text) const;
    RIr::ASString CreateString(const char* text, size_t length) const;
    RIr::ASString CreateString(const String& text) const;

    // --- built-in classes ---
    // Enters the class under its name (once) and gives the global object the unresolved-class
    // member of that name. False when the entry or member cannot be stored.
    bool RegisterBuiltinClass(const RIr::ASString& name, ClassRegistration registration);
    // The constructor of the registered class, built on first use; empty when the name is not
    // registered or the build fails (a later use tries again).
    FunctionRef ResolveClass(RIr::ASStringEntry* name);
    const BuiltinClassEntry* FindRegistryEntry(RIr::ASStringEntry* name) const;
    // The prototype of a class id (not counted), building the class when needed; null when none.
    Object* GetPrototype(int32_t classId);
    // Members of one native function object each (not enumerated when flags say so). A function
    // object that cannot be made leaves an empty function value.
    void InstallMethods(Object* object, const MethodEntry* table, uint8_t flags);
    // "Name" for a constructor of the global object's members, "Name.prototype" for its
    // prototype, "<unknown>" otherwise.
    RIr::ASString FindClassName(Environment* env, Object* object);

    // --- classes scripts register (Object.registerClass) ---
    bool RegisterClass(const StringContext& st, const RIr::ASString& name, const FunctionRef& constructor);
    // True when a registration went.
    bool UnregisterClass(const StringContext& st, const RIr::ASString& name);
    // The constructor registered under the name, empty when none.
    FunctionRef FindRegisteredClass(const StringContext& st, const RIr::ASString& name) const;
    ClassRegistry& GetClassRegistry() { return classes_; }

    // Takes over the caller's reference to prototype: the table keeps one prototype per class id,
    // a new one replacing (and releasing) the old. False, with the caller's reference dropped,
    // when the table cannot make room.
    bool AddPrototype(int32_t classId, Object* prototype);
    // The stored prototype (not counted), null when none; builds nothing.
    Object* FindPrototype(int32_t classId) const { return prototypes_.Get(classId); }
    PrototypeTable& GetPrototypeTable() { return prototypes_; }

    // The movie's script flags; kEnterFrameHandlers tells the frame loop that "onEnterFrame"
    // handlers or prototypes changed.
    enum MovieFlag : uint32_t { kEnterFrameHandlers = 0x80000 };
    uint32_t GetMovieFlags() const { return movieFlags_; }
    void SetMovieFlag(uint32_t flag) { movieFlags_ |= flag; }
    void ClearMovieFlag(uint32_t flag) { movieFlags_ &= ~flag; }

    // The extensions switch: methods beyond the standard set (String.localeCompare) answer.
    // The movie's XML document manager with one count for the caller, made on first use. The
    // context does not count it (its nodes keep it) and forgets it when it goes. Null when memory
    // runs out.
    RIr::XML::DomManager* AcquireXMLDomManager();

    bool IsExtensionsEnabled() const { return extensions_; }
    void SetExtensionsEnabled(bool on) { extensions_ = on; }

private:
    RIr::ASStringPool* pool_;
    Heap* heap_;
    CycleCollector* collector_;
    BuiltinNames names_;
    StringContext buildContext_;
    Object* globalObject_ = nullptr;
    BuiltinClassTable builtins_;
    ClassRegistry classes_;
    PrototypeTable prototypes_;
    uint32_t movieFlags_ = 0;
    bool extensions_ = false;
    RIr::XML::DomManager* xmlManager_ = nullptr;
};

} // namespace AS2
} // namespace Rediduduv
