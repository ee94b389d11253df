// RaReroriAppBase: start-up order, movie loading and handlers, the frame (managers, movies, one
// frame in flight) and shutdown of the game application.
#include "app/game/RaReroriAppBase.h"
#include "app/game/PadMovieInput.h"

#include <cmath>
#include <string>
#include <vector>

#include "app/game/GameConstants.h"
#include "app/game/GameLog.h"
#include "app/game/MainMovieCheck.h"
#include "app/game/MovieValueCaller.h"
#include "app/render/FxRenderThread.h"
#include "app/services/AsyncEventManager.h"
#include "app/services/GameThreadProcessManager.h"
#include "app/services/SystemEventManager.h"
#include "app/services/TemporaryStorageManager.h"
#include "app/services/UpdatableManager.h"
#include "app/shell/AppImpl.h"
#include "app/shell/CommandLineConfig.h"
#include "app/shell/ShellTextInput.h"
#include "app/shell/WideText.h"
#include "as2/xml/ParserExpat.h"
#include "as3/classes/net/FileSharedObjectStorage.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/vm/machine/VM.h"
#include "bridge/NativeOverrideManager.h"
#include "bridge/audio/MixerAudioControl.h"
#include "bridge/audio/MixerAudioSystem.h"
#include "bridge/http/HTTPRequestStringGrabber.h"
#include "bridge/physics/Box2DPhysicsEngine.h"
#include "bridge/save/SaveGameManager.h"
#include "kernel/Timer.h"
#include "kernel/thread/Thread.h"
#include "media/sound/AsyncSoundLoaderImpl.h"
#include "media/sound/MixerSoundRenderer.h"
#include "media/video/VideoState.h"
#include "platform/audio/AudioMixer.h"
#include "platform/sys/SysFile.h"
#include "render/context/DisplayHandle.h"
#include "render/glyph/GlyphCacheParams.h"
#include "render/math/ToleranceParams.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/load/http/HttpTransfer.h"
#include "rir/load/queue/LoadQueue.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ParseControl.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/movie/MovieHostEvent.h"
#include "rir/movie/MovieHostStates.h"
#include "rir/script/ExternalInterface.h"
#include "rir/sound/AudioState.h"
#include "rir/state/ActionControl.h"
#include "rir/state/ImageCreatorState.h"
#include "rir/state/ImageFileHandlerRegistryState.h"

