// The script side of one playing script-3 movie: its machine, its memory context, the action
// queue every piece of script work runs through, the stage with the "root1" clip, the frame
// step (frame scripts between frameConstructed and exitFrame), collector scheduling, loader
// progress and the ABC blocks of the movie's frames. Game thread only.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/glue/ActionQueue.h"
#include "as3/classes/net/AS3SocketList.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "as3/vm/machine/AS3MemoryContext.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/StringManager.h"
#include "kernel/container/ByteBuffer.h"
#include "kernel/container/HashSet.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/WeakRef.h"
#include "rir/MemoryParams.h"
#include "rir/load/bind/MovieDefDestructionListener.h"
#include "rir/load/tags/sprite/SpriteDef.h"
#include "rir/movie/KeyboardInput.h"
#include "rir/movie/MovieImplObjectLink.h"
#include "rir/movie/MovieInputRoot.h"
#include "rir/script/MovieRoot.h"
#include "rir/string/ASStringArray.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
class Heap;
class TextAllocator;

namespace RIr {
class DisplayObjectBase;
class MovieDefImpl;
class MovieImpl;
class Sprite;
} // namespace RIr

namespace AS3 {

class AS3DisplayObj;
class DisplayLoadEntry;
class EventDispatcher;
class DisplayObjectInstance;
class LoaderInstance;
class ScriptLoadEntry;
class ScriptLoadTask;
class URLLoadTarget;
struct ScriptURLRequest;
class AS3FrameActionRunner;
class AS3Sprite;
class AS3Stage;
class AS3Support;
class AS3ValueObjectInterface;
class IMEManagerAS3;
class MovieExternalInterfaceHost;
class TimerInterval;
class VMAbcFile;
struct MovieRootAbcList;
struct PlayerEventRecord;

// The listeners of one broadcast code, held weakly.
struct MovieRootBroadcastList {
    uint32_t code;
    Array<WeakRef<RIr::DisplayObjectBase>> objects;
};

class MovieRoot final : public MovieRootServices,
                        public ActionQueueHost,
                        public RIr::MovieInputRoot,
                        public RIr::MovieKeyListener {
public:
    // Output kinds of the machine and the log message types they become.
    static constexpr uint32_t kLogTrace = 0x1000;
    static constexpr uint32_t kLogScriptError = 0x34000;
    static constexpr uint32_t kLogScriptWarning = 0x24000;
    static constexpr uint32_t kLogOther = 0x6000;
    static constexpr uint32_t kLogLoadError = 0x31000;
    // Collection requests of ScheduleGarbageCollection and CollectGarbageNow.
    static constexpr uint32_t kRequestCollectNow = AS3MemoryContext::kRequestCollectNow;

    // What runs the scripts of a loaded ABC file (registers its classes, runs its entry
    // script): false with an exception pending when a script raised. Until one is set, files are
    // only read and kept.
    using AbcScriptRunner = bool (*)(MovieRoot& root, VMAbcFile& file);
    static void SetAbcScriptRunner(AbcScriptRunner runner);

    MovieRoot(AS3MemoryContext* context, RIr::MovieImpl* movie, AS3Support* support);
    ~MovieRoot() override;

    // Creates the machine on first call; true when it exists.
    bool Init() override;
    ActionQueue* GetActionQueue() const override { return queue_; }
    AS3MemoryContext* GetContext() const override { return context_.Get(); }
    AS3Stage* GetStage() const override { return stage_.Get(); }
    AS3Sprite* GetRootClip() const override;
    AS3FrameActionRunner* GetFrameActionRunner() const { return runner_.Get(); }
    uint32_t GetSuspendedFrameCount() const { return suspendedFrames_; }
    void AddSuspendedFrames(uint32_t count) { suspendedFrames_ += count; }
    // Script asked for a render event (the stage was invalidated): the next advance sends it.
    void RequestRender() override { renderRequested_ = true; }

    // The listener registry of broadcast events: an object is listed once per code; it leaves
    // every list when its glue goes (the lists do not keep it alive).
    void AddBroadcastListener(uint32_t code, RIr::DisplayObjectBase* object) override;
    void RemoveBroadcastListener(uint32_t code, RIr::DisplayObjectBase* object) override;
    void RemoveFromBroadcasts(RIr::DisplayObjectBase* object) override;
    size_t GetBroadcastListenerCount(uint32_t code) const;
    // Hands the event to every live listener of its code through its glue's event operation
    // (which queues it at the code's level); listeners added meanwhile are reached too; dead
    // entries are dropped.
    void BroadcastEvent(uint32_t code);
    // The same walk, running the event on each listener at once.
    void BroadcastEventNow(uint32_t code);
    // Event dispatchers off the display list that listen for a player event sent to every
    // dispatcher (activate, deactivate), held weakly and listed once each.
    void AddBroadcastDispatcher(EventDispatcher* dispatcher) override;
    // Empties the dispatcher's entry; the next walk removes it.
    void RemoveBroadcastDispatcher(EventDispatcher* dispatcher);
    // Entries, empty ones included.
    size_t GetBroadcastDispatcherEntryCount() const { return dispatchers_.GetSize(); }
    // The player event to each listed dispatcher's target phase, from the last entry to the
    // first; entries whose dispatcher left or died are removed. Dispatchers listed meanwhile
    // hear the next broadcast.
    void BroadcastToDispatchers(const PlayerEventRecord& record);
    // Unloads and removes every child script put on the stage (a focus among them is dropped);
    // the root clip stays.
    void ClearStage();

    // Input ------------------------------------------------------------------------------------------
    // The script mouse events of one mouse from its state (six mice; 16 buttons with the
    // extensions, else button 0 only).
    void ProcessMouse(uint32_t mouse) override;
    // Asks the losing object's script (the stage's without one) with a cancelable
    // "keyFocusChange" or "mouseFocusChange".
    bool IsFocusChangeAllowed(RIr::InteractiveObject* oldFocus, RIr::InteractiveObject* newFocus,
                              uint32_t controller, uint32_t mode, RIr::FocusMoveRequest* request) override;
    // With a host IME manager, the IME side chooses (made on the first change).
    RIr::InteractiveObject* ChooseFocus(RIr::InteractiveObject* oldFocus, RIr::InteractiveObject* newFocus,
                                        RIr::InteractiveObject* clicked, uint32_t controller) override;
    // The IME side of the movie; null until a focus change met a host IME manager or one is set.
    IMEManagerAS3* GetIMEManager() const { return ime_.Get(); }
    void SetIMEManager(IMEManagerAS3* manager);
    void DispatchControllerEvent(uint32_t eventId, const RIr::InputEventRecord& record) override;
    // A reading for the Geolocation object of the record's id; a status event for the live
    // ExtensionContext of the record's ids.
    void DispatchGeolocation(uint32_t eventId, uint16_t marker, const RIr::InputEventRecord& record) override;
    void DispatchAccelerometer(uint32_t eventId, uint16_t marker,
                               const RIr::InputEventRecord& record) override;
    void DispatchExtensionEvent(uint32_t eventId, uint16_t marker,
                                const RIr::InputEventRecord& record) override;
    // Keys go to the focused object's script object, or the stage's.
    void OnKeyDown(RIr::DisplayObjContainer* root, const RIr::DisplayEvent& event, uint8_t* keyInfo) override;
    void OnKeyUp(RIr::DisplayObjContainer* root, const RIr::DisplayEvent& event, uint8_t* keyInfo) override;
    // The object button of mouse was pressed on (null when none or out of range).
    RIr::InteractiveObject* GetPressedObject(uint32_t mouse, uint32_t button) const override;
    // The object the last mouseOver or mouseOut of mouse names as related.
    RIr::InteractiveObject* GetMouseRelated(uint32_t mouse) const override;
    // Sixteen mouse buttons, focus events with controller indexes and the other extended events.
    void SetExtensionsEnabled(bool on) override { extensions_ = on; }
    bool GetExtensionsEnabled() const override { return extensions_; }
    // The machine's verbose-action option, written with the movie's flag; kept for script.
    void SetVerboseAction(bool on) override { verboseAction_ = on ? 1 : 0; }
    uint8_t GetVerboseAction() const { return verboseAction_; }

    // The live script objects report (MovieRootObjectsReport.cpp): the instances reachable from
    // the machine's domains and files and from the display objects, counted per class, written
    // to the log (kind 3) with the reference cycles among them. filter (null: none) keeps the
    // classes whose byte-code file name contains it.
    void PrintObjectsReport(uint32_t flags, const char* filter) override;

    // Sets object's property name (public namespace; "@x" names attribute x); a failure is
    // reported and cleared, and the answer is false.
    bool SetNamedProperty(AS3Object* object, const char* name, const AS3Value& value) override;
    // Reads it the same way (undefined when missing); false (reported) only when the read raised.
    bool GetNamedProperty(AS3Object* object, const char* name, AS3Value& out) override;
    // The collection request the next advance carries out (0: none).
    uint32_t GetPendingCollection() const {
        return context_ ? context_->GetCollector()->GetPolicy().pendingForced : 0;
    }
    // Every glue of the movie is listed while its root lives.
    void LinkGlue(AS3DisplayObj* glue) override;
    void UnlinkGlue(AS3DisplayObj* glue) override;

    // Script sockets: each is listed at its creation; after each flush of the action queue the
    // ones only the list holds go and the others deliver their queued events.
    AS3SocketList& GetSockets() { return sockets_; }
    void ProcessSocketEvents() { sockets_.ProcessEvents(); }
    // A transport for a new Socket object, listed here; its platform sockets come from the
    // root's factory (the process-wide POSIX one unless one was set). Null when memory ran out.
    Ptr<AS3Socket> CreateSocketTransport(AS3Object* owner) override {
        Ptr<AS3Socket> made = AdoptRef(new AS3Socket(owner, socketFactory_));
        if (made && !sockets_.Add(made.Get()))
            return nullptr;
        return made;
    }
    // Tests and the conformance player give the sockets a scripted peer; null restores the
    // default. Sockets made earlier keep theirs.
    void SetSocketFactory(Platform::NetSocketFactory* factory) { socketFactory_ = factory; }

    // Writes text through the movie's log: kind 0 trace, 1 script error, 2 warning, 3 other.
    void Output(uint32_t kind, const char* text, size_t length) override;
    // Writes the pending exception as an uncaught-error line (with its stack trace when it has one)
    // and releases it; false when none.
    bool ReportAndClearException() override;
    // The class of a qualified name ("pkg.Name" or "Name") in domain (the default one when null).
    ClassTraits* FindClassByName(const RIr::ASString& name, VMAppDomain* domain) override;

    // The stage with its Stage object; replaces an earlier stage.
    bool CreateStageRoot();
    void CreateFrameActionRunner() override;
    // The stage's first frame: "root1" in the stage's list, the script objects of both, the first
    // frame's actions. Once per stage.
    void RunRootMovieSetUp() override;
    // The frame-action runner's advance.
    void RunFrameActions(bool nextFrame) override;
    // frameConstructed, the due frame scripts in play-list order, exitFrame.
    void RunFrameScriptStep();
    // After a script goto: the frame phase (frameConstructed, the pending frame scripts of the
    // play list, exitFrame), then levels 0, 1 and 3 unless actions are already running (they then
    // run where the queue is).
    void RunGotoFrameActions() override;
    // Queued level-3 actions aimed at object are dropped (a goto left their frame).
    void RemoveQueuedActionsOf(RIr::DisplayObjectBase* object) override;
    // A Sprite or MovieClip made by script gets its player sprite: an empty one-frame timeline,
    // constructed at once and in the play list, so it advances off the display list too. False
    // when the object has one already or the movie has no stage.
    bool MakeScriptSprite(AS3Object* object, bool movieClip) override;
    // A Shape made by script gets its player shape (no definition: it shows its drawing only); a
    // Bitmap made by script gets its player bitmap (no image until its bitmap data is set). False
    // when the object has one already or the movie has no stage.
    bool MakeScriptShape(AS3Object* object) override;
    bool MakeScriptBitmap(AS3Object* object) override;
    // flash.display.Graphics, cached when the machine starts (the graphics getters make one per
    // drawing object); null before or when it could not be loaded.
    ClassTraits* GetGraphicsClass() const override { return graphicsClass_; }
    // A TextField made by script gets its player field: the movie's reserved empty field
    // definition, 100 by 100 pixels, empty HTML text, bound to the movie whose script made it
    // (its fonts are that movie's). False when it has one already.
    bool MakeScriptTextField(AS3Object* object) override;
    // The movie definition whose ABC block holds the innermost running script frame; null with no
    // frame, for code of no block this root read, or when the movie no longer holds that definition.
    RIr::MovieDefImpl* GetRunningScriptMovieDef() const override;
    // The movie definition whose ABC block made the given file (a `VMAbcFile`, as traits answer
    // it); null for a file of no block this root read or of a definition the movie no longer holds.
    RIr::MovieDefImpl* GetMovieDefOfAbcFile(const GCObject* file) const override;
    // Runs the interpreter for the suspended frames and clears the exception state.
    void ResumeSuspendedFrames();
    // The number of frames on the interpreter's stack.
    uint32_t GetFrameDepth() const override;
    // Runs frames pushed above depth until they return; false with an exception pending.
    bool RunPushedFrames(uint32_t depth) override;

    // RIr::MovieRoot -------------------------------------------------------------------------------
    uint8_t GetAVMVersion() const override { return 2; }
    RIr::MemoryContext* GetMemoryContext() const override;
    RIr::Value::ObjectInterface* CreateObjectInterface() override;
    bool SetRootMovie(RIr::MovieDef* def) override;
    RIr::Sprite* GetRootSprite() const override;
    void AdvanceFrame(bool frameStepped) override;
    // enterFrame at level 2 for its listeners, before the play-list walk.
    void BroadcastEnterFrame() override;
    void FlushActions() override;
    void ProcessLoadRequest(RIr::LoadQueueEntry* request, RIr::LoadStates* states) override;
    void ShutdownMovieContent() override;
    void UnloadRootMovie() override;
    void ForceCollectGarbage(int32_t kind) override;
    void SuspendGarbageCollection(bool suspend) override;
    void ScheduleGarbageCollection(int32_t kind) override;
    // Collects at once, or (collector suspended) asks for a collection at the next advance.
    void CollectGarbageNow() override;
    void CreateString(RIr::Value* out, const char* text) override;
    void CreateStringW(RIr::Value* out, const char16_t* text) override;
    void CreateObject(RIr::Value* out, const char* className, const RIr::Value* args,
                      uint32_t argCount) override;
    void CreateArray(RIr::Value* out) override;
    void CreateFunction(RIr::Value* out, RIr::FunctionHandler* handler, void* userData) override;
    bool SetVariable(const char* path, const RIr::Value& value, SetVarType mode) override;
    bool Invoke(const char* path, RIr::Value* result, const RIr::Value* args, uint32_t argCount) override;
    bool FindDisplayObjectByPath(RIr::Value* out, const char* path) override;
    bool GetVariable(RIr::Value* out, const char* path) override;
    bool SetVariableArray(ArrayElementKind kind, const char* path, uint32_t first, const void* elements,
                          uint32_t count, SetVarType mode) override;
    bool SetVariableArraySize(const char* path, uint32_t size, SetVarType mode) override;
    uint32_t GetVariableArraySize(const char* path) override;
    bool GetVariableArray(ArrayElementKind kind, const char* path, uint32_t first, void* elements,
                          uint32_t count) override;
    bool IsAvailable(const char* path) override;
    bool InvokeArgs(const char* path, RIr::Value* result, const char* format, va_list args) override;
    RIr::ASStringPool* GetStringPool() override;
    void* GetTextAllocator() override;

    // Host values (MovieRootHostValues.cpp, MovieRootPaths.cpp) -------------------------------------
    // The movie's object interface; null before the movie attached the root.
    AS3ValueObjectInterface* GetValueInterface() const;
    // Script value to host value (a conversion request on out chooses the type) and back.
    void ToRIrValue(const AS3Value& value, RIr::Value& out) override;
    void ToAS3Value(const RIr::Value& value, AS3Value& out) override;
    // A dotted path (or a qualified global name) to its value; false when it does not resolve.
    // The core's display-object resolver keeps answering null for script-3 movies.
    using RIr::MovieRoot::ResolvePath;
    bool ResolvePath(AS3Value& out, const char* path);
    // At the last ".": false without one.
    bool SplitPath(const char* path, RIr::ASString& parentPath, RIr::ASString& memberName);
    // A display object appeared: the host variables set before it existed on a path that now
    // names it are written into its script object in the order they were set; permanent ones
    // stay for the next object of that path, the others are dropped.
    void ApplyPendingVariables(RIr::DisplayObjectBase* object) override;
    void OnNamedInteractiveChildAdded(RIr::InteractiveObject* child) override;
    // The function ExternalInterface.addCallback registered under exactly that name, or null.
    const AS3Value* FindExternalCallback(const char* name);
    // The format's arguments (%b %d %f %hf %s %ls %n %u) as script values; bad items are logged
    // and skipped.
    void ParseArguments(Array<AS3Value>& out, const char* method, const char* format, va_list args);
    // Children made for the host in a container's script object (MovieRootChildren.cpp): an empty
    // Sprite, or an instance of an exported class with initial members.
    bool CreateEmptySprite(AS3Object* container, RIr::Value* out, const char* instanceName, int32_t index);
    bool AttachMovie(AS3Object* container, RIr::Value* out, const char* symbol, const char* instanceName,
                     int32_t index, const RIr::Value::InitMember* members, uint32_t memberCount);
    // After a host's timeline move: the frame-script step and action levels 0, 1 and 3 at once.
    void RunTimelineMoveScripts();
    // Cursor changes go to the host as user event 23 (MovieRootHousekeeping.cpp).
    static constexpr uint32_t kUserEventMouseCursor = 23;
    void OnMouseCursorChange(uint32_t mouseIndex, int32_t cursor) override;
    // The stage's "mouseCursorChange" listeners registered now (both phases).
    uint32_t GetCursorListenerCount() const;
    // The core's notice of a cursor change.
    void OnMouseCursorChanged(uint32_t mouse, int32_t cursor) override { OnMouseCursorChange(mouse, cursor); }
    // Every queued entry reset and given back (the pool keeps 50).
    void ReleaseActionQueue();
    // The token warning of the path resolver (message type 0x31000).
    void FormatPathWarning(const char* token, const char* path);
    bool ExecuteAbc(RIr::AbcData* data, RIr::DisplayObjectBase* sprite) override;

    // Character factory ------------------------------------------------------------------------------
    RIr::DisplayObjectBase* CreateCharacter(RIr::InteractiveObjectMovie* movie,
                                            const RIr::CharacterCreateInfo& info,
                                            RIr::DisplayObjContainer* parent, int32_t id) override;

    // ActionQueueHost ---------------------------------------------------------------------------------
    void DispatchEvent(RIr::DisplayObjectBase* target, const RIr::DisplayEvent& event) override;
    void GetScriptObject(RIr::DisplayObjectBase* target, AS3Value& out) override;
    void ReportScriptError(RIr::DisplayObjectBase* target) override;

    // Loads ----------------------------------------------------------------------------------------
    // Starts a URLLoader request (kind 0x20 for binary data, else 4) on the task manager and
    // queues its holder; the target's events follow in the advance that finds the task done.
    // keep (the loader's script object) is held by the queued request.
    void LoadURLLoader(const ScriptURLRequest& request, URLLoadTarget* target, GCObject* keep) override;
    // Hands a finished load (or one whose task never ran) to its target: the data and "open",
    // "progress", "complete", or "ioError" with "Can't open <url>". The task's bytes are decoded
    // once (variables in place) and given back before the events.
    void CompleteDataLoad(ScriptLoadEntry* entry, ScriptLoadTask* task, bool ran);
    // Completes a data load whose result is text (variables already decoded); without success
    // the target hears "ioError" with "Can't open <url>".
    void FinishTextDataLoad(ScriptLoadEntry* entry, const RIr::ASString& text, size_t byteCount,
                            bool success);
    // A transfer under way: its first bytes arrived ("open"), more bytes arrived ("progress";
    // total 0 while the answer declares no length). The finished load sends neither again.
    void ReportDataLoadOpen(ScriptLoadEntry* entry);
    void ReportDataLoadProgress(ScriptLoadEntry* entry, uint64_t loaded, uint64_t total);

    // Display loads (MovieRootDisplayLoads.cpp) -------------------------------------------------------
    // A Loader's load from a URL or from bytes waits in the movie's load queue until the next
    // advance processes it (method: the request's method code).
    void QueueURLLoad(const ScriptURLRequest& request, LoaderInstance* loader, int32_t method) override;
    void QueueBytesLoad(const uint8_t* bytes, size_t length, LoaderInstance* loader, int32_t method) override;
    // Every load of loader still waiting or arriving delivers nothing.
    void CancelDisplayLoads(LoaderInstance* loader) override;
    // A Loader's player sprite (container glue, id 0x40000), in the play list; false when it has
    // one already or the movie has no stage.
    bool MakeLoaderSprite(LoaderInstance* loader) override;
    static constexpr int32_t kLoaderCharacterId = 0x40000;
    // A SimpleButton made by script gets its player button: the symbol its class exports in the
    // running script's movie, else the built-in empty button; false when it has one already.
    bool MakeScriptButton(AS3Object* object) override;
    // A queued display load: bytes are parsed at once; a URL starts a movie load task (a file
    // outside the game and save folders is refused with "ioError").
    void ProcessDisplayLoad(DisplayLoadEntry* entry);
    // Starts the task of entry (owned from here on) and queues its holder; an earlier load of the
    // same Loader still arriving is cancelled.
    void StartLoadTask(DisplayLoadEntry* entry);
    void OpenDisplayLoad(DisplayLoadEntry* entry);
    void ReportDisplayLoadProgress(DisplayLoadEntry* entry, uint32_t loaded, uint32_t total);
    // The log line and "ioError" with url; once per load, whatever asks again.
    void FailDisplayLoad(DisplayLoadEntry* entry, const char* url, bool opened);
    // The definition arrived: the version check, "open", the content under the Loader, and
    // "init" then "complete" queued for the next frame. A movie whose first frame's script
    // blocks cannot be loaded, or whose root class cannot be made, fails as FailDisplayLoad
    // does. A load has one outcome: a second delivery does nothing.
    void DeliverDisplayLoad(DisplayLoadEntry* entry, RIr::MovieDefImpl* def, bool opened);
    // Whether the block met for domain was read and loaded into the machine.
    bool IsAbcBlockLoaded(const RIr::AbcData* data, const VMAppDomain* domain) const;
    // Counted uses of loaded definitions; Release answers whether it dropped the last one.
    void AddMovieDefUse(RIr::MovieDefImpl* def);
    bool ReleaseMovieDefUse(RIr::MovieDefImpl* def) override;
    uint32_t GetMovieDefUseCount(const RIr::MovieDefImpl* def) const;
    // After the last use of def went with unloadAndStop: the root's lists and records let go of
    // every object of that movie (broadcasts, mouse records, registrations).
    void ForgetMovieObjects(RIr::MovieDefImpl* def) override;
    // A Timer's run started: kept (counted) while active, so that unloadAndStop finds it.
    void AddTimerRun(TimerInterval* run) override;
    // Definitions that arrived through script loads are watched, uncounted: a watched definition
    // tells the root when it is destroyed (ForgetDefinition, under the definition's lock), and
    // the root stops watching every remaining one when its script side goes.
    void WatchDefinition(RIr::MovieDefImpl* def);
    void ForgetDefinition(RIr::MovieDefImpl* def);
    bool IsWatchingDefinition(const RIr::MovieDefImpl* def) const {
        return watchedDefs_.Find(def) != nullptr;
    }
    size_t GetWatchedDefinitionCount() const { return watchedDefs_.GetSize(); }

    // The path resolver's warning: {0} is the token, {1} the path.
    static String FormatPathWarning(const char* format, const char* token, const char* path);

    void Register(RegistrationList list, AS3Object* object) override;
    void Unregister(RegistrationList list, AS3Object* object) override;
    // The live entries, first to last, after compacting the list.
    void CollectRegistered(RegistrationList list, Array<AS3Object*>* out) override;

    // The millisecond clock of input (the support's script clock).
    uint64_t NowMilliseconds() const;

private:
    struct MouseRecord {
        static constexpr uint32_t kClickSlots = 4;
        static constexpr uint32_t kButtons = 16;
        // Rolled over, outermost first.
        Array<Ptr<RIr::InteractiveObject>> chain;
        Ptr<RIr::InteractiveObject> pressed[kButtons];
        WeakRef<RIr::InteractiveObject> previous;
        Ptr<RIr::InteractiveObject> related;
        struct Click {
            uint32_t time = 0;
            int32_t x = 0;
            int32_t y = 0;
        } clicks[kClickSlots];
        bool inside = false;
    };
    static constexpr uint32_t kMice = 6;
    void SendMouse(RIr::InteractiveObject* to, uint32_t id, uint32_t mouse, uint8_t button, uint8_t counter);
    void DispatchKey(const RIr::DisplayEvent& event);
    static void OutputSink(void* context, uint32_t kind, const char* text, size_t length);
    // The root clip's LoaderInfo: "init" once, "progress" while frames load, "complete" at the end.
    void ReportLoaderProgress(bool frameStepped);
    void ReleaseScriptSide();
    // A native entry for loader in the deferred list; false when none could be made.
    bool QueueLoaderNotice(LoaderInstance* loader, RIr::DisplayObjectBase* target,
                           ActionEntry::Callback callback);
    // A full collection now, even while the host has collection suspended.
    void CollectEverything();
    // Unregisters from every watched definition and empties the set.
    void StopWatchingDefinitions();

    // What a watched definition calls while it is destroyed.
    class DefinitionWatcher final : public RIr::MovieDefDestructionListener {
    public:
        explicit DefinitionWatcher(MovieRoot* root) : root_(root) {}
        void OnMovieDefDestroyed(RIr::MovieDefImpl* def) override { root_->ForgetDefinition(def); }

    private:
        MovieRoot* root_;
    };

    Ptr<AS3Support> support_;
    Ptr<AS3MemoryContext> context_;
    // getTimer and setTimeout/setInterval; made with the machine, run on each frame step.
    ActionQueue* queue_ = nullptr;
    ClassTraits* graphicsClass_ = nullptr;
    Ptr<AS3Stage> stage_;
    // The timeline of script-made sprites, made on first use.
    Ptr<RIr::SpriteDef> emptySpriteDef_;
    bool gotoActionsRunning_ = false;
    bool gotoPhaseRunning_ = false;
    Ptr<AS3FrameActionRunner> runner_;
    Ptr<IMEManagerAS3> ime_;
    uint32_t suspendedFrames_ = 0;
    uint32_t gcFrameCounter_ = 0;
    uint32_t gcCollectionId_ = 0;
    AS3DisplayObj* glues_ = nullptr;
    using BroadcastList = MovieRootBroadcastList;
    MouseRecord mice_[kMice];
    Array<AS3Object*> registered_[kListCount];
    bool extensions_ = false;
    uint8_t verboseAction_ = 0;
    Array<BroadcastList> broadcasts_;
    Array<AS3Value> dispatchers_; // weak
    MovieRootAbcList* abcFiles_ = nullptr;
    uint8_t loaderProgress_ = 0;
    bool renderRequested_ = false;
    bool optimizedFrameWalk_ = false;
    bool shutDown_ = false;
    // Host values: the external-interface side (made with the machine), the strings handed out
    // by GetVariableArray (kept until its next call) and the undefined this of host calls.
    MovieExternalInterfaceHost* externalHost_ = nullptr;
    RIr::ASStringArray variableStrings_;
    ByteBuffer variableWideText_;
    AS3SocketList sockets_;
    Platform::NetSocketFactory* socketFactory_ = nullptr;
    struct MovieDefUse {
        Ptr<RIr::MovieDefImpl> def;
        uint32_t count;
    };
    Array<MovieDefUse> defUses_;
    DefinitionWatcher definitionWatcher_{this};
    HashSet<RIr::MovieDefImpl*> watchedDefs_;
    Array<Ptr<TimerInterval>> timerRuns_;
};

} // namespace AS3
} // namespace Rediduduv
