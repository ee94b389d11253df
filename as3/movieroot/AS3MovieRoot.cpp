// The script-3 movie root: machine set-up, the root movie's start, the frame step over the action
// queue, collector scheduling, loader progress, ABC blocks and shutdown.
#include "as3/movieroot/AS3MovieRoot.h"

#include <cstring>
#include <string>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/Graphics.h"
#include "as3/classes/display/glue/AS3Bitmap.h"
#include "as3/classes/display/glue/AS3Button.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/media/Video.h"
#include "as3/classes/net/ScriptLoadRequest.h"
#include "as3/classes/net/Socket.h"
#include "as3/classes/system/ExternalInterface.h"
#include "as3/classes/system/Sound.h"
#include "as3/classes/text/AS3TextField.h"
#include "as3/classes/toplevel/number/NumberMath.h"
#include "as3/classes/toplevel/utils/FunctionInterval.h"
#include "as3/classes/utils/Timer.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/movieroot/IMEManagerAS3.h"
#include "as3/movieroot/host/MovieExternalInterfaceHost.h"
#include "as3/movieroot/load/DisplayLoad.h"
#include "as3/vm/abc/AbcReader.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/ErrorInfo.h"
#include "kernel/log/Log.h"
#include "media/video/VideoState.h"
#include "media/video/VideoStreamDef.h"
#include "render/context/tree/TreeRoot.h"
#include "rir/display/Button.h"
#include "rir/display/SpriteSounds.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/FrameTimeline.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/image/ImageResource.h"
#include "rir/load/tags/AbcTagLoaders.h"
#include "rir/load/tags/place/FrameTag.h"
#include "rir/load/tags/sprite/ButtonDef.h"
#include "rir/load/tags/sprite/CharacterDef.h"
#include "rir/movie/MovieImpl.h"
#include "rir/text/TextField.h"

