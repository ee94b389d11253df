// The tag loaders of the font tags (DefineFont, DefineFont2, DefineFont3, DefineCompactedFont)
// and of DefineFontInfo / DefineFontInfo2. The font objects themselves belong to the font
// support, which installs its readers here at start-up.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace RIr {

class Font;
class LoadProcess;
class ResourceDataCreator;
class SwfStream;
struct TagInfo;

// What the font support offers the loader. Installed before any load, used by every loading
// thread: implementations keep no per-load state.
class FontTagSupport {
public:
    enum FontKind : int32_t {
        kStandardFont = 0,  // a SWF font read as it is
        kCompactedFont = 1, // DefineCompactedFont
        kCompactAtLoad = 2  // a SWF font compacted while it is read
    };

    // Whether fonts of this load are compacted while they load (the font-compaction parameters
    // are among its states).
    virtual bool CompactsAtLoad(LoadProcess* process) const = 0;
    // A new font (one reference) read from the open tag after its id, in the movie data's heap;
    // null when it cannot be read.
    virtual Font* ReadFont(LoadProcess* process, const TagInfo& info, FontKind kind) = 0;
    // Reads a DefineFontInfo tag (after the font id) into font.
    virtual void ReadFontInfo(Font* font, SwfStream* stream, int32_t tagCode) = 0;
    // The creator that binds a font of the movie.
    virtual const ResourceDataCreator* GetFontCreator() const = 0;

protected:
    ~FontTagSupport() = default;
};

// Start-up: the font support (null removes it). Without one, font tags are skipped with an error.
void SetFontTagSupport(FontTagSupport* support);
FontTagSupport* GetFontTagSupport();

// DefineFont (10), DefineFont2 (48), DefineFont3 (75), DefineCompactedFont (1005).
void FontLoader(LoadProcess* process, const TagInfo* info);
// DefineFontInfo (13), DefineFontInfo2 (62).
void DefineFontInfoLoader(LoadProcess* process, const TagInfo* info);
void InstallFontTagLoaders();

} // namespace RIr
} // namespace Rediduduv
