// GameThreadProcessManager: posting, cancelling and the per-frame drain.
#include "app/services/GameThreadProcessManager.h"

#include <exception>

#include "app/game/GameLog.h"

namespace Rediduduv {

// Queues functions under a mutex and runs them in batches with the mutex released. runAll swaps
// the pending list into the running list and takes one function at a time from it, so cancel and
// removeByOwner can still reach the entries not yet taken. Ids tie the function returned by post
// to its entry, and a flag keeps two drains from overlapping.
std::atomic<int32_t> GameThreadProcessManager::nextId_{0};

GameThreadProcessManager& GameThreadProcessManager::getInstance() {
    static GameThreadProcessManager* instance = new GameThreadProcessManager();
    return *instance;
}

GameThreadProcessManager::Function GameThreadProcessManager::post(const void* owner, Function function) {
    if (!function) {
        GameLog::warning("GameThreadProcessManager::post - empty function ignored\n");
        return [] {};
    }
    // Relaxed order is enough, as the id only has to be unique; the mutex orders the lists.
    int32_t id = nextId_.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        pending_.push_back({id, owner, std::move(function)});
    }
    // Captures the id, not the entry, so calling it after the work has run finds no match and does
    // nothing.
    return [this, id] { cancel(id); };
}

void GameThreadProcessManager::cancel(int32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->id == id) {
            pending_.erase(it);
            return;
        }
    }
    // Emptied, not erased: runAll walks this list by index, and an erase would shift a later entry
    // into a place already passed.
    for (Entry& entry : running_) {
        if (entry.id == id) {
            entry.function = nullptr;
            return;
        }
    }
}

void GameThreadProcessManager::removeByOwner(const void* owner) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::erase_if(pending_, [owner](const Entry& entry) { return entry.owner == owner; });
    // The owner may die from a function of the batch under way: its later entries must not run.
    for (Entry& entry : running_) {
        if (entry.owner == owner)
            entry.function = nullptr;
    }
}

size_t GameThreadProcessManager::pendingCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return pending_.size();
}

void GameThreadProcessManager::runAll() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // A posted function that calls runAll itself returns here; a second swap would disturb the
        // batch the outer call is still walking.
        if (draining_ || pending_.empty())
            return;
        draining_ = true;
        // running_ is empty here; the swap hands its capacity to the new pending list.
        running_.swap(pending_);
    }
    for (size_t i = 0;; ++i) {
        Function function;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (i >= running_.size()) {
                running_.clear();
                draining_ = false;
                return;
            }
            // Moved out under the lock, so the call below can itself post or cancel. A moved-from
            // std::function has an unspecified state, hence the explicit null.
            function = std::move(running_[i].function);
            running_[i].function = nullptr;
        }
        if (!function)
            continue;
        try {
            function();
        } catch (const std::exception& error) {
            GameLog::error("GameThreadProcessManager::runAll - posted work failed: %s\n", error.what());
        } catch (...) {
            GameLog::error("GameThreadProcessManager::runAll - posted work failed\n");
        }
        // function (and what it captured) is destroyed here, unlocked.
    }
}

} // namespace Rediduduv
