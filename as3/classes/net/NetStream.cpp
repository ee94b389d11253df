// NetStream's members: the implemented ones work through the stream bridge; the others only
// write their warning and leave the result undefined.
#include "as3/classes/net/NetStream.h"

#include <cmath>
#include <string>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventCreators.h"
#include "as3/classes/system/SoundTransform.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"
#include "media/video/VideoPlayer.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Exposes a video stream to script on top of a Media::NetStreamBridge. Script calls arrive through
// the thunks listed in the method tables; they resolve the receiver, update the NetStream's fields
// and pass the value on to the bridge. News travels the other way: listener, owning NetStream,
// then a status event or one of the callbacks taken from the client object. Construct creates
// listener and bridge and must have succeeded before the thunks that use GetBridge() directly. The
// names here are in the order of the Callback enum, which indexes both them and callbacks_.
constexpr const char* kNetStreamCallbackNames[NetStream::kCallbackCount] = {"onMetaData", "onCuePoint",
                                                                            "onSubtitle"};

// Percentages of a volume, truncated; out-of-range values saturate.
int32_t NetStreamPercent(double volume) {
    // Truncation is toward zero: 0.567 becomes 56 and -0.567 becomes -56.
    const double p = std::trunc(volume * 100.0);
    // NaN is the one value that differs from itself; it has no integer form, so it counts as 0.
    if (!(p == p))
        return 0;
    // Both limits are tested before the cast, because converting an out-of-range double to int32_t
    // is undefined behaviour. The infinities are caught by these tests too.
    if (p > 2147483647.0)
        return 2147483647;
    // The lowest int32_t is spelled as a subtraction because 2147483648 alone does not fit an int
    // literal.
    if (p < -2147483648.0)
        return int32_t(-2147483647 - 1);
    return int32_t(p);
}

// Borrows the NaN and saturation handling of NetStreamPercent by first dividing by the 100 it
// multiplies with: 3.7 goes in as 0.037, is scaled back to about 3.7 and comes out as 3.
int32_t NetStreamTruncate(double value) {
    return NetStreamPercent(value / 100.0);
}

// An exception the script left pending is written with its stack trace and dropped.
void NetStreamReportException(VM& vm) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::MovieRoot* root = movie ? movie->GetScriptRoot() : nullptr;
    // The cast to MovieRootServices relies on this version check. Without a movie, a root or AVM
    // version 2, the VM's own pending exception is handled below instead.
    if (root && root->GetAVMVersion() == 2) {
        static_cast<MovieRootServices*>(root)->ReportAndClearException();
        return;
    }
    if (!vm.IsExceptionPending())
        return;
    // The exception is copied out before it is cleared, since the log call still needs the value.
    AS3Value exception = vm.GetPendingException();
    vm.ClearException();
    vm.LogExceptionWithStackTrace(exception);
    // Cleared once more so that nothing raised while logging stays pending for the next script
    // call.
    vm.ClearException();
}

// True only when out holds a non-null object, so callers can cast out.AsObject() without testing
// it again.
bool NetStreamMakeObject(VM& vm, AS3Value& out) {
    InstanceTraits* traits = vm.GetObjectInstanceTraits();
    return traits && traits->MakeInstance(out) && out.IsObject() && out.AsObject();
}

void NetStreamSet(VM& vm, AS3Object* object, const char* name, const AS3Value& value) {
    object->SetDynamicProperty(vm.GetStringManager().CreateFromCString(name), value, AS3Object::kAttributeNone);
}

AS3Value NetStreamText(VM& vm, const std::string& text) {
    return AS3Value(NativeArgs::MakeString(vm, text));
}

} // namespace

// Listener ----------------------------------------------------------------------------------------

void NetStreamScriptListener::onStatus(const char* code, const char* level) {
    // owner_ is read once into a local, since the script run below could change it. A null owner
    // means the news is dropped.
    if (NetStream* owner = owner_) {
        // Handlers can release the last script reference to the stream; this reference keeps it
        // alive until OnStatus has returned. The other notifications hold it for the same reason.
        GCPtr<> hold(owner);
        owner->OnStatus(code, level);
    }
}

void NetStreamScriptListener::onMetaData(const Media::VideoInfo& info) {
    if (NetStream* owner = owner_) {
        GCPtr<> hold(owner);
        owner->OnMetaData(info);
    }
}

