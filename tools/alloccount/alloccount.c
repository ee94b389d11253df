// A preloaded counter of one thread's heap calls per frame: malloc, calloc, realloc, the aligned
// forms and free, by size class and by calling address, counted between the frames the host
// presents (SDL_GL_SwapWindow) after a warm-up. Build and run through tools/alloccount/run.sh.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

// Stands in for the heap calls, memcpy, memmove and SDL_GL_SwapWindow of the process it is loaded
// into, and forwards each to the real function. A call is tallied only when it comes from the
// watched thread and the present count lies inside the counting window. The tallies are plain
// arrays without locks, so they rely on a single thread bearing the watched name.
// SDL_GL_SwapWindow moves the window on and calls Report when it closes; a process that ends
// sooner reports from the destructor. The __libc_ names let the heap wrappers forward without a
// symbol lookup, which could itself allocate.
extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);
extern void __libc_free(void*);

enum { kClasses = 40, kSites = 8192, kFramesMax = 4096 };

typedef struct {
    void* site;
    uint64_t calls, bytes;
} Site;

static char threadName[16] = "Rediduduv Rende"; // ALLOCCOUNT_THREAD, the first 15 characters
static int skipFrames = 40, countFrames = 200;
static _Atomic int frame; // presents seen so far
static uint64_t classCalls[kClasses], classBytes[kClasses];
static uint64_t frameCalls[kFramesMax], frameBytes[kFramesMax], frameFrees[kFramesMax];
static Site sites[kSites];
static Site copySites[kSites]; // memcpy and memmove by calling address
static uint64_t frameCopyBytes[kFramesMax];
static uint64_t siteOverflow;
static __thread int watched = -1; // -1 not yet known, re-checked now and then (names are set late)
static __thread unsigned checks;
// Set around this tool's own lookups and reporting, so that the allocations they cause are not
// counted.
static __thread int inside;

// A match is final for the thread, but a mismatch is looked at again every 1024 checks, so a
// thread named after its first allocations is still found. Note asks this before Counting, so the
// checks also run during the warm-up.
static int Watched(void) {
    if (watched != 1 && (checks++ & 1023) == 0) {
        char name[16] = {0};
        prctl(PR_GET_NAME, name, 0, 0, 0);
        watched = strncmp(name, threadName, 15) == 0;
    }
    return watched == 1;
}

// The window is half open: with 40 skipped and 200 counted, frame values 40 to 239 count.
static int Counting(void) {
    int f = atomic_load_explicit(&frame, memory_order_relaxed);
    return f >= skipFrames && f < skipFrames + countFrames;
}

// Finds the smallest power of two that holds the size: 24 and 32 give class 5, 33 gives class 6.
// Sizes 0 and 1 share class 0, and the last class takes everything larger.
static unsigned SizeClass(size_t size) {
    unsigned c = 0;
    while (c + 1 < kClasses && ((size_t)1 << c) < size)
        ++c;
    return c;
}

static void Note(size_t size, void* site) {
    if (inside || !Watched() || !Counting())
        return;
    // Relies on the Counting test above: with 40 skipped, frame 40 lands in slot 0.
    int f = atomic_load_explicit(&frame, memory_order_relaxed) - skipFrames;
    frameCalls[f]++;
    frameBytes[f] += size;
    unsigned c = SizeClass(size);
    classCalls[c]++;
    classBytes[c] += size;
    uintptr_t h = ((uintptr_t)site >> 2) * 2654435761u;
    // Entries are never removed while counting, so an address stored earlier is met before an
    // empty slot, and an empty slot means the address is new. The limit of 64 probes bounds the
    // cost when the table is crowded.
    for (unsigned probe = 0; probe < 64; ++probe) {
        Site* s = &sites[(h + probe) % kSites];
        if (s->site == site || s->site == NULL) {
            s->site = site;
            s->calls++;
            s->bytes += size;
            return;
        }
    }
    // Such a call is still in the frame and size totals; only its address is lost.
    siteOverflow++;
}

