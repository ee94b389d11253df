// FontLibBindingState: the state (type 21) that names the font library file; an import of a
// file of that name is bound as the font library.
#pragma once

#include "kernel/string/String.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

// Immutable after construction; any thread.
class FontLibBindingState : public State {
public:
    static constexpr int32_t kStateType = kStateFontBinding;

    explicit FontLibBindingState(const char* fontLibName) : State(kStateFontBinding), fontLibName_(fontLibName) {}

    const String& GetFontLibName() const { return fontLibName_; }

private:
    const String fontLibName_;
};

} // namespace RIr
} // namespace Rediduduv
