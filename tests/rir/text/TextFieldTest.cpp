// The text field over definitions the loader read, in a fake movie with the box font: the
// same-text rule, select-all on keyboard focus, width and height changing the rectangle, wheel
// limits, Insert with modifiers, typing through key and character events, default formats from
// the definition (a font class not exported, bold not taken by HTML fields) and the text forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "render/context/filter/Filter.h"
#include "render/context/filter/FilterSet.h"
#include "rir/load/bind/MovieBindProcess.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "rir/movie/FocusGroup.h"
#include "rir/text/TextField.h"
#include "rir/text/TextFieldScriptPart.h"
#include "rir/text/TextFieldStyleSheetData.h"
#include "rir/text/TextInputHost.h"
#include "support/LoadTestHarness.h"
#include "support/SavedTagLoaders.h"
#include "support/fakes/FakeFont.h"
#include "support/fakes/FakeInteractiveMovie.h"
#include "support/fakes/TestFontManager.h"
#include "support/writer/MovieWriterFonts.h"
#include "text/engine/StyleSheet.h"
#include "text/engine/StyledText.h"
#include "text/engine/TextFormat.h"
#include "text/field/CompositionString.h"
#include "text/field/EditorKit.h"
#include "text/field/TextClipboard.h"
#include "text/field/TextKeyMap.h"
#include "text/layout/DocView.h"
#include "text/layout/LayoutRecords.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// A parent that hands its children the box font's manager.
class FontParent : public FakeInteractive {
public:
    FontParent(FakeInteractiveMovie* movie, RIr::FontManager* manager)
        : FakeInteractive(movie, nullptr, 1), manager_(manager) {}
    RIr::FontManager* OwnFontManager() const override { return manager_; }

private:
    RIr::FontManager* manager_;
};

struct EditSpec {
    bool html = false, multiline = false, readOnly = false, noSelect = false, password = false;
    uint16_t fontId = 0;
    std::string fontClass = "Box";
    std::string text;
    int32_t width = 2080, height = 560; // twips, the 40-twip gutters included
    int32_t left = 0, top = 0;          // the rectangle's corner, twips
};

MovieWriter EditBody(uint16_t id, const EditSpec& s) {
    MovieWriter w;
    w.U16(id).Rect(s.left, s.width, s.top, s.height);
    const bool hasFontClass = s.fontId == 0 && !s.fontClass.empty();
    for (bool bit : {!s.text.empty(), false, s.multiline, s.password, s.readOnly, false, false, s.fontId != 0,
                     hasFontClass, false, false, s.noSelect, false, false, s.html, true})
        w.Bit(bit);
    if (s.fontId)
        w.U16(s.fontId);
    else if (hasFontClass)
        w.String(s.fontClass);
    if (s.fontId || hasFontClass)
        w.U16(240); // 12 pixels
    w.String("");
    if (!s.text.empty())
        w.String(s.text);
    return w;
}

class TextFieldTest : public ::testing::Test {
protected:
    TextFieldTest() {
        InstallAllTagLoaders();
        InstallFontSupport();
        box = AdoptRef(new BoxFont());
        manager = AdoptRef(new TestFontManager());
        manager->AddFont("Box", box.Get());
        log = AdoptRef(new RecordingLog);
        movie.log = log.Get();
        parent = AdoptRef(new FontParent(&movie, manager.Get()));
        clipboard = AdoptRef(new TextClipboard);
        keyMap = AdoptRef(new TextKeyMap);
        keyMap->InitWindowsKeyMap();
    }
    ~TextFieldTest() override {
        fields.clear();
        SetFontTagSupport(nullptr);
        MovieDataDef::SetEmptyDefCreator(MovieDataDef::kEmptyEditTextId, nullptr);
    }

    // A field from a definition the loader read; extra tags come first.
    TextField* Make(const EditSpec& spec, const MovieWriter& before = MovieWriter()) {
        harness = std::make_unique<LoadHarness>();
        MovieWriter tags;
        tags.Append(before).Tag(37, EditBody(9, spec)).ShowFrame().End();
        EXPECT_TRUE(harness->Begin(BuildMovieFile(MovieHeaderOptions(), tags)));
        // Bound like a playing movie, so font ids resolve through the binding.
        bound = AdoptRef(new MovieDefImpl(harness->def.Get(), harness->states->GetBindStates(), nullptr, 0,
                                          nullptr, nullptr, false, 0));
        bind = AdoptRef(new MovieBindProcess(harness->states.Get(), bound.Get(), nullptr));
        harness->process->SetBindProcess(bind.Get());
        harness->process->Execute();
        ResourceHandle handle;
        EXPECT_TRUE(harness->Content()->GetResourceHandle(9, &handle));
        auto* def = dynamic_cast<EditTextDef*>(handle.GetResourcePtr());
        if (!def)
            return nullptr;
        Ptr<TextField> field = AdoptRef(new TextField(def, bound.Get(), &movie, parent.Get(), 9));
        field->OnEventLoad();
        if (EditorKit* kit = field->GetEditorKit())
            kit->SetStates(clipboard.Get(), keyMap.Get());
        fields.push_back(field);
        return field.Get();
    }
    static std::u16string Text(TextField* field) {
        std::u16string text;
        field->GetDocView()->GetDocument()->GetText(text);
        return text;
    }
    static void Key(TextField* field, uint32_t code, uint8_t modifiers = 0, bool down = true) {
        DisplayEvent event;
        event.id = down ? uint32_t(DisplayEvent::kKeyDown) : 0x80u;
        event.keyCode = code;
        event.controllerIndex = 0;
        event.modifiers = uint8_t(modifiers | 0x80);
        uint8_t handled = 0;
        field->OnKeyEvent(event, &handled);
    }

