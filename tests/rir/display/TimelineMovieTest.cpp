// Whole movies from the movie writer played on real sprites: nested sprites, buttons and sounds
// load and play their frames; a backward goto rebuilt through a timeline snapshot gives the display
// list that playing forward gives; SetBackgroundColor records; the character tag loaders.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/font/FontHandle.h"
#include "rir/display/Sprite.h"
#include "rir/display/SpriteMovie.h"
#include "rir/load/bind/MovieBindData.h"
#include "rir/load/bind/MovieBindProcess.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/FontTagLoaders.h"
#include "rir/load/tags/MediaTagLoaders.h"
#include "rir/load/tags/place/SetBackgroundColor.h"
#include "rir/load/tags/place/TimelineSnapshot.h"
#include "rir/load/tags/sound/SoundTagReader.h"
#include "rir/load/tags/sprite/ButtonDef.h"
#include "rir/load/tags/sprite/ButtonSoundDef.h"
#include "rir/load/tags/sprite/SpriteDef.h"
#include "rir/movie/MovieImpl.h"
#include "rir/sound/AudioState.h"
#include "support/LoadTestHarness.h"
#include "support/SavedTagLoaders.h"
#include "support/fakes/FakeFont.h"
#include "support/fakes/FakeFrameTag.h"
#include "support/fakes/FakeInteractiveMovie.h"
#include "support/fakes/FakeSoundRenderer.h"
#include "support/writer/MovieWriterButtons.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterSounds.h"
#include "support/writer/MovieWriterTimeline.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// Every loader of the player for one test; the table is put back afterwards.
class AllLoaders : public SavedTagLoaders {
public:
    // The base class is constructed before this body runs, so the earlier table can be kept before
    // the full set of loaders replaces it.
    AllLoaders() { InstallAllTagLoaders(); }
};

// A jump's snapshot replayed through the sprite's display-list operations.
class TestSnapshot final : public SpriteTimelineSnapshot, private TimelineSnapshotTarget {
public:
    // Counts each construction through the pointer, which lets a test tell that a goto really went
    // through a snapshot.
    explicit TestSnapshot(bool backward, int* made) : snapshot_(backward) { ++*made; }
    void Build(FrameTimeline* def, uint32_t first, uint32_t last) override {
        snapshot_.Build(def, first, last);
    }
    // The sprite must be stored before Execute, because Execute calls back into the private
    // methods below and each of them works on sprite_.
    void Apply(Sprite* sprite) override {
        sprite_ = sprite;
        snapshot_.Execute(this);
    }

private:
    // A record without a name gives the pool's empty string, so the sprite is handed a valid
    // string either way.
    ASString Name(const PlaceRecordInfo& info) {
        ASStringPool* pool = sprite_->GetStringPool();
        return info.name ? pool->CreateStringRef(info.name) : pool->GetEmptyString();
    }
    // Adding can yield no object, hence the check. The create frame comes from the record's own
    // frame, not from the frame the jump ends on.
    void AddDisplayObject(const PlaceRecordInfo& info, int32_t frame, uint32_t) override {
        if (DisplayObjectBase* placed = sprite_->AddDisplayObject(info.place, Name(info)))
            placed->SetCreateFrame(frame);
    }
    void MoveDisplayObject(const PlaceRecordInfo& info) override { sprite_->MoveDisplayObject(info.place); }
    void ReplaceDisplayObject(const PlaceRecordInfo& info) override {
        sprite_->ReplaceDisplayObject(info.place, Name(info), nullptr);
    }
    void RemoveDisplayObject(int32_t depth, int32_t id) override {
        sprite_->RemoveDisplayObjectAtDepth(depth, id);
    }

    TimelineSnapshot snapshot_;
    Sprite* sprite_ = nullptr;
};

struct PlayWorld;

