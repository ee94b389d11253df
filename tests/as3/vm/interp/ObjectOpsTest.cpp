// The object-model instructions over a real machine: object creation, enumeration along
// prototype chains, the getproperty inline cache, calls and construction with their argument
// checks, type tests, slot-index forms and the XML forms.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/value/AS3ValueCompare.h"
#include "support/RecordingLog.h"
#include "support/script/RecordingInterpreterHost.h"
#include "support/script/VMFixture.h"
#include "support/writer/AbcBuilder.h"
#include "support/writer/WordCodeBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Native body shared by run and need. It returns 40 plus the argument count, so one number shows
// both that the body ran and how many arguments reached it: 40 for none, 41 for one.
void CountArgs(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value*) {
    result.SetInt(int32_t(40 + argc));
}
// The tests call run with no argument and with one, so this descriptor, which states no counts,
// has to accept both.
const NativeMethodDesc kRun = {CountArgs, nullptr, "run", nullptr, PackMethod(NativeMethodDesc::kMethod),
                               nullptr};
// One or two arguments.
const NativeMethodDesc kNeed = {
    CountArgs, nullptr, "need", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 2), nullptr};
// The stub body stands for a declared but unimplemented member. Calling it logs a script warning
// and yields undefined instead of raising an error.
const NativeMethodDesc kLater = {
    VM::NotImplementedStub, nullptr, "later", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};
// A getter on the same stub. A plain property read runs it, and the warning still words it as a
// method, "size()".
const NativeMethodDesc kSize = {
    VM::NotImplementedStub, nullptr, "size", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr};
// Not added to any class here. A test puts it into a value as a thunk, and its namespace string
// shows up in the warning as the "geo:IInput::" prefix.
const NativeMethodDesc kRead = {VM::NotImplementedStub,
                                nullptr,
                                "readThing",
                                "geo:IInput",
                                PackMethod(NativeMethodDesc::kMethod),
                                nullptr};

// Member callback for MakeClass. Sealed and Open both use it, so where their instances behave
// differently the cause is the dynamic flag and not the members.
void AddFields(VMFixture& f, InstanceTraits* it) {
    Namespace* pub = f.vm->GetPublicNamespace();
    it->AddSlot(f.Str("count"), pub, kBindInt, -1, false);
    // The last argument makes the slot a constant: setslotindex on it raises 1074, while
    // initslotindex may write it.
    it->AddSlot(f.Str("fixed"), pub, kBindInt, -1, true);
    it->AddNativeMethod(nullptr, kRun);
    it->AddNativeMethod(nullptr, kNeed);
    it->AddNativeMethod(nullptr, kLater);
    it->AddNativeMethod(nullptr, kSize);
}
// "count" one and two slots further on.
void AddPaddedCount(VMFixture& f, InstanceTraits* it) {
    // The pad in front moves count, so a slot index cached for Sealed and wrongly used on this
    // class would not read count, and the test would see the wrong value.
    it->AddSlot(f.Str("pad"), f.vm->GetPublicNamespace(), kBindValue, -1, false);
    it->AddSlot(f.Str("count"), f.vm->GetPublicNamespace(), kBindInt, -1, false);
}
void AddTwicePaddedCount(VMFixture& f, InstanceTraits* it) {
    it->AddSlot(f.Str("pad"), f.vm->GetPublicNamespace(), kBindValue, -1, false);
    it->AddSlot(f.Str("pad2"), f.vm->GetPublicNamespace(), kBindValue, -1, false);
    it->AddSlot(f.Str("count"), f.vm->GetPublicNamespace(), kBindInt, -1, false);
}

using RecordingHost = Rediduduv::Test::RecordingInterpreterHost;

// Fixture that assembles word code for each test, runs it as a single frame on a real interpreter
// and leaves the returned value in result. The recording host keeps the class and number of the
// last error, which outlive the clearing of the pending exception.
class ObjectOpsTest : public VMFixture {
protected:
    // The builder's multiname indices are stored in names and have a meaning only together with
    // the file loaded from the same builder. That is why RunMethod attaches abc to the code table
    // before it adds a frame.
    ObjectOpsTest() : host(*vm), interp(*vm, host) {
        AbcBuilder b;
        uint32_t set = b.NamespaceSet({b.PackageNamespace("")});
        // Each name a test passes to Mn() must be listed here, because the look-up throws for a
        // name that is not in the map.
        for (const char* n : {"count", "x", "a", "run", "need", "nowhere", "later", "size", "K"})
            names[n] = b.QName("", n);
        // The name part of this multiname comes off the stack at run time; just the namespace set
        // is fixed, and it holds the public package alone.
        mnLate = b.MultinameL(set);
        // The script gets an empty method. The tests take their multinames from this file, while
        // the bodies they run come from the separate TestCodeFile.
        AbcMethod m = b.Method();
        m.Code().ReturnVoid();
        b.Script(m);
        read = ReadAbc(b.Finish());
        // ASSERT_TRUE returns from the enclosing function and cannot be used in a constructor, so
        // a failed read is reported with EXPECT_TRUE.
        EXPECT_TRUE(read.ok);
        abc.Adopt(vm->LoadAbcFile(read.file.Get(), nullptr));
        // The third argument is the dynamic flag: Sealed refuses undeclared names, while Open
        // takes new properties at run time.
        sealed.Adopt(MakeClass("Sealed", objectClass(), false, AddFields));
        open.Adopt(MakeClass("Open", objectClass(), true, AddFields));
        // s and d are plain pointers. The holders own the references, so the pointers are good for
        // as long as the holders keep their values.
        s = New(sealed.Get(), sHolder);
        d = New(open.Get(), dHolder);
    }
    // Lets go of users before what they use: the pending exception and the values first, then the
    // classes of those instances, then the loaded file. All of it happens before the base fixture
    // is torn down.
    ~ObjectOpsTest() override {
        interp.ClearPendingException();
        result.SetUndefined();
        sHolder.SetUndefined();
        dHolder.SetUndefined();
        sealed.Reset();
        open.Reset();
        abc.Reset();
    }
    ClassTraits* objectClass() { return vm->GetBuiltinClassTraits(VM::kClassObject); }
    ClassTraits* builtin(VM::BuiltinClass c) { return vm->GetBuiltinClassTraits(c); }
    // Returns the class object as it stands and does not make one. Where it may not exist yet,
    // Prototype() has to come first.
    Class* ClassObject(ClassTraits* ct) { return ct->GetInstanceTraits()->GetConstructor(); }
    AS3Object* Prototype(ClassTraits* ct) {
        // A class object may not have been made yet, and the prototype is reached through it, so
        // it is made here on demand.
        if (!ct->GetInstanceTraits()->GetConstructor())
            ct->GetInstanceTraits()->MakeClass();
        return ClassObject(ct)->GetPrototype();
    }
    uint32_t Mn(const char* n) { return names.at(n); }

