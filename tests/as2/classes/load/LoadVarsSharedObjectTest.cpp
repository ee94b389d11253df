// LoadVars and SharedObject in a played script-2 movie: LoadVars' text form both ways, its byte
// counts, loads through the movie's queue (into a LoadVars object and into a clip) and the
// methods that only say they are not built; SharedObject's names, cache, flush and clear texts,
// sizes and data that refers to itself, all through a fake shared-object manager that keeps what
// is written in memory and replays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "as2/classes/load/LoadVarsClass.h"
#include "as2/classes/load/SharedObjectClass.h"
#include "as2/object/ArrayObject.h"
#include "as2/support/AS2LoadFixture.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

// What a visitor is told, one line per call ("Add n 0.000000 5", "PushObject o", "Pop").
struct StoredCall {
    // One of "PushObject", "PushArray", "Add", "PopObject" or "PopArray". The replay takes
    // anything it does not recognise as "PopArray".
    std::string op;
    std::string name;
    std::string text;
    int32_t type = 0;
};

// Turns the visitor calls into entries of a list owned by the manager. The entries go in as the
// calls arrive, so End has nothing left to do.
class RecordingWriter final : public SharedObjectVisitor {
public:
    explicit RecordingWriter(std::vector<StoredCall>* out) : out_(out) {}
    // Clearing here makes each write replace the previous one, and a write without members leaves
    // the list empty.
    void Begin() override { out_->clear(); }
    void PushObject(const String& name) override { out_->push_back({"PushObject", name.ToCStr(), "", 0}); }
    void PushArray(const String& name) override { out_->push_back({"PushArray", name.ToCStr(), "", 0}); }
    void AddProperty(const String& name, const String& text, int32_t type) override {
        out_->push_back({"Add", name.ToCStr(), text.ToCStr(), type});
    }
    void PopObject() override { out_->push_back({"PopObject", "", "", 0}); }
    void PopArray() override { out_->push_back({"PopArray", "", "", 0}); }
    void End() override {}

private:
    // Points at a value inside the manager's map. std::map keeps its elements in place when others
    // are added, so the pointer stays good while the entry exists.
    std::vector<StoredCall>* out_;
};

// Keeps each written object by "path:name" and replays it; refuses nothing.
class FakeSharedObjectManager final : public SharedObjectManager {
public:
    // A name not stored before gets an empty entry from the map, so its replay is Begin and End
    // alone and still counts as a success.
    bool LoadSharedObject(const String& name, const String& localPath, SharedObjectVisitor* visitor,
                          RIr::FileOpenerBase* opener) override {
        (void)opener;
        // Counts the loads that get as far as the manager, which is how the tests tell a cached or
        // refused object from one that was read.
        ++loads;
        const std::vector<StoredCall>& calls = stored[Key(name, localPath)];
        visitor->Begin();
        for (const StoredCall& c : calls) {
            if (c.op == "PushObject")
                visitor->PushObject(String(c.name.c_str()));
            else if (c.op == "PushArray")
                visitor->PushArray(String(c.name.c_str()));
            else if (c.op == "Add")
                visitor->AddProperty(String(c.name.c_str()), String(c.text.c_str()), c.type);
            else if (c.op == "PopObject")
                visitor->PopObject();
            else
                visitor->PopArray();
        }
        visitor->End();
        return true;
    }
    SharedObjectVisitor* OpenWriter(const String& name, const String& localPath,
                                    RIr::FileOpenerBase* opener) override {
        (void)opener;
        ++writes;
        // Opening the writer may create the entry but does not empty it. Old content goes when the
        // writer's Begin is called.
        return new RecordingWriter(&stored[Key(name, localPath)]);
    }
    // The path comes first, so "save" without a path is kept under ":save" and "nested" under "/n"
    // as "/n:nested".
    static std::string Key(const String& name, const String& localPath) {
        return std::string(localPath.ToCStr()) + ":" + name.ToCStr();
    }
    std::map<std::string, std::vector<StoredCall>> stored;
    int loads = 0;
    int writes = 0;
};

