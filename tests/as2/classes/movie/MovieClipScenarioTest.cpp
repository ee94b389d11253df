// One script-2 session on a played SWF 8 movie, through the MovieClip and Sound natives only:
// clips are created, attached, moved, swapped and duplicated, one is drawn into, a bitmap is
// attached, a sound is played on a clip's behalf and the clip is removed. After each step the
// display list, the drawing and the sound renderer's channels are checked against values worked
// out by hand.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "as2/classes/movie/BitmapDataClass.h"
#include "as2/support/AS2MovieCalls.h"
#include "as2/support/AS2MovieFixture.h"
#include "render/image/ImageFormat.h"
#include "render/image/RawImage.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/display/DrawingContext.h"
#include "rir/display/DrawingShape.h"
#include "rir/display/Sprite.h"
#include "rir/display/SpriteSounds.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/tags/sound/SoundTagReader.h"
#include "rir/sound/AudioState.h"
#include "rir/state/ImageCreatorState.h"
#include "support/fakes/FakeImage.h"
#include "support/fakes/FakeSoundRenderer.h"
#include "support/writer/MovieWriterSounds.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

// An empty clip exported as "box" and a sound exported as "beep".
MovieWriter ScenarioTags() {
    using namespace Rediduduv::Test;
    MovieWriter empty;
    empty.ShowFrame().End();
    MovieWriter tags;
    tags.DefineSprite(20, 1, empty);
    SoundFormatSpec raw;
    DefineSound(tags, 21, raw, 2, {0, 0, 0, 0});
    tags.ExportAssets({{20, "box"}, {21, "beep"}});
    return tags;
}

class AS2MovieClipScenario : public ::testing::Test {
protected:
    void SetUp() override {
        // The shape test reads the drawn fills through the mesh factory.
        savedFactory_ = Render::ShapeMeshProvider::GetFactory();
        Render::ShapeMeshProviderFactory::Install();
        audio = AdoptRef(new RIr::AudioState(&renderer, AdoptRef(new RIr::SoundTagReader).Get()));
        host.loader->SetState(RIr::kStateAudio, audio.Get());
        ASSERT_TRUE(m.Play(host, 8, ScenarioTags())) << host.LogText();
        m.movie->SetState(RIr::kStateImageCreator, creator.Get());
        calls.SetGlobal(m.root->GetGlobalContext());
        env = std::make_unique<Environment>(m.root->GetGlobalContext(), 8, m.level0);
    }
    void TearDown() override {
        if (m.movie)
            m.movie->SetState(RIr::kStateImageCreator, nullptr);
        Render::ShapeMeshProvider::SetFactory(savedFactory_);
    }

    Value On(const Value& clip, const char* method, std::vector<Value> args = {}) {
        return calls.Call(*env, m.ScriptObject(clip.ToDisplayObject(env.get())), method, std::move(args));
    }
    Value On(RIr::DisplayObjectBase* clip, const char* method, std::vector<Value> args = {}) {
        return calls.Call(*env, m.ScriptObject(clip), method, std::move(args));
    }
    // The children of a sprite by script depth: instance name, or "-" for an unnamed object.
    static std::map<int32_t, std::string> Children(RIr::DisplayObjectBase* object) {
        std::map<int32_t, std::string> out;
        auto* sprite = dynamic_cast<RIr::Sprite*>(object);
        if (!sprite)
            return out;
        const RIr::DisplayList& list = sprite->GetDisplayList();
        for (size_t i = 0; i < list.GetCount(); ++i) {
            RIr::DisplayObjectBase* child = list.GetAt(i);
            std::string name = child->IsDisplayObject()
                                   ? static_cast<RIr::DisplayObject*>(child)->GetName().ToCStr()
                                   : std::string();
            out[child->GetDepth() - 16384] = name.empty() ? "-" : name;
        }
        return out;
    }

    Rediduduv::Test::FakeSoundRenderer renderer;
    Ptr<RIr::AudioState> audio;
    Ptr<Rediduduv::Test::FakeImageCreator> creator = MakePtr<Rediduduv::Test::FakeImageCreator>();
    AS2MovieHost host;
    AS2FixtureMovie m;
    AS2MovieCalls calls;
    std::unique_ptr<Environment> env;
    Render::ShapeMeshProvider::Factory* savedFactory_ = nullptr;
};

