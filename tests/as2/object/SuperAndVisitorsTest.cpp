// The super object's forwarding, the path tokenizer, and the shared member walks (shared-object
// size, LoadVars text) on plain objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "as2/call/PathTokenizer.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/MemberVisitors.h"
#include "as2/object/SuperObject.h"
#include "as2/support/AS2Rig.h"
#include "rir/string/ASStringEntry.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::Rig;

namespace {

void RecordSuperThis(const FnCall& call) {
    call.result->SetObject(call.thisObject ? Object::FromInterface(call.thisObject) : nullptr);
}

} // namespace

// Reads and stores through the super object reach the prototype; a native called through it
// runs with the saved this.
TEST(AS2Super, ForwardsToThePrototypeAndCallsWithTheSavedThis) {
    Rig rig;
    Object* proto = rig.NewObject();
    Object* self = rig.NewObject();
    auto* method = new (&rig.heap) NativeFunctionObject(&rig.collector, RecordSuperThis);
    ASSERT_TRUE(rig.Set(proto, "m", Rig::Obj(method)));
    ASSERT_TRUE(rig.Set(proto, "v", Rig::Num(3)));
    ASSERT_TRUE(rig.Set(self, "v", Rig::Num(4)));
    auto* super = new (&rig.heap) SuperObject(&rig.collector, proto, self, FunctionRef());
    EXPECT_TRUE(super->IsSuper());
    EXPECT_EQ(rig.Get(super, "v").GetNumber(), 3);
    EXPECT_TRUE(super->HasMember(rig.st, rig.Name("m"), false));

    Value result = rig.Call(Rig::Obj(super), "m");
    EXPECT_EQ(result.GetObject(), self);

    EXPECT_TRUE(super->SetMember(&rig.env, rig.Name("w"), Rig::Num(5), 0));
    EXPECT_EQ(rig.Get(proto, "w").GetNumber(), 5);
    EXPECT_TRUE(super->DeleteMember(rig.st, rig.Name("w")));
    EXPECT_FALSE(proto->HasMember(rig.st, rig.Name("w"), false));

    result.Release();
    ReleaseObject(super);
    ReleaseObject(method);
    ReleaseObject(self);
    ReleaseObject(proto);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

TEST(AS2PathTokenizer, ElementsAndDelimiters) {
    Rig rig;
    struct Step {
        std::string element;
        char delimiter;
    };
    struct Case {
        const char* path;
        const char* set;
        std::vector<Step> steps;
    } cases[] = {
        {"a/b", ":./", {{"a", '/'}, {"b", 0}}},
        {"/x", ":/", {{"", '/'}, {"x", 0}}},
        {"a.b:c", ":./", {{"a", '.'}, {"b", ':'}, {"c", 0}}},
        {"a.b", ":/", {{"a.b", 0}}},
        {"", ":/", {}},
    };
    for (const Case& c : cases) {
        PathTokenizer t(rig.pool, c.path, c.path + std::strlen(c.path), c.set);
        for (const Step& s : c.steps) {
            char d = 'z';
            ASSERT_TRUE(t.Next(&d)) << c.path;
            EXPECT_EQ(std::string(t.GetElement().GetEntry()->ToCStr()), s.element) << c.path;
            EXPECT_EQ(d, s.delimiter) << c.path;
        }
        char d = 'z';
        EXPECT_FALSE(t.Next(&d)) << c.path;
    }
}

TEST(AS2MemberVisitors, SharedObjectSizeCountsEachObjectOnce) {
    Rig rig;
    Object* data = rig.NewObject();
    ASSERT_TRUE(rig.Set(data, "ab", Rig::Num(1)));
    ASSERT_TRUE(rig.Set(data, "s", rig.Str("xyz")));
    {
        SharedObjectSizeVisitor size(&rig.env);
        size.VisitObject(data);
        EXPECT_EQ(size.GetSize(), 2u + 4 + 1 + 3);
    }
    ASSERT_TRUE(rig.Set(data, "b", Value::Boolean(true)));
    ASSERT_TRUE(rig.Set(data, "hidden", Rig::Num(1), Value::kDontEnum));
    // Data holding itself, directly and through a nested object and an array.
    Object* inner = rig.NewObject();
    ASSERT_TRUE(rig.Set(inner, "up", Rig::Obj(data)));
    ASSERT_TRUE(rig.Set(inner, "n", Rig::Num(2)));
    ASSERT_TRUE(rig.Set(data, "me", Rig::Obj(data)));
    ASSERT_TRUE(rig.Set(data, "in", Rig::Obj(inner)));
    auto* list = rig.Make<AS2::Test::Counted<ArrayObject>>(&rig.heap);
    ASSERT_TRUE(list->PushBack(Rig::Obj(data)));
    ASSERT_TRUE(list->PushBack(Rig::Num(1)));
    ASSERT_TRUE(rig.Set(data, "list", Rig::Obj(list)));
    {
        SharedObjectSizeVisitor size(&rig.env);
        size.VisitObject(data);
        // ab 2+4, s 1+3, b 1, me 2, in 2 + (up 2, n 1+4), list 4 + ("0" 1, "1" 1+4)
        EXPECT_EQ(size.GetSize(), 6u + 4 + 1 + 2 + 2 + 2 + 5 + 4 + 1 + 5);
    }
    ReleaseObject(list);
    ReleaseObject(inner);
    ReleaseObject(data);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

TEST(AS2MemberVisitors, LoadVarsText) {
    Rig rig;
    Object* vars = rig.NewObject();
    {
        LoadVarsEncodeVisitor encode(&rig.env);
        vars->VisitMembers(rig.st, &encode, 0, nullptr);
        EXPECT_EQ(std::string(encode.GetText().ToCStr()), "");
    }
    ASSERT_TRUE(rig.Set(vars, "a", Rig::Num(1)));
    ASSERT_TRUE(rig.Set(vars, "b c", rig.Str("x&y")));
    LoadVarsEncodeVisitor encode(&rig.env);
    vars->VisitMembers(rig.st, &encode, 0, nullptr);
    std::string text = encode.GetText().ToCStr();
    // Member-table order is the hash order: check both pairs, each once.
    EXPECT_EQ(text.size(), std::string("a=1&b%20c=x%26y&").size());
    EXPECT_NE(text.find("a=1&"), std::string::npos);
    EXPECT_NE(text.find("b%20c=x%26y&"), std::string::npos);
    ReleaseObject(vars);
}
