// The editor kit over a document view in the box font (120 twips a character, 240-twip lines, the
// visible area at 40, 40): caret moves with and without a selection, vertical moves keeping x,
// click counting by time and place, restrict patterns, Enter, the clipboard between fields and in
// password fields, blinking, drag scrolling and the composition's position mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/engine/TextFormat.h"
#include "text/field/CompositionString.h"
#include "text/field/EditorKit.h"
#include "text/field/TextClipboard.h"
#include "text/field/TextKeyMap.h"
#include "text/layout/DocViewFixture.h"
#include "text/layout/LayoutRecords.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

constexpr int32_t kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kShift = 16;
constexpr uint8_t kCtrl = TextKeyMap::kControl;
// Field-local point at the middle of character column col on visible line row.
float ColX(int col) {
    return 40.0f + float(col * kBoxAdvance) + 30.0f;
}
float RowY(int row) {
    return 40.0f + float(row * kBoxHeight) + 100.0f;
}

class EditListener : public RecordingListener {
public:
    void OnTextChanged(DocView*) override { ++textChanged; }
    void OnCursorBlink(DocView*, bool visible) override { blinks.push_back(visible); }
    bool MayInsert(DocView*, uint64_t, size_t, const char16_t*) override { return allowInsert; }
    bool MayDelete(DocView*, uint64_t, size_t) override { return allowDelete; }
    int textChanged = 0;
    std::vector<bool> blinks;
    bool allowInsert = true;
    bool allowDelete = true;
};

class EditorKitTest : public DocViewFixture {
protected:
    void SetUp() override {
        DocViewFixture::SetUp();
        clipboard = AdoptRef(new TextClipboard);
        keyMap = AdoptRef(new TextKeyMap);
        keyMap->InitWindowsKeyMap();
        listener = AdoptRef(new EditListener);
        view->SetListener(listener.Get());
        view->GetDocument()->SetNewlineIsCr(true);
        kit = MakeKit(view.Get());
    }
    void TearDown() override {
        for (DocView* v : {view.Get(), second.Get()})
            if (v)
                v->Close();
    }

    Ptr<EditorKit> MakeKit(DocView* v) {
        Ptr<EditorKit> k = AdoptRef(new EditorKit(v, clipboard.Get(), keyMap.Get()));
        k->SetSelectable(true);
        k->OnSetFocus();
        return k;
    }
    void SetText(const char16_t* text, uint64_t caret) {
        view->SetText(text, -1);
        kit->SetCursorPos(caret, false);
    }
    std::u16string Text(DocView* v = nullptr) {
        std::u16string text;
        (v ? v : view.Get())->GetDocument()->GetText(text);
        return text;
    }
    std::pair<int64_t, int64_t> Selection() { return {view->GetSelectionStart(), view->GetSelectionEnd()}; }
    void Type(const char16_t* chars) {
        for (const char16_t* c = chars; *c; ++c)
            kit->OnChar(*c);
    }

    Ptr<TextClipboard> clipboard;
    Ptr<TextKeyMap> keyMap;
    Ptr<EditListener> listener;
    Ptr<EditorKit> kit;
    Ptr<DocView> second;
};

} // namespace

TEST_F(EditorKitTest, LeftAndRightAtTheEndsAndOverASelection) {
    struct Case {
        const char* name;
        uint64_t caret;
        int64_t selStart, selEnd; // -1: no selection
        bool shift;
        int32_t key;
        uint64_t caretAfter;
        std::pair<int64_t, int64_t> selection;
        bool moved;
    };
    const Case cases[] = {
        {"left at 0 stays", 0, -1, -1, false, kLeft, 0, {0, 0}, false},
        {"right at the end stays", 4, -1, -1, false, kRight, 4, {4, 4}, false},
        {"left moves one", 2, -1, -1, false, kLeft, 1, {1, 1}, true},
        {"left collapses to the start", 3, 1, 3, false, kLeft, 1, {1, 1}, true},
        {"right collapses to the end", 1, 3, 1, false, kRight, 3, {3, 3}, true},
        {"shift left extends", 2, -1, -1, true, kLeft, 1, {2, 1}, true},
        {"shift right over a selection extends", 3, 1, 3, true, kRight, 4, {1, 4}, true},
    };
    for (const Case& c : cases) {
        SetText(u"abcd", c.caret);
        if (c.selStart >= 0)
            kit->SetSelection(uint64_t(c.selStart), uint64_t(c.selEnd));
        if (c.shift)
            kit->OnKeyDown(kShift, TextKeyMap::kShift);
        EXPECT_EQ(kit->OnKeyDown(c.key, c.shift ? TextKeyMap::kShift : 0), c.moved) << c.name;
        EXPECT_EQ(kit->GetCursorPos(), c.caretAfter) << c.name;
        EXPECT_EQ(Selection(), c.selection) << c.name;
        kit->OnKeyUp(kShift, 0);
        EXPECT_FALSE(kit->IsShiftMode()) << c.name;
    }
}

