// The record of one HTML IMG element that a parse leaves for the text field to resolve.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "text/engine/HtmlImageDesc.h"

namespace Rediduduv {

struct HtmlImageTagInfo {
    Ptr<HtmlImageDesc> image;
    String source;
    String id;
    int32_t width = 0;  // twips, 0 when absent
    int32_t height = 0; // twips, 0 when absent
    int32_t vspace = 0; // twips
    int32_t hspace = 0; // twips
    uint32_t paragraphId = uint32_t(-1);
    uint8_t alignment = kHtmlImageAlignBaseline;
};

using HtmlImageTagList = Array<HtmlImageTagInfo>;

} // namespace Rediduduv
