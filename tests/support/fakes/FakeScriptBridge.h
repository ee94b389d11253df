// FakeScriptBridge: stand-ins for what the application's script-bridge entry reaches: a bridge
// manager, calls on held script values, the audio master group, and an application with movies
// made from the fake script root and its frame state open to the test.
#pragma once

#include <string>
#include <vector>

#include "app/game/RaReroriAppBase.h"
#include "app/game/ScriptBridgeServices.h"
#include "support/fakes/FakeMovieDef.h"
#include "support/fakes/FakeMovieRoot.h"

namespace Rediduduv {
namespace Test {

class FakeNativeOverrideFactory : public NativeOverrideFactory {
public:
    void createOverride(const RIr::Value& className, RIr::MovieImpl* movie,
                        const RIr::Value& object) override {
        classNames.push_back(className);
        objects.push_back(object);
        movies.push_back(movie);
    }
    std::vector<RIr::Value> classNames;
    std::vector<RIr::Value> objects;
    std::vector<RIr::MovieImpl*> movies;
};

class FakeScriptValueCaller : public ScriptValueCaller {
public:
    struct Call {
        RIr::MovieImpl* movie;
        uint64_t target;    // payload of the object or function
        std::string method; // empty for a function call
        std::vector<RIr::Value> args;
        bool displayObject;
    };
    bool invokeMethod(RIr::MovieImpl* movie, const RIr::Value& object, const char* method,
                      const RIr::Value* args, uint32_t argCount, bool isDisplayObject) override {
        calls.push_back({movie, object.GetPayload(), method, {args, args + argCount}, isDisplayObject});
        return true;
    }
    bool callFunction(RIr::MovieImpl* movie, const RIr::Value& function, const RIr::Value* args,
                      uint32_t argCount) override {
        calls.push_back({movie, function.GetPayload(), "", {args, args + argCount}, false});
        return true;
    }
    std::vector<Call> calls;
};

// A master group of channelCount channels whose delays and clocks follow the channel index.
class FakeAudioControl : public AppAudioControl {
public:
    bool hasMasterGroup() override { return groupExists; }
    void setMasterGroupPaused(bool p) override { paused = p; }
    int32_t getMasterGroupChannelCount() override { return channelCount; }
    bool getChannelDelay(int32_t channel, uint64_t* start, uint64_t* end) override {
        ++delayReads;
        *start = uint64_t(channel) * 10;
        *end = uint64_t(channel) * 10 + 5;
        return true;
    }
    uint64_t getChannelDSPClock(int32_t) override { return 1000; }
    void setChannelDelay(int32_t channel, uint64_t start, uint64_t end, bool stop) override {
        delaysSet.push_back({channel, start, end, stop});
    }
    void setMasterVolume(float v) override { volume = v; }

    struct DelaySet {
        int32_t channel;
        uint64_t start, end;
        bool stop;
    };
    bool groupExists = true;
    bool paused = false;
    int32_t channelCount = 2;
    int delayReads = 0;
    std::vector<DelaySet> delaysSet;
    float volume = -1.0f;
};

// The application without a window; movies come from the fake script root, and loads of game
// movies are recorded instead of read from disk.
class FakeBridgeApp : public RaReroriAppBase {
public:
    static Ptr<RIr::MovieImpl> MakeMovie() {
        Ptr<FakeMovieDef> def = MakePtr<FakeMovieDef>(8.0f, 640, 480);
        Ptr<RIr::MovieImpl> movie = MakeFakeRootMovie(def);
        movie->SetViewport(RIr::Viewport(640, 480, 0, 0, 640, 480, 0));
        return movie;
    }
    FakeBridgeApp() {
        mainMovie_ = MakeMovie();
        pauseMovie_ = MakeMovie();
        mainInfo_.width = 640;
        mainInfo_.height = 480;
        viewWidth_ = 640;
        viewHeight_ = 480;
        windowSize_ = Platform::WindowSize{640, 480};
        SetNativeOverrideFactory(&overrides);
        SetScriptValueCaller(&caller);
        SetAudioControl(&audio);
    }
    ~FakeBridgeApp() override { unloading_.store(false); }

    bool LoadMovie(const String& path, Ptr<RIr::MovieDefImpl>& defSlot, Ptr<RIr::MovieImpl>& movieSlot,
                   RIr::MovieInfo& info) override {
        (void)defSlot, (void)info;
        loads.emplace_back(path.ToCStr());
        movieSlot = MakeMovie();
        return true;
    }
    bool StartUnloadThread(std::function<void()>& work) override {
        ++unloadStarts;
        return failUnloadThread ? false : RaReroriAppBase::StartUnloadThread(work);
    }

    // Frame state, as the frame would leave it.
    void SetPaused(bool p) { paused_ = p; }
    void SetGame(bool loaded, bool active) {
        if (!gameMovie_)
            gameMovie_ = MakeMovie();
        gameLoaded_ = loaded;
        gameActive_ = active;
    }
    void SetWindowSize(int32_t w, int32_t h) { windowSize_ = Platform::WindowSize{w, h}; }
    void SetMovieSize(int32_t w, int32_t h) {
        mainInfo_.width = w;
        mainInfo_.height = h;
    }
    void SetViewOptions(bool scaleToWindow, bool keepAspect) {
        scaleToWindow_ = scaleToWindow;
        keepAspect_ = keepAspect;
    }
    void SetRenderScale(float s) { renderScale_ = s; }
    // A movie made elsewhere (a loaded one) becomes the main movie, with the application's
    // handlers installed as loading installs them.
    void UseMainMovie(RIr::MovieImpl* movie, int32_t width, int32_t height) {
        mainMovie_ = movie;
        mainInfo_.width = width;
        mainInfo_.height = height;
        movie->AddRef(); // the installation lets go of the reference loading holds
        InstallMovieHandlers(movie);
    }
    static void SetUnloading(bool on) { unloading_.store(on); }
    bool IsSuspended() const { return suspended_; }
    uint64_t GetLastFrameTime() const { return lastFrameTime_; }
    float GetMasterVolume() const { return masterVolume_; }
    const RIr::Value& GetPauseRequester() const { return pauseRequester_; }
    static uint64_t GetRecordedDelayStart(uint32_t i) { return channelDelayStart_[i]; }

    FakeNativeOverrideFactory overrides;
    FakeScriptValueCaller caller;
    FakeAudioControl audio;
    std::vector<std::string> loads;
    int unloadStarts = 0;
    bool failUnloadThread = false;
};

// Host values for the calls: strings point at static text, objects are managed fake ids.
inline RIr::Value FakeStringValue(const char* text) {
    RIr::Value v;
    v.SetPlain(RIr::Value::kString, uint64_t(uintptr_t(text)));
    return v;
}

inline RIr::Value FakeObjectValue(RIr::MovieImpl* movie, uint64_t id, uint32_t type = RIr::Value::kObject) {
    RIr::Value v;
    v.SetManaged(type, id, 0, movie->GetObjectInterface());
    return v;
}

} // namespace Test
} // namespace Rediduduv
