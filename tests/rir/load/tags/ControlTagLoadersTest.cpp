// The control tags, each loaded through the tag loop from a movie the writer built: what it
// leaves in the movie data, and what its malformed forms log.
#include <gtest/gtest.h>

#include <string>

#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/sprite/CharacterDef.h"
#include "rir/load/tags/place/SetBackgroundColor.h"
#include "support/LoadTestHarness.h"
#include "support/writer/MovieWriterControlTags.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using RIr::MovieLoadData;

namespace {

// Runs control tags through the tag loop and checks what they store in the movie data as well as
// the wording of what they log. Tests write the tags to a MovieWriter and call Load. Where tags
// refer to characters, a test calls Begin, adds the resources by hand and then runs Execute,
// because ids are looked up as each tag is read. Frames sets the header's frame count, which also
// bounds the scene offsets. The malformed cases check that the load still reaches its end and that
// bad counts do not flood the log.
MovieHeaderOptions Frames(uint16_t count) {
    MovieHeaderOptions options;
    options.frameCount = count;
    return options;
}

// A sprite- or button-like definition that takes a scale-9 grid.
class GridDef : public RIr::CharacterDef, public RIr::Scale9GridTarget {
public:
    // The type code is chosen for each object, so one class can act as a sprite, a button or a
    // shape.
    explicit GridDef(uint32_t typeCode) : typeCode_(typeCode) {}
    uint32_t GetResourceTypeCode() const override { return typeCode_; }
    // Stays a sprite for button and shape objects too, so in the scaling grid test only the
    // resource type code can tell them apart.
    int32_t GetCharacterType() const override { return kCharacterSprite; }
    void SetScale9Grid(const Render::RectF& rect) override {
        grid = rect;
        // Counting the calls shows that a bad grid was refused, which comparing the rectangle
        // alone might miss.
        ++setCount;
    }
    Render::RectF grid;
    int setCount = 0;

private:
    uint32_t typeCode_;
};

// The smallest complete character definition. It is used as the empty button and as an ordinary
// resource to export.
class BlankDef : public RIr::CharacterDef {
public:
    uint32_t GetResourceTypeCode() const override { return RIr::kResourceTypeButtonDef; }
    int32_t GetCharacterType() const override { return kCharacterButton; }
};

// Registers the empty button definition for the duration of a test.
struct EmptyButtonCreator {
    EmptyButtonCreator() {
        RIr::MovieDataDef::SetEmptyDefCreator(
            RIr::MovieDataDef::kEmptyButtonId,
            [](Heap* heap) -> RIr::CharacterDef* { return new (heap) BlankDef; });
    }
    // The creator is static and shared by all tests, so it is taken out again. It is set to null,
    // not to whatever was there before, so these objects must not be nested.
    ~EmptyButtonCreator() {
        RIr::MovieDataDef::SetEmptyDefCreator(RIr::MovieDataDef::kEmptyButtonId, nullptr);
    }
};

} // namespace

TEST(ControlTags, FrameLabelNamesTheFrameBeingLoaded) {
    TestSpriteLoader sprites;
    LoadHarness load;
    MovieWriter spriteBody;
    // The label comes after the sprite's first frame. If it reached the main movie, the lookup of
    // "inSprite" below would find it.
    spriteBody.ShowFrame().FrameLabel("inSprite").ShowFrame().End();
    MovieWriter tags;
    tags.FrameLabel("start")
        .ShowFrame()
        .DefineSprite(3, 2, spriteBody)
        .FrameLabel("end", true)
        .ShowFrame()
        .End();
    ASSERT_TRUE(load.Load(Frames(2), tags));
    // Starts at a number no label has, so a lookup that reports success without storing a frame is
    // noticed.
    uint32_t frame = 9;
    EXPECT_TRUE(load.Content()->FindLabeledFrame("start", &frame, false));
    EXPECT_EQ(frame, 0u);
    EXPECT_TRUE(load.Content()->FindLabeledFrame("end", &frame, false));
    EXPECT_EQ(frame, 1u);
    EXPECT_FALSE(load.Content()->FindLabeledFrame("inSprite", &frame, false));
    ASSERT_EQ(sprites.sprites.size(), 1u);
    EXPECT_EQ(sprites.sprites[0].labels, std::vector<std::string>{"inSprite"});
}

