// Movie input: the input queue (bound, coalesced moves, extension buffers), the key tables, host
// events into records, and the processing of records in a playing movie (hit tests, focus by
// mouse, cursors, wheel, drags, characters, device records).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rir/movie/KeyboardInput.h"
#include "rir/movie/MovieImpl.h"
#include "support/fakes/FakeInputObjects.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// Character code, modifiers and controller default to 0, so a test names only what it depends on.
// Key codes and character codes are separate inputs: 65 stands for the key, 'a' for what it types.
MovieHostEvent InputKeyEvent(uint32_t type, uint32_t keyCode, uint32_t charCode = 0, uint8_t modifiers = 0,
                             uint8_t controller = 0) {
    MovieHostEvent e;
    e.type = type;
    e.keyCode = keyCode;
    e.charCode = charCode;
    e.modifiers = modifiers;
    e.controller = controller;
    return e;
}

// Positions are in window pixels, while the drag test has to convert to twips, 20 to a pixel, for
// the calls that take those.
MovieHostEvent InputMouseEvent(uint32_t type, float x, float y, uint32_t button = 0, uint32_t mouse = 0) {
    MovieHostEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.button = button;
    e.mouse = mouse;
    return e;
}

// Returns a copy made with new[], for handing over in an extension event. Ownership goes with the
// pointer, so no test deletes it: the queue, the record or the movie has to free it, whatever
// becomes of the event.
char* InputText(const char* text) {
    char* buffer = new char[std::strlen(text) + 1];
    std::strcpy(buffer, text);
    return buffer;
}

// Turns each key call into a line of text, so order and content can be compared in one go. A
// key-down shows key code, ASCII code and the modifier byte after an "m"; a key-up shows the key
// code alone.
class RecordingKeyListener : public MovieKeyListener {
public:
    void OnKeyDown(DisplayObjContainer*, const DisplayEvent& e, uint8_t*) override {
        events.push_back("down " + std::to_string(e.keyCode) + " " + std::to_string(e.asciiCode) + " m" +
                         std::to_string(e.modifiers));
    }
    void OnKeyUp(DisplayObjContainer*, const DisplayEvent& e, uint8_t*) override {
        events.push_back("up " + std::to_string(e.keyCode));
    }
    std::vector<std::string> events;
};

} // namespace

// ---- Queue -----------------------------------------------------------------------------------

TEST(InputEventQueue, KeepsTheNewestHundredRecordsInOrder) {
    InputEventQueue queue;
    // Codes 1 to 150 go into a queue that holds 100, so the oldest 50 are dropped and the first
    // one left is 51.
    for (uint32_t i = 0; i < 150; ++i)
        queue.QueueKey(i + 1, 0, 0, false, 0, 0);
    EXPECT_EQ(queue.GetCount(), 100u);
    std::vector<uint32_t> codes;
    // Next returns null once nothing is left, which ends the loop. Each record is read before the
    // next one is asked for.
    while (InputEventRecord* r = queue.Next())
        codes.push_back(r->key.keyCode);
    ASSERT_EQ(codes.size(), 100u);
    EXPECT_EQ(codes.front(), 51u);
    EXPECT_EQ(codes.back(), 150u);
    for (size_t i = 1; i < codes.size(); ++i)
        EXPECT_EQ(codes[i], codes[i - 1] + 1);
}

