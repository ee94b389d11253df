// MovieClipLoader and the MovieClip loading natives: load requests through the movie root, the
// listeners' events and the per-target byte counts; the target-path walk.
#include "as2/classes/load/MovieClipLoaderClass.h"

#include <cstring>
#include <string>

#include "as2/call/Environment.h"
#include "as2/classes/Broadcaster.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/DisplayGlue.h"
#include "as2/object/Prototype.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/root/LoadRequests.h"
#include "kernel/log/Log.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/display/Sprite.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/movie/MovieImpl.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

namespace MovieClipLoaderNatives {

// Turns script calls into load requests on the movie root and reports their progress back to
// scripts. The natives find a root through a clip's movie, resolve the target and queue the work;
// an empty url stands for unloading. The Notify methods later carry each event to the loader's
// listeners through Broadcast, with the clip as the first argument. Progress counts are kept in
// the loader under the clip's path text, which is what getProgress looks up. FindTarget resolves
// the paths that scripts give as targets.
constexpr int32_t kMovieClipLoaderClassId = 29;

// Null when there is no environment or no target; callers then have nothing to load through.
MovieRoot* RootOfTarget(Environment* env) {
    RIr::DisplayObjectBase* target = env ? env->GetTarget() : nullptr;
    return target ? MovieRoot::FromMovie(target->GetMovie()) : nullptr;
}

// The path text the progress table keys a clip by.
String ClipPathText(RIr::DisplayObjectBase* clip) {
    // A null clip, or one that is not a DisplayObject, gives a null pointer here and so an empty
    // path, which SetProgress takes as "do not record".
    auto* object = dynamic_cast<RIr::DisplayObject*>(clip);
    RIr::DisplayObjectHandle* handle = object ? object->GetHandle() : nullptr;
    return handle ? String(handle->GetPath().ToCStr()) : String();
}

// Argument 2 of loadMovie and loadVariables: "get" 1, "post" 2, in any case; anything else 0.
int32_t MethodArgument(const FnCall& call) {
    if (call.argCount < 2)
        return LoadRequest::kMethodNone;
    RIr::ASString text = call.Arg(1)->ToString(call.env);
    std::string lower(text.ToCStr(), text.GetSize());
    // Only the letters A to Z are changed, so the comparison does not depend on the system's
    // locale.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (lower == "get")
        return LoadRequest::kMethodGet;
    if (lower == "post")
        return LoadRequest::kMethodPost;
    return LoadRequest::kMethodNone;
}

// The sprite a MovieClip method works on: this when it is a clip, the environment's target
// without this.
RIr::Sprite* LoadingClipOf(const FnCall& call) {
    RIr::DisplayObjectBase* object = nullptr;
    // A this that is not a movie clip gives null and does not fall back to the target; the
    // fallback is for calls with no this at all. The cast at the end also refuses display objects
    // that are not sprites.
    if (!call.thisObject)
        object = call.env->GetTarget();
    else if (call.thisObject->GetObjectType() == ObjectType::kMovieClip)
        object = Object::FromInterface(call.thisObject)->GetBoundDisplayObject();
    return dynamic_cast<RIr::Sprite*>(object);
}

// The movie root that loads for the call's clip (stored in clip); null when there is none.
MovieRoot* LoadingRootOf(const FnCall& call, RIr::Sprite** clip) {
    *clip = LoadingClipOf(call);
    return *clip ? MovieRoot::FromMovie((*clip)->GetMovie()) : nullptr;
}

// The clip, its loading root and the url (the first argument) of a call that loads by url; false
// when the call has no url or no root to load through.
bool UrlLoadOf(const FnCall& call, RIr::Sprite** clip, MovieRoot** root, String* url) {
    // The outputs may be used only after true, since a failed call can leave some of them unset.
    // The url is converted last, when a root is known to exist.
    if (call.argCount < 1)
        return false;
    *root = LoadingRootOf(call, clip);
    if (!*root)
        return false;
    RIr::ASString text = call.Arg(0)->ToString(call.env);
    *url = String(text.ToCStr(), text.GetSize());
    return true;
}

// A display-object argument stands for its live object; other values are paths.
RIr::DisplayObjectBase* TargetArgument(const FnCall& call, const Value& value) {
    if (value.GetKind() == Value::kDisplayObject)
        return value.ToDisplayObject(call.env);
    RIr::ASString path = value.ToString(call.env);
    // Flags of 0 mean that an empty path names the environment's current target and that an
    // invalid path is logged.
    return FindTarget(call.env, path.ToCStr(), 0);
}

void LoadClip(const FnCall& call) {
    // False is stored first, so each early return answers it; true replaces it only once a request
    // has been passed on.
    call.result->SetBoolean(false);
    if (call.argCount < 2)
        return;
    // Without a MovieClipLoader this the movie still loads, told to nobody.
    MovieClipLoaderObject* loader = nullptr;
    if (call.ThisHasType(ObjectType::kMovieClipLoader))
        loader = static_cast<MovieClipLoaderObject*>(Object::FromInterface(call.thisObject));
    MovieRoot* root = RootOfTarget(call.env);
    if (!root)
        return;
    RIr::ASString url = call.Arg(0)->ToString(call.env);
    const String urlText(url.ToCStr(), url.GetSize());
    // The argument is first tried as a clip or a path to one. Only when that finds nothing is its
    // text given to the root's LoadClip.
    if (RIr::DisplayObjectBase* target = TargetArgument(call, *call.Arg(1))) {
        root->LoadMovie(target, urlText, LoadRequest::kMethodNone, loader);
        call.result->SetBoolean(true);
        return;
    }
    RIr::ASString text = call.Arg(1)->ToString(call.env);
    // The answer is whether a request was queued: a text like "7abc" reads as no level.
    if (root->LoadClip(text.ToCStr(), urlText, call.env, LoadRequest::kMethodNone, loader))
        call.result->SetBoolean(true);
}

void UnloadClip(const FnCall& call) {
    call.result->SetBoolean(false);
    if (call.argCount < 1)
        return;
    MovieRoot* root = RootOfTarget(call.env);
    if (!root)
        return;
    const Value& arg = *call.Arg(0);
    RIr::DisplayObjectBase* target = nullptr;
    if (arg.GetKind() == Value::kDisplayObject)
        target = arg.ToDisplayObject(call.env);
    else if (arg.GetKind() == Value::kNumber || arg.GetKind() == Value::kInteger)
        target = root->FindLevel(arg.ToInt32(call.env));
    else
        target = TargetArgument(call, arg);
    if (!target)
        return;
    // The empty url asks for the clip's content to be removed. No loader is passed, so no listener
    // hears of it.
    root->LoadMovie(target, String(), LoadRequest::kMethodNone, nullptr);
    call.result->SetBoolean(true);
}

void GetProgress(const FnCall& call) {
    if (call.argCount < 1)
        return;
    call.result->SetUndefined();
    if (!call.ThisHasType(ObjectType::kMovieClipLoader))
        return;
    auto* loader = static_cast<MovieClipLoaderObject*>(Object::FromInterface(call.thisObject));
    GlobalContext* global = call.env->GetGlobalContext();
    auto* object = new (global->GetHeap()) Object(call.env);
    if (!object)
        return;
    RIr::ASString target = call.Arg(0)->ToString(call.env);
    // The argument's text must equal the recorded path exactly. For an unknown target the script
    // still gets an object, but without the two members.
    if (const MovieClipLoaderObject::Progress* p = loader->FindProgress(target.ToCStr())) {
        object->SetMember(call.env, global->CreateString("bytesLoaded"), Value::Integer(p->bytesLoaded), 0);
        object->SetMember(call.env, global->CreateString("bytesTotal"), Value::Integer(p->bytesTotal), 0);
    }
    call.result->SetObject(object);
    // The creating reference is dropped after the result has been set, so the object is not lost
    // in between.
    ReleaseObject(object);
}

const MethodEntry kMovieClipLoaderMethods[] = {
    {"getProgress", GetProgress},
    {"loadClip", LoadClip},
    {"unloadClip", UnloadClip},
    {nullptr, nullptr},
};

// new MovieClipLoader(): a broadcaster of its events.
void MovieClipLoaderConstructor(const FnCall& call) {
    // A plain call of the function, or a this of another type, changes nothing; only a new loader
    // becomes a broadcaster.
    if (!call.construct || !call.ThisHasType(ObjectType::kMovieClipLoader))
        return;
    InitializeBroadcaster(call.env->GetGlobalContext(), call.env->GetStringContext(), call.thisObject);
}

Object* CreateMovieClipLoader(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) MovieClipLoaderObject(global->GetCollector());
}

