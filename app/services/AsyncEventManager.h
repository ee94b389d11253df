// Events from worker threads for listeners on the game thread: any thread posts {type, name,
// payload}; once per frame the game application's advance hands each event to every listener
// registered with the same type and name. post takes the mutex, which guards the pending events
// only; listeners are added, removed and called on the game thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Rediduduv {

class AsyncEventManagerListener {
public:
    virtual void handleEvent(const std::string& name, const std::string& payload) = 0;
    virtual ~AsyncEventManagerListener() = default;
};

class AsyncEventManager {
public:
    AsyncEventManager() = default;
    AsyncEventManager(const AsyncEventManager&) = delete;
    AsyncEventManager& operator=(const AsyncEventManager&) = delete;

    // The process-wide manager, created on first use and never destroyed.
    static AsyncEventManager& getInstance();

    // Game thread. The same type and name may have several listeners; all are called.
    void addListener(int32_t type, const std::string& name, AsyncEventManagerListener* listener);
    // Game thread. Removes the earliest listener registered with this type and name.
    void removeListener(int32_t type, const std::string& name);
    // Any thread.
    void post(int32_t type, std::string name, std::string payload);
    // Game thread: delivers the events posted before the call, in posting order, each to its
    // listeners in registration order (names compared byte for byte). Events nobody listens to
    // are dropped; a listener removed by an earlier handler is not called; events posted by a
    // handler wait for the next call.
    void dispatch();

    size_t listenerCount() const { return listeners_.size(); }
    size_t pendingCount() const;

private:
    struct Listener {
        int32_t id;
        int32_t type;
        std::string name;
        AsyncEventManagerListener* listener; // not owned
    };
    struct Event {
        int32_t type;
        std::string name;
        std::string payload;
    };

    bool isListening(int32_t id) const;

    static int32_t nextListenerId_;

    std::vector<Listener> listeners_;
    mutable std::mutex mutex_; // guards pending_
    std::vector<Event> pending_;
};

} // namespace Rediduduv