TEST_F(EditorKitTest, UpAndDownKeepTheRememberedXOverShortLines) {
    view->SetMultiline(true);
    // Lines start at 0, 7 and 10; the middle line holds two characters.
    SetText(u"abcdef\rab\rabcdef", 5);
    kit->OnKeyDown(kDown, 0);
    EXPECT_EQ(kit->GetCursorPos(), 9u); // end of "ab": x 600 lies past it
    kit->OnKeyDown(kDown, 0);
    EXPECT_EQ(kit->GetCursorPos(), 15u); // back at column 5
    kit->OnKeyDown(kUp, 0);
    kit->OnKeyDown(kUp, 0);
    EXPECT_EQ(kit->GetCursorPos(), 5u);
    kit->OnKeyDown(kUp, 0);
    EXPECT_EQ(kit->GetCursorPos(), 0u); // up on the first line
    kit->SetCursorPos(12, false);
    kit->OnKeyDown(kDown, 0);
    EXPECT_EQ(kit->GetCursorPos(), 16u); // down on the last line
    // Home and End, Control+Home and Control+End.
    kit->SetCursorPos(8, false);
    kit->OnKeyDown(35, 0);
    EXPECT_EQ(kit->GetCursorPos(), 9u); // before the line's newline
    kit->OnKeyDown(36, 0);
    EXPECT_EQ(kit->GetCursorPos(), 7u);
    kit->OnKeyDown(35, kCtrl);
    EXPECT_EQ(kit->GetCursorPos(), 16u);
    kit->OnKeyDown(36, kCtrl);
    EXPECT_EQ(kit->GetCursorPos(), 0u);
}

TEST_F(EditorKitTest, ClicksCountByPlaceAndThreeHundredMilliseconds) {
    view->SetMultiline(true);
    struct Case {
        const char* name;
        std::vector<uint32_t> times;
        std::pair<int64_t, int64_t> selection;
    };
    const Case cases[] = {
        {"one click", {1000}, {7, 7}},
        {"300 ms apart: a word", {1000, 1300}, {6, 11}},
        {"301 ms apart: two clicks", {1000, 1301}, {7, 7}},
        {"third press: the paragraph", {1000, 1300, 1550}, {0, 12}},
    };
    uint32_t base = 0;
    for (const Case& c : cases) {
        SetText(u"hello world\rsecond", 0);
        base += 100000; // far from the previous case's presses
        for (uint32_t t : c.times) {
            kit->OnMouseDown(ColX(7) - 20.0f, RowY(0), EditorKit::kLeftButton, base + t);
            kit->OnMouseUp(0);
        }
        EXPECT_EQ(Selection(), c.selection) << c.name;
    }
    // A press at another point is not a double click.
    SetText(u"hello world\rsecond", 0);
    kit->OnMouseDown(ColX(7) - 20.0f, RowY(0), EditorKit::kLeftButton, 5000);
    kit->OnMouseUp(0);
    kit->OnMouseDown(ColX(8) - 20.0f, RowY(0), EditorKit::kLeftButton, 5100);
    kit->OnMouseUp(0);
    EXPECT_EQ(Selection(), (std::pair<int64_t, int64_t>(8, 8)));
}

