// Translation of SDL events into window messages, under the dummy video driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/window/MessageQueue.h"
#include "platform/window/NativeWindow.h"
#include "platform/window/VideoSystem.h"
#include "platform/window/VirtualKeys.h"

using namespace Rediduduv::Platform;

namespace {

// Each test gets its own window and queue. Tests push raw SDL events with `SDL_PushEvent`, then
// read back what the queue made of them through `Drain` or `DrainInput`.
class WindowMessages : public ::testing::Test {
protected:
    void SetUp() override {
        // The video system has to be up before a window can be made, and the window has to exist
        // before its id can be put into events.
        ASSERT_TRUE(VideoSystem::Acquire()) << VideoSystem::LastError();
        ASSERT_TRUE(window.Create("test", WindowRect{10, 20, 320, 200}, 0)) << VideoSystem::LastError();
        window.Show();
        queue = std::make_unique<WindowMessageQueue>();
        // Creating and showing the window can raise messages of their own. They are thrown away
        // here so that each test can count exactly what its own events produce.
        Drain();
    }
    void TearDown() override {
        // Teardown runs in the reverse order of setup: the queue, then the window, then the hold
        // on the video system both of them work under.
        queue.reset();
        window.Destroy();
        VideoSystem::Release();
    }

    // Takes messages until `Peek` reports none left. Quit is kept as the last element and ends the
    // loop, so whatever `Peek` would give after it is left for the caller to ask for.
    std::vector<WindowMessage> Drain() {
        std::vector<WindowMessage> messages;
        WindowMessage message;
        while (queue->Peek(message)) {
            if (message.kind == WindowMessageKind::Quit) {
                messages.push_back(message);
                break;
            }
            messages.push_back(message);
        }
        return messages;
    }

    // Only the messages of the kinds a test looks at; window chatter is left out.
    std::vector<WindowMessage> DrainInput() {
        std::vector<WindowMessage> input;
        // Paint, size, focus and enter or leave messages are dropped because the window system can
        // raise them at any moment and would upset exact counts. Everything else passes, including
        // Close, Quit, DropFile and ClipboardUpdate.
        for (WindowMessage& m : Drain()) {
            switch (m.kind) {
            case WindowMessageKind::Paint:
            case WindowMessageKind::Size:
            case WindowMessageKind::SetFocus:
            case WindowMessageKind::KillFocus:
            case WindowMessageKind::MouseEnter:
            case WindowMessageKind::MouseLeave:
                break;
            default:
                input.push_back(m);
            }
        }
        return input;
    }

