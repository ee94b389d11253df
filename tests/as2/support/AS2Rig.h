// The script-2 test rig: a string pool and string context at a chosen SWF version, a collector,
// the global context with its heap (counting allocations, refusing them on demand), builders of
// names, values and objects, and a count of the live objects the rig built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "as2/value/Value.h"
#include "kernel/ref/CycleCollector.h"
#include "kernel/ref/Ptr.h"
#include "rir/string/ASString.h"
#include "rir/string/ASStringPool.h"
#include "support/fakes/ForwardingTestHeap.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {

// Counts allocations; RefuseAfter(n) lets n more through, then refuses until Allow().
class RigHeap : public ForwardingTestHeap {
public:
    RigHeap() : ForwardingTestHeap("as2 rig") {}
    void RefuseAfter(int64_t n) { allowed_ = n; }
    void Allow() { allowed_ = -1; }
    int64_t refusals = 0;

    void* AllocAligned(size_t size, size_t alignment, const AllocInfo* info) override {
        if (Refuses())
            return nullptr;
        ++allocations;
        return GetGlobalHeap()->AllocAligned(size, alignment, info);
    }

protected:
    bool Refuses() override {
        if (allowed_ < 0)
            return false;
        if (allowed_ == 0) {
            ++refusals;
            return true;
        }
        --allowed_;
        return false;
    }

private:
    int64_t allowed_ = -1;
};

// A plain object that counts itself among the rig's live objects and records its death by id.
class RigObject : public Object {
public:
    RigObject(CycleCollector* collector, int id, int* live, std::vector<int>* deaths)
        : Object(collector), id_(id), live_(live), deaths_(deaths) {
        ++*live_;
    }
    ~RigObject() override {
        --*live_;
        if (deaths_)
            deaths_->push_back(id_);
    }
    int GetId() const { return id_; }

private:
    int id_;
    int* live_;
    std::vector<int>* deaths_;
};

// A function object: values fold it into function references.
class RigFunction : public RigObject {
public:
    using RigObject::RigObject;
    ObjectType GetObjectType() const override { return ObjectType::kFunction; }
    FunctionRef AsFunctionRef() override { return FunctionRef(this); }
};

class Rig {
public:
    explicit Rig(uint8_t version = 7);
    // Collects what is left; the rig's objects must all be gone by then.
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

private:
    // First, so they outlive everything that may still free objects.
    int live_ = 0;
    int nextId_ = 1;
    std::vector<int> deaths_;

public:
    RigHeap heap;
    Ptr<RIr::ASStringPool> pool;
    CycleCollector collector;
    GlobalContext global;
    StringContext st;

    void SetVersion(uint8_t version) { st.version = version; }

    RIr::ASString Name(const char* text) { return pool->CreateStringRef(text); }
    Value Str(const char* text) { return Value::String(Name(text).GetEntry()); }
    static Value Num(double n) { return Value(n); }
    // An object value holding the object (one more count).
    static Value Obj(Object* object) {
        Value v;
        v.SetObject(object);
        return v;
    }

    // New objects with count 1 (the caller's); ids number them in creation order.
    RigObject* NewObject();
    RigFunction* NewFunction();
    // A rig object of a test's own class (constructed as RigObject is).
    template <class T> T* Make() { return new (&heap) T(&collector, nextId_++, &live_, &deaths_); }

    // Member shorthands at the rig's string context.
    bool Set(Object* object, const char* name, const Value& value, uint8_t flags = 0) {
        return object->SetMemberRaw(st, Name(name), value, flags);
    }
    // Undefined when missing.
    Value Get(Object* object, const char* name) {
        Value v;
        object->GetMemberRaw(st, Name(name), &v);
        return v;
    }

    // Runs the collector until it has nothing left to do.
    void Collect();
    int LiveObjects() const { return live_; }
    const std::vector<int>& Deaths() const { return deaths_; }
};

// The count bits of an object's count word.
inline uint32_t CountOf(const Collectable* object) {
    return object->GetRefCount();
}

} // namespace Test
} // namespace AS2
} // namespace Rediduduv
