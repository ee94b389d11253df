// Classes, script globals and activations from ABC files, run through the interpreter with
// hand-written word code: parents and interfaces, slots and their initial values, the static
// initialiser, construction through the template, the run-once script initialiser, and the
// byte code the loader must refuse.
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/object/ErrorClasses.h"
#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/script/ActivationTraits.h"
#include "as3/vm/script/NativeClass.h"
#include "as3/vm/script/ScriptClass.h"
#include "as3/vm/script/ScriptGlobal.h"
#include "support/script/RecordingInterpreterHost.h"
#include "support/script/VMFixture.h"
#include "support/writer/AbcBuilder.h"
#include "support/writer/WordCodeBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

using RecordingHost = Rediduduv::Test::RecordingInterpreterHost;

// The shortest body that runs. It serves the methods whose code does not matter to a test.
WordCodeBuilder Returns() {
    WordCodeBuilder b;
    b.Op(kOp_returnvoid);
    return b;
}

// this.slot[id] += 1
WordCodeBuilder IncrementsSlot(uint32_t id) {
    // The receiver is pushed twice: getslot uses up the upper copy, and the lower one waits under
    // the sum for setslot. An int slot that starts at 0 holds 1 after one run and 2 after two, so
    // the slot counts the runs.
    WordCodeBuilder b;
    b.Op(kOp_getlocal_0).Op(kOp_getlocal_0).Op(kOp_getslot).U(id);
    b.Op(kOp_pushint).I(1).Op(kOp_add).Op(kOp_setslot).U(id).Op(kOp_returnvoid);
    return b;
}

// this.slot[id] = first argument
WordCodeBuilder StoresArgument(uint32_t id) {
    // Local 0 is the receiver and local 1 the first argument, so a method with this code has to
    // declare a parameter, as the constructors here do with Params({0}).
    WordCodeBuilder b;
    b.Op(kOp_getlocal_0).Op(kOp_getlocal_1).Op(kOp_setslot).U(id).Op(kOp_returnvoid);
    return b;
}

// Runs classes of a built ABC file through a real interpreter. A test describes the file with
// AbcBuilder, Load joins its methods to word code, and Register enters each class in the domain.
// CreateClassObject then makes the class object and runs its static initialiser, while Construct
// only pushes the constructor's frame, which RunPushed executes. Values, class traits and the file
// are kept by the fixture until its destructor lets them go in that order.
class ScriptClassTest : public VMFixture {
protected:
    ScriptClassTest() : host(*vm), interp(*vm, host) { vm->SetInterpreter(&interp); }
    // Members are destroyed before the base fixture, so the machine would outlive interp and keep
    // a pointer to it if it were not detached here. The script values go first, then the class
    // traits, then the file they were made from, all while the interpreter is still attached.
    ~ScriptClassTest() override {
        holders.clear();
        classes.clear();
        file.Reset();
        vm->SetInterpreter(nullptr);
    }

    // Every method of b gets a body (so body numbers are method numbers); code[i] is the word
    // code of method i.
    void Load(AbcBuilder& b, const std::vector<WordCodeBuilder>& code) {
        // The entries of code follow the order of the b.Method() calls in the test: the first
        // method declared runs code[0], the second code[1]. Moving a declaration therefore means
        // moving its code too.
        read = ReadAbc(b.Finish());
        ASSERT_TRUE(read.ok);
        for (const WordCodeBuilder& c : code)
            words.Add(c, 8, 4, 4, 2);
        file.Adopt(vm->LoadAbcFile(read.file.Get(), nullptr));
        ASSERT_TRUE(file);
        // The pointer is kept as well as handed to the file, so that a test can take the table
        // away from the file and put the same one back.
        table = words.Table();
        table->abcFile = file.Get();
        file->SetCodeTable(table);
    }
    // Registers classes base and derived of the loaded file as Base and Derived and makes both
    // class objects; false, with the error pending, when one cannot be made.
    bool MakeBaseAndDerived(uint32_t base, uint32_t derived, ScriptClass*& baseObject,
                            ScriptClass*& derivedObject) {
        // Both classes are registered before any traits are built, because Derived names its
        // parent and that name is looked up in the domain.
        ScriptClassTraits* baseClass = Register(base, "Base");
        ScriptClassTraits* derivedClass = Register(derived, "Derived");
        if (!derivedClass->EnsureInstanceTraits())
            return false;
        AS3Value global = vm->GetGlobalValue();
        // The base class object is made first, as the derived one links to it. If the base fails,
        // the derived class is not tried and its error stays pending for the caller.
        baseObject = baseClass->CreateClassObject(&global, 1);
        derivedObject = baseObject ? derivedClass->CreateClassObject(&global, 1) : nullptr;
        return derivedObject != nullptr;
    }
    // What the loader does for each class of a file: enter its class traits in the domain.
    ScriptClassTraits* Register(uint32_t classIndex, const char* name) {
        // The entry in classes takes over the reference from new. The returned pointer is only
        // borrowed and holds until the destructor clears the vector.
        auto* ct = new ScriptClassTraits(*vm, *file, classIndex);
        classes.emplace_back();
        classes.back().Adopt(ct);
        EXPECT_TRUE(file->GetAppDomain()->AddClassTraits(Str(name), vm->GetPublicNamespace(), ct));
        return ct;
    }
    // Gives a test a value that stays alive until the fixture ends. Callers keep the returned
    // reference while more values are added, which a deque allows: growing at the end moves no
    // element, whereas a vector could move them all.
    AS3Value& Hold() {
        holders.emplace_back();
        return holders.back();
    }
    // A missing property is reported without stopping the test, and the caller then gets an
    // undefined value.
    AS3Value Get(AS3Object* o, const char* name) {
        AS3Value v;
        EXPECT_TRUE(o->GetProperty(Name(name), v)) << name;
        return v;
    }
    std::string Text(const AS3Value& v) { return v.IsString() ? v.AsStringNode()->chars : "<not a string>"; }
    // Runs what the last call pushed.
    void RunPushed() {
        // Exactly one frame must be waiting. None would mean that nothing was pushed, and two that
        // something was started twice.
        ASSERT_EQ(interp.GetFrames().GetCount(), 1u);
        interp.ExecuteCode(1);
        EXPECT_FALSE(interp.IsExceptionPending()) << host.lastId;
    }

    // Declared before interp, which is constructed from it; members are constructed in the order
    // of their declaration.
    RecordingHost host;
    Interpreter interp;
    TestCodeFile words;
    MethodCodeTable* table = nullptr;
    // Declared before file, so that the data read from the ABC bytes outlives the file loaded from
    // it.
    ReadResult read;
    GCPtr<VMAbcFile> file;
    std::vector<GCPtr<ClassTraits>> classes;
    std::deque<AS3Value> holders;
};

