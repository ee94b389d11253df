// Host entry point: starts the player system (kernel and global heap), creates the game
// application and runs it, then destroys it and stops the player system. The exit code is 1
// when option handling or start-up failed, so scripts and tests can tell a failed start.
#include "app/game/GameApp.h"
#include "app/game/GameLog.h"
#include "kernel/Kernel.h"
#include "rir/PlayerSystem.h"

namespace {

int HostPlatformMain(int argc, const char* const* argv) {
    Rediduduv::RIr::PlayerSystemStart(nullptr);
    Rediduduv::GameApp* app = new Rediduduv::GameApp();
    int result = app ? app->AppMain(argc, argv) : Rediduduv::Platform::AppBase::kResultArgsFailed;
    Rediduduv::GameLog::print("[Platform] App returned with result %d\n", result);
    delete app;
    Rediduduv::RIr::PlayerSystemStop();
    Rediduduv::GameLog::print("[Platform] Destroy App Instance\n");
    if (result == 0 && Rediduduv::KernelLeaksDetected())
        Rediduduv::GameLog::warning("[Platform] Memory Leaks Detected!\n");
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // Arguments arrive as UTF-8 already.
    int result = HostPlatformMain(argc, argv);
    return result == Rediduduv::Platform::AppBase::kResultOk ? 0 : 1;
}
