// Text fields made by script with the font their movie embeds: the corpus movie textfield_fonts
// played headless through the host's renderer. The widths it prints are compared with the
// advances of its DefineFont3 tag, read here from the movie file; the two rows of capital I bars
// it shows (with and without embedFonts) are drawn one bar per glyph, each where the advances
// before it put it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rir/load/tags/FontTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "support/script/CorpusAbcBlock.h"
#include "tests/tools/conformance/CorpusFrameImage.h"

using namespace Rediduduv;
using namespace Rediduduv::Conformance;

namespace {

constexpr double kEm = 20480.0; // DefineFont3 units to the em

// The codes, advances and ascent of a movie's first DefineFont3 tag with layout.
struct Font3 {
    std::string name;
    std::map<uint16_t, int16_t> advances;
    int16_t ascent = 0;
};

uint32_t ReadLE(const std::vector<uint8_t>& b, size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes && at + i < b.size(); ++i)
        v |= uint32_t(b[at + i]) << (8 * i);
    return v;
}

Font3 ReadFont3(const std::string& path) {
    Font3 font;
    Test::CorpusVisitTags(Test::CorpusMovieBody(path), [&](uint32_t code, const std::vector<uint8_t>& tag) {
        if (code != 75 || tag.size() < 5)
            return true;
        const uint8_t flags = tag[2];
        const size_t nameLength = tag[4];
        font.name.assign(tag.begin() + 5, tag.begin() + long(5 + nameLength));
        font.name = font.name.c_str(); // the name's length counts its terminator
        size_t p = 5 + nameLength;
        const uint32_t count = ReadLE(tag, p, 2);
        p += 2;
        const size_t offsetBytes = (flags & 0x08) ? 4 : 2;
        // The code table follows the shapes; its offset counts from the offset table.
        const size_t codes = p + ReadLE(tag, p + count * offsetBytes, offsetBytes);
        const size_t layout = codes + 2 * count;
        if (!(flags & 0x80) || layout + 6 + 2 * count > tag.size())
            return true;
        font.ascent = int16_t(ReadLE(tag, layout, 2));
        for (uint32_t i = 0; i < count; ++i)
            font.advances[uint16_t(ReadLE(tag, codes + 2 * i, 2))] =
                int16_t(ReadLE(tag, layout + 6 + 2 * i, 2));
        return false;
    });
    return font;
}

class ScriptTextFieldImage : public CorpusFrameImage<ScriptTextFieldImage> {
public:
    static constexpr const char* kMovie = "textfield_fonts.swf";

    // Embedded fonts load as the game loads them.
    static void SetUpTestSuite() {
        RIr::InstallFontSupport();
        CorpusFrameImage::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        CorpusFrameImage::TearDownTestSuite();
        RIr::SetFontTagSupport(nullptr);
    }

protected:
    void SetUp() override {
        CorpusFrameImage::SetUp();
        font_ = ReadFont3(std::string(RD_MOVIE_CORPUS_DIR) + "/" + kMovie);
        ASSERT_EQ(font_.name, "DejaVu Sans");
        ASSERT_FALSE(font_.advances.empty());
    }
    // The pen advance of a character in twips at a size in pixels, rounded to whole twips.
    double Advance(char c, double size) {
        EXPECT_EQ(font_.advances.count(uint16_t(c)), 1u) << c;
        return std::round(font_.advances[uint16_t(c)] * size * 20.0 / kEm);
    }
    bool IsInk(uint32_t x, uint32_t y) const { return ((At(x, y) >> 8) & 0xFF) < 128; }

    Font3 font_;
};

TEST_F(ScriptTextFieldImage, WidthsAddUpTheEmbeddedFontsAdvances) {
    // Each line but the first: the text, the size, a word and the width in twips.
    std::istringstream lines(result_->trace);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "textfield_fonts");
    int measured = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string text, kind;
        double size = 0, width = -1;
        ASSERT_TRUE(words >> text >> size >> kind >> width) << line;
        double expected = 0;
        for (char c : text)
            expected += Advance(c, size);
        EXPECT_NEAR(width, expected, 0.5 * double(text.size())) << line;
        ++measured;
    }
    EXPECT_EQ(measured, 7) << result_->trace;
    for (const std::string& l : result_->log)
        EXPECT_EQ(l.find("Missing font"), std::string::npos) << l;
}

TEST_F(ScriptTextFieldImage, GlyphsAreDrawnWhereTheAdvancesPutThem) {
    constexpr double kSize = 40.0;
    const double bar = Advance('I', kSize) / 20.0; // pixels from one I to the next
    for (double top : {20.0, 120.0}) {
        SCOPED_TRACE(top);
        // The field's text starts 2 pixels in; its first line's baseline is the ascent lower. A row
        // well inside the bars, which stand on the baseline.
        const double baseline = top + 2.0 + font_.ascent * kSize / kEm;
        const uint32_t y = uint32_t(baseline - 0.3 * kSize);
        std::vector<double> centres;
        uint32_t start = 0;
        bool inRun = false;
        for (uint32_t x = 0; x < image_->width; ++x) {
            const bool ink = IsInk(x, y);
            if (ink && !inRun)
                start = x;
            else if (!ink && inRun)
                centres.push_back((start + x) / 2.0);
            inRun = ink;
        }
        ASSERT_EQ(centres.size(), 6u) << "one bar per glyph";
        // The first bar lies inside its glyph's cell; each next one an advance further.
        EXPECT_GT(centres[0], 22.0);
        EXPECT_LT(centres[0], 22.0 + bar);
        for (size_t i = 1; i < centres.size(); ++i)
            EXPECT_NEAR(centres[i] - centres[0], double(i) * bar, 1.0) << i;
        // Nothing above the glyphs' tops or below the baseline.
        for (uint32_t x = 20; x < 320; ++x) {
            EXPECT_FALSE(IsInk(x, uint32_t(top + 1))) << x;
            EXPECT_FALSE(IsInk(x, uint32_t(baseline + 2))) << x;
        }
    }
}

} // namespace
