// Forms the tracer binds through the machine's classes: each body runs twice, once on a parameter
// of a known class (bound forms) and once on an untyped one (generic forms), with the same
// result; the bound word code is checked, and a look-up that fails leaves the generic form.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "../abc/AbcTestFiles.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/script/ScriptClass.h"
#include "as3/vm/tracer/MethodCodeStore.h"
#include "support/script/RecordingInterpreterHost.h"
#include "support/script/ScopedScriptFastPaths.h"
#include "support/script/VMFixture.h"
#include "support/writer/AbcBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

int32_t g_size = 40;

void Run(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value*) {
    result.SetInt(int32_t(7 + argc));
}
void GetSize(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetInt(g_size);
}
void SetSize(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    if (argc == 1 && argv[0].GetKind() == AS3Value::kInt)
        g_size = argv[0].AsInt();
    result.SetUndefined();
}
const NativeMethodDesc kRun = {Run, nullptr, "run", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};
const NativeMethodDesc kGetSize = {GetSize, nullptr, "size", nullptr, PackMethod(NativeMethodDesc::kGetter),
                                   nullptr};
const NativeMethodDesc kSetSize = {SetSize, nullptr, "size", nullptr, PackMethod(NativeMethodDesc::kSetter),
                                   nullptr};

void AddThingMembers(VMFixture& f, InstanceTraits* it) {
    it->AddSlot(f.Str("count"), f.vm->GetPublicNamespace(), kBindInt, -1, false);
    it->AddSlot(f.Str("ratio"), f.vm->GetPublicNamespace(), kBindNumber, -1, false);
    it->AddSlot(f.Str("flag"), f.vm->GetPublicNamespace(), kBindBoolean, -1, false);
    it->AddNativeMethod(nullptr, kRun);
    it->AddNativeMethod(nullptr, kGetSize);
    it->AddNativeMethod(nullptr, kSetSize);
}
// Another class whose "count" lies at another slot number.
void AddOtherMembers(VMFixture& f, InstanceTraits* it) {
    it->AddSlot(f.Str("first"), f.vm->GetPublicNamespace(), kBindNumber, -1, false);
    it->AddSlot(f.Str("second"), f.vm->GetPublicNamespace(), kBindNumber, -1, false);
    it->AddSlot(f.Str("count"), f.vm->GetPublicNamespace(), kBindInt, -1, false);
}

// A subclass of Thing with a slot of its own after Thing's.
void AddLeftMembers(VMFixture& f, InstanceTraits* it) {
    it->AddSlot(f.Str("first"), f.vm->GetPublicNamespace(), kBindNumber, -1, false);
}

// A class with one slot declared of the class g_linkType.
ClassTraits* g_linkType = nullptr;
void AddHolderMembers(VMFixture& f, InstanceTraits* it) {
    int64_t slot = it->AddSlot(f.Str("link"), f.vm->GetPublicNamespace(), kBindObject, -1, false);
    it->GetSlots().GetSlotInfo(slot).type = g_linkType;
}

// A class with a String slot and an untyped one.
void AddTextsMembers(VMFixture& f, InstanceTraits* it) {
    it->AddSlot(f.Str("name"), f.vm->GetPublicNamespace(), kBindString, -1, false);
    it->AddSlot(f.Str("any"), f.vm->GetPublicNamespace(), kBindValue, -1, false);
}

using RecordingHost = Rediduduv::Test::RecordingInterpreterHost;

class TracerBindingTest : public VMFixture {
public:
    TracerBindingTest() {
        thing.Adopt(MakeClass("Thing", vm->GetBuiltinClassTraits(VM::kClassObject), false, AddThingMembers));
        other.Adopt(MakeClass("Other", vm->GetBuiltinClassTraits(VM::kClassObject), false, AddOtherMembers));
        EXPECT_TRUE(vm->RegisterClassTraits(thing.Get(), vm->GetDefaultDomain()));
        EXPECT_TRUE(vm->RegisterClassTraits(other.Get(), vm->GetDefaultDomain()));
    }
    ~TracerBindingTest() override {
        result.SetUndefined();
        interp.reset();
        store.reset();
        file.Reset();
    }
    void Load(AbcBuilder& b) {
        read = ReadAbc(b.Finish());
        ASSERT_TRUE(read.ok);
        file.Adopt(vm->LoadAbcFile(read.file.Get(), nullptr));
        store = std::make_unique<MethodCodeStore>(*file);
        interp = std::make_unique<Interpreter>(*vm, host);
    }
    bool Call(uint32_t body, std::vector<AS3Value> args) {
        result.SetUndefined();
        interp->ClearPendingException();
        host.lastId = 0;
        g_size = 40;
        if (!interp->AddFrame(AS3Value(), store->GetTable(), body, &result, nullptr, nullptr, nullptr,
                              AS3Value(), uint32_t(args.size()), args.data(), false))
            return false;
        interp->ExecuteCode(1);
        return !interp->IsExceptionPending();
    }
    // A slot read fused with the load of its receiver (from a register or scope entry) counts as
    // the getslotindex it holds.
    static uint8_t LoadOpcode(CodeWord w) {
        const uint8_t op = WordOpcode(w);
        if (op == kOp_getlocalslot || op == kOp_getlocalslotwide || op == kOp_getscopeslot)
            return uint8_t(kOp_getslotindex);
        return op;
    }
    std::vector<uint8_t> Ops(uint32_t body) {
        MethodBodyRecord& r = store->GetTable()->bodies[body];
        std::vector<uint8_t> ops;
        for (uint32_t i = 0; i < r.wordCount; i += uint32_t(InstructionLength(r.wordCode + i)))
            ops.push_back(LoadOpcode(r.wordCode[i]));
        return ops;
    }
    // Scope entries read by a fused slot read (getscopeobject and getslotindex in one).
    size_t ScopeSlotReads(uint32_t body) {
        const MethodBodyRecord& r = store->GetTable()->bodies[body];
        size_t n = 0;
        for (uint32_t i = 0; i < r.wordCount; i += uint32_t(InstructionLength(r.wordCode + i)))
            n += WordOpcode(r.wordCode[i]) == kOp_getscopeslot;
        return n;
    }
    // Register reads of a slot: register 0 answers for a scope entry nothing else reads.
    size_t LocalSlotReads(uint32_t body) {
        const MethodBodyRecord& r = store->GetTable()->bodies[body];
        size_t n = 0;
        for (uint32_t i = 0; i < r.wordCount; i += uint32_t(InstructionLength(r.wordCode + i)))
            n += WordOpcode(r.wordCode[i]) == kOp_getlocalslot;
        return n;
    }
    size_t Count(uint32_t body, uint8_t op) {
        std::vector<uint8_t> ops = Ops(body);
        return size_t(std::count(ops.begin(), ops.end(), op));
    }
    AS3Value Make(ClassTraits* cls) {
        AS3Value v;
        New(cls, v);
        return v;
    }