// One object plays three parts: the interactive movie, the movie interface that sprites call, and
// the movie that sounds play in. Sprites and sounds of a test therefore meet in the same place.
class PlayMovie : public FakeInteractiveMovie, public SpriteMovie, public FakeSoundPlayMovie {
public:
    // Each bind returns the same member entry and rewrites only its flag. The framesLoaded value
    // that LoadAndMakeRoot stores survives a later bind.
    LoadedDefEntry* BindLoadedMovieDef(MovieDefImpl*, bool imported) override {
        entry.flag = imported ? kLoadedDefImported : 0;
        return &entry;
    }
    // The entry is a member of this object, so there is nothing to free.
    void ReleaseLoadedMovieDef(LoadedDefEntry*) override {}
    InteractiveObject* GetFocusedObject(uint32_t) const override { return nullptr; }
    bool IsFocusRectShown(uint32_t) const override { return false; }
    SpriteDrawing* CreateDrawing(Sprite*) override { return nullptr; }
    SpriteTimelineSnapshot* CreateTimelineSnapshot(Sprite*, bool backward) override {
        return new TestSnapshot(backward, &snapshotsMade);
    }
    Sprite* GetMainRootSprite() const override { return nullptr; }
    // Defined further down, since it needs the complete PlayWorld.
    DisplayObjectBase* CreateCharacterInstance(const CharacterCreateInfo& info, DisplayObjContainer* parent,
                                               int32_t id) override;

    // Must be set before a sprite definition is instantiated, because CreateCharacterInstance
    // dereferences it without a check.
    PlayWorld* world = nullptr;
    LoadedDefEntry entry;
    int snapshotsMade = 0;
};

class PlayScript;

// The objects of one played movie: its sprites' script sides and the children they make.
struct PlayWorld {
    PlayMovie* movie = nullptr;
    MovieLoadData* content = nullptr;
    MovieDefImpl* binding = nullptr;
    // Members are destroyed in reverse order, so the sprite references below are dropped while the
    // scripts they point to still exist. Keep this one declared first.
    std::vector<std::unique_ptr<PlayScript>> scripts;
    std::vector<Ptr<Sprite>> sprites;

    Sprite* MakeSprite(FrameTimeline* def, DisplayObjContainer* parent, int32_t id, bool root);
};

// Makes timeline children: sprites for sprite definitions, plain children for the rest.
class PlayScript : public SpriteScriptInterface {
public:
    PlayScript(PlayWorld* w, Sprite* s) : world(w), sprite(s) {}
    void AdvanceFrame(bool nextFrame, float) override { sprite->StepTimeline(nextFrame); }
    // Looks up the character, makes the child that suits it, names it, puts it in the display list
    // and only then runs its first frame. The lookup may fail: the resource then stays null, the
    // cast gives null, and a plain child with the requested id is made.
    DisplayObjectBase* AddDisplayObject(const PlaceObjectInfo& place, const ASString& name) override {
        ResourceHandle handle;
        Resource* resource = nullptr;
        if (world->content->GetResourceHandle(int32_t(place.characterId), &handle))
            resource = handle.GetResourcePtr();
        Ptr<DisplayObject> child;
        Sprite* childSprite = nullptr;
        // Only sprite definitions get a real timeline. A button such as character 3 in the nested
        // test becomes a plain child, which is enough to check its depth, name and position.
        if (auto* def = dynamic_cast<SpriteDef*>(resource)) {
            childSprite = world->MakeSprite(def, sprite, int32_t(place.characterId), false);
            // This is a second reference to the sprite; the first is kept in world->sprites.
            child = childSprite;
        } else {
            child = AdoptRef(new FakeListChild(world->movie, sprite, int32_t(place.characterId)));
        }
        child->SetName(name);
        sprite->GetDisplayList().AddDisplayObject(sprite, place, child, false);
        // Runs after the child is named and listed, so whatever its first frame places finds a
        // complete parent. It recurses: placing "outer" runs its frame 0, which places "inner",
        // whose frame 0 places the square. All levels are filled when the root's first frame
        // returns.
        if (childSprite)
            childSprite->ExecuteFirstFrame();
        // The local reference ends here and the caller gets a bare pointer, so a plain child
        // depends on the display list to stay alive.
        return child;
    }

    PlayWorld* world;
    Sprite* sprite;
};

// The world adopts the new sprite's first reference and returns a borrowed pointer. Nested calls
// may grow both vectors, but that moves only the smart pointers; the sprites and scripts keep
// their addresses, so pointers handed out earlier stay valid.
Sprite* PlayWorld::MakeSprite(FrameTimeline* def, DisplayObjContainer* parent, int32_t id, bool root) {
    sprites.push_back(AdoptRef(new Sprite(def, binding, movie, parent, id, root)));
    Sprite* s = sprites.back().Get();
    scripts.push_back(std::make_unique<PlayScript>(this, s));
    s->SetSpriteScript(scripts.back().get());
    // No script object is ever built for these sprites, so the flag that says it was constructed
    // is set by hand.
    s->SetFlags(DisplayObjectBase::kFlagScriptObjectConstructed);
    return s;
}

