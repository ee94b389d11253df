// MovieRootServices: what the player's classes and the display glue ask of the movie root of their
// script-3 movie. The movie root (as3/movieroot/) implements it, so the class library never
// includes the root; the classes reach it through the movie's script root. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as3/vm/machine/AS3MemoryContext.h"
#include "as3/vm/machine/VM.h"
#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "rir/movie/MovieImplObjectLink.h"
#include "rir/script/MovieRoot.h"

namespace Rediduduv {
namespace RIr {
class DisplayObjectBase;
class InteractiveObject;
class MovieDefImpl;
class MovieImpl;
} // namespace RIr

namespace AS3 {

class AS3DisplayObj;
class AS3Object;
class AS3Socket;
class AS3Sprite;
class AS3Stage;
class AS3Value;
class ActionQueue;
class ClassTraits;
class DisplayObjectInstance;
class EventDispatcher;
class GCObject;
class Interpreter;
class LoaderInstance;
class TimerInterval;
class URLLoadTarget;
class VMAppDomain;
struct ScriptURLRequest;

// Also the movie's character factory: the movie asks it for every object of a script-3 kind.
class MovieRootServices : public RIr::MovieRoot, public RIr::MovieImplCharacterFactory {
public:
    // Broadcast player events and the codes that select them.
    static constexpr uint32_t kEventEnterFrame = 2;
    static constexpr uint32_t kEventActivate = 0x1000011;
    static constexpr uint32_t kEventDeactivate = 0x1000012;
    static constexpr uint32_t kEventRender = 0x1000013;
    static constexpr uint32_t kEventResize = 0x1000014;
    static constexpr uint32_t kEventFrameConstructed = 0x1000015;
    static constexpr uint32_t kEventExitFrame = 0x1000016;

    // The flags of the live script objects report (PrintObjectsReport).
    enum ReportFlags : uint32_t {
        kReportShortFileNames = 1,       // file names without their folders
        kReportNoCircularReferences = 2, // no cycle search
        kReportSuppressOverallStats = 4, // no totals
        kReportOnlyAnonObjAddresses = 8, // addresses of plain Objects only
        kReportDefault = 11,
    };

    // Sensor and extension objects (Accelerometer, Geolocation, ExtensionContext): each listed
    // once; leaving writes null into its entry, and the walks compact the list.
    enum RegistrationList : uint32_t {
        kListAccelerometer,
        kListGeolocation,
        kListExtensionContext,
        kListCount
    };

    // The name script sees for a cursor code ("auto" for any code without one).
    static const char* GetCursorName(int32_t cursor);
    // The glue of a script-made player object takes its script object (weakly), which holds it.
    static void BindScriptMade(AS3DisplayObj* glue, DisplayObjectInstance* object,
                               RIr::DisplayObjectBase* made);

    // Null before the machine is made and after the script side went.
    VM* GetVM() const { return vm_; }
    // The machine's own interpreter; null before the machine is made.
    Interpreter* GetInterpreter() const { return vm_ ? vm_->GetInterpreter() : nullptr; }
    RIr::MovieImpl* GetMovie() const { return movie_; }

    // Makes the machine on first call; true when it exists.
    virtual bool Init() = 0;
    virtual AS3MemoryContext* GetContext() const = 0;
    virtual AS3Stage* GetStage() const = 0;
    virtual AS3Sprite* GetRootClip() const = 0;
    virtual ActionQueue* GetActionQueue() const = 0;
    virtual ClassTraits* GetGraphicsClass() const = 0;
    virtual bool GetExtensionsEnabled() const = 0;
    virtual void SetExtensionsEnabled(bool on) = 0;
    virtual void SetVerboseAction(bool on) = 0;
    virtual void RequestRender() = 0;

    // Script output and errors.
    virtual void Output(uint32_t kind, const char* text, size_t length) = 0;
    virtual bool ReportAndClearException() = 0;
    virtual ClassTraits* FindClassByName(const RIr::ASString& name, VMAppDomain* domain) = 0;
    virtual bool SetNamedProperty(AS3Object* object, const char* name, const AS3Value& value) = 0;
    virtual bool GetNamedProperty(AS3Object* object, const char* name, AS3Value& out) = 0;
    virtual void PrintObjectsReport(uint32_t flags, const char* filter) = 0;
    virtual void CollectGarbageNow() = 0;