    GCPtr<ClassTraits> thing, other;
    RecordingHost host{*vm};
    ReadResult read;
    GCPtr<VMAbcFile> file;
    std::unique_ptr<MethodCodeStore> store;
    std::unique_ptr<Interpreter> interp;
    AS3Value result;
};

struct Names {
    uint32_t count, run, size, missing, ratio, flag;
};

} // namespace

// Each case once on a Thing parameter and once untyped: the bound form is written, and both give
// the same value.
TEST_F(TracerBindingTest, BoundFormsMatchTheGenericPath) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    struct Case {
        const char* what;
        std::function<void(AbcCode&, const Names&)> code;
        uint8_t bound;   // the form the typed body must hold
        uint8_t generic; // the form the untyped body holds instead
        size_t boundCount;
        int32_t expect; // INT32_MIN: undefined
    };
    const Case cases[] = {
        {"slot write and read",
         [](AbcCode& c, const Names& n) {
             c.GetLocal(1).PushByte(5).SetProperty(n.count).GetLocal(1).GetProperty(n.count).ReturnValue();
         },
         kOp_getslotindex, kOp_getpropcache, 1, 5},
        {"slot write",
         [](AbcCode& c, const Names& n) {
             c.GetLocal(1).PushByte(5).SetProperty(n.count).PushByte(1).ReturnValue();
         },
         kOp_setslotindex, kOp_setpropcache, 1, 1},
        {"typed slot feeds int arithmetic",
         [](AbcCode& c, const Names& n) {
             c.GetLocal(1).PushByte(21).SetProperty(n.count);
             c.GetLocal(1)
                 .GetProperty(n.count)
                 .GetLocal(1)
                 .GetProperty(n.count)
                 .Add()
                 .ConvertI()
                 .ReturnValue();
         },
         kOp_addint, kOp_add, 1, 42},
        {"Number slot",
         [](AbcCode& c, const Names& n) {
             c.GetLocal(1).PushDouble(2.5).SetProperty(n.ratio);
             c.GetLocal(1)
                 .GetProperty(n.ratio)
                 .GetLocal(1)
                 .GetProperty(n.ratio)
                 .Add()
                 .ConvertI()
                 .ReturnValue();
         },
         kOp_addnumber, kOp_add, 1, 5},
        {"Boolean slot",
         [](AbcCode& c, const Names& n) {
             AbcLabel no = c.NewLabel();
             c.GetLocal(1).PushTrue().SetProperty(n.flag).GetLocal(1).GetProperty(n.flag).IfFalse(no);
             c.PushByte(1).ReturnValue().Label(no).PushByte(0).ReturnValue();
         },
         kOp_iffalseboolean, kOp_iffalse, 1, 1},
        {"method call",
         [](AbcCode& c, const Names& n) {
             c.GetLocal(1).PushByte(1).PushByte(2).CallProperty(n.run, 2).ReturnValue();
         },
         kOp_callmethod, kOp_callpropcache, 1, 9},
        {"void method call",
         [](AbcCode& c, const Names& n) { c.GetLocal(1).CallPropVoid(n.run, 0).PushByte(3).ReturnValue(); },
         kOp_callmethod, kOp_callpropvoidcache, 1, 3},
        {"getter", [](AbcCode& c, const Names& n) { c.GetLocal(1).GetProperty(n.size).ReturnValue(); },
         kOp_callmethod, kOp_getpropcache, 1, 40},
        {"setter then getter",
         [](AbcCode& c, const Names& n) {
             c.GetLocal(1).PushByte(12).SetProperty(n.size).GetLocal(1).GetProperty(n.size).ReturnValue();
         },
         kOp_callmethod, kOp_setpropcache, 2, 12},
        {"undeclared name stays generic",
         [](AbcCode& c, const Names& n) { c.GetLocal(1).GetProperty(n.missing).ReturnValue(); },
         kOp_getpropcache, kOp_getpropcache, 1, INT32_MIN},
    };
    AbcBuilder b;
    Names n{b.QName("", "count"),   b.QName("", "run"),   b.QName("", "size"),
            b.QName("", "missing"), b.QName("", "ratio"), b.QName("", "flag")};
    uint32_t thingType = b.QName("", "Thing");
    for (const Case& k : cases) {
        k.code(b.Method().Params({thingType}).Code(), n);
        k.code(b.Method().Params({0}).Code(), n);
    }
    Load(b);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.what);
        uint32_t typed = 2 * i, untyped = 2 * i + 1;
        ASSERT_TRUE(Call(typed, {Make(thing.Get())}));
        AS3Value bound = result;
        ASSERT_TRUE(Call(untyped, {Make(thing.Get())}));
        AS3Value generic = result;
        if (k.expect == INT32_MIN) {
            EXPECT_TRUE(bound.IsUndefined());
            EXPECT_TRUE(generic.IsUndefined());
        } else {
            ASSERT_EQ(bound.GetKind(), AS3Value::kInt);
            ASSERT_EQ(generic.GetKind(), AS3Value::kInt);
            EXPECT_EQ(bound.AsInt(), k.expect);
            EXPECT_EQ(generic.AsInt(), k.expect);
        }
        EXPECT_EQ(Count(typed, k.bound), k.boundCount);
        EXPECT_EQ(Count(typed, kOp_coercelocal), 1u) << "the parameter is coerced on entry";
        if (k.bound != k.generic) {
            EXPECT_GE(Count(untyped, k.generic), 1u);
            EXPECT_EQ(Count(untyped, k.bound), 0u);
        }
        EXPECT_EQ(Count(untyped, kOp_coerce) + Count(untyped, kOp_coercelocal), 0u);
    }
}