// Derived extends Base and implements IShape. Its static initialiser adds 1 to runs, so that slot
// tells how often it ran.
TEST_F(ScriptClassTest, ParentsInterfacesSlotsAndTheStaticInitialiserRunOnce) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int"), stringType = b.QName("", "String");
    AbcMethod nop = b.Method().WithBody();
    AbcMethod derivedInit = b.Method().Params({0}).WithBody();
    AbcMethod derivedStatic = b.Method().WithBody();
    // The flag bits show up in the checks below: 0x01 is sealed, 0x02 final and 0x04 interface.
    // Derived lacks 0x01, so it is dynamic.
    AbcClass shape = b.Class(b.QName("", "IShape"), 0, nop, nop).Flags(0x04 | 0x01);
    AbcClass base = b.Class(b.QName("", "Base"), object, nop, nop).Flags(0x01);
    base.Instance().Slot(b.QName("", "a"), intType, 1, b.IntValue(3));
    AbcClass derived =
        b.Class(b.QName("", "Derived"), b.QName("", "Base"), derivedInit, derivedStatic).Flags(0x02);
    derived.Interfaces({b.QName("", "IShape")});
    derived.Instance()
        .Slot(b.QName("", "label"), 0, 1)
        .Slot(b.QName("", "tag"), stringType, 2, b.StringValue("x"));
    derived.Static().Slot(b.QName("", "runs"), intType, 1);
    b.Script(nop);
    // Methods in order of declaration: 0 is nop, 1 derivedInit and 2 derivedStatic.
    Load(b, {Returns(), StoresArgument(1), IncrementsSlot(1)});

    ScriptClassTraits* shapeClass = Register(shape, "IShape");
    ScriptClassTraits* baseClass = Register(base, "Base");
    ScriptClassTraits* derivedClass = Register(derived, "Derived");
    ASSERT_TRUE(shapeClass->EnsureInstanceTraits());
    // The parent is made on the way.
    ASSERT_TRUE(derivedClass->EnsureInstanceTraits()) << TakeError();
    // Nothing has asked Base for its instance traits directly; they exist because Derived needed
    // them.
    InstanceTraits* baseIt = baseClass->GetInstanceTraits();
    auto* it = static_cast<ScriptInstanceTraits*>(derivedClass->GetInstanceTraits());
    ASSERT_NE(baseIt, nullptr);
    EXPECT_EQ(it->GetParent(), baseIt);
    EXPECT_EQ(baseIt->GetParent(), vm->GetObjectInstanceTraits());
    EXPECT_EQ(derivedClass->GetParentLink(), baseClass);
    EXPECT_EQ(derivedClass->GetParent(), baseClass) << "class traits follow the instance chain";
    EXPECT_TRUE(shapeClass->GetInstanceTraits()->IsInterface());
    EXPECT_TRUE(shapeClass->IsInterface());
    EXPECT_TRUE(it->Implements(shapeClass->GetInstanceTraits()));
    EXPECT_FALSE(baseIt->IsDynamic()) << "sealed";
    EXPECT_TRUE(it->IsDynamic());
    EXPECT_TRUE(it->IsFinal());
    EXPECT_STREQ(it->GetName().ToCStr(), "Derived");
    // The body number can be compared with the method number because every method of the file has
    // a body.
    EXPECT_EQ(it->GetConstructorBody(), int32_t(derivedInit.Index()));
    // Own slots lie after the parent's.
    SlotTable& slots = it->GetSlots();
    // Code compiled for the parent uses the parent's offsets on derived objects too. An own slot
    // that began below the parent's instance size would overlap one of its slots.
    for (int64_t i = slots.GetFirstOwnIndex(); i < slots.GetEnd(); ++i)
        EXPECT_GE(uint32_t(slots.GetSlotInfo(i).valueIndex), baseIt->GetInstanceSize());
    EXPECT_GT(it->GetInstanceSize(), baseIt->GetInstanceSize());

    AS3Value global = vm->GetGlobalValue();
    // The base class object has to exist before the derived one, which is checked below to point
    // at it.
    ScriptClass* baseObject = baseClass->CreateClassObject(&global, 1);
    ASSERT_NE(baseObject, nullptr) << TakeError();
    ScriptClass* klass = derivedClass->CreateClassObject(&global, 1);
    ASSERT_NE(klass, nullptr) << TakeError();
    EXPECT_FALSE(interp.IsExceptionPending()) << host.lastId;
    // Unlike Construct, CreateClassObject leaves no frame behind, so RunPushed is not needed here.
    EXPECT_EQ(interp.GetFrames().GetCount(), 0u) << "the static initialiser ran to its end";
    EXPECT_EQ(it->GetConstructor(), klass);
    EXPECT_EQ(klass->GetParentClass(), baseObject);
    // The slot has no initial value and starts at 0; one run of IncrementsSlot makes it 1. The
    // repeated CreateClassObject below returns the same object, and a second run would show as 2.
    EXPECT_EQ(Get(klass, "runs").AsInt(), 1);
    EXPECT_EQ(derivedClass->CreateClassObject(&global, 1), klass);
    EXPECT_EQ(Get(klass, "runs").AsInt(), 1) << "a class is created and initialised once";
    // Scopes: the class's methods under the creating scope, the instances' under it plus the class.
    ASSERT_NE(derivedClass->GetStoredScope(), nullptr);
    EXPECT_EQ(derivedClass->GetStoredScope()->GetSize(), 1u);
    ASSERT_NE(it->GetStoredScope(), nullptr);
    // The order matters: the global object is the outer scope at 0 and the class object the inner
    // one at 1, so instance methods can reach the statics of their class by name.
    ASSERT_EQ(it->GetStoredScope()->GetSize(), 2u);
    EXPECT_EQ(it->GetStoredScope()->first[0].AsObject(), vm->GetGlobalObject());
    EXPECT_EQ(it->GetStoredScope()->first[1].AsObject(), static_cast<GCObject*>(klass));
    // The prototype of a class from byte code holds only its constructor.
    AS3Object* proto = klass->GetPrototype();
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(Get(proto, "constructor").AsObject(), static_cast<GCObject*>(klass));
}

