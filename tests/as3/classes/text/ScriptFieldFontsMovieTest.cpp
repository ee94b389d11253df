// Text fields made by script take the fonts of the movie whose script made them and keep them in a
// container of another movie. The movie is written around the corpus program textfield_movies: it
// embeds "TestFont" with glyphs half an em wide and shows a clip imported from a second movie
// that embeds another "TestFont", three quarters of an em wide. The second movie's
// script (written here, run for the imported clip as a loaded movie's block runs for its timeline)
// defines makeScriptField, which makes a TextField. The program puts a field of its own into the
// imported clip and one from makeScriptField onto its own timeline, and prints their widths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "render/font/Font.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/tags/AbcTagLoaders.h"
#include "rir/load/tags/FontTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "rir/movie/MovieImpl.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/AbcBuilder.h"
#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterFonts.h"
#include "support/writer/MovieWriterTimeline.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

constexpr int32_t kEm = 20480; // DefineFont3 units to the em
constexpr uint16_t kOwnAdvance = kEm / 2;
constexpr uint16_t kOtherAdvance = kEm * 3 / 4;
constexpr double kSizeTwips = 20 * 20.0; // the program's fields: 20-pixel text "abc"

std::vector<uint8_t> TestFontTag(uint16_t advance, const char* name = "TestFont") {
    FontTagSpec font;
    font.name = name;
    font.flags = kTagFontHasLayout;
    font.codes = {'a', 'b', 'c'};
    for (size_t i = 0; i < font.codes.size(); ++i) {
        font.glyphs.push_back(SquareGlyph(0, -kEm / 2, kEm / 2));
        font.advances.push_back(advance);
    }
    font.ascent = int16_t(kEm * 8 / 10);
    font.descent = int16_t(kEm * 2 / 10);
    return DefineFont2Body(75, 1, font);
}

// The width of "abc" in twips: each glyph's advance at the size, rounded to whole twips.
double AbcWidth(uint16_t advance) {
    return 3 * std::round(advance * kSizeTwips / kEm);
}

// The imported movie: its own "TestFont" and an empty clip exported as "Holder".
std::vector<uint8_t> BuildLibraryMovie() {
    MovieWriter clip;
    clip.ShowFrame().End();
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.Tag(75, TestFontTag(kOtherAdvance));
    tags.DefineSprite(2, 1, clip);
    tags.ExportAssets({{2, "Holder"}});
    tags.ShowFrame().End();
    return BuildMovieFile(MovieHeaderOptions(), tags);
}

// An imported movie like the one above whose font is "LibraryFont", also exported as "LibFont".
std::vector<uint8_t> BuildFontLibraryMovie() {
    MovieWriter clip;
    clip.ShowFrame().End();
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.Tag(75, TestFontTag(kOtherAdvance, "LibraryFont"));
    tags.DefineSprite(2, 1, clip);
    tags.ExportAssets({{2, "Holder"}, {1, "LibFont"}});
    tags.ShowFrame().End();
    return BuildMovieFile(MovieHeaderOptions(), tags);
}

std::vector<uint8_t> BuildMainMovie(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.Tag(75, TestFontTag(kOwnAdvance));
    tags.ImportAssets2("library.swf", {{3, "Holder"}});
    tags.DoABC(1, "", abc);
    tags.SymbolClass({{0, rootClass}});
    PlaceSpec place;
    place.depth = 1;
    place.characterId = 3;
    WritePlaceObject2(tags, place);
    tags.ShowFrame().ShowFrame().ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 3;
    return BuildMovieFile(options, tags);
}

// The imported movie's block: a global function that makes a TextField.
std::vector<uint8_t> LibraryAbc() {
    AbcBuilder b;
    const uint32_t textField = b.QName("flash.text", "TextField");
    AbcMethod make = b.Method();
    make.Code().GetLocal0().PushScope().FindPropStrict(textField).ConstructProp(textField, 0).ReturnValue();
    AbcMethod init = b.Method();
    init.Code().GetLocal0().PushScope().ReturnVoid();
    b.Script(init).Traits().Method(b.QName("", "makeScriptField"), make);
    return b.Finish();
}

