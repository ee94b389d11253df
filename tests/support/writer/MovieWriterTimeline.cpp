// Display-list tag builders: field order and flag bits of the placement and removal tags.
#include "support/writer/MovieWriterTimeline.h"

namespace Rediduduv {
namespace Test {

namespace {

// Serves both placement versions. Each optional member decides its flag bit and whether its field
// is written, while the overrides replace only the flag bytes. An override can therefore announce
// fields that are absent, or hide fields that are present.
std::vector<uint8_t> TimelinePlaceBody(const PlaceSpec& s, bool third) {
    // The optionals are tested for presence, not value, so a ratio of 0 still sets 0x10. A
    // character id and a matrix alone give 0x02 | 0x04 = 0x06.
    uint8_t flags = uint8_t((s.move ? 0x01 : 0) | (s.characterId ? 0x02 : 0) | (s.matrix ? 0x04 : 0) |
                            (s.cxform ? 0x08 : 0) | (s.ratio ? 0x10 : 0) | (s.name ? 0x20 : 0) |
                            (s.clipDepth ? 0x40 : 0) | (s.clipActions ? 0x80 : 0));
    // Bit 0x10 is not derived from any member; only flags2Override can set it.
    uint8_t flags2 =
        uint8_t((s.filterList ? 0x01 : 0) | (s.blendMode ? 0x02 : 0) | (s.cacheAsBitmap ? 0x04 : 0) |
                (s.className ? 0x08 : 0) | (s.visible ? 0x20 : 0));
    if (s.flagsOverride)
        flags = *s.flagsOverride;
    if (s.flags2Override)
        flags2 = *s.flags2Override;
    MovieWriter w;
    w.U8(flags);
    if (third)
        w.U8(flags2);
    w.U16(s.depth);
    if (third && s.className)
        w.String(*s.className);
    if (s.characterId)
        w.U16(*s.characterId);
    if (s.matrix)
        w.Matrix(*s.matrix);
    if (s.cxform)
        w.Cxform(*s.cxform, true);
    if (s.ratio)
        w.U16(*s.ratio);
    if (s.name)
        w.String(*s.name);
    if (s.clipDepth)
        w.U16(*s.clipDepth);
    // These fields belong to PlaceObject3 alone. If a spec that sets them goes through
    // PlaceObject2Body, they are dropped without notice.
    if (third) {
        if (s.filterList)
            w.Bytes(*s.filterList);
        if (s.blendMode)
            w.U8(*s.blendMode);
        if (s.cacheAsBitmap)
            w.U8(*s.cacheAsBitmap);
        if (s.visible)
            w.U8(*s.visible);
    }
    // Written whatever clipActions says, so a test can give the flag without bytes or bytes
    // without the flag.
    w.Bytes(s.clipActionBytes);
    return w.GetBytes();
}

} // namespace

// This older tag has no flags byte, so a missing colour transform simply ends the body earlier.
// The transform is written with false here, where the newer tags pass true for the form with
// alpha.
std::vector<uint8_t> PlaceObjectBody(uint16_t characterId, uint16_t depth, const MatrixRecord& matrix,
                                     const std::optional<CxformRecord>& cxform) {
    MovieWriter w;
    w.U16(characterId).U16(depth).Matrix(matrix);
    if (cxform)
        w.Cxform(*cxform, false);
    w.Align();
    return w.GetBytes();
}

std::vector<uint8_t> PlaceObject2Body(const PlaceSpec& spec) {
    return TimelinePlaceBody(spec, false);
}

std::vector<uint8_t> PlaceObject3Body(const PlaceSpec& spec) {
    return TimelinePlaceBody(spec, true);
}

std::vector<uint8_t> BlurFilterList(double blurX, double blurY, uint8_t passes) {
    MovieWriter w;
    w.U8(1).U8(1); // one filter: blur
    // Scaling by 65536 gives 16.16 fixed point, so a blur of 4.0 becomes 0x00040000; values must
    // lie from 0 to below 65536. The passes fill the upper five bits, so 3 becomes 0x18 and 31 is
    // the largest count that fits.
    w.U32(uint32_t(blurX * 65536.0)).U32(uint32_t(blurY * 65536.0)).U8(uint8_t(passes << 3));
    return w.GetBytes();
}

void WritePlaceObject(MovieWriter& w, uint16_t characterId, uint16_t depth, const MatrixRecord& matrix) {
    w.Tag(TagCode::PlaceObject, PlaceObjectBody(characterId, depth, matrix));
}

void WritePlaceObject2(MovieWriter& w, const PlaceSpec& spec) {
    w.Tag(TagCode::PlaceObject2, PlaceObject2Body(spec));
}

void WritePlaceObject3(MovieWriter& w, const PlaceSpec& spec) {
    w.Tag(TagCode::PlaceObject3, PlaceObject3Body(spec));
}

// Leaves move false, so with just the character id and matrix set the flags byte is 0x06, a fresh
// placement rather than a change to what is already at the depth.
void WritePlaceAt(MovieWriter& w, uint16_t depth, uint16_t characterId, int32_t x, int32_t y) {
    PlaceSpec place;
    place.depth = depth;
    place.characterId = characterId;
    MatrixRecord at;
    at.translateX = x;
    at.translateY = y;
    place.matrix = at;
    WritePlaceObject2(w, place);
}

void WriteRemoveObject(MovieWriter& w, uint16_t characterId, uint16_t depth) {
    MovieWriter body;
    body.U16(characterId).U16(depth);
    w.Tag(TagCode::RemoveObject, body);
}

// Carries only the depth, where RemoveObject also names the character.
void WriteRemoveObject2(MovieWriter& w, uint16_t depth) {
    MovieWriter body;
    body.U16(depth);
    w.Tag(TagCode::RemoveObject2, body);
}

} // namespace Test
} // namespace Rediduduv
