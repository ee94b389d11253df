// AsyncEventManager: listener registration, posting and the per-frame dispatch.
#include "app/services/AsyncEventManager.h"

#include <algorithm>

namespace Rediduduv {

// Collects events from any thread under a mutex and hands them out later in one batch. dispatch
// swaps the pending list into a local one, then walks it against a copy of the listeners, matching
// type and name and checking by id that each match is still registered. The listener list has no
// lock, so adding, removing and dispatching belong to one thread.
int32_t AsyncEventManager::nextListenerId_ = 0;

AsyncEventManager& AsyncEventManager::getInstance() {
    static AsyncEventManager* instance = new AsyncEventManager();
    return *instance;
}

void AsyncEventManager::addListener(int32_t type, const std::string& name,
                                    AsyncEventManagerListener* listener) {
    // A null listener is ignored, so dispatch can call through the pointer unchecked.
    if (listener)
        listeners_.push_back({nextListenerId_++, type, name, listener});
}

void AsyncEventManager::removeListener(int32_t type, const std::string& name) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [&](const Listener& entry) { return entry.type == type && entry.name == name; });
    if (it != listeners_.end())
        listeners_.erase(it);
}

void AsyncEventManager::post(int32_t type, std::string name, std::string payload) {
    std::lock_guard<std::mutex> hold(mutex_);
    pending_.push_back({type, std::move(name), std::move(payload)});
}

size_t AsyncEventManager::pendingCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return pending_.size();
}

// Compares ids, not addresses: a listener removed and registered again gets a new id, so the old
// entry in dispatch's copy no longer counts.
bool AsyncEventManager::isListening(int32_t id) const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [id](const Listener& entry) { return entry.id == id; });
}

void AsyncEventManager::dispatch() {
    std::vector<Event> events;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (pending_.empty())
            return;
        // Taking the whole batch lets handlers run unlocked; one that posts would otherwise lock a
        // mutex its own thread already holds.
        events.swap(pending_);
    }
    // Handlers may add or remove listeners, which would invalidate a walk over the member list.
    // One added by a handler gets no event of this batch.
    std::vector<Listener> listeners = listeners_;
    for (const Event& event : events) {
        for (const Listener& entry : listeners) {
            if (entry.type != event.type || entry.name != event.name)
                continue;
            // A handler may have removed (and destroyed) a listener of the copy.
            if (isListening(entry.id))
                entry.listener->handleEvent(event.name, event.payload);
        }
    }
}

} // namespace Rediduduv
