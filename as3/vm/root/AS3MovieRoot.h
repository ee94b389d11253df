// The script side of one playing script-3 movie: its machine, its memory context, the action
// queue every piece of script work runs through, the stage with the "root1" clip, the frame
// step (frame scripts between frameConstructed and exitFrame), collector scheduling, loader
// progress and the ABC blocks of the movie's frames. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/net/AS3SocketList.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "as3/vm/root/ActionQueue.h"
#include "kernel/Ptr.h"
#include "rir/ASStringPool.h"
#include "rir/MemoryParams.h"
#include "rir/MovieRoot.h"
#include "rir/movie/MovieImplObjectLink.h"

namespace Rediduduv {
class Heap;
class LimitHandler;

namespace RIr {
class MovieImpl;
}

namespace AS3 {

class AS3DisplayObj;
class AS3FrameActionRunner;
class AS3Sprite;
class AS3Stage;
class AS3Support;
class ScriptTimers;
class VMAbcFile;
struct MovieRootAbcList;

// The memory of one movie's script side: the movie's heap, its string pool and the collector.
// The movie keeps it past its own destruction, so script objects never outlive their memory.
class AS3MemoryContext final : public RIr::MemoryContext {
public:
    // The collector takes the settings of params (-1: default; periods below 1: default).
    static AS3MemoryContext* Create(Heap* heap, const RIr::MemoryParams& params);
    ~AS3MemoryContext() override;

    Heap* GetHeap() const { return heap_; }
    StringManager& GetStrings() { return strings_; }
    GCCollector* GetCollector() const { return collector_.Get(); }

private:
    AS3MemoryContext(Heap* heap, RIr::ASStringPool* pool);

    Heap* heap_; // counted
    LimitHandler* limitHandler_ = nullptr;
    Ptr<RIr::ASStringPool> pool_;
    StringManager strings_;
    Ptr<GCCollector> collector_;
};

class MovieRoot final : public RIr::MovieRoot, public RIr::MovieImplCharacterFactory, public ActionQueueHost {
public:
    // Output kinds of the machine and the log message types they become.
    static constexpr uint32_t kLogTrace = 0x1000;
    static constexpr uint32_t kLogScriptError = 0x34000;
    static constexpr uint32_t kLogScriptWarning = 0x24000;
    static constexpr uint32_t kLogOther = 0x6000;
    static constexpr uint32_t kLogLoadError = 0x31000;
    // Collection requests of ScheduleGarbageCollection and CollectGarbageNow.
    static constexpr uint32_t kRequestCollectNow = 10;

    // What runs the scripts of a loaded ABC file (registers its classes, runs its entry
    // script): false with an exception pending when a script raised. Until one is set, files are
    // only read and kept.
    using AbcScriptRunner = bool (*)(MovieRoot& root, VMAbcFile& file);
    static void SetAbcScriptRunner(AbcScriptRunner runner);

    // Broadcast player events and the codes that select them.
    static constexpr uint32_t kEventEnterFrame = 2;
    static constexpr uint32_t kEventActivate = 0x1000011;
    static constexpr uint32_t kEventDeactivate = 0x1000012;
    static constexpr uint32_t kEventRender = 0x1000013;
    static constexpr uint32_t kEventResize = 0x1000014;
    static constexpr uint32_t kEventFrameConstructed = 0x1000015;
    static constexpr uint32_t kEventExitFrame = 0x1000016;

    MovieRoot(AS3MemoryContext* context, RIr::MovieImpl* movie, AS3Support* support);
    ~MovieRoot() override;

    // Creates the machine on first call; true when it exists.
    bool Init();
    VM* GetVM() const { return vm_; }
    // The machine's own interpreter; null before Init.
    Interpreter* GetInterpreter() const { return vm_ ? vm_->GetInterpreter() : nullptr; }
    ActionQueue* GetActionQueue() const { return queue_; }
    RIr::MovieImpl* GetMovie() const { return movie_; }
    AS3MemoryContext* GetContext() const { return context_.Get(); }
    AS3Stage* GetStage() const { return stage_.Get(); }
    AS3Sprite* GetRootClip() const;
    AS3FrameActionRunner* GetFrameActionRunner() const { return runner_.Get(); }
    uint32_t GetSuspendedFrameCount() const { return suspendedFrames_; }
    void AddSuspendedFrames(uint32_t count) { suspendedFrames_ += count; }
    // Script asked for a render event (the stage was invalidated): the next advance sends it.
    void RequestRender() { renderRequested_ = true; }

    // The listener registry of broadcast events: an object is listed once per code; it leaves
    // every list when its glue goes (the lists do not keep it alive).
    void AddBroadcastListener(uint32_t code, RIr::DisplayObjectBase* object);
    void RemoveBroadcastListener(uint32_t code, RIr::DisplayObjectBase* object);
    void RemoveFromBroadcasts(RIr::DisplayObjectBase* object);
    size_t GetBroadcastListenerCount(uint32_t code) const;
    // Queues the event for every listener of its code at level (enterFrame only for objects that
    // have taken part in a frame).
    void QueueBroadcast(uint32_t code, uint32_t level);
    // The collection request the next advance carries out (0: none).
    uint32_t GetPendingCollection() const {
        return context_ ? context_->GetCollector()->GetPolicy().pendingForced : 0;
    }
    // Every glue of the movie is listed while its root lives.
    void LinkGlue(AS3DisplayObj* glue);
    void UnlinkGlue(AS3DisplayObj* glue);

