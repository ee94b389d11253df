// flash.media.Video and flash.net.NetStream in a playing movie whose host installed video support:
// the members before any stream, the warnings of the members without behaviour, the client
// callbacks, and streams played from files next to the movie (a missing one, and a made clip with
// its metadata, cue points and status events).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "as3/classes/events/StatusEvent.h"
#include "as3/classes/media/Video.h"
#include "as3/classes/net/NetStream.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/machine/VM.h"
#include "media/video/VideoState.h"
#include "media/video/VideoStreamDef.h"
#include "media/video/VideoTimer.h"
#include "render/image/texture/MemoryTextureManager.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "support/FfmpegStreams.h"
#include "support/RecordingLog.h"
#include "support/ZuzWriter.h"

namespace Rediduduv {
namespace Test {
namespace {

// The recorders below are plain native functions with no way to reach the fixture, so they write
// through this pointer. SetUp points it at the fixture's lines and TearDown clears it; each
// recorder checks it for null first, so an event outside a test is dropped.
std::vector<std::string>* gVideoLines = nullptr;

// Records a NetStatusEvent as "status <code> <level>", and any other single argument by kind.
std::string VideoDescribe(AS3::VM& vm, const AS3::AS3Value& v) {
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    // A conversion that fails is written as "<raised>", which keeps it distinct from a value whose
    // text is empty.
    return v.ToString(s) ? std::string(s.ToCStr()) : std::string("<raised>");
}

void VideoRecordStatus(AS3::VM& vm, const AS3::AS3Value&, AS3::AS3Value&, uint32_t argc, AS3::AS3Value* argv) {
    auto* e = argc > 0 ? AS3::NetStatusEvent::FromValue(argv[0]) : nullptr;
    if (!e || !gVideoLines)
        return;
    gVideoLines->push_back(std::string(e->GetType().ToCStr()) + " " + VideoDescribe(vm, AS3::AS3Value(e->code)) +
                           " " + VideoDescribe(vm, AS3::AS3Value(e->level)));
}

// The properties of the callback's object, in enumeration order, as "name=value" pairs.
std::string VideoProperties(AS3::VM& vm, const AS3::AS3Value& v) {
    // Plain values and null have no properties to walk and are written as their text.
    if (!v.IsObject() || !v.AsObject())
        return VideoDescribe(vm, v);
    auto* o = static_cast<AS3::AS3Object*>(v.AsObject());
    std::string out;
    // Index 0 has two meanings: passed in, it starts the walk; returned, it ends it.
    for (uint32_t i = o->GetNextPropertyIndex(0); i != 0; i = o->GetNextPropertyIndex(i)) {
        AS3::AS3Value name, value;
        o->GetNextPropertyName(name, i);
        o->GetNextPropertyValue(value, i);
        // An object value is walked in turn and put in braces, so a cue's parameters come out as
        // "parameters={a=1 b=}", while a plain value, even an empty string, gets no braces.
        out += (out.empty() ? "" : " ") + VideoDescribe(vm, name) + "=" +
               (value.IsObject() ? "{" + VideoProperties(vm, value) + "}" : VideoDescribe(vm, value));
    }
    return out;
}

void VideoRecordMeta(AS3::VM& vm, const AS3::AS3Value&, AS3::AS3Value&, uint32_t argc, AS3::AS3Value* argv) {
    if (gVideoLines && argc > 0)
        gVideoLines->push_back("meta " + VideoProperties(vm, argv[0]));
}
// The line is pushed before the error is raised, so the test sees both that the cue arrived and
// that later callbacks still run after one has failed.
void VideoRecordCue(AS3::VM& vm, const AS3::AS3Value&, AS3::AS3Value&, uint32_t argc, AS3::AS3Value* argv) {
    if (gVideoLines && argc > 0)
        gVideoLines->push_back("cue " + VideoProperties(vm, argv[0]));
    // The stream goes on after a callback that raised.
    vm.ThrowError(AS3::ErrorClass::kError, 1000);
}

// At "NetStream.Play.Stop": the stream's time and currentFrame as its handler reads them.
void VideoRecordStopPosition(AS3::VM& vm, const AS3::AS3Value&, AS3::AS3Value&, uint32_t argc,
                             AS3::AS3Value* argv) {
    // Other codes are let through silently, because the position is of interest just at the stop.
    // The second listener of the same event still records the ordinary status line.
    auto* e = argc > 0 ? AS3::NetStatusEvent::FromValue(argv[0]) : nullptr;
    if (!e || !gVideoLines || VideoDescribe(vm, AS3::AS3Value(e->code)) != "NetStream.Play.Stop")
        return;
    // The stream is taken from the event and read by property name, as a script handler would do
    // it, inside the dispatch. Reading after the frame would not show what a handler sees.
    AS3::AS3Object* stream = e->GetTarget();
    std::string line = "stop at";
    for (const char* name : {"time", "currentFrame"}) {
        AS3::AS3Value v;
        stream->GetProperty(AS3::Multiname::FromPackageAndName(vm, "", name), v);
        line += std::string(" ") + name + "=" + VideoDescribe(vm, v);
    }
    gVideoLines->push_back(line);
}

// Function() puts the address of one of these descriptors into a closure, so they live at
// namespace scope and outlast the closures made from them.
const AS3::NativeMethodDesc kVideoStopPositionDesc = {VideoRecordStopPosition,
                                                      nullptr,
                                                      "stopPosition",
                                                      nullptr,
                                                      AS3::PackMethod(AS3::NativeMethodDesc::kMethod),
                                                      nullptr};
const AS3::NativeMethodDesc kVideoStatusDesc = {
    VideoRecordStatus, nullptr, "status", nullptr, AS3::PackMethod(AS3::NativeMethodDesc::kMethod), nullptr};
const AS3::NativeMethodDesc kVideoMetaDesc = {
    VideoRecordMeta, nullptr, "meta", nullptr, AS3::PackMethod(AS3::NativeMethodDesc::kMethod), nullptr};
const AS3::NativeMethodDesc kVideoCueDesc = {
    VideoRecordCue, nullptr, "cue", nullptr, AS3::PackMethod(AS3::NativeMethodDesc::kMethod), nullptr};

// A clock moved by hand, handed to VideoTimer as a user pointer. At 30 ticks a second one tick is
// one picture of the test clip: after 14 ticks the time is 14/30 s, however long the test really
// takes.
struct VideoTestCounter {
    int64_t now = 0;
    static int64_t Now(void* user) { return static_cast<VideoTestCounter*>(user)->now; }
    static int64_t Frequency(void*) { return 30; }
};

// Loads a real movie and then works on its VM from C++: values are made and kept by the helpers,
// script members are reached by name, and Frame() moves movie, textures and clock on together.
// Results are read back from the recorded lines and the log.
class VideoNetStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        gVideoLines = &lines;
        // The tag loader table is global to the process. Its entries are saved by tag code before
        // InstallAllTagLoaders replaces them, so that TearDown can restore them for other tests.
        // This comes before the first ASSERT, because gtest runs TearDown even when SetUp stops
        // early, and TearDown indexes saved_ by every code.
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(RIr::TagLoaderTable::GetTagLoader(code));
        RIr::InstallAllTagLoaders();
        factory_ = AdoptRef(Media::createVideoCharacterFactory());
        video_ = AdoptRef(new Media::VideoState(3, true, factory_.Get()));
        // Streams read and decode within each frame: what a frame hears does not hang on threads.
        video_->setSynchronous(true);
        // One log serves as both the global log and the loader's, so Warnings() finds a message
        // whichever of the two it was written to.
        log = AdoptRef(new RecordingLog);
        SetGlobalLog(log.Get());
        loader_ = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader_->SetLog(log.Get());
        // The script, zlib, video and file opener states are in place before CreateMovie, since
        // the movie is made from this loader.
        loader_->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
        loader_->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
        loader_->SetState(RIr::kStateVideo, video_.Get());
        loader_->SetState(RIr::kStateFileOpener, MakePtr<RIr::FileOpener>().Get());
        def_ = loader_->CreateMovie(RD_MOVIE_CORPUS_DIR "/hostapi.swf", RIr::kLoadWaitCompletion);
        ASSERT_TRUE(def_);
        def_->WaitForLoadFinish(false);
        movie = AdoptRef(def_->CreateInstance(true));
        ASSERT_TRUE(movie);
        auto* root = dynamic_cast<AS3::MovieRoot*>(movie->GetScriptRoot());
        ASSERT_NE(root, nullptr);
        vm = root->GetVM();
        ASSERT_NE(vm, nullptr);
        // WriteClip puts its files in this directory, so that a bare file name given to play()
        // finds them next to the movie.
        movie->GetMovieDirectory(&folder);
    }
    void TearDown() override {
        // The kept values go first, because they belong to the VM that is reached through the
        // movie. After them the movie, its definition, the loader and the video state are
        // released, each before what it was built from. The line sink is cleared last, so a
        // callback during the release still has a live vector to write to.
        held_.clear();
        for (const std::string& f : written_)
            std::remove(f.c_str());
        movie.Clear();
        def_.Clear();
        loader_.Clear();
        video_.Clear();
        factory_.Clear();
        SetGlobalLog(nullptr);
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            RIr::TagLoaderTable::Install(code, saved_[size_t(code)]);
        gVideoLines = nullptr;
    }

