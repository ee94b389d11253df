// The script-2 state shared by one movie's scripts: the heap its tables come from, the string pool
// with the built-in names, the collector of its objects, the registered classes and the built-in
// prototypes by class id. Script thread only.
#pragma once

#include <cstdint>

#include "as2/context/StringContext.h"
#include "as2/table/NameTables.h"
#include "as2/value/BuiltinNames.h"

namespace Rediduduv {
class CycleCollector;
class Heap;
namespace RIr {
class ASString;
class ASStringPool;
} // namespace RIr

namespace AS2 {

class Object;

class GlobalContext {
public:
    // The pool, heap and collector must outlive the context.
    GlobalContext(RIr::ASStringPool* pool, Heap* heap, CycleCollector* collector);
    // Releases the registrations and the prototypes (through the collector) and the names.
    ~GlobalContext();
    GlobalContext(const GlobalContext&) = delete;
    GlobalContext& operator=(const GlobalContext&) = delete;

    Heap* GetHeap() const { return heap_; }
    RIr::ASStringPool* GetStringPool() const { return pool_; }
    CycleCollector* GetCollector() const { return collector_; }
    const BuiltinNames& GetBuiltinNames() const { return names_; }
    RIr::ASStringEntry* GetBuiltinName(size_t index) const { return names_[index]; }

    // Object.registerClass: a present name (compared by the version rule) gets the constructor.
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
    // The stored prototype (not counted), null when none.
    Object* FindPrototype(int32_t classId) const { return prototypes_.Get(classId); }
    PrototypeTable& GetPrototypeTable() { return prototypes_; }

private:
    RIr::ASStringPool* pool_;
    Heap* heap_;
    CycleCollector* collector_;
    BuiltinNames names_;
    ClassRegistry classes_;
    PrototypeTable prototypes_;
};

} // namespace AS2
} // namespace Rediduduv
