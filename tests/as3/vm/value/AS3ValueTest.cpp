// Script values: reference rules of copy, assignment and release, the weak form, setters that
// keep the flag bits, null forms and the collector's visit of a value.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "as3/vm/value/AS3Value.h"
#include "as3/vm/value/WeakProxyArray.h"
#include "support/fakes/FakeVM.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::FakeVM;
using Rediduduv::Test::TestObject;

namespace {

// Exercises script values by reading reference counts off the objects, strings, namespaces and
// weak proxies they hold. Each test gets its own virtual machine from the fixture, makes targets
// with a starting count of one, and usually gives that count back early so that the values under
// test are the remaining owners. Destruction is read from the ledger by the number passed to Make,
// because the object itself can't be asked once it is gone. The fixture outlives the locals of a
// test body, so values still find their machine when they are destroyed.
class AS3ValueTest : public ::testing::Test {
protected:
    FakeVM vm;
};

TEST_F(AS3ValueTest, CopiesCountAndAssignmentKeepsASharedObjectAlive) {
    TestObject* a = vm.Make(1);
    {
        AS3Value v(a);
        EXPECT_EQ(a->GetRefCount(), 2u);
        AS3Value w(v);
        EXPECT_EQ(a->GetRefCount(), 3u);
        v = v; // self-assignment touches no count
        EXPECT_EQ(a->GetRefCount(), 3u);
        // Gives back the count from Make, leaving v and w as the two owners. The assignment below
        // must then end at 2 again, not at 1 or 3.
        a->Release();
        // Both hold the same object: the add comes before the drop.
        w.Assign(v);
        EXPECT_EQ(a->GetRefCount(), 2u);
        EXPECT_FALSE(vm.ledger.IsDestroyed(1));
    }
    EXPECT_TRUE(vm.ledger.IsDestroyed(1));
}

TEST_F(AS3ValueTest, StrongReleaseKeepsTheKindWeakReleaseMakesUndefined) {
    TestObject* a = vm.Make(1);
    AS3Value strong(a);
    AS3Value weak(a);
    a->Release();
    ASSERT_TRUE(weak.MakeWeak());
    EXPECT_TRUE(weak.IsWeak());
    // Three counts existed after the two constructions, the release left two, and MakeWeak gave
    // back the weak value's own, so only strong still holds the object.
    EXPECT_EQ(a->GetRefCount(), 1u);
    AS3::WeakProxy* proxy = weak.GetWeakProxy();
    // One count belongs to the object and one to the weak value, which is why releasing the weak
    // value below leaves 1.
    EXPECT_EQ(proxy->count, 2u);
    {
        AS3Value copy(weak); // the proxy is counted, not the object
        EXPECT_EQ(proxy->count, 3u);
        EXPECT_EQ(a->GetRefCount(), 1u);
    }
    weak.Release();
    EXPECT_EQ(weak.GetKind(), AS3Value::kUndefined);
    EXPECT_FALSE(weak.IsWeak());
    EXPECT_EQ(proxy->count, 1u);
    // Drops the last strong count, so the object goes and gives back its share of the proxy as
    // well. The proxy must not be read after this line.
    strong.Release();
    EXPECT_EQ(strong.GetKind(), AS3Value::kObject);
    EXPECT_TRUE(vm.ledger.IsDestroyed(1));
    // Release left the kind at kObject with the old pointer still in place. Clearing the flags
    // makes the value undefined, so its destructor finds nothing to give back.
    strong.SetFlags(0); // released already: the destructor must not drop it again
}

TEST_F(AS3ValueTest, WeakValueOutlivesItsTargetAndTurnsUndefinedWhenMadeStrong) {
    TestObject* a = vm.Make(1);
    AS3Value v(a);
    a->Release();
    ASSERT_TRUE(v.MakeWeak());
    // MakeWeak reported success even though giving up its count, the last one, destroyed the
    // target.
    EXPECT_TRUE(vm.ledger.IsDestroyed(1)); // the weak value held no count
    EXPECT_FALSE(v.IsWeakTargetAlive());
    AS3Value strong;
    strong.CopyConstructStrong(v);
    EXPECT_EQ(strong.GetKind(), AS3Value::kUndefined);
    // A dead target can't be made strong again, so the value changes in place to undefined instead
    // of keeping a dead pointer.
    v.MakeStrong();
    EXPECT_EQ(v.GetKind(), AS3Value::kUndefined);

    TestObject* b = vm.Make(2);
    AS3Value w(b);
    ASSERT_TRUE(w.MakeWeak());
    EXPECT_TRUE(w.IsWeakTargetAlive());
    AS3Value s2;
    s2.CopyConstructStrong(w);
    EXPECT_FALSE(s2.IsWeak());
    EXPECT_EQ(s2.AsObject(), b);
    // One count is from Make and one was added by the strong copy; w adds none. After the release
    // below, s2 is the sole owner and frees b when it leaves scope.
    EXPECT_EQ(b->GetRefCount(), 2u);
    b->Release();
}

TEST_F(AS3ValueTest, TaggedPointerIsOnlyUntagged) {
    TestObject* a = vm.Make(1);
    AS3Value v(a);
    EXPECT_EQ(a->GetRefCount(), 2u);
    // TagChild marks the pointer where it is stored, so it needs the address of the value's own
    // first word; the cast removes the const that the accessor adds.
    GCCollector::TagChild(vm.collector.Get(), const_cast<GCObject**>(&v.GetFirstWord().object));
    // With the tag set, Release strips the mark and leaves the count alone: it stays at 2 and
    // AsObject returns the plain pointer again.
    v.Release();
    EXPECT_EQ(a->GetRefCount(), 2u);
    EXPECT_EQ(v.AsObject(), a);
    a->Release();
    // The second release stands in for the count v took when it was built, which its own Release
    // did not give back. The flags are then cleared so that the destructor leaves the destroyed
    // object alone.
    a->Release();
    v.SetFlags(0);
}

TEST_F(AS3ValueTest, SettersChangeOnlyTheKindBits) {
    AS3Value v;
    v.SetFlags(0xABC00000u | (1u << 5));
    v.SetBool(true);
    EXPECT_EQ(v.GetKind(), AS3Value::kBoolean);
    // Masking out the kind leaves the bits set above, so a setter that overwrote the whole flags
    // word would fail here.
    EXPECT_EQ(v.GetFlags() & ~AS3Value::kKindMask, 0xABC00000u | (1u << 5));
    v.SetNumber(1.5);
    EXPECT_EQ(v.GetFlags() & ~AS3Value::kKindMask, 0xABC00000u | (1u << 5));
    EXPECT_EQ(v.AsNumber(), 1.5);
}

TEST_F(AS3ValueTest, SetNamespaceReleasesTheOldContent) {
    Namespace* a = vm.MakeInternedNamespace(0, vm.Str("a"));
    Namespace* b = vm.MakeInternedNamespace(0, vm.Str("b"));
    // Taken as a baseline, since the test does not assume how many counts an interned namespace
    // starts with.
    uint32_t countA = a->GetRefCount();
    AS3Value v;
    v.SetNamespace(a);
    EXPECT_EQ(a->GetRefCount(), countA + 1);
    v.SetNamespace(b);
    EXPECT_EQ(a->GetRefCount(), countA);
    // Lets go of b through the value first, so the two releases below give back only the counts
    // this test holds.
    v.SetUndefined();
    a->Release();
    b->Release();
}

TEST_F(AS3ValueTest, StringsAreCountedAndNullFormsAreNull) {
    RIr::ASString s = vm.Str("hello");
    int32_t before = s.GetEntry()->refCount;
    {
        AS3Value v(s);
        EXPECT_EQ(s.GetEntry()->refCount, before + 1);
        AS3Value w;
        w = v;
        EXPECT_EQ(s.GetEntry()->refCount, before + 2);
        RIr::ASString out = vm.strings.GetEmptyString();
        w.AsString(out);
        EXPECT_EQ(out, s);
    }
    EXPECT_EQ(s.GetEntry()->refCount, before);

    AS3Value nullString(vm.strings.GetNullString());
    AS3Value empty(vm.strings.GetEmptyString());
    AS3Value nullObject;
    nullObject.SetNull();
    EXPECT_TRUE(nullString.IsNull());
    EXPECT_FALSE(empty.IsNull());
    EXPECT_TRUE(nullObject.IsNull());
    EXPECT_FALSE(AS3Value().IsNull());

    RIr::ASString out = vm.strings.GetEmptyString();
    AS3Value::ToStringOrNull(out, vm.strings, nullObject);
    EXPECT_EQ(out.GetEntry(), vm.pool->GetNullEntry());
}

TEST_F(AS3ValueTest, VisitHandsOverTheObjectWordOfStrongValuesOnly) {
    // Static so that the lambda can reach it without a capture, and cleared because it would keep
    // its entries if the test ran again in the same process.
    static std::vector<GCObject**> slots;
    slots.clear();
    auto record = [](GCCollector*, GCObject** slot) { slots.push_back(slot); };
    TestObject* a = vm.Make(1);
    AS3Value obj(a), closure, weak(a), number(2.0), nullObj;
    closure.SetThunkClosure(nullptr, a);
    nullObj.SetNull();
    a->Release();
    weak.MakeWeak();
    obj.VisitReferents(nullptr, record);
    closure.VisitReferents(nullptr, record);
    weak.VisitReferents(nullptr, record);
    number.VisitReferents(nullptr, record);
    nullObj.VisitReferents(nullptr, record);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0], &obj.GetFirstWord().object);
    // A closure keeps its object in the second word, unlike a plain object value. The visitor
    // receives the address of the slot, not a copy of the pointer.
    EXPECT_EQ(slots[1], &closure.GetSecondWord().object);
}

