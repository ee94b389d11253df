// Script-2 objects: member look-up by SWF version, the __proto__ and __resolve names, unset
// placeholders, prototype rings, flags, watchpoints, the collector's view and allocation failures.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "as2/support/AS2Rig.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CountOf;
using Rediduduv::AS2::Test::Rig;
using Rediduduv::AS2::Test::RigObject;

namespace {

struct Visited {
    std::string name;
    Value value;
    uint8_t flags;
};

class Recorder : public MemberVisitor {
public:
    void Visit(const RIr::ASString& name, const Value& value, uint8_t flags) override {
        seen.push_back({name.ToCStr(), value, flags});
    }
    const Visited* Find(const char* name) const {
        for (const Visited& v : seen) {
            if (v.name == name)
                return &v;
        }
        return nullptr;
    }
    std::vector<Visited> seen;
};

// A prototype that answers its "constructor" placeholder itself.
class PlaceholderOwner : public RigObject {
public:
    using RigObject::RigObject;
    bool GetMemberRaw(const StringContext& st, const RIr::ASString& name, Value* out) override {
        if (std::string(name.ToCStr()) == "constructor") {
            out->SetNumber(42);
            return true;
        }
        return Object::GetMemberRaw(st, name, out);
    }
};

} // namespace

// Below SWF 7 names match whatever their case; from 7 on only the same name does.
TEST(AS2Object, MemberNamesMatchByVersion) {
    struct Case {
        uint8_t version;
        bool found;
    };
    for (Case c : {Case{6, true}, Case{7, false}, Case{5, true}, Case{10, false}}) {
        SCOPED_TRACE(int(c.version));
        Rig rig(c.version);
        Object* o = rig.NewObject();
        ASSERT_TRUE(rig.Set(o, "Foo", Rig::Num(1)));
        Value v;
        EXPECT_EQ(o->GetMemberRaw(rig.st, rig.Name("foo"), &v), c.found);
        EXPECT_EQ(v.GetKind(), c.found ? Value::kNumber : Value::kUndefined);
        Value own;
        EXPECT_EQ(o->FindMember(rig.st, rig.Name("FOO"), &own), c.found);
        // Setting under the other case replaces at 6 (renaming the member), adds at 7.
        ASSERT_TRUE(rig.Set(o, "foo", Rig::Num(2)));
        EXPECT_EQ(o->GetMembers().GetCount(), c.found ? 1u : 2u);
        EXPECT_EQ(rig.Get(o, "Foo").GetNumber(), c.found ? 2 : 1);
        ReleaseObject(o);
    }
}

