// The property instructions run over real objects: slot ids, dynamic and declared properties,
// run-time names, scope and global searches, property calls, and the errors they raise.
#include <gtest/gtest.h>

#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "support/writer/AbcBuilder.h"
#include "support/script/RecordingInterpreterHost.h"
#include "support/script/VMFixture.h"
#include "support/writer/WordCodeBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// The result carries the argument count, so one number shows both that the native ran and how many
// arguments reached it: two arguments give 42, none gives 40.
void Run42(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value*) {
    result.SetInt(int32_t(40 + argc));
}
const NativeMethodDesc kRun42Desc = {Run42,  nullptr, "run", nullptr, PackMethod(NativeMethodDesc::kMethod),
                                     nullptr};

// Both test classes get their members from here. "count" has to stay the first slot added, because
// SlotIdsReadAndWriteAnInstance writes slot id 1 and then reads the value back under that name.
void AddPropertyFields(VMFixture& f, InstanceTraits* it) {
    Namespace* pub = f.vm->GetPublicNamespace();
    it->AddSlot(f.Str("count"), pub, kBindInt, -1, false);
    it->AddSlot(f.Str("any"), pub, kBindValue, -1, false);
    it->AddNativeMethod(nullptr, kRun42Desc);
}

using RecordingHost = Rediduduv::Test::RecordingInterpreterHost;

// Joins two sources of input: the loaded file supplies the names that instructions refer to by
// index, while the instructions themselves are written by each test and run through Run. The two
// instances differ in whether their class accepts properties it does not declare.
class PropertyOpsTest : public VMFixture {
protected:
    PropertyOpsTest() : host(*vm), interp(*vm, host) {
        AbcBuilder b;
        uint32_t set = b.NamespaceSet({b.PackageNamespace("")});
        mnCount = b.QName("", "count");
        mnX = b.QName("", "x");
        mnRun = b.QName("", "run");
        mnNowhere = b.QName("", "nowhere");
        // This name has a namespace set but no name of its own, so an instruction using it takes
        // the name from the operand stack.
        mnLate = b.MultinameL(set);
        AbcMethod m = b.Method();
        // The script's method does nothing but return; the tests need this file only for its
        // names.
        m.Code().ReturnVoid();
        b.Script(m);
        read = ReadAbc(b.Finish());
        EXPECT_TRUE(read.ok);
        abc.Adopt(vm->LoadAbcFile(read.file.Get(), nullptr));
        sealed.Adopt(MakeClass("Sealed", objectClass(), false, AddPropertyFields));
        open.Adopt(MakeClass("Open", objectClass(), true, AddPropertyFields));
        s = New(sealed.Get(), sHolder);
        d = New(open.Get(), dHolder);
    }
    // This body runs before the members and the base fixture are destroyed, so every value and
    // reference is given up while the machine still exists. Instances go before their classes, and
    // the file goes last. s and d are plain pointers beside the holders and must not be used
    // afterwards.
    ~PropertyOpsTest() override {
        result.SetUndefined();
        sHolder.SetUndefined();
        dHolder.SetUndefined();
        sealed.Reset();
        open.Reset();
        abc.Reset();
    }
    ClassTraits* objectClass() { return vm->GetBuiltinClassTraits(VM::kClassObject); }

    // Runs the code as the only frame; true when it ended without an exception.
    bool Run(const WordCodeBuilder& b, GCObject* global = nullptr) {
        uint32_t m = file.Add(b, 8, 2, 4);
        MethodCodeTable* table = file.Table();
        // The name indices in the code mean something only against this file, so the table has to
        // point at it before the frame is added.
        table->abcFile = abc.Get();
        result.SetUndefined();
        // Cleared so that an error of an earlier run cannot pass for one of this run. lastClass is
        // not cleared, so it is worth checking only after a run that raised.
        host.lastId = 0;
        if (!interp.AddFrame(AS3Value(), table, m, &result, global, nullptr, nullptr, AS3Value(), 0, nullptr,
                             false))
            return false;
        interp.ExecuteCode(1);
        // The outcome has to be read before the exception is cleared; clearing it lets the same
        // interpreter serve the next run of the test.
        bool ok = !interp.IsExceptionPending();
        interp.ClearPendingException();
        return ok;
    }
    // Returns the builder so that calls can be chained. The argument is evaluated first, so
    // instructions appended inside it, such as pushing the receiver, come before the getproperty.
    static WordCodeBuilder& GetProperty(WordCodeBuilder& b, uint32_t mn) {
        return b.Op(kOp_getproperty).U(mn);
    }

