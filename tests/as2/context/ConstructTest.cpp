// The new operator from native code: new Object(x)'s special cases, the instance's prototype and
// hidden "__constructor__", the creating function of the prototype, wrappers of primitives and a
// class whose native creation is refused.
#include <gtest/gtest.h>

#include <string>

#include "as2/context/ClassBuilder.h"
#include "as2/object/GeometryObjects.h"
#include "as2/support/AS2Rig.h"
#include "rir/string/ASStringEntry.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::Rig;

namespace {

// A wrapper instance: its constructor keeps argument 0 as the primitive.
class ConstructWrapper : public Object {
public:
    using Object::Object;
    // The type is a field of the instance, not a constant of the class, so one wrapper class can
    // stand for both Number and String.
    ObjectType GetObjectType() const override { return type; }
    void GetPrimitiveValue(Value* out) override { *out = primitive; }
    Value primitive;
    ObjectType type = ObjectType::kNumber;
};

// Counts the runs of WrapperConstructor for each class that uses it. It is shared by the tests in
// this file, so ConstructRig sets it back to 0 and each test counts from there.
int constructorRuns = 0;

// Native constructor of Number, String and Sound. The cast is unchecked and holds only because
// CreateNumber and CreateString both make a ConstructWrapper; a class registered with this
// constructor must create that type or, like Sound, create nothing.
void WrapperConstructor(const FnCall& call) {
    ++constructorRuns;
    auto* self = static_cast<ConstructWrapper*>(Object::FromInterface(call.thisObject));
    // Without arguments Arg(0) is null and primitive keeps its default value.
    if (const Value* a = call.Arg(0))
        self->primitive = *a;
    call.result->SetNumber(99); // not the new object: dropped
}

// Creates the bare instance before any constructor runs: allocated on the context's heap, tied to
// its collector, and typed kNumber by the field's default. The primitive is filled in later by
// WrapperConstructor.
Object* CreateNumber(Environment* env) {
    GlobalContext* g = env->GetGlobalContext();
    return new (g->GetHeap()) ConstructWrapper(g->GetCollector());
}

Object* CreateString(Environment* env) {
    // The downcast relies on CreateNumber making a ConstructWrapper; if that changes, this line
    // must change too.
    auto* o = static_cast<ConstructWrapper*>(CreateNumber(env));
    o->type = ObjectType::kString;
    return o;
}

// Answers null in place of an instance, which drives the error path checked in
// RefusedCreationNamesBothClasses.
Object* RefuseCreation(Environment*) {
    return nullptr;
}

FunctionRef RegisterPlainObject(GlobalContext* global) {
    // Neither a constructor nor a create function is given, yet new Object() must still produce an
    // instance of kObject type.
    return BuildBuiltinClass<PrototypeOf<Object>>(global, {1, nullptr, nullptr, nullptr});
}
FunctionRef RegisterNumber(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<ConstructWrapper>>(global, {4, WrapperConstructor, CreateNumber, nullptr});
}
FunctionRef RegisterString(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<ConstructWrapper>>(global, {3, WrapperConstructor, CreateString, nullptr});
}
FunctionRef RegisterRefusing(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<Object>>(global, {8, WrapperConstructor, RefuseCreation, nullptr});
}

// A rig with Object, Number, String and Sound registered. Boolean and Point are left out on
// purpose of the tests below: PrimitiveWrappers and GeometryComputedMembers check what happens
// when those classes are absent, so adding them here would break both.
struct ConstructRig : Rig {
    ConstructRig() {
        constructorRuns = 0;
        global.RegisterBuiltinClass(Name("Object"), RegisterPlainObject);
        global.RegisterBuiltinClass(Name("Number"), RegisterNumber);
        global.RegisterBuiltinClass(Name("String"), RegisterString);
        global.RegisterBuiltinClass(Name("Sound"), RegisterRefusing);
    }
    FunctionRef Class(const char* name) { return global.ResolveClass(Name(name).GetEntry()); }
    // new ctor(args...) with the arguments pushed last to first and index -1.
    Object* New(const FunctionRef& ctor, std::initializer_list<Value> args) {
        std::vector<Value> list(args);
        // The test compares before it decrements, so the unsigned index never reads out of range.
        // For two arguments it pushes list[1], then list[0], leaving the first argument on top;
        // for an empty list it pushes nothing.
        for (size_t i = list.size(); i-- > 0;)
            env.Push(list[i]);
        Object* o = env.ConstructObject(ctor, int32_t(list.size()), -1);
        // ConstructObject leaves the arguments on the stack, so the caller removes as many as it
        // pushed, and only after the call, because the constructor reads them from there. This
        // also happens when creation was refused.
        env.Drop(uint32_t(list.size()));
        // The caller owns one count of the result and must release it; the result is null when the
        // class refuses creation.
        return o;
    }
};

} // namespace

