// Filter list, button and sound tag builders.
#include "support/writer/MovieWriterButtons.h"

namespace Rediduduv {
namespace Test {

namespace {

// Serializes filters, button records and sound settings into a writer the caller supplies. The
// Write functions append bare records at the current position, and button records pull in the
// filter list writer when they carry filters. The Define functions collect the records in a local
// body first, because the tag header in front of it has to state its length, and then append the
// whole tag to the caller's writer.
void WriteArgbAsRgba(MovieWriter& w, uint32_t argb) {
    w.Rgba(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
}

void WriteFixed(MovieWriter& w, double v) {
    // The cast drops what lies below 1/65536, toward zero: 1.5 becomes 98304. The value must lie
    // within the signed 16.16 range, from -32768 to just under 32768.
    w.S32(int32_t(v * 65536.0));
}

void WriteButtonRecord(MovieWriter& w, const ButtonRecordSpec& r, bool button2) {
    // The low four bits hold the states; 0x10 and 0x20 announce the filter list and blend mode
    // written at the end of the record. With no state and neither option the byte is 0, which
    // equals the list terminator.
    uint8_t flags = uint8_t(r.stateFlags & 0x0F);
    flags |= r.filters ? 0x10 : 0;
    flags |= r.blendMode ? 0x20 : 0;
    w.U8(flags).U16(r.characterId).U16(r.depth).Matrix(r.matrix);
    if (button2)
        w.Cxform(r.cxform, true);
    if (r.filters)
        WriteFilterList(w, *r.filters);
    if (r.blendMode)
        w.U8(*r.blendMode);
}

} // namespace

void WriteFilterRecord(MovieWriter& w, const FilterRecordSpec& f) {
    w.U8(f.id);
    // All colours come first, then all ratios, not in pairs. The count is cut to 8 bits, so stops
    // should hold at most 255 entries.
    auto gradient = [&] {
        w.U8(uint8_t(f.stops.size()));
        for (const auto& s : f.stops)
            WriteArgbAsRgba(w, s.second);
        for (const auto& s : f.stops)
            w.U8(s.first);
    };
    auto blur = [&] {
        WriteFixed(w, f.blurX);
        WriteFixed(w, f.blurY);
    };
    auto angleDistance = [&] {
        WriteFixed(w, f.angle);
        WriteFixed(w, f.distance);
    };
    switch (f.id) {
    case 0:
        WriteArgbAsRgba(w, f.color);
        blur();
        angleDistance();
        w.Fixed8(f.strength).U8(f.flags);
        break;
    case 1:
        blur();
        w.U8(f.flags);
        break;
    case 2:
        WriteArgbAsRgba(w, f.color);
        blur();
        w.Fixed8(f.strength).U8(f.flags);
        break;
    case 3:
        WriteArgbAsRgba(w, f.color);
        WriteArgbAsRgba(w, f.color2);
        blur();
        angleDistance();
        w.Fixed8(f.strength).U8(f.flags);
        break;
    case 4:
    case 7:
        gradient();
        blur();
        angleDistance();
        w.Fixed8(f.strength).U8(f.flags);
        break;
    case 5:
        w.U8(f.matrixX).U8(f.matrixY);
        // Filler in place of real convolution fields, with only the length depending on the matrix
        // size: 3 x 3 gives 13 + 36 = 49 bytes. The spec's color and flags are not used here.
        for (int i = 0; i < 13 + 4 * f.matrixX * f.matrixY; ++i)
            w.U8(0xAB);
        break;
    case 6:
        for (float v : f.colorMatrix)
            w.Float(v);
        break;
    // An unknown id leaves a record of just the id byte.
    default:
        break;
    }
}

void WriteFilterList(MovieWriter& w, const std::vector<FilterRecordSpec>& filters) {
    w.U8(uint8_t(filters.size()));
    for (const FilterRecordSpec& f : filters)
        WriteFilterRecord(w, f);
}

void WriteSoundInfo(MovieWriter& w, const SoundInfoSpec& s) {
    // The bits tell a reader which optional fields follow, so they must match the tests below.
    // Presence counts, not value: an inPoint of 0 with a loopCount of 2 gives 0x05 and writes
    // both.
    uint8_t flags = 0;
    flags |= s.syncStop ? 0x20 : 0;
    flags |= s.syncNoMultiple ? 0x10 : 0;
    flags |= s.envelope ? 0x08 : 0;
    flags |= s.loopCount ? 0x04 : 0;
    flags |= s.outPoint ? 0x02 : 0;
    flags |= s.inPoint ? 0x01 : 0;
    w.U8(flags);
    if (s.inPoint)
        w.U32(*s.inPoint);
    if (s.outPoint)
        w.U32(*s.outPoint);
    if (s.loopCount)
        w.U16(*s.loopCount);
    if (s.envelope) {
        w.U8(uint8_t(s.envelope->size()));
        // Each point takes 8 bytes: a 32-bit position and two levels cut to 16 bits.
        for (const auto& p : *s.envelope)
            w.U32(p[0]).U16(uint16_t(p[1])).U16(uint16_t(p[2]));
    }
}

MovieWriter& DefineButton(MovieWriter& w, uint16_t id, const std::vector<ButtonRecordSpec>& records,
                          const std::vector<uint8_t>& actions) {
    MovieWriter body;
    body.U16(id);
    for (const ButtonRecordSpec& r : records)
        WriteButtonRecord(body, r, false);
    body.U8(0).Bytes(actions);
    return w.Tag(TagCode::DefineButton, body);
}

MovieWriter& DefineButton2(MovieWriter& w, uint16_t id, bool trackAsMenu,
                           const std::vector<ButtonRecordSpec>& records,
                           const std::vector<uint8_t>& actions) {
    // The record list is built apart from the body because its size is needed for the offset that
    // precedes it.
    MovieWriter list;
    for (const ButtonRecordSpec& r : records)
        WriteButtonRecord(list, r, true);
    list.U8(0);
    MovieWriter body;
    body.U16(id).U8(trackAsMenu ? 1 : 0);
    // The offset counts from its own first byte, hence the 2 added for the field: a list holding
    // only its terminator gives 3. It is 0 when there are no actions.
    body.U16(actions.empty() ? 0 : uint16_t(2 + list.GetSize()));
    body.Append(list).Bytes(actions);
    return w.Tag(TagCode::DefineButton2, body);
}

MovieWriter& DefineButtonSound(MovieWriter& w, uint16_t buttonId,
                               const std::vector<std::pair<uint16_t, SoundInfoSpec>>& entries) {
    MovieWriter body;
    body.U16(buttonId);
    for (const auto& e : entries) {
        body.U16(e.first);
        // A zero sound id stands alone, and its SoundInfoSpec is ignored.
        if (e.first != 0)
            WriteSoundInfo(body, e.second);
    }
    return w.Tag(TagCode::DefineButtonSound, body);
}

} // namespace Test
} // namespace Rediduduv
