// Multinames built from run-time values, qualified class names and QName values, the attribute
// prefix, namespace containment, and ErrorInfo messages.
#include <gtest/gtest.h>

#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/object/Namespace.h"
#include "support/fakes/FakeVM.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::FakeVM;
using Rediduduv::Test::TestObject;

namespace {

// Builds Multinames through their factory functions against a FakeVM and reads back the name, the
// namespace and the attribute flag. The fake supplies strings and interned namespaces, and keeps
// the code of a raised error in pendingError until the test clears it. Namespaces and objects made
// here are counted references, which a test either releases by hand or gives to an adopting
// pointer.
class MultinameTest : public ::testing::Test {
protected:
    // Only for names that hold a string; a numeric name is read with AsNumber instead.
    std::string NameOf(const Multiname& m) { return m.GetName().AsStringNode()->chars; }
    std::string UriOf(const Multiname& m) { return m.GetNamespace()->GetUri().ToCStr(); }

    FakeVM vm;
};

TEST_F(MultinameTest, RuntimeStringsStripTheAttributePrefix) {
    struct Case {
        const char* text;
        const char* name;
        bool attribute;
    };
    // Only a leading '@' counts. "@" and "" both give an empty name, so the flag alone tells them
    // apart.
    const Case cases[] = {{"@id", "id", true}, {"@", "", true}, {"", "", false}, {"x@", "x@", false}};
    for (const Case& c : cases) {
        Multiname m = Multiname::FromRuntimeValue(vm, AS3Value(vm.Str(c.text)));
        EXPECT_EQ(NameOf(m), c.name) << c.text;
        EXPECT_EQ(m.IsAttribute(), c.attribute) << c.text;
        // With no default XML namespace set, attribute names land in the public namespace too.
        EXPECT_EQ(m.GetNamespace(), vm.publicNs.Get());
    }
}

TEST_F(MultinameTest, RuntimeNamesByKind) {
    // A number stays a number as a name and is not turned into the text "1.5".
    Multiname number = Multiname::FromRuntimeValue(vm, AS3Value(1.5));
    EXPECT_EQ(number.GetName().AsNumber(), 1.5);
    EXPECT_EQ(vm.pendingError, 0);

    AS3Value nullObj;
    nullObj.SetNull();
    Multiname n = Multiname::FromRuntimeValue(vm, nullObj);
    // A failed conversion still returns a Multiname, with an undefined name and no namespace, so
    // callers must look at the pending error.
    EXPECT_EQ(vm.pendingError, 1001);
    EXPECT_TRUE(n.GetName().IsUndefined());
    EXPECT_EQ(n.GetNamespaceObject(), nullptr);

    // Cleared so that the 1508 below can only come from the Boolean.
    vm.pendingError = 0;
    Multiname u = Multiname::FromRuntimeValue(vm, AS3Value(true));
    EXPECT_EQ(vm.pendingError, 1508);
    EXPECT_TRUE(u.GetName().IsUndefined());

    // An object names by its string form; the default XML namespace wins when set.
    vm.pendingError = 0;
    vm.defaultXmlNs.Adopt(vm.MakeInternedNamespace(0, vm.Str("http://xml")));
    TestObject* o = vm.Make(1);
    // The object's string form goes through the same prefix rule as a plain string: "@key" becomes
    // the name "key" with the attribute flag set.
    o->defaultValue = [this](AS3Value& out, int) {
        out.SetString(vm.Str("@key"));
        return true;
    };
    AS3Value obj(o);
    // The value keeps its own reference, so the object outlives this release and can still be
    // converted.
    o->Release();
    Multiname m = Multiname::FromRuntimeValue(vm, obj);
    EXPECT_EQ(NameOf(m), "key");
    EXPECT_TRUE(m.IsAttribute());
    EXPECT_EQ(UriOf(m), "http://xml");
}

TEST_F(MultinameTest, QNameValueKeepsItsOwnNamespace) {
    Namespace* ns = vm.MakeInternedNamespace(0, vm.Str("pkg"));
    TestObject* q = vm.Make(1);
    q->isQName = true;
    q->qnameNs = ns;
    q->qnameLocal = "local";
    AS3Value value(q);
    q->Release();
    Multiname a = Multiname::FromRuntimeValue(vm, value);
    EXPECT_EQ(a.GetNamespace(), ns);
    EXPECT_EQ(NameOf(a), "local");
    // The public namespace passed in loses to the one the QName carries.
    Multiname b = Multiname::FromValue(vm.publicNs.Get(), value);
    EXPECT_EQ(b.GetNamespace(), ns);
    ns->Release();
}

TEST_F(MultinameTest, QualifiedNames) {
    struct Case {
        const char* text;
        const char* uri;
        const char* name;
    };
    // Text splits at "::" or at the last '.', so both spellings of Sprite give the same pair.
    // Nothing before the separator means an empty URI, and nothing after "::" an empty name.
    const Case cases[] = {
        {"flash.display::Sprite", "flash.display", "Sprite"},
        {"flash.display.Sprite", "flash.display", "Sprite"},
        {"Sprite", "", "Sprite"},
        {".Sprite", "", "Sprite"},
        {":Sprite", "", "Sprite"},
        {"a:b", "", "b"}, // a single ':' drops the character before it
        {"pkg::", "pkg", ""},
    };
    for (const Case& c : cases) {
        Multiname m = Multiname::FromQualifiedName(vm, vm.Str(c.text));
        EXPECT_EQ(UriOf(m), c.uri) << c.text;
        EXPECT_EQ(NameOf(m), c.name) << c.text;
        EXPECT_EQ(m.GetForm(), 0u);
    }
    Multiname p = Multiname::FromPackageAndName(vm, "flash.events", "Event");
    EXPECT_EQ(UriOf(p), "flash.events");
    EXPECT_EQ(NameOf(p), "Event");
    // Built from the machine alone, the name is an empty string in the public namespace, not
    // undefined as after a failed conversion.
    Multiname d(vm);
    EXPECT_EQ(NameOf(d), "");
    EXPECT_EQ(d.GetNamespace(), vm.publicNs.Get());
}

TEST_F(MultinameTest, ContainsNamespaceBySameUriAndKind) {
    Namespace* pub = vm.MakeInternedNamespace(0, vm.Str("p"));
    // Same URI as pub but another kind, so a match on the URI alone would show up below.
    Namespace* priv = vm.MakeInternedNamespace(3, vm.Str("p"));
    Namespace* other = vm.MakeInternedNamespace(0, vm.Str("q"));
    Multiname single = Multiname::FromValue(pub, AS3Value(vm.Str("n")));
    EXPECT_TRUE(single.ContainsNamespace(pub));
    EXPECT_FALSE(single.ContainsNamespace(priv));
    EXPECT_FALSE(single.ContainsNamespace(other));

    NamespaceSet* set = new NamespaceSet(vm.collector.Get());
    Multiname multi;
    // The kind word must say that the namespace object is a set before the lookup can treat it as
    // one.
    multi.SetKindWord(Multiname::kFormSet);
    multi.SetNamespaceObject(set);
    EXPECT_FALSE(multi.ContainsNamespace(pub)); // empty set
    set->Add(other);
    set->Add(priv);
    // The set now holds q of kind 0 and p of kind 3. The second entry is found, while p of kind 0
    // matches one entry by kind and the other by URI, but neither by both.
    EXPECT_TRUE(multi.ContainsNamespace(priv));
    EXPECT_FALSE(multi.ContainsNamespace(pub));
    set->Release();
    pub->Release();
    priv->Release();
    other->Release();
}

TEST_F(MultinameTest, ErrorInfoCarriesNumberAndMessage) {
    ErrorInfo info(1009, vm.strings);
    EXPECT_EQ(info.GetNumber(), 1009);
    EXPECT_STREQ(info.GetMessage().ToCStr(),
                 "Error #1009: Cannot access a property or method of a null object reference.");
    // The temporary ErrorInfo lives until the end of the full statement, so the C string is still
    // valid while it is compared.
    EXPECT_STREQ(ErrorInfo(-5, vm.strings).GetMessage().ToCStr(), "Error #-5");
}

} // namespace