TEST_F(EditorKitTest, DragSelectsFromTheAnchor) {
    SetText(u"abcdefgh", 0);
    kit->OnMouseDown(ColX(1) - 30.0f, RowY(0), EditorKit::kLeftButton, 100);
    kit->OnMouseMove(ColX(5) - 30.0f, RowY(0));
    EXPECT_TRUE(kit->IsDragging());
    EXPECT_EQ(Selection(), (std::pair<int64_t, int64_t>(1, 5)));
    EXPECT_FALSE(kit->OnChar(u'x')); // no typing while dragging
    kit->OnMouseUp(0);
    EXPECT_FALSE(kit->IsDragging());
    EXPECT_EQ(Text(), u"abcdefgh");
}

TEST_F(EditorKitTest, DragBelowTheViewScrollsToTheNextLineAtThePointersX) {
    view->SetMultiline(true);
    SetVisible(2000, 480); // two lines visible
    SetText(u"aaaa\rbbbb\rcccc\rdddd", 0);
    kit->OnMouseDown(ColX(0) - 30.0f, RowY(0), EditorKit::kLeftButton, 100);
    // Below the bottom of the view rectangle (its height is 480 + 80), at column 3.
    kit->OnMouseMove(ColX(3) - 30.0f, 40.0f + 480.0f + 60.0f);
    // The move picks line 2, column 3, and scrolls it into view.
    EXPECT_EQ(kit->GetCursorPos(), 13u);
    EXPECT_EQ(view->GetBottomVScroll(), 2u);
    // While the pointer stays below the view, each advance takes the next line at its x.
    kit->Advance(1.0);
    EXPECT_EQ(kit->GetCursorPos(), 18u);
    EXPECT_EQ(Selection().first, 0);
    EXPECT_EQ(Selection().second, 18);
    EXPECT_EQ(view->GetBottomVScroll(), 3u);
    kit->Advance(1.1); // no line below the last
    EXPECT_EQ(kit->GetCursorPos(), 18u);
}

TEST_F(EditorKitTest, RestrictPatterns) {
    struct Case {
        const char* pattern;
        const char16_t* typed;
        const char16_t* text;
    };
    const Case cases[] = {
        {"^0-9", u"a1b2-", u"ab-"},
        {"a-z", u"Qq1", u"qq"},
        {"-a", u"-a", u"a"},   // a leading hyphen adds nothing
        {"a-", u"-a", u"a"},   // nor a trailing one
        {"\\-", u"-a", u"-"},  // an escaped hyphen is itself
        {"z-a", u"azy", u"z"}, // a reversed range is its larger end
        {"", u"abc", u""},     // an empty pattern lets nothing in
        {"a-c^b", u"abcd", u"ac"},
        {"^a", u"ab", u"Ab"}, // a refused letter comes in as its other case when that is allowed
        {"^aA", u"ab", u"b"},
    };
    for (const Case& c : cases) {
        SetText(u"", 0);
        ASSERT_TRUE(kit->SetRestrict(String(c.pattern)));
        Type(c.typed);
        EXPECT_EQ(Text(), c.text) << "pattern " << c.pattern;
    }
    // Pasting "a1" into a field restricted to a-z keeps only the letter.
    SetText(u"", 0);
    kit->SetRestrict(String("a-z"));
    clipboard->SetText(u"a1", -1);
    kit->OnKeyDown(86, kCtrl);
    EXPECT_EQ(Text(), u"a");
    EXPECT_EQ(kit->GetCursorPos(), 1u);
}

TEST_F(EditorKitTest, EnterInsertsANewlineOnlyInMultilineFields) {
    SetText(u"abcd", 2);
    EXPECT_FALSE(kit->OnChar(13));
    EXPECT_EQ(Text(), u"abcd");
    view->SetMultiline(true);
    EXPECT_TRUE(kit->OnChar(13));
    EXPECT_EQ(Text(), u"ab\rcd");
    EXPECT_EQ(kit->GetCursorPos(), 3u);
    // Other control characters are dropped.
    kit->OnChar(9);
    EXPECT_EQ(Text(), u"ab\rcd");
}