    // Builds one key event for the test window. The modifier state travels in the event itself, so
    // no modifier key has to be pressed first. The assertion inside returns from this helper only;
    // the calling test goes on after a failure.
    void PushKey(bool down, SDL_Scancode scancode, uint16_t mod) {
        SDL_Event event;
        // Zeroing the whole event gives every field that is not set below a known value.
        SDL_zero(event);
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = window.GetId();
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = mod;
        // `SDL_PushEvent` returns 1 when the event was queued, 0 when a filter dropped it and a
        // negative value on error, so only 1 will do.
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    NativeWindow window;
    std::unique_ptr<WindowMessageQueue> queue;
};

// One SDL key with its modifier state, and the virtual key code and modifier bits expected for it.
// A `keyCode` of 0 stands for a key without a virtual key code.
struct KeyCase {
    SDL_Scancode scancode;
    uint16_t mod;
    uint32_t keyCode;
    uint8_t modifiers;
};

TEST_F(WindowMessages, KeysBecomeVirtualKeysWithModifiers) {
    // Left and right Shift share code 0x10 and differ only in `kModExtended`, which also marks the
    // right Control key, the arrow key and the keypad's Enter and divide. Keypad 1 depends on Num
    // Lock: 0x61 with it, 0x23 without. Function keys run in sequence, so F11 at 0x7A puts F15
    // four higher at 0x7E.
    const KeyCase cases[] = {
        {SDL_SCANCODE_A, KMOD_NONE, 0x41, 0},
        {SDL_SCANCODE_Z, KMOD_LSHIFT, 0x5A, kModShift},
        {SDL_SCANCODE_0, KMOD_NONE, 0x30, 0},
        {SDL_SCANCODE_9, KMOD_NONE, 0x39, 0},
        {SDL_SCANCODE_F11, KMOD_NONE, 0x7A, 0},
        {SDL_SCANCODE_F15, KMOD_NONE, 0x7E, 0},
        {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, 0x10, kModShift},
        {SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, 0x10, kModShift | kModExtended},
        {SDL_SCANCODE_RCTRL, KMOD_RCTRL, 0x11, kModControl | kModExtended},
        {SDL_SCANCODE_LALT, KMOD_LALT, 0x12, kModAlt},
        {SDL_SCANCODE_RIGHT, KMOD_NONE, 0x27, kModExtended},
        {SDL_SCANCODE_KP_1, KMOD_NUM, 0x61, kModNumLock},
        {SDL_SCANCODE_KP_1, KMOD_NONE, 0x23, 0}, // keypad End without Num Lock
        {SDL_SCANCODE_KP_ENTER, KMOD_NONE, 0x0D, kModExtended},
        {SDL_SCANCODE_KP_DIVIDE, KMOD_NONE, 0x6F, kModExtended},
        {SDL_SCANCODE_SEMICOLON, KMOD_CAPS, 0xBA, kModCapsLock},
        {SDL_SCANCODE_SPACE, KMOD_SCROLL, 0x20, kModScrollLock},
        {SDL_SCANCODE_MUTE, KMOD_NONE, 0, 0}, // no code, still delivered
    };
    for (const KeyCase& c : cases) {
        // Releases are used because a press can add a character message, as Return does, while a
        // release gives exactly one message for each row of the table.
        PushKey(false, c.scancode, c.mod);
        std::vector<WindowMessage> messages = DrainInput();
        ASSERT_EQ(messages.size(), 1u) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(messages[0].kind, WindowMessageKind::KeyUp);
        EXPECT_EQ(messages[0].keyCode, c.keyCode) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(messages[0].modifiers, c.modifiers) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(messages[0].windowId, window.GetId());
    }
}

TEST_F(WindowMessages, KeyPressesMakeControlCharacters) {
    // Control with a letter gives the letter's place in the alphabet, so Ctrl+C is 3. Adding Alt
    // suppresses the character. Delete produces a key message alone, unlike Backspace, which also
    // types 8.
    struct CharCase {
        SDL_Scancode scancode;
        uint16_t mod;
        uint32_t character; // 0: no character message
    } cases[] = {
        {SDL_SCANCODE_RETURN, KMOD_NONE, 13}, {SDL_SCANCODE_BACKSPACE, KMOD_NONE, 8},
        {SDL_SCANCODE_TAB, KMOD_NONE, 9},     {SDL_SCANCODE_ESCAPE, KMOD_NONE, 27},
        {SDL_SCANCODE_C, KMOD_LCTRL, 3},      {SDL_SCANCODE_C, KMOD_LCTRL | KMOD_LALT, 0},
        {SDL_SCANCODE_C, KMOD_NONE, 0}, // letters arrive as text
        {SDL_SCANCODE_DELETE, KMOD_NONE, 0},
    };
    for (const CharCase& c : cases) {
        PushKey(true, c.scancode, c.mod);
        std::vector<WindowMessage> messages = DrainInput();
        // A press that types gives two messages, KeyDown first and Char second; one that does not
        // gives KeyDown alone.
        ASSERT_EQ(messages.size(), c.character ? 2u : 1u) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(messages[0].kind, WindowMessageKind::KeyDown);
        if (c.character) {
            EXPECT_EQ(messages[1].kind, WindowMessageKind::Char);
            EXPECT_EQ(messages[1].character, c.character);
        }
    }
    // Releasing never types.
    PushKey(false, SDL_SCANCODE_RETURN, KMOD_NONE);
    // Return types 13 when pressed, so a single message here shows that its release brought KeyUp
    // without a character.
    EXPECT_EQ(DrainInput().size(), 1u);
}

TEST_F(WindowMessages, TextBecomesOneCharacterPerCodePoint) {
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_TEXTINPUT;
    event.text.windowID = window.GetId();
    // The UTF-8 text holds four characters of one, two, three and four bytes, ten bytes in all,
    // which fits SDL's fixed text buffer with its terminator.
    strcpy(event.text.text, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    std::vector<WindowMessage> messages = DrainInput();
    ASSERT_EQ(messages.size(), 4u);
    // The last character lies above 0xFFFF and must still arrive as one 32-bit value, 0x1F600, not
    // as a pair of surrogates.
    const uint32_t expected[] = {'a', 0xE9, 0x20AC, 0x1F600};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(messages[i].kind, WindowMessageKind::Char);
        EXPECT_EQ(messages[i].character, expected[i]);
    }
}

TEST_F(WindowMessages, MouseButtonsMovesAndWheelNotches) {
    struct ButtonCase {
        uint8_t sdlButton;
        int32_t button;
    } buttons[] = {{SDL_BUTTON_LEFT, kMouseLeft},
                   {SDL_BUTTON_RIGHT, kMouseRight},
                   {SDL_BUTTON_MIDDLE, kMouseMiddle},
                   {SDL_BUTTON_X1, kMouseExtra1},
                   {SDL_BUTTON_X2, kMouseExtra2}};
    for (const ButtonCase& b : buttons) {
        // Each button is pressed and then released, so no button is left held when the next one is
        // tried.
        for (bool down : {true, false}) {
            SDL_Event event;
            SDL_zero(event);
            event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            event.button.windowID = window.GetId();
            event.button.button = b.sdlButton;
            event.button.x = 11;
            event.button.y = 22;
            // Press and release carry the same position, and both messages have to report it.
            ASSERT_EQ(SDL_PushEvent(&event), 1);
            std::vector<WindowMessage> messages = DrainInput();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].kind,
                      down ? WindowMessageKind::MouseButtonDown : WindowMessageKind::MouseButtonUp);
            EXPECT_EQ(messages[0].button, b.button);
            EXPECT_EQ(messages[0].x, 11);
            EXPECT_EQ(messages[0].y, 22);
        }
    }
    // Five presses and five releases have passed through the queue, so its record of held buttons
    // must be back to 0.
    EXPECT_EQ(queue->GetButtonsHeld(), 0);

