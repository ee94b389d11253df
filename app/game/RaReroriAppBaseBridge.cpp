// RaReroriAppBase script bridge entry: the table of external-interface calls with their argument
// checks, fscommands, the pause flow with its audio pause, the loader and game screens, the
// launch of a game movie and the release of the previous one on a worker thread.
#include <bit>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "app/shell/AppImpl.h"
#include "app/game/GameConstants.h"
#include "app/game/GameLog.h"
#include "app/game/RaReroriAppBase.h"
#include "app/render/RenderThread.h"
#include "kernel/log/Log.h"
#include "kernel/thread/Thread.h"
#include "kernel/Timer.h"
#include "render/context/DisplayHandle.h"
#include "rir/script/ValueText.h"
#include "rir/movie/MovieHostEvent.h"

namespace Rediduduv {

// Process-wide state shared by a pause and the resume that follows it: PauseAudio(true) fills the
// first channelCount_ entries of both arrays and PauseAudio(false) reads the same entries back.
// The count never exceeds kMaxRecordedChannels.
uint32_t RaReroriAppBase::channelCount_ = 0;
uint64_t RaReroriAppBase::channelDelayStart_[RaReroriAppBase::kMaxRecordedChannels] = {};
uint64_t RaReroriAppBase::channelDelayEnd_[RaReroriAppBase::kMaxRecordedChannels] = {};

namespace {

// What an argument position must hold.
enum BridgeArgKind : uint8_t {
    kBridgeAny,
    kBridgeString,
    kBridgeObject,
    kBridgeObjectOrNull,
    kBridgeBoolean,
    kBridgeNumber,
};

// Each value is the index of the call's row in kBridgeCalls, because the dispatcher casts the row
// index to an id. "console.log" is row 5 and kBridgeConsoleLog is 5; a row added or moved in one
// list must be added or moved in the other.
enum BridgeCallId {
    kBridgeInitializeNativeOverride,
    kBridgeSetPauseScreen,
    kBridgePauseGame,
    kBridgePauseAudio,
    kBridgePauseDecision,
    kBridgeConsoleLog,
    kBridgeLaunchGame,
    kBridgeSetLoaderScreen,
    kBridgeSetGameScreen,
    kBridgeHideLoader,
    kBridgeSetVolume,
    kBridgeSetFullScreen,
};

// One callable name with its least argument count and the kind of each counted argument. The three
// slots of kinds are the limit: a call that needs a fourth checked argument needs a larger array.
struct BridgeCall {
    const char* name;
    uint32_t argCount;
    BridgeArgKind kinds[3];
};

// In the order names are compared.
const BridgeCall kBridgeCalls[] = {
    {"InitializeNativeOverride", 2, {kBridgeString, kBridgeObject}},
    {"setPauseScreen", 1, {kBridgeObjectOrNull}},
    {"pauseGame", 2, {kBridgeObject, kBridgeAny}},
    {"pauseAudio", 0, {}},
    {"pauseDecision", 1, {kBridgeAny}},
    {"console.log", 1, {kBridgeAny}},
    {"launchGame", 3, {kBridgeString, kBridgeString, kBridgeBoolean}},
    {"setLoaderScreen", 1, {kBridgeObjectOrNull}},
    {"setGameScreen", 1, {kBridgeObjectOrNull}},
    {"hideLoader", 0, {}},
    {"setVolume", 1, {kBridgeNumber}},
    {"setFullScreen", 1, {kBridgeBoolean}},
};

// Tests a range of type codes, so it holds as long as the object-like types stay contiguous from
// kObject to kClosure. The screens and the pause requester use it as their test for being set.
bool BridgeIsObject(const RIr::Value& v) {
    uint32_t type = v.GetType();
    return type >= RIr::Value::kObject && type <= RIr::Value::kClosure;
}

// Compares types without converting: setVolume takes an int, unsigned or floating-point 1, but
// refuses the string "1".
bool BridgeKindMatches(const RIr::Value& v, BridgeArgKind kind) {
    const uint32_t type = v.GetType();
    switch (kind) {
    case kBridgeAny:
        return true;
    case kBridgeString:
        return type == RIr::Value::kString || type == RIr::Value::kStringW;
    case kBridgeObject:
        return BridgeIsObject(v);
    case kBridgeObjectOrNull:
        return BridgeIsObject(v) || type == RIr::Value::kNull;
    case kBridgeBoolean:
        return type == RIr::Value::kBoolean;
    case kBridgeNumber:
        return type == RIr::Value::kInt || type == RIr::Value::kUInt || type == RIr::Value::kNumber;
    }
    return false;
}

String BridgeText(const RIr::Value& v) {
    String text;
    RIr::ValueText::ToString(text, v.GetTypeWord(), v.GetPayload(), nullptr, nullptr);
    return text;
}

// Call only with a value that passed the kBridgeNumber check: the default branch reads the payload
// bits as a double, which is meaningless for other types. An unsigned 0xFFFFFFFF gives
// 4294967295.0, an int -1 gives -1.0.
double BridgeNumber(const RIr::Value& v) {
    switch (v.GetType()) {
    case RIr::Value::kInt:
        return double(v.GetInt());
    case RIr::Value::kUInt:
        return double(uint32_t(v.GetPayload()));
    default:
        return std::bit_cast<double>(v.GetPayload());
    }
}

void BridgeSendFocus(RIr::MovieImpl* movie) {
    if (!movie)
        return;
    RIr::MovieHostEvent focus;
    focus.type = RIr::MovieHostEvent::kSetFocus;
    movie->HandleEvent(focus);
}

// Posts the removal to the render thread instead of changing its display list from the game
// thread. The category must be the one the handle was added with: 0 for the main movie, 1 for the
// game.
void BridgeRemoveDisplayHandle(Platform::RenderThread* renderThread, RIr::MovieImpl* movie,
                               uint32_t category) {
    if (!renderThread || !movie || !movie->GetDisplayHandle())
        return;
    Ptr<Render::DisplayHandle> handle = movie->GetDisplayHandle();
    renderThread->PostCall(renderThread, &Platform::RenderThread::RemoveDisplayHandle, handle, category);
}

} // namespace

// ---- Dispatch --------------------------------------------------------------------------------

bool RaReroriAppBase::OnExternalInterface(RIr::MovieImpl* movie, const char* method, const RIr::Value* args,
                                          uint32_t argCount, RIr::Value* result) {
    // A null or unknown name returns false and leaves result as it was; only refused arguments
    // write false into it. An accepted call returns true and does not write result either.
    if (!method)
        return false;
    int32_t id = -1;
    for (size_t i = 0; i < sizeof(kBridgeCalls) / sizeof(kBridgeCalls[0]); ++i) {
        if (std::strcmp(method, kBridgeCalls[i].name) == 0) {
            id = int32_t(i);
            break;
        }
    }
    if (id < 0)
        return false;
    const BridgeCall& call = kBridgeCalls[id];
    // Script log text is kept out of the game log here; its case below writes it to the movie's
    // own log.
    if (id != kBridgeConsoleLog)
        GameLog::print("[Platform] ExternalInterface => %s\n", call.name);

    // The count is a minimum and surplus arguments are ignored: launchGame with two arguments is
    // refused, pauseAudio with two is accepted. A null args passes only for calls that need none.
    // The cases below index args without further checks, relying on this test.
    bool good = argCount >= call.argCount && (call.argCount == 0 || args);
    for (uint32_t i = 0; good && i < call.argCount; ++i)
        good = BridgeKindMatches(args[i], call.kinds[i]);
    if (!good) {
        GameLog::warning(
            "[Platform] ExternalInterface => %s refused: %u argument(s) of the wrong count or kind\n",
            call.name, argCount);
        if (result)
            *result = RIr::Value::Boolean(false);
        return false;
    }

    switch (id) {
    case kBridgeInitializeNativeOverride:
        if (nativeOverrides_) {
            RIr::Value className = args[0];
            RIr::Value object = args[1];
            nativeOverrides_->createOverride(className, movie, object);
        } else {
            GameLog::error("[Platform] No bridge manager: InitializeNativeOverride ignored.\n");
        }
        break;
    case kBridgeSetPauseScreen:
        pauseScreen_ = args[0];
        pauseScreenRegistered_ = BridgeIsObject(pauseScreen_);
        break;
    case kBridgePauseGame:
        PauseFromScript(args, argCount);
        break;
    // Separate from pauseGame, which leaves the sound running. The resume is in EndPause.
    case kBridgePauseAudio:
        PauseAudio(true);
        BridgeSendFocus(pauseMovie_.Get());
        break;
    case kBridgePauseDecision:
        EndPause(&args[0], true);
        break;
    case kBridgeConsoleLog:
        if (Log* log = movie ? movie->GetLog() : nullptr) {
            String text = BridgeText(args[0]);
            static const uint32_t kTraceType = kLogTypeMessage;
            Log::LogMessage(log, &kTraceType, "%s", text.ToCStr());
        }
        break;
    case kBridgeLaunchGame:
        RequestLaunch(args);
        break;
    case kBridgeSetLoaderScreen:
        loaderScreen_ = args[0];
        break;
    // Until a loader screen object is registered, the value given here becomes the loader screen;
    // after that it is taken as the game's screen.
    case kBridgeSetGameScreen:
        if (BridgeIsObject(loaderScreen_))
            SetupGameScreen(args, argCount);
        else
            loaderScreen_ = args[0];
        break;
    // Only records the wish, and only once a game is loaded. ProcessScreenRequests makes the
    // switch at the start of a frame, not in the middle of the script call.
    case kBridgeHideLoader:
        if (gameLoaded_)
            hideLoaderRequested_ = true;
        break;
    case kBridgeSetVolume:
        masterVolume_ = float(BridgeNumber(args[0]));
        if (audio_)
            audio_->setMasterVolume(masterVolume_);
        break;
    // ToggleFullScreen can only flip the mode, so the current mode is read first and a request for
    // the mode already in use does nothing. Without impl_ the window counts as not full screen.
    case kBridgeSetFullScreen: {
        bool fullScreen = false;
        if (impl_) {
            Platform::ViewConfig config;
            impl_->GetViewConfig(&config);
            fullScreen = config.IsFullScreen();
        }
        if (args[0].GetBool() != fullScreen)
            ToggleFullScreen();
        break;
    }
    default:
        break;
    }
    return true;
}

// Null strings become empty, so OnFsCommand gets valid pointers from here. The script's text is
// passed through "%s", so a percent sign in it is not read as a format. Command "quit" with no
// arguments is logged as FsCallback: 'quit' ''.
void RaReroriAppBase::OnFsCallback(RIr::MovieImpl* movie, const char* command, const char* args) {
    command = command ? command : "";
    args = args ? args : "";
    if (Log* log = movie ? movie->GetLog() : nullptr) {
        static const uint32_t kTraceType = kLogTypeMessage;
        Log::LogMessage(log, &kTraceType, "%s", "FsCallback: '");
        Log::LogMessage(log, &kTraceType, "%s", command);
        Log::LogMessage(log, &kTraceType, "%s", "' '");
        Log::LogMessage(log, &kTraceType, "%s", args);
        Log::LogMessage(log, &kTraceType, "%s", "'\n");
    }
    OnFsCommand(movie, command, args);
}

// Does nothing when the screen is not an object, so callers need not check that one was
// registered. The last argument tells the caller object whether the screen is a display object.
void RaReroriAppBase::InvokeScreen(RIr::MovieImpl* movie, const RIr::Value& screen, const char* method,
                                   const RIr::Value* args, uint32_t argCount) {
    if (!BridgeIsObject(screen))
        return;
    if (!valueCaller_) {
        GameLog::error("[Platform] No script value calls: %s not invoked.\n", method);
        return;
    }
    valueCaller_->invokeMethod(movie, screen, method, args, argCount,
                               screen.GetType() == RIr::Value::kDisplayObject);
}

// ---- Pause -----------------------------------------------------------------------------------

void RaReroriAppBase::PauseFromScript(const RIr::Value* args, uint32_t argCount) {
    (void)argCount;
    // A second pauseGame during a pause is dropped, so the first requester stays the one that gets
    // the answer.
    if (paused_ || !BridgeIsObject(pauseScreen_))
        return;
    if (!pauseMovie_) {
        // Pausing without a dialog would leave nothing to end the pause.
        GameLog::warning("[Platform] No pause movie: pauseGame ignored.\n");
        return;
    }
    paused_ = true;
    pauseMovie_->SetVisible(true);
    RIr::Value dialogValue = args[1];
    InvokeScreen(pauseMovie_.Get(), pauseScreen_, "appearNoFlag", &dialogValue, 1);
    pauseRequester_ = args[0];
}

// Ends the pause and hands the decision to the function that asked for it. The decision must not
// be null, since it is dereferenced when a requester is set. Outside a pause the call does
// nothing, so a repeated pauseDecision cannot answer twice.
void RaReroriAppBase::EndPause(const RIr::Value* decision, bool sendFocus) {
    if (!paused_)
        return;
    paused_ = false;
    PauseAudio(false);
    if (pauseMovie_)
        pauseMovie_->SetVisible(false);
    // The movie that the pause dialog covered: its script receives the answer and, if asked for,
    // the focus.
    RIr::MovieImpl* behind = gameActive_ ? gameMovie_.Get() : mainMovie_.Get();
    RIr::Value requester = pauseRequester_;
    // Cleared before the call below: if the requester's function pauses again, the new requester
    // it stores is not wiped afterwards.
    pauseRequester_ = RIr::Value::Null();
    if (BridgeIsObject(requester)) {
        RIr::Value answer = *decision;
        if (valueCaller_)
            valueCaller_->callFunction(behind, requester, &answer, 1);
        else
            GameLog::error("[Platform] No script value calls: the pause requester is not called.\n");
    }
    if (sendFocus)
        BridgeSendFocus(behind);
}

// Acts only on a change of state. A pause records each channel's delay window, and the resume sets
// it again relative to the channel's clock at that moment.
void RaReroriAppBase::PauseAudio(bool pause) {
    if (audioPaused_ == pause)
        return;
    audioPaused_ = pause;
    // Restarts the frame clock so that the paused time is not measured as one long frame. It
    // stands before the audio checks so that it also happens without an audio system.
    if (!pause)
        lastFrameTime_ = Timer::MillisecondsNow();
    if (!audio_ || !audio_->hasMasterGroup())
        return;
    audio_->setMasterGroupPaused(pause);
    int32_t channels = audio_->getMasterGroupChannelCount();
    if (pause) {
        if (channels > int32_t(kMaxRecordedChannels))
            GameLog::warning(
                "[App] The master channel group has %d channels; the delays of the first %u are kept.\n",
                channels, kMaxRecordedChannels);
        // Only a pause sets the count, so the resume walks the channels that were recorded even if
        // the group has changed since. A count of -1 gives 0, 5 gives 5 and 40 gives 32.
        channelCount_ = channels < 0 ? 0
                                     : (channels > int32_t(kMaxRecordedChannels) ? kMaxRecordedChannels
                                                                                 : uint32_t(channels));
    }
    for (uint32_t i = 0; i < channelCount_; ++i) {
        if (pause) {
            uint64_t start = 0, end = 0;
            // A channel whose delay cannot be read is recorded as zero, so values left from an
            // earlier pause are not reused.
            if (!audio_->getChannelDelay(int32_t(i), &start, &end))
                start = end = 0;
            channelDelayStart_[i] = start;
            channelDelayEnd_[i] = end;
        } else {
            // The recorded values are added to the channel's present clock: a window of 480 to 960
            // with the clock at 10000 becomes 10480 to 10960. Channels are matched by index.
            uint64_t clock = audio_->getChannelDSPClock(int32_t(i));
            audio_->setChannelDelay(int32_t(i), channelDelayStart_[i] + clock, channelDelayEnd_[i] + clock,
                                    true);
        }
    }
}

// ---- Screens and launch ----------------------------------------------------------------------

void RaReroriAppBase::RequestLaunch(const RIr::Value* args) {
    // A pending pause is answered with false first, so its requester is not left waiting. No focus
    // is sent.
    if (paused_) {
        RIr::Value no = RIr::Value::Boolean(false);
        EndPause(&no, false);
    }
    launchRequested_ = true;
    gamePath_ = BridgeText(args[0]);
    String name = BridgeText(args[1]);
    gameName_.assign(name.ToCStr(), name.GetSize());
    launchFlag_ = args[2].GetBool();
    // A name without a path opens the picker movie. With both empty the path stays empty, and
    // ProcessLaunch resets the loader instead of loading.
    if (gamePath_.IsEmpty() && !gameName_.empty())
        gamePath_ = getPickerMoviePath();
}

// Ignored unless a game is loaded. The scale mode and alignment are set before onSetupFromNative
// runs, so the game's script starts its setup with the final view mode.
void RaReroriAppBase::SetupGameScreen(const RIr::Value* args, uint32_t argCount) {
    (void)argCount;
    if (!gameLoaded_ || !gameMovie_)
        return;
    gameScreen_ = args[0];
    gameMovie_->SetViewScaleMode(RIr::kViewScaleShowAll);
    gameMovie_->SetViewAlignment(RIr::kViewAlignCenter);
    RIr::Value setup[2];
    gameMovie_->CreateString(&setup[0], gameName_.c_str());
    setup[1] = RIr::Value::Boolean(launchFlag_);
    InvokeScreen(gameMovie_.Get(), gameScreen_, "onSetupFromNative", setup, 2);
    CenterViewport(gameMovie_.Get());
}

void RaReroriAppBase::ResetLoader() {
    if (!mainMovie_)
        return;
    RIr::Value empty;
    mainMovie_->CreateString(&empty, "");
    InvokeScreen(mainMovie_.Get(), loaderScreen_, "doReset", &empty, 1);
}

// First half of a relaunch: hides the old game and clears gameLoaded_, which is what lets
// ProcessLaunch go on at the end of the frame. While the worker still releases a game, requests
// simply wait.
void RaReroriAppBase::ProcessScreenRequests() {
    if (unloading_.load())
        return;
    if (!launchRequested_) {
        if (hideLoaderRequested_ && gameLoaded_) {
            ShowGame(true);
            hideLoaderRequested_ = false;
        }
    } else if (gameLoaded_) {
        // Must come before gameLoaded_ is cleared: ShowGame removes the game's display handle only
        // while that flag is set.
        ShowGame(false);
        gameLoaded_ = false;
    }
}

// A relaunch takes several frames: one call starts the unload and keeps the request, calls during
// the release return at once, and the first call after it finds gameMovie_ null and loads the new
// game.
void RaReroriAppBase::ProcessLaunch() {
    if (!launchRequested_ || gameLoaded_ || unloading_.load())
        return;
    if (gameMovie_) {
        // The request stands: a later frame loads the new game once the old one is gone.
        StartGameUnload();
        return;
    }
    gameDef_ = nullptr;
    // Cleared before loading, so a movie that fails to load is not tried again every frame.
    launchRequested_ = false;
    if (gamePath_.IsEmpty()) {
        ResetLoader();
        return;
    }
    if (LoadMovie(Platform::GetContentDirectory() + gamePath_, gameDef_, gameMovie_, gameInfo_)) {
        gameLoaded_ = true;
        // The new game stays hidden behind the loader until its script calls hideLoader.
        ShowGame(false);
    }
}

// Switches between the game and the main movie. The previous gameActive_ and mainMovieDisplayed_
// guard the display list, so repeating a call with the same value neither adds nor removes a
// handle twice.
void RaReroriAppBase::ShowGame(bool show) {
    if (unloading_.load())
        return;
    if (gameMovie_) {
        gameMovie_->SetBackgroundAlpha(show ? 1.0f : 0.0f);
        gameMovie_->SetVisible(show);
    }
    if (gameActive_) {
        if (!show && renderThread_ && gameLoaded_)
            BridgeRemoveDisplayHandle(renderThread_.Get(), gameMovie_.Get(), 1);
    } else if (show && renderThread_ && gameLoaded_) {
        AddDisplayHandle(gameMovie_.Get(), 1);
    }
    gameActive_ = show;
    if (BridgeIsObject(loaderScreen_)) {
        RIr::Value visible = RIr::Value::Boolean(!show);
        InvokeScreen(mainMovie_.Get(), loaderScreen_, "setVisibility", &visible, 1);
    }
    if (!mainMovie_)
        return;
    mainMovie_->Advance(0.0f, 0, true);
    mainMovie_->SetVisible(!show);
    if (!show && !mainMovieDisplayed_) {
        AddDisplayHandle(mainMovie_.Get(), 0);
        mainMovieDisplayed_ = true;
    } else if (show && mainMovieDisplayed_) {
        BridgeRemoveDisplayHandle(renderThread_.Get(), mainMovie_.Get(), 0);
        mainMovieDisplayed_ = false;
    }
}

// The thread is detached and nothing joins it, so unloading_ going back to false is the only sign
// that the work is done.
bool RaReroriAppBase::StartUnloadThread(std::function<void()>& work) {
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error& e) {
        GameLog::error("[App] Could not start the game unload thread: %s\n", e.what());
        return false;
    }
}