    // Adds a body to the shared code table and returns its method index. Code that reads its
    // argument from register 1 needs params set to 1.
    uint32_t Add(const WordCodeBuilder& b, uint32_t params = 0) { return file.Add(b, 10, 6, 4, params); }
    // Runs method m as the only frame with arg in register 1; true when no exception escaped.
    bool RunMethod(uint32_t m, const AS3Value& arg = AS3Value()) {
        MethodCodeTable* table = file.Table();
        // Multiname operands in the code are indices into this file, so the table must point at it
        // before the frame is added.
        table->abcFile = abc.Get();
        // Clears what an earlier run left behind, so a failing run cannot pass on an old result or
        // an old error number. Because this comes before arg is copied, a caller must not pass
        // result itself as arg; it would arrive as undefined.
        result.SetUndefined();
        host.lastId = 0;
        AS3Value args[1] = {arg};
        if (!interp.AddFrame(AS3Value(), table, m, &result, nullptr, nullptr, nullptr, AS3Value(), 1, args,
                             false))
            return false;
        interp.ExecuteCode(1);
        // The pending state is read before it is cleared. Clearing it lets the next run in the
        // same test start without an exception.
        bool ok = !interp.IsExceptionPending();
        interp.ClearPendingException();
        return ok;
    }
    // Adds a new method on each call. A test that needs several runs of one body, as the inline
    // cache test does, calls Add once and RunMethod repeatedly.
    bool Run(const WordCodeBuilder& b, const AS3Value& arg = AS3Value()) { return RunMethod(Add(b, 1), arg); }
    // Expects the code to raise the error.
    void ExpectError(const WordCodeBuilder& b, ErrorClass cls, int32_t id, const char* what) {
        // Run has already cleared the interpreter's exception by the time it returns, so the class
        // and number are checked against the host's record.
        EXPECT_FALSE(Run(b)) << what;
        EXPECT_EQ(host.lastClass, cls) << what;
        EXPECT_EQ(host.lastId, id) << what;
    }
    // Takes the receiver the chain has just pushed, and with mnLate also the name above it, and
    // leaves the value. Returning the builder lets a call wrap one chain and start the next.
    WordCodeBuilder& GetProperty(WordCodeBuilder& b, uint32_t mn) {
        return b.Op(kOp_getproperty).U(mn);
    }
    WordCodeBuilder& PushString(WordCodeBuilder& b, const char* text) {
        // The pushstring operand is a bare pointer to the string's entry. Keeping a reference in
        // the fixture holds that entry alive until the code has run.
        kept.push_back(Str(text));
        return b.Op(kOp_pushstring).P(kept.back().GetEntry());
    }
    std::string ResultText() {
        // A marker text instead of a conversion, so a number or undefined cannot pass for one of
        // the expected strings.
        if (!result.IsString())
            return "<not a string>";
        RIr::ASString t = strings.GetEmptyString();
        result.AsString(t);
        return t.ToCStr();
    }
    // Gives the index as ResolveMultiname reports it. The slot-index instructions and the cache
    // records use this number plus one, so callers add 1 themselves.
    int64_t SlotIndexOf(AS3Object* o, const char* name) {
        int64_t index = -1;
        EXPECT_TRUE(vm->ResolveMultiname(o->GetTraits(), Name(name), index, o));
        return index;
    }

    // A for-in loop over register 1 that concatenates the names (or adds the values), with a
    // bound of 20 rounds so a walk that never ends fails instead of hanging.
    WordCodeBuilder ForInLoop(bool values) {
        WordCodeBuilder b;
        // Register use: 1 holds the object being walked, 2 the enumeration index, 3 the
        // accumulated result and 4 the round counter.
        b.Op(kOp_pushint).I(0).Op(kOp_setlocal).U(2);
        // The starting value decides what kOp_add does in the loop: a string makes it concatenate
        // the names, an int makes it sum the values.
        if (values)
            b.Op(kOp_pushint).I(0);
        else
            PushString(b, "");
        b.Op(kOp_setlocal).U(3).Op(kOp_pushint).I(0).Op(kOp_setlocal).U(4);
        size_t loop = b.Here();
        // hasnext2 advances the index in register 2 and, when the walk moves on to a prototype,
        // replaces the object in register 1. It pushes a Boolean that is false at the end.
        b.Op(kOp_hasnext2).U(1).U(2);
        size_t exit = b.Branch(kOp_iffalseboolean);
        // The accumulator goes in first, then object and index. nextname or nextvalue consumes the
        // upper two and leaves its answer above the accumulator, ready for add. Register 1 is read
        // again each round because hasnext2 may have changed it.
        b.Op(kOp_getlocal).U(3).Op(kOp_getlocal).U(1).Op(kOp_getlocal).U(2);
        b.Op(values ? kOp_nextvalue : kOp_nextname).Op(kOp_add).Op(kOp_setlocal).U(3);
        b.Op(kOp_inclocal_i).U(4).Op(kOp_getlocal).U(4).Op(kOp_pushint).I(20);
        // Leaves once the counter reaches 21. The longest walk expected in these tests takes 4
        // rounds, so a loop cut off here gives a result that fails the comparison.
        size_t bound = b.Branch(kOp_ifgt);
        // The backward jump binds to a position already known; both forward exits are bound below,
        // to the code that returns the accumulator.
        b.Bind(b.Branch(kOp_jump), loop);
        b.Bind(exit, b.Here());
        b.Bind(bound, b.Here());
        b.Op(kOp_getlocal).U(3).Op(kOp_returnvalue);
        return b;
    }

    // Declared before interp because members are initialised in declaration order and the
    // interpreter is constructed with this host.
    RecordingHost host;
    Interpreter interp;
    TestCodeFile file;
    ReadResult read;
    GCPtr<VMAbcFile> abc;
    GCPtr<ClassTraits> sealed, open;
    AS3Value sHolder, dHolder, result;
    AS3Object* s = nullptr;
    AS3Object* d = nullptr;
    std::map<std::string, uint32_t> names;
    uint32_t mnLate = 0;
    std::vector<RIr::ASString> kept;
};

