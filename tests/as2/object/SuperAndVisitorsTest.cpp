// The super object's forwarding, the path tokenizer, and the shared member walks (shared-object
// size and writing, LoadVars text) on plain objects.
#include <gtest/gtest.h>

#include <algorithm>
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

// Every writer call as one line: "open o", "array a", "add n 0.100000 5", "close", "end array".
class SharedDataWriterLog : public SharedObjectReader {
public:
    void BeginData() override { lines.push_back("begin"); }
    void OpenObject(const String& name) override { lines.push_back(std::string("open ") + name.ToCStr()); }
    void OpenArray(const String& name) override { lines.push_back(std::string("array ") + name.ToCStr()); }
    void AddValue(const String& name, const String& text, int32_t type) override {
        lines.push_back(std::string("add ") + name.ToCStr() + " " + text.ToCStr() + " " +
                        std::to_string(type));
    }
    void CloseObject() override { lines.push_back("close"); }
    void CloseArray() override { lines.push_back("end array"); }
    void EndData() override { lines.push_back("end"); }

    std::vector<std::string> lines;
};

// A chain of n objects, each holding the next as "c"; the last holds n = 1.
Object* NewNestedChain(Rig& rig, int n) {
    Object* head = rig.NewObject();
    Object* link = head;
    for (int i = 1; i < n; ++i) {
        Object* next = rig.NewObject();
        EXPECT_TRUE(rig.Set(link, "c", Rig::Obj(next)));
        ReleaseObject(next);
        link = next;
    }
    EXPECT_TRUE(rig.Set(link, "n", Rig::Num(1)));
    return head;
}

size_t LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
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

    // Flags, raw stores, finds and walks reach the prototype too; the constructor is the saved one.
    EXPECT_TRUE(super->SetMemberFlags(rig.st, rig.Name("v"), Value::kReadOnly));
    EXPECT_FALSE(super->SetMember(&rig.env, rig.Name("v"), Rig::Num(9), 0));
    EXPECT_TRUE(super->SetMemberRaw(rig.st, rig.Name("v"), Rig::Num(6), 0));
    Value found;
    ASSERT_TRUE(super->FindMember(rig.st, rig.Name("v"), &found));
    EXPECT_EQ(found.GetNumber(), 6);
    EXPECT_EQ(found.GetMemberFlags(), Value::kReadOnly);
    EXPECT_EQ(rig.Get(self, "v").GetNumber(), 4);
    struct Names : MemberVisitor {
        std::vector<std::string> seen;
        void Visit(const RIr::ASString& name, const Value&, uint8_t) override {
            seen.push_back(name.GetEntry()->ToCStr());
        }
    } names;
    super->VisitMembers(rig.st, &names, 0, nullptr);
    std::sort(names.seen.begin(), names.seen.end());
    EXPECT_EQ(names.seen, (std::vector<std::string>{"m", "v"}));
    EXPECT_TRUE(super->GetConstructor(rig.st).IsEmpty());
    auto* ctor = new (&rig.heap) NativeFunctionObject(&rig.collector, RecordSuperThis);
    auto* super2 = new (&rig.heap) SuperObject(&rig.collector, proto, self, FunctionRef(ctor));
    EXPECT_EQ(super2->GetConstructor(rig.st).function, ctor);
    ReleaseObject(super2);
    ReleaseObject(ctor);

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

