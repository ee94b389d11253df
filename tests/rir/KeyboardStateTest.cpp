// Keyboard state of a movie controller: construction, held keys, locks and the key ring.
#include <gtest/gtest.h>

#include "rir/KeyboardState.h"

using namespace Rediduduv::RIr;

TEST(KeyboardState, StartsWithNothingHeldNoLocksAndAnEmptyQueue) {
    KeyboardState state;
    EXPECT_EQ(state.GetRefCount(), 1);
    EXPECT_EQ(state.GetListener(), nullptr);
    EXPECT_EQ(state.GetQueuedCount(), 0u);
    // Runs past the last tracked code, 228, to show that larger codes simply read as not held.
    for (uint32_t code = 0; code <= 300; ++code)
        EXPECT_FALSE(state.IsKeyDown(code));
    EXPECT_FALSE(state.IsLockOn(KeyboardState::kNumLock));
    EXPECT_FALSE(state.IsLockOn(KeyboardState::kCapsLock));
    EXPECT_FALSE(state.IsLockOn(KeyboardState::kScrollLock));
    KeyboardState::KeyRecord r;
    EXPECT_FALSE(state.TakeKeyEvent(&r));
}

TEST(KeyboardState, KeyEventsChangeTheHeldSetAndQueueInOrder) {
    KeyboardState state;
    // A repeated key down is queued again and leaves the key held. Codes 0 to 228 are tracked as
    // held: 229 is still accepted and queued, but never reads as down.
    const struct {
        uint32_t kind;
        uint16_t code;
        bool heldAfter;
    } steps[] = {{KeyboardState::kEventKeyDown, 65, true},   {KeyboardState::kEventKeyDown, 65, true},
                 {KeyboardState::kEventKeyUp, 65, false},    {KeyboardState::kEventKeyDown, 228, true},
                 {KeyboardState::kEventKeyDown, 229, false}, {KeyboardState::kEventKeyDown, 0, true}};
    for (const auto& s : steps) {
        ASSERT_TRUE(state.AddKeyEvent(s.kind, s.code, 'a', 'a', 0));
        EXPECT_EQ(state.IsKeyDown(s.code), s.heldAfter) << s.code;
    }
    // An unknown event kind is refused and not queued, so the count stays at the six steps above.
    EXPECT_FALSE(state.AddKeyEvent(7, 1, 0, 0, 0));
    EXPECT_EQ(state.GetQueuedCount(), 6u);
    KeyboardState::KeyRecord r;
    ASSERT_TRUE(state.TakeKeyEvent(&r));
    EXPECT_EQ(r.keyCode, 65);
    EXPECT_EQ(r.eventKind, KeyboardState::kEventKeyDown);
    // Releases every held key at once; 228 was still down from the fourth step.
    state.ClearKeysDown();
    EXPECT_FALSE(state.IsKeyDown(228));
    state.SetLock(KeyboardState::kCapsLock, true);
    EXPECT_TRUE(state.IsLockOn(KeyboardState::kCapsLock));
}

// Each event carries its number as charCode. After 150 events the ring of 100 has dropped the
// oldest 50, so reading yields 50 to 149 in order and leaves the expected counter at 150.
TEST(KeyboardState, AFullRingKeepsTheNewestHundredEvents) {
    KeyboardState state;
    for (uint32_t i = 0; i < 150; ++i)
        state.AddKeyEvent(KeyboardState::kEventKeyUp, uint16_t(i), i, 0, 0);
    EXPECT_EQ(state.GetQueuedCount(), KeyboardState::kQueueSize);
    KeyboardState::KeyRecord r;
    uint32_t expected = 50;
    while (state.TakeKeyEvent(&r))
        EXPECT_EQ(r.charCode, expected++);
    EXPECT_EQ(expected, 150u);
    EXPECT_EQ(state.GetQueuedCount(), 0u);
}
