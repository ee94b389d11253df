// The interpreter loop against native code: a typed int loop summing 10^7 numbers in word code
// and the same loop compiled, timed in the same run; the ratio is reported as a counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "as3/vm/AS3Value.h"
#include "as3/vm/GCCollector.h"
#include "as3/vm/StringManager.h"
#include "as3/vm/VMInterface.h"
#include "as3/vm/interp/Interpreter.h"
#include "kernel/Memory.h"
#include "kernel/Ptr.h"
#include "rir/ASStringPool.h"
#include "tests/support/WordCodeBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

constexpr int32_t kCount = 10000000;

// Only what the loop reaches: strings for error messages.
class BenchVM : public VMInterface {
public:
    BenchVM()
        : collector(AdoptRef(new GCCollector())),
          pool(AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(GetGlobalHeap()))), strings(pool.Get()) {
        collector->SetVM(this);
    }
    StringManager& GetStringManager() override { return strings; }
    bool ToPrimitiveOfObject(GCObject*, AS3Value& out, int) override {
        out.SetUndefined();
        return true;
    }
    void ThrowTypeError(const ErrorInfo&) override {}
    bool IsExceptionPending() const override { return false; }
    uint32_t GetTraitsTypeCode(GCObject*) override { return 0; }
    bool IsClassObject(GCObject*) override { return false; }
    RIr::ASString GetTraitsName(GCObject*) override { return strings.GetEmptyString(); }
    bool GetQNameParts(GCObject*, Namespace**, RIr::ASString*) override { return false; }
    Namespace* GetPublicNamespace() override { return nullptr; }
    Namespace* GetDefaultXmlNamespace() override { return nullptr; }
    Namespace* MakeInternedNamespace(int32_t, const RIr::ASString&) override { return nullptr; }

    Ptr<GCCollector> collector;
    Ptr<RIr::ASStringPool> pool;
    StringManager strings;
};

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
        b.Op(kOp_pushint).I(0).Op(kOp_setlocal_1).Op(kOp_pushint).I(0).Op(kOp_setlocal_2);
        size_t top = b.Here();
        b.Op(kOp_getlocal_1).Op(kOp_getlocal_2).Op(kOp_addint).Op(kOp_setlocal_1).Op(kOp_inclocalint).U(2);
        b.Op(kOp_getlocal_2).Op(kOp_pushint).I(kCount);
        b.Bind(b.Branch(kOp_iflt, AS3Value::kInt), top);
        b.Op(kOp_getlocal_1).Op(kOp_returnvalue);
        file.Add(b, 2, 3);
        table = file.Table();
    }
    int32_t Run() {
        interp.AddFrame(AS3Value(), table, 0, &result, nullptr, nullptr, nullptr, AS3Value(), 0, nullptr, false);
        interp.ExecuteCode(1);
        return result.AsInt();
    }
};

__attribute__((noinline)) int32_t NativeLoop(int32_t count) {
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
        int32_t a = rig.Run();
        auto t1 = std::chrono::steady_clock::now();
        int32_t b = NativeLoop(kCount);
        auto t2 = std::chrono::steady_clock::now();
        if (a != b)
            state.SkipWithError("the loops disagree");
        interpSeconds += std::chrono::duration<double>(t1 - t0).count();
        nativeSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = nativeSeconds > 0 ? interpSeconds / nativeSeconds : 0;
}
BENCHMARK(BM_IntLoopRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