TEST(ControlTags, ExportAssetsExportsKnownIdsOnly) {
    LoadHarness load;
    MovieWriter tags;
    tags.ExportAssets({{5, "Known"}, {6, "Unknown"}, {7, "AlsoKnown"}}).ShowFrame().End();
    ASSERT_TRUE(load.Begin(BuildMovieFile(Frames(1), tags)));
    // Three states of an id: 5 has a resource, 7 only a handle still to be bound, and 6 nothing at
    // all. The first two can be exported.
    auto five = MakePtr<BlankDef>();
    load.Content()->AddResource(5, five.Get());
    load.Content()->AddNewResourceHandle(7);
    load.process->Execute();

    EXPECT_TRUE(load.HasMessage("Don't know how to export Resource 'Unknown'", kLogTypeError));
    RIr::ResourceHandle handle;
    // The lookup ignores case: the tag exported "Known".
    ASSERT_TRUE(load.Content()->GetExportedResourceHandle("known", &handle));
    EXPECT_EQ(handle.GetResourcePtr(), five.Get());
    ASSERT_TRUE(load.Content()->GetExportedResourceHandle("AlsoKnown", &handle));
    EXPECT_TRUE(handle.IsIndexed());
    EXPECT_FALSE(load.Content()->GetExportedResourceHandle("Unknown", &handle));
}

TEST(ControlTags, ImportAssetsRecordsSymbolsForBinding) {
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "ImportAssets2" : "ImportAssets");
        LoadHarness load;
        MovieWriter tags;
        // The frame shown first makes the imports belong to frame 1, so a wrong count against
        // frame 0 would be seen.
        tags.ShowFrame();
        if (second)
            tags.ImportAssets2("lib.swf", {{3, "Button"}, {4, "Font"}});
        else
            tags.ImportAssets("lib.swf", {{3, "Button"}, {4, "Font"}});
        tags.ImportAssets("other.swf", {{9, "Clip"}}).ShowFrame().End();
        ASSERT_TRUE(load.Load(Frames(2), tags));

        MovieLoadData* content = load.Content();
        RIr::ImportRecord* first = content->GetFirstImport();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->url, "lib.swf");
        EXPECT_EQ(first->frame, 1u);
        EXPECT_EQ(first->importIndex, 0);
        ASSERT_EQ(first->symbols.GetSize(), 2u);
        EXPECT_EQ(first->symbols[1].name, "Font");
        EXPECT_EQ(first->symbols[1].characterId, 4);
        // Bind indices run on through the whole movie: the first import's two symbols take 0 and
        // 1, and the second import's symbol takes 2.
        EXPECT_EQ(first->symbols[1].bindIndex, 1);
        ASSERT_NE(first->next, nullptr);
        EXPECT_EQ(first->next->importIndex, 1);
        EXPECT_EQ(first->next->symbols[0].bindIndex, 2);

        RIr::ResourceHandle handle;
        // An imported character is reachable by id at once, but through an indexed handle that
        // stays without a resource until binding.
        ASSERT_TRUE(content->GetResourceHandle(9, &handle));
        EXPECT_TRUE(handle.IsIndexed());
        EXPECT_EQ(handle.GetBindIndex(), 2u);

        // The frame's bind record names both imports; its binding records carry their indices.
        RIr::FrameBindData* frame1 = content->GetFirstFrameBindData()->next;
        ASSERT_NE(frame1, nullptr);
        EXPECT_EQ(frame1->importCount, 2u);
        EXPECT_EQ(frame1->firstImport, first);
        EXPECT_EQ(content->GetFirstFrameBindData()->importCount, 0u);
        RIr::FrameTagList initActions;
        // Each import leaves a tag among the frame's init actions, so two are expected and the
        // second carries import index 1.
        ASSERT_TRUE(content->GetInitActionTags(&initActions, 1));
        ASSERT_EQ(initActions.count, 2u);
        auto* importTag = dynamic_cast<RIr::ImportFrameTag*>(initActions.tags[1]);
        ASSERT_NE(importTag, nullptr);
        EXPECT_EQ(importTag->GetImportIndex(), 1);
        EXPECT_EQ(content->GetStoredInitActionCount(), 2u);
    }
}

