// Inline-image descriptors: the placement of an image in a text run, and the attributes of an
// HTML IMG element that a text format carries.
#pragma once

#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "kernel/string/String.h"
#include "render/image/Image.h"

namespace Rediduduv {

// Single-thread count; the image is resolved later and released through its own interface.
class ImageDesc : public RefCountBaseNTS<ImageDesc, kStatMemoryGeneral> {
public:
    ImageDesc();
    ~ImageDesc() override = default;

    Ptr<Render::Image> image;
    // Pixels, subtracted from the matrix translation when the image is placed.
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    // Twips.
    float width = 0.0f;
    float height = 0.0f;
    // Two rows of four: scale/shear/unused/translate.
    float matrix[2][4];
};

enum HtmlImageAlign : uint8_t {
    kHtmlImageAlignBaseline = 0,
    kHtmlImageAlignRight = 1,
    kHtmlImageAlignLeft = 2,
};

class HtmlImageDesc : public ImageDesc {
public:
    HtmlImageDesc() = default;

    // Source and id exactly, spaces and alignment equal.
    bool Equals(const HtmlImageDesc& other) const;
    uint64_t GetHash() const;

    String source;
    String id;
    // Twips.
    int32_t vspace = 0;
    int32_t hspace = 0;
    uint8_t alignment = kHtmlImageAlignBaseline;
};

} // namespace Rediduduv
