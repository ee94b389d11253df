// A sound loader whose worker is a thread the test starts for each batch (RunWorker) and whose
// frame step is the test's (Update), over a renderer that opens only files named "good.mp3".
// The test's thread uses it; the worker runs only inside RunWorker.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/string/String.h"
#include "rir/sound/AsyncSoundLoader.h"
#include "support/fakes/FakeSoundRenderer.h"

namespace Rediduduv {
namespace Test {

// A file sample: 2 s long, 1234 bytes.
class FileSample : public FakeSoundSample {
public:
    explicit FileSample(RIr::SoundRenderer* r) : FakeSoundSample(r, nullptr) {}
    float GetDuration() const override { return 2.0f; }
    uint32_t GetBytesTotal() const override { return 1234; }
};

// Files whose name ends in "good.mp3" open; the paths asked for are kept.
class FileSoundRenderer : public FakeSoundRenderer {
public:
    RIr::SoundSample* CreateSampleFromFile(const char* path, bool streaming) override {
        std::lock_guard<std::mutex> hold(mutex);
        asked.push_back(std::string(path) + (streaming ? " streaming" : ""));
        const std::string p(path);
        if (p.size() < 8 || p.compare(p.size() - 8, 8, "good.mp3") != 0)
            return nullptr;
        return new FileSample(this);
    }
    std::mutex mutex;
    std::vector<std::string> asked;
};

// The loader's worker is a thread the test starts for each batch; Update is the frame's.
class TestSoundLoader : public RIr::AsyncSoundLoader {
public:
    struct Load {
        RIr::SoundLoadListener* r;
        String url;
        bool streaming;
    };
    struct Play {
        RIr::SoundLoadListener* r;
        int32_t start, loops;
    };
    void QueueLoad(RIr::SoundLoadListener* r, const String& url, bool streaming) override {
        pending.push_back({r, url, streaming});
    }
    void QueuePlay(RIr::SoundLoadListener* r, int32_t start, int32_t loops) override {
        plays.push_back({r, start, loops});
    }
    void CancelRequests(RIr::SoundLoadListener* r) override {
        auto drop = [r](auto& list) {
            list.erase(std::remove_if(list.begin(), list.end(), [r](const auto& e) { return e.r == r; }),
                       list.end());
        };
        drop(pending);
        drop(finished);
        drop(plays);
    }
    void RunWorker() {
        std::vector<Load> batch;
        batch.swap(pending);
        std::thread worker([&] {
            for (const Load& l : batch)
                l.r->LoadSound(l.url, l.streaming);
        });
        worker.join();
        finished.insert(finished.end(), batch.begin(), batch.end());
    }
    void Update() {
        std::vector<Load> done;
        std::vector<Play> play;
        done.swap(finished);
        play.swap(plays);
        for (const Load& l : done)
            l.r->OnLoadFinished();
        for (const Play& p : play)
            p.r->PlayLoaded(p.start, p.loops);
    }
    std::vector<Load> pending, finished;
    std::vector<Play> plays;
};

} // namespace Test
} // namespace Rediduduv
