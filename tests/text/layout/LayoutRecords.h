// Reads a TextLayout's record stream back into lines of placed glyphs (pen positions follow the
// position records and the glyph and image advances), with the selections, underlines, colours
// and fonts met on the way.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "kernel/ref/Ptr.h"
#include "render/glyph/TextLayout.h"
#include "text/layout/DocView.h"

namespace Rediduduv {
namespace Test {

struct PlacedGlyph {
    uint16_t index;
    float x;
    bool invisible;
};

struct PlacedLine {
    float x;
    float y;
    std::vector<PlacedGlyph> glyphs;
};

struct LayoutRecords {
    std::vector<PlacedLine> lines;
    std::vector<TextRectRecord> selections;
    std::vector<TextRectRecord> cursors;
    std::vector<TextUnderlineRecord> underlines;
    std::vector<uint32_t> colors;
    std::vector<TextFontRecord> fonts;
    std::vector<TextImageRecord> images;
    std::vector<float> imagePens; // the pen x of each image
    int backgrounds = 0;
    int fontHandles = 0;
    int total = 0;

    explicit LayoutRecords(const TextLayout& layout) {
        TextRecord r;
        float pen = 0.0f;
        for (ptrdiff_t at = 0; at >= 0 && size_t(at) < layout.GetRecordsLength();) {
            ptrdiff_t next = layout.ReadRecord(size_t(at), &r);
            if (next < 0)
                break;
            ++total;
            switch (r.kind) {
            case kTextRecordPosition:
                lines.push_back({r.position.x, r.position.y, {}});
                pen = r.position.x;
                break;
            case kTextRecordGlyph:
                if (!lines.empty())
                    lines.back().glyphs.push_back({r.glyph.index, pen, (r.glyph.flags & 1) != 0});
                pen += r.glyph.advance;
                break;
            case kTextRecordImage:
                images.push_back(r.image);
                imagePens.push_back(pen);
                pen += r.image.advance;
                break;
            case kTextRecordSelection:
                selections.push_back(r.rect);
                break;
            case kTextRecordCursor:
                cursors.push_back(r.rect);
                break;
            case kTextRecordUnderline:
                underlines.push_back(r.underline);
                break;
            case kTextRecordColor:
                colors.push_back(r.color.color);
                break;
            case kTextRecordFont:
                fonts.push_back(r.font);
                break;
            case kTextRecordFontHandle:
                ++fontHandles;
                break;
            case kTextRecordBackground:
                ++backgrounds;
                break;
            default:
                break;
            }
            at = next;
        }
    }
};

// Builds view's layout into layout (kept by the caller: the records point into it) and reads it.
inline LayoutRecords BuildLayout(DocView& view, Ptr<TextLayout>& layout) {
    TextLayout::Builder builder;
    view.CreateLayout(builder);
    layout = AdoptRef(TextLayout::Create(builder));
    EXPECT_TRUE(layout);
    return LayoutRecords(*layout);
}

} // namespace Test
} // namespace Rediduduv
