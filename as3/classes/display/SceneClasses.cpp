// flash.display.Scene and flash.display.FrameLabel: getters over the scene record or the sprite
// timeline; labels are made anew on every read.
#include "as3/classes/display/SceneClasses.h"

#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/StringManager.h"
#include "rir/load/data/FrameTimeline.h"
#include "rir/load/data/MovieLoadData.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Answers script reads of Scene and FrameLabel objects and builds those objects for the player.
// MakeScene ties a new Scene either to movie data plus a scene index or to a sprite, and the
// getters resolve that source again on each read, trying the scene record first and the sprite's
// timeline second. MakeSceneLabels walks the same source and turns its labels into FrameLabel
// objects through PushLabel. Both kinds of object come from MakeRecordObject, which finds the
// class by the type descriptions declared here.
template <class T> ClassTraits* MakeSceneRecordClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, NativeInstanceTraits<T>>(vm, desc);
}

// Only a scene record carries a name, so a Scene over a sprite timeline, or one tied to nothing,
// reads as the empty string.
void SceneName(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    SceneInstance* scene = SceneInstance::FromValue(self);
    const RIr::SceneRecord* record = scene ? scene->GetRecord() : nullptr;
    result.SetString(record ? vm.GetStringManager().CreateCopyFromCString(record->name.ToCStr())
                            : vm.GetStringManager().GetEmptyString());
}

void SceneNumFrames(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    SceneInstance* scene = SceneInstance::FromValue(self);
    const RIr::SceneRecord* record = scene ? scene->GetRecord() : nullptr;
    RIr::FrameTimeline* def = scene && scene->GetSprite() ? scene->GetSprite()->GetDefinition() : nullptr;
    // The record's own count wins; without a record the whole sprite timeline is counted, and with
    // neither the answer is 0.
    result.SetInt(record ? int32_t(record->frameCount) : def ? int32_t(def->GetFrameCount()) : 0);
}

void SceneLabels(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    MakeSceneLabels(vm, SceneInstance::FromValue(self), result);
}

void FrameLabelFrame(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    FrameLabelInstance* label = FrameLabelInstance::FromValue(self);
    // The fallback -1 equals the field's initial value, so a wrong receiver and a FrameLabel that
    // was never filled read alike.
    result.SetInt(label ? label->frame : -1);
}

void FrameLabelName(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    FrameLabelInstance* label = FrameLabelInstance::FromValue(self);
    // The field stays undefined until PushLabel fills it; this test keeps undefined from reaching
    // script, which gets a String either way.
    if (label && label->name.IsString())
        result = label->name;
    else
        result.SetString(vm.GetStringManager().GetEmptyString());
}

constexpr uint32_t kRecordGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);

// There are getter rows only, so script has no setter to reach the record through.
const NativeMethodDesc kSceneMethods[] = {
    {SceneName, nullptr, "name", nullptr, kRecordGet, nullptr},
    {SceneNumFrames, nullptr, "numFrames", nullptr, kRecordGet, nullptr},
    {SceneLabels, nullptr, "labels", nullptr, kRecordGet, nullptr},
};

const NativeMethodDesc kFrameLabelMethods[] = {
    {FrameLabelFrame, nullptr, "frame", nullptr, kRecordGet, nullptr},
    {FrameLabelName, nullptr, "name", nullptr, kRecordGet, nullptr},
};

// The method count is computed from the table, so a row added there is counted without a change
// here.
const NativeTypeDesc kSceneType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                   uint16_t(sizeof(SceneInstance)),
                                   0,
                                   0,
                                   uint16_t(sizeof kSceneMethods / sizeof kSceneMethods[0]),
                                   0,
                                   0,
                                   "Scene",
                                   "flash.display",
                                   &kObjectClassType,
                                   kToplevelNoInterfaces};

const NativeTypeDesc kFrameLabelType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                        uint16_t(sizeof(FrameLabelInstance)),
                                        0,
                                        0,
                                        uint16_t(sizeof kFrameLabelMethods / sizeof kFrameLabelMethods[0]),
                                        0,
                                        0,
                                        "FrameLabel",
                                        "flash.display",
                                        &kObjectClassType,
                                        kToplevelNoInterfaces};

