// The game's application: starts the engine managers, the loader and its states, the window and
// the movies in a fixed order, advances managers and movies once per frame with at most one frame
// in flight on the render thread, and stops everything in order. Services that do not exist in
// this build (physics, audio, video, bridge objects, HTTP, saves) are named steps that log their
// absence; script-3 movies run their code through the script support. Game thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <json/value.h>

#include "app/shell/App.h"
#include "app/shell/DirectoryImpl.h"
#include "app/game/ScriptBridgeServices.h"
#include "app/shell/WindowPoint.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "rir/state/TaskManagerState.h"
#include "rir/load/Loader.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
class PadMovieInput;
namespace Platform {
class PadSource;
}
class MixerAudioSystem;
class MixerAudioControl;
class NativeOverrideManager;
class MovieValueCaller;
class IAudioSystem;
class IPhysicsEngine;
class Box2DPhysicsEngine;
namespace Media {
class MixerSoundRenderer;
}

class RaReroriAppBase : public Platform::App {
public:
    RaReroriAppBase();
    ~RaReroriAppBase() override;

    // Configuration and log, managers, loader states, the window, then the main and pause
    // movies; false only when the window and render thread cannot be made.
    bool OnInit(Platform::ViewConfig& config) override;
    // Measures the frame, keeps the game time, advances and posts one frame to draw; a quit
    // request ends the loop.
    void OnUpdateFrame(bool needRepaint) override;
    // Releases the movies (main, pause, game), stops the task manager and the render thread.
    void OnShutdown() override;
    // Also fails the loader's HTTP transfers, so a start-up fetch from a slow server ends.
    void OnQuitRequested() override;
    void OnFocus(bool gained, uint8_t modifiers) override;
    void OnSuspend() override;
    void OnResume() override;

    // The game's render thread (FxRenderThread) and its start-up parameters: the glyph cache
    // and tessellation defaults, posted once the thread exists.
    Platform::RenderThread* CreateRenderThread(uint32_t mode) override;
    void SetupRenderParams() override;
    // Whether the render thread can draw this frame; when not, the device status is read again
    // (after a short pause while frames are paced).
    virtual bool CanDraw();

    virtual String GetTitle() const;
    virtual String GetLoaderMoviePath() const;
    virtual String GetPauseMoviePath() const;
    virtual void UpdateWindowTitle();
    // Tells the main movie's script that it runs in this player (the text is not used).
    virtual void SetPlayerGlobals(const char* text);
    // One frame of game work for dt seconds; false when the active movie asked to quit.
    virtual bool Advance(float dt);
    // Loads path as a full-window movie into the given slots; false (logged) leaves the slots.
    virtual bool LoadMovie(const String& path, Ptr<RIr::MovieDefImpl>& defSlot,
                           Ptr<RIr::MovieImpl>& movieSlot, RIr::MovieInfo& info);
    // The loop's frame interval: 0 with vertical synchronisation, else one frame of the main
    // movie (1/30 s without one, or when its frame rate is not a positive finite number).
    virtual void UpdateFrameTime();
    // The fscommand, user-event, URL and external-interface states, installed on movie.
    virtual void InstallMovieHandlers(RIr::MovieImpl* movie);
    // The application's file opener (type 12) on the loader.
    virtual void InstallFileOpener();
    // Hook for derived applications once the loader's states exist.
    virtual void OnLoaderStatesReady() {}
    // Hook once the main movie is loaded and shown: nothing after it can fail the start.
    virtual void OnMainMovieReady() {}
    // fscommand from a movie's script; nothing to do here.
    virtual bool OnFsCommand(RIr::MovieImpl* movie, const char* command, const char* args) {
        (void)movie, (void)command, (void)args;
        return true;
    }