    // Holds the value until DropHeld or TearDown, so that an object the test knows just from a
    // local variable stays alive across frames and collections.
    AS3::AS3Value Keep(const AS3::AS3Value& v) {
        held_.push_back(v);
        return v;
    }
    AS3::AS3Value New(const char* cls, std::vector<AS3::AS3Value> args = {}) {
        AS3::GCPtr<AS3::AS3Object> made;
        // A failed construction is reported with the class name but does not stop the test here.
        // With no arguments a null pointer is passed along with the count of 0.
        EXPECT_TRUE(vm->ConstructByClassName(made, cls, uint32_t(args.size()), args.empty() ? nullptr : args.data()))
            << cls;
        AS3::AS3Value v;
        v.SetObject(made);
        return Keep(v);
    }
    AS3::AS3Value Text(const char* text) { return AS3::AS3Value(vm->GetStringManager().CreateFromCString(text)); }
    // Each closure gets a fresh object as its receiver. Two closures over the same descriptor
    // therefore differ by receiver, which is how the client test tells its two onMetaData
    // functions apart. The receiver is kept as well as the closure.
    AS3::AS3Value Function(const AS3::NativeMethodDesc* desc) {
        AS3::AS3Value tag;
        EXPECT_TRUE(vm->GetBuiltinInstanceTraits(AS3::VM::kClassObject)->MakeInstance(tag));
        Keep(tag);
        AS3::AS3Value fn;
        fn.SetThunkClosure(desc, tag.AsObject());
        return Keep(fn);
    }
    AS3::AS3Value NewObject() {
        AS3::AS3Value o;
        EXPECT_TRUE(vm->GetBuiltinInstanceTraits(AS3::VM::kClassObject)->MakeInstance(o));
        return Keep(o);
    }
    // The cast is unchecked: pass a value that holds an AS3 object, not a number, a string or
    // null.
    static AS3::AS3Object* Obj(const AS3::AS3Value& v) { return static_cast<AS3::AS3Object*>(v.AsObject()); }
    AS3::Multiname Name(const char* name) { return AS3::Multiname::FromPackageAndName(*vm, "", name); }
    AS3::AS3Value Call(const AS3::AS3Value& self, const char* name, std::vector<AS3::AS3Value> args = {}) {
        AS3::AS3Value out;
        EXPECT_TRUE(Obj(self)->CallProperty(Name(name), out, uint32_t(args.size()), args.empty() ? nullptr : args.data()))
            << name;
        return out;
    }
    AS3::AS3Value Get(const AS3::AS3Value& self, const char* name) {
        AS3::AS3Value out;
        EXPECT_TRUE(Obj(self)->GetProperty(Name(name), out)) << name;
        return out;
    }
    void Set(const AS3::AS3Value& self, const char* name, const AS3::AS3Value& value) {
        EXPECT_TRUE(Obj(self)->SetProperty(Name(name), value)) << name;
    }
    double Number(const AS3::AS3Value& self, const char* name) {
        // Starts from a number no test expects, so a conversion that writes nothing cannot pass
        // for a real 0.
        double d = -12345.0;
        Get(self, name).ToNumber(d);
        return d;
    }
    std::string Str(const AS3::AS3Value& v) { return VideoDescribe(*vm, v); }
    // Gathers from the whole log since SetUp, in order and with the trailing newline. A test that
    // wants the warnings of one call has to compare the count before and after it.
    std::vector<std::string> Warnings() {
        std::vector<std::string> out;
        for (const RecordingLog::Message& m : log->GetMessages())
            if (m.text.find("is not implemented") != std::string::npos)
                out.push_back(m.text);
        return out;
    }
    // Makes a stream ready to be played in a test: the status recorder listens, and the hand-moved
    // clock and the memory textures are set on its bridge before any play().
    AS3::AS3Value Stream() {
        AS3::AS3Value s = New("flash.net.NetStream");
        auto* d = dynamic_cast<AS3::EventDispatcher*>(Obj(s));
        EXPECT_NE(d, nullptr);
        if (d)
            d->AddEventListener(vm->GetStringManager().CreateFromCString("netStatus"), Function(&kVideoStatusDesc),
                                false, 0, false);
        // The stream's clock: one tick a frame once pictures show.
        AS3::NetStream::FromValue(s)->GetBridge()->setTimer(timer_.Get());
        AS3::NetStream::FromValue(s)->GetBridge()->setTextureManager(&textures_);
        // Frame() follows the player of the stream made last. The pointer is not owning, so it has
        // to be cleared before the object may be collected; DropHeld does that.
        stream_ = AS3::NetStream::FromValue(s);
        return s;
    }
    // The tick comes after the advance, and just while the player is playing, so opening a file
    // takes no stream time. The frame in which playing begins still runs at tick 0, which puts the
    // first picture at time 0.
    void Frame() {
        movie->Advance(1.0f / 30.0f, 0, false);
        textures_.ServiceQueues();
        Media::VideoPlayer* player = stream_ ? stream_->GetBridge()->player() : nullptr;
        if (player && player->getState() == Media::VideoPlayer::kPlaying)
            ++counter_.now;
    }
    // Frames until a line was heard (bounded).
    bool FramesUntilHeard(const std::string& line) {
        // The lines are searched before each frame, so a line already heard returns at once
        // without advancing the movie. Lines are not cleared between calls, so an older match
        // counts too. The bound of 600 frames is 20 seconds of movie time.
        for (int i = 0; i < 600; ++i) {
            for (const std::string& l : lines)
                if (l == line)
                    return true;
            Frame();
        }
        return false;
    }
    // Makes a clip of 15 grey pictures whose brightness rises by 3 each time, from 16 to 58, so no
    // two are alike; "-g 1" codes each picture on its own. Gives back the bare name for play(), or
    // an empty string when the file cannot be opened, which the callers assert against.
    std::string WriteClip(const std::string& name) {
        const std::vector<uint8_t> stream = VadTest::FfmpegStream(
            {"-f", "lavfi", "-i", "nullsrc=size=320x240:rate=30,format=yuv420p,geq=lum='16+N*3':cb=128:cr=128",
             "-frames:v", "15", "-c:v", "mpeg1video", "-g", "1", "-qscale:v", "2", "-f", "mpeg1video"});
        EXPECT_FALSE(stream.empty()) << "ffmpeg made no stream";
        VadTest::ZuzWriter writer;
        // The rate is 30/1 and the cue times count in thousandths of a second: 100 is heard as
        // time 0.1 and 250 as 0.25. In the parameter text "a=1,b" the key without a value is heard
        // as an empty string.
        writer.AddVideo(320, 240, 30, 1, stream);
        // Cue type 0 of the file is a navigation point, 1 an event.
        writer.AddCuePoints(1000, {{"intro", 100, 0, "a=1,b"}, {"half", 250, 1, ""}});
        // Nothing is put between folder and name, so the folder text has to end in a separator.
        const std::string path = std::string(folder.ToCStr()) + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return std::string();
        const std::vector<uint8_t> bytes = writer.Build();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // Noted for removal in TearDown, which runs even if the test fails.
        written_.push_back(path);
        return name;
    }