// A new plain instance of a class of the system domain, no constructor run (neither class has a
// constructor body).
bool MakeRecordObject(VM& vm, const NativeTypeDesc* type, AS3Value& out) {
    // A missing class, missing instance traits and a failed allocation all end in the same false,
    // so callers need a single test.
    ClassTraits* ct = vm.FindParentClassTraits(type, vm.GetSystemDomain());
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
    return it && it->MakeInstance(out) && out.IsObject();
}

// Appends one FrameLabel to values. On failure it returns false before touching the list, so the
// list holds only filled labels.
bool PushLabel(VM& vm, Array<AS3Value>& values, int32_t frame, const char* name) {
    AS3Value made;
    if (!MakeRecordObject(vm, &kFrameLabelType, made))
        return false;
    FrameLabelInstance* label = FrameLabelInstance::FromValue(made);
    label->frame = frame;
    label->name.SetString(vm.GetStringManager().CreateCopyFromCString(name));
    values.PushBack(made);
    return true;
}

} // namespace

// The table named here must be the one whose rows kSceneType counts, and the template argument
// must be the type whose size it records.
const NativeClassDesc kSceneClassDesc = {
    &kSceneType, MakeSceneRecordClass<SceneInstance>, nullptr, nullptr, kSceneMethods, nullptr};
const NativeClassDesc kFrameLabelClassDesc = {
    &kFrameLabelType, MakeSceneRecordClass<FrameLabelInstance>, nullptr, nullptr, kFrameLabelMethods,
    nullptr};

// The index is checked against the current count on each call: with 3 scenes, index 2 gives the
// last record and index 3 gives null.
const RIr::SceneRecord* SceneInstance::GetRecord() const {
    if (!def_)
        return nullptr;
    uint32_t count = 0;
    const RIr::SceneRecord* scenes = def_->GetScenes(&count);
    return scenes && index_ < count ? &scenes[index_] : nullptr;
}

void MakeScene(VM& vm, RIr::MovieDataDef* def, uint32_t index, RIr::Sprite* sprite, AS3Value& out) {
    AS3Value made;
    SceneInstance* scene = MakeRecordObject(vm, &kSceneType, made) ? SceneInstance::FromValue(made) : nullptr;
    if (!scene) {
        out.SetNull();
        return;
    }
    // Exactly one source is set. When def is given the sprite is ignored, so a bad index yields an
    // empty Scene and does not fall back to the sprite's timeline.
    if (def)
        scene->SetRecord(def, index);
    else
        scene->SetSprite(sprite);
    out = made;
}

void MakeSceneLabels(VM& vm, const SceneInstance* scene, AS3Value& out) {
    Array<AS3Value> values;
    const RIr::SceneRecord* record = scene ? scene->GetRecord() : nullptr;
    RIr::FrameTimeline* def = scene && scene->GetSprite() ? scene->GetSprite()->GetDefinition() : nullptr;
    // Record labels hold frames of the whole timeline, so the scene's offset is taken off: with
    // offset 10, a label on frame 10 becomes 1 and one on frame 14 becomes 5. The first label that
    // can't be made ends the loop, and those already pushed are kept.
    if (record) {
        // Frames count from 1 within the scene.
        for (const RIr::SceneLabel& l : record->labels)
            if (!PushLabel(vm, values, int32_t(l.frame - record->offset + 1), l.name.ToCStr()))
                break;
    } else if (def) {
        const uint32_t count = def->GetFrameCount();
        Array<String> names;
        for (uint32_t i = 0; i < count; ++i) {
            // The list is reused for each frame; without the clear, a frame could repeat the
            // labels of the frames before it.
            names.Clear();
            if (!def->GetFrameLabels(i, &names))
                continue;
            // Several labels on one frame become separate objects with the same number; i counts
            // from 0, so i = 4 is reported as frame 5.
            for (const String& name : names)
                PushLabel(vm, values, int32_t(i + 1), name.ToCStr());
        }
    }
    // A scene without labels, or a null scene, still gives an empty Array; null is the answer only
    // when the Array itself can't be made.
    if (!NativeArgs::MakeArray(vm, values.GetSize() ? values.GetData() : nullptr, values.GetSize(), out))
        out.SetNull();
}

} // namespace AS3
} // namespace Rediduduv
