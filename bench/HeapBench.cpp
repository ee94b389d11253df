// Small-block traffic on the kernel heap against other allocators in the same process: each
// iteration frees one block of a working set of live blocks and allocates a new one of 16 to
// 512 bytes (random sizes). Four cases: one thread with 512 and with 65,536 live blocks, four
// threads with a heap each, and four threads on the one global heap. The other allocators are
// the C library's malloc, and, when present, two general-purpose allocators linked or opened
// under prefixed names. After the runs a table gives each case's median time per pair and
// the heap's ratio to each other allocator, and the memory held for 200,000 live blocks.
//   bench_HeapBench --rounds=7 --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"

#if defined(HEAP_BENCH_JEMALLOC)
extern "C" void* benchje_malloc(size_t size);
extern "C" void benchje_free(void* block);
#endif

namespace {

constexpr size_t kSizes = 4096;

std::vector<uint32_t> HeapBenchSizes(uint32_t seed) {
    std::vector<uint32_t> sizes(kSizes);
    for (auto& size : sizes) {
        seed = seed * 1664525u + 1013904223u;
        size = 16 + (seed >> 8) % 497;
    }
    return sizes;
}

using AllocFn = void* (*)(size_t);
using FreeFn = void (*)(void*);

struct HeapBenchAllocator {
    const char* name;
    AllocFn alloc;
    FreeFn free;
};

// The heap a thread of the "heap each" case allocates from (the global heap otherwise).
thread_local Rediduduv::Heap* heapBenchThreadHeap = nullptr;

void* HeapBenchKernelAlloc(size_t size) {
    Rediduduv::Heap* heap = heapBenchThreadHeap;
    return heap ? heap->Alloc(size) : Rediduduv::Memory::Alloc(size);
}
void HeapBenchKernelFree(void* block) {
    Rediduduv::Heap* heap = heapBenchThreadHeap;
    if (heap)
        heap->Free(block);
    else
        Rediduduv::Memory::Free(block);
}
void* HeapBenchLibcAlloc(size_t size) {
    return malloc(size);
}
void HeapBenchLibcFree(void* block) {
    free(block);
}

std::vector<HeapBenchAllocator> HeapBenchAllocators() {
    std::vector<HeapBenchAllocator> list = {{"heap", HeapBenchKernelAlloc, HeapBenchKernelFree},
                                            {"glibc", HeapBenchLibcAlloc, HeapBenchLibcFree}};
    // Opened locally, so its own malloc does not replace the C library's.
    if (void* lib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL)) {
        auto alloc = reinterpret_cast<AllocFn>(dlsym(lib, "mi_malloc"));
        auto release = reinterpret_cast<FreeFn>(dlsym(lib, "mi_free"));
        if (alloc && release)
            list.push_back({"mimalloc", alloc, release});
    }
#if defined(HEAP_BENCH_JEMALLOC)
    list.push_back({"jemalloc", benchje_malloc, benchje_free});
#endif
    return list;
}

struct HeapBenchCase {
    const char* name;
    int threads;
    size_t live;
    bool heapEach;
};

constexpr HeapBenchCase kCases[] = {{"1 thread, 512 live", 1, 512, false},
                                    {"1 thread, 65536 live", 1, 65536, false},
                                    {"4 threads, a heap each", 4, 512, true},
                                    {"4 threads, shared heap", 4, 512, false}};

void HeapBenchMix(benchmark::State& state, HeapBenchAllocator a, HeapBenchCase c) {
    Rediduduv::GetGlobalHeap();
    bool ownHeap = c.heapEach && a.alloc == HeapBenchKernelAlloc;
    if (ownHeap)
        heapBenchThreadHeap = Rediduduv::GetGlobalHeap()->CreateHeap("bench", Rediduduv::HeapDesc());
    std::vector<uint32_t> sizes = HeapBenchSizes(17 + uint32_t(state.thread_index()));
    std::vector<void*> live(c.live, nullptr);
    for (size_t i = 0; i < c.live; ++i)
        live[i] = a.alloc(sizes[i % kSizes]);
    size_t step = 0;
    uint32_t pick = 12345 + uint32_t(state.thread_index());
    for (auto _ : state) {
        pick = pick * 1664525u + 1013904223u;
        size_t slot = (pick >> 8) % c.live;
        a.free(live[slot]);
        void* block = a.alloc(sizes[step++ % kSizes]);
        benchmark::DoNotOptimize(block);
        live[slot] = block;
    }
    for (void* block : live)
        a.free(block);
    if (ownHeap) {
        heapBenchThreadHeap->Release();
        heapBenchThreadHeap = nullptr;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Collects each run's real time per iteration, by case and allocator.
class HeapBenchReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            std::string name = run.run_name.function_name;
            // One thread: processor time, which other processes on the machine do not add
            // to; several threads: real time, which waits for each other count in.
            times[name].push_back(run.threads > 1 ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> times;
};

double HeapBenchMedian(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string HeapBenchRunName(const HeapBenchCase& c, const HeapBenchAllocator& a) {
    std::string name = c.name;
    for (char& ch : name) {
        if (ch == ' ' || ch == ',')
            ch = '_';
    }
    return name + "/" + a.name;
}

size_t HeapBenchStatusKb(const char* key) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    size_t kb = 0;
    size_t keyLength = strlen(key);
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, key, keyLength) == 0)
            kb = size_t(strtoull(line + keyLength, nullptr, 10));
    }
    fclose(f);
    return kb;
}

