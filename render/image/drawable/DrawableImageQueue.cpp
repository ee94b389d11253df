// DrawableImageQueue: recording into pages, the hand-over of pages to the render thread, their
// execution in recording order, and the upload and readback lists.

#include "render/image/drawable/DrawableImageQueue.h"

#include <algorithm>

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "render/d3d11/RenderTarget.h"
#include "render/hal/HAL.h"
#include "render/image/drawable/DrawableCommand.h"
#include "render/image/drawable/DrawableImage.h"
#include "render/image/texture/Texture.h"

namespace Rediduduv {
namespace Render {

// Records commands into fixed-size pages and runs them oldest first. AllocCommand fills the page
// at the head of filling_, MarkCaptured moves the filled pages to ready_, and Service takes them
// through pending_ into a local list and runs it; ExecuteAll takes all three lists at once. After
// a batch, the upload and readback lists bring the CPU and GPU copies of changed images together
// again. queueLock_ guards the lists, while pageMutex_ and executing_ let a capture wait for a
// running batch.
void DrawableCommandPageList::PushHead(DrawableCommandPage* page) {
    page->prev = nullptr;
    page->next = head;
    if (head)
        head->prev = page;
    else
        tail = page;
    head = page;
    ++count;
}

DrawableCommandPage* DrawableCommandPageList::PopTail() {
    DrawableCommandPage* page = tail;
    if (!page)
        return nullptr;
    tail = page->prev;
    if (tail)
        tail->next = nullptr;
    else
        head = nullptr;
    page->prev = page->next = nullptr;
    --count;
    return page;
}

DrawableCommandPage* DrawableCommandPageList::PopHead() {
    DrawableCommandPage* page = head;
    if (!page)
        return nullptr;
    head = page->next;
    if (head)
        head->prev = nullptr;
    else
        tail = nullptr;
    page->prev = page->next = nullptr;
    --count;
    return page;
}

// Splices this list in front of other's head, so pages already in other stay nearer the tail and
// run first. With pages 3, 2 here and 1 in other, head to tail, other becomes 3, 2, 1 and PopTail
// yields 1, 2, 3.
void DrawableCommandPageList::MoveAllTo(DrawableCommandPageList* other) {
    if (!head)
        return;
    tail->next = other->head;
    if (other->head)
        other->head->prev = tail;
    else
        other->tail = tail;
    other->head = head;
    other->count += count;
    head = tail = nullptr;
    count = 0;
}

void DrawableQueueExecutor::Execute() {
    queue_->ExecuteAll();
    // Comes last: the woken thread may drop its reference to the queue, which owns this executor.
    event_.Set();
}

DrawableImageQueue::DrawableImageQueue(ThreadCommandQueue* renderQueue) : renderQueue_(renderQueue) {
    executor_ = AdoptRef(new DrawableQueueExecutor(this));
}

DrawableImageQueue::~DrawableImageQueue() {
    // Frees the recorded pages and drops the image lists' references, which leaves only the free
    // list to empty.
    Discard();
    ScopedLock lock(&queueLock_);
    while (DrawableCommandPage* page = freePages_.PopHead())
        Memory::Free(page);
}

void DrawableImageQueue::GetRenderInterfaces(RenderInterfaces* out) const {
    if (renderQueue_)
        renderQueue_->GetRenderInterfaces(out);
    else
        *out = RenderInterfaces();
    if (overrides_.textureManager)
        out->textureManager = overrides_.textureManager;
    if (overrides_.hal)
        out->hal = overrides_.hal;
    if (overrides_.renderThreadId)
        out->renderThreadId = overrides_.renderThreadId;
}

void* DrawableImageQueue::AllocCommand(uint32_t size) {
    if (size > DrawableCommandPage::kSpace)
        return nullptr;
    // The space left decides: with 480 bytes used, 16 remain, so a 32-byte command needs another
    // page. used never exceeds kSpace, so the subtraction cannot wrap.
    DrawableCommandPage* page = filling_.head;
    if (!page || DrawableCommandPage::kSpace - page->used < size) {
        // Pages would otherwise grow without bound until the next capture.
        if (recordedCommands_ > kFlushPendingCommands) {
            // The flush waits for a thread that takes queueLock_ itself; holding the lock here
            // would deadlock.
            queueLock_.Leave();
            FlushCommands();
            queueLock_.Enter();
            // The flush took the old page, which may now be recycled or freed, and another thread
            // may have started a new one. Both the head and its free space must be looked at
            // again.
            page = filling_.head;
        }
        if (!page || DrawableCommandPage::kSpace - page->used < size) {
            page = freePages_.PopHead();
            if (!page) {
                void* block = Memory::AllocAligned(sizeof(DrawableCommandPage), alignof(DrawableCommandPage));
                if (!block)
                    return nullptr;
                page = new (block) DrawableCommandPage();
                ++pagesAllocated_;
            }
            page->used = 0;
            filling_.PushHead(page);
            ++pagesInUse_;
            peakInUse_ = std::max(peakInUse_, pagesInUse_);
        }
    }
    // Execution and Discard step through a page by each command's GetSize(), so size must equal
    // what the command built here reports. The page's space is 16-byte aligned, but later commands
    // are aligned only as far as the sizes before them allow.
    void* space = page->space + page->used;
    page->used += size;
    ++recordedCommands_;
    return space;
}

void DrawableImageQueue::FlushCommands() {
    if (!renderQueue_) {
        ExecuteAll();
        return;
    }
    // One flush at a time: the executor's event is the flushing thread's.
    ScopedLock flush(&flushLock_);
    // Commands destroyed during the flush may release images that hold this queue; the extra
    // reference keeps it alive until the event has been reset.
    AddRef();
    renderQueue_->PushThreadCommand(executor_.Get());
    executor_->GetEvent().Wait(-1);
    // Without the reset the next flush would see the old signal and return before its commands
    // ran.
    executor_->GetEvent().Reset();
    Release();
}

void DrawableImageQueue::MarkCaptured() {
    MutexLocker pages(&pageMutex_);
    // Tested in a loop because a wait can wake without cause, or after another batch has already
    // begun.
    while (executing_)
        execDone_.Wait(&pageMutex_);
    // Taken only after the wait: a running batch needs queueLock_ to recycle pages and run
    // software commands, so holding it while waiting would stall both threads.
    ScopedLock lock(&queueLock_);
    filling_.MoveAllTo(&ready_);
}

void DrawableImageQueue::ExecuteTaken(DrawableCommandPageList* local, const RenderInterfaces& interfaces) {
    ExecutePages(local, interfaces);
    MutexLocker pages(&pageMutex_);
    // executing_ points at a list on the caller's stack, so it must be cleared before the caller
    // returns. Clearing it under pageMutex_ keeps a waiter from missing the wake-up.
    executing_ = nullptr;
    execDone_.NotifyAll();
}

void DrawableImageQueue::ExecuteAll() {
    RenderInterfaces interfaces;
    GetRenderInterfaces(&interfaces);
    DrawableCommandPageList local;
    {
        MutexLocker pages(&pageMutex_);
        ScopedLock lock(&queueLock_);
        // Oldest first: each move puts its pages at the head of local, and execution starts at the
        // tail. Taking filling_ as well runs commands no capture has closed yet.
        pending_.MoveAllTo(&local);
        ready_.MoveAllTo(&local);
        filling_.MoveAllTo(&local);
        recordedCommands_ = 0;
        // Set under the same pageMutex_ hold that took the pages, so MarkCaptured cannot slip in
        // between and find no batch running.
        executing_ = &local;
    }
    ExecuteTaken(&local, interfaces);
}

void DrawableImageQueue::Service() {
    RenderInterfaces interfaces;
    GetRenderInterfaces(&interfaces);
    UploadModifiedImages(interfaces);
    DrawableCommandPageList local;
    {
        MutexLocker pages(&pageMutex_);
        ScopedLock lock(&queueLock_);
        // Runs before the pages are taken, with queueLock_ held as the free list requires.
        UpdateKeptPages();
        // filling_ stays untouched: commands recorded since the last capture wait for the next
        // one.
        ready_.MoveAllTo(&pending_);
        pending_.MoveAllTo(&local);
        recordedCommands_ = 0;
        executing_ = &local;
    }
    ExecuteTaken(&local, interfaces);
}

void DrawableImageQueue::Discard() {
    DrawableCommandPageList local;
    {
        MutexLocker pages(&pageMutex_);
        ScopedLock lock(&queueLock_);
        pending_.MoveAllTo(&local);
        ready_.MoveAllTo(&local);
        filling_.MoveAllTo(&local);
        recordedCommands_ = 0;
    }
    while (DrawableCommandPage* page = local.PopTail()) {
        for (uint32_t offset = 0; offset < page->used;) {
            DrawableCommand* command = reinterpret_cast<DrawableCommand*>(page->space + offset);
            // The size is read first, since the command no longer exists after its destructor.
            offset += command->GetSize();
            command->Discard();
            command->~DrawableCommand();
        }
        Memory::Free(page);
    }
    ScopedLock lock(&queueLock_);
    // The pages above went straight back to the heap and not through RecyclePage, so the count is
    // cleared here.
    pagesInUse_ = 0;
    while (DrawableImage* image = uploadList_) {
        // Link and flag are cleared before Release, which may destroy the image. No pixels are
        // copied for images dropped this way.
        uploadList_ = image->nextUpload_;
        image->nextUpload_ = nullptr;
        image->flags_ &= ~DrawableImage::kFlagInUploadList;
        image->Release();
    }
    while (DrawableImage* image = readbackList_) {
        readbackList_ = image->nextReadback_;
        image->nextReadback_ = nullptr;
        image->flags_ &= ~DrawableImage::kFlagInReadbackList;
        image->Release();
    }
}

// The render target of one image, bound across a run of GPU commands on that image, and the
// HAL's frame, scene and display state, set aside for the batch and restored after it.
class DrawableTargetBinding {
public:
    explicit DrawableTargetBinding(HAL* hal) : hal_(hal) {}
    ~DrawableTargetBinding() { End(); }