    // Declared before the interpreter, which is constructed with a reference to it; members are
    // built in this order and destroyed in reverse.
    RecordingHost host;
    Interpreter interp;
    TestCodeFile file;
    ReadResult read;
    GCPtr<VMAbcFile> abc;
    GCPtr<ClassTraits> sealed, open;
    AS3Value sHolder, dHolder, result;
    AS3Object* s = nullptr;
    AS3Object* d = nullptr;
    uint32_t mnCount = 0, mnX = 0, mnRun = 0, mnNowhere = 0, mnLate = 0;
};

TEST_F(PropertyOpsTest, SlotIdsReadAndWriteAnInstance) {
    WordCodeBuilder b;
    b.Op(kOp_pushobject).P(s).Op(kOp_pushint).I(5).Op(kOp_setslot).U(1);
    b.Op(kOp_pushobject).P(s).Op(kOp_getslot).U(1).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(result.AsInt(), 5);
    AS3Value v;
    ASSERT_TRUE(s->GetProperty(Name("count"), v));
    EXPECT_EQ(v.AsInt(), 5) << "slot 1 is the class's first own slot";

    // The receiver checks: null and undefined.
    WordCodeBuilder n;
    n.Op(kOp_pushnull).Op(kOp_getslot).U(1).Op(kOp_returnvalue);
    EXPECT_FALSE(Run(n));
    EXPECT_EQ(host.lastClass, ErrorClass::kTypeError);
    EXPECT_EQ(host.lastId, 1009);
    WordCodeBuilder u;
    // The receiver lies under the value to be written, so the check has to look one entry below
    // the top.
    u.Op(kOp_pushundefined).Op(kOp_pushint).I(1).Op(kOp_setslot).U(1).Op(kOp_returnvoid);
    EXPECT_FALSE(Run(u));
    EXPECT_EQ(host.lastId, 1010);
}

TEST_F(PropertyOpsTest, DynamicPropertiesGetSetDelete) {
    WordCodeBuilder set;
    // Open does not declare x, so this write creates it on the instance.
    set.Op(kOp_pushobject).P(d).Op(kOp_pushint).I(7).Op(kOp_setproperty).U(mnX);
    GetProperty(set.Op(kOp_pushobject).P(d), mnX).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(set));
    EXPECT_EQ(result.AsInt(), 7);

    WordCodeBuilder del;
    del.Op(kOp_pushobject).P(d).Op(kOp_deleteproperty).U(mnX).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(del));
    ASSERT_EQ(result.GetKind(), AS3Value::kBoolean);
    EXPECT_TRUE(result.AsBool());
    AS3Value v;
    // A result of true alone would not prove the removal, so the object is asked directly.
    EXPECT_FALSE(d->HasProperty(Name("x"), false));

    // A declared property of a sealed object is never deleted, and reading an undeclared one
    // gives undefined without an error.
    WordCodeBuilder sealedDel;
    sealedDel.Op(kOp_pushobject).P(s).Op(kOp_deleteproperty).U(mnCount).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(sealedDel));
    EXPECT_FALSE(result.AsBool());
    WordCodeBuilder absent;
    GetProperty(absent.Op(kOp_pushint).I(1).Op(kOp_pop).Op(kOp_pushobject).P(s), mnX).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(absent));
    EXPECT_TRUE(result.IsUndefined());

    // A run-time name: d[3] = 9, then d[3].
    WordCodeBuilder late;
    // The run-time name sits between receiver and value: object, 3, 9. The read below has no
    // value, so the name is on top.
    late.Op(kOp_pushobject).P(d).Op(kOp_pushint).I(3).Op(kOp_pushint).I(9).Op(kOp_setproperty).U(mnLate);
    GetProperty(late.Op(kOp_pushobject).P(d).Op(kOp_pushint).I(3), mnLate).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(late));
    EXPECT_EQ(result.AsInt(), 9);
}

