// ImageSubstitutor: a document view's table of texts shown as inline images (":)" as a smiley):
// entries sorted by their text, looked up at every character while formatting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "text/engine/HtmlImageDesc.h"

namespace Rediduduv {

// Game thread.
class ImageSubstitutor {
public:
    static constexpr size_t kMaxTextLength = 20;

    struct Entry {
        char16_t text[kMaxTextLength];
        Ptr<ImageDesc> image;
        uint8_t length = 0;
    };

    // False (with a log line) for an empty text, one longer than 20 code units or no image;
    // true without change when an entry already matches the start of text.
    bool Add(const char16_t* text, size_t length, ImageDesc* image);
    // The image of the longest entry whose whole text starts the given text, and its length.
    ImageDesc* Find(const char16_t* text, size_t length, size_t* matched) const;
    void RemoveImage(const ImageDesc* image);
    void Clear() { entries_.Clear(); }
    size_t GetCount() const { return entries_.GetSize(); }
    const Entry& GetEntry(size_t i) const { return entries_[i]; }

private:
    Array<Entry> entries_;
};

} // namespace Rediduduv