TEST_F(EditorKitTest, TypingInsertsOverwritesAndReplacesTheSelection) {
    SetText(u"abcd", 1);
    kit->OnChar(u'X');
    EXPECT_EQ(Text(), u"aXbcd");
    EXPECT_EQ(kit->GetCursorPos(), 2u);
    kit->SetOverwriteMode(true);
    kit->OnChar(u'Y');
    EXPECT_EQ(Text(), u"aXYcd");
    kit->SetOverwriteMode(false);
    kit->SetSelection(0, 3);
    kit->OnChar(u'Z');
    EXPECT_EQ(Text(), u"Zcd");
    EXPECT_EQ(kit->GetCursorPos(), 1u);
    kit->OnKeyDown(8, 0); // backspace
    EXPECT_EQ(Text(), u"cd");
    EXPECT_EQ(kit->GetCursorPos(), 0u);
    kit->OnKeyDown(46, 0); // delete
    EXPECT_EQ(Text(), u"d");
    kit->SetReadOnly(true);
    kit->OnChar(u'Q');
    kit->OnKeyDown(8, 0);
    EXPECT_EQ(Text(), u"d");
    EXPECT_EQ(listener->textChanged, 5);
}

TEST_F(EditorKitTest, CopyInOneFieldPastesInAnother) {
    second = AdoptRef(new DocView(allocator.Get(), manager.Get(), log.Get()));
    second->SetViewRect(Render::RectF(0, 0, 2080, 1080), DocView::kViewRectStore);
    Ptr<EditorKit> other = MakeKit(second.Get());
    SetText(u"copy me", 0);
    kit->SetSelection(0, 4);
    kit->OnKeyDown(67, kCtrl);
    EXPECT_EQ(std::u16string(clipboard->GetText()), u"copy");
    second->SetText(u"[]", -1);
    other->SetCursorPos(1, false);
    EXPECT_TRUE(other->OnKeyDown(86, kCtrl));
    EXPECT_EQ(Text(second.Get()), u"[copy]");
    EXPECT_EQ(other->GetCursorPos(), 5u);
    // Cut moves the text out.
    kit->SetSelection(4, 7);
    kit->OnKeyDown(88, kCtrl);
    EXPECT_EQ(Text(), u"copy");
    EXPECT_EQ(std::u16string(clipboard->GetText()), u" me");
    EXPECT_EQ(kit->GetCursorPos(), 4u);
    // A refused insert pastes nothing.
    listener->allowInsert = false;
    EXPECT_EQ(kit->PasteFromClipboard(0, 0, false), -1);
    EXPECT_EQ(Text(), u"copy");
}

TEST_F(EditorKitTest, RichCopyPastedBackKeepsItsFormats) {
    kit->SetRichClipboard(true);
    SetText(u"bold plain", 0);
    TextFormat bold;
    bold.SetBold(true);
    view->SetTextFormat(bold, 0, 4);
    kit->SetSelection(0, 4);
    kit->OnKeyDown(67, kCtrl);
    ASSERT_TRUE(clipboard->ContainsRichText());
    kit->SetCursorPos(10, false);
    kit->OnKeyDown(86, kCtrl);
    EXPECT_EQ(Text(), u"bold plainbold");
    const TextFormat* format = nullptr;
    const ParagraphFormat* paragraph = nullptr;
    ASSERT_TRUE(view->GetDocument()->GetTextAndParagraphFormat(11, &format, &paragraph));
    EXPECT_TRUE(format->IsBold());
    ASSERT_TRUE(view->GetDocument()->GetTextAndParagraphFormat(6, &format, &paragraph));
    EXPECT_FALSE(format->IsBold());
}

TEST_F(EditorKitTest, PasswordFieldsNeitherCopyNorLoseTextOnCut) {
    view->SetPassword(true);
    SetText(u"secret", 0);
    clipboard->SetText(u"keep", -1);
    kit->SetSelection(0, 6);
    kit->OnKeyDown(67, kCtrl);
    EXPECT_EQ(std::u16string(clipboard->GetText()), u"keep");
    kit->OnKeyDown(88, kCtrl);
    EXPECT_EQ(std::u16string(clipboard->GetText()), u"keep");
    EXPECT_EQ(Text(), u"secret");
    kit->OnKeyDown(46, TextKeyMap::kShift); // Shift+Delete is cut too
    EXPECT_EQ(Text(), u"secret");
}