FunctionRef BuildMovieClipLoaderClass(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<MovieClipLoaderObject>>(
        global, {kMovieClipLoaderClassId, MovieClipLoaderConstructor, CreateMovieClipLoader,
                 kMovieClipLoaderMethods});
}

} // namespace MovieClipLoaderNatives

// --- the loader's events ---

MovieClipLoaderObject* MovieClipLoaderObject::FromValue(const Value& value, Environment* env) {
    Object* object = value.ToObject(env);
    // The type is checked before the cast, so a value holding another object, or none, gives null.
    if (!object || object->GetObjectType() != ObjectType::kMovieClipLoader)
        return nullptr;
    return static_cast<MovieClipLoaderObject*>(object);
}

// Compares the whole path with regard to case. The pointer refers into progress_, so it should be
// used at once and not kept across SetProgress, which may append to the array.
const MovieClipLoaderObject::Progress* MovieClipLoaderObject::FindProgress(const char* target) const {
    if (!target)
        return nullptr;
    for (const Progress& p : progress_)
        if (std::strcmp(p.target.ToCStr(), target) == 0)
            return &p;
    return nullptr;
}

void MovieClipLoaderObject::SetProgress(RIr::DisplayObjectBase* clip, int32_t loaded, int32_t total) {
    String path = MovieClipLoaderNatives::ClipPathText(clip);
    if (path.IsEmpty())
        return;
    // There is one entry per path: a second report for the same clip overwrites its counts in
    // place, so the table grows with the number of clips and not with the number of events.
    for (Progress& p : progress_)
        if (std::strcmp(p.target.ToCStr(), path.ToCStr()) == 0) {
            p.bytesLoaded = loaded;
            p.bytesTotal = total;
            return;
        }
    Progress entry;
    entry.target = path;
    entry.bytesLoaded = loaded;
    entry.bytesTotal = total;
    progress_.PushBack(entry);
}