// Scalar slots of a known class are loaded and stored by the loop: the bound form carries the
// slot's kind. A value of another kind than the slot's (an int into a Number slot) keeps the
// converting store. The values read back through the property read of the object model.
TEST_F(TracerBindingTest, ScalarSlotsAreLoadedAndStoredByTheLoop) {
    GCPtr<ClassTraits> left;
    left.Adopt(MakeClass("LeftThing", thing.Get(), false, AddLeftMembers));
    ASSERT_TRUE(vm->RegisterClassTraits(left.Get(), vm->GetDefaultDomain()));
    struct Case {
        const char* what;
        const char* slot;
        std::function<void(AbcCode&)> push;
        uint8_t storeKind; // the operand kind of the store; 0 for the converting store
        uint8_t loadKind;
        double expect; // what the slot holds, read as a Number
    };
    const Case cases[] = {
        {"int into int", "count", [](AbcCode& c) { c.PushInt(-70000); }, AS3Value::kInt, AS3Value::kInt,
         -70000},
        {"Number into Number", "ratio", [](AbcCode& c) { c.PushDouble(-0.75); }, AS3Value::kNumber,
         AS3Value::kNumber, -0.75},
        {"Boolean into Boolean", "flag", [](AbcCode& c) { c.PushTrue(); }, AS3Value::kBoolean,
         AS3Value::kBoolean, 1},
        {"int into Number converts", "ratio", [](AbcCode& c) { c.PushByte(9); }, 0, AS3Value::kNumber, 9},
        {"Number into int converts", "count", [](AbcCode& c) { c.PushDouble(4294967298.5); }, 0,
         AS3Value::kInt, 2},
    };
    AbcBuilder b;
    uint32_t thingType = b.QName("", "Thing");
    for (const Case& k : cases) {
        // function (t:Thing) { t.<slot> = <value>; return t.<slot>; }
        uint32_t name = b.QName("", k.slot);
        AbcCode& c = b.Method().Params({thingType}).Code();
        c.GetLocal(1);
        k.push(c);
        c.SetProperty(name).GetLocal(1).GetProperty(name).ReturnValue();
    }
    Load(b);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.what);
        MethodBodyRecord& r = store->GetTable()->bodies[i];
        uint8_t storeKind = 0xFF, loadKind = 0xFF;
        // A subclass instance keeps the base's slots where the base has them.
        for (ClassTraits* cls : {thing.Get(), left.Get()}) {
            AS3Value object = Make(cls);
            ASSERT_TRUE(Call(i, {object}));
            for (uint32_t w = 0; w < r.wordCount; w += uint32_t(InstructionLength(r.wordCode + w))) {
                if (WordOpcode(r.wordCode[w]) == kOp_setslotindex)
                    storeKind = WordOperandKind(r.wordCode[w]);
                if (LoadOpcode(r.wordCode[w]) == kOp_getslotindex)
                    loadKind = WordOperandKind(r.wordCode[w]);
            }
            AS3Value held;
            static_cast<AS3Object*>(object.AsObject())->GetProperty(Name(k.slot), held);
            double heldNumber = held.GetKind() == AS3Value::kBoolean ? (held.AsBool() ? 1 : 0)
                                : held.GetKind() == AS3Value::kInt   ? double(held.AsInt())
                                                                     : held.AsNumber();
            EXPECT_EQ(heldNumber, k.expect);
            ASSERT_EQ(result.GetKind(), k.loadKind);
            double got = result.GetKind() == AS3Value::kBoolean ? (result.AsBool() ? 1 : 0)
                         : result.GetKind() == AS3Value::kInt   ? double(result.AsInt())
                                                                : result.AsNumber();
            EXPECT_EQ(got, k.expect);
        }
        EXPECT_EQ(storeKind, k.storeKind);
        EXPECT_EQ(loadKind, k.loadKind);
    }
}

