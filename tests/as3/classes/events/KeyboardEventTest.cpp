// KeyboardEvent: the constructor's argument order and type check, the modifier members, the key
// location derivation, whole characters above U+00FF, clone, toString and the player creator.
#include <gtest/gtest.h>

#include "as3/classes/events/KeyboardEvent.h"
#include "support/script/EventFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::EventFixture;

namespace {

// Builds events through the KeyboardEvent class object, or through CreateKeyboardEventObject for
// records that come from the player, and checks them from both sides. Script-side access goes
// through the property getters and setters. Native access goes through KeyboardEvent::FromValue,
// which reaches fields such as modifiers and wideChar directly. Several tests combine the two:
// they write native fields first and then read a property, because a getter may compute its answer
// from those fields.
class KeyboardEventClass : public EventFixture {
public:
    // The vector is the helper's own copy, so Construct gets a mutable argument array and the
    // caller's case table stays unchanged. A failed construction is only recorded, and the caller
    // then gets a default value.
    AS3Value NewKey(std::vector<AS3Value> args) {
        AS3Value out;
        EXPECT_TRUE(ClassObject("KeyboardEvent")->Construct(out, uint32_t(args.size()), args.data()));
        return out;
    }
    // Goes through the script property, so the setter's conversion runs. The ASSERT leaves only
    // this helper when it fails, and the calling test carries on.
    void Set(const AS3Value& e, const char* name, const AS3Value& v) {
        ASSERT_TRUE(static_cast<AS3Object*>(e.AsObject())->SetProperty(Name(name), v));
    }
};

} // namespace

TEST_F(KeyboardEventClass, ConstructorAppliesArgumentsFromTheLastDown) {
    AS3Value t(true), f(false), kd(Str("keyDown"));
    struct Case {
        std::vector<AS3Value> args;
        bool bubbles, cancelable;
        uint32_t charCode, keyCode, keyLocation;
        bool ctrl, alt, shift;
    };
    // Arguments follow the order type, bubbles, cancelable, charCode, keyCode, keyLocation, ctrl,
    // alt, shift, then the two further names of the control key. With the type alone the event
    // bubbles and is not cancelable. The last row shows that a true eleventh argument does not
    // override a false ctrl value either.
    const Case cases[] = {
        {{kd}, true, false, 0, 0, 0, false, false, false},
        {{kd, f, t}, false, true, 0, 0, 0, false, false, false},
        {{kd, t, f, AS3Value(321.0)}, true, false, 321, 0, 0, false, false, false},
        {{kd, t, f, AS3Value(1046.0), AS3Value(65.0), AS3Value(2.0)}, true, false, 1046, 65, 2, false, false, false},
        {{kd, t, f, AS3Value(97.0), AS3Value(65.0), AS3Value(1.0), t, t, f}, true, false, 97, 65, 1, true, true, false},
        // ctrlKeyValue false wins over controlKeyValue true.
        {{kd, t, f, AS3Value(0.0), AS3Value(0.0), AS3Value(0.0), f, f, t, t}, true, false, 0, 0, 0, false, false,
         true},
        {{kd, t, f, AS3Value(0.0), AS3Value(0.0), AS3Value(0.0), f, f, f, f, t}, true, false, 0, 0, 0, false, false,
         false},
    };
    for (const Case& c : cases) {
        // Each row has a different argument count (1, 3, 4, 6, 9, 10, 11), so the count is enough
        // to name the failing row.
        SCOPED_TRACE(c.args.size());
        AS3Value e = NewKey(c.args);
        EXPECT_EQ(Get(e, "bubbles").AsBool(), c.bubbles);
        EXPECT_EQ(Get(e, "cancelable").AsBool(), c.cancelable);
        EXPECT_EQ(Get(e, "charCode").AsUInt(), c.charCode);
        EXPECT_EQ(Get(e, "keyCode").AsUInt(), c.keyCode);
        EXPECT_EQ(Get(e, "keyLocation").AsUInt(), c.keyLocation);
        // Three property names read one and the same control state.
        for (const char* name : {"ctrlKey", "controlKey", "commandKey"})
            EXPECT_EQ(Get(e, name).AsBool(), c.ctrl) << name;
        EXPECT_EQ(Get(e, "altKey").AsBool(), c.alt);
        EXPECT_EQ(Get(e, "shiftKey").AsBool(), c.shift);
    }
    AS3Value out;
    // The type check is case sensitive: "keydown" differs from the accepted "keyDown" in one
    // letter and raises 1508. The error is taken before the next attempt, so 1063 can only come
    // from the call without arguments.
    AS3Value lower(Str("keydown"));
    EXPECT_FALSE(ClassObject("KeyboardEvent")->Construct(out, 1, &lower));
    EXPECT_EQ(TakeError(), 1508);
    EXPECT_FALSE(ClassObject("KeyboardEvent")->Construct(out, 0, nullptr));
    EXPECT_EQ(TakeError(), 1063);
}

