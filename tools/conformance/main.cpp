// conformance_player: plays one test of a conformance set and judges it.
//   conformance_player --set DIR --suite SUITE --name NAME [--out DIR]
//       plays movies/SUITE/NAME/test.swf from its own folder for the manifest's frames and
//       prints the verdict line ("passed", "failed" or "error", tab, detail), then the detail
//       and, for a failing test, the log lines of the player and the script machine. With --out
//       the pictures drawn for failing image checks are written there. Exit 0 passed, 1 failed,
//       2 error.
//   conformance_player --movie PATH [--frames N]
//       plays a movie (default 1 frame) and prints its trace output, then its log lines.
// Either takes --script-fast-paths off: the script machine runs every instruction by its general
// path (no remembered answers, no fused instructions), as RD_SCRIPT_FAST_PATHS=off does.
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/game/GameLog.h"
#include "as3/vm/interp/FastPathSwitch.h"
#include "platform/net/PosixNetSocket.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/PlayerSystem.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "tools/conformance/ConformanceCase.h"
#include "tools/conformance/ImageJudge.h"
#include "tools/conformance/InputScript.h"
#include "tools/conformance/MoviePlayer.h"
#include "tools/conformance/ScriptedSocketPeer.h"
#include "tools/conformance/TraceJudge.h"

using namespace Rediduduv;
using namespace Rediduduv::Conformance;

