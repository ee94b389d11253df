// flash.net.SharedObject: named data objects kept for the life of the machine in a cache on the
// class, loaded from and flushed to the movie's SharedObjectStorage as AMF3 bytes.
#pragma once

#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/net/SharedObjectStorage.h"
#include "as3/classes/system/DeclaredClass.h"
#include "kernel/ref/Ptr.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

class SharedObject : public EventDispatcher {
public:
    explicit SharedObject(InstanceTraits* traits);
    ~SharedObject() override;
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    static SharedObject* FromValue(const AS3Value& v);

    AS3Object* GetData() const { return data_.Get(); }
    const RIr::ASString& GetName() const { return name_; }
    const RIr::ASString& GetLocalPath() const { return localPath_; }

private:
    friend class SharedObjectClass;
    GCPtr<AS3Object> data_;
    RIr::ASString name_;
    RIr::ASString localPath_;
};

// The class object: the cache of every object getLocal made, by "localPath:name".
class SharedObjectClass : public NativeClass {
public:
    explicit SharedObjectClass(ClassTraits* traits) : NativeClass(traits) {}
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    // getLocal: the cached object, a new one, or null (a bad name, stored bytes that are a class).
    bool GetLocal(const RIr::ASString& name, const RIr::ASString* localPath, AS3Value& result);
    // The bytes of data go to the storage: "flushed", or Error 1501 without a storage or when the
    // storage refuses them.
    bool Flush(SharedObject& object, AS3Value& result);

    // A storage for machines that run without a movie (tools, tests); a movie's state comes first.
    void SetStorage(SharedObjectStorage* storage) { storage_ = storage; }
    // Whether the name holds a character that shared-object names must not contain.
    static bool IsNameRejected(const char* utf8, size_t size);

private:
    Ptr<SharedObjectStorage> FindStorage(Ptr<RIr::State>& fileOpener);

    struct Entry {
        RIr::ASString key;
        GCPtr<AS3Object> object;
    };
    Array<Entry> cache_;
    Ptr<SharedObjectStorage> storage_;
};

extern const NativeClassDesc kSharedObjectClassDesc;
extern const DeclaredClassRecord kSharedObjectFlushStatusClass;

} // namespace AS3
} // namespace Rediduduv
