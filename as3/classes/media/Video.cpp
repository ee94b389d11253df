// Video's members, its player object with the script glue, and the character factory the video
// state keeps.
#include "as3/classes/media/Video.h"

#include <cmath>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/net/NetStream.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/GlobalObject.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"
#include "media/video/VideoState.h"
#include "media/video/VideoStreamDef.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

// Player object ------------------------------------------------------------------------------------

AS3VideoObject::AS3VideoObject(RIr::MovieDefImpl* bindDef, RIr::InteractiveObjectMovie* movie,
                               RIr::DisplayObjectBase* parent, int32_t id, Media::VideoStreamDef* definition,
                               MovieRootServices* root)
    : VideoCharacter(bindDef, movie, parent, id, definition), glue_(this, root, AS3DisplayObj::kKindPlain) {
    // The glue is a member of this object, so the pointer registered here is good only for the
    // object's own lifetime; the destructor takes it back.
    SetScriptInterfaceOffset(&glue_);
    // A placed Video's script object is a flash.media.Video, whatever the movie exports.
    glue_.SetClassNameOverride("flash.media.Video");
}

AS3VideoObject::~AS3VideoObject() {
    // This body runs before glue_ is destroyed and before the base destructors, so the base
    // classes find no pointer to a dead member while they tear down.
    SetScriptInterfaceOffset(nullptr);
}

bool AS3VideoObject::OnEventLoad() {
    const bool result = VideoCharacter::OnEventLoad();
    // The strong reference is taken after the base class has loaded and whatever that load
    // returned; the base's result is only passed on.
    glue_.TakeStrongRef();
    return result;
}

bool AS3VideoObject::OnUnloading() {
    // A deferred unload stops here with false: the glue is not told that it leaves the display
    // list, and the base class does not start unloading.
    if (glue_.DeferUnload())
        return false;
    glue_.OnLeavingDisplayList();
    return VideoCharacter::OnUnloading();
}

bool AS3VideoObject::OnEventUnload() {
    // OnUnloading makes this call too, but not when it deferred the unload, so it is repeated here
    // before the timeline removal.
    glue_.OnLeavingDisplayList();
    glue_.OnRemovedFromTimeline();
    return VideoCharacter::OnEventUnload();
}

// Factory ------------------------------------------------------------------------------------------

namespace {

class AS3VideoCharacterFactory final : public Media::VideoCharacterFactory {
public:
    RIr::DisplayObjectBase* createVideoObject(Media::VideoStreamDef* definition,
                                              const Media::VideoObjectCreateInfo& info) override {
        RIr::MovieRoot* root = info.scriptRoot;
        // The version test must come before the cast below, which treats the root as the script-3
        // MovieRootServices without a check of its own. Null sends CreateVideoObject on to its
        // direct path.
        if (!definition || !root || root->GetAVMVersion() != 2)
            return nullptr;
        return new AS3VideoObject(info.bindDef, info.movie, info.parent, info.id, definition,
                                  static_cast<MovieRootServices*>(root));
    }
    bool registerClasses(void* classTable) override {
        // The table arrives untyped, so the caller must have passed an AS3Object pointer; only
        // from there can the dynamic cast tell whether it is a GlobalObject. The records are added
        // in order and the first failure ends the chain: if Video cannot be added, NetStream is
        // not tried, and a Video already added stays when NetStream fails.
        auto* global = dynamic_cast<GlobalObject*>(static_cast<AS3Object*>(classTable));
        return global && global->AddClassRecord(kVideoClassDesc) && global->AddClassRecord(kNetStreamClassDesc);
    }
};

// Hands out a new definition with its first reference, which passes to the caller. The heap
// argument is ignored.
RIr::CharacterDef* MakeEmptyVideoDef(Heap*) {
    return new Media::VideoStreamDef;
}

} // namespace

RIr::DisplayObjectBase* CreateVideoObject(RIr::MovieImpl* movie, MovieRootServices* root,
                                          const Media::VideoObjectCreateInfo& info,
                                          Media::VideoStreamDef* definition) {
    // The local reference keeps the video state alive across the factory call below, since the
    // factory is reached through that state.
    Ptr<RIr::State> state = AdoptRef(movie ? movie->GetState(RIr::kStateVideo) : nullptr);
    Media::VideoState* video = Media::VideoState::FromState(state.Get());
    // No movie, no video state, no factory and a factory that returns null all end the same way:
    // control falls through to direct construction, which needs only a definition and a root.
    if (Media::VideoCharacterFactory* factory = video ? video->getCharacterFactory() : nullptr)
        if (RIr::DisplayObjectBase* made = factory->createVideoObject(definition, info))
            return made;
    // Without video support the object still exists; it only never shows a stream.
    if (!definition || !root)
        return nullptr;
    // The new object's first reference goes to the caller, as it does on the factory path, so
    // MakeScriptVideo can adopt either result alike.
    return new AS3VideoObject(info.bindDef, info.movie, info.parent, info.id, definition, root);
}

} // namespace AS3

