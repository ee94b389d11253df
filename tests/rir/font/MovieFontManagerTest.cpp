// The movie core's font managers: one per loaded-definition entry, found by definition, searching
// the fonts script registered, and letting go of handles when fonts or definitions go away.
#include <gtest/gtest.h>

#include "rir/font/FontManager.h"
#include "rir/movie/MovieImpl.h"
#include "support/fakes/FakeFont.h"
#include "support/fakes/FakeMovieDef.h"
#include "support/fakes/FakeMovieRoot.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

TEST(MovieFontManagers, EachLoadedDefinitionHasOneThatSearchesRegisteredFonts) {
    Ptr<FakeMovieDef> main = MakePtr<FakeMovieDef>();
    Ptr<FakeMovieDef> other = MakePtr<FakeMovieDef>();
    Ptr<MovieImpl> movie = MakeFakeRootMovie(main);
    LoadedDefEntry* mainEntry = movie->AddLoadedMovieDef(main, 0);
    ASSERT_NE(mainEntry, nullptr);
    ASSERT_NE(mainEntry->fontManager, nullptr);
    EXPECT_EQ(movie->AddLoadedMovieDef(main, 0), mainEntry); // the same entry, the same manager
    LoadedDefEntry* otherEntry = movie->AddLoadedMovieDef(other, 0);
    EXPECT_NE(otherEntry->fontManager, mainEntry->fontManager);
    EXPECT_EQ(movie->FindFontManager(main), mainEntry->fontManager);
    EXPECT_EQ(movie->FindFontManager(nullptr), otherEntry->fontManager); // the newest

    Ptr<FakeFont> arial = MakePtr<FakeFont>("Arial", 0);
    ASSERT_TRUE(movie->RegisterFont(main, arial));
    FontManager* manager = mainEntry->fontManager;
    Ptr<FontHandle> handle = AdoptRef(manager->FindFont("ARIAL", 0, false, nullptr));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->GetFont(), arial.Get());
    EXPECT_EQ(handle->GetOwner(), main.Get());
    EXPECT_EQ(handle->GetManager(), manager);
    Ptr<FontHandle> viaOther = AdoptRef(otherEntry->fontManager->FindFont("Arial", 0, false, nullptr));
    ASSERT_NE(viaOther, nullptr);

    // Unregistering the definition's fonts drops the handles every manager made from them.
    movie->UnregisterFonts(main);
    EXPECT_EQ(handle->GetManager(), nullptr);
    EXPECT_EQ(viaOther->GetManager(), nullptr);
    EXPECT_EQ(manager->FindFont("Arial", 0, false, nullptr), nullptr);

    // Releasing an entry releases its manager, whose handles then point nowhere.
    ASSERT_TRUE(movie->RegisterFont(other, arial));
    Ptr<FontHandle> last = AdoptRef(otherEntry->fontManager->FindFont("Arial", 0, false, nullptr));
    ASSERT_NE(last, nullptr);
    movie->ReleaseLoadedMovieDef(otherEntry);
    EXPECT_EQ(last->GetManager(), nullptr);
    EXPECT_EQ(movie->FindFontManager(other), nullptr);
    movie->ReleaseLoadedMovieDef(mainEntry);
    movie->ReleaseLoadedMovieDef(mainEntry);
}
