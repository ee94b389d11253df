// The window procedure: window messages become the application's input callbacks with the
// player's key codes, modifiers, mouse buttons, wheel deltas and window notifications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/AppBase.h"
#include "app/shell/AppImpl.h"
#include "app/shell/WideText.h"
#include "platform/window/VirtualKeys.h"

using namespace Rediduduv;
using namespace Rediduduv::Platform;

namespace {

// One recorded callback. The meaning of a and b depends on what: key code and character, button
// number, width and height, or message kind. down also holds whether focus was gained and whether
// a message was queued. Fields that a callback doesn't supply keep their defaults.
struct Call {
    std::string what;
    uint32_t a = 0;
    uint32_t b = 0;
    bool down = false;
    uint8_t modifiers = 0;
    WindowPoint position;
    float delta = 0.0f;
    std::string text;
};

Call MakeCall(const char* what, uint32_t a = 0, uint32_t b = 0, bool down = false, uint8_t modifiers = 0) {
    Call call;
    call.what = what;
    call.a = a;
    call.b = b;
    call.down = down;
    call.modifiers = modifiers;
    return call;
}

// Every override appends to the same list, so a test can check the order across different
// callbacks as well as their arguments.
class RecordingApp : public AppBase {
public:
    void OnKey(uint32_t, uint32_t keyCode, uint32_t character, bool down, uint8_t modifiers) override {
        calls.push_back(MakeCall("key", keyCode, character, down, modifiers));
    }
    void OnMouseButton(uint32_t, uint32_t button, bool down, const WindowPoint& position,
                       uint8_t modifiers) override {
        Call call = MakeCall("button", button, 0, down, modifiers);
        call.position = position;
        calls.push_back(call);
    }
    void OnMouseMove(uint32_t, const WindowPoint& position, uint8_t modifiers) override {
        Call call = MakeCall("move", 0, 0, false, modifiers);
        call.position = position;
        calls.push_back(call);
    }
    void OnMouseWheel(uint32_t, float delta, const WindowPoint& position, uint8_t modifiers) override {
        Call call = MakeCall("wheel", 0, 0, false, modifiers);
        call.delta = delta;
        call.position = position;
        calls.push_back(call);
    }
    void OnSize(const WindowSize& size) override {
        calls.push_back(MakeCall("size", uint32_t(size.width), uint32_t(size.height)));
    }
    void OnFocus(bool gained, uint8_t modifiers) override {
        calls.push_back(MakeCall("focus", 0, 0, gained, modifiers));
    }
    void OnDropFiles(const String& path) override {
        Call call = MakeCall("drop");
        // The text is copied into the record, which therefore doesn't depend on the path argument
        // after the callback returns.
        call.text = path.ToCStr();
        calls.push_back(call);
    }
    void OnUpdateSystemClipboard(const char16_t* text) override {
        Call call = MakeCall("clipboard");
        // Converted back to UTF-8 so that a test can compare it directly with the bytes it put
        // into the message.
        call.text = WideText::ToUtf8(text);
        calls.push_back(call);
    }
    // Receives messages that have no callback of their own here, such as Composition. The kind
    // goes into a and the queued flag into down.
    bool OnMessage(const WindowMessage& message, SDL_Window*, bool queued) override {
        Call call = MakeCall("message", uint32_t(message.kind), 0, queued);
        calls.push_back(call);
        return false;
    }
    void Shutdown() override {
        calls.push_back(MakeCall("shutdown"));
        // The base call has to stay: recording alone would not put the application into the
        // shutting-down state that WindowNotifications checks at its end.
        AppBase::Shutdown();
    }

    // Goes straight to the handler without a queue or a running loop, so the callbacks have been
    // recorded by the time this returns. The message is taken by value, which lets a test change
    // and resend its own copy.
    void Send(WindowMessage message) { GetImpl()->HandleMessage(message); }