    // Script sockets: each is listed at its creation; after each flush of the action queue the
    // ones only the list holds go and the others deliver their queued events.
    AS3SocketList& GetSockets() { return sockets_; }
    void ProcessSocketEvents() { sockets_.ProcessEvents(); }

    // Writes text through the movie's log: kind 0 trace, 1 script error, 2 warning, 3 other.
    void Output(uint32_t kind, const char* text, size_t length);
    // Writes the pending exception as an uncaught-error line (with its stack trace when it has one)
    // and releases it; false when none.
    bool ReportAndClearException();
    // The class of a qualified name ("pkg.Name" or "Name") in domain (the default one when null).
    ClassTraits* FindClassByName(const RIr::ASString& name, VMAppDomain* domain);

    // The stage with its Stage object; replaces an earlier stage.
    bool CreateStageRoot();
    // The root clip's first frame: "root1", its script objects, the first frame's actions.
    void RunRootMovieSetUp(AS3Sprite* clip);
    // The frame-action runner's advance.
    void RunFrameActions(bool nextFrame);
    // frameConstructed, the due frame scripts in play-list order, exitFrame.
    void RunFrameScriptStep();
    // Runs the interpreter for the suspended frames and clears the exception state.
    void ResumeSuspendedFrames();
    // The number of frames on the interpreter's stack.
    uint32_t GetFrameDepth() const;
    // Runs frames pushed above depth until they return; false with an exception pending.
    bool RunPushedFrames(uint32_t depth);

    // RIr::MovieRoot -------------------------------------------------------------------------------
    uint8_t GetAVMVersion() const override { return 2; }
    RIr::MemoryContext* GetMemoryContext() const override;
    RIr::Value::ObjectInterface* CreateObjectInterface() override { return nullptr; }
    bool SetRootMovie(RIr::MovieDef* def) override;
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
    void CollectGarbageNow();
    void CreateString(RIr::Value* out, const char* text) override;
    void CreateStringW(RIr::Value* out, const char16_t* text) override;
    void CreateObject(RIr::Value* out, const char* className, const RIr::Value* args,
                      uint32_t argCount) override;
    void CreateArray(RIr::Value* out) override;
    void CreateFunction(RIr::Value* out, RIr::FunctionHandler* handler, void* userData) override;
    bool SetVariable(const char* path, const RIr::Value& value, SetVarType mode) override;
    bool Invoke(const char* path, RIr::Value* result, const RIr::Value* args, uint32_t argCount) override;
    bool FindDisplayObjectByPath(RIr::Value* out, const char* path) override;
    bool ExecuteAbc(RIr::AbcData* data, RIr::DisplayObjectBase* sprite) override;

    // Character factory ------------------------------------------------------------------------------
    RIr::DisplayObjectBase* CreateCharacter(RIr::InteractiveObjectMovie* movie,
                                            const RIr::CharacterCreateInfo& info,
                                            RIr::DisplayObjContainer* parent, int32_t id) override;

    // ActionQueueHost ---------------------------------------------------------------------------------
    void DispatchEvent(RIr::DisplayObjectBase* target, const RIr::DisplayEvent& event) override;
    void GetScriptObject(RIr::DisplayObjectBase* target, AS3Value& out) override;
    void ReportScriptError(RIr::DisplayObjectBase* target) override;

private:
    static void OutputSink(void* context, uint32_t kind, const char* text, size_t length);
    // The root clip's LoaderInfo: "init" once, "progress" while frames load, "complete" at the end.
    void ReportLoaderProgress(bool frameStepped);
    void ReleaseScriptSide();

    RIr::MovieImpl* movie_;
    Ptr<AS3Support> support_;
    Ptr<AS3MemoryContext> context_;
    VM* vm_ = nullptr;
    // getTimer and setTimeout/setInterval; made with the machine, run on each frame step.
    ScriptTimers* timers_ = nullptr;
    ActionQueue* queue_ = nullptr;
    Ptr<AS3Stage> stage_;
    Ptr<AS3FrameActionRunner> runner_;
    uint32_t suspendedFrames_ = 0;
    uint32_t gcFrameCounter_ = 0;
    uint32_t gcCollectionId_ = 0;
    AS3DisplayObj* glues_ = nullptr;
    struct BroadcastList {
        uint32_t code;
        Array<RIr::DisplayObjectBase*> objects;
    };
    Array<BroadcastList> broadcasts_;
    MovieRootAbcList* abcFiles_ = nullptr;
    uint8_t loaderProgress_ = 0;
    bool renderRequested_ = false;
    bool optimizedFrameWalk_ = false;
    bool shutDown_ = false;
    AS3SocketList sockets_;
};

} // namespace AS3
} // namespace Rediduduv
