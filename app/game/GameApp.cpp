// GameApp: the store and the player start before the game application's own start-up; the
// loader's log state writes into the game log.
#include "app/game/GameApp.h"

#include <atomic>

#include "app/game/GameLog.h"
#include "app/services/SteamManager.h"
#include "kernel/log/Log.h"
#include "rir/PlayerSystem.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "rir/state/LogState.h"

namespace Rediduduv {

namespace {

// The player's messages as game log lines: the script's own (trace output, script errors and
// warnings) and its plain messages are the game's; the player's warnings and errors about the
// movies are the host's. Until start-up has ended its errors reach the user even with logging
// off (they say why a start failed), a bounded number.
class GameAppPlayerLog : public Log {
public:
    static constexpr int kStartErrorLines = 16;

    void LogMessageVarg(const LogMessageId& id, const char* format, va_list args) override {
        if (starting.load(std::memory_order_acquire) && LogTypeIsError(id.type) &&
            startErrors.fetch_add(1, std::memory_order_relaxed) < kStartErrorLines) {
            GameLog::vprintError(format, args);
            return;
        }
        GameLog::vprint(LevelOf(id.type), format, args);
    }

    static GameLogLevel LevelOf(uint32_t type) {
        if ((type & kLogChannelMask) == kLogChannelScript)
            return GameLogLevel::Game;
        if (LogTypeIsError(type))
            return GameLogLevel::Error;
        if (LogTypeIsWarning(type))
            return GameLogLevel::Warning;
        return GameLogLevel::Game;
    }

    std::atomic<bool> starting{true};
    std::atomic<int> startErrors{0};
};

// Starts the player (a no-op when the host started the kernel already), fills the tag-loader
// table and installs the font readers before any movie is loaded.
void GameAppStartPlayer() {
    RIr::PlayerSystemStart(nullptr);
    RIr::InstallAllTagLoaders();
    RIr::InstallFontSupport();
}

} // namespace

bool GameApp::OnInit(Platform::ViewConfig& config) {
    // The log follows "logging" from the first start-up line on: with logging off a normal start
    // prints nothing.
    ReadConfiguration();
    GameLog::print("[App] Init SteamManager.\n");
    if (!SteamManager::getInstance().init()) {
        GameLog::error("[App] SteamManager Init Failed.\n");
        return false;
    }
    GameAppStartPlayer();
    bool result = RaReroriAppBase::OnInit(config);
    EndStartErrors(); // also where start-up ended before the main movie
    // No loop and no OnShutdown follow a failed start: the store goes down here.
    if (!result)
        SteamManager::getInstance().shutdown();
    return result;
}

void GameApp::OnLoaderStatesReady() {
    RaReroriAppBase::OnLoaderStatesReady();
    // Before the first movie loads, so that what goes wrong with it is told.
    playerLog_ = MakePtr<GameAppPlayerLog>();
    loader_->SetState(RIr::kStateLog, MakePtr<RIr::LogState>(playerLog_.Get()).Get());
    // The script machine's own lines (refused code, missing classes, unavailable operations)
    // name no movie and go through the global log; the log clears the pointer when it dies.
    SetGlobalLog(playerLog_.Get());
}

void GameApp::OnMainMovieReady() {
    RaReroriAppBase::OnMainMovieReady();
    EndStartErrors();
}

void GameApp::EndStartErrors() {
    if (playerLog_)
        static_cast<GameAppPlayerLog*>(playerLog_.Get())->starting.store(false, std::memory_order_release);
}

void GameApp::OnUpdateFrame(bool needRepaint) {
    ++frameCount_;
    RaReroriAppBase::OnUpdateFrame(needRepaint);
}

void GameApp::OnShutdown() {
    GameLog::print("[App] Shutting down after %llu frames.\n", static_cast<unsigned long long>(frameCount_));
    RaReroriAppBase::OnShutdown();
    // The loads have stopped: nothing logs through the player's log after this.
    if (playerLog_ && GetGlobalLog() == playerLog_.Get())
        SetGlobalLog(nullptr);
    // The store started in OnInit goes down with the loop, so a later start in the same
    // process (tests run several applications) begins from a clean store.
    SteamManager::getInstance().shutdown();
}

} // namespace Rediduduv
