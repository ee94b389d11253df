// Font tag loaders: which kind of font object a tag makes, and its registration through the load
// (fonts are registered inside sprite bodies too).
#include "rir/load/tags/FontTagLoaders.h"

#include <atomic>

#include "render/font/FontHandle.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/stream/SwfStream.h"
#include "rir/load/tags/TagLoaderTable.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Reads the id that opens a font tag and hands the rest of the tag to the installed
// FontTagSupport. FontLoader decides whether the font is read as it is, as a compacted record or
// compacted while it loads, then registers it with the load. DefineFontInfoLoader finds that font
// again by id, so the font's own tag has to come first.
constexpr int32_t kFontTagCompacted = 1005;
// Exporter flag: the fonts were compacted by the exporter already.
constexpr uint32_t kFontTagExporterCompacted = 0x10;

std::atomic<FontTagSupport*> FontTagSupportInstalled{nullptr};

} // namespace

void SetFontTagSupport(FontTagSupport* support) {
    // The release store pairs with the acquire load in GetFontTagSupport: a loading thread that
    // sees the pointer also sees the object behind it fully built. Only the pointer is kept, so
    // the object must outlive the loads that use it.
    FontTagSupportInstalled.store(support, std::memory_order_release);
}

FontTagSupport* GetFontTagSupport() {
    return FontTagSupportInstalled.load(std::memory_order_acquire);
}

void FontLoader(LoadProcess* process, const TagInfo* info) {
    SwfStream* stream = process->GetStream();
    const uint16_t id = stream->ReadU16();
    LoadProcess::LogParse("  Font: id = %d\n", int(id));
    FontTagSupport* support = GetFontTagSupport();
    if (!support) {
        process->LogError("RIr_FontLoader - font support is not installed; font id = %d is skipped", int(id));
        return;
    }
    FontTagSupport::FontKind kind = FontTagSupport::kStandardFont;
    if (info->TagType == kFontTagCompacted) {
        kind = FontTagSupport::kCompactedFont;
    } else if ((info->TagType == 48 || info->TagType == 75) && support->CompactsAtLoad(process)) {
        // Fonts the exporter compacted stay kStandardFont and are not compacted a second time. A
        // header that is not extended has no such flag to offer and counts as not compacted.
        const MovieHeaderInfo& header = process->GetHeader();
        const bool exporterCompacted =
            header.IsExtended() && (header.exporterInfo.flags & kFontTagExporterCompacted) != 0;
        if (!exporterCompacted)
            kind = FontTagSupport::kCompactAtLoad;
    }
    // ReadFont returns an owned reference, which AdoptRef takes over without adding another.
    Ptr<Font> font = AdoptRef(support->ReadFont(process, *info, kind));
    if (!font) {
        process->LogError("RIr_FontLoader - font id = %d could not be read", int(id));
        return;
    }
    process->AddFont(id, font.Get(), support->GetFontCreator());
}

void DefineFontInfoLoader(LoadProcess* process, const TagInfo* info) {
    SwfStream* stream = process->GetStream();
    const uint16_t id = stream->ReadU16();
    Font* font = process->GetContent()->FindFontById(id);
    if (!font) {
        process->LogError("RIr_DefineFontInfoLoader - can't find FontResource w/ id %d", int(id));
        return;
    }
    if (FontTagSupport* support = GetFontTagSupport())
        support->ReadFontInfo(font, stream, info->TagType);
}

void InstallFontTagLoaders() {
    for (int32_t code : {10, 48, 75, kFontTagCompacted})
        TagLoaderTable::Install(code, FontLoader);
    for (int32_t code : {13, 62})
        TagLoaderTable::Install(code, DefineFontInfoLoader);
}

} // namespace RIr
} // namespace Rediduduv
