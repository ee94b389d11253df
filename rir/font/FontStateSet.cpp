// FontStateSet: the cached font states and their refresh from the movie's set.
#include "rir/font/FontStateSet.h"

#include "rir/state/StateSetImpl.h"

namespace Rediduduv {
namespace RIr {

// Answers four state types from held pointers and sends other types on to the movie's set. Refresh
// fetches the four, SetStates compares them with the held ones through Store, and a bit mask tells
// the caller what changed. An empty entry yields null without asking the movie's set, so the
// answers are as recent as the last SetStates or Refresh.
State* FontStateSet::GetState(int32_t type) const {
    const Ptr<State>* cached = nullptr;
    switch (type) {
    case kStateFontLib:
        cached = &fontLib_;
        break;
    case kStateFontMap:
        cached = &fontMap_;
        break;
    case kStateFontProvider:
        cached = &fontProvider_;
        break;
    case kStateTranslator:
        cached = &translator_;
        break;
    default:
        return movieStates_ ? movieStates_->GetState(type) : nullptr;
    }
    State* state = cached->Get();
    if (state)
        state->AddRef();
    return state;
}

bool FontStateSet::Store(Ptr<State>& held, State* state) {
    if (held.Get() == state)
        return false;
    held = state;
    return true;
}

// The bits combine: a new library and a new provider give 1 | 4 = 5. A null state clears its
// entry, which counts as a change if one was held.
uint32_t FontStateSet::SetStates(State* fontLib, State* fontMap, State* fontProvider, State* translator) {
    uint32_t changed = 0;
    if (Store(fontLib_, fontLib))
        changed |= kChangedFontLib;
    if (Store(fontMap_, fontMap))
        changed |= kChangedFontMap;
    if (Store(fontProvider_, fontProvider))
        changed |= kChangedFontProvider;
    if (Store(translator_, translator))
        changed |= kChangedTranslator;
    return changed;
}

uint32_t FontStateSet::Refresh() {
    static const int32_t kTypes[4] = {kStateFontLib, kStateFontMap, kStateFontProvider, kStateTranslator};
    State* states[4] = {};
    if (movieStates_)
        movieStates_->GetStates(states, kTypes, 4);
    uint32_t changed = SetStates(states[0], states[1], states[2], states[3]);
    // The cache took its own references in SetStates, so the ones GetStates handed over are
    // released here.
    for (State* state : states) {
        if (state)
            state->Release();
    }
    return changed;
}

} // namespace RIr
} // namespace Rediduduv