    SavedTagLoaders saved;
    Ptr<BoxFont> box;
    Ptr<TestFontManager> manager;
    Ptr<RecordingLog> log;
    FakeInteractiveMovie movie;
    Ptr<FontParent> parent;
    Ptr<TextClipboard> clipboard;
    Ptr<TextKeyMap> keyMap;
    std::vector<Ptr<TextField>> fields;
    std::unique_ptr<LoadHarness> harness;
    Ptr<MovieDefImpl> bound;
    Ptr<MovieBindProcess> bind;
};

} // namespace

TEST_F(TextFieldTest, SameTextTwiceChangesNothingUnlessAFormatChangedBetween) {
    TextField* field = Make(EditSpec());
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->SetTextValue("score 10", false));
    EXPECT_FALSE(field->SetTextValue("score 10", false));
    EXPECT_TRUE(field->SetTextValue("score 11", false));
    field->SetTextColor(0x102030);
    EXPECT_TRUE(field->SetTextValue("score 11", false));
    EXPECT_EQ(Text(field), u"score 11");
    EXPECT_EQ(field->GetTextColor(), 0x102030u);
}

// New text keeps the caret and selection where they still fit.
TEST_F(TextFieldTest, NewTextKeepsTheSelectionThatStillFits) {
    struct Case {
        const char* name;
        bool readOnly;
        int64_t start, end; // the selection made before
        const char* newText;
        int64_t begin, finish; // selectionBegin and selectionEnd after
        int64_t caret;
    };
    const Case cases[] = {
        {"editable, fits", false, 3, 4, "Input text 2", 3, 4, 4},
        {"editable, collapsed", false, 4, 4, "abcdef", 4, 4, 4},
        // The caret (at the selection's end) goes back to the end, which collapses the selection.
        {"editable, past the end", false, 2, 9, "abc", 3, 3, 3},
        {"selectable, fits", true, 1, 5, "0123456789", 1, 5, 5},
        {"selectable, past the end", true, 2, 9, "abc", 3, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditSpec spec;
        spec.readOnly = c.readOnly;
        TextField* field = Make(spec);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->SetTextValue("Input text 1 selected", false));
        // A fresh field starts with its caret at 0.
        EXPECT_EQ(field->GetBeginIndex(), 0);
        EXPECT_EQ(field->GetEndIndex(), 0);
        EXPECT_EQ(field->GetCaretIndex(), 0);
        field->SetSelection(c.start, c.end);
        ASSERT_TRUE(field->SetTextValue(c.newText, false));
        EXPECT_EQ(field->GetBeginIndex(), c.begin);
        EXPECT_EQ(field->GetEndIndex(), c.finish);
        EXPECT_EQ(field->GetCaretIndex(), c.caret);
    }
}

TEST_F(TextFieldTest, KeyboardFocusSelectsAllButMouseFocusDoesNot) {
    TextField* field = Make(EditSpec());
    ASSERT_NE(field, nullptr);
    field->SetTextValue("player one", false);
    field->OnFocus(true, nullptr, 0, kFocusByMouse);
    EXPECT_EQ(field->GetBeginIndex(), field->GetEndIndex());
    field->OnFocus(false, nullptr, 0, kFocusByMouse);
    field->OnFocus(true, nullptr, 0, kFocusByKeyboard);
    EXPECT_EQ(field->GetBeginIndex(), 0);
    EXPECT_EQ(field->GetEndIndex(), 10);
    EXPECT_EQ(field->GetFocusedController(), 0);
    field->OnFocus(false, nullptr, 0, kFocusByKeyboard);
    EXPECT_EQ(field->GetFocusedController(), -1);
    EXPECT_EQ(field->GetBeginIndex(), field->GetEndIndex()); // the selection goes with the focus
    field->SetFieldFlags(TextField::kNoSelectAllOnFocus);
    field->OnFocus(true, nullptr, 0, kFocusByKeyboard);
    EXPECT_EQ(field->GetBeginIndex(), field->GetEndIndex());
}

