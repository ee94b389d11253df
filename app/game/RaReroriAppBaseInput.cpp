// RaReroriAppBase input and view: keyboard, mouse, wheel, pad and focus input to the active movie
// as host events, the Control-key zoom and pan of the whole picture, the view size and centring,
// full screen, cursor requests, suspend and resume, screenshots.
#include <cmath>

#include "app/game/PadMovieInput.h"
#include "app/game/RaReroriAppBase.h"
#include "app/render/FxRenderThread.h"
#include "app/services/SystemEventManager.h"
#include "app/shell/AppImpl.h"
#include "kernel/Timer.h"
#include "rir/movie/MovieHostEvent.h"

namespace Rediduduv {

namespace {

constexpr uint32_t kAppKeyF11 = 122;
// This bit of the modifiers byte turns a button press into the start of a zoom or pan drag, and a
// wheel step into a zoom.
constexpr uint8_t kAppModControl = 0x2;
// A zoom step that would land below this is dropped whole, not clamped, so zooming cannot bring
// the scale to zero or below. WindowToMovie divides by it.
constexpr float kAppMinRenderScale = 0.02f;
// Floor for both window sides in UpdateViewSize. It keeps the h / w fallback from dividing by zero
// when the window reports a side of 0.
constexpr int32_t kAppMinWindowSide = 4;

// Adds 0.5 to a positive value, subtracts it from a negative one, then truncates.
int32_t AppInputRound(float v) {
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Zero takes the second branch, where
    // -0.5 truncates to 0.
    return int32_t(v > 0.0f ? v + 0.5f : v - 0.5f);
}

} // namespace

Platform::WindowSize RaReroriAppBase::GetWindowClientSize() const {
    // Before the window exists (and in headless runs) the size last recorded stands.
    if (!impl_ || !impl_->GetHandle())
        return windowSize_;
    Platform::ViewConfig config;
    impl_->GetViewConfig(&config);
    return Platform::WindowSize{config.width, config.height};
}

// The order of the tests is the priority: the pause movie wins over a running game, and the main
// movie is the fallback. With forKeys set, keys leave the game movie as soon as unloading_ is set,
// while mouse and focus events still go to it. The result can be null, so callers test it.
RIr::MovieImpl* RaReroriAppBase::GetInputMovie(bool forKeys) const {
    if (!mainMovie_)
        return nullptr;
    if (paused_)
        return pauseMovie_.Get();
    if (gameActive_ && !(forKeys && unloading_.load()))
        return gameMovie_.Get();
    return mainMovie_.Get();
}

// Takes off the margin that centres the view, then undoes the user's pan and zoom. With a 1000
// wide window, an 800 wide view, offset 10 and scale 2, window x 310 becomes 310 - 100 = 210, then
// (210 - 10) / 2 = 100. Nothing is clamped, so points outside the view give coordinates outside it
// too.
void RaReroriAppBase::WindowToMovie(const Platform::WindowPoint& point, float* x, float* y) const {
    Platform::WindowSize window = GetWindowClientSize();
    float px = float(point.x - (window.width - viewWidth_) / 2);
    float py = float(point.y - (window.height - viewHeight_) / 2);
    // Inverse of (scale, 0, offset x / 0, scale, offset y); the scale never drops below 0.02.
    *x = (px - renderOffsetX_) / renderScale_;
    *y = (py - renderOffsetY_) / renderScale_;
}

void RaReroriAppBase::SendMouseEvent(uint32_t type, uint32_t mouseIndex,
                                     const Platform::WindowPoint& position, uint32_t button,
                                     int32_t wheelDelta) {
    // Holds a reference until HandleEvent returns, so the movie outlives the call even if handling
    // the event makes the application let go of it.
    Ptr<RIr::MovieImpl> movie = GetInputMovie(false);
    if (!movie)
        return;
    RIr::MovieHostEvent event;
    event.type = type;
    WindowToMovie(position, &event.x, &event.y);
    event.wheelDelta = wheelDelta;
    event.button = button;
    event.mouse = mouseIndex;
    movie->HandleEvent(event);
}

// The movie must not be null; both OnKey and InjectKey test it first.
void RaReroriAppBase::SendKeyEvent(RIr::MovieImpl* movie, uint32_t controllerIndex, uint32_t keyCode,
                                   uint32_t character, bool down, uint8_t modifiers) {
    Ptr<RIr::MovieImpl> keep = movie;
    RIr::MovieHostEvent event;
    // The window layer delivers a typed character as key code 0.
    event.type = keyCode == 0 ? RIr::MovieHostEvent::kChar
                              : (down ? RIr::MovieHostEvent::kKeyDown : RIr::MovieHostEvent::kKeyUp);
    event.modifiers = modifiers;
    event.keyCode = keyCode;
    event.charCode = character;
    // Only 7-bit characters have an ascii value: 233 gives 0 here and survives in charCode alone.
    event.ascii = character < 0x80 ? uint8_t(character) : 0;
    // Capped before narrowing, so index 300 becomes 255 and does not wrap round to 44.
    event.controller = uint8_t(controllerIndex < 0xFF ? controllerIndex : 0xFF);
    movie->HandleEvent(event);
}

void RaReroriAppBase::OnKey(uint32_t controllerIndex, uint32_t keyCode, uint32_t character, bool down,
                            uint8_t modifiers) {
    RIr::MovieImpl* movie = GetInputMovie(true);
    if (!mainMovie_)
        return;
    // Acting on the release gives one request per stroke, however often a held key repeats. This
    // release is not passed on to the movie.
    if (!down && keyCode == kAppKeyF11) {
        // Script decides and answers with "setFullScreen".
        bool fullScreen = false;
        if (impl_) {
            impl_->SaveWindowPosition();
            Platform::ViewConfig config;
            impl_->GetViewConfig(&config);
            fullScreen = config.IsFullScreen();
        }
        // The value sent is the state asked for, not the present one: a windowed view sends true,
        // a full-screen one false. Without impl_ it is true.
        SystemEventManager::getInstance().notifyFullScreenStateChanged(!fullScreen);
        return;
    }
    if (movie)
        SendKeyEvent(movie, controllerIndex, keyCode, character, down, modifiers);
}

bool RaReroriAppBase::OnMessage(const Platform::WindowMessage& message, SDL_Window* window, bool queued) {
    (void)window;
    // Seen twice (before and while it is handled): acted on once, as it is handled.
    if (message.kind != Platform::WindowMessageKind::Composition || queued)
        return false;
    Ptr<RIr::MovieImpl> movie = GetInputMovie(true);
    if (!movie)
        return false;
    RIr::MovieHostEvent event;
    event.type = RIr::MovieHostEvent::kIME;
    // The event borrows the message's text, so the pointer is good only while the message lives.
    event.text = message.text.c_str();
    // A negative start is raised to 0 before the cast, as -1 would turn into 4294967295.
    event.code = uint32_t(message.compositionStart > 0 ? message.compositionStart : 0);
    return movie->HandleEvent(event) != 0;
}

// Takes the same route as OnKey but without the F11 handling. Key code 0 is refused because
// SendKeyEvent would turn it into a typed character.
void RaReroriAppBase::InjectKey(uint32_t controllerIndex, uint32_t keyCode, uint32_t character, bool down,
                                uint8_t modifiers) {
    RIr::MovieImpl* movie = GetInputMovie(true);
    if (!movie || keyCode == 0)
        return;
    SendKeyEvent(movie, controllerIndex, keyCode, character, down, modifiers);
}

// Control is looked at only on the press: button 0 then starts a zoom drag (mode 1), button 1 a
// pan drag (mode 2). Letting go of Control midway does not end the drag, and until it ends presses
// and moves are kept from the movie.
void RaReroriAppBase::OnMouseButton(uint32_t mouseIndex, uint32_t button, bool down,
                                    const Platform::WindowPoint& position, uint8_t modifiers) {
    lastMousePosition_ = position;
    if (down) {
        pressPosition_ = position;
        if (button == 0 && (modifiers & kAppModControl))
            dragMode_ = 1;
        else if (button == 1 && (modifiers & kAppModControl))
            dragMode_ = 2;
        // Also true for a further press during a drag. pressPosition_ has just moved to the new
        // point, so the start scale and offsets are taken again to match it; OnMouseMove combines
        // the two.
        if (dragMode_ != 0) {
            zoomStartScale_ = renderScale_;
            zoomStartOffsetX_ = renderOffsetX_;
            zoomStartOffsetY_ = renderOffsetY_;
            return;
        }
    } else if (dragMode_ != 0) {
        // The release of whichever button ends the drag. It is not sent on, as the press that
        // began the drag was not sent either.
        dragMode_ = 0;
        return;
    }
    SendMouseEvent(down ? RIr::MovieHostEvent::kMouseDown : RIr::MovieHostEvent::kMouseUp, mouseIndex,
                   position, button, 0);
}

void RaReroriAppBase::OnMouseMove(uint32_t mouseIndex, const Platform::WindowPoint& position,
                                  uint8_t modifiers) {
    (void)modifiers;
    // Window y grows downwards, so moving up gives a positive rise and zooms in. It is worked out
    // before lastMousePosition_ is overwritten.
    const float rise = float(lastMousePosition_.y - position.y);
    const Platform::WindowPoint last = lastMousePosition_;
    lastMousePosition_ = position;
    if (dragMode_ == 1) {
        const float oldScale = renderScale_;
        // Each pixel changes the scale by 1% of its present value: 10 pixels up at scale 2 gives
        // 2.2. A jump of 100 pixels down in one move would give 0, which the next test drops.
        float newScale = oldScale + rise * 0.01f * oldScale;
        if (newScale < kAppMinRenderScale)
            newScale = oldScale;
        // The press point stays where it is on screen.
        Platform::WindowSize window = GetWindowClientSize();
        float px = float(pressPosition_.x - (window.width - viewWidth_) / 2);
        float py = float(pressPosition_.y - (window.height - viewHeight_) / 2);
        // The picture point under the press, worked out from the scale and offsets saved at the
        // press. Each step keeps that point in place, so the same value holds for the whole drag.
        float mx = (px - zoomStartOffsetX_) / zoomStartScale_;
        float my = (py - zoomStartOffsetY_) / zoomStartScale_;
        // A point is drawn at offset + m * scale, so the offset must take up what the scale change
        // adds. With offset 10, m 100 and scale 2 going to 2.2, the offset becomes -10, and -10 +
        // 220 is still 210.
        renderOffsetX_ += mx * (oldScale - newScale);
        renderOffsetY_ += my * (oldScale - newScale);
        renderScale_ = newScale;
        UpdateRenderMatrix();
    } else if (dragMode_ == 2) {
        // Offsets are applied after the scale, in window pixels, so the picture follows the cursor
        // one to one at any zoom.
        renderOffsetX_ += float(position.x - last.x);
        renderOffsetY_ += float(position.y - last.y);
        UpdateRenderMatrix();
    } else {
        SendMouseEvent(RIr::MovieHostEvent::kMouseMove, mouseIndex, position, 0, 0);
    }
}

void RaReroriAppBase::OnMouseWheel(uint32_t mouseIndex, float delta, const Platform::WindowPoint& position,
                                   uint8_t modifiers) {
    // During a drag a Control wheel step goes to the movie instead, so the scale and offsets saved
    // at the press stay valid for the drag.
    if ((modifiers & kAppModControl) && dragMode_ == 0) {
        zoomStartScale_ = renderScale_;
        const float oldScale = renderScale_;
        // One unit of delta is 2% of the present scale: delta 5 at scale 1 gives 1.1.
        float newScale = oldScale + delta * 0.02f * oldScale;
        if (newScale < kAppMinRenderScale)
            newScale = oldScale;
        // The point under the cursor stays in place.
        float mx = 0.0f, my = 0.0f;
        // Must come before the offsets and scale change, since WindowToMovie reads both.
        WindowToMovie(position, &mx, &my);
        renderOffsetX_ += mx * (oldScale - newScale);
        renderOffsetY_ += my * (oldScale - newScale);
        renderScale_ = newScale;
        UpdateRenderMatrix();
        return;
    }
    // The cast drops the fraction, so a delta of 0.5 reaches the movie as 0.
    SendMouseEvent(RIr::MovieHostEvent::kMouseWheel, mouseIndex, position, 0, int32_t(delta));
}

// Call after each change of scale or offset. WindowToMovie inverts these same values, so a picture
// drawn with older ones would not match where clicks land. Without an FxRenderThread nothing is
// posted.
void RaReroriAppBase::UpdateRenderMatrix() {
    auto* fx = dynamic_cast<FxRenderThread*>(renderThread_.Get());
    if (!fx)
        return;
    Render::Matrix2x4 m(renderScale_, 0.0f, 0.0f, renderOffsetX_, 0.0f, renderScale_, 0.0f, renderOffsetY_);
    fx->PostCall(fx, &FxRenderThread::SetUserMatrix, m);
}

void RaReroriAppBase::ForwardFocus(bool gained, uint8_t modifiers) {
    if (Ptr<RIr::MovieImpl> movie = GetInputMovie(false)) {
        RIr::MovieHostEvent event;
        event.type = gained ? RIr::MovieHostEvent::kSetFocus : RIr::MovieHostEvent::kKillFocus;
        event.modifiers = modifiers;
        event.lockBytes[0] = modifiers;
        movie->HandleEvent(event);
    }
    // The manager is told whether or not there was a movie to take the event.
    SystemEventManager::getInstance().notifyFocusStateChanged(gained);
    SystemEventManager::getInstance().setFocus(gained);
}

// The pad reader is built on the first call from the source given then; later calls do not look at
// their argument.
void RaReroriAppBase::ForwardPads(Platform::PadSource* source) {
    if (!padInput_)
        padInput_ = std::make_unique<PadMovieInput>(source);
    padInput_->Poll(GetInputMovie(true));
}

// ---- View size, centring, full screen -----------------------------------------------------------

void RaReroriAppBase::UpdateViewSize() {
    // Without scaling the view is the movie's own frame size, whatever the window's size.
    if (!scaleToWindow_) {
        viewWidth_ = mainInfo_.width;
        viewHeight_ = mainInfo_.height;
        return;
    }
    if (impl_)
        impl_->SaveWindowPosition();
    Platform::WindowSize window = GetWindowClientSize();
    const int32_t w = window.width < kAppMinWindowSide ? kAppMinWindowSide : window.width;
    const int32_t h = window.height < kAppMinWindowSide ? kAppMinWindowSide : window.height;
    if (!keepAspect_) {
        viewWidth_ = w;
        viewHeight_ = h;
        return;
    }
    // A malformed frame rect (empty or inverted) must not give a negative or infinite view.
    float aspect = (mainInfo_.width > 0 && mainInfo_.height > 0)
                       ? float(mainInfo_.height) / float(mainInfo_.width)
                       : float(h) / float(w);
    // Fits by width if the resulting height fits, otherwise by height. An 800 x 600 movie has
    // aspect 0.75: an 800 x 1000 window gives 800 x 600, while a 1000 x 500 one would need height
    // 750, so it gives 667 x 500.
    if (float(w) * aspect <= float(h)) {
        viewWidth_ = w;
        viewHeight_ = AppInputRound(float(w) * aspect);
    } else {
        viewWidth_ = AppInputRound(float(h) / aspect);
        viewHeight_ = h;
    }
}

// Call after UpdateViewSize, so that the pictures are placed by the size that input mapping uses.
void RaReroriAppBase::CenterAllViewports() {
    CenterViewport(mainMovie_.Get());
    CenterViewport(pauseMovie_.Get());
    CenterViewport(gameMovie_.Get());
}

void RaReroriAppBase::ToggleFullScreen() {
    if (!impl_ || !impl_->GetHandle())
        return;
    impl_->SaveWindowPosition();
    Platform::ViewConfig config;
    impl_->GetViewConfig(&config);
    // The old position and size belong to the mode being left, so they are marked as not given.
    config.flags &= ~uint32_t(Platform::ViewConfig::kPositionValid | Platform::ViewConfig::kSizeValid);
    // Flipping the bit lets the same path serve both directions.
    config.flags ^= Platform::ViewConfig::kFullScreen;
    // The device chooses the size.
    config.width = config.height = 0;
    config.minWidth = config.minHeight = 0;
    // The view is changed first because the steps after it measure the resulting window; centring
    // comes last, once the view size is known.
    ReconfigureView(config);
    UpdateViewSize();
    UpdateWindowTitle();
    windowSize_ = GetWindowClientSize();
    CenterAllViewports();
}

// While the user drags the window border the size is only recorded, and OnSizeMove(false) does the
// work once at the end. At other times it is done at once.
void RaReroriAppBase::OnSize(const Platform::WindowSize& size) {
    windowSize_ = size;
    if (!inSizeMove_)
        FinishSizeMove();
}

void RaReroriAppBase::OnSizeMove(bool entering) {
    if (!entering) {
        FinishSizeMove();
        return;
    }
    inSizeMove_ = true;
    if (impl_ && impl_->GetHandle()) {
        impl_->SaveWindowPosition();
        // Starts from the present size, so a move that sends no new size leaves nothing for
        // FinishSizeMove to reconfigure.
        windowSize_ = GetWindowClientSize();
    }
    OnSuspend();
}

void RaReroriAppBase::FinishSizeMove() {
    inSizeMove_ = false;
    if (impl_ && impl_->GetHandle()) {
        Platform::ViewConfig config;
        impl_->GetViewConfig(&config);
        if (windowSize_.width != config.width || windowSize_.height != config.height) {
            config.width = windowSize_.width;
            config.height = windowSize_.height;
            ReconfigureView(config);
        }
        UpdateViewSize();
        // Read back after the change, since the window may not have taken exactly the size asked
        // for.
        windowSize_ = GetWindowClientSize();
    } else {
        UpdateViewSize();
    }
    CenterAllViewports();
    if (paused_)
        reAdvanceRequested_ = true;
    OnResume();
}

// ---- Suspend, resume, user events, screenshots ---------------------------------------------------

void RaReroriAppBase::SuspendGame() {
    suspended_ = true;
    // While paused_ is set, neither the clock nor the movie is touched. ResumeGame makes the same
    // test.
    if (!mainMovie_ || paused_)
        return;
    suspendStart_ = Timer::MillisecondsNow();
    if (RIr::MovieImpl* movie = GetInputMovie(false))
        movie->SetPause(true);
}

void RaReroriAppBase::ResumeGame() {
    suspended_ = false;
    if (!mainMovie_ || paused_)
        return;
    // Moves the last frame time on by the suspended span. Suspended at 5000 with the last frame at
    // 4990 and resumed at 8000, it becomes 7990, so the next frame counts about 10 ms and not
    // 3010.
    uint64_t now = Timer::MillisecondsNow();
    // A last frame time past now makes the next elapsed time 0.
    if (now >= suspendStart_)
        lastFrameTime_ += now - suspendStart_;
    if (RIr::MovieImpl* movie = GetInputMovie(false)) {
        // Runs before SetPause(false), so the collection is done while the movie is still paused.
        movie->ForceCollectGarbage(2);
        movie->SetPause(false);
    }
}

// Only mouse 0 drives the system cursor. Cursor events for other mice change nothing but still
// count as handled.
bool RaReroriAppBase::OnUserEvent(uint32_t eventType, uint32_t mouseIndex, int32_t playerCursor) {
    Platform::SystemCursorManager& cursor = GetCursorManager();
    switch (eventType) {
    case 21: // show mouse
        if (mouseIndex == 0) {
            // Brings back the remembered shape, including one set while the cursor was hidden.
            cursor.cursorType = int32_t(cursorKind_);
            cursor.Update(false);
        }
        return true;
    case 22: // hide mouse
        if (mouseIndex == 0) {
            cursor.cursorType = Platform::SystemCursorManager::kCursorNone;
            cursor.Update(false);
        }
        return true;
    case 23: // set cursor
        if (mouseIndex == 0) {
            // The shape is remembered in any case but shown only if the cursor is visible, so
            // setting a shape does not undo a hide. Values other than 1 and 2 mean the arrow.
            cursorKind_ = playerCursor == 1   ? Platform::SystemCursorManager::kCursorHand
                          : playerCursor == 2 ? Platform::SystemCursorManager::kCursorIBeam
                                              : Platform::SystemCursorManager::kCursorArrow;
            if (cursor.enabled && cursor.cursorType != Platform::SystemCursorManager::kCursorNone) {
                cursor.cursorType = int32_t(cursorKind_);
                cursor.Update(false);
            }
        }
        return true;
    case 24:
    case 25:
        keepAspect_ = eventType == 24;
        UpdateViewSize();
        // Input maps window points through the view size: the pictures must be placed by the
        // same size (no scale gets the whole window), not by the one before.
        CenterAllViewports();
        return true;
    default:
        return false;
    }
}

bool RaReroriAppBase::SaveScreenshot(const char* path) {
    if (!renderThread_ || !path)
        return false;
    PostDrawFrame();
    bool result = false;
    Platform::RenderHALThread* hal = renderThread_.Get();
    // Success needs both the call to go through and TakeScreenshot to report true.
    if (!hal->SendCallResult(&result, hal, &Platform::RenderHALThread::TakeScreenshot, String(path)))
        result = false;
    PostDrawFrame();
    return result;
}

} // namespace Rediduduv
