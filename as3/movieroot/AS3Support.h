// AS3Support: the state (type 40) through which the player plays script-3 movies. Installing one
// puts the DoABC and SymbolClass loaders into the process-wide tag-loader table; each movie it
// makes gets a memory context (heap, string pool, collector) and a script root that runs the
// movie's byte code and makes its display objects with their script glue.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "kernel/ref/Ptr.h"
#include "rir/script/ScriptSupport.h"

namespace Rediduduv {
namespace AS3 {

class AS3MemoryContext;
class IMEManagerAS3;

// Any thread may hold it; its movies are made and played on the game thread.
class AS3Support final : public RIr::ScriptSupport {
public:
    AS3Support();
    ~AS3Support() override = default;

    Heap* CreateMovieViewHeap(const char* name, const RIr::MemoryParams& params, bool debugHeap) override;
    RIr::MovieImpl* CreateMovie(Heap* heap, const RIr::MemoryParams& params,
                                void* renderThreadObject) override;
    uint8_t GetScriptVersion() const override { return 2; }

    // A new IME manager for script-3 movies (one reference for the caller), not yet attached to
    // a movie; null when memory ran out.
    static Ptr<IMEManagerAS3> CreateIMEManager();

    // The context of a movie living in heap (one reference for the caller), or null.
    AS3MemoryContext* CreateMemoryContext(Heap* heap, const RIr::MemoryParams& params);

    // The millisecond clock that times the movies' double clicks: the host's monotonic clock
    // unless one is set (tests set a fake one before making movies). getTimer and the script
    // timers follow the movie's own clocks instead.
    using InputClock = std::function<uint64_t()>;
    void SetInputClock(InputClock clock) { inputClock_ = std::move(clock); }
    const InputClock& GetInputClock() const { return inputClock_; }
    static uint64_t HostMilliseconds();

private:
    InputClock inputClock_ = &AS3Support::HostMilliseconds;
};

} // namespace AS3
} // namespace Rediduduv
