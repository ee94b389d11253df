// UpdatableManager: the per-frame walk over a copy of the registered objects.
#include "app/services/UpdatableManager.h"

#include <algorithm>

namespace Rediduduv {

UpdatableManager& UpdatableManager::getInstance() {
    static UpdatableManager* instance = new UpdatableManager();
    return *instance;
}

void UpdatableManager::add(IUpdatable* updatable) {
    if (updatable)
        updatables_.push_back(updatable);
}

void UpdatableManager::remove(IUpdatable* updatable) {
    std::erase(updatables_, updatable);
}

bool UpdatableManager::contains(const IUpdatable* updatable) const {
    return std::find(updatables_.begin(), updatables_.end(), updatable) != updatables_.end();
}

void UpdatableManager::update(float dt) {
    // An update that reaches update again (it should not) walks its own copy.
    std::vector<IUpdatable*> own;
    std::vector<IUpdatable*>& walk = updating_ ? own : walk_;
    bool outer = !updating_;
    updating_ = true;
    walk.assign(updatables_.begin(), updatables_.end());
    for (IUpdatable* updatable : walk) {
        // Only objects still registered: one removed by an earlier update may be gone.
        if (contains(updatable))
            updatable->update(dt);
    }
    walk.clear();
    if (outer)
        updating_ = false;
}

} // namespace Rediduduv
