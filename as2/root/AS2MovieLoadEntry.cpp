// The movie-load entry: once the task has the file, the loaded movie replaces the target clip
// (keeping its name, depth and place) or becomes a level's root, and the request's
// MovieClipLoader hears start, progress, init and complete, or the error.
#include "as2/call/Environment.h"
#include "as2/classes/load/MovieClipLoaderClass.h"
#include "as2/object/Object.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/root/AvmSprite.h"
#include "as2/root/LoadRequests.h"
#include "kernel/log/Log.h"
#include "rir/display/DisplayList.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/DisplayObject.h"
#include "rir/display/Sprite.h"
#include "rir/load/LoadStates.h"
#include "rir/load/bind/MovieBindData.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/queue/MovieLoadTask.h"
#include "rir/load/stream/HeaderStream.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS2 {

namespace MovieLoadSteps {

// Drives one movie load as a set of steps that is polled until it ends. The constructor builds the
// task and submits or executes it; IsLoadFinished then calls Process until that returns true.
// Process waits for the task, resolves the target, creates the sprite, and on later passes reports
// progress and watches the bind state. The flags targetResolved_, spriteCreated_ and initDone_
// keep a step from running twice, and target_ changes from the old clip to the new sprite on the
// way.
constexpr int32_t kMovieLoadSpriteKind = 3;
constexpr int32_t kLevelSpriteId = 0x40000;

// The script environment a notification about object runs in.
struct MovieLoadEnv {
    MovieLoadEnv(MovieRoot* root, RIr::DisplayObjectBase* object)
        : env(root->GetGlobalContext(), root->GetVersion(), object) {}
    Environment env;
};

// Depth -1 still counts as present; -2 and below count as gone.
bool IsGone(const RIr::DisplayObjectBase* object) {
    return object->IsUnloaded() || object->HasFlag(RIr::DisplayObjectBase::kFlagUnloadDelivered) ||
           object->GetDepth() < -1;
}

// Keeps an object counted for a scope and accepts null. Copying is deleted because two holds with
// one count between them would release it twice.
struct MovieLoadObjectHold {
    explicit MovieLoadObjectHold(Object* o) : object(o) {
        if (object)
            AddRefObject(object);
    }
    ~MovieLoadObjectHold() {
        if (object)
            ReleaseObject(object);
    }
    MovieLoadObjectHold(const MovieLoadObjectHold&) = delete;
    MovieLoadObjectHold& operator=(const MovieLoadObjectHold&) = delete;
    Object* object;
};

int32_t TotalBytes(RIr::MovieDefImpl* def) {
    RIr::MovieDataDef* data = def->GetDataDef();
    return data ? int32_t(data->GetHeader().fileLength) : 0;
}

} // namespace MovieLoadSteps

MovieLoadEntry::MovieLoadEntry(MovieRoot* root, LoadRequest* request, const String& url)
    : root_(root), request_(request) {
    RIr::MovieImpl* movie = root_ ? root_->GetMovie() : nullptr;
    // With no movie or no request task_ stays null, and Process then answers finished at once
    // instead of waiting for a file.
    if (!movie || !request_)
        return;
    task_ = AdoptRef(
        new RIr::MovieLoadTask(movie, url, RIr::AsksForRirTwin(TwinRuleMovie()), request_->option != 0));
    if (!task_)
        return;
    Ptr<RIr::LoadStates> states = movie->MakeLoadStates();
    started_ = states && states->SubmitTask(task_.Get());
    // Without a task manager the movie's own thread loads the file (a refused path: nothing).
    if (!started_)
        task_->Execute();
}

RIr::MovieDefImpl* MovieLoadEntry::TwinRuleMovie() const {
    // The target clip's movie, else the target level's, else level 0's decides.
    if (RIr::DisplayObjectHandle* handle = request_->GetTargetHandle()) {
        RIr::DisplayObjectBase* object = handle->ResolveObject(root_->GetMovie()->GetObjectMovie());
        // A handle that no longer resolves gives null; it does not fall through to the level rules
        // below.
        return object ? object->GetResourceMovieDef() : nullptr;
    }
    // Level -1 means that the request names no level.
    if (request_->level != -1)
        if (RIr::DisplayObjContainer* level = root_->FindLevel(request_->level))
            return level->GetResourceMovieDef();
    RIr::DisplayObjContainer* level0 = root_->FindLevel(0);
    return level0 ? level0->GetResourceMovieDef() : nullptr;
}

