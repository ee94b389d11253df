// FontSearchLog: the trace of one font search: indented lines (three spaces per level) that the
// text engine prints when a font is missing.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "kernel/container/Array.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace RIr {

// One search; game thread.
class FontSearchLog {
public:
    int32_t GetIndent() const { return indent_; }
    void SetIndent(int32_t indent) { indent_ = indent; }
    void Indent(int32_t delta) { indent_ += delta; }

    // One line made of the pieces (null pieces are skipped).
    void AddLine(std::initializer_list<const char*> pieces);
    // One line from a format whose {0}, {1} and {2} are replaced by the arguments.
    void AddFormattedLine(const char* format, const char* a0, const char* a1 = "", const char* a2 = "");

    String GetText() const { return String(text_.GetData(), text_.GetSize()); }
    void Clear() { text_.Clear(); }

    // The style text of a flag word: "" or "[Bold]", "[Italic]", "[Bold,Italic,Device]" ...
    static const char* StyleText(uint32_t flags);

private:
    void Append(const char* text);
    void BeginLine();

    int32_t indent_ = 0;
    Array<char> text_;
};

} // namespace RIr
} // namespace Rediduduv