void NetStreamScriptListener::onCuePoint(const Media::VideoCuePoint& cue) {
    if (NetStream* owner = owner_) {
        GCPtr<> hold(owner);
        owner->OnCuePoint(cue);
    }
}

void NetStreamScriptListener::onSubtitle(const char* text) {
    // A null text is passed along as it is; OnSubtitle turns it into an empty string.
    if (NetStream* owner = owner_) {
        GCPtr<> hold(owner);
        owner->OnSubtitle(text);
    }
}

// NetStream ---------------------------------------------------------------------------------------

NetStream::NetStream(InstanceTraits* traits) : EventDispatcher(traits) {}

NetStream::~NetStream() {
    // Both links back to this object are cut before the bridge is stopped: first the listener's
    // owner, then the bridge's listener. With the order reversed, a notification raised by stop()
    // could run script on a half-destroyed stream.
    if (listener_)
        listener_->releaseOwner();
    if (bridge_) {
        bridge_->detachListener();
        bridge_->stop();
    }
    for (AS3Value& callback : callbacks_)
        callback.SetUndefined();
    listener_.Clear();
    bridge_.Clear();
}

// The callbacks are script values held only in a C++ array, so the collector learns of them here.
// A new AS3Value member that can hold an object has to be visited as well, or cycles through it
// are miscounted.
void NetStream::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    EventDispatcher::VisitChildren(collector, visitor);
    for (AS3Value& callback : callbacks_)
        callback.VisitReferents(collector, visitor);
}

// Gives null for plain values, null references and objects of other classes, so one test of the
// result covers every wrong receiver.
NetStream* NetStream::FromValue(const AS3Value& value) {
    return value.IsObject() && value.AsObject() ? dynamic_cast<NetStream*>(static_cast<AS3Object*>(value.AsObject()))
                                                : nullptr;
}

bool NetStream::Construct() {
    // A second call keeps the existing bridge and reports success, which makes repeated
    // constructor runs harmless to a stream already in use.
    if (bridge_)
        return true;
    RIr::MovieImpl* movie = GetVM().GetScriptMovie();
    // Both helpers are allocated from the heap of the script movie, or with plain new when there
    // is no movie.
    Heap* heap = movie ? movie->GetHeap() : nullptr;
    // The listener has to come first because the bridge is given its raw pointer. listener_ keeps
    // the reference that backs this pointer, and the destructor detaches it before letting go.
    listener_ = AdoptRef(heap ? new (heap) NetStreamScriptListener(this) : new NetStreamScriptListener(this));
    if (!listener_)
        return false;
    bridge_ = AdoptRef(heap ? new (heap) Media::NetStreamBridge(listener_.Get())
                            : new Media::NetStreamBridge(listener_.Get()));
    return bridge_.Get() != nullptr;
}

void NetStream::SetClient(const AS3Value& client) {
    // Null, undefined and plain values have no properties to look up.
    if (!client.IsObject() || !client.AsObject())
        return;
    VM& vm = GetVM();
    auto* object = static_cast<AS3Object*>(client.AsObject());
    // Reading a property can run a script getter, which might drop the client; the reference keeps
    // it alive through the loop.
    GCPtr<> hold(object);
    // The functions are read once, at assignment. Later changes to the client's properties are not
    // noticed until client is assigned again.
    for (uint32_t i = 0; i < kCallbackCount; ++i) {
        Multiname mn =
            Multiname::FromValue(vm.GetPublicNamespace(),
                                 AS3Value(vm.GetStringManager().CreateFromCString(kNetStreamCallbackNames[i])));
        // A name the client lacks leaves the earlier callback in place: assigning an object with
        // only onCuePoint after one with only onMetaData leaves both set. A lookup that raised an
        // exception ends the loop instead.
        if (!object->HasProperty(mn, true)) {
            if (vm.IsExceptionPending())
                return;
            continue;
        }
        AS3Value found;
        // On a failed read the callbacks stored in earlier rounds stay replaced; there is no
        // rollback.
        if (!object->GetProperty(mn, found))
            return;
        callbacks_[i] = found;
    }
}