// Statics are not inherited: a subclass's class object answers only its own statics (and the
// members every class object has), for each access kind; the base class keeps its values.
TEST_F(ScriptClassTest, ASubclassObjectDoesNotAnswerItsBaseClassStatics) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int");
    AbcMethod nop = b.Method().WithBody();
    AbcClass base = b.Class(b.QName("", "Base"), object, nop, nop);
    // The statics cover a public slot, a slot in another namespace and a method, so that the
    // look-ups below meet both kinds of binding and both kinds of name.
    base.Static()
        .Slot(b.QName("", "shared"), intType, 1, b.IntValue(7))
        .Slot(b.QName("ns1", "hidden"), intType, 2, b.IntValue(9))
        .Method(b.QName("", "make"), nop);
    AbcClass derived = b.Class(b.QName("", "Derived"), b.QName("", "Base"), nop, nop);
    derived.Static().Slot(b.QName("", "own"), intType, 1, b.IntValue(5));
    b.Script(nop);
    Load(b, {Returns(), Returns(), Returns()});
    ScriptClass *baseObject = nullptr, *klass = nullptr;
    ASSERT_TRUE(MakeBaseAndDerived(base, derived, baseObject, klass)) << TakeError();
    Namespace* ns1 = Ns(0, "ns1");

    // Each class object first has to answer its own static, or the misses below would prove
    // nothing.
    EXPECT_EQ(Get(baseObject, "shared").AsInt(), 7);
    EXPECT_EQ(Get(klass, "own").AsInt(), 5);
    struct Row {
        const char* name;
        Namespace* ns;
    };
    for (Row row : {Row{"shared", nullptr}, Row{"hidden", ns1}, Row{"make", nullptr}}) {
        Multiname mn = Name(row.name, row.ns);
        PropRef ref;
        // Get, set and call are separate ways into the look-up, and a static of the base must stay
        // hidden from each of them.
        for (int mode : {AS3Object::kModeGet, AS3Object::kModeSet, AS3Object::kModeCall}) {
            vm->FindPropertyBinding(AS3Value(static_cast<AS3Object*>(klass)), mn, mode, ref);
            EXPECT_FALSE(ref.IsFound()) << row.name << " mode " << mode;
        }
        EXPECT_FALSE(klass->HasProperty(mn, true)) << row.name;
        // The same name is found on the base class object, so the misses above come from the class
        // asked and not from a badly built name.
        vm->FindPropertyBinding(AS3Value(static_cast<AS3Object*>(baseObject)), mn, AS3Object::kModeGet, ref);
        EXPECT_TRUE(ref.IsFound()) << row.name << " stays on the base class";
    }
    // What every class object has still answers through the subclass.
    for (const char* name : {"hasOwnProperty", "prototype", "toString"})
        EXPECT_EQ(klass->HasProperty(Name(name), true), baseObject->HasProperty(Name(name), true)) << name;
    // The comparison in the loop would also hold if both classes lacked a name. This makes sure
    // that at least prototype is really found.
    EXPECT_TRUE(klass->HasProperty(Name("prototype"), true));
}

// A subclass may declare a static of the name a base class static has: its own member, of any
// kind, beside the base class's, which keeps answering for the base class.
TEST_F(ScriptClassTest, ASubclassStaticOfABaseStaticsNameIsItsOwn) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int");
    AbcMethod nop = b.Method().WithBody();
    AbcMethod baseMake = b.Method().WithBody(), derivedMake = b.Method().WithBody();
    AbcMethod derivedShared = b.Method().WithBody();
    AbcClass base = b.Class(b.QName("", "Base"), object, nop, nop);
    base.Static()
        .Slot(b.QName("", "shared"), intType, 1, b.IntValue(7))
        .Method(b.QName("", "make"), baseMake);
    AbcClass derived = b.Class(b.QName("", "Derived"), b.QName("", "Base"), nop, nop);
    // make hides a method with a method, while shared is a slot on Base and a method on Derived,
    // so the two bindings differ even in kind.
    derived.Static().Method(b.QName("", "make"), derivedMake).Method(b.QName("", "shared"), derivedShared);
    b.Script(nop);
    // The number tells which body ran: 1 is Base's make, 2 Derived's make and 3 Derived's shared.
    auto returnsInt = [](int32_t n) {
        WordCodeBuilder w;
        w.Op(kOp_pushint).I(n).Op(kOp_returnvalue);
        return w;
    };
    Load(b, {Returns(), returnsInt(1), returnsInt(2), returnsInt(3)});
    ScriptClass *baseObject = nullptr, *derivedObject = nullptr;
    ASSERT_TRUE(MakeBaseAndDerived(base, derived, baseObject, derivedObject)) << TakeError();

    // Looks the static up in call mode and calls it with the class object as receiver. It gives -1
    // when the look-up or the call fails and -2 when the result is no number; neither can be
    // mistaken for the 1 to 3 that the bodies return.
    auto call = [&](ScriptClass* klass, const char* name) {
        AS3Value self(static_cast<AS3Object*>(klass)), fn, out;
        PropRef ref;
        vm->FindPropertyBinding(self, Name(name), AS3Object::kModeCall, ref);
        if (!ref.IsFound() || !ref.GetValue(*vm, fn, false) || !CallValue(*vm, fn, self, out, 0, nullptr))
            return -1;
        double n = -2;
        return out.IsNumeric() && out.ToNumber(n) ? int32_t(n) : -2;
    };
    EXPECT_EQ(call(baseObject, "make"), 1);
    EXPECT_EQ(call(derivedObject, "make"), 2);
    EXPECT_EQ(call(derivedObject, "shared"), 3);
    // The base keeps its slot with the value 7 although the subclass has a method of that name.
    EXPECT_EQ(Get(baseObject, "shared").AsInt(), 7);
}