void MovieClipLoaderObject::Broadcast(Environment* env, const char* event, RIr::DisplayObjectBase* clip,
                                      const Value* extra, int32_t extraCount) {
    if (!env)
        return;
    // Arguments go on the stack last first: the clip ends on top as argument 0.
    int32_t pushed = 0;
    // After a failed push no more values are added and the event is not sent, since the listeners
    // would get their arguments in the wrong places.
    bool ok = true;
    // For onLoadProgress with 50 of 200 bytes the order of pushes is 200, 50, clip. Read down from
    // the top, the listener gets the clip, then 50, then 200, with pushed at 3.
    for (int32_t i = extraCount - 1; i >= 0 && ok; --i) {
        ok = env->Push(extra[i]);
        pushed += ok ? 1 : 0;
    }
    Value clipValue;
    // A missing clip is passed as null and not left out, so the other arguments keep their
    // positions.
    if (clip)
        clipValue.SetCharacter(clip);
    else
        clipValue.SetNull();
    if (ok && env->Push(clipValue)) {
        ++pushed;
        // The top index is read after the clip was pushed, because it tells the listeners' call
        // where argument 0 lies.
        BroadcastMessage(env, this, env->GetGlobalContext()->CreateString(event), pushed,
                         env->GetStack().GetTopIndex());
    }
    // Drops exactly what was pushed, whether the event went out or not, so the stack is as deep
    // afterwards as before.
    env->Drop(uint32_t(pushed));
}

void MovieClipLoaderObject::NotifyOnLoadStart(Environment* env, RIr::DisplayObjectBase* clip) {
    Broadcast(env, "onLoadStart", clip, nullptr, 0);
}

void MovieClipLoaderObject::NotifyOnLoadProgress(Environment* env, RIr::DisplayObjectBase* clip,
                                                 int32_t loaded, int32_t total) {
    // The counts are recorded before the event goes out, so a listener that calls getProgress
    // finds the same numbers it was given.
    SetProgress(clip, loaded, total);
    const Value extra[2] = {Value::Integer(loaded), Value::Integer(total)};
    Broadcast(env, "onLoadProgress", clip, extra, 2);
}

void MovieClipLoaderObject::NotifyOnLoadComplete(Environment* env, RIr::DisplayObjectBase* clip,
                                                 int32_t status) {
    const Value extra[1] = {Value::Integer(status)};
    Broadcast(env, "onLoadComplete", clip, extra, 1);
}

void MovieClipLoaderObject::NotifyOnLoadInit(Environment* env, RIr::DisplayObjectBase* clip) {
    Broadcast(env, "onLoadInit", clip, nullptr, 0);
}