void NetStream::CallCallback(Callback which, const AS3Value& argument) {
    // Copied: the callback may replace itself.
    AS3Value function = callbacks_[which];
    if (function.IsNullOrUndefined())
        return;
    VM& vm = GetVM();
    AS3Value result;
    AS3Value arg = argument;
    // The function is called with undefined as its receiver, not with the client object it came
    // from. The local copy of the argument exists because the call takes a pointer to non-const
    // values.
    vm.CallFunction(function, AS3Value::GetUndefined(), result, 1, &arg);
    // A throwing callback ends here with a log entry, so the media code that sent the notification
    // does not return with an exception pending.
    NetStreamReportException(vm);
}

void NetStream::OnStatus(const char* code, const char* level) {
    VM& vm = GetVM();
    GCPtr<AS3Object> made;
    StringManager& strings = vm.GetStringManager();
    // The event object carries the code and level strings; if it can't be made, no listener runs.
    if (!CreateNetStatusEventObject(made, vm, strings.CreateFromCString(code), strings.CreateFromCString(level)))
        return;
    Event* e = dynamic_cast<Event*>(made.Get());
    if (!e)
        return;
    // The target is set before dispatch, so that listeners already see this stream as the event's
    // target.
    e->SetTarget(this);
    EventDispatcher::InvokeListeners(this, e, false);
    NetStreamReportException(vm);
}

void NetStream::OnMetaData(const Media::VideoInfo& info) {
    // Tested before anything is built, which spares the object and its properties when nobody
    // listens.
    if (callbacks_[kOnMetaData].IsNullOrUndefined())
        return;
    VM& vm = GetVM();
    AS3Value made;
    if (!NetStreamMakeObject(vm, made))
        return;
    auto* o = static_cast<AS3Object*>(made.AsObject());
    // Entries without channels are not counted: channel counts of 2, 0 and 6 give audioTracksCount
    // 2.
    uint32_t tracks = 0;
    for (const Media::VideoAudioTrackInfo& t : info.audioTracks)
        if (t.channels > 0)
            ++tracks;
    AS3Value v;
    // frameRate is in thousandths of a frame per second, hence the factor 1000: 300 frames at
    // 30000 last 10 seconds. A rate of 0 gives a duration of 0 instead of a division by zero.
    const float duration = info.frameRate ? float(info.totalFrames) * 1000.0f / float(info.frameRate) : 0.0f;
    v.SetNumber(double(duration));
    NetStreamSet(vm, o, "duration", v);
    v.SetInt(info.width);
    NetStreamSet(vm, o, "width", v);
    v.SetInt(info.height);
    NetStreamSet(vm, o, "height", v);
    v.SetUInt(info.totalFrames);
    NetStreamSet(vm, o, "totalFrames", v);
    // Script sees frames per second: 29970 becomes 29.97.
    v.SetNumber(double(info.frameRate) / 1000.0);
    NetStreamSet(vm, o, "frameRate", v);
    v.SetInt(info.subtitleChannels);
    NetStreamSet(vm, o, "subtitleTracksCount", v);
    v.SetUInt(tracks);
    NetStreamSet(vm, o, "audioTracksCount", v);
    v.SetUInt(uint32_t(info.cuePoints.size()));
    NetStreamSet(vm, o, "cuePointsCount", v);
    CallCallback(kOnMetaData, made);
}

void NetStream::OnCuePoint(const Media::VideoCuePoint& cue) {
    if (callbacks_[kOnCuePoint].IsNullOrUndefined())
        return;
    VM& vm = GetVM();
    AS3Value made;
    if (!NetStreamMakeObject(vm, made))
        return;
    auto* o = static_cast<AS3Object*>(made.AsObject());
    NetStreamSet(vm, o, "name", NetStreamText(vm, cue.name));
    AS3Value v;
    // Cue times are scaled down by 1000, so 2500 reaches script as 2.5.
    v.SetNumber(double(cue.time) / 1000.0);
    NetStreamSet(vm, o, "time", v);
    // Type 1 is the navigation cue; every other number is reported as an event.
    NetStreamSet(vm, o, "type", NetStreamText(vm, cue.type == 1 ? "navigation" : "event"));
    // Without parameters the property is an empty string, not an empty object, so a callback has
    // to allow for both kinds. If the object for existing parameters can't be made, the whole cue
    // is dropped.
    AS3Value parameters(vm.GetStringManager().GetEmptyString());
    if (!cue.parameters.empty()) {
        if (!NetStreamMakeObject(vm, parameters))
            return;
        auto* p = static_cast<AS3Object*>(parameters.AsObject());
        for (const Media::VideoCueParameter& pair : cue.parameters)
            p->SetDynamicProperty(NativeArgs::MakeString(vm, pair.key), NetStreamText(vm, pair.value),
                                  AS3Object::kAttributeNone);
    }
    NetStreamSet(vm, o, "parameters", parameters);
    CallCallback(kOnCuePoint, made);
}