TEST_F(ObjectOpsTest, NewObjectKeepsTheLastValueOfARepeatedNameAndNewArrayKeepsOrder) {
    WordCodeBuilder b;
    // Names and values alternate on the stack, and the operand of newobject counts pairs: 2 here
    // consumes four values. Both pairs use the name a, and the later value, 2, has to win.
    PushString(b, "a").Op(kOp_pushint).I(1);
    PushString(b, "a").Op(kOp_pushint).I(2).Op(kOp_newobject).U(2);
    GetProperty(b, Mn("a")).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(result.AsInt(), 2);

    // newarray 3 over 10, 20, 30: element 0 is the deepest; for-each visits them in order.
    WordCodeBuilder arr;
    arr.Op(kOp_pushint).I(10).Op(kOp_pushint).I(20).Op(kOp_pushint).I(30).Op(kOp_newarray).U(3);
    // The dup leaves a second array under the result. The stack goes from array, array, 0 to
    // array, 10 after getproperty; swap and pop then drop the array and leave 10 to return.
    arr.Op(kOp_dup).Op(kOp_pushint).I(0);
    GetProperty(arr, mnLate).Op(kOp_swap).Op(kOp_pop).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(arr));
    EXPECT_EQ(NumberOfNumeric(result), 10);

    WordCodeBuilder made;
    made.Op(kOp_pushint).I(10).Op(kOp_pushint).I(20).Op(kOp_pushint).I(30).Op(kOp_newarray).U(3);
    made.Op(kOp_returnvalue);
    ASSERT_TRUE(Run(made));
    // A copy is needed because RunMethod clears result before it reads its argument.
    AS3Value array = result;
    ASSERT_TRUE(RunMethod(Add(ForInLoop(true), 1), array));
    // 10 + 20 + 30, so each element was visited exactly once.
    EXPECT_EQ(NumberOfNumeric(result), 60);
    ASSERT_TRUE(RunMethod(Add(ForInLoop(false), 1), array));
    EXPECT_EQ(ResultText(), "012");

    // Zero pairs and zero elements pop nothing.
    WordCodeBuilder empty;
    // The 7 at the bottom is the probe. Each instruction pushes one new object that is popped
    // again, so 7 comes back only if neither of them took anything from below.
    empty.Op(kOp_pushint).I(7).Op(kOp_newobject).U(0).Op(kOp_pop).Op(kOp_newarray).U(0).Op(kOp_pop);
    empty.Op(kOp_returnvalue);
    ASSERT_TRUE(Run(empty));
    EXPECT_EQ(result.AsInt(), 7);
}

// Each object on the chain Derived, Base, Object gets one entry with a one-letter name. The
// concatenated names therefore show the order of the walk, and a prototype visited twice would
// repeat its letter.
TEST_F(ObjectOpsTest, ForInWalksEachPrototypeOnceAndEnds) {
    GCPtr<ClassTraits> base, derived;
    base.Adopt(MakeClass("Base", objectClass(), true));
    derived.Adopt(MakeClass("Derived", base.Get(), true));
    // Prototypes made first, so none starts as a copy of its parent's entries.
    AS3Object* objectProto = Prototype(objectClass());
    AS3Object* baseProto = Prototype(base.Get());
    AS3Object* derivedProto = Prototype(derived.Get());
    // The values 1 to 4 are spread over the three prototypes and the instance, so the sum of a
    // full walk, 4 + 3 + 2 + 1, is 10.
    objectProto->SetDynamicProperty(Str("z"), AS3Value(int32_t(1)), 0);
    baseProto->SetDynamicProperty(Str("b"), AS3Value(int32_t(2)), 0);
    derivedProto->SetDynamicProperty(Str("d"), AS3Value(int32_t(3)), 0);
    AS3Value holder;
    AS3Object* o = New(derived.Get(), holder);
    o->SetDynamicProperty(Str("x"), AS3Value(int32_t(4)), 0);

    // Two bodies are added once and run for the different subjects, which arrive in register 1.
    uint32_t names = Add(ForInLoop(false), 1);
    uint32_t values = Add(ForInLoop(true), 1);
    struct Case {
        const char* what;
        AS3Value subject;
        const char* names;
    };
    AS3Value ns;
    ns.SetNamespace(Ns(kNamespacePublic, "geo"));
    Case cases[] = {
        {"own entries, then every class's prototype up to Object's", holder, "xdbz"},
        {"a prototype goes on with its base class, not its own class", AS3Value(derivedProto), "dbz"},
        {"Object's prototype alone", AS3Value(objectProto), "z"},
        {"null enumerates nothing", AS3Value(static_cast<GCObject*>(nullptr)), ""},
        {"undefined enumerates nothing", AS3Value(), ""},
        {"a namespace", ns, "uriprefix"},
    };
    for (const Case& c : cases) {
        // The subjects share one method, so what a run enumerates depends on its argument and not
        // on state left by the run before.
        ASSERT_TRUE(RunMethod(names, c.subject)) << c.what;
        EXPECT_EQ(ResultText(), c.names) << c.what;
    }
    ASSERT_TRUE(RunMethod(values, holder));
    EXPECT_EQ(NumberOfNumeric(result), 10);

    // An int enumerates int's prototype, then Number's, then Object's, each once.
    Prototype(builtin(VM::kClassInt))->SetDynamicProperty(Str("i"), AS3Value(int32_t(5)), 0);
    Prototype(builtin(VM::kClassNumber))->SetDynamicProperty(Str("n"), AS3Value(int32_t(6)), 0);
    // The z comes from the entry put on Object's prototype earlier in this test, so the int's walk
    // has to pass int and Number before it reaches it.
    ASSERT_TRUE(RunMethod(names, AS3Value(int32_t(5))));
    EXPECT_EQ(ResultText(), "inz");
}

TEST_F(ObjectOpsTest, EnumerationOperandsOfEveryKind) {
    // Gives the number 2.5 below something to enumerate through its prototype.
    Prototype(builtin(VM::kClassNumber))->SetDynamicProperty(Str("n"), AS3Value(int32_t(6)), 0);
    // hasnext over null, undefined and a primitive; nextname and nextvalue on them.
    WordCodeBuilder nullNext;
    // hasnext takes an object and an index and pushes the next index. Zero means the end, which is
    // what null must give at once, as a uint and without an error.
    nullNext.Op(kOp_pushnull).Op(kOp_pushint).I(0).Op(kOp_hasnext).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(nullNext));
    EXPECT_EQ(result.GetKind(), AS3Value::kUInt);
    EXPECT_EQ(result.AsUInt(), 0u);
    WordCodeBuilder undefinedName;
    // Even with a non-zero index, nextname on undefined yields undefined and raises nothing.
    undefinedName.Op(kOp_pushundefined).Op(kOp_pushint).I(1).Op(kOp_nextname).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(undefinedName));
    EXPECT_TRUE(result.IsUndefined());
    WordCodeBuilder number;
    // hasnext consumes the number, so the index it returns is stored in register 2 and 2.5 is
    // pushed again for nextname.
    number.Op(kOp_pushdouble).D(2.5).Op(kOp_pushint).I(0).Op(kOp_hasnext).Op(kOp_setlocal).U(2);
    number.Op(kOp_pushdouble).D(2.5).Op(kOp_getlocal).U(2).Op(kOp_nextname).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(number));
    EXPECT_EQ(ResultText(), "n");

    WordCodeBuilder same;
    // The object and the index need separate registers; naming register 1 for both must raise the
    // error instead of overwriting one with the other.
    same.Op(kOp_hasnext2).U(1).U(1).Op(kOp_returnvalue);
    ExpectError(same, ErrorClass::kTypeError, 1124, "hasnext2 with one register for both");
}