// The caller gets a reference of its own in both branches: a plain child starts with one, and a
// sprite gets an extra AddRef because the world has adopted the first. Unlike
// PlayScript::AddDisplayObject, this does not name the child, list it or run its first frame.
DisplayObjectBase* PlayMovie::CreateCharacterInstance(const CharacterCreateInfo& info,
                                                      DisplayObjContainer* parent, int32_t id) {
    // Gives null when the parent is not a sprite, and the new sprite is then made without a
    // parent.
    auto* container = dynamic_cast<Sprite*>(parent);
    if (auto* def = dynamic_cast<SpriteDef*>(info.characterDef)) {
        Sprite* made = world->MakeSprite(def, container, id, false);
        made->AddRef();
        return made;
    }
    return new FakeListChild(this, parent, id);
}

// Depth -> "id name x" for a container's children.
std::map<int32_t, std::string> Describe(DisplayObjContainer* c) {
    // Keyed by depth, so the result does not depend on child order. If two children shared a
    // depth, the later one would overwrite the earlier.
    std::map<int32_t, std::string> out;
    for (size_t i = 0; i < c->GetChildCount(); ++i) {
        DisplayObjectBase* o = c->GetChildAt(i);
        auto* named = dynamic_cast<DisplayObject*>(o);
        // An unnamed child gives an empty name and so two spaces in a row, as in "1  10 100". A
        // child that is not a DisplayObject shows "?".
        std::string name = named ? named->GetName().ToCStr() : "?";
        // rfind with position 0 is a starts-with test. Folding the counter away lets a list
        // rebuilt by a goto compare equal to one reached by playing, though a new object got a new
        // number.
        if (name.rfind("instance", 0) == 0)
            name = "instance"; // made-up names count up
        // The last two numbers are the x translation and the red multiplier in percent, both cut
        // to whole numbers. "5 outer 0 100" is character 5, named outer, at x 0 and untinted.
        out[o->GetDepth()] = std::to_string(o->GetId()) + " " + name + " " +
                             std::to_string(int(o->GetMatrix().M[0][3])) + " " +
                             std::to_string(int(o->GetCxform().M[0][0] * 100));
    }
    return out;
}

// Advances the sprite and, after it, the sprites it holds (the movie's play list stand-in).
void AdvanceTree(Sprite* s) {
    // The parent steps first, so a child it removes in this step is not advanced. A sprite it
    // placed in this step would be advanced in the same call; the movies here place their sprites
    // on frame 0, before the first call.
    s->AdvanceFrame(true, 0.0f);
    for (size_t i = 0; i < s->GetChildCount(); ++i) {
        if (auto* child = dynamic_cast<Sprite*>(s->GetChildAt(i)))
            AdvanceTree(child);
    }
}

MatrixRecord At(int32_t x) {
    MatrixRecord m;
    m.translateX = x;
    return m;
}

MovieWriter& Square(MovieWriter& w, uint16_t id) {
    ShapeWriter sw(2);
    MovieWriter records;
    // One bit is enough for fill index 1, and no bits are spent on line styles. This has to agree
    // with the style lists passed to ShapeTagBody: one fill and no lines.
    sw.BitCounts(records, 1, 0);
    ShapeWriter::StyleChange start;
    start.moveTo = std::make_pair(0, 0);
    start.fill1 = 1;
    sw.Change(records, start);
    // The lines are relative steps that add up to zero: (100,0), (100,100), (0,100) and back to
    // (0,0), so the outline is closed.
    ShapeWriter::Line(records, 100, 0);
    ShapeWriter::Line(records, 0, 100);
    ShapeWriter::Line(records, -100, 0);
    ShapeWriter::Line(records, 0, -100);
    ShapeWriter::EndShape(records);
    // Tag code 2 is DefineShape, whose version the body writer gets as its first argument too.
    return w.Tag(2, ShapeTagBody(2, id, {FillStyleRecord()}, {}, records));
}

