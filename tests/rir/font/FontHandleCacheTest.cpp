// Font handle cache: hashing by name and style, the request match rule, removal that keeps
// chains whole (also while iterating), and handles leaving the cache when they die.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kernel/ref/Ptr.h"
#include "rir/font/FontHandleCache.h"
#include "rir/font/ResourceFontHandle.h"
#include "support/fakes/FakeFont.h"
#include "support/fakes/FakeResource.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::FakeFont;
using Rediduduv::Test::FakeFontManager;
using Rediduduv::Test::FakeResource;
using Rediduduv::Test::MakeFakeKey;

namespace {

// Exercises a cache that finds font handles by case-insensitive name plus style bits. Each test
// wraps a fake font in handles, adds them to a cache, then checks lookups, hashes or what is left
// after removal. A handle built with a manager calls back into it on destruction to leave its
// cache, while one built with a null manager has no cache to leave. The cache holds no counted
// reference, so the tests' own Ptr objects keep the handles alive while they are looked up or
// iterated.
Ptr<FakeFont> MakeFont(const char* name, uint32_t flags = 0) {
    return AdoptRef(new FakeFont(name, flags));
}

} // namespace

TEST(FontHandleCache, NamesDifferingInCaseShareAHandleAndStyleBitsSeparate) {
    // Locals are destroyed in reverse order, so the manager has to be declared before the handles:
    // a dying handle still calls into it.
    FakeFontManager manager;
    Ptr<FakeFont> arial = MakeFont("Arial");
    Ptr<FontHandle> handle = AdoptRef(new FontHandle(&manager, arial, "Arial"));
    ASSERT_TRUE(manager.cache.Add(handle));

    EXPECT_EQ(manager.cache.Find("ARIAL", 0), handle.Get());
    EXPECT_EQ(manager.cache.Find("arial", 0), handle.Get());
    EXPECT_EQ(manager.cache.Find("Arial", kFontBold), nullptr);
    EXPECT_EQ(manager.cache.Find("Arial Black", 0), nullptr);

    // An equal handle (same bits within 0x313, same name ignoring case) is found by FindIndex.
    Ptr<FontHandle> equal = AdoptRef(new FontHandle(nullptr, arial, "ARIAL"));
    Ptr<FontHandle> bold = AdoptRef(new FontHandle(nullptr, arial, "Arial", kFontBold));
    // 0x20 & 0x313 is 0, so this handle compares equal to the plain one although its flags differ.
    Ptr<FontHandle> mapped = AdoptRef(new FontHandle(nullptr, arial, "Arial", 0x20));
    EXPECT_EQ(manager.cache.FindIndex(equal), manager.cache.FindIndex(handle));
    EXPECT_EQ(manager.cache.FindIndex(bold), -1);
    EXPECT_GE(manager.cache.FindIndex(mapped), 0); // 0x20 is outside the compared bits
}

// The style bits of handle and font are combined and must equal the requested style exactly, so
// extra boldness is a mismatch. Device and code page bits count only when the request sets them: a
// device font still answers a request of 0, but a plain font does not answer a device request.
TEST(FontHandleCache, RequestsMatchByTheirOwnMask) {
    struct Case {
        uint32_t handleFlags;
        uint32_t fontFlags;
        uint32_t requestFlags;
        bool matches;
    };
    const Case cases[] = {
        {0, 0, 0, true},
        {kFontBold, 0, kFontBold, true},       // style from the handle
        {0, kFontBold | kFontItalic, 3, true}, // style from the font
        {0, kFontBold, 0, false},              // a bold face for a plain request
        {0, kFontDevice, 0, true},             // Device compared only when asked
        {0, 0, kFontDevice, false},
        {kFontDevice, 0, kFontDevice, true},
        {0, kFontCodePageAnsi, 0, true}, // code pages likewise
        {0, kFontCodePageAnsi, kFontCodePageShiftJis, false},
        {0, kFontCodePageShiftJis, kFontCodePageShiftJis, true},
        {0, kFontCodePageAnsi | kFontBold, kFontCodePageAnsi | kFontBold, true},
    };
    for (const Case& c : cases) {
        FontHandleCache cache;
        Ptr<FakeFont> font = MakeFont("Face", c.fontFlags);
        // With a null name the handle goes by its font's name, which is why looking up "face" can
        // reach it.
        Ptr<FontHandle> handle = AdoptRef(new FontHandle(nullptr, font, nullptr, c.handleFlags));
        cache.Add(handle);
        EXPECT_EQ(cache.Find("face", c.requestFlags) != nullptr, c.matches)
            << std::hex << c.handleFlags << " " << c.fontFlags << " " << c.requestFlags;
    }
}

