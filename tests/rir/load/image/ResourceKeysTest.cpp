// The keys of images and sounds kept in files of their own: hashes worked from their fields,
// equality by owner, services and case-sensitive name, and the format code kept out of both.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"
#include "render/resource/ResourceKey.h"
#include "rir/load/image/ImageFileInfo.h"
#include "rir/load/image/ImageFileKey.h"
#include "rir/load/tags/sound/SoundFileKey.h"
#include "text/state/State.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// The text hash worked byte by byte: from the last byte to the first, h = h * 33 ^ byte.
uint64_t NameHash(const char* name) {
    uint64_t h = 5381;
    for (size_t i = std::strlen(name); i > 0; --i)
        h = (h * 33) ^ uint8_t(name[i - 1]);
    return h;
}

uint64_t Bits(const void* p) {
    return uint64_t(reinterpret_cast<uintptr_t>(p));
}

Ptr<ImageFileInfo> ImageInfo(const char* name, int32_t formatCode) {
    Ptr<ImageFileInfo> info = AdoptRef(new ImageFileInfo);
    info->fileName = String(name);
    info->formatCode = formatCode;
    return info;
}

Ptr<SoundFileInfo> SoundFileRecord(const char* name, int32_t formatCode) {
    Ptr<SoundFileInfo> info = AdoptRef(new SoundFileInfo);
    info->fileName = String(name);
    info->formatCode = formatCode;
    return info;
}

} // namespace

TEST(ResourceFileKeys, ImageKeysHashTheirFieldsAndCompareNamesWithCase) {
    Ptr<State> opener = AdoptRef(new State(kStateFileOpener));
    Ptr<State> otherOpener = AdoptRef(new State(kStateFileOpener));
    Ptr<State> creator = AdoptRef(new State(kStateImageCreator));
    Heap* heap = GetGlobalHeap();
    ResourceKey base =
        ImageFileKey::Create(ImageInfo("http://x/a.png", 11).Get(), opener.Get(), creator.Get(), heap);
    ASSERT_FALSE(base.IsEmpty());
    uint64_t services = Bits(opener.Get()) ^ Bits(creator.Get()) ^ Bits(heap);
    EXPECT_EQ(base.GetHashCode(), NameHash("http://x/a.png") ^ (services >> 7) ^ services);

    struct Case {
        const char* what;
        const char* name;
        int32_t formatCode;
        State* opener;
        bool equal;
    } cases[] = {
        {"same URL, opener, creator and heap", "http://x/a.png", 11, opener.Get(), true},
        // The format code is not compared, so it must not part the hashes either.
        {"another format code", "http://x/a.png", 7, opener.Get(), true},
        {"another opener", "http://x/a.png", 11, otherOpener.Get(), false},
        {"another letter case", "http://x/A.png", 11, opener.Get(), false},
        {"a longer name", "http://x/a.png2", 11, opener.Get(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResourceKey other =
            ImageFileKey::Create(ImageInfo(c.name, c.formatCode).Get(), c.opener, creator.Get(), heap);
        EXPECT_EQ(base.Equals(other), c.equal);
        EXPECT_EQ(other.Equals(base), c.equal);
        if (c.equal) {
            EXPECT_EQ(base.GetHashCode(), other.GetHashCode());
        }
    }

    // Null services enter as 0: only the name is left in the hash.
    ResourceKey bare = ImageFileKey::Create(ImageInfo("b.png", 3).Get(), nullptr, nullptr, nullptr);
    ResourceKey bareAgain = ImageFileKey::Create(ImageInfo("b.png", 4).Get(), nullptr, nullptr, nullptr);
    ASSERT_FALSE(bare.IsEmpty());
    EXPECT_EQ(bare.GetHashCode(), NameHash("b.png"));
    EXPECT_TRUE(bare.Equals(bareAgain));
    EXPECT_FALSE(bare.Equals(base));
    EXPECT_STREQ(bare.GetFileName(), "b.png");
}

TEST(ResourceFileKeys, SoundKeysHashTheirOpenerAndNeverMatchImageKeys) {
    Ptr<State> opener = AdoptRef(new State(kStateFileOpener));
    ResourceKey sound = SoundFileKey::Create(SoundFileRecord("s.mp3", 1).Get(), opener.Get());
    ASSERT_FALSE(sound.IsEmpty());
    EXPECT_EQ(sound.GetKeyType(), kResourceKeyFile);
    EXPECT_EQ(sound.GetHashCode(), NameHash("s.mp3") ^ (Bits(opener.Get()) >> 7) ^ Bits(opener.Get()));
    ResourceKey otherFormat = SoundFileKey::Create(SoundFileRecord("s.mp3", 5).Get(), opener.Get());
    EXPECT_TRUE(sound.Equals(otherFormat));
    EXPECT_EQ(sound.GetHashCode(), otherFormat.GetHashCode());
    EXPECT_FALSE(sound.Equals(SoundFileKey::Create(SoundFileRecord("S.mp3", 1).Get(), opener.Get())));
    EXPECT_FALSE(sound.Equals(SoundFileKey::Create(SoundFileRecord("s.mp3", 1).Get(), nullptr)));
    ResourceKey bare = SoundFileKey::Create(SoundFileRecord("s.mp3", 1).Get(), nullptr);
    EXPECT_EQ(bare.GetHashCode(), NameHash("s.mp3"));

    // An image key over the same name and opener: the owners differ, so never equal.
    ResourceKey image = ImageFileKey::Create(ImageInfo("s.mp3", 1).Get(), opener.Get(), nullptr, nullptr);
    EXPECT_FALSE(image.Equals(sound));
    EXPECT_FALSE(sound.Equals(image));
    ResourceKey bareImage = ImageFileKey::Create(ImageInfo("s.mp3", 1).Get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(bareImage.GetHashCode(), bare.GetHashCode()); // same fields, same hash...
    EXPECT_FALSE(bareImage.Equals(bare));                   // ...and still different keys
}
