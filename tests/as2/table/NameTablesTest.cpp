// The tables of the object model: what each one compares, replaces, removes and releases.
#include <gtest/gtest.h>

#include "as2/support/AS2Rig.h"
#include "as2/table/NameTables.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CountOf;
using Rediduduv::AS2::Test::Rig;

// Registering under another letter case replaces in SWF 6 and adds in SWF 7; unregistering
// follows the same rule and answers whether something went.
TEST(AS2ClassRegistry, CaseRuleFollowsTheVersion) {
    for (uint8_t version : {6, 7}) {
        SCOPED_TRACE(int(version));
        Rig rig(version);
        Object* first = rig.NewFunction();
        Object* second = rig.NewFunction();
        EXPECT_FALSE(rig.global.UnregisterClass(rig.st, rig.Name("Widget")));
        ASSERT_TRUE(rig.global.RegisterClass(rig.st, rig.Name("Widget"), FunctionRef(first)));
        ASSERT_TRUE(rig.global.RegisterClass(rig.st, rig.Name("widget"), FunctionRef(second)));
        bool insensitive = version == 6;
        EXPECT_EQ(rig.global.GetClassRegistry().GetCount(), insensitive ? 1u : 2u);
        EXPECT_EQ(rig.global.FindRegisteredClass(rig.st, rig.Name("WIDGET")).function,
                  insensitive ? second : nullptr);
        EXPECT_EQ(CountOf(first), insensitive ? 1u : 2u);
        // The stored key stays as first written.
        int64_t i = rig.global.GetClassRegistry().FindName(rig.Name("Widget").GetEntry(), true);
        ASSERT_GE(i, 0);
        EXPECT_STREQ(rig.global.GetClassRegistry().At(i).name->ToCStr(), "Widget");

        EXPECT_EQ(rig.global.UnregisterClass(rig.st, rig.Name("WIDGET")), insensitive);
        EXPECT_TRUE(rig.global.UnregisterClass(rig.st, rig.Name("Widget")) || insensitive);
        EXPECT_EQ(CountOf(first), 1u);
        ReleaseObject(first);
        ReleaseObject(second);
    }
}

