// Sound objects playing through a recording sound renderer on a played SWF 6 movie that exports
// two sounds and a clip: attaching by export name, starting with whole-second offsets and loop
// counts at the clip's effective volume and pan, overlapping starts of an exported sound, one
// start at a time of a loaded sound, stopping all or by name, loading sound files with onLoad,
// the byte counts, onSoundComplete, foreign this objects, and an object retargeted and collected
// while its channel plays.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "as2/classes/movie/SoundClass.h"
#include "as2/object/FunctionObject.h"
#include "as2/support/AS2MovieCalls.h"
#include "as2/support/AS2MovieFixture.h"
#include "rir/display/Sprite.h"
#include "rir/display/SpriteSounds.h"
#include "rir/load/tags/sound/SoundTagReader.h"
#include "rir/sound/AudioState.h"
#include "support/fakes/FakeSoundRenderer.h"
#include "support/writer/MovieWriterSounds.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

using Rediduduv::Test::FakeSoundRenderer;
using Rediduduv::Test::FakeSoundSample;
using Rediduduv::Test::RecordingSoundChannel;

// A sample with a length and byte counts of its own.
class SizedSoundSample : public FakeSoundSample {
public:
    SizedSoundSample(RIr::SoundRenderer* r, RIr::SoundDataBase* d, float seconds)
        : FakeSoundSample(r, d), seconds_(seconds) {}
    float GetDuration() const override { return seconds_; }
    uint32_t GetBytesTotal() const override { return 1000; }
    uint32_t GetBytesLoaded() const override { return 300; }

private:
    float seconds_;
};

// Exported sounds last 1.5 s; sound files whose name holds "ok" open (2.25 s), others do not.
class SizedSoundRenderer : public FakeSoundRenderer {
public:
    RIr::SoundSample* CreateSample(RIr::SoundDataBase* data) override {
        ++samplesMade;
        return new SizedSoundSample(this, data, 1.5f);
    }
    RIr::SoundSample* CreateSampleFromFile(const char* path, bool streaming) override {
        files.push_back(path);
        streamed.push_back(streaming);
        return std::string(path).find("ok") != std::string::npos ? new SizedSoundSample(this, nullptr, 2.25f)
                                                                 : nullptr;
    }
    std::vector<std::string> files;
    std::vector<bool> streamed;
};

// What the recording natives heard: this and the arguments as text.
struct PlaybackHeard {
    ObjectInterface* self;
    std::string args;
};
std::vector<PlaybackHeard> playbackHeard;

void PlaybackRecord(const FnCall& call) {
    std::string args;
    for (int32_t i = 0; i < call.argCount; ++i)
        args += (i ? "," : "") + std::string(call.Arg(i)->ToString(call.env).ToCStr());
    playbackHeard.push_back({call.thisObject, args});
}

// What the removing native takes away: a clip's script object and the calls that reach it.
struct PlaybackRemoval {
    Environment* env = nullptr;
    AS2MovieCalls* calls = nullptr;
    Object* clip = nullptr;
};
PlaybackRemoval playbackRemoval;

// A valueOf that removes the clip, then answers 1.
void PlaybackRemoveClip(const FnCall& call) {
    if (playbackRemoval.clip)
        playbackRemoval.calls->Call(*playbackRemoval.env, playbackRemoval.clip, "removeMovieClip");
    playbackRemoval.clip = nullptr;
    call.result->SetNumber(1.0);
}

MovieWriter PlaybackTags() {
    using namespace Rediduduv::Test;
    MovieWriter tags;
    SoundFormatSpec raw;
    DefineSound(tags, 20, raw, 2, {0, 0, 0, 0});
    DefineSound(tags, 21, raw, 2, {0, 0, 0, 0});
    MovieWriter empty;
    empty.ShowFrame().End();
    tags.DefineSprite(22, 1, empty);
    tags.ExportAssets({{20, "beep"}, {21, "boop"}, {22, "clipSym"}});
    return tags;
}

