// The font-name collector of the resource walk: font resources give their names once; other
// resources and nameless fonts add nothing.
#include <gtest/gtest.h>

#include "as2/object/FontNameCollector.h"
#include "kernel/ref/Ptr.h"
#include "rir/font/FontResource.h"
#include "support/fakes/FakeFont.h"

using namespace Rediduduv;

namespace {

// Reports an image type code, so that the collector meets a resource that is not a font.
class OtherResource : public RIr::Resource {
public:
    uint32_t GetResourceTypeCode() const override { return RIr::kResourceTypeImage | 1; }
};

// Wraps a fake font of the given name in a font resource; a null name makes the nameless font.
Ptr<RIr::FontResource> FontNamed(const char* name) {
    Ptr<Rediduduv::Test::FakeFont> font = MakePtr<Rediduduv::Test::FakeFont>(name);
    return MakePtr<RIr::FontResource>(font.Get(), static_cast<RIr::ResourceBinding*>(nullptr));
}

} // namespace

TEST(AS2FontNameCollector, CollectsEachFontNameOnce) {
    AS2::FontNameCollector collector;
    Ptr<RIr::FontResource> sans = FontNamed("Sans");
    // A second resource with an equal name, so a repeat has to be recognized by the text and not
    // by the pointer.
    Ptr<RIr::FontResource> sansAgain = FontNamed("Sans");
    Ptr<RIr::FontResource> serif = FontNamed("Serif");
    Ptr<RIr::FontResource> nameless = FontNamed(nullptr);
    Ptr<OtherResource> image = MakePtr<OtherResource>();
    // The label passed here differs from the font's name only in case; the last check shows that
    // the label is not what gets collected.
    collector.Visit(nullptr, sans.Get(), 1, "sans");
    collector.Visit(nullptr, image.Get(), 2, nullptr);
    collector.Visit(nullptr, sansAgain.Get(), 3, nullptr);
    collector.Visit(nullptr, nameless.Get(), 4, nullptr);
    collector.Visit(nullptr, serif.Get(), 5, nullptr);
    collector.Visit(nullptr, nullptr, 6, nullptr);
    // Six visits leave two names: the repeat, the image, the nameless font and the null resource
    // add nothing.
    EXPECT_EQ(collector.GetCount(), 2u);
    EXPECT_TRUE(collector.Contains("Sans"));
    EXPECT_TRUE(collector.Contains("Serif"));
    EXPECT_FALSE(collector.Contains("sans")); // names compare byte for byte
}
