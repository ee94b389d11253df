// SystemEventManager: delegate lists and their notifications.
#include "app/services/SystemEventManager.h"

#include <algorithm>

namespace Rediduduv {

// Keeps one list of unowned delegate pointers per kind of change; the add, remove and notify
// methods are thin wrappers that pick the list, and notifyAll does the calling for all three.
SystemEventManager& SystemEventManager::getInstance() {
    static SystemEventManager* instance = new SystemEventManager();
    return *instance;
}

template <int Kind>
void SystemEventManager::notifyAll(std::vector<StateChangedDelegate<Kind>*>& list, bool state) {
    // A delegate may add or remove entries while it is called, which would invalidate iterators
    // into the list itself.
    std::vector<StateChangedDelegate<Kind>*> copy = list;
    for (StateChangedDelegate<Kind>* delegate : copy) {
        // Only the address is compared, so a deleted delegate is not touched. With A and B listed,
        // if A removes B, the copy still holds B but the search fails and B is skipped.
        if (std::find(list.begin(), list.end(), delegate) != list.end())
            delegate->notify(state);
    }
}

SystemEventManager::RemoveFunction
SystemEventManager::addFullScreenStateChangedDelegate(FullScreenStateChangedDelegate* delegate) {
    if (delegate)
        fullScreen_.push_back(delegate);
    // For a null delegate nothing was appended, and calling the function erases nothing.
    return [this, delegate] { removeFullScreenStateChangedDelegate(delegate); };
}

SystemEventManager::RemoveFunction
SystemEventManager::addFocusStateChangedDelegate(FocusStateChangedDelegate* delegate) {
    if (delegate)
        focusDelegates_.push_back(delegate);
    return [this, delegate] { removeFocusStateChangedDelegate(delegate); };
}

SystemEventManager::RemoveFunction
SystemEventManager::addJoystickStateChangedDelegate(JoystickStateChangedDelegate* delegate) {
    if (delegate)
        joystick_.push_back(delegate);
    return [this, delegate] { removeJoystickStateChangedDelegate(delegate); };
}

void SystemEventManager::removeFullScreenStateChangedDelegate(FullScreenStateChangedDelegate* delegate) {
    std::erase(fullScreen_, delegate);
}

void SystemEventManager::removeFocusStateChangedDelegate(FocusStateChangedDelegate* delegate) {
    std::erase(focusDelegates_, delegate);
}

void SystemEventManager::removeJoystickStateChangedDelegate(JoystickStateChangedDelegate* delegate) {
    std::erase(joystick_, delegate);
}

void SystemEventManager::notifyFullScreenStateChanged(bool state) {
    notifyAll(fullScreen_, state);
}

void SystemEventManager::notifyFocusStateChanged(bool state) {
    notifyAll(focusDelegates_, state);
    // Written after the calls: during them hasFocus still gives the previous state, so delegates
    // should use their argument.
    focus_ = state;
}

void SystemEventManager::notifyJoystickStateChanged(bool state) {
    notifyAll(joystick_, state);
}

} // namespace Rediduduv
