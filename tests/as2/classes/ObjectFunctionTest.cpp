// The core classes in a fresh context (registered, built on first use, linked to Object's and
// Function's prototypes), Object's methods and registerClass, and Function's apply and call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as2/classes/CoreClassRig.h"
#include "as2/object/Prototype.h"
#include "rir/display/DisplayObject.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CoreRig;
using Rediduduv::AS2::Test::Rig;

// Order matters here: the raw slots are inspected first, then one class is used, then the links
// are compared. A use placed earlier would build classes and hide the unbuilt state the first
// checks rely on.
TEST(AS2CoreClasses, RegisteredUnbuiltThenBuiltOnceAndLinked) {
    CoreRig rig;
    Object* g = rig.global.GetGlobalObject();
    for (const char* name : {"Object", "Function", "Boolean", "Number", "Math", "String", "Array"}) {
        Value member;
        // Looking at the raw member must not build the class. If it did, the kind would no longer
        // be kUnresolvedClass and the prototype check after the loop would find something.
        ASSERT_TRUE(g->FindMember(rig.st, rig.Name(name), &member)) << name;
        EXPECT_EQ(member.GetKind(), Value::kUnresolvedClass) << name;
    }
    // Slot 2 is where Array's prototype appears later. FindPrototype answers null for a class not
    // yet built, so this has to run before the first New.
    EXPECT_EQ(rig.global.FindPrototype(2), nullptr);

    // Using Array builds it (and Object and Function under it).
    Value array = rig.New("Array");
    ASSERT_NE(array.GetObject(), nullptr);
    // Slots 2, 1 and 7 hold the prototypes of Array, Object and Function. Object and Function were
    // not asked for by name, so finding them here shows that building Array brought them in.
    Object* arrayProto = rig.global.FindPrototype(2);
    Object* objectProto = rig.global.FindPrototype(1);
    Object* functionProto = rig.global.FindPrototype(7);
    ASSERT_TRUE(arrayProto && objectProto && functionProto);
    EXPECT_EQ(array.GetObject()->GetPrototype(), arrayProto);
    // The whole chain is array, Array's prototype, Object's prototype, null. Object's prototype
    // ends it, and Function's joins at the same root.
    EXPECT_EQ(arrayProto->GetPrototype(), objectProto);
    EXPECT_EQ(functionProto->GetPrototype(), objectProto);
    EXPECT_EQ(objectProto->GetPrototype(), nullptr);
    // Array's prototype is itself of the array type, not a plain object.
    EXPECT_EQ(arrayProto->GetObjectType(), ObjectType::kArray);

    // Constructors and methods (also those made while Function was half built) are functions
    // of Function's prototype.
    for (const char* name : {"Object", "Function", "Array"}) {
        // Going through Global resolves the member, so the kind is now a function where the raw
        // look above saw kUnresolvedClass.
        Value ctor = rig.Global(name);
        ASSERT_EQ(ctor.GetKind(), Value::kFunction) << name;
        EXPECT_EQ(ctor.GetFunction().function->GetPrototype(), functionProto) << name;
    }
    // One method is sampled from each of the three prototypes. std::pair deduces its type from
    // decayed literals, so "toString" and "join" both give a pair of Object* and const char*, and
    // the braces can form one list.
    for (auto [proto, method] : {std::pair{objectProto, "toString"}, std::pair{functionProto, "apply"},
                                 std::pair{arrayProto, "join"}}) {
        Value m = rig.Get(proto, method);
        ASSERT_EQ(m.GetKind(), Value::kFunction) << method;
        EXPECT_EQ(m.GetFunction().function->GetPrototype(), functionProto) << method;
    }
    // registerClass is read from the constructor itself, not from Object's prototype, so it needs
    // a check of its own.
    Value registerClass = rig.Get(rig.Global("Object").GetFunction().function, "registerClass");
    EXPECT_EQ(registerClass.GetFunction().function->GetPrototype(), functionProto);

    // Built once: later uses answer the same constructor and prototype.
    Value again = rig.New("Array");
    // A class built a second time would give this array a different prototype from the one kept in
    // arrayProto.
    EXPECT_EQ(again.GetObject()->GetPrototype(), arrayProto);
    EXPECT_EQ(rig.global.GetPrototype(2), arrayProto);
    // Two separate lookups are compared by pointer, so a constructor made afresh on each access
    // would fail here.
    EXPECT_EQ(rig.Global("Array").GetFunction().function, rig.Global("Array").GetFunction().function);

    // Methods are not enumerated.
    struct Names : MemberVisitor {
        int count = 0;
        void Visit(const RIr::ASString&, const Value&, uint8_t) override { ++count; }
    } names;
    // join was found through this prototype above, so a count of 0 means its methods are hidden
    // from the visit, not that it has none.
    arrayProto->VisitMembers(rig.st, &names, 0, nullptr);
    EXPECT_EQ(names.count, 0);

    // Math is an object of Object's prototype with its functions.
    Value math = rig.Global("Math");
    // Math resolves to an object and not to a constructor, so its functions are read straight from
    // it and it hangs directly under Object's prototype.
    ASSERT_EQ(math.GetKind(), Value::kObject);
    EXPECT_EQ(math.GetObject()->GetPrototype(), objectProto);
    EXPECT_EQ(rig.Get(math.GetObject(), "max").GetKind(), Value::kFunction);
}

