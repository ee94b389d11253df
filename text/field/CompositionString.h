// CompositionString: the text an input method is composing for the focused editable field, shown
// inline before it is committed (active flag, start position, text, its own caret offset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "text/engine/TextFormat.h"
#include "text/layout/EditorKitInterface.h"

namespace Rediduduv {

// Game thread.
class CompositionString : public RefCountBase<CompositionString, kStatMemoryGeneral> {
public:
    CompositionString();

    bool IsActive() const { return active_ && !text_.empty(); }
    uint64_t GetStart() const { return start_; }
    size_t GetLength() const { return text_.size(); }
    const char16_t* GetText() const { return text_.c_str(); }
    // Caret offset inside the composition.
    size_t GetCaretOffset() const { return caretOffset_; }

    // Starts or updates the composition at start; the caret offset is clamped to the text.
    void Set(uint64_t start, const char16_t* text, size_t length, size_t caretOffset);
    // Ends the composition (nothing is inserted).
    void Clear();

    // The view's record of it; the format underlines the composed text.
    const TextComposition* GetComposition() const { return IsActive() ? &composition_ : nullptr; }

private:
    bool active_ = false;
    uint64_t start_ = 0;
    size_t caretOffset_ = 0;
    std::u16string text_;
    TextFormat underline_;
    TextComposition composition_;
};

} // namespace Rediduduv
