// Highlighter: ids, range merging and removal, the composition shift and the merged highlight at
// a position.
#include "text/layout/Highlighter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace Rediduduv {
namespace {

// Leaves the id at its default, so tests that call Add set one themselves. With the default flags
// of 0 the descriptor carries neither a background nor an underline.
HighlightDesc Range(uint64_t start, uint64_t length, uint8_t flags = 0, uint32_t background = 0) {
    HighlightDesc d;
    d.start = start;
    d.length = length;
    d.flags = flags;
    d.backgroundColor = background;
    return d;
}

// Lists the entries as half-open [start, end) pairs in the highlighter's own entry order, which
// follows the ids and not the text positions. An expected list therefore need not be sorted by
// start.
std::vector<std::pair<uint64_t, uint64_t>> Ranges(const Highlighter& h) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (size_t i = 0; i < h.GetCount(); ++i)
        out.push_back({h.GetEntry(i).start, h.GetEntry(i).End()});
    return out;
}

TEST(Highlighter, AddRefusesATakenIdAndKeepsEntriesSortedById) {
    Highlighter h;
    HighlightDesc a = Range(0, 5);
    a.id = 7;
    ASSERT_NE(h.Add(a), nullptr);
    HighlightDesc b = Range(10, 5);
    b.id = 3;
    ASSERT_NE(h.Add(b), nullptr);
    HighlightDesc again = Range(20, 1);
    again.id = 7;
    EXPECT_EQ(h.Add(again), nullptr);
    ASSERT_EQ(h.GetCount(), 2u);
    EXPECT_EQ(h.GetEntry(0).id, 3);
    EXPECT_EQ(h.GetEntry(1).id, 7);
    // The entry with id 7 still starts at 0 and not at 20, so the refused Add left the existing
    // entry untouched.
    EXPECT_EQ(h.GetEntry(1).start, 0u);
    // CreateNew skips taken ids.
    HighlightDesc* c = h.CreateNew(Range(30, 1));
    ASSERT_NE(c, nullptr);
    // With 3 and 7 taken, 1 is free and is handed out. The caller's descriptor needs no id of its
    // own for this.
    EXPECT_EQ(c->id, 1);
    EXPECT_NE(h.FindById(3), nullptr);
    EXPECT_EQ(h.FindById(4), nullptr);
}

TEST(Highlighter, CompositionMovesLaterRangesAndGrowsTheSelection) {
    Highlighter h;
    HighlightDesc later = Range(10, 2);
    later.compositionOffset = 0;
    later.id = 1;
    h.Add(later);
    HighlightDesc selection = Range(4, 4);
    selection.id = HighlightDesc::kSelectionId;
    h.Add(selection);
    // Three characters are composed at position 5. The range [10, 12) lies behind it and moves to
    // 13 with its length kept, while the selection [4, 8) contains position 5, so it keeps its
    // start and grows from 4 to 7.
    h.UpdateForComposition(5, 3);
    const HighlightDesc* moved = h.FindById(1);
    EXPECT_EQ(moved->adjustedStart, 13u);
    EXPECT_EQ(moved->adjustedLength, 2u);
    const HighlightDesc* grown = h.FindById(HighlightDesc::kSelectionId);
    EXPECT_EQ(grown->adjustedStart, 4u);
    EXPECT_EQ(grown->adjustedLength, 7u);
    // Without a composition the adjusted ranges are the ranges.
    h.UpdateForComposition(0, 0);
    EXPECT_EQ(h.FindById(1)->adjustedStart, 10u);
}

TEST(Highlighter, IncludeAndExcludeRanges) {
    Highlighter h;
    h.IncludeRange(Range(0, 10));
    ASSERT_EQ(Ranges(h), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 10}}));
    // Cutting [3, 5) out of the middle of [0, 10) leaves two pieces, so one entry has to become
    // two. The second piece needs an id of its own, because entries are looked up by id.
    h.ExcludeRange(Range(3, 2));
    EXPECT_EQ(Ranges(h), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 3}, {5, 10}}));
    EXPECT_NE(h.GetEntry(0).id, h.GetEntry(1).id);
    // Extending at the end and at the start.
    h.IncludeRange(Range(8, 6)); // reaches [5, 10): becomes [5, 14)
    h.IncludeRange(Range(2, 1)); // inside [0, 3): covered, so a new entry is added
    EXPECT_EQ(Ranges(h), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 3}, {5, 14}, {2, 3}}));
    h.ExcludeRange(Range(0, 20)); // everything goes
    EXPECT_EQ(h.GetCount(), 0u);
    // With no entries left, even a wide query must report nothing.
    EXPECT_FALSE(h.IsRangeHighlighted(0, 100));
}

