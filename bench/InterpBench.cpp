// The interpreter loop against native code: a typed int loop summing 10^7 numbers in word code
// and the same loop compiled, timed in the same run; the ratio is reported as a counter. Then
// the object-model instructions over a real machine: property writes, method calls through the
// getproperty cache and a for-in loop. With the ABC assembler linked in, the int loop, a
// property-read loop, a method-call loop and a loop of the forms a compiler writes (coerce,
// convert_i, getlex of a class, a read and a call on a coerced local) also run from ABC through
// the tracer, each against its compiled counterpart.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/value/AS3Value.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMInterface.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "rir/string/ASStringPool.h"
#include "tests/support/writer/WordCodeBuilder.h"

#if INTERP_BENCH_ABC
#include <memory>

#include "as3/vm/object/Multiname.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/abc/AbcReader.h"
#include "as3/vm/tracer/MethodCodeStore.h"
#include "tests/support/writer/AbcBuilder.h"
#endif

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// The sum of 0 to 9,999,999 is 49,999,995,000,000, which does not fit in 32 bits; both loops wrap
// it to -2,014,260,032, and the comparison relies on that.
constexpr int32_t kCount = 10000000;

// Only what the loop reaches: strings for error messages.
class BenchVM : public VMInterface {
public:
    // The collector is told of its VM in the body, once the members are built.
    BenchVM()
        : collector(AdoptRef(new GCCollector())),
          pool(AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(GetGlobalHeap()))), strings(pool.Get()) {
        collector->SetVM(this);
    }
    StringManager& GetStringManager() override { return strings; }
    // Reports success with undefined, so a conversion of an object ends here without running any
    // script.
    bool ToPrimitiveOfObject(GCObject*, AS3Value& out, int) override {
        out.SetUndefined();
        return true;
    }
    void ThrowTypeError(const ErrorInfo&) override {}
    // Thrown errors are dropped above, so this can answer false without looking.
    bool IsExceptionPending() const override { return false; }
    uint32_t GetTraitsTypeCode(GCObject*) override { return 0; }
    bool IsClassObject(GCObject*) override { return false; }
    RIr::ASString GetTraitsName(GCObject*) override { return strings.GetEmptyString(); }
    bool GetQNameParts(GCObject*, Namespace**, RIr::ASString*) override { return false; }
    Namespace* GetPublicNamespace() override { return nullptr; }
    Namespace* GetDefaultXmlNamespace() override { return nullptr; }
    void SetDefaultXmlNamespace(Namespace*) override {}
    Namespace* MakeInternedNamespace(int32_t, const RIr::ASString&) override { return nullptr; }

    // The order matters: strings is built on the pool, so pool is declared first and destroyed
    // after it.
    Ptr<GCCollector> collector;
    Ptr<RIr::ASStringPool> pool;
    StringManager strings;
};

// One machine and one method, built once and run many times. interp refers to vm and host, so they
// are declared before it.
struct LoopRig {
    BenchVM vm;
    InterpreterHost host;
    Interpreter interp{vm, host};
    Test::TestCodeFile file;
    MethodCodeTable* table;
    AS3Value result;

    LoopRig() {
        // sum = 0; i = 0; do { sum += i; ++i; } while (i < kCount); return sum;
        Test::WordCodeBuilder b;
        // Register 1 holds the sum and register 2 the counter; both start at zero.
        b.Op(kOp_pushint).I(0).Op(kOp_setlocal_1).Op(kOp_pushint).I(0).Op(kOp_setlocal_2);
        size_t top = b.Here();
        // The typed instructions addint and inclocalint work on ints directly, with no check of
        // the operand types needed for a general add.
        b.Op(kOp_getlocal_1).Op(kOp_getlocal_2).Op(kOp_addint).Op(kOp_setlocal_1).Op(kOp_inclocalint).U(2);
        b.Op(kOp_getlocal_2).Op(kOp_pushint).I(kCount);
        // A backward branch: its target is the position taken in top before the body was written.
        // The test comes after the body, so the body runs at least once, as in NativeLoop.
        b.Bind(b.Branch(kOp_iflt, AS3Value::kInt), top);
        b.Op(kOp_getlocal_1).Op(kOp_returnvalue);
        file.Add(b, 2, 3);
        // Taken after Add, when the method is in the file.
        table = file.Table();
    }
    int32_t Run() {
        // The frame runs method 0, the one added by the constructor, and its return value goes to
        // result. ExecuteCode then runs the frame pushed here, so the two calls belong together.
        interp.AddFrame(AS3Value(), table, 0, &result, nullptr, nullptr, nullptr, AS3Value(), 0, nullptr,
                        false);
        interp.ExecuteCode(1);
        return result.AsInt();
    }
};

