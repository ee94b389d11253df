// Layouts over the DejaVu Sans font of the fonts corpus movie: left, right and centred lines
// without wrapping give glyph indices and pen positions worked out from FreeType's advances of
// the DejaVu TTF file and from the movie's embedded character ranges.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rir/font/FontManager.h"
#include "rir/load/bind/MovieBindProcess.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "support/LoadTestHarness.h"
#include "support/SavedTagLoaders.h"
#include "tests/text/layout/LayoutRecords.h"
#include "text/engine/TextAllocator.h"
#include "text/layout/DocView.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

constexpr const char* kDejaVuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The codes the movie embeds, in code order: its glyph indices.
std::vector<uint16_t> EmbeddedCodes() {
    // A code's position here is its glyph index, so the order matters: '&' is 3, '0' is 4, 'A' is
    // 14 and 'a' is 40.
    std::vector<uint16_t> codes = {0, 1, 2, u'&'};
    for (char16_t c = u'0'; c <= u'9'; ++c)
        codes.push_back(c);
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        codes.push_back(c);
    for (char16_t c = u'a'; c <= u'z'; ++c)
        codes.push_back(c);
    return codes;
}

// Loads the corpus movie through the real tag loaders and opens the TTF file in FreeType, so a
// test can compare the two.
class DejaVuLayout : public ::testing::Test {
protected:
    void SetUp() override {
        InstallAllTagLoaders();
        InstallFontSupport();
        harness.AddState(MakePtr<ZlibSupport>().Get());
        std::ifstream in(std::string(RD_MOVIE_CORPUS_DIR) + "/fonts.swf", std::ios::binary);
        ASSERT_TRUE(in.good()) << "the fonts corpus movie is built with the tests";
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(harness.Begin(bytes, 0, "movies/fonts.swf"));
        def = AdoptRef(new MovieDefImpl(harness.def.Get(), harness.states->GetBindStates(), nullptr, 0,
                                        nullptr, nullptr, false, 0));
        bind = AdoptRef(new MovieBindProcess(harness.states.Get(), def.Get(), nullptr));
        // The bind process has to be attached before Execute runs the load, and the font manager
        // is made from the definition only afterwards.
        harness.process->SetBindProcess(bind.Get());
        harness.process->Execute();
        manager = AdoptRef(new FontManager(nullptr, def.Get(), nullptr));
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        ASSERT_EQ(FT_New_Face(library, kDejaVuFile, 0, &face), 0);
    }
    // An assertion failing in SetUp returns early, so either handle may still be null here. The
    // face goes before the library, because closing the library destroys its remaining faces.
    void TearDown() override {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
        SetFontTagSupport(nullptr);
    }

    // FreeType's advance of a character in twips at size points.
    float Advance(char16_t c, float points) {
        // FT_LOAD_NO_SCALE leaves the advance in font units, free of hinting and pixel rounding.
        // Dividing by the em size and multiplying by 20 twips a point gives twips: half an em at
        // 12 points is 120.
        EXPECT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_SCALE), 0);
        return float(face->glyph->advance.x) * points * 20.0f / float(face->units_per_EM);
    }

    // Declared first, so it is constructed before SetUp installs any loaders and destroyed after
    // the other members.
    SavedTagLoaders saved;
    LoadHarness harness;
    Ptr<MovieDefImpl> def;
    Ptr<MovieBindProcess> bind;
    Ptr<FontManager> manager;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

} // namespace

TEST_F(DejaVuLayout, AlignedLinesMatchFreeTypeAdvances) {
    const float points = 12.0f;
    const float width = 3000.0f;
    const std::vector<uint16_t> codes = EmbeddedCodes();
    Ptr<DocView> view = AdoptRef(new DocView(nullptr, manager.Get(), nullptr));
    TextFormat tf;
    tf.SetFontList("DejaVu Sans", -1);
    tf.SetFontSize(points);
    view->GetDocument()->SetDefaultTextFormat(tf);
    // The extra 80 twips leave 40 on each side of the text area, which is why the expected
    // positions start at 40.
    view->SetViewRect(Render::RectF(0, 0, width + 80, 1000), DocView::kViewRectStore);
    view->SetMultiline(true);

    struct Case {
        const char16_t* text;
        ParagraphFormat::Align align;
    } cases[] = {
        {u"Hello", ParagraphFormat::kAlignLeft},
        {u"World42", ParagraphFormat::kAlignRight},
        {u"Hg&Ty", ParagraphFormat::kAlignCenter},
    };
    for (const Case& c : cases) {
        view->SetText(c.text, -1);
        ParagraphFormat pf;
        pf.SetAlignment(c.align);
        // Applied after SetText so that it acts on the new text, which is a single paragraph.
        view->SetParagraphFormat(pf, 0, 1);
        TextLayout::Builder builder;
        view->CreateLayout(builder);
        Ptr<TextLayout> layout = AdoptRef(TextLayout::Create(builder));
        ASSERT_TRUE(layout);
        LayoutRecords r(*layout);
        // Each text is far narrower than 3000 twips and has no line break, so it must give one
        // line; stopping here also guards the access to the first line below.
        ASSERT_EQ(r.lines.size(), 1u);

        // Pens from FreeType's advances, each rounded to whole twips as the formatter places them.
        std::u16string text(c.text);
        std::vector<float> pens;
        float pen = 0.0f;
        for (char16_t ch : text) {
            // The pen is stored before the advance is added, so the first glyph sits at 0.
            // Rounding each advance matters: two of 150.4 put the next pen at 300, where rounding
            // the sum would give 301.
            pens.push_back(pen);
            pen += std::round(Advance(ch, points));
        }
        const float shown = pen; // the end draws nothing: the movie has no space glyph
        // With 1000 twips shown, a left line starts at 40, a right one at 40 + 2000 = 2040 and a
        // centred one at 40 + 1500 - 500 = 1040.
        float start = 40.0f;
        if (c.align == ParagraphFormat::kAlignRight)
            start += width - shown;
        else if (c.align == ParagraphFormat::kAlignCenter)
            start += std::round(width / 2 - shown / 2);
        const PlacedLine& line = r.lines[0];
        EXPECT_FLOAT_EQ(line.x, start) << int(c.align);
        // The line may hold more glyph entries than the text has characters, but not fewer, or the
        // loop would read past its end.
        ASSERT_GE(line.glyphs.size(), text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            // For 'H' this gives 21, seven places after 'A' at 14. A character missing from the
            // list would give the list's size, which is no embedded glyph's index.
            size_t index = size_t(std::find(codes.begin(), codes.end(), text[i]) - codes.begin());
            EXPECT_EQ(line.glyphs[i].index, index) << char(text[i]);
            EXPECT_FLOAT_EQ(line.glyphs[i].x, start + pens[i]) << char(text[i]) << " in " << int(c.align);
        }
        // The baseline: FreeType's ascender at this size, within the movie's rounding of it.
        const float ascent = float(face->ascender) * points * 20.0f / float(face->units_per_EM);
        // The line's y is the baseline, so the ascent is added to the 40 twip inset at the top.
        EXPECT_NEAR(line.y, 40.0f + ascent, 1.5f);
    }
}