TEST_F(PropertyOpsTest, WriteErrors) {
    WordCodeBuilder sealedWrite;
    sealedWrite.Op(kOp_pushobject).P(s).Op(kOp_pushint).I(1).Op(kOp_setproperty).U(mnX).Op(kOp_returnvoid);
    EXPECT_FALSE(Run(sealedWrite));
    EXPECT_EQ(host.lastClass, ErrorClass::kReferenceError);
    EXPECT_EQ(host.lastId, 1056);
    EXPECT_FALSE(vm->IsExceptionPending()) << "the machine's error went to the interpreter";

    WordCodeBuilder nullWrite;
    nullWrite.Op(kOp_pushnull).Op(kOp_pushint).I(1).Op(kOp_setproperty).U(mnX).Op(kOp_returnvoid);
    EXPECT_FALSE(Run(nullWrite));
    EXPECT_EQ(host.lastId, 1009);

    WordCodeBuilder primitiveDelete;
    // A primitive receiver raises an error, unlike the sealed object's declared property, where
    // the delete just yields false.
    primitiveDelete.Op(kOp_pushint).I(1).Op(kOp_deleteproperty).U(mnX).Op(kOp_returnvalue);
    EXPECT_FALSE(Run(primitiveDelete));
    EXPECT_EQ(host.lastId, 1120);
}

TEST_F(PropertyOpsTest, FindAndGetlexSearchTheScopes) {
    AS3Value v(int32_t(3));
    ASSERT_TRUE(s->SetProperty(Name("count"), v));
    WordCodeBuilder lex;
    lex.Op(kOp_pushobject).P(s).Op(kOp_pushscope).Op(kOp_getlex).U(mnCount).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(lex));
    EXPECT_EQ(result.AsInt(), 3);

    WordCodeBuilder strict;
    // With the same scope as above, getlex gave the property's value, 3, while this gives the
    // object on which it was found.
    strict.Op(kOp_pushobject).P(s).Op(kOp_pushscope).Op(kOp_findpropstrict).U(mnCount).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(strict));
    EXPECT_EQ(result.AsObject(), s);

    // The global object here is dynamic, yet that does not count as having the name: both
    // instructions raise.
    for (uint8_t op : {kOp_findpropstrict, kOp_getlex}) {
        WordCodeBuilder missing;
        missing.Op(op).U(mnNowhere).Op(kOp_returnvalue);
        EXPECT_FALSE(Run(missing, d)) << int(op);
        EXPECT_EQ(host.lastClass, ErrorClass::kReferenceError);
        EXPECT_EQ(host.lastId, 1065);
    }
    // findproperty falls back to the frame's global object.
    WordCodeBuilder loose;
    loose.Op(kOp_findproperty).U(mnNowhere).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(loose, d));
    EXPECT_EQ(result.AsObject(), d);
}

TEST_F(PropertyOpsTest, CallPropertyRunsANativeMethod) {
    WordCodeBuilder call;
    // The last operand is the argument count. Receiver and two arguments are on the stack, so the
    // native returns 40 + 2.
    call.Op(kOp_pushobject).P(s).Op(kOp_pushint).I(1).Op(kOp_pushint).I(2).Op(kOp_callproperty).U(mnRun).U(2);
    call.Op(kOp_returnvalue);
    ASSERT_TRUE(Run(call));
    EXPECT_EQ(result.AsInt(), 42);

    // callpropvoid leaves nothing: the value below the call is what returns.
    WordCodeBuilder voidCall;
    // Had the call left its result, the 40 from a call without arguments would be returned instead
    // of 5.
    voidCall.Op(kOp_pushint).I(5).Op(kOp_pushobject).P(s).Op(kOp_callpropvoid).U(mnRun).U(0);
    voidCall.Op(kOp_returnvalue);
    ASSERT_TRUE(Run(voidCall));
    EXPECT_EQ(result.AsInt(), 5);

    WordCodeBuilder absent;
    // Even on a dynamic object, calling a name that is not there raises an error.
    absent.Op(kOp_pushobject).P(d).Op(kOp_callproperty).U(mnNowhere).U(0).Op(kOp_returnvalue);
    EXPECT_FALSE(Run(absent));
    EXPECT_EQ(host.lastId, 1006);
}

} // namespace
