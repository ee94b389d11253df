// The listener a document view reports to (the text field): scroll and view changes, the name
// used in messages, and the optional custom line breaking and paragraph reordering.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"

namespace Rediduduv {

class DocView;

// What a custom line breaker is told about one line, and what it answers.
struct CustomLineBreakInfo {
    const char16_t* text; // the paragraph text (composition spliced in), NUL-terminated
    size_t textLength;
    size_t lineStart;   // the line's first character within the paragraph
    size_t charCount;   // characters in the line so far
    uint32_t alignment; // 0 left, 1 right, 2 centre, 3 justify
    float viewWidth;
    float penX;           // less the advances of leading entries that stand for no character
    float breakX;         // the x at the proposed break
    float hyphenWidth;    // width of the "-" glyph
    size_t proposedBreak; // characters in the line at the proposed break
    const float* charX;   // x of every character of the line, plus the end
    size_t charXCount;
    // Answers.
    size_t breakCount = 0; // characters in the line
    bool wantHyphen = false;
};

// Game thread. Counted single-threaded (the text field owns it).
class DocumentListener : public RefCountBaseNTS<DocumentListener, kStatMemoryGeneral> {
public:
    enum Flags : uint32_t {
        kCustomLineBreak = 0x01,
        kMaxScrollNotifications = 0x04,
        kViewChangedNotifications = 0x08,
        kProcessParagraph = 0x10,
    };

    explicit DocumentListener(uint32_t flags = 0) : flags_(flags) {}
    ~DocumentListener() override = default;

    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }

    // True when it chose a break (info.breakCount, and info.wantHyphen).
    virtual bool OnCustomLineBreak(DocView*, CustomLineBreakInfo&) { return false; }
    // True when it reordered the paragraph: chars[i] is shown i-th from the end, positions[i]
    // gives the text position whose format it takes. bytes is its own scratch.
    virtual bool OnProcessParagraph(DocView*, const char16_t* /*text*/, size_t /*length*/,
                                    char16_t* /*chars*/, uint32_t* /*positions*/, uint8_t* /*bytes*/) {
        return false;
    }
    virtual void OnHScrollChanged(DocView*, uint32_t /*newValue*/) {}
    virtual void OnVScrollChanged(DocView*, uint32_t /*newLine*/) {}
    virtual void OnMaxScrollChanged(DocView*) {}
    virtual void OnViewChanged(DocView*) {}
    // The field's name for messages; "" when it has none.
    virtual const char* GetNameForMessages() const { return ""; }

    // What the editor kit reports and asks while editing.
    virtual int32_t TranslateKeyCode(int32_t keyCode) { return keyCode; }
    virtual void OnTextChanged(DocView*) {}
    virtual void OnCursorMoved(DocView*) {}
    virtual void OnCursorBlink(DocView*, bool /*visible*/) {}
    virtual bool MayInsert(DocView*, uint64_t /*position*/, size_t /*length*/, const char16_t* /*text*/) {
        return true;
    }
    virtual bool MayDelete(DocView*, uint64_t /*position*/, size_t /*length*/) { return true; }

private:
    uint32_t flags_;
};

} // namespace Rediduduv