// Kept out of line so the compiler cannot merge the loop into its callers and specialize it there.
__attribute__((noinline)) int32_t NativeLoop(int32_t count) {
    // Unsigned, because the sum overflows and signed overflow is undefined in C++; converting back
    // gives the same wrapped int as the word code.
    uint32_t sum = 0;
    int32_t i = 0;
    do {
        sum += uint32_t(i);
        benchmark::DoNotOptimize(sum); // keep the loop a loop, as the word code is
        ++i;
    } while (i < count);
    return int32_t(sum);
}

void BM_InterpIntLoop(benchmark::State& state) {
    // Built before the timed loop, so setting up the machine and its code is not measured.
    LoopRig rig;
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.Run());
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_InterpIntLoop)->Unit(benchmark::kMillisecond);

void BM_NativeIntLoop(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(NativeLoop(kCount));
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_NativeIntLoop)->Unit(benchmark::kMillisecond);

// Both loops in each iteration; the counter is word-code time over native time.
void BM_IntLoopRatio(benchmark::State& state) {
    LoopRig rig;
    double interpSeconds = 0, nativeSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // The two loops run back to back and share the middle time stamp, so a slow spell of the
        // machine tends to affect both.
        int32_t a = rig.Run();
        auto t1 = std::chrono::steady_clock::now();
        int32_t b = NativeLoop(kCount);
        auto t2 = std::chrono::steady_clock::now();
        // Equal results show that both sides did the same work; without that the ratio would mean
        // nothing.
        if (a != b)
            state.SkipWithError("the loops disagree");
        interpSeconds += std::chrono::duration<double>(t1 - t0).count();
        nativeSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    // The ratio of the summed times, not a mean of per-iteration ratios. The guard avoids a
    // division by zero.
    state.counters["ratio"] = nativeSeconds > 0 ? interpSeconds / nativeSeconds : 0;
}
BENCHMARK(BM_IntLoopRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

constexpr int32_t kOps = 1000000;

// A real machine; name operands index a table of ready multinames instead of an ABC file.
struct ObjectRig {
    class NameHost : public VMInterpreterHost {
    public:
        using VMInterpreterHost::VMInterpreterHost;
        // The operand is a plain position in names and is not range-checked, so each index written
        // into word code must be below names.size().
        bool GetOperandMultiname(Interpreter&, CallFrame&, uint32_t index, Multiname& out) override {
            out = names[index];
            return true;
        }
        // Returns the string node of the stored name, so names must stay unchanged while code is
        // running.
        const RIr::ASStringEntry* GetOperandNameEntry(CallFrame&, uint32_t index) override {
            return names[index].GetName().AsStringNode();
        }
        std::vector<Multiname> names;
    };

    static void Run(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value*) {
        // Returns the number of arguments, which gives the call a result to push: 0 in the
        // method-call benchmark.
        result.SetInt(int32_t(argc));
    }
    static constexpr NativeMethodDesc kRun = {
        Run, nullptr, "run", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

    Ptr<GCCollector> collector{AdoptRef(new GCCollector())};
    Ptr<RIr::ASStringPool> pool{AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(GetGlobalHeap()))};
    StringManager strings{pool.Get()};
    // A plain pointer, because the destructor has to delete the machine at a set point: after the
    // values are released and before the collector goes.
    VM* vm = new VM(strings, *collector);
    NameHost host{*vm};
    Interpreter interp{*vm, host};
    Test::TestCodeFile file;
    GCPtr<ClassTraits> klass;
    AS3Value object, bag, result;

    ObjectRig() {
        Namespace* pub = vm->GetPublicNamespace();
        ClassTraits* parent = vm->GetBuiltinClassTraits(VM::kClassObject);
        // Builds a class by hand: instance traits with an int slot and a native method, then class
        // traits joined to them, then the class object. The slot and method are added before the
        // layout is computed and the first instance made.
        auto* it = new InstanceTraits(*vm, strings.CreateFromCString("Point"), pub,
                                      parent->GetInstanceTraits(), false, false);
        it->AddSlot(strings.CreateFromCString("count"), pub, kBindInt, -1, false);
        it->AddNativeMethod(nullptr, kRun);
        // The new slots are laid out after the parent's instance size, so count does not overlap
        // inherited storage.
        it->ComputeSlotLayout(parent->GetInstanceTraits()->GetInstanceSize());
        auto* ct = new ClassTraits(*vm, parent);
        ct->SetInstanceTraits(it);
        Class::Create(ct);
        klass.Adopt(ct);
        it->GetConstructor()->Construct(object, 0, nullptr);
        vm->GetObjectInstanceTraits()->MakeInstance(bag);
        auto* b = static_cast<AS3Object*>(bag.AsObject());
        char name[16];
        // Fills the bag with p0 to p63 holding 0 to 63, so one full for-in pass adds up to 2016.
        for (int i = 0; i < 64; ++i) {
            std::snprintf(name, sizeof name, "p%d", i);
            b->SetDynamicProperty(strings.CreateFromCString(name), AS3Value(int32_t(i)), 0);
        }
        // Entry 0 stays empty. The loop bodies refer to these positions by number: 1 is count and
        // 2 is run, so the order here and the operands there must change together.
        host.names.resize(3);
        host.names[1] = Multiname::FromValue(pub, AS3Value(strings.CreateFromCString("count")));
        host.names[2] = Multiname::FromValue(pub, AS3Value(strings.CreateFromCString("run")));
    }
    ~ObjectRig() {
        // Values, names and the class are released while the machine still exists; then the
        // machine is deleted, and the collector is let go last.
        result.SetUndefined();
        object.SetUndefined();
        bag.SetUndefined();
        host.names.clear();
        klass.Reset();
        delete vm;
        collector = nullptr;
    }
    // i = 0; do { body } while (++i < count), with the object in register 1.
    uint32_t AddLoop(void (*body)(Test::WordCodeBuilder&), int32_t count) {
        Test::WordCodeBuilder b;
        // Register 2 is the loop counter. A body may read it but must not write it, or the number
        // of passes changes.
        b.Op(kOp_pushint).I(0).Op(kOp_setlocal_2);
        size_t top = b.Here();
        // The body must leave the stack as it found it, since anything left over would pile up on
        // each pass.
        body(b);
        b.Op(kOp_inclocalint).U(2).Op(kOp_getlocal_2).Op(kOp_pushint).I(count);
        // The test follows the increment, so a count of 1,000,000 gives exactly that many passes,
        // and a count of 0 would still give one.
        b.Bind(b.Branch(kOp_iflt, AS3Value::kInt), top);
        b.Op(kOp_returnvoid);
        return file.Add(b, 6, 6, 1, 1);
    }
    void Loop(benchmark::State& state, uint32_t method, const AS3Value& arg, int64_t itemsPerRun) {
        // Fetched after the method was added; method is the index that Add returned.
        MethodCodeTable* table = file.Table();
        for (auto _ : state) {
            // One argument is passed, and the method finds it in register 1.
            interp.AddFrame(AS3Value(), table, method, &result, nullptr, nullptr, nullptr, AS3Value(), 1,
                            &arg, false);
            interp.ExecuteCode(1);
            // The exception is cleared before leaving, so it does not stay pending in the
            // interpreter.
            if (interp.IsExceptionPending()) {
                state.SkipWithError("the loop raised");
                interp.ClearPendingException();
                break;
            }
        }
        state.SetItemsProcessed(state.iterations() * itemsPerRun);
    }
};

void BM_InterpPropertyWrite(benchmark::State& state) {
    ObjectRig rig;
    uint32_t m = rig.AddLoop(
        [](Test::WordCodeBuilder& b) { b.Op(kOp_getlocal_1).Op(kOp_getlocal_2).Op(kOp_setproperty).U(1); },
        kOps);
    rig.Loop(state, m, rig.object, kOps);
}
BENCHMARK(BM_InterpPropertyWrite)->Unit(benchmark::kMillisecond);

void BM_InterpCachedSlotRead(benchmark::State& state) {
    ObjectRig rig;
    uint32_t m = rig.AddLoop(
        [](Test::WordCodeBuilder& b) {
            // The name index is followed by four more words, which start at zero. They are part of
            // the instruction, so leaving one out would shift the code after it. The value read is
            // popped to keep the stack level.
            b.Op(kOp_getlocal_1).Op(kOp_getproperty).U(1).U(0).U(0).U(0).U(0).Op(kOp_pop);
        },
        kOps);
    rig.Loop(state, m, rig.object, kOps);
}
BENCHMARK(BM_InterpCachedSlotRead)->Unit(benchmark::kMillisecond);

// o.run(): the method read through the cache, then called with o as this.
void BM_InterpCachedMethodCall(benchmark::State& state) {
    ObjectRig rig;
    uint32_t m = rig.AddLoop(
        [](Test::WordCodeBuilder& b) {
            // The function is pushed first and then the object again as its this; call with 0
            // arguments replaces both with the result, which is popped.
            b.Op(kOp_getlocal_1).Op(kOp_getproperty).U(2).U(0).U(0).U(0).U(0);
            b.Op(kOp_getlocal_1).Op(kOp_call).U(0).Op(kOp_pop);
        },
        kOps);
    rig.Loop(state, m, rig.object, kOps);
}
BENCHMARK(BM_InterpCachedMethodCall)->Unit(benchmark::kMillisecond);

// for (k in bag) sum += bag[k] over 64 dynamic properties, by hasnext2 and nextvalue.
void BM_InterpForIn(benchmark::State& state) {
    ObjectRig rig;
    Test::WordCodeBuilder b;
    // Register 2 is the iteration index, 3 the sum and 4 the object being walked.
    b.Op(kOp_pushint).I(0).Op(kOp_setlocal).U(2).Op(kOp_pushint).I(0).Op(kOp_setlocal).U(3);
    // hasnext2 may write to its object register, so it works on a copy and the argument in
    // register 1 stays as passed.
    b.Op(kOp_getlocal_1).Op(kOp_setlocal).U(4);
    size_t top = b.Here();
    // Advances the index in register 2 and pushes whether a property was found; false leads to the
    // exit.
    b.Op(kOp_hasnext2).U(4).U(2);
    // A forward branch whose target is not known yet; it is bound below, once the loop's end has
    // been written.
    size_t exit = b.Branch(kOp_iffalseboolean);
    // nextvalue takes the object and index and pushes the property's value, which the untyped add
    // joins to the sum pushed before them.
    b.Op(kOp_getlocal).U(3).Op(kOp_getlocal).U(4).Op(kOp_getlocal).U(2).Op(kOp_nextvalue).Op(kOp_add);
    b.Op(kOp_setlocal).U(3);
    b.Bind(b.Branch(kOp_jump), top);
    b.Bind(exit, b.Here());
    b.Op(kOp_returnvoid);
    uint32_t m = rig.file.Add(b, 6, 6, 1, 1);
    // The items are the 64 properties of one pass, so the rate is per property and not per loop.
    rig.Loop(state, m, rig.bag, 64);
}
BENCHMARK(BM_InterpForIn)->Unit(benchmark::kMicrosecond);

#if INTERP_BENCH_ABC

void RunOne(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // A fixed result; callpropvoid in the ABC bodies discards it.
    result.SetInt(1);
}
const NativeMethodDesc kRunDesc = {RunOne, nullptr, "run", nullptr, PackMethod(NativeMethodDesc::kMethod),
                                   nullptr};

// A machine, one ABC file of three bodies translated on first call, and an instance with a
// declared int property "count" and a native method "run".
struct AbcRig {
    // The values are method indexes, in the order the constructor adds the bodies, so a new body
    // needs its enumerator at the same position.
    enum Body : uint32_t { kIntLoop = 0, kPropertyLoop = 1, kCallLoop = 2, kCompilerLoop = 3 };

    Ptr<GCCollector> collector{AdoptRef(new GCCollector())};
    Ptr<RIr::ASStringPool> pool{AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(GetGlobalHeap()))};
    StringManager strings{pool.Get()};
    VM* vm = new VM(strings, *collector);
    VMInterpreterHost host{*vm};
    // Held by pointer so the destructor can end it before the code store, the file and the machine
    // it works with.
    std::unique_ptr<Interpreter> interp{new Interpreter(*vm, host)};
    std::vector<uint8_t> bytes;
    Ptr<AbcFile> abc;
    GCPtr<VMAbcFile> file;
    std::unique_ptr<MethodCodeStore> store;
    GCPtr<ClassTraits> cls;
    AS3Value object;
    AS3Value result;

    AbcRig() {
        Test::AbcBuilder b;
        uint32_t intType = b.QName("", "int");
        uint32_t count = b.QName("", "count"), run = b.QName("", "run");
        // The object parameter is declared of its class, so the tracer binds the read and the
        // call to the slot number and the method index.
        uint32_t thingType = b.QName("", "Thing");
        {
            // function (n:int):int { var s:int = 0; for (var i:int = 0; i < n; i++) s += i; return s; }
            Test::AbcCode& c = b.Method().Params({intType}).Returns(intType).Code();
            Test::AbcLabel head = c.NewLabel(), test = c.NewLabel();
            // Register 1 is n, 2 the sum and 3 the counter. The jump to the test makes this a
            // while loop, so n = 0 runs no pass.
            c.PushByte(0).SetLocal(2).PushByte(0).SetLocal(3).Jump(test);
            // A general add of two ints can leave the int range; convert_i wraps the sum back to
            // 32 bits each time, as the unsigned sum in NativeLoop does.
            c.Label(head).Op(0x09).GetLocal(2).GetLocal(3).Add().ConvertI().SetLocal(2).IncLocalI(3);
            c.Label(test).GetLocal(3).GetLocal(1).IfLt(head).GetLocal(2).ReturnValue();
        }
        {
            // function (o:Thing, n:int):int { var s:int = 0; for (var i:int = 0; i < n; i++) s += o.count;
            // return s; }
            Test::AbcCode& c = b.Method().Params({thingType, intType}).Returns(intType).Code();
            Test::AbcLabel head = c.NewLabel(), test = c.NewLabel();
            // Registers 1 and 2 hold the object and n, 3 the sum and 4 the counter.
            c.PushByte(0).SetLocal(3).PushByte(0).SetLocal(4).Jump(test);
            c.Label(head).Op(0x09).GetLocal(3).GetLocal(1).GetProperty(count).Add().ConvertI().SetLocal(3);
            c.IncLocalI(4);
            c.Label(test).GetLocal(4).GetLocal(2).IfLt(head).GetLocal(3).ReturnValue();
        }
        {
            // function (o:Thing, n:int):void { for (var i:int = 0; i < n; i++) o.run(); }
            Test::AbcCode& c = b.Method().Params({thingType, intType}).Code();
            Test::AbcLabel head = c.NewLabel(), test = c.NewLabel();
            c.PushByte(0).SetLocal(3).Jump(test);
            // callpropvoid pushes no result, so the body needs no pop.
            c.Label(head).Op(0x09).GetLocal(1).CallPropVoid(run, 0).IncLocalI(3);
            c.Label(test).GetLocal(3).GetLocal(2).IfLt(head).ReturnVoid();
        }
        {
            // The same read and call as a compiler writes them on an untyped argument: the value
            // coerced to its class once, an int sum kept by convert_i, the class read with getlex.
            // function (x:*, n:int):int { var t:Thing = x; var s:int = 0;
            //   for (var i:int = 0; i < n; i++) { Thing; s = s + t.count; t.run(); } return s; }
            Test::AbcCode& c = b.Method().Params({0, intType}).Returns(intType).Code();
            Test::AbcLabel head = c.NewLabel(), test = c.NewLabel();
            // The coerced object goes to register 3, the sum to 4 and the counter to 5. Coercing
            // before the loop means its cost is paid once per call, not once per pass.
            c.GetLocal(1).Coerce(thingType).SetLocal(3).PushByte(0).SetLocal(4).PushByte(0).SetLocal(5).Jump(
                test);
            // The class is looked up and dropped on each pass, which puts the cost of getlex into
            // the timing without changing the sum.
            c.Label(head).Op(0x09).GetLex(thingType).Pop();
            c.GetLocal(4).GetLocal(3).GetProperty(count).Add().ConvertI().SetLocal(4);
            c.GetLocal(3).CallPropVoid(run, 0).IncLocalI(5);
            c.Label(test).GetLocal(5).GetLocal(2).IfLt(head).GetLocal(4).ReturnValue();
        }
        bytes = b.Finish();
        abc = Ptr<AbcFile>(new AbcFile);
        // The Ptr took a reference besides the one the new object started with; releasing that
        // first one leaves the Ptr as the owner.
        abc->Release();
        AbcReader reader(bytes.data(), bytes.size());
        // On failure store stays null, which makes Run return -1 and the benchmark skip.
        if (!reader.ReadFile(abc.Get()))
            return;
        file.Adopt(vm->LoadAbcFile(abc.Get(), nullptr));
        store.reset(new MethodCodeStore(*file));

        ClassTraits* objectClass = vm->GetBuiltinClassTraits(VM::kClassObject);
        InstanceTraits* parent = objectClass->GetInstanceTraits();
        auto* it = new InstanceTraits(*vm, strings.CreateCopyFromCString("Thing"), vm->GetPublicNamespace(),
                                      parent, false, false);
        it->AddSlot(strings.CreateCopyFromCString("count"), vm->GetPublicNamespace(), kBindInt, -1, false);
        it->AddNativeMethod(nullptr, kRunDesc);
        it->ComputeSlotLayout(parent->GetInstanceSize());
        auto* ct = new ClassTraits(*vm, objectClass);
        ct->SetInstanceTraits(it);
        Class::Create(ct);
        cls.Adopt(ct);
        // Has to happen before the first Run: the bodies are translated then, and they name Thing
        // as a parameter type, in coerce and in getlex.
        vm->RegisterClassTraits(ct, vm->GetDefaultDomain());
        ct->GetInstanceTraits()->GetConstructor()->Construct(object, 0, nullptr);
        // With count at 1 the property loops sum to n, the same as the native loops over Thing.
        static_cast<AS3Object*>(object.AsObject())
            ->SetProperty(Multiname::FromValue(vm->GetPublicNamespace(),
                                               AS3Value(strings.CreateCopyFromCString("count"))),
                          AS3Value(int32_t(1)));
    }
    ~AbcRig() {
        // Teardown goes from users to owners: values and class, interpreter, code store, file,
        // machine, collector.
        result.SetUndefined();
        object.SetUndefined();
        cls.Reset();
        interp.reset();
        store.reset();
        file.Reset();
        delete vm;
        collector = nullptr;
    }
    int32_t Run(uint32_t body, int32_t n) {
        AS3Value args[2] = {object, AS3Value(n)};
        // The int loop takes n alone, so its arguments start at the second entry; the other bodies
        // take the object and then n.
        uint32_t argc = body == kIntLoop ? 1 : 2;
        const AS3Value* argv = body == kIntLoop ? args + 1 : args;
        // Cleared so that a body without a return value leaves undefined, not the result of an
        // earlier run.
        result.SetUndefined();
        if (!store || !interp->AddFrame(AS3Value(), store->GetTable(), body, &result, nullptr, nullptr,
                                        nullptr, AS3Value(), argc, argv, false))
            return -1;
        interp->ExecuteCode(1);
        if (interp->IsExceptionPending()) {
            interp->ClearPendingException();
            return -1;
        }
        // A void body counts as returning n, which is what NativeCallLoop returns, so the
        // comparison works for it too.
        return result.IsUndefined() ? n : result.AsInt();
    }
};

