// Dictionary: key normalisation (numbers and numeric strings name one entry), object keys by
// identity, delete, for-in over live entries, names outside the public namespace, weak keys
// dropped after a collection, and a machine that made and dropped dictionaries gives back its
// memory.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "as3/classes/toplevel/utils/Dictionary.h"
#include "as3/vm/gc/GCCollector.h"
#include "tests/as3/classes/toplevel/ToplevelFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class DictionaryTest : public Test::ToplevelFixture {
public:
    AS3Value New(bool weak = false) {
        PropRef ref;
        vm->FindScopeProperty(vm->GetGlobalValue(), Name("Dictionary", Ns(0, "flash.utils")),
                              AS3Object::kModeGet, ref);
        AS3Value k, out;
        EXPECT_TRUE(ref.IsFound() && ref.GetValue(*vm, k, false));
        AS3Value arg(weak);
        static_cast<AS3Object*>(k.AsObject())->Construct(out, 1, &arg);
        return out;
    }
    static Dictionary* D(const AS3Value& v) { return static_cast<Dictionary*>(v.AsObject()); }
    AS3Value NewObject() {
        AS3Value o;
        EXPECT_TRUE(vm->GetObjectInstanceTraits()->GetConstructor()->Construct(o, 0, nullptr));
        return o;
    }
    Multiname Key(const AS3Value& v) {
        Multiname mn = Name("x");
        mn.GetName() = v;
        return mn;
    }
    AS3Value Read(const AS3Value& d, const AS3Value& key) {
        AS3Value out;
        D(d)->GetProperty(Key(key), out);
        return out;
    }
};

TEST_F(DictionaryTest, NumericKeysNameOneEntry) {
    AS3Value d = New();
    ASSERT_EQ(D(d)->GetTraits()->GetTypeCode(), kTypeDictionary);
    D(d)->SetProperty(Key(I(1)), S("one"));
    for (AS3Value k : {I(1), AS3Value(uint32_t(1)), N(1.0), S("1"), S("1.0"), S("1."), S("01")})
        EXPECT_EQ(Text(Read(d, k)), "one");
    for (AS3Value k : {S("1.5"), S("-1"), S("1e0"), S(" 1")})
        EXPECT_TRUE(Read(d, k).IsUndefined()) << Text(k);
    // Other primitives name entries by their text: -3 and "-3", true and "true" are one key.
    D(d)->SetProperty(Key(I(-3)), I(7));
    EXPECT_EQ(Read(d, S("-3")).AsInt(), 7);
    D(d)->SetProperty(Key(S("-3")), I(8));
    EXPECT_EQ(Read(d, I(-3)).AsInt(), 8);
    D(d)->DeleteProperty(Key(S("-3")));
    D(d)->SetProperty(Key(S("1.000")), S("uno"));
    EXPECT_EQ(D(d)->GetCount(), 1u);
    EXPECT_EQ(Text(Read(d, I(1))), "uno");
    D(d)->SetProperty(Key(S("1.5")), I(2));
    D(d)->SetProperty(Key(AS3Value(true)), I(3));
    D(d)->SetProperty(Key(AS3Value((GCObject*)nullptr)), I(4));
    EXPECT_EQ(D(d)->GetCount(), 4u);
    EXPECT_EQ(Read(d, AS3Value(true)).AsInt(), 3);
    EXPECT_EQ(Read(d, S("true")).AsInt(), 3);
    EXPECT_EQ(Read(d, S("null")).AsInt(), 4);
    EXPECT_TRUE(D(d)->DeleteProperty(Key(N(1))));
    EXPECT_FALSE(D(d)->DeleteProperty(Key(N(1))));
    EXPECT_FALSE(D(d)->HasProperty(Key(S("1")), false));
    EXPECT_TRUE(D(d)->HasProperty(Key(S("1.5")), false));
}

TEST_F(DictionaryTest, ObjectKeysByIdentityAndEnumeration) {
    AS3Value d = New();
    AS3Value a = NewObject(), b = NewObject();
    D(d)->SetProperty(Key(a), I(1));
    D(d)->SetProperty(Key(b), I(2));
    EXPECT_EQ(Read(d, a).AsInt(), 1);
    EXPECT_EQ(Read(d, b).AsInt(), 2);
    // An object key is not its text.
    EXPECT_TRUE(Read(d, S("[object Object]")).IsUndefined());
    for (int i = 0; i < 100; ++i)
        D(d)->SetProperty(Key(I(i)), I(i));
    for (int i = 0; i < 100; i += 2)
        D(d)->DeleteProperty(Key(I(i)));
    std::multiset<std::string> seen;
    int objects = 0;
    for (uint32_t i = D(d)->GetNextPropertyIndex(0); i; i = D(d)->GetNextPropertyIndex(i)) {
        AS3Value name, value;
        D(d)->GetNextPropertyName(name, i);
        D(d)->GetNextPropertyValue(value, i);
        if (name.IsObject()) {
            ++objects;
            EXPECT_EQ(Read(d, name).AsInt(), value.AsInt());
        } else {
            seen.insert(std::to_string(int(Number(name))) + "=" + std::to_string(value.AsInt()));
        }
    }
    EXPECT_EQ(objects, 2);
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(seen.count("51=51"), 1u);
    EXPECT_EQ(seen.count("50=50"), 0u);
    // Compound assignment finds the entry's slot.
    PropRef ref;
    D(d)->FindDynamicProperty(Key(I(51)), ref);
    ASSERT_TRUE(ref.IsFound());
    EXPECT_EQ(ref.GetDynamicValue()->AsInt(), 51);
}