// The imported movie's block: class LibFont extends Font, registered; then it traces the name of
// the last font Font.enumerateFonts lists.
std::vector<uint8_t> FontLibraryAbc() {
    AbcBuilder b;
    const uint32_t object = b.QName("", "Object"), font = b.QName("flash.text", "Font");
    const uint32_t libFont = b.QName("", "LibFont"), trace = b.QName("", "trace");
    AbcMethod ctor = b.Method();
    ctor.Code().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcClass cls = b.Class(libFont, font, ctor, b.Method().WithBody());
    AbcMethod init = b.Method();
    AbcCode& c = init.Code().GetLocal0().PushScope();
    c.GetScopeObject(0).GetLex(object).PushScope().GetLex(font).PushScope().GetLex(font);
    c.NewClass(cls).PopScope().PopScope().InitProperty(libFont);
    c.GetLex(font).GetLex(libFont).CallPropVoid(b.QName("", "registerFont"), 1);
    c.FindPropStrict(trace).GetLex(font).CallProperty(b.QName("", "enumerateFonts"), 0);
    c.CallProperty(b.QName("", "pop"), 0).GetProperty(b.QName("", "fontName")).CallPropVoid(trace, 1);
    c.ReturnVoid();
    b.Script(init).Traits().Class(libFont, cls);
    return b.Finish();
}

class ScriptFieldFontsMovieTest : public WrittenProgramMovieTest {
protected:
    void SetUp() override {
        WrittenProgramMovieTest::SetUp();
        RIr::InstallFontSupport();
    }
    void TearDown() override {
        WrittenProgramMovieTest::TearDown();
        RIr::SetFontTagSupport(nullptr);
    }

    // Plays the main movie, which imports `library` (written beside it) into a clip at depth 1;
    // the clip, or null.
    RIr::DisplayObjectBase* PlayWithLibrary(const std::vector<uint8_t>& library) {
        {
            std::ofstream out(dir_ + "/library.swf", std::ios::binary);
            out.write(reinterpret_cast<const char*>(library.data()), std::streamsize(library.size()));
        }
        // Made without playing; the first frame is an advance by no time.
        if (!Play("textfield_movies.swf", BuildMainMovie, 0))
            return nullptr;
        movie_->Advance(0.0f, 0, true);
        return movie_->GetRootSprite()->GetChildAtDepth(1);
    }
    // Runs `abc` as a block of the movie `holder` came from, for `holder`.
    bool RunLibraryBlock(const std::vector<uint8_t>& abc, RIr::DisplayObjectBase* holder) {
        auto* root = dynamic_cast<AS3::MovieRoot*>(movie_->GetScriptRoot());
        if (!root)
            return false;
        Ptr<RIr::AbcData> data = AdoptRef(RIr::AbcData::Create(
            String("library"), uint32_t(abc.size()), 0, String(holder->GetResourceMovieDef()->GetFileURL())));
        if (!data)
            return false;
        std::memcpy(data->GetBytes(), abc.data(), abc.size());
        return root->ExecuteAbc(data.Get(), holder);
    }
};

TEST_F(ScriptFieldFontsMovieTest, FieldsKeepTheFontsOfTheMovieWhoseScriptMadeThem) {
    RIr::DisplayObjectBase* holder = PlayWithLibrary(BuildLibraryMovie());
    ASSERT_NE(holder, nullptr) << AllText(*log_);
    RIr::MovieDefImpl* library = holder->GetResourceMovieDef();
    ASSERT_NE(library, nullptr);
    ASSERT_NE(library, def_.Get()) << "the clip belongs to the imported movie";

    // The imported movie's block runs for its clip.
    ASSERT_TRUE(RunLibraryBlock(LibraryAbc(), holder)) << AllText(*log_);

    for (int i = 0; i < 2; ++i)
        movie_->Advance(1.0f / def_->GetFrameRate(), 0, true);
    const std::string expected = "own " + std::to_string(int(AbcWidth(kOwnAdvance))) + "\nother " +
                                 std::to_string(int(AbcWidth(kOtherAdvance))) + "\n";
    EXPECT_EQ(TraceText(*log_), expected) << AllText(*log_);
    EXPECT_EQ(AllText(*log_).find("Missing font"), std::string::npos) << AllText(*log_);
}

// A loaded movie's script lists its own movie's fonts and registers the font its own class
// names, not the root movie's.
TEST_F(ScriptFieldFontsMovieTest, FontClassesOfALoadedMovieUseThatMoviesFonts) {
    RIr::DisplayObjectBase* holder = PlayWithLibrary(BuildFontLibraryMovie());
    ASSERT_NE(holder, nullptr) << AllText(*log_);
    ASSERT_NE(holder->GetResourceMovieDef(), nullptr);
    ASSERT_TRUE(RunLibraryBlock(FontLibraryAbc(), holder)) << AllText(*log_);

    // The root movie embeds only "TestFont": the name traced is the loaded movie's font.
    EXPECT_EQ(TraceText(*log_), "LibraryFont\n") << AllText(*log_);
    std::vector<std::string> registered;
    movie_->CollectRegisteredFonts([&](RIr::Font* f) { registered.push_back(f ? f->GetName() : "(null)"); });
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0], "LibraryFont");
}

} // namespace