TEST(InputEventQueue, MovesCoalescePerMouseAndComeAfterQueuedRecords) {
    InputEventQueue queue;
    // Ten moves of the same mouse leave one pending move at the last position, not ten records.
    for (int i = 0; i < 10; ++i)
        queue.QueueMouseMove(0, Render::PointF(float(i), 0));
    queue.QueueMouseMove(1, Render::PointF(7, 7));
    // The click brings its own position: mouse 0's pending move goes, mouse 1's stays.
    queue.QueueMouseButton(0, Render::PointF(100, 100), 1, 0);
    // The mask has one bit per mouse, so 0x2 means that only mouse 1 still has a move waiting.
    EXPECT_EQ(queue.GetPendingMoveMask(), 0x2u);
    // These two come after the click and start a new pending move, of which only the later
    // position, 300, is kept.
    queue.QueueMouseMove(0, Render::PointF(200, 0));
    queue.QueueMouseMove(0, Render::PointF(300, 0));
    // A record without a position leaves the pending move alone.
    queue.QueueMouseButton(0, Render::PointF(InputEventQueue::kNoPosition, 0), 1,
                           InputEventRecord::kMouseRelease);
    queue.QueueMouseMove(9, Render::PointF(1, 1)); // no such mouse

    struct Seen {
        uint32_t mouse;
        float x;
        uint8_t flags;
    };
    std::vector<Seen> seen;
    // The fields are copied out, so the checks do not depend on records the queue has already
    // handed over.
    while (InputEventRecord* r = queue.Next())
        seen.push_back({r->mouse.mouse, r->mouse.x, r->mouse.flags});
    // Four remain: the click at 100, the release, mouse 0's move to 300 and mouse 1's move. Moves
    // wait until the queued records are through and then come in mouse order, although mouse 1
    // moved before the click.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].x, 100.0f);
    EXPECT_EQ(seen[1].flags, InputEventRecord::kMouseRelease);
    EXPECT_EQ(seen[2].mouse, 0u);
    EXPECT_EQ(seen[2].x, 300.0f);
    EXPECT_EQ(seen[2].flags, InputEventRecord::kMouseMove);
    EXPECT_EQ(seen[3].mouse, 1u);
    // Idle takes in both the queued records and the pending moves.
    EXPECT_TRUE(queue.IsIdle());
}

TEST(InputEventQueue, DroppedAndUntakenExtensionRecordsFreeTheirText) {
    // Under the sanitizer build a leaked buffer fails this test.
    InputEventQueue queue;
    for (int i = 0; i < 130; ++i) {
        // The last two words carry text buffers as integers, while the first two are plain numbers
        // and must not be freed.
        uint64_t words[4] = {1, 2, uint64_t(uintptr_t(InputText("context"))),
                             uint64_t(uintptr_t(InputText("x")))};
        queue.QueueExtensionEvent(words);
    }
    // Of 130 records 30 were pushed out, and their text had to be freed at that moment. One more
    // is taken below, and the other 99 are left for the queue's destructor.
    EXPECT_EQ(queue.GetCount(), 100u);
    InputEventRecord* r = queue.Next();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(r->extension.words[2])), "context");
    // A record that has been taken is released by its taker. The word is zeroed afterwards, so a
    // second release finds nothing to free.
    r->ReleaseBuffers();
    EXPECT_EQ(r->extension.words[2], 0u);
}

// ---- Key tables ------------------------------------------------------------------------------