void NetStream::OnSubtitle(const char* text) {
    if (callbacks_[kOnSubtitle].IsNullOrUndefined())
        return;
    CallCallback(kOnSubtitle, NetStreamText(GetVM(), text ? text : ""));
}

void NetStream::Play(const AS3Value& name) {
    VM& vm = GetVM();
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // Converting the name can run script and fail; the stream then keeps its paused state and
    // whatever it was playing.
    if (!name.ToString(text))
        return;
    // Playing ends a pause, so the next togglePause after play() pauses.
    paused_ = false;
    if (!bridge_)
        return;
    bridge_->open(text.ToCStr(), vm.GetScriptMovie());
    // Volumes are sent again after open(), so that values set before play() also reach the newly
    // opened stream.
    ApplyVolumes();
}

// Stopping happens in either case; only destroy also closes the bridge, and always after the stop.
// Script's close() without an argument therefore just stops.
void NetStream::Close(bool destroy) {
    if (!bridge_)
        return;
    bridge_->stop();
    if (destroy)
        bridge_->close();
}

void NetStream::SetPaused(bool paused) {
    // Remembered even without a bridge, because togglePause works from this flag and not from the
    // bridge's state.
    paused_ = paused;
    if (bridge_)
        bridge_->Pause(paused);
}

void NetStream::ApplyVolumes() {
    // The three volumes travel together, so changing one resends the other two: 0.8, 1 and 0.25 go
    // out as 80, 100 and 25.
    if (bridge_)
        bridge_->setVolumes(NetStreamPercent(volume), NetStreamPercent(subVolume), NetStreamPercent(extraVolume));
}

// Thunks ------------------------------------------------------------------------------------------

namespace {

// A null return means a TypeError has been raised, so the calling thunk must do nothing more than
// return.
NetStream* NetStreamSelf(VM& vm, const AS3Value& self) {
    NetStream* s = NetStream::FromValue(self);
    if (!s)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return s;
}

// Unimplemented members: their own warning, undefined result, no exception.
#define RD_NETSTREAM_WARN(fn, text)                                                                          \
    void NetStreamWarn_##fn(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {                          \
        Log::LogMessageById(&kLogTypeScriptWarning, "%s", "The method " text "() is not implemented\n");    \
    }
// Each line below defines one thunk whose message is joined from string literals at compile time,
// for example "The method NetStream::send() is not implemented".
RD_NETSTREAM_WARN(resetDRMVouchers, "class_::NetStream::resetDRMVouchers")
RD_NETSTREAM_WARN(bufferLength, "NetStream::bufferLengthGet")
RD_NETSTREAM_WARN(bytesLoaded, "NetStream::bytesLoadedGet")
RD_NETSTREAM_WARN(bytesTotal, "NetStream::bytesTotalGet")
RD_NETSTREAM_WARN(checkPolicyFileGet, "NetStream::checkPolicyFileGet")
RD_NETSTREAM_WARN(checkPolicyFileSet, "NetStream::checkPolicyFileSet")
RD_NETSTREAM_WARN(liveDelay, "NetStream::liveDelayGet")
RD_NETSTREAM_WARN(objectEncoding, "NetStream::objectEncodingGet")
RD_NETSTREAM_WARN(attachAudio, "NetStream::attachAudio")
RD_NETSTREAM_WARN(attachCamera, "NetStream::attachCamera")
RD_NETSTREAM_WARN(publish, "NetStream::publish")
RD_NETSTREAM_WARN(receiveAudio, "NetStream::receiveAudio")
RD_NETSTREAM_WARN(receiveVideo, "NetStream::receiveVideo")
RD_NETSTREAM_WARN(receiveVideoFPS, "NetStream::receiveVideoFPS")
RD_NETSTREAM_WARN(send, "NetStream::send")
RD_NETSTREAM_WARN(setDRMAuthenticationCredentials, "NetStream::setDRMAuthenticationCredentials")
#undef RD_NETSTREAM_WARN

