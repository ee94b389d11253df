// SDL event translation. A key press gives a key message and, where the keyboard makes one
// without text (backspace, return, control+letter), a character message; typed text gives
// one character message per code point.
#include "platform/window/MessageQueue.h"

#include <SDL.h>

#include <climits>
#include <utility>

#include "platform/window/VideoSystem.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowLossWatch.h"

namespace Rediduduv::Platform {

namespace {

// Turns SDL events into WindowMessages and hands them to the message loop one at a time. Peek
// takes from the front of pending_; when that is empty, FillPending polls SDL until an event
// yields a message, so later events stay in SDL's queue, where WindowCloseRequestWaiting can still
// look at them. Wait only sleeps and takes nothing out. The quit request is an atomic flag beside
// the queue, reported once nothing else is left. PostQuit may run on any thread, so it touches
// only atomics and SDL's event push, while pending_ and the button count belong to the main
// thread.
constexpr uint32_t kMessageQueueHeadlessNapMs = 4;

// SDL's shift, control and alt masks cover the left and right keys together, so either side sets
// the one bit.
uint8_t MessageQueueModifiers(uint32_t mod) {
    uint8_t result = 0;
    if (mod & KMOD_SHIFT)
        result |= kModShift;
    if (mod & KMOD_CTRL)
        result |= kModControl;
    if (mod & KMOD_ALT)
        result |= kModAlt;
    if (mod & KMOD_CAPS)
        result |= kModCapsLock;
    if (mod & KMOD_NUM)
        result |= kModNumLock;
    if (mod & KMOD_SCROLL)
        result |= kModScrollLock;
    return result;
}

int32_t MessageQueueButton(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return kMouseLeft;
    case SDL_BUTTON_RIGHT:
        return kMouseRight;
    case SDL_BUTTON_MIDDLE:
        return kMouseMiddle;
    case SDL_BUTTON_X1:
        return kMouseExtra1;
    case SDL_BUTTON_X2:
        return kMouseExtra2;
    default:
        return -1;
    }
}

// Next code point of UTF-8 text; malformed bytes give U+FFFD and advance by one.
uint32_t MessageQueueNextCodePoint(const unsigned char*& p) {
    uint32_t c = *p++;
    if (c < 0x80)
        return c;
    // The lead byte tells how many bytes follow. A stray continuation byte (0x80 to 0xBF) gives -1
    // and is refused together with 0xF8 and above, which start no sequence.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || c >= 0xF8)
        return 0xFFFD;
    // The shifted mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3
    // further bytes. For E2 82 AC the value goes 0x2, 0x82, 0x20AC, the euro sign.
    uint32_t value = c & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        // The terminating zero fails this test too, so a sequence cut off at the end of the text
        // is not read past it. p has not moved beyond the lead byte yet, so the bytes after it are
        // decoded afresh.
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        value = (value << 6) | (p[i] & 0x3F);
    }
    p += extra;
    return value;
}

WindowMessage MessageQueueMessage(WindowMessageKind kind, uint32_t windowId) {
    WindowMessage message;
    message.kind = kind;
    message.windowId = windowId;
    return message;
}

void MessageQueueAppendText(WindowMessageQueue& queue, const char* text, uint32_t windowId) {
    // Text events carry no modifiers, so the current state is read once and given to each
    // character.
    uint8_t modifiers = MessageQueueModifiers(SDL_GetModState());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        WindowMessage message = MessageQueueMessage(WindowMessageKind::Char, windowId);
        message.character = MessageQueueNextCodePoint(p);
        message.modifiers = modifiers;
        queue.Append(std::move(message));
    }
}

void MessageQueueAppendComposition(WindowMessageQueue& queue, const char* text, int32_t start, int32_t length,
                                   uint32_t windowId) {
    WindowMessage message = MessageQueueMessage(WindowMessageKind::Composition, windowId);
    message.text = text ? text : "";
    message.compositionStart = start;
    message.compositionLength = length;
    queue.Append(std::move(message));
}

