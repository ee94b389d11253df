// Namespace and QName: construction rules, members and prototype functions, equality, the
// sharing table and its lifetime, for-in positions, and QName values as property names.
#include <string>

#include <gtest/gtest.h>

#include "as3/classes/toplevel/object/NamespaceClasses.h"
#include "as3/vm/value/AS3ValueCompare.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Runs the Namespace and QName classes in a live VM and checks what a script would see. Values are
// built through the class objects and read back through property binding, so the real getters and
// methods run, then compared as text. A call expected to fail leaves its exception pending, and
// the test takes its number with TakeError before going on. The end of the file turns to the
// sharing table, first through QNames in the VM, then on a bare table with its own collector and
// string pool, where counts and lookups follow the lifetime of the holders.
class NamespaceClassesTest : public VMFixture {
protected:
    // A test that stops at a failed ASSERT can leave an exception pending. This body runs before
    // the base fixture's destructor, so the VM is torn down without it.
    ~NamespaceClassesTest() override { vm->ClearException(); }

    // The class object is reached from the builtin instance traits, so the tests construct with
    // the VM's own class and not a copy set up for testing.
    Class* NamespaceClass() { return vm->GetBuiltinInstanceTraits(VM::kClassNamespace)->GetConstructor(); }
    Class* QNameClass() { return vm->GetBuiltinInstanceTraits(VM::kClassQName)->GetConstructor(); }

    // A default AS3Value is undefined, so null has to be set explicitly. The two give different
    // results as a QName's namespace argument.
    AS3Value Null() {
        AS3Value v;
        v.SetNull();
        return v;
    }
    // Text of a value; "<undefined>" and "<null>" for those.
    std::string Show(const AS3Value& v) {
        // Both are tested before the conversion so that they can't be confused with strings. A
        // QName built with an undefined namespace has the string "undefined" as its uri, while a
        // missing prefix shows as "<undefined>".
        if (v.IsUndefined())
            return "<undefined>";
        if (v.IsNull())
            return "<null>";
        RIr::ASString s = strings.GetEmptyString();
        EXPECT_TRUE(v.ToString(s));
        return s.ToCStr();
    }
    // Reads a property (getters run) of any value.
    AS3Value Get(const AS3Value& on, const char* name) {
        // The lookup goes through the VM and not through an object, because a namespace value is
        // not held as an AS3Object and still has properties.
        PropRef ref;
        vm->FindPropertyBinding(on, Name(name), AS3Object::kModeGet, ref);
        AS3Value out;
        EXPECT_TRUE(ref.IsFound()) << name;
        // GetValue needs a found binding. A missing property is recorded as a failure and the
        // caller gets undefined, so the test can go on to its next check.
        if (ref.IsFound()) {
            EXPECT_TRUE(ref.GetValue(*vm, out, false)) << name;
        }
        return out;
    }
    // Calls a method of any value; false with the exception pending.
    bool Call(const AS3Value& on, const char* name, AS3Value& out) {
        PropRef ref;
        vm->FindPropertyBinding(on, Name(name), AS3Object::kModeCall, ref);
        AS3Value fn;
        if (!ref.IsFound() || !ref.GetValue(*vm, fn, true))
            return false;
        // The receiver is passed again here because the function value was fetched separately. The
        // call has no arguments.
        return vm->CallFunction(fn, on, out, 0, nullptr);
    }
    AS3Value NewNamespace(std::initializer_list<AS3Value> args) {
        AS3Value out;
        // The elements of an initializer list are const, while Construct takes a pointer to
        // mutable values, so the arguments are copied. An empty list gives a count of 0.
        std::vector<AS3Value> argv(args);
        EXPECT_TRUE(NamespaceClass()->Construct(out, uint32_t(argv.size()), argv.data()));
        return out;
    }
    // Works as NewNamespace does. With one QName argument the result is that same object, which
    // the identity checks below rely on.
    AS3Value NewQName(std::initializer_list<AS3Value> args) {
        AS3Value out;
        std::vector<AS3Value> argv(args);
        EXPECT_TRUE(QNameClass()->Construct(out, uint32_t(argv.size()), argv.data()));
        return out;
    }
};

