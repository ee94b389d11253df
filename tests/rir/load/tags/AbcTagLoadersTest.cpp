// DoABC and SymbolClass loaded through the tag loop from movies the writer built: the blocks a
// frame keeps, their default names, class bindings, and the malformed forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rir/load/tags/AbcTagLoaders.h"
#include "support/LoadTestHarness.h"
#include "support/writer/MovieWriterControlTags.h"
#include "support/SavedTagLoaders.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// Builds small movies in memory, runs them through the tag loop and checks the code blocks and
// class names left in the movie data. Each test first makes an AbcTags, which installs the three
// loaders, and then a LoadHarness. Load runs a whole movie at once, while Begin followed by
// Execute leaves a gap in which a test can register characters. BlocksOfFrame reads a frame's
// blocks back for comparison.
constexpr uint16_t kSymbolClass = 76;
constexpr uint16_t kDoAbc = 82;
constexpr uint16_t kDoAbcOld = 72;

// As a member, saved is constructed before the constructor body runs, so before any loader is
// replaced.
struct AbcTags {
    SavedTagLoaders saved;
    AbcTags() {
        RIr::SetTagLoader(kSymbolClass, RIr::SymbolClassLoader);
        RIr::SetTagLoader(kDoAbc, RIr::LoadDoABC);
        RIr::SetTagLoader(kDoAbcOld, RIr::LoadDoABC1);
    }
};

MovieWriter DoAbcBody(uint32_t flags, const std::string& name, const std::vector<uint8_t>& abc) {
    MovieWriter body;
    // No length is written for the code, so a loader can take it only from what is left of the
    // tag.
    body.U32(flags).String(name).Bytes(abc);
    return body;
}

std::vector<RIr::AbcData*> BlocksOfFrame(LoadHarness& load, uint32_t frame) {
    std::vector<RIr::AbcData*> out;
    RIr::FrameTagList list = load.Content()->GetFrameTags(frame);
    for (uint32_t i = 0; i < list.count; ++i) {
        // Frame tags of other kinds are passed over. The pointers collected own nothing, so use
        // them while the harness is alive.
        if (auto* tag = dynamic_cast<RIr::AbcExecuteTag*>(list.tags[i]))
            out.push_back(tag->GetData());
    }
    return out;
}

} // namespace