    SDL_Event move;
    SDL_zero(move);
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = window.GetId();
    // A negative coordinate lies left of the client area. It has to come through as -5, not be
    // clamped to 0 or wrapped to a large unsigned value.
    move.motion.x = -5;
    move.motion.y = 40;
    ASSERT_EQ(SDL_PushEvent(&move), 1);
    std::vector<WindowMessage> moved = DrainInput();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].kind, WindowMessageKind::MouseMove);
    EXPECT_EQ(moved[0].x, -5);
    EXPECT_EQ(moved[0].y, 40);

    // One notch counts as 3, so two notches give 6. A flipped wheel reports the opposite sign, and
    // the message undoes that: `y` of 1 with the flipped direction becomes -3.
    struct WheelCase {
        int y;
        uint32_t direction;
        float delta;
    } wheels[] = {{1, SDL_MOUSEWHEEL_NORMAL, 3.0f},
                  {-1, SDL_MOUSEWHEEL_NORMAL, -3.0f},
                  {2, SDL_MOUSEWHEEL_NORMAL, 6.0f},
                  {1, SDL_MOUSEWHEEL_FLIPPED, -3.0f}};
    for (const WheelCase& w : wheels) {
        SDL_Event event;
        SDL_zero(event);
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = window.GetId();
        event.wheel.y = w.y;
        event.wheel.direction = w.direction;
        // The pointer position is taken from the wheel event's own mouse fields, and the message
        // must repeat it.
        event.wheel.mouseX = 7;
        event.wheel.mouseY = 8;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        std::vector<WindowMessage> messages = DrainInput();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, WindowMessageKind::MouseWheel);
        EXPECT_FLOAT_EQ(messages[0].wheelDelta, w.delta);
        EXPECT_EQ(messages[0].x, 7);
        EXPECT_EQ(messages[0].y, 8);
    }
    // Sideways scrolling alone makes no message.
    SDL_Event sideways;
    // The vertical amount `y` stays 0 from the zeroing; only `x` is set below.
    SDL_zero(sideways);
    sideways.type = SDL_MOUSEWHEEL;
    sideways.wheel.x = 1;
    ASSERT_EQ(SDL_PushEvent(&sideways), 1);
    EXPECT_TRUE(DrainInput().empty());
}