TEST(FontHandleCache, ARequestedNameEqualToTheFontsNameHashesByTheFontsName) {
    Ptr<FakeFont> font = MakeFont("Verdana", kFontItalic);
    Ptr<FontHandle> same = AdoptRef(new FontHandle(nullptr, font, "VERDANA", kFontBold));
    // A requested name that differs from the font's only in case is not stored, so GetName falls
    // back to the font's own spelling.
    EXPECT_TRUE(same->GetRequestedName().IsEmpty());
    EXPECT_STREQ(same->GetName(), "Verdana");
    // The 3 joins bold from the handle with italic from the font; hashing either flag set alone
    // would put the handle where a request for both could not find it.
    EXPECT_EQ(FontHandleCache::HashOfHandle(same), FontHandleCache::HashOfKey("verdana", 3));

    Ptr<FontHandle> other = AdoptRef(new FontHandle(nullptr, font, "Body", 0));
    EXPECT_STREQ(other->GetName(), "Body");
    // The handle has no flags of its own, yet the font's italic bit still enters the hash.
    EXPECT_EQ(FontHandleCache::HashOfHandle(other), FontHandleCache::HashOfKey("BODY", kFontItalic));
}

TEST(FontHandleCache, RemovalKeepsEveryOtherHandleFindable) {
    FakeFontManager manager;
    std::vector<Ptr<FontHandle>> handles;
    Ptr<FakeFont> font = MakeFont("Base");
    for (int i = 0; i < 60; ++i) {
        std::string name = "Face" + std::to_string(i);
        // Flags cycle through the four bold and italic combinations, so a lookup must repeat i % 4
        // as well as the name.
        handles.push_back(AdoptRef(new FontHandle(&manager, font, name.c_str(), uint32_t(i % 4))));
        ASSERT_TRUE(manager.cache.Add(handles.back()));
    }
    EXPECT_EQ(manager.cache.GetSize(), 60u);
    EXPECT_GE(manager.cache.GetCapacity(), 64u);
    // Removes 0, 3, ... 57, which is 20 of the 60 handles and leaves 40.
    for (int i = 0; i < 60; i += 3)
        EXPECT_TRUE(manager.cache.Remove(handles[size_t(i)]));
    EXPECT_FALSE(manager.cache.Remove(handles[0]));
    for (int i = 0; i < 60; ++i) {
        std::string name = "face" + std::to_string(i);
        FontHandle* found = manager.cache.Find(name.c_str(), uint32_t(i % 4));
        // Survivors must stay reachable even where a removed entry shared their chain; multiples
        // of 3 must be gone.
        EXPECT_EQ(found, i % 3 ? handles[size_t(i)].Get() : nullptr) << i;
    }
    EXPECT_EQ(manager.cache.GetSize(), 40u);
}

