// FontPackParams: the state that asks binding to pre-render the glyphs of a movie's outline
// fonts into textures, with the nominal glyph size, the padding and the texture limits.
#pragma once

#include <cstdint>

#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

// Immutable once installed in a state bag; read by the binding threads.
class FontPackParams : public State {
public:
    static constexpr int32_t kStateType = 19;

    FontPackParams() : State(kStateType) {}

    int32_t nominalSize = 48;
    int32_t padPixels = 3;
    int32_t textureWidth = 1024;
    int32_t textureHeight = 1024;
    bool separateTextures = false;
    int32_t glyphCountLimit = 0; // fonts with more glyphs are left to the glyph cache; 0 = none
};

} // namespace RIr
} // namespace Rediduduv
