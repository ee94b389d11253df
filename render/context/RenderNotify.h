// What the render side of a render context implements (the HAL embeds one): it is told when
// snapshots are taken, which entries changed or were destroyed, and it keeps the list of the
// contexts it displays. Render thread, except where a context shuts down on its own thread.
#pragma once

#include "kernel/ref/Ptr.h"

namespace Rediduduv {
namespace Render {

class Context;
class ThreadCommand;
class ThreadCommandQueue;
class TreeNode;
struct ChangePage;

namespace ContextImpl {

class RenderNotify {
public:
    // queue: the render thread's command queue, through which contexts that shut down with wait
    // ask the render thread to release them; may be null.
    explicit RenderNotify(ThreadCommandQueue* queue = nullptr);
    RenderNotify(const RenderNotify&) = delete;
    RenderNotify& operator=(const RenderNotify&) = delete;
    // Releases the display of every attached context.
    virtual ~RenderNotify();

    // Attaches the context on first use; taken says whether a snapshot was taken. Called under the
    // context's lock.
    virtual void CaptureTaken(Context* context, bool taken);
    // Unlinks the context and clears its notify. Called under the context's lock.
    virtual void DetachContext(Context* context);
    // Releases the display of every attached context that waits for its shutdown.
    virtual void ServicePendingShutdowns();
    virtual ThreadCommandQueue* GetCommandQueue() { return queue_; }
    // The records of one snapshot, in recording order; records with a null entry are to be
    // skipped. Called without the context's lock.
    virtual void ApplyTreeChanges(Context* context, const ChangePage* changes, bool force);
    virtual void EntryDestroyed(TreeNode* entry);
    virtual void ReleaseEntryRenderData(TreeNode* entry);

    // Releases the display of every attached context (also run by the destructor).
    void ReleaseContexts();
    bool HasContexts() const { return firstContext_ != nullptr; }
    // The command that runs ServicePendingShutdowns on the render thread; null when it could not
    // be made.
    ThreadCommand* GetServiceCommand() const;

private:
    friend class Render::Context;
    class ServiceCommand;

    Context* firstContext_ = nullptr;
    ThreadCommandQueue* queue_;
    Ptr<ServiceCommand> command_;
};

} // namespace ContextImpl

using ContextImpl::RenderNotify;

} // namespace Render
} // namespace Rediduduv
