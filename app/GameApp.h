// The application class of this program: the game application with the store start-up
// before its own and the player's log routed into the game log. Game thread only.
#pragma once

#include "app/RaReroriAppBase.h"

namespace Rediduduv {

class GameApp : public RaReroriAppBase {
public:
    GameApp() = default;
    ~GameApp() override = default;

    bool OnInit(Platform::ViewConfig& config) override;
    void OnShutdown() override;
};

} // namespace Rediduduv
