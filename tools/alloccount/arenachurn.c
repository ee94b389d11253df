// The render thread's heap pattern, alone: a producer thread allocates a frame's blocks (the
// software rasteriser's bin blocks, 64 KB each, plus smaller vertex blocks) and a consumer thread
// frees them a few frames later, as the raster threads end a scene. Prints the producer's
// processor time and page faults a frame and the process's map and unmap calls, to compare
// the C library's arena policies: ./arenachurn [MB-a-frame] [frames-in-flight] [frames].
#define _GNU_SOURCE
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

enum { kBlock = 64 * 1024 + 64, kMaxInFlight = 16 };

typedef struct {
    void** blocks;
    int count;
} Frame;

static Frame ring[kMaxInFlight];
static int head, tail, inFlight = 4, frames = 600, perFrame;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;

static void* Consumer(void* unused) {
    (void)unused;
    for (int f = 0; f < frames; ++f) {
        pthread_mutex_lock(&lock);
        while (tail == head)
            pthread_cond_wait(&changed, &lock);
        Frame fr = ring[tail % kMaxInFlight];
        pthread_mutex_unlock(&lock);
        for (int i = 0; i < fr.count; ++i)
            free(fr.blocks[i]);
        free(fr.blocks);
        pthread_mutex_lock(&lock);
        ++tail;
        pthread_cond_broadcast(&changed);
        pthread_mutex_unlock(&lock);
    }
    return NULL;
}

static void* Producer(void* out) {
    struct timespec t0, t1;
    struct rusage r0, r1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    getrusage(RUSAGE_THREAD, &r0);
    for (int f = 0; f < frames; ++f) {
        Frame fr;
        fr.count = perFrame;
        fr.blocks = malloc(sizeof(void*) * perFrame);
        for (int i = 0; i < perFrame; ++i) {
            fr.blocks[i] = malloc(kBlock);
            memset(fr.blocks[i], f, 4096);               // the binner writes the block's start at least
            void* v = malloc(6 * 1024 + (i % 7) * 1024); // vertex blocks, freed at once
            memset(v, 1, 256);
            free(v);
        }
        pthread_mutex_lock(&lock);
        while (head - tail >= inFlight)
            pthread_cond_wait(&changed, &lock);
        ring[head % kMaxInFlight] = fr;
        ++head;
        pthread_cond_broadcast(&changed);
        pthread_mutex_unlock(&lock);
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    getrusage(RUSAGE_THREAD, &r1);
    double* result = out;
    result[0] = ((t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6) / frames;
    result[1] = (double)(r1.ru_minflt - r0.ru_minflt) / frames;
    return NULL;
}

int main(int argc, char** argv) {
    int mb = argc > 1 ? atoi(argv[1]) : 20;
    inFlight = argc > 2 ? atoi(argv[2]) : 4;
    frames = argc > 3 ? atoi(argv[3]) : 600;
    if (inFlight < 1 || inFlight > kMaxInFlight - 1)
        inFlight = 4;
    if (getenv("ARENACHURN_ONE_ARENA"))
        mallopt(M_ARENA_MAX, 1);
    if (getenv("ARENACHURN_PAD"))
        mallopt(M_TOP_PAD, atoi(getenv("ARENACHURN_PAD")) * 1024 * 1024);
    if (getenv("ARENACHURN_KEEP")) {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    }
    perFrame = mb * 1024 * 1024 / kBlock;
    double result[2];
    pthread_t p, c;
    pthread_create(&c, NULL, Consumer, NULL);
    pthread_create(&p, NULL, Producer, result);
    pthread_join(p, NULL);
    pthread_join(c, NULL);
    printf("%d MB a frame, %d in flight: producer %.3f ms and %.0f page faults a frame\n", mb, inFlight,
           result[0], result[1]);
    return 0;
}
