// SharedObject: named script objects whose "data" member a shared-object manager (player state
// 35, installed by the host; none here) stores and replays through SharedObjectVisitor calls.
// getLocal caches each object by local path + ":" + name; flush and clear write "data" through
// the manager's writer; getSize estimates its bytes. Script thread only.
#pragma once

#include <cstdint>

#include "as2/context/GlobalContext.h"
#include "as2/object/FunctionObject.h"
#include "as2/object/Object.h"
#include "kernel/container/Array.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "rir/string/ASString.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {
class FileOpenerBase;
}

namespace AS2 {

// One stored object as a stream of calls, in either direction: Begin, the members (objects and
// arrays opened and closed around theirs), End. Single thread.
class SharedObjectVisitor : public RefCountBaseNTS<SharedObjectVisitor, kStatMemoryGeneral> {
public:
    // AddProperty value types, with their texts.
    enum ValueType : int32_t {
        kUndefined = 0, // empty
        kNull = 1,      // empty
        kBoolean = 2,   // "true" or "false"
        kNumber = 5,    // six digits after the point ("%f")
        kString = 6,
    };
    ~SharedObjectVisitor() override = default;
    virtual void Begin() = 0;
    virtual void PushObject(const String& name) = 0;
    virtual void PushArray(const String& name) = 0;
    virtual void AddProperty(const String& name, const String& text, int32_t type) = 0;
    virtual void PopObject() = 0;
    virtual void PopArray() = 0;
    virtual void End() = 0;
};

// The host's storage of shared objects (state 35).
class SharedObjectManager : public RIr::State {
public:
    static constexpr int32_t kStateType = RIr::kStateSharedObject;
    SharedObjectManager() : State(kStateType) {}
    ~SharedObjectManager() override = default;
    // Replays the stored object into visitor; false when it cannot be provided (a manager that
    // lets scripts make new objects answers true, without members, for a name with nothing stored).
    virtual bool LoadSharedObject(const String& name, const String& localPath, SharedObjectVisitor* visitor,
                                  RIr::FileOpenerBase* opener) = 0;
    // A visitor that stores what it is given, with one reference for the caller; null when none.
    virtual SharedObjectVisitor* OpenWriter(const String& name, const String& localPath,
                                            RIr::FileOpenerBase* opener) = 0;
};

class SharedObjectObject : public Object {
public:
    using Object::Object;
    ObjectType GetObjectType() const override { return ObjectType::kSharedObject; }

    // False (nothing stored) for a name holding any of " # % & ' , : ; < > ? \ ~ or white space.
    bool SetNameAndPath(const String& name, const String& localPath);
    const String& GetName() const { return name_; }
    const String& GetLocalPath() const { return localPath_; }

private:
    String name_;
    String localPath_;
};

// Builds the "data" object from a manager's replay: objects and arrays nested as delivered,
// names ignored inside arrays. The containers are kept alive by their parents.
class SharedObjectDataBuilder final : public SharedObjectVisitor {
public:
    SharedObjectDataBuilder(Environment* env, Object* root) : env_(env), root_(root) {}

    void Begin() override;
    void PushObject(const String& name) override;
    void PushArray(const String& name) override;
    void AddProperty(const String& name, const String& text, int32_t type) override;
    void PopObject() override;
    void PopArray() override;
    void End() override {}

private:
    void AddValue(const String& name, const Value& value);
    void Open(const String& name, const char* className, bool isArray);

    Environment* env_;
    Object* root_;
    Array<Object*> stack_;
    bool topIsArray_ = false;
};

// The SharedObject constructor with the cache of objects getLocal made (each counted).
class SharedObjectCtorFunction final : public CtorFunction {
public:
    using CtorFunction::CtorFunction;
    void VisitChildren(CycleCollector* collector, CollectableVisit mode) override;

    Object* Find(const RIr::ASString& key) const;
    // Counts object; false when the table cannot grow.
    bool Add(const RIr::ASString& key, Object* object);

private:
    struct Entry {
        RIr::ASString key;
        Object* object; // counted
    };
    Array<Entry> cache_;
};

// The text a number is stored as ("%f").
String SharedObjectNumberText(double number);

// Enters "SharedObject" on the global object, built on first use.
bool RegisterSharedObjectClass(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