    // Script lets go of every value the test made.
    void DropHeld() {
        // Both steps are needed before a collection: held_ would keep the stream alive, and
        // stream_ would be left pointing at a collected object.
        held_.clear();
        stream_ = nullptr;
    }

    AS3::VM* vm = nullptr;
    Ptr<RIr::MovieImpl> movie;
    Ptr<RecordingLog> log;
    String folder;
    std::vector<std::string> lines;

private:
    std::vector<AS3::AS3Value> held_;
    std::vector<std::string> written_;
    Ptr<Media::VideoCharacterFactory> factory_;
    Ptr<Media::VideoState> video_;
    Ptr<RIr::Loader> loader_;
    Ptr<RIr::MovieDefImpl> def_;
    std::vector<RIr::TagLoader> saved_;
    VideoTestCounter counter_;
    // Declared after counter_, whose address it takes: members are built in declaration order and
    // destroyed in reverse, so the timer never outlives its counter.
    Ptr<Media::VideoTimer> timer_ =
        AdoptRef(new Media::VideoTimer(&VideoTestCounter::Now, &VideoTestCounter::Frequency, &counter_));
    Render::MemoryTextureManager textures_;
    AS3::NetStream* stream_ = nullptr;
};

TEST_F(VideoNetStreamTest, AScriptVideoIs320By240UnlessTheConstructorSizesIt) {
    const struct {
        std::vector<double> args;
        int32_t width, height;
    } cases[] = {{{}, 320, 240}, {{160, 90}, 160, 90}, {{64.9, 48.2}, 64, 48}, {{100}, 320, 240}};
    // Both sizes are needed to replace the default, so the single argument 100 still gives 320 by
    // 240. With 64.9 and 48.2 script reads the whole numbers 64 and 48, while the bounds keep the
    // fractions: 64.9 * 20 = 1298 twips.
    for (const auto& c : cases) {
        std::vector<AS3::AS3Value> args;
        for (double a : c.args)
            args.push_back(AS3::AS3Value(a));
        AS3::AS3Value v = New("flash.media.Video", args);
        EXPECT_EQ(Number(v, "videoWidth"), c.width);
        EXPECT_EQ(Number(v, "videoHeight"), c.height);
        AS3::VideoInstance* instance = AS3::VideoInstance::FromValue(v);
        ASSERT_NE(instance, nullptr);
        Media::VideoCharacter* video = instance->GetVideo();
        ASSERT_NE(video, nullptr);
        // Bounds in twips from the Video's own size (not truncated).
        EXPECT_FLOAT_EQ(video->bounds().x2, float((c.args.size() >= 2 ? c.args[0] : 320.0) * 20.0));
        EXPECT_FLOAT_EQ(video->bounds().y2, float((c.args.size() >= 2 ? c.args[1] : 240.0) * 20.0));
        // Made from the movie's built-in video character.
        EXPECT_EQ(video->GetId(), RIr::MovieDataDef::kEmptyVideoId);
        EXPECT_NE(dynamic_cast<Media::VideoStreamDef*>(video->GetCharacterDef()), nullptr);
    }
}

TEST_F(VideoNetStreamTest, VideoSettingsReadBackAndAttachCameraOnlyWarns) {
    AS3::AS3Value v = New("flash.media.Video");
    EXPECT_TRUE(Get(v, "smoothing").ToBoolean());
    EXPECT_EQ(Number(v, "deblocking"), 0.0);
    Set(v, "smoothing", AS3::AS3Value(false));
    Set(v, "deblocking", AS3::AS3Value(2.0));
    EXPECT_FALSE(Get(v, "smoothing").ToBoolean());
    EXPECT_EQ(Number(v, "deblocking"), 2.0);
    // Read from the video character itself, which shows that the setter reached it and did not
    // just change what the script getter returns.
    EXPECT_FALSE(AS3::VideoInstance::FromValue(v)->GetVideo()->settings().smoothing);
    EXPECT_TRUE(Call(v, "attachCamera", {AS3::AS3Value::GetNullObject()}).IsUndefined());
    // The whole list is compared, so this also proves that the property reads and writes above
    // gave no warning.
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"The method Video::attachCamera() is not implemented\n"}));
    EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(VideoNetStreamTest, AttachingAStreamRegistersTheVideoOnceAndNullDetaches) {
    AS3::AS3Value v = New("flash.media.Video");
    AS3::AS3Value s = Stream();
    Media::NetStreamBridge* bridge = AS3::NetStream::FromValue(s)->GetBridge();
    Call(v, "attachNetStream", {s});
    Call(v, "attachNetStream", {s});
    // The same video was attached twice and must count once.
    EXPECT_EQ(bridge->attachedVideoCount(), 1u);
    Call(v, "attachNetStream", {AS3::AS3Value::GetNullObject()});
    Call(v, "clear");
    EXPECT_EQ(AS3::VideoInstance::FromValue(v)->GetVideo()->image(), nullptr);
    EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(VideoNetStreamTest, StreamMembersBeforeAnyPlay) {
    AS3::AS3Value s = Stream();
    EXPECT_EQ(Number(s, "currentFrame"), 1.0);
    EXPECT_EQ(Number(s, "time"), 0.0);
    EXPECT_EQ(Number(s, "currentFPS"), 0.0);
    // Compared as float because 0.1 is not exact in binary: 0.1f widened to double differs from
    // 0.1. The 2.5 set further down is exact in both, so it can be compared as a double.
    EXPECT_FLOAT_EQ(float(Number(s, "bufferTime")), 0.1f);
    EXPECT_FALSE(Get(s, "loop").ToBoolean());
    EXPECT_EQ(Number(Get(s, "soundTransform"), "volume"), 1.0);
    // Sub and extra tracks are silent until their transforms are set.
    EXPECT_EQ(Number(Get(s, "subSoundTransform"), "volume"), 0.0);
    EXPECT_EQ(Number(Get(s, "extraSoundTransform"), "volume"), 0.0);
    Set(s, "subSoundTransform", New("flash.media.SoundTransform", {AS3::AS3Value(0.5)}));
    EXPECT_EQ(Number(Get(s, "subSoundTransform"), "volume"), 0.5);
    Set(s, "soundTransform", AS3::AS3Value::GetNullObject());
    EXPECT_EQ(Number(Get(s, "soundTransform"), "volume"), 1.0);
    // Subtitle tracks count from 1 in script and are stored one less.
    const struct {
        double set, read;
    } tracks[] = {{1, 0}, {0, -1}, {3.7, 2}};
    // The number is cut to a whole one and then lowered by one: 3.7 becomes 3 and reads back as 2,
    // and 0 reads back as -1.
    for (const auto& t : tracks) {
        Set(s, "subtitleTrack", AS3::AS3Value(t.set));
        EXPECT_EQ(Number(s, "subtitleTrack"), t.read) << t.set;
    }
    // Audio tracks are cut to a whole number too, but not shifted: 2.9 reads back as 2.
    Set(s, "audioTrack", AS3::AS3Value(2.9));
    EXPECT_EQ(Number(s, "audioTrack"), 2.0);
    Set(s, "loop", AS3::AS3Value(true));
    EXPECT_TRUE(Get(s, "loop").ToBoolean());
    Set(s, "bufferTime", AS3::AS3Value(2.5));
    EXPECT_EQ(Number(s, "bufferTime"), 2.5);
    // play() without a name opens nothing.
    Call(s, "play");
    EXPECT_EQ(AS3::NetStream::FromValue(s)->GetBridge()->player(), nullptr);
    Call(s, "close", {AS3::AS3Value(true)});
    EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(VideoNetStreamTest, MembersWithoutBehaviourWriteTheirWarnings) {
    AS3::AS3Value s = Stream();
    const struct {
        const char* name;
        bool getter;
        std::vector<AS3::AS3Value> args;
        const char* text;
    } cases[] = {
        {"bufferLength", true, {}, "NetStream::bufferLengthGet"},
        {"bytesLoaded", true, {}, "NetStream::bytesLoadedGet"},
        {"bytesTotal", true, {}, "NetStream::bytesTotalGet"},
        {"checkPolicyFile", true, {}, "NetStream::checkPolicyFileGet"},
        {"liveDelay", true, {}, "NetStream::liveDelayGet"},
        {"objectEncoding", true, {}, "NetStream::objectEncodingGet"},
        {"attachAudio", false, {AS3::AS3Value::GetNullObject()}, "NetStream::attachAudio"},
        {"attachCamera", false, {AS3::AS3Value::GetNullObject()}, "NetStream::attachCamera"},
        {"publish", false, {}, "NetStream::publish"},
        {"receiveAudio", false, {AS3::AS3Value(true)}, "NetStream::receiveAudio"},
        {"receiveVideo", false, {AS3::AS3Value(true)}, "NetStream::receiveVideo"},
        {"receiveVideoFPS", false, {AS3::AS3Value(10.0)}, "NetStream::receiveVideoFPS"},
        {"send", false, {AS3::AS3Value(1.0)}, "NetStream::send"},
        {"setDRMAuthenticationCredentials",
         false,
         {AS3::AS3Value(1.0), AS3::AS3Value(1.0), AS3::AS3Value(1.0)},
         "NetStream::setDRMAuthenticationCredentials"},
    };
    // Each member must add exactly one warning, so the count is carried from case to case. The
    // ASSERT on it stops at the first member that differs, before its miscount could blur the
    // later ones.
    size_t before = Warnings().size();
    for (const auto& c : cases) {
        AS3::AS3Value out = c.getter ? Get(s, c.name) : Call(s, c.name, c.args);
        EXPECT_TRUE(out.IsUndefined()) << c.name;
        EXPECT_FALSE(vm->IsExceptionPending()) << c.name;
        const std::vector<std::string> w = Warnings();
        ASSERT_EQ(w.size(), before + 1) << c.name;
        EXPECT_EQ(w.back(), std::string("The method ") + c.text + "() is not implemented\n");
        before = w.size();
    }
    // Writing the property warns under a name of its own, ending in Set where the read above ends
    // in Get.
    Set(s, "checkPolicyFile", AS3::AS3Value(true));
    EXPECT_EQ(Warnings().back(), "The method NetStream::checkPolicyFileSet() is not implemented\n");
}

TEST_F(VideoNetStreamTest, ClientSetterTakesOnlyTheCallbacksItFinds) {
    AS3::AS3Value s = Stream();
    AS3::NetStream* stream = AS3::NetStream::FromValue(s);
    AS3::AS3Value all = NewObject();
    AS3::AS3Value meta = Function(&kVideoMetaDesc), cue = Function(&kVideoCueDesc);
    Set(all, "onMetaData", meta);
    Set(all, "onCuePoint", cue);
    Set(s, "client", all);
    // Null and plain values change nothing; an object with only onMetaData keeps onCuePoint.
    Set(s, "client", AS3::AS3Value::GetNullObject());
    Set(s, "client", AS3::AS3Value(3.0));
    AS3::AS3Value only = NewObject();
    AS3::AS3Value meta2 = Function(&kVideoMetaDesc);
    Set(only, "onMetaData", meta2);
    Set(s, "client", only);
    EXPECT_EQ(stream->GetCallback(AS3::NetStream::kOnMetaData).AsObject(), meta2.AsObject());
    EXPECT_EQ(stream->GetCallback(AS3::NetStream::kOnCuePoint).AsObject(), cue.AsObject());
    EXPECT_TRUE(stream->GetCallback(AS3::NetStream::kOnSubtitle).IsUndefined());
    AS3::AS3Value client = Get(s, "client");
    // The last object assigned had no onCuePoint, yet the client read back has one: the getter
    // answers with the callbacks the stream holds, not with the object script passed in.
    EXPECT_EQ(Get(client, "onCuePoint").AsObject(), cue.AsObject());
    EXPECT_TRUE(Get(client, "onSubtitle").IsUndefined());
    EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(VideoNetStreamTest, TheCollectorKeepsTheCallbacks) {
    AS3::AS3Value s = Stream();
    {
        AS3::AS3Value client = NewObject();
        // Only the stream holds this function's receiver.
        AS3::AS3Value tag;
        ASSERT_TRUE(vm->GetBuiltinInstanceTraits(AS3::VM::kClassObject)->MakeInstance(tag));
        AS3::AS3Value fn;
        fn.SetThunkClosure(&kVideoMetaDesc, tag.AsObject());
        Set(client, "onMetaData", fn);
        Set(s, "client", client);
    }
    AS3::GCStats stats;
    vm->GetCollector().Collect(~0u, true, &stats);
    vm->GetCollector().Collect(~0u, true, &stats);
    const AS3::AS3Value& kept = AS3::NetStream::FromValue(s)->GetCallback(AS3::NetStream::kOnMetaData);
    ASSERT_FALSE(kept.IsNullOrUndefined());
    Media::VideoInfo info;
    info.width = 8;
    // Calling the callback shows that it still works after the collections, which a check for a
    // value alone would not.
    AS3::NetStream::FromValue(s)->OnMetaData(info);
    ASSERT_EQ(lines.size(), 1u);
    // A search anchored at position 0 tests the prefix, leaving the remaining properties open.
    EXPECT_EQ(lines[0].rfind("meta duration=0 width=8", 0), 0u) << lines[0];
}

TEST_F(VideoNetStreamTest, AMissingFileEndsInStreamNotFound) {
    AS3::AS3Value s = Stream();
    Call(s, "play", {Text("no-such-clip.zuz"), Text("ignored")});
    ASSERT_TRUE(FramesUntilHeard("netStatus NetStream.Play.StreamNotFound error"));
    // Further frames give a repeated event the chance to show up before the lines are counted.
    for (int i = 0; i < 5; ++i)
        Frame();
    // Once only.
    size_t count = 0;
    for (const std::string& l : lines)
        count += l == "netStatus NetStream.Play.StreamNotFound error";
    EXPECT_EQ(count, 1u);
}

TEST_F(VideoNetStreamTest, AStreamScriptLetGoOfReachesNoListenerAndTheMovieDropsIt) {
    Ptr<Media::NetStreamBridge> bridge;
    {
        AS3::AS3Value s = Stream();
        Call(s, "play", {Text("no-such-clip.zuz")});
        bridge = AS3::NetStream::FromValue(s)->GetBridge();
    }
    ASSERT_EQ(movie->GetMediaObjectCount(), 1u);
    // The local value went out of scope above; this releases the kept stream and its listener
    // closure, so the collector can take them.
    DropHeld();
    AS3::GCStats stats;
    vm->GetCollector().Collect(~0u, true, &stats);
    vm->GetCollector().Collect(~0u, true, &stats);
    // The stream's player was stopped with the script object: the movie lets the bridge go.
    for (int i = 0; i < 600 && movie->GetMediaObjectCount() > 0; ++i)
        Frame();
    EXPECT_EQ(movie->GetMediaObjectCount(), 0u);
    // The file is missing, so a stream still listened to would have recorded StreamNotFound here.
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
    // The test's own pointer is the one reference left, so neither the movie nor the script object
    // still holds the bridge.
    EXPECT_EQ(bridge->GetRefCount(), 1);
}

TEST_F(VideoNetStreamTest, AClipReportsStartMetadataCuePointsAndStop) {
    // The process id keeps test processes running side by side from writing over each other's clip
    // in the shared movie folder.
    const std::string name = WriteClip("script-clip-" + std::to_string(getpid()) + ".zuz");
    ASSERT_FALSE(name.empty());
    AS3::AS3Value s = Stream();
    AS3::AS3Value client = NewObject();
    Set(client, "onMetaData", Function(&kVideoMetaDesc));
    Set(client, "onCuePoint", Function(&kVideoCueDesc));
    Set(s, "client", client);
    AS3::AS3Value v = New("flash.media.Video");
    Call(v, "attachNetStream", {s});
    Call(s, "play", {Text(name.c_str())});
    ASSERT_TRUE(FramesUntilHeard("netStatus NetStream.Play.Stop status")) << ::testing::PrintToString(lines);
    // Start, metadata, two cue points and the stop make five lines; the first four are checked by
    // position, so their order matters.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "netStatus NetStream.Play.Start status");
    // Fifteen frames at 30 a second; the eight properties in their order.
    EXPECT_EQ(lines[1], "meta duration=0.5 width=320 height=240 totalFrames=15 frameRate=30 "
                        "subtitleTracksCount=0 audioTracksCount=0 cuePointsCount=2");
    EXPECT_EQ(lines[2], "cue name=intro time=0.1 type=navigation parameters={a=1 b=}");
    EXPECT_EQ(lines[3], "cue name=half time=0.25 type=event parameters=");
    EXPECT_EQ(Number(s, "currentFPS"), 30.0);
    // The exceptions the cue callback raised were reported and cleared.
    EXPECT_FALSE(vm->IsExceptionPending());
    size_t reported = 0;
    for (const RecordingLog::Message& m : log->GetMessages())
        reported += m.text.find("Error") != std::string::npos;
    // One report for each of the two cue callbacks. The check is a lower bound because the search
    // takes any message containing "Error".
    EXPECT_GE(reported, 2u);
    EXPECT_NE(AS3::VideoInstance::FromValue(v)->GetVideo()->image(), nullptr);
}

// A handler of the stop reads how far the stream played: the last of the clip's fifteen
// pictures at 30 a second, and it stays there.
TEST_F(VideoNetStreamTest, TheStopHandlerReadsThePositionReached) {
    const std::string name = WriteClip("script-stop-" + std::to_string(getpid()) + ".zuz");
    ASSERT_FALSE(name.empty());
    AS3::AS3Value s = Stream();
    auto* d = dynamic_cast<AS3::EventDispatcher*>(Obj(s));
    ASSERT_NE(d, nullptr);
    // Added beside the recorder from Stream(). FramesUntilHeard looks at the lines after a frame
    // has finished, so both listeners have run by then, in whichever order.
    d->AddEventListener(vm->GetStringManager().CreateFromCString("netStatus"),
                        Function(&kVideoStopPositionDesc), false, 0, false);
    AS3::AS3Value v = New("flash.media.Video");
    Call(v, "attachNetStream", {s});
    Call(s, "play", {Text(name.c_str())});
    ASSERT_TRUE(FramesUntilHeard("netStatus NetStream.Play.Stop status")) << ::testing::PrintToString(lines);
    // Frames count from 1 and time from 0, so picture n stands at (n - 1) / 30 and the fifteenth
    // at 14/30 s. The number goes through VideoDescribe so that its digits are formatted just as
    // in the recorded line.
    const std::string expected =
        "stop at time=" + VideoDescribe(*vm, AS3::AS3Value(14.0 / 30.0)) + " currentFrame=15";
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
        << ::testing::PrintToString(lines);
    for (int i = 0; i < 5; ++i)
        Frame();
    // An exact comparison: five more frames must not move the position at all.
    EXPECT_EQ(Number(s, "time"), 14.0 / 30.0);
    EXPECT_EQ(Number(s, "currentFrame"), 15.0);
}

} // namespace
} // namespace Test
} // namespace Rediduduv
