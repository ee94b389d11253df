// Built-in classes: registration, building on first use (once, retried after a refused build),
// constructor and prototype links, hidden methods, class names, instance tests with interfaces,
// objects made from an environment, the script store and the matrix members.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "as2/context/ClassBuilder.h"
#include "as2/object/Prototype.h"
#include "as2/support/AS2Rig.h"
#include "kernel/string/String.h"
#include "render/math/Matrix2x4.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CountOf;
using Rediduduv::AS2::Test::Rig;

namespace {

// Reports kSound as its type, which is what lets SoundConstructor's check of this accept it. A
// plain object from the rig fails the same check.
class TestSoundObject : public Object {
public:
    explicit TestSoundObject(CycleCollector* collector) : Object(collector) {}
    ObjectType GetObjectType() const override { return ObjectType::kSound; }
};

// Raised each time a register function runs. They are globals, so ClassRig's constructor zeroes
// them; otherwise counts from an earlier rig would carry over.
int soundBuilds = 0;
int objectBuilds = 0;

// Leaves a "made" member equal to 1 on the instance, so a test can tell that the constructor ran
// and on which object. When this is of another type, CheckThisPtr gives null and nothing is
// stored.
void SoundConstructor(const FnCall& call) {
    if (Object* self = call.CheckThisPtr(ObjectType::kSound, "Sound"))
        self->SetMemberRaw(call.env->GetStringContext(), call.env->GetGlobalContext()->CreateString("made"),
                           Value(1.0), 0);
}
// Makes the instance on the context's heap. The heap can refuse, so the object is checked before
// use and null is returned in that case. The id 8 must match the one in RegisterSound, or the
// instance would miss play and stop. The caller owns the returned reference.
Object* CreateSound(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    auto* sound = new (global->GetHeap()) TestSoundObject(global->GetCollector());
    if (sound && global->GetPrototype(8))
        sound->SetPrototype(env->GetStringContext(), global->GetPrototype(8));
    return sound;
}
// play and stop answer with different numbers, so a call's result shows which of the two was
// reached.
void SoundPlay(const FnCall& call) {
    call.result->SetNumber(1);
}
void SoundStop(const FnCall& call) {
    call.result->SetNumber(2);
}
// The table carries no count; the pair of nulls marks its end and has to stay last.
const MethodEntry kSoundMethods[] = {{"play", SoundPlay}, {"stop", SoundStop}, {nullptr, nullptr}};

// The count goes up before the build is tried, so a run that the heap then refuses is counted as
// well.
FunctionRef RegisterSound(GlobalContext* global) {
    ++soundBuilds;
    return BuildBuiltinClass<PrototypeOf<TestSoundObject>>(global,
                                                           {8, SoundConstructor, CreateSound, kSoundMethods});
}

// Id 1 is the prototype that Sound's prototype links to. It has no constructor function, factory
// or method table of its own.
FunctionRef RegisterObject(GlobalContext* global) {
    ++objectBuilds;
    return BuildBuiltinClass<Prototype>(global, {1, nullptr, nullptr, nullptr});
}

// A rig with the test classes registered.
struct ClassRig : Rig {
    // Registering does not run the register functions: the counters stay at 0 until a class is
    // first used. They are reset here so that each rig starts from zero.
    explicit ClassRig(uint8_t version = 7) : Rig(version) {
        soundBuilds = 0;
        objectBuilds = 0;
        global.RegisterBuiltinClass(Name("Object"), RegisterObject);
        global.RegisterBuiltinClass(Name("Sound"), RegisterSound);
    }
    // Reads the member as it is stored, without building the class, so the value can still be
    // kUnresolvedClass.
    Value GlobalMember(const char* name) { return Get(global.GetGlobalObject(), name); }
};

// Copies each visited name into a std::string, so the list does not depend on the visited strings
// after the visit ends.
class NameCollector : public MemberVisitor {
public:
    void Visit(const RIr::ASString& name, const Value&, uint8_t) override { names.push_back(name.ToCStr()); }
    std::vector<std::string> names;
};

} // namespace