// The first four instances are set up from the traits. The fifth causes a template to be made, and
// later ones are copied from it; a script must see no difference between them.
TEST_F(ScriptClassTest, InstancesTakeInitialValuesThenTheTemplateAndRunTheirConstructor) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int"), stringType = b.QName("", "String");
    AbcMethod nop = b.Method().WithBody();
    AbcMethod init = b.Method().Params({0}).WithBody();
    AbcClass base = b.Class(b.QName("", "Base"), object, nop, nop);
    // Base and Item both number their own slots from 1. The constructor's setslot 1 has to reach
    // Item's label and not the inherited a, which is why a is still expected to be 3 after it ran.
    base.Instance().Slot(b.QName("", "a"), intType, 1, b.IntValue(3));
    AbcClass item = b.Class(b.QName("", "Item"), b.QName("", "Base"), init, nop);
    item.Instance()
        .Slot(b.QName("", "label"), 0, 1)
        .Slot(b.QName("", "tag"), stringType, 2, b.StringValue("x"));
    b.Script(nop);
    Load(b, {Returns(), StoresArgument(1)});
    Register(base, "Base");
    ScriptClassTraits* ct = Register(item, "Item");
    ASSERT_TRUE(ct->EnsureInstanceTraits());
    AS3Value global = vm->GetGlobalValue();
    ScriptClass* klass = ct->CreateClassObject(&global, 1);
    ASSERT_NE(klass, nullptr) << TakeError();
    auto* it = static_cast<ScriptInstanceTraits*>(ct->GetInstanceTraits());

    std::vector<AS3Object*> made;
    // Seven instances cover each stage: 0 to 3 are made without a template, 4 is the first with
    // one, and 5 and 6 come after the countdown has ended.
    for (int i = 0; i < 7; ++i) {
        AS3Value arg(Str(("n" + std::to_string(i)).c_str()));
        AS3Value& holder = Hold();
        ASSERT_TRUE(klass->Construct(holder, 1, &arg)) << i;
        // Construct has filled holder but only pushed the constructor. Until this call runs it,
        // label does not yet hold the argument.
        RunPushed();
        auto* o = static_cast<AS3Object*>(holder.AsObject());
        made.push_back(o);
        EXPECT_EQ(Get(o, "a").AsInt(), 3) << i << ": the parent's value";
        EXPECT_EQ(Text(Get(o, "tag")), "x") << i;
        EXPECT_EQ(Text(Get(o, "label")), "n" + std::to_string(i)) << i << ": the constructor ran";
        if (i < 4)
            EXPECT_EQ(it->GetTemplate(), nullptr) << i;
        else
            EXPECT_NE(it->GetTemplate(), nullptr) << i;
        // A changed instance changes neither the template nor later instances.
        ASSERT_TRUE(o->SetProperty(Name("a"), AS3Value(int32_t(90 + i))));
        ASSERT_TRUE(o->SetProperty(Name("tag"), AS3Value(Str("changed"))));
    }
    // The countdown stops at 0 and does not go below it with the instances made after the
    // template.
    EXPECT_EQ(it->GetCountdown(), 0);
    AS3Object* tmpl = it->GetTemplate();
    EXPECT_EQ(Get(tmpl, "a").AsInt(), 3);
    EXPECT_EQ(Text(Get(tmpl, "tag")), "x");
    // The template holds initial values only. A label here would mean that it was taken from an
    // object whose constructor had already run, and that its argument would leak into later
    // instances.
    EXPECT_TRUE(Get(tmpl, "label").IsUndefined());
    for (AS3Object* o : made)
        EXPECT_NE(o, tmpl);
}

// A script class below a native class is an object of that class's kind (the native methods
// accept it), with its own slots after the native fields; so is a script class below that one.
TEST_F(ScriptClassTest, ScriptSubclassesOfNativeClassesMakeObjectsOfTheNativeKind) {
    // The table below names flash.events and flash.display classes as parents, so these have to be
    // present before the file's classes look for them.
    ASSERT_TRUE(LoadDisplayClasses(*vm));
    // The position in this table gives the names of the script classes: entry 0 gets Mid0 and
    // Leaf0. Error is the fourth entry, so its check expects Leaf3; moving the row means changing
    // that string.
    const struct {
        const char* package;
        const char* name;
        size_t nativeSize;
        bool (*isNativeKind)(AS3Object*);
    } bases[] = {
        {"", "Array", sizeof(ArrayInstance),
         [](AS3Object* o) { return dynamic_cast<ArrayInstance*>(o) != nullptr; }},
        {"flash.events", "EventDispatcher", sizeof(EventDispatcher),
         [](AS3Object* o) { return EventDispatcher::FromObject(o) != nullptr; }},
        {"flash.display", "MovieClip", sizeof(DisplayObjectInstance),
         [](AS3Object* o) { return DisplayObjectInstance::FromObject(o) != nullptr; }},
        // Error's fields are slots of a plain instance, named after the object's class when made.
        {"", "Error", sizeof(Instance),
         [](AS3Object* o) { return std::string(GetErrorName(o).ToCStr()) == "Leaf3"; }},
    };
    AbcBuilder b;
    uint32_t stringType = b.QName("", "String");
    AbcMethod nop = b.Method().WithBody();
    AbcMethod init = b.Method().Params({0}).WithBody();
    std::vector<AbcClass> mids, leaves;
    // Two script classes are stacked on each native one. Mid adds tag with a value, and Leaf adds
    // label, which its constructor fills.
    for (size_t i = 0; i < std::size(bases); ++i) {
        const std::string mid = "Mid" + std::to_string(i), leaf = "Leaf" + std::to_string(i);
        mids.push_back(b.Class(b.QName("", mid), b.QName(bases[i].package, bases[i].name), nop, nop));
        mids.back().Instance().Slot(b.QName("", "tag"), stringType, 1, b.StringValue("x"));
        leaves.push_back(b.Class(b.QName("", leaf), b.QName("", mid), init, nop));
        leaves.back().Instance().Slot(b.QName("", "label"), 0, 1);
    }
    b.Script(nop);
    Load(b, {Returns(), StoresArgument(1)});
    for (size_t i = 0; i < std::size(bases); ++i) {
        SCOPED_TRACE(bases[i].name);
        Register(mids[i], ("Mid" + std::to_string(i)).c_str());
        ScriptClassTraits* ct = Register(leaves[i], ("Leaf" + std::to_string(i)).c_str());
        ASSERT_TRUE(ct->EnsureInstanceTraits()) << TakeError();
        // Beyond the native fields there has to be room for two more pointer-sized slots, tag from
        // Mid and label from Leaf. A smaller size would place a slot inside the native part.
        EXPECT_GE(ct->GetInstanceTraits()->GetInstanceSize(), bases[i].nativeSize + 2 * sizeof(void*));
        AS3Value global = vm->GetGlobalValue();
        ScriptClass* klass = ct->CreateClassObject(&global, 1);
        ASSERT_NE(klass, nullptr) << TakeError();
        AS3Value arg(Str("made"));
        AS3Value& holder = Hold();
        ASSERT_TRUE(klass->Construct(holder, 1, &arg));
        RunPushed();
        auto* o = static_cast<AS3Object*>(holder.AsObject());
        // This asks the native side about the object, while the traits check below asks the script
        // side. Both have to hold for one and the same object.
        EXPECT_TRUE(bases[i].isNativeKind(o));
        EXPECT_EQ(o->GetTraits(), ct->GetInstanceTraits());
        EXPECT_EQ(Text(Get(o, "tag")), "x");
        EXPECT_EQ(Text(Get(o, "label")), "made");
    }
}

