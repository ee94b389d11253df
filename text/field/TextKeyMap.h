// TextKeyMap: the loader state that turns a key code and the held modifier keys into an editing
// action of the editor kit; the loader installs one filled with the default map.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "text/state/State.h"

namespace Rediduduv {

// Game thread; never changed after InitWindowsKeyMap.
class TextKeyMap : public RIr::State {
public:
    static constexpr int32_t kStateType = RIr::kStateTextKeyMap;

    enum Modifier : uint8_t { kShift = 0x01, kControl = 0x02 };
    enum Event : int32_t { kKeyDown = 0, kKeyUp = 1 };
    // The editing actions the editor kit performs.
    enum Action : int32_t {
        kNone = 0,
        kSelectionModeOn = 2,
        kSelectionModeOff = 3,
        kCharLeft = 4,
        kCharRight = 5,
        kLineUp = 6,
        kLineDown = 7,
        kPageUp = 8,
        kPageDown = 9,
        kLineStart = 10,
        kLineEnd = 11,
        kFirstVisibleLine = 12,
        kLastVisibleLine = 13,
        kTextStart = 14,
        kTextEnd = 15,
        kBackspace = 16,
        kDelete = 17,
        kEnter = 18,
        kCopy = 19,
        kPaste = 20,
        kCut = 21,
        kSelectAll = 22
    };

    struct Entry {
        int32_t action = kNone;
        int32_t keyCode = 0;
        uint8_t modifiers = 0;
        int32_t event = kKeyDown;
    };

    TextKeyMap() : State(kStateType) {}

    // Adds the default entries; returns this map.
    TextKeyMap* InitWindowsKeyMap();
    // Inserts before the entries of the same key code.
    void AddEntry(const Entry& entry);

    // The first entry of the key code, or null.
    const Entry* FindFirstEntry(int32_t keyCode) const;
    // The first entry of the key code for the event whose modifiers the given ones all hold.
    const Entry* FindEntry(int32_t keyCode, uint8_t modifiers, int32_t event) const;

    size_t GetEntryCount() const { return entries_.GetSize(); }
    const Entry& GetEntry(size_t i) const { return entries_[i]; }

private:
    size_t LowerBound(int32_t keyCode) const;

    Array<Entry> entries_;
};

} // namespace Rediduduv