    // ---- Input and view forwarding (RaReroriAppBaseInput.cpp) ----
    void OnKey(uint32_t controllerIndex, uint32_t keyCode, uint32_t character, bool down,
               uint8_t modifiers) override;
    void OnMouseButton(uint32_t mouseIndex, uint32_t button, bool down, const Platform::WindowPoint& position,
                       uint8_t modifiers) override;
    void OnMouseMove(uint32_t mouseIndex, const Platform::WindowPoint& position, uint8_t modifiers) override;
    void OnMouseWheel(uint32_t mouseIndex, float delta, const Platform::WindowPoint& position,
                      uint8_t modifiers) override;
    void OnSize(const Platform::WindowSize& size) override;
    void OnSizeMove(bool entering) override;
    // Screenshot of the next drawn frame; false without a render thread.
    bool SaveScreenshot(const char* path) override;
    // Composition messages go to the input movie's focused text field.
    bool OnMessage(const Platform::WindowMessage& message, SDL_Window* window, bool queued) override;
    // OnKey without the F11 rule; key code 0 is ignored.
    virtual void InjectKey(uint32_t controllerIndex, uint32_t keyCode, uint32_t character, bool down,
                           uint8_t modifiers);
    virtual void UpdateViewSize();
    virtual void ToggleFullScreen();
    // User events 21-25 (mouse shown/hidden, cursor, keep aspect); true for those five types.
    virtual bool OnUserEvent(uint32_t eventType, uint32_t mouseIndex, int32_t playerCursor);
    // What OnFocus, OnSuspend and OnResume do for the movies.
    void ForwardFocus(bool gained, uint8_t modifiers);
    // The pads' changes since the last call to the input movie (each frame, before the advance);
    // the pad reader is made on the first call over source (null: the process pad source).
    void ForwardPads(Platform::PadSource* source = nullptr);
    void SuspendGame();
    void ResumeGame();
    // Posts scale and offset to the render thread as its user matrix.
    void UpdateRenderMatrix();
    void CenterAllViewports();
    // A window point in the active movie's view coordinates (view centring, zoom and pan undone).
    void WindowToMovie(const Platform::WindowPoint& point, float* x, float* y) const;
    // The movie input goes to; keys go to the main movie while a game is unloading.
    RIr::MovieImpl* GetInputMovie(bool forKeys) const;
    float GetRenderScale() const { return renderScale_; }
    float GetRenderOffsetX() const { return renderOffsetX_; }
    float GetRenderOffsetY() const { return renderOffsetY_; }
    uint32_t GetDragMode() const { return dragMode_; }
    int32_t GetViewWidth() const { return viewWidth_; }
    int32_t GetViewHeight() const { return viewHeight_; }

    // ---- Script bridge entry and screens (RaReroriAppBaseBridge.cpp) ----
    // One external-interface call of a movie's script. False for an unknown name or arguments of
    // the wrong count or kinds (logged; result, when given, becomes false).
    bool OnExternalInterface(RIr::MovieImpl* movie, const char* method, const RIr::Value* args,
                             uint32_t argCount, RIr::Value* result = nullptr);
    // fscommand: logged to the movie's log, then OnFsCommand.
    void OnFsCallback(RIr::MovieImpl* movie, const char* command, const char* args);
    void SetNativeOverrideFactory(NativeOverrideFactory* factory) { nativeOverrides_ = factory; }
    // The application's own bridge manager (installed as the factory at construction).
    NativeOverrideManager* GetBridgeManager() const { return bridgeManager_.get(); }
    // The audio system the audio bridges use; null before start-up made it or after shutdown.
    IAudioSystem* getAudioSystem() const;
    // The process-wide physics engine the physics bridges use; null before start-up made it.
    IPhysicsEngine* getPhysicsEngine() const;
    void SetScriptValueCaller(ScriptValueCaller* caller) { valueCaller_ = caller; }
    void SetAudioControl(AppAudioControl* audio) { audio_ = audio; }
    // Frame start: show the game after "hideLoader", or bring the loader back for a new launch.
    void ProcessScreenRequests();
    // Frame end while a launch is requested: unload the old game, then load the new one.
    void ProcessLaunch();
    void ShowGame(bool show);
    void PauseAudio(bool pause);
    bool isGameActive() const { return gameActive_; }
    bool isGameLoaded() const { return gameLoaded_; }
    bool isLaunchRequested() const { return launchRequested_; }
    bool isHideLoaderRequested() const { return hideLoaderRequested_; }
    bool isAudioPaused() const { return audioPaused_; }
    const String& GetGamePath() const { return gamePath_; }
    const std::string& GetGameName() const { return gameName_; }
    bool GetLaunchFlag() const { return launchFlag_; }
    const RIr::Value& GetPauseScreen() const { return pauseScreen_; }
    const RIr::Value& GetLoaderScreen() const { return loaderScreen_; }
    const RIr::Value& GetGameScreen() const { return gameScreen_; }
    static constexpr uint32_t kMaxRecordedChannels = 32;
    static uint32_t GetRecordedChannelCount() { return channelCount_; }

