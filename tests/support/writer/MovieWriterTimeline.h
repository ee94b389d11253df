// Display-list tag builders over the movie writer: PlaceObject, PlaceObject2, PlaceObject3,
// RemoveObject and RemoveObject2 bodies and tags, with raw flag overrides for malformed records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/writer/MovieWriter.h"

namespace Rediduduv {
namespace Test {

namespace TagCode {
inline constexpr uint16_t PlaceObject = 4;
inline constexpr uint16_t RemoveObject = 5;
inline constexpr uint16_t PlaceObject2 = 26;
inline constexpr uint16_t RemoveObject2 = 28;
inline constexpr uint16_t PlaceObject3 = 70;
} // namespace TagCode

// The fields of a PlaceObject2 or PlaceObject3 tag; flags are derived from what is set unless
// flagsOverride / flags2Override give them raw. Fields are written in tag order.
struct PlaceSpec {
    uint16_t depth = 1;
    bool move = false;
    std::optional<uint16_t> characterId;
    std::optional<MatrixRecord> matrix;
    std::optional<CxformRecord> cxform; // with alpha
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clipDepth;
    bool clipActions = false; // sets the flag; clipActionBytes follow the other fields
    std::vector<uint8_t> clipActionBytes;
    // PlaceObject3 only.
    std::optional<std::string> className;
    std::optional<std::vector<uint8_t>> filterList; // raw FILTERLIST bytes
    std::optional<uint8_t> blendMode;
    std::optional<uint8_t> cacheAsBitmap;
    std::optional<uint8_t> visible;
    std::optional<uint8_t> flagsOverride;
    std::optional<uint8_t> flags2Override;
};

std::vector<uint8_t> PlaceObjectBody(uint16_t characterId, uint16_t depth, const MatrixRecord& matrix,
                                     const std::optional<CxformRecord>& cxform = std::nullopt);
std::vector<uint8_t> PlaceObject2Body(const PlaceSpec& spec);
std::vector<uint8_t> PlaceObject3Body(const PlaceSpec& spec);
// A FILTERLIST of one blur filter (BlurX, BlurY in 16.16, passes).
std::vector<uint8_t> BlurFilterList(double blurX, double blurY, uint8_t passes);

void WritePlaceObject(MovieWriter& w, uint16_t characterId, uint16_t depth, const MatrixRecord& matrix = {});
void WritePlaceObject2(MovieWriter& w, const PlaceSpec& spec);
void WritePlaceObject3(MovieWriter& w, const PlaceSpec& spec);
// PlaceObject2 of a character at a depth, translated to (x, y) twips.
void WritePlaceAt(MovieWriter& w, uint16_t depth, uint16_t characterId, int32_t x, int32_t y);
void WriteRemoveObject(MovieWriter& w, uint16_t characterId, uint16_t depth);
void WriteRemoveObject2(MovieWriter& w, uint16_t depth);

} // namespace Test
} // namespace Rediduduv