    // Binds image's target (already made) with a display open on it.
    bool Bind(DrawableImage* image) {
        // A run of commands on one image returns here and keeps the display open.
        if (bound_ == image)
            return true;
        Unbind();
        RenderTarget* target = image->GetRenderTarget();
        // The HAL's state is set aside only at the first real bind, so a batch that runs purely in
        // software leaves it alone.
        if (!hal_ || !target || !Begin())
            return false;
        const float w = float(target->GetWidth()), h = float(target->GetHeight());
        if (!hal_->PushRenderTarget(target, HAL::kPushFrameRect | HAL::kPushNoClear, RectF(0, 0, w, h),
                                    Color()))
            return false;
        Viewport vp;
        vp.BufferWidth = vp.Width = int32_t(target->GetWidth());
        vp.BufferHeight = vp.Height = int32_t(target->GetHeight());
        hal_->BeginDisplay(Color(0), vp, false, Matrix2x4::Identity);
        hal_->FlushRenderQueue();
        // The command that named the image is destroyed right after it runs, so the binding needs
        // its own reference until Unbind.
        image->AddRef();
        bound_ = image;
        return true;
    }
    void Unbind() {
        if (!bound_)
            return;
        // Undoes Bind in reverse, flushing the queued drawing while the target is still pushed.
        hal_->EndDisplay();
        hal_->FlushRenderQueue();
        hal_->PopRenderTarget(0);
        bound_->Release();
        bound_ = nullptr;
    }
    void End() {
        Unbind();
        if (!begun_)
            return;
        begun_ = false;
        // Closes the frame only if Begin opened it, then reopens the scene before the display, the
        // reverse of the order in which Begin closed them.
        if (endFrame_)
            hal_->EndFrame();
        if (resumeScene_)
            hal_->BeginScene();
        if (resumeDisplay_)
            hal_->BeginDisplay(Color(0), savedViewport_, false, savedView_);
    }

private:
    bool Begin() {
        if (begun_)
            return true;
        uint32_t status = hal_->GetStatus();
        resumeDisplay_ = (status & HAL::kStatusInDisplay) != 0;
        if (resumeDisplay_) {
            savedViewport_ = hal_->GetViewport();
            savedView_ = hal_->GetDisplayViewMatrix();
            hal_->EndDisplay();
        }
        hal_->FlushRenderQueue();
        // Read again because ending the display and flushing may have changed the state.
        status = hal_->GetStatus();
        resumeScene_ = (status & HAL::kStatusInScene) != 0;
        if (resumeScene_)
            hal_->EndScene();
        endFrame_ = (status & HAL::kStatusInFrame) == 0;
        if (endFrame_ && !hal_->BeginFrame()) {
            endFrame_ = false;
            End();
            return false;
        }
        begun_ = true;
        return true;
    }