constexpr int32_t kPropertyCount = 1000000;
constexpr int32_t kCallCount = 1000000;

struct Thing {
    int32_t count = 1;
    virtual ~Thing() = default;
    // Virtual, so the native side also makes its call through the object, as the method call in
    // the ABC body does.
    virtual int32_t Run() { return 1; }
};

__attribute__((noinline)) int32_t NativePropertyLoop(const Thing* thing, int32_t n) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Makes the compiler assume the object may have changed, so count is loaded on each pass;
        // otherwise the loop could shrink to a multiplication.
        benchmark::DoNotOptimize(thing);
        sum += uint32_t(thing->count);
    }
    return int32_t(sum);
}

__attribute__((noinline)) int32_t NativeCallLoop(Thing* thing, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // Hides the object from the compiler, so the virtual call is not resolved in advance or
        // removed.
        benchmark::DoNotOptimize(thing);
        thing->Run();
    }
    return n;
}

// Word code from ABC against the compiled loop; the counter is the time ratio.
void AbcRatio(benchmark::State& state, uint32_t body, int32_t n, int32_t (*native)(int32_t)) {
    AbcRig rig;
    // A trial with n = 1 also gets the translation of the body out of the timed loop. It gives 0
    // for the int loop and 1 for the other bodies, so a negative value means failure here; in a
    // full run the wrapped int sum is negative too.
    if (rig.Run(body, 1) < 0) {
        state.SkipWithError("the ABC body did not run");
        return;
    }
    double interpSeconds = 0, nativeSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int32_t a = rig.Run(body, n);
        auto t1 = std::chrono::steady_clock::now();
        int32_t b = native(n);
        auto t2 = std::chrono::steady_clock::now();
        // A failed run returns -1, which differs from the native result and is reported here as
        // well.
        if (a != b)
            state.SkipWithError("the loops disagree");
        interpSeconds += std::chrono::duration<double>(t1 - t0).count();
        nativeSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = nativeSeconds > 0 ? interpSeconds / nativeSeconds : 0;
}