TEST_F(TextFieldTest, WidthAndHeightChangeTheRectangleNotTheScale) {
    TextField* field = Make(EditSpec());
    ASSERT_NE(field, nullptr);
    field->SetWidth(200.0);
    field->SetHeight(50.0);
    EXPECT_EQ(field->GetBounds(Render::Matrix2x4::Identity), Render::RectF(0, 0, 4000, 1000));
    EXPECT_EQ(field->GetXScale(), 100.0);
    EXPECT_EQ(field->GetYScale(), 100.0);
    EXPECT_TRUE(field->PointTestLocal(Render::PointF(4000, 1000), 0));
    EXPECT_FALSE(field->PointTestLocal(Render::PointF(4001, 10), 0));
    field->SetWidth(std::nan(""));
    EXPECT_EQ(field->GetBounds(Render::Matrix2x4::Identity).x2, 4000.0f);
}

// x and y place the text rectangle's corner: the origin moves by the corner's offset under the
// field's scale, and the script geometry keeps the asked value in twips rounded half away from 0.
TEST_F(TextFieldTest, PositionPlacesTheRectangleCorner) {
    EditSpec spec;
    spec.left = -40;
    spec.top = -60;
    struct Case {
        double x, xScale;
        int32_t geomX;
        double tx; // twips of the origin
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {10.125, 100.0, 203, std::floor(10.125 * 20.0 + 40.0)},
        {-10.125, 100.0, -203, std::floor(-10.125 * 20.0 + 40.0)},
        {10.0, 200.0, 200, 10.0 * 20.0 + 2.0 * 40.0},
        {inf, 100.0, 0, 40.0},
        {-inf, 100.0, 0, 40.0},
        {nan, 100.0, 0, 0.0}, // ignored: the definition's place stays
    };
    for (const Case& c : cases) {
        TextField* field = Make(spec);
        ASSERT_NE(field, nullptr);
        if (c.xScale != 100.0)
            field->SetXScale(c.xScale);
        field->SetX(c.x);
        EXPECT_EQ(field->GetMatrix().M[0][3], float(c.tx)) << c.x;
        if (!std::isnan(c.x)) {
            EXPECT_DOUBLE_EQ(field->GetX(), c.geomX * 0.05) << c.x;
        }
    }

    // Read back as the literal, not 159.35000000000002 (3187 x 0.05).
    TextField* placed = Make(spec);
    placed->SetX(159.35);
    EXPECT_EQ(placed->GetX(), 159.35);

    // Before script places it, a field reads the corner of its rectangle.
    TextField* field = Make(spec);
    EXPECT_DOUBLE_EQ(field->GetX(), -40 * 0.05);
    EXPECT_DOUBLE_EQ(field->GetY(), -60 * 0.05);
    field->SetX(field->GetX());
    EXPECT_EQ(field->GetMatrix().M[0][3], 0.0f);

    field = Make(spec);
    field->SetY(5.0);
    EXPECT_EQ(field->GetMatrix().M[1][3], float(5.0 * 20.0 + 60.0));
    EXPECT_DOUBLE_EQ(field->GetY(), 5.0);

    // Rotated by 60 degrees the corner's x offset shrinks to half.
    field = Make(spec);
    field->SetFieldFlags(0, TextField::kGeometryChanged);
    field->SetRotation(60.0);
    EXPECT_NE(field->GetFieldFlags() & TextField::kGeometryChanged, 0u);
    field->SetX(10.0);
    EXPECT_NEAR(field->GetMatrix().M[0][3], 10.0 * 20.0 + 0.5 * 40.0, 1.0);
    EXPECT_DOUBLE_EQ(field->GetX(), 10.0);
}

// Auto-size from the centre or the right moves the rectangle after script placed the field: x
// reads the corner where it went (the set value's rounding kept), y, which did not move, stays.
TEST_F(TextFieldTest, PositionFollowsTheCornerWhenAutoSizeMovesIt) {
    EditSpec spec; // 2080 twips wide
    const struct {
        uint8_t anchor;
        double shareOfSlack; // how much of the width given up the corner moves right
    } cases[] = {{0, 0.0}, {2, 0.5}, {1, 1.0}};
    for (const auto& c : cases) {
        TextField* field = Make(spec);
        ASSERT_NE(field, nullptr);
        field->SetX(10.125); // 202.5 twips, kept as 203
        field->SetY(3.0);
        ASSERT_TRUE(field->SetTextValue("ab", false));
        DocView* view = field->GetDocView();
        view->SetAutoSizeAnchor(c.anchor);
        view->SetAutoSizeX(true);
        const double slack = 2080.0 - (double(view->GetTextWidth()) + 80.0);
        ASSERT_GT(slack, 0.0);
        EXPECT_DOUBLE_EQ(field->GetX(), std::trunc(203.0 + slack * c.shareOfSlack) / 20.0) << int(c.anchor);
        EXPECT_DOUBLE_EQ(field->GetY(), 3.0) << int(c.anchor);
    }
}

