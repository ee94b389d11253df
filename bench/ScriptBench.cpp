// Compiled game code on three runtimes: twenty-one Haxe programs, built to SWF, JavaScript and Neko,
// run through our movie path in-process and under node and neko as child processes. Each
// program times its own work and prints "RESULT <name> <ms> <checksum>"; the checksums must
// agree. Ratios are of the work's processor time (our process between the program's START and
// RESULT lines; neko and node print theirs as "CPU <name> <ms>"), or of its real time with
// --wall. Native C++ rows of the int loop, field and call programs give the compiled baseline.
// Usage: bench_ScriptBench [--runs N] [--only NAME] [--no-node] [--no-neko] [--dir DIR] [--wall]
//        [--raw]
// (--dir: the programs compiled into another folder, e.g. smaller copies for an instruction count;
// --raw: one "RAW <runtime> <name> <cpu ms> <real ms> <checksum>" line per run for a script)
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "as3/movieroot/AS3Support.h"
#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "rir/PlayerSystem.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/movie/MovieImpl.h"

using namespace Rediduduv;

namespace {

constexpr uint32_t kTraceType = 0x1000;

// The first ten, then programs written the way game code is (text building, a data file read,
// effects in typed vectors, an event dispatcher, a path search), then three more of that kind (a
// tween engine with easing closures, a tile-map collision pass, score and dialogue text), then
// three more written without looking at a profile (combat turns of typed calls with several
// arguments, save lines and chat built and read character by character, an inventory kept by
// push, splice, comparator sorts and sortOn).
const char* const kPrograms[] = {"intloop",   "nbody",    "fields",    "calls",   "closures",  "strings",
                                 "arrays",    "bintrees", "stringmap", "regex",   "textbuild", "json",
                                 "particles", "events",   "pathfind",  "tween",   "tilemap",   "dialogue",
                                 "combat",    "savetext", "inventory"};

struct Result {
    bool ok = false;
    double ms = 0;     // real time of the work, as the program measured it
    double cpuMs = -1; // processor time of the work, -1 when unknown
    std::string checksum;
    std::string error;
};

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// "CPU <name> <ms>" printed by a child runtime after its result line.
void ParseCpu(const std::string& text, const char* name, Result* r) {
    const std::string prefix = std::string("CPU ") + name + " ";
    size_t at = text.find(prefix);
    if (at != std::string::npos)
        r->cpuMs = std::atof(text.c_str() + at + prefix.size());
}

bool ParseResult(const std::string& text, const char* name, Result* r) {
    const std::string prefix = std::string("RESULT ") + name + " ";
    size_t at = text.find(prefix);
    if (at == std::string::npos)
        return false;
    at += prefix.size();
    size_t end = text.find_first_of("\r\n", at);
    std::string rest = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t space = rest.find(' ');
    if (space == std::string::npos)
        return false;
    r->ms = std::atof(rest.substr(0, space).c_str());
    r->checksum = rest.substr(space + 1);
    r->ok = true;
    return true;
}

// Keeps the movie's trace lines; everything else is kept apart for a failed run's report. The
// process's processor time is read as the START and RESULT lines arrive.
class TraceLog : public Log {
public:
    void LogMessageVarg(const LogMessageId& id, const char* format, va_list args) override {
        char buffer[1024];
        FormatToBufferVarg(buffer, sizeof(buffer), format, args);
        if (id.type == kTraceType) {
            if (!strncmp(buffer, "START ", 6))
                cpuStart = ProcessCpuMs();
            else if (!strncmp(buffer, "RESULT ", 7) && cpuStart >= 0)
                cpuEnd = ProcessCpuMs();
        }
        (id.type == kTraceType ? trace : other) += std::string(buffer) + "\n";
    }
    std::string trace;
    std::string other;
    double cpuStart = -1;
    double cpuEnd = -1;
};

Result RunOurs(const std::string& path, const char* name) {
    Result r;
    Ptr<TraceLog> log = AdoptRef(new TraceLog);
    Ptr<RIr::Loader> loader = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
    loader->SetLog(log.Get());
    SetGlobalLog(log.Get());
    loader->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
    loader->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
    {
        Ptr<RIr::MovieDefImpl> def = loader->CreateMovie(path.c_str(), RIr::kLoadWaitCompletion);
        if (def) {
            def->WaitForLoadFinish(false);
            Ptr<RIr::MovieImpl> movie = AdoptRef(def->CreateInstance(true));
            for (int i = 0; movie && i < 4 && !ParseResult(log->trace, name, &r); ++i)
                movie->Advance(1.0f / 30.0f, 0, true);
        }
    }
    SetGlobalLog(nullptr);
    if (!r.ok)
        r.error = log->trace + log->other;
    else if (log->cpuEnd >= 0)
        r.cpuMs = log->cpuEnd - log->cpuStart;
    return r;
}

Result RunChild(const std::string& command, const char* name) {
    Result r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        r.error = "could not start: " + command;
        return r;
    }
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
        out.append(buffer, n);
    pclose(p);
    if (!ParseResult(out, name, &r))
        r.error = out;
    else
        ParseCpu(out, name, &r);
    return r;
}

