// Sound objects: targets, shared volume and pan, samples played for a clip.
#include "as2/classes/movie/SoundClass.h"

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
#include "rir/load/LoadStates.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/http/LocationInfo.h"
#include "rir/load/tags/sound/SoundInfo.h"
#include "rir/load/tags/sound/SoundResource.h"
#include "rir/movie/MovieImpl.h"
#include "rir/sound/AudioState.h"
#include "rir/sound/SoundChannel.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Gives movie scripts a Sound object whose volume and pan live on a target clip, so Sound objects
// sharing a clip share those values. The natives find the SoundObject behind the call, convert
// their arguments, then fetch the clip again, because a conversion can run script. attachSound and
// loadSound both store through SetSound; a non-null attached resource marks an exported sound, a
// null one a loaded file. Playback goes through StartChannel, which lists the channel with the
// clip, and CallOnLoad and OnSoundComplete call back into script.
constexpr int32_t kSoundClassId = 8;

// The Sound object of the call; null for any other this.
SoundObject* ThisSoundOf(const FnCall& call) {
    // The kind is checked before the cast, so a native borrowed by another object gets null here
    // and must handle it.
    Object* self = call.thisObject ? Object::FromInterface(call.thisObject) : nullptr;
    return self && self->GetObjectType() == ObjectType::kSound ? static_cast<SoundObject*>(self) : nullptr;
}

// Null has two causes: this is no Sound object, or its clip no longer resolves. The getters and
// setters treat both alike.
RIr::Sprite* SoundTargetOf(const FnCall& call) {
    SoundObject* sound = ThisSoundOf(call);
    return sound ? sound->GetTargetSprite() : nullptr;
}

// Declared ahead of its body because the constructor calls it for plain calls.
Object* CreateSound(Environment* env);

// new Sound(clip) works on the new object; Sound(clip) called plainly makes one.
void SoundConstructor(const FnCall& call) {
    Environment* env = call.env;
    SoundObject* sound = ThisSoundOf(call);
    Object* made = nullptr;
    // No Sound object as this means a plain call, so one is made here. The later cast holds
    // because CreateSound makes nothing but a SoundObject.
    if (!sound) {
        made = CreateSound(env);
        if (!made)
            return;
        // An object made by hand has not been given the class prototype yet. The id must be the
        // one BuildSoundClass uses, or the lookup would miss the Sound methods.
        if (Object* proto = env->GetGlobalContext()->GetPrototype(kSoundClassId))
            made->SetPrototype(env->GetStringContext(), proto);
        sound = static_cast<SoundObject*>(made);
    }
    // With no argument, or one that is not a sprite, the target falls back to level 0. Without a
    // root there is none either, and SetTarget then receives null.
    auto* sprite =
        call.argCount >= 1 ? dynamic_cast<RIr::Sprite*>(call.Arg(0)->ToDisplayObject(env)) : nullptr;
    if (!sprite) {
        MovieRoot* root = MovieRoot::FromMovie(env->GetMovie());
        sprite = root ? dynamic_cast<RIr::Sprite*>(root->FindLevel(0)) : nullptr;
    }
    sound->SetTarget(sprite);
    if (made) {
        // The result takes the object before the creating count is released; the other order could
        // destroy it before the caller sees it.
        call.result->SetObject(made);
        ReleaseObject(made);
    }
}

// Allocated on the global context's heap and tied to its collector. The movie passed in is the one
// later used to resolve the target handle.
Object* CreateSound(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) SoundObject(global->GetCollector(), env->GetMovie());
}

// Reads the clip's own pan, so a value set through another Sound object on the same clip shows up
// here.
void SoundGetPan(const FnCall& call) {
    if (RIr::Sprite* sprite = SoundTargetOf(call))
        call.result->SetInteger(sprite->GetSoundPan());
}

