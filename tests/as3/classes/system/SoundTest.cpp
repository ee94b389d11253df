// Sound and SoundChannel in a playing movie, over a recording sound renderer and a loader whose
// worker is a test thread: file loads with their one "complete" or "ioError", library-free plays
// with start, loops, volume and pan, stopping, "soundComplete", close during a load, and the
// counts of a loaded sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "as3/classes/events/Event.h"
#include "as3/classes/events/ProgressEvent.h"
#include "as3/classes/system/Sound.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/vm/machine/VM.h"
#include "rir/display/Sprite.h"
#include "rir/display/SpriteSounds.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "rir/sound/AudioState.h"
#include "support/RecordingLog.h"
#include "support/fakes/FakeSoundRenderer.h"
#include "support/fakes/TestSoundLoader.h"

namespace Rediduduv {
namespace Test {
namespace {

// Points at the running fixture's `events`. RecordEvent is a free function that gets no fixture
// argument, so this is its only way to the list. SetUp sets it and TearDown clears it; while it is
// null, events are dropped.
std::vector<std::string>* gEvents = nullptr;

// Turns one event into one line of text, so that a test can compare a whole run in order. The line
// is the type, with "channel " in front when the target is a SoundChannel, ": text" after an
// ioError and " loaded/total" after a progress event, as in "progress 1234/1234".
void RecordEvent(AS3::VM&, const AS3::AS3Value&, AS3::AS3Value&, uint32_t argc, AS3::AS3Value* argv) {
    AS3::Event* e = argc > 0 ? AS3::Event::FromValue(argv[0]) : nullptr;
    if (!e || !gEvents)
        return;
    std::string line = e->GetType().ToCStr();
    if (dynamic_cast<AS3::SoundChannelObject*>(e->GetTarget()))
        line = "channel " + line;
    AS3::AS3Value text;
    AS3::Multiname name = AS3::Multiname::FromPackageAndName(e->GetVM(), "", "text");
    // The channel prefix is already in place here, so only an ioError sent to something other than
    // a channel gets its text.
    if (line == "ioError" && e->GetProperty(name, text) && text.IsString())
        line += ": " + std::string(AS3::ValueToString(e->GetVM().GetStringManager(), text).ToCStr());
    if (auto* p = dynamic_cast<AS3::ProgressEvent*>(e))
        line += " " + std::to_string(p->bytesLoaded) + "/" + std::to_string(p->bytesTotal);
    gEvents->push_back(line);
}
// Wraps RecordEvent as a native method from which Listened builds function values. At namespace
// scope it outlives every closure made from its address.
const AS3::NativeMethodDesc kRecordEventDesc = {
    RecordEvent, nullptr, "listener", nullptr, AS3::PackMethod(AS3::NativeMethodDesc::kMethod), nullptr};

// Gives each test a fresh movie instance, a renderer that records what it is asked, and a sound
// loader that moves only when Frame() is called. Nothing loads or starts between those calls, so a
// test can check the state before and after each step.
class SoundTest : public ::testing::Test {
protected:
    // The sound loader, tag loaders and loader states are all in place before CreateMovie, since
    // the movie is loaded and instantiated with them. A failed ASSERT here makes gtest skip the
    // test body but still run TearDown.
    void SetUp() override {
        gEvents = &events;
        previousLoader_ = RIr::AsyncSoundLoader::GetInstance();
        RIr::AsyncSoundLoader::SetInstance(&soundLoader);
        // The tag loader table is shared by the whole process, so its entries are copied before
        // InstallAllTagLoaders changes them. The index in `saved_` is the tag code.
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(RIr::TagLoaderTable::GetTagLoader(code));
        RIr::InstallAllTagLoaders();
        renderer = AdoptRef(new FileSoundRenderer);
        log_ = AdoptRef(new RecordingLog);
        loader_ = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader_->SetLog(log_.Get());
        loader_->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
        loader_->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
        // Without a renderer the audio state is still set, only empty. `renderer` itself exists
        // either way, so a test can check that it was never used.
        loader_->SetState(RIr::kStateAudio,
                          MakePtr<RIr::AudioState>(WithRenderer() ? renderer.Get() : nullptr).Get());
        def_ = loader_->CreateMovie(RD_MOVIE_CORPUS_DIR "/hostapi.swf", RIr::kLoadWaitCompletion);
        ASSERT_TRUE(def_);
        def_->WaitForLoadFinish(false);
        movie_ = AdoptRef(def_->CreateInstance(true));
        ASSERT_TRUE(movie_);
        auto* root = dynamic_cast<AS3::MovieRoot*>(movie_->GetScriptRoot());
        ASSERT_NE(root, nullptr);
        vm = root->GetVM();
        ASSERT_NE(vm, nullptr);
    }
    // Releases from the inside out: script values first, while their VM still exists, then the
    // instance, its definition and the loader. `gEvents` goes last, so an event sent during the
    // teardown still lands in a live vector.
    void TearDown() override {
        held_.clear();
        movie_.Clear();
        def_.Clear();
        loader_.Clear();
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            RIr::TagLoaderTable::Install(code, saved_[size_t(code)]);
        // `soundLoader` is a member of the fixture, so the global pointer must leave it before the
        // fixture is destroyed.
        RIr::AsyncSoundLoader::SetInstance(previousLoader_);
        gEvents = nullptr;
    }