// However a class is first reached (calling it by name, its prototype by id, its name asked),
// it is built once; afterwards the global member is the constructor.
TEST(AS2Classes, BuiltOnceWhicheverWayFirstReached) {
    enum Way { kByName, kById, kByClassName };
    // Each way needs its own rig, because a class built in one context would already be built for
    // the next way.
    for (Way way : {kByName, kById, kByClassName}) {
        SCOPED_TRACE(int(way));
        ClassRig rig;
        Value before = rig.GlobalMember("Sound");
        EXPECT_EQ(before.GetKind(), Value::kUnresolvedClass);
        EXPECT_EQ(soundBuilds, 0);
        // No global member leads to this object, so a search for its name cannot stop early at a
        // match before reaching Sound.
        Object* stray = rig.NewObject();
        switch (way) {
        case kByName: {
            Value made;
            // The value was read before the build and still holds the unresolved class; invoking
            // it is what triggers the build.
            EXPECT_TRUE(before.Invoke(&made, nullptr, &rig.env, 0, 0));
            break;
        }
        case kById:
            EXPECT_NE(rig.global.GetPrototype(8), nullptr);
            break;
        case kByClassName:
            // The answer is "<unknown>", yet the search has to look inside Sound to rule it out,
            // and that builds the class.
            EXPECT_STREQ(rig.global.FindClassName(&rig.env, stray).ToCStr(), "<unknown>");
            break;
        }
        EXPECT_EQ(soundBuilds, 1);
        Value ctor = rig.GlobalMember("Sound");
        ASSERT_EQ(ctor.GetKind(), Value::kFunction);
        Object* prototype = rig.global.GetPrototype(8);
        ASSERT_NE(prototype, nullptr);
        // The links both ways, and the prototype's own __proto__ is Object's prototype.
        Value viaCtor = rig.Get(ctor.GetFunction().function, "prototype");
        // The constructor's "prototype" and the prototype looked up by id must be one object, and
        // its "constructor" must lead back to the same function.
        EXPECT_EQ(viaCtor.GetObject(), prototype);
        Value back = rig.Get(prototype, "constructor");
        EXPECT_EQ(back.GetFunction().function, ctor.GetFunction().function);
        EXPECT_EQ(prototype->GetPrototype(), rig.global.GetPrototype(1));
        EXPECT_NE(rig.global.GetPrototype(1), nullptr);
        // Object's prototype ends the chain, so a walk up from a Sound instance stops here.
        EXPECT_EQ(rig.global.GetPrototype(1)->GetPrototype(), nullptr);
        EXPECT_TRUE(prototype->IsBuiltinPrototype());
        // Later uses do not build again.
        EXPECT_FALSE(rig.global.ResolveClass(rig.Name("Sound").GetEntry()).IsEmpty());
        EXPECT_EQ(rig.global.GetPrototype(8), prototype);
        EXPECT_EQ(soundBuilds, 1);
        // Object is built once too, although Sound's link and the direct lookups of id 1 all need
        // it.
        EXPECT_EQ(objectBuilds, 1);
        ReleaseObject(stray);
    }
}

// Methods are installed not enumerated; "constructor" cannot be deleted; an unregistered id or
// name has no class.
TEST(AS2Classes, HiddenMethodsAndUndeletableConstructor) {
    ClassRig rig;
    Object* prototype = rig.global.GetPrototype(8);
    ASSERT_NE(prototype, nullptr);
    NameCollector visible;
    prototype->VisitMembers(rig.st, &visible, 0, nullptr);
    // With no flags the visit skips hidden members, and everything the build installed is hidden,
    // so the list is empty.
    EXPECT_TRUE(visible.names.empty());
    NameCollector all;
    prototype->VisitMembers(rig.st, &all, kVisitHidden, nullptr);
    for (const char* name : {"play", "stop", "constructor", "__proto__"})
        EXPECT_NE(std::find(all.names.begin(), all.names.end(), name), all.names.end()) << name;
    EXPECT_FALSE(prototype->DeleteMember(rig.st, rig.Name("constructor")));
    EXPECT_EQ(rig.Call(Rig::Obj(prototype), "stop").GetNumber(), 2);
    Value play = rig.Get(prototype, "play");
    ASSERT_EQ(play.GetKind(), Value::kFunction);
    // The cast is unchecked. It relies on play being one of the kSoundMethods functions, which the
    // build wraps as native function objects.
    auto* native = static_cast<NativeFunctionObject*>(play.GetFunction().function);
    EXPECT_TRUE(native->IsNativeFunction());
    EXPECT_FALSE(native->IsScriptFunction());
    EXPECT_FALSE(native->IsNull());
    EXPECT_EQ(native->GetParamCount(), -1);
    // A method entry holds only a name and a function, with no factory, so play cannot make
    // instances the way the Sound constructor does.
    EXPECT_EQ(native->CreateNewObject(&rig.env), nullptr);
    EXPECT_FALSE(native->IsEqual(
        static_cast<NativeFunctionObject*>(rig.Get(prototype, "stop").GetFunction().function)));

    EXPECT_EQ(rig.global.GetPrototype(9), nullptr);
    EXPECT_EQ(rig.global.GetPrototype(0), nullptr);
    EXPECT_TRUE(rig.global.ResolveClass(rig.Name("Button").GetEntry()).IsEmpty());
}