void SoundGetVolume(const FnCall& call) {
    // Set first so that a wrong this or a vanished clip yields undefined.
    call.result->SetUndefined();
    if (RIr::Sprite* sprite = SoundTargetOf(call))
        call.result->SetInteger(sprite->GetSoundVolume());
}

void SoundGetTransform(const FnCall& call) {
    call.result->SetUndefined();
}

void SoundSetTransform(const FnCall&) {}

void SoundSetPan(const FnCall& call) {
    if (!ThisSoundOf(call))
        return;
    if (call.argCount < 1) {
        call.env->LogScriptError("Sound.SetPan requires one argument (pan)\n");
        return;
    }
    // Converted before the clip is looked up: script run by the conversion could remove the clip,
    // and the lookup then gives null rather than a stale pointer.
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
    // All three values are written on each call, so setVolume(50) passes 50, 100, 100 and replaces
    // second and third values given earlier.
    int32_t second = call.argCount >= 2 ? call.Arg(1)->ToInt32(env) : 100;
    int32_t third = call.argCount >= 3 ? call.Arg(2)->ToInt32(env) : 100;
    if (RIr::Sprite* sprite = SoundTargetOf(call))
        sprite->SetSoundTransform(volume, second, third);
}

// The sound renderer of the call's movie (held in *audio); null without one.
RIr::SoundRenderer* RendererOf(const FnCall& call, Ptr<RIr::AudioState>* audio) {
    // The renderer is returned as a plain pointer, so the caller has to keep its audio Ptr in
    // scope for as long as it uses the renderer.
    RIr::DisplayObjectMovie* objectMovie = call.env->GetMovie();
    RIr::MovieImpl* movie = objectMovie ? RIr::MovieImpl::FromObjectMovie(objectMovie) : nullptr;
    if (!movie)
        return nullptr;
    *audio = movie->GetStateAs<RIr::AudioState>();
    return *audio ? (*audio)->GetRenderer() : nullptr;
}

// The exported sound of that name, looked up from the movie of the calling environment's
// target; null for an unknown name or a resource of another kind.
Ptr<RIr::SoundResource> FindExportedSound(const FnCall& call, const RIr::ASString& name) {
    RIr::DisplayObjectBase* target = call.env->GetTarget();
    RIr::DisplayObjectMovie* objectMovie = call.env->GetMovie();
    RIr::MovieImpl* movie = objectMovie ? RIr::MovieImpl::FromObjectMovie(objectMovie) : nullptr;
    // The lookup starts from the definition that the calling target came from, not from the Sound
    // object's own clip, so the same name can depend on where the script runs.
    RIr::MovieDefImpl* def = target ? target->GetResourceMovieDef() : nullptr;
    Ptr<RIr::Resource> found;
    if (!movie || !def || !movie->FindExportedResource(def, name.ToCStr(), &found) || !found)
        return nullptr;
    // The high byte of the type code holds the resource kind. The test must come before the cast
    // below, as an export of another kind can carry the requested name.
    if ((found->GetResourceTypeCode() & 0xFF00) != RIr::kResourceTypeSound)
        return nullptr;
    return Ptr<RIr::SoundResource>(static_cast<RIr::SoundResource*>(found.Get()));
}

void SoundAttachSound(const FnCall& call) {
    SoundObject* sound = ThisSoundOf(call);
    Ptr<RIr::AudioState> audio;
    RIr::SoundRenderer* renderer = sound ? RendererOf(call, &audio) : nullptr;
    if (!renderer)
        return;
    if (call.argCount < 1) {
        call.env->LogScriptError("Sound.AttachSound requires one argument (file name)\n");
        return;
    }
    Ptr<RIr::SoundResource> resource = FindExportedSound(call, call.Arg(0)->ToString(call.env));
    if (!resource)
        return;
    RIr::SoundInfo* info = resource->GetSoundInfo();
    // A resource without sound info leaves the sample null but is still recorded as attached;
    // start then does nothing.
    sound->SetSound(info ? info->GetSample(renderer) : nullptr, resource.Get());
}

