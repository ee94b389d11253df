// Font library: registration of sources, the lists of font names and font objects over all
// of them, and the font library file name from the state set.
#include <gtest/gtest.h>

#include "kernel/ref/Ptr.h"
#include "rir/font/FontLib.h"
#include "rir/font/FontLibBindingState.h"
#include "rir/state/StateSetImpl.h"
#include "support/fakes/FakeFont.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::FakeFont;
using Rediduduv::Test::FakeFontSource;

// Two sources share the name "Arial", a third font differs from it only in case and a fourth has
// no name, so the name set and the font set must come out with different sizes.
TEST(FontLib, TwoMoviesWithAFontOfTheSameNameGiveOneNameAndTwoFonts) {
    Ptr<FontLib> lib = AdoptRef(new FontLib);
    Ptr<FakeFontSource> first = AdoptRef(new FakeFontSource);
    Ptr<FakeFontSource> second = AdoptRef(new FakeFontSource);
    Ptr<FakeFont> arialA = AdoptRef(new FakeFont("Arial"));
    Ptr<FakeFont> arialB = AdoptRef(new FakeFont("Arial", kFontBold));
    Ptr<FakeFont> lowerArial = AdoptRef(new FakeFont("arial"));
    // A font without a name adds nothing to the name set but still counts as a font object, which
    // is why the sizes below are 2 and 4.
    Ptr<FakeFont> nameless = AdoptRef(new FakeFont(nullptr));
    first->AddFont(arialA);
    first->AddFont(nameless);
    second->AddFont(arialB);
    second->AddFont(lowerArial);
    EXPECT_TRUE(lib->AddFontsFrom(first));
    EXPECT_TRUE(lib->AddFontsFrom(second));
    // Offering a source a second time, or a null one, is refused and leaves the count at 2.
    EXPECT_FALSE(lib->AddFontsFrom(first));
    EXPECT_FALSE(lib->AddFontsFrom(nullptr));
    EXPECT_EQ(lib->GetSourceCount(), 2u);

    FontLibNameSet names;
    lib->CollectFontNames(&names);
    // By now both sources have been bound once, including the first, which was offered twice.
    EXPECT_EQ(first->bindCount, 1);
    EXPECT_EQ(second->bindCount, 1);
    EXPECT_EQ(names.GetSize(), 2u); // names compare byte for byte
    const String* value = names.Get(String("Arial"));
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->ToCStr(), "Arial");
    EXPECT_NE(names.Get(String("arial")), nullptr);

    FontLibFontSet fonts;
    lib->CollectFonts(&fonts);
    // The set goes by font object: arialA, nameless, arialB and lowerArial make 4, though two of
    // them share a name.
    EXPECT_EQ(fonts.GetSize(), 4u);
    EXPECT_TRUE(fonts.Contains(static_cast<const Font*>(arialA.Get())));
    EXPECT_TRUE(fonts.Contains(static_cast<const Font*>(arialB.Get())));
    EXPECT_EQ(arialA->GetRefCount(), 3); // the test, the source, the set

    // Collecting again replaces entries for the same fonts without adding references.
    lib->CollectFonts(&fonts);
    EXPECT_EQ(fonts.GetSize(), 4u);
    EXPECT_EQ(arialA->GetRefCount(), 3);

    EXPECT_TRUE(lib->RemoveFontsFrom(second));
    EXPECT_FALSE(lib->RemoveFontsFrom(second));
    FontLibNameSet remaining;
    lib->CollectFontNames(&remaining);
    // The first source is left with arialA and nameless, so "Arial" is the one name.
    EXPECT_EQ(remaining.GetSize(), 1u);
}

TEST(FontLib, TheFontLibNameComesFromTheBindingState) {
    Ptr<StateSetImpl> loader = AdoptRef(new StateSetImpl);
    // The second set is built over the first, and the binding state goes into the first after
    // that. Asking the second for the name must therefore look through to the other set at the
    // time of the call.
    Ptr<StateSetImpl> movie = AdoptRef(new StateSetImpl(loader));
    EXPECT_TRUE(FontLib::GetFontLibName(movie).IsEmpty());
    EXPECT_TRUE(FontLib::GetFontLibName(nullptr).IsEmpty());
    Ptr<FontLibBindingState> binding = AdoptRef(new FontLibBindingState("gamefonts.swf"));
    loader->SetState(kStateFontBinding, binding);
    EXPECT_STREQ(FontLib::GetFontLibName(movie).ToCStr(), "gamefonts.swf");
}