MovieLoadEntry::~MovieLoadEntry() {
    target_.Clear();
    task_.Clear();
    // The entry owns the request, so it must not be deleted elsewhere.
    delete request_;
}

void MovieLoadEntry::Cancel() {
    if (request_)
        request_->Cancel();
}

bool MovieLoadEntry::IsLoadFinished() const {
    // The result is remembered because Process must not run again after its end: a second pass
    // over a failed load, for example, would replace the clip and send the error again.
    if (finished_)
        return true;
    if (const_cast<MovieLoadEntry*>(this)->Process())
        finished_ = true;
    return finished_;
}

bool MovieLoadEntry::ResolveTarget() {
    // Set before the lookup, so the target is looked up once whatever the outcome. A request
    // without a handle is a level load and leaves target_ null.
    targetResolved_ = true;
    RIr::DisplayObjectHandle* handle = request_->GetTargetHandle();
    if (!handle)
        return true;
    RIr::DisplayObjectBase* object = handle->ResolveObject(root_->GetMovie()->GetObjectMovie());
    if (!object) {
        RIr::DisplayObjContainer* level0 = root_->FindLevel(0);
        if (!level0)
            return false;
        // The clip is gone, so there is nothing to run the notification on; level 0 supplies the
        // environment and the loader hears the error with a null target.
        MovieLoadSteps::MovieLoadEnv e(root_, level0);
        if (MovieClipLoaderObject* loader = MovieClipLoaderObject::FromValue(request_->clipLoader, &e.env))
            loader->NotifyOnLoadError(&e.env, nullptr, "Error", 0);
        return false;
    }
    // An object that is not interactive leaves target_ null yet returns true. CreateSprite then
    // finds no parent and the load ends without a new sprite.
    target_ = object->IsInteractive() ? object : nullptr;
    newSpriteId_ = object->GetId();
    return true;
}

bool MovieLoadEntry::PlaceFailedLoad(Environment* env, Object* loaderObject) {
    (void)env;
    auto* loader = static_cast<MovieClipLoaderObject*>(loaderObject);
    if (request_->GetTargetHandle()) {
        // A clip without a parent has no place to put the empty clip in, so the load ends without
        // an error notification.
        if (!target_ || !target_->GetParent())
            return true;
        Ptr<RIr::DisplayObjectBase> empty =
            AdoptRef(root_->ReplaceWithEmptyClip(target_.Get(), newSpriteId_));
        // The error is then reported on the empty clip that took the target's place, not on the
        // one removed.
        if (empty)
            target_ = empty;
    } else if (request_->level != -1) {
        target_ = root_->FindLevel(request_->level);
    }
    if (target_ && loader) {
        MovieLoadSteps::MovieLoadEnv e(root_, target_.Get());
        loader->NotifyOnLoadError(&e.env, target_.Get(), "URLNotFound", 0);
    }
    // Unloaded after the notification, because the error is reported on the level's own clip.
    if (request_->level != -1)
        root_->GetMovie()->UnloadLevel(request_->level);
    return true;
}

