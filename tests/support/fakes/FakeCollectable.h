// Collectable test objects standing in for script objects: each holds counted references to
// children, records its destruction by id, and can run a hook inside its children visit.
// Also a counted name key for member tables.
#pragma once

#include <functional>
#include <vector>

#include "kernel/ref/Collectable.h"
#include "kernel/ref/CycleCollector.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace Test {

class FakeCollectable : public Collectable {
public:
    RD_HEAP_NEW_DELETE(0)

    // Starts with the creator's reference; destruction appends id to *destroyed.
    FakeCollectable(CycleCollector* collector, int id, std::vector<int>* destroyed)
        : Collectable(collector), id_(id), destroyed_(destroyed) {}
    ~FakeCollectable() override {
        if (destroyed_)
            destroyed_->push_back(id_);
    }

    // Takes a counted reference to child.
    void Link(FakeCollectable* child) {
        AddRefCollectable(child);
        children_.push_back(child);
    }
    // Drops the reference to one child (the first occurrence).
    void Unlink(FakeCollectable* child) {
        for (size_t i = 0; i < children_.size(); ++i) {
            if (children_[i] == child) {
                children_.erase(children_.begin() + long(i));
                ReleaseCollectable(child);
                return;
            }
        }
    }

    void VisitChildren(CycleCollector* collector, CollectableVisit mode) override {
        if (onVisit)
            onVisit(mode);
        if (mode == kCollectableDrop) {
            std::vector<FakeCollectable*> children;
            children.swap(children_);
            for (FakeCollectable* child : children)
                ReleaseCollectable(child);
            return;
        }
        for (FakeCollectable* child : children_)
            collector->VisitChild(child, mode);
    }

    int GetId() const { return id_; }
    size_t GetChildCount() const { return children_.size(); }

    // Runs at the start of every children visit (cleared by the test when done).
    std::function<void(CollectableVisit)> onVisit;

private:
    int id_;
    std::vector<int>* destroyed_;
    std::vector<FakeCollectable*> children_;
};

// A counted, interned-style name: counts only, owned by the test.
class FakeCountedName {
public:
    explicit FakeCountedName(uint32_t hash) : hash_(hash) {}
    void AddRef() { ++refCount_; }
    void Release() { --refCount_; }
    uint32_t GetHash() const { return hash_; }
    int GetRefCount() const { return refCount_; }

private:
    uint32_t hash_;
    int refCount_ = 0;
};

} // namespace Test
} // namespace Rediduduv
