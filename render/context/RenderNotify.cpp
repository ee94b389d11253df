// The base render notify: the list of attached contexts, their release, and the command that
// lets a context shutting down on another thread have the render thread release it.
#include "render/context/RenderNotify.h"

#include <thread>

#include "kernel/log/Log.h"
#include "render/context/RenderContext.h"
#include "render/context/ThreadCommandQueue.h"

namespace Rediduduv {
namespace Render {
namespace ContextImpl {

// Runs ServicePendingShutdowns on the render thread. The notify is destroyed on the render
// thread too, and unhooks itself first.
class RenderNotify::ServiceCommand : public ThreadCommand {
public:
    explicit ServiceCommand(RenderNotify* owner) : notify(owner) {}
    void Execute() override {
        if (notify)
            notify->ServicePendingShutdowns();
    }

    RenderNotify* notify;
};

RenderNotify::RenderNotify(ThreadCommandQueue* queue) : queue_(queue) {
    command_.Adopt(new ServiceCommand(this));
    if (!command_)
        Log::LogMessageById(&kLogTypeError, "RenderNotify: cannot allocate the shutdown service command\n");
}

RenderNotify::~RenderNotify() {
    ReleaseContexts();
    if (command_)
        command_->notify = nullptr;
}

ThreadCommand* RenderNotify::GetServiceCommand() const {
    return command_.Get();
}

void RenderNotify::ReleaseContexts() {
    while (Context* context = firstContext_) {
        Ptr<ContextLock> lock(context->GetLock());
        lock->Enter();
        if (std::this_thread::get_id() != context->ownerThread_)
            context->foreignThread_ = 1;
        context->ReleaseDisplay();
        // ReleaseDisplay detaches through the virtual operation; make sure the list moves on.
        if (firstContext_ == context)
            RenderNotify::DetachContext(context);
        lock->Leave();
    }
}

void RenderNotify::CaptureTaken(Context* context, bool) {
    if (context->notify_)
        return;
    context->notify_ = this;
    context->notifyPrev_ = nullptr;
    context->notifyNext_ = firstContext_;
    if (firstContext_)
        firstContext_->notifyPrev_ = context;
    firstContext_ = context;
}

void RenderNotify::DetachContext(Context* context) {
    if (context->notify_ != this)
        return;
    if (context->notifyPrev_)
        context->notifyPrev_->notifyNext_ = context->notifyNext_;
    else
        firstContext_ = context->notifyNext_;
    if (context->notifyNext_)
        context->notifyNext_->notifyPrev_ = context->notifyPrev_;
    context->notifyNext_ = context->notifyPrev_ = nullptr;
    context->notify_ = nullptr;
}

void RenderNotify::ServicePendingShutdowns() {
    for (Context* context = firstContext_; context;) {
        Context* next = context->notifyNext_;
        // The context may be destroyed as soon as its lock is left: keep the lock alive.
        Ptr<ContextLock> lock(context->GetLock());
        lock->Enter();
        if (context->shutdownWaiter_) {
            if (std::this_thread::get_id() != context->ownerThread_)
                context->foreignThread_ = 1;
            context->ReleaseDisplay();
        }
        lock->Leave();
        context = next;
    }
}

void RenderNotify::ApplyTreeChanges(Context*, const ChangePage*, bool) {}
void RenderNotify::EntryDestroyed(TreeNode*) {}
void RenderNotify::ReleaseEntryRenderData(TreeNode*) {}

} // namespace ContextImpl
} // namespace Render
} // namespace Rediduduv