// Each row is run twice, once as construction and once as a plain call, and both must give the
// same URI.
TEST_F(NamespaceClassesTest, NamespaceConstruction) {
    AS3Value u(Str("http://u"));
    // These two are inputs for the table. The first has a null uri, yet a Namespace made from it
    // gets "*", the text of "any namespace".
    AS3Value qnameAny = NewQName({AS3Value(Str("*"))});
    AS3Value qnameInU = NewQName({u, AS3Value(Str("n"))});
    struct Case {
        const char* what;
        std::vector<AS3Value> args;
        const char* uri;
        const char* prefix;
    };
    // The prefix column separates an empty string from undefined. The number 5 gives the URI "5"
    // and an undefined prefix, while an empty URI gives an empty prefix, since no namespace can
    // carry another one.
    const Case cases[] = {
        {"no argument", {}, "", ""},
        {"the empty string", {AS3Value(Str(""))}, "", ""},
        {"a URI", {u}, "http://u", "<undefined>"},
        {"a number", {AS3Value(int32_t(5))}, "5", "<undefined>"},
        {"a QName without namespace", {qnameAny}, "*", "<undefined>"},
        {"a QName", {qnameInU}, "http://u", "<undefined>"},
        {"prefix and URI", {AS3Value(Str("p")), u}, "http://u", "p"},
        {"empty prefix and empty URI", {AS3Value(Str("")), AS3Value(Str(""))}, "", ""},
        {"undefined prefix", {AS3Value(), u}, "http://u", "<undefined>"},
        {"prefix and a QName", {AS3Value(Str("p")), qnameAny}, "*", "p"},
    };
    for (const Case& c : cases) {
        AS3Value out;
        // The row is const, so the arguments are copied before they are passed as mutable values.
        std::vector<AS3Value> argv = c.args;
        // The checks below read the result as a namespace, so a failed construction has to stop
        // the test here.
        ASSERT_TRUE(NamespaceClass()->Construct(out, uint32_t(argv.size()), argv.data())) << c.what;
        ASSERT_EQ(out.GetKind(), AS3Value::kNamespace) << c.what;
        Namespace* ns = out.AsNamespace();
        EXPECT_STREQ(ns->GetUri().ToCStr(), c.uri) << c.what;
        EXPECT_EQ(Show(ns->GetPrefix()), c.prefix) << c.what;
        // The kind is public for each row, whatever the URI. This is separate from being the VM's
        // public namespace object, which IsPublic answers.
        EXPECT_EQ(ns->GetKind(), kNamespacePublic) << c.what;
        // Calling the class does the same.
        AS3Value called;
        ASSERT_TRUE(NamespaceClass()->Call(AS3Value(), called, uint32_t(argv.size()), argv.data()));
        EXPECT_STREQ(called.AsNamespace()->GetUri().ToCStr(), c.uri) << c.what;
    }

    // One Namespace argument gives that namespace, not a copy.
    AS3Value first = NewNamespace({AS3Value(Str("p")), u});
    AS3Value same = NewNamespace({first});
    EXPECT_EQ(same.AsNamespace(), first.AsNamespace());

    // A prefix without a URI is refused; so are three arguments.
    AS3Value out;
    // One array serves both calls. Its first two values are the prefix "p" with an empty URI,
    // which gives 1098, and all three are one argument too many, which gives 1063.
    AS3Value bad[3] = {AS3Value(Str("p")), AS3Value(Str("")), u};
    EXPECT_FALSE(NamespaceClass()->Construct(out, 2, bad));
    // The error class is read while the exception is still pending, so this check has to come
    // before TakeError.
    EXPECT_EQ(vm->GetPendingErrorClass(), ErrorClass::kTypeError);
    EXPECT_EQ(TakeError(), 1098);
    EXPECT_FALSE(NamespaceClass()->Construct(out, 3, bad));
    EXPECT_EQ(TakeError(), 1063);
}

