// DocView operations: hit tests on both sides of a glyph's middle and past a line's end,
// character boxes, line queries, links, the edit commands with a maximum length, backspace over
// bullets and indents, the selection, and view-rectangle changes with and without a reformat.
#include "text/layout/DocView.h"

#include "tests/text/layout/DocViewFixture.h"

namespace Rediduduv {
namespace Test {
namespace {

using Texts = std::vector<std::u16string>;

class DocViewOpsTest : public DocViewFixture {};

TEST_F(DocViewOpsTest, HitTests) {
    view->SetText(u"abc\nde", -1);
    // x relative to the visible left: b spans 120-240, its middle 180.
    EXPECT_EQ(view->GetCharIndexOnLine(0, 179), 1);
    EXPECT_EQ(view->GetCharIndexOnLine(0, 181), 2);
    EXPECT_EQ(view->GetCharIndexOnLine(0, 0), 0);
    // Right of the end: before the newline, not after it.
    EXPECT_EQ(view->GetCharIndexOnLine(0, 5000), 3);
    EXPECT_EQ(view->GetCharIndexOnLine(1, 5000), 6);
    EXPECT_EQ(view->GetCharIndexOnLine(2, 0), -1);
    // Field coordinates: the visible area starts at (40, 40).
    EXPECT_EQ(view->GetNearestCharIndexAtPoint(40 + 5000, 40 + 10), 3);
    EXPECT_EQ(view->GetNearestCharIndexAtPoint(40 + 130, 40 + kBoxHeight + 10), 5);
    EXPECT_EQ(view->GetNearestCharIndexAtPoint(40 + 130, 40 + 5000), 5); // below: the last line
    EXPECT_EQ(view->GetNearestCharIndexAtPoint(40 + 130, 0), 1);         // above: the first line
    EXPECT_EQ(view->GetCharIndexAtPoint(40 + 130, 40 + 10), 1);
    EXPECT_EQ(view->GetCharIndexAtPoint(40 + 5000, 40 + 10), -1);
    EXPECT_EQ(view->GetCharIndexAtPoint(40 + 10, 40 + 5000), -1);
    EXPECT_EQ(view->GetLineIndexAtPoint(kBoxHeight + 1), 1);
    EXPECT_EQ(view->GetLineIndexAtPoint(-1), -1);
}

TEST_F(DocViewOpsTest, CharacterBoxes) {
    view->SetText(u"ab\ncd", -1);
    Render::RectF r;
    EXPECT_FALSE(view->GetCharBoundaries(2, &r)); // the newline
    ASSERT_TRUE(view->GetCharBoundaries(4, &r));  // the last character
    EXPECT_FLOAT_EQ(r.x1, 120 + 40);
    EXPECT_FLOAT_EQ(r.x2, 240 + 40);
    EXPECT_FLOAT_EQ(r.y1, kBoxHeight + 40);
    EXPECT_FLOAT_EQ(r.y2, 2 * kBoxHeight + 40);
    EXPECT_FALSE(view->GetCharBoundaries(5, &r)); // the text length
    // The glyph's own box: 512 x 800 units at 12 points, from the baseline up.
    ASSERT_TRUE(view->GetExactCharBoundaries(1, &r));
    EXPECT_FLOAT_EQ(r.x1, 120 + 40);
    EXPECT_FLOAT_EQ(r.x2, 240 + 40);
    EXPECT_FLOAT_EQ(r.y1, kBoxBaseline - 187.5f + 40);
    EXPECT_FLOAT_EQ(r.y2, kBoxBaseline + 52.5f + 40);
}

TEST_F(DocViewOpsTest, LineAndParagraphQueries) {
    view->SetText(u"abc\nde", -1);
    EXPECT_EQ(view->GetLinesCount(), 2u);
    EXPECT_EQ(view->GetLineOfPos(3), 0);
    EXPECT_EQ(view->GetLineOfPos(4), 1);
    EXPECT_EQ(view->GetLineOfPos(6), 1);
    EXPECT_EQ(view->GetLineOfPos(7), -1);
    // Character indexes: the newline belongs to its line, the text's end to none.
    const std::pair<uint64_t, ptrdiff_t> chars[] = {{0, 0}, {3, 0}, {4, 1}, {5, 1}, {6, -1}, {7, -1}};
    for (const auto& [index, line] : chars)
        EXPECT_EQ(view->GetLineIndexOfChar(index), line) << index;
    EXPECT_EQ(view->GetLineOffset(1), 4);
    EXPECT_EQ(view->GetLineOffset(2), -1);
    bool newline = false;
    EXPECT_EQ(view->GetLineLength(0, &newline), 4);
    EXPECT_TRUE(newline);
    EXPECT_EQ(view->GetLineLength(1, &newline), 2);
    EXPECT_FALSE(newline);
    size_t length = 0;
    const char16_t* text = view->GetLineText(1, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, length), u"de");
    LineMetrics m;
    ASSERT_TRUE(view->GetLineMetrics(0, &m));
    EXPECT_EQ(m.height, kBoxHeight);
    EXPECT_EQ(m.ascent, kBoxBaseline);
    EXPECT_EQ(m.descent, kBoxHeight - kBoxBaseline);
    EXPECT_EQ(m.width, 3 * 120 + kBoxEndAdvance);
    EXPECT_FALSE(view->GetLineMetrics(5, &m));
    EXPECT_EQ(view->GetFirstCharInParagraph(5), 4);
    EXPECT_EQ(view->GetParagraphLength(1), 4);
    EXPECT_EQ(view->GetParagraphLength(5), 2);
}

TEST_F(DocViewOpsTest, LinkRangesJoinTouchingRunsWithTheSameUrl) {
    view->SetText(u"go here now", -1);
    TextFormat link;
    link.SetUrl("http://a", -1);
    view->SetTextFormat(link, 3, 7);
    TextFormat bold;
    bold.SetBold(true);
    view->SetTextFormat(bold, 5, 6); // a run of its own inside the link
    uint64_t start = 0, length = 0;
    EXPECT_TRUE(view->IsUrlAtPoint(40 + 3 * 120 + 10, 50, &start, &length));
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(length, 4u);
    EXPECT_FALSE(view->IsUrlAtPoint(40 + 10, 50, &start, &length));
    EXPECT_EQ(length, 0u);
}

TEST_F(DocViewOpsTest, EditCommandsKeepTheMaximumLength) {
    view->SetText(u"abcdefgh", -1);
    view->SetMaxLength(10);
    DocView::EditArgs args;
    args.position = 8;
    args.text = u"12345";
    args.count = 5;
    EXPECT_EQ(view->EditCommand(DocView::kEditInsertText, args), 2u);
    EXPECT_EQ(view->GetText(), String("abcdefgh12"));
    EXPECT_EQ(view->EditCommand(DocView::kEditInsertText, args), 0u);
    args.character = u'x';
    EXPECT_EQ(view->EditCommand(DocView::kEditInsertChar, args), 0u);
    // Replacing keeps within the limit after the removal.
    args.position = 0;
    args.end = 2;
    EXPECT_EQ(view->EditCommand(DocView::kEditReplaceWithText, args), 2u);
    EXPECT_EQ(view->GetText(), String("12cdefgh12"));
    args.position = 4;
    args.end = 2; // either order
    EXPECT_EQ(view->EditCommand(DocView::kEditRemoveRange, args), 2u);
    EXPECT_EQ(view->GetText(), String("12efgh12"));
    args.position = 0;
    EXPECT_EQ(view->EditCommand(DocView::kEditRemoveChar, args), 1u);
    EXPECT_EQ(view->GetText(), String("2efgh12"));
    // Without multiline, inserted text loses its line breaks.
    view->SetMaxLength(0);
    args.position = 0;
    args.text = u"a\nb";
    args.count = 3;
    EXPECT_EQ(view->EditCommand(DocView::kEditInsertText, args), 2u);
    EXPECT_EQ(view->GetText(), String("ab2efgh12"));
    EXPECT_EQ(LineTexts().size(), 1u);
}

TEST_F(DocViewOpsTest, BackspaceRemovesTheBulletThenTheIndentThenJoins) {
    view->SetMultiline(true);
    view->SetText(u"ab\ncd", -1);
    ParagraphFormat pf;
    pf.SetBullet(true);
    pf.SetIndent(10);
    view->SetParagraphFormat(pf, 3, 3);
    ASSERT_EQ(LineAt(1)->GetGlyphs()[0].index, 0x2022);
    DocView::EditArgs args;
    args.position = 3;
    EXPECT_EQ(view->EditCommand(DocView::kEditBackspace, args), 0u);
    EXPECT_NE(LineAt(1)->GetGlyphs()[0].index, 0x2022);
    EXPECT_EQ(LineAt(1)->GetX(), 200); // the indent is still there
    EXPECT_EQ(view->EditCommand(DocView::kEditBackspace, args), 0u);
    EXPECT_EQ(LineAt(1)->GetX(), 0);
    EXPECT_EQ(view->EditCommand(DocView::kEditBackspace, args), 1u);
    EXPECT_EQ(view->GetText(), String("abcd"));
    EXPECT_EQ(LineTexts(), (Texts{u"abcd"}));
}

TEST_F(DocViewOpsTest, SelectionEntryAndColours) {
    view->SetText(u"abcdef", -1);
    view->SetSelection(4, 1);
    HighlightDesc* sel = view->GetSelectionHighlight();
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->id, HighlightDesc::kSelectionId);
    EXPECT_EQ(sel->start, 1u);
    EXPECT_EQ(sel->length, 3u);
    EXPECT_EQ(sel->backgroundColor, 0xFF000000u);
    EXPECT_EQ(sel->textColor, 0xFFFFFFFFu);
    EXPECT_EQ(view->GetSelectionStart(), 4);
    view->SetSelectionBackgroundColor(0xFF3366FFu);
    EXPECT_EQ(view->GetSelectionHighlight()->backgroundColor, 0xFF3366FFu);
    // Setting the selection does not ask for a format.
    view->ReformatIfNeeded();
    view->SetSelection(0, 2);
    EXPECT_FALSE(view->IsReformatPending());
}

TEST_F(DocViewOpsTest, ViewHeightChangesWithAndWithoutReformatting) {
    view->SetText(u"a\nb\nc", -1);
    view->SetViewRect(Render::RectF(0, 0, 1080, 2 * kBoxHeight + 80), DocView::kViewRectStore);
    view->RequestReformat(DocView::kRequestAll);
    view->ReformatIfNeeded();
    // The text (3 lines) does not fit: growing and shrinking are both cheap.
    uint16_t count = view->GetFormatCount();
    view->SetViewRect(Render::RectF(0, 0, 1080, 4 * kBoxHeight + 80));
    EXPECT_FALSE(view->IsReformatPending());
    EXPECT_EQ(view->GetFormatCount(), count + 1);
    // Now it fits: shrinking asks for a full format; growing does not.
    view->SetViewRect(Render::RectF(0, 0, 1080, 5 * kBoxHeight + 80));
    EXPECT_FALSE(view->IsReformatPending());
    view->SetViewRect(Render::RectF(0, 0, 1080, 1 * kBoxHeight + 80));
    EXPECT_TRUE(view->IsReformatPending());
    view->ReformatIfNeeded();
    // A width change of a wrapped field reformats.
    view->SetWordWrap();
    view->ReformatIfNeeded();
    view->SetViewRect(Render::RectF(0, 0, 900, 1 * kBoxHeight + 80));
    EXPECT_TRUE(view->IsReformatPending());
    // Bottom alignment always reformats.
    view->ReformatIfNeeded();
    view->SetVAlign(DocView::kVAlignBottom);
    view->ReformatIfNeeded();
    view->SetViewRect(Render::RectF(0, 0, 900, 9 * kBoxHeight + 80));
    EXPECT_TRUE(view->IsReformatPending());
}

TEST_F(DocViewOpsTest, DefaultFormatsFollowThePosition) {
    view->SetText(u"ab\ncd", -1);
    TextFormat red;
    red.SetColor(0xFF0000);
    view->SetTextFormat(red, 1, 2);
    view->SetDefaultFormatsFromPos(2); // the character before: 'b'
    EXPECT_EQ(view->GetDocument()->GetDefaultTextFormat()->color & 0xFFFFFF, 0xFF0000u);
    view->SetDefaultFormatsFromPos(3); // the start of a paragraph: the character at it
    EXPECT_EQ(view->GetDocument()->GetDefaultTextFormat()->color & 0xFFFFFF, 0u);
}

} // namespace
} // namespace Test
} // namespace Rediduduv