// The constructor makes instances through CreateNewObject and runs with the instance as this.
TEST(AS2Classes, ConstructorMakesInstances) {
    ClassRig rig;
    FunctionRef ctor = rig.global.ResolveClass(rig.Name("Sound").GetEntry());
    auto* fn = FunctionObject::Of(ctor.function);
    ASSERT_NE(fn, nullptr);
    // This reaches CreateSound, which sets only the prototype. The "made" member comes from
    // SoundConstructor, so the test calls the constructor separately below.
    Object* instance = fn->CreateNewObject(&rig.env);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetObjectType(), ObjectType::kSound);
    Value result;
    FnCall call(&result, instance, &rig.env, 0, 0);
    EXPECT_TRUE(fn->Call(call, nullptr, nullptr));
    EXPECT_EQ(rig.Get(instance, "made").GetNumber(), 1);
    EXPECT_EQ(rig.Call(Rig::Obj(instance), "play").GetNumber(), 1);
    // The walk goes from the instance to Sound's prototype and then to Object's, so both answers
    // are true without looking at interfaces.
    EXPECT_TRUE(instance->InstanceOf(&rig.env, rig.global.GetPrototype(8), false));
    EXPECT_TRUE(instance->InstanceOf(&rig.env, rig.global.GetPrototype(1), false));
    // Called on something else, the constructor names its class.
    Object* plain = rig.NewObject();
    FnCall wrong(&result, plain, &rig.env, 0, 0);
    fn->Call(wrong, nullptr, nullptr);
    // Exactly one message also shows that the earlier call, on a real Sound instance, reported
    // nothing.
    ASSERT_EQ(rig.Messages().size(), 1u);
    EXPECT_EQ(rig.Messages()[0].text, "Error: Null or invalid 'this' is used for a method of Sound class.\n");
    ReleaseObject(plain);
    ReleaseObject(instance);
}

// Class names: "Sound" for the constructor, "Sound.prototype" for the prototype, "<unknown>" for
// anything no member of the global object reaches.
TEST(AS2Classes, FindClassNameAnswers) {
    ClassRig rig;
    Object* stray = rig.NewObject();
    FunctionRef ctor = rig.global.ResolveClass(rig.Name("Sound").GetEntry());
    EXPECT_STREQ(rig.global.FindClassName(&rig.env, ctor.function).ToCStr(), "Sound");
    EXPECT_STREQ(rig.global.FindClassName(&rig.env, rig.global.GetPrototype(8)).ToCStr(), "Sound.prototype");
    EXPECT_STREQ(rig.global.FindClassName(&rig.env, rig.global.GetPrototype(1)).ToCStr(), "Object.prototype");
    EXPECT_STREQ(rig.global.FindClassName(&rig.env, stray).ToCStr(), "<unknown>");
    EXPECT_STREQ(rig.global.FindClassName(&rig.env, nullptr).ToCStr(), "<unknown>");
    // Storing the object under a global name is enough to give it a class name: the same lookup
    // that gave "<unknown>" now gives "stray".
    ASSERT_TRUE(rig.Set(rig.global.GetGlobalObject(), "stray", Rig::Obj(stray)));
    EXPECT_STREQ(rig.global.FindClassName(&rig.env, stray).ToCStr(), "stray");
    ReleaseObject(stray);
}

