// Frame-label searches: numbers against names, case-blind names, and the label in effect at a
// frame.
#include <gtest/gtest.h>

#include "rir/load/data/FrameLabels.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// The labels go in out of frame order: 0, 7, 4, 9. "3a" begins with a digit, so a search that took
// its leading 3 for a number would answer frame 2 instead of 7.
FrameLabelTable MakeFrameLabelsTable() {
    FrameLabelTable table;
    table.Set(String("Intro"), 0);
    table.Set(String("3a"), 7);
    table.Set(String("Middle"), 4);
    table.Set(String("End"), 9);
    return table;
}

} // namespace

TEST(FrameLabels, FindFrameReadsNumbersAndNames) {
    const FrameLabelTable table = MakeFrameLabelsTable();
    struct Case {
        const char* label;
        bool allowNumbers;
        bool found;
        uint32_t frame;
    };
    // Numbers count from 1 and frames from 0, so "12" gives 11 and "+3" gives 2. A leading space
    // is accepted, a trailing one is not, and "0" and negative numbers name no frame. With
    // allowNumbers false, "12" can only be a name, and the table has no such label.
    const Case cases[] = {
        {"12", true, true, 11},    {"+3", true, true, 2},       {" 7", true, true, 6},
        {"7 ", true, false, 0},    {"3a", true, true, 7},       {"intro", true, true, 0},
        {"INTRO", false, true, 0}, {"middle", false, true, 4},  {"12", false, false, 0},
        {"0", true, false, 0},     {"-2", true, false, 0},      {"1-", true, false, 0},
        {"", true, false, 0},      {"Missing", true, false, 0}, {"99999999999", true, false, 0},
        {"1.5", true, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t frame = 0;
        EXPECT_EQ(FrameLabels::FindFrame(table, c.label, &frame, c.allowNumbers), c.found) << c.label;
        // The frame is compared on success only, so the test fixes no value for it after a failed
        // search.
        if (c.found) {
            EXPECT_EQ(frame, c.frame) << c.label;
        }
    }
    uint32_t frame = 0;
    EXPECT_FALSE(FrameLabels::FindFrame(table, nullptr, &frame, true));
}

TEST(FrameLabels, LabelAtFrameIsTheLatestNotAfterIt) {
    FrameLabelTable table;
    table.Set(String("zero"), 0);
    table.Set(String("four"), 4);
    table.Set(String("nine"), 9);
    struct Case {
        uint32_t frame;
        const char* label;
        uint32_t labelFrame;
    };
    // Among labels at 0, 4 and 9, frame 6 belongs to "four". A label already counts on its own
    // frame, and the last one holds for frames after it.
    const Case cases[] = {{6, "four", 4}, {3, "zero", 0}, {4, "four", 4}, {100, "nine", 9}, {0, "zero", 0}};
    for (const Case& c : cases) {
        // No label sits on frame 77, so an output that was left unwritten fails the comparison
        // below.
        uint32_t labelFrame = 77;
        const String* label = FrameLabels::GetLabelAtFrame(table, c.frame, &labelFrame);
        ASSERT_NE(label, nullptr) << c.frame;
        EXPECT_STREQ(label->ToCStr(), c.label);
        EXPECT_EQ(labelFrame, c.labelFrame);
    }

    FrameLabelTable empty;
    uint32_t labelFrame = 77;
    EXPECT_EQ(FrameLabels::GetLabelAtFrame(empty, 5, &labelFrame), nullptr);
    // Without a label the output frame is reset to 0, not left at 77.
    EXPECT_EQ(labelFrame, 0u);
    FrameLabelTable late;
    late.Set(String("late"), 3);
    // The sole label starts at 3, so frame 2 has none. The output pointer may be null.
    EXPECT_EQ(FrameLabels::GetLabelAtFrame(late, 2, nullptr), nullptr);
}
