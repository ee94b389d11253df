// System state delegates: each kind reaches its own list in order, removal functions, the
// focus state, and delegates removed during a notification.
#include <gtest/gtest.h>

#include <string>

#include "app/services/SystemEventManager.h"

using namespace Rediduduv;

namespace {

TEST(SystemEventManager, EachChangeReachesItsOwnDelegatesInOrder) {
    SystemEventManager manager;
    std::string log;
    // Builds a callback that appends its tag and the state as a digit, so "F1" hearing true adds
    // "F11 ". All callbacks share one string, which also shows the order across delegates.
    auto record = [&log](const char* tag) {
        return [&log, tag](bool state) { log += std::string(tag) + (state ? "1 " : "0 "); };
    };
    SystemEventManager::FullScreenStateChangedLambdaDelegate full1(record("F1")), full2(record("F2"));
    SystemEventManager::FocusStateChangedLambdaDelegate focus(record("Fo"));
    SystemEventManager::JoystickStateChangedLambdaDelegate joystick(record("J"));
    // A delegate without a function may sit in a list; notifying it must do nothing rather than
    // call an empty std::function.
    SystemEventManager::JoystickStateChangedLambdaDelegate empty(nullptr);
    // Adding returns a function that removes the delegate again; it is kept here for the last part
    // of the test.
    auto removeFull1 = manager.addFullScreenStateChangedDelegate(&full1);
    manager.addFullScreenStateChangedDelegate(&full2);
    // A second entry for the same delegate is allowed, and it is called once per entry.
    manager.addFullScreenStateChangedDelegate(&full1);
    manager.addFocusStateChangedDelegate(&focus);
    manager.addJoystickStateChangedDelegate(&joystick);
    manager.addJoystickStateChangedDelegate(&empty);

    manager.notifyFullScreenStateChanged(true);
    EXPECT_EQ(log, "F11 F21 F11 ");
    log.clear();
    // Focus counts as absent until the first notification reports it.
    EXPECT_FALSE(manager.hasFocus());
    manager.notifyFocusStateChanged(true);
    EXPECT_TRUE(manager.hasFocus());
    manager.notifyJoystickStateChanged(false);
    EXPECT_EQ(log, "Fo1 J0 ");
    manager.notifyFocusStateChanged(false);
    EXPECT_FALSE(manager.hasFocus());

    log.clear();
    removeFull1(); // every entry of that delegate
    manager.notifyFullScreenStateChanged(false);
    EXPECT_EQ(log, "F20 ");
    EXPECT_EQ(&SystemEventManager::getInstance(), &SystemEventManager::getInstance());
}

TEST(SystemEventManager, DelegateRemovedDuringANotificationIsNotCalled) {
    SystemEventManager manager;
    std::string log;
    // Declared before first because that lambda captures it by reference; the object itself is
    // created afterwards.
    SystemEventManager::FocusStateChangedLambdaDelegate* second = nullptr;
    SystemEventManager::FocusStateChangedLambdaDelegate first([&](bool) {
        log += "first ";
        // Must come before the delete. The notification is already under way with second still to
        // come, so a removal that missed the running pass would lead to a call on a freed object.
        manager.removeFocusStateChangedDelegate(second);
        delete second;
        second = nullptr;
    });
    second = new SystemEventManager::FocusStateChangedLambdaDelegate([&](bool) { log += "second "; });
    manager.addFocusStateChangedDelegate(&first);
    manager.addFocusStateChangedDelegate(second);
    manager.notifyFocusStateChanged(true);
    EXPECT_EQ(log, "first ");
    // The new state is kept even though the list changed while the delegates were being told.
    EXPECT_TRUE(manager.hasFocus());
}

} // namespace
