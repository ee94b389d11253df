// AMF3 on a real machine: an array of 10^5 small objects of an aliased class written and read
// back, and a 1 MB ByteArray written and read back, each through one writer and one reader.
#include <benchmark/benchmark.h>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/vm/amf/AmfReader.h"
#include "as3/vm/amf/AmfWriter.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/StringManager.h"
#include "kernel/ref/Ptr.h"
#include "rir/string/ASStringPool.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Members are built in declaration order, as the strings need the pool and the VM needs the
// strings and the collector. They are destroyed in reverse, so the collector goes last.
struct BenchMachine {
    Ptr<GCCollector> collector = AdoptRef(new GCCollector());
    Ptr<RIr::ASStringPool> pool = AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(GetGlobalHeap()));
    StringManager strings{pool.Get()};
    VM* vm = new VM(strings, *collector);
    ~BenchMachine() {
        // The VM goes first, while the strings and the collector it was built on still exist; the
        // collection then runs over what the VM left behind.
        delete vm;
        collector->Collect(2, false, nullptr);
    }
};

// A class of three public variables (int, Number, String) registered under an alias.
ClassTraits* MakeAliasedClass(BenchMachine& m) {
    ClassTraits* object = m.vm->GetBuiltinClassTraits(VM::kClassObject);
    auto* it = new InstanceTraits(*m.vm, m.strings.CreateFromCString("Particle"), m.vm->GetPublicNamespace(),
                                  object->GetInstanceTraits(), false, false);
    it->AddSlot(m.strings.CreateFromCString("x"), m.vm->GetPublicNamespace(), kBindInt, -1, false);
    it->AddSlot(m.strings.CreateFromCString("y"), m.vm->GetPublicNamespace(), kBindNumber, -1, false);
    it->AddSlot(m.strings.CreateFromCString("name"), m.vm->GetPublicNamespace(), kBindString, -1, false);
    // The layout is computed after the three slots are added and starts at Object's instance size,
    // which places them behind the inherited part.
    it->ComputeSlotLayout(object->GetInstanceTraits()->GetInstanceSize());
    auto* ct = new ClassTraits(*m.vm, object);
    ct->SetInstanceTraits(it);
    Class::Create(ct);
    m.vm->RegisterClassAlias(m.strings.CreateFromCString("particle"), it->GetConstructor());
    return ct;
}

// The array is built once, before the timed loop. An iteration covers making a ByteArray, writing
// the whole array into it and reading it back as new objects.
void BM_AmfObjectArrayRoundTrip(benchmark::State& state) {
    BenchMachine m;
    GCPtr<ClassTraits> ct;
    // Adopt takes over the reference that creation gave, so the traits are released when ct goes
    // out of scope.
    ct.Adopt(MakeAliasedClass(m));
    constexpr int kCount = 100000;
    AS3Value array;
    ArrayInstance* a = NewArray(*m.vm, array);
    // The three names are made once and reused for all 100,000 objects.
    Multiname x =
        Multiname::FromValue(m.vm->GetPublicNamespace(), AS3Value(m.strings.CreateFromCString("x")));
    Multiname y =
        Multiname::FromValue(m.vm->GetPublicNamespace(), AS3Value(m.strings.CreateFromCString("y")));
    Multiname name =
        Multiname::FromValue(m.vm->GetPublicNamespace(), AS3Value(m.strings.CreateFromCString("name")));
    AS3Value label(m.strings.CreateFromCString("spark"));
    // Object 3 gets x = 3, y = 1.5 and the name "spark". All objects share that one string, and
    // AMF3 can send a repeated string as a reference to its first occurrence.
    for (int i = 0; i < kCount; ++i) {
        AS3Value p;
        ct->GetInstanceTraits()->GetConstructor()->Construct(p, 0, nullptr);
        auto* o = static_cast<AS3Object*>(p.AsObject());
        o->SetProperty(x, AS3Value(int32_t(i)));
        o->SetProperty(y, AS3Value(i * 0.5));
        o->SetProperty(name, label);
        a->GetStore().PushBack(p);
    }
    size_t bytesWritten = 0;
    for (auto _ : state) {
        // The holder keeps the ByteArray alive; bytes is a plain pointer into it and must not
        // outlive it.
        AS3Value holder;
        m.vm->MakeByteArray(holder);
        ByteArray* bytes = ByteArray::FromValue(holder);
        {
            // The inner scope destroys the writer before the stream it writes to, and both before
            // the length is read and the position is moved.
            ByteArray::OutputStream out(*bytes);
            AmfWriter writer(*m.vm, bytes, out);
            writer.WriteValue(array);
        }
        bytesWritten = bytes->GetLength();
        // The reader works on the same ByteArray, so the position has to return to the first byte.
        bytes->SetPosition(0);
        AS3Value back;
        {
            ByteArray::InputStream in(*bytes);
            AmfReader reader(*m.vm, bytes, in);
            if (!reader.ReadValue(back))
                state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(back);
    }
    state.counters["bytes"] = double(bytesWritten);
    // An object counts as one item although it is both written and read.
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_AmfObjectArrayRoundTrip)->Unit(benchmark::kMillisecond);

void BM_AmfByteArrayRoundTrip(benchmark::State& state) {
    BenchMachine m;
    AS3Value payload;
    m.vm->MakeByteArray(payload);
    ByteArray* source = ByteArray::FromValue(payload);
    constexpr uint32_t kSize = 1 << 20;
    // 1 << 20 is 1,048,576 bytes. The payload is sized but not filled here, as the benchmark
    // measures bulk copying and not the content.
    source->SetLength(kSize);
    for (auto _ : state) {
        AS3Value holder;
        m.vm->MakeByteArray(holder);
        ByteArray* bytes = ByteArray::FromValue(holder);
        {
            ByteArray::OutputStream out(*bytes);
            AmfWriter writer(*m.vm, bytes, out);
            writer.WriteValue(payload);
        }
        bytes->SetPosition(0);
        AS3Value back;
        {
            ByteArray::InputStream in(*bytes);
            AmfReader reader(*m.vm, bytes, in);
            if (!reader.ReadValue(back))
                state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(back);
    }
    // The factor 2 counts the payload once for writing and once for reading, so an iteration adds
    // 2,097,152 bytes.
    state.SetBytesProcessed(state.iterations() * int64_t(kSize) * 2);
}
BENCHMARK(BM_AmfByteArrayRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