// An object slot of a known class is read by the loop as well (its value keeps a reference);
// a null read from it fails on the next bound read as the generic form does.
TEST_F(TracerBindingTest, ObjectSlotIsReadByTheLoop) {
    GCPtr<ClassTraits> holder;
    g_linkType = thing.Get();
    holder.Adopt(MakeClass("Holder", vm->GetBuiltinClassTraits(VM::kClassObject), false, AddHolderMembers));
    ASSERT_TRUE(vm->RegisterClassTraits(holder.Get(), vm->GetDefaultDomain()));
    AbcBuilder b;
    uint32_t count = b.QName("", "count"), link = b.QName("", "link");
    uint32_t thingType = b.QName("", "Thing"), holderType = b.QName("", "Holder");
    // function (h:Holder, t:Thing) { t.count = 31; h.link = t; return h.link.count; }
    b.Method()
        .Params({holderType, thingType})
        .Code()
        .GetLocal(2)
        .PushByte(31)
        .SetProperty(count)
        .GetLocal(1)
        .GetLocal(2)
        .SetProperty(link)
        .GetLocal(1)
        .GetProperty(link)
        .GetProperty(count)
        .ReturnValue();
    Load(b);
    AS3Value h = Make(holder.Get()), t = Make(thing.Get());
    ASSERT_TRUE(Call(0, {h, t}));
    ASSERT_EQ(result.GetKind(), AS3Value::kInt);
    EXPECT_EQ(result.AsInt(), 31);
    MethodBodyRecord& r = store->GetTable()->bodies[0];
    std::vector<uint8_t> loads;
    for (uint32_t w = 0; w < r.wordCount; w += uint32_t(InstructionLength(r.wordCode + w)))
        if (LoadOpcode(r.wordCode[w]) == kOp_getslotindex)
            loads.push_back(WordOperandKind(r.wordCode[w]));
    EXPECT_EQ(loads, (std::vector<uint8_t>{AS3Value::kObject, AS3Value::kInt}));
    AS3Value null;
    null.SetNull();
    EXPECT_FALSE(Call(0, {h, null})) << "the slot now holds null";
    EXPECT_EQ(host.lastClass, ErrorClass::kTypeError);
    EXPECT_EQ(host.lastId, 1009);
}

// String and untyped slots are read by the loop too: the value read keeps its own reference (a
// String's count goes up by one while the result holds it), an empty String slot reads null, and
// an untyped slot gives back whatever it holds.
TEST_F(TracerBindingTest, StringAndUntypedSlotsAreReadByTheLoop) {
    GCPtr<ClassTraits> texts;
    texts.Adopt(MakeClass("Texts", vm->GetBuiltinClassTraits(VM::kClassObject), false, AddTextsMembers));
    ASSERT_TRUE(vm->RegisterClassTraits(texts.Get(), vm->GetDefaultDomain()));
    AbcBuilder b;
    uint32_t textsType = b.QName("", "Texts");
    for (const char* slot : {"name", "any"}) // function (t:Texts) { return t.<slot>; }
        b.Method().Params({textsType}).Code().GetLocal(1).GetProperty(b.QName("", slot)).ReturnValue();
    Load(b);
    AS3Value t = Make(texts.Get());
    auto* object = static_cast<AS3Object*>(t.AsObject());
    ASSERT_TRUE(Call(0, {t}));
    EXPECT_TRUE(result.IsNull()) << "an empty String slot";
    ASSERT_TRUE(Call(1, {t}));
    EXPECT_TRUE(result.IsUndefined()) << "an untyped slot never written";
    for (uint32_t body : {0u, 1u}) { // translated by their first call
        const MethodBodyRecord& r = store->GetTable()->bodies[body];
        uint8_t loadKind = 0xFF;
        for (uint32_t w = 0; w < r.wordCount; w += uint32_t(InstructionLength(r.wordCode + w)))
            if (LoadOpcode(r.wordCode[w]) == kOp_getslotindex)
                loadKind = WordOperandKind(r.wordCode[w]);
        EXPECT_EQ(loadKind, body == 0 ? uint8_t(AS3Value::kString) : kSlotKindValue);
    }
    RIr::ASString text = Str("some text");
    ASSERT_TRUE(object->SetProperty(Name("name"), AS3Value(text)));
    const int32_t held = text.GetEntry()->refCount;
    ASSERT_TRUE(Call(0, {t}));
    ASSERT_EQ(result.GetKind(), AS3Value::kString);
    EXPECT_EQ(result.AsStringNode(), text.GetEntry());
    EXPECT_EQ(text.GetEntry()->refCount, held + 1);
    result.SetUndefined();
    EXPECT_EQ(text.GetEntry()->refCount, held);

    AS3Value other = Make(texts.Get());
    const AS3Value values[] = {AS3Value(2.5), AS3Value(text), other};
    for (const AS3Value& v : values) {
        ASSERT_TRUE(object->SetProperty(Name("any"), v));
        ASSERT_TRUE(Call(1, {t}));
        ASSERT_EQ(result.GetKind(), v.GetKind());
        if (v.GetKind() == AS3Value::kNumber)
            EXPECT_EQ(result.AsNumber(), 2.5);
        else if (v.GetKind() == AS3Value::kString)
            EXPECT_EQ(result.AsStringNode(), text.GetEntry());
        else
            EXPECT_EQ(result.AsObject(), other.AsObject());
    }
}

