// The styled-text document: newline modes, paragraph joins, terminators and range formats.
#include <gtest/gtest.h>

#include <string>

#include "text/engine/StyledText.h"

using namespace Rediduduv;

namespace {

// Counts the hooks and lets tests read paragraphs as text.
class Document : public StyledText {
public:
    // Null by default; the copy test passes another document's allocator so that both documents
    // work with one.
    explicit Document(TextAllocator* allocator = nullptr) : StyledText(allocator) {}
    int removedParagraphs = 0;
    Paragraph* lastRemoved = nullptr;
    uint32_t lastRemovedId = 0;

    // Built from the paragraph's pointer and length, not by reading up to a zero, so a closing
    // break is part of the result while the terminator is left out. The index must name an
    // existing paragraph, as the pointer is read straight away.
    std::u16string ParagraphText(size_t i) const {
        const Paragraph* p = GetParagraph(i);
        return std::u16string(p->text, p->GetLength());
    }

protected:
    // Copies the id while the paragraph can still be read, so that a test can compare it after the
    // paragraph is gone.
    void OnRemovingParagraph(Paragraph* p) override {
        ++removedParagraphs;
        lastRemovedId = p->id;
    }
};

// Gives the UTF-16 text; GetText without arguments returns UTF-8 instead.
std::u16string Text(const StyledText& doc) {
    std::u16string out;
    doc.GetText(out);
    return out;
}

} // namespace

// By default CR and LF each end a paragraph and both are stored as the document's newline, so four
// characters come in and four are kept. CollapseCrLf treats the pair as one break.
TEST(StyledText, CrLfIsTwoBreaksInEachBreakModeAndOneWhenCollapsed) {
    Document each;
    each.SetText("a\r\nb", -1);
    ASSERT_EQ(each.GetParagraphCount(), 3u);
    EXPECT_EQ(each.ParagraphText(0), u"a\n");
    EXPECT_EQ(each.ParagraphText(1), u"\n");
    EXPECT_EQ(each.ParagraphText(2), u"b");
    EXPECT_EQ(each.GetLength(), 4u);

    Document collapsed;
    // The stored break is then CR: the pair in the input becomes the single \r that ends paragraph
    // 0.
    collapsed.SetNewlineIsCr(true);
    // The result counts stored characters, not input ones: a, one break and b make 3 out of 4.
    EXPECT_EQ(collapsed.AppendString("a\r\nb", -1, NewlineMode::CollapseCrLf), 3u);
    ASSERT_EQ(collapsed.GetParagraphCount(), 2u);
    EXPECT_EQ(collapsed.ParagraphText(0), u"a\r");
    EXPECT_EQ(collapsed.ParagraphText(1), u"b");
    EXPECT_EQ(collapsed.GetLength(), 3u);
    // Starts are document positions and include the break: a is 0, the break 1, so b opens at 2.
    EXPECT_EQ(collapsed.GetParagraph(1)->start, 2);
}

// A break at the end opens a paragraph that holds nothing but the zero terminator. The terminator
// counts in that paragraph's size, which is 1, but not in the document's length, which is a, b and
// the break: 3.
TEST(StyledText, TrailingNewlineLeavesAnEmptyTerminatedParagraph) {
    Document doc;
    doc.SetText(u"ab\n", -1);
    ASSERT_EQ(doc.GetParagraphCount(), 2u);
    const StyledText::Paragraph* last = doc.GetLastParagraph();
    EXPECT_EQ(last->size, 1u);
    EXPECT_EQ(last->text[0], 0);
    EXPECT_EQ(doc.GetLength(), 3u);
    // Any value but 0 would do: the 0 expected below must then have been written by the call.
    size_t offset = 9;
    // Position 3 equals the length and still belongs to the empty last paragraph; one further on
    // there is nothing, hence -1.
    EXPECT_EQ(doc.GetParagraphAt(3, &offset), 1);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(doc.GetParagraphAt(4, &offset), -1);
}

TEST(StyledText, StripBreaksInsertsIntoOneParagraph) {
    Document doc;
    doc.SetText("ab", -1);
    // The dropped break is not counted, so 2 comes back for three input characters.
    EXPECT_EQ(doc.InsertString(u"x\ny", 1, -1, NewlineMode::StripBreaks), 2u);
    ASSERT_EQ(doc.GetParagraphCount(), 1u);
    EXPECT_EQ(doc.ParagraphText(0), u"axyb");
}