TEST(AbcTags, BlocksKeepTheirBytesAndUnnamedOnesAreNumbered) {
    AbcTags installed;
    LoadHarness load;
    MovieWriter tags;
    tags.Tag(kDoAbc, DoAbcBody(1, "", {0x10, 0x00, 0x2E, 0x00}), true)
        .Tag(kDoAbc, DoAbcBody(0, "", {1, 2, 3}), true)
        .ShowFrame()
        .Tag(kDoAbc, DoAbcBody(7, "named", {}), true)
        .Tag(kDoAbc, DoAbcBody(0, "", {9}), true)
        .ShowFrame()
        .End();
    MovieHeaderOptions options;
    options.frameCount = 2;
    ASSERT_TRUE(load.Load(options, tags));

    std::vector<RIr::AbcData*> first = BlocksOfFrame(load, 0);
    std::vector<RIr::AbcData*> second = BlocksOfFrame(load, 1);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_STREQ(first[0]->GetName().ToCStr(), "");
    EXPECT_STREQ(first[1]->GetName().ToCStr(), "1");
    EXPECT_STREQ(second[0]->GetName().ToCStr(), "named");
    // The number is the block's zero-based place among all blocks of the movie, named ones and
    // earlier frames included: this is the fourth block, hence "3". The very first keeps an empty
    // name, not "0".
    EXPECT_STREQ(second[1]->GetName().ToCStr(), "3");

    EXPECT_EQ(first[0]->GetFlags(), 1u);
    // Has to be an ASSERT, since the next check reads four bytes from the pointer.
    ASSERT_EQ(first[0]->GetLength(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(first[0]->GetBytes(), first[0]->GetBytes() + 4),
              (std::vector<uint8_t>{0x10, 0x00, 0x2E, 0x00}));
    EXPECT_EQ(second[0]->GetLength(), 0u);
    EXPECT_EQ(second[0]->GetFlags(), 7u);
    EXPECT_STREQ(first[0]->GetFileURL().ToCStr(), load.Content()->GetURL().ToCStr());
}

TEST(AbcTags, TheOlderFormIsTheWholeBlockWithoutFlagsOrName) {
    AbcTags installed;
    LoadHarness load;
    MovieWriter tags;
    // The first bytes would read as flags and a name in the newer form: here they are code.
    tags.DoABC1({0x10, 0x00, 0x2E, 0x00, 0x41, 0x00})
        .Tag(kDoAbc, DoAbcBody(1, "", {5}), true)
        .DoABC1({7, 8})
        .ShowFrame()
        .End();
    ASSERT_TRUE(load.Load(MovieHeaderOptions(), tags));
    std::vector<RIr::AbcData*> blocks = BlocksOfFrame(load, 0);
    ASSERT_EQ(blocks.size(), 3u);
    // Taken as the newer form, these six bytes would give flags 0x002E0010, the name "A" and no
    // code at all.
    ASSERT_EQ(blocks[0]->GetLength(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(blocks[0]->GetBytes(), blocks[0]->GetBytes() + 6),
              (std::vector<uint8_t>{0x10, 0x00, 0x2E, 0x00, 0x41, 0x00}));
    EXPECT_EQ(blocks[0]->GetFlags(), 0u);
    EXPECT_STREQ(blocks[0]->GetName().ToCStr(), "");
    // Both forms share the numbering of unnamed blocks.
    EXPECT_STREQ(blocks[1]->GetName().ToCStr(), "1");
    EXPECT_EQ(blocks[1]->GetFlags(), 1u);
    EXPECT_STREQ(blocks[2]->GetName().ToCStr(), "2");
    EXPECT_EQ(blocks[2]->GetLength(), 2u);
}

TEST(AbcTags, ABlockLongerThanTheFileIsDroppedWhole) {
    AbcTags installed;
    LoadHarness load;
    MovieWriter body = DoAbcBody(0, "cut", {1, 2, 3, 4});
    MovieWriter tags;
    // Declares a megabyte; the file (whose header claims two) ends after four bytes of it.
    tags.TagWithDeclaredLength(kDoAbc, 1u << 20, body.GetBytes());
    MovieHeaderOptions options;
    options.declaredLength = 2u << 20;
    ASSERT_TRUE(load.Load(options, tags));
    EXPECT_TRUE(load.HasMessage("Can't read completely ABCData at offset"));
    EXPECT_TRUE(BlocksOfFrame(load, 0).empty());
}

TEST(AbcTags, SymbolClassBindsTheMainTimelineAndKnownCharacters) {
    AbcTags installed;
    LoadHarness load;
    MovieWriter symbols;
    // A count, then pairs of id and name. Id 0 is the main timeline and needs no registered
    // character; 5 is registered below and 99 is not.
    symbols.U16(3).U16(0).String("Main").U16(5).String("pkg.Ball").U16(99).String("Missing");
    MovieWriter empty;
    // A count of zero is valid, and this second tag must leave the first one's bindings alone.
    empty.U16(0);
    MovieWriter tags;
    tags.Tag(kSymbolClass, symbols).Tag(kSymbolClass, empty).ShowFrame().End();
    MovieHeaderOptions options;
    ASSERT_TRUE(load.Begin(BuildMovieFile(options, tags)));
    // The handle for 5 must exist before the tags are read, so the load is split into Begin and
    // Execute.
    load.Content()->AddNewResourceHandle(5);
    load.process->Execute();

    String name;
    ASSERT_TRUE(load.Content()->GetExportName(0, &name));
    EXPECT_STREQ(name.ToCStr(), "Main");
    ASSERT_TRUE(load.Content()->GetExportName(5, &name));
    EXPECT_STREQ(name.ToCStr(), "pkg.Ball");
    RIr::ResourceHandle handle;
    EXPECT_TRUE(load.Content()->GetExportedResourceHandle("pkg.Ball", &handle));
    EXPECT_FALSE(load.Content()->GetExportName(99, &name));
    EXPECT_TRUE(load.HasMessage("SymbolClassLoader can't find Resource with id = 99, name = 'Missing'"));
}

TEST(AbcTags, SymbolClassCountBeyondItsTagIsLogged) {
    AbcTags installed;
    LoadHarness load;
    MovieWriter symbols;
    // The one entry that is present still gets bound, although the count is refused as too large.
    symbols.U16(500).U16(0).String("Main");
    MovieWriter tags;
    tags.Tag(kSymbolClass, symbols).ShowFrame().End();
    MovieHeaderOptions options;
    ASSERT_TRUE(load.Load(options, tags));
    String name;
    EXPECT_TRUE(load.Content()->GetExportName(0, &name));
    EXPECT_TRUE(load.HasMessage("SymbolClass declares 500 entries"));
}
