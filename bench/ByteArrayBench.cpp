// ByteArray and Dictionary on a real machine: 10^6 writeInt then readInt in both byte orders,
// writeUTFBytes of short strings, and Dictionary set and get with object keys.
#include <benchmark/benchmark.h>

#include <vector>

#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/classes/toplevel/utils/Dictionary.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/StringManager.h"
#include "kernel/ref/Ptr.h"
#include "rir/string/ASStringPool.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Members are initialised in declaration order, and that order matters: strings is built on pool,
// and the VM takes both strings and the collector. Moving vm above them would hand it objects not
// yet constructed.
struct BenchMachine {
    Ptr<GCCollector> collector = AdoptRef(new GCCollector());
    Ptr<RIr::ASStringPool> pool = AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(GetGlobalHeap()));
    StringManager strings{pool.Get()};
    VM* vm = new VM(strings, *collector);
    ~BenchMachine() {
        // The VM goes first, by hand, while strings, pool and collector still exist, since members
        // are destroyed only after this body. That also leaves the collector alive for the
        // collection that follows.
        delete vm;
        collector->Collect(2, false, nullptr);
    }
};

void BM_ByteArrayIntRoundTrip(benchmark::State& state) {
    BenchMachine m;
    // Argument 0 runs big-endian, 1 little-endian.
    const bool little = state.range(0) != 0;
    constexpr int kCount = 1000000;
    for (auto _ : state) {
        AS3Value v;
        m.vm->MakeByteArray(v);
        ByteArray* a = ByteArray::FromValue(v);
        a->SetLittleEndian(little);
        for (int i = 0; i < kCount; ++i)
            a->WriteValue(int32_t(i));
        // Reads continue from the same position the writes advanced, so without this the first
        // read would start at the end.
        a->SetPosition(0);
        // The values 0 to 999,999 add up to 499,999,500,000, which does not fit in 32 bits.
        int64_t sum = 0;
        int32_t x = 0;
        for (int i = 0; i < kCount; ++i) {
            a->ReadValue(x);
            sum += x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount * 2);
}
BENCHMARK(BM_ByteArrayIntRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ByteArrayWriteUtfBytes(benchmark::State& state) {
    BenchMachine m;
    // Made once outside the loop, so only the writes of its 9 bytes are timed, 900,000 bytes per
    // iteration.
    RIr::ASString text = m.strings.CreateFromCString("player_42");
    for (auto _ : state) {
        AS3Value v;
        m.vm->MakeByteArray(v);
        ByteArray* a = ByteArray::FromValue(v);
        for (int i = 0; i < 100000; ++i)
            a->Write(text.ToCStr(), uint32_t(text.GetSize()));
        benchmark::DoNotOptimize(a->GetLength());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ByteArrayWriteUtfBytes)->Unit(benchmark::kMillisecond);

void BM_DictionaryObjectKeys(benchmark::State& state) {
    BenchMachine m;
    constexpr int kKeys = 10000;
    std::vector<AS3Value> keys(kKeys);
    for (AS3Value& k : keys)
        m.vm->GetObjectInstanceTraits()->GetConstructor()->Construct(k, 0, nullptr);
    ClassTraits* ct = nullptr;
    {
        // The scope limits these lookup helpers to the setup; only the class traits pointer is
        // carried into the timed loop.
        PropRef ref;
        GCPtr<Namespace> ns;
        ns.Adopt(m.vm->MakeInternedNamespace(0, m.strings.CreateFromCString("flash.utils")));
        Multiname mn = Multiname::FromValue(ns.Get(), AS3Value(m.strings.CreateFromCString("Dictionary")));
        m.vm->FindScopeProperty(m.vm->GetGlobalValue(), mn, AS3Object::kModeGet, ref);
        AS3Value k;
        ref.GetValue(*m.vm, k, false);
        ct = static_cast<Class*>(k.AsObject())->GetClassTraits();
    }
    for (auto _ : state) {
        AS3Value v;
        ct->GetInstanceTraits()->GetConstructor()->Construct(v, 0, nullptr);
        auto* d = static_cast<Dictionary*>(v.AsObject());
        for (int i = 0; i < kKeys; ++i)
            d->Set(keys[size_t(i)], AS3Value(int32_t(i)));
        int64_t sum = 0;
        // Ten lookup passes follow one pass of sets, hence the factor 11 below: 110,000 operations
        // per iteration.
        for (int r = 0; r < 10; ++r)
            for (int i = 0; i < kKeys; ++i)
                sum += d->Find(keys[size_t(i)])->AsInt();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys * 11);
}
BENCHMARK(BM_DictionaryObjectKeys)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