// An entry becomes for example "Add x true 2". The text is written even when empty, so a null
// member reads "Add none  1" with two spaces, while pops carry neither name nor text.
std::vector<std::string> Lines(const std::vector<StoredCall>& calls) {
    std::vector<std::string> out;
    for (const StoredCall& c : calls) {
        std::string line = c.op;
        if (!c.name.empty())
            line += " " + c.name;
        if (c.op == "Add")
            line += " " + c.text + " " + std::to_string(c.type);
        out.push_back(line);
    }
    return out;
}

// The top-level members of a stored object, each object or array with its members as one item
// ("PushArray list|Add 0 1.000000 5|...|PopArray"), sorted: members come in the member table's
// order, which the test does not fix.
std::vector<std::string> TopLevelItems(const std::vector<StoredCall>& calls) {
    std::vector<std::string> items;
    // The depth is 0 between top-level members. The first line is met at 0 and starts an item, so
    // there is a last item to append to whenever the depth is higher.
    int depth = 0;
    for (const std::string& line : Lines(calls)) {
        if (depth == 0)
            items.push_back(line);
        else
            items.back() += "|" + line;
        // The line is placed before the depth changes, so a push opens its item at the old depth
        // and its pop still lands in that item. "PushObject o", "Add x true 2", "PopObject" become
        // one item.
        if (line.rfind("Push", 0) == 0)
            ++depth;
        else if (line.rfind("Pop", 0) == 0)
            --depth;
    }
    std::sort(items.begin(), items.end());
    return items;
}

class AS2DataClasses : public ::testing::Test {
protected:
    // The fatal assertion keeps a test body from running on a movie that did not start.
    void SetUp() override { ASSERT_TRUE(f.Play(6)); }

    Value Str(const char* text) { return f.calls.Str(text); }
    std::string Text(const Value& v) { return f.calls.Text(*f.env, v); }
    // A missing member leaves v as it was made, so the tests read it as undefined.
    Value Get(Object* object, const char* name) {
        Value v;
        object->GetMember(f.env.get(), f.calls.Name(name), &v);
        return v;
    }
    void Set(Object* object, const char* name, const Value& v) {
        object->SetMember(f.env.get(), f.calls.Name(name), v, 0);
    }
    // The pointer alone does not keep the object alive. Where nothing else refers to the object,
    // the tests keep the Value beside it.
    Object* Obj(const Value& v) { return v.ToObject(f.env.get()); }
    bool Logged(const std::string& text) { return f.host.LogText().find(text) != std::string::npos; }

    Value GetLocal(std::vector<Value> args) {
        return f.calls.Call(*f.env, f.calls.Class("SharedObject"), "getLocal", std::move(args));
    }
    // Not part of SetUp, because one test needs the state before a manager exists. It must run
    // ahead of any getLocal that is meant to succeed.
    void InstallManager() { f.movie.movie->SetState(RIr::kStateSharedObject, manager.Get()); }

    AS2LoadFixture f;
    Ptr<FakeSharedObjectManager> manager = MakePtr<FakeSharedObjectManager>();
};

// --- LoadVars ---

TEST_F(AS2DataClasses, LoadVarsTextForms) {
    Value vars = f.calls.New(*f.env, "LoadVars");
    Object* v = Obj(vars);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Text(f.calls.Call(*f.env, v, "toString")), "");
    Set(v, "a", Str("1 2"));
    Set(v, "b", Str("x&y"));
    // The separators are added after each value is encoded: a space becomes %20, and the & inside
    // b becomes %26 so that it cannot be read as a member boundary.
    EXPECT_EQ(Text(f.calls.Call(*f.env, v, "toString")), "a=1%202&b=x%26y");

    struct Case {
        const char* text;
        std::vector<std::pair<const char*, const char*>> members; // name, value
    };
    // Members are split at & and then at the first =, so b keeps "2=3". The gap in && makes a
    // member with an empty name, and c without = gets an empty value. In the second case %26 is
    // decoded before the split, so it separates a from b. A decoded carriage return arrives as a
    // newline.
    const Case cases[] = {
        {"a=1&b=2=3&&c", {{"a", "1"}, {"b", "2=3"}, {"", ""}, {"c", ""}}},
        {"a=%26b", {{"a", ""}, {"b", ""}}},
        {"t=x%0Dy", {{"t", "x\ny"}}},
        {"p=%3D%3D", {{"p", "=="}}},
    };
    // A new object for each text, so members left by one case cannot satisfy the next.
    for (const Case& c : cases) {
        Value fresh = f.calls.New(*f.env, "LoadVars");
        Object* o = Obj(fresh);
        f.calls.Call(*f.env, o, "decode", {Str(c.text)});
        for (const auto& [name, value] : c.members) {
            Value got;
            // The answer of GetMember tells a member with an empty value from one that does not
            // exist, which matters for the empty name.
            ASSERT_TRUE(o->GetMember(f.env.get(), f.calls.Name(name), &got)) << c.text << " " << name;
            EXPECT_EQ(Text(got), value) << c.text << " " << name;
        }
    }
}

