// TextKeyMap: the sorted entry table and its look-ups.
#include "text/field/TextKeyMap.h"

namespace Rediduduv {

// Fills the table through AddEntry, which puts a new entry ahead of those with the same key code,
// so for one key the later row here is tried first.
TextKeyMap* TextKeyMap::InitWindowsKeyMap() {
    // Rows that need a modifier must follow the plain row of their key: a plain row, with
    // modifiers 0, matches any held keys and would hide them.
    static constexpr Entry kDefaults[] = {
        {kSelectionModeOn, 16, 0, kKeyDown},  {kSelectionModeOff, 16, 0, kKeyUp},
        {kLineUp, 38, 0, kKeyDown},           {kLineDown, 40, 0, kKeyDown},
        {kCharLeft, 37, 0, kKeyDown},         {kCharRight, 39, 0, kKeyDown},
        {kPageUp, 33, 0, kKeyDown},           {kPageDown, 34, 0, kKeyDown},
        {kLineStart, 36, 0, kKeyDown},        {kLineEnd, 35, 0, kKeyDown},
        {kFirstVisibleLine, 33, kControl, kKeyDown}, {kLastVisibleLine, 34, kControl, kKeyDown},
        {kTextStart, 36, kControl, kKeyDown}, {kTextEnd, 35, kControl, kKeyDown},
        {kBackspace, 8, 0, kKeyDown},         {kDelete, 46, 0, kKeyDown},
        {kEnter, 13, 0, kKeyDown},            {kCopy, 67, kControl, kKeyDown},
        {kCopy, 45, kControl, kKeyDown},      {kPaste, 86, kControl, kKeyDown},
        {kPaste, 45, kShift, kKeyDown},       {kCut, 88, kControl, kKeyDown},
        {kCut, 46, kShift, kKeyDown},         {kSelectAll, 65, kControl, kKeyDown},
    };
    for (const Entry& entry : kDefaults)
        AddEntry(entry);
    return this;
}

// Binary search for the first entry whose key code is not below keyCode; gives the entry count
// when there is none, so callers check the bound before reading.
size_t TextKeyMap::LowerBound(int32_t keyCode) const {
    size_t lo = 0;
    size_t hi = entries_.GetSize();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (entries_[mid].keyCode < keyCode)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void TextKeyMap::AddEntry(const Entry& entry) {
    entries_.InsertAt(LowerBound(entry.keyCode), entry);
}

// Ignores modifiers and event, so for key 46 the default map gives kCut, the row added last.
const TextKeyMap::Entry* TextKeyMap::FindFirstEntry(int32_t keyCode) const {
    const size_t i = LowerBound(keyCode);
    return i < entries_.GetSize() && entries_[i].keyCode == keyCode ? &entries_[i] : nullptr;
}

const TextKeyMap::Entry* TextKeyMap::FindEntry(int32_t keyCode, uint8_t modifiers, int32_t event) const {
    for (size_t i = LowerBound(keyCode); i < entries_.GetSize() && entries_[i].keyCode == keyCode; ++i) {
        const Entry& entry = entries_[i];
        // Extra held modifiers are allowed. Key 36 with kShift fails kTextStart (1 & 2 is 0, not
        // 2) and falls through to kLineStart.
        if (entry.event == event && (modifiers & entry.modifiers) == entry.modifiers)
            return &entry;
    }
    return nullptr;
}

} // namespace Rediduduv