// "__proto__" answers the prototype; SetPrototype first makes the member as an unset placeholder
// with flags 3, which enumeration shows only when asked for hidden members.
TEST(AS2Object, ProtoMemberBeforeAndAfterSetPrototype) {
    Rig rig;
    Object* o = rig.NewObject();
    Object* proto = rig.NewObject();
    EXPECT_TRUE(rig.Get(o, "__proto__").IsUndefined());
    Value own;
    EXPECT_FALSE(o->FindMember(rig.st, rig.Name("__proto__"), &own));

    ASSERT_TRUE(o->SetPrototype(rig.st, proto));
    EXPECT_EQ(CountOf(proto), 2u);
    Value p = rig.Get(o, "__proto__");
    ASSERT_EQ(p.GetKind(), Value::kObject);
    EXPECT_EQ(p.GetObject(), proto);
    ASSERT_TRUE(o->FindMember(rig.st, rig.Name("__proto__"), &own));
    EXPECT_EQ(own.GetKind(), Value::kUnset);
    EXPECT_EQ(own.GetMemberFlags(), Value::kDontEnum | Value::kDontDelete);
    EXPECT_FALSE(o->DeleteMember(rig.st, rig.Name("__proto__")));

    Recorder plain;
    o->VisitMembers(rig.st, &plain, 0, nullptr);
    EXPECT_TRUE(plain.seen.empty());
    Recorder hidden;
    o->VisitMembers(rig.st, &hidden, kVisitHidden, nullptr);
    ASSERT_EQ(hidden.seen.size(), 1u);
    EXPECT_EQ(hidden.seen[0].name, "__proto__");
    EXPECT_EQ(hidden.seen[0].value.GetObject(), proto);
    EXPECT_EQ(hidden.seen[0].flags, Value::kDontEnum | Value::kDontDelete);
    Recorder raw;
    o->VisitMembers(rig.st, &raw, kVisitHidden | kVisitUnsetRaw, nullptr);
    ASSERT_EQ(raw.seen.size(), 1u);
    EXPECT_TRUE(raw.seen[0].value.IsUndefined());
    hidden.seen.clear();

    // Storing "__proto__" through the member store relinks; null clears the link, not the member.
    Object* other = rig.NewObject();
    ASSERT_TRUE(rig.Set(o, "__proto__", Rig::Obj(other)));
    EXPECT_EQ(o->GetPrototype(), other);
    EXPECT_EQ(CountOf(proto), 2u); // the test's and p's
    ASSERT_TRUE(o->SetPrototype(rig.st, nullptr));
    EXPECT_EQ(o->GetPrototype(), nullptr);
    EXPECT_TRUE(o->FindMember(rig.st, rig.Name("__proto__"), &own));

    p.Release();
    ReleaseObject(o);
    ReleaseObject(proto);
    ReleaseObject(other);
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Members come from the prototype chain; a placeholder found on a prototype is answered by that
// prototype, not read as unset.
TEST(AS2Object, PrototypesAnswerTheirPlaceholders) {
    Rig rig;
    Object* o = rig.NewObject();
    auto* proto = rig.Make<PlaceholderOwner>();
    ASSERT_TRUE(o->SetPrototype(rig.st, proto));
    ASSERT_TRUE(rig.Set(proto, "constructor", Value::Unset(), 3));
    ASSERT_TRUE(rig.Set(proto, "inherited", rig.Str("yes")));

    EXPECT_STREQ(rig.Get(o, "inherited").GetStringEntry()->ToCStr(), "yes");
    Value c = rig.Get(o, "constructor");
    ASSERT_EQ(c.GetKind(), Value::kNumber);
    EXPECT_EQ(c.GetNumber(), 42);
    // The instance's own member hides the prototype's.
    ASSERT_TRUE(rig.Set(o, "inherited", Rig::Num(5)));
    EXPECT_EQ(rig.Get(o, "inherited").GetNumber(), 5);
    // Enumeration with the chain asks the instance for the prototype's placeholder.
    Recorder all;
    o->VisitMembers(rig.st, &all, kVisitHidden | kVisitPrototypes, nullptr);
    const Visited* ctor = all.Find("constructor");
    ASSERT_NE(ctor, nullptr);
    EXPECT_EQ(ctor->value.GetNumber(), 42);
    EXPECT_EQ(ctor->flags, 3);
    size_t inheritedVisits = 0;
    for (const Visited& v : all.seen)
        inheritedVisits += v.name == "inherited" ? 1 : 0;
    EXPECT_EQ(inheritedVisits, 2u); // once per object of the chain
    all.seen.clear();

    ReleaseObject(o);
    ReleaseCollectable(proto);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// The nearest __resolve of the chain is what a miss answers; a miss without one leaves out as it
// was; a hit further up wins over a handler met on the way.
TEST(AS2Object, NearestResolveHandlerAnswersAMiss) {
    Rig rig;
    Object* a = rig.NewObject();
    Object* b = rig.NewObject();
    Object* c = rig.NewObject();
    ASSERT_TRUE(a->SetPrototype(rig.st, b));
    ASSERT_TRUE(b->SetPrototype(rig.st, c));

    Value marker(7.0);
    EXPECT_FALSE(a->GetMemberRaw(rig.st, rig.Name("missing"), &marker));
    EXPECT_EQ(marker.GetNumber(), 7);

    Object* nearFn = rig.NewFunction();
    Object* farFn = rig.NewFunction();
    ASSERT_TRUE(rig.Set(b, "__resolve", Rig::Obj(nearFn)));
    ASSERT_TRUE(rig.Set(c, "__resolve", Rig::Obj(farFn)));
    EXPECT_EQ(b->GetResolveHandler().function, nearFn);
    // Stored as a placeholder; reading the name answers the handler.
    Value r = rig.Get(b, "__resolve");
    EXPECT_EQ(r.GetKind(), Value::kFunction);
    EXPECT_EQ(r.GetFunction().function, nearFn);

    Value out(7.0);
    EXPECT_FALSE(a->GetMemberRaw(rig.st, rig.Name("missing"), &out));
    ASSERT_EQ(out.GetKind(), Value::kResolveHandler);
    EXPECT_EQ(out.GetFunction().function, nearFn);

    ASSERT_TRUE(rig.Set(c, "found", Rig::Num(3)));
    Value hit;
    EXPECT_TRUE(a->GetMemberRaw(rig.st, rig.Name("found"), &hit));
    EXPECT_EQ(hit.GetNumber(), 3);

    out.Release();
    r.Release();
    ReleaseObject(nearFn);
    ReleaseObject(farFn);
    ReleaseObject(a);
    ReleaseObject(b);
    ReleaseObject(c);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// A prototype whose chain reaches the object is refused, the old link kept, and walks end.
TEST(AS2Object, PrototypeRingsAreRefused) {
    Rig rig;
    Object* a = rig.NewObject();
    Object* b = rig.NewObject();
    Object* c = rig.NewObject();
    Object* old = rig.NewObject();
    ASSERT_TRUE(a->SetPrototype(rig.st, b));
    EXPECT_FALSE(b->SetPrototype(rig.st, a)); // two-object ring
    EXPECT_EQ(b->GetPrototype(), nullptr);
    EXPECT_FALSE(a->SetPrototype(rig.st, a)); // itself
    EXPECT_EQ(a->GetPrototype(), b);

    ASSERT_TRUE(b->SetPrototype(rig.st, c));
    ASSERT_TRUE(c->SetPrototype(rig.st, old));
    EXPECT_FALSE(c->SetPrototype(rig.st, a)); // three-object ring
    EXPECT_FALSE(rig.Set(c, "__proto__", Rig::Obj(a)));
    EXPECT_EQ(c->GetPrototype(), old);

    for (Object* o : {a, b, c}) {
        Value v;
        EXPECT_FALSE(o->GetMemberRaw(rig.st, rig.Name("nowhere"), &v));
        Recorder r;
        o->VisitMembers(rig.st, &r, kVisitPrototypes | kVisitHidden, nullptr);
    }
    for (Object* o : {a, b, c, old})
        ReleaseObject(o);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Deleting refuses members flagged not deletable; setting flags replaces the byte of the member
// the version's name rule finds, in place.
TEST(AS2Object, DeleteAndMemberFlags) {
    Rig rig(6);
    Object* o = rig.NewObject();
    ASSERT_TRUE(rig.Set(o, "kept", Rig::Num(1), Value::kDontDelete));
    ASSERT_TRUE(rig.Set(o, "gone", Rig::Num(2), Value::kDontEnum));
    EXPECT_FALSE(o->DeleteMember(rig.st, rig.Name("kept")));
    EXPECT_TRUE(o->DeleteMember(rig.st, rig.Name("GONE")));
    EXPECT_FALSE(o->DeleteMember(rig.st, rig.Name("gone")));
    EXPECT_FALSE(o->SetMemberFlags(rig.st, rig.Name("gone"), 0));

    ASSERT_TRUE(o->SetMemberFlags(rig.st, rig.Name("kept"), Value::kReadOnly));
    Value own;
    ASSERT_TRUE(o->FindMember(rig.st, rig.Name("kept"), &own));
    EXPECT_EQ(own.GetMemberFlags(), Value::kReadOnly);
    EXPECT_TRUE(o->DeleteMember(rig.st, rig.Name("kept")));

    ASSERT_TRUE(rig.Set(o, "foo", Rig::Num(9)));
    ASSERT_TRUE(o->SetMemberFlags(rig.st, rig.Name("FOO"), Value::kDontEnum));
    EXPECT_EQ(o->GetMembers().GetCount(), 1u);
    Recorder r;
    o->VisitMembers(rig.st, &r, kVisitHidden, nullptr);
    ASSERT_EQ(r.seen.size(), 1u);
    const Visited* foo = r.Find("foo");
    ASSERT_TRUE(foo);
    EXPECT_EQ(foo->flags, Value::kDontEnum);
    EXPECT_EQ(foo->value.GetNumber(), 9);
    // In SWF 7 the other case is another name: nothing is found, nothing added.
    rig.SetVersion(7);
    EXPECT_FALSE(o->SetMemberFlags(rig.st, rig.Name("FOO"), 0));
    EXPECT_EQ(o->GetMembers().GetCount(), 1u);
    ReleaseObject(o);
}

// The watch table is made on the first watch with 8 buckets and freed with the last; names follow
// the version rule; a second watch of a name replaces the record.
TEST(AS2Object, WatchTableComesAndGoes) {
    Rig rig(6);
    Object* o = rig.NewObject();
    Object* fn = rig.NewFunction();
    FunctionRef callback(fn);
    EXPECT_FALSE(o->Unwatch(rig.st, rig.Name("x")));
    ASSERT_TRUE(o->Watch(rig.st, rig.Name("x"), callback, Rig::Num(1)));
    ASSERT_NE(o->GetWatchpoints(), nullptr);
    EXPECT_EQ(o->GetWatchpoints()->GetCapacity(), 8u);
    ASSERT_TRUE(o->Watch(rig.st, rig.Name("X"), callback, Rig::Num(2)));
    EXPECT_EQ(o->GetWatchpoints()->GetCount(), 1u);
    ASSERT_TRUE(o->Watch(rig.st, rig.Name("y"), callback, rig.Str("data")));
    EXPECT_EQ(CountOf(fn), 4u);
    EXPECT_FALSE(o->Unwatch(rig.st, rig.Name("z")));
    EXPECT_TRUE(o->Unwatch(rig.st, rig.Name("x")));
    EXPECT_NE(o->GetWatchpoints(), nullptr);
    EXPECT_TRUE(o->Unwatch(rig.st, rig.Name("Y")));
    EXPECT_EQ(o->GetWatchpoints(), nullptr);
    EXPECT_EQ(CountOf(fn), 2u);
    ASSERT_TRUE(o->Watch(rig.st, rig.Name("x"), callback, Value()));
    EXPECT_EQ(o->GetWatchpoints()->GetCapacity(), 8u);
    callback.Release();
    ReleaseObject(fn);
    ReleaseObject(o);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Objects in cycles (through themselves, each other, a watch's user data and callback, a
// property, a prototype and a resolve handler) are freed once no outside reference is left.
TEST(AS2Object, CollectorFreesCycles) {
    Rig rig;
    Object* self = rig.NewObject();
    ASSERT_TRUE(rig.Set(self, "me", Rig::Obj(self)));

    Object* a = rig.NewObject();
    Object* b = rig.NewObject();
    ASSERT_TRUE(rig.Set(a, "b", Rig::Obj(b)));
    ASSERT_TRUE(rig.Set(b, "a", Rig::Obj(a)));

    Object* watched = rig.NewObject();
    Object* callback = rig.NewFunction();
    ASSERT_TRUE(rig.Set(callback, "target", Rig::Obj(watched)));
    ASSERT_TRUE(watched->Watch(rig.st, rig.Name("w"), FunctionRef(callback), Rig::Obj(watched)));
    ReleaseObject(callback);

    Object* owner = rig.NewObject();
    Object* getter = rig.NewFunction();
    auto* property = new (&rig.heap) Property(&rig.collector);
    property->getter = FunctionRef(getter);
    ASSERT_TRUE(rig.Set(getter, "owner", Rig::Obj(owner)));
    Value pv;
    pv.SetProperty(property);
    ASSERT_TRUE(rig.Set(owner, "p", pv));
    EXPECT_TRUE(owner->HasProperties());
    pv.Release();
    ReleaseCollectable(property);
    ReleaseObject(getter);

    Object* child = rig.NewObject();
    Object* proto = rig.NewObject();
    Object* resolver = rig.NewFunction();
    ASSERT_TRUE(child->SetPrototype(rig.st, proto));
    ASSERT_TRUE(rig.Set(proto, "instance", Rig::Obj(child)));
    ASSERT_TRUE(rig.Set(proto, "__resolve", Rig::Obj(resolver)));
    ASSERT_TRUE(rig.Set(resolver, "home", Rig::Obj(proto)));
    ReleaseObject(resolver);
    ReleaseObject(proto);

    ASSERT_EQ(rig.LiveObjects(), 10);
    for (Object* o : {self, a, b, watched, owner, child})
        ReleaseObject(o);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Dropping the last count frees an object at once and releases its children; its attachment is
// told with the movie and the object.
TEST(AS2Object, LastReleaseFreesAndTellsTheAttachment) {
    class Attachment : public Object::UserData {
    public:
        void OnDetach(RIr::MovieImpl* movie, void* object) override { told.push_back({movie, object}); }
        std::vector<std::pair<RIr::MovieImpl*, void*>> told;
    };
    Rig rig;
    Attachment data;
    auto* movie = reinterpret_cast<RIr::MovieImpl*>(uintptr_t(0x1000));
    Object* o = rig.NewObject();
    Object* member = rig.NewObject();
    Object* proto = rig.NewObject();
    ASSERT_TRUE(rig.Set(o, "m", Rig::Obj(member)));
    ASSERT_TRUE(o->SetPrototype(rig.st, proto));
    RIr::ASString text = rig.Name("held text");
    int32_t textCount = text.GetEntry()->refCount;
    ASSERT_TRUE(rig.Set(o, "s", Value::String(text.GetEntry())));
    EXPECT_EQ(text.GetEntry()->refCount, textCount + 1);
    o->SetUserData(movie, &data);

    ReleaseObject(o);
    ASSERT_EQ(data.told.size(), 1u);
    EXPECT_EQ(data.told[0].first, movie);
    EXPECT_EQ(data.told[0].second, static_cast<void*>(o));
    EXPECT_EQ(CountOf(member), 1u);
    EXPECT_EQ(CountOf(proto), 1u);
    EXPECT_EQ(text.GetEntry()->refCount, textCount);
    ReleaseObject(member);
    ReleaseObject(proto);
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Deleting outside the collector also releases the prototype and the resolve handler.
TEST(AS2Object, DeleteOutsideTheCollectorReleasesPrototypeAndHandler) {
    Rig rig;
    Object* o = rig.NewObject();
    Object* proto = rig.NewObject();
    Object* handler = rig.NewFunction();
    ASSERT_TRUE(o->SetPrototype(rig.st, proto));
    ASSERT_TRUE(rig.Set(o, "__resolve", Rig::Obj(handler)));
    EXPECT_EQ(CountOf(proto), 2u);
    EXPECT_EQ(CountOf(handler), 2u);
    Object::Delete(o);
    EXPECT_EQ(CountOf(proto), 1u);
    EXPECT_EQ(CountOf(handler), 1u);
    ReleaseObject(proto);
    ReleaseObject(handler);
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// A refused allocation at any step (first table, growth, watch holder, watch table) leaves the
// member absent and everything that was there intact; nothing leaks.
TEST(AS2Object, RefusedAllocationsLeaveTheObjectIntact) {
    Rig rig;
    Object* o = rig.NewObject();
    std::vector<RIr::ASString> names;
    for (int i = 0; i < 9; ++i)
        names.push_back(rig.Name(("m" + std::to_string(i)).c_str()));

    rig.heap.RefuseAfter(0);
    EXPECT_FALSE(o->SetMemberRaw(rig.st, names[0], Rig::Num(0), 0));
    EXPECT_FALSE(o->GetMembers().Exists());
    rig.heap.Allow();
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(o->SetMemberRaw(rig.st, names[size_t(i)], Rig::Num(i), 0));
    EXPECT_EQ(o->GetMembers().GetCapacity(), 8u);

    rig.heap.RefuseAfter(0);
    EXPECT_FALSE(o->SetMemberRaw(rig.st, names[7], Rig::Num(7), 0));
    EXPECT_EQ(o->GetMembers().GetCapacity(), 8u);
    EXPECT_EQ(o->GetMembers().GetCount(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(rig.Get(o, names[size_t(i)].ToCStr()).GetNumber(), i);
    EXPECT_TRUE(rig.Get(o, "m7").IsUndefined());
    // Replacing a present member needs no room.
    EXPECT_TRUE(o->SetMemberRaw(rig.st, names[3], Rig::Num(30), 0));
    EXPECT_EQ(rig.Get(o, "m3").GetNumber(), 30);

    // The watch holder, then its table.
    for (int64_t allowed : {0, 1}) {
        rig.heap.RefuseAfter(allowed);
        EXPECT_FALSE(o->Watch(rig.st, names[0], FunctionRef(), Rig::Num(1)));
        EXPECT_EQ(o->GetWatchpoints(), nullptr);
    }
    rig.heap.Allow();
    EXPECT_GT(rig.heap.refusals, 0);
    ASSERT_TRUE(o->SetMemberRaw(rig.st, names[7], Rig::Num(7), 0));
    EXPECT_EQ(o->GetMembers().GetCapacity(), 16u);
    ReleaseObject(o);
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Once names are interned (lower-case twins included), look-ups allocate nothing.
TEST(AS2Object, LookupsAllocateNothing) {
    for (uint8_t version : {6, 7}) {
        SCOPED_TRACE(int(version));
        Rig rig(version);
        Object* proto = rig.NewObject();
        Object* o = rig.NewObject();
        ASSERT_TRUE(o->SetPrototype(rig.st, proto));
        std::vector<RIr::ASString> names;
        for (int i = 0; i < 20; ++i) {
            names.push_back(rig.Name(("Member" + std::to_string(i)).c_str()));
            ASSERT_TRUE(rig.Set(i % 2 ? o : proto, names.back().ToCStr(), Rig::Num(i)));
        }
        RIr::ASString missing = rig.Name("Missing");
        RIr::ASString lower = rig.Name("member3");
        Value out;
        // One warm-up round makes the twins.
        for (const RIr::ASString& name : names)
            o->GetMemberRaw(rig.st, name, &out);
        o->GetMemberRaw(rig.st, missing, &out);
        o->GetMemberRaw(rig.st, lower, &out);
        int64_t before = rig.heap.allocations;
        int found = 0;
        for (int n = 0; n < 10000; ++n) {
            found += o->GetMemberRaw(rig.st, names[size_t(n % 20)], &out) ? 1 : 0;
            o->GetMemberRaw(rig.st, missing, &out);
            o->GetMemberRaw(rig.st, lower, &out);
        }
        EXPECT_EQ(rig.heap.allocations, before);
        EXPECT_EQ(found, 10000);
        out.Release();
        ReleaseObject(o);
        ReleaseObject(proto);
    }
}