// The byte counts of a loaded sound; undefined for an exported one.
void SoundBytes(const FnCall& call, bool loaded) {
    call.result->SetUndefined();
    SoundObject* sound = ThisSoundOf(call);
    // An attached resource means an exported sound, so only a sample stored by loadSound gets past
    // this test.
    if (!sound || sound->GetAttachedSound() || !sound->GetSample())
        return;
    RIr::SoundSample* sample = sound->GetSample();
    call.result->SetInteger(int32_t(loaded ? sample->GetBytesLoaded() : sample->GetBytesTotal()));
}

void SoundGetBytesLoaded(const FnCall& call) {
    SoundBytes(call, true);
}

void SoundGetBytesTotal(const FnCall& call) {
    SoundBytes(call, false);
}

// A channel made for the sound on sprite: the clip's effective volume and pan, then playing,
// listed by the sprite.
void StartChannel(RIr::SoundChannel* channel, RIr::Sprite* sprite, SoundObject* sound) {
    // Levels are set before Pause(false), so the channel is not heard at other levels first.
    // AddActiveSound then records the channel with its Sound object and resource; the resource is
    // null for a loaded file, and stopping by name relies on it.
    channel->SetVolume(sprite->GetEffectiveVolume());
    channel->SetPan(sprite->GetEffectivePan());
    channel->Pause(false);
    sprite->AddActiveSound(channel, sound, sound->GetAttachedSound());
}

// onLoad(ok) on the object, when it has one.
void CallOnLoad(Environment* env, SoundObject* sound, bool ok) {
    Value handler;
    if (!sound->GetMemberRaw(env->GetStringContext(), env->GetGlobalContext()->CreateConstString("onLoad"),
                             &handler))
        return;
    // The one argument pushed here is matched by Invoke's count of 1 and by Drop(1) after it;
    // changing one means changing all three, or the stack is left uneven.
    if (!env->Push(Value::Boolean(ok)))
        return;
    Value result;
    AddRefObject(sound); // the handler may drop the last other count
    handler.Invoke(&result, sound->GetInterface(), env, 1, env->GetStack().GetTopIndex());
    env->Drop(1);
    ReleaseObject(sound);
}

void SoundLoadSound(const FnCall& call) {
    SoundObject* sound = ThisSoundOf(call);
    Ptr<RIr::AudioState> audio;
    RIr::SoundRenderer* renderer = sound ? RendererOf(call, &audio) : nullptr;
    RIr::Sprite* sprite = renderer ? sound->GetTargetSprite() : nullptr;
    if (!sprite)
        return;
    Environment* env = call.env;
    if (call.argCount < 1) {
        env->LogScriptError("Sound.AttachSound requires one argument (file name)\n");
        return;
    }
    // Both arguments are converted before the clip is fetched again and before anything is loaded.
    const RIr::ASString url = call.Arg(0)->ToString(env);
    const bool streaming = call.argCount >= 2 && call.Arg(1)->ToBool(env);
    // The conversions may run script that removes the clip.
    sprite = sound->GetTargetSprite();
    if (!sprite)
        return;
    // Relative names are read from the root movie's folder.
    RIr::MovieImpl* movie = RIr::MovieImpl::FromObjectMovie(env->GetMovie());
    String directory;
    movie->GetMovieDirectory(&directory);
    String finalUrl(url.ToCStr());
    if (Ptr<RIr::LoadStates> states = movie->MakeLoadStates())
        states->BuildURL(&finalUrl,
                         RIr::LocationInfo(RIr::LocationInfo::kUseLoad, String(url.ToCStr()), directory));
    // AdoptRef takes over the count that came with the new sample, so early returns release it.
    Ptr<RIr::SoundSample> sample = AdoptRef(renderer->CreateSampleFromFile(finalUrl.ToCStr(), streaming));
    if (!sample) {
        CallOnLoad(env, sound, false);
        return;
    }
    // The null resource marks the sound as loaded from a file. It also replaces an earlier
    // attachSound, after which the byte counts become available.
    sound->SetSound(sample.Get(), nullptr);
    // A streaming sound starts at once, while any other waits for start(). If no channel can be
    // made, the load still counts as successful.
    if (streaming)
        if (Ptr<RIr::SoundChannel> channel = AdoptRef(renderer->PlaySample(sample.Get(), true)))
            StartChannel(channel.Get(), sprite, sound);
    // onLoad runs before loadSound returns, so script must assign the handler before calling
    // loadSound.
    CallOnLoad(env, sound, true);
}

