// The font manager's search over a bound movie with fake font library, font map and provider
// states: the order of the sources and the traced lines (golden files), faux styles, the cache
// with its device fallback, font lists, the IME candidate font, and provider fonts shared
// through the resource library.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/resource/ResourceLib.h"
#include "rir/font/FontLib.h"
#include "rir/font/FontManager.h"
#include "rir/font/FontResource.h"
#include "rir/font/FontStateSet.h"
#include "rir/load/bind/FontSearchInfo.h"
#include "rir/load/bind/MovieBindProcess.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagReaders.h"
#include "support/LoadTestHarness.h"
#include "support/SavedTagLoaders.h"
#include "support/fakes/FakeFont.h"
#include "support/writer/MovieWriterFonts.h"
#include "text/FontMap.h"
#include "text/fonts/FontProvider.h"
#include "text/fonts/FontSearchLog.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// Returns the whole golden file unchanged, line ends included. A file that cannot be opened gives
// an empty string, which then shows up as a mismatch with the traced log.
std::string Golden(const std::string& name) {
    std::ifstream in(std::string(RD_TESTS_DIR) + "/text/fonts/golden/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An empty log may give a null C string, which std::string must not be built from, so null becomes
// an empty string.
std::string Text(const FontSearchLog& log) {
    String text = log.GetText();
    return text.ToCStr() ? std::string(text.ToCStr()) : std::string();
}

// A provider that knows one name, compared byte for byte, and counts its calls, misses included.
// The tests read the count to tell a fresh request from one answered by a cache or a shared
// resource.
class CountingProvider : public FontProvider {
public:
    Font* CreateFont(const char* name, uint32_t style) override {
        ++calls;
        if (std::string(name) != "ProvSans")
            return nullptr;
        // Just the two lowest style bits reach the font; the rest of the request is dropped.
        return new FakeFont(name, style & 3);
    }
    int calls = 0;
};

// Builds one source of each kind for the manager: a bound movie, a font library, a font map and a
// provider. The names hardly overlap, so the font a search returns tells which source answered it.
class FontSearch : public ::testing::Test {
protected:
    // The order matters: the tag loaders must be in place before the movie is read, and the movie
    // bound before the manager is made over its definition.
    FontSearch() {
        InstallAllTagLoaders();
        InstallFontSupport();
        // The movie: a regular "Arial" with glyphs and a glyph-less italic "Hollow".
        FontTagSpec arial;
        arial.name = "Arial";
        arial.flags = kTagFontHasLayout;
        arial.glyphs = {SquareGlyph(0, 0, 500)};
        arial.codes = {0x41};
        arial.advances = {600};
        FontTagSpec hollow;
        hollow.name = "Hollow";
        // With no glyphs or codes set, this font has a name and a style but nothing to draw, which
        // is what sends searches for it down the faux path.
        hollow.flags = kTagFontItalic;
        MovieWriter tags;
        tags.Tag(TagCode::DefineFont2, DefineFont2Body(48, 1, arial), true);
        tags.Tag(TagCode::DefineFont2, DefineFont2Body(48, 2, hollow), true);
        tags.ShowFrame().End();
        // EXPECT is used because a fatal ASSERT returns from the function, which GoogleTest does
        // not allow in a constructor.
        EXPECT_TRUE(harness.Begin(BuildMovieFile(MovieHeaderOptions(), tags)));
        def = AdoptRef(new MovieDefImpl(harness.def.Get(), harness.states->GetBindStates(), nullptr, 0,
                                        nullptr, nullptr, false, 0));
        bind = AdoptRef(new MovieBindProcess(harness.states.Get(), def.Get(), nullptr));
        // The bind process is attached before Execute, so that the fonts are bound as the tags are
        // loaded.
        harness.process->SetBindProcess(bind.Get());
        harness.process->Execute();

        // The font library: a regular "LibSans" and a Device font "DevFace".
        libSans = AdoptRef(new FakeFont("LibSans", 0));
        devFace = AdoptRef(new FakeFont("DevFace", Font::kDevice));
        source = AdoptRef(new FakeFontSource);
        source->AddFont(libSans.Get());
        source->AddFont(devFace.Get());
        fontLib = AdoptRef(new FontLib);
        fontLib->AddFontsFrom(source.Get());
        fontMap = AdoptRef(new FontMap);
        // "Headline" exists in no source under that name; it leads to "LibSans" with scale 1.5 and
        // offset 2.
        fontMap->MapFont("Headline", "LibSans", 1.5f, 0, 2.0f);
        provider = AdoptRef(new CountingProvider);
        bag = AdoptRef(new StateSetImpl);
        states = AdoptRef(new FontStateSet(bag.Get()));
        states->SetStates(fontLib.Get(), fontMap.Get(), provider.Get(), nullptr);
        manager = AdoptRef(new FontManager(nullptr, def.Get(), states.Get()));
    }
    // This body runs before the members are destroyed, so font support is taken out while the
    // harness and the saved loaders still exist.
    ~FontSearch() override { SetFontTagSupport(nullptr); }

    // Adopts the reference FindFont returns, so callers need not release it; a failed search gives
    // a null Ptr. Passing a log changes more than the output: a traced search returns a handle
    // without a manager and leaves the cache as it was.
    Ptr<FontHandle> Find(const char* name, uint32_t flags, bool list = false, FontSearchLog* log = nullptr) {
        return AdoptRef(manager->FindFont(name, flags, list, log));
    }

    // Declared first, so it is built before the constructor body installs any loaders and
    // destroyed after all the other members.
    SavedTagLoaders saved;
    LoadHarness harness;
    Ptr<MovieDefImpl> def;
    Ptr<MovieBindProcess> bind;
    Ptr<FakeFont> libSans, devFace;
    Ptr<FakeFontSource> source;
    Ptr<FontLib> fontLib;
    Ptr<FontMap> fontMap;
    Ptr<CountingProvider> provider;
    Ptr<StateSetImpl> bag;
    Ptr<FontStateSet> states;
    Ptr<FontManager> manager;
};

} // namespace

TEST_F(FontSearch, MovieDefinitionFindsItsOwnFontsWithStatus) {
    FontSearchInfo info;
    Ptr<FontResource> arial = AdoptRef(def->GetFontResource("ARIAL", 0, &info));
    ASSERT_NE(arial, nullptr);
    EXPECT_EQ(info.status, FontSearchInfo::kFound);
    EXPECT_EQ(arial->GetResourceTypeCode(), 0x200u);
    Ptr<FontResource> hollow = AdoptRef(def->GetFontResource("Hollow", Font::kItalic, &info));
    // The name and the italic style match, but the font has no glyphs, so it is returned with a
    // status that asks for a faux style.
    ASSERT_NE(hollow, nullptr);
    EXPECT_EQ(info.status, FontSearchInfo::kFoundRequiresFaux);
    // The definition has just a regular Arial and does not offer it for a bold request. Making
    // bold from the plain face is left to the manager, as the faux bold test shows.
    EXPECT_EQ(def->GetFontResource("Arial", Font::kBold, &info), nullptr);
    EXPECT_EQ(info.status, FontSearchInfo::kNotFound);
}

TEST_F(FontSearch, SourcesAreSearchedInOrder) {
    struct Case {
        const char* name;
        uint32_t flags;
        const Font* font; // null: the movie's own font named name
        uint32_t handleFlags;
        float scale;
    };
    const Case cases[] = {
        {"arial", 0, nullptr, 0, 1.0f},                     // movie resources, any case
        {"Headline", 0, libSans.Get(), 0, 1.5f},            // font map, then the library
        {"LibSans", 0, libSans.Get(), 0, 1.0f},             // font library
        {"DevFace", Font::kDevice, devFace.Get(), 0, 1.0f}, // a Device request finds a Device font
    };
    for (const Case& c : cases) {
        Ptr<FontHandle> h = Find(c.name, c.flags);
        ASSERT_NE(h, nullptr) << c.name;
        if (c.font) {
            EXPECT_EQ(h->GetFont(), c.font) << c.name;
        } else {
            EXPECT_STREQ(h->GetFont()->GetName(), "Arial");
        }
        // The handle's flags stay 0 even for the Device request, because the font found has that
        // style itself and the handle has nothing to add.
        EXPECT_EQ(h->GetFlags(), c.handleFlags) << c.name;
        EXPECT_FLOAT_EQ(h->GetScale(), c.scale) << c.name;
        EXPECT_EQ(h->GetManager(), manager.Get()) << c.name;
    }
    Ptr<FontHandle> mapped = Find("Headline", 0);
    EXPECT_FLOAT_EQ(mapped->GetOffset(), 2.0f);
    EXPECT_STREQ(mapped->GetName(), "Headline");

    // The provider is asked only after the library, and its font is used.
    const int before = provider->calls;
    Ptr<FontHandle> prov = Find("ProvSans", 0);
    ASSERT_NE(prov, nullptr);
    EXPECT_STREQ(prov->GetFont()->GetName(), "ProvSans");
    EXPECT_EQ(provider->calls, before + 1);
    // Cached: no second provider call.
    Ptr<FontHandle> again = Find("ProvSans", 0);
    // The same handle comes back, not just an equal one, and the unchanged call count shows that
    // the provider was not asked.
    EXPECT_EQ(again.Get(), prov.Get());
    EXPECT_EQ(provider->calls, before + 1);
}

TEST_F(FontSearch, TracedSearchesMatchTheirGoldenLogsAndLeaveTheCache) {
    struct Case {
        const char* name;
        uint32_t flags;
        const char* golden;
        bool found;
    };
    const Case cases[] = {
        {"Missing", Font::kDevice, "missing_device.txt", false},
        {"Arial", Font::kBold, "faux_bold.txt", true},
        {"Hollow", Font::kItalic, "hollow_italic.txt", true},
        {"Headline", 0, "mapped.txt", true},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, so both a hit and a miss must leave the size unchanged.
        const size_t cached = manager->GetCacheSize();
        FontSearchLog log;
        Ptr<FontHandle> h = Find(c.name, c.flags, false, &log);
        EXPECT_EQ(h != nullptr, c.found) << c.name;
        if (h) {
            EXPECT_EQ(h->GetManager(), nullptr);
        }
        EXPECT_EQ(Text(log), Golden(c.golden)) << c.name;
        EXPECT_EQ(manager->GetCacheSize(), cached) << c.name;
    }
}

TEST_F(FontSearch, FauxBoldIsMadeOnceAndCached) {
    Ptr<FontHandle> bold = Find("Arial", Font::kBold);
    ASSERT_NE(bold, nullptr);
    EXPECT_STREQ(bold->GetFont()->GetName(), "Arial");
    // Here the handle carries kBold because the font under it is the movie's regular Arial; the
    // flag says which style is still to be added.
    EXPECT_EQ(bold->GetFlags(), uint32_t(Font::kBold));
    EXPECT_TRUE(manager->IsCached(bold.Get()));
    // The other letter case must reach the same cached handle, so cache look-ups ignore case as
    // the movie search does.
    Ptr<FontHandle> again = Find("arial", Font::kBold);
    EXPECT_EQ(again.Get(), bold.Get());

    // A glyph-less styled font with no plain face: a handle on it.
    Ptr<FontHandle> hollow = Find("Hollow", Font::kItalic);
    ASSERT_NE(hollow, nullptr);
    EXPECT_STREQ(hollow->GetFont()->GetName(), "Hollow");
    EXPECT_FALSE(hollow->GetFont()->HasGlyphs());
}

TEST_F(FontSearch, DeviceFallbackIsAcceptedAfterOneMoreSearch) {
    // The request does not ask for a Device font, yet "DevFace" is the sole match, so it is taken
    // as a fallback. GetCombinedFlags shows the Device bit, which comes from the font.
    Ptr<FontHandle> first = Find("DevFace", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->GetCombinedFlags() & Font::kDevice);
    // The source counts its binds, so an unchanged number after the second search proves that the
    // library was left out.
    const int binds = source->bindCount;
    // The second request searches the movie again, finds nothing better and keeps the handle
    // without asking the library.
    Ptr<FontHandle> second = Find("DevFace", 0);
    EXPECT_EQ(second.Get(), first.Get());
    EXPECT_EQ(source->bindCount, binds);
    Ptr<FontHandle> third = Find("DevFace", 0);
    EXPECT_EQ(third.Get(), first.Get());
}

TEST_F(FontSearch, ListsImeFontLongNamesAndCacheCleaning) {
    // With the list argument true, the name is split at commas and tried from left to right:
    // "Nope" misses, then "Arial" is found.
    EXPECT_STREQ(Find("Nope,Arial", 0, true)->GetFont()->GetName(), "Arial");
    // Names are not trimmed: " Arial" is another name.
    FontSearchLog log;
    EXPECT_EQ(Find("Nope, Arial", 0, true, &log), nullptr);
    // The quoted name in the log keeps its leading space, which shows that the miss came from the
    // untrimmed name.
    EXPECT_NE(Text(log).find("Searching for font: \" Arial\" "), std::string::npos);
    // A name longer than 126 bytes before a comma is not found; the rest of the list is.
    const std::string longList = std::string(200, 'x') + ",LibSans";
    Ptr<FontHandle> lib = Find(longList.c_str(), 0, true);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->GetFont(), libSans.Get());
    // 127 bytes is one over the limit, and nothing follows the comma, so the whole list fails.
    EXPECT_EQ(Find((std::string(127, 'y') + ",").c_str(), 0, true), nullptr);

    Ptr<FontHandle> ime = AdoptRef(new FontHandle(nullptr, libSans.Get(), "$IMECandidateListFont"));
    manager->SetIMECandidateFont(ime.Get());
    // One handle answers for five different flag sets, and in another letter case, so neither the
    // style nor the case of the request matters for this name.
    for (uint32_t flags : {0u, 1u, 2u, 0x10u, 0x313u})
        EXPECT_EQ(Find("$imecandidatelistfont", flags).Get(), ime.Get()) << flags;

    // Cleaning: cached handles lose their manager; a destroyed manager leaves none pointing at it.
    Ptr<FontHandle> arial = Find("Arial", 0);
    EXPECT_EQ(arial->GetManager(), manager.Get());
    manager->CleanCache();
    // The test's own reference keeps the handle alive after it leaves the cache; just its link
    // back to the manager is cut.
    EXPECT_EQ(arial->GetManager(), nullptr);
    EXPECT_EQ(manager->GetCacheSize(), 0u);
    Ptr<FontHandle> fresh = Find("Arial", 0);
    // The old handle is still held, so its address cannot be reused, and a different pointer means
    // a new handle.
    EXPECT_NE(fresh.Get(), arial.Get());
    Ptr<FontHandle> fromLib = Find("LibSans", 0);
    // Drops the handles whose fonts come from this source: the "LibSans" one loses its manager,
    // while the movie's Arial keeps its own.
    manager->CleanCacheFor(source.Get());
    EXPECT_EQ(fromLib->GetManager(), nullptr);
    EXPECT_EQ(fresh->GetManager(), manager.Get());
    // Releases the fixture's reference, which destroys the manager while the test still holds
    // handles from it.
    manager.Clear();
    EXPECT_EQ(fresh->GetManager(), nullptr);
}