// Undefined, null, "" and "*" never stand for any name in a Dictionary: each is a key for every
// keyed operation (set, get, has, the slot a compound assignment writes, delete, enumeration),
// named by its text as every key that is no object is.
TEST_F(DictionaryTest, UndefinedNullAndTheEmptyTextAreKeysLikeAnyOther) {
    AS3Value d = New();
    struct Row {
        const char* name;
        AS3Value key;
        const char* text;
    };
    const Row rows[] = {
        {"undefined", AS3Value(), "undefined"},
        {"null", AS3Value((GCObject*)nullptr), "null"},
        {"\"\"", S(""), ""},
        {"\"*\"", S("*"), "*"},
    };
    int32_t value = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(D(d)->HasProperty(Key(r.key), false));
        EXPECT_TRUE(D(d)->SetProperty(Key(r.key), I(++value)));
        EXPECT_EQ(Read(d, r.key).AsInt(), value);
        EXPECT_EQ(Read(d, S(r.text)).AsInt(), value) << "the key is its text";
        EXPECT_TRUE(D(d)->HasProperty(Key(r.key), false));
        PropRef ref;
        D(d)->FindDynamicProperty(Key(r.key), ref);
        ASSERT_TRUE(ref.IsFound());
        EXPECT_EQ(ref.GetDynamicValue()->AsInt(), value);
    }
    EXPECT_EQ(D(d)->GetCount(), 4u);
    std::set<std::string> names;
    for (uint32_t i = D(d)->GetNextPropertyIndex(0); i; i = D(d)->GetNextPropertyIndex(i)) {
        AS3Value name;
        D(d)->GetNextPropertyName(name, i);
        names.insert(Text(name));
    }
    EXPECT_EQ(names, (std::set<std::string>{"undefined", "null", "", "*"}));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(Call(d, "propertyIsEnumerable", {r.key}).AsBool());
        EXPECT_TRUE(D(d)->DeleteProperty(Key(r.key)));
        EXPECT_FALSE(D(d)->HasProperty(Key(r.key), false));
        EXPECT_TRUE(Read(d, r.key).IsUndefined());
        EXPECT_FALSE(Call(d, "propertyIsEnumerable", {r.key}).AsBool());
    }
    EXPECT_EQ(D(d)->GetCount(), 0u);
}

TEST_F(DictionaryTest, NamesOutsideThePublicNamespaceAreNotEntries) {
    AS3Value d = New();
    Multiname other = Name("k", Ns(0, "some.package"));
    D(d)->SetProperty(Key(S("k")), I(1));
    AS3Value out;
    EXPECT_FALSE(D(d)->GetProperty(other, out) && out.AsInt() == 1);
    vm->ClearException();
    EXPECT_FALSE(D(d)->DeleteProperty(other));
    EXPECT_EQ(D(d)->GetCount(), 1u);
}

// An object names its entry by identity whatever namespace qualifies it: every keyed operation
// (set, get, has, delete, the slot a compound assignment writes) on a Dictionary, with the name
// public, in another namespace, or in a set without the public one. A String in another
// namespace is no entry (the test above).
TEST_F(DictionaryTest, ObjectKeysIgnoreTheirNamespace) {
    Namespace* other = Ns(0, "test");
    Namespace* second = Ns(0, "test2");
    auto qualified = [&](const AS3Value& key, Namespace* ns) {
        Multiname mn = Name("x", ns);
        mn.GetName() = key;
        return mn;
    };
    AS3Value d = New(), key = NewObject();
    struct Row {
        const char* name;
        Namespace* ns;
    };
    const Row rows[] = {{"public", nullptr}, {"test", other}, {"test2", second}};
    for (const Row& set : rows) {
        SCOPED_TRACE(std::string("set in ") + set.name);
        ASSERT_TRUE(D(d)->SetProperty(qualified(key, set.ns), S(set.name)));
        EXPECT_EQ(D(d)->GetCount(), 1u);
        for (const Row& get : rows) {
            SCOPED_TRACE(std::string("read in ") + get.name);
            AS3Value out;
            EXPECT_TRUE(D(d)->GetProperty(qualified(key, get.ns), out));
            EXPECT_EQ(Text(out), set.name);
            EXPECT_TRUE(D(d)->HasProperty(qualified(key, get.ns), false));
            PropRef ref;
            D(d)->FindDynamicProperty(qualified(key, get.ns), ref);
            ASSERT_TRUE(ref.IsFound());
            EXPECT_EQ(Text(*ref.GetDynamicValue()), set.name);
        }
        // The object's text names nothing.
        AS3Value out;
        D(d)->GetProperty(qualified(S("[object Object]"), other), out);
        EXPECT_FALSE(out.IsString());
    }
    EXPECT_TRUE(D(d)->DeleteProperty(qualified(key, second)));
    EXPECT_EQ(D(d)->GetCount(), 0u);
    EXPECT_FALSE(D(d)->HasProperty(qualified(key, other), false));
}