// Object and Function need each other: Function's prototype has Object's as its parent, while
// Object's methods are functions whose prototype is Function's. Starting from the other end must
// give the same links as starting from Array.
TEST(AS2CoreClasses, FunctionFirstLinksTheSame) {
    CoreRig rig;
    Value fn = rig.Global("Function");
    ASSERT_EQ(fn.GetKind(), Value::kFunction);
    // Nothing has asked for Object yet, so its prototype can be here only because building
    // Function produced it.
    Object* objectProto = rig.global.FindPrototype(1);
    Object* functionProto = rig.global.FindPrototype(7);
    ASSERT_TRUE(objectProto && functionProto);
    EXPECT_EQ(functionProto->GetPrototype(), objectProto);
    // This method sits on Object's prototype, which is the case most easily left without a link
    // when the two classes are built inside one another.
    EXPECT_EQ(rig.Get(objectProto, "valueOf").GetFunction().function->GetPrototype(), functionProto);
    EXPECT_EQ(rig.Get(functionProto, "call").GetFunction().function->GetPrototype(), functionProto);
    EXPECT_EQ(rig.Global("Object").GetFunction().function->GetPrototype(), functionProto);
}

TEST(AS2Object, AddPropertyInstallsGetterAndOptionalSetter) {
    CoreRig rig;
    Value o = rig.New("Object");
    Object* obj = o.GetObject();
    int stored = 0;
    // The test holds its own reference to both functions and gives it back at the end, after the
    // last comparison against their pointers.
    Object* getter = rig.NewFunction();
    // The setter writes to a local captured by reference, so a changed value of stored proves that
    // an assignment reached it.
    Object* setter =
        rig.Native([&](const FnCall& call) { stored = call.ArgOrUndefined(0).ToInt32(call.env); });

    EXPECT_TRUE(rig.Call(o, "addProperty", {rig.Str("p"), Rig::Obj(getter), Rig::Obj(setter)}).GetBoolean());
    EXPECT_TRUE(obj->HasProperties());
    // Reads through the getter belong to the interpreter: the member is the pair.
    Value p;
    // GetMember hands back the getter and setter pair without running the getter, so the kind is
    // kProperty and both functions can be compared by pointer.
    ASSERT_TRUE(obj->GetMember(&rig.env, rig.Name("p"), &p));
    ASSERT_EQ(p.GetKind(), Value::kProperty);
    EXPECT_EQ(p.GetProperty()->getter.function, getter);
    EXPECT_EQ(p.GetProperty()->setter.function, setter);
    // The assignment is routed to the setter: 7 arrives as its first argument and lands in stored.
    obj->SetMember(&rig.env, rig.Name("p"), Rig::Num(7), 0);
    EXPECT_EQ(stored, 7);

    // No setter (a number in its place): assignments leave the property as it reads.
    EXPECT_TRUE(rig.Call(o, "addProperty", {rig.Str("q"), Rig::Obj(getter), Rig::Num(3)}).GetBoolean());
    // Assigning 9 must not replace the property with a plain number. The read that follows still
    // finds the pair, with the same getter.
    obj->SetMember(&rig.env, rig.Name("q"), Rig::Num(9), 0);
    ASSERT_TRUE(obj->GetMember(&rig.env, rig.Name("q"), &p));
    ASSERT_EQ(p.GetKind(), Value::kProperty);
    EXPECT_EQ(p.GetProperty()->getter.function, getter);
    // The 3 given as setter is no function, so the setter side stays empty while the call as a
    // whole still answers true.
    EXPECT_TRUE(p.GetProperty()->setter.IsEmpty());

    // A getter that is no function installs nothing.
    rig.Set(obj, "r", Rig::Num(1));
    // The member r is given the value 1 first, so that a refused call can be seen to leave an
    // existing member as it was.
    EXPECT_FALSE(rig.Call(o, "addProperty", {rig.Str("r"), Rig::Num(5)}).GetBoolean());
    EXPECT_FALSE(rig.Call(o, "addProperty", {rig.Str("r")}).GetBoolean());
    EXPECT_EQ(rig.Text(rig.Get(obj, "r")), "1");
    ReleaseObject(getter);
    ReleaseObject(setter);
}