TEST_F(AS2DataClasses, LoadVarsCountsAndChecks) {
    Value vars = f.calls.New(*f.env, "LoadVars");
    Object* v = Obj(vars);
    // Before a load has started both counts are undefined, not 0.
    EXPECT_EQ(f.calls.Call(*f.env, v, "getBytesTotal").GetKind(), Value::kUndefined);
    EXPECT_EQ(f.calls.Call(*f.env, v, "getBytesLoaded").GetKind(), Value::kUndefined);
    // Without an address the load is refused, and the empty queue shows that nothing was left
    // behind.
    EXPECT_FALSE(f.calls.Call(*f.env, v, "load").ToBool(f.env.get()));
    EXPECT_TRUE(f.movie.movie->GetLoadQueue().IsEmpty());
    // True means that the load was accepted into the queue, not that it worked: this file does not
    // exist. From then on the loaded count is 0, while the total stays undefined.
    EXPECT_TRUE(f.calls.Call(*f.env, v, "load", {Str((f.dir + "/none.txt").c_str())}).ToBool(f.env.get()));
    EXPECT_EQ(f.calls.Call(*f.env, v, "getBytesLoaded").ToNumber(f.env.get()), 0.0);
    EXPECT_EQ(f.calls.Call(*f.env, v, "getBytesTotal").GetKind(), Value::kUndefined);
    for (const char* name : {"send", "sendAndLoad", "addRequestHeader"}) {
        f.calls.Call(*f.env, v, name);
        EXPECT_TRUE(Logged(std::string("LoadVars.") + name + " is not implemented.")) << name;
    }
    // The prototype's load on a plain object.
    Value fn = Get(v, "load");
    Value plainValue = f.calls.New(*f.env, "Object"); // holds the object
    Object* plain = Obj(plainValue);
    // Invoke reads its arguments from the environment's stack, so the one argument is pushed by
    // hand, named by count and top index, and dropped again afterwards.
    f.env->Push(Str("x.txt"));
    Value result;
    fn.Invoke(&result, plain, f.env.get(), 1, f.env->GetStack().GetTopIndex());
    f.env->Drop(1);
    EXPECT_TRUE(Logged("Error: Null or invalid 'this' is used for a method of LoadVars class.\n"));
    // Lets the load queued above run to its end before the test finishes.
    ASSERT_TRUE(f.Pump());
}

TEST_F(AS2DataClasses, LoadVarsAndLoadVariablesThroughTheQueue) {
    // The file is 17 bytes long as written, which is the figure both byte counts must give below.
    // The decoded text is shorter, since %20 becomes one space.
    const std::string path = f.Write("vars.txt", std::string("a=1&b=two%20words"));
    Value vars = f.calls.New(*f.env, "LoadVars");
    Object* v = Obj(vars);
    f.SetMethod(v, "onLoad", RecordArgs<kOnLoad>);
    Value missing = f.calls.New(*f.env, "LoadVars");
    // Both objects get the same recorder, so one good and one failed load can be compared in a
    // single list.
    f.SetMethod(Obj(missing), "onLoad", RecordArgs<kOnLoad>);
    f.calls.Call(*f.env, v, "load", {Str(path.c_str())});
    f.calls.Call(*f.env, Obj(missing), "load", {Str((f.dir + "/none.txt").c_str())});
    Object* menu = f.movie.ScriptObject(f.movie.menu);
    // The clip has no object of its own for the data: the members are set on the clip itself. The
    // test gives it no onLoad, so it adds no event to the list.
    f.calls.Call(*f.env, menu, "loadVariables", {Str(path.c_str())});
    ASSERT_TRUE(f.Pump());
    // Each load ends when its own file has been read: in either order.
    std::vector<std::string> heard = HeardEvents();
    std::sort(heard.begin(), heard.end());
    // The load of the missing file still calls onLoad, with false.
    EXPECT_EQ(heard, (std::vector<std::string>{"onLoad false", "onLoad true"}));
    EXPECT_EQ(Text(Get(v, "a")), "1");
    EXPECT_EQ(Text(Get(v, "b")), "two words");
    EXPECT_EQ(f.calls.Call(*f.env, v, "getBytesTotal").ToNumber(f.env.get()), 17.0);
    EXPECT_EQ(f.calls.Call(*f.env, v, "getBytesLoaded").ToNumber(f.env.get()), 17.0);
    EXPECT_EQ(Text(Get(menu, "b")), "two words");
}