TEST_F(KeyboardEventClass, CharCodeKeepsCharactersAboveLatin1) {
    AS3Value e = NewKey({AS3Value(Str("keyUp"))});
    // A store cut to 8 bits would turn 321 into 65, and one cut to 16 bits would turn 0x1F600 into
    // 0xF600. Adding 0.0 makes the last element a double, since a braced list in a range loop
    // needs one element type.
    for (double code : {321.0, 1046.0 /* Cyrillic Zhe */, 0x1F600 + 0.0}) {
        Set(e, "charCode", AS3Value(code));
        EXPECT_EQ(Get(e, "charCode").AsUInt(), uint32_t(code));
    }
}

TEST_F(KeyboardEventClass, KeyLocationIsDerivedFromTheKeyWhileNegative) {
    struct Case {
        uint32_t keyCode;
        uint8_t modifiers;
        uint32_t expected;
    };
    // For the modifier keys 16 to 18 the extended bit separates right (2) from left (1). For 35
    // and 46 its absence means the number pad (3), while for Enter, 13, its presence does. Keys 97
    // and 111 answer 3 with or without it.
    const Case cases[] = {
        {0, 0, 0},
        {20, PlayerEventRecord::kCapsLock | PlayerEventRecord::kExtendedKey, 0},
        // A letter typed with Shift held is a standard key.
        {65, PlayerEventRecord::kShift, 0},
        {16, PlayerEventRecord::kShift, 1},
        // The left Shift released: no modifier is held any more.
        {16, 0, 1},
        {18, PlayerEventRecord::kAlt | PlayerEventRecord::kExtendedKey, 2},
        {17, PlayerEventRecord::kCtrl, 1},
        {97, 0, 3},
        {111, PlayerEventRecord::kExtendedKey, 3},
        // The cursor block's End and the number pad's (Num Lock off); the main Enter and the pad's.
        {35, PlayerEventRecord::kExtendedKey, 0},
        {35, 0, 3},
        {37, PlayerEventRecord::kExtendedKey | PlayerEventRecord::kShift, 0},
        {46, 0, 3},
        {13, 0, 0},
        {13, PlayerEventRecord::kExtendedKey, 3},
        {144, PlayerEventRecord::kExtendedKey, 0},
    };
    for (const Case& c : cases) {
        AS3Value e = NewKey({AS3Value(Str("keyDown"))});
        // The field is signed, so 4294967295 is stored as -1, the negative value that asks for a
        // derivation. Each row needs a new event because the first read replaces the -1.
        Set(e, "keyLocation", AS3Value(4294967295.0));
        // Both fields must be in place before the first read of keyLocation. They are written
        // natively because the constructor arguments have no place for the extended or Caps Lock
        // bits.
        KeyboardEvent::FromValue(e)->keyCode = c.keyCode;
        KeyboardEvent::FromValue(e)->modifiers = c.modifiers;
        EXPECT_EQ(Get(e, "keyLocation").AsUInt(), c.expected) << c.keyCode << " " << int(c.modifiers);
        // Derived once: later changes keep the stored value.
        KeyboardEvent::FromValue(e)->keyCode = 97;
        KeyboardEvent::FromValue(e)->modifiers = PlayerEventRecord::kShift | PlayerEventRecord::kExtendedKey;
        // Deriving again for key 97 would give 3, so the rows that expect 0, 1 or 2 show that the
        // first result was kept.
        EXPECT_EQ(Get(e, "keyLocation").AsUInt(), c.expected);
    }
}