TEST(StyledText, InsertedBreakSplitsAndKeepsTheTailsFormats) {
    Document doc;
    doc.SetText("abcd", -1);
    TextFormat bold;
    bold.SetBold(true);
    doc.SetTextFormat(bold, 2, 4); // c, d bold
    // c and d move to a new paragraph together with their run. c goes from position 2 to 3, which
    // is why bold is looked up at 3.
    EXPECT_EQ(doc.InsertString(u"\n", 2, -1, NewlineMode::EachBreak), 1u);
    ASSERT_EQ(doc.GetParagraphCount(), 2u);
    EXPECT_EQ(doc.ParagraphText(0), u"ab\n");
    EXPECT_EQ(doc.ParagraphText(1), u"cd");
    EXPECT_EQ(doc.GetParagraph(1)->start, 3);
    const TextFormat* tf = nullptr;
    // A null pointer leaves out that half of the answer.
    doc.GetTextAndParagraphFormat(3, &tf, nullptr);
    EXPECT_TRUE(tf->IsBold());
    doc.GetTextAndParagraphFormat(0, &tf, nullptr);
    EXPECT_FALSE(tf->IsBold());
    // The tail is now the last paragraph and must carry the terminator that the undivided one had.
    EXPECT_TRUE(doc.GetLastParagraph()->HasTerminator());
}

TEST(StyledText, RemovingTheBreakJoinsWithOneHookAndKeepsTheFirstFormat) {
    Document doc;
    doc.SetText("ab\ncd", -1);
    ParagraphFormat center;
    center.SetAlignment(ParagraphFormat::kAlignCenter);
    // An empty range is enough for a paragraph format: the paragraph starting at that position
    // takes it. The second one starts at 3, after a, b and the break.
    doc.SetParagraphFormat(center, 0, 0);
    ParagraphFormat right;
    right.SetAlignment(ParagraphFormat::kAlignRight);
    doc.SetParagraphFormat(right, 3, 3);
    // Read before the removal, because this paragraph no longer exists afterwards.
    uint32_t secondId = doc.GetParagraph(1)->id;
    // Position 2 is the break. Without it cd moves into the first paragraph, so the second is the
    // one reported to the hook, and its right alignment goes with it.
    doc.Remove(2, 1);
    ASSERT_EQ(doc.GetParagraphCount(), 1u);
    EXPECT_EQ(doc.ParagraphText(0), u"abcd");
    EXPECT_EQ(doc.removedParagraphs, 1);
    EXPECT_EQ(doc.lastRemovedId, secondId);
    EXPECT_EQ(doc.GetParagraph(0)->format->GetAlignment(), ParagraphFormat::kAlignCenter);
    EXPECT_TRUE(doc.GetLastParagraph()->HasTerminator());
}

TEST(StyledText, RemoveAcrossSeveralParagraphs) {
    Document doc;
    doc.SetText("ab\ncd\nef\ngh", -1);
    doc.Remove(1, 8); // b through the break after f: "gh" joins "a"
    EXPECT_EQ(Text(doc), u"agh");
    EXPECT_EQ(doc.GetParagraphCount(), 1u);
    // Four paragraphs become one, and the hook runs once for each of the three that go.
    EXPECT_EQ(doc.removedParagraphs, 3);
    // A length of -1 reaches to the end. One empty paragraph stays behind, whereas Clear leaves
    // none.
    doc.Remove(0, -1);
    EXPECT_EQ(doc.GetLength(), 0u);
    EXPECT_EQ(doc.GetParagraphCount(), 1u);
}