class AS2SoundPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        playbackHeard.clear();
        audio = AdoptRef(new RIr::AudioState(&renderer, AdoptRef(new RIr::SoundTagReader).Get()));
        host.loader->SetState(RIr::kStateAudio, audio.Get());
        ASSERT_TRUE(m.Play(host, 6, PlaybackTags())) << host.LogText();
        calls.SetGlobal(m.root->GetGlobalContext());
        env = std::make_unique<Environment>(m.root->GetGlobalContext(), 6, m.level0);
        env->SetActionLog(host.log.Get());
        menu = dynamic_cast<RIr::Sprite*>(static_cast<RIr::DisplayObjectBase*>(m.menu));
        button = dynamic_cast<RIr::Sprite*>(static_cast<RIr::DisplayObjectBase*>(m.button));
        ASSERT_TRUE(menu && button);
    }
    void TearDown() override { playbackHeard.clear(); }

    Value On(const Value& sound, const char* method, std::vector<Value> args = {}) {
        return calls.Call(*env, sound.GetObject(), method, std::move(args));
    }
    Value Member(const Value& sound, const char* name) {
        Value v;
        sound.GetObject()->GetMember(env.get(), calls.Name(name), &v);
        return v;
    }
    Value Recorder() {
        GlobalContext* global = m.root->GetGlobalContext();
        auto* fn = new (global->GetHeap()) NativeFunctionObject(global->GetCollector(), PlaybackRecord);
        Value v;
        v.SetFunction(FunctionRef(fn));
        ReleaseObject(fn);
        return v;
    }
    size_t Active(RIr::Sprite* sprite) {
        const RIr::SpriteSounds* sounds = sprite->PeekSpriteSounds();
        return sounds ? sounds->GetActiveCount() : 0;
    }
    bool HasLog(const char* text) { return host.LogText().find(text) != std::string::npos; }

    SizedSoundRenderer renderer;
    Ptr<RIr::AudioState> audio;
    AS2MovieHost host;
    AS2FixtureMovie m;
    AS2MovieCalls calls;
    std::unique_ptr<Environment> env;
    RIr::Sprite *menu = nullptr, *button = nullptr;
};