void MessageQueueTranslateKey(WindowMessageQueue& queue, const SDL_KeyboardEvent& key) {
    bool down = key.type == SDL_KEYDOWN;
    VirtualKey vk = VirtualKeyFromScancode(key.keysym.scancode, (key.keysym.mod & KMOD_NUM) != 0);
    // Key events bring the modifiers that held when the key moved; the current state may have
    // changed since then.
    uint8_t modifiers = MessageQueueModifiers(key.keysym.mod);
    WindowMessage message =
        MessageQueueMessage(down ? WindowMessageKind::KeyDown : WindowMessageKind::KeyUp, key.windowID);
    message.keyCode = vk.code;
    message.scanCode = key.keysym.scancode;
    message.modifiers = modifiers | (vk.extended ? kModExtended : 0);
    message.repeat = key.repeat != 0;
    // The key message goes in before its character, so the reader sees KeyDown first and Char
    // second.
    queue.Append(std::move(message));
    if (!down)
        return;
    // Auto-repeat arrives as further key-down events, so a held backspace gives a character for
    // each repeat.
    uint32_t character = ControlCharacterForKey(vk.code, modifiers);
    if (character != 0) {
        WindowMessage charMessage = MessageQueueMessage(WindowMessageKind::Char, key.windowID);
        charMessage.character = character;
        charMessage.modifiers = modifiers;
        queue.Append(std::move(charMessage));
    }
}

void MessageQueueTranslateButton(WindowMessageQueue& queue, const SDL_MouseButtonEvent& event) {
    // Unknown buttons leave before the count is touched, so they can't upset the capture.
    int32_t button = MessageQueueButton(event.button);
    if (button < 0)
        return;
    bool down = event.type == SDL_MOUSEBUTTONDOWN;
    // Keep the pointer while a button is held, so the release reaches us outside the window.
    int held = queue.GetButtonsHeld();
    // With left then right pressed the count goes 1, 2 and capture starts at the first; releasing
    // both gives 1, 0 and capture ends at the last. A release whose press was not counted leaves
    // the count at 0 but still sends its message.
    if (down) {
        if (held++ == 0)
            SDL_CaptureMouse(SDL_TRUE);
    } else if (held > 0) {
        if (--held == 0)
            SDL_CaptureMouse(SDL_FALSE);
    }
    queue.SetButtonsHeld(held);
    WindowMessage message = MessageQueueMessage(
        down ? WindowMessageKind::MouseButtonDown : WindowMessageKind::MouseButtonUp, event.windowID);
    message.button = button;
    message.x = event.x;
    message.y = event.y;
    message.modifiers = MessageQueueModifiers(SDL_GetModState());
    queue.Append(std::move(message));
}

void MessageQueueTranslateWindow(WindowMessageQueue& queue, const SDL_WindowEvent& event) {
    WindowMessageKind kind = WindowMessageKind::None;
    switch (event.event) {
    // SDL sends this for size changes made by the program as well as by the user, with the new
    // width and height in data1 and data2.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        kind = WindowMessageKind::Size;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        kind = WindowMessageKind::SetFocus;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        kind = WindowMessageKind::KillFocus;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        kind = WindowMessageKind::Paint;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        kind = WindowMessageKind::Close;
        break;
    case SDL_WINDOWEVENT_ENTER:
        kind = WindowMessageKind::MouseEnter;
        break;
    case SDL_WINDOWEVENT_LEAVE:
        kind = WindowMessageKind::MouseLeave;
        break;
    // Other window events give no message, and FillPending goes on to the next event.
    default:
        return;
    }
    WindowMessage message = MessageQueueMessage(kind, event.windowID);
    if (kind == WindowMessageKind::Size) {
        message.width = event.data1;
        message.height = event.data2;
    }
    message.modifiers = MessageQueueModifiers(SDL_GetModState());
    queue.Append(std::move(message));
}

