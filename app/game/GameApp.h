// The application class of this program: the game application with the store started before
// its own start-up, the player's tag loaders installed and the player's log routed into the game
// log. Game thread only.
#pragma once

#include <cstdint>

#include "app/game/RaReroriAppBase.h"
#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"

namespace Rediduduv {

class GameApp : public RaReroriAppBase {
public:
    GameApp() = default;
    ~GameApp() override = default;

    // False (logged) when the store does not start; then no window is made.
    bool OnInit(Platform::ViewConfig& config) override;
    void OnShutdown() override;
    // Counts the frames, for the shutdown log line.
    void OnUpdateFrame(bool needRepaint) override;
    // Routes the player's log into the game log before the first movie loads.
    void OnLoaderStatesReady() override;
    // Ends the start-up errors' way to the standard error: the optional pause movie's are log
    // lines.
    void OnMainMovieReady() override;

    uint64_t GetFrameCount() const { return frameCount_; }

private:
    // From here on the player's errors are log lines only.
    void EndStartErrors();

    uint64_t frameCount_ = 0;
    Ptr<Log> playerLog_;
};

} // namespace Rediduduv
