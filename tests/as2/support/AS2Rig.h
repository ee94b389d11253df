// The script-2 test rig: a string pool and string context at a chosen SWF version, a collector,
// the global context with its heap (counting allocations, refusing them on demand), an
// environment with a capturing log, builders of names, values, objects and natives, calls as a
// native makes them, and a count of the live objects the rig built.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/FunctionObject.h"
#include "as2/object/Object.h"
#include "as2/value/Value.h"
#include "kernel/ref/CycleCollector.h"
#include "kernel/ref/Ptr.h"
#include "rir/movie/MovieImpl.h"
#include "rir/string/ASString.h"
#include "rir/string/ASStringPool.h"
#include "support/RecordingLog.h"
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

// What every rig object shares: it counts itself among the rig's live objects and records its
// death by id.
struct RigCount {
    int id;
    int* live;
    std::vector<int>* deaths;
};

template <class Base> class Counted : public Base {
public:
    template <class... Args>
    explicit Counted(RigCount count, Args&&... args) : Base(std::forward<Args>(args)...), count_(count) {
        ++*count_.live;
    }
    ~Counted() override {
        --*count_.live;
        if (count_.deaths)
            count_.deaths->push_back(count_.id);
    }
    int GetId() const { return count_.id; }

private:
    RigCount count_;
};

// A plain object.
class RigObject : public Counted<Object> {
public:
    RigObject(RigCount count, CycleCollector* collector) : Counted<Object>(count, collector) {}
};

// A function object without a native: values fold it into function references.
class RigFunction : public Counted<NativeFunctionObject> {
public:
    RigFunction(RigCount count, CycleCollector* collector)
        : Counted<NativeFunctionObject>(count, collector, nullptr) {}
};

// A C++ callable run as a native.
class RigNative : public Counted<FunctionObject> {
public:
    using Body = std::function<void(const FnCall&)>;
    RigNative(RigCount count, CycleCollector* collector, Body body)
        : Counted<FunctionObject>(count, collector), body_(std::move(body)) {}

    void Invoke(const FnCall& call, Object*, const char*) override {
        if (body_)
            body_(call);
    }
    bool IsNull() const override { return !body_; }
    bool IsEqual(const FunctionObject* other) const override { return other == this; }
    bool IsNativeFunction() const override { return true; }
    bool IsScriptFunction() const override { return false; }

private:
    Body body_;
};

class Rig {
private:
    // First, so they outlive everything that may still free objects.
    int live_ = 0;
    int nextId_ = 1;
    std::vector<int> deaths_;

public:
    explicit Rig(uint8_t version = 7);
    // Collects what is left; the rig's objects must all be gone by then.
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    RigHeap heap;
    Ptr<RIr::ASStringPool> pool;
    CycleCollector collector;
    GlobalContext global;
    StringContext st;
    // The capturing log (message type and text) and the environment that sends to it.
    Ptr<Rediduduv::Test::RecordingLog> log;
    Environment env;

    void SetVersion(uint8_t version);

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
    RigObject* NewObject() { return Make<RigObject>(); }
    RigFunction* NewFunction() { return Make<RigFunction>(); }
    // A C++ callable as a function object.
    RigNative* Native(RigNative::Body body) { return Make<RigNative>(std::move(body)); }
    // A rig object of a test's own class: its constructor takes (RigCount, CycleCollector*, args...).
    template <class T, class... Args> T* Make(Args&&... args) {
        return new (&heap) T(RigCount{nextId_++, &live_, &deaths_}, &collector, std::forward<Args>(args)...);
    }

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

    // Calls the member name of target's object as a native would: the arguments pushed last to
    // first, then AS2::Value::Invoke, then the pushed values dropped. Undefined when the call
    // is not made.
    Value Call(const Value& target, const char* name, std::vector<Value> args = {});
    // Calls a function value with this = thisObject.
    Value CallValue(const Value& function, ObjectInterface* thisObject, std::vector<Value> args = {});

    // Messages the environment sent, as (type, text).
    std::vector<Rediduduv::Test::RecordingLog::Message> Messages() const { return log->GetMessages(); }

    // A real movie (with a stand-in script root and definition) whose root sprite becomes the
    // environment's target; movieLog is the movie's log. Answers the sprite.
    RIr::DisplayObjectBase* AttachMovie();
    Ptr<RIr::MovieImpl> movie;
    Ptr<Rediduduv::Test::RecordingLog> movieLog;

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
