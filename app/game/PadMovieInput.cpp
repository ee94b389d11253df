// Pad states turned into the movie's key and controller events.
#include "app/game/PadMovieInput.h"

#include "as3/classes/rir/GamePad.h"
#include "rir/movie/MovieHostEvent.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {

namespace {

// Each poll compares a fresh reading of every pad with the one kept in pads_ and sends the
// differences to the movie as host events. Poll reads and stores, SendChanges compares, and
// PadKeyEvent and PadAnalog shape what is sent. Buttons are matched through a table of bits, while
// triggers and sticks are compared as floats. A reading replaces the stored one only after the
// comparison, so a change is reported once.
struct PadKey {
    uint16_t bit;
    uint32_t code;
};

const PadKey kPadKeys[] = {
    {Platform::kPadDpadUp, AS3::kPadUp},
    {Platform::kPadDpadDown, AS3::kPadDown},
    {Platform::kPadDpadLeft, AS3::kPadLeft},
    {Platform::kPadDpadRight, AS3::kPadRight},
    {Platform::kPadStart, AS3::kPadStart},
    {Platform::kPadBack, AS3::kPadBack},
    {Platform::kPadLeftThumb, AS3::kPadLT},
    {Platform::kPadRightThumb, AS3::kPadRT},
    {Platform::kPadLeftShoulder, AS3::kPadL1},
    {Platform::kPadRightShoulder, AS3::kPadR1},
    {Platform::kPadA, AS3::kPadA},
    {Platform::kPadB, AS3::kPadB},
    {Platform::kPadX, AS3::kPadX},
    {Platform::kPadY, AS3::kPadY},
};

// The analog inputs: the thumb sticks (up positive, as the pad bridge reports them) and the
// triggers (0..1 in x).
struct PadAxes {
    uint32_t code;
    float x;
    float y;
};

// Flips the sticks' y: a stick at leftY 0.5 goes out as -0.5. The fixed slot order lets two
// readings be compared index by index.
void PadAnalog(const NvGamepadState& s, PadAxes out[4]) {
    out[0] = {AS3::kPadLT, s.leftX, -s.leftY};
    out[1] = {AS3::kPadRT, s.rightX, -s.rightY};
    out[2] = {AS3::kPadL2, s.leftTrigger, 0.0f};
    out[3] = {AS3::kPadR2, s.rightTrigger, 0.0f};
}

void PadKeyEvent(RIr::MovieImpl* movie, uint32_t pad, uint32_t code, bool down) {
    RIr::MovieHostEvent event;
    event.type = down ? RIr::MovieHostEvent::kKeyDown : RIr::MovieHostEvent::kKeyUp;
    event.keyCode = code;
    event.controller = uint8_t(pad);
    movie->HandleEvent(event);
}

} // namespace

PadMovieInput::PadMovieInput(Platform::PadSource* source) : reader_(source) {}

uint32_t PadMovieInput::GetConnectedCount() const {
    uint32_t n = 0;
    for (const Pad& p : pads_)
        n += p.connected ? 1u : 0u;
    return n;
}

void PadMovieInput::SendChanges(RIr::MovieImpl* movie, uint32_t pad, const NvGamepadState& before,
                                const NvGamepadState& now) {
    if (!movie)
        return;
    // XOR keeps the bits that differ: with A held in both readings and B newly pressed, only B
    // remains, and its set bit in now makes it a key down.
    const uint32_t changed = before.buttons ^ now.buttons;
    for (const PadKey& key : kPadKeys)
        if (changed & key.bit)
            PadKeyEvent(movie, pad, key.code, (now.buttons & key.bit) != 0);
    // A trigger is pressed past its threshold (the converted value leaves 0).
    if ((before.leftTrigger > 0.0f) != (now.leftTrigger > 0.0f))
        PadKeyEvent(movie, pad, AS3::kPadL2, now.leftTrigger > 0.0f);
    if ((before.rightTrigger > 0.0f) != (now.rightTrigger > 0.0f))
        PadKeyEvent(movie, pad, AS3::kPadR2, now.rightTrigger > 0.0f);
    if (!AS3::kGamePadAnalogEvents)
        return;
    PadAxes was[4], is[4];
    PadAnalog(before, was);
    PadAnalog(now, is);
    for (uint32_t i = 0; i < 4; ++i) {
        // Exact comparison: a stick held still sends nothing, and the -0 from negating a resting y
        // still equals 0.
        if (was[i].x == is[i].x && was[i].y == is[i].y)
            continue;
        RIr::MovieHostEvent event;
        event.type = RIr::MovieHostEvent::kControllerEvent;
        event.code = is[i].code;
        event.x = is[i].x;
        event.y = is[i].y;
        event.controller = uint8_t(pad);
        movie->HandleEvent(event);
    }
}

void PadMovieInput::Poll(RIr::MovieImpl* movie) {
    for (uint32_t pad = 0; pad < kPads; ++pad) {
        Pad& p = pads_[pad];
        NvGamepadState now;
        const bool connected = reader_.getState(pad, now);
        // With the default state in place of the reading, the ordinary comparison produces the
        // releases; later polls compare rest with rest and stay silent.
        if (!connected)
            now = NvGamepadState();
        SendChanges(movie, pad, p.state, now);
        p.connected = connected;
        // Stored even when movie is null, so a button held since then sends no late press, only
        // its release.
        p.state = now;
    }
    if (movie) {
        const uint32_t count = GetConnectedCount();
        movie->SetControllerCount(count > 0 ? count : 1);
    }
}

} // namespace Rediduduv
