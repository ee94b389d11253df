// A script machine for tests of values, conversions and multinames: a string pool and manager,
// the standard namespaces, interned namespaces, a recorded pending TypeError, and TestObject,
// a collected object with child slots, a value slot, an optional finalizer hook and a default
// value of the test's choosing. A ledger checks that nothing is destroyed twice.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/value/AS3Value.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/object/Namespace.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/machine/VMInterface.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace Test {

// Counts constructions and destructions; a second destruction of one id fails the test.
struct GCLedger {
    // Goes down on a repeated destruction too, so after one the count no longer equals the objects
    // in existence.
    int live = 0;
    // Ids in the order of destruction, repeats included; the set beside it answers membership.
    std::vector<int> destroyed;
    std::set<int> destroyedSet;
    std::map<int, int> finalized;

    // Ids must be unique within one ledger, since two objects sharing an id trip the same check.
    // The expectation does not stop the test, so a repeated id is still appended to the list.
    void Destroyed(int id) {
        --live;
        EXPECT_TRUE(destroyedSet.insert(id).second) << "object " << id << " destroyed twice";
        destroyed.push_back(id);
    }
    bool IsDestroyed(int id) const { return destroyedSet.count(id) != 0; }
};

class TestObject : public AS3::GCObject {
public:
    static constexpr int kSlots = 4;

    // The ledger is held by plain pointer and written again by the destructor, so it must outlive
    // the object.
    TestObject(AS3::GCCollector* collector, int id, GCLedger* ledger)
        : GCObject(collector), id_(id), ledger_(ledger) {
        ++ledger_->live;
    }
    ~TestObject() override {
        // Runs before the ledger entry, so inside the hook IsDestroyed is still false for this id,
        // and the slots and value can still be read.
        if (onDestroy)
            onDestroy(this);
        ledger_->Destroyed(id_);
    }

    // Reports the references the collector has to trace: the four slots and whatever the value
    // refers to. qnameNs is a plain pointer and is not reported, so something else must keep that
    // namespace alive.
    void VisitChildren(AS3::GCCollector* collector, AS3::GCVisitor visitor) override {
        for (auto& slot : slots)
            slot.Visit(collector, visitor);
        value.VisitReferents(collector, visitor);
    }
    void Finalize() override {
        // Counted before the hook, which therefore sees a total that includes the current call.
        ++ledger_->finalized[id_];
        if (onFinalize)
            onFinalize(this);
    }

    // Returns the first free slot's index after storing child (counted).
    int Link(TestObject* child) {
        // With slots 0 and 1 taken the child goes into slot 2; a slot emptied earlier is used
        // again first.
        for (int i = 0; i < kSlots; ++i) {
            if (!slots[i]) {
                slots[i] = child;
                return i;
            }
        }
        // When all four slots are taken the test is marked failed but runs on, and the child is
        // not stored.
        ADD_FAILURE() << "no free slot";
        return -1;
    }

    int GetId() const { return id_; }

    AS3::GCPtr<TestObject> slots[kSlots];
    AS3::AS3Value value;
    std::function<void(TestObject*)> onFinalize;
    std::function<void(TestObject*)> onDestroy;
    // The default value ToPrimitive answers (a Number 7 unless set).
    std::function<bool(AS3::AS3Value&, int)> defaultValue;
    uint32_t typeCode = 1;
    bool isClass = false;
    bool isQName = false;
    AS3::Namespace* qnameNs = nullptr;
    std::string qnameLocal;
    std::string traitsName = "Object";

private:
    int id_;
    GCLedger* ledger_;
};