// Which heap arena each thread allocates from: a chunk of a secondary arena lies in a heap
// aligned to 64 MB whose first word points to its arena; the main arena's chunks are marked.
enum { kThreadsMax = 256 };
static struct {
    _Atomic int tid;
    void* arena;
} arenas[kThreadsMax];
// The starting value matches no arena, not even the NULL that stands for the main one, so a
// thread's first allocation always gets recorded.
static __thread void* lastArena = (void*)1;

// Runs for every thread and outside the counting window too. The thread-local lastArena keeps the
// usual case to one comparison.
static void NoteArena(void* p) {
    if (!p)
        return;
    // The C library keeps a chunk's size just before the memory it returns, with flags in the low
    // bits; bit 4 marks a secondary arena. Clearing the low 26 bits of the pointer then finds the
    // heap's start: 0x7f1234567890 gives 0x7f1234000000.
    size_t head = ((size_t*)p)[-1];
    void* arena = (head & 4) ? *(void**)((uintptr_t)p & ~(uintptr_t)(64 * 1024 * 1024 - 1)) : NULL;
    if (arena == lastArena)
        return;
    lastArena = arena;
    int tid = gettid();
    for (int i = 0; i < kThreadsMax; ++i) {
        int t = atomic_load(&arenas[i].tid);
        // The compare-exchange stops two new threads from claiming the same free slot. Slots fill
        // from the front, so Report can stop at the first zero id.
        if (t == tid || (t == 0 && atomic_compare_exchange_strong(&arenas[i].tid, &t, tid))) {
            arenas[i].arena = arena;
            return;
        }
        if (t == tid)
            return;
    }
}

// Follows the same gates and probing as Note. Bytes from an address that finds no slot still reach
// the frame's total.
static void NoteCopy(size_t n, void* site) {
    if (inside || !Watched() || !Counting())
        return;
    frameCopyBytes[atomic_load_explicit(&frame, memory_order_relaxed) - skipFrames] += n;
    uintptr_t h = ((uintptr_t)site >> 2) * 2654435761u;
    for (unsigned probe = 0; probe < 64; ++probe) {
        Site* s = &copySites[(h + probe) % kSites];
        if (s->site == site || s->site == NULL) {
            s->site = site;
            s->calls++;
            s->bytes += n;
            return;
        }
    }
}

static void* (*realMemcpy)(void*, const void*, size_t);
static void* (*realMemmove)(void*, const void*, size_t);

void* memcpy(void* d, const void* s, size_t n) {
    if (!realMemcpy) {
        // Before the lookup (the loader's own copies), a plain byte loop.
        volatile unsigned char* dv = d;
        const unsigned char* sv = s;
        for (size_t i = 0; i < n; ++i)
            dv[i] = sv[i];
        return d;
    }
    if (n >= 256)
        NoteCopy(n, __builtin_return_address(0));
    return realMemcpy(d, s, n);
}

void* memmove(void* d, const void* s, size_t n) {
    if (!realMemmove) {
        // volatile keeps the compiler from turning the loop into a call to memmove, which would
        // recurse. The copy direction depends on which pointer is lower, so overlapping source
        // bytes are read before they are overwritten.
        volatile unsigned char* dv = d;
        const unsigned char* sv = s;
        if (dv < sv)
            for (size_t i = 0; i < n; ++i)
                dv[i] = sv[i];
        else
            for (size_t i = n; i-- > 0;)
                dv[i] = sv[i];
        return d;
    }
    if (n >= 256)
        NoteCopy(n, __builtin_return_address(0));
    return realMemmove(d, s, n);
}