namespace Media {

VideoCharacterFactory* createVideoCharacterFactory() {
    // Making the factory also registers the creator of the built-in empty video. The setter is
    // static, so the registration is not tied to the factory object returned here.
    RIr::MovieDataDef::SetEmptyDefCreator(RIr::MovieDataDef::kEmptyVideoId, AS3::MakeEmptyVideoDef);
    return new AS3::AS3VideoCharacterFactory;
}

} // namespace Media

namespace AS3 {

// Script-made Videos ---------------------------------------------------------------------------------

bool MakeScriptVideo(VM& vm, AS3Object* object) {
    auto* display = DisplayObjectInstance::FromObject(object);
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::MovieRoot* scriptRoot = movie ? movie->GetScriptRoot() : nullptr;
    // An object that already has a player object is refused, so a placed Video cannot get a second
    // one. The version test also guards the cast of the root just below.
    if (!display || display->GetDisplayObject() || !scriptRoot || scriptRoot->GetAVMVersion() != 2)
        return false;
    auto* root = static_cast<MovieRootServices*>(scriptRoot);
    auto* def = dynamic_cast<RIr::MovieDefImpl*>(movie->GetMovieDef());
    // The definition of the movie whose script is running wins over the script movie's own, so a
    // class is looked up among the exports of the movie that is executing.
    if (RIr::MovieDefImpl* running = root->GetRunningScriptMovieDef())
        def = running;
    if (!def)
        return false;
    Media::VideoObjectCreateInfo info;
    info.movie = movie->GetObjectMovie();
    info.scriptRoot = scriptRoot;
    info.bindDef = def;
    // The id stays that of the built-in video even when a linked symbol supplies the definition
    // below; only the definition and bindDef change.
    info.id = RIr::MovieDataDef::kEmptyVideoId;
    Ptr<Media::VideoStreamDef> definition;
    // The symbol the class (or its nearest script base class) links to, in that movie.
    for (Traits* t = object->GetTraits(); t && !static_cast<InstanceTraits*>(t)->GetClassDesc(); t = t->GetParent()) {
        // The walk ends at the first class with a native descriptor. For a script class A that
        // extends B, which extends Video, it tries A, then B, and stops at Video; a plain new
        // Video() skips the loop and takes the built-in definition.
        const RIr::ASString name = t->GetQualifiedName(true);
        RIr::ResourceBindData found;
        if (def->GetExportedResource(&found, name.ToCStr(), nullptr) && found.resource) {
            // An export of the same name that is not a video stream does not end the search; the
            // walk goes on with the parent class.
            if (auto* video = dynamic_cast<Media::VideoStreamDef*>(found.resource.Get())) {
                definition = video;
                // The symbol may be owned by another movie definition than the one searched, so
                // the player object is bound to the owner. Without a binding, the searched
                // definition stays.
                if (found.binding)
                    info.bindDef = static_cast<RIr::MovieDefImpl*>(found.binding->GetOwnerDef());
                break;
            }
        }
    }
    if (!definition) {
        const RIr::CharacterCreateInfo builtin = def->GetCharacterCreateInfo(RIr::MovieDataDef::kEmptyVideoId);
        // The cast gives null both when there is no built-in character and when it is of another
        // kind, and either case leads to the fresh definition below. This pointer is shared, so it
        // is not adopted, unlike the new object there.
        definition = dynamic_cast<Media::VideoStreamDef*>(builtin.characterDef);
        if (builtin.bindDef)
            info.bindDef = builtin.bindDef;
    }
    // A movie data made before video support was installed lacks the built-in one.
    if (!definition)
        definition = AdoptRef(new Media::VideoStreamDef);
    if (!definition)
        return false;
    // The adopted reference ends with this function, so after a true return the player object
    // lives on through the binding made by BindScriptMade.
    Ptr<RIr::DisplayObjectBase> made = AdoptRef(CreateVideoObject(movie, root, info, definition.Get()));
    AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(made.Get());
    if (!glue)
        return false;
    glue->SetAppDomain(vm.GetDefaultDomain());
    MovieRootServices::BindScriptMade(glue, display, made.Get());
    return true;
}

void VideoInstance::Construct(VM& vm, uint32_t argc, AS3Value* argv) {
    // Read before MakeScriptVideo runs, because afterwards a script-made Video has a display
    // object too and could not be told from a placed one.
    const bool placed = GetDisplayObject() != nullptr;
    if (argc >= 2) {
        double w = 0.0, h = 0.0;
        // Both conversions must succeed before either size is stored. A failure leaves the sizes
        // as they were and returns before a player object is made.
        if (!argv[0].ToNumber(w) || !argv[1].ToNumber(h))
            return;
        width = w;
        height = h;
    } else if (placed) {
        // A placed Video keeps its definition's size.
        if (auto* video = GetVideo()) {
            // Bounds are in twips, 20 to a pixel, and only the extent counts: x1 = 200 and x2 =
            // 6600 give a width of 320. Without arguments, a Video that is not placed keeps the
            // field defaults of 320 by 240.
            const Render::RectF& b = video->bounds();
            width = double(b.x2 - b.x1) / 20.0;
            height = double(b.y2 - b.y1) / 20.0;
        }
    }
    if (!placed)
        MakeScriptVideo(vm, this);
    // Looked up again because MakeScriptVideo may just have made the player object. Its result is
    // not tested above: if it made none, this is null and the sizes remain only in the instance.
    if (Media::VideoCharacter* video = GetVideo())
        video->setSize(width, height);
}

// Thunks ---------------------------------------------------------------------------------------------

namespace {

// Checks the receiver for the thunks. On null the TypeError has already been raised, so a caller
// has only to return.
VideoInstance* VideoSelf(VM& vm, const AS3Value& self) {
    VideoInstance* v = VideoInstance::FromValue(self);
    if (!v)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return v;
}

// The settings of a Video without a player object read as a new one's.
Media::VideoSettings VideoSettingsOf(VideoInstance* v) {
    // The result is a copy, so a getter cannot change the player object; the setters write through
    // settings() on the character itself.
    Media::VideoCharacter* video = v->GetVideo();
    return video ? video->settings() : Media::VideoSettings();
}

void VideoGetDeblocking(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (VideoInstance* v = VideoSelf(vm, self))
        result.SetInt(VideoSettingsOf(v).deblocking);
}
void VideoSetDeblocking(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    VideoInstance* v = VideoSelf(vm, self);
    int32_t value = 0;
    // A failed conversion leaves the setting alone. Without a player object the value is dropped,
    // and the next read gives the default again.
    if (!v || !argv[0].ToInt32(value))
        return;
    if (Media::VideoCharacter* video = v->GetVideo())
        video->settings().deblocking = value;
}
void VideoGetSmoothing(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (VideoInstance* v = VideoSelf(vm, self))
        result.SetBool(VideoSettingsOf(v).smoothing);
}
void VideoSetSmoothing(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    VideoInstance* v = VideoSelf(vm, self);
    if (!v)
        return;
    if (Media::VideoCharacter* video = v->GetVideo())
        video->settings().smoothing = argv[0].ToBoolean();
}

// The Video's own size, not the stream's picture.
int32_t VideoTruncate(double value) {
    // Casting a NaN or an out-of-range double to int32_t is undefined, so those give 0. The limits
    // allow for truncation toward zero: 2147483647.9 still becomes 2147483647 and -2147483648.9
    // becomes -2147483648, while 2147483648.0 gives 0.
    if (!(value == value) || value >= 2147483648.0 || value <= -2147483649.0)
        return 0;
    return int32_t(std::trunc(value));
}
void VideoGetVideoHeight(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (VideoInstance* v = VideoSelf(vm, self))
        result.SetInt(VideoTruncate(v->height));
}
void VideoGetVideoWidth(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (VideoInstance* v = VideoSelf(vm, self))
        result.SetInt(VideoTruncate(v->width));
}

void VideoAttachCamera(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    // Logs a warning and returns: neither the receiver nor the argument is looked at, and no
    // exception is thrown, so a script that calls this carries on.
    Log::LogMessageById(&kLogTypeScriptWarning, "%s", "The method Video::attachCamera() is not implemented\n");
}

void VideoAttachNetStream(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    VideoInstance* v = VideoSelf(vm, self);
    if (!v)
        return;
    NetStream* stream = NetStream::FromValue(argv[0]);
    // Null and undefined are valid and mean detach; another value that is not a NetStream is a
    // TypeError, raised even when the Video has no player object.
    if (!stream && !argv[0].IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return;
    }
    Media::VideoCharacter* video = v->GetVideo();
    if (!video)
        return;
    Media::NetStreamBridge* bridge = stream ? stream->GetBridge() : nullptr;
    // A null bridge clears the provider. Otherwise the link is made from both sides, the video
    // learning its provider first and the bridge its video second.
    video->attachProvider(bridge);
    if (bridge)
        bridge->attachVideo(video);
}

void VideoClear(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (VideoInstance* v = VideoSelf(vm, self))
        if (Media::VideoCharacter* video = v->GetVideo())
            video->clear();
}

class VideoTraits : public DisplayObjectInstanceTraits {
public:
    VideoTraits(VM& vm, const NativeClassDesc& desc) : DisplayObjectInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        // The block must hold a whole VideoInstance, because the object is constructed in place
        // there. The size therefore has to be raised before AllocInstance is called.
        if (GetInstanceSize() < sizeof(VideoInstance))
            SetInstanceSize(uint32_t(sizeof(VideoInstance)));
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) VideoInstance(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<VideoInstance>(layout, out);
    }
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        // The base constructor gets no arguments, since width and height belong to Video alone. If
        // it leaves an exception pending, Construct is not run.
        DisplayObjectInstanceTraits::RunConstructor(object, 0, nullptr);
        if (GetVM().IsExceptionPending())
            return;
        if (auto* v = dynamic_cast<VideoInstance*>(object))
            v->Construct(GetVM(), argc, argv);
    }
};

