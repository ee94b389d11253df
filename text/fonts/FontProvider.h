// FontProvider: the host state (type 22) that makes fonts from system fonts by name and style;
// the font search asks it after the movie's own fonts and the font library.
#pragma once

#include <cstdint>

#include "kernel/container/HashSet.h"
#include "kernel/string/String.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

class Font;

// Any thread may ask; implementations guard themselves.
class FontProvider : public State {
public:
    static constexpr int32_t kStateType = kStateFontProvider;

    FontProvider() : State(kStateFontProvider) {}

    // A new font (one reference) for name with the request's style bits (Italic 0x1, Bold
    // 0x2), or null.
    virtual Font* CreateFont(const char* name, uint32_t styleFlags) = 0;
    // Adds the name of every font it offers (a provider that cannot list them adds none).
    virtual void LoadFontNames(HashSet<String>* out) { (void)out; }
};

} // namespace RIr
} // namespace Rediduduv