bool MovieLoadEntry::CreateSprite(Environment* env, Object* loaderObject) {
    (void)env;
    auto* loader = static_cast<MovieClipLoaderObject*>(loaderObject);
    RIr::MovieImpl* movie = root_->GetMovie();
    RIr::MovieDefImpl* def = task_->GetLoadedDef();
    RIr::DisplayObjContainer* parent = nullptr;
    const bool clipTarget = request_->GetTargetHandle() != nullptr;
    if (clipTarget) {
        RIr::DisplayObjectBase* parentObject = target_ ? target_->GetParent() : nullptr;
        if (!parentObject || !parentObject->IsContainer())
            return false;
        parent = static_cast<RIr::DisplayObjContainer*>(parentObject);
    } else {
        // The level is emptied before the new sprite exists. If a later step fails, the level
        // therefore stays empty and the old content does not come back.
        movie->UnloadLevel(request_->level);
        newSpriteId_ = MovieLoadSteps::kLevelSpriteId;
    }
    RIr::CharacterCreateInfo info;
    // The movie's own data serves as the character definition, since its main timeline is what the
    // sprite plays.
    info.characterDef = def->GetDataDef();
    info.resource = info.characterDef;
    info.bindDef = def;
    Ptr<RIr::DisplayObjectBase> made = AdoptRef(root_->CreateCharacter(
        movie->GetObjectMovie(), info, parent, newSpriteId_, MovieLoadSteps::kMovieLoadSpriteKind));
    auto* sprite = dynamic_cast<AS2Sprite*>(made.Get());
    if (!sprite)
        return false;
    // CreateCharacter marks a sprite as a movie's root only when it has no parent. One that
    // replaces a clip has a parent, so the mark is set here for both cases.
    sprite->SetRootOfLoadedMovie(true);
    if (clipTarget) {
        sprite->SetCreateFrame(target_->GetCreateFrame());
        if (auto* named = dynamic_cast<RIr::DisplayObject*>(target_.Get()))
            sprite->SetName(named->GetName());
        RIr::PlaceObjectInfo place;
        // Depth, id, name and create frame are copied from the old clip while target_ still names
        // it; the new sprite takes over target_ only at the end.
        place.depth = target_->GetDepth();
        place.characterId = uint32_t(newSpriteId_);
        parent->GetDisplayList().ReplaceDisplayObject(parent, place, sprite);
        // Detached only after the display list has made the exchange, as the parent is needed up
        // to that point.
        target_->SetParent(nullptr);
    } else {
        // The glue learns its level number before the movie takes the sprite in as that level.
        sprite->GetGlue()->SetLevel(request_->level);
        if (!movie->SetLevelMovie(request_->level, sprite, def))
            return false;
    }
    // Stopped until RunInit, so the timeline does not start before its first frame has been bound.
    sprite->SetPlayState(RIr::Sprite::kStopped);
    target_ = made;
    if (loader) {
        MovieLoadSteps::MovieLoadEnv e(root_, sprite);
        loader->NotifyOnLoadStart(&e.env, sprite);
        // Remembered so that the same pass does not report the count twice. With 5000 of 20000
        // bytes loaded, the loader hears start and progress (5000, 20000), and Process then skips
        // its own report until the count differs from 5000.
        lastReported_ = int32_t(def->GetBytesLoaded());
        loader->NotifyOnLoadProgress(&e.env, sprite, lastReported_, MovieLoadSteps::TotalBytes(def));
    }
    spriteCreated_ = true;
    return true;
}

void MovieLoadEntry::RunInit(RIr::DisplayObjectBase* object, Object* loaderObject) {
    auto* sprite = dynamic_cast<RIr::Sprite*>(object);
    if (!sprite)
        return;
    // The first frame's script may remove the sprite, so it is held until the last notification is
    // over.
    Ptr<RIr::DisplayObjectBase> hold(sprite);
    sprite->SetPlayState(RIr::Sprite::kPlaying);
    sprite->ExecuteFirstFrame();
    // The queued actions run before the init notification, so a handler finds the variables and
    // functions that the first frame defines.
    root_->FlushActions();
    if (auto* loader = static_cast<MovieClipLoaderObject*>(loaderObject)) {
        MovieLoadSteps::MovieLoadEnv e(root_, sprite);
        loader->NotifyOnLoadInit(&e.env, sprite);
    }
}