TEST_F(EditorKitTest, CaretBlinksEveryHalfSecondWhileEditable) {
    SetText(u"ab", 1);
    EXPECT_TRUE(kit->IsCaretVisible());
    kit->Advance(10.0);
    kit->Advance(10.4);
    EXPECT_TRUE(listener->blinks.empty());
    kit->Advance(10.6); // 0.6 s since the first advance
    ASSERT_EQ(listener->blinks.size(), 1u);
    EXPECT_FALSE(listener->blinks[0]);
    kit->ShowCursor(true, true); // the next toggle is skipped
    kit->Advance(11.2);
    EXPECT_EQ(listener->blinks.size(), 1u);
    EXPECT_TRUE(kit->IsCaretVisible());
    kit->Advance(11.8);
    EXPECT_EQ(listener->blinks.size(), 2u);
    // Read-only: no caret and no blinking.
    kit->SetReadOnly(true);
    kit->SetCursorPos(0, false);
    EXPECT_FALSE(kit->IsCaretVisible());
    kit->Advance(20.0);
    EXPECT_EQ(listener->blinks.size(), 2u);
}

TEST_F(EditorKitTest, CaretBarIsDrawnOnlyWhenFocusedAndVisible) {
    SetText(u"abc", 2);
    auto cursors = [this]() {
        TextLayout::Builder builder;
        view->CreateLayout(builder);
        Ptr<TextLayout> layout = AdoptRef(TextLayout::Create(builder));
        return layout ? LayoutRecords(*layout).cursors : std::vector<TextRectRecord>();
    };
    // Column 2 of the first line: the bar is 20 twips wide and as tall as the line.
    std::vector<TextRectRecord> bars = cursors();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].left, 40.0f + 2 * kBoxAdvance);
    EXPECT_EQ(bars[0].right, 40.0f + 2 * kBoxAdvance + 20.0f);
    EXPECT_EQ(bars[0].top, 40.0f);
    EXPECT_EQ(bars[0].bottom, 40.0f + kBoxHeight);
    EXPECT_EQ(bars[0].color, 0xFF000000u);
    kit->ShowCursor(false, false); // the invisible blink phase
    EXPECT_TRUE(cursors().empty());
    kit->ShowCursor(true, false);
    kit->OnKillFocus();
    EXPECT_TRUE(cursors().empty());
    kit->OnSetFocus();
    kit->SetReadOnly(true);
    EXPECT_TRUE(cursors().empty());
}

TEST_F(EditorKitTest, CompositionPositionsMapAroundTheComposedText) {
    SetText(u"abcd", 2);
    Ptr<CompositionString> composition = AdoptRef(new CompositionString);
    composition->Set(2, u"XYZ", 3, 1);
    kit->SetCompositionString(composition.Get());
    ASSERT_TRUE(kit->IsCompositionActive());
    struct Case {
        uint64_t text, composed, inclusive;
    };
    const Case cases[] = {{1, 1, 1}, {2, 2, 5}, {3, 6, 6}};
    for (const Case& c : cases) {
        EXPECT_EQ(kit->TextPosToCompositionPos(c.text), c.composed) << c.text;
        EXPECT_EQ(kit->TextPosToCompositionPosInclusive(c.text), c.inclusive) << c.text;
    }
    struct Back {
        uint64_t composed, text;
    };
    const Back back[] = {{1, 1}, {2, 2}, {4, 2}, {5, 2}, {6, 3}};
    for (const Back& b : back)
        EXPECT_EQ(kit->CompositionPosToTextPos(b.composed), b.text) << b.composed;
    // The view lays the composition out inline; the document is unchanged.
    EXPECT_EQ(LineTexts().size(), 1u);
    EXPECT_EQ(Lines()[0].chars, 7u);
    EXPECT_EQ(Text(), u"abcd");
    composition->Clear();
    EXPECT_FALSE(kit->IsCompositionActive());
}
