// Plays every movie of a folder headless through the host's real path (loader, script support,
// movie root), advances a bounded number of frames and compares the movie's trace lines with its
// expected output. Usage:
//   movie_corpus_runner [--movies DIR] [--expected DIR] [--frames N] [--only NAME]
//                       [--collect-every-allocation] [--video] [--no-script-fast-paths]
// --video installs video support: streams play files next to the movie, read and decoded on the
// runner's thread, on a clock that moves one frame of 30 a second per movie frame.
// --no-script-fast-paths runs every script instruction by its general path (FastPathSwitch.h).
// A movie NAME.swf is compared with DIR/NAME/expected.txt of the expected folder, else with
// NAME.expected.txt or NAME.txt next to the movie. Exit status 0 when every movie matched.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "as3/classes/net/FileSharedObjectStorage.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/interp/FastPathSwitch.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "kernel/thread/Thread.h"
#include "media/video/VideoState.h"
#include "render/context/ThreadCommandQueue.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/PlayerSystem.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;

namespace {

constexpr uint32_t kTraceType = 0x1000;

struct Options {
    std::string movies;
    std::string expected;
    int frames = 12;
    std::string only;
    // The script collector runs before every object is made: an object a frame or a native
    // path holds without a count dies at once (and the sanitizer build reports its use).
    bool collectEveryAllocation = false;
    bool video = false;
};

// The streams' clock: movie frames, 30 a second.
struct CorpusVideoClock {
    int64_t frames = 0;
    static int64_t Now(void* user) { return static_cast<CorpusVideoClock*>(user)->frames; }
    static int64_t Frequency(void*) { return 30; }
};

bool ReadFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::string FindExpected(const Options& o, const std::string& name) {
    std::vector<std::string> candidates;
    if (!o.expected.empty())
        candidates.push_back(o.expected + "/" + name + "/expected.txt");
    candidates.push_back(o.movies + "/" + name + ".expected.txt");
    candidates.push_back(o.movies + "/" + name + ".txt");
    for (const std::string& c : candidates) {
        std::string text;
        if (ReadFile(c, &text))
            return c;
    }
    return std::string();
}

// The trace lines the movie printed in its first `frames` frames (making the instance plays the
// first); what it prints while it is torn down is not counted. The other messages go to errors.
std::vector<std::string> PlayMovie(const std::string& path, int frames, bool collectEveryAllocation, bool video,
                                   const std::string& saveFolder, std::string* errors) {
    Ptr<Test::RecordingLog> log = AdoptRef(new Test::RecordingLog);
    size_t played = 0;
    Ptr<RIr::Loader> loader = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
    loader->SetLog(log.Get());
    // Messages of the machine that name no movie (operations not available, warnings) too.
    SetGlobalLog(log.Get());
    loader->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
    loader->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
    // Shared objects are kept as files in the run's save folder, as the host keeps them.
    loader->SetState(AS3::SharedObjectStorage::kStateType,
                     MakePtr<AS3::FileSharedObjectStorage>(saveFolder).Get());
    AS3::GCCollector::SetCollectOnEveryAllocationOfNewCollectors(collectEveryAllocation);
    Render::MemoryTextureManager textures;
    CorpusVideoClock clock;
    Ptr<Media::VideoState> videoState;
    if (video) {
        Ptr<Media::VideoCharacterFactory> factory = AdoptRef(Media::createVideoCharacterFactory());
        videoState = AdoptRef(new Media::VideoState(Thread::NormalPriority, true, factory.Get()));
        videoState->setSynchronous(true);
        videoState->setTextureManager(&textures);
        videoState->setPlayerClock(&CorpusVideoClock::Now, &CorpusVideoClock::Frequency, &clock);
        loader->SetState(RIr::kStateVideo, videoState.Get());
        loader->SetState(RIr::kStateFileOpener, MakePtr<RIr::FileOpener>().Get());
    }
    {
        Ptr<RIr::MovieDefImpl> def = loader->CreateMovie(path.c_str(), RIr::kLoadWaitCompletion);
        if (def) {
            def->WaitForLoadFinish(false);
            Ptr<RIr::MovieImpl> movie = AdoptRef(def->CreateInstance(false));
            if (movie) {
                // The movie's folder is its game folder; the save folder holds what it writes.
                if (movie->GetAVMVersion() == 2 && movie->GetScriptRoot()) {
                    if (AS3::VM* vm = static_cast<AS3::MovieRoot*>(movie->GetScriptRoot())->GetVM()) {
                        const std::string folder = std::filesystem::path(path).parent_path().string();
                        vm->SetScriptFileRoots(String(folder.c_str()), String(saveFolder.c_str()));
                    }
                }
                // Bitmap data draws into images of a memory texture manager: there is no device.
                Render::RenderInterfaces drawables;
                drawables.textureManager = &textures;
                if (Render::DrawableImageContext* context = movie->GetDrawableImageContext())
                    context->SetInterfaceOverrides(drawables);
                for (int i = 0; i < frames; ++i) {
                    movie->Advance(i == 0 ? 0.0f : movie->GetFrameTime(), 0, true);
                    if (videoState) {
                        // The pictures the streams asked for, as a render pass would upload them.
                        textures.ServiceQueues();
                        ++clock.frames;
                    }
                }
                played = log->GetMessageCount();
            } else {
                *errors += "no movie instance\n";
            }
        } else {
            *errors += "not loaded\n";
        }
    }
    SetGlobalLog(nullptr);
    std::string trace;
    const std::vector<Test::RecordingLog::Message> messages = log->GetMessages();
    for (size_t i = 0; i < messages.size(); ++i) {
        const Test::RecordingLog::Message& m = messages[i];
        if (m.type == kTraceType && i < played)
            trace += m.text;
        else
            *errors += m.text + (m.text.empty() || m.text.back() != '\n' ? "\n" : "");
    }
    return SplitLines(trace);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
#ifdef RD_MOVIE_CORPUS_DIR
    o.movies = RD_MOVIE_CORPUS_DIR;
#endif
#ifdef RD_MOVIE_EXPECTED_DIR
    o.expected = RD_MOVIE_EXPECTED_DIR;
#endif
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--movies" && i + 1 < argc) {
            o.movies = argv[++i];
            o.expected.clear();
        } else if (a == "--expected" && i + 1 < argc) {
            o.expected = argv[++i];
        } else if (a == "--frames" && i + 1 < argc) {
            o.frames = std::atoi(argv[++i]);
        } else if (a == "--only" && i + 1 < argc) {
            o.only = argv[++i];
        } else if (a == "--collect-every-allocation") {
            o.collectEveryAllocation = true;
        } else if (a == "--video") {
            o.video = true;
        } else if (a == "--no-script-fast-paths") {
            AS3::SetScriptFastPaths(false);
        } else {
            fprintf(stderr, "unknown argument '%s'\n", a.c_str());
            return 2;
        }
    }
    if (o.movies.empty() || o.frames < 0) {
        fprintf(stderr, "a folder of movies (--movies) and a frame count (0 or more) are needed\n");
        return 2;
    }
    std::vector<std::string> names;
    if (DIR* dir = opendir(o.movies.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".swf") == 0)
                names.push_back(n.substr(0, n.size() - 4));
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        fprintf(stderr, "no movies in '%s'\n", o.movies.c_str());
        return 2;
    }

    RIr::PlayerSystemStart(nullptr);
    RIr::InstallAllTagLoaders();
    // Shapes get mesh providers and exact fill tests, as in the host.
    Render::ShapeMeshProviderFactory::Install();
    // Embedded fonts load as the game loads them.
    RIr::InstallFontSupport();
    int failed = 0, matched = 0;
    for (const std::string& name : names) {
        if (!o.only.empty() && name != o.only)
            continue;
        const std::string expectedPath = FindExpected(o, name);
        std::string expectedText;
        if (expectedPath.empty() || !ReadFile(expectedPath, &expectedText)) {
            printf("[ MISSING ] %s: no expected output\n", name.c_str());
            ++failed;
            continue;
        }
        // A movie whose expected folder holds runs.txt is played that many times over one save
        // folder (what a run keeps, the next one reads); each movie starts with an empty one.
        std::string runsText;
        int runs = 1;
        if (!o.expected.empty() && ReadFile(o.expected + "/" + name + "/runs.txt", &runsText))
            runs = std::max(1, std::atoi(runsText.c_str()));
        std::error_code ec;
        const std::filesystem::path saveFolder =
            std::filesystem::temp_directory_path() / ("corpus-save-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::remove_all(saveFolder, ec);
        std::filesystem::create_directories(saveFolder, ec);
        std::string errors;
        std::vector<std::string> got;
        for (int run = 0; run < runs; ++run) {
            const std::vector<std::string> lines = PlayMovie(o.movies + "/" + name + ".swf", o.frames,
                                                             o.collectEveryAllocation, o.video, saveFolder.string(),
                                                             &errors);
            got.insert(got.end(), lines.begin(), lines.end());
        }
        std::filesystem::remove_all(saveFolder, ec);
        const std::vector<std::string> want = SplitLines(expectedText);
        if (got == want) {
            printf("[ OK      ] %s (%zu lines)\n", name.c_str(), got.size());
            ++matched;
            continue;
        }
        ++failed;
        size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at])
            ++at;
        printf("[ FAILED  ] %s: %zu lines, %zu expected; first difference at line %zu\n", name.c_str(),
               got.size(), want.size(), at + 1);
        // Every differing line from there on, up to a screenful.
        for (size_t line = at, shown = 0; line < std::max(got.size(), want.size()) && shown < 20; ++line) {
            const char* w = line < want.size() ? want[line].c_str() : "(end)";
            const char* g = line < got.size() ? got[line].c_str() : "(end)";
            if (strcmp(w, g) == 0)
                continue;
            printf("    line %zu expected: %s\n    line %zu got:      %s\n", line + 1, w, line + 1, g);
            ++shown;
        }
        if (!errors.empty())
            printf("    log:\n%s", errors.substr(0, 2000).c_str());
    }
    RIr::PlayerSystemStop();
    printf("%d of %d movies matched\n", matched, matched + failed);
    return failed == 0 ? 0 : 1;
}
