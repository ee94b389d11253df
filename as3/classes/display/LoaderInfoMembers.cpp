// flash.display.LoaderInfo: the load facts of a Loader's content or of the root clip's own movie,
// read live from the content's movie definition once "init" set the content, and the load
// events the movie root hands it.
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/DisplayObjectMembers.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/net/ScriptLoadRequest.h"
#include "as3/classes/toplevel/object/ApplicationDomain.h"
#include "as3/vm/machine/RunningDomain.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"

namespace Rediduduv {
namespace AS3 {

// Carries a load's events from the player to script and answers script's questions about what was
// loaded. A dispatch method tests for listeners where it can, and DispatchOwnEvent then builds the
// event object and sends it with this object as the target. The init step stores the content
// object, and from then on most getters walk from that object to its movie definition instead of
// using stored copies. Before that they fall back to the last progress counts, zero, null or a
// fixed text. The method tables at the end bind the native functions to their script names.
LoaderInfoInstance::LoaderInfoInstance(InstanceTraits* traits)
    : EventDispatcher(traits), domain_(RunningCodeDomain(GetVM())) {}

LoaderInfoInstance::~LoaderInfoInstance() = default;

// The references held here have to be reported to the collector, because a Loader keeps its info
// while the info keeps its loader, and such a cycle can only be found by visiting both sides. A
// further GC reference added to the class needs its own Visit call here.
void LoaderInfoInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    EventDispatcher::VisitChildren(collector, visitor);
    content_.Visit(collector, visitor);
    loader_.Visit(collector, visitor);
    domain_.Visit(collector, visitor);
}

// Walks from the content's script object to its player object and then to the definition that
// object came from. A missing link gives null: no content yet, content that is no display object,
// or a display object without a player object. Callers must therefore test the result.
RIr::MovieDefImpl* LoaderInfoInstance::GetContentMovieDef() const {
    auto* display = DisplayObjectInstance::FromObject(content_.Get());
    RIr::DisplayObjectBase* object = display ? display->GetDisplayObject() : nullptr;
    return object ? object->GetResourceMovieDef() : nullptr;
}

// The definition wins over the stored count as soon as there is content. For example, after a
// progress event of 500 out of 2000 this answers 500, and once init has set the content it answers
// whatever the definition reports.
uint32_t LoaderInfoInstance::GetBytesLoaded() const {
    RIr::MovieDefImpl* def = GetContentMovieDef();
    return def ? def->GetBytesLoaded() : bytesLoaded_;
}

uint32_t LoaderInfoInstance::GetBytesTotal() const {
    RIr::MovieDefImpl* def = GetContentMovieDef();
    // The total comes from the file length in the movie's header, so it needs the data definition
    // as well. When that is absent the last stored progress total is used, even if a definition
    // exists.
    return def && def->GetDataDef() ? def->GetDataDef()->GetHeader().fileLength : bytesTotal_;
}

// Lets the dispatch methods skip looking up the class and constructing an event that nobody would
// receive.
bool LoaderInfoInstance::Listens(const char* type) const {
    return HasListenersOfType(GetVM().GetStringManager().CreateFromCString(type), false);
}

// Builds an event by running the script class's constructor and dispatches it on this object. The
// extra values follow the three standard arguments, and at most two are taken. An unknown class or
// a failing constructor drops the event without telling the caller.
void LoaderInfoInstance::DispatchOwnEvent(const char* className, const char* type, uint32_t argc,
                                          AS3Value* extra) {
    VM& vm = GetVM();
    // An exception already on its way belongs to the calling code. Going on would run script on
    // top of it, and the ClearException below could wipe it out.
    if (vm.IsExceptionPending())
        return;
    ClassTraits* ct = FindEventClass(vm, className);
    Class* klass = ct && ct->GetInstanceTraits() ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    if (!klass)
        return;
    // Slots 0 to 2 hold type, bubbles and cancelable, and slots 3 and 4 the extras, which is why
    // both the copy and the argument count are capped at two. A plain event passes 3 arguments, an
    // ioError 4 and a progress event 5.
    AS3Value args[5];
    args[0].SetString(vm.GetStringManager().CreateFromCString(type));
    args[1].SetBool(false);
    args[2].SetBool(false);
    for (uint32_t i = 0; i < argc && i < 2; ++i)
        args[3 + i] = extra[i];
    AS3Value made;
    if (!klass->Construct(made, 3 + (argc < 2 ? argc : 2), args)) {
        // A constructor that raised must not leave its exception pending, since the load code that
        // asked for the event goes on regardless.
        vm.ClearException();
        return;
    }
    // A handler may drop the last other reference to this object, so it is held until the dispatch
    // has returned.
    GCPtr<> hold(this);
    if (Event* e = Event::FromValue(made))
        EventDispatcher::DispatchEventObject(this, e, nullptr);
}

// Replaces the content whatever it was, null included. The assignment comes before the event so
// that an init handler already sees the content and the facts read from its definition.
void LoaderInfoInstance::SetContentAndDispatchInit(AS3Object* content) {
    content_ = content;
    if (Listens("init"))
        DispatchOwnEvent("Event", "init", 0, nullptr);
}

void LoaderInfoInstance::DispatchOpen() {
    if (Listens("open"))
        DispatchOwnEvent("Event", "open", 0, nullptr);
}

void LoaderInfoInstance::DispatchProgress(uint32_t loaded, uint32_t total) {
    if (!Listens("progress"))
        return;
    // Stored before the event goes out, so that a handler reading bytesLoaded or bytesTotal while
    // there is no content yet gets the same numbers as the event carries.
    bytesLoaded_ = loaded;
    bytesTotal_ = total;
    AS3Value extra[2];
    extra[0].SetUInt(loaded);
    extra[1].SetUInt(total);
    DispatchOwnEvent("ProgressEvent", "progress", 2, extra);
}

void LoaderInfoInstance::DispatchInit(RIr::DisplayObjectBase* content) {
    // With no player object, or one without a script object, the earlier content stays in place,
    // and init is still sent to its listeners. This differs from SetContentAndDispatchInit, which
    // overwrites the content in every case.
    if (content)
        if (AS3Object* object = ScriptObjectOf(content))
            content_ = object;
    if (Listens("init"))
        DispatchOwnEvent("Event", "init", 0, nullptr);
}

// Without content no complete event is sent, so the content must have been set by one of the init
// methods first.
void LoaderInfoInstance::DispatchComplete() {
    if (content_ && Listens("complete"))
        DispatchOwnEvent("Event", "complete", 0, nullptr);
}

// Unlike the other events this one is built without asking for listeners first. A null url counts
// as empty, giving the text "Error reading " with nothing after it.
void LoaderInfoInstance::DispatchIOError(const char* url) {
    const String text = FormatLoadMessage("Error reading %s", url ? url : "");
    AS3Value extra[1];
    extra[0].SetString(GetVM().GetStringManager().CreateCopyFromCString(text.ToCStr()));
    DispatchOwnEvent("IOErrorEvent", "ioError", 1, extra);
}

namespace {

LoaderInfoInstance* InfoLoaderInfoOf(const AS3Value& self) {
    return self.IsObject() ? LoaderInfoInstance::FromObject(self.AsObject()) : nullptr;
}

// A null text becomes the empty string, so script reading a text property through this helper gets
// "" and not null.
void InfoSetStringResult(VM& vm, AS3Value& result, const char* text) {
    result.SetString(vm.GetStringManager().CreateCopyFromCString(text ? text : ""));
}

RIr::MovieDefImpl* InfoContentDef(const AS3Value& self) {
    LoaderInfoInstance* info = InfoLoaderInfoOf(self);
    return info ? info->GetContentMovieDef() : nullptr;
}

// The loaded image's data (an image file, or bytes of one); null for a movie or without content.
const RIr::MovieDataDef* InfoImageData(const RIr::MovieDefImpl* def) {
    const RIr::MovieDataDef* data = def ? def->GetDataDef() : nullptr;
    return data && data->GetDataKind() == RIr::MovieDataDef::kDataImage ? data : nullptr;
}

// The members that describe a movie have no answer for an image: Error #2098, true.
bool InfoRefusedForImage(VM& vm, const RIr::MovieDefImpl* def) {
    // Without content there is no image data, so nothing is refused and the caller goes on to its
    // default. When this returns true an exception is pending, and the caller must leave the
    // result alone.
    if (!InfoImageData(def))
        return false;
    vm.ThrowError(ErrorClass::kError, 2098);
    return true;
}

void InfoGetActionScriptVersion(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (!InfoRefusedForImage(vm, InfoContentDef(self)))
        result.SetUInt(3);
}

void InfoGetApplicationDomain(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    LoaderInfoInstance* info = InfoLoaderInfoOf(self);
    // The handle is made only if there is an info, and a failure to make it also ends in null, so
    // the result is set on both paths.
    if (!info || !ApplicationDomain::MakeHandle(vm, info->GetAppDomain(), result))
        result.SetNull();
}

void InfoGetBytesLoaded(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    LoaderInfoInstance* info = InfoLoaderInfoOf(self);
    result.SetUInt(info ? info->GetBytesLoaded() : 0);
}

void InfoGetBytesTotal(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    LoaderInfoInstance* info = InfoLoaderInfoOf(self);
    result.SetUInt(info ? info->GetBytesTotal() : 0);
}

void InfoGetContent(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    LoaderInfoInstance* info = InfoLoaderInfoOf(self);
    if (info && info->GetContent())
        result.SetObject(info->GetContent());
    else
        result.SetNull();
}

// An image's type is the file format's media type; an image from no file of a known format is
// "image".
const char* InfoImageContentType(int32_t format) {
    switch (format) {
    case RIr::kFileFormatJpeg:
        return "image/jpeg";
    case RIr::kFileFormatPng:
        return "image/png";
    case RIr::kFileFormatGif:
        return "image/gif";
    default:
        return "image";
    }
}

void InfoGetContentType(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieDefImpl* def = InfoContentDef(self);
    // The 0 stands for having no definition. The image branch below uses def and its data
    // definition without testing them again, which relies on kDataImage being different from that
    // 0.
    const int32_t kind = def && def->GetDataDef() ? def->GetDataDef()->GetDataKind() : 0;
    InfoSetStringResult(vm, result,
                        kind == RIr::MovieDataDef::kDataMovie ? "application/x-shockwave-flash"
                        : kind == RIr::MovieDataDef::kDataImage
                            ? InfoImageContentType(def->GetDataDef()->GetImageFormat())
                            : "unknown");
}

void InfoGetFrameRate(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieDefImpl* def = InfoContentDef(self);
    // Answers 0 without content, while an image raises the error and leaves the result unset.
    if (!InfoRefusedForImage(vm, def))
        result.SetNumber(def ? double(def->GetFrameRate()) : 0.0);
}

// A movie's stage size; an image's own size.
void InfoGetWidth(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieDefImpl* def = InfoContentDef(self);
    const RIr::MovieDataDef* image = InfoImageData(def);
    // The image is asked first, because it has a definition too and would otherwise be given that
    // definition's stage width. Width and height thus work for images, where frameRate and
    // swfVersion raise an error. The conversion drops any fraction.
    result.SetInt(image ? int32_t(image->GetImageWidth()) : def ? int32_t(def->GetWidth()) : 0);
}

void InfoGetHeight(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieDefImpl* def = InfoContentDef(self);
    const RIr::MovieDataDef* image = InfoImageData(def);
    result.SetInt(image ? int32_t(image->GetImageHeight()) : def ? int32_t(def->GetHeight()) : 0);
}

void InfoGetSwfVersion(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieDefImpl* def = InfoContentDef(self);
    if (!InfoRefusedForImage(vm, def))
        result.SetUInt(def ? uint32_t(def->GetVersion()) : 0);
}

void InfoGetUrl(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieDefImpl* def = InfoContentDef(self);
    InfoSetStringResult(vm, result, def ? def->GetFileURL() : "");
}

void InfoGetLoader(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    LoaderInfoInstance* info = InfoLoaderInfoOf(self);
    if (info && info->GetLoader())
        result.SetObject(info->GetLoader());
    else
        result.SetNull();
}

// Goes through the Loader's own player object, not through the content, so it names the movie the
// Loader belongs to, where url names the loaded one. An info without a loader, or a loader without
// a player object, gives the empty string.
void InfoGetLoaderURL(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    LoaderInfoInstance* info = InfoLoaderInfoOf(self);
    auto* loader = info ? DisplayObjectInstance::FromObject(info->GetLoader()) : nullptr;
    RIr::DisplayObjectBase* object = loader ? loader->GetDisplayObject() : nullptr;
    RIr::MovieDefImpl* def = object ? object->GetResourceMovieDef() : nullptr;
    InfoSetStringResult(vm, result, def ? def->GetFileURL() : "");
}

void InfoGetParameters(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    InstanceTraits* traits = vm.GetObjectInstanceTraits();
    if (!traits || !traits->MakeInstance(result))
        result.SetNull();
    Log::LogMessageById(&kLogTypeScriptWarning, "The method LoaderInfo::parametersGet() is not implemented\n");
}

// The members that only warn, answering their type's empty value (null, or false for a Boolean).
template <const char* const* Text, bool Boolean>
void InfoNotImplemented(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kLogTypeScriptWarning, "%s", *Text);
    if (Boolean)
        result.SetBool(false);
    else
        result.SetNull();
}

// The texts are named variables because a string literal cannot be a template argument, whereas
// the address of a variable can. Each text therefore makes its own instance of InfoNotImplemented.
const char* const kBytesGet = "The method LoaderInfo::bytesGet() is not implemented\n";
const char* const kChildAllowsParentGet = "The method LoaderInfo::childAllowsParentGet() is not implemented\n";
const char* const kChildSandboxBridgeGet = "The method LoaderInfo::childSandboxBridgeGet() is not implemented\n";
const char* const kChildSandboxBridgeSet = "The method LoaderInfo::childSandboxBridgeSet() is not implemented\n";
const char* const kParentAllowsChildGet = "The method LoaderInfo::parentAllowsChildGet() is not implemented\n";
const char* const kParentSandboxBridgeGet = "The method LoaderInfo::parentSandboxBridgeGet() is not implemented\n";
const char* const kParentSandboxBridgeSet = "The method LoaderInfo::parentSandboxBridgeSet() is not implemented\n";
const char* const kSameDomainGet = "The method LoaderInfo::sameDomainGet() is not implemented\n";
const char* const kSharedEventsGet = "The method LoaderInfo::sharedEventsGet() is not implemented\n";
const char* const kByDefinition =
    "The method class_::LoaderInfo::getLoaderInfoByDefinition() is not implemented\n";

void InfoGetLoaderInfoByDefinition(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kLogTypeScriptWarning, "%s", kByDefinition);
    result.SetNull();
}

