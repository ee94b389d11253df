// FontStateSet: a movie's cache of its four font states (font library, font map, font provider,
// text translation) in front of the movie's own state set.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "rir/state/StateSet.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

class StateSetImpl;

// Game thread only (the movie's). The four cached states answer from the cache; every other
// type, and every SetState and GetStates, goes to the movie's own set.
class FontStateSet : public RefCountBaseNTS<FontStateSet, kStatMemoryGeneral>, public StateSet {
public:
    // Bits of the change mask SetStates and Refresh answer.
    enum : uint32_t {
        kChangedFontLib = 1,
        kChangedFontMap = 2,
        kChangedFontProvider = 4,
        kChangedTranslator = 8
    };

    // movieStates is not counted: the movie owns both sets.
    explicit FontStateSet(StateSetImpl* movieStates) : movieStates_(movieStates) {}
    ~FontStateSet() override = default;
    FontStateSet(const FontStateSet&) = delete;
    FontStateSet& operator=(const FontStateSet&) = delete;

    StateSetImpl* GetImpl() const override { return movieStates_; }
    State* GetState(int32_t type) const override;

    // Stores each state that differs from the cached one and answers which ones changed.
    uint32_t SetStates(State* fontLib, State* fontMap, State* fontProvider, State* translator);
    // Fetches the four states from the movie's set (and its delegates) and stores them.
    uint32_t Refresh();

private:
    static bool Store(Ptr<State>& held, State* state);

    Ptr<State> fontLib_;      // type 20
    Ptr<State> fontMap_;      // type 23
    Ptr<State> fontProvider_; // type 22
    Ptr<State> translator_;   // type 1
    StateSetImpl* movieStates_;
};

} // namespace RIr
} // namespace Rediduduv