    bool isPaused() const { return paused_; }
    // A copy of the "quor.config" values.
    Json::Value getCommandLineConfig() const { return config_; }
    const String& GetCurrentMoviePath() const { return currentMoviePath_; }
    Platform::DirectoryImpl& GetDirectory() { return directory_; }
    RIr::Loader* GetLoader() const { return loader_.Get(); }
    RIr::MovieImpl* GetMainMovie() const { return mainMovie_.Get(); }
    RIr::MovieImpl* GetPauseMovie() const { return pauseMovie_.Get(); }
    RIr::MovieImpl* GetGameMovie() const { return gameMovie_.Get(); }
    // The pause movie while paused, else the game movie while shown, else the main movie.
    RIr::MovieImpl* GetActiveMovie() const;
    RIr::TaskManagerState* GetTaskManager() const { return taskManager_.Get(); }
    // The main movie's frame rate; 0 while there is none.
    float GetMainFrameRate() const { return mainMovie_ ? mainInfo_.frameRate : 0.0f; }

    // Milliseconds of game time: frame time summed while neither paused nor suspended.
    static int64_t GetGameTimeTotal() { return gameTimeTotal_; }
    // True while a finished game movie is released on its worker thread.
    static bool IsUnloading() { return unloading_.load(); }

    static constexpr const char* kLoaderMovieName = "KeloLoader.swf";
    static constexpr const char* kPauseMovieName = "PauseDialog.swf";
    // Stack of the loader's task threads.
    static constexpr size_t kTaskStackSize = 0x20000;
    // Root edge anti-aliasing mode of every full-window movie ("EDGEAA_ON").
    static constexpr uint32_t kEdgeAAOn = 4;

protected:
    // Reads "quor.config" into the configuration and configures the game log from it; once.
    void ReadConfiguration();
    // Hands this frame to the render thread: at most one frame in flight.
    void PostDrawFrame();
    // The window outside the shown movie's viewport (the bars beside or above it) takes that
    // movie's background colour, opaque.
    void UpdateWindowBackground();
    // The loader states of start-up, in their order.
    void InstallLoaderStates();
    // Loads the pause movie when its file is there; every failure leaves it null.
    void LoadPauseMovie();
    // Centres the movie's viewport in the window's client area.
    void CenterViewport(RIr::MovieImpl* movie);
    // Ends a start-up whose main movie could not be loaded: the loader's tasks and the render
    // thread stop as at shutdown.
    void StopAfterFailedStart();
    // What movie instances get as their render command queue; null without a render thread.
    void* GetRenderQueue() const;
    // The host's focus event (no lock keys).
    void SendFocusEvent(RIr::MovieImpl* movie);
    // Adds the movie's display handle to the render thread's display list.
    void AddDisplayHandle(RIr::MovieImpl* movie, uint32_t category);
    void AdvanceMovie(RIr::MovieImpl* movie, float dt);

    // Services that this build does not have: each is a step of start-up or of the frame that
    // logs (once) that it is absent.
    void InitHTTPRequestGrabber();
    void InitSaveGameManager();
    void StartAsyncSoundLoader();
    void InitializePhysics();
    void InitializeAudio();
    void StepPhysics();
    void UpdateBridgeObjects(float dt, RIr::MovieImpl* movie);
    void UpdateAudioSystem(float dt);
    void RunDeferredPhysics();
    void UpdateAsyncSoundLoader();

    Ptr<RIr::Loader> loader_;
    RIr::MovieInfo mainInfo_;
    RIr::MovieInfo pauseInfo_;
    RIr::MovieInfo gameInfo_;
    Ptr<RIr::MovieDefImpl> mainDef_;
    Ptr<RIr::MovieDefImpl> pauseDef_;
    Ptr<RIr::MovieDefImpl> gameDef_;
    Ptr<RIr::MovieImpl> mainMovie_;
    Ptr<RIr::MovieImpl> pauseMovie_;
    Ptr<RIr::MovieImpl> gameMovie_;
    int32_t viewWidth_ = 0;
    int32_t viewHeight_ = 0;
    bool scaleToWindow_ = true;
    bool keepAspect_ = true;
    float masterVolume_ = 1.0f;
    bool mute_ = false;
    bool suspended_ = false;
    uint32_t cursorKind_ = 1;
    Platform::DirectoryImpl directory_;
    String currentMoviePath_;
    Ptr<RIr::TaskManagerState> taskManager_;
    uint64_t lastFrameTime_ = 0; // milliseconds, widened from the 32-bit clock
    uint64_t suspendStart_ = 0;
    bool frameInFlight_ = false; // a draw was posted and its beginning not waited for
    bool pauseScreenRegistered_ = false;
    bool launchRequested_ = false;
    bool hideLoaderRequested_ = false;
    bool gameActive_ = false;
    bool gameLoaded_ = false;
    bool mainMovieDisplayed_ = false;
    bool reAdvanceRequested_ = false;
    bool paused_ = false;
    uint32_t absentLogged_ = 0;              // one bit per absent frame service, logged once
    uint32_t windowBackground_ = 0x01000000; // the colour last given to the render thread
    bool configurationRead_ = false;
    Json::Value config_;