// The receiver and the first argument as a Number (setters and one-argument methods always get
// one); false with an exception pending.
bool NetStreamNumberArg(VM& vm, const AS3Value& self, uint32_t, AS3Value* argv, NetStream*& s, double& value) {
    s = NetStreamSelf(vm, self);
    // A wrong receiver stops before the argument is converted, so no conversion script runs for
    // it. When this returns false, value must not be used.
    return s && argv[0].ToNumber(value);
}

void NetStreamGetBufferTime(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (NetStream* s = NetStreamSelf(vm, self))
        result.SetNumber(double(s->bufferTime));
}
void NetStreamSetBufferTime(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    NetStream* s;
    double v;
    if (!NetStreamNumberArg(vm, self, argc, argv, s, v))
        return;
    // Stored as a float, so reading the property back can differ slightly from the Number that was
    // assigned.
    s->bufferTime = float(v);
    s->GetBridge()->setBufferTime(float(v));
}

// Each read builds a new object from the stored callbacks, with undefined for those not set. It is
// not the object that was assigned, and changing its properties does not affect the stream; client
// has to be assigned again for that.
void NetStreamGetClient(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    NetStream* s = NetStreamSelf(vm, self);
    if (!s || !NetStreamMakeObject(vm, result))
        return;
    auto* o = static_cast<AS3Object*>(result.AsObject());
    for (uint32_t i = 0; i < NetStream::kCallbackCount; ++i)
        NetStreamSet(vm, o, kNetStreamCallbackNames[i], s->GetCallback(NetStream::Callback(i)));
}
void NetStreamSetClient(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (NetStream* s = NetStreamSelf(vm, self))
        s->SetClient(argv[0]);
}

void NetStreamGetCurrentFPS(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (NetStream* s = NetStreamSelf(vm, self))
        result.SetNumber(double(s->GetBridge()->info().frameRate) / 1000.0);
}

// A new SoundTransform of volume.
void NetStreamGetTransformOf(VM& vm, double volume, AS3Value& result) {
    // If no SoundTransform can be made, the getter yields null. The object is new on each read, so
    // a changed volume takes effect only when the transform is assigned back.
    if (!MakeSoundTransform(vm, volume, 0.0, result))
        result.SetNull();
}

void NetStreamGetSoundTransform(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (NetStream* s = NetStreamSelf(vm, self))
        NetStreamGetTransformOf(vm, s->volume, result);
}
void NetStreamGetSubSoundTransform(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (NetStream* s = NetStreamSelf(vm, self))
        NetStreamGetTransformOf(vm, s->subVolume, result);
}
void NetStreamGetExtraSoundTransform(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (NetStream* s = NetStreamSelf(vm, self))
        NetStreamGetTransformOf(vm, s->extraVolume, result);
}

// Null (or anything not a SoundTransform) changes nothing.
template <double NetStream::*Volume>
void NetStreamSetTransform(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    // The receiver is resolved before the argument is judged, so a wrong receiver raises its error
    // even when the transform is null.
    NetStream* s = NetStreamSelf(vm, self);
    SoundTransform* t = SoundTransform::FromValue(argv[0]);
    if (!s || !t)
        return;
    // Only the volume is taken over. The member pointer selects which of the three volumes this
    // instance of the template writes; ApplyVolumes then sends all of them.
    s->*Volume = t->Volume();
    s->ApplyVolumes();
}

void NetStreamGetTime(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    NetStream* s = NetStreamSelf(vm, self);
    if (!s)
        return;
    const uint32_t rate = s->GetBridge()->info().frameRate;
    // Frame divided by frames per second: frame 90 at a rate of 30000 is 3 seconds. A rate of 0
    // yields 0.
    result.SetNumber(rate ? double(s->GetBridge()->getCurrentFrame()) / (double(rate) / 1000.0) : 0.0);
}

void NetStreamClose(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    // The argument is optional, so argc is tested before argv[0] is read.
    if (NetStream* s = NetStreamSelf(vm, self))
        s->Close(argc > 0 && argv[0].ToBoolean());
}
void NetStreamPause(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (NetStream* s = NetStreamSelf(vm, self))
        s->SetPaused(true);
}
void NetStreamResume(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (NetStream* s = NetStreamSelf(vm, self))
        s->SetPaused(false);
}
void NetStreamTogglePause(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (NetStream* s = NetStreamSelf(vm, self))
        s->SetPaused(!s->IsPaused());
}
void NetStreamPlay(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    NetStream* s = NetStreamSelf(vm, self);
    // Without a stream name nothing happens; arguments after the first are not used.
    if (s && argc > 0)
        s->Play(argv[0]);
}
void NetStreamSeek(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    NetStream* s;
    double v;
    // The position is narrowed to float; if the conversion fails, the bridge is not asked to seek.
    if (NetStreamNumberArg(vm, self, argc, argv, s, v))
        s->GetBridge()->seek(float(v), vm.GetScriptMovie());
}

