// The script-2 movie root's loads: building requests for movies and variables, queueing every
// kind with the cancelling of older requests for the same target, the plain queue's unloads, and
// the delivery of loaded variables.
#include <cstring>
#include <string>

#include "as2/call/Environment.h"
#include "as2/classes/GlobalFunctions.h"
#include "as2/classes/load/LoadVarsClass.h"
#include "as2/classes/load/MovieClipLoaderClass.h"
#include "as2/object/DisplayGlue.h"
#include "as2/object/Object.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/root/AvmSprite.h"
#include "as2/root/LoadRequests.h"
#include "kernel/log/Log.h"
#include "rir/display/DisplayList.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/DisplayObject.h"
#include "rir/load/LoadStates.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/http/FileRoots.h"
#include "rir/load/http/URLBuilder.h"
#include "rir/load/queue/LoadQueueEntryData.h"
#include "rir/load/tags/sprite/SpriteDef.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/TaskManagerState.h"

namespace Rediduduv {
namespace AS2 {

namespace RootLoadSteps {

// Passed to CreateCharacter by ReplaceWithEmptyClip: this kind forces a sprite whatever the
// definition's own type would choose.
constexpr int32_t kLoadSpriteKind = 3;

// Tests the literal lower-case prefix. In AddLoadRequest, a movie or variables URL that fails it,
// the empty one included, is treated as a file path and must pass ConfineLoadPath.
bool IsNetworkURL(const String& url) {
    return std::strncmp(url.ToCStr(), "http://", 7) == 0 || std::strncmp(url.ToCStr(), "https://", 8) == 0;
}

// The level a display object is the root of; -1 when none.
int32_t LevelOf(RIr::DisplayObjectBase* object) {
    // The cast gives null for a null object and for one that is not a script sprite, so both count
    // as "no level".
    auto* sprite = dynamic_cast<AS2Sprite*>(object);
    return sprite ? sprite->GetGlue()->GetLevel() : -1;
}

// Loaded text is URL-encoded: unescaped whole, then split (as LoadVars.decode does).
void DecodeLoadedVariables(Environment* env, ObjectInterface* target, const String& text) {
    std::string plain;
    // The size is passed along with the pointer, and the result goes into a local buffer that must
    // outlive the DecodeVariables call below.
    UnescapeUrlText(text.ToCStr(), text.GetSize(), &plain);
    DecodeVariables(env, target, plain.data(), plain.size());
}

// A request for target: its level when target is a level's root (kind + 2), else its handle.
LoadRequest* NewTargetRequest(RIr::DisplayObjectBase* target, const String& url, uint32_t kind, int32_t method) {
    // A null target makes no request; callers either test the result or pass it to QueueRequest,
    // which ignores null.
    if (!target)
        return nullptr;
    // The request carries one kind of address. The root of level 5 gives level 5 and no handle; a
    // clip inside it gives level -1 and its handle.
    const int32_t level = target->IsSprite() ? LevelOf(target) : -1;
    auto* request = new LoadRequest(url, kind | (level != -1 ? uint32_t(LoadRequest::kKindLevel) : 0u), method);
    if (!request)
        return nullptr;
    if (level != -1) {
        request->SetTarget(nullptr, level);
    } else {
        // The handle belongs to DisplayObject, not to the base class. An object of another type
        // leaves the request with neither handle nor level, and MatchesMovieTarget never matches
        // such a request.
        auto* object = dynamic_cast<RIr::DisplayObject*>(target);
        request->SetTarget(object ? object->GetHandle() : nullptr, -1);
    }
    return request;
}

// The search key for movie loads into one place. A non-null path decides alone; level counts when
// path is null, with -1 for no level.
struct MovieTargetMatch {
    RIr::ASStringEntry* path;
    int32_t level;
};

// Callback for CancelMatching; context is a MovieTargetMatch on the caller's stack. Variables, XML
// and style-sheet requests share the queue, so the entry's type and kind are tested first.
bool MatchesMovieTarget(RIr::LoadQueueEntry* entry, void* context) {
    auto* request = dynamic_cast<LoadRequest*>(entry);
    if (!request || !request->IsMovieLoad())
        return false;
    const auto* match = static_cast<const MovieTargetMatch*>(context);
    if (match->path) {
        RIr::DisplayObjectHandle* handle = request->GetTargetHandle();
        // Paths are compared by string entry, not by characters, so two handles match when they
        // share the same entry.
        return handle && handle->GetPath().GetEntry() == match->path;
    }
    // The test against -1 keeps a request without a level from matching a key without one.
    return request->level != -1 && request->level == match->level;
}

// Here context is the XML script object itself, not a key struct. Two requests match when they
// fill the same object, whatever their URLs.
bool MatchesXMLTarget(RIr::LoadQueueEntry* entry, void* context) {
    auto* request = dynamic_cast<LoadRequest*>(entry);
    if (!request || !(request->GetKind() & LoadRequest::kKindXML))
        return false;
    return request->xmlTarget.GetKind() == Value::kObject && request->xmlTarget.GetObject() == context;
}

// Same contract as MatchesXMLTarget, with the style-sheet object as context.
bool MatchesStyleSheetTarget(RIr::LoadQueueEntry* entry, void* context) {
    auto* request = dynamic_cast<LoadRequest*>(entry);
    if (!request || !(request->GetKind() & LoadRequest::kKindStyleSheet))
        return false;
    return request->styleSheetTarget.GetKind() == Value::kObject &&
           request->styleSheetTarget.GetObject() == context;
}

} // namespace RootLoadSteps

// AddLoadRequest reads both folders when it confines a path, so a change applies to requests that
// reach it later, including those still waiting in the plain queue.
void MovieRoot::SetFileRoots(const String& gameFolder, const String& saveFolder) {
    gameFolder_ = gameFolder;
    saveFolder_ = saveFolder;
}

// Worked out anew on each call from level 0's current movie definition. A missing level,
// definition or URL ends as an empty path, for which the result is an empty string unless a
// directory can be extracted.
String MovieRoot::GetBasePath() const {
    RIr::DisplayObjContainer* level0 = FindLevel(0);
    RIr::MovieDefImpl* def = level0 ? level0->GetResourceMovieDef() : nullptr;
    const char* url = def ? def->GetFileURL() : nullptr;
    String path(url ? url : "");
    if (!RIr::ExtractDirectoryPath(&path))
        return String();
    return path;
}

bool MovieRoot::HasTaskManager() const {
    // GetState hands over a reference; adopting it releases it on return, so asking does not leak
    // one.
    Ptr<RIr::State> tasks = AdoptRef(movie_->GetState(RIr::kStateTaskManager));
    return tasks.Get() != nullptr;
}

// Takes ownership of request: it ends up in a queue entry or is deleted here. Older requests are
// cancelled before the new entry is added, because the new one has the same target and would match
// too.
void MovieRoot::AddLoadRequest(LoadRequest* request) {
    if (!request)
        return;
    RIr::LoadQueue& queue = movie_->GetLoadQueue();
    const uint32_t kind = request->GetKind();
    Ptr<RIr::ThreadedLoadHolder> entry;
    // The kinds are tested in this order, and whatever is not variables, XML or a style sheet is
    // handled as a movie. Variables cancel nothing, so two such loads into one clip both stay
    // queued.
    if (kind & LoadRequest::kKindVariables) {
        // Paths only inside the game and save folders: a refused one loads nothing.
        if (!RootLoadSteps::IsNetworkURL(request->GetURL())) {
            String file = RIr::ConfineLoadPath(request->GetURL(), GetBasePath(), gameFolder_, saveFolder_);
            if (file.IsEmpty())
                Log::LogMessage(movie_->GetLog(), &kLogTypeScriptWarning,
                                "Load refused \"%s\": outside the game and save folders",
                                request->GetURL().ToCStr());
            // Must follow the log call, which prints the original path. After a refusal the URL is
            // empty, yet the request is still queued.
            request->SetURL(file);
        }
        // This root is passed as the completer, which is how the loaded text reaches
        // CompleteVariablesLoad.
        entry = AdoptRef<RIr::ThreadedLoadHolder>(new RIr::LoadVariablesQueueEntry(request, movie_, this));
    } else if (kind & LoadRequest::kKindXML) {
        // Returns before the cancelling below, so an empty URL leaves an older load for the same
        // XML object running.
        if (request->GetURL().IsEmpty()) {
            delete request;
            return;
        }
        if (request->xmlTarget.GetKind() == Value::kObject && request->xmlTarget.GetObject())
            queue.CancelMatching(RootLoadSteps::MatchesXMLTarget, request->xmlTarget.GetObject(), true);
        entry = AdoptRef<RIr::ThreadedLoadHolder>(new XMLLoadEntry(this, request));
    } else if (kind & LoadRequest::kKindStyleSheet) {
        if (request->GetURL().IsEmpty()) {
            delete request;
            return;
        }
        // One style sheet has one load at a time: a second QueueCssLoad for the same object
        // cancels the first before its own entry is queued.
        if (request->styleSheetTarget.GetKind() == Value::kObject && request->styleSheetTarget.GetObject())
            queue.CancelMatching(RootLoadSteps::MatchesStyleSheetTarget,
                                 request->styleSheetTarget.GetObject(), true);
        entry = AdoptRef<RIr::ThreadedLoadHolder>(new CSSLoadEntry(this, request));
    } else {
        // A request aimed at a clip is keyed by its handle's path, one aimed at a level by its
        // number. With neither there is nothing to compare, and the cancelling is skipped.
        RootLoadSteps::MovieTargetMatch match{
            request->GetTargetHandle() ? request->GetTargetHandle()->GetPath().GetEntry() : nullptr,
            request->level};
        if (match.path || match.level != -1)
            queue.CancelMatching(RootLoadSteps::MatchesMovieTarget, &match, true);
        // A copy, unlike the variables branch: the entry gets the confined path while the request
        // keeps the URL as the script gave it.
        String url = request->GetURL();
        if (!RootLoadSteps::IsNetworkURL(url)) {
            url = RIr::ConfineLoadPath(url, GetBasePath(), gameFolder_, saveFolder_);
            if (url.IsEmpty())
                Log::LogMessage(movie_->GetLog(), &kLogTypeScriptWarning,
                                "Load refused \"%s\": outside the game and save folders",
                                request->GetURL().ToCStr());
        }
        entry = AdoptRef<RIr::ThreadedLoadHolder>(new MovieLoadEntry(this, request, url));
    }
    if (!entry) {
        delete request;
        return;
    }
    movie_->AddLoadQueueHolder(entry.Get());
}

// Ownership passes on in both branches. A request put in the plain queue comes back through
// ProcessQueuedRequest, which sends a copy to AddLoadRequest.
void MovieRoot::QueueRequest(LoadRequest* request) {
    if (!request)
        return;
    // Without a task manager the request waits for the movie's next queue pass.
    if (HasTaskManager())
        AddLoadRequest(request);
    else
        movie_->AddLoadQueueEntry(request);
}

// The empty URL is the mark of an unload here, the same condition under which LoadMovie and
// LoadClip set kKindUnload. The two must agree, since ProcessQueuedRequest decides by the kind.
void MovieRoot::SubmitLoadRequest(LoadRequest* request) {
    if (!request)
        return;
    // Unloads wait for the movie's next queue pass too.
    if (request->GetURL().IsEmpty())
        movie_->AddLoadQueueEntry(request);
    else
        QueueRequest(request);
}

// An empty URL is not tested here; AddLoadRequest drops such a request, directly or after its wait
// in the plain queue.
void MovieRoot::QueueXmlLoad(Object* xml, XMLLoader* loader, const String& url, int32_t method) {
    auto* request = new LoadRequest(url, LoadRequest::kKindXML, method);
    if (!request)
        return;
    // This object is also the key by which a later load for the same document cancels this one.
    request->xmlTarget.SetObject(xml);
    request->xmlLoader = loader;
    QueueRequest(request);
}

// Returning before a request exists means an empty URL leaves a running load of this style sheet
// alone.
void MovieRoot::QueueCssLoad(Object* styleSheet, CSSFileLoader* loader, const String& url) {
    if (url.IsEmpty())
        return;
    auto* request = new LoadRequest(url, LoadRequest::kKindStyleSheet, LoadRequest::kMethodNone);
    if (!request)
        return;
    request->styleSheetTarget.SetObject(styleSheet);
    request->styleSheetLoader = loader;
    QueueRequest(request);
}

// For a level's root NewTargetRequest adds the level bit, so emptying level 5 gives a request with
// both the unload and the level kind.
void MovieRoot::LoadMovie(RIr::DisplayObjectBase* target, const String& url, int32_t method, Object* loader) {
    const uint32_t unload = url.IsEmpty() ? uint32_t(LoadRequest::kKindUnload) : 0u;
    if (LoadRequest* request = RootLoadSteps::NewTargetRequest(target, url, unload, method)) {
        request->clipLoader.SetObject(loader);
        SubmitLoadRequest(request);
    }
}

void MovieRoot::LoadVariables(RIr::DisplayObjectBase* target, const String& url, int32_t method) {
    // Goes to QueueRequest, not SubmitLoadRequest, which would take an empty URL for an unload.
    QueueRequest(RootLoadSteps::NewTargetRequest(target, url, LoadRequest::kKindVariables, method));
}

bool MovieRoot::LoadClip(const char* text, const String& url, Environment* env, int32_t method,
                         Object* loader) {
    if (!text)
        return false;
    // An existing clip is tried first, relative to env when there is one, else from level 0.
    RIr::DisplayObjectBase* target = env ? FindTarget(env, text, 0) : FindTargetFromRoot(text);
    if (target) {
        LoadMovie(target, url, method, loader);
        return true;
    }
    RIr::DisplayObjContainer* level0 = FindLevel(0);
    RIr::MovieDefImpl* def = level0 ? level0->GetResourceMovieDef() : nullptr;
    // Names are case-sensitive from SWF 7 on. The version is that of level 0's movie; without one,
    // case is ignored.
    const bool caseSensitive = def && def->GetVersion() > 6;
    const char* end = nullptr;
    const int32_t level = ParseLevelTarget(text, &end, caseSensitive);
    // The whole text must be consumed. With no level 5 loaded, "_level5" finds no clip but parses
    // to 5 and can still be loaded into; "_level5.menu" stops at the dot and is refused.
    if (level < 0 || !end || *end)
        return false;
    // The level may not exist yet, so there is no object for NewTargetRequest and the level kind
    // is set by hand.
    auto* request = new LoadRequest(
        url, LoadRequest::kKindLevel | (url.IsEmpty() ? uint32_t(LoadRequest::kKindUnload) : 0u), method);
    if (!request)
        return false;
    request->SetTarget(nullptr, level);
    request->clipLoader.SetObject(loader);
    SubmitLoadRequest(request);
    return true;
}

// Builds the new clip completely before touching the display list, so a failure on the way returns
// null and leaves the old clip in place. A clip without a container as parent cannot be replaced.
RIr::DisplayObjectBase* MovieRoot::ReplaceWithEmptyClip(RIr::DisplayObjectBase* clip, int32_t id) {
    RIr::DisplayObjectBase* parentObject = clip ? clip->GetParent() : nullptr;
    if (!parentObject || !parentObject->IsContainer())
        return nullptr;
    auto* parent = static_cast<RIr::DisplayObjContainer*>(parentObject);
    RIr::CharacterCreateInfo info;
    info.characterDef = GetEmptySpriteDef();
    info.resource = info.characterDef;
    info.bindDef = parent->GetResourceMovieDef();
    if (!info.characterDef)
        return nullptr;
    Ptr<RIr::DisplayObjectBase> made =
        AdoptRef(CreateCharacter(movie_->GetObjectMovie(), info, parent, id, RootLoadSteps::kLoadSpriteKind));
    auto* sprite = dynamic_cast<AS2Sprite*>(made.Get());
    if (!sprite)
        return nullptr;
    // Creation frame and name are carried over before the swap, so the new clip enters the list
    // already under the old name.
    sprite->SetCreateFrame(clip->GetCreateFrame());
    if (auto* named = dynamic_cast<RIr::DisplayObject*>(clip))
        sprite->SetName(named->GetName());
    RIr::PlaceObjectInfo place;
    place.depth = clip->GetDepth();
    place.characterId = uint32_t(id);
    parent->GetDisplayList().ReplaceDisplayObject(parent, place, sprite);
    // Comes last: the parent was read at the top, and the old clip must not go on pointing to a
    // container that now holds its replacement.
    clip->SetParent(nullptr);
    // Detach hands the creation reference to the caller, who must release it.
    return made.Detach();
}

// Runs a request from the plain queue, which may have been cancelled by a newer one while it
// waited. The request stays the queue's property and must not be deleted or handed on here.
void MovieRoot::ProcessQueuedRequest(LoadRequest* request) {
    if (!request || request->IsCancelled())
        return;
    // The queue deletes its request after this call: a load takes a copy into its own entry.
    const uint32_t kind = request->GetKind();
    if (request->IsMovieLoad() && (kind & LoadRequest::kKindUnload)) {
        // An unload also stops older loads into the same place.
        RootLoadSteps::MovieTargetMatch match{
            request->GetTargetHandle() ? request->GetTargetHandle()->GetPath().GetEntry() : nullptr,
            request->level};
        // Without this an older load still under way could fill the place again after it was
        // emptied.
        if (match.path || match.level != -1)
            movie_->GetLoadQueue().CancelMatching(RootLoadSteps::MatchesMovieTarget, &match, true);
        if (request->level != -1) {
            // A level is removed as a whole, while a clip is exchanged for an empty one, so its
            // name and depth remain usable as a target for later loads.
            movie_->UnloadLevel(request->level);
        } else if (RIr::DisplayObjectHandle* handle = request->GetTargetHandle()) {
            // Resolved now, not when the request was made, since the clip may have gone or been
            // replaced in between.
            RIr::DisplayObjectBase* clip = handle->ResolveObject(movie_->GetObjectMovie());
            // The temporary Ptr takes the caller's reference and drops it at once; ignoring the
            // plain return value would leak the new clip.
            if (clip && clip->IsSprite())
                Ptr<RIr::DisplayObjectBase>(AdoptRef(ReplaceWithEmptyClip(clip, clip->GetId())));
        }
        return;
    }
    auto* copy = new LoadRequest(request->GetURL(), kind, request->method);
    if (!copy)
        return;
    // A field of LoadRequest that is set before queueing has to be copied here too, or it is lost
    // for requests that went through the plain queue.
    copy->option = request->option;
    copy->SetTarget(request->GetTargetHandle(), request->level);
    copy->clipLoader = request->clipLoader;
    copy->variablesTarget = request->variablesTarget;
    copy->xmlTarget = request->xmlTarget;
    copy->xmlLoader = request->xmlLoader;
    copy->styleSheetTarget = request->styleSheetTarget;
    copy->styleSheetLoader = request->styleSheetLoader;
    // The copy now belongs to AddLoadRequest, which also does the cancelling and path checks that
    // queueing in the plain queue left out.
    AddLoadRequest(copy);
}

// Overridden because the completer interface asks for it; the bytes are dropped, and variables
// arrive through CompleteVariablesLoad.
void MovieRoot::CompleteBinaryLoad(RIr::LoadQueueEntry* request, RIr::LoadStates* states,
                                   const uint8_t* bytes, int32_t byteCount, bool success) {
    (void)request, (void)states, (void)bytes, (void)byteCount, (void)success;
}

// Delivers to one of two places: the request's script object if it has one, else its level or
// clip. Without level 0 or the script memory the result is dropped.
void MovieRoot::CompleteVariablesLoad(RIr::LoadQueueEntry* entry, RIr::LoadStates* states, const String& text,
                                      int32_t byteCount, bool success) {
    (void)states;
    auto* request = dynamic_cast<LoadRequest*>(entry);
    RIr::DisplayObjContainer* level0 = FindLevel(0);
    if (!request || !level0 || !memory_)
        return;
    GlobalContext* global = GetGlobalContext();
    // A LoadVars object: its members, byte counts and "onLoad".
    if (request->variablesTarget.GetKind() == Value::kObject && request->variablesTarget.GetObject()) {
        Object* target = request->variablesTarget.GetObject();
        // Keeps the object alive through decoding and the notification, whatever happens to other
        // references meanwhile; ReleaseObject below is its pair.
        AddRefObject(target);
        Environment env(global, version_, level0);
        if (success)
            RootLoadSteps::DecodeLoadedVariables(&env, target, text);
        // Follows the decoding so that "onLoad" sees the new members. It is called after a failure
        // too, with success false and no members changed.
        NotifyVariablesLoaded(&env, target, success, byteCount);
        ReleaseObject(target);
        return;
    }
    // A clip or level gets no notice of a failure here; its variables stay as they were.
    if (!success)
        return;
    // The target is looked up on arrival: a level or clip that vanished during the load gives
    // null, and the text is dropped.
    RIr::DisplayObjectBase* clip = nullptr;
    if (request->level != -1)
        clip = FindLevel(request->level);
    else if (RIr::DisplayObjectHandle* handle = request->GetTargetHandle())
        clip = handle->ResolveObject(movie_->GetObjectMovie());
    DisplayGlue* glue = clip ? DisplayGlue::FromDisplayObject(clip) : nullptr;
    ObjectInterface* object = glue ? glue->GetObjectInterface() : nullptr;
    if (!object)
        return;
    // The environment is set on the receiving clip, where the LoadVars case above uses level 0.
    Environment env(global, version_, clip);
    RootLoadSteps::DecodeLoadedVariables(&env, object, text);
}

} // namespace AS2
} // namespace Rediduduv