// The compiled rows: the same work in C++, kept from folding by reading its inputs at run time.
volatile int gSeed = 12345;

int NativeIntLoop() {
    int x = gSeed;
    int acc = 0;
    for (int i = 0; i < 10000000; ++i) {
        x = int((int64_t(x) * 1103 + 12345) & 0x3fffffff);
        int y = x ^ (x >> 7);
        if ((y & 1) == 0)
            acc = (acc + (y >> 3)) & 0x3fffffff;
        else
            acc = (acc ^ int(uint32_t(y) << 2)) & 0x3fffffff;
    }
    return acc;
}

struct Particle {
    int x, y, speed;
    double weight;
    Particle* next;
};

int NativeFields() {
    std::vector<Particle*> list;
    for (int i = 0; i < 64; ++i)
        list.push_back(new Particle{i, i * 3, (i % 7) + 1, 1.5, nullptr});
    for (int i = 0; i < 64; ++i)
        list[size_t(i)]->next = list[size_t((i + 1) % 64)];
    int sum = 0;
    for (int round = 0; round < 120000; ++round) {
        for (Particle* p : list) {
            p->x = (p->x + p->speed) & 0xffff;
            p->y = (p->y + p->next->speed) & 0xffff;
            if (p->x > p->next->x)
                p->speed = p->next->speed;
            sum = (sum + p->x + p->y) & 0x3fffffff;
        }
    }
    for (Particle* p : list)
        delete p;
    return sum;
}

struct Shape {
    virtual ~Shape() = default;
    virtual int Area(int k) = 0;
};
struct Rect : Shape {
    int w, h;
    Rect(int w, int h) : w(w), h(h) {}
    int Area(int k) override { return w * h + k; }
    virtual int Scale(int k) { return w * k; }
};
struct Square : Rect {
    explicit Square(int s) : Rect(s, s) {}
    int Scale(int k) override { return w * k + 1; }
};

__attribute__((noinline)) int Mix(int a, int b) {
    return (a * 31 + b) & 0xfffff;
}

int NativeCalls() {
    Rect a(3, 4), c(7, 2);
    Square b(5), d(6);
    Rect* rects[4] = {&a, &b, &c, &d};
    Shape* shapes[4] = {&a, &b, &c, &d};
    int sum = 0;
    for (int i = 0; i < 5000000; ++i) {
        Rect* r = rects[i & 3];
        sum = Mix(sum, r->Scale(i & 15));
        sum = Mix(sum, shapes[(i + 1) & 3]->Area(i & 7));
    }
    return sum;
}