TEST(AS2Object, OwnershipEnumerabilityAndPrototypes) {
    CoreRig rig;
    Value o = rig.New("Object");
    rig.Set(o.GetObject(), "a", Rig::Num(1));
    // kDontEnum is the one difference between this member and a, so the differing answers below
    // come from that flag.
    rig.Set(o.GetObject(), "hidden", Rig::Num(1), Value::kDontEnum);
    Object* objectProto = rig.global.FindPrototype(1);
    Value proto = Rig::Obj(objectProto);

    EXPECT_TRUE(rig.Call(o, "hasOwnProperty", {rig.Str("a")}).GetBoolean());
    // toString is reachable from o but sits on the prototype, and inherited members do not count
    // as own.
    EXPECT_FALSE(rig.Call(o, "hasOwnProperty", {rig.Str("toString")}).GetBoolean());
    EXPECT_TRUE(rig.Call(o, "isPropertyEnumerable", {rig.Str("a")}).GetBoolean());
    EXPECT_FALSE(rig.Call(o, "isPropertyEnumerable", {rig.Str("hidden")}).GetBoolean());
    EXPECT_FALSE(rig.Call(o, "isPropertyEnumerable", {rig.Str("toString")}).GetBoolean());
    // Asked of the prototype, toString is an own member, so here the answer is false because it is
    // not enumerable. On o, one line up, it is not even an own member.
    EXPECT_FALSE(rig.Call(proto, "isPropertyEnumerable", {rig.Str("toString")}).GetBoolean());
    EXPECT_FALSE(rig.Call(o, "isPropertyEnumerable").GetBoolean());

    EXPECT_TRUE(rig.Call(proto, "isPrototypeOf", {o}).GetBoolean());
    EXPECT_FALSE(rig.Call(o, "isPrototypeOf", {proto}).GetBoolean());
    // A number has no prototype chain to search, so the answer is false and not an error.
    EXPECT_FALSE(rig.Call(proto, "isPrototypeOf", {Rig::Num(1)}).GetBoolean());
    Value arr = rig.New("Array");
    // Object's prototype is two steps up from an array, past Array's own, so the search must
    // follow the chain beyond the first link.
    EXPECT_TRUE(rig.Call(proto, "isPrototypeOf", {arr}).GetBoolean());
}

TEST(AS2Object, WatchAndUnwatchThroughMethods) {
    CoreRig rig;
    Value o = rig.New("Object");
    std::vector<std::string> seen;
    // The callback gets the member's name, the old value, the new value and the extra data given
    // to watch. What it returns is stored in place of the assigned value.
    Object* cb = rig.Native([&](const FnCall& call) {
        for (int32_t i = 0; i < call.argCount; ++i)
            seen.push_back(rig.Text(*call.Arg(i)));
        // Argument 2 is the new value, so an assignment of 2 ends up stored as 20.
        call.result->SetNumber(call.Arg(2)->ToNumber(call.env) * 10);
    });
    // Without a function there is nothing to call: both a missing and a non-function second
    // argument are refused.
    EXPECT_FALSE(rig.Call(o, "watch", {rig.Str("x")}).GetBoolean());
    EXPECT_FALSE(rig.Call(o, "watch", {rig.Str("x"), Rig::Num(1)}).GetBoolean());
    EXPECT_TRUE(rig.Call(o, "watch", {rig.Str("x"), Rig::Obj(cb), rig.Str("data")}).GetBoolean());
    // x has not been set before, so the callback hears "undefined" as the old value.
    o.GetObject()->SetMember(&rig.env, rig.Name("x"), Rig::Num(2), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"x", "undefined", "2", "data"}));
    EXPECT_EQ(rig.Text(rig.Get(o.GetObject(), "x")), "20");
    EXPECT_TRUE(rig.Call(o, "unwatch", {rig.Str("x")}).GetBoolean());
    // The first unwatch removed the watch, so the second finds none and answers false, as does a
    // call without a name.
    EXPECT_FALSE(rig.Call(o, "unwatch", {rig.Str("x")}).GetBoolean());
    EXPECT_FALSE(rig.Call(o, "unwatch").GetBoolean());
    // With the watch gone the value is stored as assigned. A watch still in place would have left
    // 30.
    o.GetObject()->SetMember(&rig.env, rig.Name("x"), Rig::Num(3), 0);
    EXPECT_EQ(rig.Text(rig.Get(o.GetObject(), "x")), "3");
    ReleaseObject(cb);
}

