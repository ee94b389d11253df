// The text key map's default look-ups (modifier containment, the order among equal key codes) and
// the player clipboard's plain and styled stores, as the loader installs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rir/state/StateSetImpl.h"
#include "rir/load/Loader.h"
#include "text/engine/StyledText.h"
#include "text/engine/TextAllocator.h"
#include "text/engine/TextFormat.h"
#include "text/field/TextClipboard.h"
#include "text/field/TextKeyMap.h"

using namespace Rediduduv;

// Fills a map with the default entries and checks it in two ways: by looking up key, modifiers and
// event together, then by walking the stored entries to see their order.
TEST(TextKeyMap, DefaultLookUps) {
    Ptr<TextKeyMap> map = AdoptRef(new TextKeyMap);
    map->InitWindowsKeyMap();
    constexpr uint8_t S = TextKeyMap::kShift, C = TextKeyMap::kControl;
    struct Case {
        int32_t key;
        uint8_t modifiers;
        int32_t event;
        int32_t action; // 0: no entry
    };
    // Rows with action 0 are look-ups that must miss: 45 and 65 need a modifier, 38 has no entry
    // for event 1, and 90 has none under Control. Rows such as {36, S, 0, 10} show that an extra
    // held modifier does not block an entry that asks for none.
    const Case cases[] = {
        // Control+Home finds text start before plain Home; Shift does not hold the Control mask.
        {36, C, 0, 14},
        {36, 0, 0, 10},
        {36, S, 0, 10},
        {36, S | C, 0, 14},
        {35, C, 0, 15},
        {35, 0, 0, 11},
        // Shift's own key: down and up (with Shift still reported as held).
        {16, 0, 0, 2},
        {16, 0, 1, 3},
        {16, S, 1, 3},
        // Arrows with Shift held keep their moves.
        {38, S, 0, 6},
        {40, S, 0, 7},
        {37, S, 0, 4},
        {39, 0, 0, 5},
        {33, C, 0, 12},
        {34, C, 0, 13},
        {33, 0, 0, 8},
        {34, 0, 0, 9},
        // Control+Shift+Insert: the Shift entry (paste) comes first and its mask is held.
        {45, S | C, 0, 20},
        {45, C, 0, 19},
        {45, S, 0, 20},
        {45, 0, 0, 0},
        {46, S, 0, 21},
        {46, 0, 0, 17},
        {8, 0, 0, 16},
        {13, 0, 0, 18},
        {67, C, 0, 19},
        {86, C, 0, 20},
        {88, C, 0, 21},
        {65, C, 0, 22},
        {65, 0, 0, 0},
        {38, 0, 1, 0},
        {90, C, 0, 0},
    };
    for (const Case& c : cases) {
        const TextKeyMap::Entry* entry = map->FindEntry(c.key, c.modifiers, c.event);
        // A null entry is read as action 0, so hits and misses share one comparison, and a failing
        // row does not stop the rows after it.
        EXPECT_EQ(entry ? entry->action : 0, c.action)
            << "key " << c.key << " modifiers " << int(c.modifiers) << " event " << c.event;
    }
    // The table above reaches 24 different key and action pairs, so this total leaves no entry
    // untried. A new default entry needs a new row here and a new count both here and in the
    // loader test.
    ASSERT_EQ(map->GetEntryCount(), 24u);
    // Equal neighbours are allowed because keys such as 46 own two entries.
    for (size_t i = 1; i < map->GetEntryCount(); ++i)
        EXPECT_LE(map->GetEntry(i - 1).keyCode, map->GetEntry(i).keyCode);
    ASSERT_NE(map->FindFirstEntry(46), nullptr);
    EXPECT_EQ(map->FindFirstEntry(46)->action, 21); // added later, so first among key 46
    // 47 falls in a gap between stored keys, while 1000 lies past the highest one, 88.
    EXPECT_EQ(map->FindFirstEntry(47), nullptr);
    EXPECT_EQ(map->FindFirstEntry(1000), nullptr);
}

namespace {

// Copies what the store hook receives, so a test can check both how often it ran and with which
// text.
class RecordingClipboard : public TextClipboard {
public:
    void OnTextStore(const char16_t* text, size_t length) override { stores.emplace_back(text, length); }
    std::vector<std::u16string> stores;
};

} // namespace