// Runs one cached property read against three classes that hold count at different slots. The
// first two classes fill the site's two entries; the third has to read correctly without changing
// either of them.
TEST_F(ObjectOpsTest, PropertySiteFillsTwoEntriesAndResolvesTheThirdClassEachTime) {
    GCPtr<ClassTraits> b2, b3;
    b2.Adopt(MakeClass("Two", objectClass(), false, AddPaddedCount));
    b3.Adopt(MakeClass("Three", objectClass(), false, AddTwicePaddedCount));
    AS3Value h2, h3;
    AS3Object* o2 = New(b2.Get(), h2);
    AS3Object* o3 = New(b3.Get(), h3);
    int32_t n = 1;
    // The objects hold 1, 2 and 3 in count, so the value read tells which object and slot it came
    // from.
    for (AS3Object* o : {s, o2, o3})
        ASSERT_TRUE(o->SetProperty(Name("count"), AS3Value(n++)));

    // getlocal_1, getpropcache name site, returnvalue.
    WordCodeBuilder b;
    b.Op(kOp_getlocal_1).Op(kOp_getpropcache).U(Mn("count")).Site(kOp_getpropcache).Op(kOp_returnvalue);
    // The words are getlocal_1, getpropcache, the name and the site, so the site operand is at
    // index 3.
    const uint64_t siteOperand = b.words[3];
    // Added once and run many times, because the record under test belongs to this one method.
    uint32_t m = Add(b, 1);
    const std::vector<CodeWord> code = b.words;
    // A reference to the live record, so the checks after later runs see what those runs wrote.
    const PropertySiteRecord& site = file.SiteAt<PropertySiteRecord>(m, siteOperand);
    // The counters are taken before the first run and compared by difference, so whatever they
    // held earlier does not matter.
    const uint64_t filled = interp.GetSiteCount(kSiteProperty, kSiteFilled);
    const uint64_t general = interp.GetSiteCount(kSiteProperty, kSiteGeneral);
    ASSERT_TRUE(RunMethod(m, sHolder));
    EXPECT_EQ(result.AsInt(), 1);
    EXPECT_EQ(site.traits[0], s->GetTraits());
    EXPECT_EQ(site.slot[0], uint64_t(SlotIndexOf(s, "count") + 1));
    // One class fills one entry; the second stays empty until another class arrives.
    EXPECT_EQ(site.traits[1], nullptr);

    ASSERT_TRUE(RunMethod(m, h2));
    EXPECT_EQ(result.AsInt(), 2);
    EXPECT_EQ(site.traits[1], o2->GetTraits());
    EXPECT_EQ(site.slot[1], uint64_t(SlotIndexOf(o2, "count") + 1));
    // Two rounds show that the first full look-up did not push out an entry: the second run of the
    // third class finds the same two traits and takes the look-up again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(RunMethod(m, h3));
        EXPECT_EQ(result.AsInt(), 3) << "a third class reads through the full look-up";
        EXPECT_EQ(site.traits[0], s->GetTraits());
        EXPECT_EQ(site.traits[1], o2->GetTraits());
    }
    // Hits read the current value; a dynamic object without the slot still finds its own.
    ASSERT_TRUE(s->SetProperty(Name("count"), AS3Value(int32_t(9))));
    ASSERT_TRUE(RunMethod(m, sHolder));
    EXPECT_EQ(result.AsInt(), 9);
    ASSERT_TRUE(RunMethod(m, h2));
    EXPECT_EQ(result.AsInt(), 2);
    // Two fills, two runs of the third class through the look-up, and (where hits are counted)
    // two hits; the code never changed.
    EXPECT_EQ(interp.GetSiteCount(kSiteProperty, kSiteFilled) - filled, 2u);
    EXPECT_EQ(interp.GetSiteCount(kSiteProperty, kSiteGeneral) - general, 2u);
    EXPECT_EQ(file.Body(m).wordCode[3], siteOperand);
    EXPECT_TRUE(std::equal(code.begin(), code.end(), file.Body(m).wordCode));

    // A run-time name never fills the site.
    WordCodeBuilder late;
    late.Op(kOp_getlocal_1);
    PushString(late, "count");
    late.Op(kOp_getpropcache).U(mnLate).Site(kOp_getpropcache).Op(kOp_returnvalue);
    // Here the site operand is found from the end, as the word just before returnvalue; the check
    // on the last word guards that assumption.
    const uint64_t lateSite = late.words.back() == MakeOpcodeWord(kOp_returnvalue) ? late.words[late.words.size() - 2] : 0;
    uint32_t lm = Add(late, 1);
    ASSERT_TRUE(RunMethod(lm, sHolder));
    EXPECT_EQ(result.AsInt(), 9);
    EXPECT_EQ(file.SiteAt<PropertySiteRecord>(lm, lateSite).traits[0], nullptr);

    // A record that names another slot of these traits (as when dead traits' memory comes back
    // as these) is not taken: x is not count.
    WordCodeBuilder stale;
    stale.Op(kOp_getlocal_1).Op(kOp_getpropcache).U(Mn("x")).Site(kOp_getpropcache).Op(kOp_returnvalue);
    const uint64_t staleSite = stale.words[3];
    uint32_t sm = Add(stale, 1);
    // The record is filled by hand with the right traits but the slot of count. Sealed declares no
    // x, so the right answer is undefined, whereas trusting the record would return count's value,
    // 9.
    file.SiteAt<PropertySiteRecord>(sm, staleSite).traits[0] = s->GetTraits();
    file.SiteAt<PropertySiteRecord>(sm, staleSite).slot[0] = uint64_t(SlotIndexOf(s, "count") + 1);
    ASSERT_TRUE(RunMethod(sm, sHolder));
    EXPECT_TRUE(result.IsUndefined());

    // A primitive without the property: ReferenceError 1069; an object: undefined.
    WordCodeBuilder prim;
    prim.Op(kOp_pushint).I(3);
    GetProperty(prim, Mn("nowhere")).Op(kOp_returnvalue);
    ExpectError(prim, ErrorClass::kReferenceError, 1069, "missing property of an int");
}