TEST(StyledText, TextFormatOverTheWholeTextReachesTheTerminator) {
    Document doc;
    doc.SetText("ab", -1);
    TextFormat big;
    big.SetFontSize(30);
    // The end is exclusive, so 2 is just past b, where the text ends and the terminator sits. The
    // size is stored in twips, 20 to a pixel: 30 becomes 600.
    doc.SetTextFormat(big, 0, 2);
    const StyledText::Paragraph* p = doc.GetParagraph(0);
    ASSERT_EQ(p->runs.GetCount(), 1u);
    EXPECT_EQ(p->runs[0].length, 3); // a, b and the terminator
    EXPECT_EQ(p->runs[0].format->fontSize, 600);

    // With an empty last paragraph even a range over the first character reaches it.
    Document two;
    two.SetText("ab\n", -1);
    two.SetTextFormat(big, 0, 1);
    const StyledText::Paragraph* last = two.GetLastParagraph();
    ASSERT_EQ(last->runs.GetCount(), 1u);
    EXPECT_EQ(last->runs[0].format->fontSize, 600);
    const TextFormat* tf = nullptr;
    // Position 1 is b, outside the range, so the extra reach to the last paragraph must not have
    // spread over the text between.
    two.GetTextAndParagraphFormat(1, &tf, nullptr);
    EXPECT_NE(tf->fontSize, 600);
}

// A text format applies to the characters covered, wherever the range begins. A paragraph format
// needs the paragraph's start inside the range.
TEST(StyledText, RangeFormatsIntersectAndSkipAParagraphStartedMidway) {
    Document doc;
    doc.SetText("abcd\nef", -1);
    TextFormat ten, twelve;
    ten.SetFontSize(10);
    twelve.SetFontSize(12);
    doc.SetTextFormat(ten, 0, 2);
    doc.SetTextFormat(twelve, 2, 4);
    ParagraphFormat center;
    center.SetAlignment(ParagraphFormat::kAlignCenter);
    doc.SetParagraphFormat(center, 1, 2); // starts mid-paragraph: unchanged
    EXPECT_NE(doc.GetParagraph(0)->format->GetAlignment(), ParagraphFormat::kAlignCenter);

    // Offsets count from the paragraph's start. a and b have 200 twips, c and d 240, so the
    // intersection loses the size. The caller holds a reference to the result and must release it.
    TextFormat* merged = doc.GetParagraph(0)->GetTextFormat(0, 4);
    EXPECT_FALSE(merged->Has(TextFormat::kFontSize));
    merged->Release();
    merged = doc.GetParagraph(0)->GetTextFormat(2, 4);
    EXPECT_EQ(merged->fontSize, 240);
    merged->Release();
    // Equal formats on neighbouring characters share one run.
    doc.SetTextFormat(ten, 2, 4);
    EXPECT_EQ(doc.GetParagraph(0)->runs.GetCount(), 2u); // a-d, then the newline's own run
}

TEST(StyledText, CharactersBeyondTheBasicPlaneSurviveUtf8) {
    Document doc;
    // The character takes four bytes in UTF-8 and two units, a surrogate pair, in UTF-16, so the
    // length below is 1 + 2 + 1 = 4. The \x80 escape ends at y, which is no hexadecimal digit.
    doc.SetText("x\xF0\x9F\x98\x80y", -1); // U+1F600
    EXPECT_EQ(Text(doc), std::u16string(u"x\U0001F600y"));
    EXPECT_EQ(doc.GetLength(), 4u);
    String utf8 = doc.GetText();
    EXPECT_STREQ(utf8.ToCStr(), "x\xF0\x9F\x98\x80y");
}

TEST(StyledText, ClearLeavesNothingAndDropsTheLinkFlag) {
    Document doc;
    TextFormat link;
    link.SetUrl("http://example.invalid/", -1);
    // Appending text whose format has a URL is what raises the flag; no separate call sets it.
    doc.AppendString("go", -1, NewlineMode::EachBreak, &link, nullptr);
    EXPECT_TRUE(doc.GetFlags() & StyledText::kHasLink);
    doc.Clear();
    EXPECT_EQ(doc.GetParagraphCount(), 0u);
    EXPECT_EQ(doc.GetLength(), 0u);
    EXPECT_FALSE(doc.GetFlags() & StyledText::kHasLink);
}

