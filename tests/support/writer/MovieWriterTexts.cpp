// DefineText / DefineText2 bodies.
#include "support/writer/MovieWriterTexts.h"

namespace Rediduduv {
namespace Test {

// Writes the body in a fixed order: id, bounds, matrix, the two bit widths, then one record per
// run and a closing zero byte.
std::vector<uint8_t> TextTagBody(uint16_t tagCode, uint16_t id, const TextTagContent& content) {
    MovieWriter w;
    w.U16(id).Rect(content.x1, content.x2, content.y1, content.y2).Matrix(content.matrix).U8(8).U8(16);
    for (const TextRunRecord& run : content.runs) {
        // Colour is always written, so 0x04 is always set; a run with default fields gives 0x0F,
        // stored as 0x8F.
        uint8_t style =
            uint8_t((run.setFont ? 0x08 : 0) | 0x04 | (run.setY ? 0x02 : 0) | (run.setX ? 0x01 : 0));
        w.U8(uint8_t(0x80 | style));
        if (run.setFont)
            w.U16(run.fontId);
        const uint8_t r = uint8_t(run.colour >> 16), g = uint8_t(run.colour >> 8), b = uint8_t(run.colour);
        if (tagCode == 33)
            w.Rgba(r, g, b, uint8_t(run.colour >> 24));
        else
            w.Rgb(r, g, b);
        if (run.setX)
            w.S16(run.x);
        if (run.setY)
            w.S16(run.y);
        // The height follows the offsets although the font id precedes the colour, as the text
        // record format lays them out.
        if (run.setFont)
            w.U16(run.height);
        w.U8(uint8_t(run.glyphs.size()));
        for (const auto& [index, advance] : run.glyphs)
            w.UBits(index, 8).SBits(advance, 16);
        w.Align();
    }
    // Run records start with the 0x80 bit set, so a zero byte here can only mean the end of the
    // list.
    w.U8(0);
    return w.GetBytes();
}

} // namespace Test
} // namespace Rediduduv
