// ScriptSupport: the state (type 40 for ActionScript 3, 39 for ActionScript 2) that makes the
// playing movies of its script language: their movie-view heap and the movie with its script root.
#pragma once

#include <cstdint>

#include "rir/MemoryParams.h"
#include "text/state/State.h"

namespace Rediduduv {

class Heap;

namespace RIr {

class LoadProcess;
class MovieImpl;
struct TagInfo;

// Any thread may hold it; movies are made on the game thread.
class ScriptSupport : public State {
public:
    explicit ScriptSupport(int32_t type) : State(type) {}
    ~ScriptSupport() override = default;

    // A child heap of the global heap for one movie (one reference for the caller), or null.
    virtual Heap* CreateMovieViewHeap(const char* name, const MemoryParams& params, bool debugHeap) = 0;
    // A movie made in heap with its script root attached (one reference for the caller), or null.
    // The movie keeps heap alive until it is destroyed.
    virtual MovieImpl* CreateMovie(Heap* heap, const MemoryParams& params, void* renderThreadObject) = 0;
    // 1 for ActionScript 2, 2 for ActionScript 3.
    virtual uint8_t GetScriptVersion() const = 0;
    // Loads a DoAction (initAction false) or DoInitAction tag of a script-2 movie; false when
    // this support has no action-tag operation (the loader then skips the tag with its message).
    virtual bool LoadActionTag(LoadProcess* process, const TagInfo* info, bool initAction) {
        (void)process;
        (void)info;
        (void)initAction;
        return false;
    }
};

} // namespace RIr
} // namespace Rediduduv