void NetStreamGetLoop(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (NetStream* s = NetStreamSelf(vm, self))
        result.SetBool(s->loop);
}
void NetStreamSetLoop(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    NetStream* s = NetStreamSelf(vm, self);
    if (!s)
        return;
    s->loop = argv[0].ToBoolean();
    s->GetBridge()->setLoop(s->loop);
}

void NetStreamGetCurrentFrame(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // Script counts frames from 1, the bridge from 0: bridge frame 0 is reported as 1.
    if (NetStream* s = NetStreamSelf(vm, self))
        result.SetNumber(double(s->GetBridge()->getCurrentFrame()) + 1.0);
}

// The four track numbers: stored truncated and forwarded (the bridge does nothing without a
// player).
template <int32_t NetStream::*Track, void (Media::NetStreamBridge::*Forward)(int32_t)>
void NetStreamSetTrack(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    NetStream* s;
    double v;
    if (!NetStreamNumberArg(vm, self, argc, argv, s, v))
        return;
    // The truncated number is stored first and that same number forwarded, so 2.9 is both kept and
    // sent as 2.
    s->*Track = NetStreamTruncate(v);
    (s->GetBridge()->*Forward)(s->*Track);
}
template <int32_t NetStream::*Track>
void NetStreamGetTrack(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (NetStream* s = NetStreamSelf(vm, self))
        result.SetNumber(double(s->*Track));
}

void NetStreamSetSubtitleTrack(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    NetStream* s;
    double v;
    if (!NetStreamNumberArg(vm, self, argc, argv, s, v))
        return;
    // Script counts subtitle tracks from 1; 0 turns them off (channel -1).
    s->subtitleTrack = NetStreamTruncate(v) - 1;
    // The channel is forwarded only when an onSubtitle callback is already set; otherwise the
    // number is just stored. Script should therefore assign client before subtitleTrack. Assigning
    // 2 selects channel 1.
    if (!s->GetCallback(NetStream::kOnSubtitle).IsNullOrUndefined())
        s->GetBridge()->setSubtitleChannel(s->subtitleTrack);
}

void NetStreamSetReloadThreshold(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    NetStream* s;
    double v;
    if (!NetStreamNumberArg(vm, self, argc, argv, s, v))
        return;
    s->reloadThresholdTime = float(v);
    s->GetBridge()->setReloadThresholdTime(float(v));
}
void NetStreamSetFramePools(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    NetStream* s;
    double v;
    if (!NetStreamNumberArg(vm, self, argc, argv, s, v))
        return;
    // Whole pools only: 2.9 is stored and forwarded as 2.
    s->numberOfFramePools = NetStreamTruncate(v);
    s->GetBridge()->setNumberOfFramePools(s->numberOfFramePools);
}
void NetStreamSetOpenTimeout(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    NetStream* s;
    double v;
    if (!NetStreamNumberArg(vm, self, argc, argv, s, v))
        return;
    s->openTimeout = float(v);
    s->GetBridge()->setOpenTimeout(float(v));
}

