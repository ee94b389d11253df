// A render notify that records what render contexts tell their render side, standing in for the
// HAL in render-context tests. It may give changed entries a fake render object, so that releases
// of render data can be observed. Safe to read from the test thread while a render thread runs.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "render/context/RenderContext.h"
#include "render/context/RenderNotify.h"
#include "render/context/Snapshot.h"
#include "render/context/tree/TreeNode.h"

namespace Rediduduv {
namespace Test {

class RecordingRenderNotifier : public Render::RenderNotify {
public:
    struct Change {
        Render::TreeNode* entry; // null when the entry was destroyed before capture
        uint64_t snapshotId;
        uint32_t bits;
    };
    struct Applied {
        Render::Context* context;
        uint64_t snapshotId;
        bool force;
        size_t changeCount;
    };

    explicit RecordingRenderNotifier(Render::ThreadCommandQueue* queue = nullptr,
                                     bool giveRenderObjects = false)
        : RenderNotify(queue), giveRenderObjects_(giveRenderObjects) {}
    // Released here so that the releases reach the recording overrides.
    ~RecordingRenderNotifier() override { ReleaseContexts(); }

    // A distinct non-null render object for tests that look at render objects.
    static Render::TreeCacheNode* FakeRenderObject() {
        static char object;
        return reinterpret_cast<Render::TreeCacheNode*>(&object);
    }

    void CaptureTaken(Render::Context* context, bool taken) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            captureTaken_.push_back(taken);
        }
        RenderNotify::CaptureTaken(context, taken);
    }

    void DetachContext(Render::Context* context) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++detachCount_;
        }
        RenderNotify::DetachContext(context);
    }

    void ApplyTreeChanges(Render::Context* context, const Render::ChangePage* pages, bool force) override {
        uint64_t id = context->GetDisplayedSnapshotId();
        size_t count = 0;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (const Render::ChangePage* page = pages; page; page = page->next) {
                for (uint32_t i = 0; i < page->count; ++i) {
                    const Render::ChangeRecord& record = page->records[i];
                    changes_.push_back({record.entry, record.snapshot->GetId(), record.bits});
                    if (giveRenderObjects_ && record.entry && !record.entry->GetRenderObject())
                        record.entry->SetRenderObject(FakeRenderObject());
                    ++count;
                }
            }
            applied_.push_back({context, id, force, count});
        }
        if (onApply)
            onApply(context, pages);
    }

    void EntryDestroyed(Render::TreeNode* entry) override {
        std::lock_guard<std::mutex> guard(mutex_);
        destroyed_.push_back(entry);
        entry->SetRenderObject(nullptr);
    }

    void ReleaseEntryRenderData(Render::TreeNode* entry) override {
        std::lock_guard<std::mutex> guard(mutex_);
        released_.push_back(entry);
        entry->SetRenderObject(nullptr);
    }

    std::vector<bool> CaptureTakenCalls() const { return Copy(captureTaken_); }
    std::vector<Change> Changes() const { return Copy(changes_); }
    std::vector<Applied> AppliedSnapshots() const { return Copy(applied_); }
    std::vector<Render::TreeNode*> Destroyed() const { return Copy(destroyed_); }
    std::vector<Render::TreeNode*> Released() const { return Copy(released_); }
    int DetachCount() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return detachCount_;
    }
    // The bits recorded for an entry in one snapshot (0 when it has no record there).
    uint32_t BitsOf(const Render::TreeNode* entry, uint64_t snapshotId) const {
        std::lock_guard<std::mutex> guard(mutex_);
        uint32_t bits = 0;
        for (const Change& c : changes_) {
            if (c.entry == entry && c.snapshotId == snapshotId)
                bits |= c.bits;
        }
        return bits;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        captureTaken_.clear();
        changes_.clear();
        applied_.clear();
        destroyed_.clear();
        released_.clear();
        detachCount_ = 0;
    }

    // Runs on the render thread after each applied snapshot, without the notifier's lock.
    std::function<void(Render::Context*, const Render::ChangePage*)> onApply;

private:
    template <class T> std::vector<T> Copy(const std::vector<T>& v) const {
        std::lock_guard<std::mutex> guard(mutex_);
        return v;
    }

    bool giveRenderObjects_;
    mutable std::mutex mutex_;
    std::vector<bool> captureTaken_;
    std::vector<Change> changes_;
    std::vector<Applied> applied_;
    std::vector<Render::TreeNode*> destroyed_;
    std::vector<Render::TreeNode*> released_;
    int detachCount_ = 0;
};

} // namespace Test
} // namespace Rediduduv
