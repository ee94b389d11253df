// One top-level window over SDL: creation with a client rectangle and a style, windowed or
// full screen (borderless, the size of its monitor), title, position and size, focus.
// Main thread only; other threads may read the handle.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace Rediduduv::Platform {

struct WindowRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class NativeWindow {
public:
    enum : uint32_t {
        kStyleFullScreen = 0x1,  // borderless, covering its monitor
        kStyleResizable = 0x2,   // windowed with a sizing frame and maximise box
        kStyleAcceptFiles = 0x4, // files dropped on it arrive as messages
    };

    NativeWindow() = default;
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // The client area gets the given rectangle (screen pixels). The window starts hidden.
    // Needs VideoSystem started; false (VideoSystem::LastError says why) on failure.
    bool Create(const char* title, const WindowRect& client, uint32_t style);
    void Destroy();

    bool IsCreated() const { return window_ != nullptr; }
    SDL_Window* GetSdlWindow() const { return window_; }
    // Messages of this window carry this id.
    uint32_t GetId() const { return id_; }
    uint32_t GetStyle() const { return style_; }

    void SetTitle(const char* title);
    void Show();
    // Brings the window to the front and gives it the keyboard focus.
    void Activate();

    // Changes the style; a full-screen switch resizes the window to its monitor and back.
    bool SetStyle(uint32_t style);
    void SetClientRect(const WindowRect& client);
    // The client area's position on the screen and its size; all zero without a window.
    WindowRect GetClientRect() const;
    // The frame's thickness: client origin minus window origin.
    void GetFrameOffset(int32_t* left, int32_t* top) const;
    // 0 for no minimum.
    void SetMinimumSize(int32_t width, int32_t height);

    // The size of the monitor the window is on (the first monitor without a window).
    static bool GetScreenSize(const NativeWindow* window, int32_t* width, int32_t* height);

private:
    SDL_Window* window_ = nullptr;
    uint32_t id_ = 0;
    uint32_t style_ = 0;
};

} // namespace Rediduduv::Platform