// A null receiver raises the same TypeError on the bound and the generic forms.
TEST_F(TracerBindingTest, NullReceiverRaisesTheSameErrorOnBothForms) {
    AbcBuilder b;
    uint32_t count = b.QName("", "count"), run = b.QName("", "run"), thingType = b.QName("", "Thing");
    for (uint32_t type : {thingType, 0u}) {
        b.Method().Params({type}).Code().GetLocal(1).GetProperty(count).ReturnValue();
        b.Method().Params({type}).Code().GetLocal(1).PushByte(1).SetProperty(count).ReturnVoid();
        b.Method().Params({type}).Code().GetLocal(1).CallProperty(run, 0).ReturnValue();
    }
    Load(b);
    AS3Value null;
    null.SetNull();
    for (uint32_t body = 0; body < 6; ++body) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(Call(body, {null}));
        EXPECT_EQ(host.lastClass, ErrorClass::kTypeError);
        EXPECT_EQ(host.lastId, 1009);
    }
    EXPECT_EQ(Count(0, kOp_getslotindex), 1u);
    EXPECT_EQ(Count(1, kOp_setslotindex), 1u);
    EXPECT_EQ(Count(2, kOp_callmethod), 1u);
}

// A register that holds a Thing on one edge and an Other on the other is not bound to either
// class at the join: Other keeps its count at another slot number, so code bound to Thing's
// slot would read the wrong slot of an Other.
TEST_F(TracerBindingTest, JoinOfTwoClassesKeepsTheGenericForm) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t count = b.QName("", "count"), thingType = b.QName("", "Thing"), otherType = b.QName("", "Other");
    uint32_t boolean = b.QName("", "Boolean");
    for (uint32_t second : {otherType, thingType}) {
        // function (a:Thing, o:<second>, pick:Boolean) { var r = pick ? a : o; r.count = 6; return r.count; }
        AbcCode& c = b.Method().Params({thingType, second, boolean}).Code();
        AbcLabel useOther = c.NewLabel(), join = c.NewLabel();
        c.GetLocal(3).IfFalse(useOther).GetLocal(1).SetLocal(4).Jump(join);
        c.Label(useOther).GetLocal(2).SetLocal(4);
        c.Label(join).GetLocal(4).PushByte(6).SetProperty(count).GetLocal(4).GetProperty(count).ReturnValue();
    }
    Load(b);
    for (bool pick : {true, false}) {
        SCOPED_TRACE(pick);
        AS3Value o = Make(other.Get());
        ASSERT_TRUE(Call(0, {Make(thing.Get()), o, AS3Value(pick)}));
        EXPECT_EQ(result.AsInt(), 6);
        AS3Value count;
        static_cast<AS3Object*>(o.AsObject())->GetProperty(Name("count"), count);
        EXPECT_EQ(count.AsInt(), pick ? 0 : 6);
    }
    EXPECT_EQ(Count(0, kOp_getslotindex) + Count(0, kOp_setslotindex), 0u);
    EXPECT_EQ(Count(0, kOp_getpropcache), 1u);
    // Both edges of one class: the join keeps the class.
    ASSERT_TRUE(Call(1, {Make(thing.Get()), Make(thing.Get()), AS3Value(false)}));
    EXPECT_EQ(result.AsInt(), 6);
    EXPECT_EQ(Count(1, kOp_getslotindex), 1u);
    EXPECT_EQ(Count(1, kOp_setslotindex), 1u);
}