// An object that is not a key names nothing else: not the member its text spells (here a
// prototype property "[object Object]"), in any namespace; the text itself still finds it.
TEST_F(DictionaryTest, AnObjectThatIsNoKeyIsNotReadAsItsText) {
    AS3Value d = New(), key = NewObject();
    AS3Object* proto = D(d)->GetTraits()->GetConstructor()->GetPrototype();
    ASSERT_NE(proto, nullptr);
    proto->SetProperty(Name("[object Object]"), S("the prototype's"));
    for (Namespace* ns : {static_cast<Namespace*>(nullptr), Ns(0, "test")}) {
        SCOPED_TRACE(ns ? "test" : "public");
        Multiname mn = Name("x", ns);
        mn.GetName() = key;
        AS3Value out = S("stale");
        EXPECT_FALSE(D(d)->GetProperty(mn, out));
        EXPECT_TRUE(out.IsUndefined());
        EXPECT_FALSE(D(d)->HasProperty(mn, true));
        D(d)->SetProperty(mn, I(1));
        EXPECT_EQ(Read(d, key).AsInt(), 1);
        EXPECT_TRUE(D(d)->DeleteProperty(mn));
    }
    EXPECT_EQ(Text(Read(d, S("[object Object]"))), "the prototype's");
    EXPECT_TRUE(D(d)->HasProperty(Key(S("[object Object]")), true));
}

// hasOwnProperty names an entry by the text of its argument: an object key is not found by
// identity, a key whose text the argument spells is.
TEST_F(DictionaryTest, HasOwnPropertyTakesTheNamesText) {
    AS3Value d = New(), key = NewObject(), named = NewObject();
    D(d)->SetProperty(Key(key), I(1));
    D(d)->SetProperty(Key(S("[object Object]")), I(2));
    D(d)->SetProperty(Key(I(13)), I(3));
    D(d)->SetProperty(Key(AS3Value()), I(4));
    struct Row {
        const char* name;
        AS3Value arg;
        bool found;
    };
    AS3Value dictionary = d;
    const Row rows[] = {
        {"an object whose text is a key", named, true},
        {"13", I(13), true},
        {"\"13\"", S("13"), true},
        {"undefined", AS3Value(), true},
        {"\"undefined\"", S("undefined"), true},
        {"a missing text", S("nothing"), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Call(dictionary, "hasOwnProperty", {r.arg}).AsBool(), r.found);
    }
    D(d)->DeleteProperty(Key(S("[object Object]")));
    EXPECT_FALSE(Call(dictionary, "hasOwnProperty", {key}).AsBool()) << "not by identity";
}

TEST_F(DictionaryTest, WeakKeysDropAfterACollection) {
    AS3Value d = New(true), strong = New(false);
    AS3Value kept = NewObject();
    {
        AS3Value dropped = NewObject(), value = NewObject();
        D(d)->SetProperty(Key(dropped), value);
        D(d)->SetProperty(Key(kept), I(2));
        D(strong)->SetProperty(Key(NewObject()), I(3));
        EXPECT_EQ(D(d)->GetCount(), 2u);
    }
    collector->Collect(2, false, nullptr);
    // The dead key's entry is gone (swept by the collection or on the next touch); the live one
    // stays, and for-in never yields a dead key.
    uint32_t live = 0;
    for (uint32_t i = D(d)->GetNextPropertyIndex(0); i; i = D(d)->GetNextPropertyIndex(i)) {
        AS3Value name;
        D(d)->GetNextPropertyName(name, i);
        EXPECT_EQ(name.AsObject(), kept.AsObject());
        ++live;
    }
    EXPECT_EQ(live, 1u);
    D(d)->RemoveDeadKeys();
    EXPECT_EQ(D(d)->GetCount(), 1u);
    EXPECT_EQ(Read(d, kept).AsInt(), 2);
    EXPECT_EQ(D(strong)->GetCount(), 1u);
}

// A weak-keyed dictionary of many entries whose keys all die: the sweep hands every value to the
// collector's deferred list, released in one loop after the pass.
TEST_F(DictionaryTest, ManyDeadWeakKeysReleaseWithoutDeepRecursion) {
    AS3Value d = New(true);
    for (int i = 0; i < 100000; ++i) {
        AS3Value key = NewObject(), value = NewObject();
        D(d)->SetProperty(Key(key), value);
    }
    // A cycle through the dictionary: only the collector frees it.
    AS3Value holder = NewObject();
    static_cast<AS3Object*>(holder.AsObject())->SetProperty(Name("d"), d);
    D(d)->SetProperty(Key(S("holder")), holder);
    holder.SetUndefined();
    d.SetUndefined();
    collector->Collect(2, false, nullptr);
    EXPECT_EQ(collector->GetWeakProxyCount(), 0u);
}

} // namespace
