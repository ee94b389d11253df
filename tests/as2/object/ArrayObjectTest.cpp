// The script-2 Array: the element buffer and its growth rule, "length" and index names by
// version, enumeration, the joined text with its recursion guard, listener removal, and the
// limits on lengths and indices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as2/object/ArrayObject.h"
#include "as2/support/AS2Rig.h"
#include "rir/string/ASStringEntry.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::Counted;
using Rediduduv::AS2::Test::Rig;

namespace {

using RigArray = Counted<ArrayObject>;

RigArray* NewArray(Rig& rig) {
    return rig.Make<RigArray>(&rig.heap);
}

// The elements as texts: "-" for a hole.
std::string Elements(Rig& rig, ArrayObject* a) {
    std::string s;
    for (int32_t i = 0; i < a->GetLength(); ++i) {
        if (i)
            s += ',';
        const Value* v = a->GetElement(i);
        s += v ? v->ToString(&rig.env).GetEntry()->ToCStr() : "-";
    }
    return s;
}

struct NameRecorder : MemberVisitor {
    std::vector<std::string> names;
    void Visit(const RIr::ASString& name, const Value&, uint8_t) override {
        names.push_back(name.GetEntry()->ToCStr());
    }
};

} // namespace

TEST(AS2Array, BufferOperations) {
    Rig rig;
    RigArray* a = NewArray(rig);
    for (const char* s : {"a", "b", "c", "d"})
        ASSERT_TRUE(a->PushBack(rig.Str(s)));
    EXPECT_EQ(a->GetCapacity(), 4u); // 1 + 1/4 rounded up to 4
    a->RemoveElements(1, 2);
    EXPECT_EQ(Elements(rig, a), "a,d");
    a->RemoveElements(1, 100); // clamped to the array
    EXPECT_EQ(Elements(rig, a), "a");
    a->RemoveElements(5, 1);
    a->RemoveElements(-1, 1);
    EXPECT_EQ(Elements(rig, a), "a");
    a->RemoveFirstElement();
    EXPECT_EQ(a->GetLength(), 0);
    EXPECT_EQ(a->GetCapacity(), 0u);
    a->RemoveFirstElement(); // empty: nothing

    // 10 elements each holding an object: resizing to 3 frees 7 values, back to 10 gives holes.
    std::vector<Object*> held;
    for (int i = 0; i < 10; ++i) {
        Object* o = rig.NewObject();
        ASSERT_TRUE(a->PushBack(Rig::Obj(o)));
        ReleaseObject(o);
    }
    int liveBefore = rig.LiveObjects();
    ASSERT_TRUE(a->Resize(3));
    EXPECT_EQ(rig.LiveObjects(), liveBefore - 7);
    ASSERT_TRUE(a->Resize(10));
    EXPECT_EQ(Elements(rig, a).substr(Elements(rig, a).size() - 13), "-,-,-,-,-,-,-");
    a->SetElement(10, Rig::Num(1)); // past the end: ignored
    EXPECT_EQ(a->GetLength(), 10);
    a->SetElement(4, Rig::Num(7));
    EXPECT_EQ(a->GetElement(4)->GetNumber(), 7);
    ASSERT_TRUE(a->Resize(-1));
    EXPECT_EQ(a->GetLength(), 0);

    // The growth rule: count + count/4 in multiples of 4, given back below half.
    struct Step {
        int32_t n;
        size_t capacity;
    } steps[] = {{5, 8}, {100, 128}, {90, 128}, {40, 40}, {41, 52}, {0, 0}};
    for (const Step& s : steps) {
        ASSERT_TRUE(a->Resize(s.n));
        EXPECT_EQ(a->GetCapacity(), s.capacity) << s.n;
    }
    ReleaseObject(a);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

TEST(AS2Array, LengthAndIndexNamesByVersion) {
    Rig rig(6);
    RigArray* a = NewArray(rig);
    // SWF 6: "LENGTH" is length.
    EXPECT_TRUE(a->SetMember(&rig.env, rig.Name("LENGTH"), Rig::Num(2), 0));
    EXPECT_EQ(a->GetLength(), 2);
    rig.SetVersion(7);
    EXPECT_TRUE(a->SetMember(&rig.env, rig.Name("LENGTH"), Rig::Num(5), 0));
    EXPECT_EQ(a->GetLength(), 2);
    EXPECT_EQ(rig.Get(a, "LENGTH").GetNumber(), 5);

    ASSERT_TRUE(a->Resize(0));
    EXPECT_TRUE(a->SetMember(&rig.env, rig.Name("3"), rig.Str("x"), 0));
    EXPECT_EQ(Elements(rig, a), "-,-,-,x");
    EXPECT_EQ(rig.Get(a, "length").GetInteger(), 4);
    EXPECT_TRUE(a->HasMember(rig.st, rig.Name("3"), false));
    EXPECT_FALSE(a->HasMember(rig.st, rig.Name("0"), false));
    EXPECT_TRUE(a->SetMember(&rig.env, rig.Name(""), rig.Str("first"), 0));
    EXPECT_EQ(Elements(rig, a), "first,-,-,x");
    EXPECT_EQ(a->GetMembers().GetCount(), 1u); // only LENGTH: elements are no members

    EXPECT_TRUE(a->SetMember(&rig.env, rig.Name("length"), Rig::Num(-5), 0));
    EXPECT_EQ(a->GetLength(), 0);
    EXPECT_TRUE(a->SetMember(&rig.env, rig.Name("length"), rig.Str("abc"), 0));
    EXPECT_EQ(a->GetLength(), 0);
    Value length = rig.Get(a, "length");
    ASSERT_EQ(length.GetKind(), Value::kString);
    EXPECT_STREQ(length.GetStringEntry()->ToCStr(), "abc");
    // An element store clears the length-set state: length is the count again.
    EXPECT_TRUE(a->SetMember(&rig.env, rig.Name("1"), Rig::Num(1), 0));
    EXPECT_EQ(rig.Get(a, "length").GetInteger(), 2);

    // Deleting an index makes the element undefined and keeps the count; "1x" is refused.
    EXPECT_TRUE(a->HasMember(rig.st, rig.Name("1"), false));
    EXPECT_FALSE(a->DeleteMember(rig.st, rig.Name("1x")));
    EXPECT_TRUE(a->DeleteMember(rig.st, rig.Name("1")));
    EXPECT_TRUE(a->DeleteMember(rig.st, rig.Name("7"))); // past the end: nothing changes
    EXPECT_EQ(Elements(rig, a), "-,undefined");
    EXPECT_FALSE(a->HasMember(rig.st, rig.Name("1"), false));
    EXPECT_TRUE(a->HasMember(rig.st, rig.Name("length"), false));

    // Index reads answer past the end too (undefined); the empty name is element 0.
    a->SetElement(0, Rig::Num(8));
    Value v = Rig::Num(1);
    EXPECT_TRUE(a->GetMemberRaw(rig.st, rig.Name("5"), &v));
    EXPECT_TRUE(v.IsUndefined());
    EXPECT_TRUE(a->HasMember(rig.st, rig.Name(""), false));
    EXPECT_EQ(rig.Get(a, "").GetNumber(), 8);
    a->SetElement(0, Value::Null());
    EXPECT_FALSE(a->HasMember(rig.st, rig.Name("0"), false));
    ReleaseObject(a);
}

// Lengths and indices past the limit are refused with a script error and change nothing; so
// does a buffer the heap refuses.
TEST(AS2Array, HostileLengthsAndIndices) {
    Rig rig;
    RigArray* a = NewArray(rig);
    ASSERT_TRUE(a->PushBack(Rig::Num(1)));
    struct Case {
        const char* name;
        Value value;
    } cases[] = {
        {"length", Rig::Num(2147483647)},
        {"length", Rig::Num(ArrayObject::kMaxLength + 1.0)},
        {"99999999999", Rig::Num(1)},
        {"16777216", Rig::Num(1)},
    };
    for (const Case& c : cases) {
        size_t before = rig.Messages().size();
        EXPECT_FALSE(a->SetMember(&rig.env, rig.Name(c.name), c.value, 0)) << c.name;
        EXPECT_EQ(Elements(rig, a), "1") << c.name;
        EXPECT_FALSE(a->IsLengthSet());
        EXPECT_EQ(rig.Messages().size(), before + 1) << c.name;
    }
    EXPECT_EQ(a->GetMembers().GetCount(), 0u);
    rig.heap.RefuseAfter(0);
    EXPECT_FALSE(a->SetMember(&rig.env, rig.Name("1000"), Rig::Num(1), 0));
    EXPECT_FALSE(a->SetMember(&rig.env, rig.Name("length"), Rig::Num(1000), 0));
    rig.heap.Allow();
    EXPECT_EQ(Elements(rig, a), "1");
    EXPECT_EQ(a->GetCapacity(), 4u);
    // A full buffer that cannot grow refuses appends.
    ASSERT_TRUE(a->Resize(4));
    rig.heap.RefuseAfter(0);
    EXPECT_FALSE(a->PushBackHole());
    EXPECT_FALSE(a->PushBack(Rig::Num(2)));
    rig.heap.Allow();
    EXPECT_EQ(Elements(rig, a), "1,-,-,-");
    ReleaseObject(a);
}

TEST(AS2Array, VisitsMembersThenElements) {
    Rig rig;
    RigArray* a = NewArray(rig);
    ASSERT_TRUE(rig.Set(a, "m", Rig::Num(1)));
    ASSERT_TRUE(rig.Set(a, "hidden", Rig::Num(1), Value::kDontEnum));
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(a->PushBack(Rig::Num(i)));
    a->DeleteMember(rig.st, rig.Name("2")); // undefined, still an element
    a->Resize(12);                           // a hole: not visited
    NameRecorder r;
    a->VisitMembers(rig.st, &r, 0, nullptr);
    EXPECT_EQ(r.names, (std::vector<std::string>{"m", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    // "0" to "7" are the built-in entries.
    ReleaseObject(a);
}

// The text joins the elements; an array holding itself stops at the guard with the exact message.
TEST(AS2Array, TextJoinsAndStopsOnItself) {
    Rig rig;
    RigArray* a = NewArray(rig);
    ASSERT_TRUE(a->PushBack(Rig::Num(1)));
    ASSERT_TRUE(a->PushBackHole());
    ASSERT_TRUE(a->PushBack(rig.Str("x")));
    EXPECT_STREQ(a->GetTextValue(&rig.env), "1,undefined,x");
    EXPECT_EQ(Rig::Obj(a).ToString(&rig.env).GetEntry()->ToCStr(), std::string("1,undefined,x"));

    ASSERT_TRUE(a->Resize(1));
    ASSERT_TRUE(a->PushBack(Rig::Obj(a)));
    std::string text = a->GetTextValue(&rig.env);
    // 255 levels each add "1,"; the innermost answers the empty text.
    std::string expected;
    for (int i = 0; i < 255; ++i)
        expected += "1,";
    EXPECT_EQ(text, expected);
    auto messages = rig.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "256 levels of recursion is reached\n");
    ReleaseObject(a);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// The sort helpers: shared pointers handed back, an independent copy, a deep copy.
TEST(AS2Array, CopiesAndSharedPointers) {
    Rig rig;
    RigArray* a = NewArray(rig);
    for (const char* s : {"b", "a"})
        ASSERT_TRUE(a->PushBack(rig.Str(s)));
    ASSERT_TRUE(a->PushBackHole());
    RigArray* b = NewArray(rig);
    ASSERT_TRUE(b->SetElementPointers(*a));
    EXPECT_EQ(b->GetElement(0), a->GetElement(0));
    b->ForgetElements();
    EXPECT_EQ(b->GetLength(), 0);
    EXPECT_EQ(Elements(rig, a), "b,a,-");

    ASSERT_TRUE(b->SetElementPointers(*a));
    b->CloneElementValues(&rig.heap);
    EXPECT_NE(b->GetElement(0), a->GetElement(0));
    b->SetElement(0, rig.Str("z"));
    EXPECT_EQ(Elements(rig, a), "b,a,-");
    EXPECT_EQ(Elements(rig, b), "z,a,-");

    RigArray* c = NewArray(rig);
    ASSERT_TRUE(c->CopyElements(&rig.heap, *a));
    EXPECT_EQ(Elements(rig, c), "b,a,-");
    EXPECT_NE(c->GetElement(1), a->GetElement(1));
    ReleaseObject(a);
    ReleaseObject(b);
    ReleaseObject(c);
}

// The later of two occurrences goes first; "_listeners" that is no Array answers false.
TEST(AS2Array, RemoveListenerLaterFirst) {
    Rig rig;
    Object* broadcaster = rig.NewObject();
    Object* listener = rig.NewObject();
    Object* other = rig.NewObject();
    RigArray* listeners = NewArray(rig);
    for (Object* o : {listener, other, listener})
        ASSERT_TRUE(listeners->PushBack(Rig::Obj(o)));
    EXPECT_FALSE(RemoveListener(&rig.env, broadcaster, listener));
    ASSERT_TRUE(rig.Set(broadcaster, "_listeners", Rig::Obj(listeners)));
    EXPECT_TRUE(RemoveListener(&rig.env, broadcaster, listener));
    ASSERT_EQ(listeners->GetLength(), 2);
    EXPECT_EQ(listeners->GetElement(0)->GetObject(), listener);
    EXPECT_EQ(listeners->GetElement(1)->GetObject(), other);
    EXPECT_TRUE(RemoveListener(&rig.env, broadcaster, listener));
    EXPECT_FALSE(RemoveListener(&rig.env, broadcaster, listener));
    EXPECT_EQ(listeners->GetLength(), 1);
    EXPECT_FALSE(RemoveListener(&rig.env, broadcaster, nullptr));
    ASSERT_TRUE(rig.Set(broadcaster, "_listeners", Rig::Num(1)));
    EXPECT_FALSE(RemoveListener(&rig.env, broadcaster, other));
    for (Object* o : {broadcaster, listener, other, static_cast<Object*>(listeners)})
        ReleaseObject(o);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}
