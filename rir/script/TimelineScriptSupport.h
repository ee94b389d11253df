// TimelineScriptSupport: the script support of a player without a script engine. Its movies play
// their timelines (sprites and shapes placed, moved and removed frame by frame) and run no script;
// host values and script calls answer nothing.
#pragma once

#include <cstdint>

#include "rir/script/ScriptSupport.h"

namespace Rediduduv {
namespace RIr {

// Any thread may hold it; its movies are made and played on the game thread.
class TimelineScriptSupport : public ScriptSupport {
public:
    // Installed as the given type (40 stands in for ActionScript 3 until its support exists).
    explicit TimelineScriptSupport(int32_t type = kStateAS3Support) : ScriptSupport(type) {}
    ~TimelineScriptSupport() override = default;

    Heap* CreateMovieViewHeap(const char* name, const MemoryParams& params, bool debugHeap) override;
    MovieImpl* CreateMovie(Heap* heap, const MemoryParams& params, void* renderThreadObject) override;
    // The movies behave as ActionScript 3 movies whose script never runs.
    uint8_t GetScriptVersion() const override { return 2; }
};

} // namespace RIr
} // namespace Rediduduv