void* malloc(size_t size) {
    // The return address has to be taken in the wrapper itself; inside Note it would name this
    // function instead of its caller.
    Note(size, __builtin_return_address(0));
    void* p = __libc_malloc(size);
    // Large blocks may be mapped on their own; they lack the arena bit and would be read as the
    // main arena.
    if (size < 65536)
        NoteArena(p);
    return p;
}
void* calloc(size_t n, size_t size) {
    Note(n * size, __builtin_return_address(0));
    return __libc_calloc(n, size);
}
// Counts as one allocation of the full new size, even when the block grows in place, and never as
// a free.
void* realloc(void* p, size_t size) {
    Note(size, __builtin_return_address(0));
    return __libc_realloc(p, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    Note(size, __builtin_return_address(0));
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return 12;
    *out = p;
    return 0;
}
void* aligned_alloc(size_t alignment, size_t size) {
    Note(size, __builtin_return_address(0));
    return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) {
    Note(size, __builtin_return_address(0));
    return __libc_memalign(alignment, size);
}
// Frees are credited to the thread that frees, not the one that allocated, so they need not
// balance the allocations. Null is not counted.
void free(void* p) {
    if (p && !inside && Watched() && Counting())
        frameFrees[atomic_load_explicit(&frame, memory_order_relaxed) - skipFrames]++;
    __libc_free(p);
}

static void Report(void);

// The frame boundary: every present into the window.
void SDL_GL_SwapWindow(void* window) {
    static void (*next)(void*);
    if (!next) {
        inside = 1;
        next = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
        inside = 0;
    }
    // atomic_fetch_add returns the old value, hence the + 1. With the defaults the 240th present
    // triggers the report, and only one present can match.
    if (atomic_fetch_add(&frame, 1) + 1 == skipFrames + countFrames)
        Report();
    next(window);
}

// Sorts the busiest first. It compares instead of subtracting because a 64-bit difference does not
// fit an int. Empty slots end up last, which lets the print loops stop at zero calls.
static int BySiteCalls(const void* a, const void* b) {
    const Site *x = a, *y = b;
    return x->calls < y->calls ? 1 : x->calls > y->calls ? -1 : 0;
}

__attribute__((constructor)) static void Start(void) {
    const char* n = getenv("ALLOCCOUNT_THREAD");
    if (n)
        snprintf(threadName, sizeof threadName, "%s", n);
    if (getenv("ALLOCCOUNT_SKIP"))
        skipFrames = atoi(getenv("ALLOCCOUNT_SKIP"));
    if (getenv("ALLOCCOUNT_FRAMES"))
        countFrames = atoi(getenv("ALLOCCOUNT_FRAMES"));
    // The per-frame arrays have kFramesMax slots, so a longer window would index past them.
    if (countFrames > kFramesMax)
        countFrames = kFramesMax;
    inside = 1;
    realMemmove = (void* (*)(void*, const void*, size_t))dlsym(RTLD_NEXT, "memmove");
    realMemcpy = (void* (*)(void*, const void*, size_t))dlsym(RTLD_NEXT, "memcpy");
    inside = 0;
}

static _Atomic int reported;

// Written once the frames are counted (a child that ends with _exit runs no destructor), or at
// exit; to ALLOCCOUNT_OUT.PID, or the standard error.
__attribute__((destructor)) static void Report(void) {
    // Both the closing present and the destructor come here; the exchange lets only the first one
    // write.
    if (atomic_exchange(&reported, 1))
        return;
    inside = 1;
    const char* path = getenv("ALLOCCOUNT_OUT");
    char name[512];
    if (path)
        snprintf(name, sizeof name, "%s.%d", path, (int)getpid());
    // The process id in the name keeps a parent and its children from overwriting each other's
    // report.
    FILE* out = path ? fopen(name, "w") : stderr;
    if (!out)
        return;
    fprintf(out, "arenas by thread (0: the main arena):\n");
    for (int i = 0; i < kThreadsMax && atomic_load(&arenas[i].tid); ++i) {
        char path[64], comm[32] = "?";
        snprintf(path, sizeof path, "/proc/self/task/%d/comm", arenas[i].tid);
        FILE* f = fopen(path, "r");
        if (f) {
            if (fgets(comm, sizeof comm, f))
                comm[strcspn(comm, "\n")] = 0;
            fclose(f);
        }
        fprintf(out, "  %6d %-16s %p\n", arenas[i].tid, comm, arenas[i].arena);
    }
    // Only completed frames are averaged: ending after 100 presents with 40 skipped gives 60
    // frames, and the unfinished one in slot 60 is left out.
    int frames = atomic_load(&frame) - skipFrames;
    if (frames > countFrames)
        frames = countFrames;
    fprintf(out, "thread \"%s\": %d frames counted after %d\n", threadName, frames < 0 ? 0 : frames,
            skipFrames);
    // Ending during the warm-up leaves nothing to average, and the divisions below need at least
    // one frame.
    if (frames <= 0) {
        fclose(out);
        return;
    }
    uint64_t calls = 0, bytes = 0, frees = 0;
    for (int f = 0; f < frames; ++f)
        calls += frameCalls[f], bytes += frameBytes[f], frees += frameFrees[f];
    fprintf(out, "per frame: %.1f allocations, %.1f KB, %.1f frees\n", (double)calls / frames,
            (double)bytes / frames / 1024, (double)frees / frames);
    fprintf(out, "frames (allocations / KB):");
    for (int f = 0; f < frames && f < 40; ++f)
        fprintf(out, " %llu/%.0f", (unsigned long long)frameCalls[f], frameBytes[f] / 1024.0);
    fprintf(out, "\nby size (up to 2^k bytes): allocations a frame, KB a frame\n");
    for (int c = 0; c < kClasses; ++c)
        if (classCalls[c])
            fprintf(out, "  2^%-2d %10.1f %12.1f\n", c, (double)classCalls[c] / frames,
                    (double)classBytes[c] / frames / 1024);
    // Sorting in place destroys the probing order, so nothing may be added to the table after
    // this.
    qsort(sites, kSites, sizeof(Site), BySiteCalls);
    fprintf(out, "by calling address (%llu calls not placed): allocations a frame, KB a frame\n",
            (unsigned long long)siteOverflow);
    for (int i = 0; i < 40 && sites[i].calls; ++i) {
        Dl_info info;
        const char* lib = "?";
        const char* sym = "?";
        uintptr_t off = 0;
        if (dladdr(sites[i].site, &info)) {
            lib = info.dli_fname
                      ? strrchr(info.dli_fname, '/') ? strrchr(info.dli_fname, '/') + 1 : info.dli_fname
                      : "?";
            sym = info.dli_sname ? info.dli_sname : "?";
            // Without a symbol the offset is taken from the library's base. The rel value printed
            // below always uses the base, so it stays comparable between runs that load the
            // library elsewhere.
            off = (uintptr_t)sites[i].site - (uintptr_t)(info.dli_saddr ? info.dli_saddr : info.dli_fbase);
        }
        fprintf(out, "  %10.1f %10.1f  %s %s+0x%lx (rel 0x%lx)\n", (double)sites[i].calls / frames,
                (double)sites[i].bytes / frames / 1024, lib, sym, (unsigned long)off,
                (unsigned long)((uintptr_t)sites[i].site -
                                (uintptr_t)(dladdr(sites[i].site, &info) ? info.dli_fbase : 0)));
    }
    uint64_t copied = 0;
    for (int f = 0; f < frames; ++f)
        copied += frameCopyBytes[f];
    qsort(copySites, kSites, sizeof(Site), BySiteCalls);
    fprintf(out, "copies of 256 bytes or more (memcpy, memmove): %.1f KB a frame, by calling address:\n",
            (double)copied / frames / 1024);
    for (int i = 0; i < 25 && copySites[i].calls; ++i) {
        Dl_info info;
        const char* lib = "?";
        uintptr_t base = 0;
        if (dladdr(copySites[i].site, &info)) {
            lib = info.dli_fname
                      ? strrchr(info.dli_fname, '/') ? strrchr(info.dli_fname, '/') + 1 : info.dli_fname
                      : "?";
            base = (uintptr_t)info.dli_fbase;
        }
        fprintf(out, "  %10.1f calls %10.1f KB  %s +0x%lx\n", (double)copySites[i].calls / frames,
                (double)copySites[i].bytes / frames / 1024, lib,
                (unsigned long)((uintptr_t)copySites[i].site - base));
    }
    if (out != stderr)
        fclose(out);
}
