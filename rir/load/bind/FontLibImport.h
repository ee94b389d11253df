// FontLibImport: what binding needs of the fonts subsystem to bind font-library imports and
// substitute glyph-less fonts; the fonts subsystem installs it once at start-up.
#pragma once

#include <cstdint>

namespace Rediduduv {

class Heap;
class String;

namespace RIr {

class Font;
class Resource;
class ResourceBinding;

// Without an entry the dependent work is skipped: font-library imports leave their symbols
// empty and no font is substituted.
struct FontLibImportServices {
    // A new font resource over an empty font named name (reference-font flag 0x40), bound
    // through binding; a new reference, or null.
    Resource* (*createPlaceholderFont)(const String& name, ResourceBinding* binding, Heap* heap) = nullptr;
    uint32_t (*getGlyphCount)(const Font* font) = nullptr;
};

// Start-up only, before any load.
void SetFontLibImportServices(const FontLibImportServices& services);
const FontLibImportServices& GetFontLibImportServices();

} // namespace RIr
} // namespace Rediduduv