TEST(TextClipboard, StoresPlainTextAndCallsTheHook) {
    Ptr<RecordingClipboard> clip = AdoptRef(new RecordingClipboard);
    EXPECT_EQ(clip->GetTextLength(), 0u);
    // Even a fresh clipboard gives a readable, terminated string, not null.
    EXPECT_EQ(clip->GetText()[0], 0);
    clip->SetText(String("a\xC3\xA9\xE2\x82\xAC")); // a, e acute, euro: 3 characters
    ASSERT_EQ(clip->GetTextLength(), 3u);
    // Built from the pointer alone, this string stops at the first zero, so the terminator is
    // checked along with the text.
    EXPECT_EQ(std::u16string(clip->GetText()), u"a\u00E9\u20AC");
    EXPECT_EQ(clip->GetText()[3], 0);
    // A length of -1 takes the text up to its terminator; a length of 2, as below, cuts "abcdef"
    // to "ab".
    clip->SetText(u"xyz", -1);
    EXPECT_EQ(std::u16string(clip->GetText()), u"xyz");
    clip->SetText(u"abcdef", 2);
    EXPECT_EQ(std::u16string(clip->GetText()), u"ab");
    clip->SetText(nullptr, -1);
    EXPECT_EQ(clip->GetTextLength(), 0u);
    // Four SetText calls gave four stores: the null text also reaches the hook, as an empty
    // string.
    ASSERT_EQ(clip->stores.size(), 4u);
    EXPECT_EQ(clip->stores[0], u"a\u00E9\u20AC");
    EXPECT_EQ(clip->stores[2], u"ab");
    EXPECT_EQ(clip->stores[3], u"");
    EXPECT_FALSE(clip->ContainsRichText());
}

TEST(TextClipboard, WideCharactersKeepTheirPairsAndTextFormatsFollowTheText) {
    Ptr<TextClipboard> clip = AdoptRef(new TextClipboard);
    EXPECT_EQ(clip->GetFormats(), 0u);
    // The last four UTF-8 bytes become a surrogate pair, so the length is 3 units for 2 characters
    // and the terminator sits at index 3.
    clip->SetText(String("x\xF0\x9F\x8E\xAE")); // x, U+1F3AE
    EXPECT_EQ(std::u16string(clip->GetText(), clip->GetTextLength()), u"x\U0001F3AE");
    EXPECT_EQ(clip->GetText()[3], 0);
    // "air:text", "air:rtf" and "air:html" share the one text; nothing else is ever held.
    EXPECT_EQ(clip->GetFormats(), 1u | 2u | 32u);
    EXPECT_TRUE(clip->HasFormat(2));
    EXPECT_FALSE(clip->HasFormat(4));
    // Clearing a format that is not held leaves the text alone, but clearing one of the three held
    // ones drops the text they share, and with it the other two.
    clip->ClearFormat(64);
    EXPECT_EQ(clip->GetTextLength(), 3u);
    clip->ClearFormat(32);
    EXPECT_EQ(clip->GetTextLength(), 0u);
    EXPECT_FALSE(clip->HasFormat(1));
    clip->SetText(u"again", -1);
    clip->Clear();
    EXPECT_EQ(clip->GetFormats(), 0u);
    EXPECT_EQ(clip->GetText()[0], 0);
}

TEST(TextClipboard, StyledCopyOutlivesItsSourceUntilPlainTextReplacesIt) {
    Ptr<TextClipboard> clip = AdoptRef(new TextClipboard);
    {
        // The source and its allocator live in this inner scope, so both references are gone
        // before the copy is read. A copy that still leaned on either would fail below.
        Ptr<TextAllocator> allocator = AdoptRef(new TextAllocator);
        Ptr<StyledText> source = AdoptRef(new StyledText(allocator.Get()));
        source->SetText(u"bold plain", -1);
        TextFormat bold(nullptr);
        bold.SetBold(true);
        // The range 0 to 4 covers "bold"; index 1, read later, lies inside it and index 6 lies in
        // "plain".
        source->SetTextFormat(bold, 0, 4);
        clip->SetTextAndStyledText(u"bold plain", -1, *source);
    }
    ASSERT_TRUE(clip->ContainsRichText());
    StyledText* copy = clip->GetStyledText();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy->GetText().ToCStr()), "bold plain");
    const TextFormat* format = nullptr;
    const ParagraphFormat* paragraph = nullptr;
    ASSERT_TRUE(copy->GetTextAndParagraphFormat(1, &format, &paragraph));
    EXPECT_TRUE(format->IsBold());
    ASSERT_TRUE(copy->GetTextAndParagraphFormat(6, &format, &paragraph));
    EXPECT_FALSE(format->IsBold());
    // A plain store drops the styled one, so the pointer in copy must not be used from here on.
    clip->SetText(u"plain", -1);
    EXPECT_FALSE(clip->ContainsRichText());
    EXPECT_EQ(clip->GetStyledText(), nullptr);
}

TEST(TextClipboard, LoaderInstallsClipboardAndDefaultKeyMap) {
    RIr::Loader loader(nullptr, nullptr, 0);
    ASSERT_NE(loader.GetImpl(), nullptr);
    Ptr<TextClipboard> clip = loader.GetImpl()->GetStateAs<TextClipboard>();
    Ptr<TextKeyMap> map = loader.GetImpl()->GetStateAs<TextKeyMap>();
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(map, nullptr);
    // The same count as after InitWindowsKeyMap, so the loader's map comes already filled.
    EXPECT_EQ(map->GetEntryCount(), 24u);
}
