// Markup entity escaping over a 512-step builder; decoding never reads past the range.
#include "kernel/string/HtmlEscape.h"

#include <cstring>

#include "kernel/string/String.h"
#include "kernel/string/StringBuilder.h"
#include "kernel/string/Utf8.h"

namespace Rediduduv {

namespace {

// Collects small pieces locally so the builder is touched once per few hundred bytes.
class HtmlEscapeOutput {
public:
    void Char(uint32_t c) {
        // Flushing once used_ passes 248 leaves at least 8 of the 256 bytes free, more than the
        // longest UTF-8 sequence of 4 bytes needs.
        if (used_ > sizeof(local_) - 8)
            Flush();
        Utf8Encode(local_, sizeof(local_) - used_, used_, c);
    }
    void Text(const char* text, size_t n) {
        // A flush can free 256 bytes at most, so n must not exceed that; the longest piece passed
        // here has 6.
        if (used_ + n > sizeof(local_))
            Flush();
        memcpy(local_ + used_, text, n);
        used_ += n;
    }
    void Flush() {
        builder_.AppendBuffer(local_, ptrdiff_t(used_));
        used_ = 0;
    }
    void Finish(String& result) {
        // The last bytes are still in local_ and must reach the builder before the result is taken
        // from it.
        Flush();
        result.AssignBuilder(builder_);
    }

private:
    StringBuilder builder_;
    char local_[256];
    size_t used_ = 0;
};

struct HtmlEntity {
    const char* name; // without the '&'
    size_t length;
    char c;
};

// Each name ends in its semicolon, so no entry is a prefix of another and the order does not
// affect the match.
constexpr HtmlEntity kHtmlEntities[] = {
    {"quot;", 5, '"'}, {"apos;", 5, '\''}, {"amp;", 4, '&'}, {"lt;", 3, '<'}, {"gt;", 3, '>'},
};

} // namespace

void EscapeHtml(const char* bytes, size_t length, String& result) {
    HtmlEscapeOutput out;
    // Null bytes skip the loop whatever the length, and the result is assigned from an empty
    // builder.
    if (bytes) {
        const char* p = bytes;
        const char* end = bytes + length;
        while (p < end) {
            uint32_t c = Utf8DecodeNextBounded(p, end);
            switch (c) {
            case '<':
                out.Text("&lt;", 4);
                break;
            case '>':
                out.Text("&gt;", 4);
                break;
            case '"':
                out.Text("&quot;", 6);
                break;
            case '\'':
                out.Text("&apos;", 6);
                break;
            case '&':
                out.Text("&amp;", 5);
                break;
            default:
                out.Char(c);
                break;
            }
        }
    }
    out.Finish(result);
}

void UnescapeHtml(const char* bytes, size_t length, String& result) {
    HtmlEscapeOutput out;
    if (bytes) {
        const char* p = bytes;
        const char* end = bytes + length;
        while (p < end) {
            uint32_t c = Utf8DecodeNextBounded(p, end);
            if (c == '&') {
                for (const HtmlEntity& entity : kHtmlEntities) {
                    // The length test comes first so that memcmp stays inside the range: a
                    // trailing "&am" matches nothing and is copied.
                    if (size_t(end - p) >= entity.length && memcmp(p, entity.name, entity.length) == 0) {
                        c = uint8_t(entity.c);
                        // Decoding resumes after the entity, so its output is not examined again:
                        // "&amp;lt;" becomes "&lt;", not "<".
                        p += entity.length;
                        break;
                    }
                }
            }
            out.Char(c);
        }
    }
    out.Finish(result);
}

} // namespace Rediduduv