TEST_F(NamespaceClassesTest, NamespaceMembersAndPrototype) {
    AS3Value ns = NewNamespace({AS3Value(Str("p")), AS3Value(Str("http://u"))});
    EXPECT_EQ(Show(Get(ns, "uri")), "http://u");
    EXPECT_EQ(Show(Get(ns, "prefix")), "p");
    AS3Value out;
    // Both methods give the URI alone. The prefix "p" must not show up in the text.
    for (const char* name : {"toString", "valueOf"}) {
        ASSERT_TRUE(Call(ns, name, out)) << name;
        EXPECT_EQ(Show(out), "http://u") << name;
    }

    // The prototype's own functions: "" on the prototype, the URI on a namespace, TypeError
    // 1065 on anything else.
    AS3Object* proto = NamespaceClass()->GetPrototype();
    ASSERT_NE(proto, nullptr);
    AS3Value fn;
    // The function is read from the prototype object itself, so this is the prototype's function
    // and not the method declared in the instance traits, which wins in a lookup on a namespace.
    ASSERT_TRUE(proto->GetProperty(Name("toString"), fn));
    AS3Value protoValue(proto);
    ASSERT_TRUE(vm->CallFunction(fn, protoValue, out, 0, nullptr));
    EXPECT_EQ(Show(out), "");
    ASSERT_TRUE(vm->CallFunction(fn, ns, out, 0, nullptr));
    EXPECT_EQ(Show(out), "http://u");
    AS3Value plain;
    New(vm->GetBuiltinClassTraits(VM::kClassObject), plain);
    EXPECT_FALSE(vm->CallFunction(fn, plain, out, 0, nullptr));
    EXPECT_EQ(TakeError(), 1065);
    // The table is searched by the string's entry, and a negative position means the key is
    // absent. The flag is read from the key because it is what keeps valueOf out of for-in.
    int32_t pos = proto->GetDynamicTable()->Find(Str("valueOf").GetEntry());
    ASSERT_GE(pos, 0);
    EXPECT_TRUE(proto->GetDynamicTable()->GetKey(uint32_t(pos)).flags & DynAttrHash::kNotEnumerable);

    // The instance members need a namespace: here a method of the traits called on a string.
    InstanceTraits* it = vm->GetBuiltinInstanceTraits(VM::kClassNamespace);
    // An ordinary lookup on a string would not find Namespace's getter. The test therefore finds
    // the slot by name and namespace, takes the slot's value index and fetches the function from
    // the vtable, so that it can be called with a wrong receiver.
    int64_t slot = it->GetSlots().FindByNamespace(Str("uri").GetEntry(), vm->GetPublicNamespace());
    ASSERT_GE(slot, 0);
    AS3Value getter;
    it->GetVTable()->GetMethodValue(getter, it->GetSlots().GetSlotInfo(slot).valueIndex);
    // The declared getter answers a wrong receiver with 1004, unlike the prototype function above,
    // which answers with 1065.
    EXPECT_FALSE(vm->CallFunction(getter, AS3Value(Str("text")), out, 0, nullptr));
    EXPECT_EQ(TakeError(), 1004);
}