// The host's display-info record names the corner too: the origin it needs is the corner less the
// rectangle's offset under the field's scale; an axis the record leaves out keeps its origin.
TEST_F(TextFieldTest, DisplayInfoPositionGivesTheOriginOfACorner) {
    EditSpec spec;
    spec.left = -40;
    spec.top = -60;
    TextField* field = Make(spec);
    ASSERT_NE(field, nullptr);
    field->SetXScale(200.0);
    double x = 0, y = 0;
    field->GetDisplayInfoPosition(true, 10.0, false, 0.0, &x, &y);
    EXPECT_DOUBLE_EQ(x, 10.0 + 2.0 * 40.0 / 20.0);
    EXPECT_DOUBLE_EQ(y, 0.0); // the origin stays where the definition put it
    field->GetDisplayInfoPosition(true, std::numeric_limits<double>::infinity(), true, 5.0, &x, &y);
    EXPECT_DOUBLE_EQ(x, 0.0 + 2.0 * 40.0 / 20.0);
    EXPECT_DOUBLE_EQ(y, 5.0 + 60.0 / 20.0);
}

// Blur, glow and drop shadow reach the view's text filter; a field with no set of its own answers
// that filter as at most three filters (pixels x 20, strength / 100, degrees to radians).
TEST_F(TextFieldTest, FiltersGoThroughTheTextFilter) {
    TextField* field = Make(EditSpec());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetFilters(), nullptr);

    Render::FilterParams blurParams;
    blurParams.blurX = 60.0f;
    blurParams.blurY = 80.0f;
    blurParams.strength = 1.0f;
    Render::FilterParams shadowParams;
    shadowParams.blurX = 100.0f;
    shadowParams.blurY = 100.0f;
    shadowParams.strength = 2.0f;
    shadowParams.color = 0xFF00FF00u;
    Ptr<Render::FilterSet> set = AdoptRef(new Render::FilterSet);
    set->AddFilter(AdoptRef<Render::Filter>(new Render::BlurFilter(blurParams)).Get());
    set->AddFilter(AdoptRef<Render::Filter>(new Render::ShadowFilter(shadowParams, 0.5f, 3.0f)).Get());
    field->SetFilters(set.Get());
    const TextFilter& tf = field->GetDocView()->GetTextFilter();
    EXPECT_EQ(tf.blurX, 60.0f);
    EXPECT_EQ(tf.blurY, 80.0f);
    EXPECT_EQ(tf.shadowBlurX, 100.0f);
    EXPECT_EQ(tf.shadowColor, 0xFF00FF00u);
    EXPECT_EQ(tf.shadowDistance, 60.0f);
    EXPECT_EQ(field->GetFilters(), set.Get());

    // No set: the text filter is back at its defaults and nothing is answered.
    field->SetFilters(nullptr);
    EXPECT_EQ(field->GetDocView()->GetTextFilter().blurX, 0.0f);
    EXPECT_EQ(field->GetFilters(), nullptr);

    // A field whose text filter was set without a set answers it as filters.
    TextField* other = Make(EditSpec());
    TextFilter& direct = other->GetDocView()->GetTextFilter();
    direct.blurX = 40.0f;
    direct.blurY = 20.0f;
    direct.blurStrength = 1.5f;
    direct.shadowBlurX = direct.shadowBlurY = 80.0f;
    direct.shadowStrength = 1.0f;
    direct.shadowColor = 0xFF112233u;
    direct.shadowAngle = float(std::acos(-1.0) / 2.0); // 90 degrees
    direct.shadowDistance = 100.0f;                    // 5 pixels
    direct.flags = 0x80 | 0x20;                        // knockout
    const Render::FilterSet* built = other->GetFilters();
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->GetFilterCount(), 2u);
    const auto* blur = static_cast<const Render::BlurFilterBase*>(built->GetFilter(0));
    EXPECT_EQ(blur->GetType(), Render::kFilterBlur);
    EXPECT_FLOAT_EQ(blur->params.blurX, 40.0f);
    EXPECT_FLOAT_EQ(blur->params.blurY, 20.0f);
    EXPECT_FLOAT_EQ(blur->params.strength, 1.5f);
    const auto* shadow = static_cast<const Render::BlurFilterBase*>(built->GetFilter(1));
    EXPECT_EQ(shadow->GetType(), Render::kFilterShadow);
    EXPECT_FLOAT_EQ(shadow->params.blurX, 80.0f);
    EXPECT_FLOAT_EQ(shadow->params.strength, 1.0f);
    EXPECT_EQ(shadow->params.color, 0xFF112233u);
    EXPECT_EQ(shadow->params.mode, Render::kFilterModeOnTop | Render::kFilterModeKnockout);
    EXPECT_FLOAT_EQ(shadow->distance, 100.0f);
    EXPECT_NEAR(shadow->angle, std::acos(-1.0) / 2.0, 1e-5);
    EXPECT_NEAR(shadow->params.offsetY, 100.0f, 1e-3);
}