class NetStreamTraits : public EventDispatcherInstanceTraits {
public:
    NetStreamTraits(VM& vm, const NativeClassDesc& desc) : EventDispatcherInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        // The instance size must cover the C++ object before AllocInstance runs, or the placement
        // new below would write past the block.
        if (GetInstanceSize() < sizeof(NetStream))
            SetInstanceSize(uint32_t(sizeof(NetStream)));
        void* block = AllocInstance();
        if (!block)
            return false;
        // The new object already carries its first reference; out takes it over, and adding
        // another would leak the stream.
        out.SetObjectNoAddRef(::new (block) NetStream(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<NetStream>(layout, out);
    }
    void RunConstructor(AS3Object* object, uint32_t, AS3Value*) override {
        // The connection argument is not used: streams play files next to the movie.
        EventDispatcherInstanceTraits::RunConstructor(object, 0, nullptr);
        // An exception from the base constructor is left as it is, and no bridge is created.
        if (GetVM().IsExceptionPending())
            return;
        if (auto* s = dynamic_cast<NetStream*>(object))
            if (!s->Construct())
                GetVM().ThrowError(ErrorClass::kMemoryError, 1000);
    }
};

ClassTraits* MakeNetStreamClass(VM& vm, const NativeClassDesc& desc) {
    // The parent class has to be available before a class derived from it is built; without it no
    // NetStream class is made.
    if (!FindEventClass(vm, "EventDispatcher"))
        return nullptr;
    return MakeNativeClassOf<NativeClass, NetStreamTraits>(vm, desc);
}

constexpr uint32_t kNetStreamGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
// One argument as both minimum and maximum is what lets setter thunks read argv[0] without looking
// at argc.
constexpr uint32_t kNetStreamSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);
constexpr uint32_t NetStreamMethod(uint32_t minArgs, uint32_t maxArgs) {
    return PackMethod(NativeMethodDesc::kMethod, minArgs, maxArgs);
}
// A thunk with two template arguments must be wrapped in parentheses in the table, or the
// preprocessor splits it at the comma.
#define RD_NS(thunk, name, packed)                                                                           \
    { thunk, nullptr, name, nullptr, packed, nullptr }

const NativeMethodDesc kNetStreamClassMethods[] = {
    RD_NS(NetStreamWarn_resetDRMVouchers, "resetDRMVouchers", NetStreamMethod(0, 0)),
};