TEST_F(ObjectOpsTest, NativeCallsByNameAndByMethodIndexAgree) {
    int64_t slot = SlotIndexOf(s, "need");
    // callmethod takes an index into the method table, which differs in meaning from the slot
    // index; the slot's info carries it as valueIndex.
    int32_t vtableIndex = s->GetTraits()->GetSlots().GetSlotInfo(slot).valueIndex;
    // Counts 0 to 3 cover one below the range of need, both accepted counts and one above.
    for (uint32_t argc = 0; argc < 4; ++argc) {
        int32_t answers[2];
        // The flag also indexes answers: 0 is the call by name, 1 the call by method index.
        for (bool bound : {false, true}) {
            WordCodeBuilder b;
            b.Op(kOp_pushobject).P(s);
            for (uint32_t i = 0; i < argc; ++i)
                b.Op(kOp_pushint).I(int32_t(i));
            if (bound)
                b.Op(kOp_callmethod).U(uint32_t(vtableIndex)).U(argc).U(argc);
            else
                b.Op(kOp_callproperty).U(Mn("need")).U(argc);
            b.Op(kOp_returnvalue);
            // need takes one or two: other counts raise ArgumentError 1063 on both paths.
            if (argc < 1 || argc > 2) {
                ExpectError(b, ErrorClass::kArgumentError, 1063,
                            bound ? "count outside, bound" : "count outside");
                // Both paths store the same mark for a refused count, so the comparison after the
                // loop holds for these counts too.
                answers[bound] = -1;
                continue;
            }
            ASSERT_TRUE(Run(b)) << argc << (bound ? " bound" : " by name");
            answers[bound] = result.AsInt();
        }
        if (argc >= 1 && argc <= 2) {
            EXPECT_EQ(answers[0], int32_t(40 + argc));
        }
        EXPECT_EQ(answers[1], answers[0]) << argc << " arguments";
    }
    // An entry outside the receiver's method table is refused, not read.
    WordCodeBuilder outside;
    outside.Op(kOp_pushobject).P(s).Op(kOp_callmethod).U(9999).U(0).U(0);
    ExpectError(outside, ErrorClass::kVerifyError, 1001, "callmethod past the method table");
}

TEST_F(ObjectOpsTest, CallAndConstructForms) {
    // call: the receiver is tested first; the function's slot takes the result.
    WordCodeBuilder call;
    // call expects the function lowest, then the receiver, then the arguments. The first s serves
    // just to fetch run; the second is the receiver, and one argument gives 41.
    GetProperty(call.Op(kOp_pushobject).P(s), Mn("run")).Op(kOp_pushobject).P(s).Op(kOp_pushint).I(1);
    call.Op(kOp_call).U(1).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(call));
    EXPECT_EQ(result.AsInt(), 41);
    WordCodeBuilder nullThis;
    // The function was read from s, yet the explicit null receiver must still be refused.
    GetProperty(nullThis.Op(kOp_pushobject).P(s), Mn("run")).Op(kOp_pushnull).Op(kOp_call).U(0);
    ExpectError(nullThis, ErrorClass::kTypeError, 1009, "call with a null receiver");

    // callproperty of a missing name: ReferenceError 1069 on a sealed holder that is no
    // primitive, TypeError 1006 on a String.
    WordCodeBuilder onNamespace;
    onNamespace.Op(kOp_pushnamespace)
        .P(Ns(kNamespacePublic, "geo"))
        .Op(kOp_callproperty)
        .U(Mn("nowhere"))
        .U(0);
    ExpectError(onNamespace, ErrorClass::kReferenceError, 1069, "callproperty on a namespace");
    WordCodeBuilder onString;
    PushString(onString, "text").Op(kOp_callproperty).U(Mn("nowhere")).U(0);
    ExpectError(onString, ErrorClass::kTypeError, 1006, "callproperty on a String");

    // callproplex calls with an undefined this.
    WordCodeBuilder lex;
    lex.Op(kOp_pushobject).P(d).Op(kOp_callproplex).U(Mn("run")).U(0).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(lex));
    EXPECT_EQ(result.AsInt(), 40);

    // construct of a class object makes an instance; of an int, TypeError 1007; of a method
    // closure, ReferenceError 1065.
    WordCodeBuilder make;
    make.Op(kOp_pushobject).P(ClassObject(open.Get())).Op(kOp_construct).U(0).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(make));
    ASSERT_TRUE(result.IsObject());
    EXPECT_EQ(static_cast<AS3Object*>(result.AsObject())->GetTraits(), open->GetInstanceTraits());
    WordCodeBuilder five;
    five.Op(kOp_pushint).I(5).Op(kOp_construct).U(0);
    ExpectError(five, ErrorClass::kTypeError, 1007, "construct of an int");
    WordCodeBuilder closure;
    GetProperty(closure.Op(kOp_pushobject).P(s), Mn("run")).Op(kOp_construct).U(0);
    ExpectError(closure, ErrorClass::kReferenceError, 1065, "construct of a method closure");

    // applytype: Vector of int is the int vector class; any other class is not generic (1127).
    WordCodeBuilder vecInt;
    // The generic class lies below its type argument, and the operand 1 counts the type arguments.
    // The result is compared by identity, so it must be the built-in int vector class itself and
    // not an equivalent one.
    vecInt.Op(kOp_pushobject)
        .P(ClassObject(builtin(VM::kClassVector)))
        .Op(kOp_pushobject)
        .P(ClassObject(builtin(VM::kClassInt)))
        .Op(kOp_applytype)
        .U(1)
        .Op(kOp_returnvalue);
    ASSERT_TRUE(Run(vecInt));
    EXPECT_EQ(result.AsObject(), ClassObject(builtin(VM::kClassVectorInt)));
    WordCodeBuilder notGeneric;
    notGeneric.Op(kOp_pushobject)
        .P(ClassObject(open.Get()))
        .Op(kOp_pushobject)
        .P(ClassObject(builtin(VM::kClassInt)))
        .Op(kOp_applytype)
        .U(1);
    ExpectError(notGeneric, ErrorClass::kTypeError, 1127, "applytype on a class that is not generic");

    // constructprop through a dynamic property holding a class; a missing one raises 1069.
    ASSERT_TRUE(d->SetProperty(Name("K"), AS3Value(ClassObject(sealed.Get()))));
    WordCodeBuilder prop;
    prop.Op(kOp_pushobject).P(d).Op(kOp_constructprop).U(Mn("K")).U(0).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(prop));
    ASSERT_TRUE(result.IsObject());
    EXPECT_EQ(static_cast<AS3Object*>(result.AsObject())->GetTraits(), sealed->GetInstanceTraits());
    WordCodeBuilder noProp;
    noProp.Op(kOp_pushobject).P(s).Op(kOp_constructprop).U(Mn("nowhere")).U(0);
    ExpectError(noProp, ErrorClass::kReferenceError, 1069, "constructprop of a missing name");

    // callsuper: the receiver's base class binds run for a subclass instance; a class whose
    // base lacks the name raises 1070.
    GCPtr<ClassTraits> sub;
    // Sub adds no members, so run is bound through its base, Sealed. In the failing case below the
    // receiver is a Sealed instance whose base is Object, so its own run must not be found.
    sub.Adopt(MakeClass("Sub", sealed.Get(), false));
    AS3Value subHolder;
    AS3Object* subObject = New(sub.Get(), subHolder);
    WordCodeBuilder super;
    super.Op(kOp_pushobject).P(subObject).Op(kOp_pushint).I(0).Op(kOp_callsuper).U(Mn("run")).U(1);
    super.Op(kOp_returnvalue);
    ASSERT_TRUE(Run(super));
    EXPECT_EQ(result.AsInt(), 41);
    WordCodeBuilder noSuper;
    noSuper.Op(kOp_pushobject).P(s).Op(kOp_callsuper).U(Mn("run")).U(0);
    ExpectError(noSuper, ErrorClass::kReferenceError, 1070, "callsuper without a base binding");
}