TEST_F(TextFieldTest, WheelNeverScrollsPastTheEnds) {
    EditSpec spec;
    spec.multiline = true;
    spec.height = 560; // two 240-twip lines visible
    TextField* field = Make(spec);
    ASSERT_NE(field, nullptr);
    field->SetTextValue("1\r2\r3\r4\r5\r6", false);
    DocView* view = field->GetDocView();
    const uint32_t max = view->GetMaxVScroll();
    EXPECT_EQ(max, 4u);
    struct Step {
        int32_t delta;
        uint32_t scroll;
    };
    const Step steps[] = {{-1, 1}, {-100, 4}, {2, 2}, {100, 0}};
    for (const Step& s : steps) {
        EXPECT_TRUE(field->OnMouseWheel(s.delta));
        EXPECT_EQ(view->GetVScroll(), s.scroll) << s.delta;
    }
    field->SetFieldFlags(0, TextField::kMouseWheel);
    EXPECT_FALSE(field->OnMouseWheel(-1));
    EXPECT_EQ(view->GetVScroll(), 0u);
}

TEST_F(TextFieldTest, OnlyInsertWithoutControlOrShiftTogglesOverwrite) {
    TextField* field = Make(EditSpec());
    ASSERT_NE(field, nullptr);
    field->SetTextValue("abc", false);
    field->OnFocus(true, nullptr, 0, kFocusByMouse);
    EditorKit* kit = field->GetEditorKit();
    ASSERT_NE(kit, nullptr);
    field->SetSelection(0, 1);
    Key(field, 45, TextKeyMap::kControl); // copy
    EXPECT_FALSE(kit->IsOverwriteMode());
    EXPECT_EQ(std::u16string(clipboard->GetText()), u"a");
    field->SetSelection(3, 3);
    Key(field, 45, TextKeyMap::kShift); // paste
    EXPECT_FALSE(kit->IsOverwriteMode());
    EXPECT_EQ(Text(field), u"abca");
    Key(field, 45);
    EXPECT_TRUE(kit->IsOverwriteMode());
    field->SetSelection(0, 0);
    field->OnCharEvent('X', 0);
    EXPECT_EQ(Text(field), u"Xbca");
    Key(field, 45);
    EXPECT_FALSE(kit->IsOverwriteMode());
}

TEST_F(TextFieldTest, TypingThroughKeyAndCharacterEvents) {
    TextField* field = Make(EditSpec());
    ASSERT_NE(field, nullptr);
    // Nothing reaches the field before it has focus.
    field->OnCharEvent('Z', 0);
    EXPECT_EQ(Text(field), u"");
    field->OnFocus(true, nullptr, 0, kFocusByMouse);
    field->OnCharEvent('H', 0);
    field->OnCharEvent('i', 0);
    Key(field, 8); // backspace
    field->OnCharEvent('!', 0);
    Key(field, 16, TextKeyMap::kShift);
    Key(field, 37, TextKeyMap::kShift);
    Key(field, 16, 0, false);
    EXPECT_EQ(Text(field), u"H!");
    EXPECT_EQ(std::string(field->GetStoredText().ToCStr()), "H!");
    EXPECT_EQ(field->GetBeginIndex(), 1);
    EXPECT_EQ(field->GetEndIndex(), 2);
    EXPECT_EQ(field->GetCaretIndex(), 1);
    // Another controller's characters are not this field's.
    field->OnCharEvent('Q', 1);
    EXPECT_EQ(Text(field), u"H!");
}

TEST_F(TextFieldTest, DefaultFormatsFromTheDefinition) {
    // A font class that is not exported becomes the font name, without a message.
    TextField* byClass = Make(EditSpec());
    ASSERT_NE(byClass, nullptr);
    const TextFormat* format = byClass->GetDocView()->GetDocument()->GetDefaultTextFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(std::string(format->GetFontList().ToCStr()), "Box");
    EXPECT_EQ(format->GetFontSizeInPixels(), 12.0f);
    EXPECT_EQ(log->GetMessages().size(), 0u);

    // An embedded bold font: plain fields take its bold, HTML fields do not.
    FontTagSpec bold;
    bold.name = "Heavy";
    bold.flags = 0x01; // bold
    bold.glyphs = {SquareGlyph(0, -700, 600)};
    bold.codes = {0x41};
    MovieWriter font;
    font.Tag(48, DefineFont2Body(48, 7, bold));
    struct Case {
        bool html;
        bool bold;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        EditSpec spec;
        spec.fontId = 7;
        spec.html = c.html;
        TextField* field = Make(spec, font);
        ASSERT_NE(field, nullptr);
        const TextFormat* f = field->GetDocView()->GetDocument()->GetDefaultTextFormat();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::string(f->GetFontList().ToCStr()), "Heavy") << c.html;
        EXPECT_EQ(f->IsBold(), c.bold) << c.html;
    }

    // A font id with nothing registered is reported.
    EditSpec missing;
    missing.fontId = 42;
    missing.text = "hi";
    Make(missing);
    bool reported = false;
    for (const RecordingLog::Message& m : log->GetMessages())
        reported =
            reported ||
            m.text.find("Resource for font id = 42 is not found in text field id = 9, def text = 'hi'") !=
                std::string::npos;
    EXPECT_TRUE(reported);
}