    // Frames.
    // The stage became level 0: a new frame-action runner joins the play list.
    virtual void CreateFrameActionRunner() = 0;
    // The stage's first frame: the root clip, its script objects, the first frame's actions.
    virtual void RunRootMovieSetUp() = 0;
    virtual void RunFrameActions(bool nextFrame) = 0;
    virtual void RunGotoFrameActions() = 0;
    virtual void RemoveQueuedActionsOf(RIr::DisplayObjectBase* object) = 0;
    virtual uint32_t GetFrameDepth() const = 0;
    virtual bool RunPushedFrames(uint32_t depth) = 0;

    // Broadcasts and the glue list.
    virtual void AddBroadcastListener(uint32_t code, RIr::DisplayObjectBase* object) = 0;
    virtual void RemoveBroadcastListener(uint32_t code, RIr::DisplayObjectBase* object) = 0;
    virtual void RemoveFromBroadcasts(RIr::DisplayObjectBase* object) = 0;
    virtual void AddBroadcastDispatcher(EventDispatcher* dispatcher) = 0;
    virtual void LinkGlue(AS3DisplayObj* glue) = 0;
    virtual void UnlinkGlue(AS3DisplayObj* glue) = 0;
    virtual void ApplyPendingVariables(RIr::DisplayObjectBase* object) = 0;

    // Input.
    virtual RIr::InteractiveObject* GetPressedObject(uint32_t mouse, uint32_t button) const = 0;
    virtual RIr::InteractiveObject* GetMouseRelated(uint32_t mouse) const = 0;

    // Player objects for script-made display objects.
    virtual bool MakeScriptSprite(AS3Object* object, bool movieClip) = 0;
    virtual bool MakeScriptShape(AS3Object* object) = 0;
    virtual bool MakeScriptBitmap(AS3Object* object) = 0;
    virtual bool MakeScriptTextField(AS3Object* object) = 0;
    virtual bool MakeScriptButton(AS3Object* object) = 0;
    virtual bool MakeLoaderSprite(LoaderInstance* loader) = 0;

    // Movie definitions of running code and loads.
    virtual RIr::MovieDefImpl* GetRunningScriptMovieDef() const = 0;
    virtual RIr::MovieDefImpl* GetMovieDefOfAbcFile(const GCObject* file) const = 0;
    virtual bool ReleaseMovieDefUse(RIr::MovieDefImpl* def) = 0;
    virtual void ForgetMovieObjects(RIr::MovieDefImpl* def) = 0;

    // Host values.
    virtual void ToRIrValue(const AS3Value& value, RIr::Value& out) = 0;
    virtual void ToAS3Value(const RIr::Value& value, AS3Value& out) = 0;

    // Loads, sockets, timers and sensors.
    virtual void LoadURLLoader(const ScriptURLRequest& request, URLLoadTarget* target, GCObject* keep) = 0;
    virtual void QueueURLLoad(const ScriptURLRequest& request, LoaderInstance* loader, int32_t method) = 0;
    virtual void QueueBytesLoad(const uint8_t* bytes, size_t length, LoaderInstance* loader,
                                int32_t method) = 0;
    virtual void CancelDisplayLoads(LoaderInstance* loader) = 0;
    virtual Ptr<AS3Socket> CreateSocketTransport(AS3Object* owner) = 0;
    virtual void AddTimerRun(TimerInterval* run) = 0;
    virtual void Register(RegistrationList list, AS3Object* object) = 0;
    virtual void Unregister(RegistrationList list, AS3Object* object) = 0;
    virtual void CollectRegistered(RegistrationList list, Array<AS3Object*>* out) = 0;

protected:
    explicit MovieRootServices(RIr::MovieImpl* movie) : movie_(movie) {}

    RIr::MovieImpl* movie_;
    VM* vm_ = nullptr;
};

} // namespace AS3
} // namespace Rediduduv