// The id and the move flag together choose the operation. An id alone adds a character, move alone
// changes what is already at the depth, and an id with move replaces the character there. Place(1,
// 2, 31, true) thus swaps depth 1 to character 2 at x 31.
PlaceSpec Place(uint16_t depth, std::optional<uint16_t> id, int32_t x, bool move = false) {
    PlaceSpec p;
    p.depth = depth;
    p.characterId = id;
    p.matrix = At(x);
    p.move = move;
    return p;
}

class TimelineMovie : public ::testing::Test {
protected:
    // Loads with audio and a bind process on this thread; the root sprite plays the movie.
    Sprite* LoadAndMakeRoot(const MovieWriter& tags, uint16_t frameCount) {
        audio = AdoptRef(new AudioState(&renderer, AdoptRef(new SoundTagReader).Get()));
        // Has to happen before Execute reads the tags, so that the sound loaders find the audio
        // state.
        harness.AddState(audio.Get());
        movie.audio = audio.Get();
        MovieWriter all;
        // Appends the End tag itself, so callers pass their tags without one. Tests that call
        // harness.Load directly must write their own.
        all.FileAttributes(kFileAttributeAS3).Append(tags).End();
        MovieHeaderOptions options;
        options.frameCount = frameCount;
        EXPECT_TRUE(harness.Begin(BuildMovieFile(options, all)));
        binding = AdoptRef(new MovieDefImpl(harness.def.Get(), harness.states->GetBindStates(), nullptr, 0,
                                            nullptr, nullptr, false, 0));
        bind = AdoptRef(new MovieBindProcess(harness.states.Get(), binding.Get(), nullptr));
        // Attached between Begin and Execute, because Execute does the reading and needs the bind
        // process in place by then.
        harness.process->SetBindProcess(bind.Get());
        harness.process->Execute();
        // The movie and the world point at each other, and both must be complete before the first
        // sprite is made: MakeSprite passes on the movie and the binding, and placing a child
        // looks up the content.
        world.movie = &movie;
        movie.world = &world;
        world.content = harness.Content();
        world.binding = binding.Get();
        // The file has been read in full by now, so all its frames are reported as loaded.
        movie.entry.framesLoaded = frameCount;
        Sprite* root = world.MakeSprite(harness.def.Get(), nullptr, 0, true);
        // Frame 0 has been played when the root is returned. The first AdvanceTree in a test
        // therefore leads to frame 1.
        root->ExecuteFirstFrame();
        return root;
    }

    // Member order matters. The loaders come first, so the table stays installed for as long as
    // the harness exists; the world comes last, so its sprites are released before the movie,
    // binding and audio they use.
    AllLoaders loaders;
    FakeSoundRenderer renderer;
    Ptr<AudioState> audio;
    LoadHarness harness;
    Ptr<MovieDefImpl> binding;
    Ptr<MovieBindProcess> bind;
    PlayMovie movie;
    PlayWorld world;
};

} // namespace

