// StaticTextDef: the shared description of one DefineText / DefineText2 character: bounds, text
// matrix and the glyph runs (records), each in one font, colour, height and position.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "render/math/Color.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Types2D.h"
#include "render/resource/ResourceHandle.h"
#include "rir/load/tags/sprite/CharacterDef.h"

namespace Rediduduv {
namespace RIr {

class LoadProcess;

// Read once by the loading thread, then shared read-only (any thread); only the settings byte
// changes afterwards (CSMTextSettings, the first display object's imported-font check).
class StaticTextDef : public CharacterDef {
public:
    enum Settings : uint8_t {
        kCsmSettings = 0x01,   // a CSMTextSettings tag named this text
        kImportsChecked = 0x02 // the first display object checked its fonts for imports
    };

    struct GlyphEntry {
        int32_t index = 0;
        float advance = 0.0f; // twips
    };

    // One glyph run.
    struct TextRecord {
        Array<GlyphEntry> glyphs;
        ResourceHandle font;
        Render::Color color{0};
        float xOffset = 0.0f; // twips
        float yOffset = 0.0f;
        float textHeight = 1.0f;
        uint16_t fontId = 0;
    };

    StaticTextDef() = default;
    ~StaticTextDef() override;
    StaticTextDef(const StaticTextDef&) = delete;
    StaticTextDef& operator=(const StaticTextDef&) = delete;

    // Reads the body after the character id for tag 11 or 33. False (logged through the
    // process) when the glyph or advance width cannot be read; runs never pass the tag's end.
    bool ReadGlyphRecords(LoadProcess* process, int32_t tagCode);

    uint32_t GetResourceTypeCode() const override { return kResourceTypeStaticTextDef; }
    int32_t GetCharacterType() const override { return kCharacterStaticText; }
    // Edges count as inside.
    bool DefPointTestLocal(const Render::PointF& point, bool testShape) const override;
    Render::RectF GetBounds() const override { return textBounds_; }

    const Render::RectF& GetTextBounds() const { return textBounds_; }
    const Render::Matrix2x4& GetTextMatrix() const { return matrix_; }
    size_t GetRecordCount() const { return records_.GetSize(); }
    const TextRecord& GetRecord(size_t i) const { return *records_[i]; }
    uint8_t GetSettings() const { return settings_; }
    void SetSettings(uint8_t bits) { settings_ = uint8_t(settings_ | bits); }
    bool HasCsmSettings() const { return (settings_ & kCsmSettings) != 0; }

private:
    Render::RectF textBounds_;
    Render::Matrix2x4 matrix_;
    Array<TextRecord*> records_;
    uint8_t settings_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