// Two subclasses of Thing join to Thing, their nearest common base: count lies at Thing's slot
// number in both, so the join keeps the bound form. A class joined with null (of no class) or
// with an untyped value keeps only the generic form.
TEST_F(TracerBindingTest, JoinOfTwoSubclassesBindsToTheirBase) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    GCPtr<ClassTraits> left, right;
    left.Adopt(MakeClass("LeftThing", thing.Get(), false, AddLeftMembers));
    right.Adopt(MakeClass("RightThing", thing.Get(), false));
    ASSERT_TRUE(vm->RegisterClassTraits(left.Get(), vm->GetDefaultDomain()));
    ASSERT_TRUE(vm->RegisterClassTraits(right.Get(), vm->GetDefaultDomain()));
    AbcBuilder b;
    uint32_t count = b.QName("", "count"), thingType = b.QName("", "Thing");
    uint32_t leftType = b.QName("", "LeftThing"), rightType = b.QName("", "RightThing");
    uint32_t boolean = b.QName("", "Boolean");
    // function (a:<first>, o:<second>, pick:Boolean) { var r = pick ? a : o; r.count = 6; return r.count; }
    auto body = [&](uint32_t first, uint32_t second, bool secondIsNull) {
        AbcCode& c = b.Method().Params({first, second, boolean}).Code();
        AbcLabel useOther = c.NewLabel(), join = c.NewLabel();
        c.GetLocal(3).IfFalse(useOther).GetLocal(1).SetLocal(4).Jump(join);
        c.Label(useOther);
        if (secondIsNull)
            c.PushNull();
        else
            c.GetLocal(2);
        c.SetLocal(4);
        c.Label(join).GetLocal(4).PushByte(6).SetProperty(count).GetLocal(4).GetProperty(count).ReturnValue();
    };
    body(leftType, rightType, false); // 0: siblings
    body(leftType, thingType, false); // 1: a subclass and its base
    body(thingType, thingType, true); // 2: a class and null
    body(thingType, 0, false);        // 3: a class and an untyped value
    Load(b);
    for (bool pick : {true, false}) {
        SCOPED_TRACE(pick);
        AS3Value l = Make(left.Get()), r = Make(right.Get()), t = Make(thing.Get());
        ASSERT_TRUE(Call(0, {l, r, AS3Value(pick)}));
        EXPECT_EQ(result.AsInt(), 6);
        ASSERT_TRUE(Call(1, {l, t, AS3Value(pick)}));
        EXPECT_EQ(result.AsInt(), 6);
        ASSERT_TRUE(Call(3, {t, Make(other.Get()), AS3Value(pick)}));
        EXPECT_EQ(result.AsInt(), 6);
        AS3Value written;
        static_cast<AS3Object*>(l.AsObject())->GetProperty(Name("count"), written);
        EXPECT_EQ(written.AsInt(), pick ? 6 : 0);
    }
    ASSERT_TRUE(Call(2, {Make(thing.Get()), AS3Value(), AS3Value(true)}));
    EXPECT_EQ(result.AsInt(), 6);
    EXPECT_FALSE(Call(2, {Make(thing.Get()), AS3Value(), AS3Value(false)})) << "null has no count";
    for (uint32_t i : {0u, 1u}) {
        EXPECT_EQ(Count(i, kOp_setslotindex), 1u);
        EXPECT_EQ(Count(i, kOp_getslotindex), 1u);
        EXPECT_EQ(Count(i, kOp_getpropcache), 0u);
    }
    for (uint32_t i : {2u, 3u}) {
        EXPECT_EQ(Count(i, kOp_getslotindex) + Count(i, kOp_setslotindex), 0u);
        EXPECT_EQ(Count(i, kOp_getpropcache), 1u);
    }
}

// coerce, astype and istype carry the class they name; a name of no class raises when the
// instruction runs instead of taking the name's index for a class.
TEST_F(TracerBindingTest, TypeOperationsResolveTheirClass) {
    AbcBuilder b;
    uint32_t thingType = b.QName("", "Thing"), missing = b.QName("", "Missing");
    b.Method().Params({0}).Code().GetLocal(1).Coerce(thingType).ReturnValue();
    b.Method().Params({0}).Code().GetLocal(1).IsType(thingType).ReturnValue();
    b.Method().Params({0}).Code().GetLocal(1).AsType(thingType).ReturnValue();
    b.Method().Params({0}).Code().GetLocal(1).Coerce(missing).ReturnValue();
    b.Method().Params({thingType}).Code().PushByte(1).ReturnValue();
    b.Method().Params({missing}).Code().PushByte(1).ReturnValue();
    Load(b);

    AS3Value t = Make(thing.Get()), o = Make(other.Get());
    ASSERT_TRUE(Call(0, {t}));
    EXPECT_EQ(result.AsObject(), t.AsObject());
    EXPECT_FALSE(Call(0, {o}));
    EXPECT_EQ(host.lastClass, ErrorClass::kTypeError);
    EXPECT_EQ(host.lastId, 1034);

    ASSERT_TRUE(Call(1, {t}));
    EXPECT_TRUE(result.AsBool());
    ASSERT_TRUE(Call(1, {o}));
    EXPECT_FALSE(result.AsBool());
    ASSERT_TRUE(Call(2, {o}));
    EXPECT_TRUE(result.IsNull());

    EXPECT_FALSE(Call(3, {t}));
    EXPECT_EQ(host.lastClass, ErrorClass::kReferenceError);
    EXPECT_EQ(host.lastId, 1069);

    // A parameter of a known class is coerced on entry; one of an unknown class is left alone.
    EXPECT_FALSE(Call(4, {o}));
    EXPECT_EQ(host.lastId, 1034);
    ASSERT_TRUE(Call(5, {o}));
    EXPECT_EQ(Count(5, kOp_coerce) + Count(5, kOp_coercelocal), 0u);
}

// A Function-typed value may be a function value (a native entry, a method closure) whose traits
// lay out their methods unlike Function's: its members keep the generic form.
TEST_F(TracerBindingTest, FunctionTypedReceiverKeepsTheGenericForm) {
    AbcBuilder b;
    uint32_t length = b.QName("", "length"), function = b.QName("", "Function");
    for (uint32_t type : {function, 0u})
        b.Method().Params({type}).Code().GetLocal(1).GetProperty(length).ReturnValue();
    Load(b);
    AS3Value fn;
    fn.SetThunk(&kRun);
    AS3Value lengths[2];
    for (uint32_t body : {0u, 1u}) {
        SCOPED_TRACE(body);
        ASSERT_TRUE(Call(body, {fn})) << host.lastId;
        lengths[body] = result;
    }
    EXPECT_EQ(lengths[0].GetKind(), AS3Value::kUInt);
    EXPECT_EQ(lengths[0].AsUInt(), lengths[1].AsUInt());
    EXPECT_EQ(Count(0, kOp_callmethod) + Count(0, kOp_getslotindex), 0u);
}

