// TextInputHost: the window layer's text input as text fields see it: an editable field that
// takes focus starts it and places the input method's window at its caret; losing focus stops it.
// The application installs one at start-up; without one the steps do nothing.
#pragma once

#include <cstdint>

namespace Rediduduv {

// Game thread.
class TextInputHost {
public:
    virtual ~TextInputHost() = default;
    virtual void StartTextInput() = 0;
    virtual void StopTextInput() = 0;
    // Window pixels.
    virtual void SetTextInputRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;

    // Start-up: the host (null removes it).
    static void Install(TextInputHost* host);
    static TextInputHost* Get();
};

} // namespace Rediduduv