bool MovieLoadEntry::Process() {
    if (!request_ || !task_)
        return true;
    const bool done = task_->IsDone();
    // A cancelled load still waits for its task to end, then finishes without touching the target
    // or notifying the loader.
    if (request_->IsCancelled())
        return done;
    if (!done)
        return false;
    if (!targetResolved_ && !ResolveTarget())
        return true;
    RIr::DisplayObjContainer* level0 = root_->FindLevel(0);
    if (!level0)
        return true;
    MovieLoadSteps::MovieLoadEnv env0(root_, level0);
    // The loader object is held for the step: the script it runs may drop every other reference.
    MovieClipLoaderObject* loader = MovieClipLoaderObject::FromValue(request_->clipLoader, &env0.env);
    MovieLoadSteps::MovieLoadObjectHold hold(loader);
    const bool ext = root_->GetGlobalContext()->IsExtensionsEnabled();
    RIr::MovieDefImpl* def = task_->GetLoadedDef();
    if (!def)
        return PlaceFailedLoad(&env0.env, loader);
    // Tested on each pass, so it covers the old clip before the exchange and the new sprite after
    // it. If script removed either one, the load ends with no further notification.
    if (target_ && MovieLoadSteps::IsGone(target_.Get()))
        return true;
    const int32_t version = def->GetVersion();
    // Both conditions are needed: a version 10 file with the AS3 attribute is refused, while a
    // version 8 file with that bit set, or a version 10 file without it, goes on.
    if (version != -1 && version >= 9 && (def->GetFileAttributes() & RIr::HeaderStream::kFileAttributeAS3)) {
        request_->Cancel();
        if (!request_->option)
            Log::LogMessage(root_->GetMovie()->GetLog(), &kLogTypeScriptWarning,
                            "Failed loading SWF \"%s\": ActionScript version mismatch",
                            request_->GetURL().ToCStr());
        if (target_ && loader) {
            MovieLoadSteps::MovieLoadEnv e(root_, target_.Get());
            loader->NotifyOnLoadError(&e.env, target_.Get(), "ActionScriptMismatch", 0);
        }
        return true;
    }
    if (!spriteCreated_ && !CreateSprite(&env0.env, loader))
        return true;
    const int32_t loaded = int32_t(def->GetBytesLoaded());
    if (loaded != lastReported_ && loader && target_) {
        lastReported_ = loaded;
        MovieLoadSteps::MovieLoadEnv e(root_, target_.Get());
        loader->NotifyOnLoadProgress(&e.env, target_.Get(), loaded, MovieLoadSteps::TotalBytes(def));
    }
    RIr::MovieBindData* bind = def->GetBindData();
    // A definition without bind data has nothing left to bind and is treated as complete.
    const uint32_t state = bind ? bind->GetBindState() : uint32_t(RIr::MovieBindData::kBindDone);
    RIr::DisplayObjectBase* initTarget = nullptr;
    if (request_->level == -1)
        initTarget = target_ && target_->IsSprite() ? target_.Get() : nullptr;
    else
        initTarget = root_->FindLevel(request_->level);
    // With extensions on, init comes as soon as the first frame is bound and so before complete.
    // Without them it waits for the whole bind and follows complete.
    if (ext && !initDone_ && (state & RIr::MovieBindData::kFirstFrameBound)) {
        RunInit(initTarget, loader);
        initDone_ = true;
    }
    switch (state & RIr::MovieBindData::kBindStateMask) {
    case RIr::MovieBindData::kBindNotStarted:
    case RIr::MovieBindData::kBinding:
        return false;
    case RIr::MovieBindData::kBindDone:
        if (initTarget) {
            // The complete handler may drop the clip, and RunInit still needs it afterwards.
            Ptr<RIr::DisplayObjectBase> keep(initTarget);
            if (loader) {
                MovieLoadSteps::MovieLoadEnv e(root_, initTarget);
                loader->NotifyOnLoadComplete(&e.env, initTarget, 0);
            }
            if (!initDone_)
                RunInit(initTarget, loader);
        }
        initDone_ = true;
        return true;
    case RIr::MovieBindData::kBindCancelled:
    case RIr::MovieBindData::kBindFailed:
        if (loader && target_) {
            RIr::MovieDataDef* data = def->GetDataDef();
            // The loader hears "Error" when the file's data failed to load, and "Canceled" for
            // other ways in which binding stopped.
            const bool error = data && data->GetLoadState() == RIr::MovieLoadData::kLoadFailed;
            MovieLoadSteps::MovieLoadEnv e(root_, target_.Get());
            loader->NotifyOnLoadError(&e.env, target_.Get(), error ? "Error" : "Canceled", 0);
        }
        return true;
    default:
        return true;
    }
}

} // namespace AS2
} // namespace Rediduduv