TEST_F(TextFieldTest, TextFormsAndInitialText) {
    EditSpec spec;
    spec.html = true;
    spec.text = "<b>bold</b> plain";
    TextField* field = Make(spec);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(Text(field), u"bold plain");
    EXPECT_EQ(std::string(field->GetText(false).ToCStr()), "bold plain");
    const std::string html = field->GetText(true).ToCStr();
    EXPECT_NE(html.find("<B>bold</B>"), std::string::npos) << html;
    EXPECT_EQ(std::string(field->GetHtmlText().ToCStr()), html);

    EditSpec plainSpec;
    plainSpec.text = "<b>x</b>";
    TextField* plain = Make(plainSpec);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Text(plain), u"<b>x</b>");
    EXPECT_EQ(std::string(plain->GetText(true).ToCStr()), "<b>x</b>");
    plain->ReplaceText(u"y", 1, 3, 4);
    EXPECT_EQ(Text(plain), u"<b>y</b>");
    EXPECT_EQ(plain->GetCursorType(), TextField::kCursorText);
}

TEST_F(TextFieldTest, ReadOnlyFieldsWithoutSelectionMakeNoKit) {
    EditSpec spec;
    spec.readOnly = true;
    spec.noSelect = true;
    TextField* field = Make(spec);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetEditorKit(), nullptr);
    EXPECT_TRUE(field->IsReadOnly());
    EXPECT_FALSE(field->IsSelectable());
    EXPECT_EQ(field->GetCaretIndex(), -1);
    EXPECT_EQ(field->GetCursorType(), TextField::kCursorArrow);
    field->SetRestrict(String("a-z")); // script asking for a restriction makes the kit
    ASSERT_NE(field->GetEditorKit(), nullptr);
    ASSERT_NE(field->GetRestrict(), nullptr);
    EXPECT_EQ(std::string(field->GetRestrict()->ToCStr()), "a-z");
}

namespace {

class RecordingTextInput : public TextInputHost {
public:
    void StartTextInput() override { calls.push_back("start"); }
    void StopTextInput() override { calls.push_back("stop"); }
    void SetTextInputRect(int32_t x, int32_t y, int32_t, int32_t) override {
        calls.push_back("rect " + std::to_string(x) + "," + std::to_string(y));
    }
    std::vector<std::string> calls;
};

} // namespace

TEST_F(TextFieldTest, CompositionShowsInlineUnderlinedWithItsCaretAndEndsWithFocus) {
    RecordingTextInput input;
    TextInputHost::Install(&input);
    TextField* field = Make(EditSpec());
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->OnComposition("XY", 1)); // not focused
    field->OnFocus(true, nullptr, 0, kFocusByMouse);
    // Focus starts text input with the input rectangle at the caret: (40, 40) twips is (2, 2) pixels.
    ASSERT_EQ(input.calls.size(), 2u);
    EXPECT_EQ(input.calls[0], "start");
    EXPECT_EQ(input.calls[1], "rect 2,2");
    field->OnCharEvent('a', 0);
    field->OnCharEvent('b', 0);
    ASSERT_TRUE(field->OnComposition("XY", 1));
    EXPECT_EQ(Text(field), u"ab"); // the document does not hold the composition

    DocView* view = field->GetDocView();
    TextLayout::Builder builder;
    view->CreateLayout(builder);
    Ptr<TextLayout> layout = AdoptRef(TextLayout::Create(builder));
    ASSERT_TRUE(layout);
    LayoutRecords records(*layout);
    ASSERT_EQ(records.lines.size(), 1u);
    ASSERT_GE(records.lines[0].glyphs.size(), 4u); // a, b and the composed X, Y
    // The composed characters are underlined: one underline from x 280 over two characters.
    ASSERT_EQ(records.underlines.size(), 1u);
    EXPECT_EQ(records.underlines[0].x, 40.0f + 2 * 120);
    EXPECT_EQ(records.underlines[0].length, 2 * 120.0f);
    // The caret stands inside the composition, after X.
    ASSERT_EQ(records.cursors.size(), 1u);
    EXPECT_EQ(records.cursors[0].left, 40.0f + 3 * 120);

    // Committing: the composition ends and the text arrives as characters.
    ASSERT_TRUE(field->OnComposition("", 0));
    EXPECT_EQ(field->GetCompositionString(), nullptr);
    field->OnCharEvent('X', 0);
    field->OnCharEvent('Y', 0);
    EXPECT_EQ(Text(field), u"abXY");

    // Losing focus ends a running composition, leaves the text and stops text input.
    ASSERT_TRUE(field->OnComposition("Q", 1));
    field->OnFocus(false, nullptr, 0, kFocusByMouse);
    EXPECT_EQ(field->GetCompositionString(), nullptr);
    EXPECT_EQ(Text(field), u"abXY");
    EXPECT_EQ(input.calls.back(), "stop");
    TextInputHost::Install(nullptr);
}