TEST(Highlighter, PositionIteratorMergesByIdAndTheSelectionWins) {
    Highlighter h;
    HighlightDesc low = Range(0, 6, HighlightDesc::kBackground | 2, 0xFF0000FFu);
    low.id = 1;
    HighlightDesc high = Range(3, 6, HighlightDesc::kBackground, 0xFF00FF00u);
    high.id = 2;
    // The higher id goes in first, so the expected colours can only come from the order of the ids
    // and not from the order of the Add calls.
    h.Add(high);
    h.Add(low);
    h.UpdateForComposition(0, 0);
    // The largest 64-bit value serves as an open end. The loop can then step to position 9, past
    // both ranges, without the iterator finishing.
    Highlighter::PositionIterator it(&h, 0, uint64_t(-1));
    std::vector<uint32_t> colors;
    std::vector<uint8_t> styles;
    for (int i = 0; i < 10; ++i, it.Advance(1)) {
        ASSERT_FALSE(it.IsFinished());
        colors.push_back(it.Get().HasBackground() ? it.Get().backgroundColor : 0);
        styles.push_back(it.Get().GetUnderlineStyle());
    }
    // The ranges are [0, 6) for id 1 and [3, 9) for id 2. Positions 0 to 2 show the first colour,
    // 3 to 8 the second, since the higher id wins in the overlap, and 9 has no background,
    // recorded as 0.
    EXPECT_EQ(colors, (std::vector<uint32_t>{0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00,
                                             0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0}));
    // Merging works attribute by attribute: at 3 to 5 the background comes from id 2, yet
    // underline style 2 of id 1 shows through because id 2 sets none. From 6 on no underline is
    // left.
    EXPECT_EQ(styles, (std::vector<uint8_t>{2, 2, 2, 2, 2, 2, 0, 0, 0, 0}));
    // A bounded iterator finishes at its end.
    Highlighter::PositionIterator bounded(&h, 0, 2);
    bounded.Advance(2);
    EXPECT_TRUE(bounded.IsFinished());
    // Position 8 is the last one inside [3, 9), so a query starting at 8 finds it and one starting
    // at 9 does not.
    EXPECT_TRUE(h.IsRangeHighlighted(8, 9));
    EXPECT_TRUE(h.IsRangeHighlighted(9, 12) == false);
    EXPECT_TRUE(h.HasUnderline());
}

TEST(Highlighter, RangeIteratorGivesRunsOfConstantHighlight) {
    Highlighter h;
    HighlightDesc a = Range(2, 4, HighlightDesc::kBackground, 1);
    a.id = 1;
    HighlightDesc b = Range(8, 2, HighlightDesc::kBackground, 2);
    b.id = 2;
    h.Add(a);
    h.Add(b);
    h.UpdateForComposition(0, 0);
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    // Stretches without a background produce no run: [0, 2) and the gap [6, 8) are skipped, and
    // the iterator finishes after the run that ends at 10.
    for (Highlighter::RangeIterator it(&h, 0, HighlightDesc::kBackground); !it.IsFinished(); it.Next())
        runs.push_back({it.Get().adjustedStart, it.Get().adjustedStart + it.Get().adjustedLength});
    EXPECT_EQ(runs, (std::vector<std::pair<uint64_t, uint64_t>>{{2, 6}, {8, 10}}));
    h.SetBackgroundColorForAll(9);
    EXPECT_EQ(h.GetEntry(0).backgroundColor, 9u);
    EXPECT_EQ(h.GetEntry(1).backgroundColor, 9u);
}

} // namespace
} // namespace Rediduduv