TEST(AS2Construct, NewObjectSpecialCases) {
    ConstructRig rig;
    FunctionRef objectCtor = rig.Class("Object");
    ASSERT_FALSE(objectCtor.IsEmpty());

    // Object is the constructor called, but a single number argument turns the call into the
    // creation of a Number wrapper.
    Object* five = rig.New(objectCtor, {Rig::Num(5)});
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->GetObjectType(), ObjectType::kNumber);
    Value primitive;
    five->GetPrimitiveValue(&primitive);
    EXPECT_EQ(primitive.GetNumber(), 5);
    // The prototype follows the wrapper's class, Number, and not the constructor named in the
    // call.
    EXPECT_EQ(five->GetPrototype(), rig.global.GetPrototype(BuiltinNames::kNumber));
    EXPECT_EQ(AS2::Test::CountOf(five), 1u); // the caller's count only

    Object* text = rig.New(objectCtor, {rig.Str("s")});
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetObjectType(), ObjectType::kString);

    Object* o = rig.NewObject();
    Object* same = rig.New(objectCtor, {Rig::Obj(o)});
    EXPECT_EQ(same, o);
    // One count from NewObject and one from New, although both pointers name the same object.
    EXPECT_EQ(AS2::Test::CountOf(o), 2u);

    // No argument, undefined, two arguments: a plain new object.
    Object* plain0 = rig.New(objectCtor, {});
    Object* plainUndefined = rig.New(objectCtor, {Value()});
    // With two arguments the first is not wrapped, even though it is a number.
    Object* plainTwo = rig.New(objectCtor, {Rig::Num(1), Rig::Num(2)});
    for (Object* p : {plain0, plainUndefined, plainTwo}) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetObjectType(), ObjectType::kObject);
        EXPECT_EQ(p->GetPrototype(), rig.global.GetPrototype(BuiltinNames::kObject));
        EXPECT_NE(p, o);
    }
    EXPECT_NE(plain0, plainUndefined);

    // The list holds both same and o, which are one object, because two counts have to be given
    // back.
    for (Object* p : {five, text, same, o, plain0, plainUndefined, plainTwo})
        ReleaseObject(p);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// The instance records the constructor called, hidden and undeletable; the constructor runs
// once with the arguments; its answer is dropped.
TEST(AS2Construct, ConstructorMemberAndArguments) {
    ConstructRig rig;
    FunctionRef numberCtor = rig.Class("Number");
    // The second argument tells the order apart: if the arguments arrived reversed, the primitive
    // would be 8 and not 7.
    Object* n = rig.New(numberCtor, {Rig::Num(7), Rig::Num(8)});
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(constructorRuns, 1);
    Value primitive;
    n->GetPrimitiveValue(&primitive);
    EXPECT_EQ(primitive.GetNumber(), 7);
    Value member;
    // FindMember hands back the stored value together with its flags, which the checks below need.
    ASSERT_TRUE(n->FindMember(rig.st, rig.Name("__constructor__"), &member));
    EXPECT_EQ(member.GetKind(), Value::kFunction);
    EXPECT_EQ(member.GetFunction().function, numberCtor.function);
    EXPECT_EQ(member.GetMemberFlags(), Value::kDontEnum | Value::kDontDelete);
    EXPECT_FALSE(n->DeleteMember(rig.st, rig.Name("__constructor__")));
    // Asked after the refused delete, so it also shows that the recorded constructor is still in
    // place.
    EXPECT_EQ(n->GetConstructor(rig.st).function, numberCtor.function);

    // By name from the global object; a member that is no function gives null, silently.
    Object* byName = rig.env.ConstructObjectByName(rig.global.GetGlobalObject(), rig.Name("Number"), 0, -1);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->GetObjectType(), ObjectType::kNumber);
    ASSERT_TRUE(rig.Set(rig.global.GetGlobalObject(), "notAClass", Rig::Num(1)));
    EXPECT_EQ(rig.env.ConstructObjectByName(rig.global.GetGlobalObject(), rig.Name("notAClass"), 0, -1), nullptr);
    EXPECT_EQ(rig.env.ConstructObjectByName(rig.global.GetGlobalObject(), rig.Name("missing"), 0, -1), nullptr);
    EXPECT_TRUE(rig.Messages().empty());

    // A plain function constructs a plain object linked to its "prototype".
    Object* proto = rig.NewObject();
    // The function marks its this object, so finding "made" on the result proves that the new
    // object was the one passed to the call.
    Object* fn = rig.Native([](const FnCall& call) {
        Object::FromInterface(call.thisObject)->SetMemberRaw(call.env->GetStringContext(),
                                                             call.env->GetGlobalContext()->CreateString("made"),
                                                             Value::Boolean(true), 0);
    });
    ASSERT_TRUE(rig.Set(fn, "prototype", Rig::Obj(proto)));
    Object* made = rig.New(FunctionRef(fn), {});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetPrototype(), proto);
    EXPECT_TRUE(rig.Get(made, "made").GetBoolean());

    for (Object* p : {n, byName, proto, fn, made})
        ReleaseObject(p);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// A prototype's "constructor" of function kind creates the instance; a refused creation names