void MovieClipLoaderObject::NotifyOnLoadError(Environment* env, RIr::DisplayObjectBase* clip,
                                              const char* code, int32_t status) {
    Value extra[2];
    // After the clip, listeners get the error code as text and then the status number.
    extra[0].SetString(env->GetGlobalContext()->CreateString(code).GetEntry());
    extra[1].SetInteger(status);
    Broadcast(env, "onLoadError", clip, extra, 2);
}

// --- target paths ---

RIr::DisplayObjectBase* FindTarget(Environment* env, const char* path, uint32_t flags) {
    if (!env || !path)
        return nullptr;
    RIr::DisplayObjectBase* current = env->GetTarget();
    // An empty path is the current target, unless the flag asks for it to count as no target.
    if (!*path)
        return (flags & kFindEmptyPathIsNone) ? nullptr : current;
    if (!current)
        return nullptr;
    const char* p = path;
    // A leading '/' starts at the root of the current target's movie. The path "/" alone therefore
    // ends at that root, through the empty last component below.
    if (*p == '/') {
        current = current->GetRootMovieSprite();
        ++p;
    }
    GlobalContext* global = env->GetGlobalContext();
    // True for the first component only, even after a leading '/', so that GetRelativeTarget can
    // tell it from the later ones.
    bool first = true;
    std::string component;
    while (current) {
        component.clear();
        // A component ends at '/', at a '.' not followed by another '.', or at the end; ".."
        // stays inside it.
        while (*p && *p != '/') {
            // A single '.' separates like '/', so "a.b/c" has the components "a", "b" and "c". Two
            // dots are taken together, so "../x" gives ".." and then "x".
            if (*p == '.') {
                if (p[1] != '.')
                    break;
                component += "..";
                p += 2;
                continue;
            }
            component += *p++;
        }
        const bool atEnd = *p == 0;
        // An empty component at the end comes from a path such as "a/", which names a. In the
        // middle, as in "a//b", the walk stops and answers the clip reached so far, with a log
        // entry unless the flag forbids it.
        if (component.empty()) {
            if (atEnd)
                return current; // a trailing separator
            if (!(flags & kFindNoInvalidPathLog))
                env->LogError("Invalid path '%s'", path);
            return current;
        }
        DisplayGlue* glue = DisplayGlue::FromDisplayObject(current);
        if (!glue)
            return nullptr;
        current =
            glue->GetRelativeTarget(env, global->CreateString(component.data(), component.size()), first);
        first = false;
        // This test must come before the step over the separator: at the end of the path, p stands
        // on the terminating zero and may not move past it. A component that was not found makes
        // current null, which is answered here or ends the loop.
        if (atEnd)
            return current;
        ++p; // the separator
    }
    return current;
}

// --- MovieClip natives ---

void MovieClipLoadMovie(const FnCall& call) {
    RIr::Sprite* clip = nullptr;
    MovieRoot* root = nullptr;
    String url;
    // The last argument is the loader to tell; with none, a load started from the clip itself
    // sends no loader events.
    if (MovieClipLoaderNatives::UrlLoadOf(call, &clip, &root, &url))
        root->LoadMovie(clip, url, MovieClipLoaderNatives::MethodArgument(call), nullptr);
}

void MovieClipUnloadMovie(const FnCall& call) {
    RIr::Sprite* clip = nullptr;
    MovieRoot* root = MovieClipLoaderNatives::LoadingRootOf(call, &clip);
    // LoadingRootOf sets clip before it looks for the root, so a root found here also means a clip
    // to unload.
    if (root)
        root->LoadMovie(clip, String(), LoadRequest::kMethodNone, nullptr);
}

void MovieClipLoadVariables(const FnCall& call) {
    RIr::Sprite* clip = nullptr;
    MovieRoot* root = nullptr;
    String url;
    if (MovieClipLoaderNatives::UrlLoadOf(call, &clip, &root, &url))
        root->LoadVariables(clip, url, MovieClipLoaderNatives::MethodArgument(call));
}

bool RegisterMovieClipLoaderClass(GlobalContext* global) {
    return global->RegisterBuiltinClass(global->CreateConstString("MovieClipLoader"),
                                        MovieClipLoaderNatives::BuildMovieClipLoaderClass);
}

} // namespace AS2
} // namespace Rediduduv