    HAL* hal_;
    DrawableImage* bound_ = nullptr;
    bool begun_ = false, endFrame_ = false, resumeScene_ = false, resumeDisplay_ = false;
    Viewport savedViewport_;
    Matrix2x4 savedView_;
};

void DrawableImageQueue::ExecutePages(DrawableCommandPageList* pages, const RenderInterfaces& interfaces) {
    {
        // The inner scope ends the binding, and so restores the HAL's state, before the image
        // lists are worked through below.
        DrawableTargetBinding binding(interfaces.hal);
        while (DrawableCommandPage* page = pages->PopTail()) {
            for (uint32_t offset = 0; offset < page->used;) {
                DrawableCommand* command = reinterpret_cast<DrawableCommand*>(page->space + offset);
                offset += command->GetSize();
                ExecuteQueued(command, interfaces, &binding);
                // Commands live inside the page, so each is destroyed by hand before the page is
                // reused or freed.
                command->~DrawableCommand();
            }
            // A shared bind does not carry over to the next page, even when that page goes on with
            // the same image.
            binding.Unbind();
            RecyclePage(page);
        }
    }
    UploadModifiedImages(interfaces);
    ReadbackModifiedImages(interfaces);
}

void DrawableImageQueue::RecyclePage(DrawableCommandPage* page) {
    ScopedLock lock(&queueLock_);
    // Discard clears the count even while a batch is out, so the test keeps the unsigned value
    // from wrapping below 0.
    if (pagesInUse_)
        --pagesInUse_;
    if (freePages_.count < keepPages_) {
        page->used = 0;
        freePages_.PushHead(page);
    } else {
        Memory::Free(page);
    }
}

void DrawableImageQueue::UpdateKeptPages() {
    // The history is a ring of eight peaks and the largest sets the limit. Peaks of 2, 7 and 4
    // with five zeros keep 7 pages; a peak of 600 is cut to 512; eight idle services in a row
    // bring the limit back to 3.
    peakHistory_[historyAt_] = peakInUse_;
    historyAt_ = (historyAt_ + 1) % kPageHistory;
    // The next period starts from the pages still in use and not from 0, since they count towards
    // its peak too.
    peakInUse_ = pagesInUse_;
    uint32_t keep = kMinFreePages;
    for (uint32_t peak : peakHistory_)
        keep = std::max(keep, peak);
    keepPages_ = std::min(keep, kMaxFreePages);
    while (freePages_.count > keepPages_)
        Memory::Free(freePages_.PopHead());
}

void DrawableImageQueue::ExecuteQueued(DrawableCommand* command, const RenderInterfaces& interfaces,
                                       DrawableTargetBinding* binding) {
    DrawableImage* image = command->GetImage();
    if (!image)
        return;
    // A command with only the CPU bit runs in software. With kCommandPreferGPU as well it goes to
    // the GPU, unless there is no HAL. Without the CPU bit it takes the GPU path in either case.
    uint32_t req = command->GetRequirements();
    // Without a HAL every command that has a software body runs in software.
    bool software =
        (req & (kCommandCPU | kCommandPreferGPU)) == kCommandCPU || (!interfaces.hal && (req & kCommandCPU));
    if (software) {
        // The target must be unbound before its pixels are read back, and the read-back lets the
        // software body see what earlier GPU commands drew.
        binding->Unbind();
        ReadbackModifiedImages(interfaces);
        ScopedLock lock(&queueLock_);
        bool readOnly = (req & kCommandReadOnly) != 0;
        // Pixels borrowed from a source may be read, never written.
        if (!readOnly && (image->flags_ & DrawableImage::kFlagMapped) == 0)
            image->UnmapCPU();
        // If the pixels cannot be mapped, the command is dropped and the image stays unmarked.
        if (!image->MapForCPU(readOnly))
            return;
        image->ExecuteOnCPU(command);
        if (!readOnly)
            image->MarkCPUModified();
        return;
    }
    // The mirror of the software path: pixels written by earlier software commands reach the
    // target before the GPU draws on it or reads it.
    UploadModifiedImages(interfaces);
    image->UnmapCPU();
    // Commands flagged kCommandNoTarget go ahead without a texture; others are dropped when none
    // can be made.
    if (!(req & kCommandNoTarget) && !image->EnsureTexture(interfaces.hal, interfaces.textureManager))
        return;
    // Runs of commands on one image share one bind of its target.
    if (!command->DrawsIntoTarget())
        binding->Unbind();
    else if (!binding->Bind(image))
        return;
    command->ExecuteGPU(interfaces.hal, interfaces);
    // Both bits are tested together: a command that writes but has no target masks to both bits,
    // fails the comparison and leaves the image unmarked.
    if ((req & (kCommandGPUWrites | kCommandNoTarget)) == kCommandGPUWrites)
        image->MarkGPUModified();
}

void DrawableImageQueue::AddToUploadList(DrawableImage* image) {
    ScopedLock lock(&queueLock_);
    // The list runs through the image's single nextUpload_ link, so adding it twice would corrupt
    // the chain. The flag prevents that, and the reference keeps a listed image alive.
    if (image->flags_ & DrawableImage::kFlagInUploadList)
        return;
    image->flags_ |= DrawableImage::kFlagInUploadList;
    image->AddRef();
    image->nextUpload_ = uploadList_;
    uploadList_ = image;
}

void DrawableImageQueue::AddToReadbackList(DrawableImage* image) {
    ScopedLock lock(&queueLock_);
    // Flag and link are separate from the upload list's, so an image can be on both lists.
    if (image->flags_ & DrawableImage::kFlagInReadbackList)
        return;
    image->flags_ |= DrawableImage::kFlagInReadbackList;
    image->AddRef();
    image->nextReadback_ = readbackList_;
    readbackList_ = image;
}

void DrawableImageQueue::UploadModifiedImages(const RenderInterfaces& interfaces) {
    ScopedLock lock(&queueLock_);
    DrawableImage* image = uploadList_;
    uploadList_ = nullptr;
    while (image) {
        // Read before Release, which may destroy the image.
        DrawableImage* next = image->nextUpload_;
        image->UnmapCPU();
        Texture* texture = image->ImageBase::GetTexture();
        // An image without a target or texture has nothing to copy and just leaves the list.
        if (image->target_ && texture)
            texture->PushCpuDataToTarget(image->target_, interfaces.hal);
        image->nextUpload_ = nullptr;
        image->flags_ &= ~DrawableImage::kFlagInUploadList;
        image->Release();
        image = next;
    }
}

void DrawableImageQueue::ReadbackModifiedImages(const RenderInterfaces& interfaces) {
    (void)interfaces;
    ScopedLock lock(&queueLock_);
    DrawableImage* image = readbackList_;
    readbackList_ = nullptr;
    while (image) {
        DrawableImage* next = image->nextReadback_;
        // The CPU mapping is closed before the texture's CPU data is overwritten from the target.
        image->UnmapCPU();
        Texture* texture = image->ImageBase::GetTexture();
        if (image->target_ && texture)
            texture->PullTargetDataToCpu(image->target_);
        image->nextReadback_ = nullptr;
        image->flags_ &= ~DrawableImage::kFlagInReadbackList;
        image->Release();
        image = next;
    }
}

} // namespace Render
} // namespace Rediduduv