void BM_AbcIntLoopRatio(benchmark::State& state) {
    AbcRatio(state, AbcRig::kIntLoop, kCount, [](int32_t n) { return NativeLoop(n); });
}
BENCHMARK(BM_AbcIntLoopRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_AbcPropertyReadRatio(benchmark::State& state) {
    AbcRatio(state, AbcRig::kPropertyLoop, kPropertyCount, [](int32_t n) {
        // Static, so it is built on the first call and not once per timed run.
        static Thing thing;
        return NativePropertyLoop(&thing, n);
    });
}
BENCHMARK(BM_AbcPropertyReadRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_AbcCallRatio(benchmark::State& state) {
    AbcRatio(state, AbcRig::kCallLoop, kCallCount, [](int32_t n) {
        static Thing thing;
        return NativeCallLoop(&thing, n);
    });
}
BENCHMARK(BM_AbcCallRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_AbcCompilerFormsRatio(benchmark::State& state) {
    AbcRatio(state, AbcRig::kCompilerLoop, kCallCount, [](int32_t n) {
        static Thing thing;
        // The ABC body reads and calls in one loop, while the native side runs two loops of n
        // passes; the second one's sum, n, is what the ABC sum is compared with.
        NativeCallLoop(&thing, n);
        return NativePropertyLoop(&thing, n);
    });
}
BENCHMARK(BM_AbcCompilerFormsRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

#endif

} // namespace

BENCHMARK_MAIN();