TEST(FontHandleCache, RemovingWhileIteratingVisitsEveryEntryOnce) {
    FakeFontManager manager;
    std::vector<Ptr<FontHandle>> handles;
    Ptr<FakeFont> font = MakeFont("Base");
    for (int i = 0; i < 40; ++i) {
        std::string name = std::string("F").append(std::to_string(i));
        handles.push_back(AdoptRef(new FontHandle(&manager, font, name.c_str())));
        manager.cache.Add(handles.back());
    }
    // A multiset keeps repeats, so an entry visited twice shows up as a count of 2 instead of
    // being hidden.
    std::multiset<FontHandle*> visited;
    Ptr<FontHandle> stranger = AdoptRef(new FontHandle(nullptr, font, "Stranger"));
    for (auto it = manager.cache.begin(); it != manager.cache.end(); ++it) {
        FontHandle* handle = *it;
        visited.insert(handle);
        // A handle that was never added gives false and must not disturb the iteration.
        EXPECT_FALSE(manager.cache.RemoveAtIterator(stranger, it));
        // Passing handles[39] while the iterator stands on it would really remove it, so that one
        // position is skipped.
        if (handle != handles[39].Get()) {
            EXPECT_TRUE(manager.cache.RemoveAtIterator(handles[39], it)); // elsewhere: stays
        }
        if (std::string(handle->GetName()).size() == 2) { // F0 to F9
            // Removing the current entry must leave the iterator placed so that the following ++it
            // neither skips nor repeats an entry. The local handles vector keeps the removed
            // handle alive.
            EXPECT_TRUE(manager.cache.RemoveAtIterator(handle, it));
        }
    }
    EXPECT_EQ(visited.size(), 40u);
    for (const Ptr<FontHandle>& handle : handles)
        EXPECT_EQ(visited.count(handle.Get()), 1u) << handle->GetName();
    // Only the ten two-character names F0 to F9 left; F39 is still there, although removal was
    // asked for at the other positions.
    EXPECT_EQ(manager.cache.GetSize(), 30u);
}

TEST(FontHandleCache, AHandleLeavesItsManagersCacheWhenItDies) {
    FakeFontManager manager;
    Ptr<FakeFont> font = MakeFont("Times");
    Ptr<FontHandle> handle = AdoptRef(new FontHandle(&manager, font, "Serif"));
    manager.cache.Add(handle);
    // An equal copy dying must not take the original out.
    Ptr<FontHandle> copy = AdoptRef(new FontHandle(*handle));
    copy.Clear();
    EXPECT_EQ(manager.cache.Find("serif", 0), handle.Get());
    handle.Clear();
    EXPECT_EQ(manager.cache.GetSize(), 0u);
    // Both deaths reach the manager, but the copy's call must match by identity, not equality, or
    // it would have evicted the original.
    EXPECT_EQ(manager.removeCalls, 2);
    // Only the local Ptr still holds the font, so both handles gave back their references.
    EXPECT_EQ(font->GetRefCount(), 1);
}

TEST(FontHandleCache, AResourceHandleLeavesTheCacheThenReleasesFontThenResource) {
    FakeFontManager manager;
    // Declared before the font and resource because their destroy callbacks write to it by
    // reference.
    std::vector<std::string> order;
    Ptr<FakeFont> font = MakeFont("Mono");
    font->onDestroy = [&] { order.push_back("font"); };
    Ptr<FakeResource> resource = AdoptRef(new FakeResource(MakeFakeKey("fonts.swf")));
    resource->onDestroy = [&] { order.push_back("resource"); };

    Ptr<ResourceFontHandle> handle = AdoptRef(new ResourceFontHandle(&manager, font, resource, "Code"));
    manager.cache.Add(handle);
    {
        ResourceFontHandle copy(*handle);
        // The three references are the local Ptr, the handle and its copy.
        EXPECT_EQ(resource->GetRefCount(), 3);
        EXPECT_EQ(copy.GetResource(), resource.Get());
    }
    EXPECT_EQ(resource->GetRefCount(), 2);
    // Dropping the local references first makes the handle the last owner of both, so clearing it
    // triggers the two destructions in the order recorded.
    font.Clear();
    resource.Clear();
    handle.Clear();
    EXPECT_EQ(manager.cache.GetSize(), 0u);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], "font");
    EXPECT_EQ(order[1], "resource");
}