// A build the heap refuses leaves the class unbuilt; the next use builds it.
TEST(AS2Classes, RefusedBuildIsRetried) {
    ClassRig rig;
    // Each round lets a different number of allocations through before refusing, so the build
    // breaks off at its first, second and third allocation in turn.
    for (int64_t allowed : {0, 1, 2}) {
        SCOPED_TRACE(allowed);
        rig.heap.RefuseAfter(allowed);
        EXPECT_TRUE(rig.global.ResolveClass(rig.Name("Sound").GetEntry()).IsEmpty());
        rig.heap.Allow();
        EXPECT_EQ(rig.GlobalMember("Sound").GetKind(), Value::kUnresolvedClass);
        // FindPrototype only looks, while GetPrototype would start a build here and hide whether
        // the refused one left a prototype behind.
        EXPECT_EQ(rig.global.FindPrototype(8), nullptr);
    }
    // Refused attempts may have raised the counter, so the check below is made against the count
    // at this point and not against 1.
    int builds = soundBuilds;
    EXPECT_FALSE(rig.global.ResolveClass(rig.Name("Sound").GetEntry()).IsEmpty());
    EXPECT_EQ(soundBuilds, builds + 1);
    EXPECT_EQ(rig.GlobalMember("Sound").GetKind(), Value::kFunction);
}

