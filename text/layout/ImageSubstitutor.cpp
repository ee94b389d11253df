// ImageSubstitutor: sorted entries, the longest-prefix look-up and removal by image.
#include "text/layout/ImageSubstitutor.h"

#include <algorithm>

#include "kernel/log/Log.h"

namespace Rediduduv {

namespace {

// Code unit by code unit, the shorter first when one starts the other.
int Compare(const char16_t* a, size_t aLength, const char16_t* b, size_t bLength) {
    size_t n = std::min(aLength, bLength);
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

} // namespace

bool ImageSubstitutor::Add(const char16_t* text, size_t length, ImageDesc* image) {
    if (!text || length == 0 || length > kMaxTextLength || !image) {
        Log::LogContentWarning(nullptr,
                               "Image substitution refused: text of %zu characters (1 to %zu allowed)%s",
                               length, kMaxTextLength, image ? "" : " or no image");
        return false;
    }
    size_t matched = 0;
    if (Find(text, length, &matched))
        return true;
    size_t lo = 0;
    size_t hi = entries_.GetSize();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (Compare(entries_[mid].text, entries_[mid].length, text, length) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    Entry entry;
    std::copy(text, text + length, entry.text);
    entry.length = uint8_t(length);
    entry.image = image;
    if (!entries_.InsertAt(lo, entry)) {
        Log::LogError(nullptr, "Image substitution: out of memory");
        return false;
    }
    return true;
}

ImageDesc* ImageSubstitutor::Find(const char16_t* text, size_t length, size_t* matched) const {
    if (!text || length == 0 || entries_.IsEmpty())
        return nullptr;
    size_t key = std::min(length, kMaxTextLength);
    // Every entry that starts the text sorts at or before the text's first kMaxTextLength units;
    // among those, a longer prefix sorts later, so the first prefix met walking back is the longest.
    size_t lo = 0;
    size_t hi = entries_.GetSize();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (Compare(entries_[mid].text, entries_[mid].length, text, key) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    while (lo > 0) {
        const Entry& e = entries_[--lo];
        if (e.text[0] != text[0])
            break;
        if (e.length <= length && std::equal(e.text, e.text + e.length, text)) {
            if (matched)
                *matched = e.length;
            return e.image.Get();
        }
    }
    return nullptr;
}

void ImageSubstitutor::RemoveImage(const ImageDesc* image) {
    for (size_t i = entries_.GetSize(); i-- > 0;)
        if (entries_[i].image.Get() == image)
            entries_.RemoveAt(i);
}

} // namespace Rediduduv