TEST_F(AS3ValueTest, ArraysAndStacksOfRawValuesEndFromTheTop) {
    TestObject* a = vm.Make(1);
    // Raw bytes have no destructors to run, so each value built here must be ended exactly once by
    // the calls below: two by PopN, two by DestroyAS3ValueArray.
    alignas(AS3Value) unsigned char storage[4 * sizeof(AS3Value)];
    AS3Value* values = reinterpret_cast<AS3Value*>(storage);
    for (int i = 0; i < 4; ++i)
        new (&values[i]) AS3Value(a);
    a->Release();
    EXPECT_EQ(a->GetRefCount(), 4u);
    DestroyAS3ValueArray(values, 0);
    EXPECT_EQ(a->GetRefCount(), 4u);
    AS3Value* top = &values[3];
    ValueStack::PopN(top, 2);
    // The pointer names the last live value, not the one past it: popping two from index 3 ends 3
    // and 2 and leaves it at 1.
    EXPECT_EQ(top, &values[1]);
    EXPECT_EQ(a->GetRefCount(), 2u);
    DestroyAS3ValueArray(values, 2);
    EXPECT_TRUE(vm.ledger.IsDestroyed(1));
}

// A weak listener list: a collected target's proxy is dropped by the search that meets it, the
// live ones are found where they are.
TEST_F(AS3ValueTest, WeakProxyArrayIndexOfDropsDeadProxies) {
    TestObject* a = vm.Make(1);
    TestObject* b = vm.Make(2);
    AS3Value wa(a), wb(b);
    ASSERT_TRUE(wa.MakeWeak());
    ASSERT_TRUE(wb.MakeWeak());
    Array<AS3::WeakProxy*> list;
    for (AS3Value* w : {&wa, &wb}) {
        // The list stores bare pointers, so its count is taken by hand. IndexOf gives that count
        // back when it clears a dead entry.
        w->GetWeakProxy()->AddRef();
        list.PushBack(w->GetWeakProxy());
    }
    AS3::WeakProxy* deadProxy = wa.GetWeakProxy();
    EXPECT_EQ(WeakProxyArray::IndexOf(list, b), 1);
    EXPECT_EQ(deadProxy->count, 3u) << "the object's own, the value's and the list's";
    a->Release(); // the target is collected; wa still holds the proxy
    EXPECT_TRUE(vm.ledger.IsDestroyed(1));
    EXPECT_EQ(deadProxy->count, 2u);
    // The dead entry is set to null and not removed, so b is still found at index 1.
    EXPECT_EQ(WeakProxyArray::IndexOf(list, b), 1);
    EXPECT_EQ(list[0], nullptr) << "the dead entry was cleared";
    // The remaining count is wa's, which is what keeps the proxy readable here after its target
    // has gone.
    EXPECT_EQ(deadProxy->count, 1u) << "and its count given back";
    EXPECT_EQ(WeakProxyArray::IndexOf(list, a), -1);
    b->Release();
    EXPECT_EQ(WeakProxyArray::IndexOf(list, b), -1);
    EXPECT_EQ(list[1], nullptr);
    EXPECT_EQ(AS3Value::GetNullObject().GetKind(), AS3Value::kObject);
    EXPECT_TRUE(AS3Value::GetNullObject().IsNull());
}

} // namespace