TEST_F(NamespaceClassesTest, NamespaceEqualityAndForIn) {
    AS3Value a = NewNamespace({AS3Value(Str("a")), AS3Value(Str("http://u"))});
    AS3Value b = NewNamespace({AS3Value(Str("b")), AS3Value(Str("http://u"))});
    AS3Value c = NewNamespace({AS3Value(Str("http://v"))});
    bool ok = false, equal = false;
    // The comparison reports two things: ok says that it completed, equal holds the answer. Both
    // are checked, because equal means nothing when ok is false.
    AbstractEquals(ok, equal, a, b);
    EXPECT_TRUE(ok && equal) << "equal URIs, whatever the prefixes";
    AbstractEquals(ok, equal, a, c);
    EXPECT_TRUE(ok && !equal);
    // a and b share a URI but are separate objects, so strict equality tells them apart. The next
    // line passes because constructing from a single namespace returns that same namespace.
    EXPECT_FALSE(StrictEquals(a, b));
    EXPECT_TRUE(StrictEquals(a, NewNamespace({a})));
    // Only the machine's own public namespace object is the public namespace.
    EXPECT_TRUE(vm->GetPublicNamespace()->IsPublic());
    // An empty URI and the public kind are not enough. Code that tests IsPublic therefore can't be
    // met by a namespace a script makes.
    EXPECT_FALSE(NewNamespace({AS3Value(Str(""))}).AsNamespace()->IsPublic());
    EXPECT_FALSE(vm->GetBuiltinNamespace()->IsPublic());

    // For-in positions: "uri" then "prefix" (undefined kept), then the end.
    AS3Value noPrefix = NewNamespace({AS3Value(Str("http://w"))});
    // Index 0 asks for the first position and is also the answer at the end, so real positions
    // start at 1. The sequence here is 0, 1, 2, 0.
    uint32_t i = NamespaceNextPropertyIndex(0);
    AS3Value name, value;
    ASSERT_EQ(i, 1u);
    NamespacePropertyName(*vm, i, name);
    NamespacePropertyValue(noPrefix.AsNamespace(), i, value);
    EXPECT_EQ(Show(name), "uri");
    EXPECT_EQ(Show(value), "http://w");
    i = NamespaceNextPropertyIndex(i);
    ASSERT_EQ(i, 2u);
    NamespacePropertyName(*vm, i, name);
    NamespacePropertyValue(noPrefix.AsNamespace(), i, value);
    EXPECT_EQ(Show(name), "prefix");
    // An undefined prefix still takes up position 2. Skipping it would change the number of steps
    // a loop makes.
    EXPECT_TRUE(value.IsUndefined());
    EXPECT_EQ(NamespaceNextPropertyIndex(i), 0u);
}

TEST_F(NamespaceClassesTest, QNameConstruction) {
    AS3Value u(Str("http://u"));
    AS3Value nsU = NewNamespace({AS3Value(Str("p")), u});
    // The VM's own public namespace is wrapped in a value, so that it can be passed as an argument
    // like those made by the class.
    AS3Value pub;
    pub.SetNamespace(vm->GetPublicNamespace());
    AS3Value inU = NewQName({u, AS3Value(Str("m"))});
    struct Case {
        const char* what;
        std::vector<AS3Value> args;
        const char* localName;
        const char* uri;
        const char* text;
    };
    // A null uri means any namespace and is written as "*" in the text, so null with "n" gives
    // "*::n". An empty URI drops the "::" as well and leaves "n". An undefined namespace is turned
    // into text, which gives the URI "undefined".
    const Case cases[] = {
        {"no argument", {}, "", "", ""},
        {"a name", {AS3Value(Str("x"))}, "x", "", "x"},
        {"the any name", {AS3Value(Str("*"))}, "*", "<null>", "*::*"},
        {"undefined", {AS3Value()}, "", "", ""},
        {"a namespace and a name", {nsU, AS3Value(Str("n"))}, "n", "http://u", "http://u::n"},
        {"the public namespace", {pub, AS3Value(Str("n"))}, "n", "", "n"},
        {"a URI string", {u, AS3Value(Str("n"))}, "n", "http://u", "http://u::n"},
        {"null: any namespace", {Null(), AS3Value(Str("n"))}, "n", "<null>", "*::n"},
        {"undefined namespace", {AS3Value(), AS3Value(Str("n"))}, "n", "undefined", "undefined::n"},
        {"a QName for the namespace", {inU, AS3Value(Str("n"))}, "n", "http://u", "http://u::n"},
        {"a QName for the name", {pub, inU}, "m", "", "m"},
        {"undefined name", {u, AS3Value()}, "", "http://u", "http://u::"},
        {"the any name with a namespace", {u, AS3Value(Str("*"))}, "*", "http://u", "http://u::*"},
    };
    for (const Case& c : cases) {
        AS3Value out;
        std::vector<AS3Value> argv = c.args;
        ASSERT_TRUE(QNameClass()->Construct(out, uint32_t(argv.size()), argv.data())) << c.what;
        QNameInstance* q = AsQName(out);
        ASSERT_NE(q, nullptr) << c.what;
        EXPECT_EQ(Show(Get(out, "localName")), c.localName) << c.what;
        EXPECT_EQ(Show(Get(out, "uri")), c.uri) << c.what;
        AS3Value text;
        // The text comes from the object's own toString, so it checks how the two parts are
        // joined, apart from the getters read above.
        ASSERT_TRUE(Call(out, "toString", text));
        EXPECT_EQ(Show(text), c.text) << c.what;
    }

    // ECMA-357 13.3.2: a name alone takes the default XML namespace set at that moment; the
    // any name takes none.
    Namespace* d = nsU.AsNamespace();
    ASSERT_NE(d, nullptr);
    vm->SetDefaultXmlNamespace(d);
    AS3Value inDefault = NewQName({AS3Value(Str("x"))});
    AS3Value anyName = NewQName({AS3Value(Str("*"))});
    vm->SetDefaultXmlNamespace(nullptr);
    EXPECT_EQ(Show(Get(inDefault, "uri")), "http://u");
    EXPECT_EQ(Show(Get(anyName, "uri")), "<null>");

    // One QName argument gives that object; valueOf gives the object too.
    AS3Value same = NewQName({inU});
    EXPECT_EQ(same.AsObject(), inU.AsObject());
    AS3Value v;
    ASSERT_TRUE(Call(inU, "valueOf", v));
    EXPECT_EQ(v.AsObject(), inU.AsObject());
}