// Instruction pairs folded into one word-code instruction, and the cases that must stay apart.
TEST_F(TracerBindingTest, FoldedPairs) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t a = b.QName("", "a"), other = b.QName("", "b"), intType = b.QName("", "int");
    b.Method().Code().FindPropStrict(a).GetProperty(a).ReturnValue();     // 0: getlex
    b.Method().Code().FindPropStrict(a).GetProperty(other).ReturnValue(); // 1: another name
    {
        // 2: a branch lands on the getproperty
        AbcCode& c = b.Method().Params({0}).Code();
        AbcLabel get = c.NewLabel(), alt = c.NewLabel();
        c.GetLocal(1).IfTrue(alt).FindPropStrict(a).Label(get).GetProperty(a).ReturnValue();
        c.Label(alt).GetLocal(1).Jump(get);
    }
    b.Method().Code().GetGlobalScope().GetSlot(2).ReturnValue();                   // 3
    b.Method().Code().PushByte(1).GetGlobalScope().Swap().SetSlot(2).ReturnVoid(); // 4
    {
        // 5: i = i + 1 on an int register; 6: the same on an untyped one
        b.Method()
            .Params({intType})
            .Code()
            .GetLocal(1)
            .Op(kOp_increment_i)
            .SetLocal(1)
            .GetLocal(1)
            .ReturnValue();
        b.Method().Params({0}).Code().GetLocal(1).Op(kOp_increment_i).SetLocal(1).GetLocal(1).ReturnValue();
        b.Method()
            .Params({intType})
            .Code()
            .GetLocal(1)
            .Op(kOp_decrement)
            .ConvertI()
            .SetLocal(1)
            .GetLocal(1)
            .ReturnValue();
    }
    {
        // 8: a name with a run-time namespace: each instruction takes its namespace off the stack
        uint32_t ns = b.PackageNamespace(""), rt = b.RTQName("a");
        b.Method()
            .Code()
            .PushNamespace(ns)
            .FindPropStrict(rt)
            .PushNamespace(ns)
            .GetProperty(rt)
            .ReturnValue();
    }
    Load(b);
    Call(8, {});
    EXPECT_EQ(Count(8, kOp_getlex), 0u);
    EXPECT_EQ(Count(8, kOp_findpropstrict), 1u);
    EXPECT_EQ(Count(8, kOp_getproperty), 1u);
    for (uint32_t body = 0; body < 5; ++body)
        Call(body, {AS3Value(true)}); // translated; the run needs globals these frames lack

    // Names without run-time parts take the searches that remember what they found.
    EXPECT_EQ(Ops(0), (std::vector<uint8_t>{kOp_getlexcache, kOp_returnvalue}));
    EXPECT_EQ(Count(1, kOp_getlexcache), 0u);
    EXPECT_EQ(Count(1, kOp_findpropcache), 1u);
    EXPECT_EQ(Count(2, kOp_getlexcache), 0u);
    EXPECT_EQ(Count(2, kOp_getpropcache), 1u);
    EXPECT_EQ(Ops(3), (std::vector<uint8_t>{kOp_getglobalslot, kOp_returnvalue}));
    EXPECT_EQ(Count(4, kOp_setglobalslot), 1u);
    EXPECT_EQ(Count(4, kOp_swap), 0u);

    ASSERT_TRUE(Call(5, {AS3Value(int32_t(2147483647))}));
    EXPECT_EQ(result.AsInt(), INT32_MIN) << "the int form wraps as increment_i does";
    EXPECT_EQ(Count(5, kOp_inclocalint), 1u);
    ASSERT_TRUE(Call(6, {AS3Value(int32_t(4))}));
    EXPECT_EQ(result.AsInt(), 5);
    EXPECT_EQ(Count(6, kOp_inclocalint), 0u);
    ASSERT_TRUE(Call(7, {AS3Value(int32_t(4))}));
    EXPECT_EQ(result.AsInt(), 3);
    EXPECT_EQ(Count(7, kOp_declocalint), 1u);
}