// Neighbouring runs with the same format are kept as one, so the count after each step shows
// whether splitting and merging worked.
TEST(FormatRunArray, SetRunSplitsCoversAndMerges) {
    Ptr<TextAllocator> alloc = AdoptRef(new TextAllocator);
    TextFormat fa, fb;
    fa.SetFontSize(1);
    fb.SetFontSize(2);
    // Each call returns a reference, given back at the end of the test. The sizes 1 and 2 keep the
    // two formats from being interned as one.
    TextFormat* a = alloc->AllocateTextFormat(fa);
    TextFormat* b = alloc->AllocateTextFormat(fb);
    FormatRunArray runs;
    runs.SetRun(0, 10, a);
    // Leaves a on 0 to 3, b on 3 to 5 and a again on 5 to 10.
    runs.SetRun(3, 2, b); // split a in two
    ASSERT_EQ(runs.GetCount(), 3u);
    EXPECT_EQ(runs[0].length, 3);
    EXPECT_EQ(runs[1].start, 3);
    EXPECT_EQ(runs[2].start, 5);
    EXPECT_EQ(runs[2].length, 5);
    runs.SetRun(3, 2, a); // rejoins into one
    ASSERT_EQ(runs.GetCount(), 1u);
    EXPECT_EQ(runs[0].length, 10);
    // Now a covers 0 to 2 and 6 to 10, with b between them.
    runs.SetRun(2, 4, b);
    // Removal also shifts what follows: the run at 6 moves to 2 and touches the first, giving 2 +
    // 4 = 6.
    runs.RemoveRange(2, 4); // the neighbours of the hole share a: merged
    ASSERT_EQ(runs.GetCount(), 1u);
    EXPECT_EQ(runs[0].length, 6);
    runs.ExpandRun(6, 2); // at the end: the run ending there grows
    EXPECT_EQ(runs[0].length, 8);
    // A position past the end finds the last run, here the one at index 0.
    EXPECT_EQ(runs.FindRunIndex(100), 0u);
    a->Release();
    b->Release();
}

TEST(StyledText, RangeFormatQueryAndCopy) {
    Document doc;
    doc.SetText("abcd\nef", -1);
    TextFormat ten, twelve, bold;
    ten.SetFontSize(10);
    twelve.SetFontSize(12);
    bold.SetBold(true);
    doc.SetTextFormat(ten, 0, 2);
    // a to d are at 0 to 3, the break at 4, e and f at 5 and 6, so this range takes in the break
    // and the whole second paragraph.
    doc.SetTextFormat(twelve, 2, 7);
    doc.SetTextFormat(bold, 0, 7);
    ParagraphFormat right;
    right.SetAlignment(ParagraphFormat::kAlignRight);
    doc.SetParagraphFormat(right, 5, 5);

    TextFormat tf;
    ParagraphFormat pf;
    doc.GetRangeTextAndParagraphFormat(&tf, &pf, 1, 3); // sizes 10 and 12, both bold
    EXPECT_FALSE(tf.Has(TextFormat::kFontSize));
    EXPECT_TRUE(tf.IsBold());
    EXPECT_EQ(pf.flags, 0); // starts mid-paragraph: no paragraph counted
    doc.GetRangeTextAndParagraphFormat(&tf, &pf, 5, 7);
    EXPECT_EQ(tf.fontSize, 240);
    EXPECT_EQ(pf.GetAlignment(), ParagraphFormat::kAlignRight);
    // An empty range yields an empty format: tf still held a size and bold from the query before,
    // and both must be gone.
    doc.GetRangeTextAndParagraphFormat(&tf, &pf, 3, 3);
    EXPECT_EQ(tf.presence, 0);

    Document copy(doc.GetAllocator());
    doc.CopyStyledText(copy, 3, 6); // d, newline, e
    std::u16string text;
    copy.GetText(text);
    EXPECT_EQ(text, u"d\ne");
    ASSERT_EQ(copy.GetParagraphCount(), 2u);
    const TextFormat* f = nullptr;
    const ParagraphFormat* p = nullptr;
    // Position 2 in the copy is e, which was 5 in the source. Its paragraph is right-aligned
    // although the copy ended before f.
    copy.GetTextAndParagraphFormat(2, &f, &p);
    EXPECT_EQ(f->fontSize, 240);
    EXPECT_TRUE(f->IsBold());
    EXPECT_EQ(p->GetAlignment(), ParagraphFormat::kAlignRight);
    EXPECT_TRUE(copy.GetLastParagraph()->HasTerminator());
}