TEST_F(TimelineMovie, NestedSpritesButtonsAndSoundsLoadAndPlay) {
    MovieWriter tags;
    // Ids in this movie: 1 square, 2 sound, 3 button, 4 inner sprite, 5 outer sprite. Each is
    // defined before a later tag refers to it.
    Square(tags, 1);
    SoundFormatSpec raw;
    DefineSound(tags, 2, raw, 2, {0, 0, 0, 0});
    ButtonRecordSpec up;
    up.characterId = 1;
    up.depth = 1;
    DefineButton2(tags, 3, false, {up});
    SoundInfoSpec plain;
    // One entry per button transition, where sound id 0 means silence. Only index 1 carries a
    // sound, the same index that is checked and played below.
    DefineButtonSound(tags, 3, {{0, plain}, {2, plain}, {0, plain}, {0, plain}});
    // Inner sprite: a square that moves; a sound on its second frame.
    MovieWriter inner;
    WritePlaceObject2(inner, Place(1, 1, 10));
    inner.ShowFrame();
    WritePlaceObject2(inner, Place(1, std::nullopt, 20, true));
    StartSound(inner, 2, plain);
    inner.ShowFrame();
    tags.DefineSprite(4, 2, inner);
    // Outer sprite: the inner sprite, then the button, then the inner sprite goes.
    MovieWriter outer;
    PlaceSpec named = Place(1, 4, 0);
    named.name = "inner";
    WritePlaceObject2(outer, named);
    outer.ShowFrame();
    WritePlaceObject3(outer, Place(2, 3, 50));
    outer.ShowFrame();
    WriteRemoveObject2(outer, 1);
    outer.ShowFrame();
    tags.DefineSprite(5, 3, outer);
    PlaceSpec outerPlace = Place(1, 5, 0);
    outerPlace.name = "outer";
    WritePlaceObject2(tags, outerPlace);
    // The root's three frames hold nothing new after the first. They let it advance in step with
    // the three frames of the outer sprite.
    tags.ShowFrame();
    tags.ShowFrame();
    tags.ShowFrame();

    Sprite* root = LoadAndMakeRoot(tags, 3);
    // FontTagsGoToTheFontSupport sees this message type once when a tag is skipped for lack of
    // support, so zero means that nothing here was skipped that way.
    EXPECT_EQ(harness.CountType(0x31000), 0u);
    ResourceHandle handle;
    ASSERT_TRUE(harness.Content()->GetResourceHandle(3, &handle));
    auto* button = dynamic_cast<ButtonDef*>(handle.GetResourcePtr());
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->GetSoundDef(), nullptr);
    EXPECT_EQ(button->GetSoundDef()->records[1].characterId, 2);
    ASSERT_TRUE(harness.Content()->GetResourceHandle(4, &handle));
    auto* innerDef = dynamic_cast<SpriteDef*>(handle.GetResourcePtr());
    ASSERT_NE(innerDef, nullptr);
    // Both ShowFrame tags of the nested body were counted, so the sprite's own frames were read
    // and not just its header.
    EXPECT_EQ(innerDef->GetLoadingFrame(), 2u);

    // Frame 0: outer holds inner, which holds the square at 10.
    ASSERT_EQ(Describe(root), (std::map<int32_t, std::string>{{1, "5 outer 0 100"}}));
    auto* outerSprite = dynamic_cast<Sprite*>(root->GetChildAtDepth(1));
    ASSERT_NE(outerSprite, nullptr);
    auto* innerSprite = dynamic_cast<Sprite*>(outerSprite->GetChildAtDepth(1));
    ASSERT_NE(innerSprite, nullptr);
    EXPECT_EQ(Describe(innerSprite), (std::map<int32_t, std::string>{{1, "1  10 100"}}));
    EXPECT_TRUE(renderer.channels.empty());

    // Frame 1: the square moved, the sound played, the button is there.
    AdvanceTree(root);
    EXPECT_EQ(Describe(innerSprite), (std::map<int32_t, std::string>{{1, "1  20 100"}}));
    ASSERT_EQ(renderer.channels.size(), 1u);
    EXPECT_FALSE(renderer.channels[0]->paused);
    EXPECT_EQ(Describe(outerSprite),
              (std::map<int32_t, std::string>{{1, "4 inner 0 100"}, {2, "3  50 100"}}));
    // The button's over sound plays for the outer sprite.
    button->GetSoundDef()->Play(outerSprite->GetChildAtDepth(2), 1);
    EXPECT_EQ(renderer.channels.size(), 2u);

    // Frame 2: the inner sprite is gone.
    AdvanceTree(root);
    EXPECT_EQ(Describe(outerSprite), (std::map<int32_t, std::string>{{2, "3  50 100"}}));
    EXPECT_EQ(root->GetCurrentFrame(), 2u);
}

