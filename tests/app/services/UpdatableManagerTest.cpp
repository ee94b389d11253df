// Per-frame updatables: order, duplicates, and changes to the list during the walk.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/services/UpdatableManager.h"

using namespace Rediduduv;

namespace {

// Each item appends its tag to a log shared with the others, so the log's text is the exact order
// of the calls. The hook runs last: an item is already logged when its hook changes the list.
struct UpdatableTestItem : UpdatableManager::IUpdatable {
    UpdatableTestItem(char tag, std::string* log) : tag(tag), log(log) {}
    void update(float dt) override {
        *log += tag;
        lastDt = dt;
        if (onUpdate)
            onUpdate();
    }
    char tag;
    std::string* log;
    float lastDt = 0;
    std::function<void()> onUpdate;
};

TEST(UpdatableManager, UpdatesInRegistrationOrderWithDuplicates) {
    UpdatableManager manager;
    std::string log;
    UpdatableTestItem a('a', &log), b('b', &log);
    manager.add(&a);
    manager.add(&b);
    manager.add(&a);
    manager.add(nullptr);
    manager.update(0.25f);
    // The item a holds two places in the list and is called at both, while the null entry adds no
    // call.
    EXPECT_EQ(log, "aba");
    EXPECT_EQ(a.lastDt, 0.25f);
    manager.remove(&a); // every entry
    EXPECT_FALSE(manager.contains(&a));
    log.clear();
    manager.update(0.0f);
    EXPECT_EQ(log, "b");
    EXPECT_EQ(&UpdatableManager::getInstance(), &UpdatableManager::getInstance());
}

TEST(UpdatableManager, ChangesDuringTheWalkTakeEffectSafely) {
    UpdatableManager manager;
    std::string log;
    UpdatableTestItem a('a', &log), c('c', &log), d('d', &log);
    // On the heap, so that a's hook can destroy it in the middle of the walk.
    auto* b = new UpdatableTestItem('b', &log);
    manager.add(&a);
    manager.add(b);
    manager.add(&c);
    a.onUpdate = [&] {
        manager.remove(b); // removed and destroyed before its turn
        delete b;
        b = nullptr;
        manager.add(&d); // first called next frame
    };
    c.onUpdate = [&] { manager.remove(&c); }; // removing itself
    manager.update(0.0f);
    EXPECT_EQ(log, "ac");
    // The hook has to go before the second walk, or it would add d once more.
    a.onUpdate = nullptr;
    log.clear();
    manager.update(0.0f);
    EXPECT_EQ(log, "ad");
}

} // namespace
