// Loads into a played script-2 fixture movie: the movie with (or without) a real task manager, a
// folder of files that loads may read (set as the root's game folder), a pump that processes the
// movie's load queue until it is empty, and listener natives that record the events they hear.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "as2/call/Environment.h"
#include "as2/classes/Broadcaster.h"
#include "as2/object/FunctionObject.h"
#include "as2/support/AS2MovieCalls.h"
#include "as2/support/AS2MovieFixture.h"
#include "kernel/string/String.h"
#include "rir/display/DisplayObject.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/state/TaskManagerState.h"
#include "support/writer/MovieWriter.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {

// What the recording natives heard, in order ("onLoadStart menu", "onLoadError menu URLNotFound").
inline std::vector<std::string>& HeardEvents() {
    static std::vector<std::string> events;
    return events;
}

inline std::string HeardClipName(const FnCall& call) {
    const Value* clip = call.Arg(0);
    RIr::DisplayObjectBase* object = clip ? clip->ToDisplayObject(call.env) : nullptr;
    auto* named = dynamic_cast<RIr::DisplayObject*>(object);
    if (!named)
        return clip && clip->GetKind() == Value::kNull ? "null" : "?";
    return named->GetName().ToCStr();
}

template <const char* Event> void RecordEvent(const FnCall& call) {
    std::string line = std::string(Event) + " " + HeardClipName(call);
    for (int32_t i = 1; i < call.argCount; ++i)
        line += " " + std::string(call.Arg(i)->ToString(call.env).ToCStr());
    HeardEvents().push_back(line);
}

// Records the event with every argument as text ("onLoad true").
template <const char* Event> void RecordArgs(const FnCall& call) {
    std::string line = Event;
    for (int32_t i = 0; i < call.argCount; ++i)
        line += " " + std::string(call.Arg(i)->ToString(call.env).ToCStr());
    HeardEvents().push_back(line);
}

inline constexpr char kOnLoadStart[] = "onLoadStart";
inline constexpr char kOnLoadProgress[] = "onLoadProgress";
inline constexpr char kOnLoadComplete[] = "onLoadComplete";
inline constexpr char kOnLoadInit[] = "onLoadInit";
inline constexpr char kOnLoadError[] = "onLoadError";
inline constexpr char kOnLoad[] = "onLoad";
inline constexpr char kOnData[] = "onData";

// A one-frame movie file of the version (script-3 attribute when as3).
inline std::vector<uint8_t> ChildMovieBytes(uint8_t version, bool as3 = false) {
    using namespace Rediduduv::Test;
    MovieWriter tags;
    tags.FileAttributes(as3 ? 0x8 : 0);
    tags.Tag(TagCode::DefineShape3, AS2FixtureSquare(1));
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.version = version;
    options.frameCount = 1;
    return BuildMovieFile(options, tags);
}

class AS2LoadFixture {
public:
    AS2LoadFixture() {
        char pattern[] = "/tmp/rd_as2load_XXXXXX";
        if (mkdtemp(pattern))
            dir = pattern;
        HeardEvents().clear();
    }
    ~AS2LoadFixture() {
        env.reset();
        movie.movie.Clear();
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            (void)std::system(cmd.c_str());
        }
    }

    // Plays the fixture at the version, with a task manager unless told otherwise.
    bool Play(uint8_t version, bool withTasks = true, const Rediduduv::Test::MovieWriter& extraTags = {}) {
        host.loader->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
        if (withTasks) {
            tasks = AdoptRef(new RIr::TaskManagerState);
            host.loader->SetState(RIr::kStateTaskManager, tasks.Get());
        }
        if (!movie.Play(host, version, extraTags))
            return false;
        movie.root->SetFileRoots(String(dir.c_str()), String());
        global = movie.root->GetGlobalContext();
        calls.SetGlobal(global);
        env = std::make_unique<Environment>(global, version, movie.level0);
        return true;
    }

    // Writes a file into the folder; its absolute path.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file) {
            if (!bytes.empty())
                (void)std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        return path;
    }
    std::string Write(const std::string& name, const std::string& text) {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    // Processes the load queue until it is empty; false when it is still busy after a minute (a
    // bound on failure only: every load here ends on its own).
    bool Pump() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        RIr::LoadQueue& queue = movie.movie->GetLoadQueue();
        while (!queue.IsEmpty()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            movie.movie->ProcessLoadQueue();
            std::this_thread::yield();
        }
        return true;
    }

    // A native function object (one reference for the caller).
    Object* Native(NativeFunction fn) {
        return new (global->GetHeap()) NativeFunctionObject(global->GetCollector(), fn);
    }
    void SetMethod(Object* object, const char* name, NativeFunction fn) {
        Object* f = Native(fn);
        Value v;
        v.SetObject(f);
        object->SetMember(env.get(), calls.Name(name), v, 0);
        ReleaseObject(f);
    }

    // A MovieClipLoader with a listener that records every event.
    Value NewRecordingLoader() {
        Value loader = calls.New(*env, "MovieClipLoader");
        Object* listener = new (global->GetHeap()) Object(env.get());
        SetMethod(listener, "onLoadStart", RecordEvent<kOnLoadStart>);
        SetMethod(listener, "onLoadProgress", RecordEvent<kOnLoadProgress>);
        SetMethod(listener, "onLoadComplete", RecordEvent<kOnLoadComplete>);
        SetMethod(listener, "onLoadInit", RecordEvent<kOnLoadInit>);
        SetMethod(listener, "onLoadError", RecordEvent<kOnLoadError>);
        calls.Call(*env, loader.ToObject(env.get()), "addListener", {Rig(listener)});
        ReleaseObject(listener);
        return loader;
    }
    static Value Rig(Object* object) {
        Value v;
        v.SetObject(object);
        return v;
    }
    // The events heard without the progress reports.
    static std::vector<std::string> EventsWithoutProgress() {
        std::vector<std::string> out;
        for (const std::string& e : HeardEvents())
            if (e.rfind(kOnLoadProgress, 0) != 0)
                out.push_back(e);
        return out;
    }

    AS2MovieHost host;
    AS2FixtureMovie movie;
    Ptr<RIr::TaskManagerState> tasks;
    GlobalContext* global = nullptr;
    AS2MovieCalls calls;
    std::unique_ptr<Environment> env;
    std::string dir;
};

} // namespace Test
} // namespace AS2
} // namespace Rediduduv
