// The loop's one release and the borrowed operand: each counted kind gives back exactly the count
// it holds (scalars and the tagged words of garbage none), a borrowed place gains a count only
// through TakeCount, and the type keeps a borrowed place from being released, copied or stored.
#include <type_traits>

#include <gtest/gtest.h>

#include "as3/vm/interp/OperandRecord.h"
#include "as3/vm/interp/ValueOwnership.h"
#include "support/fakes/FakeVM.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::FakeVM;
using Rediduduv::Test::TestObject;

// A wrong pick does not compile: no release, copy or counted value comes from a borrowed operand.
static_assert(!std::is_invocable_v<decltype(&ReleaseValue), BorrowedOperand&>);
static_assert(!std::is_copy_constructible_v<BorrowedOperand> && !std::is_copy_assignable_v<BorrowedOperand>);
static_assert(!std::is_move_constructible_v<BorrowedOperand>);
static_assert(!std::is_convertible_v<BorrowedOperand&, AS3Value> &&
              !std::is_convertible_v<BorrowedOperand&, AS3Value&> &&
              !std::is_constructible_v<AS3Value, BorrowedOperand&>);
static_assert(!std::is_constructible_v<BorrowedOperand, const AS3Value*>);
static_assert(std::is_same_v<decltype(std::declval<BorrowedOperand&>().Peek()), const AS3Value&>);

namespace {

struct ValueOwnershipTest : ::testing::Test {
    ~ValueOwnershipTest() override {
        vm.collector->Collect(2, false, nullptr);
        EXPECT_EQ(vm.ledger.live, 0);
    }
    FakeVM vm;
};

// Each value holds one count of its referent beside the test's own; the release gives back
// exactly that one, and the place is then raw (re-made here before it goes out of scope).
TEST_F(ValueOwnershipTest, ReleaseGivesBackTheOneCountEachKindHolds) {
    TestObject* object = vm.Make(1);
    RIr::ASString text = vm.strings.CreateCopyFromCString("held text");
    struct Case {
        const char* what;
        void (*make)(AS3Value&, GCObject*, RIr::ASStringEntry*);
        bool countsObject;
        bool countsString;
    };
    const Case cases[] = {
        {"int", [](AS3Value& v, GCObject*, RIr::ASStringEntry*) { v.SetInt(7); }, false, false},
        {"Number", [](AS3Value& v, GCObject*, RIr::ASStringEntry*) { v.SetNumber(0.5); }, false, false},
        {"null object", [](AS3Value& v, GCObject*, RIr::ASStringEntry*) { v.SetObject(nullptr); }, false, false},
        {"object", [](AS3Value& v, GCObject* o, RIr::ASStringEntry*) { v.SetObject(o); }, true, false},
        {"bound method", [](AS3Value& v, GCObject* o, RIr::ASStringEntry*) { v.SetVTableIndexClosure(3, o); },
         true, false},
        {"bound native", [](AS3Value& v, GCObject* o, RIr::ASStringEntry*) { v.SetThunkClosure(nullptr, o); },
         true, false},
        {"String", [](AS3Value& v, GCObject*, RIr::ASStringEntry* e) { v.SetStringNode(e); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t objectCount = object->GetRefCount();
        const int32_t stringCount = text.GetEntry()->refCount;
        AS3Value v;
        c.make(v, object, text.GetEntry());
        EXPECT_EQ(object->GetRefCount(), objectCount + (c.countsObject ? 1 : 0));
        EXPECT_EQ(text.GetEntry()->refCount, stringCount + (c.countsString ? 1 : 0));
        ReleaseValue(v);
        new (&v) AS3Value();
        EXPECT_EQ(object->GetRefCount(), objectCount);
        EXPECT_EQ(text.GetEntry()->refCount, stringCount);
    }

    // A tagged word (a slot of garbage being destroyed) holds no count: nothing is given back.
    const uint32_t before = object->GetRefCount();
    AS3Value tagged;
    tagged.SetObjectNoAddRef(reinterpret_cast<GCObject*>(reinterpret_cast<uintptr_t>(object) | kGCPtrTag));
    ReleaseValue(tagged);
    new (&tagged) AS3Value();
    EXPECT_EQ(object->GetRefCount(), before);

    // The last count released frees the object.
    AS3Value last;
    last.SetObjectNoAddRef(object);
    ReleaseValue(last);
    new (&last) AS3Value();
    vm.collector->Collect(2, false, nullptr);
    EXPECT_TRUE(vm.ledger.IsDestroyed(1));
}

// A borrowed place of an object or bound method gains one count when taken and none when lent;
// a scalar or a String holds its own count already, so taking changes nothing.
TEST_F(ValueOwnershipTest, ABorrowedPlaceGainsACountOnlyWhenTaken) {
    TestObject* object = vm.Make(2);
    RIr::ASString text = vm.strings.CreateCopyFromCString("own count");
    const uint32_t base = object->GetRefCount();

    AS3Value place;
    place.SetObjectNoAddRef(object); // as BorrowInto pushes a register's object
    {
        BorrowedOperand lent(&place);
        EXPECT_TRUE(lent.IsUncounted());
        EXPECT_EQ(lent.Lend(), &place);
        EXPECT_EQ(object->GetRefCount(), base);
    }
    {
        BorrowedOperand taken(&place);
        AS3Value& counted = taken.TakeCount();
        EXPECT_EQ(&counted, &place);
        EXPECT_EQ(object->GetRefCount(), base + 1);
    }
    place.SetUndefined(); // a counted value now: its count goes
    EXPECT_EQ(object->GetRefCount(), base);

    // A bound method pushed from a register: the register's bits, without a count.
    AS3Value reg;
    reg.SetVTableIndexClosure(0, object);
    AS3Value pushed;
    MoveValueBits(&pushed, &reg);
    {
        BorrowedOperand b(&pushed);
        EXPECT_TRUE(b.IsUncounted());
        b.TakeCount();
    }
    EXPECT_EQ(object->GetRefCount(), base + 2) << "the register's and the taken one";
    pushed.SetUndefined();
    reg.SetUndefined();
    EXPECT_EQ(object->GetRefCount(), base);

    AS3Value string;
    string.SetStringNode(text.GetEntry());
    const int32_t stringCount = text.GetEntry()->refCount;
    {
        BorrowedOperand s(&string);
        EXPECT_FALSE(s.IsUncounted());
        s.TakeCount();
    }
    EXPECT_EQ(text.GetEntry()->refCount, stringCount);
    object->Release();
}

} // namespace