// Instances made after the countdown take every kind of slot from the template in one copy: the
// initial values of each kind, exactly one count per instance on each counted value (the template
// itself holding one more), the native part of an Array subclass its own, and a change to one
// instance reaching neither the template nor the next instance.
TEST_F(ScriptClassTest, InstancesFromTheTemplateTakeEveryKindOfSlotWithOneCountEach) {
    ASSERT_TRUE(LoadDisplayClasses(*vm));
    AbcBuilder b;
    const uint32_t intType = b.QName("", "int"), uintType = b.QName("", "uint"),
                   numberType = b.QName("", "Number"), booleanType = b.QName("", "Boolean"),
                   stringType = b.QName("", "String"), nsType = b.QName("", "Namespace"),
                   objectType = b.QName("", "Object");
    const uint32_t space = b.Namespace(0x08, "urn:space");
    AbcMethod nop = b.Method().WithBody();
    AbcMethod init = b.Method().Params({0}).WithBody();
    const char* bases[] = {"Object", "Array"};
    std::vector<AbcClass> mids, leaves;
    for (size_t i = 0; i < std::size(bases); ++i) {
        const std::string mid = "Mid" + std::to_string(i), leaf = "Leaf" + std::to_string(i);
        mids.push_back(b.Class(b.QName("", mid), b.QName("", bases[i]), nop, nop));
        mids.back()
            .Instance()
            .Slot(b.QName("", "a"), intType, 1, b.IntValue(3))
            .Slot(b.QName("", "tag"), stringType, 2, b.StringValue("x"))
            .Slot(b.QName("", "any"), 0, 3, b.StringValue("y"));
        leaves.push_back(b.Class(b.QName("", leaf), b.QName("", mid), init, nop));
        // The values are chosen to show a wrong conversion. 4000000000 is above the int limit of
        // 2147483647 and would come back as -294967296 if read as signed, 2.5 would lose its
        // fraction as an int, and -7 would lose its sign as a uint.
        leaves.back()
            .Instance()
            .Slot(b.QName("", "label"), 0, 1)
            .Slot(b.QName("", "big"), uintType, 2, b.UIntValue(4000000000u))
            .Slot(b.QName("", "half"), numberType, 3, b.DoubleValue(2.5))
            .Slot(b.QName("", "on"), booleanType, 4, b.TrueValue())
            .Slot(b.QName("", "space"), nsType, 5, b.NamespaceValue(0x08, space))
            .Slot(b.QName("", "none"), objectType, 6, b.NullValue())
            .Slot(b.QName("", "neg"), intType, 7, b.IntValue(-7));
    }
    b.Script(nop);
    Load(b, {Returns(), StoresArgument(1)});
    // Holding the strings here keeps their nodes alive, so the counts can be read before and after
    // each construction. Equal strings share one node, so these are the nodes that the slots hold.
    RIr::ASString x = Str("x"), y = Str("y");
    for (size_t i = 0; i < std::size(bases); ++i) {
        SCOPED_TRACE(bases[i]);
        Register(mids[i], ("Mid" + std::to_string(i)).c_str());
        ScriptClassTraits* ct = Register(leaves[i], ("Leaf" + std::to_string(i)).c_str());
        ASSERT_TRUE(ct->EnsureInstanceTraits()) << TakeError();
        AS3Value global = vm->GetGlobalValue();
        ScriptClass* klass = ct->CreateClassObject(&global, 1);
        ASSERT_NE(klass, nullptr) << TakeError();
        auto* it = static_cast<ScriptInstanceTraits*>(ct->GetInstanceTraits());
        // Instances 0 to 3 come from the traits, 4 makes the template, and 5 to 8 are copies of
        // it.
        for (int k = 0; k < 9; ++k) {
            SCOPED_TRACE(k);
            // Read afresh for each instance, because the changes at the end of the previous round
            // have already released its counts.
            const int32_t xBefore = x.GetEntry()->refCount, yBefore = y.GetEntry()->refCount;
            AS3Value arg{int32_t(k)};
            AS3Value& holder = Hold();
            ASSERT_TRUE(klass->Construct(holder, 1, &arg));
            RunPushed();
            // The fifth instance makes the template first: one count more for it. (The first
            // read of a constant also has the file keep its string.)
            const int32_t expected = k == ScriptInstanceTraits::kTemplateCountdown ? 2 : 1;
            // Only the very first instance of the whole test is left out. Both Mid classes use the
            // same constants, so by the second base the file already keeps them.
            if (i > 0 || k > 0) {
                EXPECT_EQ(x.GetEntry()->refCount - xBefore, expected);
                EXPECT_EQ(y.GetEntry()->refCount - yBefore, expected);
            }
            EXPECT_EQ(it->GetTemplate() != nullptr, k >= ScriptInstanceTraits::kTemplateCountdown);
            auto* o = static_cast<AS3Object*>(holder.AsObject());
            EXPECT_EQ(Get(o, "a").AsInt(), 3);
            // Compares nodes, not characters: the slot has to share the constant's string and not
            // hold a copy of it.
            EXPECT_EQ(Get(o, "tag").AsStringNode(), x.GetEntry());
            EXPECT_EQ(Get(o, "any").AsStringNode(), y.GetEntry());
            EXPECT_EQ(Get(o, "label").AsInt(), k) << "the constructor ran";
            double n = 0;
            EXPECT_TRUE(Get(o, "big").ToNumber(n));
            EXPECT_EQ(n, 4000000000.0);
            EXPECT_TRUE(Get(o, "half").ToNumber(n));
            EXPECT_EQ(n, 2.5);
            EXPECT_TRUE(Get(o, "on").AsBool());
            AS3Value ns = Get(o, "space");
            ASSERT_EQ(ns.GetKind(), AS3Value::kNamespace);
            EXPECT_STREQ(ns.AsNamespace()->GetUri().ToCStr(), "urn:space");
            EXPECT_TRUE(Get(o, "none").IsNull());
            EXPECT_EQ(Get(o, "neg").AsInt(), -7);
            // Each new array has to start with length 0 although the one before it was given an
            // element. A store shared through the template would show up here as length 1.
            if (i == 1) {
                // The array's own store: empty, then one element.
                EXPECT_TRUE(Get(o, "length").ToNumber(n));
                EXPECT_EQ(n, 0.0);
                ASSERT_TRUE(o->SetProperty(Name("0"), AS3Value(int32_t(5))));
                EXPECT_TRUE(Get(o, "length").ToNumber(n));
                EXPECT_EQ(n, 1.0);
            }
            // A changed instance changes neither the template nor later instances.
            ASSERT_TRUE(o->SetProperty(Name("a"), AS3Value(int32_t(90))));
            ASSERT_TRUE(o->SetProperty(Name("tag"), AS3Value(Str("changed"))));
            ASSERT_TRUE(o->SetProperty(Name("any"), AS3Value(Str("other"))));
            ASSERT_TRUE(o->SetProperty(Name("on"), AS3Value(false)));
            // The slot is pointed at its own object and then set back to null, so no object is
            // left holding itself.
            ASSERT_TRUE(o->SetProperty(Name("none"), AS3Value(static_cast<GCObject*>(o))));
            ASSERT_TRUE(o->SetProperty(Name("none"), AS3Value::GetNullObject()));
        }
    }
}

