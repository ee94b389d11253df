// MovieHeaderInfo: what a movie file's header says (length, version, frame rectangle, rate and
// count, format flags, exporter information); the movie data keeps a copy.
#pragma once

#include <cstdint>

#include "render/math/Types2D.h"
#include "rir/load/data/ExporterInfo.h"

namespace Rediduduv {
namespace RIr {

// A plain record; one thread at a time.
struct MovieHeaderInfo {
    // Header flags.
    static constexpr uint32_t kCompressed = 0x1; // the body after byte 8 is one zlib stream
    static constexpr uint32_t kExtended = 0x10;  // extended format (signature ends in 'X')

    bool IsCompressed() const { return (headerFlags & kCompressed) != 0; }
    bool IsExtended() const { return (headerFlags & kExtended) != 0; }

    uint32_t fileLength = 0; // as if uncompressed, the 8 header bytes included
    int32_t version = -1;    // -1 until a header was read
    Render::RectF frameRect; // twips
    float frameRate = 1.0f;
    int32_t frameCount = 1;
    uint32_t headerFlags = 0;
    ExporterInfo exporterInfo;
};

} // namespace RIr
} // namespace Rediduduv