TEST_F(AS2SoundPlayback, AttachedSoundsStartOverlapAndStop) {
    Value s = calls.New(*env, "Sound", {AS2MovieCalls::Clip(m.menu)});
    ASSERT_EQ(s.GetKind(), Value::kObject);
    // Nothing attached yet: no sample, nothing to start.
    On(s, "start");
    EXPECT_TRUE(renderer.channels.empty());
    On(s, "attachSound");
    EXPECT_TRUE(HasLog("Sound.AttachSound requires one argument (file name)"));
    // Unknown names and resources of other kinds change nothing and log nothing more.
    const size_t logged = host.log->GetMessages().size();
    On(s, "attachSound", {calls.Str("nothing")});
    On(s, "attachSound", {calls.Str("clipSym")});
    EXPECT_EQ(host.log->GetMessages().size(), logged);
    EXPECT_EQ(Member(s, "duration").GetNumber(), 0);

    On(s, "attachSound", {calls.Str("beep")});
    EXPECT_EQ(Member(s, "duration").GetNumber(), 1500);
    // The byte counts are those of loaded sounds only.
    EXPECT_TRUE(On(s, "getBytesTotal").IsUndefined());
    EXPECT_TRUE(On(s, "getBytesLoaded").IsUndefined());

    // The clip at half volume, panned left; its parent at 80 %, panned right: both multiply.
    On(s, "setVolume", {Value(50.0)});
    On(s, "setPan", {Value(-40.0)});
    Value root = calls.New(*env, "Sound");
    On(root, "setVolume", {Value(80.0)});
    On(root, "setPan", {Value(50.0)});

    const struct {
        std::vector<Value> args;
        std::vector<float> loop; // count, from, to
    } starts[] = {
        {{Value(2.9)}, {1, 2, 0}},             // whole seconds, once
        {{}, {1, 0, 0}},                       // a second copy of the same sound
        {{Value(0.0), Value(0.0)}, {1, 0, 0}}, // no loops plays once
        {{Value(1.0), Value(3.0)}, {3, 1, 0}},
    };
    for (size_t i = 0; i < std::size(starts); ++i) {
        On(s, "start", starts[i].args);
        ASSERT_EQ(renderer.channels.size(), i + 1);
        RecordingSoundChannel* channel = renderer.channels[i].Get();
        ASSERT_EQ(channel->loops.size(), 1u) << i;
        EXPECT_EQ(channel->loops[0], starts[i].loop) << i;
        EXPECT_FALSE(channel->paused) << i;
        EXPECT_FLOAT_EQ(channel->volume, 0.4f) << i; // 50 % of 80 %
        EXPECT_FLOAT_EQ(channel->pan, -0.2f) << i;   // -40 % of 50 %
    }
    EXPECT_EQ(Active(menu), 4u);
    // The channels play on the clip's behalf: "position" reads the first.
    renderer.channels[0]->position = 0.75f;
    EXPECT_EQ(Member(s, "position").GetNumber(), 750);

    // By name: only the clip's channels of that sound stop.
    Value other = calls.New(*env, "Sound", {AS2MovieCalls::Clip(m.menu)});
    On(other, "attachSound", {calls.Str("boop")});
    On(other, "start");
    ASSERT_EQ(renderer.channels.size(), 5u);
    On(other, "stop", {calls.Str("nothing")});
    EXPECT_EQ(Active(menu), 5u);
    On(other, "stop", {calls.Str("beep")});
    EXPECT_EQ(Active(menu), 1u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(renderer.channels[i]->stops, 1) << i;
    EXPECT_EQ(renderer.channels[4]->stops, 0);
    // Without a name any Sound object of the clip silences every sound of the clip.
    On(s, "stop");
    EXPECT_EQ(Active(menu), 0u);
    EXPECT_EQ(renderer.channels[4]->stops, 1);
}

TEST_F(AS2SoundPlayback, LoadedSoundsPlayOnceAtATimeAndCallOnLoad) {
    Value s = calls.New(*env, "Sound", {AS2MovieCalls::Clip(m.menu)});
    s.GetObject()->SetMember(env.get(), calls.Name("onLoad"), Recorder(), 0);
    On(s, "loadSound");
    EXPECT_TRUE(HasLog("Sound.AttachSound requires one argument (file name)"));
    EXPECT_TRUE(renderer.files.empty());

    // A file that does not open: onLoad(false), nothing else.
    On(s, "loadSound", {calls.Str("missing.mp3")});
    ASSERT_EQ(playbackHeard.size(), 1u);
    EXPECT_EQ(playbackHeard[0].self, s.GetObject()->GetInterface());
    EXPECT_EQ(playbackHeard[0].args, "false");
    EXPECT_EQ(Member(s, "duration").GetNumber(), 0);

    // An event sound: loaded, not started; the name is read from the movie's folder.
    On(s, "loadSound", {calls.Str("ok.mp3"), Value::Boolean(false)});
    ASSERT_EQ(playbackHeard.size(), 2u);
    EXPECT_EQ(playbackHeard[1].args, "true");
    ASSERT_EQ(renderer.files.size(), 2u);
    const std::string movieUrl = m.def->GetDataDef()->GetURL().ToCStr();
    EXPECT_EQ(renderer.files[1], movieUrl.substr(0, movieUrl.rfind('/') + 1) + "ok.mp3");
    EXPECT_FALSE(renderer.streamed[1]);
    EXPECT_TRUE(renderer.channels.empty());
    EXPECT_EQ(Member(s, "duration").GetNumber(), 2250);
    EXPECT_EQ(On(s, "getBytesLoaded").GetKind(), Value::kInteger);
    EXPECT_EQ(On(s, "getBytesLoaded").ToInt32(env.get()), 300);
    EXPECT_EQ(On(s, "getBytesTotal").ToInt32(env.get()), 1000);

    // One start at a time while the channel plays.
    On(s, "start", {Value(1.0)});
    On(s, "start");
    ASSERT_EQ(renderer.channels.size(), 1u);
    renderer.channels[0]->playing = false;
    On(s, "start");
    EXPECT_EQ(renderer.channels.size(), 2u);

    // A failed load keeps the loaded sound.
    On(s, "loadSound", {calls.Str("gone.mp3")});
    EXPECT_EQ(playbackHeard.back().args, "false");
    EXPECT_EQ(Member(s, "duration").GetNumber(), 2250);

    // A streaming sound starts at once, before onLoad.
    const size_t before = renderer.channels.size();
    On(s, "loadSound", {calls.Str("ok-stream.mp3"), Value::Boolean(true)});
    EXPECT_TRUE(renderer.streamed.back());
    ASSERT_EQ(renderer.channels.size(), before + 1);
    EXPECT_FALSE(renderer.channels.back()->paused);
    EXPECT_FLOAT_EQ(renderer.channels.back()->volume, 1.0f);
    EXPECT_EQ(playbackHeard.back().args, "true");
}

TEST_F(AS2SoundPlayback, SoundCompleteReachesTheObject) {
    Value s = calls.New(*env, "Sound", {AS2MovieCalls::Clip(m.menu)});
    s.GetObject()->SetMember(env.get(), calls.Name("onSoundComplete"), Recorder(), 0);
    On(s, "attachSound", {calls.Str("beep")});
    On(s, "start");
    ASSERT_EQ(renderer.channels.size(), 1u);
    RIr::SpriteSounds* sounds = menu->GetSpriteSounds(false);
    ASSERT_NE(sounds, nullptr);
    sounds->AdvanceSounds();
    EXPECT_TRUE(playbackHeard.empty());
    renderer.channels[0]->playing = false;
    sounds->AdvanceSounds();
    ASSERT_EQ(playbackHeard.size(), 1u);
    EXPECT_EQ(playbackHeard[0].self, s.GetObject()->GetInterface());
    EXPECT_EQ(playbackHeard[0].args, "");
    EXPECT_EQ(Active(menu), 0u);
}

TEST_F(AS2SoundPlayback, ForeignThisDoesNothing) {
    Value s = calls.New(*env, "Sound", {AS2MovieCalls::Clip(m.menu)});
    On(s, "attachSound", {calls.Str("beep")});
    On(s, "start");
    ASSERT_EQ(renderer.channels.size(), 1u);
    Value plain = calls.New(*env, "Object");
    const struct {
        const char* method;
        std::vector<Value> args;
    } cases[] = {
        {"attachSound", {calls.Str("boop")}},
        {"loadSound", {calls.Str("ok.mp3"), Value::Boolean(true)}},
        {"start", {}},
        {"stop", {}},
        {"getBytesTotal", {}},
    };
    for (const auto& c : cases) {
        Value fn = Member(s, c.method);
        for (size_t i = c.args.size(); i-- > 0;)
            env->Push(c.args[i]);
        Value r;
        fn.Invoke(&r, plain.GetObject(), env.get(), int32_t(c.args.size()),
                  c.args.empty() ? 0 : env->GetStack().GetTopIndex());
        env->Drop(uint32_t(c.args.size()));
        EXPECT_TRUE(r.IsUndefined()) << c.method;
    }
    EXPECT_EQ(renderer.channels.size(), 1u);
    EXPECT_TRUE(renderer.files.empty());
    EXPECT_EQ(Active(menu), 1u);
    EXPECT_EQ(renderer.channels[0]->stops, 0);
}

TEST_F(AS2SoundPlayback, ArgumentsThatRemoveTheClipStartNothing) {
    Value made =
        calls.Call(*env, m.ScriptObject(m.level0), "createEmptyMovieClip", {calls.Str("tmp"), Value(4.0)});
    RIr::DisplayObjectBase* tmp = made.ToDisplayObject(env.get());
    ASSERT_NE(tmp, nullptr);
    Value s = calls.New(*env, "Sound", {made});
    On(s, "attachSound", {calls.Str("beep")});
    // The offset's valueOf removes the clip before anything starts.
    GlobalContext* global = m.root->GetGlobalContext();
    auto* fn = new (global->GetHeap()) NativeFunctionObject(global->GetCollector(), PlaybackRemoveClip);
    Value valueOf;
    valueOf.SetFunction(FunctionRef(fn));
    ReleaseObject(fn);
    Value offset = calls.New(*env, "Object");
    offset.GetObject()->SetMember(env.get(), calls.Name("valueOf"), valueOf, 0);
    playbackRemoval = {env.get(), &calls, m.ScriptObject(tmp)};
    On(s, "start", {offset});
    EXPECT_EQ(playbackRemoval.clip, nullptr); // the conversion ran
    EXPECT_EQ(m.level0->GetChildAtDepth(4 + 16384), nullptr);
    EXPECT_TRUE(renderer.channels.empty());
    playbackRemoval = {};
}

TEST_F(AS2SoundPlayback, RetargetedAndCollectedWhilePlaying) {
    Value s = calls.New(*env, "Sound", {AS2MovieCalls::Clip(m.menu)});
    s.GetObject()->SetMember(env.get(), calls.Name("onSoundComplete"), Recorder(), 0);
    On(s, "attachSound", {calls.Str("beep")});
    On(s, "start");
    ASSERT_EQ(Active(menu), 1u);
    // The constructor applied again moves the object to the button.
    Value ctor;
    m.root->GetGlobalContext()->GetGlobalObject()->GetMember(env.get(), calls.Name("Sound"), &ctor);
    env->Push(AS2MovieCalls::Clip(m.button));
    Value r;
    ctor.Invoke(&r, s.GetObject(), env.get(), 1, env->GetStack().GetTopIndex());
    env->Drop(1);
    On(s, "start");
    EXPECT_EQ(Active(button), 1u);
    // Collected while both channels play: neither clip refers to it any more (a stale entry
    // would be a use after free under ASan when the channels end).
    s = Value();
    r = Value();
    ctor = Value();
    m.root->ForceCollectGarbage(0);
    for (auto& channel : renderer.channels)
        channel->playing = false;
    menu->GetSpriteSounds(false)->AdvanceSounds();
    button->GetSpriteSounds(false)->AdvanceSounds();
    EXPECT_TRUE(playbackHeard.empty());
    EXPECT_EQ(Active(menu), 0u);
    EXPECT_EQ(Active(button), 0u);
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
