// DocView formatting: line reuse across formats, removed paragraphs, auto-size with anchors,
// text auto-size, scroll limits, listener notifications, font resolution and its one message.
#include "text/layout/DocView.h"

#include "tests/text/layout/DocViewFixture.h"

namespace Rediduduv {
namespace Test {
namespace {

using Texts = std::vector<std::u16string>;

class DocViewTest : public DocViewFixture {};

// Whether a line was reused is checked by the address of its record: the formatter must leave the
// lines of untouched paragraphs in place, not rebuild them with equal contents.
TEST_F(DocViewTest, TypingInTheLastParagraphKeepsTheOtherLines) {
    view->SetText(u"aa\nbb\ncc", -1);
    ASSERT_EQ(LineTexts(), (Texts{u"aa\n", u"bb\n", u"cc"}));
    const LineBuffer::Line* first = LineAt(0);
    const LineBuffer::Line* second = LineAt(1);
    const LineBuffer::Line* third = LineAt(2);
    // Position 7 lies between the two c's: "aa\n" and "bb\n" take up 0 to 5, so the third
    // paragraph starts at 6.
    view->GetDocument()->InsertString(u"x", 7, 1, NewlineMode::EachBreak);
    EXPECT_EQ(LineTexts(), (Texts{u"aa\n", u"bb\n", u"cxc"}));
    EXPECT_EQ(LineAt(0), first);
    EXPECT_EQ(LineAt(1), second);
    EXPECT_EQ(LineAt(2)->GetCharCount(), 3u); // made again

    // Typing in the first paragraph moves the text positions of the later lines only.
    third = LineAt(2);
    view->GetDocument()->InsertString(u"yy", 0, 2, NewlineMode::EachBreak);
    EXPECT_EQ(LineTexts(), (Texts{u"yyaa\n", u"bb\n", u"cxc"}));
    // The count takes in the newline: y, y, a, a and the break make 5. The last line has no break,
    // so "cxc" counts 3.
    EXPECT_EQ(LineAt(0)->GetCharCount(), 5u);
    EXPECT_EQ(LineAt(1), second);
    EXPECT_EQ(LineAt(2), third);
    // The text position is the one thing that changes in a reused line. The first paragraph now
    // has 5 characters, so the second starts at 5 and the third at 5 + 3 = 8.
    EXPECT_EQ(LineAt(1)->GetTextPos(), 5u);
    EXPECT_EQ(LineAt(2)->GetTextPos(), 8u);

    // A new line in the first paragraph pushes the others down: same records, new y.
    view->GetDocument()->InsertString(u"\n", 1, 1, NewlineMode::EachBreak);
    EXPECT_EQ(LineTexts(), (Texts{u"y\n", u"yaa\n", u"bb\n", u"cxc"}));
    EXPECT_EQ(LineAt(2), second);
    EXPECT_EQ(LineAt(2)->GetY(), 2 * kBoxHeight);
    EXPECT_EQ(LineAt(3), third);
    EXPECT_EQ(LineAt(3)->GetY(), 3 * kBoxHeight);
}

TEST_F(DocViewTest, DeletingAParagraphDropsItsLines) {
    view->SetText(u"aa\nbb\ncc", -1);
    ASSERT_EQ(LineTexts().size(), 3u);
    const LineBuffer::Line* third = LineAt(2);
    // Characters 2 to 4 go, and the newline after "bb" stays behind to end the first paragraph.
    // That paragraph is changed, "bb" is gone, and the untouched "cc" keeps its record and moves
    // up one line.
    view->GetDocument()->Remove(2, 3); // "\nbb"
    EXPECT_EQ(LineTexts(), (Texts{u"aa\n", u"cc"}));
    EXPECT_EQ(LineAt(1), third);
    EXPECT_EQ(LineAt(1)->GetY(), kBoxHeight);
}

TEST_F(DocViewTest, AutoSizeKeepsTheAnchoredEdge) {
    view->SetText(u"abcdefg", -1); // 7 x 120 + 60 = 900 wide
    // The view rectangle is 40 wider than the visible area on each side, so 900 twips of text need
    // 980. From a view 0 to 2000, the anchors give 0 to 980, 1020 to 2000, and 510 to 1490 about
    // the middle at 1000.
    const float w = 900 + 80;
    struct Case {
        uint8_t anchor;
        float left, right;
    } cases[] = {{0, 0, w}, {1, 2000 - w, 2000}, {2, 1000 - w / 2, 1000 + w / 2}};
    for (const Case& c : cases) {
        // Auto-sizing overwrites the view rectangle, so each pass must put the 2000-twip one back.
        // Otherwise the second anchor would work from the first one's 980-twip result.
        view->SetViewRect(Render::RectF(0, 0, 2000, 500), DocView::kViewRectStore);
        view->SetAutoSizeAnchor(c.anchor);
        view->SetAutoSizeX(true);
        const Render::RectF& r = view->GetViewRect();
        EXPECT_FLOAT_EQ(r.x1, c.left) << int(c.anchor);
        EXPECT_FLOAT_EQ(r.x2, c.right) << int(c.anchor);
        EXPECT_FLOAT_EQ(view->GetLineBuffer().GetVisibleRect().x1, c.left + 40) << int(c.anchor);
        view->SetAutoSizeX(false);
    }
    view->SetAutoSizeY(true);
    // One line of 240 and the 40 above and below it make 320, in place of the stored 500.
    EXPECT_FLOAT_EQ(view->GetViewRect().Height(), float(kBoxHeight + 80));
}

TEST_F(DocViewTest, TextAutoSizeFitShrinkAndTheFloor) {
    // Fit: one line 900 x 240 in 1350 x 480: min(1.5, 2) = 1.5.
    view->SetText(u"abcdefg", -1);
    SetVisible(1350, 480);
    view->SetTextAutoSize(DocView::kTextAutoSizeFit);
    // The smaller ratio wins, so the width is filled exactly (900 x 1.5 = 1350) while the height
    // reaches only 240 x 1.5 = 360 of 480. Advances and font sizes scale alike: 120 becomes 180,
    // and 12 points become 18.
    EXPECT_EQ(view->GetTextWidth(), 1350u);
    EXPECT_EQ(view->GetTextHeight(), 360u);
    EXPECT_EQ(LineAt(0)->GetHeight(), 360);
    EXPECT_EQ(LineAt(0)->GetGlyphs()[0].GetAdvance(), 180);
    EXPECT_FLOAT_EQ(LineAt(0)->GetGlyphs()[0].GetFontSize(), 18.0f);

    // Shrink: 240 high in 100: 100 / 240 would make lines 100 high; the floor is 120.
    SetVisible(5000, 100);
    view->SetTextAutoSize(DocView::kTextAutoSizeShrink);
    view->ReformatIfNeeded();
    // The floor wins over the fit: the line stays 120 high although the visible area has only 100,
    // so shrunk text can still overflow.
    EXPECT_EQ(LineAt(0)->GetHeight(), 120);
    EXPECT_EQ(view->GetTextHeight(), 120u);

    // A text narrower than 20 twips gives no width limit: only the height scales it.
    TextFormat tiny;
    tiny.SetFontSize(1.0f); // 1 point: a space and the end are 15 twips wide, lines 20 high
    view->GetDocument()->SetDefaultTextFormat(tiny);
    view->SetText(u" ", -1);
    SetVisible(5000, 300);
    view->SetTextAutoSize(DocView::kTextAutoSizeFit);
    view->ReformatIfNeeded();
    // The scale is 300 / 20 = 15, from the height alone.
    EXPECT_EQ(LineAt(0)->GetHeight(), 300);
}

TEST_F(DocViewTest, EditableFieldsScrollPastTheWidestLine) {
    view->SetText(u"abcdefghij", -1); // 1260 wide
    SetVisible(1000, 500);
    // Ten characters and the end are 10 x 120 + 60 = 1260 wide, which leaves 260 beyond the
    // visible 1000.
    EXPECT_EQ(view->GetMaxHScroll(), 260u);
    Ptr<TestEditorKit> kit = AdoptRef(new TestEditorKit());
    view->SetEditorKit(kit.Get());
    view->RequestReformat(DocView::kRequestAll);
    EXPECT_EQ(view->GetMaxHScroll(), 260u + 1200u);
    kit->readOnly = true;
    // The flag is set on the kit, not through the view, so the test asks for the format itself
    // before it reads the new limit.
    view->RequestReformat(DocView::kRequestAll);
    EXPECT_EQ(view->GetMaxHScroll(), 260u);
    view->SetWordWrap();
    // Wrapped lines are broken to the visible width, so there is nothing to scroll to on the
    // right.
    EXPECT_EQ(view->GetMaxHScroll(), 0u);
}

TEST_F(DocViewTest, EmptyLastLineOfAReadOnlyFieldDoesNotScroll) {
    view->SetText(u"a\nb\nc\n", -1);
    SetVisible(1000, 2 * kBoxHeight);
    ASSERT_EQ(view->GetLinesCount(), 4u);
    // The empty line after the last newline is still counted as a line, but not for scrolling or
    // height: 3 - 2 = 1 and 3 x 240 = 720. With an editable kit the caret can go there, so it
    // counts: 4 - 2 = 2 and 960.
    EXPECT_EQ(view->GetMaxVScroll(), 1u);
    EXPECT_EQ(view->GetTextHeight(), uint32_t(3 * kBoxHeight));
    Ptr<TestEditorKit> kit = AdoptRef(new TestEditorKit());
    view->SetEditorKit(kit.Get());
    view->RequestReformat(DocView::kRequestAll);
    EXPECT_EQ(view->GetMaxVScroll(), 2u);
    EXPECT_EQ(view->GetTextHeight(), uint32_t(4 * kBoxHeight));
}

TEST_F(DocViewTest, ScrollLimitsAndNotifications) {
    Ptr<RecordingListener> listener = AdoptRef(new RecordingListener(
        DocumentListener::kMaxScrollNotifications | DocumentListener::kViewChangedNotifications));
    view->SetListener(listener.Get());
    view->SetText(u"1\n2\n3\n4\n5\n6", -1);
    SetVisible(1000, 3 * kBoxHeight);
    EXPECT_EQ(view->GetMaxVScroll(), 3u);
    EXPECT_GE(listener->viewChanged, 1);
    // The result tells whether the position changed, not whether the value was taken as given: 10
    // is cut to the maximum of 3, and the listener hears 3. Asking for 3 again changes nothing, so
    // it returns false and sends no notification.
    EXPECT_TRUE(view->SetVScroll(10));
    EXPECT_EQ(view->GetVScroll(), 3u);
    EXPECT_EQ(listener->vscroll, (std::vector<uint32_t>{3}));
    EXPECT_FALSE(view->SetVScroll(3));
    EXPECT_EQ(listener->vscroll.size(), 1u);
    // The bottom position is the index of the last visible line: 3 + 3 lines - 1 = 5.
    EXPECT_EQ(view->GetBottomVScroll(), 5u);

    // Removing lines pulls the first visible line back to the new maximum.
    view->SetText(u"1\n2\n3\n4", -1);
    // Four lines with three visible allow a scroll of 1 at most, so the old position of 3 is
    // pulled back during the format, and the listener is told as if it had been set.
    EXPECT_EQ(view->GetVScroll(), 1u);
    EXPECT_EQ(listener->vscroll.back(), 1u);

    EXPECT_FALSE(view->SetBottomVScroll(3)); // already the last visible line
    EXPECT_TRUE(view->SetVScroll(0));
    EXPECT_TRUE(view->SetBottomVScroll(3));
    EXPECT_EQ(view->GetVScroll(), 1u);
}

TEST_F(DocViewTest, MissingFontIsReportedOnceUntilAFormatIsSet) {
    Ptr<RecordingListener> listener = AdoptRef(new RecordingListener());
    view->SetListener(listener.Get());
    view->SetText(u"ab\ncd", -1);
    TextFormat nope;
    nope.SetFontList("Nope", -1);
    // Both formats go in through the document, which leaves the view's reported flag alone. Two
    // fonts are missing, but only the first one met gives a message.
    view->GetDocument()->SetTextFormat(nope, 0, 1);
    TextFormat other;
    other.SetFontList("Other", -1);
    view->GetDocument()->SetTextFormat(other, 3, 4);
    view->RequestReformat(DocView::kRequestAll);
    view->ReformatIfNeeded();
    std::vector<RecordingLog::Message> messages = log->GetMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, kLogTypeError);
    EXPECT_EQ(messages[0].text.rfind("Missing font \"Nope\" in \"field1\". Search log:\n", 0), 0u)
        << messages[0].text;
    EXPECT_NE(messages[0].text.find("Nope"), std::string::npos);
    // The empty font stands in: its characters have no glyphs.
    EXPECT_EQ(LineAt(0)->GetGlyphs()[0].index, LineBuffer::GlyphEntry::kNoGlyph);
    // The format covers character 0 only, so b still finds its glyph in the box font.
    EXPECT_EQ(LineAt(0)->GetGlyphs()[1].index, u'b');