// start([seconds[, loops]]): whole seconds; a loaded sound is not started twice, an exported one
// may play several times at once.
void SoundStart(const FnCall& call) {
    SoundObject* sound = ThisSoundOf(call);
    Ptr<RIr::AudioState> audio;
    RIr::SoundRenderer* renderer = sound ? RendererOf(call, &audio) : nullptr;
    RIr::Sprite* sprite = renderer ? sound->GetTargetSprite() : nullptr;
    if (!sprite || !sound->GetSample())
        return;
    Environment* env = call.env;
    const int32_t offset = call.argCount >= 1 ? call.Arg(0)->ToInt32(env) : 0;
    int32_t loops = call.argCount >= 2 ? call.Arg(1)->ToInt32(env) : 1;
    // Zero counts as one play. Negative counts are kept and matter in the Loop test further down.
    if (loops == 0)
        loops = 1;
    // The conversions may run script that removes the clip or replaces the sample.
    sprite = sound->GetTargetSprite();
    if (!sprite || !sound->GetSample())
        return;
    // Only loaded sounds are checked, by asking the clip whether this very object is playing;
    // another Sound object on the same clip does not block it.
    if (!sound->GetAttachedSound()) {
        const RIr::SpriteSounds* sounds = sprite->PeekSpriteSounds();
        if (sounds && sounds->IsSoundObjectPlaying(sound))
            return;
    }
    // Made by the same call as in loadSound, and left for StartChannel to release from pause once
    // looping and levels are set.
    Ptr<RIr::SoundChannel> channel = AdoptRef(renderer->PlaySample(sound->GetSample(), true));
    if (!channel)
        return;
    // A negative offset would seek before the start: it plays from 0.
    if (offset > 0 || loops > 0)
        channel->Loop(loops, float(offset > 0 ? offset : 0), 0.0f);
    // By now start(2) has called Loop(1, 2, 0) and start(-5, 3) has called Loop(3, 0, 0), while
    // start(0, -1) has skipped Loop altogether.
    StartChannel(channel.Get(), sprite, sound);
}

// Without a name every sound of the clip stops, not only this object's; with one, the clip's
// channels of that exported sound.
void SoundStop(const FnCall& call) {
    SoundObject* sound = ThisSoundOf(call);
    RIr::Sprite* sprite = sound ? sound->GetTargetSprite() : nullptr;
    if (!sprite)
        return;
    if (call.argCount < 1) {
        sprite->StopAllSounds();
        return;
    }
    // The name is looked up through the calling target, but the channels stopped are those of this
    // object's clip.
    Ptr<RIr::SoundResource> resource = FindExportedSound(call, call.Arg(0)->ToString(call.env));
    // The name's conversion may run script that removes the clip.
    sprite = resource ? sound->GetTargetSprite() : nullptr;
    if (sprite)
        sprite->StopActiveSoundsByResource(resource.Get());
}

// In the prototype's order.
const MethodEntry kSoundMethods[] = {
    {"attachSound", SoundAttachSound},
    {"getBytesLoaded", SoundGetBytesLoaded},
    {"getBytesTotal", SoundGetBytesTotal},
    {"getPan", SoundGetPan},
    {"getTransform", SoundGetTransform},
    {"getVolume", SoundGetVolume},
    {"loadSound", SoundLoadSound},
    {"setPan", SoundSetPan},
    {"setTransform", SoundSetTransform},
    {"setVolume", SoundSetVolume},
    {"start", SoundStart},
    {"stop", SoundStop},
    {nullptr, nullptr},
};

