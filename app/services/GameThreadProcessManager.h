// Work for the game thread: any thread posts a function, with the object it is meant for as its
// owner; the game application's advance runs everything posted so far once per frame. An owner
// that dies removes its pending work, also work the running drain has taken but not yet run.
// Any thread posts, cancels and removes; runAll runs on the game thread. The mutex guards the
// pending and running lists only; the functions run with it released.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Rediduduv {

class GameThreadProcessManager {
public:
    using Function = std::function<void()>;

    GameThreadProcessManager() = default;
    virtual ~GameThreadProcessManager() = default;
    GameThreadProcessManager(const GameThreadProcessManager&) = delete;
    GameThreadProcessManager& operator=(const GameThreadProcessManager&) = delete;

    // The process-wide manager, created on first use and never destroyed.
    static GameThreadProcessManager& getInstance();

    // Queues function for the next runAll. owner (may be null) is compared by address only.
    // Returns a function that cancels this entry if it has not run yet; it must not be called
    // after the manager is gone (the process-wide one never goes). An empty function is refused
    // (logged) and the returned function does nothing.
    Function post(const void* owner, Function function);
    // Runs, in posting order, what was queued before the call; work posted meanwhile waits for
    // the next call. An exception from a function is logged and the others still run.
    void runAll();
    // Drops every entry of owner that has not run yet.
    void removeByOwner(const void* owner);

    size_t pendingCount() const;

private:
    struct Entry {
        int32_t id;
        const void* owner;
        Function function;
    };

    void cancel(int32_t id);

    static std::atomic<int32_t> nextId_;

    mutable std::mutex mutex_;
    std::vector<Entry> pending_;
    // The batch runAll is working through; entries cancelled meanwhile lose their function.
    std::vector<Entry> running_;
    bool draining_ = false;
};

} // namespace Rediduduv