TEST_F(TextFieldTest, TheHandCursorShowsOverLinksOfHtmlFields) {
    EditSpec spec;
    spec.html = true;
    spec.readOnly = true;
    spec.noSelect = true;
    spec.text = "go <a href=\"http://x\">here</a> now";
    TextField* field = Make(spec);
    ASSERT_NE(field, nullptr);
    struct Case {
        int column; // character column on the first line
        int32_t cursor;
    };
    // "go " is three box characters (120 twips each) from x 40; the link covers columns 3 to 6.
    const Case cases[] = {
        {1, TextField::kCursorArrow}, {4, TextField::kCursorHand}, {8, TextField::kCursorArrow}};
    for (const Case& c : cases) {
        movie.mousePositions[0] = Render::PointF(40.0f + float(c.column * 120) + 60.0f, 140.0f);
        DisplayEvent move;
        move.id = DisplayEvent::kMouseMove;
        move.controllerIndex = 0;
        field->OnEvent(move);
        EXPECT_EQ(field->GetCursorType(), c.cursor) << c.column;
    }
}

namespace {

// The script side of a field: a style sheet that can be switched on, and the link notifications.
class SheetPart : public TextFieldScriptPart {
public:
    bool HasStyleSheet() const override { return on; }
    const StyleSheet* GetStyleSheet() const override { return on ? &sheet : nullptr; }
    void OnScroll() override {}
    void OnTextUpdated() override {}
    void OnChanged() override { ++changed; }
    bool OnTextInput(const char16_t*, size_t) override { return true; }
    bool MayDelete(uint64_t, size_t) override { return true; }
    bool IsTabEnabled() const override { return false; }
    int32_t GetCursorType() const override { return 0; }
    void OnLinkRollOver(uint64_t start, uint32_t mouse) override {
        calls.push_back("over " + std::to_string(start) + " " + std::to_string(mouse));
    }
    void OnLinkRollOut(uint64_t start, uint32_t mouse) override {
        calls.push_back("out " + std::to_string(start) + " " + std::to_string(mouse));
    }

    StyleSheet sheet;
    bool on = true;
    int changed = 0;
    std::vector<std::string> calls;
};

bool Css(StyleSheet& sheet, const char* text) {
    return sheet.ParseCSS(text, std::strlen(text));
}

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

uint32_t ColorAt(TextField* field, size_t position) {
    StyledText* document = field->GetDocView()->GetDocument();
    size_t offset = 0;
    ptrdiff_t p = document->GetParagraphAt(position, &offset);
    if (p < 0)
        return 0xDEAD;
    const TextFormat* format = document->GetParagraph(size_t(p))->GetTextFormatAt(offset);
    return format ? format->color & 0xFFFFFF : 0xDEAD;
}

} // namespace

// Runs with one URL that touch form one link; the same URL after plain text starts another.
TEST_F(TextFieldTest, LinkTableJoinsTouchingRunsOfOneUrl) {
    EditSpec spec;
    spec.html = true;
    TextField* field = Make(spec);
    ASSERT_NE(field, nullptr);
    SheetPart part;
    field->SetScriptPart(&part);
    field->SetTextValue(
        "<a href=\"x\">ab</a><a href=\"x\"><b>cd</b></a>ef<a href=\"x\">gh</a><a href=\"y\">ij</a>", true);
    TextFieldStyleSheetData* data = field->GetStyleSheetData();
    ASSERT_NE(data, nullptr);
    struct Range {
        uint64_t start, length;
    };
    const Range expected[] = {{0, 4}, {6, 2}, {8, 2}};
    ASSERT_EQ(data->GetLinkCount(), std::size(expected));
    for (uint32_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(data->GetLink(i + 1).start, expected[i].start) << i;
        EXPECT_EQ(data->GetLink(i + 1).length, expected[i].length) << i;
        EXPECT_EQ(data->GetLink(i + 1).activeCount, 0);
        EXPECT_EQ(data->GetLink(i + 1).hoverCount, 0);
    }
    EXPECT_EQ(data->FindLink(5, 1), 0u);
    EXPECT_EQ(data->FindLink(7, 1), 2u);
    field->SetScriptPart(nullptr);
}