TEST_F(NamespaceClassesTest, QNamePrototypeForInAndNames) {
    AS3Value q = NewQName({AS3Value(Str("http://u")), AS3Value(Str("n"))});
    AS3Object* proto = QNameClass()->GetPrototype();
    AS3Value fn, out;
    ASSERT_TRUE(proto->GetProperty(Name("toString"), fn));
    // The prototype as receiver gives an empty text and not an error, just as Namespace.prototype
    // does.
    ASSERT_TRUE(vm->CallFunction(fn, AS3Value(proto), out, 0, nullptr));
    EXPECT_EQ(Show(out), "");
    ASSERT_TRUE(vm->CallFunction(fn, q, out, 0, nullptr));
    EXPECT_EQ(Show(out), "http://u::n");
    // A number as receiver gives 1004 here, while Namespace's prototype function gives 1065. The
    // two classes differ on this, so their checks can't be shared.
    EXPECT_FALSE(vm->CallFunction(fn, AS3Value(int32_t(3)), out, 0, nullptr));
    EXPECT_EQ(TakeError(), 1004);

    // For-in: "uri", then "localName".
    auto* o = static_cast<AS3Object*>(q.AsObject());
    std::string seen;
    // The walk starts with 0 and stops when 0 comes back. Joining each pair into one string checks
    // the order, the values and the absence of further entries in a single comparison.
    for (uint32_t i = o->GetNextPropertyIndex(0); i; i = o->GetNextPropertyIndex(i)) {
        AS3Value name, value;
        o->GetNextPropertyName(name, i);
        o->GetNextPropertyValue(value, i);
        seen += Show(name) + "=" + Show(value) + ";";
    }
    EXPECT_EQ(seen, "uri=http://u;localName=n;");

    // A QName value names a property by its namespace and local name.
    Multiname mn = Multiname::FromValue(vm->GetPublicNamespace(), q);
    ASSERT_NE(mn.GetNamespace(), nullptr);
    EXPECT_STREQ(mn.GetNamespace()->GetUri().ToCStr(), "http://u");
    EXPECT_STREQ(mn.GetName().AsStringNode()->chars, "n");
}

