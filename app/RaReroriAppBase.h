// The game's application: reads its configuration and starts its log, opens the window,
// keeps the frame time and game time, and advances the game once per frame. The movies,
// managers, audio, physics and renderer join its start-up, frame and shutdown as they arrive.
// Game thread only.
#pragma once

#include <cstdint>

#include <json/value.h>

#include "app/App.h"
#include "app/DirectoryImpl.h"
#include "kernel/String.h"

namespace Rediduduv {

class RaReroriAppBase : public Platform::App {
public:
    RaReroriAppBase();
    ~RaReroriAppBase() override;

    // Configuration and log, system information, then the window; false when the window
    // cannot be made.
    bool OnInit(Platform::ViewConfig& config) override;
    // Measures the frame, keeps the game time and advances; a quit request ends the loop.
    void OnUpdateFrame(bool needRepaint) override;
    void OnShutdown() override;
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
    // One frame of game work for dt seconds; false when the game asked to quit.
    virtual bool Advance(float dt);
    // The loop's frame interval: 0 with vertical synchronisation, else one frame of the main
    // movie (1/30 s without one, or when its frame rate is not a positive finite number).
    virtual void UpdateFrameTime();
    // Hook for derived applications once the loader's states exist.
    virtual void OnLoaderStatesReady() {}

    bool isPaused() const { return paused_; }
    // A copy of the "quor.config" values.
    Json::Value getCommandLineConfig() const { return config_; }
    const String& GetCurrentMoviePath() const { return currentMoviePath_; }
    Platform::DirectoryImpl& GetDirectory() { return directory_; }
    // The main movie's frame rate; 0 while there is none.
    float GetMainFrameRate() const { return mainFrameRate_; }

    // Milliseconds of game time: frame time summed while neither paused nor suspended.
    static int64_t GetGameTimeTotal() { return gameTimeTotal_; }

    static constexpr const char* kLoaderMovieName = "KeloLoader.swf";
    static constexpr const char* kPauseMovieName = "PauseDialog.swf";

protected:
    // Reads "quor.config" into the configuration and configures the game log from it.
    void ReadConfiguration();
    // Hands this frame to the render thread: at most one frame in flight.
    void PostDrawFrame();

    Json::Value config_;
    Platform::DirectoryImpl directory_;
    String currentMoviePath_;
    float mainFrameRate_ = 0.0f;
    int32_t viewWidth_ = 0;
    int32_t viewHeight_ = 0;
    bool scaleToWindow_ = true;
    bool keepAspect_ = true;
    float masterVolume_ = 1.0f;
    bool mute_ = false;
    bool suspended_ = false;
    bool paused_ = false;
    bool frameInFlight_ = false; // a draw was posted and the render thread has not begun it
    uint64_t lastFrameTime_ = 0; // milliseconds, widened from the 32-bit clock
    uint64_t suspendStart_ = 0;

    static int64_t gameTimeTotal_;
};

} // namespace Rediduduv
