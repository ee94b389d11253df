// What a document view asks of the editor kit that edits it (built by the text field's editing
// half): whether it is read-only, the input-method composition shown inline, and the caret.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "render/glyph/TextLayout.h"

namespace Rediduduv {

class DocView;
class TextFormat;

// The composition string an input method shows inside the text before it is committed.
struct TextComposition {
    uint64_t position = 0;          // text position where it is shown
    const char16_t* text = nullptr; // length units
    size_t length = 0;
    const TextFormat* format = nullptr; // merged over the format of the run it sits in; may be null
};

// Game thread; counted across threads like the kit itself.
class EditorKitInterface : public RefCountBase<EditorKitInterface, kStatMemoryGeneral> {
public:
    ~EditorKitInterface() override = default;

    virtual bool IsReadOnly() const = 0;
    // Null when no composition is active.
    virtual const TextComposition* GetComposition() const { return nullptr; }
    // Adds the caret record to the layout being built (nothing while it is hidden).
    virtual void DrawCursor(DocView*, TextLayout::Builder&) {}
};

} // namespace Rediduduv
