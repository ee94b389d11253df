// ShellTextInput: the text fields' text input host over the window layer's text input calls.
#pragma once

#include "rir/text/TextInputHost.h"

namespace Rediduduv {

// Game thread, like the fields that call it.
class ShellTextInput : public TextInputHost {
public:
    void StartTextInput() override;
    void StopTextInput() override;
    void SetTextInputRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
};

} // namespace Rediduduv
