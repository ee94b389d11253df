// The thread's window message queue: SDL events translated into WindowMessages (keys with
// their characters, mouse, window changes), waits with a time-out, and the quit message.
// Main thread, except PostQuit, which any thread may call.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <utility>

#include "platform/window/WindowMessage.h"

namespace Rediduduv::Platform {

// What the application's message loop reads; tests give the loop their own source.
class MessageSource {
public:
    virtual ~MessageSource() = default;
    // Takes the next message; false when none waits. The Quit message comes only once the
    // queue is otherwise empty.
    virtual bool Peek(WindowMessage& message) = 0;
    // Sleeps until a message waits or timeoutMs have passed; true when a message waits.
    virtual bool Wait(uint32_t timeoutMs) = 0;
    // Asks the loop to end; any thread.
    virtual void PostQuit() = 0;
};

// Brings the window system's pending events into SDL's queue and tells whether a close or quit
// request waits there, taking nothing out and leaving the order as it is, or the window has been
// lost: long work on the main thread calls it to notice the close button. False while
// VideoSystem is not started.
bool WindowCloseRequestWaiting();

class WindowMessageQueue : public MessageSource {
public:
    // Reads SDL's events while VideoSystem is started; without it only PostQuit's message
    // arrives.
    WindowMessageQueue();
    ~WindowMessageQueue() override;

    bool Peek(WindowMessage& message) override;
    bool Wait(uint32_t timeoutMs) override;
    void PostQuit() override;

    // Number of mouse buttons held; the pointer is captured while it is not 0.
    int GetButtonsHeld() const { return buttonsHeld_; }

    // Called by the translation; appends one message.
    void Append(WindowMessage&& message) { pending_.push_back(std::move(message)); }
    void SetButtonsHeld(int count) { buttonsHeld_ = count; }

private:
    bool FillPending();
    void RegisterWakeEvent();

    std::deque<WindowMessage> pending_;
    std::atomic<bool> quitPosted_{false};
    std::atomic<uint32_t> wakeEventType_{0};
    int buttonsHeld_ = 0;
    bool lossTold_ = false; // the window's loss went out as a close
};

} // namespace Rediduduv::Platform