    std::vector<Call> calls;
};

WindowMessage Key(bool down, uint32_t keyCode, uint8_t modifiers) {
    WindowMessage message;
    message.kind = down ? WindowMessageKind::KeyDown : WindowMessageKind::KeyUp;
    message.keyCode = keyCode;
    message.modifiers = modifiers;
    return message;
}

TEST(WindowProcedure, KeysReachOnKeyWithThePlayersCodes) {
    // Pairs of the virtual key sent and the code expected in OnKey. Most pass through unchanged,
    // and the others arrive as 0. The pairs sit on the edges of ranges: 0x7E is kept while 0x7F
    // becomes 0.
    struct Case {
        uint32_t virtualKey;
        uint32_t code;
    } cases[] = {
        {'A', 'A'},   {'Z', 'Z'},   {'0', '0'},   {0x60, 0x60}, {0x6F, 0x6F},
        {0x70, 0x70}, {0x7E, 0x7E}, {0x7F, 0},    {0x08, 0x08}, {0x10, 0x10},
        {0xBA, 0xBA}, {0xDE, 0xDE}, {0xE4, 0xE4}, {0x2C, 0x2C}, {0x5D, 0}, // context menu key
        {0xA0, 0},    {0x5B, 0},    {0, 0},
    };
    RecordingApp app;
    for (const Case& c : cases) {
        // Cleared for each key so that index 0 is the call made by this case.
        app.calls.clear();
        app.Send(Key(true, c.virtualKey, kModShift));
        // A key whose code becomes 0 must still produce its call, so the count is one for every
        // row. The assertion stops the test before an empty list is indexed.
        ASSERT_EQ(app.calls.size(), 1u);
        EXPECT_EQ(app.calls[0].what, "key");
        EXPECT_EQ(app.calls[0].a, c.code) << std::hex << c.virtualKey;
        EXPECT_EQ(app.calls[0].b, 0u);
        EXPECT_TRUE(app.calls[0].down);
        EXPECT_EQ(app.calls[0].modifiers, kModShift);
    }
    // Right shift keeps its extended bit; releases say up.
    app.calls.clear();
    app.Send(Key(false, kVkShift, kModExtended));
    ASSERT_EQ(app.calls.size(), 1u);
    EXPECT_FALSE(app.calls[0].down);
    EXPECT_EQ(app.calls[0].modifiers, kModExtended);
}

TEST(WindowProcedure, CharactersArriveAsKeyCodeZero) {
    RecordingApp app;
    WindowMessage message;
    message.kind = WindowMessageKind::Char;
    // The euro sign, a value above one byte, shows that the character isn't cut down on its way to
    // OnKey.
    message.character = 0x20AC;
    message.modifiers = kModCapsLock;
    app.Send(message);
    ASSERT_EQ(app.calls.size(), 1u);
    // A key code of 0 with a nonzero character marks typed text; a key press has its character at
    // 0 instead.
    EXPECT_EQ(app.calls[0].a, 0u);
    EXPECT_EQ(app.calls[0].b, 0x20ACu);
    EXPECT_TRUE(app.calls[0].down);
    EXPECT_EQ(app.calls[0].modifiers, kModCapsLock);
}

TEST(WindowProcedure, MouseButtonsMovesAndWheel) {
    RecordingApp app;
    WindowMessage message;
    message.kind = WindowMessageKind::MouseButtonDown;
    message.button = kMouseExtra2;
    // A negative coordinate has to arrive with its sign, as it would for a pointer left of the
    // client area.
    message.x = -3;
    message.y = 50;
    message.modifiers = kModControl;
    app.Send(message);
    // The same message is sent again with only some fields changed, so the modifiers set above
    // stay in force, and the wheel message below still carries position 7, 8.
    message.kind = WindowMessageKind::MouseMove;
    message.x = 7;
    message.y = 8;
    app.Send(message);
    message.kind = WindowMessageKind::MouseWheel;
    message.wheelDelta = -3.0f;
    app.Send(message);
    ASSERT_EQ(app.calls.size(), 3u);
    EXPECT_EQ(app.calls[0].what, "button");
    // kMouseExtra2 reaches the application as button number 4.
    EXPECT_EQ(app.calls[0].a, 4u);
    EXPECT_TRUE(app.calls[0].down);
    EXPECT_EQ(app.calls[0].position.x, -3);
    EXPECT_EQ(app.calls[0].modifiers, kModControl);
    EXPECT_EQ(app.calls[1].what, "move");
    EXPECT_EQ(app.calls[1].position.y, 8);
    // Besides calling OnMouseMove, the handler keeps the position, which can be read back later.
    // The button press was at -3, so 7 can't be left over from it.
    EXPECT_EQ(app.GetImpl()->GetMousePos().x, 7);
    EXPECT_EQ(app.calls[2].what, "wheel");
    EXPECT_FLOAT_EQ(app.calls[2].delta, -3.0f);
}

TEST(WindowProcedure, WindowNotifications) {
    RecordingApp app;
    WindowMessage message;
    message.kind = WindowMessageKind::SetFocus;
    message.modifiers = kModNumLock | kModScrollLock;
    app.Send(message);
    // Sent with the lock modifiers still set; only the kind differs from the focus message before
    // it.
    message.kind = WindowMessageKind::KillFocus;
    app.Send(message);
    message.kind = WindowMessageKind::Size;
    message.width = 800;
    message.height = 600;
    app.Send(message);
    message.kind = WindowMessageKind::DropFile;
    message.text = "/games/a b.swf";
    app.Send(message);
    message.kind = WindowMessageKind::DropFile;
    message.text.clear(); // a drop without a file does nothing
    app.Send(message);
    message.kind = WindowMessageKind::ClipboardUpdate;
    // The last character lies outside the 16-bit range, so it crosses the UTF-16 callback as a
    // surrogate pair and must come back as the same four bytes.
    message.text = "clip \xF0\x9F\x98\x80";
    app.Send(message);
    message.kind = WindowMessageKind::Composition;
    message.text = "ka";
    app.Send(message);
    // Close must reach the overridden Shutdown, which leaves the final entry in the list.
    message.kind = WindowMessageKind::Close;
    app.Send(message);

    std::vector<std::string> order;
    for (const Call& call : app.calls)
        order.push_back(call.what);
    // Eight messages were sent but seven calls are expected, as the empty drop adds none. This
    // order is also what the indices below rely on.
    EXPECT_EQ(order, (std::vector<std::string>{"focus", "focus", "size", "drop", "clipboard", "message",
                                               "shutdown"}));
    EXPECT_TRUE(app.calls[0].down);
    EXPECT_EQ(app.calls[0].modifiers, kModNumLock | kModScrollLock);
    EXPECT_FALSE(app.calls[1].down);
    EXPECT_EQ(app.calls[2].a, 800u);
    EXPECT_EQ(app.calls[3].text, "/games/a b.swf");
    EXPECT_EQ(app.calls[4].text, "clip \xF0\x9F\x98\x80");
    EXPECT_FALSE(app.calls[5].down); // composition handled in place, not queued
    EXPECT_TRUE(app.IsShuttingDown());
}

TEST(WindowProcedure, PaintAsksForARepaint) {
    RecordingApp app;
    // A new application already has a repaint pending, so without this reset the test would pass
    // even if Paint did nothing.
    app.GetImpl()->needRepaint = false;
    WindowMessage message;
    message.kind = WindowMessageKind::Paint;
    app.Send(message);
    EXPECT_TRUE(app.GetImpl()->needRepaint);
}

TEST(WindowProcedure, CursorFollowsEnterAndLeave) {
    RecordingApp app;
    SystemCursorManager& cursor = app.GetCursorManager();
    cursor.cursorType = SystemCursorManager::kCursorNone;
    // The type is set through a plain field, and this call applies it to the shown cursor.
    cursor.Update(false);
    EXPECT_FALSE(cursor.IsVisible());
    WindowMessage message;
    message.kind = WindowMessageKind::MouseLeave;
    app.Send(message);
    // Outside the client area the arrow shows even when the application hides its cursor.
    EXPECT_TRUE(cursor.IsVisible());
    EXPECT_EQ(cursor.GetShownType(), SystemCursorManager::kCursorArrow);
    // Chosen while the pointer is still outside. The test makes no Update call of its own here, so
    // handling MouseEnter has to bring the new type into view.
    cursor.cursorType = SystemCursorManager::kCursorHand;
    message.kind = WindowMessageKind::MouseEnter;
    app.Send(message);
    EXPECT_EQ(cursor.GetShownType(), SystemCursorManager::kCursorHand);
    // The hand is still the chosen type, so this flag must hide the cursor regardless of type
    // while the pointer is inside.
    cursor.hideInClient = true;
    cursor.Update(false);
    EXPECT_FALSE(cursor.IsVisible());
}

} // namespace
