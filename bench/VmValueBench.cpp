// The script machine's collector and hash tables: a collection of 1,000,000 objects in 100,000
// garbage rings, and table insert and look-up against std::unordered_map.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "as3/vm/value/AS3Value.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/machine/VMHash.h"
#include "kernel/ref/Ptr.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Times the collection of unreachable rings, inserts and look-ups in Int32Hash beside
// std::unordered_map, and the overwriting of object values. Nodes link through next, and
// VisitChildren shows the collector both next and value, so it can follow a ring. The table
// benchmarks take the same key sequence from Keys, which makes their figures comparable. Work
// before a timing loop, or between PauseTiming and ResumeTiming, stays out of the times.
class Node : public GCObject {
public:
    explicit Node(GCCollector* c) : GCObject(c) {}
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override {
        next.Visit(collector, visitor);
        value.VisitReferents(collector, visitor);
    }
    GCPtr<Node> next;
    AS3Value value;
};

// Leaves each ring held only by its own links, so reference counting alone can't free it and the
// collector must. With ringSize 3 the links run first, second, third, first; with 1 the node
// points to itself.
void BuildRings(GCCollector* gc, int rings, int ringSize) {
    for (int r = 0; r < rings; ++r) {
        Node* first = new Node(gc);
        Node* prev = first;
        for (int i = 1; i < ringSize; ++i) {
            Node* n = new Node(gc);
            prev->next = n;
            // prev->next holds the node now, so the creation reference goes; if kept, it would
            // make the ring look reachable from outside.
            n->Release();
            prev = n;
        }
        prev->next = first;
        // Dropped only after the closing link holds first, or the ring's head could go while still
        // in use.
        first->Release();
    }
}

void BM_CollectRings(benchmark::State& state) {
    const int rings = int(state.range(0));
    const int ringSize = 10;
    Ptr<GCCollector> gc = AdoptRef(new GCCollector());
    for (auto _ : state) {
        state.PauseTiming();
        BuildRings(gc.Get(), rings, ringSize);
        state.ResumeTiming();
        GCStats stats;
        gc->Collect(0, false, &stats);
        // 100,000 rings of 10 nodes must give exactly 1,000,000 freed objects.
        if (stats.objectsFreed != uint32_t(rings * ringSize))
            state.SkipWithError("not everything was freed");
    }
    state.SetItemsProcessed(state.iterations() * rings * ringSize);
}
BENCHMARK(BM_CollectRings)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

std::vector<uint32_t> Keys(size_t n) {
    std::vector<uint32_t> keys(n);
    uint32_t s = 2463534242u;
    for (auto& k : keys) {
        // A xorshift step never turns a non-zero state into zero and repeats only after 2^32 - 1
        // steps, so the 100,000 keys are distinct and each insert adds an entry.
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        k = s;
    }
    return keys;
}

struct TableOwner {
    Int32Hash<uint32_t> table;
};

void BM_VMHashInsert(benchmark::State& state) {
    auto keys = Keys(size_t(state.range(0)));
    for (auto _ : state) {
        // A new table each iteration, so filling it from empty and destroying it are both timed.
        TableOwner owner;
        for (uint32_t k : keys)
            owner.table.Set(k, k);
        benchmark::DoNotOptimize(owner.table.GetSize());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_VMHashInsert)->Arg(100000);

void BM_StdMapInsert(benchmark::State& state) {
    auto keys = Keys(size_t(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<uint32_t, uint32_t> map;
        for (uint32_t k : keys)
            map[k] = k;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_StdMapInsert)->Arg(100000);

void BM_VMHashLookup(benchmark::State& state) {
    auto keys = Keys(size_t(state.range(0)));
    TableOwner owner;
    for (uint32_t k : keys)
        owner.table.Set(k, k);
    for (auto _ : state) {
        uint64_t sum = 0;
        // Every key was inserted above, so the result is dereferenced without a null check.
        for (uint32_t k : keys)
            sum += *owner.table.Get(k);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_VMHashLookup)->Arg(100000);

void BM_StdMapLookup(benchmark::State& state) {
    auto keys = Keys(size_t(state.range(0)));
    std::unordered_map<uint32_t, uint32_t> map;
    for (uint32_t k : keys)
        map[k] = k;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t k : keys)
            sum += map.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_StdMapLookup)->Arg(100000);

// The interpreter's hot path: copying and overwriting object values.
void BM_ValueAssign(benchmark::State& state) {
    Ptr<GCCollector> gc = AdoptRef(new GCCollector());
    Node* a = new Node(gc.Get());
    Node* b = new Node(gc.Get());
    AS3Value va(static_cast<GCObject*>(a)), vb(static_cast<GCObject*>(b)), slot;
    for (auto _ : state) {
        slot = va;
        slot = vb;
        benchmark::DoNotOptimize(slot);
    }
    // The values let go of the nodes first, then the creation references go, all while gc still
    // exists.
    slot.SetUndefined();
    va.SetUndefined();
    vb.SetUndefined();
    a->Release();
    b->Release();
}
BENCHMARK(BM_ValueAssign);

} // namespace

BENCHMARK_MAIN();
