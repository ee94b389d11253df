// The font's hinting heights: cap height from the first of "HEFTUVWXZ" with a height, x-height
// from "zxvwy", and one warning with -1 stored when a font has neither.
#include <gtest/gtest.h>

#include <map>

#include "kernel/ref/Ptr.h"
#include "support/fakes/FakeFont.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;

namespace {

// Glyph i is character code i; its top edge is -height (font units, y down).
class HeightFont : public Rediduduv::Test::FakeFont {
public:
    HeightFont(std::map<char, float> tops, uint32_t flags = 0)
        : FakeFont("Sample", flags), tops_(std::move(tops)) {}
    int32_t GetGlyphIndex(uint16_t code) const override {
        return tops_.count(char(code)) ? int32_t(code) : -1;
    }
    Render::RectF& GetGlyphBounds(int32_t glyph, Render::RectF* out) const override {
        *out = Render::RectF(0, -tops_.at(char(glyph)), 500, 10);
        return *out;
    }

private:
    std::map<char, float> tops_;
};

} // namespace

TEST(HintingHeights, FirstCharacterWithAHeightWins) {
    Ptr<Rediduduv::Test::RecordingLog> log(new Rediduduv::Test::RecordingLog);
    // 'H' has no height (top at the baseline): 'E' gives the cap height; 'z' is missing, 'x' wins.
    Ptr<HeightFont> font(new HeightFont({{'H', 0.0f}, {'E', 700.9f}, {'F', 650}, {'x', 480.7f}, {'v', 300}}));
    EXPECT_EQ(font->GetCharHeight('E'), 700); // truncated toward zero
    EXPECT_EQ(font->GetCharHeight('q'), 0);   // no glyph
    font->CalcHintingHeights(true, log.Get());
    EXPECT_EQ(font->GetUpperCaseTop(), 700);
    EXPECT_EQ(font->GetLowerCaseTop(), 480);
    EXPECT_EQ(log->GetMessageCount(), 0u);
}

TEST(HintingHeights, FontWithoutHintingCharactersWarnsAndIsNeverHinted) {
    Ptr<Rediduduv::Test::RecordingLog> log(new Rediduduv::Test::RecordingLog);
    struct Case {
        std::map<char, float> tops;
        uint32_t flags;
        const char* message;
    };
    const Case cases[] = {
        {{},
         RIr::Font::kBold | RIr::Font::kItalic,
         "Font 'Sample Bold Italic': No hinting chars (any of 'HEFTUVWXZ' and 'zxvwy'). Auto-Hinting "
         "disabled."},
        {{{'H', 700}},
         RIr::Font::kItalic, // capitals but no lower case
         "Font 'Sample Italic': No hinting chars (any of 'HEFTUVWXZ' and 'zxvwy'). Auto-Hinting disabled."},
    };
    for (const Case& c : cases) {
        Ptr<HeightFont> font(new HeightFont(c.tops, c.flags));
        size_t before = log->GetMessageCount();
        font->CalcHintingHeights(true, log.Get());
        EXPECT_EQ(font->GetUpperCaseTop(), -1);
        EXPECT_EQ(font->GetLowerCaseTop(), -1);
        ASSERT_EQ(log->GetMessageCount(), before + 1);
        EXPECT_EQ(log->GetMessages().back().text, c.message);
    }
    // Without a cache to report to, nothing is logged but the font is still marked.
    Ptr<HeightFont> quiet(new HeightFont({}));
    size_t before = log->GetMessageCount();
    quiet->CalcHintingHeights(false, log.Get());
    EXPECT_EQ(quiet->GetUpperCaseTop(), -1);
    EXPECT_EQ(log->GetMessageCount(), before);
}