TEST_F(WindowMessages, WindowEventsDropsAndClipboard) {
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = window.GetId();
    event.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    event.window.data1 = 640;
    event.window.data2 = 360;
    // SDL copies the event into its queue, so the same variable can be changed and pushed again
    // for the next two window events.
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    // `Drain` is needed here, not `DrainInput`, which would discard the Size and SetFocus messages
    // under test.
    std::vector<WindowMessage> messages = Drain();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].kind, WindowMessageKind::Size);
    EXPECT_EQ(messages[0].width, 640);
    EXPECT_EQ(messages[0].height, 360);
    EXPECT_EQ(messages[1].kind, WindowMessageKind::SetFocus);
    EXPECT_EQ(messages[2].kind, WindowMessageKind::Close);

    SDL_Event drop;
    SDL_zero(drop);
    drop.type = SDL_DROPFILE;
    drop.drop.windowID = window.GetId();
    // The file name of a drop event belongs to whoever takes the event, who frees it with
    // `SDL_free`. It must therefore come from SDL's allocator; a string literal or a `new` buffer
    // would break that.
    drop.drop.file = SDL_strdup("/tmp/some movie.swf");
    ASSERT_EQ(SDL_PushEvent(&drop), 1);
    messages = DrainInput();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, WindowMessageKind::DropFile);
    // The path arrives whole, with its space unescaped.
    EXPECT_EQ(messages[0].text, "/tmp/some movie.swf");

    // The SDL update event carries no text. The clipboard is filled first so that the message made
    // from the event has something to report.
    ASSERT_EQ(SDL_SetClipboardText("copied \xC3\xA9"), 0);
    SDL_Event clip;
    SDL_zero(clip);
    clip.type = SDL_CLIPBOARDUPDATE;
    ASSERT_EQ(SDL_PushEvent(&clip), 1);
    messages = DrainInput();
    // Setting the clipboard may raise an update event of its own besides the one pushed here, so
    // the count is left open and only the last message is examined.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().kind, WindowMessageKind::ClipboardUpdate);
    EXPECT_EQ(messages.back().text, "copied \xC3\xA9");
}

TEST_F(WindowMessages, QuitComesAfterQueuedMessagesAndWakesWait) {
    // The queue was emptied in `SetUp`, so a wait with no time allowed has nothing to report and
    // returns false.
    EXPECT_FALSE(queue->Wait(0));
    PushKey(true, SDL_SCANCODE_A, KMOD_NONE);
    queue->PostQuit();
    // Messages are already waiting, so the one-second limit is only an upper bound.
    EXPECT_TRUE(queue->Wait(1000));
    std::vector<WindowMessage> messages = DrainInput();
    // The key comes out before Quit although neither was read before `PostQuit` was called. A
    // letter press gives no character message, hence two messages and not three.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].kind, WindowMessageKind::KeyDown);
    EXPECT_EQ(messages[1].kind, WindowMessageKind::Quit);
    // Quit is delivered once: after it has been taken the queue is empty again and does not repeat
    // it.
    WindowMessage none;
    EXPECT_FALSE(queue->Peek(none));
}

TEST_F(WindowMessages, WindowStylesAndPlacement) {
    // Without a display server named in the environment, the video system has to be running
    // headless.
    EXPECT_TRUE(VideoSystem::IsHeadless() || getenv("DISPLAY") || getenv("WAYLAND_DISPLAY"));
    WindowRect rect = window.GetClientRect();
    EXPECT_EQ(rect.width, 320);
    EXPECT_EQ(rect.height, 200);
    window.SetClientRect(WindowRect{30, 40, 400, 300});
    rect = window.GetClientRect();
    EXPECT_EQ(rect.width, 400);
    EXPECT_EQ(rect.height, 300);

    int32_t screenWidth = 0, screenHeight = 0;
    // The screen size is read while the window is still an ordinary one, and becomes the size
    // expected of it in full-screen style below.
    ASSERT_TRUE(NativeWindow::GetScreenSize(&window, &screenWidth, &screenHeight));
    EXPECT_TRUE(window.SetStyle(NativeWindow::kStyleFullScreen));
    // Messages waiting after the style change are taken before the window is asked for its new
    // size.
    Drain();
    rect = window.GetClientRect();
    EXPECT_EQ(rect.width, screenWidth);
    EXPECT_EQ(rect.height, screenHeight);
    // Leaving full screen goes through the same call, and the style read back must be exactly the
    // one set, with no full-screen bit left over.
    EXPECT_TRUE(window.SetStyle(NativeWindow::kStyleResizable));
    EXPECT_EQ(window.GetStyle(), uint32_t(NativeWindow::kStyleResizable));
}

} // namespace
