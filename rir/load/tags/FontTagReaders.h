// FontTagReaders: the font support the loader calls for the font tags: DefineFont, DefineFont2
// and DefineFont3 into an outline font (or, when the load asks for it, a compacted font written
// by the font compactor), DefineFontInfo/2 into an outline font, DefineCompactedFont into a
// compacted font; and the creator that binds a loaded font into a FontResource.
#pragma once

#include <cstdint>

#include "kernel/heap/Heap.h"
#include "rir/load/tags/FontTagLoaders.h"

namespace Rediduduv {
namespace RIr {

class CompactedFont;
class PagedCompactedFont;
class SwfFont;

// Stateless: one instance serves every loading thread. Every count, offset and length read from
// a tag is checked against the tag's end before it is used.
class FontTagReaders : public FontTagSupport {
public:
    static FontTagReaders& GetInstance();

    bool CompactsAtLoad(LoadProcess* process) const override;
    Font* ReadFont(LoadProcess* process, const TagInfo& info, FontKind kind) override;
    void ReadFontInfo(Font* font, SwfStream* stream, int32_t tagCode) override;
    const ResourceDataCreator* GetFontCreator() const override;

    // The readers on a font made by the caller; the stream stands after the font id.
    static void ReadDefineFont(LoadProcess* process, SwfFont* font);
    static void ReadDefineFont2(LoadProcess* process, SwfFont* font, int32_t tagCode);
    static void ReadDefineFont2Compacted(LoadProcess* process, PagedCompactedFont* font, int32_t tagCode,
                                         int32_t nominalSize, bool merge);
    // False when the tag is too short to hold a record (nothing written into the font).
    static bool ReadDefineCompactedFont(LoadProcess* process, CompactedFont* font, const TagInfo& info);
    // Logs through the stream's log.
    static void ReadDefineFontInfo(SwfFont* font, SwfStream* stream, int32_t tagCode, Heap* heap);
};

// Installs the font tag readers and the font-library binding services (start-up, once).
void InstallFontSupport();

} // namespace RIr
} // namespace Rediduduv