TEST(StyledText, InsertStyledTextTakesExactlyTheCountWithFormats) {
    Document source;
    source.SetText("xy\nzw", -1);
    TextFormat bold;
    bold.SetBold(true);
    source.SetTextFormat(bold, 0, 5);
    // Each case inserts the first length characters of the source, all five for -1, at position in
    // "abc", and lists the text and paragraph count expected.
    struct Case {
        ptrdiff_t length;
        size_t position;
        const char16_t* text;
        size_t paragraphs;
    } cases[] = {
        {1, 1, u"axbc", 1},          // inside the first paragraph only: no split is left behind
        {3, 1, u"axy\nbc", 2},       // the break splits the target
        {4, 0, u"xy\nzabc", 2},      // the rest of the second paragraph joins the tail
        {-1, 3, u"abcxy\nzw", 2},
    };
    for (const Case& c : cases) {
        Document doc;
        doc.SetText("abc", -1);
        size_t expected = c.length < 0 ? source.GetLength() : size_t(c.length);
        EXPECT_EQ(doc.InsertStyledText(source, c.position, c.length), expected);
        std::u16string text;
        doc.GetText(text);
        EXPECT_EQ(text, std::u16string(c.text));
        EXPECT_EQ(doc.GetParagraphCount(), c.paragraphs);
        const TextFormat* f = nullptr;
        // The first inserted character sits at position, so its bold can have come from the source
        // alone.
        doc.GetTextAndParagraphFormat(c.position, &f, nullptr);
        EXPECT_TRUE(f->IsBold());
        EXPECT_TRUE(doc.GetLastParagraph()->HasTerminator());
        // Every paragraph but the last must end in a break, and each start must be the previous
        // start plus the previous size.
        for (size_t i = 0; i + 1 < doc.GetParagraphCount(); ++i) {
            const StyledText::Paragraph* p = doc.GetParagraph(i);
            EXPECT_EQ(p->text[p->GetLength() - 1], u'\n');
            EXPECT_EQ(doc.GetParagraph(i + 1)->start, p->start + int64_t(p->size));
        }
    }
    Document empty;
    Document doc;
    doc.SetText("abc", -1);
    EXPECT_EQ(doc.InsertStyledText(empty, 0, -1), 0u);
    // A document can be its own source: the first two characters, ab, go in after a, giving a, ab,
    // bc.
    EXPECT_EQ(doc.InsertStyledText(doc, 1, 2), 2u);
    std::u16string text;
    doc.GetText(text);
    EXPECT_EQ(text, u"aabbc");
}

TEST(StyledText, CursorsWalkRunsGapsAndCharacters) {
    Ptr<TextAllocator> alloc = AdoptRef(new TextAllocator);
    TextFormat fa;
    fa.SetBold(true);
    TextFormat* a = alloc->AllocateTextFormat(fa);
    StyledText::Paragraph p;
    p.InsertString(alloc.Get(), u"abcdef", 0, 6);
    // Just the middle is covered, so the cursor has to report the stretches before and after it as
    // segments with a null format.
    p.runs.SetRun(2, 2, a); // gap ab, run cd, rest ef
    struct Segment {
        size_t start, length;
        bool formatted;
    } expected[] = {{0, 2, false}, {2, 2, true}, {4, 2, false}};
    size_t k = 0;
    for (StyledText::Paragraph::RunCursor c(p, 0); !c.IsFinished(); c.Next(), ++k) {
        // Stops the test before k could index past the three expected segments.
        ASSERT_LT(k, 3u);
        EXPECT_EQ(c.GetStart(), expected[k].start);
        EXPECT_EQ(c.GetLength(), expected[k].length);
        EXPECT_EQ(c.GetFormat() != nullptr, expected[k].formatted);
    }
    EXPECT_EQ(k, 3u);
    StyledText::Paragraph::RunCursor mid(p, 3);
    // A cursor placed inside a run reports what is left of it: from 3 that is d alone.
    EXPECT_EQ(mid.GetLength(), 1u);
    EXPECT_EQ(mid.GetFormat(), a);

    StyledText::Paragraph::CharCursor chars(p, 1);
    EXPECT_EQ(chars.GetChar(), u'b');
    EXPECT_EQ(chars.GetFormat(), nullptr);
    chars.Next();
    EXPECT_EQ(chars.GetChar(), u'c');
    EXPECT_EQ(chars.GetFormat(), a);
    EXPECT_EQ(std::u16string(chars.GetRest(), 4), u"cdef");
    // Four steps from c at 2 lead to 6, just past f, where the cursor reads 0.
    for (int i = 0; i < 4; ++i)
        chars.Next();
    EXPECT_EQ(chars.GetChar(), 0);
    a->Release();
}