// Peak resident memory added by 200,000 live blocks and as many replacements, measured in a
// child process of its own so the allocators do not share figures; 0 when it failed.
size_t HeapBenchPeakKb(const HeapBenchAllocator& a) {
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        constexpr size_t kLive = 200000;
        std::vector<uint32_t> sizes = HeapBenchSizes(99);
        std::vector<void*> live(kLive, nullptr);
        live.assign(kLive, nullptr);
        int clear = open("/proc/self/clear_refs", O_WRONLY);
        if (clear >= 0) {
            (void)!write(clear, "5", 1); // resets the peak
            close(clear);
        }
        size_t before = HeapBenchStatusKb("VmRSS:");
        // Blocks are written, as a program would: untouched memory is not resident.
        for (size_t i = 0; i < kLive; ++i) {
            live[i] = a.alloc(sizes[i % kSizes]);
            memset(live[i], 0xA5, sizes[i % kSizes]);
        }
        uint32_t pick = 777;
        for (size_t i = 0; i < kLive; ++i) {
            pick = pick * 1664525u + 1013904223u;
            size_t slot = (pick >> 8) % kLive;
            a.free(live[slot]);
            size_t size = sizes[(i * 7) % kSizes];
            live[slot] = a.alloc(size);
            memset(live[slot], 0x5A, size);
        }
        size_t peak = HeapBenchStatusKb("VmHWM:");
        size_t added = peak > before ? peak - before : 0;
        (void)!write(fds[1], &added, sizeof added);
        _exit(0);
    }
    close(fds[1]);
    size_t added = 0;
    if (child < 0 || read(fds[0], &added, sizeof added) != ssize_t(sizeof added))
        added = 0;
    close(fds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return added;
}

} // namespace

int main(int argc, char** argv) {
    // --rounds=N (default 5): the whole set runs N times over, interleaved, so load from other
    // processes that comes and goes falls on every allocator alike; each ratio is the median
    // of its per-round ratios.
    int rounds = 5;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = atoi(argv[i] + 9) > 0 ? atoi(argv[i] + 9) : 1;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    std::vector<HeapBenchAllocator> allocators = HeapBenchAllocators();
    for (int r = 0; r < rounds; ++r) {
        for (const HeapBenchCase& c : kCases) {
            for (const HeapBenchAllocator& a : allocators) {
                std::string name = "round" + std::to_string(r) + "/" + HeapBenchRunName(c, a);
                benchmark::RegisterBenchmark(name.c_str(), HeapBenchMix, a, c)
                    ->Threads(c.threads)
                    ->UseRealTime();
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Measured first, in children of a process no allocator has worked in yet: memory an
    // allocator kept from the timed runs would hide the figure.
    std::vector<size_t> kbs;
    for (const HeapBenchAllocator& a : allocators)
        kbs.push_back(HeapBenchPeakKb(a));

    HeapBenchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // With several threads real time per iteration is the run's real time over all threads'
    // pairs together, which is the figure compared.
    printf("\nMedian ns per alloc+free pair over %d rounds (1 thread: processor time; 4 threads: real"
           " time over all pairs), and the median of the heap's per-round ratio to each:\n%-26s",
           rounds, "case");
    for (const HeapBenchAllocator& a : allocators)
        printf(" %10s", a.name);
    for (size_t i = 1; i < allocators.size(); ++i)
        printf(" %10s", (std::string("x ") + allocators[i].name).c_str());
    printf("\n");
    auto timeOf = [&](int r, const HeapBenchCase& c, const HeapBenchAllocator& a) {
        std::string prefix = "round" + std::to_string(r) + "/" + HeapBenchRunName(c, a);
        for (auto& [name, times] : reporter.times) {
            if (name.compare(0, prefix.size(), prefix) == 0 &&
                (name.size() == prefix.size() || name[prefix.size()] == '/') && !times.empty())
                return HeapBenchMedian(times);
        }
        return 0.0;
    };
    for (const HeapBenchCase& c : kCases) {
        std::vector<std::vector<double>> times(allocators.size());
        std::vector<std::vector<double>> ratios(allocators.size());
        for (int r = 0; r < rounds; ++r) {
            double heap = timeOf(r, c, allocators[0]);
            for (size_t i = 0; i < allocators.size(); ++i) {
                double t = timeOf(r, c, allocators[i]);
                if (t > 0)
                    times[i].push_back(t);
                if (t > 0 && heap > 0)
                    ratios[i].push_back(heap / t);
            }
        }
        if (times[0].empty())
            continue;
        printf("%-26s", c.name);
        for (auto& t : times)
            printf(" %10.1f", HeapBenchMedian(t));
        for (size_t i = 1; i < ratios.size(); ++i)
            printf(" %10.2f", HeapBenchMedian(ratios[i]));
        printf("\n");
    }
    printf("\nPeak resident KB added by 200,000 live blocks:\n");
    for (size_t i = 0; i < allocators.size(); ++i) {
        printf("  %-10s %8zu KB", allocators[i].name, kbs[i]);
        if (kbs[1] && i != 1)
            printf("  (%.3f x glibc)", double(kbs[i]) / double(kbs[1]));
        printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
