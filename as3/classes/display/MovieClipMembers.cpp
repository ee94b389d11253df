// The timeline members of flash.display.MovieClip: gotos by frame number, label or number-like
// text within a scene, stepping by frame and scene, and the label and frame queries. A clip
// without a player object answers its type's default and changes nothing.
#include <cstring>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/DisplayObjectMembers.h"
#include "as3/classes/display/SceneClasses.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/script/NativeClass.h"
#include "rir/display/Sprite.h"
#include "rir/load/data/FrameLabels.h"
#include "rir/load/data/FrameTimeline.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieLoadData.h"

namespace Rediduduv {
namespace AS3 {

namespace {

constexpr int32_t kClipErrorSceneNotFound = 2108;
constexpr int32_t kClipErrorLabelNotFound = 2109;

AS3DisplayObj* ClipGlueOf(const AS3Value& self) {
    return self.IsObject() ? AS3DisplayObj::FromScriptObject(static_cast<AS3Object*>(self.AsObject()))
                           : nullptr;
}

RIr::Sprite* ClipSpriteOf(const AS3Value& self) {
    auto* object = self.IsObject() ? DisplayObjectInstance::FromObject(self.AsObject()) : nullptr;
    RIr::DisplayObjectBase* d = object ? object->GetDisplayObject() : nullptr;
    return d && d->IsSprite() ? static_cast<RIr::Sprite*>(d) : nullptr;
}

// The scene records of a main timeline (none for a sprite timeline or a movie without them).
const RIr::SceneRecord* ClipScenesOf(RIr::Sprite* sprite, uint32_t& count) {
    count = 0;
    auto* def = dynamic_cast<RIr::MovieDataDef*>(sprite->GetDefinition());
    const RIr::SceneRecord* scenes = def ? def->GetScenes(&count) : nullptr;
    if (!scenes)
        count = 0;
    return scenes;
}

bool ClipSameText(const String& a, const char* b) {
    return strcmp(a.ToCStr(), b) == 0;
}

// A main timeline's scene data carries the labels of every scene; where it has any they are the
// timeline's labels, the frame label tags answering only what they lack (numbers included).
bool ClipSceneLabelsOf(RIr::Sprite* sprite, const RIr::SceneRecord*& scenes, uint32_t& count) {
    scenes = ClipScenesOf(sprite, count);
    for (uint32_t i = 0; i < count; ++i)
        if (scenes[i].labels.GetSize() != 0)
            return true;
    return false;
}

bool ClipFindLabel(RIr::Sprite* sprite, const char* label, uint32_t& frame) {
    const RIr::SceneRecord* scenes = nullptr;
    uint32_t count = 0;
    if (ClipSceneLabelsOf(sprite, scenes, count))
        for (uint32_t i = 0; i < count; ++i)
            for (const RIr::SceneLabel& l : scenes[i].labels)
                if (ClipSameText(l.name, label)) {
                    frame = l.frame;
                    return true;
                }
    RIr::FrameTimeline* def = sprite->GetDefinition();
    return def && def->FindLabeledFrame(label, &frame, true);
}

// The label at or before frame (the latest one); false when none is.
bool ClipLabelAtOrBefore(RIr::Sprite* sprite, uint32_t frame, String& label, uint32_t& labelFrame) {
    const RIr::SceneRecord* scenes = nullptr;
    uint32_t count = 0;
    if (!ClipSceneLabelsOf(sprite, scenes, count)) {
        RIr::FrameTimeline* def = sprite->GetDefinition();
        return def && def->GetFrameLabel(frame, &label, &labelFrame);
    }
    const RIr::SceneLabel* best = nullptr;
    for (uint32_t i = 0; i < count; ++i)
        for (const RIr::SceneLabel& l : scenes[i].labels)
            if (l.frame <= frame && (!best || l.frame >= best->frame))
                best = &l;
    if (!best)
        return false;
    label = best->name;
    labelFrame = best->frame;
    return true;
}

// addFrameScript(frame, function, frame, function, ...): frames count from 0.
void MovieClipAddFrameScript(VM&, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetUndefined();
    AS3DisplayObj* glue = ClipGlueOf(self);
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
    if (RIr::Sprite* sprite = ClipSpriteOf(self))
        sprite->SetPlayState(RIr::Sprite::kStopped);
}

void MovieClipPlay(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUndefined();
    if (RIr::Sprite* sprite = ClipSpriteOf(self))
        sprite->SetPlayState(RIr::Sprite::kPlaying);
}

// Frames count from 1 in script.
void MovieClipCurrentFrame(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::Sprite* sprite = ClipSpriteOf(self);
    result.SetInt(sprite ? int32_t(sprite->GetCurrentFrame()) + 1 : 0);
}

void MovieClipTotalFrames(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::Sprite* sprite = ClipSpriteOf(self);
    RIr::FrameTimeline* def = sprite ? sprite->GetDefinition() : nullptr;
    result.SetInt(def ? int32_t(def->GetFrameCount()) : 1);
}

// The first scene record holding frame, or count when none does.
uint32_t ClipSceneHolding(const RIr::SceneRecord* scenes, uint32_t count, uint32_t frame) {
    for (uint32_t i = 0; i < count; ++i)
        if (scenes[i].offset <= frame && frame - scenes[i].offset < scenes[i].frameCount)
            return i;
    return count;
}

// The 0-based frame a goto's arguments name. A number is ToUInt32 minus 1 (the player clamps)
// and the scene is not consulted. A text is a label or a number-like frame of the whole
// timeline, which must lie in the named scene or, without one, in the current scene. False
// with an exception pending (one error per call).
bool ClipResolveGotoFrame(VM& vm, RIr::Sprite* sprite, uint32_t argc, AS3Value* argv, uint32_t& frame) {
    const AS3Value& target = argv[0];
    if (!target.IsString()) {
        uint32_t n = 0;
        if (!target.ToUInt32(n))
            return false;
        frame = n - 1;
        return true;
    }
    RIr::ASString label = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, target, label))
        return false;
    uint32_t count = 0;
    const RIr::SceneRecord* scenes = ClipScenesOf(sprite, count);
    const bool sceneGiven = argc >= 2 && !argv[1].IsNullOrUndefined();
    RIr::ASString sceneName = vm.GetStringManager().GetEmptyString();
    if (sceneGiven && !NativeArgs::ToText(vm, argv[1], sceneName))
        return false;
    const uint32_t current = ClipSceneHolding(scenes, count, sprite->GetCurrentFrame());
    // The error names the label and the scene it was looked for in.
    auto labelNotFound = [&] {
        String scene = sceneGiven ? String(sceneName.ToCStr(), sceneName.GetSize())
                                  : (current < count ? scenes[current].name : String("Scene 1"));
        vm.ThrowError(ErrorClass::kArgumentError, kClipErrorLabelNotFound, {label, scene});
    };
    if (!ClipFindLabel(sprite, label.ToCStr(), frame)) {
        labelNotFound();
        return false;
    }
    if (!sceneGiven) {
        if (current < count && current != ClipSceneHolding(scenes, count, frame)) {
            labelNotFound();
            return false;
        }
        return true;
    }
    uint32_t i = 0;
    while (i < count && !ClipSameText(scenes[i].name, sceneName.ToCStr()))
        ++i;
    if (i == count) {
        vm.ThrowError(ErrorClass::kArgumentError, kClipErrorSceneNotFound, {sceneName});
        return false;
    }
    if (frame < scenes[i].offset || frame - scenes[i].offset >= scenes[i].frameCount) {
        labelNotFound();
        return false;
    }
    return true;
}

// Moves the clip to frame (when it differs; the clip's queued level-3 actions are dropped then)
// and sets the play state. A goto runs the frame phase and, unless actions are running already,
// the action levels, so the new frame's script runs before the call returns; the step methods
// do neither.
void ClipGotoAndSetState(AS3DisplayObj* glue, RIr::Sprite* sprite, uint32_t frame, int32_t state,
                         bool goto_) {
    MovieRootServices* root = glue ? glue->GetMovieRoot() : nullptr;
    Ptr<RIr::Sprite> hold(sprite);
    // The player reads the index as signed: ToUInt32(0) - 1 and the numbers from 2^31 + 1 on
    // name the first frame.
    if (int32_t(frame) < 0)
        frame = 0;
    const uint32_t loaded = sprite->GetLoadingFrame();
    if (loaded && frame >= loaded)
        frame = loaded - 1;
    if (frame != sprite->GetCurrentFrame()) {
        if (root)
            root->RemoveQueuedActionsOf(sprite);
        sprite->GotoFrame(frame);
    }
    sprite->SetPlayState(state);
    if (goto_ && root)
        root->RunGotoFrameActions();
}

void ClipGoto(VM& vm, const AS3Value& self, uint32_t argc, AS3Value* argv, int32_t state) {
    RIr::Sprite* sprite = ClipSpriteOf(self);
    if (!sprite || argc == 0)
        return;
    uint32_t frame = 0;
    if (!ClipResolveGotoFrame(vm, sprite, argc, argv, frame))
        return;
    ClipGotoAndSetState(ClipGlueOf(self), sprite, frame, state, true);
}

void MovieClipGotoAndStop(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetUndefined();
    ClipGoto(vm, self, argc, argv, RIr::Sprite::kStopped);
}

void MovieClipGotoAndPlay(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetUndefined();
    ClipGoto(vm, self, argc, argv, RIr::Sprite::kPlaying);
}

void MovieClipNextFrame(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUndefined();
    RIr::Sprite* sprite = ClipSpriteOf(self);
    if (!sprite)
        return;
    const uint32_t current = sprite->GetCurrentFrame();
    if (current < sprite->GetLoadingFrame())
        ClipGotoAndSetState(ClipGlueOf(self), sprite, current + 1, RIr::Sprite::kStopped, true);
    else
        sprite->SetPlayState(RIr::Sprite::kStopped);
}

void MovieClipPrevFrame(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUndefined();
    RIr::Sprite* sprite = ClipSpriteOf(self);
    if (!sprite)
        return;
    const uint32_t current = sprite->GetCurrentFrame();
    ClipGotoAndSetState(ClipGlueOf(self), sprite, current ? current - 1 : 0, RIr::Sprite::kStopped, true);
}

// Main timelines with scenes only; the clip then plays.
void ClipStepScene(const AS3Value& self, bool forward) {
    RIr::Sprite* sprite = ClipSpriteOf(self);
    if (!sprite)
        return;
    uint32_t count = 0;
    const RIr::SceneRecord* scenes = ClipScenesOf(sprite, count);
    if (count == 0)
        return;
    const uint32_t index = ClipSceneHolding(scenes, count, sprite->GetCurrentFrame());
    if (index >= count || (forward ? index + 1 >= count : index == 0))
        return;
    const uint32_t target = scenes[forward ? index + 1 : index - 1].offset;
    if (forward && target >= sprite->GetLoadingFrame())
        return;
    ClipGotoAndSetState(ClipGlueOf(self), sprite, target, RIr::Sprite::kPlaying, true);
}

void MovieClipNextScene(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUndefined();
    ClipStepScene(self, true);
}

void MovieClipPrevScene(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUndefined();
    ClipStepScene(self, false);
}

void MovieClipFramesLoaded(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::Sprite* sprite = ClipSpriteOf(self);
    result.SetInt(sprite ? int32_t(sprite->GetLoadingFrame()) : 0);
}

// The label in effect at the current frame (currentLabel) or on it alone (currentFrameLabel).
void ClipCurrentLabel(VM& vm, const AS3Value& self, AS3Value& result, bool exact) {
    result.SetNull();
    RIr::Sprite* sprite = ClipSpriteOf(self);
    if (!sprite)
        return;
    String label;
    uint32_t labelFrame = 0;
    const uint32_t current = sprite->GetCurrentFrame();
    if (!ClipLabelAtOrBefore(sprite, current, label, labelFrame) || (exact && labelFrame != current))
        return;
    result.SetString(vm.GetStringManager().CreateCopyFromCString(label.ToCStr()));
}

void MovieClipCurrentLabel(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    ClipCurrentLabel(vm, self, result, false);
}

void MovieClipCurrentFrameLabel(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    ClipCurrentLabel(vm, self, result, true);
}

// The scene holding the current frame: a scene record of a main timeline, else the whole timeline.
void ClipCurrentSceneValue(VM& vm, RIr::Sprite* sprite, AS3Value& out) {
    uint32_t count = 0;
    const RIr::SceneRecord* scenes = ClipScenesOf(sprite, count);
    const uint32_t index = ClipSceneHolding(scenes, count, sprite->GetCurrentFrame());
    if (index < count)
        MakeScene(vm, dynamic_cast<RIr::MovieDataDef*>(sprite->GetDefinition()), index, nullptr, out);
    else
        MakeScene(vm, nullptr, 0, sprite, out);
}

void MovieClipCurrentScene(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    if (RIr::Sprite* sprite = ClipSpriteOf(self))
        ClipCurrentSceneValue(vm, sprite, result);
}

void MovieClipCurrentLabels(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    RIr::Sprite* sprite = ClipSpriteOf(self);
    if (!sprite)
        return;
    AS3Value scene;
    ClipCurrentSceneValue(vm, sprite, scene);
    MakeSceneLabels(vm, SceneInstance::FromValue(scene), result);
}

void MovieClipScenes(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    RIr::Sprite* sprite = ClipSpriteOf(self);
    if (!sprite)
        return;
    auto* def = dynamic_cast<RIr::MovieDataDef*>(sprite->GetDefinition());
    uint32_t count = 0;
    ClipScenesOf(sprite, count);
    Array<AS3Value> values;
    if (!def) {
        values.Resize(1);
        MakeScene(vm, nullptr, 0, sprite, values[0]);
    } else {
        values.Resize(count);
        for (uint32_t i = 0; i < count; ++i)
            MakeScene(vm, def, i, nullptr, values[i]);
    }
    if (!NativeArgs::MakeArray(vm, values.GetSize() ? values.GetData() : nullptr, values.GetSize(), result))
        result.SetNull();
}

// enabled and trackAsMenu: one flag bit each, no other effect.
template <uint32_t Flag> void ClipGetFlag(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::Sprite* sprite = ClipSpriteOf(self);
    result.SetBool(sprite && sprite->HasInteractiveFlag(Flag));
}
template <uint32_t Flag>
void ClipSetFlag(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::Sprite* sprite = ClipSpriteOf(self);
    if (!sprite)
        return;
    if (argc > 0 && argv[0].ToBoolean())
        sprite->SetInteractiveFlags(Flag);
    else
        sprite->SetInteractiveFlags(0, Flag);
}

void MovieClipIsPlaying(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::Sprite* sprite = ClipSpriteOf(self);
    result.SetBool(sprite && sprite->GetPlayState() == RIr::Sprite::kPlaying);
}

} // namespace