// --- SharedObject ---

TEST_F(AS2DataClasses, SharedObjectNeedsAManager) {
    // Without a manager the answer is null, not an object with empty data.
    EXPECT_EQ(GetLocal({Str("a")}).GetKind(), Value::kNull);
    // Nothing cached: with a manager the same call succeeds.
    InstallManager();
    EXPECT_NE(Obj(GetLocal({Str("a")})), nullptr);
}

TEST_F(AS2DataClasses, SharedObjectNamesAndCache) {
    InstallManager();
    Object* a = Obj(GetLocal({Str("a")}));
    ASSERT_NE(a, nullptr);
    // The same pointer comes back for the same name, and an empty path counts as no path.
    EXPECT_EQ(Obj(GetLocal({Str("a")})), a);
    EXPECT_EQ(Obj(GetLocal({Str("a"), Str("")})), a);
    // The path is part of the identity, so the same name under another path is another object.
    Object* ax = Obj(GetLocal({Str("a"), Str("/x")}));
    ASSERT_NE(ax, nullptr);
    EXPECT_NE(ax, a);
    // Four calls led to two loads, one for each distinct object; the others came from the cache.
    EXPECT_EQ(manager->loads, 2);

    struct Case {
        const char* name;
        bool accepted;
    };
    // Refused here are a space, a tab, the ideographic space and the signs colon, percent, tilde
    // and quote. Letters beyond ASCII and even an empty name are accepted.
    const Case cases[] = {
        {"my save", false},
        {"a:b", false},
        {"50%", false},
        {"tab\there", false},
        {"t~", false},
        {"q\"", false},
        {"x\xE3\x80\x80", false}, // U+3000
        {"save_01", true},
        {"\xC3\xA4", true},
        {"", true},
        {"a\xC2\xA0"
         "b",
         true}, // U+00A0 is no white space here
    };
    for (const Case& c : cases) {
        // The path keeps these names apart from the objects cached above.
        Value got = GetLocal({Str(c.name), Str("/names")});
        EXPECT_EQ(got.GetKind() == Value::kObject && Obj(got) != nullptr, c.accepted) << c.name;
    }
}

// A NUL would cut the name: "a\0x" is refused, never taken for "a" (two names, one file).
TEST_F(AS2DataClasses, SharedObjectNamesWithANulAreRefused) {
    InstallManager();
    // "a" is loaded first on purpose: a name cut at the NUL would then find this cached object and
    // not answer null.
    ASSERT_NE(Obj(GetLocal({Str("a")})), nullptr);
    // The length is given as 3, since a plain C string would end at the NUL.
    const Value withNul = Value::String(f.env->GetGlobalContext()->CreateString("a\0x", 3).GetEntry());
    EXPECT_EQ(GetLocal({withNul}).GetKind(), Value::kNull);
    EXPECT_EQ(GetLocal({withNul, Str("/names")}).GetKind(), Value::kNull);
    // The one load belongs to "a". Both refusals happened before the manager was asked.
    EXPECT_EQ(manager->loads, 1);
}