void RaReroriAppBase::StartGameUnload() {
    // Claims the flag atomically, so only one unload runs at a time. ShowGame,
    // ProcessScreenRequests and ProcessLaunch return early while it is set.
    bool expected = false;
    if (!unloading_.compare_exchange_strong(expected, true))
        return;
    // The worker owns the last references: the game thread keeps nothing it could race on.
    auto movie = std::make_shared<Ptr<RIr::MovieImpl>>(std::move(gameMovie_));
    auto def = std::make_shared<Ptr<RIr::MovieDefImpl>>(std::move(gameDef_));
    // Makes the members null whatever the moves left in them, since ProcessLaunch takes a null
    // gameMovie_ to mean that the old game is gone.
    gameMovie_ = nullptr;
    gameDef_ = nullptr;
    // The shared holders let the copyable std::function carry the references. The work empties the
    // holders themselves, so the thread that drops the last copy of the lambda releases no movie.
    std::function<void()> work = [movie, def]() {
        if (*movie)
            (*movie)->SetRenderContextParam(GetCurrentThreadId());
        *movie = nullptr;
        *def = nullptr;
        // Last on purpose: clearing the flag earlier would let the game thread load the next game
        // while this one is still being released.
        unloading_.store(false);
    };
    // Without a thread the release happens here, which blocks the frame but lets the launch
    // continue. It goes through the holders kept in this scope and does not depend on what is left
    // in work.
    if (!StartUnloadThread(work)) {
        GameLog::print("[App] Releasing the finished game on the game thread.\n");
        *movie = nullptr;
        *def = nullptr;
        unloading_.store(false);
    }
}

} // namespace Rediduduv