namespace {
// The frame may be anything; a left-out scene arrives as null, as a given null does.
const NativeArgType* const kMCSigGoto[] = {nullptr, nullptr, &kArgTypeObject};
const NativeArgDefault kMCGotoDefaults[] = {kDefaultNull};
const NativeArgType* const kMCSigArray[] = {&kArgTypeArray};
} // namespace

const NativeMethodDesc kMovieClipMethodTable[kMovieClipMethodCount] = {
    {MovieClipAddFrameScript, nullptr, "addFrameScript", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount), nullptr},
    {MovieClipStop, kSigVoid, "stop", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {MovieClipPlay, kSigVoid, "play", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {MovieClipCurrentFrame, kSigInt, "currentFrame", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
    {MovieClipTotalFrames, kSigInt, "totalFrames", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
    {MovieClipGotoAndStop, kMCSigGoto, "gotoAndStop", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 2, 1),
     kMCGotoDefaults},
    {MovieClipGotoAndPlay, kMCSigGoto, "gotoAndPlay", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 2, 1),
     kMCGotoDefaults},
    {MovieClipNextFrame, kSigVoid, "nextFrame", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {MovieClipPrevFrame, kSigVoid, "prevFrame", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {MovieClipNextScene, kSigVoid, "nextScene", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {MovieClipPrevScene, kSigVoid, "prevScene", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {MovieClipFramesLoaded, kSigInt, "framesLoaded", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
    {MovieClipCurrentLabel, kSigString, "currentLabel", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
    {ClipGetFlag<RIr::InteractiveObject::kEnabled>, kSigBoolean, "enabled", nullptr,
     PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {ClipSetFlag<RIr::InteractiveObject::kEnabled>, kSigVoidOfBoolean, "enabled", nullptr,
     PackMethod(NativeMethodDesc::kSetter, 1, 1), nullptr},
    {ClipGetFlag<RIr::InteractiveObject::kTrackAsMenu>, kSigBoolean, "trackAsMenu", nullptr,
     PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {ClipSetFlag<RIr::InteractiveObject::kTrackAsMenu>, kSigVoidOfBoolean, "trackAsMenu", nullptr,
     PackMethod(NativeMethodDesc::kSetter, 1, 1), nullptr},
    {MovieClipIsPlaying, kSigBoolean, "isPlaying", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {MovieClipCurrentScene, nullptr, "currentScene", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
    {MovieClipCurrentLabels, kMCSigArray, "currentLabels", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
    {MovieClipScenes, kMCSigArray, "scenes", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {MovieClipCurrentFrameLabel, kSigString, "currentFrameLabel", nullptr,
     PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
};

} // namespace AS3
} // namespace Rediduduv
