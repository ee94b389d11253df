// DocView layout generation: the text parameter block and the line-buffer walk that writes
// positions, fonts, colours, glyphs, images, underline runs and highlight rectangles.
#include "text/layout/DocView.h"

#include <cmath>

#include "kernel/log/Log.h"
#include "render/font/Font.h"
#include "render/font/FontHandle.h"
#include "render/image/Image.h"
#include "text/engine/HtmlImageDesc.h"

namespace Rediduduv {

using GlyphEntry = LineBuffer::GlyphEntry;

namespace {

// Maps styles 2 to 6 onto 1 to 5, so 4 becomes 3; values outside that span, 1 included, give 0.
uint16_t MapUnderlineStyle(uint32_t style) {
    return style >= 2 && style <= 6 ? uint16_t(style - 1) : 0;
}

} // namespace

// Builds the parameter block in layers: defaults, then the filter's values, then option bits on
// top. The order matters, because the filter may fill in the same fields and the bits below are
// merged into whatever flags it left.
void DocView::MakeTextParams(TextParams& params) const {
    memset(&params, 0, sizeof(params));
    params.blurStrength = 16;
    params.shadowStrength = 16;
    filter_.MakeLayoutParams(params);
    uint32_t flags = params.textFlags;
    uint32_t shadow = params.shadowFlags;
    if (options_ & kAdvancedAntiAlias) {
        flags |= 0x01;
        shadow |= 0x01;
    }
    // Both flag words receive the first two option bits; the later bold, italic, outline and
    // vector bits go into the text flags only.
    if (options_ & kGridFit) {
        flags |= 0x02;
        shadow |= 0x02;
    }
    // Small-text mode forces 0x100 and 0x01 on and clears 0x06, which undoes the grid-fit bit set
    // just above. The shadow flags keep theirs.
    if (state_ & kSmallTextFont)
        flags = (flags | 0x101) & ~0x06u;
    else
        flags &= ~0x100u;
    flags = (renderOptions_ & kFauxBold) ? flags | 0x08 : flags & ~0x08u;
    flags = (renderOptions_ & kFauxItalic) ? flags | 0x10 : flags & ~0x10u;
    // The top four bits are emptied first so the outline width can be stored there. A width of 3
    // adds 0x3000; only the low four bits survive, so 18 is stored as 2.
    flags &= 0x0FFF;
    flags |= (uint32_t(int32_t(outlineWidth_)) & 15) << 12;
    flags = (renderOptions_ & kForceVector) ? flags | 0x400 : flags & ~0x400u;
    params.textFlags = uint16_t(flags);
    params.shadowFlags = uint16_t(shadow);
}

// Turns the formatted lines into builder records. Lines must be current before the walk, and the
// highlighter must have the active composition applied, or the records would show stale ranges.
// Reordered text is written without highlights.
void DocView::CreateLayout(TextLayout::Builder& builder) {
    ReformatIfNeeded();
    Highlighter* highlighter = (state_ & kReordered) ? nullptr : highlighter_.get();
    if (highlighter && !highlighter->IsUpToDate()) {
        // With no active composition, position 0 and length 0 are passed, so the highlighter is
        // still updated before it is marked current.
        const TextComposition* comp = GetActiveComposition();
        highlighter->UpdateForComposition(comp ? comp->position : 0, comp ? comp->length : 0);
        highlighter->SetUpToDate();
    }
    TextParams params;
    MakeTextParams(params);
    WriteLines(lines_, builder, highlighter, highlighter);
    builder.params = params;
    // The top byte of each colour is its alpha. One visible colour is enough to write both, so a
    // border can appear over a fully transparent background.
    if ((borderColor_ >> 24) != 0 || (backgroundColor_ >> 24) != 0)
        builder.SetBackground(backgroundColor_, borderColor_);
    if (editorKit_)
        editorKit_->DrawCursor(this, builder);
    // Bounds are read last, after another format check, so they match the view rectangle in force
    // once the cursor call has returned.
    ReformatIfNeeded();
    builder.bounds = viewRect_;
}

void DocView::WriteLines(const LineBuffer& lines, TextLayout::Builder& builder,
                         const Highlighter* highlighter, Highlighter* refreshHighlighter) {
    if (refreshHighlighter)
        refreshHighlighter->HasUnderline();
    const float shift = -float(lines.GetVScrollOffset());
    const Render::RectF& vis = lines.GetVisibleRect();
    const bool isStatic = lines.IsStatic();
    // A clip is only considered when the buffer is not static and its text does not fit. A partly
    // visible line needs the exact visible rectangle; otherwise the glyph loop may still set a
    // looser one.
    const bool culling = !isStatic && !lines.Fits();
    const float hscroll = float(lines.GetHScroll());
    bool clipSet = false;
    if (culling && lines.IsPartiallyVisible(shift)) {
        builder.clip = vis;
        clipSet = true;
    }
    // Colour, font and size are remembered across lines, not per line, so a record is written only
    // when one changes. Resetting them inside the loop would only add duplicate records.
    uint32_t lastColor = 0;
    const RIr::Font* lastFont = nullptr;
    float lastSize = -1.0f;
    bool fontWritten = false;
    // The walk starts at the scrolled line and stops at the first one out of view; static buffers
    // skip that test and run to the end.
    for (size_t i = lines.GetFirstVisibleLine(); i < lines.GetCount(); ++i) {
        if (!isStatic && !lines.IsLineVisible(i, shift))
            break;
        const LineBuffer::Line* line = lines[i];
        float pen = float(line->GetX()) + vis.x1;
        const float o = float(line->GetY()) + vis.y1 + float(line->GetBaseline()) + shift;
        // The underline lies halfway between the baseline and the line's bottom: with height 300
        // and baseline 220 it is 40 below the baseline.
        const float underlineY = o + float(line->GetHeight() - line->GetBaseline()) / 2;
        const float lineTop = o - float(line->GetBaseline());
        // Non-negative leading is included so that highlight boxes also cover the gap below the
        // line.
        const float lineBottom = lineTop + float(line->GetHeight() + line->GetNonNegLeading());
        // Set while the builder's pen does not match ours. It starts true so that the first entry
        // drawn, not the first entry of the line, sets the position.
        bool positionOwed = true;
        bool runOpen = false;
        float runStart = 0.0f, runLength = 0.0f;
        uint32_t runStyle = 0, runColor = 0;
        bool rectOpen = false;
        Render::RectF rect;
        uint32_t rectColor = 0;
        // Run and rectangle coordinates are kept unscrolled; the horizontal scroll is subtracted
        // once, here and in closeRect, when the record is written.
        auto closeRun = [&]() {
            if (runOpen && runColor != 0)
                builder.AddUnderline(runStart - hscroll, underlineY, runLength, MapUnderlineStyle(runStyle),
                                     runColor);
            runOpen = false;
        };
        auto closeRect = [&]() {
            if (rectOpen)
                builder.AddSelection(Render::RectF(rect.x1 - hscroll, rect.y1, rect.x2 - hscroll, rect.y2),
                                     rectColor);
            rectOpen = false;
        };
        for (LineBuffer::GlyphIterator it(line, highlighter, line->GetTextPos()); !it.IsFinished();
             it.Next()) {
            const GlyphEntry& e = it.GetGlyph();
            const float advance = float(e.GetAdvance());
            const float sx = pen - hscroll;
            ImageDesc* image = (e.flags & GlyphEntry::kImageSlot) ? it.GetImage() : nullptr;
            RIr::FontHandle* handle = it.GetFontHandle();
            RIr::Font* font = handle ? handle->GetFont() : nullptr;
            // Font size is converted to twips, so size 12 becomes 240.
            const float sizeTwips = e.GetFontSize() * 20.0f;
            float right = advance;
            // The right edge comes from the drawn shape, not the advance, since a glyph can reach
            // past its advance. Bounds are on a 1024-unit scale: 512 units at 240 twips reach 120.
            if (!isStatic) {
                if (image) {
                    right = image->width;
                } else if (font && e.index != GlyphEntry::kNoGlyph) {
                    Render::RectF bounds;
                    font->GetGlyphBounds(e.index, &bounds);
                    right = bounds.x2 * sizeTwips / 1024.0f;
                }
                // Entries wholly left of the view write nothing but must still move the pen, or
                // the rest of the line would start too early.
                if (sx + right <= vis.x1) {
                    pen += advance;
                    continue;
                }
                // Leaves only the glyph loop; the underline run and highlight box still open are
                // flushed after it.
                if (int32_t(sx) >= int32_t(vis.x2))
                    break;
            }
            if (positionOwed) {
                builder.SetPosition(sx, o);
                positionOwed = false;
            }
            // A glyph crossing a side edge needs clipping even when no line is cut vertically. The
            // extra 40 above and below keeps this clip from trimming glyphs that rise or drop past
            // the view.
            if (!clipSet && culling && !e.IsInvisible() && (sx < vis.x1 || sx + right > vis.x2)) {
                builder.clip = Render::RectF(vis.x1, vis.y1 - 40.0f, vis.x2, vis.y2 + 40.0f);
                clipSet = true;
            }
            if (image) {
                if (!image->image) {
                    Log::LogMessageById(&kLogTypeWarning, "An image in TextLayout is NULL");
                    // No record carries this advance: the next entry repositions the pen.
                    positionOwed = true;
                } else {
                    // Each scale is the length of a matrix column, so rotation does not affect it:
                    // a = 3 and c = 4 give a horizontal scale of 5.
                    const float a = image->matrix[0][0], b = image->matrix[0][1];
                    const float c = image->matrix[1][0], d = image->matrix[1][1];
                    builder.AddImage(image->image.Get(), std::sqrt(a * a + c * c), std::sqrt(b * b + d * d),
                                     image->offsetY, advance);
                }
            } else {
                const uint32_t color = it.GetColor();
                if (color != lastColor) {
                    builder.SetColor(color);
                    lastColor = color;
                }
                if (!fontWritten || font != lastFont || sizeTwips != lastSize) {
                    builder.SetFont(font, sizeTwips);
                    builder.SetFontHandle(handle);
                    lastFont = font;
                    lastSize = sizeTwips;
                    fontWritten = true;
                }
            }
            // Underline runs.
            if (e.IsEndOfParagraph()) {
                closeRun();
            } else {
                const uint32_t style = it.GetUnderlineStyle();
                const uint32_t ucolor = it.GetUnderlineColor();
                // Neighbours with equal style and colour share one underline: advances of 50 and
                // 60 from pen 100 make one run of 110. A run with colour 0 is tracked but dropped
                // on closing, so its length is left alone.
                if (runOpen && style == runStyle && ucolor == runColor) {
                    if (ucolor != 0)
                        runLength += advance;
                } else {
                    closeRun();
                    if (style != 0) {
                        runOpen = true;
                        runStart = pen;
                        runLength = advance;
                        runStyle = style;
                        runColor = ucolor;
                    }
                }
            }
            // Highlight backgrounds.
            const uint32_t background = it.GetHighlightBackground();
            // Entries of one background colour grow a single box. A different colour closes it and
            // opens another, and a background of 0 only closes it.
            if (background != 0 || rectOpen) {
                Render::RectF box(pen, lineTop, pen + advance, lineBottom);
                if (rectOpen && background == rectColor) {
                    rect.x1 = std::min(rect.x1, box.x1);
                    rect.y1 = std::min(rect.y1, box.y1);
                    rect.x2 = std::max(rect.x2, box.x2);
                    rect.y2 = std::max(rect.y2, box.y2);
                } else {
                    closeRect();
                    if (background != 0) {
                        rectOpen = true;
                        rect = box;
                        rectColor = background;
                    }
                }
            }
            if (!image) {
                const uint32_t style = handle ? handle->GetFlags() : 0;
                builder.AddGlyph(e.index, advance, e.IsInvisible(), (style & 2) != 0, (style & 1) != 0);
            }
            pen += advance;
        }
        // Neither runs nor boxes carry over to the next line, whose vertical position differs.
        closeRun();
        closeRect();
    }
}

} // namespace Rediduduv