TEST(KeyboardInput, AsciiFromKeyCodeFollowsUsLayoutWithCapsInvertingShift) {
    // Modifier 0x01 is shift and 0x08 is caps lock. Caps also works on the digit row, so 49 with
    // 0x08 gives '!', and both together cancel out, so 0x09 gives '1' again. Code 96 stays '0'
    // under shift, and codes without a character give 0.
    struct Case {
        uint32_t code;
        uint8_t modifiers;
        char ascii;
    } cases[] = {
        {32, 0, ' '},    {49, 0, '1'},     {49, 0x01, '!'}, {49, 0x08, '!'},  {49, 0x09, '1'},
        {48, 0x01, ')'}, {65, 0, 'a'},     {65, 0x01, 'A'}, {90, 0x08, 'Z'},  {96, 0x01, '0'},
        {106, 0, '*'},   {108, 0, 0},      {111, 0, '/'},   {186, 0, ';'},    {186, 0x01, ':'},
        {192, 0, '`'},   {192, 0x01, '~'}, {200, 0, 0},     {219, 0x01, '{'}, {220, 0, '\\'},
        {222, 0, '\''},  {222, 0x01, '"'}, {13, 0, 0},      {240, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyboardInput::AsciiFromKeyCode(c.code, c.modifiers), uint8_t(c.ascii))
            << "code " << c.code << " modifiers " << int(c.modifiers);
}

TEST(KeyboardInput, ButtonKeyCodesMapNavigationKeysElseAscii) {
    // Each row holds key code, ASCII code and expected button code. Navigation keys are looked up
    // by key code and need no ASCII. Other keys pass their ASCII code through, but 31 lies below
    // the printable range and gives 0.
    const uint32_t table[][3] = {{8, 0, 8},   {9, 0, 18},  {13, 0, 13}, {27, 0, 19}, {33, 0, 16},
                                 {34, 0, 17}, {35, 0, 4},  {36, 0, 3},  {37, 0, 1},  {38, 0, 14},
                                 {39, 0, 2},  {40, 0, 15}, {45, 0, 5},  {46, 0, 6},  {65, 'a', 'a'},
                                 {65, 31, 0}, {112, 0, 0}};
    for (const auto& row : table)
        EXPECT_EQ(KeyboardInput::GetButtonKeyCode(row[0], uint8_t(row[1])), row[2]) << "code " << row[0];
}

TEST(KeyboardInput, HeldKeysRingAndToggles) {
    KeyboardState keys;
    // Code 229 is ignored entirely: it is neither marked as held nor queued, although the last
    // argument asks for queueing.
    KeyboardInput::SetKeyDown(keys, 229, 0, 0, true);
    EXPECT_FALSE(keys.IsKeyDown(229));
    EXPECT_EQ(keys.GetQueuedCount(), 0u);

    KeyboardInput::SetKeyDown(keys, 16, 0, 0, true);
    // The last argument decides whether a record is queued. Key 65 is marked as held without one,
    // so the count stays at the single record of key 16.
    KeyboardInput::SetKeyDown(keys, 65, 'a', 0x01, false);
    EXPECT_TRUE(keys.IsKeyDown(65));
    EXPECT_EQ(keys.GetQueuedCount(), 1u);
    KeyboardInput::SetToggle(keys, 20, true);
    KeyboardInput::SetToggle(keys, 145, true);
    KeyboardInput::SetToggle(keys, 21, true); // not a lock key
    EXPECT_TRUE(KeyboardInput::IsToggled(keys, 20));
    EXPECT_FALSE(KeyboardInput::IsToggled(keys, 144));
    // Caps lock gives 0x08 and scroll lock 0x20, while num lock, 0x10, was never set. The shift
    // bit 0x01 is part of the same byte, although key 16 is not a lock.
    EXPECT_EQ(KeyboardInput::GetToggleFlags(keys), 0x01 | 0x08 | 0x20);

    // A full ring keeps its records and drops the new one.
    for (int i = 0; i < 120; ++i)
        KeyboardInput::SetKeyUp(keys, 70, 0, 0, true);
    EXPECT_EQ(keys.GetQueuedCount(), 100u);
    KeyboardState::KeyRecord first;
    ASSERT_TRUE(keys.TakeKeyEvent(&first));
    EXPECT_EQ(first.keyCode, 16);
    EXPECT_EQ(first.eventKind, KeyboardState::kEventKeyDown);

    // A reset clears held keys, locks and the ring together.
    KeyboardInput::Reset(keys);
    EXPECT_FALSE(keys.IsKeyDown(65));
    EXPECT_EQ(KeyboardInput::GetToggleFlags(keys), 0);
    EXPECT_EQ(keys.GetQueuedCount(), 0u);
}

// ---- Host events -----------------------------------------------------------------------------

TEST(MovieInput, HostEventsBecomeRecordsAndKeyTableChanges) {
    FakeInputMovie t;
    MovieImpl& movie = *t.movie;
    InputEventQueue& queue = movie.GetInputQueue();
    // Takes out whatever setting up the movie may have queued, so the counts below start from
    // zero.
    while (queue.Next()) {
    }

    // Printable key: key record and character record; Enter too; Tab only its key record.
    EXPECT_EQ(movie.HandleEvent(InputKeyEvent(MovieHostEvent::kKeyDown, 65, 'a')), 3u);
    EXPECT_EQ(queue.GetCount(), 2u);
    EXPECT_EQ(movie.HandleEvent(InputKeyEvent(MovieHostEvent::kKeyDown, 13, 13)), 3u);
    EXPECT_EQ(queue.GetCount(), 4u);
    EXPECT_EQ(movie.HandleEvent(InputKeyEvent(MovieHostEvent::kKeyDown, 9, 9)), 3u);
    EXPECT_EQ(queue.GetCount(), 5u);
    movie.HandleEvent(InputKeyEvent(MovieHostEvent::kKeyUp, 65, 'a'));
    EXPECT_EQ(queue.GetCount(), 6u);
    InputEventRecord* r = queue.Next();
    EXPECT_EQ(r->key.keyCode, 65u);
    // The character record follows its key record directly and is told apart by its special
    // modifier value, not by a type of its own.
    r = queue.Next();
    EXPECT_EQ(r->key.charCode, uint32_t('a'));
    EXPECT_EQ(r->key.modifiers, InputEventRecord::kCharRecordModifier);

    KeyboardState* keys = movie.GetKeyboardState(0);
    // The key table changes as soon as the host event is handled. Nothing has been processed yet,
    // but 13 is already held and 65 already released.
    EXPECT_TRUE(keys->IsKeyDown(13));
    EXPECT_FALSE(keys->IsKeyDown(65));
    // Right-hand control sets 163, plain shift 160; lock bits follow the modifier byte.
    movie.HandleEvent(InputKeyEvent(MovieHostEvent::kKeyDown, 17, 0, 0x40 | 0x10));
    EXPECT_TRUE(KeyboardInput::IsToggled(*keys, 144));
    // Every key event with a modifier byte restates all three locks.
    movie.HandleEvent(InputKeyEvent(MovieHostEvent::kKeyDown, 16, 0, 0x01));
    EXPECT_FALSE(KeyboardInput::IsToggled(*keys, 144));
    EXPECT_TRUE(keys->IsKeyDown(163));
    EXPECT_FALSE(keys->IsKeyDown(162));
    EXPECT_TRUE(keys->IsKeyDown(160));

    // Mice at or above the mouse count are refused; the count is clamped to 6.
    EXPECT_EQ(movie.HandleEvent(InputMouseEvent(MovieHostEvent::kMouseDown, 1, 1, 0, 1)), 0u);
    EXPECT_EQ(movie.SetMouseCursorCount(9), 6u);
    EXPECT_EQ(movie.GetMouseCursorCount(), 6u);
    // A second controller is needed for the lock byte of keyboard state 1 further down.
    EXPECT_EQ(movie.SetControllerCount(2), 2u);
    EXPECT_EQ(movie.HandleEvent(InputMouseEvent(MovieHostEvent::kMouseDown, 1, 1, 0, 1)), 3u);
    // With the count clamped to 6, index 5 is the last valid mouse.
    EXPECT_EQ(movie.HandleEvent(InputMouseEvent(MovieHostEvent::kMouseDown, 1, 1, 0, 6)), 0u);

    // Losing the host's focus resets the tables and refuses everything but a set-focus event.
    EXPECT_EQ(movie.HandleEvent(InputKeyEvent(MovieHostEvent::kKillFocus, 0)), 0u);
    EXPECT_FALSE(movie.IsMovieFocused());
    EXPECT_FALSE(keys->IsKeyDown(13));
    EXPECT_EQ(movie.HandleEvent(InputKeyEvent(MovieHostEvent::kKeyDown, 65, 'a')), 0u);
    MovieHostEvent focus;
    focus.type = MovieHostEvent::kSetFocus;
    // There is one lock byte per controller. Setting 0x08 in entry 1 switches caps lock on for
    // keyboard state 1.
    focus.lockBytes[1] = 0x08;
    EXPECT_EQ(movie.HandleEvent(focus), 1u);
    EXPECT_TRUE(movie.IsMovieFocused());
    EXPECT_TRUE(KeyboardInput::IsToggled(*movie.GetKeyboardState(1), 20));
    // The movie has the focus again, so this refusal is due to the unknown event type alone.
    EXPECT_EQ(movie.HandleEvent(InputKeyEvent(99, 0)), 0u);
}

TEST(MovieInput, ProcessesOnlyTheLastHundredKeyRecordsInOrder) {
    FakeInputMovie t;
    RecordingKeyListener listener;
    t.movie->GetKeyboardState(0)->SetListener(&listener);
    // Key-up events make one record each, without a character record, so 150 events are 150
    // records. Codes run from 100 to 249, and losing the oldest 50 leaves 150 as the first.
    for (uint32_t i = 0; i < 150; ++i)
        t.movie->HandleEvent(InputKeyEvent(MovieHostEvent::kKeyUp, 100 + i));
    t.movie->ProcessInput();
    ASSERT_EQ(listener.events.size(), 100u);
    EXPECT_EQ(listener.events.front(), "up 150");
    EXPECT_EQ(listener.events.back(), "up 249");

    // A key-down without an ASCII code gets it from the key code; listeners see the modifiers.
    listener.events.clear();
    t.movie->HandleEvent(InputKeyEvent(MovieHostEvent::kKeyDown, 49, 0, 0x08));
    t.movie->ProcessInput();
    // Caps lock turns key 49 into '!', which is ASCII 33. The modifier byte arrives as 136, which
    // is the 0x08 passed in plus 0x80.
    EXPECT_EQ(listener.events, std::vector<std::string>{"down 49 33 m136"});
}

// ---- Processing ------------------------------------------------------------------------------

TEST(MovieInput, PressOfTheFirstButtonFocusesTheObjectByMouse) {
    FakeInputMovie t;
    Ptr<FakeInputObject> a = t.Add(1, 10, 10, 50, 50);
    Ptr<FakeInputObject> b = t.Add(2, 100, 10, 150, 50);

    // Button 1 (right) does not move the focus.
    t.movie->HandleEvent(InputMouseEvent(MovieHostEvent::kMouseDown, 20, 20, 1));
    t.movie->ProcessInput();
    EXPECT_EQ(t.movie->GetFocusedObject(0), nullptr);

    t.movie->HandleEvent(InputMouseEvent(MovieHostEvent::kMouseDown, 20, 20, 0));
    t.movie->ProcessInput();
    EXPECT_EQ(t.movie->GetFocusedObject(0), a);
    EXPECT_EQ(a->log.back(), "gained 0 1");
    uint32_t buttons = 0;
    float x = 0, y = 0;
    t.movie->GetMouseState(0, &x, &y, &buttons);
    EXPECT_FLOAT_EQ(x, 20.0f);
    EXPECT_FLOAT_EQ(y, 20.0f);
    // Neither press was followed by a release, so the bits of button 0 and button 1 are both set.
    EXPECT_EQ(buttons, 0x3u);

    // The script root may veto a focus change by mouse.
    t.root->allowFocusChange = false;
    t.movie->HandleEvent(InputMouseEvent(MovieHostEvent::kMouseDown, 120, 20, 0));
    t.movie->ProcessInput();
    EXPECT_EQ(t.movie->GetFocusedObject(0), a);
}

TEST(MovieInput, CursorWheelCharactersAndRollsFollowTheMouse) {
    FakeInputMovie t;
    Ptr<FakeInputObject> a = t.Add(1, 10, 10, 50, 50);
    a->cursor = 2;
    t.movie->HandleEvent(InputMouseEvent(MovieHostEvent::kMouseMove, 20, 20));
    t.movie->ProcessInput();
    // This is a search because the cursor call is not the last one: the root's mouse notification
    // comes after it.
    EXPECT_NE(std::find(t.root->calls.begin(), t.root->calls.end(), "cursor 0 2"), t.root->calls.end());
    EXPECT_EQ(t.root->calls.back(), "mouse 0");
    EXPECT_EQ(t.movie->GetMouseStateRecord(0)->topMost.Lock(), a);

    MovieHostEvent wheel = InputMouseEvent(MovieHostEvent::kMouseWheel, 20, 20);
    wheel.wheelDelta = -3;
    t.movie->HandleEvent(wheel);
    t.movie->ProcessInput();
    EXPECT_EQ(a->log.back(), "wheel -3");

    // Characters go to the focused object and not to the one under the mouse, so the focus has to
    // be set first.
    t.movie->SetFocusTo(a, 0, kFocusByScript);
    t.movie->HandleEvent(InputKeyEvent(MovieHostEvent::kChar, 0, 0x263A));
    t.movie->ProcessInput();
    // 9786 is 0x263A in decimal: a character beyond ASCII must arrive whole.
    EXPECT_EQ(a->log.back(), "char 9786 0");

    // An object appearing under a resting mouse becomes its top-most entity at the next pass.
    Ptr<FakeInputObject> cover = t.Add(2, 0, 0, 100, 100);
    t.root->calls.clear();
    // No mouse event is queued here. The flag alone makes the pass test again what lies under the
    // mouse, and the pass clears it so that the work is not repeated.
    t.movie->SetFlags(MovieImpl::kFlagDisplayChanged, 0);
    t.movie->ProcessInput();
    EXPECT_EQ(t.movie->GetMouseStateRecord(0)->topMost.Lock(), cover);
    EXPECT_EQ(t.root->calls.back(), "mouse 0");
    EXPECT_EQ(t.movie->GetFlags() & MovieImpl::kFlagDisplayChanged, 0u);
}

TEST(MovieInput, DraggedObjectFollowsTheMouseUntilStoppedOrGone) {
    FakeInputMovie t;
    Ptr<FakeInputObject> a = t.Add(1, 0, 0, 20, 20);
    a->SetX(10);
    a->SetY(10);
    t.movie->HandleEvent(InputMouseEvent(MovieHostEvent::kMouseMove, 15, 15));
    t.movie->ProcessInput();

    MouseDragState drag;
    // The target is a plain pointer, so the drag state does not keep the object alive. That is why
    // an unload has to clear the slots naming it.
    drag.target = a.Get();
    // The pointer is given in twips, 15 x 20 = 300, and the object stands at 10 x 20 = 200, so the
    // offset is 200 - 300 = -100.
    drag.Init(false, 0, Render::PointF(15 * 20, 15 * 20));
    EXPECT_FLOAT_EQ(drag.offsetX, -100.0f); // object at 10 px, pointer at 15 px
    t.movie->SetDragState(drag);
    EXPECT_TRUE(t.movie->IsDragging(0));

    // The pointer at 115 pixels is 2300 twips; with the offset of -100 that is 2200, or 110
    // pixels. In the same way 65 becomes 60 in y.
    t.movie->HandleEvent(InputMouseEvent(MovieHostEvent::kMouseMove, 115, 65));
    t.movie->ProcessInput();
    EXPECT_NEAR(a->GetX(), 110.0, 0.06); // within a twip
    EXPECT_NEAR(a->GetY(), 60.0, 0.06);

    MouseDragState read;
    ASSERT_TRUE(t.movie->GetDragState(0, &read));
    EXPECT_EQ(read.target, a.Get());
    EXPECT_EQ(read.mouseIndex, 0);
    t.movie->StopDrag(0);
    EXPECT_FALSE(t.movie->IsDragging(0));
    // The mouse goes on moving after the stop, but the object must stay where the drag left it.
    t.movie->HandleEvent(InputMouseEvent(MovieHostEvent::kMouseMove, 200, 200));
    t.movie->ProcessInput();
    EXPECT_NEAR(a->GetX(), 110.0, 0.06);

    // The object's unload clears every drag slot naming it.
    drag.mouseIndex = 0;
    t.movie->SetDragState(drag);
    a->OnEventUnload();
    EXPECT_FALSE(t.movie->IsDragging(0));
    // The call still succeeds for a mouse that drags nothing, so its result does not tell whether
    // a drag is on; the mouse index of -1 does.
    ASSERT_TRUE(t.movie->GetDragState(0, &read));
    EXPECT_EQ(read.mouseIndex, -1);
}

TEST(MovieInput, AbsoluteMouseStateQueuesPressesAndReleasesPerButton) {
    FakeInputMovie t;
    // 0x5 has bits 0 and 2 set, and no button was down before, so two presses are queued, one for
    // each button.
    t.movie->NotifyMouseState(30, 40, 0x5, 0);
    EXPECT_EQ(t.movie->GetInputQueue().GetCount(), 2u);
    t.movie->ProcessInput();
    uint32_t buttons = 0;
    t.movie->GetMouseState(0, nullptr, nullptr, &buttons);
    EXPECT_EQ(buttons, 0x5u);
    // Only bit 0 differs from the last state, so button 0 is released. Button 2 stays down without
    // a second press.
    t.movie->NotifyMouseState(30, 40, 0x4, 0);
    t.movie->ProcessInput();
    t.movie->GetMouseState(0, nullptr, nullptr, &buttons);
    EXPECT_EQ(buttons, 0x4u);
}

TEST(MovieInput, DeviceRecordsReachTheScriptRootAndExtensionTextIsFreed) {
    FakeInputMovie t;
    MovieHostEvent e;
    e.type = MovieHostEvent::kControllerEvent;
    e.code = 7;
    EXPECT_EQ(t.movie->HandleEvent(e), 3u);
    // The event is made anew so that the controller's code does not travel on into the sensor
    // events.
    e = MovieHostEvent();
    e.type = MovieHostEvent::kAccelerometer;
    e.listenerId = 4;
    t.movie->HandleEvent(e);
    e.type = MovieHostEvent::kGeolocation;
    e.listenerId = 5;
    t.movie->HandleEvent(e);
    e = MovieHostEvent();
    e.type = MovieHostEvent::kExtensionContext;
    // Both buffers belong to the movie once HandleEvent is called, so the test does not free them.
    e.words[2] = uint64_t(uintptr_t(InputText("ctx")));
    e.words[3] = uint64_t(uintptr_t(InputText("level")));
    t.movie->HandleEvent(e);
    t.movie->ProcessInput();
    // The root is called in the order in which the events were handed in.
    EXPECT_EQ(t.root->calls, (std::vector<std::string>{"controller 16777251 7", "accel 16777252 65280 4",
                                                       "geo 16777253 5", "ext 16777254 ctx"}));

    // Refused while unfocused: the buffers handed in are still released.
    t.movie->SetMovieFocused(false);
    // A fresh buffer is needed because the one sent before has already been freed by the movie.
    // The zero in the last word stands for no text, and the release must cope with that.
    e.words[2] = uint64_t(uintptr_t(InputText("ctx")));
    e.words[3] = 0;
    EXPECT_EQ(t.movie->HandleEvent(e), 0u);
}

TEST(MovieInput, HitTestKindsAndNothingBeforeTheRoot) {
    FakeInputMovie t;
    Ptr<FakeInputObject> a = t.Add(1, 10, 10, 50, 50);
    (void)a;
    EXPECT_TRUE(t.movie->HitTest(20, 20, 2, 0));
    EXPECT_FALSE(t.movie->HitTest(300, 300, 2, 0));
    // The point lies on the object, so the answer is false only because 7 is not a known kind of
    // test.
    EXPECT_FALSE(t.movie->HitTest(20, 20, 7, 0));

    // Without a level-0 sprite, records wait.
    Ptr<MovieImpl> bare = AdoptRef(MovieImpl::Create(nullptr));
    bare->HandleEvent(InputKeyEvent(MovieHostEvent::kKeyDown, 65, 'a'));
    bare->ProcessInput();
    // Both the key record and the character record of the one key press are still queued:
    // processing has to return before it takes anything out.
    EXPECT_EQ(bare->GetInputQueue().GetCount(), 2u);
}

TEST(MovieInput, AdvanceActsOnQueuedInputAndRedrawsFocusRectangles) {
    FakeInputMovie t;
    RecordingKeyListener listener;
    t.movie->GetKeyboardState(0)->SetListener(&listener);
    Ptr<FakeInputObject> a = t.Add(1, 10, 10, 50, 50);
    t.movie->HandleEvent(InputKeyEvent(MovieHostEvent::kKeyDown, 9));
    // ProcessInput is not called here; the advance has to work through the queue by itself.
    t.movie->Advance(0.01f, 0, false);
    // Tab has no ASCII code, hence the 0. The 128 is the 0x80 bit alone, since no modifier was
    // passed.
    EXPECT_EQ(listener.events, std::vector<std::string>{"down 9 0 m128"});
    EXPECT_EQ(t.movie->GetFocusedObject(0), a);
    // The focus moved during this very advance, and its rectangle was already redrawn before the
    // call returned, so nothing is left marked as dirty.
    EXPECT_FALSE(t.movie->AreFocusRectsDirty());
    EXPECT_TRUE(t.movie->GetFocusGroupOf(0)->drawn);
    // The list of tab stops does not outlive the advance, so it holds no references to objects
    // that may go away before the next Tab.
    EXPECT_TRUE(t.movie->GetFocusGroupOf(0)->tabList.IsEmpty());
}
