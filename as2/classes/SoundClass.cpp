// Sound objects: targets, shared volume and pan, stopping a clip's sounds.
#include "as2/classes/SoundClass.h"

#include <cstring>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/DisplayGlue.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/value/Value.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/Sprite.h"
#include "rir/movie/MovieImpl.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Binds script Sound objects to sprites and passes their pan, volume and stop calls on to the
// sprite, which holds the settings, so objects aimed at the same clip share them. Native methods
// first recover the SoundObject from this, then resolve its target again on each call. The link
// runs both ways: the object holds a handle to the sprite, and the sprite's SpriteSounds lists the
// object. SetTarget and the destructor keep the two sides in step, while Detach clears only the
// object's side. OnSoundComplete leads back into script by calling the object's handler.
constexpr int32_t kSoundClassId = 8;

// The Sound object of the call; null for any other this.
SoundObject* ThisSoundOf(const FnCall& call) {
    // The type tag is checked before the static_cast, since a script can call these methods on any
    // object.
    Object* self = call.thisObject ? Object::FromInterface(call.thisObject) : nullptr;
    return self && self->GetObjectType() == ObjectType::kSound ? static_cast<SoundObject*>(self) : nullptr;
}

RIr::Sprite* SoundTargetOf(const FnCall& call) {
    SoundObject* sound = ThisSoundOf(call);
    return sound ? sound->GetTargetSprite() : nullptr;
}

void SoundConstructor(const FnCall& call) {
    SoundObject* sound = ThisSoundOf(call);
    if (!sound)
        return;
    Environment* env = call.env;
    auto* sprite =
        call.argCount >= 1 ? dynamic_cast<RIr::Sprite*>(call.Arg(0)->ToDisplayObject(env)) : nullptr;
    // An argument that does not lead to a sprite ends up here just like a missing one, and the
    // sound is bound to level 0. If that is no sprite either, SetTarget gets null and the object
    // stays unbound.
    if (!sprite) {
        MovieRoot* root = MovieRoot::FromMovie(env->GetMovie());
        sprite = root ? dynamic_cast<RIr::Sprite*>(root->FindLevel(0)) : nullptr;
    }
    sound->SetTarget(sprite);
}

Object* CreateSound(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) SoundObject(global->GetCollector(), env->GetMovie());
}

void SoundGetPan(const FnCall& call) {
    if (RIr::Sprite* sprite = SoundTargetOf(call))
        call.result->SetInteger(sprite->GetSoundPan());
}

void SoundGetVolume(const FnCall& call) {
    // Set first, so a Sound without a sprite returns undefined.
    call.result->SetUndefined();
    if (RIr::Sprite* sprite = SoundTargetOf(call))
        call.result->SetInteger(sprite->GetSoundVolume());
}

void SoundGetTransform(const FnCall& call) {
    call.result->SetUndefined();
}

void SoundSetTransform(const FnCall&) {}

void SoundSetPan(const FnCall& call) {
    // Another kind of this returns before the argument check, so it logs no error.
    if (!ThisSoundOf(call))
        return;
    if (call.argCount < 1) {
        call.env->LogScriptError("Sound.SetPan requires one argument (pan)\n");
        return;
    }
    // The argument is converted before the sprite is looked up, so the lookup sees the target as
    // it is after any effects of the conversion.
    int32_t pan = call.Arg(0)->ToInt32(call.env);
    if (RIr::Sprite* sprite = SoundTargetOf(call))
        sprite->SetSoundPan(pan);
}

// The clip's main volume and its second and third tracks (100 when not given).
void SoundSetVolume(const FnCall& call) {
    if (!ThisSoundOf(call))
        return;
    if (call.argCount < 1) {
        call.env->LogScriptError("Sound.SetVolume requires at least one argument (volume)\n");
        return;
    }
    Environment* env = call.env;
    int32_t volume = call.Arg(0)->ToInt32(env);
    // Omitted tracks are set to 100, not left as they were: setVolume(50) passes 50, 100, 100 and
    // setVolume(50, 80) passes 50, 80, 100.
    int32_t second = call.argCount >= 2 ? call.Arg(1)->ToInt32(env) : 100;
    int32_t third = call.argCount >= 3 ? call.Arg(2)->ToInt32(env) : 100;
    if (RIr::Sprite* sprite = SoundTargetOf(call))
        sprite->SetSoundTransform(volume, second, third);
}

// Without a name every sound of the clip stops, not only this object's.
void SoundStop(const FnCall& call) {
    RIr::Sprite* sprite = SoundTargetOf(call);
    if (sprite && call.argCount < 1)
        sprite->StopAllSounds();
}

