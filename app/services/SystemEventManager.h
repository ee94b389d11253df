// Delegates that want to hear of full-screen, focus and joystick changes: the application
// reports full-screen and focus changes, the gamepad bridge joystick changes, and every
// delegate of that kind is called. Also keeps whether the window has focus. Game thread only.
#pragma once

#include <functional>
#include <vector>

namespace Rediduduv {

class SystemEventManager {
public:
    // One interface and one function-object form per kind of change; Kind keeps them apart.
    template <int Kind> class StateChangedDelegate {
    public:
        virtual void notify(bool state) = 0;
        virtual ~StateChangedDelegate() = default;
    };

    template <int Kind> class StateChangedLambdaDelegate : public StateChangedDelegate<Kind> {
    public:
        explicit StateChangedLambdaDelegate(std::function<void(bool)> function)
            : function_(std::move(function)) {}
        // An empty function is not called.
        void notify(bool state) override {
            if (function_)
                function_(state);
        }

    private:
        std::function<void(bool)> function_;
    };

    using FullScreenStateChangedDelegate = StateChangedDelegate<0>;
    using FocusStateChangedDelegate = StateChangedDelegate<1>;
    using JoystickStateChangedDelegate = StateChangedDelegate<2>;
    using FullScreenStateChangedLambdaDelegate = StateChangedLambdaDelegate<0>;
    using FocusStateChangedLambdaDelegate = StateChangedLambdaDelegate<1>;
    using JoystickStateChangedLambdaDelegate = StateChangedLambdaDelegate<2>;

    // Removes every entry of the delegate it was made for; the manager must outlive it (the
    // process-wide one never goes).
    using RemoveFunction = std::function<void()>;

    SystemEventManager() = default;
    SystemEventManager(const SystemEventManager&) = delete;
    SystemEventManager& operator=(const SystemEventManager&) = delete;

    // The process-wide manager, created on first use and never destroyed.
    static SystemEventManager& getInstance();

    // Append the delegate (not owned) to its list.
    RemoveFunction addFullScreenStateChangedDelegate(FullScreenStateChangedDelegate* delegate);
    RemoveFunction addFocusStateChangedDelegate(FocusStateChangedDelegate* delegate);
    RemoveFunction addJoystickStateChangedDelegate(JoystickStateChangedDelegate* delegate);
    void removeFullScreenStateChangedDelegate(FullScreenStateChangedDelegate* delegate);
    void removeFocusStateChangedDelegate(FocusStateChangedDelegate* delegate);
    void removeJoystickStateChangedDelegate(JoystickStateChangedDelegate* delegate);

    // Call every delegate of the list in registration order, over a copy of the list; one
    // removed by an earlier delegate is not called. The focus one then keeps the state.
    void notifyFullScreenStateChanged(bool state);
    void notifyFocusStateChanged(bool state);
    void notifyJoystickStateChanged(bool state);

    // False at creation; the application sets it once its window exists.
    bool hasFocus() const { return focus_; }
    void setFocus(bool focus) { focus_ = focus; }

private:
    template <int Kind> static void notifyAll(std::vector<StateChangedDelegate<Kind>*>& list, bool state);

    std::vector<FullScreenStateChangedDelegate*> fullScreen_;
    std::vector<FocusStateChangedDelegate*> focusDelegates_;
    std::vector<JoystickStateChangedDelegate*> joystick_;
    bool focus_ = false;
};

} // namespace Rediduduv