// The prefix of the two-argument form is kept as given, not as its string; calling either class
// with one object of its own gives that object.
// ECMA-357 13.2.2 step 5: with a URI, the prefix is the text of the value when that is an XML
// name, else undefined (null too: it names nothing, as for isXMLName). The empty prefix stays.
TEST_F(NamespaceClassesTest, PrefixIsAnXmlNamesTextAndCallsGiveTheSameObject) {
    AS3Value u(Str("http://u"));
    // The text "5" is not an XML name, because a name can't start with a digit, so the prefix
    // becomes undefined. "not a name" fails for its spaces.
    AS3Value five = NewNamespace({AS3Value(int32_t(5)), u});
    EXPECT_TRUE(five.AsNamespace()->GetPrefix().IsUndefined());
    AS3Value withNull = NewNamespace({Null(), u});
    EXPECT_TRUE(withNull.AsNamespace()->GetPrefix().IsUndefined());
    AS3Value spaced = NewNamespace({AS3Value(Str("not a name")), u});
    EXPECT_TRUE(spaced.AsNamespace()->GetPrefix().IsUndefined());
    // The empty string is no XML name either, but it is kept. The kind is checked as well, to make
    // sure that a real string is stored.
    AS3Value empty = NewNamespace({AS3Value(Str("")), u});
    EXPECT_EQ(Show(Get(empty, "prefix")), "");
    EXPECT_EQ(empty.AsNamespace()->GetPrefix().GetKind(), AS3Value::kString);
    AS3Value other = NewNamespace({AS3Value(Str("o")), AS3Value(Str("otherUri"))});
    // A namespace given as prefix counts by its text, which is its URI. "otherUri" is a valid name
    // and is stored as a string, and the prefix "o" of that namespace plays no part.
    AS3Value fromNamespace = NewNamespace({other, u});
    EXPECT_EQ(Show(Get(fromNamespace, "prefix")), "otherUri");
    EXPECT_EQ(fromNamespace.AsNamespace()->GetPrefix().GetKind(), AS3Value::kString);
    // Without a URI a prefix is refused, its text in the message.
    AS3Value refusedOut;
    AS3Value refused[2] = {AS3Value(Str("p")), AS3Value(Str(""))};
    EXPECT_FALSE(NamespaceClass()->Construct(refusedOut, 2, refused));
    ASSERT_TRUE(vm->IsExceptionPending());
    // The message is read from the pending exception, so this comes before TakeError.
    EXPECT_EQ(Show(Get(vm->GetPendingException(), "message")),
              "Error #1098: Illegal prefix p for no namespace.");
    EXPECT_EQ(TakeError(), 1098);

    AS3Value called;
    // One object of the class's own kind goes in by address and must come back as the same object,
    // by a plain call as by construction.
    ASSERT_TRUE(NamespaceClass()->Call(AS3Value(), called, 1, &five));
    EXPECT_EQ(called.AsNamespace(), five.AsNamespace());
    AS3Value q = NewQName({u, AS3Value(Str("n"))});
    ASSERT_TRUE(QNameClass()->Call(AS3Value(), called, 1, &q));
    EXPECT_EQ(called.AsObject(), q.AsObject());

    // The prototype's valueOf answers as its toString does.
    AS3Object* proto = NamespaceClass()->GetPrototype();
    AS3Value fn, out;
    ASSERT_TRUE(proto->GetProperty(Name("valueOf"), fn));
    ASSERT_TRUE(vm->CallFunction(fn, AS3Value(proto), out, 0, nullptr));
    EXPECT_EQ(Show(out), "");
    ASSERT_TRUE(vm->CallFunction(fn, five, out, 0, nullptr));
    EXPECT_EQ(Show(out), "http://u");
    // valueOf refuses a receiver that is neither a namespace nor the prototype with the same 1065
    // as toString.
    EXPECT_FALSE(vm->CallFunction(fn, AS3Value(int32_t(3)), out, 0, nullptr));
    EXPECT_EQ(TakeError(), 1065);
}

TEST_F(NamespaceClassesTest, SharingTableSharesAndForgetsNamespaces) {
    NamespaceSharingTable* table = GetNamespaceSharingTable(*vm);
    ASSERT_NE(table, nullptr);
    // The table belongs to the VM and may already have entries from startup, so later counts are
    // compared with this one and not with fixed numbers.
    size_t before = table->GetCount();
    // This plain pointer is for comparison and holds no reference. It must not be used after the
    // block below, where the namespace dies.
    Namespace* shared = nullptr;
    {
        // The block bounds the lifetime of the holders. Both QNames give the same URI, so the
        // second finds the first one's namespace and the count rises by 1, not 2.
        AS3Value a = NewQName({AS3Value(Str("http://shared")), AS3Value(Str("a"))});
        AS3Value b = NewQName({AS3Value(Str("http://shared")), AS3Value(Str("b"))});
        shared = AsQName(a)->GetNamespace();
        EXPECT_EQ(AsQName(b)->GetNamespace(), shared);
        EXPECT_EQ(table->GetCount(), before + 1);
        // A namespace the class made is entered too and found by later QNames.
        AS3Value made = NewNamespace({AS3Value(Str("p")), AS3Value(Str("http://made"))});
        AS3Value c = NewQName({AS3Value(Str("http://made")), AS3Value(Str("c"))});
        EXPECT_EQ(AsQName(c)->GetNamespace(), made.AsNamespace());
        // Sharing passes on the whole namespace, prefix included. A QName made from the bare URI
        // string therefore has a namespace with the prefix "p".
        EXPECT_EQ(Show(AsQName(c)->GetNamespace()->GetPrefix()), "p");
        EXPECT_EQ(table->GetCount(), before + 2);
    }
    // Every holder let go: the entries left with their namespaces.
    EXPECT_EQ(table->GetCount(), before);
    EXPECT_EQ(table->Find(kNamespacePublic, Str("http://shared")), nullptr);
    // A forgotten URI can be entered again: the new QName makes a fresh namespace and the table
    // finds that one.
    AS3Value again = NewQName({AS3Value(Str("http://shared")), AS3Value(Str("a"))});
    EXPECT_EQ(table->Find(kNamespacePublic, Str("http://shared")), AsQName(again)->GetNamespace());
}

