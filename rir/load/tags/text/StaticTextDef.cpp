// StaticTextDef: reading the glyph runs of DefineText / DefineText2 with the style bytes that
// change font, colour, pen position and height between runs.
#include "rir/load/tags/text/StaticTextDef.h"

#include "rir/load/LoadProcess.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/stream/SwfStream.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Turns the body of a static text tag into a list of positioned glyph runs and tests points
// against the text's bounds. ReadGlyphRecords alternates between style bytes, which update a
// running font, colour, pen position and height, and glyph counts, each of which copies that
// running state into a new TextRecord. Values a style byte does not mention therefore carry over
// from earlier runs. The definition owns the records and deletes them in its destructor.
constexpr int32_t kStaticTextTag2 = 33;
constexpr uint8_t kStyleHasFont = 0x08;
constexpr uint8_t kStyleHasColor = 0x04;
constexpr uint8_t kStyleHasYOffset = 0x02;
constexpr uint8_t kStyleHasXOffset = 0x01;
// The bit reader delivers at most 32 bits per field.
constexpr int32_t kMaxFieldBits = 32;

} // namespace

StaticTextDef::~StaticTextDef() {
    for (TextRecord* record : records_)
        delete record;
}

// A plain box test with the edges included: the glyph shapes are not consulted, and the point is
// compared with the bounds without applying matrix_.
bool StaticTextDef::DefPointTestLocal(const Render::PointF& point, bool testShape) const {
    (void)testShape;
    return point.x >= textBounds_.x1 && point.x <= textBounds_.x2 && point.y >= textBounds_.y1 &&
           point.y <= textBounds_.y2;
}

bool StaticTextDef::ReadGlyphRecords(LoadProcess* process, int32_t tagCode) {
    SwfStream* s = process->GetStream();
    s->ReadRect(&textBounds_);
    LoadProcess::LogParse("  TextRect = { l: %f, t: %f, r: %f, b: %f }\n", double(textBounds_.x1),
                          double(textBounds_.y1), double(textBounds_.x2), double(textBounds_.y2));
    s->ReadMatrix(&matrix_);
    LoadProcess::LogParse("  mat:\n");
    const int32_t glyphBits = s->ReadU8();
    const int32_t advanceBits = s->ReadU8();
    // Each width comes from a whole byte and could be as high as 255, so both are checked before
    // any glyph is read.
    if (glyphBits > kMaxFieldBits || advanceBits > kMaxFieldBits) {
        process->LogError("StaticTextDef - glyph bits %d or advance bits %d above %d; text id %d not read",
                          glyphBits, advanceBits, kMaxFieldBits, GetId());
        return false;
    }
    LoadProcess::LogParse("begin text records\n");

    float penX = 0.0f;
    float currentY = 0.0f;
    float previousY = 0.0f;
    ResourceHandle font;
    uint16_t fontId = 0;
    Render::Color color(0);
    float height = 0.0f;
    // Tells how to take the next byte: true after a style change, when it is a glyph count, false
    // when it is a style byte.
    bool styleLast = false;
    const int64_t bitsPerGlyph = int64_t(glyphBits) + advanceBits;

    while (s->GetTagBytesLeft() > 0) {
        const uint8_t b = s->ReadU8();
        // Zero ends the list in either role, so a glyph count of 0 also stops the reading.
        if (b == 0)
            break;
        if (styleLast) {
            styleLast = false;
            LoadProcess::LogParse("  GlyphRecords: count = %d\n", int(b));
            // Checked before anything is allocated. With 6 glyph bits and 10 advance bits, 20
            // glyphs need 320 bits, so at least 40 bytes must be left. A run that fails ends the
            // loop, but the earlier runs are kept and the method still returns true.
            if (int64_t(b) * bitsPerGlyph > s->GetTagBytesLeft() * 8) {
                process->LogError("StaticTextDef - a run of %d glyphs passes the end of text id %d", int(b),
                                  GetId());
                break;
            }
            // For example, a line meant for 40000 arrives as 40000 - 65536 = -25536 after a line
            // at 32000. previousY is not updated for a dropped run, so further lines with negative
            // offsets are dropped as well.
            if (currentY < 0.0f && previousY > 0.0f) {
                // A 16-bit offset that rolled over: the run is read and dropped.
                LoadProcess::LogParse("  Negative Y-offset, 16-bit value rollover, skipping the line...\n");
                // The bits must still be consumed, or the next style byte would be read from the
                // glyph data. The pen does not move.
                for (int32_t i = 0; i < b; ++i) {
                    s->ReadUBits(glyphBits);
                    s->ReadSBits(advanceBits);
                }
                continue;
            }
            TextRecord* record = new TextRecord;
            // Room in records_ is reserved before any glyph is read, so the later PushBack needs
            // no growth. On failure the new record is deleted here; records already in the list
            // stay there for the destructor.
            if (!record || !record->glyphs.Resize(b) || !records_.Reserve(records_.GetSize() + 1)) {
                delete record;
                process->LogError("StaticTextDef - out of memory reading text id %d", GetId());
                return false;
            }
            // The run starts where the pen stands now. The loop below then moves the pen on: from
            // 100 with advances of 50 and 60 it ends at 210, where the next run starts unless its
            // style gives a new X offset.
            record->xOffset = penX;
            record->yOffset = currentY;
            record->font = font;
            record->color = color;
            record->textHeight = height;
            record->fontId = fontId;
            for (int32_t i = 0; i < b; ++i) {
                GlyphEntry& entry = record->glyphs[size_t(i)];
                entry.index = int32_t(s->ReadUBits(glyphBits));
                entry.advance = float(s->ReadSBits(advanceBits));
                penX += entry.advance;
            }
            records_.PushBack(record);
            previousY = currentY;
            continue;
        }
        LoadProcess::LogParse("  text style change\n");
        // The fields follow in fixed order: font id, colour, X offset, Y offset, height. The font
        // bit announces both the first and the last of them, which is why it is tested twice.
        if (b & kStyleHasFont) {
            fontId = s->ReadU16();
            LoadProcess::LogParse("  HasFont: font id = %d\n", int(fontId));
            ResourceHandle handle;
            // An unknown id clears the font, so the runs that follow do not keep the previous one
            // by mistake.
            if (process->GetContent()->GetResourceHandle(fontId, &handle))
                font = std::move(handle);
            else
                font.Clear();
        }
        if (b & kStyleHasColor) {
            // Tag 33 stores colours with alpha; other tag codes are read as RGB, one byte shorter.
            color = tagCode == kStaticTextTag2 ? s->ReadRgba() : s->ReadRgb();
            LoadProcess::LogParse("  HasColor\n");
        }
        if (b & kStyleHasXOffset) {
            penX = float(s->ReadS16());
            LoadProcess::LogParse("  XOffset = %g\n", double(penX));
        }
        if (b & kStyleHasYOffset) {
            currentY = float(s->ReadS16());
            LoadProcess::LogParse("  YOffset = %g\n", double(currentY));
        }
        if (b & kStyleHasFont) {
            height = float(s->ReadU16());
            LoadProcess::LogParse("  TextHeight = %g\n", double(height));
        }
        styleLast = true;
    }
    LoadProcess::LogParse("end text records\n");
    return true;
}

} // namespace RIr
} // namespace Rediduduv