TEST(AS2Object, ToStringAndValueOf) {
    CoreRig rig;
    Value o = rig.New("Object");
    EXPECT_EQ(rig.Text(rig.Call(o, "toString")), "[object Object]");
    EXPECT_EQ(rig.Text(o), "[object Object]"); // the conversion goes through the method
    Value v = rig.Call(o, "valueOf");
    ASSERT_EQ(v.GetKind(), Value::kObject);
    // valueOf answers the very same object, compared by pointer, not a copy.
    EXPECT_EQ(v.GetObject(), o.GetObject());

    // A function's toString from Object's prototype; valueOf of a function is a function value.
    Object* objectProto = rig.global.FindPrototype(1);
    Value toString = rig.Get(objectProto, "toString");
    Value fn = rig.Global("Array");
    // Object's toString is run with a function as its this. It tells functions from other objects,
    // where a plain object gives "[object Object]".
    EXPECT_EQ(rig.Text(rig.CallValue(toString, fn.GetFunction().function)), "[type Function]");
    // The this is passed as an object pointer, yet the answer comes back with the function kind,
    // so the method must look at what the object is.
    Value fv = rig.CallValue(rig.Get(objectProto, "valueOf"), fn.GetFunction().function);
    EXPECT_EQ(fv.GetKind(), Value::kFunction);
}

TEST(AS2Object, ConstructorAsFunctionAndWithNew) {
    CoreRig rig;
    Value ctor = rig.Global("Object");
    // Object(5) wraps the number; Object(o) answers o; Object() a new plain object.
    Value wrapped = rig.CallValue(ctor, nullptr, {Rig::Num(5)});
    // The wrapper is an object of the number type, and converting it gives the 5 back.
    ASSERT_EQ(wrapped.GetKind(), Value::kObject);
    EXPECT_EQ(wrapped.GetObject()->GetObjectType(), ObjectType::kNumber);
    EXPECT_EQ(wrapped.ToNumber(&rig.env), 5);
    Value o = rig.New("Object");
    EXPECT_EQ(rig.CallValue(ctor, nullptr, {o}).GetObject(), o.GetObject());
    Value fresh = rig.CallValue(ctor, nullptr);
    // Without an argument there is nothing to wrap or hand back, so a new object is expected.
    ASSERT_NE(fresh.GetObject(), nullptr);
    EXPECT_EQ(fresh.GetObject()->GetPrototype(), rig.global.FindPrototype(1));

    // new Object("s") is the String wrapper; the hidden constructor member is set on new objects.
    Value s = rig.New("Object", {rig.Str("s")});
    EXPECT_EQ(s.GetObject()->GetObjectType(), ObjectType::kString);
    Value member;
    // FindMember exposes the stored member with its flags. The mask keeps the two flags of
    // interest and needs both set, whatever other bits are present.
    ASSERT_TRUE(o.GetObject()->FindMember(rig.st, rig.Name("__constructor__"), &member));
    EXPECT_EQ(member.GetMemberFlags() & (Value::kDontEnum | Value::kDontDelete),
              Value::kDontEnum | Value::kDontDelete);
}

