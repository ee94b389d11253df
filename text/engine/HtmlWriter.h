// Writes a styled-text document as the HTML subset of text fields: one TEXTFORMAT with a P or
// LI per paragraph, FONT elements shared by runs of equal font settings, links, styles, images.
#pragma once

#include "kernel/string/StringBuilder.h"
#include "text/engine/StyledText.h"

namespace Rediduduv {

class HtmlWriter {
public:
    // Empties out first.
    static void Write(const StyledText& document, StringBuilder& out);

private:
    static void WriteParagraph(const StyledText& document, const StyledText::Paragraph& p, StringBuilder& out);
};

} // namespace Rediduduv