TEST_F(TimelineMovie, BackwardGotoThroughSnapshotMatchesForwardPlay) {
    MovieWriter tags;
    Square(tags, 1);
    Square(tags, 2);
    // 0: add 1@1, PlaceObject 2@2
    WritePlaceObject2(tags, Place(1, 1, 10));
    WritePlaceObject(tags, 2, 2, At(5));
    tags.ShowFrame();
    // 1: move 1, add 3 with a colour transform, remove 2
    WritePlaceObject2(tags, Place(1, std::nullopt, 30, true));
    PlaceSpec tinted = Place(3, 2, 70);
    CxformRecord half;
    half.hasMul = true;
    // Multipliers are 8.8 fixed point, so 128 is 128/256 = 0.5 and Describe prints 50. Only red is
    // changed, the one channel Describe reads.
    half.mul[0] = 128;
    tinted.cxform = half;
    WritePlaceObject3(tags, tinted);
    // RemoveObject names both the character and the depth; the RemoveObject2 tags further down
    // give the depth alone.
    WriteRemoveObject(tags, 2, 2);
    tags.ShowFrame();
    // 2: replace 1 by character 2, move 3 again, add 2@2 again
    WritePlaceObject2(tags, Place(1, 2, 31, true));
    // Has no colour transform of its own, so the tint from frame 1 must stay: the expected entry
    // is "2  80 50".
    WritePlaceObject2(tags, Place(3, std::nullopt, 80, true));
    // Depth 2 was emptied in frame 1, so this is a plain add, now with character 1 where character
    // 2 used to be.
    WritePlaceObject2(tags, Place(2, 1, 90));
    tags.ShowFrame();
    // 3: remove 3 and 1
    WriteRemoveObject2(tags, 3);
    WriteRemoveObject2(tags, 1);
    tags.ShowFrame();

    Sprite* root = LoadAndMakeRoot(tags, 4);
    // The index equals the frame number: entry 0 is taken after the first frame has run, and each
    // step appends the next.
    std::vector<std::map<int32_t, std::string>> forward{Describe(root)};
    for (int i = 0; i < 3; ++i) {
        AdvanceTree(root);
        forward.push_back(Describe(root));
    }
    ASSERT_EQ(root->GetCurrentFrame(), 3u);
    EXPECT_EQ(forward[2],
              (std::map<int32_t, std::string>{{1, "2 instance 31 100"}, {2, "1  90 100"}, {3, "2  80 50"}}));
    // Each jump starts from frame 3, where only depth 2 is left. Going to 2 must bring back depths
    // 1 and 3. Going to 1 must also drop depth 2 and show depth 1 as character 1 at x 30, before
    // its replacement.
    for (uint32_t target : {2u, 1u}) {
        SCOPED_TRACE(target);
        // Read anew for each target, so snapshots made by the forward goto at the end of a round
        // do not disturb the count.
        const int snapshotsBefore = movie.snapshotsMade;
        root->GotoFrame(target);
        EXPECT_EQ(movie.snapshotsMade, snapshotsBefore + 1);
        EXPECT_EQ(root->GetCurrentFrame(), target);
        EXPECT_EQ(Describe(root), forward[target]);
        root->GotoFrame(3);
        EXPECT_EQ(Describe(root), forward[3]);
    }
    // Depth 2 is occupied on both sides of this jump but by different characters: character 1 at x
    // 90 has to give way to character 2 at x 5.
    root->GotoFrame(0);
    EXPECT_EQ(Describe(root), forward[0]);
}

TEST_F(TimelineMovie, SetBackgroundColorAppliesOnlyTheFirstWithTheMoviesAlpha) {
    MovieWriter tags;
    tags.SetBackgroundColor(0x11, 0x22, 0x33).SetBackgroundColor(0x44, 0x55, 0x66).ShowFrame().End();
    ASSERT_TRUE(harness.Load(MovieHeaderOptions(), tags));
    FrameTagList frame = harness.Content()->GetFrameTags(0);
    // Both colour tags are kept in the frame; the choice between them is made at execution, not at
    // load.
    ASSERT_EQ(frame.count, 2u);
    Ptr<MovieImpl> player = AdoptRef(MovieImpl::Create(nullptr));
    // Sets the alpha to 0x80 with a black colour. The first tag may fill in only the lower 24
    // bits, which gives 0x80112233.
    player->SetBackgroundColor(0x80000000u);
    Ptr<FakeTimeline> timeline = AdoptRef(new FakeTimeline(1));
    Ptr<Sprite> sprite = AdoptRef(new Sprite(timeline.Get(), nullptr, player->GetObjectMovie(), nullptr, 1));
    frame.tags[0]->Execute(sprite.Get());
    EXPECT_EQ(player->GetBackgroundColor(), 0x80112233u);
    // Alpha 1.0 becomes 0xFF in the top byte. The second tag then runs without effect: its
    // 0x445566 does not show up in the result.
    player->SetBackgroundAlpha(1.0f);
    frame.tags[1]->Execute(sprite.Get());
    EXPECT_EQ(player->GetBackgroundColor(), 0xFF112233u);
    // The mask leaves out the record's alpha byte, so only red, green and blue are compared.
    EXPECT_EQ(static_cast<SetBackgroundColor*>(frame.tags[0])->GetColor().Raw & 0xFFFFFFu, 0x112233u);
}

