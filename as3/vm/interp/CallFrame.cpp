// Frame pages.
#include "as3/vm/interp/CallFrame.h"

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

FrameStack::~FrameStack() {
    while (count_ > 0)
        Pop();
    for (CallFrame* page : pages_)
        if (page)
            Memory::Free(page);
}

CallFrame* FrameStack::AddPage(uint32_t index) {
    if (index >= kMaxFrames / kPageFrames || index != pageCount_)
        return nullptr;
    auto* page = static_cast<CallFrame*>(Memory::Alloc(sizeof(CallFrame) * kPageFrames));
    if (!page)
        return nullptr;
    pages_[index] = page;
    ++pageCount_;
    return page;
}

CallFrame* FrameStack::PushOnNewPage() {
    if (count_ >= kMaxFrames)
        return nullptr;
    CallFrame* page = pages_[count_ / kPageFrames];
    if (!page && !(page = AddPage(count_ / kPageFrames)))
        return nullptr;
    CallFrame* frame = new (&page[count_ % kPageFrames]) CallFrame();
    ++count_;
    return frame;
}

void* FrameStack::PushRawOnNewPage() {
    if (count_ >= kMaxFrames)
        return nullptr;
    CallFrame* page = pages_[count_ / kPageFrames];
    if (!page && !(page = AddPage(count_ / kPageFrames)))
        return nullptr;
    return &page[count_++ % kPageFrames];
}

CallFrame* FrameStack::PushBack(const CallFrame& source) {
    if (count_ >= kMaxFrames)
        return nullptr;
    CallFrame* page = pages_[count_ / kPageFrames];
    if (!page && !(page = AddPage(count_ / kPageFrames)))
        return nullptr;
    CallFrame* frame = new (&page[count_ % kPageFrames]) CallFrame(source);
    ++count_;
    return frame;
}

} // namespace AS3
} // namespace Rediduduv