// In the prototype's order; the sample methods (attachSound, loadSound, start, the byte counts)
// come with the sound renderer's part.
const MethodEntry kSoundMethods[] = {
    {"getPan", SoundGetPan},
    {"getTransform", SoundGetTransform},
    {"getVolume", SoundGetVolume},
    {"setPan", SoundSetPan},
    {"setTransform", SoundSetTransform},
    {"setVolume", SoundSetVolume},
    {"stop", SoundStop},
    {nullptr, nullptr},
};

FunctionRef BuildSoundClass(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<Object>>(
        global, {kSoundClassId, SoundConstructor, CreateSound, kSoundMethods});
}

} // namespace

// Stores the movie that GetTargetSprite resolves handles against; the target itself arrives later
// through SetTarget.
SoundObject::SoundObject(CycleCollector* collector, RIr::DisplayObjectMovie* movie)
    : Object(collector), movie_(movie) {}

SoundObject::~SoundObject() {
    // Only the live object: the movie may be going already.
    RIr::DisplayObject* object = target_ ? target_->GetObject() : nullptr;
    // Removing the entry keeps the sprite's list from pointing at a destroyed object.
    if (auto* sprite = dynamic_cast<RIr::Sprite*>(static_cast<RIr::DisplayObjectBase*>(object)))
        if (RIr::SpriteSounds* sounds = sprite->GetSpriteSounds(false))
            sounds->RemoveSoundObject(this);
}

// Looks the sprite up through the handle every time, so the answer can change between calls; use
// it at once instead of keeping it. Null means no target, or one that no longer resolves to a
// sprite.
RIr::Sprite* SoundObject::GetTargetSprite() const {
    if (!target_)
        return nullptr;
    RIr::DisplayObjectBase* object = target_->ResolveObject(movie_);
    return dynamic_cast<RIr::Sprite*>(object);
}

void SoundObject::SetTarget(RIr::Sprite* sprite) {
    // The old sprite is reachable only through target_, so the object must leave its list before
    // the handle is replaced. Setting the same sprite again removes and re-adds the object.
    if (RIr::DisplayObject* old = target_ ? target_->GetObject() : nullptr)
        if (auto* previous = dynamic_cast<RIr::Sprite*>(static_cast<RIr::DisplayObjectBase*>(old)))
            if (RIr::SpriteSounds* sounds = previous->GetSpriteSounds(false))
                sounds->RemoveSoundObject(this);
    target_ = sprite ? sprite->GetHandle() : nullptr;
    if (!target_)
        return;
    if (RIr::SpriteSounds* sounds = sprite->GetSpriteSounds(true))
        sounds->AddSoundObject(this);
}

// The names handled here are computed and win over stored members of the same name; other names go
// to Object.
bool SoundObject::GetMember(Environment* env, const RIr::ASString& name, Value* out) {
    const char* text = name.ToCStr();
    if (std::strcmp(text, "position") == 0) {
        RIr::Sprite* sprite = GetTargetSprite();
        const RIr::SpriteSounds* sounds = sprite ? sprite->PeekSpriteSounds() : nullptr;
        // The position is scaled by 1000, so 1.5 reads as 1500. Without a sprite or its sounds,
        // scripts get 0 rather than undefined.
        out->SetNumber(sounds ? double(sounds->GetSoundPosition(this) * 1000.0f) : 0.0);
        return true;
    }
    if (std::strcmp(text, "duration") == 0) {
        out->SetNumber(0.0); // no sample here yet
        return true;
    }
    return Object::GetMember(env, name, out);
}

// Does not take the object out of the sprite's list; a caller that still has it listed must do
// that itself. Afterwards the destructor finds no target and skips its removal.
void SoundObject::Detach() {
    target_ = nullptr;
}

void SoundObject::OnSoundComplete() {
    RIr::Sprite* sprite = GetTargetSprite();
    // The sprite leads to the root and the root to an environment; if one of them is missing, the
    // event is dropped silently.
    MovieRoot* root = sprite ? MovieRoot::FromMovie(sprite->GetMovieImpl()) : nullptr;
    Environment* env = root ? root->GetTimerEnvironment(sprite) : nullptr;
    if (!env)
        return;
    Value handler;
    if (!GetMemberRaw(env->GetStringContext(), env->GetGlobalContext()->CreateConstString("onSoundComplete"),
                      &handler))
        return;
    Value result;
    AddRefObject(this); // the handler may drop the last other count
    // The handler runs with this sound as its this and no arguments, and its result is ignored.
    handler.Invoke(&result, GetInterface(), env, 0, 0);
    // This may destroy the object, so no member may be used after it.
    ReleaseObject(this);
}

// Hands over the builder function instead of calling it here, unlike the Boolean and Number
// registrations, which build their class directly.
bool RegisterSoundClass(GlobalContext* global) {
    return global->RegisterBuiltinClass(global->CreateConstString("Sound"), BuildSoundClass);
}

} // namespace AS2
} // namespace Rediduduv