// The initialiser adds 1 to counter, so 0 means that it never ran, 1 that it ran once and 2 that
// something started it again. Each of the four script objects below has its own counter and is
// reached in a different way.
TEST_F(ScriptClassTest, ScriptGlobalRunsItsInitialiserOnceWhicheverWayItIsReached) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int");
    AbcMethod scriptInit = b.Method().WithBody();
    AbcMethod nop = b.Method().WithBody();
    AbcClass foo = b.Class(b.QName("", "Foo"), object, nop, nop);
    b.Script(scriptInit)
        .Traits()
        .Slot(b.QName("", "counter"), intType, 1)
        .Const(b.QName("", "limit"), intType, 2, b.IntValue(5))
        .Class(b.QName("", "Foo"), foo, 3);
    Load(b, {IncrementsSlot(1), Returns()});
    ScriptClassTraits* fooClass = Register(foo, "Foo");
    ASSERT_TRUE(fooClass->EnsureInstanceTraits());
    auto* fooIt = static_cast<ScriptInstanceTraits*>(fooClass->GetInstanceTraits());

    // Each call makes a new script object for script 0 of the same file. Hold keeps it alive, so
    // the plain pointer that is returned can be used to the end of the test.
    auto make = [&]() {
        AS3Value& holder = Hold();
        EXPECT_TRUE(ScriptGlobalObject::Make(*vm, *file, 0, holder)) << TakeError();
        return static_cast<ScriptGlobalObject*>(static_cast<AS3Object*>(holder.AsObject()));
    };
    ScriptGlobalObject* g = make();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetTraits()->GetTypeCode(), uint32_t(kTypeGlobal));
    // Making the object does not run the script, and neither does PeekScriptObject below;
    // GetScriptObject is the one that does.
    EXPECT_FALSE(g->IsInitialized());
    EXPECT_FALSE(g->IsInitializing());
    EXPECT_EQ(fooIt->PeekScriptObject(), g) << "the script's classes are bound to it";

    // A class asking for its script object runs the script first, once.
    EXPECT_EQ(fooIt->GetScriptObject(), g);
    EXPECT_TRUE(g->IsInitialized());
    EXPECT_EQ(Get(g, "counter").AsInt(), 1);
    EXPECT_EQ(Get(g, "limit").AsInt(), 5);
    EXPECT_EQ(g->GetInitialized(), g);
    // Making the class goes on after the script has run and must not run it again.
    fooClass->MakeClass();
    EXPECT_EQ(Get(g, "counter").AsInt(), 1);

    // A look-up that finds a binding starts a second script object; one that finds none does not.
    ScriptGlobalObject* g2 = make();
    EXPECT_NE(fooIt->PeekScriptObject(), g2) << "a class keeps its first script object";
    int64_t index = -1;
    // The miss has to come first: once a look-up has hit, the object is initialised for good and a
    // miss could no longer show that it leaves the script alone.
    EXPECT_EQ(vm->ResolveMultiname(g2->GetTraits(), Name("nowhere"), index, g2), nullptr);
    EXPECT_FALSE(g2->IsInitialized());
    EXPECT_NE(vm->ResolveMultiname(g2->GetTraits(), Name("counter"), index, g2), nullptr);
    EXPECT_TRUE(g2->IsInitialized());
    EXPECT_EQ(Get(g2, "counter").AsInt(), 1);

    // While its initialiser is on the frame stack a look-up does not start it again.
    ScriptGlobalObject* g3 = make();
    // RunInitializer only pushes the frame, so the object counts as initialising until RunPushed
    // has executed it. A second call in that state returns false and pushes nothing.
    EXPECT_TRUE(g3->RunInitializer());
    EXPECT_TRUE(g3->IsInitializing());
    EXPECT_FALSE(g3->RunInitializer());
    EXPECT_NE(vm->ResolveMultiname(g3->GetTraits(), Name("counter"), index, g3), nullptr);
    // RunPushed insists on a single frame, so it would fail here if the look-up above had pushed
    // another one.
    RunPushed();
    EXPECT_EQ(Get(g3, "counter").AsInt(), 1);

    // A push that fails still marks the script initialised: it never runs.
    ScriptGlobalObject* g4 = make();
    // Without a code table the initialiser has no code to run, so its push fails.
    file->SetCodeTable(nullptr);
    g4->GetInitialized();
    EXPECT_EQ(TakeError(), 1001);
    EXPECT_TRUE(g4->IsInitialized());
    // With the table back, the script could run if it were tried again. The empty frame stack and
    // the counter of 0 show that the second GetInitialized did not try.
    file->SetCodeTable(table);
    g4->GetInitialized();
    EXPECT_EQ(interp.GetFrames().GetCount(), 0u);
    EXPECT_EQ(Get(g4, "counter").AsInt(), 0);
}