    static int64_t gameTimeTotal_;
    static std::atomic<bool> unloading_;

    // Input and view forwarding.
    void SendMouseEvent(uint32_t type, uint32_t mouseIndex, const Platform::WindowPoint& position,
                        uint32_t button, int32_t wheelDelta);
    void SendKeyEvent(RIr::MovieImpl* movie, uint32_t controllerIndex, uint32_t keyCode, uint32_t character,
                      bool down, uint8_t modifiers);
    void FinishSizeMove();
    Platform::WindowSize GetWindowClientSize() const;
    float renderScale_ = 1.0f;
    float renderOffsetX_ = 0.0f;
    float renderOffsetY_ = 0.0f;
    float zoomStartScale_ = 1.0f;
    float zoomStartOffsetX_ = 0.0f;
    float zoomStartOffsetY_ = 0.0f;
    Platform::WindowPoint pressPosition_;
    Platform::WindowPoint lastMousePosition_;
    uint32_t dragMode_ = 0; // 0 none, 1 zoom, 2 pan
    Platform::WindowSize windowSize_;
    bool inSizeMove_ = false;
    std::unique_ptr<PadMovieInput> padInput_;

    // Script bridge entry and screens.
    void PauseFromScript(const RIr::Value* args, uint32_t argCount);
    void EndPause(const RIr::Value* decision, bool sendFocus);
    void RequestLaunch(const RIr::Value* args);
    void SetupGameScreen(const RIr::Value* args, uint32_t argCount);
    void ResetLoader();
    void StartGameUnload();
    // Runs work on a detached thread; false (logged) when no thread could be started, work untouched.
    virtual bool StartUnloadThread(std::function<void()>& work);
    void InvokeScreen(RIr::MovieImpl* movie, const RIr::Value& screen, const char* method,
                      const RIr::Value* args, uint32_t argCount);
    RIr::Value pauseScreen_;
    RIr::Value pauseRequester_;
    RIr::Value loaderScreen_;
    RIr::Value gameScreen_;
    String gamePath_;
    std::string gameName_;
    bool launchFlag_ = false;
    bool audioPaused_ = false;
    NativeOverrideFactory* nativeOverrides_ = nullptr;
    // Goes after the movies (the destructor releases them first).
    std::unique_ptr<NativeOverrideManager> bridgeManager_;
    ScriptValueCaller* valueCaller_ = nullptr;
    // The application's own value caller (installed at construction).
    std::unique_ptr<MovieValueCaller> movieValueCaller_;
    AppAudioControl* audio_ = nullptr;
    // The audio system and the control over its mixer, made at start-up, deleted at shutdown.
    std::unique_ptr<MixerAudioSystem> audioSystem_;
    std::unique_ptr<MixerAudioControl> audioControl_;
    // The process-wide physics engine (it outlives every application), kept from start-up.
    Box2DPhysicsEngine* physicsEngine_ = nullptr;
    // The player's sound renderer over the audio system's mixer (one reference): finalised at
    // shutdown before the audio system goes, released with the application.
    Media::MixerSoundRenderer* soundRenderer_ = nullptr;
    // Stops the sound loader's worker and finalises the renderer (shutdown and failed start-ups:
    // the kernel waits for every thread at exit).
    void StopSoundServices();
    // Process-wide: the master group's channel delay windows recorded at a pause.
    static uint32_t channelCount_;
    static uint64_t channelDelayStart_[kMaxRecordedChannels];
    static uint64_t channelDelayEnd_[kMaxRecordedChannels];
};

} // namespace Rediduduv
