// AS2Support: the state (type 39) that plays movies whose script version is 1. Each movie it
// makes lives in its own heap with an AS2::MovieRoot. It has no action-tag operations (there is
// no script-2 interpreter here), so action tags keep their "not installed" path. The host and
// the conformance player never install it; tests do.
#pragma once

#include <cstdint>

#include "rir/script/ScriptSupport.h"

namespace Rediduduv {
namespace RIr {
class DisplayObjContainer;
class DisplayObjectBase;
class InteractiveObjectMovie;
struct CharacterCreateInfo;
} // namespace RIr

namespace AS2 {

// Any thread may hold it; its movies are made and played on the game thread.
class AS2Support final : public RIr::ScriptSupport {
public:
    AS2Support();
    ~AS2Support() override = default;

    Heap* CreateMovieViewHeap(const char* name, const RIr::MemoryParams& params, bool debugHeap) override;
    RIr::MovieImpl* CreateMovie(Heap* heap, const RIr::MemoryParams& params,
                                void* renderThreadObject) override;
    uint8_t GetScriptVersion() const override { return 1; }

    // The display-object factory of the movie's script-2 root (kind 3 makes a sprite); one
    // reference for the caller, null when the movie has no such root or the kind no class.
    static RIr::DisplayObjectBase* CreateCharacter(RIr::InteractiveObjectMovie* movie,
                                                   const RIr::CharacterCreateInfo& info,
                                                   RIr::DisplayObjContainer* parent, int32_t* id,
                                                   int32_t kind);
};

} // namespace AS2
} // namespace Rediduduv