// both classes and runs no constructor.
TEST(AS2Construct, RefusedCreationNamesBothClasses) {
    ConstructRig rig;
    FunctionRef sound = rig.Class("Sound");
    EXPECT_EQ(rig.New(sound, {}), nullptr);
    // A run here would mean that WrapperConstructor was called although there was no instance to
    // cast.
    EXPECT_EQ(constructorRuns, 0);
    auto messages = rig.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The first name is the class that creates, the second the class being constructed; here they
    // are the same.
    EXPECT_EQ(messages[0].text, "Sound::CreateNewObject returned NULL during creation of Sound class instance.");

    // Derived's prototype names Sound as its constructor: Sound creates, and refuses.
    Object* derived = rig.Native([](const FnCall&) {});
    Object* proto = rig.NewObject();
    Value soundValue;
    soundValue.SetFunction(sound);
    ASSERT_TRUE(rig.Set(proto, "constructor", soundValue));
    ASSERT_TRUE(rig.Set(derived, "prototype", Rig::Obj(proto)));
    // The function itself is given no name, so the "Derived" in the message below depends on this
    // global member.
    ASSERT_TRUE(rig.Set(rig.global.GetGlobalObject(), "Derived", Rig::Obj(derived)));
    EXPECT_EQ(rig.New(FunctionRef(derived), {}), nullptr);
    messages = rig.Messages();
    // The list keeps earlier messages: index 0 is still the one from the direct call, index 1 is
    // new.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "Sound::CreateNewObject returned NULL during creation of Derived class instance.");
    ReleaseObject(derived);
    ReleaseObject(proto);
}