TEST_F(KeyboardEventClass, CloneCopiesTheRecordAndToStringListsTen) {
    AS3Value e = NewKey({AS3Value(Str("keyDown")), AS3Value(false), AS3Value(true), AS3Value(1046.0),
                         AS3Value(70.0), AS3Value(3.0), AS3Value(true), AS3Value(false), AS3Value(true)});
    KeyboardEvent* k = KeyboardEvent::FromValue(e);
    // These fields have no constructor argument, so only a copy of the native record can carry
    // them into the clone.
    k->controllerByte = 2;
    k->wideChar = 1046;
    k->eventCode = 64;
    // The clone has to keep the raw -1. A copy made through the getter would store a derived
    // location instead.
    k->keyLocation = -1;
    AS3Value copyValue;
    AS3Value r;
    ASSERT_TRUE(Invoke(e, "clone", {}, copyValue));
    KeyboardEvent* c = KeyboardEvent::FromValue(copyValue);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, k);
    EXPECT_FALSE(c->HasFlag(Event::kBubbles));
    EXPECT_TRUE(c->HasFlag(Event::kCancelable));
    EXPECT_EQ(c->charCode, 1046u);
    EXPECT_EQ(c->keyCode, 70u);
    EXPECT_EQ(c->keyLocation, -1);
    EXPECT_EQ(c->controllerByte, 2);
    EXPECT_EQ(c->wideChar, 1046u);
    EXPECT_EQ(c->eventCode, 64u);
    // The ctrl and shift arguments were true and alt was false, so exactly these two bits are set.
    EXPECT_EQ(c->modifiers, PlayerEventRecord::kCtrl | PlayerEventRecord::kShift);

    // A new event, never dispatched, already reports eventPhase 2. The text lists ctrlKey but not
    // its two other names.
    ASSERT_TRUE(Invoke(NewKey({AS3Value(Str("keyUp"))}), "toString", {}, r));
    EXPECT_EQ(Text(r), "[KeyboardEvent type=\"keyUp\" bubbles=true cancelable=false eventPhase=2 charCode=0 "
                       "keyCode=0 keyLocation=0 ctrlKey=false altKey=false shiftKey=false]");
}

TEST_F(KeyboardEventClass, PlayerEventsFillTheCharacterFromWideCharAsciiOrTheKeyTable) {
    AS3Value target;
    NewDispatcher(target);
    using R = PlayerEventRecord;
    struct Case {
        uint32_t keyCode, wideChar;
        uint8_t ascii, modifiers;
        uint32_t expected;
    };
    // Shift and Caps Lock cancel out for letters: key 65 gives 97 with both or neither, and 65
    // with just one. Key 49 gives '!' with either one, and the pad key 103 stays '7' under Shift.
    // A nonzero ascii or wideChar replaces the table's answer, and a key without a character, such
    // as 112, gives 0.
    const Case cases[] = {
        {65, 0, 0, R::kCapsLock, 65},            {65, 0, 0, R::kCapsLock | R::kShift, 97},
        {65, 0, 0, 0, 97},                       {65, 0, 0, R::kShift, 65},
        {49, 0, 0, R::kShift, '!'},              {49, 0, 0, R::kCapsLock, '!'},
        {186, 0, 0, 0, ';'},                     {222, 0, 0, R::kShift, '"'},
        {220, 0, 0, 0, '\\'},                    {103, 0, 0, R::kShift, '7'},
        {112, 0, 0, 0, 0},                       {65, 0, 'x', 0, 'x'},
        {65, 0x416, 0, 0, 0x416},
        // Keys with control characters: Backspace, Tab, Enter, Escape and Delete.
        {8, 0, 0, 0, 8},                         {9, 0, 0, R::kShift, 9},
        {13, 0, 0, 0, 13},                       {27, 0, 0, 0, 27},
        {46, 0, 0, R::kExtendedKey, 127},
    };
    for (const Case& c : cases) {
        R record;
        record.eventCode = 64;
        record.keyCode = c.keyCode;
        record.wideChar = c.wideChar;
        record.asciiCode = c.ascii;
        // The bitwise or promotes to int, hence the cast back to the byte-wide field.
        record.modifiers = uint8_t(c.modifiers | R::kKeyboardRecord);
        record.controllerIdx = 1;
        GCPtr<AS3Object> out;
        ASSERT_TRUE(CreateKeyboardEventObject(out, *vm, record, Str("keyDown"),
                                              static_cast<AS3Object*>(target.AsObject())));
        auto* k = dynamic_cast<KeyboardEvent*>(out.Get());
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->charCode, c.expected) << c.keyCode << " " << int(c.modifiers);
        EXPECT_EQ(k->keyCode, c.keyCode);
        // Only the number pad's 7 lies off the standard keys here.
        EXPECT_EQ(k->keyLocation, c.keyCode == 103 ? 3 : 0);
        EXPECT_EQ(k->controllerByte, 1);
        EXPECT_TRUE(k->HasFlag(Event::kBubbles));
        EXPECT_FALSE(k->HasFlag(Event::kCancelable));
        // The creator itself sets the target, before any dispatch has run.
        EXPECT_EQ(k->GetTarget(), target.AsObject());
    }
}