// Link states per mouse: the hover look comes with the first mouse and goes with the last, a
// press shows "a:active", and a release shows "a:hover" again only while a mouse hovers.
TEST_F(TextFieldTest, LinkStatesFollowTheMice) {
    EditSpec spec;
    spec.html = true;
    TextField* field = Make(spec);
    ASSERT_NE(field, nullptr);
    SheetPart part;
    ASSERT_TRUE(Css(part.sheet, "a:hover { color: #FF0000; } a:active { color: #0000FF; }"));
    field->SetScriptPart(&part);
    field->SetTextValue("go <a href=\"x\">here</a> now", true);
    ASSERT_NE(field->GetStyleSheetData(), nullptr);
    const uint32_t plain = ColorAt(field, 4);
    ASSERT_NE(plain, kRed);
    const uint64_t at = 4, one = 1; // a hit inside "here"

    // Two mice over the link: the hover look once, gone only after both left.
    EXPECT_TRUE(field->ChangeLinkState(TextField::kLinkRollOver, 0, at, one));
    EXPECT_EQ(ColorAt(field, 4), kRed);
    EXPECT_FALSE(field->ChangeLinkState(TextField::kLinkRollOver, 1, at, one));
    EXPECT_EQ(field->GetStyleSheetData()->GetLink(1).hoverCount, 2);
    EXPECT_FALSE(field->ChangeLinkState(TextField::kLinkRollOut, 0, 0, 0));
    EXPECT_EQ(ColorAt(field, 4), kRed);
    EXPECT_TRUE(field->ChangeLinkState(TextField::kLinkRollOut, 1, 0, 0));
    EXPECT_EQ(ColorAt(field, 4), plain);
    EXPECT_EQ(ColorAt(field, 2), plain); // the text around the link is untouched
    EXPECT_EQ(part.calls, (std::vector<std::string>{"over 3 0", "over 3 1", "out 3 0", "out 3 1"}));

    // Released while hovering: the hover look again; released elsewhere: the plain look.
    EXPECT_TRUE(field->ChangeLinkState(TextField::kLinkRollOver, 0, at, one));
    EXPECT_TRUE(field->ChangeLinkState(TextField::kLinkPress, 0, at, one));
    EXPECT_EQ(ColorAt(field, 4), kBlue);
    EXPECT_TRUE(field->ChangeLinkState(TextField::kLinkRelease, 0, at, one));
    EXPECT_EQ(ColorAt(field, 4), kRed);
    EXPECT_TRUE(field->ChangeLinkState(TextField::kLinkPress, 0, at, one));
    EXPECT_TRUE(field->ChangeLinkState(TextField::kLinkRollOut, 0, 0, 0)); // still pressed: active again
    EXPECT_EQ(ColorAt(field, 4), kBlue);
    EXPECT_TRUE(field->ChangeLinkState(TextField::kLinkRelease, 0, 0, 0));
    EXPECT_EQ(ColorAt(field, 4), plain);
    EXPECT_EQ(Text(field), u"go here now");

    // Off the link, past the mice, or without a sheet nothing happens.
    EXPECT_FALSE(field->ChangeLinkState(TextField::kLinkRollOver, 0, 0, 1));
    EXPECT_FALSE(field->ChangeLinkState(TextField::kLinkRollOver, 6, at, one));
    EXPECT_FALSE(field->ChangeLinkState(TextField::kLinkPress, 99, at, one));
    part.on = false;
    EXPECT_FALSE(field->ChangeLinkState(TextField::kLinkRollOver, 0, at, one));
    EXPECT_EQ(ColorAt(field, 4), plain);
    field->SetScriptPart(nullptr);
}

// A sheet attached after the text: its "a:link" look goes onto the links, and is what a state
// change restores.
TEST_F(TextFieldTest, LinkStylesComeFromTheSheet) {
    EditSpec spec;
    spec.html = true;
    TextField* field = Make(spec);
    ASSERT_NE(field, nullptr);
    SheetPart part;
    part.on = false;
    ASSERT_TRUE(Css(part.sheet, "a:link { color: #00FF00; } a:hover { color: #FF0000; }"));
    field->SetScriptPart(&part);
    field->SetTextValue("go <a href=\"x\">here</a>", true);
    EXPECT_NE(ColorAt(field, 4), kGreen);
    part.on = true;
    field->BuildLinkTable();
    field->ApplyLinkStyles();
    EXPECT_EQ(ColorAt(field, 4), kGreen);
    EXPECT_NE(ColorAt(field, 1), kGreen);
    EXPECT_TRUE(field->ChangeLinkState(TextField::kLinkRollOver, 2, 5, 1));
    EXPECT_EQ(ColorAt(field, 5), kRed);
    EXPECT_TRUE(field->ChangeLinkState(TextField::kLinkRollOut, 2, 0, 0));
    EXPECT_EQ(ColorAt(field, 5), kGreen);
    field->SetScriptPart(nullptr);
}