// Puts the same value and type pairs through istype, astype and astypelate, then covers instanceof
// and in, and ends with the errors of these instructions.
TEST_F(ObjectOpsTest, TypeTests) {
    ClassTraits* number = builtin(VM::kClassNumber);
    ClassTraits* intClass = builtin(VM::kClassInt);
    struct Case {
        const char* what;
        AS3Value value;
        ClassTraits* type;
        bool is;
    };
    Case cases[] = {
        {"an int is a Number", AS3Value(int32_t(5)), number, true},
        {"an integral Number is an int", AS3Value(3.0), intClass, true},
        {"a fraction is no int", AS3Value(3.5), intClass, false},
        {"an instance is its class", sHolder, sealed.Get(), true},
        {"an instance is an Object", sHolder, objectClass(), true},
        {"an instance is no unrelated class", sHolder, open.Get(), false},
        {"null is nothing", AS3Value(static_cast<GCObject*>(nullptr)), objectClass(), false},
        {"a class object is a Class", AS3Value(ClassObject(sealed.Get())), builtin(VM::kClassClass), true},
        {"a class object is no instance of itself", AS3Value(ClassObject(sealed.Get())), sealed.Get(), false},
    };
    for (const Case& c : cases) {
        WordCodeBuilder is;
        is.Op(kOp_getlocal_1).Op(kOp_istype).P(c.type).Op(kOp_returnvalue);
        ASSERT_TRUE(Run(is, c.value)) << c.what;
        EXPECT_EQ(result.AsBool(), c.is) << c.what;
        // astype and astypelate agree: the value, or null.
        for (bool late : {false, true}) {
            WordCodeBuilder as;
            as.Op(kOp_getlocal_1);
            if (late)
                as.Op(kOp_pushobject).P(ClassObject(c.type)).Op(kOp_astypelate);
            else
                as.Op(kOp_astype).P(c.type);
            as.Op(kOp_returnvalue);
            ASSERT_TRUE(Run(as, c.value)) << c.what;
            // The result must be null exactly when the type test fails or the value itself was
            // null.
            EXPECT_EQ(result.IsNull(), !c.is || c.value.IsNull()) << c.what << (late ? " (late)" : "");
        }
    }

    // instanceof follows the class chain.
    GCPtr<ClassTraits> sub;
    sub.Adopt(MakeClass("Sub", sealed.Get(), false));
    AS3Value subHolder;
    New(sub.Get(), subHolder);
    WordCodeBuilder inst;
    inst.Op(kOp_getlocal_1).Op(kOp_pushobject).P(ClassObject(sealed.Get())).Op(kOp_instanceof);
    inst.Op(kOp_returnvalue);
    ASSERT_TRUE(Run(inst, subHolder));
    EXPECT_TRUE(result.AsBool());
    // Open shares just Object with Sealed, so its instance must answer false where the Sub
    // instance answered true.
    ASSERT_TRUE(Run(inst, dHolder));
    EXPECT_FALSE(result.AsBool());
    // instanceof asks whether the class's prototype is on the value's prototype chain (ECMA-262
    // 11.8.6, 15.3.5.3). A number of any kind has Number's prototype, so 3 is no int; a Boolean
    // and a String have their classes' (as the reference answers); a class object's chain runs
    // through Class's prototype to Object's.
    struct InstanceCase {
        const char* what;
        AS3Value value;
        ClassTraits* type;
        bool is;
    } instanceCases[] = {
        {"int 3 instanceof int", AS3Value(int32_t(3)), intClass, false},
        {"int 3 instanceof Number", AS3Value(int32_t(3)), number, true},
        {"uint 3 instanceof uint", AS3Value(uint32_t(3)), builtin(VM::kClassUInt), false},
        {"1.5 instanceof Number", AS3Value(1.5), number, true},
        {"int 3 instanceof Object", AS3Value(int32_t(3)), builtin(VM::kClassObject), true},
        {"true instanceof Boolean", AS3Value(true), builtin(VM::kClassBoolean), true},
        {"a class object instanceof Object", AS3Value(ClassObject(sealed.Get())), builtin(VM::kClassObject),
         true},
        {"a class object instanceof Class", AS3Value(ClassObject(sealed.Get())), builtin(VM::kClassClass),
         true},
        {"a class object instanceof itself", AS3Value(ClassObject(sealed.Get())), sealed.Get(), false},
        {"null instanceof Object", AS3Value(static_cast<GCObject*>(nullptr)), builtin(VM::kClassObject),
         false},
        {"undefined instanceof Object", AS3Value(), builtin(VM::kClassObject), false},
    };
    for (const InstanceCase& c : instanceCases) {
        WordCodeBuilder b;
        b.Op(kOp_getlocal_1).Op(kOp_pushobject).P(ClassObject(c.type)).Op(kOp_instanceof).Op(kOp_returnvalue);
        ASSERT_TRUE(Run(b, c.value)) << c.what;
        EXPECT_EQ(result.AsBool(), c.is) << c.what;
    }

    // in: declared and dynamic names, on objects and primitives.
    WordCodeBuilder inCount;
    // The name is pushed first and the object above it. An int without the name gives false,
    // unlike null, which raises 1009 further down.
    PushString(inCount, "count").Op(kOp_getlocal_1).Op(kOp_in).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(inCount, sHolder));
    EXPECT_TRUE(result.AsBool());
    ASSERT_TRUE(Run(inCount, dHolder));
    EXPECT_TRUE(result.AsBool());
    ASSERT_TRUE(Run(inCount, AS3Value(int32_t(1))));
    EXPECT_FALSE(result.AsBool());

    // Entry i here is checked against entry i of expected, so both lists must be kept in the same
    // order.
    WordCodeBuilder errors[6];
    errors[0].Op(kOp_pushint).I(1).Op(kOp_pushundefined).Op(kOp_astypelate);
    errors[1].Op(kOp_pushint).I(1).Op(kOp_pushint).I(2).Op(kOp_istypelate);
    errors[2].Op(kOp_pushint).I(1).Op(kOp_pushint).I(2).Op(kOp_instanceof);
    PushString(errors[3], "x").Op(kOp_pushnull).Op(kOp_in);
    errors[4].Op(kOp_pushint).I(1).Op(kOp_coerce).P(nullptr).U(0);
    // A Sealed instance coerced to Open: the classes are unrelated, so the coercion is refused,
    // where astype would have given null.
    errors[5].Op(kOp_pushobject).P(s).Op(kOp_coerce).P(open.Get()).U(0);
    struct Expected {
        ErrorClass cls;
        int32_t id;
        const char* what;
    } expected[6] = {
        {ErrorClass::kTypeError, 1010, "astypelate of an undefined class"},
        {ErrorClass::kTypeError, 1041, "istypelate of a non-class"},
        {ErrorClass::kTypeError, 1040, "instanceof of a non-class"},
        {ErrorClass::kTypeError, 1009, "in on null"},
        {ErrorClass::kReferenceError, 1069, "coerce without a class"},
        {ErrorClass::kTypeError, 1034, "coerce refused"},
    };
    for (int i = 0; i < 6; ++i)
        ExpectError(errors[i], expected[i].cls, expected[i].id, expected[i].what);
}