TEST_F(FontSearch, EmptyFontHasNoManagerAndNoGlyphs) {
    // The empty font stands apart from the cache, so its handle has no manager, yet its font, name
    // and scale can be read without null checks.
    Ptr<FontHandle> empty = AdoptRef(manager->GetEmptyFont());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetManager(), nullptr);
    EXPECT_FALSE(empty->GetFont()->HasGlyphs());
    EXPECT_STREQ(empty->GetName(), "");
    EXPECT_FLOAT_EQ(empty->GetScale(), 1.0f);
}

// Checks the sharing key one part at a time: the name, the style bits and the provider. The
// resources stay held in Ptr variables, so different pointers prove different resources.
TEST(ProviderFonts, AreSharedByNameStyleAndProvider) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    Ptr<CountingProvider> a = AdoptRef(new CountingProvider);
    Ptr<CountingProvider> b = AdoptRef(new CountingProvider);
    Ptr<FontResource> one = AdoptRef(CreateProviderFontResource("ProvSans", 0, a.Get(), lib->GetWeakLib()));
    ASSERT_NE(one, nullptr);
    Ptr<FontResource> same =
        AdoptRef(CreateProviderFontResource("ProvSans", 0x100, a.Get(), lib->GetWeakLib()));
    EXPECT_EQ(same.Get(), one.Get()); // only the style bits count
    // The second request was answered from the library, so the provider was called just once for
    // the two.
    EXPECT_EQ(a->calls, 1);
    Ptr<FontResource> bold =
        AdoptRef(CreateProviderFontResource("ProvSans", Font::kBold, a.Get(), lib->GetWeakLib()));
    EXPECT_NE(bold.Get(), one.Get());
    // Name and style equal those of the first resource, so the provider alone keeps the two apart.
    Ptr<FontResource> other = AdoptRef(CreateProviderFontResource("ProvSans", 0, b.Get(), lib->GetWeakLib()));
    EXPECT_NE(other.Get(), one.Get());
    Ptr<FontResource> cased = AdoptRef(CreateProviderFontResource("PROVSANS", 0, a.Get(), lib->GetWeakLib()));
    EXPECT_EQ(cased, nullptr); // names are compared byte for byte; the provider has no "PROVSANS"
    EXPECT_EQ(CreateProviderFontResource("Nothing", 0, a.Get(), lib->GetWeakLib()), nullptr);
    // A failed slot is not kept: asking again asks the provider again.
    const int calls = a->calls;
    EXPECT_EQ(CreateProviderFontResource("Nothing", 0, a.Get(), lib->GetWeakLib()), nullptr);
    // The count was taken after the first failure, so one more call shows that the miss was not
    // remembered.
    EXPECT_EQ(a->calls, calls + 1);
}