void MessageQueueTranslate(WindowMessageQueue& queue, SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        MessageQueueTranslateKey(queue, event.key);
        break;
    case SDL_TEXTINPUT:
        MessageQueueAppendText(queue, event.text.text, event.text.windowID);
        break;
    case SDL_TEXTEDITING:
        MessageQueueAppendComposition(queue, event.edit.text, event.edit.start, event.edit.length,
                                      event.edit.windowID);
        break;
    case SDL_TEXTEDITING_EXT:
        MessageQueueAppendComposition(queue, event.editExt.text, event.editExt.start, event.editExt.length,
                                      event.editExt.windowID);
        // The extended event's text belongs to the receiver and is freed once the message has been
        // made. The plain editing event holds its text inside itself and needs no free.
        SDL_free(event.editExt.text);
        break;
    case SDL_MOUSEMOTION: {
        WindowMessage message = MessageQueueMessage(WindowMessageKind::MouseMove, event.motion.windowID);
        message.x = event.motion.x;
        message.y = event.motion.y;
        message.modifiers = MessageQueueModifiers(SDL_GetModState());
        queue.Append(std::move(message));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        MessageQueueTranslateButton(queue, event.button);
        break;
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports its movement with the opposite sign, so it is turned back before
        // use.
        int notches = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            notches = -notches;
        if (notches == 0)
            break; // sideways scrolling is not used
        WindowMessage message = MessageQueueMessage(WindowMessageKind::MouseWheel, event.wheel.windowID);
        // Each notch counts as 3: two notches up give 6.0, one notch down gives -3.0.
        message.wheelDelta = float(notches) * 3.0f;
        message.x = event.wheel.mouseX;
        message.y = event.wheel.mouseY;
        message.modifiers = MessageQueueModifiers(SDL_GetModState());
        queue.Append(std::move(message));
        break;
    }
    case SDL_WINDOWEVENT:
        MessageQueueTranslateWindow(queue, event.window);
        break;
    case SDL_QUIT:
        // A termination request (the last window closing, Ctrl+C): the same as closing.
        queue.Append(MessageQueueMessage(WindowMessageKind::Close, 0));
        break;
    case SDL_DROPFILE: {
        if (event.drop.file) {
            WindowMessage message = MessageQueueMessage(WindowMessageKind::DropFile, event.drop.windowID);
            message.text = event.drop.file;
            SDL_free(event.drop.file);
            queue.Append(std::move(message));
        }
        break;
    }
    case SDL_DROPTEXT:
        // Dropped text makes no message, but the string still belongs to the receiver and would
        // leak if it were not freed.
        SDL_free(event.drop.file);
        break;
    case SDL_CLIPBOARDUPDATE: {
        WindowMessage message = MessageQueueMessage(WindowMessageKind::ClipboardUpdate, 0);
        // The message goes out even when the clipboard holds no text; its text then stays as a new
        // message has it.
        if (SDL_HasClipboardText()) {
            char* text = SDL_GetClipboardText();
            if (text) {
                message.text = text;
                SDL_free(text);
            }
        }
        queue.Append(std::move(message));
        break;
    }
    case SDL_KEYMAPCHANGED:
        queue.Append(MessageQueueMessage(WindowMessageKind::InputLanguage, 0));
        break;
    default:
        break; // the wake-up of PostQuit and everything else carry no message
    }
}

int MessageQueueSpotClose(void* user, SDL_Event* event) {
    if (event->type == SDL_QUIT ||
        (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_CLOSE))
        *static_cast<bool*>(user) = true;
    return 1; // every event stays, in its place
}

} // namespace

bool WindowCloseRequestWaiting() {
    if (!VideoSystem::IsStarted())
        return false;
    // A lost window counts as a close request, and this answer comes before SDL is asked for
    // events.
    if (WindowLossWatch::IsLost())
        return true;
    SDL_PumpEvents();
    bool found = false;
    // SDL runs the filter over the queued events before this call returns, so a local can hold the
    // result.
    SDL_FilterEvents(&MessageQueueSpotClose, &found);
    return found;
}

WindowMessageQueue::WindowMessageQueue() = default;

WindowMessageQueue::~WindowMessageQueue() = default;

