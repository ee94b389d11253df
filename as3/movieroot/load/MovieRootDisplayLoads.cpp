// The script-3 movie root's display loads: a Loader's request waits in the movie's load queue,
// becomes a movie load task (a file inside the game and save folders, or an HTTP fetch), and
// once the definition has arrived its root sprite or bitmap joins the Loader, with "init" and
// "complete" in the next frame. The movie root also counts the Loaders' uses of each definition.
#include <filesystem>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/Loader.h"
#include "as3/classes/display/glue/AS3Bitmap.h"
#include "as3/classes/display/glue/ActionQueue.h"
#include "as3/classes/display/glue/DisplayContainerOps.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/net/ScriptLoadRequest.h"
#include "as3/classes/toplevel/object/DomainClass.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/load/DisplayLoad.h"
#include "kernel/log/Log.h"
#include "kernel/string/StringHash.h"
#include "render/image/Image.h"
#include "rir/load/LoadStates.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieBindData.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/FrameTimeline.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/http/FileRoots.h"
#include "rir/load/http/URLBuilder.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/queue/MovieLoadTask.h"
#include "rir/load/stream/HeaderStream.h"
#include "rir/load/tags/AbcTagLoaders.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/ImageCreatorState.h"

namespace Rediduduv {
namespace AS3 {

// Entries and holders ------------------------------------------------------------------------------

DisplayLoadEntry::DisplayLoadEntry(const String& url, LoaderInstance* loader, int32_t method)
    : LoadQueueEntry(url, kKindDisplay), loader_(loader), method_(method) {}

DisplayLoadEntry::~DisplayLoadEntry() = default;

// The Loader is held as an untyped counted pointer, so it is cast back here; the constructor
// accepts nothing but a LoaderInstance, which makes the cast valid. Returns null after DropLoader,
// so callers test the result each time.
LoaderInstance* DisplayLoadEntry::GetLoader() const {
    return static_cast<LoaderInstance*>(loader_.Get());
}

// The flag is set even for a null pointer or zero length: an empty byte load must still take the
// bytes route in ProcessDisplayLoad and not be treated as a URL load with an empty address.
void DisplayLoadEntry::SetBytes(const uint8_t* bytes, size_t length) {
    fromBytes_ = true;
    bytes_.Clear();
    if (bytes && length)
        bytes_.Append(bytes, length);
}

// started_ can be true only together with a task, which lets Advance use task_ without a null
// check once it is past its started_ test.
DisplayLoadHolder::DisplayLoadHolder(MovieRoot* root, DisplayLoadEntry* entry, RIr::MovieLoadTask* task,
                                     bool started)
    : root_(root), entry_(entry), task_(task), started_(started && task) {}

DisplayLoadHolder::~DisplayLoadHolder() {
    task_.Clear();
    delete entry_;
}

RIr::LoadQueueEntry* DisplayLoadHolder::GetRequest() const {
    return entry_;
}

// The members a poll changes are mutable because this const query does the work. Advance sets
// finished_ itself before it reports an outcome; the assignment below covers its early exit for a
// cancelled load or a lost Loader.
bool DisplayLoadHolder::IsLoadFinished() const {
    if (finished_)
        return true;
    // Set first: script run by the delivery may poll the queue again.
    if (Advance())
        finished_ = true;
    return finished_;
}

// Each poll takes one step: end silently, fail a task that never ran, report arrival, wait for the
// first frame to bind, or hand over the result. False means the queue has to poll again.
bool DisplayLoadHolder::Advance() const {
    // Tested on every poll, since a listener can cancel the load or the Loader can be dropped
    // between two polls. Such a load ends without any event.
    if (!entry_ || entry_->IsCancelled() || !entry_->GetLoader() || !root_)
        return true;
    // StartLoadTask builds a holder even when no task manager took the task, and this first poll
    // is where that failure reaches the Loader.
    if (!started_) {
        finished_ = true;
        root_->FailDisplayLoad(entry_, entry_->GetURL().ToCStr(), false);
        return true;
    }
    if (!task_->IsDone()) {
        // A file fetched over HTTP: "open" with its first bytes, then "progress" as they grow.
        const uint32_t received = task_->GetFetchedBytes();
        const uint32_t declared = task_->GetDeclaredBytes();
        // opened_ is set before the dispatch so that a poll made from inside the listener does not
        // send "open" twice. It is also passed on at the end, where it keeps DeliverDisplayLoad
        // from sending its own "open".
        if (received > 0 && !opened_) {
            opened_ = true;
            root_->OpenDisplayLoad(entry_);
        }
        // Needs a declared size, a changed count and an unfinished file; the full count is left to
        // DeliverDisplayLoad. With 1000 bytes declared and polls seeing 300, 300 and 1000, only
        // the first poll reports here, and the last waits for the delivery.
        if (declared > 0 && received != reported_ && received < declared) {
            reported_ = received;
            root_->ReportDisplayLoadProgress(entry_, received, declared);
        }
        return false;
    }
    RIr::MovieDefImpl* def = task_->GetLoadedDef();
    // The content starts once its first frame is bound (its classes are in that frame).
    RIr::MovieBindData* bind = def ? def->GetBindData() : nullptr;
    // A definition without bind data has nothing left to bind and counts as done. The value
    // combines a state in its low bits with flags such as kFirstFrameBound, so the two are tested
    // separately.
    const uint32_t state = bind ? bind->GetBindState() : uint32_t(RIr::MovieBindData::kBindDone);
    const uint32_t low = state & RIr::MovieBindData::kBindStateMask;
    if (def && def->GetLoadingFrame() == 0 && low < RIr::MovieBindData::kBindDone &&
        !(state & RIr::MovieBindData::kFirstFrameBound))
        return false;
    // A state beyond kBindDone with no frame loaded is a bind that ended badly: clearing def sends
    // it down the failure path. If at least one frame was loaded, the definition is still
    // delivered.
    if (def && def->GetLoadingFrame() == 0 && low > RIr::MovieBindData::kBindDone)
        def = nullptr;
    // Set before either call, because both run script that may poll this holder again, and the
    // outcome must not be handed over twice.
    finished_ = true;
    if (!def)
        root_->FailDisplayLoad(entry_, entry_->GetURL().ToCStr(), opened_);
    else
        root_->DeliverDisplayLoad(entry_, def, opened_);
    return true;
}

// Only marks the entry. The task is not stopped or waited for; the next Advance sees the mark and
// ends the load without an event.
void DisplayLoadHolder::Cancel() {
    if (entry_)
        entry_->Cancel();
}

// Queueing ----------------------------------------------------------------------------------------

int32_t LoadMethodCode(const char* method) {
    // The position in this table plus one is the method's code, so the order matters: "get" gives
    // 1 and "DELETE" gives 4, in any letter case. A null or unlisted name falls through to
    // kLoadMethodOther.
    static const char* const kNames[] = {"GET", "POST", "PUT", "DELETE"};
    for (int32_t i = 0; i < 4; ++i)
        if (method && CompareNoCase(method, kNames[i]) == 0)
            return i + 1;
    return kLoadMethodOther;
}

void MovieRoot::QueueURLLoad(const ScriptURLRequest& request, LoaderInstance* loader, int32_t method) {
    if (!movie_ || !loader)
        return;
    auto* entry = new DisplayLoadEntry(request.url, loader, method);
    if (!entry)
        return;
    // An "img://" picture comes from the host at once, inside the call ("imgps://" waits its turn).
    bool img = false;
    if (RIr::IsImageProtocolUrl(request.url.ToCStr(), &img, nullptr) && img) {
        // ProcessDisplayLoad works on its own copy of the entry, so this one still belongs to the
        // caller and is deleted right after.
        ProcessDisplayLoad(entry);
        delete entry;
        return;
    }
    movie_->AddLoadQueueEntry(entry);
}

void MovieRoot::QueueBytesLoad(const uint8_t* bytes, size_t length, LoaderInstance* loader, int32_t method) {
    if (!movie_ || !loader)
        return;
    auto* entry = new DisplayLoadEntry(String(), loader, method);
    if (!entry)
        return;
    // Must come before queueing: ProcessDisplayLoad looks at the bytes flag first, and the entry's
    // URL is empty.
    entry->SetBytes(bytes, length);
    movie_->AddLoadQueueEntry(entry);
}

void MovieRoot::CancelDisplayLoads(LoaderInstance* loader) {
    if (!movie_ || !loader)
        return;
    movie_->GetLoadQueue().CancelMatching(
        [](RIr::LoadQueueEntry* request, void* context) {
            // The queue can hold other kinds of request, which the cast filters out. The Loader is
            // compared by address through a void pointer, so the context must be passed in as a
            // LoaderInstance pointer, as it is here.
            auto* entry = dynamic_cast<DisplayLoadEntry*>(request);
            return entry && entry->GetLoader() == context;
        },
        loader, false);
}

namespace {

bool HasPrefixNoCase(const char* text, const char* prefix) {
    return CompareNoCaseN(text, strlen(prefix), prefix) == 0;
}

// The file a plain path or file:// URL names (relative to base), or empty when it lies outside
// the game and save folders.
String ConfinedFile(const String& url, const String& base, const String& gameFolder,
                    const String& saveFolder) {
    return RIr::ConfineLoadPath(url, base, gameFolder, saveFolder);
}

// An "img://" or "imgps://" URL: the host's image creator supplies the picture at once.
void LoadProtocolImage(MovieRoot& root, DisplayLoadEntry* entry) {
    RIr::MovieImpl* movie = root.GetMovie();
    const char* url = entry->GetURL().ToCStr();
    Ptr<RIr::ImageCreatorState> creator = movie->GetStateAs<RIr::ImageCreatorState>();
    Ptr<Render::Image> image;
    // Without a creator image stays null and the code runs on to the common failure branch at the
    // end, so the Loader still gets its error event.
    if (!creator) {
        Log::LogMessage(
            movie->GetLog(), &MovieRoot::kLogScriptWarning, "%s",
            FormatLoadMessage("ImageCreator is not installed, failed to load image \"%s\"", url).ToCStr());
    } else {
        // Both states are kept in counted pointers until the function ends, because the parameters
        // carry only raw pointers to them.
        Ptr<RIr::State> handlers = AdoptRef(movie->GetState(RIr::kStateImageFileHandlerRegistry));
        Ptr<RIr::State> opener = AdoptRef(movie->GetState(RIr::kStateFileOpener));
        RIr::ImageLoadParams params;
        params.kind = 1;
        params.heap = movie->GetHeap();
        params.use = 1;
        params.log = movie->GetLog();
        params.fileOpener = opener.Get();
        params.imageFileHandlers = handlers.Get();
        image = AdoptRef(creator->LoadProtocolImage(params, entry->GetURL()));
        if (!image)
            Log::LogMessage(
                movie->GetLog(), &MovieRoot::kLogScriptWarning, "%s",
                FormatLoadMessage("ImageCreator::LoadProtocolImage failed to load image \"%s\"", url)
                    .ToCStr());
    }
    // A null image yields a null definition, and the cast of null is null too, so a missing
    // creator, a failed picture and a failed resource all meet in the same test below.
    Ptr<RIr::MovieDef> made =
        image ? AdoptRef(movie->CreateImageResource(image.Get(), 1, url, nullptr)) : nullptr;
    auto* def = dynamic_cast<RIr::MovieDefImpl*>(made.Get());
    LoaderInstance* loader = entry->GetLoader();
    if (def) {
        root.DeliverDisplayLoad(entry, def, false);
    } else if (loader) {
        // Keeps the Loader alive while its listeners run, since they may drop the last other
        // reference to it. The other dispatching functions here hold it for the same reason.
        GCPtr<> hold(loader);
        loader->DispatchIOError(url);
        root.ReportAndClearException();
    }
}

} // namespace

// Chooses one of three routes. Bytes and host pictures are finished inside this call and their
// entry copy is deleted here; everything else goes to StartLoadTask, which takes the copy over.
void MovieRoot::ProcessDisplayLoad(DisplayLoadEntry* queued) {
    LoaderInstance* loader = queued->GetLoader();
    if (!loader || !vm_)
        return;
    // The queue deletes its request after this call: the load keeps a copy.
    auto* entry = new DisplayLoadEntry(queued->GetURL(), loader, queued->GetMethod());
    if (!entry)
        return;
    if (queued->IsFromBytes()) {
        entry->SetBytes(queued->GetBytes().GetData(), queued->GetBytes().GetSize());
        // The definition is created with kLoadWaitCompletion, so there is no holder and no
        // polling: the result is delivered or failed at once. Missing load states count as a
        // failed load.
        Ptr<RIr::LoadStates> states = movie_->MakeLoadStates();
        Ptr<RIr::MovieDefImpl> def =
            states ? RIr::CreateMovieDefinitionFromBytes(states.Get(), entry->GetBytes().GetData(),
                                                         int32_t(entry->GetBytes().GetSize()),
                                                         RIr::kLoadWaitCompletion | RIr::kLoadImageFiles)
                   : nullptr;
        if (def)
            DeliverDisplayLoad(entry, def.Get(), false);
        else
            FailDisplayLoad(entry, "", false);
        // Nothing refers to the entry any more: the "init" and "complete" notices queued by the
        // delivery name the Loader, not the entry.
        delete entry;
        return;
    }
    if (RIr::IsImageProtocolUrl(entry->GetURL().ToCStr(), nullptr, nullptr)) {
        LoadProtocolImage(*this, entry);
        delete entry;
        return;
    }
    StartLoadTask(entry);
}

// Owns the entry from here on: it is either deleted on a failure path or given to the holder,
// which deletes it in its destructor.
void MovieRoot::StartLoadTask(DisplayLoadEntry* entry) {
    String url = entry->GetURL();
    const bool network = RIr::URLHasNetworkOrFileProtocol(url) && !HasPrefixNoCase(url.ToCStr(), "file://");
    if (!network) {
        String base;
        movie_->GetMovieDirectory(&base);
        const String file = ConfinedFile(url, base, vm_->GetGameFolder(), vm_->GetSaveFolder());
        // The refusal comes before any task is made, so a file outside the folders is never
        // opened. The message and the event carry the URL as the script gave it.
        if (file.IsEmpty()) {
            Log::LogMessage(
                movie_->GetLog(), &kLogScriptWarning, "%s",
                FormatLoadMessage("Load refused \"%s\": outside the game and save folders", url.ToCStr())
                    .ToCStr());
            FailDisplayLoad(entry, url.ToCStr(), false);
            delete entry;
            return;
        }
        // From here url is the resolved path used by the task, while the entry keeps the requested
        // URL, which the holder reports on failure.
        url = file;
    }
    // An earlier load of the same Loader that has not arrived yet gives way.
    LoaderInstance* loader = entry->GetLoader();
    // Has to run before the new holder is added: that holder's entry names the same Loader, so a
    // later call would match and cancel the new load as well.
    movie_->GetLoadQueue().CancelMatching(
        [](RIr::LoadQueueEntry* request, void* context) {
            auto* other = dynamic_cast<DisplayLoadEntry*>(request);
            return other && other->GetLoader() == context;
        },
        loader, true);
    // The ".rir" twin is asked for only when the root movie is in the extended format.
    const bool twin = RIr::AsksForRirTwin(movie_->GetMovieDef());
    Ptr<RIr::MovieLoadTask> task = AdoptRef(new RIr::MovieLoadTask(movie_, url, twin, false));
    Ptr<RIr::LoadStates> states = movie_->MakeLoadStates();
    // The chain stops at the first missing piece. A refused submission is only logged here; the
    // holder is still queued with started false and fails the load on its first poll.
    const bool started = task && states && states->SubmitTask(task.Get());
    if (!started)
        Log::LogMessage(
            movie_->GetLog(), &kLogLoadError, "%s",
            FormatLoadMessage("Failed to start loading \"%s\": no task manager could run the load",
                              url.ToCStr())
                .ToCStr());
    Ptr<DisplayLoadHolder> holder = AdoptRef(new DisplayLoadHolder(this, entry, task.Get(), started));
    if (!holder) {
        FailDisplayLoad(entry, url.ToCStr(), false);
        delete entry;
        return;
    }
    movie_->AddLoadQueueHolder(holder.Get());
}

// Delivery ----------------------------------------------------------------------------------------

void MovieRoot::OpenDisplayLoad(DisplayLoadEntry* entry) {
    if (LoaderInstance* loader = entry->GetLoader()) {
        GCPtr<> hold(loader);
        loader->DispatchOpen();
        ReportAndClearException();
    }
}

// The first call for a load may send two events: 300 of 1000 gives 0/1000 and then 300/1000, while
// a later call with 700 gives only 700/1000. A first call with 0 bytes sends a single event.
void MovieRoot::ReportDisplayLoadProgress(DisplayLoadEntry* entry, uint32_t loaded, uint32_t total) {
    auto dispatch = [&](uint32_t count) {
        // Looked up each time: a listener may have dropped the Loader.
        if (LoaderInstance* loader = entry->GetLoader()) {
            GCPtr<> hold(loader);
            loader->DispatchProgress(count, total);
            ReportAndClearException();
        }
    };
    // A load's first "progress" has no bytes yet, however much arrived with its first data.
    if (entry->TakeFirstProgress() && loaded > 0)
        dispatch(0);
    dispatch(loaded);
}

void MovieRoot::FailDisplayLoad(DisplayLoadEntry* entry, const char* url, bool opened) {
    (void)opened;
    // A failure still passes after a delivery was taken, but only once. DeliverDisplayLoad depends
    // on this: it takes its outcome before building the content and calls here if that building
    // fails.
    if (!entry->TakeOutcome(true))
        return;
    Log::LogMessage(movie_->GetLog(), &kLogLoadError, "%s",
                    FormatLoadMessage("Failed loading URL \"%s\"", url).ToCStr());
    if (LoaderInstance* loader = entry->GetLoader()) {
        GCPtr<> hold(loader);
        loader->DispatchIOError(url);
        ReportAndClearException();
    }
}

namespace {

// Run from the action queue with the entry filled by QueueLoaderNotice: the script object is the
// Loader that dispatches, the target is the loaded content.
void RunInitEntry(ActionEntry* entry, void* movieRoot, RIr::DisplayObjectBase* target) {
    (void)movieRoot;
    if (LoaderInstance* loader = LoaderInstance::FromObject(entry->GetScriptObject()))
        loader->DispatchInit(target);
}

void RunCompleteEntry(ActionEntry* entry, void* movieRoot, RIr::DisplayObjectBase* target) {
    (void)movieRoot;
    (void)target;
    if (LoaderInstance* loader = LoaderInstance::FromObject(entry->GetScriptObject()))
        loader->DispatchComplete();
}

} // namespace

// Puts a callback on the deferred list so that it runs later, not inside the delivery. Returns
// false, with nothing queued, when there is no action queue or no entry to be had.
bool MovieRoot::QueueLoaderNotice(LoaderInstance* loader, RIr::DisplayObjectBase* target,
                                  ActionEntry::Callback callback) {
    ActionEntry* entry = queue_ ? queue_->InsertActionIntoList(ActionQueue::kDeferredList) : nullptr;
    if (!entry)
        return false;
    entry->target = target;
    // The callbacks read the Loader back from this slot, so it must be set for the notice to reach
    // anyone.
    entry->SetScriptObject(loader, true);
    entry->SetCallback(callback);
    return true;
}

// Takes the outcome, checks the format, sends "open" and the final "progress", builds the content
// and puts it in the Loader, then sends or queues "init" and "complete". Script can run at several
// of these steps, which is why the Loader is held throughout.
void MovieRoot::DeliverDisplayLoad(DisplayLoadEntry* entry, RIr::MovieDefImpl* def, bool opened) {
    LoaderInstance* loader = entry->GetLoader();
    RIr::DisplayObjectBase* loaderObject = loader ? loader->GetDisplayObject() : nullptr;
    if (!loader || !loaderObject || !loaderObject->IsContainer() || !def || !def->GetDataDef())
        return;
    GCPtr<> hold(loader);
    const char* url = def->GetFileURL() ? def->GetFileURL() : entry->GetURL().ToCStr();
    // Taken before the first event, so that a second delivery of the same entry, or one after a
    // failure, stops here.
    if (!entry->TakeOutcome(false))
        return;
    RIr::MovieDataDef* data = def->GetDataDef();
    const bool image = data->GetDataKind() == RIr::MovieDataDef::kDataImage;
    // An image carries no script and is exempt. A movie needs both version 9 or higher and the
    // script-3 attribute: version 8 is refused, and so is version 10 without the attribute.
    if (!image &&
        (def->GetVersion() < 9 || !(def->GetFileAttributes() & RIr::HeaderStream::kFileAttributeAS3))) {
        Log::LogMessage(
            movie_->GetLog(), &kLogLoadError, "%s",
            FormatLoadMessage("Failed loading SWF \"%s\": ActionScript version mismatch", url).ToCStr());
        loader->DispatchIOError(url);
        ReportAndClearException();
        return;
    }
    WatchDefinition(def);
    // Loads that were never polled, such as bytes and host pictures, and files that were complete
    // before a poll saw their first bytes get their "open" here.
    if (!opened)
        loader->DispatchOpen();
    auto* container = static_cast<RIr::DisplayObjContainer*>(loaderObject);
    RIr::InteractiveObjectMovie* objectMovie = movie_->GetObjectMovie();
    LoaderInfoInstance* info = loader->GetContentLoaderInfo();
    Ptr<RIr::DisplayObjectBase> content;
    // The last "progress" has the whole count, an image's as a movie's.
    const uint32_t total = data->GetHeader().fileLength;
    // Sent through the common reporting so that a load without earlier progress also gets its zero
    // event: a file of 5000 bytes gives 0/5000 and then 5000/5000.
    ReportDisplayLoadProgress(entry, total, total);
    if (image) {
        RIr::CharacterCreateInfo made = def->GetCharacterCreateInfo(0);
        if (!RIr::ImageResource::IsImageResource(made.resource)) {
            FailDisplayLoad(entry, url, true);
            return;
        }
        Ptr<AS3Bitmap> bitmap =
            AdoptRef(new AS3Bitmap(static_cast<RIr::ImageResource*>(made.resource), def, objectMovie, nullptr,
                                   AS3Bitmap::kBitmapCharacterId, this));
        if (!bitmap)
            return;
        AS3DisplayObj* glue = bitmap->GetGlue();
        // The object is made without running its constructor so that the loader info can be
        // attached first; the class's constructor code can then already read it. The movie branch
        // below keeps the same order.
        if (glue->CreateObjectNoConstruct()) {
            if (auto* object = DisplayObjectInstance::FromObject(glue->GetScriptObject()))
                object->SetOwnLoaderInfo(info);
            glue->RunConstructor(true);
            // The constructor left the Bitmap without data: the loaded picture becomes its data.
            bitmap->GiveScriptBitmapData();
        }
        content = bitmap;
    } else {
        Ptr<AS3Sprite> root = AdoptRef(
            new AS3Sprite(data, def, objectMovie, nullptr, 0, true, this, AS3DisplayObj::kKindMovieClip));
        if (!root)
            return;
        AS3DisplayObj* glue = root->GetGlue();
        // The domain must be set before the ABC blocks run, as it decides where their classes are
        // looked up. Without one from the loader info or the glue, the default domain is used.
        if (info && info->GetAppDomain())
            glue->SetAppDomain(info->GetAppDomain());
        // The first frame's ABC blocks define the classes the root's object needs: a block that
        // cannot be loaded fails the load (its own line tells why).
        VMAppDomain* domain = glue->GetAppDomain() ? glue->GetAppDomain() : vm_->GetDefaultDomain();
        if (RIr::FrameTimeline* timeline = root->GetDefinition()) {
            RIr::FrameTagList tags = timeline->GetFrameTags(0);
            for (uint32_t i = 0; i < tags.count; ++i) {
                auto* abc = dynamic_cast<RIr::AbcExecuteTag*>(tags.tags[i]);
                if (!abc)
                    continue;
                // Execute gives no result that is used here, so success is checked by asking
                // whether the block is now loaded in the domain. The first block that is not ends
                // the load before the root's object is made.
                abc->Execute(root.Get());
                if (!IsAbcBlockLoaded(abc->GetData(), domain)) {
                    FailDisplayLoad(entry, url, true);
                    return;
                }
            }
        }
        if (!root->IsInPlayList())
            root->AddToPlayList();
        // Without its root class the movie has no object for script: a failed load too.
        if (!glue->CreateObjectNoConstruct()) {
            // Undoes the step above: a root that failed must not stay on the play list once the
            // load is given up.
            root->RemoveFromPlayLists();
            FailDisplayLoad(entry, url, true);
            return;
        }
        // Counted only after the root has its object, so the failure exits above leave no use
        // behind. The image branch adds none.
        AddMovieDefUse(def);
        if (auto* object = DisplayObjectInstance::FromObject(glue->GetScriptObject()))
            object->SetOwnLoaderInfo(info);
        glue->RunConstructor(true);
        // The constructor's Sprite part placed the first frame for the class to read its
        // children; a root without script object places it here.
        root->InitializeOnce();
        content = root;
    }
    // The content joins the Loader only after its constructor has run, so during construction it
    // is not yet the Loader's child.
    DisplayContainerOps::AddChildInternal(container, content.Get());
    // Runs what construction and insertion have queued before the notices below are added, so that
    // this flush does not run "init" and "complete" too.
    FlushActions();
    if (!info)
        return;
    if (!entry->IsFromBytes() && RIr::IsImageProtocolUrl(entry->GetURL().ToCStr(), nullptr, nullptr)) {
        // The host's picture is complete when it is made: no frame passes before it is.
        loader->DispatchInit(content.Get());
        ReportAndClearException();
        loader->DispatchComplete();
        ReportAndClearException();
        return;
    }
    // Both go on the same deferred list, "init" first. "complete" is queued only if "init" was, so
    // it never goes out alone.
    if (QueueLoaderNotice(loader, content.Get(), &RunInitEntry))
        QueueLoaderNotice(loader, loaderObject, &RunCompleteEntry);
}

// Uses of loaded definitions --------------------------------------------------------------------

void MovieRoot::AddMovieDefUse(RIr::MovieDefImpl* def) {
    if (!def)
        return;
    // One record per definition: the first use adds it with a counted reference and count 1, later
    // ones only raise the count.
    for (MovieDefUse& use : defUses_)
        if (use.def.Get() == def) {
            ++use.count;
            return;
        }
    defUses_.PushBack(MovieDefUse{Ptr<RIr::MovieDefImpl>(def), 1});
}

// True only when the last use goes. After two adds, the first release gives false, the second
// true, and a third finds no record and gives false again.
bool MovieRoot::ReleaseMovieDefUse(RIr::MovieDefImpl* def) {
    for (size_t i = 0; i < defUses_.GetSize(); ++i) {
        if (defUses_[i].def.Get() != def)
            continue;
        if (--defUses_[i].count > 0)
            return false;
        // Drops the record's counted reference, which may be the last one, so a caller that still
        // needs the definition must hold its own.
        defUses_.RemoveAt(i);
        return true;
    }
    return false;
}

uint32_t MovieRoot::GetMovieDefUseCount(const RIr::MovieDefImpl* def) const {
    for (const MovieDefUse& use : defUses_)
        if (use.def.Get() == def)
            return use.count;
    return 0;
}

// Watched definitions -----------------------------------------------------------------------------

void MovieRoot::WatchDefinition(RIr::MovieDefImpl* def) {
    // The same definition may be delivered to several Loaders; it gets one listener however often
    // it arrives.
    if (!def || watchedDefs_.Find(def))
        return;
    // The listener is added only when the definition was recorded, because StopWatchingDefinitions
    // finds what to unregister through this set.
    if (!watchedDefs_.Add(def))
        return;
    def->AddDestructionListener(&definitionWatcher_);
}

// Uses the pointer only as a key and does not touch the definition behind it.
void MovieRoot::ForgetDefinition(RIr::MovieDefImpl* def) {
    watchedDefs_.Remove(def);
}

// The watcher is a member of the movie root, so it must be withdrawn from every definition still
// recorded before the root goes away; a definition may outlive it.
void MovieRoot::StopWatchingDefinitions() {
    // A definition never calls back from RemoveUser, so the walk is not disturbed.
    for (RIr::MovieDefImpl* def : watchedDefs_)
        def->RemoveUser(&definitionWatcher_);
    watchedDefs_.Clear();
}

} // namespace AS3
} // namespace Rediduduv
