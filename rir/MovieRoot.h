// MovieRoot: the script side of a playing movie as the movie sees it. The script support creates
// it together with its MovieImpl; it runs the movie's script, makes host values and starts loads.
#pragma once

#include <cstdint>

#include "kernel/RefCount.h"
#include "kernel/Stat.h"
#include "rir/Value.h"

namespace Rediduduv {
namespace RIr {

class ASString;
class AbcData;
class DisplayObjectBase;
class InteractiveObject;
class LoadQueueEntry;
class LoadStates;
class MovieDef;
class MovieImpl;

// The script root's memory context: kept alive across the movie's destruction so that the
// memory the script objects live in outlives the movie.
class MemoryContext : public RefCountBase<MemoryContext, kStatMemoryGeneral> {
public:
    ~MemoryContext() override = default;
};

// Game thread only.
class MovieRoot : public RefCountBase<MovieRoot, kStatMemoryGeneral> {
public:
    enum GarbageKind : int32_t { kCollectYoung = 0, kCollectMiddle = 1, kCollectFull = 2 };
    enum SetVarType : int32_t { kSetVarNormal = 0, kSetVarSticky = 1, kSetVarPermanent = 2 };

    ~MovieRoot() override = default;

    // 1 for ActionScript 2 movies, 2 for ActionScript 3 movies.
    virtual uint8_t GetAVMVersion() const = 0;
    // Counted; null when the script side keeps none.
    virtual MemoryContext* GetMemoryContext() const = 0;
    // The bridge of managed host values (owned by the movie once attached).
    virtual Value::ObjectInterface* CreateObjectInterface() = 0;

    // Makes the stage and the root sprite and puts the sprite at level 0.
    virtual bool SetRootMovie(MovieDef* def) = 0;
    virtual void AdvanceFrame(bool frameStepped) = 0;
    virtual void BroadcastEnterFrame() = 0;
    virtual void FlushActions() = 0;
    virtual void ProcessLoadRequest(LoadQueueEntry* request, LoadStates* states) = 0;
    virtual void ShutdownMovieContent() = 0;
    virtual void UnloadRootMovie() = 0;
    virtual void ForceCollectGarbage(int32_t kind) = 0;
    virtual void SuspendGarbageCollection(bool suspend) = 0;
    virtual void ScheduleGarbageCollection(int32_t kind) = 0;
    // Two operations this system leaves without effect; the movie forwards to them.
    virtual void ForwardA(void* a, void* b) {
        (void)a;
        (void)b;
    }
    virtual void ForwardB(void* a, void* b) {
        (void)a;
        (void)b;
    }

    // Host values.
    virtual void CreateString(Value* out, const char* text) = 0;
    virtual void CreateStringW(Value* out, const char16_t* text) = 0;
    virtual void CreateObject(Value* out, const char* className, const Value* args, uint32_t argCount) = 0;
    virtual void CreateArray(Value* out) = 0;
    virtual void CreateFunction(Value* out, FunctionHandler* handler, void* userData) = 0;
    virtual bool SetVariable(const char* path, const Value& value, SetVarType mode) = 0;
    virtual bool Invoke(const char* path, Value* result, const Value* args, uint32_t argCount) = 0;
    virtual bool FindDisplayObjectByPath(Value* out, const char* path) = 0;

    // View and focus notices.
    virtual void OnViewportChanged() {}
    virtual void OnMovieFocus(bool gained) { (void)gained; }

    // Display-object services: the object a script path names (null when none), and the notice
    // that a named interactive child appeared in a container.
    virtual DisplayObjectBase* ResolvePath(const ASString& path, uint32_t flags) {
        (void)path;
        (void)flags;
        return nullptr;
    }
    virtual void OnNamedInteractiveChildAdded(InteractiveObject* child) { (void)child; }

    // Runs a DoABC block for the sprite whose frame holds it; false when it could not run (a
    // root without a script machine runs none).
    virtual bool ExecuteAbc(AbcData* data, DisplayObjectBase* sprite) {
        (void)data;
        (void)sprite;
        return false;
    }
};

} // namespace RIr
} // namespace Rediduduv