void WindowMessageQueue::RegisterWakeEvent() {
    // Registered on the main thread the first time the queue is read with video running, so
    // that PostQuit from another thread can wake a wait.
    if (wakeEventType_.load() != 0 || !VideoSystem::IsStarted())
        return;
    // When SDL has no event numbers left the type stays 0: PostQuit then sets only its flag, and
    // the next read tries again.
    uint32_t type = SDL_RegisterEvents(1);
    if (type != uint32_t(-1))
        wakeEventType_.store(type);
}

bool WindowMessageQueue::FillPending() {
    if (!VideoSystem::IsStarted())
        return false;
    RegisterWakeEvent();
    // The loss is told as a single Close, ahead of the events still in SDL's queue. lossTold_ is
    // not reset, so a queue reports one loss in its life.
    if (!lossTold_ && WindowLossWatch::IsLost()) {
        lossTold_ = true;
        pending_.push_back(MessageQueueMessage(WindowMessageKind::Close, 0));
    }
    SDL_Event event;
    // Polls only while nothing is pending, and so stops at the first event that yields messages.
    // One event can yield several, such as a key with its character.
    while (pending_.empty() && SDL_PollEvent(&event))
        MessageQueueTranslate(*this, event);
    return !pending_.empty();
}

bool WindowMessageQueue::Peek(WindowMessage& message) {
    if (pending_.empty() && !FillPending()) {
        // Reading the flag also clears it, so several PostQuit calls made before this point give
        // one Quit message. Without video FillPending returns false, and the quit still arrives
        // here.
        if (!quitPosted_.exchange(false))
            return false;
        message = WindowMessage();
        message.kind = WindowMessageKind::Quit;
        return true;
    }
    message = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

bool WindowMessageQueue::Wait(uint32_t timeoutMs) {
    if (!pending_.empty() || quitPosted_.load())
        return true;
    // Returns at once without sleeping, so a caller that loops without video must pace itself.
    if (!VideoSystem::IsStarted())
        return false;
    RegisterWakeEvent();
    const bool lost = WindowLossWatch::IsLost();
    // The next Peek will turn the untold loss into a Close, so a message does wait. Once told, the
    // loss no longer ends the wait and the naps below take over.
    if (lost && !lossTold_)
        return true;
    // SDL wakes a wait with a message to the window: without the window, naps do instead.
    if (VideoSystem::IsHeadless() || lost) {
        // Without a display SDL can only poll every millisecond; coarser naps do as well
        // for pushed events and the quit request.
        uint32_t left = timeoutMs;
        // The check comes before the nap, so a time-out of 0 still looks once. A time-out of 10
        // naps 4, 4 and 2 ms, looks a last time and gives false; the nap is never longer than what
        // is left, so the subtraction can't wrap.
        for (;;) {
            SDL_PumpEvents();
            if (SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0 ||
                quitPosted_.load())
                return true;
            if (left == 0)
                return false;
            uint32_t nap = left < kMessageQueueHeadlessNapMs ? left : kMessageQueueHeadlessNapMs;
            SDL_Delay(nap);
            left -= nap;
        }
    }
    // SDL takes a signed time-out and reads -1 as "wait for ever", which is what 0xFFFFFFFF would
    // become without the limit.
    int timeout = timeoutMs > uint32_t(INT_MAX) ? INT_MAX : int(timeoutMs);
    // With a null event SDL leaves the event in its queue for FillPending. An event that
    // translates to no message, such as PostQuit's wake-up, also ends the wait, so Peek may still
    // find nothing.
    if (SDL_WaitEventTimeout(nullptr, timeout) == 1)
        return true;
    return quitPosted_.load();
}

void WindowMessageQueue::PostQuit() {
    // The flag is set before the wake-up is pushed, so a woken Wait or Peek finds it. In the other
    // order the loop could wake, see no quit and go back to sleep.
    quitPosted_.store(true);
    uint32_t type = wakeEventType_.load();
    if (type != 0 && VideoSystem::IsStarted()) {
        SDL_Event wake;
        SDL_zero(wake);
        wake.type = type;
        SDL_PushEvent(&wake);
    }
}

} // namespace Rediduduv::Platform