// Ties the class id, constructor, object factory and method table together. The factory serves
// new, and SoundConstructor calls it directly for plain calls.
FunctionRef BuildSoundClass(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<Object>>(
        global, {kSoundClassId, SoundConstructor, CreateSound, kSoundMethods});
}

} // namespace

SoundObject::SoundObject(CycleCollector* collector, RIr::DisplayObjectMovie* movie)
    : Object(collector), movie_(movie) {}

// Takes this object off its clip's list, which would otherwise go on naming a destroyed object.
// After Detach there is no handle and nothing to remove.
SoundObject::~SoundObject() {
    // Only the live object: the movie may be going already.
    RIr::DisplayObject* object = target_ ? target_->GetObject() : nullptr;
    if (auto* sprite = dynamic_cast<RIr::Sprite*>(static_cast<RIr::DisplayObjectBase*>(object)))
        if (RIr::SpriteSounds* sounds = sprite->GetSpriteSounds(false))
            sounds->RemoveSoundObject(this);
}

// Resolves the handle anew on each call, so the result can differ before and after script runs.
// Callers should not keep the pointer across a conversion or a handler.
RIr::Sprite* SoundObject::GetTargetSprite() const {
    if (!target_)
        return nullptr;
    RIr::DisplayObjectBase* object = target_->ResolveObject(movie_);
    return dynamic_cast<RIr::Sprite*>(object);
}

// The old clip's entry is removed before the handle is overwritten, since the handle is the only
// way back to that clip. Setting the same clip again removes and re-adds the entry, so it is not
// listed twice. Null just clears the target.
void SoundObject::SetTarget(RIr::Sprite* sprite) {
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

bool SoundObject::GetMember(Environment* env, const RIr::ASString& name, Value* out) {
    // Both names are computed here before the ordinary lookup, so a stored member called position
    // or duration is not what script reads.
    const char* text = name.ToCStr();
    if (std::strcmp(text, "position") == 0) {
        RIr::Sprite* sprite = GetTargetSprite();
        const RIr::SpriteSounds* sounds = sprite ? sprite->PeekSpriteSounds() : nullptr;
        // Scaled by 1000: a sound position of 2.5 reads as 2500. Without a clip or a sound list it
        // is 0.
        out->SetNumber(sounds ? double(sounds->GetSoundPosition(this) * 1000.0f) : 0.0);
        return true;
    }
    if (std::strcmp(text, "duration") == 0) {
        out->SetNumber(sample_ ? double(sample_->GetDuration() * 1000.0f) : 0.0);
        return true;
    }
    return Object::GetMember(env, name, out);
}

// Sample and resource are always replaced together, as other code tells exported from loaded
// sounds by whether attached_ is null. Channels already playing are not touched here.
void SoundObject::SetSound(RIr::SoundSample* sample, RIr::SoundResource* attached) {
    sample_ = sample;
    attached_ = attached;
}

// Forgets the clip without touching its sound list, unlike SetTarget(nullptr), which removes the
// entry. The destructor will not remove it afterwards either, so the caller has to deal with the
// list.
void SoundObject::Detach() {
    target_ = nullptr;
}

// Called without a script call of its own, so the environment comes from the movie root for the
// target clip. If the clip is gone, no handler runs.
void SoundObject::OnSoundComplete() {
    RIr::Sprite* sprite = GetTargetSprite();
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
    handler.Invoke(&result, GetInterface(), env, 0, 0);
    ReleaseObject(this);
}

// Hands over the builder function rather than a finished class, and returns whether the
// registration succeeded.
bool RegisterSoundClass(GlobalContext* global) {
    return global->RegisterBuiltinClass(global->CreateConstString("Sound"), BuildSoundClass);
}

} // namespace AS2
} // namespace Rediduduv