TEST_F(AS2DataClasses, SharedObjectFlushTextsAndRoundTrip) {
    InstallManager();
    Object* so = Obj(GetLocal({Str("save")}));
    ASSERT_NE(so, nullptr);
    Object* data = Obj(Get(so, "data"));
    ASSERT_NE(data, nullptr);
    // Numbers are stored with six decimals, so this one is written as "0.000000" and is read back
    // below as 0.
    Set(data, "tiny", Value(0.0000001));
    Set(data, "half", Value(1.5));
    Set(data, "yes", Value::Boolean(true));
    Set(data, "s", Str("text"));
    Set(data, "none", Value::Null());
    Value list = f.calls.New(*f.env, "Array", {Value(1.0), Str("two")});
    Set(data, "list", list);
    f.calls.Call(*f.env, so, "flush");
    // The last figure is the type: 5 for a number, 2 for a boolean, 6 for a string and 1 for null.
    // Array elements are named by their index.
    std::vector<std::string> expected = {
        "Add tiny 0.000000 5", "Add half 1.500000 5", "Add yes true 2",
        "Add s text 6",        "Add none  1",         "PushArray list|Add 0 1.000000 5|Add 1 two 6|PopArray"};
    // Sorted the same way as the items it is compared with, since the order of members is not
    // fixed.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TopLevelItems(manager->stored[":save"]), expected);

    // Another movie with the same manager reads it back.
    AS2LoadFixture other;
    // A second movie does not share the first one's cached object, so its getLocal has to go
    // through the manager and rebuild the data.
    ASSERT_TRUE(other.Play(6));
    other.movie.movie->SetState(RIr::kStateSharedObject, manager.Get());
    Value back = other.calls.Call(*other.env, other.calls.Class("SharedObject"), "getLocal",
                                  {other.calls.Str("save")});
    Object* backData = nullptr;
    {
        // d is gone at the end of this block. The data object stays alive through back, which is
        // held until the test ends.
        Value d;
        ASSERT_NE(back.ToObject(other.env.get()), nullptr);
        back.ToObject(other.env.get())->GetMember(other.env.get(), other.calls.Name("data"), &d);
        backData = d.ToObject(other.env.get());
    }
    ASSERT_NE(backData, nullptr);
    auto member = [&](const char* name) {
        Value v;
        backData->GetMember(other.env.get(), other.calls.Name(name), &v);
        return v;
    };
    EXPECT_EQ(member("tiny").ToNumber(other.env.get()), 0.0);
    EXPECT_EQ(member("half").ToNumber(other.env.get()), 1.5);
    EXPECT_EQ(member("yes").GetKind(), Value::kBoolean);
    EXPECT_TRUE(member("yes").GetBoolean());
    EXPECT_EQ(other.calls.Text(*other.env, member("s")), "text");
    EXPECT_EQ(member("none").GetKind(), Value::kNull);
    Object* backList = member("list").ToObject(other.env.get());
    ASSERT_NE(backList, nullptr);
    // The list comes back as a real array and not as an object with numbered members, so join
    // works on it.
    EXPECT_EQ(backList->GetObjectType(), ObjectType::kArray);
    EXPECT_EQ(other.calls.Text(*other.env, other.calls.Call(*other.env, backList, "join")), "1,two");
}

TEST_F(AS2DataClasses, SharedObjectReplayBuildsNestedData) {
    InstallManager();
    // {a: 1, list: [1, {b: true}]}, the names inside the array ignored; "TRUE" is not true.
    manager->stored["/n:nested"] = {{"Add", "a", "1", 5},       {"PushArray", "list", "", 0},
                                    {"Add", "ignored", "1", 5}, {"PushObject", "ignored", "", 0},
                                    {"Add", "b", "true", 2},    {"Add", "c", "TRUE", 2},
                                    {"PopObject", "", "", 0},   {"PopArray", "", "", 0},
                                    {"Add", "after", "x", 6},   {"Add", "u", "", 0}};
    // The load replays the prepared calls. The two pops must lead back to the top level, or
    // "after" would end up inside the list.
    Object* so = Obj(GetLocal({Str("nested"), Str("/n")}));
    ASSERT_NE(so, nullptr);
    Object* data = Obj(Get(so, "data"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Get(data, "a").ToNumber(f.env.get()), 1.0);
    EXPECT_EQ(Text(Get(data, "after")), "x");
    EXPECT_EQ(Get(data, "u").GetKind(), Value::kUndefined);
    // The name belonged to an array element, so it must not show up as a member of data.
    EXPECT_EQ(Get(data, "ignored").GetKind(), Value::kUndefined);
    auto* list = dynamic_cast<ArrayObject*>(Obj(Get(data, "list")));
    ASSERT_NE(list, nullptr);
    // Elements take their place from the order of the calls: the number is at 0 and the object at
    // 1.
    EXPECT_EQ(Get(list, "length").ToNumber(f.env.get()), 2.0);
    Object* second = Obj(Get(list, "1"));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Get(second, "b").GetBoolean());
    // The kind is checked first, so the false below is a real boolean value and not a missing
    // member.
    EXPECT_EQ(Get(second, "c").GetKind(), Value::kBoolean);
    EXPECT_FALSE(Get(second, "c").GetBoolean());
}