// Activation traits declare their slots while they are constructed, so an error in the list is
// pending right after new, with no separate call to ask for it.
TEST_F(ScriptClassTest, ActivationTraitsLayTheBodysSlotsOutAfterAPlainObject) {
    AbcBuilder b;
    uint32_t intType = b.QName("", "int");
    AbcMethod m = b.Method().WithBody();
    m.Activation().Slot(b.QName("", "any"), 0, 1).Slot(b.QName("", "n"), intType, 2, b.IntValue(4));
    // A refused list: a method named like the slot before it.
    AbcMethod bad = b.Method().WithBody();
    // The method x collides with the slot x, but only as the third entry. By then x and y have
    // been added, which leaves the half-built traits that are checked at the end.
    bad.Activation().Slot(b.QName("", "x")).Slot(b.QName("", "y")).Method(b.QName("", "x"), m);
    b.Script(m);
    Load(b, {Returns(), Returns()});

    GCPtr<ActivationTraits> at;
    at.Adopt(new ActivationTraits(*vm, *file, m));
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_STREQ(at->GetName().ToCStr(), "activation@");
    EXPECT_EQ(at->GetTypeCode(), uint32_t(kTypeActivation));
    EXPECT_TRUE(at->IsDynamic());
    EXPECT_TRUE(at->IsFinal());
    // With no parent there are no inherited slots, so the body's own slots are the first to follow
    // the object's fields.
    EXPECT_EQ(at->GetParent(), nullptr);
    AS3Value none;
    EXPECT_FALSE(at->MakeInstance(none)) << "the machine makes activations itself";
    AS3Value& holder = Hold();
    // The activation gets its initial values here: n starts at the 4 from the traits list, and the
    // untyped slot at undefined.
    ASSERT_TRUE(at->MakeActivation(*file, holder));
    auto* activation = static_cast<AS3Object*>(holder.AsObject());
    EXPECT_TRUE(Get(activation, "any").IsUndefined());
    EXPECT_EQ(Get(activation, "n").AsInt(), 4);

    GCPtr<ActivationTraits> broken;
    broken.Adopt(new ActivationTraits(*vm, *file, bad));
    EXPECT_EQ(TakeError(), 1053);
    // The slots it did add still have places inside the object, not over its header.
    SlotTable& slots = broken->GetSlots();
    for (int64_t i = 0; i < slots.GetEnd(); ++i) {
        const SlotInfo& s = slots.GetSlotInfo(i);
        // Only data bindings have a place in the object that can be checked. One below
        // sizeof(Instance) would let a write to the slot overwrite the object's own fields.
        if (IsDataBinding(s.GetBindingKind())) {
            EXPECT_GE(s.valueIndex, int32_t(sizeof(Instance)));
        }
    }
    AS3Value& brokenHolder = Hold();
    // Even after the refusal an activation can be made, and y, which was added before the failing
    // entry, reads as undefined.
    ASSERT_TRUE(broken->MakeActivation(*file, brokenHolder));
    EXPECT_TRUE(Get(static_cast<AS3Object*>(brokenHolder.AsObject()), "y").IsUndefined());
}

// RegisterScriptClasses does for a whole file what the other tests do class by class with
// Register, and it also builds the instance traits.
TEST_F(ScriptClassTest, RegisteringAFileEntersItsOwnClassesWithTheirMembers) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object");
    AbcMethod nop = b.Method().WithBody();
    b.Class(object, 0, nop, nop); // defined by the machine already: kept
    b.Class(b.QName("rediduduv.rir.display", "Sprite"), object, nop, nop);
    AbcClass good = b.Class(b.QName("game", "Good"), object, nop, nop);
    // All members of Good are in the package namespace game, which is why kindOf below searches
    // that namespace and not the public one.
    good.Instance().Method(b.QName("game", "run"), nop).Slot(b.QName("game", "hp"));
    good.Static().Method(b.QName("game", "make"), nop);
    b.Script(nop);
    Load(b, {Returns()});
    ASSERT_TRUE(RegisterScriptClasses(*file)) << TakeError();
    VMAppDomain* domain = file->GetAppDomain();
    // The same traits object as the machine's own has to come back, so the file's Object has
    // neither replaced nor hidden it.
    EXPECT_EQ(vm->GetClassTraits(Name("Object"), domain), vm->GetBuiltinClassTraits(VM::kClassObject));
    // This class is not entered in the domain, although the file as a whole registers with
    // success.
    EXPECT_EQ(vm->GetClassTraits(Name("Sprite", Ns(0, "rediduduv.rir.display")), domain), nullptr);
    auto* ct = dynamic_cast<ScriptClassTraits*>(vm->GetClassTraits(Name("Good", Ns(0, "game")), domain));
    ASSERT_NE(ct, nullptr);
    // The test never calls EnsureInstanceTraits here, so registering has to have built these
    // already.
    InstanceTraits* it = ct->GetInstanceTraits();
    ASSERT_NE(it, nullptr);
    // Turns a missing member into kBindNone, so that absence can be compared like any other kind.
    auto kindOf = [&](Traits* t, const char* name) {
        int64_t i = t->GetSlots().FindByNamespace(Str(name).GetEntry(), Ns(0, "game"));
        return i < 0 ? kBindNone : t->GetSlots().GetSlotInfo(i).GetBindingKind();
    };
    EXPECT_EQ(kindOf(it, "run"), kBindMethod);
    EXPECT_EQ(kindOf(it, "hp"), kBindValue);
    EXPECT_EQ(kindOf(ct, "make"), kBindMethod);
    EXPECT_EQ(kindOf(it, "make"), kBindNone) << "statics stay on the class";
}

TEST_F(ScriptClassTest, ARefusedFileLeavesNoneOfItsClassesBehind) {
    AbcBuilder b;
    AbcMethod nop = b.Method().WithBody();
    // Fine is valid by itself and is declared before the class that fails, so its absence
    // afterwards shows that a file is registered as a whole or not at all.
    b.Class(b.QName("", "Fine"), b.QName("", "Object"), nop, nop);
    b.Class(b.QName("", "Broken"), b.QName("", "Missing"), nop, nop);
    b.Script(nop);
    Load(b, {Returns()});
    // The caller learns of the failure from the result alone, as no error is left pending.
    EXPECT_FALSE(RegisterScriptClasses(*file));
    EXPECT_FALSE(vm->IsExceptionPending()) << "logged and cleared";
    EXPECT_EQ(vm->GetClassTraits(Name("Fine"), file->GetAppDomain()), nullptr);
    EXPECT_EQ(vm->GetClassTraits(Name("Broken"), file->GetAppDomain()), nullptr);
}