// Nesting deeper than the limit is neither counted nor written; shallower chains are whole.
TEST(AS2MemberVisitors, DeepDataStopsAtTheDepthLimit) {
    Rig rig;
    Object* shallow = NewNestedChain(rig, 10);
    Object* deep = NewNestedChain(rig, int(kMaxSharedDataDepth) + 44);
    {
        SharedObjectSizeVisitor size(&rig.env);
        size.VisitObject(shallow);
        EXPECT_EQ(size.GetSize(), 9u + 1 + 4); // nine "c", then n
    }
    {
        SharedObjectSizeVisitor size(&rig.env);
        size.VisitObject(deep);
        EXPECT_EQ(size.GetSize(), uint64_t(kMaxSharedDataDepth)); // one "c" per level counted
    }
    SharedDataWriterLog writer;
    {
        SharedObjectWriteVisitor write(&rig.env, &writer);
        write.VisitObject(deep);
    }
    // The data object is the first level; each further level is one open and one close.
    EXPECT_EQ(LinesStartingWith(writer.lines, "open c"), size_t(kMaxSharedDataDepth) - 1);
    EXPECT_EQ(LinesStartingWith(writer.lines, "close"), size_t(kMaxSharedDataDepth) - 1);
    EXPECT_EQ(LinesStartingWith(writer.lines, "add"), 0u);
    ReleaseObject(deep);
    ReleaseObject(shallow);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Each value kind as its typed text; numbers in the fixed form with six decimals; objects and
// arrays between their open and close; an object met twice is written once.
TEST(AS2MemberVisitors, SharedObjectWriterTypesAndNesting) {
    Rig rig;
    Object* data = rig.NewObject();
    Object* fn = rig.NewFunction();
    ASSERT_TRUE(rig.Set(data, "n", Rig::Num(0.1)));
    ASSERT_TRUE(rig.Set(data, "m", Rig::Num(1e-7)));
    ASSERT_TRUE(rig.Set(data, "i", Value::Integer(-3)));
    ASSERT_TRUE(rig.Set(data, "t", Value::Boolean(true)));
    ASSERT_TRUE(rig.Set(data, "s", rig.Str("a b")));
    ASSERT_TRUE(rig.Set(data, "u", Value()));
    ASSERT_TRUE(rig.Set(data, "z", Value::Null()));
    ASSERT_TRUE(rig.Set(data, "f", Rig::Obj(fn)));                  // not data: nothing written
    ASSERT_TRUE(rig.Set(data, "h", Rig::Num(2), Value::kDontEnum)); // not enumerated: skipped
    const std::vector<std::string> scalars = {
        "add n 0.100000 5", "add m 0.000000 5", "add i -3.000000 5", "add t true 2",
        "add s a b 6",      "add u  0",         "add z  1",
    };
    {
        SharedDataWriterLog writer;
        SharedObjectWriteVisitor write(&rig.env, &writer);
        write.VisitObject(data);
        std::vector<std::string> got = writer.lines;
        std::vector<std::string> want = scalars;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }

    // One nested object (holding the data itself and the array), and an array with a hole;
    // the array is also a member of the data, but only the first name met writes it.
    Object* data2 = rig.NewObject();
    Object* inner = rig.NewObject();
    auto* list = rig.Make<AS2::Test::Counted<ArrayObject>>(&rig.heap);
    ASSERT_TRUE(list->PushBack(Rig::Num(1)));
    ASSERT_TRUE(list->PushBackHole());
    ASSERT_TRUE(list->PushBack(rig.Str("x")));
    ASSERT_TRUE(rig.Set(inner, "up", Rig::Obj(data2)));
    ASSERT_TRUE(rig.Set(data2, "in", Rig::Obj(inner)));
    {
        SharedDataWriterLog writer;
        SharedObjectWriteVisitor write(&rig.env, &writer);
        write.VisitObject(data2);
        EXPECT_EQ(writer.lines, (std::vector<std::string>{"open in", "close"}));
    }
    ASSERT_TRUE(rig.Set(inner, "up", Rig::Obj(list)));
    {
        SharedDataWriterLog writer;
        SharedObjectWriteVisitor write(&rig.env, &writer);
        write.VisitObject(data2);
        EXPECT_EQ(writer.lines, (std::vector<std::string>{"open in", "array up", "add 0 1.000000 5",
                                                          "add 2 x 6", "end array", "close"}));
    }
    ASSERT_TRUE(rig.Set(list, "me", Rig::Obj(list)));
    ASSERT_TRUE(rig.Set(data2, "again", Rig::Obj(list)));
    {
        SharedDataWriterLog writer;
        SharedObjectWriteVisitor write(&rig.env, &writer);
        write.VisitObject(data2);
        // Whichever name the member table yields first writes the array; the other writes nothing.
        EXPECT_EQ(LinesStartingWith(writer.lines, "array"), 1u);
        EXPECT_EQ(LinesStartingWith(writer.lines, "end array"), 1u);
        EXPECT_EQ(LinesStartingWith(writer.lines, "add 0 1.000000 5"), 1u);
        EXPECT_EQ(LinesStartingWith(writer.lines, "array me"), 0u);
    }

    {
        SharedObjectWriteVisitor write(&rig.env, nullptr); // no writer: nothing happens
        write.VisitObject(data2);
        data2->VisitMembers(rig.st, &write, 0, nullptr);
    }

    ReleaseObject(list);
    ReleaseObject(inner);
    ReleaseObject(data2);
    ReleaseObject(fn);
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
