// Small-block traffic on the global heap against the C library's malloc/free: each
// iteration frees one of 512 live blocks and allocates a new one of 16 to 512 bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/Memory.h"

namespace {

constexpr size_t kLiveBlocks = 512;
constexpr size_t kSizes = 4096;

std::vector<uint32_t> HeapBenchSizes(uint32_t seed) {
    std::vector<uint32_t> sizes(kSizes);
    for (auto& size : sizes) {
        seed = seed * 1664525u + 1013904223u;
        size = 16 + (seed >> 8) % 497;
    }
    return sizes;
}

struct HeapBenchGlobal {
    static void* Alloc(size_t size) { return Rediduduv::Memory::Alloc(size); }
    static void Free(void* block) { Rediduduv::Memory::Free(block); }
};

struct HeapBenchMalloc {
    static void* Alloc(size_t size) { return malloc(size); }
    static void Free(void* block) { free(block); }
};

template <class A> void HeapBenchMix(benchmark::State& state) {
    Rediduduv::GetGlobalHeap();
    std::vector<uint32_t> sizes = HeapBenchSizes(17 + uint32_t(state.thread_index()));
    std::vector<void*> live(kLiveBlocks, nullptr);
    for (size_t i = 0; i < kLiveBlocks; ++i)
        live[i] = A::Alloc(sizes[i]);
    size_t step = 0;
    uint32_t pick = 12345;
    for (auto _ : state) {
        pick = pick * 1664525u + 1013904223u;
        size_t slot = (pick >> 16) % kLiveBlocks;
        A::Free(live[slot]);
        void* block = A::Alloc(sizes[step++ % kSizes]);
        benchmark::DoNotOptimize(block);
        live[slot] = block;
    }
    for (void* block : live)
        A::Free(block);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void HeapBenchGlobalHeap(benchmark::State& state) {
    HeapBenchMix<HeapBenchGlobal>(state);
}
void HeapBenchLibcMalloc(benchmark::State& state) {
    HeapBenchMix<HeapBenchMalloc>(state);
}

} // namespace

BENCHMARK(HeapBenchGlobalHeap)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(HeapBenchLibcMalloc)->Threads(1)->Threads(4)->UseRealTime();

BENCHMARK_MAIN();
