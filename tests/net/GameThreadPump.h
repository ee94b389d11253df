// Pumps the game thread's queues (asynchronous events, posted functions) in a bounded loop until
// a condition holds: what a frame of the game loop does, for the room client's tests.
#pragma once

#include "app/services/AsyncEventManager.h"
#include "app/services/GameThreadProcessManager.h"

#include <chrono>
#include <functional>
#include <thread>

namespace Rediduduv::Test {

inline bool PumpUntil(const std::function<bool()>& done, int maxRounds = 2000) {
    for (int i = 0; i < maxRounds; ++i) {
        GameThreadProcessManager::getInstance().runAll();
        AsyncEventManager::getInstance().dispatch();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // waits for the worker's next cycle
    }
    return done();
}

// A few rounds with nothing expected, to see that nothing more arrives.
inline void PumpRounds(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        GameThreadProcessManager::getInstance().runAll();
        AsyncEventManager::getInstance().dispatch();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace Rediduduv::Test
