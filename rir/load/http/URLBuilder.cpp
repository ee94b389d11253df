// URL building: DefaultBuildURL's segment folding and the path and protocol tests.
#include "rir/load/http/URLBuilder.h"

#include <cstring>

#include "kernel/container/Array.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Every path routine in these sources splits on this one test, so folding, absoluteness, directory
// cutting and tail comparison agree on where a segment ends, and '/' and '\' are interchangeable
// in each of them.
bool UrlIsSeparator(char c) {
    return c == '/' || c == '\\';
}

char UrlFoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// True when text (at least n bytes before its NUL) equals the lower-case pattern, ASCII folded.
bool UrlMatchesFolded(const char* text, const char* pattern, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // The NUL test comes first, so a text shorter than n ends the comparison instead of being
        // read past its end.
        if (text[i] == 0 || UrlFoldAscii(text[i]) != pattern[i])
            return false;
    }
    return true;
}

} // namespace

void URLBuilder::BuildURL(String* out, const LocationInfo& location) {
    DefaultBuildURL(out, location);
}

void DefaultBuildURL(String* out, const LocationInfo& location) {
    // IsAbsolutePath also answers true for an empty name, so an empty file name gives an empty URL
    // and not the bare parent directory.
    if (location.parentPath.IsEmpty() || IsAbsolutePath(location.fileName.ToCStr())) {
        *out = location.fileName;
        return;
    }
    String joined = location.parentPath;
    // The size is at least 1 here, since an empty parent path has already returned.
    char last = joined.ToCStr()[joined.GetSize() - 1];
    if (!UrlIsSeparator(last))
        joined += "/";
    joined += location.fileName;

    // Kept segments (each with the separator that ended it) go to kept; segmentStarts remembers
    // where each begins so ".." can take the last one back.
    const char* text = joined.ToCStr();
    size_t size = joined.GetSize();
    Array<char> kept;
    Array<size_t> segmentStarts;
    size_t unresolved = 0;
    size_t segmentStart = 0;
    bool ok = kept.Reserve(size);
    // Only a separator closes a segment, so the piece after the last one, normally the file name,
    // is never folded and is appended as it stands at the end.
    for (size_t i = 0; i < size && ok; ++i) {
        if (!UrlIsSeparator(text[i]))
            continue;
        const char* segment = text + segmentStart;
        size_t length = i - segmentStart;
        if (length == 2 && segment[0] == '.' && segment[1] == '.') {
            if (!segmentStarts.IsEmpty()) {
                // Cutting back to the last start drops that segment with its separator: for
                // "a/b/../c.swf" kept shrinks from "a/b/" to "a/", and the result is "a/c.swf".
                kept.Resize(segmentStarts.Back());
                segmentStarts.PopBack();
            } else {
                // This happens only while nothing is kept, so all unresolved climbs come before
                // the kept segments and a plain count is enough to write them in front.
                ++unresolved;
            }
        } else if (!(length == 1 && segment[0] == '.')) {
            ok = segmentStarts.PushBack(kept.GetSize()) && kept.Append(segment, length + 1);
        }
        segmentStart = i + 1;
    }
    if (!ok) {
        // No memory for the folding: the joined path still names the file.
        *out = joined;
        return;
    }
    String result;
    for (size_t i = 0; i < unresolved; ++i)
        result += "../";
    result.AppendBuffer(kept.GetData(), ptrdiff_t(kept.GetSize()));
    result.AppendBuffer(text + segmentStart, ptrdiff_t(size - segmentStart));
    *out = result;
}

bool IsAbsolutePath(const char* text) {
    if (!text || !*text)
        return true;
    if (UrlIsSeparator(text[0]))
        return true;
    // ASCII tests only: bytes of multi-byte UTF-8 characters are never '/', '\' or ':'.
    for (const char* p = text; *p; ++p) {
        // A separator met before any colon means a relative path, so "a/b:c" is not absolute.
        if (UrlIsSeparator(*p))
            return false;
        if (*p == ':') {
            if (UrlIsSeparator(p[1]))
                return true;
            // This test must come before the extra step below, which would otherwise jump over the
            // terminating NUL.
            if (p[1] == 0)
                return false;
            ++p;
        }
    }
    return false;
}

bool ExtractDirectoryPath(String* path) {
    const char* text = path->ToCStr();
    // i stands one past the character tested, so cutting at i keeps the separator and the unsigned
    // counter stops cleanly at 0.
    for (size_t i = path->GetSize(); i > 0; --i) {
        if (UrlIsSeparator(text[i - 1])) {
            if (i < path->GetSize())
                *path = String(text, i);
            return true;
        }
    }
    return false;
}

bool PathTailMatches(const char* a, const char* b) {
    size_t ia = a ? strlen(a) : 0;
    size_t ib = b ? strlen(b) : 0;
    // Null and empty count as the same thing, and they match only each other.
    if ((ia == 0) != (ib == 0))
        return false;
    if (ia == 0)
        return true;
    while (ia > 0 && ib > 0) {
        char ca = a[ia - 1];
        char cb = b[ib - 1];
        if (UrlIsSeparator(ca) && UrlIsSeparator(cb))
            return true;
        if (UrlFoldAscii(ca) != UrlFoldAscii(cb))
            return false;
        --ia;
        --ib;
    }
    if (ia == 0 && ib == 0)
        return true;
    // At most one index is still above 0. The longer path must have a separator just before the
    // matched tail: "dir/a.swf" matches "a.swf" because a[3] is '/', while "ba.swf" does not.
    return ia > 0 ? UrlIsSeparator(a[ia - 1]) : UrlIsSeparator(b[ib - 1]);
}

bool URLHasNetworkOrFileProtocol(const char* url) {
    if (!url)
        return false;
    return strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0 ||
           strncmp(url, "file://", 7) == 0;
}

bool IsImageProtocolUrl(const char* url, bool* isImg, bool* leadingS) {
    if (!url || strlen(url) <= 6)
        return false;
    char first = UrlFoldAscii(url[0]);
    if (first != 'i' && first != 's')
        return false;
    size_t skip = first == 's' ? 1 : 0;
    bool img;
    if (UrlMatchesFolded(url + skip, "img://", 6))
        img = true;
    else if (UrlMatchesFolded(url + skip, "imgps://", 8))
        img = false;
    else
        return false;
    // The outputs are written only on success; after a false return they hold whatever the caller
    // put there.
    if (isImg)
        *isImg = img;
    if (leadingS)
        *leadingS = first == 's';
    return true;
}

} // namespace RIr
} // namespace Rediduduv