namespace Rediduduv {
namespace AS3 {

namespace {

MovieRoot::AbcScriptRunner gAbcScriptRunner = nullptr;

// Player event codes the root queues or broadcasts.
constexpr uint32_t kEventLoad = 1;
// DoABC flag: the block's scripts wait until their definitions are first needed.
constexpr uint32_t kDoAbcLazyInitialize = 1;

} // namespace

// An ABC block the root has read: the file keeps pointing into the block's bytes. The movie
// definition that played the block is kept by address only: a definition lives while the movie
// holds an entry for it, and the block must not keep an unloaded movie's content alive.
struct LoadedAbc {
    std::string name;
    Ptr<RIr::AbcData> data;
    GCPtr<VMAbcFile> file;
    const RIr::MovieDef* def = nullptr;
    const VMAppDomain* domain = nullptr; // only compared
};

// The loaded blocks of one root, by their data records.
struct MovieRootAbcList {
    Array<LoadedAbc*> files;
    ~MovieRootAbcList() {
        for (LoadedAbc* f : files)
            delete f;
    }
};

void MovieRoot::SetAbcScriptRunner(AbcScriptRunner runner) {
    gAbcScriptRunner = runner;
}

MovieRoot::MovieRoot(AS3MemoryContext* context, RIr::MovieImpl* movie, AS3Support* support)
    : MovieRootServices(movie), support_(support), context_(context) {
    movie_->SetCharacterFactory(this);
}

MovieRoot::~MovieRoot() {
    ReleaseScriptSide();
    if (movie_)
        movie_->SetCharacterFactory(nullptr);
}

RIr::MemoryContext* MovieRoot::GetMemoryContext() const {
    if (context_)
        context_->AddRef();
    return context_.Get();
}

AS3Sprite* MovieRoot::GetRootClip() const {
    return stage_ ? stage_->GetRootClip() : nullptr;
}

RIr::Sprite* MovieRoot::GetRootSprite() const {
    return GetRootClip();
}

namespace {

// Video and NetStream exist where the host installed video support: its factory enters them
// (once; a second entry keeps the first). The movie reaches its loader's states only once level 0
// is filled, so the first code block's definition is asked too.
void RegisterVideoClasses(RIr::MovieImpl* movie, RIr::MovieDef* def, VM& vm) {
    Ptr<RIr::State> state = AdoptRef(movie ? movie->GetState(RIr::kStateVideo) : nullptr);
    if (!state && def && def->GetLoaderStateSet())
        state = AdoptRef(def->GetLoaderStateSet()->GetState(RIr::kStateVideo));
    Media::VideoState* video = Media::VideoState::FromState(state.Get());
    if (Media::VideoCharacterFactory* factory = video ? video->getCharacterFactory() : nullptr)
        factory->registerClasses(vm.GetGlobalObject());
}

} // namespace

bool MovieRoot::Init() {
    if (vm_)
        return true;
    if (shutDown_ || !context_)
        return false;
    {
        // The root movie's version chooses the API level of the classes the machine makes.
        auto* def = dynamic_cast<RIr::MovieDefImpl*>(movie_ ? movie_->GetMovieDef() : nullptr);
        MovieVersionScope level(def ? def->GetVersion() : 0);
        vm_ = new VM(context_->GetStrings(), *context_->GetCollector());
    }
    if (!vm_ || !vm_->IsInitialized()) {
        Log::LogMessage(movie_->GetLog(), &kLogScriptError,
                        "The script machine of the movie could not be made");
        delete vm_;
        vm_ = nullptr;
        return false;
    }
    vm_->SetOutputSink(&MovieRoot::OutputSink, this);
    vm_->SetScriptMovie(movie_);
    externalHost_ = new MovieExternalInterfaceHost(*vm_, movie_, this);
    LoadExternalInterfaceClass(*vm_);
    queue_ = new ActionQueue(vm_, this, this);
    abcFiles_ = new MovieRootAbcList;
    if (!GetInterpreter() || !queue_ || !abcFiles_) {
        ReleaseScriptSide();
        return false;
    }
    if (!LoadDisplayClasses(*vm_)) {
        Log::LogMessage(movie_->GetLog(), &kLogScriptError, "The display classes could not be loaded");
        ReportAndClearException();
    }
    graphicsClass_ = vm_->FindParentClassTraits(kGraphicsClassDesc.type, vm_->GetSystemDomain());
    RegisterVideoClasses(movie_, nullptr, *vm_);
    // Frames pushed before the machine existed have nothing to resume.
    GetInterpreter()->ExecuteCode(1);
    // Keys reach script through the six keyboard states.
    for (uint32_t i = 0; i < kMice; ++i)
        if (RIr::KeyboardState* keys = movie_->GetKeyboardState(i))
            keys->SetListener(static_cast<RIr::MovieKeyListener*>(this));
    return true;
}

void MovieRoot::ReleaseScriptSide() {
    if (queue_)
        queue_->Clear();
    timerRuns_.Clear();
    // The IME side holds script objects of the IME movie.
    if (ime_)
        ime_->Reset();
    ime_ = nullptr;
    // Display objects may outlive the root (the movie releases them later): their glue lets go
    // of the script objects now, while the machine still exists.
    while (glues_)
        glues_->Detach();
    runner_ = nullptr;
    stage_ = nullptr;
    RIr::DisplayObjectBase::InvalidateChainMemos();
    graphicsClass_ = nullptr;
    broadcasts_.Clear();
    dispatchers_.Clear();
    // Before the uses go: a definition they release last is no longer watched when it dies.
    StopWatchingDefinitions();
    defUses_.Clear();
    // The callback table and the strings handed to the host hold script values.
    delete externalHost_;
    externalHost_ = nullptr;
    variableStrings_.Clear();
    for (MouseRecord& mouse : mice_)
        mouse = MouseRecord();
    for (Array<AS3Object*>& list : registered_)
        list.Clear();
    if (movie_)
        for (uint32_t i = 0; i < kMice; ++i)
            if (RIr::KeyboardState* keys = movie_->GetKeyboardState(i))
                if (keys->GetListener() == static_cast<RIr::MovieKeyListener*>(this))
                    keys->SetListener(nullptr);
    // Their owners go with the machine: no event may reach them after this, and a connected
    // socket no longer holds itself.
    if (vm_) {
        ReleaseSocketKeepAlives(*vm_);
        ReleaseSoundKeepAlives(*vm_);
    }
    sockets_.Clear();
    // Script timers hold their Timer objects and functions: they go while the machine still exists.
    if (movie_ && vm_)
        movie_->ClearIntervalTimersOf(vm_);
    delete queue_;
    queue_ = nullptr;
    // The loaded files hold their domains, and through them every class and what its static
    // variables keep (drawings, bitmaps, text fields): they let go before the machine goes, so
    // that its last collection frees all of it while the render context and the heaps those
    // objects use still exist. The blocks the files read stay until the machine is gone.
    if (abcFiles_)
        for (LoadedAbc* loaded : abcFiles_->files)
            loaded->file.Reset();
    if (vm_)
        CollectEverything();
    delete vm_;
    vm_ = nullptr;
    delete abcFiles_;
    abcFiles_ = nullptr;
    // Whatever the machine's own tear-down let go of dies here too, never in the collector's
    // destructor, which runs only when the movie itself is gone.
    CollectEverything();
}

void MovieRoot::CollectEverything() {
    if (!context_)
        return;
    // Not the scheduled kind: a suspension the host asked for must not keep garbage past the end.
    GCCollector* collector = context_->GetCollector();
    collector->RequestFullCollection();
    collector->Collect(2, false, nullptr);
}

void MovieRoot::LinkGlue(AS3DisplayObj* glue) {
    glue->nextGlue_ = glues_;
    glue->prevGlue_ = nullptr;
    if (glues_)
        glues_->prevGlue_ = glue;
    glues_ = glue;
}

void MovieRoot::UnlinkGlue(AS3DisplayObj* glue) {
    if (glue->prevGlue_)
        glue->prevGlue_->nextGlue_ = glue->nextGlue_;
    else if (glues_ == glue)
        glues_ = glue->nextGlue_;
    if (glue->nextGlue_)
        glue->nextGlue_->prevGlue_ = glue->prevGlue_;
    glue->prevGlue_ = glue->nextGlue_ = nullptr;
}

// Output -------------------------------------------------------------------------------------------

void MovieRoot::OutputSink(void* context, uint32_t kind, const char* text, size_t length) {
    static_cast<MovieRoot*>(context)->Output(kind, text, length);
}

void MovieRoot::Output(uint32_t kind, const char* text, size_t length) {
    Log* log = movie_ ? movie_->GetLog() : nullptr;
    if (!log || !text)
        return;
    static const uint32_t kTypes[] = {kLogTrace, kLogScriptError, kLogScriptWarning, kLogOther};
    const uint32_t* type = kind < 4 ? &kTypes[kind] : &kTypes[0];
    Log::LogMessage(log, type, "%.*s", int(length), text);
}

bool MovieRoot::ReportAndClearException() {
    if (!vm_)
        return false;
    AS3Value exception;
    if (GetInterpreter() && GetInterpreter()->IsExceptionPending()) {
        exception = GetInterpreter()->GetPendingException();
        GetInterpreter()->ClearPendingException();
        vm_->ClearException();
    } else if (vm_->IsExceptionPending()) {
        exception = vm_->GetPendingException();
        vm_->ClearException();
    } else {
        return false;
    }
    vm_->LogExceptionWithStackTrace(exception);
    // Whatever the trace's own calls raised goes with it.
    vm_->ClearException();
    if (GetInterpreter())
        GetInterpreter()->ClearPendingException();
    return true;
}

ClassTraits* MovieRoot::FindClassByName(const RIr::ASString& name, VMAppDomain* domain) {
    if (!vm_ || name.IsEmpty())
        return nullptr;
    // Finding the class makes its class object, running its script's initialiser first.
    Class* found =
        vm_->FindClassByName(name.ToCStr(), name.GetSize(), domain ? domain : vm_->GetDefaultDomain());
    return found ? found->GetClassTraits() : nullptr;
}

// Frames ------------------------------------------------------------------------------------------

uint32_t MovieRoot::GetFrameDepth() const {
    return GetInterpreter() ? GetInterpreter()->GetFrames().GetCount() : 0;
}

bool MovieRoot::RunPushedFrames(uint32_t depth) {
    if (!GetInterpreter())
        return true;
    const uint32_t now = GetFrameDepth();
    if (now > depth)
        GetInterpreter()->ExecuteCode(now - depth);
    return !GetInterpreter()->IsExceptionPending() && !vm_->IsExceptionPending();
}

void MovieRoot::ResumeSuspendedFrames() {
    if (suspendedFrames_ == 0 || !GetInterpreter())
        return;
    const uint32_t count = suspendedFrames_;
    suspendedFrames_ = 0;
    suspendedFrames_ = GetInterpreter()->ExecuteCode(count);
    // An exception that escaped the resumed frames is not lost silently.
    if (GetInterpreter()->IsExceptionPending() || vm_->IsExceptionPending()) {
        ReportAndClearException();
        if (runner_)
            runner_->SetScriptError();
    }
}

// Stage and root movie --------------------------------------------------------------------------

bool MovieRoot::CreateStageRoot() {
    if (!Init())
        return false;
    auto* def = dynamic_cast<RIr::MovieDefImpl*>(movie_->GetMovieDef());
    Ptr<AS3Stage> stage = AdoptRef(new AS3Stage(def, movie_->GetObjectMovie(), this));
    if (!stage)
        return false;
    stage_ = stage;
    RIr::DisplayObjectBase::InvalidateChainMemos();
    if (ActionEntry* entry = queue_->InsertAction(0)) {
        RIr::DisplayEvent load;
        load.id = kEventLoad;
        load.controllerIndex = RIr::DisplayEvent::kNoController;
        entry->target = stage_.Get();
        entry->SetEvent(load);
    }
    return true;
}

bool MovieRoot::SetRootMovie(RIr::MovieDef* def) {
    auto* defImpl = dynamic_cast<RIr::MovieDefImpl*>(def);
    if (!defImpl || !defImpl->GetDataDef())
        return false;
    MovieVersionScope level(defImpl->GetVersion());
    if (!Init() || !CreateStageRoot())
        return false;
    loaderProgress_ = 0;
    // The stage is level 0; its first frame makes the root clip.
    if (!movie_->SetLevelMovie(0, stage_.Get(), def))
        return false;
    ApplyPendingVariables(stage_.Get());
    return true;
}

void MovieRoot::CreateFrameActionRunner() {
    auto* def = stage_ ? stage_->GetResourceMovieDef() : nullptr;
    Ptr<AS3FrameActionRunner> runner =
        AdoptRef(new AS3FrameActionRunner(def, movie_->GetObjectMovie(), this));
    if (!runner)
        return;
    if (runner_)
        runner_->RemoveFromPlayLists();
    // The runner joins the play list first: everything added later comes before it, so the
    // frame's actions run after every object has advanced.
    runner_ = runner;
    runner_->AddToPlayList();
    runner_->AddToOptimizedPlayList();
}

namespace {

constexpr int32_t kErrorRootClassNotSprite = 2023;

// The main timeline links only to a Sprite class: another class (found, so its script has run)
// raises TypeError 2023, reported as uncaught, and the timeline plays without a script object.
// A class that is not found is left to the object's own creation, which reports that.
bool RootClassLinks(MovieRoot& root, AS3DisplayObj& glue) {
    VM* vm = root.GetVM();
    ClassTraits* found = root.FindClassByName(glue.GetClassName(), glue.GetAppDomain());
    InstanceTraits* traits = found ? found->GetInstanceTraits() : nullptr;
    StringManager& strings = vm->GetStringManager();
    ClassTraits* sprite = root.FindClassByName(strings.CreateFromCString("flash.display.Sprite"), nullptr);
    InstanceTraits* spriteTraits = sprite ? sprite->GetInstanceTraits() : nullptr;
    if (!traits || !spriteTraits || traits->IsParentOrSame(spriteTraits))
        return true;
    const RIr::ASString name = traits->GetQualifiedName(false);
    std::string text = "Error #" + std::to_string(kErrorRootClassNotSprite) + ": Class ";
    text.append(name.ToCStr(), name.GetSize());
    text += "$ must inherit from Sprite to link to the root.";
    vm->ThrowTypeError(
        ErrorInfo(kErrorRootClassNotSprite, strings.CreateFromChars(text.data(), text.size())));
    root.ReportAndClearException();
    glue.SetFlag(AS3DisplayObj::kFlagScriptError);
    return false;
}

} // namespace

void MovieRoot::RunRootMovieSetUp() {
    Ptr<AS3Stage> stage = stage_;
    auto* def = stage ? dynamic_cast<RIr::MovieDefImpl*>(movie_->GetMovieDef()) : nullptr;
    if (!stage || stage->GetRootClip() || !def || !def->GetDataDef() || !Init())
        return;
    MovieVersionScope level(def->GetVersion());
    Ptr<AS3Sprite> made = AdoptRef(new AS3Sprite(def->GetDataDef(), def, movie_->GetObjectMovie(),
                                                 stage.Get(), 0, true, this, AS3DisplayObj::kKindMovieClip));
    if (!made)
        return;
    AS3Sprite* clip = made.Get();
    clip->SetName(context_->GetStrings().CreateFromCString("root1"));
    stage->SetRootClip(clip);
    // The clip is the stage's first child (its render node under the stage's) and plays before
    // its script object is made.
    stage->GetDisplayList().InsertAt(stage.Get(), 0, clip);
    stage->GetDisplayList().CountChange();
    clip->SetParent(stage.Get());
    clip->AddToPlayList();
    AS3DisplayObj* glue = clip->GetGlue();
    glue->SetFlag(AS3DisplayObj::kFlagStartDone);
    // The first frame's ABC blocks define the classes the set-up looks for.
    if (RIr::FrameTimeline* timeline = clip->GetDefinition()) {
        RIr::FrameTagList tags = timeline->GetFrameTags(0);
        for (uint32_t i = 0; i < tags.count; ++i)
            if (auto* abc = dynamic_cast<RIr::AbcExecuteTag*>(tags.tags[i]))
                abc->Execute(clip);
    }
    {
        const uint32_t before = GetFrameDepth();
        stage->GetGlue()->CreateObject(false);
        const uint32_t after = GetFrameDepth();
        suspendedFrames_ += after > before ? after - before : 0;
        stage->GetGlue()->TakeStrongRef();
        if (AS3Object* stageObject = stage->GetGlue()->GetScriptObject())
            AttachLoaderInfo(*vm_, stageObject);
    }
    if (RootClassLinks(*this, *glue) && glue->CreateObjectNoConstruct()) {
        glue->TakeStrongRef();
        AS3Object* clipObject = glue->GetScriptObject();
        AttachLoaderInfo(*vm_, clipObject);
        // Both infos read the main movie live from the start (its bytes as they arrive).
        auto* clipDisplay = DisplayObjectInstance::FromObject(clipObject);
        if (auto* info =
                clipDisplay ? LoaderInfoInstance::FromObject(clipDisplay->GetOwnLoaderInfo()) : nullptr)
            info->SetContent(clipObject);
        auto* stageDisplay = DisplayObjectInstance::FromObject(stage->GetGlue()->GetScriptObject());
        if (auto* info =
                stageDisplay ? LoaderInfoInstance::FromObject(stageDisplay->GetOwnLoaderInfo()) : nullptr)
            info->SetContent(clipObject);
        glue->RunConstructor(true);
    }
    // Its timeline plays from here on, constructed or not.
    clip->SetFlags(RIr::DisplayObjectBase::kFlagScriptObjectConstructed);
    clip->ExecuteOwnFirstFrame();
    queue_->ExecuteActionLevel(0);
    queue_->ExecuteActionLevel(1);
    while (suspendedFrames_ != 0)
        ResumeSuspendedFrames();
    // The clip joined the stage; its first frame's children have told their own arrival.
    if (clip->GetParent())
        glue->DispatchAdded(false);
    optimizedFrameWalk_ = true;
    RunFrameActions(true);
    queue_->ExecuteActionLevel(3);
}

// Action queue ------------------------------------------------------------------------------------

void MovieRoot::FlushActions() {
    if (!queue_)
        return;
    ResumeSuspendedFrames();
    queue_->ExecuteActionQueue();
    ProcessSocketEvents();
    // Whatever is left is dropped without a report.
    vm_->ClearException();
    if (GetInterpreter())
        GetInterpreter()->ClearPendingException();
}

void MovieRoot::RunFrameActions(bool nextFrame) {
    if (!nextFrame || !queue_)
        return;
    if (suspendedFrames_ != 0)
        ResumeSuspendedFrames();
    // A leftover exception is reported and released, not kept past the frame.
    if (vm_->IsExceptionPending() || (GetInterpreter() && GetInterpreter()->IsExceptionPending())) {
        ReportAndClearException();
        if (runner_)
            runner_->SetScriptError();
    }
    queue_->ExecuteActionLevel(0);
    queue_->ExecuteActionLevel(1);
    RunFrameScriptStep();
    queue_->MoveDeferredActions(ActionQueue::kDeferredList, 3);
}

void MovieRoot::RunFrameScriptStep() {
    if (!movie_)
        return;
    BroadcastEvent(kEventFrameConstructed);
    const bool optimized =
        optimizedFrameWalk_ && !(movie_->GetFlags() & RIr::MovieImpl::kFlagPlayListRebuild);
    Ptr<RIr::InteractiveObject> object =
        optimized ? movie_->GetOptimizedPlayListHead() : movie_->GetPlayListHead();
    while (object) {
        Ptr<RIr::InteractiveObject> next = optimized ? object->GetOptimizedNext() : object->GetPlayNext();
        if (AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(object.Get())) {
            glue->SetFlag(AS3DisplayObj::kFlagTookPartInFrame);
            if (object->IsSprite() && glue->HasFlag(AS3DisplayObj::kFlagFrameScriptPending)) {
                glue->ClearFlag(AS3DisplayObj::kFlagFrameScriptPending);
                glue->QueueFrameScript(static_cast<RIr::Sprite*>(object.Get())->GetCurrentFrame());
            }
        }
        object = next;
    }
    BroadcastEvent(kEventExitFrame);
}

void MovieRoot::DispatchEvent(RIr::DisplayObjectBase* target, const RIr::DisplayEvent& event) {
    // The entry holds its target; the glue runs the event on the target's script object.
    if (AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(target))
        glue->ExecuteEvent(event);
}

// Broadcast registry -------------------------------------------------------------------------------

namespace {

bool WeakNames(const WeakRef<RIr::DisplayObjectBase>& ref, const RIr::DisplayObjectBase* object) {
    return ref.GetProxy() && ref.GetProxy()->GetTarget() == static_cast<const WeakRefTarget*>(object);
}

} // namespace

void MovieRoot::AddBroadcastListener(uint32_t code, RIr::DisplayObjectBase* object) {
    if (!object)
        return;
    BroadcastList* list = nullptr;
    for (BroadcastList& l : broadcasts_)
        if (l.code == code)
            list = &l;
    if (!list) {
        if (!broadcasts_.PushBack(BroadcastList{code, Array<WeakRef<RIr::DisplayObjectBase>>()}))
            return;
        list = &broadcasts_[broadcasts_.GetSize() - 1];
    }
    for (const WeakRef<RIr::DisplayObjectBase>& o : list->objects)
        if (WeakNames(o, object))
            return;
    WeakRef<RIr::DisplayObjectBase> ref;
    ref = object;
    if (ref.HasProxy())
        list->objects.PushBack(std::move(ref));
}

void MovieRoot::RemoveBroadcastListener(uint32_t code, RIr::DisplayObjectBase* object) {
    for (size_t n = 0; n < broadcasts_.GetSize(); ++n) {
        BroadcastList& l = broadcasts_[n];
        if (l.code != code)
            continue;
        for (size_t i = 0; i < l.objects.GetSize(); ++i)
            if (WeakNames(l.objects[i], object)) {
                l.objects.RemoveAt(i);
                break;
            }
        if (l.objects.IsEmpty())
            broadcasts_.RemoveAt(n);
        return;
    }
}

void MovieRoot::RemoveFromBroadcasts(RIr::DisplayObjectBase* object) {
    for (size_t n = broadcasts_.GetSize(); n-- > 0;)
        RemoveBroadcastListener(broadcasts_[n].code, object);
}

void MovieRoot::ForgetMovieObjects(RIr::MovieDefImpl* def) {
    if (!def || !abcFiles_)
        return;
    struct Match {
        MovieRootAbcList* list;
        const RIr::MovieDef* def;
    } match{abcFiles_, def};
    static constexpr auto isFileOfMovie = [](GCObject* file, void* context) {
        auto* m = static_cast<Match*>(context);
        for (LoadedAbc* loaded : m->list->files)
            if (loaded->def == m->def && loaded->file.Get() == file)
                return true;
        return false;
    };
    auto ofMovie = [def](RIr::DisplayObjectBase* object) {
        return object && object->GetResourceMovieDef() == def;
    };
    for (AS3DisplayObj* glue = glues_; glue; glue = glue->nextGlue_) {
        RIr::DisplayObjectBase* owner = glue->GetDisplayObject();
        if (!ofMovie(owner))
            continue;
        RemoveFromBroadcasts(owner);
        if (EventDispatcher* d = EventDispatcher::FromObject(glue->GetScriptObject()))
            d->PruneListenersOfMovie(isFileOfMovie, &match);
    }
    if (stage_)
        if (EventDispatcher* d = EventDispatcher::FromObject(stage_->GetGlue()->GetScriptObject()))
            d->PruneListenersOfMovie(isFileOfMovie, &match);
    // Timers whose code or listeners come from the movie stop: none may run its code again or
    // keep its objects.
    struct TimerMatch {
        Match* match;
        VM* vm;
    } timerMatch{&match, vm_};
    Array<Ptr<TimerInterval>> runs;
    runs.Swap(timerRuns_);
    for (const Ptr<TimerInterval>& run : runs) {
        run->ClearIfFromMovie(
            [](GCObject* timer, void* context) {
                auto* m = static_cast<TimerMatch*>(context);
                auto* d = EventDispatcher::FromObject(timer);
                if (!d)
                    return false;
                GCObject* file = d->GetTraits() ? d->GetTraits()->GetAbcFile() : nullptr;
                return (file && isFileOfMovie(file, m->match)) ||
                       d->HasListenersOfMovie(isFileOfMovie, m->match);
            },
            &timerMatch);
        if (run->IsActive())
            timerRuns_.PushBack(run);
    }
    if (vm_ && movie_)
        for (size_t i = 0; i < movie_->GetIntervalTimerCount(); ++i)
            if (auto* call = dynamic_cast<FunctionInterval*>(movie_->GetIntervalTimer(i)))
                call->ClearIfFromMovie(
                    [](const AS3Value& function, void* context) {
                        auto* m = static_cast<TimerMatch*>(context);
                        GCObject* file = EventDispatcher::CodeFileOf(*m->vm, function);
                        return file && isFileOfMovie(file, m->match);
                    },
                    &timerMatch);
    // The Sounds its code made stop and leave the main root's sound record.
    if (auto* mainRoot = movie_->GetRootSprite())
        if (RIr::SpriteSounds* sounds = mainRoot->GetSpriteSounds(false))
            sounds->RemoveSoundObjectsOfMovie(def);
    for (MouseRecord& mouse : mice_) {
        for (size_t i = mouse.chain.GetSize(); i-- > 0;)
            if (ofMovie(mouse.chain[i].Get()))
                mouse.chain.RemoveAt(i);
        for (Ptr<RIr::InteractiveObject>& pressed : mouse.pressed)
            if (ofMovie(pressed.Get()))
                pressed = nullptr;
        if (ofMovie(mouse.related.Get()))
            mouse.related = nullptr;
    }
}

void MovieRoot::AddTimerRun(TimerInterval* run) {
    if (!run)
        return;
    size_t kept = 0;
    for (size_t i = 0; i < timerRuns_.GetSize(); ++i)
        if (timerRuns_[i]->IsActive())
            timerRuns_[kept++] = timerRuns_[i];
    while (timerRuns_.GetSize() > kept)
        timerRuns_.PopBack();
    timerRuns_.PushBack(Ptr<TimerInterval>(run));
}

size_t MovieRoot::GetBroadcastListenerCount(uint32_t code) const {
    for (const BroadcastList& l : broadcasts_)
        if (l.code == code)
            return l.objects.GetSize();
    return 0;
}

namespace {

// The walk of one code's list: the length is read at each step (listeners join while it runs);
// dead entries leave, and a list left empty goes.
template <typename Visit>
void WalkBroadcast(Array<MovieRootBroadcastList>& lists, uint32_t code, Visit visit) {
    for (size_t i = 0;;) {
        MovieRootBroadcastList* list = nullptr;
        size_t at = 0;
        for (; at < lists.GetSize(); ++at)
            if (lists[at].code == code) {
                list = &lists[at];
                break;
            }
        if (!list || i >= list->objects.GetSize())
            return;
        Ptr<RIr::DisplayObjectBase> object = list->objects[i].Lock();
        if (!object) {
            list->objects.RemoveAt(i);
            if (list->objects.IsEmpty())
                lists.RemoveAt(at);
            continue;
        }
        ++i;
        visit(object.Get());
    }
}

// One code's event to each listener: queued, or run at once when now.
void DeliverBroadcast(Array<MovieRootBroadcastList>& lists, uint32_t code, bool now) {
    WalkBroadcast(lists, code, [code, now](RIr::DisplayObjectBase* object) {
        RIr::DisplayEvent event;
        event.id = code;
        event.controllerIndex = RIr::DisplayEvent::kNoController;
        AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(object);
        if (!glue)
            return;
        if (now)
            glue->ExecuteEvent(event);
        else
            glue->OnEvent(event);
    });
}

} // namespace

void MovieRoot::BroadcastEvent(uint32_t code) {
    if (queue_)
        DeliverBroadcast(broadcasts_, code, false);
}

void MovieRoot::BroadcastEventNow(uint32_t code) {
    if (queue_)
        DeliverBroadcast(broadcasts_, code, true);
}

void MovieRoot::BroadcastEnterFrame() {
    BroadcastEvent(kEventEnterFrame);
}

void MovieRoot::GetScriptObject(RIr::DisplayObjectBase* target, AS3Value& out) {
    AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(target);
    AS3Object* object = glue ? glue->GetScriptObject() : nullptr;
    if (object)
        out.SetObject(object);
    else
        out.SetUndefined();
}

void MovieRoot::ReportScriptError(RIr::DisplayObjectBase* target) {
    ReportAndClearException();
    if (AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(target))
        glue->SetFlag(AS3DisplayObj::kFlagScriptError);
}

// Advance, collection, shutdown ------------------------------------------------------------------

void MovieRoot::ReportLoaderProgress(bool frameStepped) {
    // Without a LoaderInfo there is nothing to tell, and loading counts as complete at once.
    AS3Sprite* clip = GetRootClip();
    AS3Object* clipObject = clip ? clip->GetGlue()->GetScriptObject() : nullptr;
    auto* display = DisplayObjectInstance::FromObject(clipObject);
    auto* info = display ? LoaderInfoInstance::FromObject(display->GetOwnLoaderInfo()) : nullptr;
    auto* def = dynamic_cast<RIr::MovieDefImpl*>(movie_ ? movie_->GetMovieDef() : nullptr);
    if (!info || !def || !def->GetDataDef()) {
        loaderProgress_ |= 2;
        return;
    }
    GCPtr<> hold(info);
    if (!(loaderProgress_ & 1)) {
        loaderProgress_ |= 1;
        info->SetContentAndDispatchInit(clipObject);
    }
    const uint32_t loaded = def->GetLoadingFrame();
    const uint32_t total = def->GetFrameCount();
    if (frameStepped || loaded >= total)
        info->DispatchProgress(def->GetBytesLoaded(), def->GetDataDef()->GetHeader().fileLength);
    if (loaded >= total) {
        info->DispatchComplete();
        loaderProgress_ |= 2;
    }
}

void MovieRoot::AdvanceFrame(bool frameStepped) {
    if (!(loaderProgress_ & 2))
        ReportLoaderProgress(frameStepped);
    if (renderRequested_) {
        renderRequested_ = false;
        BroadcastEvent(kEventRender);
        FlushActions();
    }
    if (!frameStepped || !context_)
        return;
    // Loads that could not start report; Sounds whose loads and channels have ended may be
    // collected from here on.
    if (vm_)
        UpdateSounds(*vm_);
    GCCollector* collector = context_->GetCollector();
    if (uint32_t request = collector->GetPolicy().pendingForced) {
        collector->GetPolicy().pendingForced = 0;
        collector->ForceCollect(nullptr, request);
    }
    collector->AdvanceFrame(&gcFrameCounter_, &gcCollectionId_, nullptr);
}

void MovieRoot::ForceCollectGarbage(int32_t kind) {
    if (!context_)
        return;
    uint32_t flags = 0;
    if (kind == kCollectYoung)
        flags = GCCollector::kForceGen0;
    else if (kind == kCollectMiddle)
        flags = GCCollector::kForceGen1;
    else if (kind == kCollectFull)
        flags = GCCollector::kForceGen2;
    if (!movie_ || !movie_->GetRenderRoot() || shutDown_)
        flags |= GCCollector::kForceFull2;
    context_->GetCollector()->ForceCollect(nullptr, flags);
}

void MovieRoot::CollectGarbageNow() {
    if (!context_)
        return;
    GCCollector* collector = context_->GetCollector();
    GCCollector::Policy& policy = collector->GetPolicy();
    if (policy.suspend) {
        policy.pendingForced = kRequestCollectNow;
        return;
    }
    collector->ForceCollect(nullptr, GCCollector::kForceFull2);
    policy.threshold = policy.baseThreshold;
    policy.peak = 0;
}

void MovieRoot::SuspendGarbageCollection(bool suspend) {
    if (context_)
        context_->GetCollector()->Suspend(suspend);
}

void MovieRoot::ScheduleGarbageCollection(int32_t kind) {
    if (!context_)
        return;
    context_->GetCollector()->GetPolicy().pendingForced = kind == kCollectMiddle ? 0x18u
                                                          : kind == kCollectFull ? 0x28u
                                                                                 : 8u;
}

void MovieRoot::ProcessLoadRequest(RIr::LoadQueueEntry* request, RIr::LoadStates* states) {
    (void)states;
    // URLLoader requests go through the threaded queue; Loaders queue display loads here.
    if (!request || request->IsCancelled())
        return;
    if (auto* display = dynamic_cast<DisplayLoadEntry*>(request)) {
        ProcessDisplayLoad(display);
        return;
    }
    Log::LogMessage(movie_->GetLog(), &kLogLoadError, "Load request ignored: script loads are not available");
}

void MovieRoot::ShutdownMovieContent() {
    shutDown_ = true;
    movie_->ClearPlayList();
    if (queue_)
        queue_->Clear();
    stage_ = nullptr;
    RIr::DisplayObjectBase::InvalidateChainMemos();
    runner_ = nullptr;
    ForceCollectGarbage(kCollectFull);
    ReleaseScriptSide();
}

void MovieRoot::UnloadRootMovie() {
    while (movie_->GetLevelCount() > 0)
        movie_->UnloadLevel(movie_->GetLevelNumberAt(movie_->GetLevelCount() - 1));
}

// ABC blocks --------------------------------------------------------------------------------------

bool MovieRoot::ExecuteAbc(RIr::AbcData* data, RIr::DisplayObjectBase* sprite) {
    if (!data || !Init())
        return false;
    RIr::MovieDefImpl* def = sprite ? sprite->GetResourceMovieDef() : nullptr;
    RegisterVideoClasses(movie_, def, *vm_);
    std::string name = def && def->GetFileURL() ? def->GetFileURL() : data->GetFileURL().ToCStr();
    if (!data->GetName().IsEmpty())
        name += std::string("[") + data->GetName().ToCStr() + "]";
    // A loaded movie's blocks go into the domain its Loader chose, which its root's glue holds.
    AS3DisplayObj* glue = sprite ? AS3DisplayObj::FromDisplayObject(sprite) : nullptr;
    VMAppDomain* domain = glue && glue->GetAppDomain() ? glue->GetAppDomain() : vm_->GetDefaultDomain();
    // A block is met once per domain: a frame played again, or a block that could not be read,
    // does nothing the second time (its failure was logged when it was first met); a movie
    // loaded again into another domain defines its classes there too. Two blocks that share a
    // name are two blocks.
    for (LoadedAbc* loaded : abcFiles_->files)
        if (loaded->data.Get() == data && loaded->domain == domain)
            return true;
    auto* loaded = new LoadedAbc{name, Ptr<RIr::AbcData>(data), GCPtr<VMAbcFile>(), def, domain};
    if (!loaded || !abcFiles_->files.PushBack(loaded)) {
        delete loaded;
        return false;
    }
    Ptr<AbcFile> file = AdoptRef(new AbcFile());
    if (!file)
        return false;
    AbcReader reader(data->GetBytes(), data->GetLength(), movie_->GetLog());
    if (!reader.ReadFile(file.Get())) {
        Log::LogMessage(movie_->GetLog(), &kLogLoadError, "ABC block '%s' is not readable: %s at %u",
                        name.c_str(), AbcReadErrorText(reader.GetError()), reader.GetErrorPosition());
        return false;
    }
    file->sourceName = String(name.c_str());
    // Registers the block's classes and script globals and runs its last script, unless the
    // block asks to be initialised lazily: then its scripts run when their definitions are first
    // needed.
    const bool lazy = (data->GetFlags() & kDoAbcLazyInitialize) != 0;
    loaded->file.Adopt(vm_->LoadAbcFile(file.Get(), domain, !lazy));
    if (!loaded->file)
        return false;
    if (!gAbcScriptRunner)
        return true;
    const bool ok = gAbcScriptRunner(*this, *loaded->file);
    if (ReportAndClearException())
        return false;
    return ok;
}

bool MovieRoot::IsAbcBlockLoaded(const RIr::AbcData* data, const VMAppDomain* domain) const {
    if (!abcFiles_)
        return false;
    for (const LoadedAbc* loaded : abcFiles_->files)
        if (loaded->data.Get() == data && loaded->domain == domain)
            return loaded->file.Get() != nullptr;
    return false;
}

RIr::MovieDefImpl* MovieRoot::GetRunningScriptMovieDef() const {
    Interpreter* interp = GetInterpreter();
    if (!interp || interp->GetFrames().IsEmpty())
        return nullptr;
    const CallFrame& top = interp->GetFrames().Top();
    return GetMovieDefOfAbcFile(top.GetFile() ? top.GetFile()->abcFile : nullptr);
}

RIr::MovieDefImpl* MovieRoot::GetMovieDefOfAbcFile(const GCObject* file) const {
    if (!file || !abcFiles_)
        return nullptr;
    const RIr::MovieDef* def = nullptr;
    for (const LoadedAbc* loaded : abcFiles_->files)
        if (static_cast<const GCObject*>(loaded->file.Get()) == file) {
            def = loaded->def;
            break;
        }
    if (!def)
        return nullptr;
    // Only a definition the movie still holds is answered.
    for (RIr::LoadedDefEntry* entry = movie_->GetFirstLoadedDef(); entry;
         entry = movie_->GetNextLoadedDef(entry))
        if (entry->def.Get() == def)
            return dynamic_cast<RIr::MovieDefImpl*>(entry->def.Get());
    return nullptr;
}

// Character factory ------------------------------------------------------------------------------

RIr::DisplayObjectBase* MovieRoot::CreateCharacter(RIr::InteractiveObjectMovie* movie,
                                                   const RIr::CharacterCreateInfo& info,
                                                   RIr::DisplayObjContainer* parent, int32_t id) {
    RIr::CharacterDef* def = info.characterDef;
    if (!def) {
        // A bitmap symbol: a player bitmap showing the image.
        if (RIr::ImageResource::IsImageResource(info.resource))
            return new AS3Bitmap(static_cast<RIr::ImageResource*>(info.resource), info.bindDef, movie, parent,
                                 id, this);
        return nullptr;
    }
    switch (def->GetCharacterType()) {
    case RIr::CharacterDef::kCharacterSprite:
        if (auto* timeline = dynamic_cast<RIr::FrameTimeline*>(def))
            return new AS3Sprite(timeline, info.bindDef, movie, parent, id, false, this,
                                 AS3DisplayObj::kKindMovieClip);
        return nullptr;
    case RIr::CharacterDef::kCharacterShape:
        return new AS3Shape(def, info.bindDef, movie, parent, id, this);
    case RIr::CharacterDef::kCharacterStaticText:
        if (auto* text = dynamic_cast<RIr::StaticTextDef*>(def))
            return new AS3StaticText(text, info.bindDef, movie, parent, id, this);
        return nullptr;
    case RIr::CharacterDef::kCharacterButton:
        // The state characters come from the definition; the glue gives the SimpleButton object.
        if (auto* buttonDef = dynamic_cast<RIr::ButtonDef*>(def)) {
            auto* button = new AS3Button(buttonDef, info.bindDef, movie, parent, id, this);
            if (button)
                button->CreateStateCharacters();
            return button;
        }
        return nullptr;
    case RIr::CharacterDef::kCharacterEditText:
        if (auto* editDef = dynamic_cast<RIr::EditTextDef*>(def))
            return new AS3TextField(editDef, info.bindDef, movie, parent, id, this);
        return nullptr;
    case RIr::CharacterDef::kCharacterVideo:
        if (auto* videoDef = dynamic_cast<Media::VideoStreamDef*>(def)) {
            Media::VideoObjectCreateInfo create;
            create.bindDef = info.bindDef;
            create.movie = movie;
            create.parent = parent;
            create.id = id;
            create.scriptRoot = this;
            return CreateVideoObject(movie_, this, create, videoDef);
        }
        return nullptr;
    default:
        return nullptr; // the movie logs the kind it could not make
    }
}

} // namespace AS3
} // namespace Rediduduv
