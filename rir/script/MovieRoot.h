// MovieRoot: the script side of a playing movie as the movie sees it. The script support creates
// it together with its MovieImpl; it runs the movie's script, makes host values and starts loads.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "rir/script/Value.h"

namespace Rediduduv {
namespace RIr {

class ASString;
class ASStringPool;
class AbcData;
class DisplayObjectBase;
class InteractiveObject;
class LoadQueueEntry;
class LoadStates;
class MovieDef;
class MovieImpl;
class Sprite;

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
    // The host's element arrays of the array variable operations.
    enum ArrayElementKind : int32_t {
        kArrayInt = 0,     // int32_t
        kArrayDouble = 1,  // double
        kArrayFloat = 2,   // float
        kArrayString = 3,  // const char*
        kArrayStringW = 4, // const char16_t*
        kArrayValue = 5,   // Value
    };

    ~MovieRoot() override = default;

    // 1 for ActionScript 2 movies, 2 for ActionScript 3 movies.
    virtual uint8_t GetAVMVersion() const = 0;
    // Counted; null when the script side keeps none.
    virtual MemoryContext* GetMemoryContext() const = 0;
    // The bridge of managed host values (owned by the movie once attached).
    virtual Value::ObjectInterface* CreateObjectInterface() = 0;

    // Makes the root movie's level 0 (a script-3 movie's stage, which holds the root sprite).
    virtual bool SetRootMovie(MovieDef* def) = 0;
    // The sprite playing the root movie's timeline when level 0 is not that sprite; null for none.
    virtual Sprite* GetRootSprite() const { return nullptr; }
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
    // Variables by path, their array forms and calls with a format; a root without script
    // answers false, 0 or null.
    virtual bool GetVariable(Value* out, const char* path) {
        (void)out;
        (void)path;
        return false;
    }
    virtual bool SetVariableArray(ArrayElementKind kind, const char* path, uint32_t first,
                                  const void* elements, uint32_t count, SetVarType mode) {
        (void)kind, (void)path, (void)first, (void)elements, (void)count, (void)mode;
        return false;
    }
    virtual bool SetVariableArraySize(const char* path, uint32_t size, SetVarType mode) {
        (void)path, (void)size, (void)mode;
        return false;
    }
    virtual uint32_t GetVariableArraySize(const char* path) {
        (void)path;
        return 0;
    }
    virtual bool GetVariableArray(ArrayElementKind kind, const char* path, uint32_t first, void* elements,
                                  uint32_t count) {
        (void)kind, (void)path, (void)first, (void)elements, (void)count;
        return false;
    }
    virtual bool IsAvailable(const char* path) {
        (void)path;
        return false;
    }
    // The arguments as ParseArguments reads them (%b %d %f %hf %s %ls %n %u).
    bool InvokeFormat(const char* path, Value* result, const char* format, ...);
    virtual bool InvokeArgs(const char* path, Value* result, const char* format, va_list args) {
        (void)path, (void)result, (void)format, (void)args;
        return false;
    }
    // The movie's string pool, and its text allocator once the text engine exists.
    virtual ASStringPool* GetStringPool() { return nullptr; }
    virtual void* GetTextAllocator() { return nullptr; }
    // The movie's cursor changes: the script may take it, else the host hears of it.
    virtual void OnMouseCursorChange(uint32_t mouseIndex, int32_t cursor) {
        (void)mouseIndex;
        (void)cursor;
    }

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
