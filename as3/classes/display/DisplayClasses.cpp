// Declared display classes. MovieClip's methods reach the display object through the glue that
// made the script object; an object made by script alone has no display object and they do nothing.
#include "as3/classes/display/DisplayClasses.h"

#include "as3/classes/NativeClass.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/VM.h"
#include "as3/vm/root/DisplayGlue.h"
#include "rir/display/Sprite.h"
#include "rir/load/FrameTimeline.h"

namespace Rediduduv {
namespace AS3 {

namespace {

AS3DisplayObj* GlueOf(const AS3Value& self) {
    return self.IsObject() ? AS3DisplayObj::FromScriptObject(static_cast<AS3Object*>(self.AsObject()))
                           : nullptr;
}

RIr::Sprite* SpriteOf(const AS3Value& self) {
    AS3DisplayObj* glue = GlueOf(self);
    RIr::DisplayObjectBase* object = glue ? glue->GetDisplayObject() : nullptr;
    return object && object->IsSprite() ? static_cast<RIr::Sprite*>(object) : nullptr;
}

// addFrameScript(frame, function, frame, function, ...): frames count from 0.
void MovieClipAddFrameScript(VM&, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetUndefined();
    AS3DisplayObj* glue = GlueOf(self);
    for (uint32_t i = 0; i + 1 < argc; i += 2) {
        int32_t frame = 0;
        if (!argv[i].ToInt32(frame))
            return; // the conversion raised
        if (frame < 0)
            continue;
        if (glue)
            glue->SetFrameScript(uint32_t(frame), argv[i + 1]);
    }
}

void MovieClipStop(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUndefined();
    if (RIr::Sprite* sprite = SpriteOf(self))
        sprite->SetPlayState(RIr::Sprite::kStopped);
}

void MovieClipPlay(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUndefined();
    if (RIr::Sprite* sprite = SpriteOf(self))
        sprite->SetPlayState(RIr::Sprite::kPlaying);
}

// Frames count from 1 in script.
void MovieClipCurrentFrame(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::Sprite* sprite = SpriteOf(self);
    result.SetInt(sprite ? int32_t(sprite->GetCurrentFrame()) + 1 : 0);
}

void MovieClipTotalFrames(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::Sprite* sprite = SpriteOf(self);
    RIr::FrameTimeline* def = sprite ? sprite->GetDefinition() : nullptr;
    result.SetInt(def ? int32_t(def->GetFrameCount()) : 1);
}

const NativeMethodDesc kMovieClipMethods[] = {
    {MovieClipAddFrameScript, nullptr, "addFrameScript", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount), nullptr},
    {MovieClipStop, nullptr, "stop", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {MovieClipPlay, nullptr, "play", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {MovieClipCurrentFrame, nullptr, "currentFrame", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
    {MovieClipTotalFrames, nullptr, "totalFrames", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
};

constexpr uint16_t kPlainSize = uint16_t(sizeof(DisplayObjectInstance));

ClassTraits* MakeLoaderInfoClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, EventDispatcherInstanceTraits>(vm, desc);
}

ClassTraits* MakeDisplayClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, DisplayObjectInstanceTraits>(vm, desc);
}

#define RD_DISPLAY_TYPE(var, flags, name, package, parent, methods, count)                                   \
    const NativeTypeDesc var = {NativeTypeDesc::kFlagPresent | (flags),                                      \
                                kPlainSize,                                                                  \
                                0,                                                                           \
                                0,                                                                           \
                                count,                                                                       \
                                0,                                                                           \
                                0,                                                                           \
                                name,                                                                        \
                                package,                                                                     \
                                parent,                                                                      \
                                kToplevelNoInterfaces};

// The parent is found by name: the event classes' EventDispatcher.
const NativeTypeDesc kEventDispatcherType = {NativeTypeDesc::kFlagPresent,
                                             uint16_t(sizeof(EventDispatcher)),
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             "EventDispatcher",
                                             "flash.events",
                                             &kObjectClassType,
                                             kToplevelNoInterfaces};
RD_DISPLAY_TYPE(kDisplayObjectType, 0, "DisplayObject", "flash.display", &kEventDispatcherType, nullptr, 0)
RD_DISPLAY_TYPE(kInteractiveObjectType, 0, "InteractiveObject", "flash.display", &kDisplayObjectType, nullptr,
                0)
RD_DISPLAY_TYPE(kContainerType, 0, "DisplayObjectContainer", "flash.display", &kInteractiveObjectType,
                nullptr, 0)
RD_DISPLAY_TYPE(kSpriteType, 0, "Sprite", "flash.display", &kContainerType, nullptr, 0)
RD_DISPLAY_TYPE(kMovieClipType, NativeTypeDesc::kFlagDynamic, "MovieClip", "flash.display", &kSpriteType,
                kMovieClipMethods, uint16_t(sizeof kMovieClipMethods / sizeof kMovieClipMethods[0]))
RD_DISPLAY_TYPE(kShapeType, 0, "Shape", "flash.display", &kDisplayObjectType, nullptr, 0)
RD_DISPLAY_TYPE(kStageType, 0, "Stage", "flash.display", &kContainerType, nullptr, 0)
RD_DISPLAY_TYPE(kLoaderInfoType, 0, "LoaderInfo", "flash.display", &kEventDispatcherType, nullptr, 0)
RD_DISPLAY_TYPE(kTextFieldType, 0, "TextField", "flash.text", &kInteractiveObjectType, nullptr, 0)

#undef RD_DISPLAY_TYPE

} // namespace

#define RD_DISPLAY_CLASS(type, methods)                                                                      \
    { &type, MakeDisplayClass, nullptr, nullptr, methods, nullptr }
const NativeClassDesc kDisplayObjectClassDesc = RD_DISPLAY_CLASS(kDisplayObjectType, nullptr);
const NativeClassDesc kInteractiveObjectClassDesc = RD_DISPLAY_CLASS(kInteractiveObjectType, nullptr);
const NativeClassDesc kDisplayObjectContainerClassDesc = RD_DISPLAY_CLASS(kContainerType, nullptr);
const NativeClassDesc kSpriteClassDesc = RD_DISPLAY_CLASS(kSpriteType, nullptr);
const NativeClassDesc kMovieClipClassDesc = RD_DISPLAY_CLASS(kMovieClipType, kMovieClipMethods);
const NativeClassDesc kShapeClassDesc = RD_DISPLAY_CLASS(kShapeType, nullptr);
const NativeClassDesc kStageClassDesc = RD_DISPLAY_CLASS(kStageType, nullptr);
const NativeClassDesc kLoaderInfoClassDesc = {
    &kLoaderInfoType, MakeLoaderInfoClass, nullptr, nullptr, nullptr, nullptr};
const NativeClassDesc kTextFieldClassDesc = RD_DISPLAY_CLASS(kTextFieldType, nullptr);
#undef RD_DISPLAY_CLASS

EventDisplayNode* DisplayObjectInstance::GetDisplayNode() const {
    return AS3DisplayObj::FromScriptObject(const_cast<DisplayObjectInstance*>(this));
}

bool DisplayObjectInstanceTraits::MakeInstance(AS3Value& out) {
    if (GetInstanceSize() < sizeof(DisplayObjectInstance))
        SetInstanceSize(sizeof(DisplayObjectInstance));
    void* block = AllocInstance();
    if (!block)
        return false;
    out.SetObjectNoAddRef(::new (block) DisplayObjectInstance(this));
    return true;
}

bool LoadDisplayClasses(VM& vm) {
    if (!LoadEventClasses(vm))
        return false;
    const NativeClassDesc* const order[] = {
        &kDisplayObjectClassDesc, &kInteractiveObjectClassDesc, &kDisplayObjectContainerClassDesc,
        &kSpriteClassDesc,        &kMovieClipClassDesc,         &kShapeClassDesc,
        &kStageClassDesc,         &kLoaderInfoClassDesc,        &kTextFieldClassDesc,
    };
    for (const NativeClassDesc* desc : order) {
        // A class the machine already has is kept.
        if (vm.FindParentClassTraits(desc->type, vm.GetSystemDomain()))
            continue;
        GCPtr<ClassTraits> traits;
        traits.Adopt(vm.LoadNativeClass(*desc));
        if (!traits || vm.IsExceptionPending())
            return false;
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