// Getters accept no arguments and setters exactly one, so the native functions behind them can
// ignore the count.
constexpr uint32_t kInfoGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kInfoSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);

} // namespace

// A property that can be read and written has two rows under one name, told apart by the getter or
// setter code. The array's size is fixed by its constant, so a row added or removed needs that
// constant changed too: too many rows do not compile, and too few leave zeroed entries at the end.
const NativeMethodDesc kLoaderInfoMethodTable[kLoaderInfoMethodCount] = {
    {InfoGetActionScriptVersion, nullptr, "actionScriptVersion", nullptr, kInfoGet, nullptr},
    {InfoGetApplicationDomain, nullptr, "applicationDomain", nullptr, kInfoGet, nullptr},
    {InfoNotImplemented<&kBytesGet, false>, nullptr, "bytes", nullptr, kInfoGet, nullptr},
    {InfoGetBytesLoaded, nullptr, "bytesLoaded", nullptr, kInfoGet, nullptr},
    {InfoGetBytesTotal, nullptr, "bytesTotal", nullptr, kInfoGet, nullptr},
    {InfoNotImplemented<&kChildAllowsParentGet, true>, nullptr, "childAllowsParent", nullptr, kInfoGet, nullptr},
    {InfoNotImplemented<&kChildSandboxBridgeGet, false>, nullptr, "childSandboxBridge", nullptr, kInfoGet, nullptr},
    {InfoNotImplemented<&kChildSandboxBridgeSet, false>, nullptr, "childSandboxBridge", nullptr, kInfoSet, nullptr},
    {InfoGetContent, nullptr, "content", nullptr, kInfoGet, nullptr},
    {InfoGetContentType, nullptr, "contentType", nullptr, kInfoGet, nullptr},
    {InfoGetFrameRate, nullptr, "frameRate", nullptr, kInfoGet, nullptr},
    {InfoGetHeight, nullptr, "height", nullptr, kInfoGet, nullptr},
    {InfoGetLoader, nullptr, "loader", nullptr, kInfoGet, nullptr},
    {InfoGetLoaderURL, nullptr, "loaderURL", nullptr, kInfoGet, nullptr},
    {InfoGetParameters, nullptr, "parameters", nullptr, kInfoGet, nullptr},
    {InfoNotImplemented<&kParentAllowsChildGet, true>, nullptr, "parentAllowsChild", nullptr, kInfoGet, nullptr},
    {InfoNotImplemented<&kParentSandboxBridgeGet, false>, nullptr, "parentSandboxBridge", nullptr, kInfoGet, nullptr},
    {InfoNotImplemented<&kParentSandboxBridgeSet, false>, nullptr, "parentSandboxBridge", nullptr, kInfoSet, nullptr},
    {InfoNotImplemented<&kSameDomainGet, true>, nullptr, "sameDomain", nullptr, kInfoGet, nullptr},
    {InfoNotImplemented<&kSharedEventsGet, false>, nullptr, "sharedEvents", nullptr, kInfoGet, nullptr},
    {InfoGetSwfVersion, nullptr, "swfVersion", nullptr, kInfoGet, nullptr},
    {InfoGetUrl, nullptr, "url", nullptr, kInfoGet, nullptr},
    {InfoGetWidth, nullptr, "width", nullptr, kInfoGet, nullptr},
};

// Members called on the class itself are kept apart from those of its instances. The one entry is
// a method taking exactly one argument, and the size constant has to match here as well.
const NativeMethodDesc kLoaderInfoClassMethodTable[kLoaderInfoClassMethodCount] = {
    {InfoGetLoaderInfoByDefinition, nullptr, "getLoaderInfoByDefinition", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
};

} // namespace AS3
} // namespace Rediduduv