TEST_F(AS2MovieClipScenario, ClipsAreMadeMovedDrawnAndSounded) {
    // Created and attached.
    Value holder = On(m.level0, "createEmptyMovieClip", {calls.Str("holder"), Value(10.0)});
    RIr::DisplayObjectBase* holderObject = holder.ToDisplayObject(env.get());
    ASSERT_NE(holderObject, nullptr);
    EXPECT_EQ(Children(m.level0)[10], "holder");
    Value a = On(holder, "attachMovie", {calls.Str("box"), calls.Str("a"), Value(1.0)});
    Value b = On(holder, "attachMovie", {calls.Str("box"), calls.Str("b"), Value(2.0)});
    ASSERT_NE(a.ToDisplayObject(env.get()), nullptr);
    ASSERT_NE(b.ToDisplayObject(env.get()), nullptr);
    EXPECT_EQ(Children(holderObject), (std::map<int32_t, std::string>{{1, "a"}, {2, "b"}}));

    // Moved: 50 and 20 pixels are 1000 and 400 twips; then a and b trade depths.
    RIr::DisplayObjectBase* aObject = a.ToDisplayObject(env.get());
    m.ScriptObject(aObject)->SetMember(env.get(), calls.Name("_x"), Value(50.0), 0);
    m.ScriptObject(aObject)->SetMember(env.get(), calls.Name("_y"), Value(20.0), 0);
    EXPECT_EQ(aObject->GetMatrix().Tx(), 1000.0f);
    EXPECT_EQ(aObject->GetMatrix().Ty(), 400.0f);
    On(b, "swapDepths", {a});
    EXPECT_EQ(Children(holderObject), (std::map<int32_t, std::string>{{1, "b"}, {2, "a"}}));
    Value c = On(a, "duplicateMovieClip", {calls.Str("c"), Value(5.0)});
    ASSERT_NE(c.ToDisplayObject(env.get()), nullptr);
    EXPECT_EQ(c.ToDisplayObject(env.get())->GetMatrix().Tx(), 1000.0f);
    EXPECT_EQ(Children(holderObject), (std::map<int32_t, std::string>{{1, "b"}, {2, "a"}, {5, "c"}}));
    EXPECT_EQ(On(holder, "getNextHighestDepth").ToInt32(env.get()), 6);

    // Drawn: a 10-pixel square half-transparent green with a 2-pixel blue square-capped line.
    On(a, "beginFill", {Value(double(0x00FF00)), Value(50.0)});
    On(a, "lineStyle",
       {Value(2.0), Value(double(0x0000FF)), Value(100.0), Value::Boolean(false), calls.Str("none"),
        calls.Str("square"), calls.Str("bevel"), Value(300.0)});
    On(a, "moveTo", {Value(0.0), Value(0.0)});
    On(a, "lineTo", {Value(10.0), Value(0.0)});
    On(a, "lineTo", {Value(10.0), Value(10.0)});
    On(a, "lineTo", {Value(0.0), Value(10.0)});
    On(a, "lineTo", {Value(0.0), Value(0.0)});
    RIr::DrawingContext* drawing = static_cast<RIr::Sprite*>(aObject)->GetDrawingContext();
    ASSERT_NE(drawing, nullptr);
    RIr::ShapeFillStyle* fill = drawing->GetShape()->GetFillStyleRecord(drawing->GetFill0Index());
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->colour, 0x7F00FF00u); // 50 % of 255 is 127
    RIr::ShapeLineStyle* line = drawing->GetShape()->GetLineStyleRecord(drawing->GetLineStyleIndex());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->width, 40.0f);
    EXPECT_EQ(line->colour, 0xFF0000FFu);
    On(a, "endFill");
    // The drawn square answers the shape test at global (55, 25), 5 pixels into it; not at
    // (75, 25), past its right edge.
    EXPECT_TRUE(On(a, "hitTest", {Value(55.0), Value(25.0), Value::Boolean(true)}).ToBool(env.get()));
    EXPECT_FALSE(On(a, "hitTest", {Value(75.0), Value(25.0), Value::Boolean(true)}).ToBool(env.get()));

    // A bitmap of 8 x 4 pixels attached at depth 7: an unnamed sprite holding the image.
    Value bitmap = calls.New(*env, "BitmapData");
    Ptr<Render::Image> image = AdoptRef<Render::Image>(
        Render::RawImage::Create(Render::ImageFormat_RGBA8, {8, 4}, 0, nullptr, nullptr));
    Ptr<RIr::ImageResource> resource =
        AdoptRef(new RIr::ImageResource(image.Get(), RIr::ImageResource::kUsageBitmap));
    static_cast<BitmapDataObject*>(bitmap.GetObject())->SetImage(env.get(), resource.Get(), m.def.Get());
    On(holder, "attachBitmap", {bitmap, Value(7.0)});
    EXPECT_EQ(Children(holderObject),
              (std::map<int32_t, std::string>{{1, "b"}, {2, "a"}, {5, "c"}, {7, "-"}}));
    EXPECT_EQ(Children(m.level0)[10], "holder");

    // Sounded: a's sound plays at full volume, twice over (an exported sound may overlap).
    Value sound = calls.New(*env, "Sound", {a});
    calls.Call(*env, sound.GetObject(), "attachSound", {calls.Str("beep")});
    calls.Call(*env, sound.GetObject(), "start");
    calls.Call(*env, sound.GetObject(), "start", {Value(1.0), Value(2.0)});
    ASSERT_EQ(renderer.channels.size(), 2u);
    EXPECT_FLOAT_EQ(renderer.channels[0]->volume, 1.0f);
    EXPECT_EQ(renderer.channels[1]->loops, (std::vector<std::vector<float>>{{2, 1, 0}}));
    EXPECT_EQ(static_cast<RIr::Sprite*>(aObject)->PeekSpriteSounds()->GetActiveCount(), 2u);

    // Removed: the clip leaves, its channels stop, and its Sound reads position 0.
    renderer.channels[0]->position = 0.5f;
    On(a, "removeMovieClip");
    EXPECT_EQ(Children(holderObject), (std::map<int32_t, std::string>{{1, "b"}, {5, "c"}, {7, "-"}}));
    EXPECT_EQ(renderer.channels[0]->stops, 1);
    EXPECT_EQ(renderer.channels[1]->stops, 1);
    Value position;
    sound.GetObject()->GetMember(env.get(), calls.Name("position"), &position);
    EXPECT_EQ(position.GetNumber(), 0);
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