    view->SetTextFormat(other, 3, 4); // clears the reported flag
    view->ReformatIfNeeded();
    // Exactly one more message: the flag is for the whole view, not for each font, so the two
    // missing fonts again share a single report.
    EXPECT_EQ(log->GetMessages().size(), 2u);
}

TEST_F(DocViewTest, MissingGlyphIsReportedOnce) {
    box->missing.insert(u'q');
    view->SetText(u"aqq", -1);
    view->ReformatIfNeeded();
    std::vector<RecordingLog::Message> messages = log->GetMessages();
    // Two q's lack a glyph, but the first one uses up the report. Each still gets an entry without
    // a glyph, so character indexes stay in step.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.rfind("Missing \"Box\" glyph 'q' (0x71) in \"\".\nFont has 65535 glyphs", 0),
              0u)
        << messages[0].text;
    EXPECT_EQ(LineAt(0)->GetGlyphs()[1].index, LineBuffer::GlyphEntry::kNoGlyph);
}

// A listener that asks for a reformat whenever it is told of the view.
class ReformattingListener : public DocumentListener {
public:
    ReformattingListener() : DocumentListener(kViewChangedNotifications) {}
    // The call comes from inside a format. If the request formatted at once, that format would
    // call back here and the two would never end, so it may only mark the view as pending.
    void OnViewChanged(DocView* view) override {
        ++calls;
        view->RequestReformat(1);
    }
    int calls = 0;
};

TEST_F(DocViewTest, AReformatRequestedDuringFormatWaitsForTheNextQuery) {
    Ptr<ReformattingListener> listener = AdoptRef(new ReformattingListener());
    view->SetListener(listener.Get());
    view->SetText(u"ab", -1);
    uint16_t before = view->GetFormatCount();
    view->ReformatIfNeeded();
    EXPECT_EQ(view->GetFormatCount(), before + 1);
    EXPECT_EQ(listener->calls, 1);
    // With this listener a request is left over after every format, so code that loops until
    // nothing is pending would not finish.
    EXPECT_TRUE(view->IsReformatPending());
    view->ReformatIfNeeded();
    EXPECT_EQ(listener->calls, 2);
}

// A line breaker that answers a fixed count.
class CountBreaker : public DocumentListener {
public:
    explicit CountBreaker(size_t count) : DocumentListener(kCustomLineBreak), count_(count) {}
    bool OnCustomLineBreak(DocView*, CustomLineBreakInfo& info) override {
        proposals.push_back(info.proposedBreak);
        // The answer is a count of characters from the start of the line, and returning true does
        // not force it: the formatter still checks its range.
        info.breakCount = count_;
        return true;
    }
    std::vector<size_t> proposals;

private:
    size_t count_;
};

TEST_F(DocViewTest, CustomLineBreakCounts) {
    view->SetWordWrap();
    SetVisible(500, 1000);
    struct Case {
        size_t count;
        Texts lines;
    } cases[] = {
        {2, {u"ab", u" c", u"def"}}, // honoured on every line it is asked about
        {0, {u"ab ", u"cdef"}},      // ignored: the proposal stands
        {99, {u"ab ", u"cdef"}},     // beyond the line: ignored
    };
    for (const Case& c : cases) {
        Ptr<CountBreaker> breaker = AdoptRef(new CountBreaker(c.count));
        view->SetListener(breaker.Get());
        view->SetText(u"ab cdef", -1);
        EXPECT_EQ(LineTexts(), c.lines) << c.count;
        ASSERT_FALSE(breaker->proposals.empty());
        // Only the first proposal is the same in all cases, as it is made before any answer: the
        // break after "ab ", at 3. Later ones depend on where the answers cut.
        EXPECT_EQ(breaker->proposals[0], 3u) << c.count;
    }
}

TEST_F(DocViewTest, VerticalAlignmentPlacesShortText) {
    view->SetText(u"a", -1);
    struct Case {
        uint8_t align;
        float top;
    } cases[] = {{DocView::kVAlignTop, 40},
                 {DocView::kVAlignBottom, 40 + 1000 - kBoxHeight},
                 {DocView::kVAlignCenter, 40 + (1000 - kBoxHeight) / 2}};
    for (const Case& c : cases) {
        view->SetVAlign(c.align);
        view->ReformatIfNeeded();
        // Only the top edge moves: 40, 800 and 420 for a line of 240 in a height of 1000. The
        // bottom stays at 1040, so centred text has its free space below it inside the rectangle.
        EXPECT_FLOAT_EQ(view->GetLineBuffer().GetVisibleRect().y1, c.top) << int(c.align);
        EXPECT_FLOAT_EQ(view->GetLineBuffer().GetVisibleRect().y2, 1040) << int(c.align);
    }
}

// Hands the paragraph back in its own order: the formatter walks it from the end.
class Reorderer : public DocumentListener {
public:
    Reorderer() : DocumentListener(kProcessParagraph) {}
    bool OnProcessParagraph(DocView*, const char16_t* text, size_t length, char16_t* chars,
                            uint32_t* positions, uint8_t*) override {
        for (size_t i = 0; i < length; ++i) {
            chars[i] = text[i];
            positions[i] = uint32_t(i);
        }
        return true;
    }
};

TEST_F(DocViewTest, ReorderedParagraphsReverseTheirLinesAndTurnHighlightingOff) {
    Ptr<Reorderer> listener = AdoptRef(new Reorderer());
    view->SetListener(listener.Get());
    view->SetRenderOptions(DocView::kBidirectional);
    view->SetText(u"abc", -1);
    std::vector<LineInfo> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // Walked as c, b, a and the end, then the line reversed.
    EXPECT_EQ(lines[0].glyphs, (std::u16string{u' ', u'a', u'b', u'c'}));
    EXPECT_TRUE(LineAt(0)->IsReordered());
    EXPECT_EQ(lines[0].width, 3 * kBoxAdvance + kBoxEndAdvance);
    EXPECT_TRUE(view->GetStateFlags() & DocView::kReordered);
    // A reordered view gives no selection entry, so callers must check the pointer before they use
    // it.
    EXPECT_EQ(view->GetSelectionHighlight(), nullptr);
    // The reversed entries carry their own format slots.
    const LineBuffer::GlyphEntry* g = LineAt(0)->GetGlyphs();
    // The end was made last but stands first after the reversal. A reader going from left to right
    // has met no font yet, so this entry has to carry one.
    EXPECT_TRUE(g[0].flags & LineBuffer::GlyphEntry::kFontHandleSlot);
}

TEST_F(DocViewTest, CompositionIsSplicedInAndShiftsTheSelection) {
    Ptr<TestEditorKit> kit = AdoptRef(new TestEditorKit());
    // The composition belongs to the kit and is not part of the document's text; the formatter
    // adds it at position 1 while it builds the line.
    kit->composition.position = 1;
    kit->composition.text = u"XY";
    kit->composition.length = 2;
    view->SetEditorKit(kit.Get());
    view->SetText(u"ab\ncd", -1);
    view->SetSelection(0, 2);
    std::vector<LineInfo> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].glyphs, (std::u16string{u'a', u'X', u'Y', u'b', u' '}));
    EXPECT_EQ(lines[0].chars, 5u);
    EXPECT_TRUE(LineAt(0)->GetGlyphs()[1].flags & LineBuffer::GlyphEntry::kComposition);
    EXPECT_FALSE(LineAt(0)->GetGlyphs()[3].flags & LineBuffer::GlyphEntry::kComposition);
    // The second paragraph's positions follow the composition.
    EXPECT_EQ(lines[1].textPos, 5u);
    const HighlightDesc* sel = view->GetSelectionHighlight();
    EXPECT_EQ(sel->adjustedStart, 0u);
    // The selection covers a and b, and the two composed characters between them stretch it from 2
    // to 4. Its start lies before the composition and stays at 0.
    EXPECT_EQ(sel->adjustedLength, 4u);
}

} // namespace
} // namespace Test
} // namespace Rediduduv