Result RunNative(const char* name) {
    Result r;
    int (*work)() = nullptr;
    if (!strcmp(name, "intloop"))
        work = NativeIntLoop;
    else if (!strcmp(name, "fields"))
        work = NativeFields;
    else if (!strcmp(name, "calls"))
        work = NativeCalls;
    if (!work)
        return r;
    auto start = std::chrono::steady_clock::now();
    double cpuStart = ThreadCpuMs();
    int sum = work();
    r.cpuMs = ThreadCpuMs() - cpuStart;
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.checksum = std::to_string(sum);
    r.ok = true;
    return r;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Row {
    std::vector<double> ms;
    std::string checksum;
    bool failed = false;
    bool present = false;
    double Med() const { return Median(ms); }
};

bool gWall = false;
bool gRaw = false;

void Add(Row& row, const Result& r, const char* runtime, const char* name) {
    if (!r.ok) {
        if (!row.failed)
            fprintf(stderr, "%s %s failed:\n%s\n", runtime, name, r.error.substr(0, 2000).c_str());
        row.failed = true;
        return;
    }
    if (gRaw)
        printf("RAW %s %s %.3f %.3f %s\n", runtime, name, r.cpuMs, r.ms, r.checksum.c_str());
    // Programs compiled before the processor-time line only have their real time.
    const double ms = gWall || r.cpuMs < 0 ? r.ms : r.cpuMs;
    row.present = true;
    row.ms.push_back(ms);
    row.checksum = r.checksum;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string only;
    bool node = true, neko = true;
    std::string dir = SCRIPT_BENCH_DIR;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--no-node")
            node = false;
        else if (a == "--no-neko")
            neko = false;
        else if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--wall")
            gWall = true;
        else if (a == "--raw")
            gRaw = true;
        else {
            fprintf(
                stderr,
                "usage: %s [--runs N] [--only NAME] [--no-node] [--no-neko] [--dir DIR] [--wall] [--raw]\n",
                argv[0]);
            return 2;
        }
    }
    const std::string nodeProgram = SCRIPT_BENCH_NODE;
    const std::string nekoProgram = SCRIPT_BENCH_NEKO;
    node = node && !nodeProgram.empty();
    neko = neko && !nekoProgram.empty();

    RIr::PlayerSystemStart(nullptr);
    RIr::InstallAllTagLoaders();
    printf("%-10s %10s %10s %10s %10s %9s %9s %9s  %s\n", "program", "ours ms", "neko ms", "node ms",
           "C++ ms", "ours/neko", "ours/node", "ours/C++", "checksums");
    double logNeko = 0, logNode = 0;
    int countNeko = 0, countNode = 0;
    bool allAgree = true;
    for (const char* name : kPrograms) {
        if (!only.empty() && only != name)
            continue;
        Row ours, nk, nd, cpp;
        for (int run = 0; run < runs; ++run) {
            Add(ours, RunOurs(dir + "/" + name + ".swf", name), "ours", name);
            if (neko)
                Add(nk, RunChild(nekoProgram + " '" + dir + "/" + name + ".n'", name), "neko", name);
            if (node)
                Add(nd, RunChild(nodeProgram + " '" + dir + "/" + name + ".js'", name), "node", name);
            Result native = RunNative(name);
            if (native.ok)
                Add(cpp, native, "C++", name);
        }
        bool agree = ours.present;
        for (const Row* other : {&nk, &nd, &cpp})
            if (other->present && other->checksum != ours.checksum)
                agree = false;
        allAgree = allAgree && agree;
        auto ms = [](const Row& r) { return r.present ? Median(r.ms) : NAN; };
        auto ratio = [&](const Row& r) {
            return r.present && ours.present ? Median(ours.ms) / Median(r.ms) : NAN;
        };
        printf("%-10s %10.1f %10.1f %10.1f %10.1f %9.2f %9.1f %9.1f  %s %s\n", name, ms(ours), ms(nk), ms(nd),
               ms(cpp), ratio(nk), ratio(nd), ratio(cpp), agree ? "agree" : "DIFFER", ours.checksum.c_str());
        if (!agree)
            fprintf(stderr, "%s checksums: ours %s neko %s node %s C++ %s\n", name, ours.checksum.c_str(),
                    nk.checksum.c_str(), nd.checksum.c_str(), cpp.checksum.c_str());
        if (std::isfinite(ratio(nk)) && ratio(nk) > 0) {
            logNeko += std::log(ratio(nk));
            ++countNeko;
        }
        if (std::isfinite(ratio(nd)) && ratio(nd) > 0) {
            logNode += std::log(ratio(nd));
            ++countNode;
        }
        fflush(stdout);
    }
    printf("geometric mean ours/neko %.2f, ours/node %.1f (medians of %d runs, %s time)\n",
           countNeko ? std::exp(logNeko / countNeko) : NAN, countNode ? std::exp(logNode / countNode) : NAN,
           runs, gWall ? "real" : "processor");
    RIr::PlayerSystemStop();
    return allAgree ? 0 : 1;
}
