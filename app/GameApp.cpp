// GameApp: the store manager and the player's log state join OnInit when they exist.
#include "app/GameApp.h"

namespace Rediduduv {

bool GameApp::OnInit(Platform::ViewConfig& config) {
    return RaReroriAppBase::OnInit(config);
}

void GameApp::OnShutdown() {
    RaReroriAppBase::OnShutdown();
}

} // namespace Rediduduv