class FakeVM : public AS3::VMInterface {
public:
    // stringHeap: where the pool keeps its characters (a test heap may refuse them).
    explicit FakeVM(Heap* stringHeap = GetGlobalHeap())
        : collector(AdoptRef(new AS3::GCCollector())),
          pool(AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(stringHeap))), strings(pool.Get()) {
        collector->SetVM(this);
        publicNs = new AS3::Namespace(collector.Get(), 0, strings.GetEmptyString());
    }
    ~FakeVM() override {
        // The namespaces were made on the collector, so their references go before the collector's
        // own. The pool and string manager are members and still exist while this body runs.
        defaultXmlNs.Reset();
        interned.clear();
        publicNs.Reset();
        collector = nullptr;
    }

    TestObject* Make(int id) { return new TestObject(collector.Get(), id, &ledger); }
    RIr::ASString Str(const char* text) { return strings.CreateCopyFromCString(text); }

    AS3::StringManager& GetStringManager() override { return strings; }
    bool ToPrimitiveOfObject(AS3::GCObject* object, AS3::AS3Value& out, int hint) override {
        // The cast is unchecked, here and in the other object queries below, so tests may pass
        // only TestObjects.
        auto* t = static_cast<TestObject*>(object);
        ++primitiveCalls;
        if (t->defaultValue)
            return t->defaultValue(out, hint);
        out.SetNumber(7);
        return true;
    }
    void ThrowTypeError(const AS3::ErrorInfo& info) override {
        // A later error replaces an earlier one, and it stays pending until the test sets the
        // number back to 0.
        pendingError = info.GetNumber();
        pendingMessage = info.GetMessage().ToCStr();
    }
    bool IsExceptionPending() const override { return pendingError != 0; }
    uint32_t GetTraitsTypeCode(AS3::GCObject* object) override {
        return static_cast<TestObject*>(object)->typeCode;
    }
    bool IsClassObject(AS3::GCObject* object) override { return static_cast<TestObject*>(object)->isClass; }
    RIr::ASString GetTraitsName(AS3::GCObject* object) override {
        return Str(static_cast<TestObject*>(object)->traitsName.c_str());
    }
    bool GetQNameParts(AS3::GCObject* object, AS3::Namespace** ns, RIr::ASString* local) override {
        auto* t = static_cast<TestObject*>(object);
        // On false, neither output is written.
        if (!t->isQName)
            return false;
        *ns = t->qnameNs;
        *local = Str(t->qnameLocal.c_str());
        return true;
    }
    AS3::Namespace* GetPublicNamespace() override { return publicNs.Get(); }
    AS3::Namespace* GetDefaultXmlNamespace() override { return defaultXmlNs.Get(); }
    void SetDefaultXmlNamespace(AS3::Namespace* ns) override { defaultXmlNs = ns; }
    AS3::Namespace* MakeInternedNamespace(int32_t kind, const RIr::ASString& uri) override {
        // Kind 8 with uri "a" gives the key "8:a", so equal uris of different kinds stay apart.
        // publicNs is not in this map, so kind 0 with an empty uri yields a separate namespace.
        std::string key = std::to_string(kind) + ":" + uri.ToCStr();
        auto it = interned.find(key);
        if (it == interned.end()) {
            it = interned.emplace(key, AS3::GCPtr<AS3::Namespace>()).first;
            // Adopt takes over the reference that new returns instead of adding another.
            it->second.Adopt(new AS3::Namespace(collector.Get(), uint32_t(kind), uri));
        }
        // This reference is for the caller, who must let go of it; the map keeps its own, so later
        // calls return the same pointer.
        it->second->AddRef();
        return it->second.Get();
    }

    // Declared first and so destroyed last: objects that die with the members below still write to
    // it.
    GCLedger ledger;
    Ptr<AS3::GCCollector> collector;
    Ptr<RIr::ASStringPool> pool;
    AS3::StringManager strings;
    AS3::GCPtr<AS3::Namespace> publicNs;
    AS3::GCPtr<AS3::Namespace> defaultXmlNs;
    std::map<std::string, AS3::GCPtr<AS3::Namespace>> interned;
    int32_t pendingError = 0;
    std::string pendingMessage;
    int primitiveCalls = 0;
};

} // namespace Test
} // namespace Rediduduv