// Getter and setter of a property are separate entries under one name. A lone getter such as time
// makes it read-only, a lone setter such as openTimeout write-only. A thunk that reads argv[0]
// unchecked, like seek, needs a minimum of 1 here; play and close allow 0 and test argc.
const NativeMethodDesc kNetStreamMethods[] = {
    RD_NS(NetStreamWarn_bufferLength, "bufferLength", kNetStreamGet),
    RD_NS(NetStreamGetBufferTime, "bufferTime", kNetStreamGet),
    RD_NS(NetStreamSetBufferTime, "bufferTime", kNetStreamSet),
    RD_NS(NetStreamWarn_bytesLoaded, "bytesLoaded", kNetStreamGet),
    RD_NS(NetStreamWarn_bytesTotal, "bytesTotal", kNetStreamGet),
    RD_NS(NetStreamWarn_checkPolicyFileGet, "checkPolicyFile", kNetStreamGet),
    RD_NS(NetStreamWarn_checkPolicyFileSet, "checkPolicyFile", kNetStreamSet),
    RD_NS(NetStreamGetClient, "client", kNetStreamGet),
    RD_NS(NetStreamSetClient, "client", kNetStreamSet),
    RD_NS(NetStreamGetCurrentFPS, "currentFPS", kNetStreamGet),
    RD_NS(NetStreamWarn_liveDelay, "liveDelay", kNetStreamGet),
    RD_NS(NetStreamWarn_objectEncoding, "objectEncoding", kNetStreamGet),
    RD_NS(NetStreamGetSoundTransform, "soundTransform", kNetStreamGet),
    RD_NS(NetStreamSetTransform<&NetStream::volume>, "soundTransform", kNetStreamSet),
    RD_NS(NetStreamGetTime, "time", kNetStreamGet),
    RD_NS(NetStreamWarn_attachAudio, "attachAudio", NetStreamMethod(1, 1)),
    RD_NS(NetStreamWarn_attachCamera, "attachCamera", NetStreamMethod(1, 2)),
    RD_NS(NetStreamClose, "close", NetStreamMethod(0, 1)),
    RD_NS(NetStreamPause, "pause", NetStreamMethod(0, 0)),
    RD_NS(NetStreamPlay, "play", PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount)),
    RD_NS(NetStreamWarn_publish, "publish", NetStreamMethod(0, 2)),
    RD_NS(NetStreamWarn_receiveAudio, "receiveAudio", NetStreamMethod(1, 1)),
    RD_NS(NetStreamWarn_receiveVideo, "receiveVideo", NetStreamMethod(1, 1)),
    RD_NS(NetStreamWarn_receiveVideoFPS, "receiveVideoFPS", NetStreamMethod(1, 1)),
    RD_NS(NetStreamResume, "resume", NetStreamMethod(0, 0)),
    RD_NS(NetStreamSeek, "seek", NetStreamMethod(1, 1)),
    RD_NS(NetStreamWarn_send, "send", PackMethod(NativeMethodDesc::kMethod, 1, NativeMethodDesc::kAnyArgCount)),
    RD_NS(NetStreamWarn_setDRMAuthenticationCredentials, "setDRMAuthenticationCredentials",
          NetStreamMethod(3, 3)),
    RD_NS(NetStreamTogglePause, "togglePause", NetStreamMethod(0, 0)),
    RD_NS(NetStreamGetLoop, "loop", kNetStreamGet),
    RD_NS(NetStreamSetLoop, "loop", kNetStreamSet),
    RD_NS(NetStreamGetCurrentFrame, "currentFrame", kNetStreamGet),
    RD_NS(NetStreamGetTrack<&NetStream::audioTrack>, "audioTrack", kNetStreamGet),
    RD_NS((NetStreamSetTrack<&NetStream::audioTrack, &Media::NetStreamBridge::setAudioTrack>), "audioTrack",
          kNetStreamSet),
    RD_NS(NetStreamGetTrack<&NetStream::subAudioTrack>, "subAudioTrack", kNetStreamGet),
    RD_NS((NetStreamSetTrack<&NetStream::subAudioTrack, &Media::NetStreamBridge::setSubAudioTrack>),
          "subAudioTrack", kNetStreamSet),
    RD_NS(NetStreamGetTrack<&NetStream::extraAudioTrack>, "extraAudioTrack", kNetStreamGet),
    RD_NS((NetStreamSetTrack<&NetStream::extraAudioTrack, &Media::NetStreamBridge::setExtraAudioTrack>),
          "extraAudioTrack", kNetStreamSet),
    RD_NS(NetStreamGetTrack<&NetStream::voiceTrack>, "voiceTrack", kNetStreamGet),
    RD_NS((NetStreamSetTrack<&NetStream::voiceTrack, &Media::NetStreamBridge::setVoiceTrack>), "voiceTrack",
          kNetStreamSet),
    RD_NS(NetStreamGetTrack<&NetStream::subtitleTrack>, "subtitleTrack", kNetStreamGet),
    RD_NS(NetStreamSetSubtitleTrack, "subtitleTrack", kNetStreamSet),
    RD_NS(NetStreamGetSubSoundTransform, "subSoundTransform", kNetStreamGet),
    RD_NS(NetStreamSetTransform<&NetStream::subVolume>, "subSoundTransform", kNetStreamSet),
    RD_NS(NetStreamGetExtraSoundTransform, "extraSoundTransform", kNetStreamGet),
    RD_NS(NetStreamSetTransform<&NetStream::extraVolume>, "extraSoundTransform", kNetStreamSet),
    RD_NS(NetStreamSetReloadThreshold, "reloadThresholdTime", kNetStreamSet),
    RD_NS(NetStreamSetFramePools, "numberOfFramePools", kNetStreamSet),
    RD_NS(NetStreamSetOpenTimeout, "openTimeout", kNetStreamSet),
};
#undef RD_NS

const NativeTypeDesc kNetStreamParentName = {
    NativeTypeDesc::kFlagPresent, 0, 0, 0, 0, 0, 0, "EventDispatcher", "flash.events", nullptr,
    kToplevelNoInterfaces};

// The fields are positional. Method counts are computed from the tables, so adding an entry needs
// no change here; the size is stored in 16 bits, which bounds sizeof(NetStream) to 65535.
const NativeTypeDesc kNetStreamType = {NativeTypeDesc::kFlagPresent,
                                       uint16_t(sizeof(NetStream)),
                                       uint16_t(sizeof kNetStreamClassMethods / sizeof kNetStreamClassMethods[0]),
                                       0,
                                       uint16_t(sizeof kNetStreamMethods / sizeof kNetStreamMethods[0]),
                                       0,
                                       0,
                                       "NetStream",
                                       "flash.net",
                                       &kNetStreamParentName,
                                       kToplevelNoInterfaces};

} // namespace

// Ties the type, the factory and the two method tables together; class methods come before
// instance methods, matching the order of their counts in the type.
const NativeClassDesc kNetStreamClassDesc = {&kNetStreamType,    MakeNetStreamClass, kNetStreamClassMethods,
                                             nullptr,            kNetStreamMethods,  nullptr};

} // namespace AS3
} // namespace Rediduduv