TEST(AS2Object, RegisterClassByVersion) {
    // 6 and 7 lie on either side of the change in name matching. Each pass has its own rig, so no
    // registration or log text carries over.
    for (uint8_t version : {6, 7}) {
        CoreRig rig(version);
        Value ctor = rig.Global("Object");
        Object* f = rig.NewFunction();
        auto reg = [&](std::vector<Value> args) { return rig.Call(ctor, "registerClass", std::move(args)); };
        // Null takes a registration away, so with nothing registered under the name yet it answers
        // false.
        EXPECT_FALSE(reg({rig.Str("Sym"), Value::Null()}).GetBoolean()) << int(version);
        EXPECT_TRUE(reg({rig.Str("Sym"), Rig::Obj(f)}).GetBoolean());
        EXPECT_EQ(rig.global.FindRegisteredClass(rig.st, rig.Name("Sym")).function, f);
        // Below 7 the name's case does not count.
        EXPECT_EQ(reg({rig.Str("SYM"), Value::Null()}).GetBoolean(), version < 7) << int(version);
        // In version 6 "SYM" matches "Sym", so the removal above succeeded and the lookup is
        // empty. In version 7 it matched nothing and f is still registered.
        EXPECT_EQ(rig.global.FindRegisteredClass(rig.st, rig.Name("Sym")).IsEmpty(), version < 7);

        EXPECT_FALSE(reg({rig.Str("Sym"), Rig::Num(3)}).GetBoolean());
        // The message spells out both arguments, the name and the 3 that was refused.
        EXPECT_TRUE(
            rig.Logged("Second parameter of Object.registerClass(Sym, 3) should be function or null"));
        // With a name alone the call is refused earlier, and the figure in the message is the
        // number of arguments it got.
        EXPECT_FALSE(reg({rig.Str("Sym")}).GetBoolean());
        EXPECT_TRUE(rig.Logged("Error: Too few parameters for Object.registerClass (1)"));
        ReleaseObject(f);
    }
}

TEST(AS2Function, ApplyAndCallPassArgumentsAndThis) {
    CoreRig rig;
    std::vector<std::string> args;
    // Neither null nor a real object, so comparisons below hold only once the native function has
    // stored what it was given. It is compared and not dereferenced.
    ObjectInterface* seenThis = reinterpret_cast<ObjectInterface*>(1);
    // The list is emptied on entry, so it describes the latest call alone. The result is the
    // argument count, which lets the tests read it without the list.
    Object* fn = rig.Native([&](const FnCall& call) {
        args.clear();
        seenThis = call.thisObject;
        for (int32_t i = 0; i < call.argCount; ++i)
            args.push_back(rig.Text(*call.Arg(i)));
        call.result->SetNumber(call.argCount);
    });
    Object* functionProto = rig.global.GetPrototype(7);
    // apply and call are found through Function's prototype, so it is attached before the function
    // is used as a target.
    fn->SetPrototype(rig.st, functionProto);
    Value f = Rig::Obj(fn);
    Value o = rig.New("Object");
    // Taken before the first call, so the comparison near the end covers the pushes and pops of
    // all the calls between.
    uint32_t top = rig.env.GetStack().GetTopIndex();

    // The middle element a hole: three arguments, the second undefined.
    Value list = rig.List({Rig::Num(1), CoreRig::Hole(), rig.Str("c")});
    EXPECT_EQ(rig.Call(f, "apply", {o, list}).GetNumber(), 3);
    EXPECT_EQ(args, (std::vector<std::string>{"1", "undefined", "c"}));
    EXPECT_EQ(seenThis, o.GetObject()->GetInterface());
    // A string in place of the array passes none.
    EXPECT_EQ(rig.Call(f, "apply", {o, rig.Str("abc")}).GetNumber(), 0);
    EXPECT_TRUE(args.empty());

    // The first argument becomes this and the rest are passed on, so the function sees two
    // arguments, "x" and 2.
    rig.Call(f, "call", {o, rig.Str("x"), Rig::Num(2)});
    EXPECT_EQ(args, (std::vector<std::string>{"x", "2"}));
    // Without arguments there is no this to pass either: the function hears null and an empty
    // list.
    rig.Call(f, "call");
    EXPECT_TRUE(args.empty());
    EXPECT_EQ(seenThis, nullptr);
    rig.Call(f, "call", {o});
    EXPECT_TRUE(args.empty());
    EXPECT_EQ(seenThis, o.GetObject()->GetInterface());
    EXPECT_EQ(rig.env.GetStack().GetTopIndex(), top); // every pushed value popped

    EXPECT_EQ(rig.Text(rig.Call(f, "toString")), "[type Function]");
    // f was passed as an object, and valueOf answers it with the function kind, still pointing at
    // fn.
    Value same = rig.Call(f, "valueOf");
    ASSERT_EQ(same.GetKind(), Value::kFunction);
    EXPECT_EQ(same.GetFunction().function, fn);
    ReleaseObject(fn);
}

