// Plays a written movie file's bytes through the real loader, script support and movie: loaded
// from a temporary folder, advanced frame by frame with the render tree captured after each
// advance, then let go with its movie. Header-only, so programs that link the player library
// without the test support library (the lifecycle soak) use it too.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"
#include "support/writer/AbcBuilder.h"
#include "support/writer/MovieWriter.h"

namespace Rediduduv {
namespace Test {

struct WrittenMovieRun {
    bool loaded = false;
    std::vector<std::string> traces; // what script traced, one entry a line, without its newline
    std::string log;                 // every message, one a line
};

class WrittenMoviePlayer {
public:
    WrittenMoviePlayer() {
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(RIr::TagLoaderTable::GetTagLoader(code));
        RIr::InstallAllTagLoaders();
        char pattern[] = "/tmp/rd_written_movie_XXXXXX";
        if (mkdtemp(pattern))
            dir_ = pattern;
    }
    ~WrittenMoviePlayer() {
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            RIr::TagLoaderTable::Install(code, saved_[size_t(code)]);
        if (!dir_.empty()) {
            std::remove(Path().c_str());
            rmdir(dir_.c_str());
        }
    }
    WrittenMoviePlayer(const WrittenMoviePlayer&) = delete;
    WrittenMoviePlayer& operator=(const WrittenMoviePlayer&) = delete;

    WrittenMovieRun Play(const std::vector<uint8_t>& movieFile, uint32_t frames) {
        WrittenMovieRun run;
        {
            std::ofstream out(Path(), std::ios::binary);
            out.write(reinterpret_cast<const char*>(movieFile.data()), std::streamsize(movieFile.size()));
        }
        Ptr<RecordingLog> log = AdoptRef(new RecordingLog);
        {
            Ptr<RIr::Loader> loader = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
            loader->SetLog(log.Get());
            loader->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
            loader->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
            Ptr<RIr::MovieDefImpl> def = loader->CreateMovie(Path().c_str(), RIr::kLoadWaitCompletion);
            if (def) {
                def->WaitForLoadFinish(false);
                Ptr<RIr::MovieImpl> movie =
                    AdoptRef(def->CreateInstance(RIr::MemoryParams(), false, nullptr, nullptr));
                run.loaded = bool(movie);
                for (uint32_t i = 0; movie && i < frames; ++i) {
                    movie->Advance(1.0f / def->GetFrameRate(), 0, true);
                    movie->Capture(false);
                }
            }
        }
        for (const RecordingLog::Message& m : log->GetMessages()) {
            run.log += m.text;
            if (run.log.empty() || run.log.back() != '\n')
                run.log += "\n";
            if (m.type != AS3::MovieRoot::kLogTrace)
                continue;
            std::string line = m.text;
            while (!line.empty() && line.back() == '\n')
                line.pop_back();
            run.traces.push_back(line);
        }
        return run;
    }

private:
    std::string Path() const { return dir_ + "/movie.swf"; }

    std::string dir_;
    std::vector<RIr::TagLoader> saved_;
};

// A movie whose document class Doc (a Sprite) runs `body` in its constructor after super(); the
// body starts with `this` on the scope stack and ends the constructor itself.
inline std::vector<uint8_t> BuildDocConstructorMovie(const std::function<void(AbcBuilder&, AbcCode&)>& body) {
    AbcBuilder b;
    const uint32_t object = b.QName("", "Object"), sprite = b.QName("flash.display", "Sprite");
    const uint32_t doc = b.QName("", "Doc");
    AbcMethod ctor = b.Method();
    AbcCode& c = ctor.Code();
    c.GetLocal0().PushScope().GetLocal0().ConstructSuper(0);
    body(b, c);
    AbcClass docClass = b.Class(doc, sprite, ctor, b.Method().WithBody());
    AbcMethod main = b.Method();
    AbcCode& m = main.Code().GetLocal0().PushScope();
    m.GetScopeObject(0).GetLex(object).PushScope().GetLex(sprite).PushScope().GetLex(sprite);
    m.NewClass(docClass).PopScope().PopScope().InitProperty(doc).ReturnVoid();
    b.Script(main).Traits().Class(doc, docClass);
    return BuildScriptRootMovie(b.Finish(), "Doc");
}

} // namespace Test
} // namespace Rediduduv