TEST_F(TimelineMovie, ButtonsRegisterOnlyAtTopLevel) {
    ButtonRecordSpec up;
    MovieWriter body;
    // The same kind of button as number 8 below, but inside the sprite body. The lookup of 9 must
    // fail while the sprite around it, number 7, is still registered.
    DefineButton2(body, 9, true, {up});
    body.ShowFrame();
    MovieWriter tags;
    DefineButton2(tags, 8, true, {up});
    tags.DefineSprite(7, 1, body).ShowFrame().End();
    ASSERT_TRUE(harness.Load(MovieHeaderOptions(), tags));
    ResourceHandle handle;
    ASSERT_TRUE(harness.Content()->GetResourceHandle(8, &handle));
    auto* button = dynamic_cast<ButtonDef*>(handle.GetResourcePtr());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetId(), 8);
    EXPECT_TRUE(button->IsTrackAsMenu());
    EXPECT_EQ(button->GetRecordCount(), 1u);
    EXPECT_FALSE(harness.Content()->GetResourceHandle(9, &handle));
    EXPECT_TRUE(harness.Content()->GetResourceHandle(7, &handle));
}

namespace {

class TestFont : public FakeFont {
public:
    TestFont() : FakeFont("test") {}
    // Tag codes of the font info records that reached this font, in order of arrival.
    std::vector<int32_t> infoTags;
};

// Forwards reference counting to the font itself. CreateResource reports failure because fonts
// arrive ready-made from ReadFont.
class TestFontCreator : public ResourceDataCreator {
public:
    void AddRefData(void* data) const override { static_cast<Font*>(data)->AddRef(); }
    void ReleaseData(void* data) const override { static_cast<Font*>(data)->Release(); }
    bool CreateResource(void*, ResourceBindData*, LoadStates*, Heap*) const override { return false; }
};

class TestFontSupport : public FontTagSupport {
public:
    bool CompactsAtLoad(LoadProcess*) const override { return compacts; }
    Font* ReadFont(LoadProcess*, const TagInfo& info, FontKind kind) override {
        kinds.push_back({info.TagType, kind});
        // Nothing here keeps the new font, so its first reference passes to the caller.
        return new TestFont;
    }
    void ReadFontInfo(Font* font, SwfStream*, int32_t tagCode) override {
        // The cast relies on each font having come from ReadFont above, which makes nothing but
        // TestFont objects.
        static_cast<TestFont*>(font)->infoTags.push_back(tagCode);
    }
    // Static: the movie data releases its fonts through it after the support is gone.
    const ResourceDataCreator* GetFontCreator() const override {
        static const TestFontCreator creator;
        return &creator;
    }

    bool compacts = false;
    std::vector<std::pair<int32_t, int32_t>> kinds;
};

} // namespace

TEST_F(TimelineMovie, FontTagsGoToTheFontSupport) {
    TestFontSupport support;
    support.compacts = true;
    // The support is a local object, so the pointer has to be cleared again before the test ends.
    SetFontTagSupport(&support);
    MovieWriter body;
    // The first two bytes of each body are the id, low byte first, so {6, 0, 0} is font 6.
    body.Tag(48, std::vector<uint8_t>{6, 0, 0}).ShowFrame();
    MovieWriter tags;
    tags.Tag(10, std::vector<uint8_t>{4, 0})
        .Tag(75, std::vector<uint8_t>{5, 0})
        .Tag(1005, std::vector<uint8_t>{3, 0});
    tags.DefineSprite(7, 1, body);
    // Tag 13 finds font 4 and is recorded on it. Tag 62 names font 99, which does not exist, so it
    // leaves only the message checked below and no entry on a font.
    tags.Tag(13, std::vector<uint8_t>{4, 0}).Tag(62, std::vector<uint8_t>{99, 0});
    tags.ShowFrame().End();
    ASSERT_TRUE(harness.Load(MovieHeaderOptions(), tags));
    // Clearing the support also sets up the second half of the test, where the same kind of font
    // tag is loaded without it.
    SetFontTagSupport(nullptr);
    using Kind = FontTagSupport::FontKind;
    // The list is in file order, with the sprite body's font last. With compacts on, tags 75 and
    // 48 are compacted at load; tag 10 stays a standard font and tag 1005 is already compacted.
    EXPECT_EQ(support.kinds, (std::vector<std::pair<int32_t, int32_t>>{{10, Kind::kStandardFont},
                                                                       {75, Kind::kCompactAtLoad},
                                                                       {1005, Kind::kCompactedFont},
                                                                       {48, Kind::kCompactAtLoad}}));
    // Fonts inside a sprite body are registered too.
    for (int32_t id : {4, 5, 3, 6})
        EXPECT_NE(harness.Content()->FindFontById(id), nullptr) << id;
    EXPECT_EQ(static_cast<TestFont*>(harness.Content()->FindFontById(4))->infoTags, std::vector<int32_t>{13});
    EXPECT_TRUE(harness.HasMessage("RIr_DefineFontInfoLoader - can't find FontResource w/ id 99"));

    // Without font support the tag is skipped with an error.
    LoadHarness bare;
    MovieWriter one;
    one.Tag(10, std::vector<uint8_t>{4, 0}).ShowFrame().End();
    ASSERT_TRUE(bare.Load(MovieHeaderOptions(), one));
    EXPECT_EQ(bare.Content()->FindFontById(4), nullptr);
    EXPECT_EQ(bare.CountType(0x31000), 1u);
}