namespace {

constexpr size_t kShownLogLines = 200;

#ifndef RD_SANITIZE // the sanitizers report crashes themselves
// A crash prints where it happened (the results file keeps the end of the standard error), then
// dies of the same signal.
void CrashHandler(int signal) {
    static const char kHeader[] = "conformance_player: fatal signal; backtrace:\n";
    (void)!write(STDERR_FILENO, kHeader, sizeof(kHeader) - 1);
    void* frames[48];
    const int n = backtrace(frames, 48);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    ::signal(signal, SIG_DFL);
    raise(signal);
}
#endif

void InstallCrashHandler() {
#ifndef RD_SANITIZE
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::signal(s, CrashHandler);
#endif
}

bool ReadText(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char buffer[4096];
    return getcwd(buffer, sizeof(buffer)) ? std::string(buffer) + "/" + path : path;
}

void PrintLog(const PlayResult& played) {
    if (played.log.empty())
        return;
    printf("log:\n");
    for (size_t i = 0; i < played.log.size() && i < kShownLogLines; ++i)
        printf("  %s\n", played.log[i].c_str());
    if (played.log.size() > kShownLogLines)
        printf("  ... %zu more lines\n", played.log.size() - kShownLogLines);
}

// The file name part of an image for --out (the test name's slashes become '_').
std::string OutName(const std::string& out, const std::string& test, const std::string& image, size_t k) {
    std::string flat = test;
    for (char& c : flat)
        if (c == '/')
            c = '_';
    return out + "/" + flat + "." + image + "." + std::to_string(k) + ".png";
}

int RunTest(const std::string& set, const std::string& suite, const std::string& name,
            const std::string& out) {
    ConformanceCase test;
    std::string why;
    if (!FindManifestCase(set + "/MANIFEST.tsv", suite, name, &test, &why)) {
        printf("error\t%s\n", why.c_str());
        return 2;
    }
    TraceJudge judge;
    if (!judge.Init(test, &why)) {
        printf("error\t%s\n", why.c_str());
        return 2;
    }
    const std::string folder = AbsolutePath(set + "/movies/" + suite + "/" + name);
    std::string expected;
    if (!ReadText(folder + "/expected.txt", &expected)) {
        printf("error\tno expected.txt in %s\n", folder.c_str());
        return 2;
    }
    PlayRequest request;
    request.moviePath = folder + "/test.swf";
    request.frames = test.frames;
    request.realTime = test.realTime;
    request.lowQuality = test.lowQuality;
    request.viewWidth = test.viewportWidth;
    request.viewHeight = test.viewportHeight;
    std::vector<std::string> commandNames;
    for (const ImageCheck& check : test.images) {
        if (check.trigger == ImageCheck::Trigger::kFsCommand) {
            if (std::find(commandNames.begin(), commandNames.end(), check.name) == commandNames.end())
                commandNames.push_back(check.name);
        } else {
            request.captureFrames.push_back(test.FrameOf(check));
        }
    }
    request.fsCommandCaptures = uint32_t(commandNames.size());
    if (test.input) {
        std::string json;
        size_t skipped = 0;
        if (!ReadText(folder + "/input.json", &json) ||
            !ParseInputScript(json, &request.input, &skipped, &why)) {
            printf("error\tinput.json: %s\n", why.empty() ? "missing" : why.c_str());
            return 2;
        }
    }
    // A movie with a socket.json talks to a scripted peer instead of the network.
    std::unique_ptr<ScriptedSocketFactory> peer;
    {
        std::string json;
        if (ReadText(folder + "/socket.json", &json)) {
            std::vector<SocketStep> steps;
            if (!ParseSocketScript(json, &steps, &why)) {
                printf("error\t%s\n", why.c_str());
                return 2;
            }
            peer = std::make_unique<ScriptedSocketFactory>(std::move(steps));
            Platform::SetNetSocketFactory(peer.get());
            // The socket's worker runs beside the frames: they take their time, as the
            // reference's did.
            request.realTime = true;
        }
    }
    // The movie may load the files beside it by relative paths.
    if (chdir(folder.c_str()) != 0) {
        printf("error\tcannot enter %s\n", folder.c_str());
        return 2;
    }
    RIr::PlayerSystemStart(nullptr);
    RIr::InstallAllTagLoaders();
    RIr::InstallFontSupport();
    PlayResult played;
    PlayMovie(request, &played);
    RIr::PlayerSystemStop();
    Platform::SetNetSocketFactory(nullptr);

    std::string detail;
    bool pass = played.loaded;
    if (!played.loaded) {
        detail = played.error;
    } else if (peer && !peer->GetMismatch().empty()) {
        pass = false;
        detail = peer->GetMismatch();
    } else {
        TraceVerdict v = judge.Judge(played.trace, expected);
        if (!v.match) {
            pass = false;
            detail = "line " + std::to_string(v.line) + " of " + std::to_string(v.expectedLines) +
                     " expected: " + v.expected + " | got: " + v.got;
        }
    }
    std::string imageDetail;
    std::vector<size_t> seen(commandNames.size(), 0);
    for (size_t k = 0; played.loaded && k < test.images.size(); ++k) {
        const ImageCheck& check = test.images[k];
        RgbaImage wanted;
        if (!ReadPngImage(folder + "/image-" + check.name + ".png", &wanted, &why)) {
            pass = false;
            imageDetail += "; image " + check.name + ": " + why;
            continue;
        }
        const RgbaImage* got = nullptr;
        if (check.trigger == ImageCheck::Trigger::kFsCommand) {
            const size_t index = size_t(std::find(commandNames.begin(), commandNames.end(), check.name) -
                                        commandNames.begin());
            if (index < played.commandImages.size())
                got = &played.commandImages[index];
        } else {
            auto at = played.frameImages.find(test.FrameOf(check));
            if (at != played.frameImages.end())
                got = &at->second;
        }
        if (!got) {
            pass = false;
            imageDetail += "; image " + check.name + ": no picture drawn";
            continue;
        }
        ImageVerdict v = CompareImages(*got, wanted, check.tolerance, check.maxOutliers);
        if (!v.pass) {
            pass = false;
            if (!v.sameSize)
                imageDetail += "; image " + check.name + ": size " + std::to_string(got->width) + "x" +
                               std::to_string(got->height) + ", expected " + std::to_string(wanted.width) +
                               "x" + std::to_string(wanted.height);
            else
                imageDetail += "; image " + check.name + ": " + std::to_string(v.outliers) +
                               " outliers past " + std::to_string(check.tolerance) + ", " +
                               std::to_string(check.maxOutliers) + " allowed";
            if (!out.empty())
                WritePngImage(OutName(out, suite + "/" + name, check.name, k), *got);
        }
    }
    if (!imageDetail.empty())
        detail += (detail.empty() ? imageDetail.substr(2) : imageDetail);
    printf("%s\t%s\n", pass ? "passed" : "failed", detail.c_str());
    if (!pass) {
        printf("frames played: %u of %u\n", played.framesPlayed, test.frames);
        PrintLog(played);
        // For a side-by-side look at a failure: the whole trace into a file.
        if (const char* dump = getenv("RD_CONFORMANCE_TRACE")) {
            if (FILE* f = fopen(dump, "wb")) {
                fwrite(played.trace.data(), 1, played.trace.size(), f);
                fclose(f);
            }
        }
    }
    return pass ? 0 : 1;
}

int RunMovie(const std::string& path, uint32_t frames) {
    RIr::PlayerSystemStart(nullptr);
    RIr::InstallAllTagLoaders();
    RIr::InstallFontSupport();
    PlayRequest request;
    request.moviePath = AbsolutePath(path);
    request.frames = frames;
    PlayResult played;
    const bool ok = PlayMovie(request, &played);
    RIr::PlayerSystemStop();
    if (!ok)
        printf("not played: %s\n", played.error.c_str());
    fwrite(played.trace.data(), 1, played.trace.size(), stdout);
    PrintLog(played);
    return ok ? 0 : 1;
}

int Usage() {
    fprintf(stderr, "usage: conformance_player --set DIR --suite SUITE --name NAME [--out DIR]\n"
                    "       conformance_player --movie PATH [--frames N]\n"
                    "       either with --script-fast-paths on|off\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string set, suite, name, out, movie;
    long frames = 1;
    // RD_CONFORMANCE_BAND=1: every anti-aliased edge drawn with the band of triangles, strokes
    // too, to compare the two.
    if (getenv("RD_CONFORMANCE_BAND"))
        Render::ShapeMeshProviderImpl::SetDistanceCoverage(0);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        if (a == "--set")
            set = value;
        else if (a == "--suite")
            suite = value;
        else if (a == "--name")
            name = value;
        else if (a == "--out")
            out = AbsolutePath(value);
        else if (a == "--movie")
            movie = value;
        else if (a == "--script-fast-paths" && (value == "on" || value == "off"))
            AS3::SetScriptFastPaths(value == "on");
        else if (a == "--frames") {
            char* end = nullptr;
            frames = std::strtol(value.c_str(), &end, 10);
            if (!end || *end || frames < 0)
                return Usage();
        } else {
            return Usage();
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    InstallCrashHandler();
    // The device's start-up lines are the host's, not the movie's.
    GameLog::getInstance().setEnabled(false);
    if (!movie.empty())
        return RunMovie(movie, uint32_t(frames));
    if (set.empty() || suite.empty() || name.empty())
        return Usage();
    return RunTest(set, suite, name, out);
}