TEST_F(ObjectOpsTest, SlotIndexFormsAndConstants) {
    // The slot-index operands are one above the resolved index, hence the 1 added here and on the
    // next line.
    uint32_t count = uint32_t(SlotIndexOf(s, "count")) + 1;
    uint32_t fixed = uint32_t(SlotIndexOf(s, "fixed")) + 1;
    WordCodeBuilder b;
    // setslotindex consumes the object and the value, so the object is pushed again for the read.
    b.Op(kOp_pushobject).P(s).Op(kOp_pushint).I(12).Op(kOp_setslotindex).U(count);
    b.Op(kOp_pushobject).P(s).Op(kOp_getslotindex).U(count).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(result.AsInt(), 12);

    WordCodeBuilder constWrite;
    constWrite.Op(kOp_pushobject).P(s).Op(kOp_pushint).I(3).Op(kOp_setslotindex).U(fixed);
    ExpectError(constWrite, ErrorClass::kReferenceError, 1074, "a constant written outside initialisation");
    WordCodeBuilder init;
    // The same constant that setslotindex could not write takes its value through initslotindex.
    init.Op(kOp_pushobject).P(s).Op(kOp_pushint).I(3).Op(kOp_initslotindex).U(fixed);
    init.Op(kOp_pushobject).P(s).Op(kOp_getslotindex).U(fixed).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(init));
    EXPECT_EQ(result.AsInt(), 3);
    // The depth has to be back at zero after the run, so that the initialisation does not stay
    // open for later writes.
    EXPECT_EQ(vm->GetInitDepth(), 0u);

    WordCodeBuilder nullRead;
    nullRead.Op(kOp_pushnull).Op(kOp_getslotindex).U(count);
    ExpectError(nullRead, ErrorClass::kTypeError, 1009, "getslotindex of null");
}

// Reaches the stub in three ways: a method call, a getter read and a thunk called straight through
// the VM. Each must give one script warning with the member's name and leave no exception pending.
TEST_F(ObjectOpsTest, NotImplementedMembersWarnAndYieldUndefined) {
    Ptr<RecordingLog> log = AdoptRef(new RecordingLog);
    // The global log is swapped for the duration of the calls. It is put back before the checks,
    // and no ASSERT stands in between, since an early return would leave the global log set to
    // this test's own recorder.
    Log* previous = GetGlobalLog();
    SetGlobalLog(log.Get());
    WordCodeBuilder call;
    call.Op(kOp_pushobject).P(s).Op(kOp_pushint).I(1).Op(kOp_callproperty).U(Mn("later")).U(1);
    call.Op(kOp_returnvalue);
    bool callOk = Run(call);
    // Saved at once because the next Run clears result.
    bool callUndefined = result.IsUndefined();
    WordCodeBuilder get;
    GetProperty(get.Op(kOp_pushobject).P(s), Mn("size")).Op(kOp_returnvalue);
    bool getOk = Run(get);
    bool getUndefined = result.IsUndefined();
    AS3Value fn, out;
    fn.SetThunk(&kRead);
    vm->CallFunction(fn, sHolder, out, 0, nullptr);
    SetGlobalLog(previous);

    EXPECT_TRUE(callOk && callUndefined);
    EXPECT_TRUE(getOk && getUndefined);
    EXPECT_FALSE(vm->IsExceptionPending());
    std::vector<std::string> texts;
    for (const RecordingLog::Message& m : log->GetMessages()) {
        // Messages of other types are left out, so unrelated log output cannot upset the exact
        // comparison.
        if (m.type == kLogTypeScriptWarning)
            texts.push_back(m.text);
    }
    std::vector<std::string> want = {"The method later() is not implemented\n",
                                     "The method size() is not implemented\n",
                                     "The method geo:IInput::readThing() is not implemented\n"};
    // Compares the whole list, so a missing, repeated or reordered warning fails as well as a
    // wrong text.
    EXPECT_EQ(texts, want);
}