TEST_F(TimelineMovie, VideoStreamWithoutVideoStateIsSkippedSilently) {
    MovieWriter tags;
    // Tag 60 is DefineVideoStream. Unlike a font tag without support, it must leave no message at
    // all.
    tags.Tag(60, std::vector<uint8_t>{1, 0, 2, 0, 3, 4, 5, 6, 7, 8}).ShowFrame().End();
    ASSERT_TRUE(harness.Load(MovieHeaderOptions(), tags));
    EXPECT_TRUE(harness.log->GetMessages().empty());
    EXPECT_EQ(harness.Content()->GetFrameTags(0).count, 0u);
}

TEST_F(TimelineMovie, PlaceObject3PropertiesReachTheDisplayList) {
    MovieWriter tags;
    Square(tags, 1);
    // Fills in many optional fields at once. They follow one another in the tag, so a loader that
    // misreads the length of one would spoil those after it.
    PlaceSpec full = Place(1, 1, 40);
    full.name = "glow";
    full.filterList = BlurFilterList(4.0, 4.0, 2);
    full.blendMode = 15; // out of range: normal
    full.cacheAsBitmap = 1;
    full.visible = 0;
    full.clipActions = true;
    full.clipActionBytes = {0, 0};
    WritePlaceObject3(tags, full);
    PlaceSpec cached = Place(2, 1, 60);
    // Differs from the first placement in having no filter list, a blend mode in range and no
    // visibility field, so each of these is checked both ways.
    cached.cacheAsBitmap = 1;
    cached.blendMode = 14;
    WritePlaceObject3(tags, cached);
    tags.ShowFrame();
    Sprite* root = LoadAndMakeRoot(tags, 1);
    EXPECT_EQ(Describe(root), (std::map<int32_t, std::string>{{1, "1 glow 40 100"}, {2, "1  60 100"}}));
    DisplayObjectBase* glow = root->GetChildAtDepth(1);
    ASSERT_NE(glow->GetFilters(), nullptr);
    // Only the blur is counted. When a real filter is present, cache-as-bitmap shows as a property
    // of the set and not as a second filter.
    EXPECT_EQ(glow->GetFilters()->GetFilterCount(), 1u);
    EXPECT_TRUE(glow->GetFilters()->GetCacheAsBitmap());
    EXPECT_EQ(glow->GetBlendMode(), 0); // normal: the node keeps no blend state
    EXPECT_FALSE(glow->GetVisible());
    DisplayObjectBase* plain = root->GetChildAtDepth(2);
    ASSERT_NE(plain->GetFilters(), nullptr);
    ASSERT_EQ(plain->GetFilters()->GetFilterCount(), 1u); // the cache-as-bitmap marker alone
    EXPECT_EQ(plain->GetFilters()->GetFilter(0)->GetType(), Render::kFilterCacheAsBitmap);
    EXPECT_TRUE(plain->GetFilters()->GetCacheAsBitmap());
    EXPECT_EQ(plain->GetBlendMode(), 14);
    // The tag carries no visibility field, so the object keeps its visible default.
    EXPECT_TRUE(plain->GetVisible());
}
