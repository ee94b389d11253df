// Display handles: creation on the advance thread, the render thread's catching up with the
// captured snapshots, and release when the root or the context goes.
#include "render/context/DisplayHandle.h"

#include "kernel/log/Log.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeRoot.h"

namespace Rediduduv {
namespace Render {

DisplayHandle::DisplayHandle(ContextLock* lock, TreeRoot* root) : lock_(lock), root_(root) {}

DisplayHandle* DisplayHandle::Create(TreeRoot* root) {
    if (!root)
        return nullptr;
    Context* context = root->GetContext();
    ContextLock* lock = context->GetLock();
    auto* handle = new DisplayHandle(lock, root);
    if (!handle) {
        Log::LogMessageById(&kLogTypeError, "Render::DisplayHandle: cannot allocate a display handle\n");
        return nullptr;
    }
    // Held from the shutdown check to the end of linking, so the context cannot clear itself in
    // between and leave the handle in a dead list.
    ScopedLock guard(lock->GetLock());
    if (!lock->GetContext()) {
        // The context has shut down: the handle shows nothing.
        handle->state_ = kReleased;
        // With no root and linked_ still false, the destructor has nothing to undo.
        handle->root_ = nullptr;
        return handle;
    }
    static_cast<TreeNode*>(root)->displayed_ = 1;
    handle->prev_ = context->lastHandle_;
    if (context->lastHandle_)
        context->lastHandle_->next_ = handle;
    else
        context->firstHandle_ = handle;
    context->lastHandle_ = handle;
    handle->linked_ = true;
    return handle;
}

// Leaves the list only if the context is alive and the handle was not released before. The guard
// ends with the body, before the lock_ member drops its reference.
DisplayHandle::~DisplayHandle() {
    ScopedLock guard(lock_->GetLock());
    Context* context = lock_->GetContext();
    if (context && root_)
        ReleaseFromContext(context);
}

void DisplayHandle::ReleaseFromContext(Context* context) {
    // Handles released before linking or already unlinked skip this; an end of the list moves the
    // context's first or last pointer instead of a neighbour's.
    if (linked_) {
        if (prev_)
            prev_->next_ = next_;
        else
            context->firstHandle_ = next_;
        if (next_)
            next_->prev_ = prev_;
        else
            context->lastHandle_ = prev_;
        next_ = prev_ = nullptr;
        linked_ = false;
    }
    state_ = kReleased;
    if (root_) {
        static_cast<TreeNode*>(root_)->displayed_ = 0;
        root_ = nullptr;
    }
}

// Each round takes one snapshot under the lock and applies it outside, then locks again and
// rechecks context and state, since either may have changed meanwhile.
bool DisplayHandle::NextCapture(RenderNotify* notify, uint64_t maxId) {
    ContextLock* lock = lock_;
    lock->Enter();
    for (;;) {
        Context* context = lock->GetContext();
        if (!context || state_ == kReleased) {
            lock->Leave();
            return false;
        }
        Snapshot* taken = nullptr;
        if (!context->NextCapture(&taken, notify, maxId)) {
            // Clearing the shared pointer makes later calls fail at the first check, for every
            // handle sharing this lock.
            lock->ClearContext();
            lock->Leave();
            return false;
        }
        // The first successful call makes the handle displayed even when no snapshot was waiting;
        // until then GetRoot returns null.
        if (state_ == kCreated)
            state_ = kDisplayed;
        // Copied while locked, because state_ may change as soon as the lock is left.
        bool displayed = state_ == kDisplayed;
        lock->Leave();
        if (!taken)
            return displayed;
        context->ApplyCapture(taken, notify);
        lock->Enter();
    }
}

TreeRoot* DisplayHandle::GetRoot() const {
    ScopedLock guard(lock_->GetLock());
    return state_ == kDisplayed ? root_ : nullptr;
}

DisplayHandle::State DisplayHandle::GetState() const {
    ScopedLock guard(lock_->GetLock());
    return state_;
}

} // namespace Render
} // namespace Rediduduv