    // Read in SetUp and not in a constructor, so a derived fixture's override takes effect.
    virtual bool WithRenderer() const { return true; }
    void DropHeld() { held_.clear(); }
    // Stores a second value for the object in `held_`, so the collector can't take it while the
    // test still uses it. Tests about lifetime must go round this.
    AS3::AS3Value Keep(const AS3::GCPtr<AS3::AS3Object>& made) {
        AS3::AS3Value v;
        v.SetObject(made);
        held_.push_back(v);
        return v;
    }
    // Makes an object by its full class name and keeps it until TearDown or DropHeld. A failed
    // construction is recorded as a test failure, but the test goes on with an empty value.
    AS3::AS3Value New(const char* cls, std::vector<AS3::AS3Value> args = {}) {
        AS3::GCPtr<AS3::AS3Object> made;
        EXPECT_TRUE(
            vm->ConstructByClassName(made, cls, uint32_t(args.size()), args.empty() ? nullptr : args.data()));
        return Keep(made);
    }
    AS3::AS3Value Request(const char* url) {
        return New("flash.net.URLRequest", {AS3::AS3Value(vm->GetStringManager().CreateFromCString(url))});
    }
    // Attaches RecordEvent for the five event types and returns the same object, so that calls can
    // be nested. The object must be a non-null EventDispatcher, so a play() that may answer null
    // can't be passed here.
    AS3::AS3Value Listened(AS3::AS3Value object) {
        auto* d = dynamic_cast<AS3::EventDispatcher*>(static_cast<AS3::AS3Object*>(object.AsObject()));
        AS3::AS3Value tag;
        // The closure needs an object to be bound to, so a plain Object is made for it. The Object
        // and the closure go into `held_`, but the dispatcher does not, so listening alone doesn't
        // keep a Sound alive from the test's side.
        EXPECT_TRUE(vm->GetBuiltinInstanceTraits(AS3::VM::kClassObject)->MakeInstance(tag));
        held_.push_back(tag);
        AS3::AS3Value fn;
        fn.SetThunkClosure(&kRecordEventDesc, tag.AsObject());
        held_.push_back(fn);
        for (const char* type : {"open", "progress", "complete", "ioError", "soundComplete"})
            d->AddEventListener(vm->GetStringManager().CreateFromCString(type), fn, false, 0, false);
        return object;
    }
    AS3::AS3Value Call(const AS3::AS3Value& self, const char* name, std::vector<AS3::AS3Value> args = {}) {
        AS3::AS3Value out;
        auto* o = static_cast<AS3::AS3Object*>(self.AsObject());
        AS3::Multiname mn = AS3::Multiname::FromPackageAndName(*vm, "", name);
        EXPECT_TRUE(o->CallProperty(mn, out, uint32_t(args.size()), args.empty() ? nullptr : args.data()))
            << name;
        return out;
    }
    // Reads a property and converts it to a number. The result starts at 0, so for an expected 0.0
    // it is the check on GetProperty that shows the property exists.
    double Number(const AS3::AS3Value& self, const char* name) {
        AS3::AS3Value out;
        auto* o = static_cast<AS3::AS3Object*>(self.AsObject());
        EXPECT_TRUE(o->GetProperty(AS3::Multiname::FromPackageAndName(*vm, "", name), out)) << name;
        double d = 0;
        out.ToNumber(d);
        return d;
    }
    AS3::AS3Value Transform(double volume, double pan) {
        return New("flash.media.SoundTransform", {AS3::AS3Value(volume), AS3::AS3Value(pan)});
    }
    // May return null, when there is no root sprite or it has no sounds, so the tests assert on it
    // before using it.
    RIr::SpriteSounds* RootSounds() {
        auto* sprite = movie_->GetRootSprite();
        return sprite ? sprite->GetSpriteSounds(false) : nullptr;
    }
    // Stands for one frame of the host: the worker handles what is queued, then the update
    // delivers the results. In the other order the results would wait for the next call.
    void Frame() {
        soundLoader.RunWorker();
        soundLoader.Update();
    }