// The number of values popped must match the number pushed. Reading the array's length again after
// the call would give 0 here and leave three values on the stack.
TEST(AS2Function, ApplyUnwindsWhenTheCalleeEmptiesItsArgumentArray) {
    CoreRig rig;
    Value list = rig.List({rig.New("Object"), rig.New("Object"), rig.Str("z")});
    auto* array = static_cast<ArrayObject*>(list.GetObject());
    // The array is emptied while its elements serve as arguments. The count was fixed before the
    // call, so the result is still 3.
    Object* fn = rig.Native([&](const FnCall& call) {
        array->Resize(0);
        call.result->SetNumber(call.argCount);
    });
    fn->SetPrototype(rig.st, rig.global.GetPrototype(7));
    uint32_t top = rig.env.GetStack().GetTopIndex();
    EXPECT_EQ(rig.Call(Rig::Obj(fn), "apply", {Value::Null(), list}).GetNumber(), 3);
    EXPECT_EQ(rig.env.GetStack().GetTopIndex(), top);
    ReleaseObject(fn);
}

namespace {

// A display object's script object as the methods see one: a display-object type bound to a
// display object (or to none, as after removal).
class BoundScriptObject : public Object {
public:
    // bound may be null, which stands for an object whose display object is gone.
    BoundScriptObject(CycleCollector* collector, RIr::DisplayObjectBase* bound)
        : Object(collector), bound_(bound) {}
    ObjectType GetObjectType() const override { return ObjectType::kMovieClip; }
    RIr::DisplayObjectBase* GetBoundDisplayObject() const override { return bound_; }

private:
    // A plain pointer that this class neither counts nor releases, so the display object has to
    // outlive its use here.
    RIr::DisplayObjectBase* bound_;
};

} // namespace

TEST(AS2Object, DisplayObjectScriptObjects) {
    CoreRig rig;
    RIr::DisplayObjectBase* root = rig.AttachMovie();
    Object* objectProto = rig.global.GetPrototype(1);
    // Both objects are placed on the rig's heap and known to its collector, and the references
    // held here are given back at the end.
    auto* clip = new (&rig.heap) BoundScriptObject(&rig.collector, root);
    auto* removed = new (&rig.heap) BoundScriptObject(&rig.collector, nullptr);
    clip->SetPrototype(rig.st, objectProto);
    removed->SetPrototype(rig.st, objectProto);

    // The handle answers its object while it lives; the path is what it was given.
    static_cast<RIr::DisplayObject*>(root)->GetHandle()->SetPath(rig.Name("_level0.clip"));
    EXPECT_EQ(rig.Text(rig.Call(Rig::Obj(clip), "toString")), "_level0.clip");
    // With no display object bound there is no path to answer, so the text is empty and not
    // "[object Object]".
    EXPECT_EQ(rig.Text(rig.Call(Rig::Obj(removed), "toString")), "");
    Value v = rig.Call(Rig::Obj(clip), "valueOf");
    // valueOf gives a display-object value, not an object one, and it converts back to the same
    // display object.
    ASSERT_EQ(v.GetKind(), Value::kDisplayObject);
    EXPECT_EQ(v.ToDisplayObject(&rig.env), root);
    // isPrototypeOf on a display object's script object answers false whatever the argument.
    Value o = rig.New("Object");
    o.GetObject()->SetPrototype(rig.st, clip);
    // This shows that clip really is on o's chain, so the false below comes from the rule and not
    // from a missing link.
    EXPECT_TRUE(o.GetObject()->InstanceOf(&rig.env, clip, false));
    EXPECT_FALSE(rig.Call(Rig::Obj(clip), "isPrototypeOf", {o}).GetBoolean());
    // o is linked back to Object's prototype so that it no longer refers to clip when clip is
    // released.
    o.GetObject()->SetPrototype(rig.st, objectProto);
    ReleaseObject(clip);
    ReleaseObject(removed);
}
