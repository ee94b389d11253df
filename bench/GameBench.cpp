// The shipped game (games/) as a user sees it: `./run.sh games` under an Xvfb of its own
// (1280 x 720 x 24), drawing with Mesa's llvmpipe on LP_NUM_THREADS raster threads (2 unless set).
// A second X client watches the host's window with the DAMAGE extension: every frame the host puts
// into the window damages it once. After the window is mapped and 3 s of warm-up, the frames of
// the next 10 s are counted. Each run reports the frames, frames a second, the median and 90th
// percentile time between frames, the host's processor time (user + system, all its threads,
// llvmpipe's among them) per frame and the machine's one-minute load average at the start and
// the end. Run with --benchmark_repetitions=3; the first run also builds the Release host.
// RD_GAME_FOLDER=FOLDER plays another folder's movies the same way (`./run.sh FOLDER`).
// Each run also reports what the host asked of the device per frame drawn in the measured 10 s
// (draws, passes, triangles, changes of programs, states, textures and buffers, uploads; the host
// writes them through RD_FRAME_COUNTS); RD_GAME_PIXELS=1 adds the pixels shaded and blended (the
// driver's queries then wait for each frame: time apart from them). RD_GAME_DRAWS=1 times each of
// the host's draws alone (RD_FRAME_DRAWS) and prints, per frame of the 10 s, each draw class's
// draws, instances, triangles, pixels shaded and blended (with RD_GAME_PIXELS=1) and ms: which
// draws cost what, not what a frame costs (every draw then runs alone).
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWarmUpSeconds = 3.0;
constexpr double kMeasureSeconds = 10.0;
constexpr double kStartUpLimitSeconds = 600.0; // the first run builds the host
constexpr int kStartUpFrames = 60;             // start-up's cost counts up to this frame shown

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of a process in seconds: user and system time of all its threads.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return 0;
    // Fields after the command (which may hold spaces) start after the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; rest >> field; ++index) {
        if (index == 14)
            utime = std::stoull(field);
        else if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double LoadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void StopProcess(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(50 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Xvfb picks a free display itself and writes its number to the pipe.
pid_t StartXvfb(std::string& display) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    pollfd wait = {fds[0], POLLIN, 0};
    while (poll(&wait, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        StopProcess(pid);
        return -1;
    }
    display = ":" + number;
    return pid;
}

pid_t StartHost(const std::string& display, const std::string& saves, const std::string& counts,
                const std::string& draws) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XDG_DATA_HOME", saves.c_str(), 1); // the round's high score stays out of the user's
        setenv("RD_FRAME_COUNTS", counts.c_str(), 1);
        if (!draws.empty())
            setenv("RD_FRAME_DRAWS", draws.c_str(), 1);
        if (getenv("RD_GAME_PIXELS"))
            setenv("RD_FRAME_PIXELS", "1", 1);
        setenv("LP_NUM_THREADS", getenv("LP_NUM_THREADS") ? getenv("LP_NUM_THREADS") : "2", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_VIDEODRIVER");
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        if (chdir(GAME_BENCH_SOURCE_DIR) != 0)
            _exit(127);
        const char* folder = getenv("RD_GAME_FOLDER") ? getenv("RD_GAME_FOLDER") : "games";
        execl("./run.sh", "./run.sh", folder, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

struct Run {
    std::vector<double> frameTimes; // seconds between frames that reached the window
    int frames = 0;
    double seconds = 0, hostCpu = 0, loadStart = 0, loadEnd = 0;
    double startUpCpu = 0; // the host's processor time from its start to its 60th frame in the window
    int framesShown = 0;   // frames put into the window since it was mapped
    std::string error;
    std::string countsPath;                           // the host's running sums (RD_FRAME_COUNTS)
    std::vector<std::string> countNames;              // its columns, the first "frames"
    std::vector<double> countsStart, countsEnd;       // its last line at the window's start and end
    std::string drawsPath;                            // the host's sums by draw class (RD_FRAME_DRAWS)
    std::vector<std::string> drawsStart, drawsEnd;    // its lines at the window's start and end
};

// The host's sums by draw class: its lines after the header.
std::vector<std::string> ReadDrawClasses(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Per frame between two readings of the host's sums by draw class: draws, instances, triangles,
// thousands of pixels shaded and blended, ms.
void PrintDrawClasses(const std::vector<std::string>& start, const std::vector<std::string>& end) {
    struct Sums {
        double frames = 0, values[6] = {};
    };
    auto parse = [](const std::string& line, std::string* key, Sums* sums) {
        std::istringstream s(line);
        std::string type, blend;
        s >> sums->frames >> type >> blend;
        for (double& v : sums->values)
            s >> v;
        *key = type + (blend == "1" ? " blend " : " opaque");
        return bool(s);
    };
    std::vector<std::pair<std::string, Sums>> before;
    for (const std::string& line : start) {
        std::pair<std::string, Sums> entry;
        if (parse(line, &entry.first, &entry.second))
            before.push_back(entry);
    }
    std::fprintf(stderr,
                 "draw class (shader type, blend)  draws  instances  triangles  shaded_k  blended_k  ms\n");
    double frames = 0, total[6] = {};
    std::vector<std::pair<std::string, Sums>> rows;
    for (const std::string& line : end) {
        std::pair<std::string, Sums> entry;
        if (!parse(line, &entry.first, &entry.second))
            continue;
        for (const auto& [key, sums] : before)
            if (key == entry.first)
                for (int k = 0; k < 6; ++k)
                    entry.second.values[k] -= sums.values[k];
        rows.push_back(entry);
    }
    for (const auto& [key, sums] : before)
        frames = std::max(frames, sums.frames);
    double framesEnd = 0;
    for (const auto& [key, sums] : rows)
        framesEnd = std::max(framesEnd, sums.frames);
    frames = framesEnd - frames;
    if (frames <= 0)
        return;
    for (const auto& [key, sums] : rows) {
        const double* v = sums.values;
        std::fprintf(stderr, "draws %s %8.2f %10.2f %10.1f %9.1f %10.1f %8.3f\n", key.c_str(), v[0] / frames,
                     v[1] / frames, v[2] / frames, v[3] / 1000 / frames, v[4] / 1000 / frames, v[5] / frames);
        for (int k = 0; k < 6; ++k)
            total[k] += v[k];
    }
    std::fprintf(stderr, "draws total (%.0f frames) %8.2f %10.2f %10.1f %9.1f %10.1f %8.3f\n", frames,
                 total[0] / frames, total[1] / frames, total[2] / frames, total[3] / 1000 / frames,
                 total[4] / 1000 / frames, total[5] / frames);
}

// The host's counts file: its column names and the last complete line's values.
bool ReadCounts(const std::string& path, std::vector<std::string>* names, std::vector<double>* values) {
    std::ifstream in(path);
    std::string header, line, last;
    if (!std::getline(in, header))
        return false;
    while (std::getline(in, line))
        if (!in.eof())
            last = line; // a line still being written has no newline yet
    if (last.empty())
        return false;
    auto split = [](const std::string& text) {
        std::vector<std::string> fields;
        std::istringstream s(text);
        std::string field;
        while (std::getline(s, field, '\t'))
            fields.push_back(field);
        return fields;
    };
    *names = split(header);
    values->clear();
    for (const std::string& field : split(last))
        values->push_back(std::strtod(field.c_str(), nullptr));
    return values->size() == names->size();
}

// Waits for the host's window, then counts its frames.
void Watch(Display* x, pid_t host, Run& run) {
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(x, &damageEvent, &damageError)) {
        run.error = "the X server has no DAMAGE extension";
        return;
    }
    Window root = DefaultRootWindow(x);
    XSelectInput(x, root, SubstructureNotifyMask);
    XSync(x, False);
    const int fd = ConnectionNumber(x);
    Damage damage = 0;
    Clock::time_point mapped, windowStart, last;
    const Clock::time_point start = Clock::now();
    double cpuStart = 0;
    bool measuring = false;
    for (;;) {
        if (waitpid(host, nullptr, WNOHANG) == host) {
            run.error = "the host ended early";
            return;
        }
        if (!damage && SecondsSince(start) > kStartUpLimitSeconds) {
            run.error = "no window appeared";
            return;
        }
        if (damage && !measuring && SecondsSince(mapped) >= kWarmUpSeconds) {
            measuring = true;
            windowStart = Clock::now();
            last = windowStart;
            cpuStart = ProcessCpuSeconds(host);
            run.loadStart = LoadAverage();
            ReadCounts(run.countsPath, &run.countNames, &run.countsStart);
            if (!run.drawsPath.empty())
                run.drawsStart = ReadDrawClasses(run.drawsPath);
        }
        if (measuring && SecondsSince(windowStart) >= kMeasureSeconds) {
            run.seconds = SecondsSince(windowStart);
            run.hostCpu = ProcessCpuSeconds(host) - cpuStart;
            run.loadEnd = LoadAverage();
            ReadCounts(run.countsPath, &run.countNames, &run.countsEnd);
            if (!run.drawsPath.empty())
                run.drawsEnd = ReadDrawClasses(run.drawsPath);
            return;
        }
        if (!XPending(x)) {
            pollfd wait = {fd, POLLIN, 0};
            poll(&wait, 1, 20);
            continue;
        }
        XEvent event;
        XNextEvent(x, &event);
        if (event.type == MapNotify && !damage) {
            XWindowAttributes attributes;
            XGetWindowAttributes(x, event.xmap.window, &attributes);
            if (attributes.width < 320)
                continue;
            // Non-empty reports: one event when the window goes from undamaged to damaged; the
            // subtract below makes it undamaged again, so each frame put into it reports once.
            damage = XDamageCreate(x, event.xmap.window, XDamageReportNonEmpty);
            mapped = Clock::now();
        } else if (event.type == damageEvent + XDamageNotify) {
            XDamageSubtract(x, damage, None, None);
            XFlush(x);
            if (++run.framesShown == kStartUpFrames)
                run.startUpCpu = ProcessCpuSeconds(host);
            if (measuring) {
                const Clock::time_point now = Clock::now();
                run.frameTimes.push_back(std::chrono::duration<double>(now - last).count());
                last = now;
                ++run.frames;
            }
        }
    }
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5))];
}

void BM_GameUnderXvfb(benchmark::State& state) {
    for (auto _ : state) {
        std::string display;
        pid_t xvfb = StartXvfb(display);
        if (xvfb <= 0) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        Display* x = XOpenDisplay(display.c_str());
        Run run;
        pid_t host = -1;
        char saves[] = "/tmp/gamebench-XXXXXX";
        if (!x) {
            run.error = "no connection to Xvfb";
        } else if (!mkdtemp(saves)) {
            run.error = "no temporary folder for the saves";
        } else {
            run.countsPath = std::string(saves) + "/frame-counts.tsv";
            if (getenv("RD_GAME_DRAWS"))
                run.drawsPath = std::string(saves) + "/draw-classes.tsv";
            host = StartHost(display, saves, run.countsPath, run.drawsPath);
            Watch(x, host, run);
        }
        StopProcess(host);
        std::error_code ignored;
        std::filesystem::remove_all(saves, ignored);
        if (x)
            XCloseDisplay(x);
        StopProcess(xvfb);
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            return;
        }
        if (!run.drawsPath.empty())
            PrintDrawClasses(run.drawsStart, run.drawsEnd);
        // The first interval starts with the window, not with a frame.
        if (!run.frameTimes.empty())
            run.frameTimes.erase(run.frameTimes.begin());
        state.SetIterationTime(run.seconds);
        const double frames = run.frames;
        state.counters["frames"] = frames;
        state.counters["fps"] = frames / run.seconds;
        state.counters["median_ms"] = 1000 * Percentile(run.frameTimes, 0.5);
        state.counters["p90_ms"] = 1000 * Percentile(run.frameTimes, 0.9);
        state.counters["p99_ms"] = 1000 * Percentile(run.frameTimes, 0.99);
        state.counters["max_ms"] = 1000 * Percentile(run.frameTimes, 1.0);
        state.counters["cpu_ms_per_frame"] = frames > 0 ? 1000 * run.hostCpu / frames : 0;
        state.counters["startup_cpu_ms"] = 1000 * run.startUpCpu;
        state.counters["load_start"] = run.loadStart;
        state.counters["load_end"] = run.loadEnd;
        // What the host asked of the device, per frame it drew in the window of 10 s.
        if (run.countsStart.size() == run.countNames.size() && run.countsEnd.size() == run.countNames.size() &&
            !run.countNames.empty() && run.countsEnd[0] > run.countsStart[0]) {
            const double drawn = run.countsEnd[0] - run.countsStart[0];
            state.counters["frames_drawn"] = drawn;
            for (size_t k = 1; k < run.countNames.size(); ++k)
                if (run.countsEnd[k] > run.countsStart[k])
                    state.counters[run.countNames[k]] = (run.countsEnd[k] - run.countsStart[k]) / drawn;
        }
    }
}
BENCHMARK(BM_GameUnderXvfb)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