ClassTraits* MakeVideoClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, VideoTraits>(vm, desc);
}

constexpr uint32_t kVideoGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
// The thunks ignore argc, so the setters and attachNetStream rely on the one argument declared in
// their table entries when they read argv[0].
constexpr uint32_t kVideoSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);
#define RD_VIDEO(thunk, name, packed)                                                                        \
    { thunk, nullptr, name, nullptr, packed, nullptr }
// An accessor is two entries with the same name, told apart by the packed kind. videoHeight and
// videoWidth have a getter only, which makes them read-only.
const NativeMethodDesc kVideoMethods[] = {
    RD_VIDEO(VideoGetDeblocking, "deblocking", kVideoGet),
    RD_VIDEO(VideoSetDeblocking, "deblocking", kVideoSet),
    RD_VIDEO(VideoGetSmoothing, "smoothing", kVideoGet),
    RD_VIDEO(VideoSetSmoothing, "smoothing", kVideoSet),
    RD_VIDEO(VideoGetVideoHeight, "videoHeight", kVideoGet),
    RD_VIDEO(VideoGetVideoWidth, "videoWidth", kVideoGet),
    RD_VIDEO(VideoAttachCamera, "attachCamera", PackMethod(NativeMethodDesc::kMethod, 1, 1)),
    RD_VIDEO(VideoAttachNetStream, "attachNetStream", PackMethod(NativeMethodDesc::kMethod, 1, 1)),
    RD_VIDEO(VideoClear, "clear", PackMethod(NativeMethodDesc::kMethod, 0, 0)),
};
#undef RD_VIDEO

// The parent is found by name: the display classes' DisplayObject.
const NativeTypeDesc kVideoParentType = {NativeTypeDesc::kFlagPresent,
                                         uint16_t(sizeof(DisplayObjectInstance)),
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         "DisplayObject",
                                         "flash.display",
                                         nullptr,
                                         kToplevelNoInterfaces};

// The method count is taken from the table itself, so a new entry in kVideoMethods needs no change
// here.
const NativeTypeDesc kVideoType = {NativeTypeDesc::kFlagPresent,
                                   uint16_t(sizeof(VideoInstance)),
                                   0,
                                   0,
                                   uint16_t(sizeof kVideoMethods / sizeof kVideoMethods[0]),
                                   0,
                                   0,
                                   "Video",
                                   "flash.media",
                                   &kVideoParentType,
                                   kToplevelNoInterfaces};

} // namespace

// This is the record that registerClasses adds. The header's extern declaration gives this const
// object external linkage, so the header has to be included before it.
const NativeClassDesc kVideoClassDesc = {&kVideoType, MakeVideoClass, nullptr, nullptr, kVideoMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