namespace Rediduduv {

namespace {

// The text fields' text input, over the window layer's calls.
ShellTextInput RaReroriAppBaseTextInput;

// The application's file opener: the player's default opener, kept apart so the application
// can tell its own from a replaced one.
class RaReroriFileOpener : public RIr::FileOpener {
public:
    explicit RaReroriFileOpener(RaReroriAppBase* app) : app_(app) {}
    RaReroriAppBase* GetApp() const { return app_; }

private:
    RaReroriAppBase* app_;
};

// The handler states a movie reaches the application through; each holds a plain pointer to it.
class RaReroriAppHandlerState : public RIr::State {
public:
    RaReroriAppHandlerState(int32_t type, RaReroriAppBase* app) : RIr::State(type), app_(app) {}
    RaReroriAppBase* GetApp() const { return app_; }

protected:
    RaReroriAppBase* app_;
};

class RaReroriFSCallback : public RaReroriAppHandlerState {
public:
    explicit RaReroriFSCallback(RaReroriAppBase* app)
        : RaReroriAppHandlerState(RIr::kStateFSCommandHandler, app) {}
    void Callback(RIr::MovieImpl* movie, const char* command, const char* args) {
        app_->OnFsCallback(movie, command, args);
    }
};

class RaReroriUserEventHandler : public RIr::UserEventHandler {
public:
    explicit RaReroriUserEventHandler(RaReroriAppBase* app) : app_(app) {}
    void HandleEvent(RIr::MovieImpl* movie, const RIr::MovieUserEvent& event) override {
        (void)movie;
        app_->OnUserEvent(event.type, event.mouseIndex, event.cursor);
    }

private:
    RaReroriAppBase* app_;
};

class RaReroriUrlNavigator : public RaReroriAppHandlerState {
public:
    explicit RaReroriUrlNavigator(RaReroriAppBase* app)
        : RaReroriAppHandlerState(RIr::kStateUrlNavigator, app) {}
    void NavigateToUrl(const char* url) {
        if (url && app_->GetImpl())
            app_->GetImpl()->OpenURL(url);
    }
};

// Script's ExternalInterface.call lands here: the bridge table answers it.
class CustomEIHandler : public RIr::ExternalInterface {
public:
    explicit CustomEIHandler(RaReroriAppBase* app) : app_(app) {}
    void HandleExternalCall(RIr::MovieImpl* movie, const char* method, const RIr::Value* args,
                            uint32_t argCount, RIr::Value* result) override {
        app_->OnExternalInterface(movie, method, args, argCount, result);
    }

private:
    RaReroriAppBase* app_;
};

// Absent frame services, one bit each, so each is logged once rather than every frame.
enum : uint32_t {
    kAppAbsentPhysics = 0x1,
    kAppAbsentBridge = 0x2,
    kAppAbsentAudio = 0x4,
};

// What every movie of the application is made with: a movie-view heap of 8 KB pages without a
// limit, the script side's defaults for its memory context.
RIr::MemoryParams AppMovieMemoryParams() {
    RIr::MemoryParams params;
    params.desc.flags = 0;
    params.desc.minAlign = 16;
    params.desc.granularity = 8192;
    params.desc.reserve = 8192;
    params.desc.threshold = ~size_t(0);
    params.desc.limit = 0;
    params.desc.heapId = 0;
    params.desc.arena = 0;
    params.heapLimitMultiplier = 0.25f;
    for (int32_t& setting : params.contextSettings)
        setting = -1;
    return params;
}

} // namespace

int64_t RaReroriAppBase::gameTimeTotal_ = 0;
std::atomic<bool> RaReroriAppBase::unloading_{false};

RaReroriAppBase::RaReroriAppBase() : directory_(String("."), String("*")), config_(Json::objectValue) {
    Ptr<RIr::State> opener = MakePtr<RIr::FileOpener>();
    Ptr<RIr::State> zlib = MakePtr<RIr::ZlibSupport>();
    loader_ = MakePtr<RIr::Loader>(opener.Get(), zlib.Get());
    unloading_.store(false);
    bridgeManager_ = std::make_unique<NativeOverrideManager>(this);
    nativeOverrides_ = bridgeManager_.get();
    movieValueCaller_ = std::make_unique<MovieValueCaller>();
    valueCaller_ = movieValueCaller_.get();
    TextInputHost::Install(&RaReroriAppBaseTextInput);
}

RaReroriAppBase::~RaReroriAppBase() {
    if (TextInputHost::Get() == &RaReroriAppBaseTextInput)
        TextInputHost::Install(nullptr);
    taskManager_ = nullptr;
    gameMovie_ = nullptr;
    pauseMovie_ = nullptr;
    mainMovie_ = nullptr;
    gameDef_ = nullptr;
    pauseDef_ = nullptr;
    mainDef_ = nullptr;
    loader_ = nullptr;
    if (soundRenderer_)
        soundRenderer_->Release();
}

Platform::RenderThread* RaReroriAppBase::CreateRenderThread(uint32_t mode) {
    return new FxRenderThread(mode);
}

void RaReroriAppBase::SetupRenderParams() {
    if (!renderThread_)
        return;
    renderThread_->PostCall(renderThread_.Get(), &Platform::RenderThread::SetGlyphCacheParams,
                            Render::GlyphCacheParams());
    renderThread_->PostCall(renderThread_.Get(), &Platform::RenderThread::SetToleranceParams,
                            Render::ToleranceParams());
}

bool RaReroriAppBase::CanDraw() {
    if (!renderThread_)
        return false;
    if (renderThread_->GetDeviceStatus() == Platform::RenderDevice::kStatusReady)
        return true;
    if (impl_ && impl_->GetFrameTime() != 0.0f)
        ThreadSleep(10);
    renderThread_->ReadDeviceStatus();
    return false;
}

void RaReroriAppBase::PostDrawFrame() {
    if (!renderThread_ || renderThread_->AreFramesEnded())
        return;
    if (!CanDraw()) {
        // Captures only, so the movies' snapshots do not pile up while the device is away.
        if (mainMovie_)
            renderThread_->PostCall(renderThread_.Get(), &Platform::RenderThread::UpdateCaptures);
        return;
    }
    // The render thread pulses the frame event as it begins a frame; waiting for the one posted
    // last keeps at most one frame queued ahead. The wait ends without a frame at a quit, so a
    // frame the driver takes long over never holds the game thread past it.
    if (frameInFlight_ && !renderThread_->IsSingleThreaded()) {
        frameInFlight_ = false;
        if (!renderThread_->WaitForFrameBegun())
            return;
    }
    frameInFlight_ = renderThread_->PostCall(renderThread_.Get(), &Platform::RenderThread::DrawFrame);
}

String RaReroriAppBase::GetTitle() const {
    return String(kDefaultTitle);
}

String RaReroriAppBase::GetLoaderMoviePath() const {
    return Platform::GetContentDirectory() + kLoaderMovieName;
}

String RaReroriAppBase::GetPauseMoviePath() const {
    return Platform::GetContentDirectory() + kPauseMovieName;
}

void RaReroriAppBase::UpdateWindowTitle() {
    if (impl_)
        impl_->SetWindowTitle(GetTitle());
}

RIr::MovieImpl* RaReroriAppBase::GetActiveMovie() const {
    if (paused_)
        return pauseMovie_.Get();
    if (gameActive_)
        return gameMovie_.Get();
    return mainMovie_.Get();
}

void RaReroriAppBase::ReadConfiguration() {
    if (configurationRead_)
        return;
    configurationRead_ = true;
    Ptr<Platform::ArgValue> value = GetArgs().GetValue("quor.config");
    std::vector<std::string> entries;
    if (value) {
        for (size_t i = 0; i < value->GetCount(); ++i) {
            String entry = value->GetString(i);
            entries.emplace_back(entry.ToCStr(), entry.GetSize());
        }
    }
    // The lines of reading the list go where the list says the log goes.
    GameLog::getInstance().holdUntilConfigured();
    if (!entries.empty())
        CommandLineConfig::init(config_, entries);
    GameLog::getInstance().configure(config_);
}

// ---- Services this build does not have yet -------------------------------------------------

void RaReroriAppBase::StartAsyncSoundLoader() {
    // The second processor where there is one, so loads keep off the game thread's.
    const uint32_t mask = GetProcessorCount() > 1 ? 2u : Thread::kNoAffinity;
    if (Media::AsyncSoundLoaderImpl::GetInstance()->Start(mask))
        GameLog::print("[App] AsyncSoundLoader started.\n");
    else
        GameLog::error("[App] AsyncSoundLoader failed to start.\n");
}

void RaReroriAppBase::InitializePhysics() {
    // Made once per process and never deleted: bridges of any application may still reach it.
    static Box2DPhysicsEngine* processEngine = nullptr;
    if (!processEngine)
        processEngine = new Box2DPhysicsEngine();
    processEngine->setDefaults();
    physicsEngine_ = processEngine;
}

void RaReroriAppBase::InitializeAudio() {
    auto system = std::make_unique<MixerAudioSystem>();
    if (system->init() != 0) {
        GameLog::error("[App] Audio system failed to start.\n");
        return;
    }
    audioSystem_ = std::move(system);
    audioSystem_->getMixer()->startOutput();
    // The sound library's own messages about a missing device were kept by the output: one line.
    if (!audioSystem_->getMixer()->outputIsDevice())
        GameLog::warning("[App] no audio device: sound is silent (%s).\n",
                         audioSystem_->getMixer()->outputFailure().c_str());
    audioControl_ = std::make_unique<MixerAudioControl>(audioSystem_->getMixer());
    SetAudioControl(audioControl_.get());
    GameLog::print("[App] Audio system started (%s output).\n",
                   audioSystem_->getMixer()->outputIsDevice() ? "device" : "null");
    Media::MixerSoundRenderer* renderer = Media::MixerSoundRenderer::Create();
    if (!renderer || !renderer->Initialize(audioSystem_->getMixer(), true, false)) {
        if (renderer)
            renderer->Release();
        GameLog::error("[App] Sound renderer failed to start.\n");
        return;
    }
    soundRenderer_ = renderer;
    loader_->SetState(RIr::kStateAudio,
                      MakePtr<RIr::AudioState>(renderer, MakePtr<RIr::SoundTagReader>().Get()).Get());
    renderer->SetMasterVolume(masterVolume_);
    renderer->Mute(mute_);
    GameLog::print("[App] Sound renderer started.\n");
}

void RaReroriAppBase::StepPhysics() {
    if (physicsEngine_) {
        physicsEngine_->step(impl_ ? impl_->GetFrameTime() : 0.0f);
    } else if (!(absentLogged_ & kAppAbsentPhysics)) {
        absentLogged_ |= kAppAbsentPhysics;
        GameLog::error("[App] No physics engine: frames run without physics steps.\n");
    }
}

IPhysicsEngine* RaReroriAppBase::getPhysicsEngine() const {
    return physicsEngine_;
}

IAudioSystem* RaReroriAppBase::getAudioSystem() const {
    return audioSystem_.get();
}

void RaReroriAppBase::UpdateBridgeObjects(float dt, RIr::MovieImpl* movie) {
    if (bridgeManager_)
        bridgeManager_->update(double(dt), movie);
}

void RaReroriAppBase::UpdateAudioSystem(float dt) {
    (void)dt;
    if (audioSystem_) {
        audioSystem_->update();
    } else if (!(absentLogged_ & kAppAbsentAudio)) {
        absentLogged_ |= kAppAbsentAudio;
        GameLog::warning("[App] No audio system: frames run without audio updates.\n");
    }
}

void RaReroriAppBase::RunDeferredPhysics() {
    if (physicsEngine_)
        physicsEngine_->processDeferred();
}

void RaReroriAppBase::UpdateAsyncSoundLoader() {
    Media::AsyncSoundLoaderImpl::GetInstance()->Update();
}

// ---- Start-up ------------------------------------------------------------------------------

void RaReroriAppBase::InitHTTPRequestGrabber() {
    HTTPRequestStringGrabber::getInstance().init();
    GameLog::print("[App] Init HTTPRequestStringGrabber.\n");
}

void RaReroriAppBase::InitSaveGameManager() {
    SaveGameManager::getInstance().init(SaveBufferSize());
    GameLog::print("[App] Init SaveGameManager.\n");
}

void RaReroriAppBase::InstallFileOpener() {
    loader_->SetState(RIr::kStateFileOpener, MakePtr<RaReroriFileOpener>(this).Get());
}

void RaReroriAppBase::InstallLoaderStates() {
    InstallFileOpener();
    // Shape definitions, drawings and scroll-rect masks get their mesh providers (and exact hit
    // tests) through this factory.
    Render::ShapeMeshProviderFactory::Install();
    loader_->SetState(RIr::kStateImageFileHandlerRegistry,
                      MakePtr<RIr::ImageFileHandlerRegistryState>(true).Get());
    // Script-3 movies run their code; trace lines reach the game log through the movie's log.
    loader_->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
    // Script shared objects are kept as files under the save folder.
    loader_->SetState(AS3::SharedObjectStorage::kStateType,
                      MakePtr<AS3::FileSharedObjectStorage>(WideText::ToUtf8(getSaveFolder())).Get());
    taskManager_ = MakePtr<RIr::TaskManagerState>(kTaskStackSize);
    loader_->SetState(RIr::kStateTaskManager, taskManager_.Get());
    OnLoaderStatesReady();
    directory_.SetSelectedFile(currentMoviePath_);
    loader_->SetState(RIr::kStateParseControl, MakePtr<RIr::ParseControl>(0).Get());
    InitializeAudio();
    GameLog::print("RaReroriAppBase::OnInit Initialize sound system\n");
    // After the sound renderer, which it hands video sound to (normal decoder priority).
    // Its character factory makes Video objects and registers Video and NetStream for script.
    Ptr<Media::VideoCharacterFactory> videoFactory = AdoptRef(Media::createVideoCharacterFactory());
    Ptr<Media::VideoState> video =
        AdoptRef(new Media::VideoState(Thread::NormalPriority, true, videoFactory.Get()));
    video->setSoundRenderer(soundRenderer_);
    loader_->SetState(RIr::kStateVideo, video.Get());
    GameLog::print("[App] Video state installed.\n");
    // One parser serves every movie: it keeps no state between parses.
    loader_->SetState(RIr::kStateXMLSupport,
                      MakePtr<RIr::XML::Support>(MakePtr<RIr::XML::ParserExpat>().Get()).Get());
}

bool RaReroriAppBase::OnInit(Platform::ViewConfig& config) {
    ReadConfiguration();

    SystemEventManager::getInstance().setFocus(true);
    GameLog::print("[App] Init SystemEventManager.\n");
    InitHTTPRequestGrabber();
    UpdatableManager::getInstance();
    GameLog::print("[App] Init UpdatableManager.\n");
    AsyncEventManager::getInstance();
    GameLog::print("[App] Init AsyncEventManager.\n");
    InitSaveGameManager();
    GameLog::print("[App] Init MessageManager.\n");
    TemporaryStorageManager::getInstance().init();
    GameLog::print("[App] Init TemporaryStorageManager.\n");
    getPlatformInformation(this);

    GameLog::print("RaReroriAppBase::OnInit\n");
    StartAsyncSoundLoader();
    InitializePhysics();
    GameLog::print("RaReroriAppBase::InitializePhysics\n");

    String launchTo = GetArgs().GetString("launchTo");
    currentMoviePath_ =
        launchTo.IsEmpty() ? GetLoaderMoviePath() : Platform::GetContentDirectory() + launchTo;
    String mainPath = currentMoviePath_;
    GameLog::print("RaReroriAppBase::OnInit load file:  %s\n", mainPath.ToCStr());
    lastFrameTime_ = Timer::MillisecondsNow();

    // A main movie that cannot be read whole ends start-up before a window opens for it, with one
    // line that says what is wrong (the player would play what frames it has of a truncated movie,
    // in an empty window).
    const std::string mainProblem = Platform::CheckMainMovieFile(mainPath.ToCStr());
    if (!mainProblem.empty()) {
        GameLog::printError("RaReroriAppBase::Failed to load the main movie '%s': %s. Start-up ends.\n",
                            mainPath.ToCStr(), mainProblem.c_str());
        StopSoundServices();
        return false;
    }

    InstallLoaderStates();

    config.flags |= Platform::ViewConfig::kPrecompileShaders | Platform::ViewConfig::kSizeValid |
                    Platform::ViewConfig::kResizable;
    String title = GetTitle();
    if (!InitGraphics(config, title.ToCStr())) {
        GameLog::error("RaReroriAppBase::Failed to create window/render thread.\n");
        StopSoundServices();
        return false;
    }
    viewWidth_ = config.width;
    viewHeight_ = config.height;
    // Stream pictures go to the device's textures: without them a NetStream has nowhere to put
    // its pictures, learns nothing of its clip and never ends.
    if (Media::VideoState* video = Media::VideoState::FromState(
            Ptr<RIr::State>(AdoptRef(loader_->GetState(RIr::kStateVideo))).Get()))
        if (renderThread_ && renderThread_->GetTextureManager())
            video->setTextureManager(renderThread_->GetTextureManager());
    loader_->GetMovieInfo(mainPath.ToCStr(), &mainInfo_);
    config.width = viewWidth_;
    config.height = viewHeight_;
    config.minWidth = 0;
    config.minHeight = 0;
    UpdateViewSize();
    if (renderThread_)
        renderThread_->SetBackgroundColor(Render::Color(0x01000000));

    // Nothing can be shown without the main movie: start-up ends here rather than run an empty
    // window.
    if (!LoadMovie(mainPath, mainDef_, mainMovie_, mainInfo_)) {
        GameLog::printError("RaReroriAppBase::Failed to load the main movie '%s': start-up ends.\n",
                            mainPath.ToCStr());
        StopAfterFailedStart();
        return false;
    }
    AddDisplayHandle(mainMovie_.Get(), 0);
    mainMovieDisplayed_ = true;
    OnMainMovieReady();
    LoadPauseMovie();
    UpdateFrameTime();
    return true;
}

void RaReroriAppBase::StopAfterFailedStart() {
    mainMovie_ = nullptr;
    mainDef_ = nullptr;
    if (taskManager_)
        taskManager_->RequestShutdown();
    StopSoundServices();
    App::OnShutdown();
}

void RaReroriAppBase::StopSoundServices() {
    Media::AsyncSoundLoaderImpl* loader = Media::AsyncSoundLoaderImpl::GetInstance();
    if (loader->IsRunning()) {
        loader->Stop();
        GameLog::print("[App] AsyncSoundLoader stopped.\n");
    }
    if (soundRenderer_ && soundRenderer_->GetMixer()) {
        // Samples and channels still held elsewhere become inert; the mixer goes next.
        soundRenderer_->Finalize();
        soundRenderer_->Initialize(nullptr, false, false);
        GameLog::print("[App] Sound renderer finalised.\n");
    }
}

namespace {

// Script reaches files (File, FileStream, loads of local bytes) only below the movie's own folder
// and the save folder.
void SetScriptFileRoots(RIr::MovieImpl* movie, const String& moviePath, const std::string& saveFolder) {
    if (!movie || movie->GetAVMVersion() != 2 || !movie->GetScriptRoot())
        return;
    AS3::VM* vm = static_cast<AS3::MovieRoot*>(movie->GetScriptRoot())->GetVM();
    if (!vm)
        return;
    const std::string path = moviePath.ToCStr();
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    vm->SetScriptFileRoots(String(folder.c_str()), String(saveFolder.c_str()));
}

} // namespace

void RaReroriAppBase::LoadPauseMovie() {
    String path = GetPauseMoviePath();
    // The pause movie is optional (a game of one movie has none): its absence is no error.
    Platform::SysFileStat present;
    if (!Platform::StatSysFile(path.ToCStr(), &present)) {
        GameLog::print("[App] No pause movie at %s: a pause shows no pause screen.\n", path.ToCStr());
        return;
    }
    if (!loader_->GetMovieInfo(path.ToCStr(), &pauseInfo_))
        return;
    Ptr<RIr::MovieDefImpl> def = loader_->CreateMovie(path.ToCStr(), 2);
    if (!def) {
        GameLog::warning("RaReroriAppBase::Failed to load pause movie.\n");
        return;
    }
    pauseDef_ = def;
    Ptr<RIr::MovieImpl> movie =
        AdoptRef(def->CreateInstance(AppMovieMemoryParams(), false, nullptr, GetRenderQueue()));
    if (!movie) {
        GameLog::warning("RaReroriAppBase::Failed to create pause instance.\n");
        return;
    }
    pauseMovie_ = movie;
    movie->AddRef();
    InstallMovieHandlers(movie.Get());
    SetScriptFileRoots(movie.Get(), path, WideText::ToUtf8(getSaveFolder()));
    movie->SetViewScaleMode(RIr::kViewScaleShowAll);
    movie->SetViewAlignment(RIr::kViewAlignCenter);
    movie->SetBackgroundAlpha(0.0f);
    CenterViewport(movie.Get());
    movie->Advance(0.0f, 0, true);
    SendFocusEvent(movie.Get());
    movie->SetMouseCursorCount(1);
    movie->SetControllerCount(1);
    movie->SetVisible(false);
    AddDisplayHandle(movie.Get(), 2);
}

void* RaReroriAppBase::GetRenderQueue() const {
    return renderThread_ ? static_cast<Render::ThreadCommandQueue*>(renderThread_.Get()) : nullptr;
}

void RaReroriAppBase::SendFocusEvent(RIr::MovieImpl* movie) {
    RIr::MovieHostEvent focus;
    focus.type = RIr::MovieHostEvent::kSetFocus;
    movie->HandleEvent(focus);
}

void RaReroriAppBase::CenterViewport(RIr::MovieImpl* movie) {
    if (!movie)
        return;
    if (impl_)
        impl_->SaveWindowPosition();
    // The size input maps window points with (the recorded one while no window exists).
    Platform::WindowSize window = GetWindowClientSize();
    RIr::Viewport viewport(window.width, window.height, (window.width - viewWidth_) / 2,
                           (window.height - viewHeight_) / 2, viewWidth_, viewHeight_, 0);
    movie->SetViewport(viewport);
}

void RaReroriAppBase::AddDisplayHandle(RIr::MovieImpl* movie, uint32_t category) {
    if (!movie || !renderThread_ || !movie->GetDisplayHandle())
        return;
    Ptr<Render::DisplayHandle> handle = movie->GetDisplayHandle();
    renderThread_->PostCall(renderThread_.Get(), &Platform::RenderThread::AddDisplayHandle, handle, category,
                            true, Ptr<Platform::RenderThread::DisplayCallback>(),
                            static_cast<Platform::Device::Window*>(nullptr));
}

// ---- Movie loading and handlers ------------------------------------------------------------

bool RaReroriAppBase::LoadMovie(const String& pathIn, Ptr<RIr::MovieDefImpl>& defSlot,
                                Ptr<RIr::MovieImpl>& movieSlot, RIr::MovieInfo& info) {
    String path = pathIn;
    cursorKind_ = Platform::SystemCursorManager::kCursorArrow;
    GetCursorManager().cursorType = int32_t(cursorKind_);
    GetCursorManager().Update(false);
    // Zoom and pan start afresh with every movie.
    renderScale_ = 1.0f;
    renderOffsetX_ = 0.0f;
    renderOffsetY_ = 0.0f;
    UpdateRenderMatrix();
    RIr::MovieInfo readInfo;
    if (!loader_->GetMovieInfo(path.ToCStr(), &readInfo, false, 0x80)) {
        GameLog::printError("Error: Failed to get info about %s\n", path.ToCStr());
        return false;
    }
    Ptr<RIr::ActionControl> actionControl = MakePtr<RIr::ActionControl>(0x14);
    // No texture manager exists yet: the creator decodes into memory images.
    if (!Ptr<RIr::State>(AdoptRef(loader_->GetState(RIr::kStateImageCreator))))
        loader_->SetState(RIr::kStateImageCreator, MakePtr<RIr::ImageCreatorState>().Get());
    Ptr<RIr::MovieDefImpl> def = loader_->CreateMovie(path.ToCStr(), 2);
    if (!def) {
        GameLog::printError("Error: Failed to create a movie from '%s'\n", path.ToCStr());
        return false;
    }
    directory_.SetSelectedFile(path);
    Ptr<RIr::MovieImpl> movie =
        AdoptRef(def->CreateInstance(AppMovieMemoryParams(), false, actionControl.Get(), GetRenderQueue()));
    if (!movie) {
        GameLog::printError("Error: Failed to create movie instance\n");
        return false;
    }
    defSlot = def;
    movieSlot = movie;
    info = readInfo;
    currentMoviePath_ = path;
    movie->SetUserData(this);
    if (GetCursorManager().enabled)
        movie->SetMouseCursorCount(1);
    movie->SetControllerCount(1);
    SetPlayerGlobals("");
    movie->AddRef();
    InstallMovieHandlers(movie.Get());
    SetScriptFileRoots(movie.Get(), path, WideText::ToUtf8(getSaveFolder()));
    SendFocusEvent(movie.Get());
    movie->SetRootRenderMode(kEdgeAAOn);
    movie->SetBackgroundAlpha(1.0f);
    suspended_ = false;
    UpdateFrameTime();
    movie->SetViewScaleMode(RIr::kViewScaleShowAll);
    movie->SetViewAlignment(RIr::kViewAlignCenter);
    UpdateViewSize();
    CenterViewport(movie.Get());
    return true;
}

void RaReroriAppBase::SetPlayerGlobals(const char* text) {
    (void)text;
    RIr::MovieImpl* movie = mainMovie_.Get();
    if (!movie)
        return;
    uint8_t version = movie->GetAVMVersion();
    if (version == 1) {
        movie->SetVariable("_global.rirPlayer", RIr::Value::Boolean(true));
    } else if (version == 2) {
        RIr::Value name;
        movie->CreateString(&name, "rediduduv.rir.Extensions");
        RIr::Value classObject;
        movie->Invoke("flash.utils.getDefinitionByName", &classObject, &name, 1);
    }
}

void RaReroriAppBase::InstallMovieHandlers(RIr::MovieImpl* movie) {
    if (!movie)
        return;
    movie->SetState(RIr::kStateFSCommandHandler, MakePtr<RaReroriFSCallback>(this).Get());
    movie->SetState(RIr::kStateUserEventHandler, MakePtr<RaReroriUserEventHandler>(this).Get());
    movie->SetState(RIr::kStateUrlNavigator, MakePtr<RaReroriUrlNavigator>(this).Get());
    movie->SetState(RIr::kStateExternalInterface, MakePtr<CustomEIHandler>(this).Get());
    movie->Release();
}

// ---- Frame ---------------------------------------------------------------------------------

void RaReroriAppBase::UpdateFrameTime() {
    if (!impl_)
        return;
    if (!suspended_) {
        impl_->SaveWindowPosition();
        Platform::ViewConfig stored;
        impl_->GetViewConfig(&stored);
        if (stored.flags & Platform::ViewConfig::kVSync) {
            impl_->SetFrameTime(0.0f);
            return;
        }
    }
    float rate = GetMainFrameRate();
    // A frame rate of 0 (or garbage) from a movie header must not stop or flood the loop.
    float frameTime = (std::isfinite(rate) && rate > 0.0f) ? 1.0f / rate : float(1.0 / 30.0);
    impl_->SetFrameTime(frameTime);
}

void RaReroriAppBase::AdvanceMovie(RIr::MovieImpl* movie, float dt) {
    if (movie)
        movie->Advance(dt, 0, true);
}

bool RaReroriAppBase::Advance(float dt) {
    if (unloading_.load()) {
        AdvanceMovie(mainMovie_.Get(), dt);
        return !(mainMovie_ && mainMovie_->IsExitRequested());
    }
    StepPhysics();
    Ptr<RIr::MovieImpl> active = GetActiveMovie();
    UpdatableManager::getInstance().update(dt);
    UpdateBridgeObjects(dt, active.Get());
    AsyncEventManager::getInstance().dispatch();
    GameThreadProcessManager::getInstance().runAll();
    UpdateAudioSystem(dt);
    ForwardPads();
    // A missing active movie (no main movie loaded) skips the movie steps; managers still run.
    AdvanceMovie(active.Get(), dt);
    RunDeferredPhysics();
    if (gameLoaded_ && !gameActive_)
        AdvanceMovie(gameMovie_.Get(), dt);
    if (pauseMovie_ && !pauseScreenRegistered_)
        AdvanceMovie(pauseMovie_.Get(), dt);
    if (reAdvanceRequested_) {
        reAdvanceRequested_ = false;
        RIr::MovieImpl* again = gameActive_ ? gameMovie_.Get() : mainMovie_.Get();
        UpdateBridgeObjects(dt, again);
        AdvanceMovie(again, dt);
    }
    UpdateAsyncSoundLoader();
    return !(active && active->IsExitRequested());
}

void RaReroriAppBase::OnUpdateFrame(bool) {
    ProcessScreenRequests();
    uint64_t now = Timer::MillisecondsNow();
    if (now < lastFrameTime_)
        lastFrameTime_ = now;
    uint64_t elapsed = now - lastFrameTime_;
    if (!paused_ && !suspended_)
        gameTimeTotal_ += int64_t(elapsed);
    if (!Advance(float(elapsed) / 1000.0f)) {
        Shutdown();
        return;
    }
    lastFrameTime_ = now;
    UpdateWindowBackground();
    PostDrawFrame();
    if (launchRequested_ && !gameLoaded_)
        ProcessLaunch();
}

void RaReroriAppBase::UpdateWindowBackground() {
    RIr::MovieImpl* shown = gameActive_ && gameMovie_ ? gameMovie_.Get() : mainMovie_.Get();
    if (!renderThread_ || !shown)
        return;
    const uint32_t colour = shown->GetBackgroundColor() | 0xFF000000u;
    if (colour == windowBackground_)
        return;
    windowBackground_ = colour;
    renderThread_->SetBackgroundColor(Render::Color(colour));
}

void RaReroriAppBase::OnFocus(bool gained, uint8_t modifiers) {
    ForwardFocus(gained, modifiers);
}

void RaReroriAppBase::OnSuspend() {
    SuspendGame();
}

void RaReroriAppBase::OnResume() {
    ResumeGame();
}

// ---- Shutdown ------------------------------------------------------------------------------

void RaReroriAppBase::OnQuitRequested() {
    RIr::HttpTransferCancelAll(true);
    // Loads still to be started or delivered are dropped: a frame full of them ends at once.
    RIr::LoadQueue::StopAll();
    App::OnQuitRequested();
}

void RaReroriAppBase::OnShutdown() {
    // A game still being released on its worker must finish before the player goes down.
    for (int waited = 0; IsUnloading() && waited < 5000; ++waited)
        ThreadSleep(1);
    if (IsUnloading())
        GameLog::print("[App] The previous game is still being released at shutdown.\n");
    mainMovie_ = nullptr;
    mainDef_ = nullptr;
    pauseMovie_ = nullptr;
    pauseDef_ = nullptr;
    gameMovie_ = nullptr;
    gameDef_ = nullptr;
    mainMovieDisplayed_ = false;
    // The device's textures go with the render thread.
    if (loader_)
        if (Media::VideoState* video = Media::VideoState::FromState(
                Ptr<RIr::State>(AdoptRef(loader_->GetState(RIr::kStateVideo))).Get()))
            video->setTextureManager(nullptr);
    if (taskManager_)
        taskManager_->RequestShutdown();
    StopSoundServices();
    if (audioSystem_) {
        SetAudioControl(nullptr);
        audioControl_.reset();
        audioSystem_.reset();
        GameLog::print("[App] Audio system shut down.\n");
    } else {
        GameLog::print("[App] Audio system is absent, nothing to shut down.\n");
    }
    // The last changes of the save reach the disk; requests still out are dropped.
    SaveGameManager::getInstance().shutdown();
    GameLog::print("[App] SaveGameManager shut down.\n");
    HTTPRequestStringGrabber::getInstance().shutdown();
    GameLog::print("[App] HTTPRequestStringGrabber shut down.\n");
    App::OnShutdown();
}

} // namespace Rediduduv