TEST(ControlTags, SceneAndFrameLabelDataSplitsTheMovie) {
    LoadHarness load;
    MovieWriter tags;
    tags.DefineSceneAndFrameLabelData({{0, "intro"}, {10, "game"}, {25, "outro"}},
                                      {{2, "a"}, {12, "b"}, {30, "c"}});
    // Only the first tag of this kind counts; a second one must not replace its scenes.
    tags.DefineSceneAndFrameLabelData({{0, "ignored"}}, {}).ShowFrame().End();
    ASSERT_TRUE(load.Load(Frames(40), tags));
    uint32_t count = 0;
    RIr::SceneRecord* scenes = load.Content()->GetScenes(&count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(scenes[0].name, "intro");
    // A scene lasts until the next one's offset, and the last until the header's frame count: 10 -
    // 0, 25 - 10 and 40 - 25. The single ShowFrame in the movie plays no part.
    const uint32_t expected[] = {10, 15, 15};
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(scenes[i].frameCount, expected[i]) << i;
    ASSERT_EQ(scenes[1].labels.GetSize(), 1u);
    EXPECT_EQ(scenes[1].labels[0].name, "b");
    // Frame 12 lies in the scene that covers 10 to 24. The label keeps its number within the
    // movie, not 2, its place within the scene.
    EXPECT_EQ(scenes[1].labels[0].frame, 12u);
    EXPECT_EQ(scenes[2].labels[0].name, "c");
}

TEST(ControlTags, MalformedSceneDataIsRefused) {
    MovieWriter zeroScenes;
    zeroScenes.DefineSceneAndFrameLabelData({}, {{1, "a"}});
    MovieWriter descending;
    descending.DefineSceneAndFrameLabelData({{0, "a"}, {10, "b"}, {5, "c"}}, {});
    MovieWriter pastTheEnd;
    pastTheEnd.DefineSceneAndFrameLabelData({{0, "a"}, {50, "b"}}, {});
    MovieWriter hugeCount;
    hugeCount.Tag(86, MovieWriter().EncodedU32(0x0FFFFFFF).EncodedU32(0).String("a"));
    MovieWriter hugeLabels;
    // The scene ahead of the bad label count is complete, so it is kept: the only case that ends
    // with one scene.
    hugeLabels.Tag(86, MovieWriter().EncodedU32(1).EncodedU32(0).String("a").EncodedU32(0xFFFFFFFF));
    struct Case {
        const char* name;
        MovieWriter tags;
        const char* message;
        uint32_t scenes;
    };
    const Case cases[] = {
        {"zero scenes", zeroScenes, "declares no scene", 0},
        {"descending offsets", descending, "before the scene ahead of it", 0},
        {"offset past the frames", pastTheEnd, "past the 20 frames", 0},
        {"scene count beyond the tag", hugeCount, "more than its tag holds", 0},
        {"label count beyond the tag", hugeLabels, "labels, more than its tag holds", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadHarness load;
        // The cases are const, and ShowFrame and End change the writer, so they go into a copy.
        MovieWriter tags = c.tags;
        tags.ShowFrame().End();
        ASSERT_TRUE(load.Load(Frames(20), tags));
        EXPECT_TRUE(load.HasMessage(c.message, kLogTypeError));
        EXPECT_EQ(load.Content()->GetSceneCount(), c.scenes);
        // Refusing the scene data must not stop the load; the frame after it is still reached.
        EXPECT_EQ(load.Content()->GetLoadedFrames(), 1u);
    }
}

TEST(ControlTags, MetadataIsKeptWholeAndBoundedByTheData) {
    std::string xml(300, 'x');
    // A different last character shows that the text was not cut short by one.
    xml[299] = 'y';
    LoadHarness load;
    MovieWriter tags;
    tags.Metadata(xml).ShowFrame().End();
    ASSERT_TRUE(load.Load(Frames(1), tags));
    uint32_t length = 0;
    const uint8_t* bytes = load.Content()->GetMetadata(&length);
    ASSERT_EQ(length, 301u); // the writer ends the text with its NUL
    EXPECT_EQ(bytes[299], 'y');

    // A metadata tag claiming far more than the file holds keeps only what is there.
    LoadHarness truncated;
    MovieWriter bad;
    bad.TagWithDeclaredLength(77, 100000000u, std::vector<uint8_t>(40, 'm'));
    MovieHeaderOptions options = Frames(1);
    // The header must claim more than the tag does, so that the 100000000 bytes declared are not
    // already ruled out by the file length.
    options.declaredLength = 200000000u;
    ASSERT_TRUE(truncated.Load(BuildMovieFile(options, bad)));
    truncated.Content()->GetMetadata(&length);
    // An upper bound only: the test asks that nothing beyond the data present is counted.
    EXPECT_LE(length, 41u);
    // The movie breaks off without an End tag, and the load must still finish.
    EXPECT_GE(truncated.Content()->GetLoadState(), MovieLoadData::kLoadDone);
}

// A compressed movie whose Metadata tag inflates to more than is kept: the tag is skipped, not
// read; one within the limit is kept whole.
TEST(ControlTags, MetadataPastTheLimitIsSkipped) {
    // 17 << 20 is 17825792 bytes, past the limit of 16777216, and 1 << 20 is 1048576, well within
    // it. The kept text measures one byte more because of its closing NUL.
    struct Case {
        size_t size;
        bool kept;
    } cases[] = {{size_t(17) << 20, false}, {size_t(1) << 20, true}};
    for (const Case& c : cases) {
        LoadHarness load;
        // The Ptr is a temporary that ends with this statement, so the harness has to hold a
        // reference of its own.
        load.AddState(AdoptRef(new RIr::ZlibSupport).Get());
        MovieWriter tags;
        tags.Metadata(std::string(c.size, 'm')).ShowFrame().End();
        MovieHeaderOptions options = Frames(1);
        // Compression keeps the file small while the inflated tag passes the limit, so the limit
        // has to apply to the inflated length.
        options.signature = MovieSignature::CWS;
        ASSERT_TRUE(load.Load(BuildMovieFile(options, tags)));
        uint32_t length = 0;
        load.Content()->GetMetadata(&length);
        EXPECT_EQ(length, c.kept ? uint32_t(c.size + 1) : 0u) << c.size;
        EXPECT_EQ(
            load.HasMessage("is longer than the 16777216 bytes kept; the tag is skipped", kLogTypeError),
            !c.kept)
            << c.size;
        EXPECT_EQ(load.Content()->GetLoadedFrames(), 1u);
    }
}

TEST(ControlTags, FileAttributesSetTheMovieFlags) {
    LoadHarness load;
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3 | kFileAttributeUseNetwork).ShowFrame().End();
    MovieHeaderOptions options = Frames(1);
    options.version = 8; // no header peek: the loader sets them
    ASSERT_TRUE(load.Load(BuildMovieFile(options, tags)));
    EXPECT_EQ(load.Content()->GetFileAttributes(), kFileAttributeAS3 | kFileAttributeUseNetwork);
}

TEST(ControlTags, TagsKeptForNothingAreReadAndSkipped) {
    LoadHarness load;
    MovieWriter tags;
    const uint8_t id[16] = {1, 2, 3};
    WriteSetTabIndex(tags, 4, 2);
    WriteDebugId(tags, id);
    tags.Tag(24, std::vector<uint8_t>{1, 2, 3})
        .Tag(200, std::vector<uint8_t>(10, 0))
        .Tag(1001, std::vector<uint8_t>{});
    tags.ExporterInfo(ExporterInfoRecord{}).SetBackgroundColor(9, 8, 7).ShowFrame().End();
    ASSERT_TRUE(load.Load(Frames(1), tags));
    EXPECT_EQ(load.CountType(kLogTypeError) + load.CountType(kLogTypeWarning), 0u);
    // The background colour is the only one of these tags that leaves a record in the frame.
    EXPECT_EQ(load.Content()->GetFrameTags(0).count, 1u);
    // Skipped tags are counted too: seven tags, then ShowFrame and End.
    EXPECT_EQ(load.Content()->GetTagsRead(), 9u);
}

TEST(ControlTags, SetBackgroundColorAddsAFrameRecord) {
    LoadHarness load;
    MovieWriter tags;
    tags.ShowFrame().SetBackgroundColor(0x12, 0x34, 0x56).ShowFrame().End();
    ASSERT_TRUE(load.Load(Frames(2), tags));
    RIr::FrameTagList list = load.Content()->GetFrameTags(1);
    ASSERT_EQ(list.count, 1u);
    auto* record = dynamic_cast<RIr::SetBackgroundColor*>(list.tags[0]);
    ASSERT_NE(record, nullptr);
    // The tag holds only red, green and blue; the loader adds the full alpha.
    EXPECT_EQ(record->GetColor().ToARGB(), 0xFF123456u);
}

TEST(ControlTags, DefineBinaryDataIsReportedAndShowsNothing) {
    // The loader needs an empty definition to file under the id, and without this one there would
    // be no creator for it.
    EmptyButtonCreator creator;
    TestSpriteLoader sprites;
    LoadHarness load;
    MovieWriter spriteBody;
    // The same tag inside a sprite is reported as well, but its id does not get into the movie's
    // own table.
    spriteBody.DefineBinaryData(21, {1, 2}).ShowFrame().End();
    MovieWriter tags;
    tags.DefineBinaryData(20, {1, 2, 3, 4}).DefineSprite(30, 1, spriteBody).ShowFrame().End();
    ASSERT_TRUE(load.Load(Frames(1), tags));
    EXPECT_EQ(load.CountMessages(
                  "DefineBinaryData (tag 87): binary data 20 of 4 bytes embedded in the movie; this host leaves "
                  "it unread.",
                  kLogTypeWarning),
              1u);
    EXPECT_EQ(load.CountMessages(
                  "DefineBinaryData (tag 87): binary data 21 of 2 bytes embedded in the movie; this host leaves "
                  "it unread.",
                  kLogTypeWarning),
              1u);
    RIr::ResourceHandle handle;
    ASSERT_TRUE(load.Content()->GetResourceHandle(20, &handle));
    ASSERT_NE(handle.GetResourcePtr(), nullptr);
    // The empty definition is given the tag's id, so it can be found and identified like any other
    // character.
    EXPECT_EQ(static_cast<RIr::CharacterDef*>(handle.GetResourcePtr())->GetId(), 20);
    EXPECT_FALSE(load.Content()->GetResourceHandle(21, &handle));
}

TEST(ControlTags, ScalingGridGoesToSpritesAndButtons) {
    LoadHarness load;
    MovieWriter tags;
    // The edges are given as left, right, top, bottom in twips. The grid keeps them unscaled, so
    // y2 is 400 and not 20.
    WriteDefineScalingGrid(tags, 1, 20, 200, 40, 400);
    WriteDefineScalingGrid(tags, 2, 20, 200, 40, 400);
    WriteDefineScalingGrid(tags, 3, 20, 200, 40, 400);
    WriteDefineScalingGrid(tags, 1, 100, 100, 0, 50); // zero width
    WriteDefineScalingGrid(tags, 1, 0, 50, 60, 20);   // negative height
    WriteDefineScalingGrid(tags, 99, 0, 50, 0, 50);   // unknown id
    tags.ShowFrame().End();
    ASSERT_TRUE(load.Begin(BuildMovieFile(Frames(1), tags)));
    auto sprite = MakePtr<GridDef>(RIr::kResourceTypeSpriteDef);
    // A low bit set in the code must not stop the definition from being taken as a button.
    auto button = MakePtr<GridDef>(RIr::kResourceTypeButtonDef | 0x01);
    auto shape = MakePtr<GridDef>(RIr::kResourceTypeShapeDef);
    load.Content()->AddResource(1, sprite.Get());
    load.Content()->AddResource(2, button.Get());
    load.Content()->AddResource(3, shape.Get());
    load.process->Execute();

    // Still one call after two bad grids for the same id: they were refused and the good one
    // stayed in place.
    EXPECT_EQ(sprite->setCount, 1);
    EXPECT_EQ(sprite->grid.x1, 20.0f);
    EXPECT_EQ(sprite->grid.y2, 400.0f);
    EXPECT_EQ(button->setCount, 1);
    EXPECT_EQ(shape->setCount, 0);
    EXPECT_TRUE(load.HasMessage("Scale9Grid for resource=1 has negative width 0.0", kLogTypeWarning));
    // The message speaks in pixels: (20 - 60) / 20 = -2.0. A size of exactly zero is reported as
    // negative too.
    EXPECT_TRUE(load.HasMessage("Scale9Grid for resource=1 has negative height -2.0", kLogTypeWarning));
}

TEST(ControlTags, ActionTagsOfTheSecondGenerationAreSkipped) {
    struct Case {
        uint32_t attributes;
        const char* doAction;
        const char* doInitAction;
    };
    const Case cases[] = {
        {kFileAttributeAS3, "RIr_DoActionLoader - DoAction tag shouldn't appear in AS3 swf. Tag is skipped.",
         "RIr_DoInitActionLoader - DoInitAction tag shouldn't appear in AS3 swf. Tag is skipped."},
        {0, "RIr_DoActionLoader - AS2 support is not installed. Tag is skipped.",
         "RIr_DoInitActionLoader - AS2 support is not installed. Tag is skipped."},
    };
    for (const Case& c : cases) {
        LoadHarness load;
        MovieWriter tags;
        // Has to come first, as the attributes decide which of the two messages the later tags
        // give. Either way the tags are skipped.
        tags.FileAttributes(c.attributes);
        WriteDoAction(tags, {0x07, 0x00});
        WriteDoInitAction(tags, 3, {0x00});
        tags.ShowFrame().End();
        ASSERT_TRUE(load.Load(Frames(1), tags));
        EXPECT_TRUE(load.HasMessage(c.doAction, kLogTypeError));
        EXPECT_TRUE(load.HasMessage(c.doInitAction, kLogTypeError));
    }
}

TEST(ControlTags, DeprecatedGradientMapIsIgnored) {
    LoadHarness load;
    MovieWriter tags;
    WriteDefineGradientMap(tags, {1, 0, 5, 0});
    tags.ShowFrame().End();
    ASSERT_TRUE(load.Load(Frames(1), tags));
    EXPECT_TRUE(load.HasMessage("Deprecated tag 1004 - DefineGradientMapLoader encountered, ignored",
                                kLogTypeWarning));
}

TEST(ControlTags, EntryCountsBeyondTheTagStopQuickly) {
    LoadHarness load;
    MovieWriter tags;
    // The count promises 65535 entries and the tag holds one. The loader has to notice the end of
    // the tag instead of reading on into the next.
    tags.Tag(56, MovieWriter().U16(0xFFFF).U16(1).String("a"));                   // export count
    tags.Tag(57, MovieWriter().String("lib.swf").U16(0xFFFF).U16(2).String("b")); // import count
    tags.ShowFrame().End();
    ASSERT_TRUE(load.Load(Frames(1), tags));
    EXPECT_TRUE(
        load.HasMessage("ExportAssets declares 65535 entries but its tag ends after 1", kLogTypeError));
    EXPECT_TRUE(
        load.HasMessage("ImportAssets declares 65535 entries but its tag ends after 1", kLogTypeError));
    ASSERT_NE(load.Content()->GetFirstImport(), nullptr);
    // The entry that was read before the tag ended is kept.
    EXPECT_EQ(load.Content()->GetFirstImport()->symbols.GetSize(), 1u);
    // One message for each missing entry would run to tens of thousands; the bound shows that the
    // loop stops at the first.
    EXPECT_LT(load.log->GetMessageCount(), 10u);
}

TEST(ControlTags, CountsStopWhereTheDataEnds) {
    // The header and the tags declare far more bytes than the file holds: counts that fit the
    // declared lengths must still stop at the real end of the data.
    MovieHeaderOptions options = Frames(1);
    // More than the 0x10000000 bytes each tag claims, so the file length from the header does not
    // cut the tag short.
    options.declaredLength = 0x70000000u;
    struct Case {
        const char* name;
        uint16_t code;
        MovieWriter body;
        const char* message;
    };
    // Fifty million scenes of at least two bytes each would fit the 268435456 bytes declared, so
    // comparing the count with the tag's length lets them pass. Only the failed read gives them
    // away. Scene 0 is there whole, and so the message names scene 1; the labels work the same
    // way.
    const Case cases[] = {
        {"exports", 56, MovieWriter().U16(0xFFFF).U16(1).String("a"), "ExportAssets declares 65535 entries"},
        {"imports", 57, MovieWriter().String("lib.swf").U16(0xFFFF).U16(2).String("b"),
         "ImportAssets declares 65535 entries"},
        {"scenes", 86, MovieWriter().EncodedU32(50000000).EncodedU32(0).String("s"),
         "the data ends inside scene 1"},
        {"labels", 86,
         MovieWriter().EncodedU32(1).EncodedU32(0).String("s").EncodedU32(50000000).EncodedU32(0).String("l"),
         "the data ends inside label 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadHarness load;
        MovieWriter tags;
        tags.TagWithDeclaredLength(c.code, 0x10000000u, c.body.GetBytes());
        ASSERT_TRUE(load.Load(BuildMovieFile(options, tags)));
        EXPECT_TRUE(load.HasMessage(c.message, kLogTypeError));
        EXPECT_LT(load.log->GetMessageCount(), 10u);
        // Running out of data must end the load, not leave it waiting for more.
        EXPECT_GE(load.Content()->GetLoadState(), MovieLoadData::kLoadDone);
    }
}
