// ImageSubstitutor: sorted entries, the longest matching entry, the length limit and removal.
#include "text/layout/ImageSubstitutor.h"

#include <gtest/gtest.h>

namespace Rediduduv {
namespace {

TEST(ImageSubstitutor, LongestNestedEntryWins) {
    ImageSubstitutor table;
    Ptr<ImageDesc> ab = AdoptRef(new ImageDesc());
    Ptr<ImageDesc> a = AdoptRef(new ImageDesc());
    Ptr<ImageDesc> b = AdoptRef(new ImageDesc());
    // "ab" first: adding "a" afterwards is allowed since "ab" does not start "a".
    ASSERT_TRUE(table.Add(u"ab", 2, ab.Get()));
    ASSERT_TRUE(table.Add(u"a", 1, a.Get()));
    // Add reports success although it stores nothing, so the count and not the return value shows
    // whether an entry was made.
    ASSERT_TRUE(table.Add(u"abb", 3, b.Get()) && table.GetCount() == 2); // "ab" already matches it
    ASSERT_TRUE(table.Add(u"b", 1, b.Get()));
    ASSERT_EQ(table.GetCount(), 3u);
    size_t matched = 0;
    // Both "a" and "ab" start this text; the longer one wins and matched reports its 2 units. In
    // "ac" only "a" fits, so the search falls back to it.
    EXPECT_EQ(table.Find(u"abc", 3, &matched), ab.Get());
    EXPECT_EQ(matched, 2u);
    EXPECT_EQ(table.Find(u"ac", 2, &matched), a.Get());
    EXPECT_EQ(matched, 1u);
    EXPECT_EQ(table.Find(u"a", 1, &matched), a.Get());
    EXPECT_EQ(table.Find(u"bz", 2, &matched), b.Get());
    EXPECT_EQ(table.Find(u"c", 1, &matched), nullptr);
    table.RemoveImage(a.Get());
    EXPECT_EQ(table.Find(u"ac", 2, &matched), nullptr);
    // Only the test's own pointer is left: removing the image also gave up the table's reference
    // to it.
    EXPECT_EQ(a->GetRefCount(), 1);
}

TEST(ImageSubstitutor, TextsOfUpToTwentyUnits) {
    ImageSubstitutor table;
    Ptr<ImageDesc> image = AdoptRef(new ImageDesc());
    const char16_t* twenty = u"abcdefghijklmnopqrst";
    EXPECT_TRUE(table.Add(twenty, 20, image.Get()));
    EXPECT_FALSE(table.Add(u"abcdefghijklmnopqrstu", 21, image.Get()));
    EXPECT_FALSE(table.Add(u"", 0, image.Get()));
    size_t matched = 0;
    // Find matches at the start of the text and ignores what follows, so 20 of the 23 units match.
    // A text of 19 units is too short for the entry and finds nothing.
    EXPECT_EQ(table.Find(u"abcdefghijklmnopqrstuvw", 23, &matched), image.Get());
    EXPECT_EQ(matched, 20u);
    EXPECT_EQ(table.Find(u"abcdefghijklmnopqrs", 19, &matched), nullptr);
}

} // namespace
} // namespace Rediduduv
