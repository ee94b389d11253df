// The render thread's handle on a tree root: it brings the root's context up to the newest
// captured snapshot and tells whether the root is still displayed. Counted; it may outlive its
// context, whose lock it shares. State and root change under that lock.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "render/context/ContextLock.h"
#include "render/context/RenderNotify.h"

namespace Rediduduv {
namespace Render {

class Context;
class TreeNode;
class TreeRoot;

class DisplayHandle : public RefCountBase<DisplayHandle, 69> {
public:
    enum State : int32_t { kCreated = 0, kDisplayed = 1, kReleased = 2 };

    // Advance thread: a handle with one reference for the caller; null for a null root or when
    // memory runs out. The root is marked displayed.
    static DisplayHandle* Create(TreeRoot* root);
    ~DisplayHandle() override;

    // Render thread: takes and applies every captured snapshot up to maxId (0: any), in order;
    // true while the root is displayed. False once the context has shut down or the root is gone.
    bool NextCapture(RenderNotify* notify, uint64_t maxId = 0);
    // The root while displayed, else null.
    TreeRoot* GetRoot() const;
    State GetState() const;

private:
    friend class Context;

    DisplayHandle(ContextLock* lock, TreeRoot* root);
    // Under the lock: leaves the context's list, state 2, root dropped.
    void ReleaseFromContext(Context* context);

    DisplayHandle* next_ = nullptr; // in the context's handle list
    DisplayHandle* prev_ = nullptr;
    bool linked_ = false;
    Ptr<ContextLock> lock_;
    State state_ = kCreated;
    TreeRoot* root_;
};

} // namespace Render
} // namespace Rediduduv
