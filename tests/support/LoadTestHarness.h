// A movie load for tests: a state bag with a recording log, load states, the movie data and
// its load process over the bytes of a movie written by the movie writer; plus a fake sprite
// timeline, a fake bind process and a DefineSprite loader that reads sprite bodies through the
// load process the way the sprite frame loop does.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kernel/file/MemoryFile.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "rir/state/StateSetImpl.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/LoadStates.h"
#include "rir/load/data/LoadingTimeline.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieDataKey.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "support/writer/MovieWriter.h"
#include "support/RecordingLog.h"

namespace Rediduduv {
namespace Test {

class LoadHarness {
public:
    LoadHarness() {
        log = AdoptRef(new RecordingLog);
        bag = AdoptRef(new RIr::StateSetImpl);
        bag->SetLog(log.Get());
    }

    void AddState(RIr::State* state) { bag->SetState(state->GetStateType(), state); }

    // Movie data, load process and header; false when the header was refused.
    bool Begin(const std::vector<uint8_t>& file, uint32_t loadFlags = 0,
               const char* url = "movies/test.swf") {
        bytes = file;
        states = AdoptRef(new RIr::LoadStates(bag.Get(), nullptr, nullptr));
        RIr::ResourceKey key = RIr::MovieDataKey::Create(String(url), 0, nullptr, nullptr);
        def = AdoptRef(
            RIr::MovieDataDef::Create(key, RIr::MovieDataDef::kDataMovie, String(url), nullptr, false, 0));
        if (!def)
            return false;
        process = AdoptRef(new RIr::LoadProcess(def.Get(), states.Get(), loadFlags));
        Ptr<File> memory = AdoptRef<File>(new MemoryFile(String(url), bytes.data(), int32_t(bytes.size())));
        return process->BeginSwfLoading(memory.Get());
    }
    // Begin, then the tag loop on this thread.
    bool Load(const std::vector<uint8_t>& file, uint32_t loadFlags = 0) {
        if (!Begin(file, loadFlags))
            return false;
        process->Execute();
        return true;
    }
    bool Load(const MovieHeaderOptions& options, const MovieWriter& tags) {
        return Load(BuildMovieFile(options, tags));
    }

    RIr::MovieLoadData* Content() const { return def->GetContent(); }

    // Messages of a type (0: any) whose text contains part.
    size_t CountMessages(const std::string& part, uint32_t type = 0) const {
        size_t n = 0;
        for (const RecordingLog::Message& m : log->GetMessages()) {
            if ((type == 0 || m.type == type) && m.text.find(part) != std::string::npos)
                ++n;
        }
        return n;
    }
    bool HasMessage(const std::string& part, uint32_t type = 0) const {
        return CountMessages(part, type) != 0;
    }
    size_t CountType(uint32_t type) const {
        size_t n = 0;
        for (const RecordingLog::Message& m : log->GetMessages())
            n += m.type == type ? 1 : 0;
        return n;
    }

    Ptr<RecordingLog> log;
    Ptr<RIr::StateSetImpl> bag;
    Ptr<RIr::LoadStates> states;
    Ptr<RIr::MovieDataDef> def;
    Ptr<RIr::LoadProcess> process;
    std::vector<uint8_t> bytes;
};

// Records what a sprite body adds; frames are kept as lists (their records live in the movie's
// tag memory).
class FakeSpriteTimeline : public RIr::LoadingTimeline {
public:
    void AddFrameLabel(const String& label, RIr::LogState*) override { labels.push_back(label.ToCStr()); }
    void AddFrameTags(const RIr::FrameTagList& tags, RIr::LogState*) override { frames.push_back(tags); }

    std::vector<std::string> labels;
    std::vector<RIr::FrameTagList> frames;
};

// Counts the frames the tag loop asks it to bind.
class FakeBindProcess : public RIr::FrameBindProcess {
public:
    explicit FakeBindProcess(RIr::LoadStates* states) : FrameBindProcess(states) {}
    void Execute() override {}
    void BindNextFrame() override { boundFrames.fetch_add(1); }
    void CancelBinding() override { cancelled.store(true); }

    std::atomic<int> boundFrames{0};
    std::atomic<bool> cancelled{false};
};

// A DefineSprite loader for tests: the sprite frame loop over the load process's stream.
class TestSpriteLoader {
public:
    TestSpriteLoader() : previous_(RIr::TagLoaderTable::GetTagLoader(39)) {
        current = this;
        RIr::TagLoaderTable::Install(39, &TestSpriteLoader::Load);
    }
    ~TestSpriteLoader() {
        RIr::TagLoaderTable::Install(39, previous_);
        current = nullptr;
    }

    static void Load(RIr::LoadProcess* process, const RIr::TagInfo*) {
        RIr::SwfStream* stream = process->GetStream();
        stream->ReadU16(); // id
        stream->ReadU16(); // frame count
        FakeSpriteTimeline* sprite = &current->sprites.emplace_back();
        if (!process->EnterSprite(sprite))
            return;
        while (stream->GetPosition() < stream->GetTagEndPosition()) {
            RIr::TagInfo info;
            int32_t code = process->OpenTag(&info);
            if (code < 0)
                break;
            if (code != 1)
                process->DispatchTag(info);
            stream->CloseTag();
            if (code == 1)
                process->CommitFrameTags();
            else if (code == 0)
                break;
        }
        process->LeaveSprite();
    }

    std::deque<FakeSpriteTimeline> sprites;
    static inline TestSpriteLoader* current = nullptr;

private:
    RIr::TagLoader previous_;
};

} // namespace Test
} // namespace Rediduduv