TEST_F(ObjectOpsTest, XmlForms) {
    WordCodeBuilder attr;
    PushString(attr, "a<'b\"&>").Op(kOp_esc_xattr).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(attr));
    // ECMA-357 10.2.1.2: the quote, "&" and "<" as entities, TAB, LF and CR as character
    // references (so an attribute made from an expression keeps them through the parse); the
    // apostrophe and ">" as they are.
    EXPECT_EQ(ResultText(), "a&lt;'b&quot;&amp;>");
    WordCodeBuilder spaces;
    PushString(spaces, "a\tb\nc\rd e").Op(kOp_esc_xattr).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(spaces));
    EXPECT_EQ(ResultText(), "a&#x9;b&#xA;c&#xD;d e");
    WordCodeBuilder number;
    // A value that is no string is converted first, so the int 5 escapes to the text "5".
    number.Op(kOp_pushint).I(5).Op(kOp_esc_xattr).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(number));
    EXPECT_EQ(ResultText(), "5");

    WordCodeBuilder filter;
    filter.Op(kOp_pushobject).P(s).Op(kOp_checkfilter);
    ExpectError(filter, ErrorClass::kTypeError, 1123, "checkfilter of a plain object");
    // dxnslate needs no XML class; the frame gives its caller's default namespace back.
    WordCodeBuilder late;
    late.Op(kOp_pushint).I(1).Op(kOp_dxnslate).Op(kOp_returnvoid);
    EXPECT_TRUE(Run(late));
    // The run set a default namespace inside its frame; the null here shows that it did not leak
    // out when the frame returned.
    EXPECT_EQ(vm->GetDefaultXmlNamespace(), nullptr);
    // The forms that need the XML classes make them on first use.
    WordCodeBuilder elem, desc, nothing;
    // Element text differs from attribute text: here ">" becomes an entity, which the attribute
    // form leaves alone. Both leave the apostrophe as it is.
    PushString(elem, "a<b&'c>").Op(kOp_esc_xelem).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(elem));
    EXPECT_EQ(ResultText(), "a&lt;b&amp;'c&gt;");
    // Only XML values have descendants.
    desc.Op(kOp_pushobject).P(s).Op(kOp_getdescendants).U(Mn("x"));
    ExpectError(desc, ErrorClass::kTypeError, 1016, "getdescendants of a plain object");
    nothing.Op(kOp_pushnull).Op(kOp_getdescendants).U(Mn("x"));
    ExpectError(nothing, ErrorClass::kTypeError, 1016, "getdescendants of null");
}

} // namespace

namespace {

// Calls the VM entry point directly, with no interpreter frame, so a failure shows as a false
// return and the error number is fetched with TakeError().
TEST_F(ObjectOpsTest, CallPropertyOnValueOfEveryKind) {
    AS3Value out;
    // One argument, passed by address, reaches run and gives 40 + 1.
    ASSERT_TRUE(vm->CallPropertyOnValue(Name("run"), sHolder, out, 1, &dHolder));
    EXPECT_EQ(out.AsInt(), 41);
    struct Case {
        const char* what;
        AS3Value receiver;
        int32_t error;
    };
    // The receiver decides the error for the same missing name: a sealed object gives 1069, while
    // a dynamic object or a primitive gives 1006.
    Case cases[] = {
        {"a sealed object without the name", sHolder, 1069},
        {"a dynamic object without the name", dHolder, 1006},
        {"a String", AS3Value(Str("text")), 1006},
        {"an int", AS3Value(int32_t(3)), 1006},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(vm->CallPropertyOnValue(Name("nowhere"), c.receiver, out, 0, nullptr)) << c.what;
        EXPECT_EQ(TakeError(), c.error) << c.what;
    }
}

} // namespace

namespace {

// Sub inherits count from Sealed and declares nothing itself, so the write and the read both have
// to find the slot through the base class.
TEST_F(ObjectOpsTest, SuperAccessReadsAndWritesThroughTheBaseClass) {
    GCPtr<ClassTraits> sub;
    sub.Adopt(MakeClass("Sub", sealed.Get(), false));
    AS3Value holder;
    AS3Object* o = New(sub.Get(), holder);
    WordCodeBuilder b;
    // setsuper consumes object and value and leaves nothing, so the object is pushed again for
    // getsuper, which must read the 8 just written.
    b.Op(kOp_pushobject).P(o).Op(kOp_pushint).I(8).Op(kOp_setsuper).U(Mn("count"));
    b.Op(kOp_pushobject).P(o).Op(kOp_getsuper).U(Mn("count")).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(result.AsInt(), 8);
    WordCodeBuilder missing;
    missing.Op(kOp_pushobject).P(o).Op(kOp_getsuper).U(Mn("nowhere"));
    ExpectError(missing, ErrorClass::kReferenceError, 1035, "getsuper of a name the base lacks");
    WordCodeBuilder noBase;
    // s has count in its own class, but the look-up starts at the base, Object, which lacks it.
    // Finding it here would mean the search began one class too low.
    noBase.Op(kOp_pushobject).P(s).Op(kOp_pushint).I(1).Op(kOp_setsuper).U(Mn("count"));
    ExpectError(noBase, ErrorClass::kReferenceError, 1035, "setsuper of a name Object lacks");
}

TEST_F(ObjectOpsTest, GetByIndexTruncatesTheIndexAndChecksTheReceiver) {
    WordCodeBuilder b;
    b.Op(kOp_pushint).I(10).Op(kOp_pushint).I(20).Op(kOp_newarray).U(2);
    // 1.7 truncates to index 1, the element 20; rounding would give 2, which lies past the end of
    // this two-element array.
    b.Op(kOp_pushdouble).D(1.7).Op(kOp_getbyindex).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(NumberOfNumeric(result), 20);
    WordCodeBuilder n;
    n.Op(kOp_pushundefined).Op(kOp_pushint).I(0).Op(kOp_getbyindex);
    ExpectError(n, ErrorClass::kTypeError, 1009, "getbyindex of undefined");
}

// Writes a constant slot of an activation object with plain setslot, which must work without the
// initialising form of the instruction.
TEST_F(ObjectOpsTest, ActivationScopesWriteTheirConstants) {
    auto* traits =
        new InstanceTraits(*vm, Str("activation"), vm->GetPublicNamespace(), nullptr, false, false);
    traits->AddSlot(Str("k"), vm->GetPublicNamespace(), kBindValue, -1, true);
    // The layout is computed after the slot has been added, since it covers the slots present at
    // that moment.
    traits->ComputeSlotLayout(uint32_t(sizeof(Instance)));
    traits->SetTypeCode(kTypeActivation);
    GCPtr<InstanceTraits> keep;
    // Takes over the reference from new, so the traits live until the test ends; the code holds
    // just a bare pointer to them.
    keep.Adopt(traits);
    WordCodeBuilder b;
    // The dup provides one activation for setslot to consume and one for getslot to read. Operand
    // 1 names the first slot, k, as these operands count from one.
    b.Op(kOp_newactivation).P(traits).Op(kOp_dup).Op(kOp_pushint).I(4).Op(kOp_setslot).U(1);
    b.Op(kOp_getslot).U(1).Op(kOp_returnvalue);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(result.AsInt(), 4);
    // The write to the constant must not leave an initialisation open on the VM.
    EXPECT_EQ(vm->GetInitDepth(), 0u);
}

} // namespace
