// Objects that want a tick once per frame (the store manager, the room-service client) register
// here; the game application's advance calls update once per frame. Game thread only, no lock.
#pragma once

#include <cstddef>
#include <vector>

namespace Rediduduv {

class UpdatableManager {
public:
    class IUpdatable {
    public:
        virtual void update(float dt) = 0;
        virtual ~IUpdatable() = default;
    };

    UpdatableManager() = default;
    UpdatableManager(const UpdatableManager&) = delete;
    UpdatableManager& operator=(const UpdatableManager&) = delete;

    // The process-wide manager, created on first use and never destroyed.
    static UpdatableManager& getInstance();

    // Appends; the same object may be added more than once and is then called that often.
    void add(IUpdatable* updatable);
    // Removes every entry of the object.
    void remove(IUpdatable* updatable);
    // Calls every registered object with dt, in registration order. One removed during the walk
    // is not called afterwards; one added during it is first called in the next frame.
    void update(float dt);

    bool contains(const IUpdatable* updatable) const;
    size_t size() const { return updatables_.size(); }

private:
    std::vector<IUpdatable*> updatables_; // not owned
    std::vector<IUpdatable*> walk_;       // the copy update walks; kept for its capacity
    bool updating_ = false;
};

} // namespace Rediduduv