// Interfaces count only when asked for; adding one before the array exists or past its count is
// refused; interfaces implementing each other in a ring still give an answer.
TEST(AS2Classes, InstanceOfWithInterfaces) {
    ClassRig rig;
    Environment& env = rig.env;
    // Makes a constructor and its prototype and links them through Init. The caller owns a
    // reference to both, which is why the test releases the two constructors and the two
    // prototypes at its end.
    auto makeClass = [&](Prototype** proto) {
        Object* ctor = rig.NewFunction();
        *proto = new (&rig.heap) Prototype(&rig.collector);
        EXPECT_TRUE((*proto)->Init(rig.st, ctor));
        return ctor;
    };
    Prototype* face = nullptr;
    Prototype* impl = nullptr;
    Object* faceCtor = makeClass(&face);
    Object* implCtor = makeClass(&impl);
    EXPECT_FALSE(impl->AddInterface(rig.st, 0, faceCtor)); // no array yet
    // A null constructor makes the index a count: this call sizes the list to one slot. Slot 0 can
    // then be filled, while index 1 is already past the end.
    ASSERT_TRUE(impl->AddInterface(rig.st, 1, nullptr));
    EXPECT_FALSE(impl->AddInterface(rig.st, 1, faceCtor)); // past the count
    ASSERT_TRUE(impl->AddInterface(rig.st, 0, faceCtor));
    // The list is given a constructor but holds that constructor's prototype, which is what
    // InstanceOf compares with.
    EXPECT_EQ(impl->GetInterfaces()->Get(0), face);

    Object* instance = rig.NewObject();
    Object* middle = rig.NewObject();
    // The chain is instance, middle, impl, so the interface has to be found from a prototype two
    // links up and not from the object itself.
    ASSERT_TRUE(instance->SetPrototype(rig.st, middle));
    ASSERT_TRUE(middle->SetPrototype(rig.st, impl));
    EXPECT_TRUE(instance->InstanceOf(&env, impl, false));
    EXPECT_FALSE(instance->InstanceOf(&env, face, false));
    EXPECT_TRUE(instance->InstanceOf(&env, face, true));
    EXPECT_TRUE(impl->DoesImplement(&env, face));

    // A ring: face implements impl's interface list back.
    ASSERT_TRUE(face->AddInterface(rig.st, 1, nullptr));
    ASSERT_TRUE(face->AddInterface(rig.st, 0, implCtor));
    Object* other = rig.NewObject();
    // other is in neither list, so no match ends the search early. It must stop by itself although
    // face and impl lead to each other.
    EXPECT_FALSE(instance->InstanceOf(&env, other, true));
    // Here the match comes through face's own interface list, in the other direction of the ring.
    EXPECT_TRUE(face->InstanceOf(&env, impl, true));

    for (Object* o : {faceCtor, implCtor, instance, middle, other})
        ReleaseObject(o);
    ReleaseObject(face);
    ReleaseObject(impl);
    // Constructors and prototypes refer to each other, and the two interface lists close another
    // loop, so releasing the test's references does not free them; the collector has to.
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Objects made from an environment get Object's prototype.
TEST(AS2Classes, ObjectsFromAnEnvironmentLinkObjectsPrototype) {
    ClassRig rig;
    auto* o = new (&rig.heap) Object(&rig.env);
    // The link is made while the object is constructed. GetPrototype(1) would build Object by
    // itself, but that would come too late to set this object's link.
    EXPECT_EQ(o->GetPrototype(), rig.global.GetPrototype(1));
    EXPECT_EQ(objectBuilds, 1);
    ReleaseObject(o);
    // This rig has no registered classes, so there is no prototype with id 1 to link and the
    // object is left without one.
    Rig bare;
    auto* lone = new (&bare.heap) Object(&bare.env);
    EXPECT_EQ(lone->GetPrototype(), nullptr);
    ReleaseObject(lone);
}

// The script store: read-only members refuse it (the raw store still writes), a setter on a
// prototype runs, a plain prototype member does not stop an own member, and a watch callback's
// result is what gets stored.
TEST(AS2Object, SetMemberRules) {
    Rig rig;
    Object* o = rig.NewObject();
    ASSERT_TRUE(rig.Set(o, "fixed", Rig::Num(1), Value::kReadOnly));
    EXPECT_FALSE(o->SetMember(&rig.env, rig.Name("fixed"), Rig::Num(2), 0));
    EXPECT_EQ(rig.Get(o, "fixed").GetNumber(), 1);
    EXPECT_TRUE(o->SetMemberRaw(rig.st, rig.Name("fixed"), Rig::Num(3), 0));
    EXPECT_EQ(rig.Get(o, "fixed").GetNumber(), 3);

    Object* proto = rig.NewObject();
    ASSERT_TRUE(o->SetPrototype(rig.st, proto));
    std::vector<double> setterSaw;
    Object* setter = rig.Native([&](const FnCall& call) { setterSaw.push_back(call.Arg(0)->GetNumber()); });
    // The test ends up with two references to the property, one from creating it and one inside
    // pv, and gives both back at the end.
    auto* property = new (&rig.heap) Property(&rig.collector);
    property->setter = FunctionRef(setter);
    Value pv;
    pv.SetProperty(property);
    ASSERT_TRUE(rig.Set(proto, "prop", pv));
    ASSERT_TRUE(rig.Set(proto, "plain", Rig::Num(5)));
    EXPECT_TRUE(o->SetMember(&rig.env, rig.Name("prop"), Rig::Num(7), 0));
    // The setter on the prototype received the 7, and the lookup below confirms that no own "prop"
    // was made on o.
    EXPECT_EQ(setterSaw, std::vector<double>{7});
    Value own;
    EXPECT_FALSE(o->FindMember(rig.st, rig.Name("prop"), &own));
    // A plain member on the prototype is shadowed: o gets its own 6 and the prototype keeps its 5.
    EXPECT_TRUE(o->SetMember(&rig.env, rig.Name("plain"), Rig::Num(6), 0));
    EXPECT_TRUE(o->FindMember(rig.st, rig.Name("plain"), &own));
    EXPECT_EQ(rig.Get(proto, "plain").GetNumber(), 5);

    std::vector<std::string> watchSaw;
    Object* watcher = rig.Native([&](const FnCall& call) {
        watchSaw.push_back(call.Arg(0)->GetStringEntry()->ToCStr());
        // Argument 0 is the member's name, 2 the new value and 3 the value given to Watch.
        // Weighting them by ten shows their order: storing 2 with 4 as the watch value gives 2 *
        // 10 + 4 = 24, while swapped arguments would give 42.
        call.result->SetNumber(call.Arg(2)->GetNumber() * 10 + call.Arg(3)->GetNumber());
    });
    ASSERT_TRUE(o->Watch(rig.st, rig.Name("w"), FunctionRef(watcher), Rig::Num(4)));
    EXPECT_TRUE(o->SetMember(&rig.env, rig.Name("w"), Rig::Num(2), 0));
    EXPECT_EQ(rig.Get(o, "w").GetNumber(), 24);
    EXPECT_EQ(watchSaw, std::vector<std::string>{"w"});

    // The value's reference goes first, then the test's own. Any reference held through proto's
    // member is left for the release of proto and the collection.
    pv.Release();
    ReleaseCollectable(property);
    for (Object* x : {o, proto, setter, watcher})
        ReleaseObject(x);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Matrix members: present ones converted, absent ones from the identity.
TEST(AS2Object, ReadMatrixDefaultsToIdentity) {
    Rig rig;
    Object* o = rig.NewObject();
    ASSERT_TRUE(rig.Set(o, "tx", Rig::Num(5)));
    // The matrix starts uninitialised, so the comparison below holds only if ReadMatrix writes the
    // defaults itself and does not count on the caller for them.
    Render::Matrix2x4 m(Render::Matrix2x4::NoInitTag{});
    o->ReadMatrix(&rig.env, &m);
    // The arguments run row by row: 1, 0, 0, 5 is the first row, with tx in its last column, and
    // 0, 1, 0, 0 is the second.
    EXPECT_EQ(m, Render::Matrix2x4(1, 0, 0, 5, 0, 1, 0, 0));
    // The members get different kinds of value on purpose. The string "2" becomes 2, the integer
    // stays 3, the boolean true becomes 1 and the string "x" becomes NaN.
    ASSERT_TRUE(rig.Set(o, "a", rig.Str("2")));
    ASSERT_TRUE(rig.Set(o, "b", Value::Integer(3)));
    ASSERT_TRUE(rig.Set(o, "c", Rig::Num(4)));
    ASSERT_TRUE(rig.Set(o, "d", rig.Str("x")));
    ASSERT_TRUE(rig.Set(o, "ty", Value::Boolean(true)));
    o->ReadMatrix(&rig.env, &m);
    EXPECT_EQ(m.M[0][0], 2);
    // b lands in the second row and c in the first, so the two are easy to swap; the different
    // values 3 and 4 would show it.
    EXPECT_EQ(m.M[1][0], 3);
    EXPECT_EQ(m.M[0][1], 4);
    // NaN compares unequal even to itself, so an equality check could not be used here.
    EXPECT_TRUE(std::isnan(m.M[1][1]));
    EXPECT_EQ(m.M[0][3], 5);
    EXPECT_EQ(m.M[1][3], 1);
    ReleaseObject(o);
}

// The context's strings are the pool's interned entries; registry entries are found by name.
TEST(AS2Classes, StringHelpersAndRegistryEntries) {
    ClassRig rig;
    static const char kStatic[] = "staticName";
    // Comparing entries and not characters shows that equal text shares one pool entry, whichever
    // call made it.
    EXPECT_EQ(rig.global.CreateConstString(kStatic).GetEntry(), rig.Name("staticName").GetEntry());
    EXPECT_EQ(rig.global.CreateString("abc").GetEntry(), rig.Name("abc").GetEntry());
    EXPECT_EQ(rig.global.CreateString("abcdef", 3).GetEntry(), rig.Name("abc").GetEntry());
    // A length of 0 is taken literally and gives the empty string; it does not mean "measure the
    // text".
    EXPECT_TRUE(rig.global.CreateString("abc", 0).IsEmpty());
    EXPECT_EQ(rig.global.CreateString(String("xyz")).GetEntry(), rig.Name("xyz").GetEntry());
    EXPECT_EQ(&rig.global.GetBuiltinNames(), &rig.global.GetBuiltinNames());
    EXPECT_EQ(rig.global.GetBuiltinName(BuiltinNames::kObject), rig.Name("Object").GetEntry());

    const BuiltinClassEntry* sound = rig.global.FindRegistryEntry(rig.Name("Sound").GetEntry());
    ASSERT_NE(sound, nullptr);
    // The entry exists from registration on, but its constructor stays empty until the class is
    // built.
    EXPECT_TRUE(sound->constructor.IsEmpty());
    // Called only for its effect: asking for the prototype builds Sound and fills in the
    // constructor. The entry is looked up again afterwards, so the check does not rely on the
    // earlier pointer.
    rig.global.GetPrototype(8);
    sound = rig.global.FindRegistryEntry(rig.Name("Sound").GetEntry());
    EXPECT_FALSE(sound->constructor.IsEmpty());
    EXPECT_EQ(rig.global.FindRegistryEntry(rig.Name("Button").GetEntry()), nullptr);
    // Registering again changes nothing.
    EXPECT_TRUE(rig.global.RegisterBuiltinClass(rig.Name("Sound"), RegisterSound));
    // Registering a name again reports success but does not put the unresolved marker back over
    // the constructor already built.
    EXPECT_EQ(rig.GlobalMember("Sound").GetKind(), Value::kFunction);
}