// Untrusted byte code: each bad class is refused with a VerifyError and gets no instance traits.
TEST_F(ScriptClassTest, BadParentsAndInterfacesAreRefused) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object");
    AbcMethod nop = b.Method().WithBody();
    struct Case {
        const char* name;
        uint32_t index;
        int32_t error;
    };
    // Each case keeps the class number and the error it should give. 0 marks a class that has to
    // be accepted.
    std::vector<Case> cases;
    auto add = [&](const char* name, uint32_t super, std::initializer_list<uint32_t> ifaces, uint8_t flags,
                   int32_t error) {
        AbcClass c = b.Class(b.QName("", name), super, nop, nop).Flags(flags);
        if (ifaces.size())
            c.Interfaces(ifaces);
        cases.push_back({name, c.Index(), error});
    };
    // A bad parent gives 1001 and a bad interface 1014. Iface is valid: it is there so that
    // OnIface can fail for extending an interface and not for a missing name. ChildOfBad has a
    // parent that exists but is itself refused, and RuntimeName has a parent name that is complete
    // only at run time.
    add("NoParent", b.QName("", "Missing"), {}, 0, 1001);
    add("Self", b.QName("", "Self"), {}, 0, 1001);
    add("CycleA", b.QName("", "CycleB"), {}, 0, 1001);
    add("CycleB", b.QName("", "CycleA"), {}, 0, 1001);
    add("Iface", 0, {}, 0x04, 0);
    add("OnIface", b.QName("", "Iface"), {}, 0, 1001);
    add("MissingIface", object, {b.QName("", "Nowhere")}, 0, 1014);
    add("SelfIface", object, {b.QName("", "SelfIface")}, 0, 1014);
    add("ChildOfBad", b.QName("", "NoParent"), {}, 0, 1001);
    add("RuntimeName", b.RTQNameL(), {}, 0, 1001);
    b.Script(nop);
    Load(b, {Returns()});
    // Every class is registered before the first one is built. Otherwise CycleA would fail because
    // CycleB is missing, and the cycle itself would not be tested.
    std::vector<ScriptClassTraits*> traits;
    for (const Case& c : cases)
        traits.push_back(Register(c.index, c.name));
    // The second pass makes sure that a refusal is lasting: asking again has to give the same
    // error, not success because of something left over from the first attempt.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(traits[i]->EnsureInstanceTraits(), c.error == 0);
            // Read before TakeError, while the error is still pending.
            ErrorClass cls = vm->GetPendingErrorClass();
            EXPECT_EQ(TakeError(), c.error);
            if (c.error == 0)
                continue;
            EXPECT_EQ(cls, ErrorClass::kVerifyError);
            EXPECT_EQ(traits[i]->GetInstanceTraits(), nullptr);
            AS3Value global = vm->GetGlobalValue();
            // Going straight to the class object must not get round the refusal; it fails with the
            // same error.
            EXPECT_EQ(traits[i]->CreateClassObject(&global, 1), nullptr);
            EXPECT_EQ(TakeError(), c.error);
        }
    }
}

// A file may chain many classes; the chain is built without recursion.
TEST_F(ScriptClassTest, LongParentChainsBuildWithoutRecursion) {
    // Deep enough that building each parent from within its child's call would risk running out of
    // stack, as each level would hold its own frames.
    constexpr uint32_t kDepth = 12000;
    AbcBuilder b;
    AbcMethod nop = b.Method().WithBody();
    std::vector<uint32_t> indexes;
    for (uint32_t i = 0; i < kDepth; ++i) {
        // Each class extends the next one: C0 extends C1, and so on up to C11999, which extends
        // Object. Children are thus declared before their parents, so the file's order is no help
        // in building them.
        uint32_t super = i + 1 < kDepth ? b.QName("", "C" + std::to_string(i + 1)) : b.QName("", "Object");
        indexes.push_back(b.Class(b.QName("", "C" + std::to_string(i)), super, nop, nop).Index());
    }
    b.Script(nop);
    Load(b, {Returns()});
    std::vector<ScriptClassTraits*> traits;
    for (uint32_t i = 0; i < kDepth; ++i)
        traits.push_back(Register(indexes[i], ("C" + std::to_string(i)).c_str()));
    // Only C0 is asked for. The other 11999 have to be built on the way.
    ASSERT_TRUE(traits[0]->EnsureInstanceTraits()) << TakeError();
    EXPECT_EQ(traits[0]->GetInstanceTraits()->GetParent(), traits[1]->GetInstanceTraits());
    EXPECT_EQ(traits[kDepth - 1]->GetInstanceTraits()->GetParent(), vm->GetObjectInstanceTraits());
    // The ends of the chain are compared, so a missing link anywhere between them would show.
    EXPECT_TRUE(traits[0]->GetInstanceTraits()->IsParentOrSame(traits[kDepth - 1]->GetInstanceTraits()));
}

// A variable without a value starts at its type's default: undefined only when it is untyped;
// null for Object, Function and every other class, as for the class types the slot holds as
// pointers.
TEST_F(ScriptClassTest, UntypedVariablesStartUndefinedAndObjectTypedOnesNull) {
    AbcBuilder b;
    uint32_t object = b.QName("", "Object");
    AbcMethod nop = b.Method().WithBody();
    AbcClass item = b.Class(b.QName("", "Item"), object, nop, nop);
    // given is typed Object like object, but has a value. It shows that null is only the default
    // and does not replace a value from the file.
    item.Instance()
        .Slot(b.QName("", "any"), 0, 1)
        .Slot(b.QName("", "object"), object, 2)
        .Slot(b.QName("", "function"), b.QName("", "Function"), 3)
        .Slot(b.QName("", "array"), b.QName("", "Array"), 4)
        .Slot(b.QName("", "text"), b.QName("", "String"), 5)
        .Slot(b.QName("", "number"), b.QName("", "Number"), 6)
        .Slot(b.QName("", "count"), b.QName("", "uint"), 7)
        .Slot(b.QName("", "flag"), b.QName("", "Boolean"), 8)
        .Slot(b.QName("", "given"), object, 9, b.IntValue(5));
    b.Script(nop);
    Load(b, {Returns()});
    ScriptClassTraits* ct = Register(item, "Item");
    ASSERT_TRUE(ct->EnsureInstanceTraits());
    AS3Value global = vm->GetGlobalValue();
    ScriptClass* klass = ct->CreateClassObject(&global, 1);
    ASSERT_NE(klass, nullptr) << TakeError();
    // The first instances are set up from the traits, later ones from the kept template.
    for (int i = 0; i < 6; ++i) {
        AS3Value& holder = Hold();
        ASSERT_TRUE(klass->Construct(holder, 0, nullptr)) << i;
        RunPushed();
        auto* o = static_cast<AS3Object*>(holder.AsObject());
        EXPECT_TRUE(Get(o, "any").IsUndefined()) << i;
        // Null and undefined are tested separately, so that a slot left undefined cannot pass for
        // one that holds null.
        for (const char* name : {"object", "function", "array", "text"})
            EXPECT_TRUE(Get(o, name).IsNull() && !Get(o, name).IsUndefined()) << i << " " << name;
        // Number starts as NaN and not as 0, unlike uint, which starts at 0, and Boolean, which
        // starts as false.
        EXPECT_TRUE(std::isnan(Get(o, "number").AsNumber())) << i;
        EXPECT_EQ(Get(o, "count").AsUInt(), 0u) << i;
        EXPECT_FALSE(Get(o, "flag").AsBool()) << i;
        EXPECT_EQ(Get(o, "given").AsInt(), 5) << i;
    }
}

} // namespace