    Ptr<FileSoundRenderer> renderer;
    TestSoundLoader soundLoader;
    AS3::VM* vm = nullptr;
    std::vector<std::string> events;
    Ptr<RIr::MovieImpl> movie_;

private:
    RIr::AsyncSoundLoader* previousLoader_ = nullptr;
    // Script values the test owns. They count as outside references to the collector, so an object
    // stays alive while it is listed here.
    std::vector<AS3::AS3Value> held_;
    Ptr<RecordingLog> log_;
    Ptr<RIr::Loader> loader_;
    Ptr<RIr::MovieDefImpl> def_;
    std::vector<RIr::TagLoader> saved_;
};

using Lines = std::vector<std::string>;

// Covers three loads: a good one, a failed reload on the same Sound, and a failed first load on a
// new one. Only the last ends in ioError.
TEST_F(SoundTest, AFileLoadEndsInOneCompleteOrIOError) {
    AS3::AS3Value s = Listened(New("flash.media.Sound"));
    EXPECT_TRUE(events.empty());
    // A Sound built without a request queues nothing; load() starts the work.
    EXPECT_TRUE(soundLoader.pending.empty());
    EXPECT_EQ(Number(s, "length"), 0.0);

    Call(s, "load", {Request("sfx/good.mp3")});
    // Nothing until the loader's worker and the next update: then the whole load at once.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(Number(s, "bytesTotal"), 0.0);
    Frame();
    EXPECT_EQ(events, (Lines{"open", "progress 1234/1234", "complete"}));
    ASSERT_EQ(renderer->asked.size(), 1u);
    // Against the movie's folder.
    String folder;
    movie_->GetMovieDirectory(&folder);
    EXPECT_NE(renderer->asked[0].find("sfx/good.mp3"), std::string::npos) << renderer->asked[0];
    // rfind with position 0 can match only at the very start, so this checks that the path begins
    // with the movie's folder.
    EXPECT_EQ(renderer->asked[0].rfind(folder.ToCStr(), 0), 0u) << renderer->asked[0];
    // The length is in milliseconds, so this sample lasts two seconds. The other tests place their
    // start positions around this value.
    EXPECT_EQ(Number(s, "length"), 2000.0);
    EXPECT_EQ(Number(s, "bytesTotal"), 1234.0);
    EXPECT_EQ(Number(s, "bytesLoaded"), 1234.0);

    // A failed reload keeps the sample and so reports "complete".
    events.clear();
    Call(s, "load", {Request("missing.mp3")});
    Frame();
    EXPECT_EQ(events, (Lines{"open", "progress 1234/1234", "complete"}));
    EXPECT_EQ(Number(s, "length"), 2000.0);

    // A Sound without a sample reports the failure; a context with bufferTime 0 loads without
    // streaming.
    events.clear();
    AS3::AS3Value context = New("flash.media.SoundLoaderContext", {AS3::AS3Value(0.0)});
    AS3::AS3Value failing = Listened(New("flash.media.Sound"));
    Call(failing, "load", {Request("missing.mp3"), context});
    Frame();
    EXPECT_EQ(events, (Lines{"open", "ioError: soundIOError"}));
    // The recorded request would contain the word "streaming" if that mode had been asked for.
    EXPECT_EQ(renderer->asked.back().find("streaming"), std::string::npos);
}

TEST_F(SoundTest, PlaysTakeStartLoopsVolumeAndPan) {
    // Passing a request to the constructor starts the load, with no call to load().
    AS3::AS3Value s = Listened(New("flash.media.Sound", {Request("good.mp3")}));
    Frame();
    AS3::AS3Value first = Listened(Call(s, "play", {AS3::AS3Value(1500.0), AS3::AS3Value(int32_t(3))}));
    ASSERT_NE(AS3::SoundChannelObject::FromValue(first), nullptr);
    EXPECT_TRUE(renderer->channels.empty()); // plays wait for the loader's update
    Frame();
    ASSERT_EQ(renderer->channels.size(), 1u);
    RecordingSoundChannel* a = renderer->channels[0].Get();
    EXPECT_FALSE(a->paused);
    // One recorded loop call, with the count first and the start in seconds second: play(1500, 3)
    // gives 3 and 1500 / 1000 = 1.5.
    EXPECT_EQ(a->loops, (std::vector<std::vector<float>>{{3.0f, 1.5f, 0.0f}}));
    EXPECT_FLOAT_EQ(a->volume, 1.0f);
    EXPECT_FLOAT_EQ(a->pan, 0.0f);

    AS3::AS3Value second =
        Call(s, "play", {AS3::AS3Value(0.0), AS3::AS3Value(int32_t(0)), Transform(0.5, -1.0)});
    Frame();
    ASSERT_EQ(renderer->channels.size(), 2u);
    RecordingSoundChannel* b = renderer->channels[1].Get();
    // A loop count of 0 still plays the sound once, so the renderer is given 1.
    EXPECT_EQ(b->loops, (std::vector<std::vector<float>>{{1.0f, 0.0f, 0.0f}}));
    EXPECT_FLOAT_EQ(b->volume, 0.5f);
    // The pan given to play() is the one heard.
    EXPECT_FLOAT_EQ(b->pan, -1.0f);
    AS3::AS3Value t;
    auto* channel = static_cast<AS3::AS3Object*>(second.AsObject());
    ASSERT_TRUE(channel->GetProperty(AS3::Multiname::FromPackageAndName(*vm, "", "soundTransform"), t));
    // The channel's soundTransform reads back what was passed to play(), not the defaults of 1 and
    // 0.
    EXPECT_EQ(Number(t, "volume"), 0.5);
    EXPECT_EQ(Number(t, "pan"), -1.0);

    // One channel's stop silences both: they share the Sound's listener.
    Call(first, "stop");
    // Only asks for at least one stop, as the exact number of stop calls is no part of the rule.
    EXPECT_GT(a->stops, 0);
    EXPECT_GT(b->stops, 0);
    ASSERT_NE(RootSounds(), nullptr);
    EXPECT_EQ(RootSounds()->GetActiveCount(), 0u);
}

TEST_F(SoundTest, TheLastChannelHearsSoundComplete) {
    AS3::AS3Value s = Listened(New("flash.media.Sound", {Request("good.mp3")}));
    Frame();
    AS3::AS3Value earlier = Listened(Call(s, "play"));
    AS3::AS3Value last = Listened(Call(s, "play"));
    Frame();
    ASSERT_EQ(renderer->channels.size(), 2u);
    // Drops the three lines of the load, so that only the ends of the plays are compared.
    events.clear();
    // Clearing `playing` makes the recorded channels look finished. AdvanceSounds is what notices
    // this and sends the events.
    for (auto& c : renderer->channels)
        c->playing = false;
    ASSERT_NE(RootSounds(), nullptr);
    RootSounds()->AdvanceSounds();
    // The lines don't say which channel got the event. They fix the number and the kind: two
    // finished plays give two events, both on a channel and none on the Sound.
    EXPECT_EQ(events, (Lines{"channel soundComplete", "channel soundComplete"}));
    EXPECT_EQ(RootSounds()->GetActiveCount(), 0u);
}

// Loads and plays look the audio state up each time; none of them may keep a reference to it.
TEST_F(SoundTest, LoadsAndPlaysKeepNoReferenceToTheAudioState) {
    Ptr<RIr::State> audio = AdoptRef(movie_->GetState(RIr::kStateAudio));
    ASSERT_TRUE(audio);
    // This count already includes the test's own reference, as does the one read at the end, so
    // the two can be compared directly.
    const int32_t before = audio->GetRefCount();
    AS3::AS3Value s = Listened(New("flash.media.Sound", {Request("good.mp3")}));
    Frame();
    Listened(Call(s, "play"));
    Listened(Call(s, "play", {AS3::AS3Value(500.0)}));
    Frame();
    ASSERT_EQ(renderer->channels.size(), 2u);
    Call(s, "close");
    EXPECT_EQ(audio->GetRefCount(), before);
}

TEST_F(SoundTest, CloseCancelsALoadAndItsPlays) {
    AS3::AS3Value s = Listened(New("flash.media.Sound", {Request("good.mp3")}));
    // The load hasn't run yet, so this play is only queued. close() must drop the queued play
    // along with the load, or the next Frame() would ask the renderer for the file.
    Call(s, "play");
    Call(s, "close");
    Frame();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(renderer->asked.empty());
    EXPECT_TRUE(renderer->channels.empty());
    // A closed Sound still hands out a silent channel.
    AS3::AS3Value c = Call(s, "play");
    EXPECT_NE(AS3::SoundChannelObject::FromValue(c), nullptr);
    EXPECT_EQ(Number(c, "position"), 0.0);
}

TEST_F(SoundTest, APlayPastTheEndGivesNoChannel) {
    AS3::AS3Value s = Listened(New("flash.media.Sound", {Request("good.mp3")}));
    // Not loaded yet: the length is not known, so a channel.
    EXPECT_NE(AS3::SoundChannelObject::FromValue(Call(s, "play", {AS3::AS3Value(2500.0)})), nullptr);
    Frame();
    // Removes whatever the early play left behind, so that the count below belongs to the play at
    // 1999 ms alone.
    renderer->channels.clear();
    // Once loaded, the start is compared with the length: 2000.5 is beyond 2000 and gives null,
    // while 1999 is inside and starts at 1.999 seconds.
    EXPECT_TRUE(Call(s, "play", {AS3::AS3Value(2000.5)}).IsNull());
    EXPECT_NE(AS3::SoundChannelObject::FromValue(Call(s, "play", {AS3::AS3Value(1999.0)})), nullptr);
    Frame();
    ASSERT_EQ(renderer->channels.size(), 1u);
    EXPECT_EQ(renderer->channels[0]->loops, (std::vector<std::vector<float>>{{1.0f, 1.999f, 0.0f}}));
}

TEST_F(SoundTest, UrlIsNullWithoutARequest) {
    AS3::AS3Value bare = New("flash.media.Sound");
    // No Frame() follows, so the url read below comes from the request and doesn't depend on a
    // finished load.
    AS3::AS3Value loaded = New("flash.media.Sound", {Request("good.mp3")});
    // Returns the raw value, because Number() would hide the difference between null and a real
    // answer.
    auto get = [&](const AS3::AS3Value& self, const char* name) {
        AS3::AS3Value out;
        EXPECT_TRUE(static_cast<AS3::AS3Object*>(self.AsObject())
                        ->GetProperty(AS3::Multiname::FromPackageAndName(*vm, "", name), out))
            << name;
        return out;
    };
    EXPECT_TRUE(get(bare, "url").IsNull());
    AS3::AS3Value url = get(loaded, "url");
    ASSERT_TRUE(url.IsString());
    EXPECT_STREQ(AS3::ValueToString(vm->GetStringManager(), url).ToCStr(), "good.mp3");
    for (const AS3::AS3Value& sound : {bare, loaded}) {
        AS3::AS3Value flag = get(sound, "isURLInaccessible");
        // The kind is checked first, so that a missing answer can't pass for false.
        ASSERT_EQ(flag.GetKind(), AS3::AS3Value::kBoolean);
        EXPECT_FALSE(flag.AsBool());
    }
}

// A Sound script no longer holds still finishes its load and its channel still hears
// "soundComplete"; once both have ended it may go.
TEST_F(SoundTest, AnUnheldSoundLivesUntilItsLoadAndChannelsEnd) {
    auto* root = dynamic_cast<AS3::MovieRoot*>(movie_->GetScriptRoot());
    ASSERT_NE(root, nullptr);
    AS3::AS3Value channel;
    {
        // Built directly and not through New(), which would keep the Sound in `held_` and make the
        // test prove nothing. `made`, `sound` and `c` end with this block; only the channel is
        // carried out of it.
        AS3::GCPtr<AS3::AS3Object> made;
        AS3::AS3Value request = Request("good.mp3");
        ASSERT_TRUE(vm->ConstructByClassName(made, "flash.media.Sound", 1, &request));
        AS3::AS3Value sound;
        sound.SetObject(made);
        Listened(sound);
        AS3::AS3Value c = Call(sound, "play");
        channel = Listened(c);
    }
    // Collects while the load is still queued. If the Sound went here, the events below would
    // never arrive.
    root->ForceCollectGarbage(AS3::MovieRoot::kCollectFull);
    Frame();
    EXPECT_EQ(events, (Lines{"open", "progress 1234/1234", "complete"}));
    ASSERT_EQ(renderer->channels.size(), 1u);
    // Between frames, while the channel plays, the Sound stays.
    AS3::UpdateSounds(*vm);
    root->ForceCollectGarbage(AS3::MovieRoot::kCollectFull);
    renderer->channels[0]->playing = false;
    ASSERT_NE(RootSounds(), nullptr);
    RootSounds()->AdvanceSounds();
    EXPECT_EQ(events.back(), "channel soundComplete");
    // Idle now: with the channel let go too, the Sound and its listener go.
    EXPECT_EQ(RootSounds()->GetSoundObjectCount(), 1u);
    // The order matters: the update first sees that the Sound is idle, then the test gives up its
    // channel and listener values, and only then can a collection free them all.
    AS3::UpdateSounds(*vm);
    channel = AS3::AS3Value();
    DropHeld();
    root->ForceCollectGarbage(AS3::MovieRoot::kCollectFull);
    EXPECT_EQ(RootSounds()->GetSoundObjectCount(), 0u);
}

// A host without audio: a file Sound still ends its load, in "ioError".
class SoundWithoutAudioTest : public SoundTest {
protected:
    bool WithRenderer() const override { return false; }
};

// The play is queued before the load fails, so it must end without a channel. The load still
// reports "open" before its error.
TEST_F(SoundWithoutAudioTest, AFileLoadEndsInIOError) {
    AS3::AS3Value s = Listened(New("flash.media.Sound"));
    Call(s, "load", {Request("good.mp3")});
    Call(s, "play");
    Frame();
    EXPECT_EQ(events, (Lines{"open", "ioError: soundIOError"}));
    EXPECT_TRUE(renderer->asked.empty());
    EXPECT_TRUE(renderer->channels.empty());
}

// A host without a sound loader: the load reports "ioError" at the next frame, once.
class SoundWithoutLoaderTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        // Runs after the base SetUp, so the movie itself is still loaded with the test loader in
        // place. The base TearDown puts the earlier loader back as usual.
        RIr::AsyncSoundLoader::SetInstance(nullptr);
    }
};

TEST_F(SoundWithoutLoaderTest, AFileLoadEndsInIOErrorAtTheNextFrame) {
    AS3::AS3Value s = Listened(New("flash.media.Sound", {Request("good.mp3")}));
    EXPECT_TRUE(events.empty());
    // With no loader to drive, UpdateSounds takes the place of Frame(). The second call shows that
    // the error is sent once and not on each update; there is no "open" line in this case.
    AS3::UpdateSounds(*vm);
    AS3::UpdateSounds(*vm);
    EXPECT_EQ(events, (Lines{"ioError: soundIOError"}));
    EXPECT_TRUE(renderer->asked.empty());
    // Closed before the frame: nothing.
    events.clear();
    AS3::AS3Value closed = Listened(New("flash.media.Sound", {Request("good.mp3")}));
    // Closing removes the waiting error too, so the update has nothing to send.
    Call(closed, "close");
    AS3::UpdateSounds(*vm);
    EXPECT_TRUE(events.empty());
}

} // namespace
} // namespace Test
} // namespace Rediduduv