// this in an instance method of a class of the file has that class's type; in a script function
// it has none.
TEST_F(TracerBindingTest, ThisOfAnInstanceMethodHasItsClass) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int"), hp = b.QName("", "hp");
    AbcMethod nop = b.Method();
    nop.Code().ReturnVoid();
    AbcMethod read = b.Method();
    read.Code().GetLocal(0).GetProperty(hp).ReturnValue();
    AbcMethod function = b.Method();
    function.Code().GetLocal(0).GetProperty(hp).ReturnValue();
    // A call of a script method is bound to its method-table index; the argument checks stay
    // the frame set-up's (ScriptLookupTest.BoundScriptMethodCallsDispatchOverridesAndKeepTheirChecks).
    AbcMethod callsRead = b.Method();
    callsRead.Code().GetLocal(0).CallProperty(b.QName("", "read"), 0).ReturnValue();
    // this on the scope stack: the name it declares is found there by position.
    AbcMethod scoped = b.Method();
    scoped.Code().GetLocal(0).PushScope().FindPropStrict(hp).GetProperty(hp).ReturnValue();
    AbcClass good = b.Class(b.QName("", "Good"), object, nop, nop);
    good.Instance()
        .Slot(hp, intType, 1, b.IntValue(0))
        .Method(b.QName("", "read"), read)
        .Method(b.QName("", "callsRead"), callsRead)
        .Method(b.QName("", "scoped"), scoped);
    b.Script(nop).Traits().Method(b.QName("", "f"), function);
    Load(b);
    ASSERT_TRUE(RegisterScriptClasses(*file));
    ClassTraits* cls = vm->GetClassTraits(Name("Good"), file->GetAppDomain());
    ASSERT_NE(cls, nullptr);
    AS3Value self;
    ASSERT_TRUE(cls->GetInstanceTraits()->MakeInstance(self));
    ASSERT_TRUE(static_cast<AS3Object*>(self.AsObject())->SetProperty(Name("hp"), AS3Value(int32_t(17))));

    for (uint32_t body : {1u, 2u, 4u}) {
        SCOPED_TRACE(body);
        result.SetUndefined();
        interp->ClearPendingException();
        AS3Value thisValue(self);
        ASSERT_TRUE(interp->AddFrame(AS3Value(), store->GetTable(), body, &result, nullptr, nullptr, nullptr,
                                     thisValue, 0, nullptr, false));
        interp->ExecuteCode(1);
        ASSERT_FALSE(interp->IsExceptionPending()) << host.lastId;
        EXPECT_EQ(result.AsInt(), 17);
    }
    EXPECT_EQ(Count(1, kOp_getslotindex), 1u);
    EXPECT_EQ(Count(2, kOp_getslotindex), 0u);
    EXPECT_EQ(Count(2, kOp_getpropcache), 1u);
    // The scope entry is register 0, and nothing but the bound name reads it: no entry is made.
    EXPECT_EQ(Count(4, kOp_getscopeobject) + ScopeSlotReads(4) + Count(4, kOp_pushscope), 0u);
    EXPECT_EQ(Count(4, kOp_getlocal_0) + LocalSlotReads(4), 1u);
    EXPECT_EQ(Count(4, kOp_getslotindex), 1u);
    EXPECT_EQ(Count(4, kOp_findpropstrict) + Count(4, kOp_getlex), 0u);

    AS3Value thisValue(self);
    interp->ClearPendingException();
    ASSERT_TRUE(interp->AddFrame(AS3Value(), store->GetTable(), 3, &result, nullptr, nullptr, nullptr,
                                 thisValue, 0, nullptr, false));
    interp->ExecuteCode(1);
    interp->ClearPendingException(); // the script call itself needs the machine's call frames
    EXPECT_EQ(Count(3, kOp_callproperty), 0u);
    EXPECT_EQ(Count(3, kOp_callmethod), 1u);
}

// this in a static method of a class of the file is that class object: its static slots are read
// by slot number and a static name on the scope stack is found there by position. A method used
// as a static method and as a script function too has no known this. (The corpus runs such code
// on real class objects; here each body is only translated.)
TEST_F(TracerBindingTest, ThisOfAStaticMethodIsItsClassObject) {
    ScopedScriptFastPaths on(true); // a test of the fast paths themselves
    AbcBuilder b;
    uint32_t object = b.QName("", "Object"), intType = b.QName("", "int"), hp = b.QName("", "hp");
    AbcMethod nop = b.Method();
    nop.Code().ReturnVoid();
    AbcMethod read = b.Method();
    read.Code().GetLocal(0).GetProperty(hp).ReturnValue();
    AbcMethod scoped = b.Method();
    scoped.Code().GetLocal(0).PushScope().FindPropStrict(hp).GetProperty(hp).ReturnValue();
    AbcMethod shared = b.Method();
    shared.Code().GetLocal(0).GetProperty(hp).ReturnValue();
    AbcClass good = b.Class(b.QName("", "Good"), object, nop, nop);
    good.Static()
        .Slot(hp, intType, 1, b.IntValue(0))
        .Method(b.QName("", "read"), read)
        .Method(b.QName("", "scoped"), scoped)
        .Method(b.QName("", "shared"), shared);
    b.Script(nop).Traits().Method(b.QName("", "f"), shared);
    Load(b);
    ASSERT_TRUE(RegisterScriptClasses(*file));
    ASSERT_NE(vm->GetClassTraits(Name("Good"), file->GetAppDomain()), nullptr);
    for (uint32_t body : {1u, 2u, 3u}) {
        SCOPED_TRACE(body);
        ASSERT_TRUE(interp->AddFrame(AS3Value(), store->GetTable(), body, &result, nullptr, nullptr, nullptr,
                                     AS3Value(), 0, nullptr, false));
        interp->PopFrame();
    }
    EXPECT_EQ(Count(1, kOp_getslotindex), 1u);
    EXPECT_EQ(Count(1, kOp_getpropcache), 0u);
    // The scope entry is register 0, and nothing but the bound name reads it: no entry is made.
    EXPECT_EQ(Count(2, kOp_getscopeobject) + ScopeSlotReads(2) + Count(2, kOp_pushscope), 0u);
    EXPECT_EQ(Count(2, kOp_getlocal_0) + LocalSlotReads(2), 1u);
    EXPECT_EQ(Count(2, kOp_getslotindex), 1u);
    EXPECT_EQ(Count(2, kOp_findpropstrict) + Count(2, kOp_getlex), 0u);
    EXPECT_EQ(Count(3, kOp_getslotindex), 0u);
    EXPECT_EQ(Count(3, kOp_getpropcache), 1u);
}
