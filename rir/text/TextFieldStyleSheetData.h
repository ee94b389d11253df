// The links of a field shown under a style sheet: the link table (sorted, non-overlapping ranges,
// each with the text it had before any state style and its press and hover counts) and, per
// mouse, the link that mouse presses or hovers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "text/engine/StyledText.h"

namespace Rediduduv {

struct TextFieldLink {
    uint64_t start = 0;
    uint64_t length = 0;
    Ptr<StyledText> saved; // the range as it was before a state style
    int32_t activeCount = 0;
    int32_t hoverCount = 0;
};

struct TextFieldMouseLinkState {
    uint32_t link = 0; // 1-based index into the table; 0 none
    uint8_t active = 0;
    uint8_t hovering = 0;
};

// Game thread; owned by the text field.
class TextFieldStyleSheetData {
public:
    static constexpr uint32_t kMice = 6;

    // Forgets every link and every mouse's state.
    void Clear();
    // Adds a link, in start order; entries it overlaps give it their place.
    bool AddLink(uint64_t start, uint64_t length, StyledText* saved);
    // 1-based index of the first link overlapping [start, start + length); 0 none.
    uint32_t FindLink(uint64_t start, uint64_t length) const;
    size_t GetLinkCount() const { return links_.GetSize(); }
    TextFieldLink& GetLink(uint32_t index) { return links_[index - 1]; }
    const TextFieldLink& GetLink(uint32_t index) const { return links_[index - 1]; }
    // Null for a mouse index out of range.
    TextFieldMouseLinkState* GetMouse(uint32_t mouse) { return mouse < kMice ? &mice_[mouse] : nullptr; }

private:
    Array<TextFieldLink> links_;
    TextFieldMouseLinkState mice_[kMice];
};

} // namespace Rediduduv