// One prototype per class id: a second one replaces and releases the first, which stops
// answering. The hash of an id is 5381, then x 65599 plus each byte from the most significant.
TEST(AS2PrototypeTable, OnePrototypePerClassId) {
    uint64_t expected = 5381;
    for (uint64_t byte : {0x12u, 0x34u, 0x56u, 0x78u})
        expected = expected * 65599 + byte;
    EXPECT_EQ(PrototypeTraits::HashId(0x12345678), expected);
    uint64_t negative = 5381;
    for (uint64_t byte : {0xFFu, 0xFFu, 0xFFu, 0xFEu})
        negative = negative * 65599 + byte;
    EXPECT_EQ(PrototypeTraits::HashId(-2), negative);

    Rig rig;
    Object* old = rig.NewObject();
    Object* fresh = rig.NewObject();
    AddRefObject(old); // the test keeps its own count; AddPrototype takes the other
    ASSERT_TRUE(rig.global.AddPrototype(8, old));
    EXPECT_EQ(CountOf(old), 2u);
    EXPECT_EQ(rig.global.FindPrototype(8), old);
    ASSERT_TRUE(rig.global.AddPrototype(8, fresh));
    EXPECT_EQ(rig.global.FindPrototype(8), fresh);
    EXPECT_EQ(CountOf(old), 1u);
    EXPECT_EQ(rig.global.GetPrototypeTable().GetCount(), 1u);
    EXPECT_EQ(rig.global.FindPrototype(9), nullptr);
    ReleaseObject(old);
    EXPECT_EQ(rig.LiveObjects(), 1);
    ASSERT_TRUE(rig.global.GetPrototypeTable().SetCapacity(&rig.heap, 0)); // destroys: releases
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Destroying a member table leaves objects to the collector but releases the rest.
TEST(AS2MemberTable, DestroyLeavesObjectsToTheCollector) {
    Rig rig;
    Object* member = rig.NewObject();
    RIr::ASString text = rig.Name("text");
    int32_t textCount = text.GetEntry()->refCount;
    MemberTable table;
    ASSERT_TRUE(table.Add(&rig.heap, rig.Name("o").GetEntry(), Rig::Obj(member), 0));
    ASSERT_TRUE(table.Add(&rig.heap, rig.Name("s").GetEntry(), Value::String(text.GetEntry()), 0));
    EXPECT_EQ(CountOf(member), 2u);
    EXPECT_EQ(text.GetEntry()->refCount, textCount + 1);
    table.Destroy();
    EXPECT_EQ(CountOf(member), 2u);
    EXPECT_EQ(text.GetEntry()->refCount, textCount);
    ReleaseObject(member); // the table's count, which its owner's collection would have dropped
    ReleaseObject(member);
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Setting a present member stores the name given, assigns the value and copies the flags.
TEST(AS2MemberTable, SetReplacesNameValueAndFlags) {
    Rig rig;
    MemberTable table;
    Value member(1.0);
    member.SetMemberFlags(Value::kDontEnum);
    ASSERT_TRUE(table.Set(&rig.heap, rig.Name("a").GetEntry(), member));
    Value next = rig.Str("two");
    next.SetMemberFlags(Value::kReadOnly);
    ASSERT_TRUE(table.Set(&rig.heap, rig.Name("a").GetEntry(), next));
    EXPECT_EQ(table.GetCount(), 1u);
    const MemberEntry& e = table.At(table.FindName(rig.Name("a").GetEntry(), true));
    EXPECT_EQ(e.value.GetKind(), Value::kString);
    EXPECT_EQ(e.value.GetMemberFlags(), Value::kReadOnly);
    table.Destroy();
}

// A local variable set again keeps its name entry and takes only the value.
TEST(AS2LocalVariableTable, SetKeepsTheStoredName) {
    Rig rig;
    LocalVariableTable vars;
    ASSERT_TRUE(vars.Set(&rig.heap, rig.Name("Count").GetEntry(), Rig::Num(1), false));
    ASSERT_TRUE(vars.Set(&rig.heap, rig.Name("count").GetEntry(), Rig::Num(2), false));
    ASSERT_TRUE(vars.Set(&rig.heap, rig.Name("count").GetEntry(), Rig::Num(3), true));
    EXPECT_EQ(vars.GetCount(), 2u);
    const MemberEntry& e = vars.At(vars.FindName(rig.Name("Count").GetEntry(), true));
    EXPECT_STREQ(e.name->ToCStr(), "Count");
    EXPECT_EQ(e.value.GetNumber(), 2);
    vars.Destroy();
}

// The shared-object cache and the external callbacks release what they hold when destroyed.
TEST(AS2NameTables, CacheAndCallbacksReleaseOnDestroy) {
    Rig rig;
    Object* shared = rig.NewObject();
    Object* instance = rig.NewObject();
    Object* method = rig.NewFunction();
    SharedObjectCache cache;
    ASSERT_TRUE(cache.Set(&rig.heap, rig.Name("/path:name").GetEntry(), shared));
    ExternalCallbackTable callbacks;
    ExternalCallback callback;
    callback.instance = instance;
    callback.method = FunctionRef(method);
    ASSERT_TRUE(callbacks.Set(&rig.heap, rig.Name("call").GetEntry(), callback));
    ASSERT_TRUE(callbacks.Set(&rig.heap, rig.Name("call").GetEntry(), callback));
    callback.instance = nullptr;
    callback.method.Release();
    EXPECT_EQ(CountOf(shared), 2u);
    EXPECT_EQ(CountOf(instance), 2u);
    EXPECT_EQ(CountOf(method), 2u);
    for (Object* o : {shared, instance, method})
        ReleaseObject(o);
    EXPECT_EQ(rig.LiveObjects(), 3);
    cache.Destroy();
    callbacks.Destroy();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// 64-bit keys are their own hash.
TEST(AS2ObjectPointerMap, SetGetRemove) {
    ObjectPointerMap map;
    for (uint64_t k = 0; k < 40; ++k)
        ASSERT_TRUE(map.Set(nullptr, k << 4, k));
    EXPECT_EQ(map.GetCapacity(), 64u);
    ASSERT_NE(map.Get(5 << 4), nullptr);
    EXPECT_EQ(*map.Get(5 << 4), 5u);
    EXPECT_TRUE(map.Remove(5 << 4));
    EXPECT_FALSE(map.Remove(5 << 4));
    EXPECT_EQ(map.Get(5 << 4), nullptr);
    map.Destroy();
}