TEST_F(AS2DataClasses, SharedObjectSizesCyclesAndClear) {
    InstallManager();
    Object* so = Obj(GetLocal({Str("sizes")}));
    ASSERT_NE(so, nullptr);
    Object* data = Obj(Get(so, "data"));
    Set(data, "a", Value(1.0));
    Set(data, "bb", Str("xyz"));
    // The names count 1 + 2 and the text "xyz" 3, which leaves 4 for the number.
    EXPECT_EQ(f.calls.Call(*f.env, so, "getSize").ToNumber(f.env.get()), 10.0);

    Object* other = Obj(GetLocal({Str("nested")}));
    Object* otherData = Obj(Get(other, "data"));
    Value inner = f.calls.New(*f.env, "Object");
    Set(Obj(inner), "x", Value::Boolean(true));
    Set(otherData, "o", inner);
    // These are the two names, o and x. The boolean adds nothing.
    EXPECT_EQ(f.calls.Call(*f.env, other, "getSize").ToNumber(f.env.get()), 2.0);

    // An object holding itself, and one object under two names: written and counted once.
    Set(Obj(inner), "self", inner);
    Set(otherData, "p", inner);
    // The further references still count by their names, self for 4 and p for 1, but the object's
    // content is not added again.
    EXPECT_EQ(f.calls.Call(*f.env, other, "getSize").ToNumber(f.env.get()), 1.0 + 1.0 + 4.0 + 1.0);
    f.calls.Call(*f.env, other, "flush");
    // self and p leave no trace in what is stored: a member that leads to an object already
    // written is skipped.
    EXPECT_EQ(Lines(manager->stored[":nested"]),
              (std::vector<std::string>{"PushObject o", "Add x true 2", "PopObject"}));

    // data itself under a member: not written again.
    Value dataValue = Get(other, "data");
    Set(otherData, "root", dataValue);
    f.calls.Call(*f.env, other, "flush");
    EXPECT_EQ(Lines(manager->stored[":nested"]),
              (std::vector<std::string>{"PushObject o", "Add x true 2", "PopObject"}));

    // clear: an empty data object, and that is what is stored.
    f.calls.Call(*f.env, so, "clear");
    // clear writes by itself, without a flush: the fake's list for this name had to be emptied or
    // made by a writer.
    EXPECT_TRUE(manager->stored[":sizes"].empty());
    EXPECT_EQ(f.calls.Call(*f.env, so, "getSize").ToNumber(f.env.get()), 0.0);

    // A "data" that is no object: size 0, nothing written.
    const int writes = manager->writes;
    Set(so, "data", Value(5.0));
    EXPECT_EQ(f.calls.Call(*f.env, so, "getSize").ToNumber(f.env.get()), 0.0);
    f.calls.Call(*f.env, so, "flush");
    // The flush stops before a writer is opened, so what was stored earlier is not emptied.
    EXPECT_EQ(manager->writes, writes);

    // Methods on a plain object.
    Value fn = Get(so, "flush");
    Value plainValue = f.calls.New(*f.env, "Object"); // holds the object
    Object* plain = Obj(plainValue);
    Value result;
    // No arguments are passed, so nothing is pushed and both the count and the stack index are 0.
    fn.Invoke(&result, plain, f.env.get(), 0, 0);
    EXPECT_TRUE(Logged("Error: Null or invalid 'this' is used for a method of SharedObject class.\n"));
    // Break the cycle for the collector's sake.
    Set(Obj(inner), "self", Value::Null());
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
