// Array and Vector.<int> on 1,000,000 elements: push then pop through the bound methods, indexed
// writes then reads through the property operations, and sort with a native compare function.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/machine/VM.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "rir/string/ASStringPool.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

constexpr int kCount = 1000000;

// Owns one script machine per benchmark run. The VM is deleted first and the collector reference
// is dropped next, so both go before the strings and the pool, which the members' own destruction
// order would release ahead of the collector.
struct Machine {
    Ptr<GCCollector> collector = AdoptRef(new GCCollector());
    Ptr<RIr::ASStringPool> pool = AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(GetGlobalHeap()));
    StringManager strings{pool.Get()};
    VM* vm = new VM(strings, *collector);
    ~Machine() {
        delete vm;
        collector = nullptr;
    }
    Multiname Name(const char* n) {
        return Multiname::FromValue(vm->GetPublicNamespace(), AS3Value(strings.CreateFromCString(n)));
    }
    // Runs the built-in constructor without arguments. The returned value holds the new container,
    // and callers keep it while they use the raw object pointer taken from it.
    AS3Value Make(bool vector) {
        VM::BuiltinClass c = vector ? VM::kClassVectorInt : VM::kClassArray;
        AS3Value v;
        vm->GetBuiltinInstanceTraits(c)->GetConstructor()->Construct(v, 0, nullptr);
        return v;
    }
};

void Compare(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value* argv) {
    // The difference cannot overflow here: the sorted data lies in 0 to 999,999, so results stay
    // within ±999,999. Data over the full int range would need a real comparison.
    result.SetInt(argv[0].AsInt() - argv[1].AsInt());
}
const NativeMethodDesc kCompare = {Compare, nullptr, "cmp", nullptr, PackMethod(NativeMethodDesc::kMethod),
                                   nullptr};

// Argument 0 selects Array and 1 selects Vector.<int>. Creating and dropping the container is part
// of the timed work.
void BM_PushPop(benchmark::State& state) {
    Machine m;
    const bool vector = state.range(0) != 0;
    Multiname push = m.Name("push"), pop = m.Name("pop");
    for (auto _ : state) {
        AS3Value v = m.Make(vector);
        auto* o = static_cast<AS3Object*>(v.AsObject());
        AS3Value r;
        for (int32_t i = 0; i < kCount; ++i) {
            AS3Value arg(i);
            o->CallProperty(push, r, 1, &arg);
        }
        for (int32_t i = 0; i < kCount; ++i)
            o->CallProperty(pop, r, 0, nullptr);
        benchmark::DoNotOptimize(r);
    }
    // One million pushes and one million pops make two million items per iteration.
    state.SetItemsProcessed(state.iterations() * kCount * 2);
    state.SetLabel(vector ? "Vector.<int>" : "Array");
}

void BM_IndexedWriteRead(benchmark::State& state) {
    Machine m;
    const bool vector = state.range(0) != 0;
    AS3Value v = m.Make(vector);
    auto* o = static_cast<AS3Object*>(v.AsObject());
    // The index names are built ahead, so the loop times the property operations and not the
    // making of names.
    std::vector<Multiname> names;
    names.reserve(kCount);
    for (int32_t i = 0; i < kCount; ++i)
        names.push_back(Multiname::FromValue(m.vm->GetPublicNamespace(), AS3Value(i)));
    for (auto _ : state) {
        // The indices must ascend without gaps: on the first iteration each write lands at the
        // current length, where a Vector grows by one. Later iterations overwrite existing
        // elements.
        for (int32_t i = 0; i < kCount; ++i)
            o->SetProperty(names[size_t(i)], AS3Value(i));
        // The sum of 0 to 999,999 is 499,999,500,000, which needs 64 bits.
        int64_t sum = 0;
        AS3Value r;
        for (int32_t i = 0; i < kCount; ++i) {
            o->GetProperty(names[size_t(i)], r);
            sum += r.AsInt();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount * 2);
    state.SetLabel(vector ? "Vector.<int>" : "Array");
}

void BM_SortWithCompareFunction(benchmark::State& state) {
    Machine m;
    const bool vector = state.range(0) != 0;
    Multiname push = m.Name("push"), sort = m.Name("sort");
    // The fixed seed gives both container kinds the same data on each run.
    std::mt19937 rng(1);
    std::vector<int32_t> data(kCount);
    for (int32_t& x : data)
        x = int32_t(rng() % 1000000);
    AS3Value fn;
    fn.SetThunk(&kCompare);
    for (auto _ : state) {
        // Sorting works in place, so a fresh unsorted container is filled for each iteration with
        // the clock stopped. Reusing one would time the sorting of sorted data.
        state.PauseTiming();
        AS3Value v = m.Make(vector);
        auto* o = static_cast<AS3Object*>(v.AsObject());
        AS3Value r;
        for (int32_t x : data) {
            AS3Value arg(x);
            o->CallProperty(push, r, 1, &arg);
        }
        state.ResumeTiming();
        o->CallProperty(sort, r, 1, &fn);
        benchmark::DoNotOptimize(r);
        state.PauseTiming();
        v.SetUndefined();
        state.ResumeTiming();
    }
    // Items are elements sorted, not calls of the compare function.
    state.SetItemsProcessed(state.iterations() * kCount);
    state.SetLabel(vector ? "Vector.<int>" : "Array");
}

BENCHMARK(BM_PushPop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexedWriteRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortWithCompareFunction)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