TEST(NamespaceSharingTableTest, ChainsKeepEntryOrderAndRemoveByIdentity) {
    // The collector is made by hand because this test has no VM. The reference from new belongs to
    // the test and is given back in the last line, after the namespaces are gone.
    GCCollector* collector = new GCCollector();
    Ptr<RIr::ASStringPool> pool = AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(GetGlobalHeap()));
    {
        // The inner block makes the strings, the string manager and the namespaces go before the
        // pool and the collector they came from.
        StringManager strings(pool.Get());
        // The table starts with a reference owned by the test. It is released explicitly at the
        // end, once it is empty.
        auto* table = new NamespaceSharingTable();
        RIr::ASString uri = strings.CreateFromCString("u");
        // Enough entries to grow the table several times, two of one kind and URI.
        std::vector<GCPtr<Namespace>> all;
        for (int i = 0; i < 40; ++i) {
            char text[16];
            snprintf(text, sizeof text, "n%d", i);
            GCPtr<Namespace> ns;
            // Adopt takes over the reference that new created. Adding another one would keep the
            // namespace alive after its holder let go, and the final count would not reach 0.
            ns.Adopt(new Namespace(collector, 0, strings.CreateFromCString(text)));
            // The namespace must know its table, so that it can take its own entry out when it
            // dies. Add by itself is not what sets this link here.
            ns->SetSharingTable(table);
            ASSERT_TRUE(table->Add(ns.Get()));
            all.push_back(ns);
        }
        GCPtr<Namespace> first, second, otherKind;
        first.Adopt(new Namespace(collector, 0, uri));
        second.Adopt(new Namespace(collector, 0, uri));
        otherKind.Adopt(new Namespace(collector, kNamespacePackageInternal, uri));
        // first and second have the same kind and URI, and Add accepts both. The table then holds
        // 40 + 3 = 43 entries.
        for (Namespace* ns : {first.Get(), second.Get(), otherKind.Get()}) {
            ns->SetSharingTable(table);
            ASSERT_TRUE(table->Add(ns));
        }
        // For equal keys the entry added first is found. The next line shows that the kind is part
        // of the key, since the URI is the same.
        EXPECT_EQ(table->Find(0, uri), first.Get());
        EXPECT_EQ(table->Find(kNamespacePackageInternal, uri), otherKind.Get());
        for (size_t i = 0; i < all.size(); i += 7)
            EXPECT_EQ(table->Find(0, all[i]->GetUri()), all[i].Get());
        // Removal has to go by identity. Dropping first must leave second in the chain, where it
        // is now found, and 43 - 1 gives the 42 checked below.
        first.Reset();
        EXPECT_EQ(table->Find(0, uri), second.Get());
        EXPECT_EQ(table->GetCount(), 42u);
        // The loop's namespaces are held by this vector alone, so clearing it takes 40 entries
        // out. The two resets after it remove the rest.
        all.clear();
        second.Reset();
        otherKind.Reset();
        EXPECT_EQ(table->GetCount(), 0u);
        table->Release();
    }
    collector->Release();
}

} // namespace