TEST(AS2Construct, PrimitiveWrappers) {
    ConstructRig rig;
    Value out;
    rig.env.PrimitiveValueToObject(&out, Rig::Num(5));
    ASSERT_EQ(out.GetKind(), Value::kObject);
    ASSERT_NE(out.GetObject(), nullptr);
    Value primitive;
    out.GetObject()->GetPrimitiveValue(&primitive);
    EXPECT_EQ(primitive.GetNumber(), 5);
    EXPECT_EQ(AS2::Test::CountOf(out.GetObject()), 1u); // out holds the only count

    rig.env.PrimitiveValueToObject(&out, Value::Null());
    // Null has no wrapper class; the result is undefined and the earlier wrapper is gone from out.
    EXPECT_TRUE(out.IsUndefined());

    // From the stack: depth counts down from the top.
    rig.env.Push(rig.Str("below"));
    rig.env.Push(Value::Null());
    // The stack holds "below" with null on top, so depth 1 is the string and depth 0 the null. The
    // calls only read, which is why both values are dropped afterwards.
    rig.env.PrimitiveToObject(&out, 1);
    ASSERT_EQ(out.GetKind(), Value::kObject);
    EXPECT_EQ(out.GetObject()->GetObjectType(), ObjectType::kString);
    rig.env.PrimitiveToObject(&out, 0);
    EXPECT_TRUE(out.IsUndefined());
    rig.env.Drop(2);
    // No Boolean class registered: a kind-object value holding null.
    rig.env.PrimitiveValueToObject(&out, Value::Boolean(true));
    EXPECT_EQ(out.GetKind(), Value::kObject);
    // The kind alone does not prove that there is an object, so users of the result must check the
    // pointer too.
    EXPECT_EQ(out.GetObject(), nullptr);
    out.Release();
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// A prototype's "constructor" placeholder answers its constructor; with none, its own
// prototype answers.
TEST(AS2Construct, ConstructorPlaceholderFallsToTheNextPrototype) {
    ConstructRig rig;
    FunctionRef numberCtor = rig.Class("Number");
    Object* n = rig.New(numberCtor, {});
    ASSERT_NE(n, nullptr);
    Value ctor = rig.Get(n, "constructor");
    EXPECT_EQ(ctor.GetFunction().function, numberCtor.function);

    auto* bare = new (&rig.heap) PrototypeOf<Object>(&rig.collector);
    // Initialized without a constructor, so the placeholder has nothing of its own to answer.
    ASSERT_TRUE(bare->Init(rig.st, nullptr));
    Value v;
    // The read succeeds because the member exists; only its value is undefined.
    EXPECT_TRUE(bare->GetMemberRaw(rig.st, rig.Name("constructor"), &v));
    EXPECT_TRUE(v.IsUndefined());
    Object* up = rig.NewObject();
    ASSERT_TRUE(rig.Set(up, "constructor", Rig::Num(5)));
    // Linking comes after the first read, so the same placeholder is seen giving undefined before
    // and 5 after.
    ASSERT_TRUE(bare->SetPrototype(rig.st, up));
    EXPECT_EQ(rig.Get(bare, "constructor").GetNumber(), 5);
    ReleaseObject(bare);
    ReleaseObject(up);
    ReleaseObject(n);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

namespace {

// Stores both coordinates with raw stores on the new instance. A missing argument is stored as
// undefined, so x and y are set in either case.
void PointConstructor(const FnCall& call) {
    const StringContext& st = call.env->GetStringContext();
    GlobalContext* g = call.env->GetGlobalContext();
    call.thisObject->SetMemberRaw(st, RIr::ASString(g->GetBuiltinName(BuiltinNames::kX)), call.ArgOrUndefined(0), 0);
    call.thisObject->SetMemberRaw(st, RIr::ASString(g->GetBuiltinName(BuiltinNames::kY)), call.ArgOrUndefined(1), 0);
}

Object* CreatePoint(Environment* env) {
    GlobalContext* g = env->GetGlobalContext();
    return new (g->GetHeap()) PointObject(g->GetCollector());
}

FunctionRef RegisterPoint(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<PointObject>>(global, {14, PointConstructor, CreatePoint, nullptr});
}

} // namespace

// A point's length and a rectangle's computed edges and corners (new points).
TEST(AS2Construct, GeometryComputedMembers) {
    ConstructRig rig;
    auto* point = new (&rig.heap) PointObject(&rig.collector);
    ASSERT_TRUE(rig.Set(point, "x", Rig::Num(3)));
    // The string takes part as a number: the square root of 3*3 + 4*4 is 5.
    ASSERT_TRUE(rig.Set(point, "y", rig.Str("4")));
    Value v;
    ASSERT_TRUE(point->GetMember(&rig.env, rig.Name("length"), &v));
    EXPECT_EQ(v.GetNumber(), 5);

    auto* rect = new (&rig.heap) RectangleObject(&rig.collector);
    ASSERT_TRUE(rig.Set(rect, "x", Rig::Num(1)));
    ASSERT_TRUE(rig.Set(rect, "y", Rig::Num(2)));
    ASSERT_TRUE(rig.Set(rect, "width", Rig::Num(3)));
    ASSERT_TRUE(rig.Set(rect, "height", Rig::Num(4)));
    struct Edge {
        const char* name;
        double value;
    } edges[] = {{"left", 1}, {"top", 2}, {"right", 4}, {"bottom", 6}};
    for (const Edge& e : edges) {
        ASSERT_TRUE(rect->GetMember(&rig.env, rig.Name(e.name), &v)) << e.name;
        EXPECT_EQ(v.GetNumber(), e.value) << e.name;
    }
    // Without a Point class the corners are object values without object.
    ASSERT_TRUE(rect->GetMember(&rig.env, rig.Name("topLeft"), &v));
    EXPECT_EQ(v.GetKind(), Value::kObject);
    EXPECT_EQ(v.GetObject(), nullptr);

    // Registered only now, after the check without the class. The same rectangle then answers with
    // points, so the earlier failure must not be remembered.
    rig.global.RegisterBuiltinClass(rig.Name("Point"), RegisterPoint);
    struct Corner {
        const char* name;
        double x, y;
    } corners[] = {{"topLeft", 1, 2}, {"bottomRight", 4, 6}, {"size", 3, 4}};
    for (const Corner& c : corners) {
        ASSERT_TRUE(rect->GetMember(&rig.env, rig.Name(c.name), &v)) << c.name;
        ASSERT_NE(v.GetObject(), nullptr) << c.name;
        EXPECT_EQ(v.GetObject()->GetObjectType(), ObjectType::kPoint);
        EXPECT_EQ(rig.Get(v.GetObject(), "x").GetNumber(), c.x) << c.name;
        EXPECT_EQ(rig.Get(v.GetObject(), "y").GetNumber(), c.y) << c.name;
    }
    // Edge names are compared byte for byte: "LEFT" is an ordinary member.
    EXPECT_FALSE(rect->GetMember(&rig.env, rig.Name("LEFT"), &v));
    // v may still hold the last corner, so it lets go before the collection and the count of live
    // objects.
    v.Release();
    ReleaseObject(point);
    ReleaseObject(rect);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}
