// Frame pages.
#include "as3/vm/interp/CallFrame.h"

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

// Copies frame records and supplies the pages that hold them. A push that finds the count at a
// multiple of 64 comes here to reuse or allocate a page, and PushBack copy-constructs into the
// place it gets. A copy takes its own references to the namespace and function its state bits
// name, which its destructor drops.
CallFrame::CallFrame(const CallFrame& source)
    : state(source.state), ip(source.ip), body(source.body), result(source.result),
      savedRegisters(source.savedRegisters), savedStackTop(source.savedStackTop),
      savedStackBase(source.savedStackBase), savedScopeTop(source.savedScopeTop),
      savedScopeBase(source.savedScopeBase), savedMark(source.savedMark) {
    // Only what the source wrote is read.
    const uint8_t reads = source.GetContextReads();
    if (reads & kBodyReadsOrigin)
        originTraits = source.originTraits;
    if (reads & kBodyReadsScope)
        savedScope = source.savedScope;
    if (reads & kBodyReadsGlobal)
        globalObject = source.globalObject;
    if (state & kFrameSavedXmlNamespace) {
        savedXmlNamespace = source.savedXmlNamespace;
        UntagGCPointer(savedXmlNamespace)->AddRef();
    }
    // The union member starts unconstructed, so the value is built in place, not assigned.
    if (state & kFrameHoldsFunction)
        new (&function) AS3Value(source.function);
}

FrameStack::~FrameStack() {
    // Freeing a page runs no destructors, so live records must be popped first to drop their
    // references.
    while (count_ > 0)
        Pop();
    for (CallFrame* page : pages_)
        if (page)
            Memory::Free(page);
}

CallFrame* FrameStack::AddPage(uint32_t index) {
    // Pages are made in order, at most 1024 / 64 = 16, so index 16 is refused.
    if (index >= kMaxFrames / kPageFrames || index != pageCount_)
        return nullptr;
    auto* page = static_cast<CallFrame*>(Memory::Alloc(sizeof(CallFrame) * kPageFrames));
    if (!page)
        return nullptr;
    pages_[index] = page;
    ++pageCount_;
    return page;
}

void* FrameStack::PushRawOnNewPage() {
    // Also the first push of all: the top moves to the page's first record.
    if (count_ >= kMaxFrames)
        return nullptr;
    // A page emptied by pops is still here and is reused.
    CallFrame* page = pages_[count_ / kPageFrames];
    if (!page && !(page = AddPage(count_ / kPageFrames)))
        return nullptr;
    // With count_ at 64, the top becomes record 0 of page 1 and count_ becomes 65.
    top_ = &page[count_++ % kPageFrames];
    return top_;
}

CallFrame* FrameStack::PushBack(const CallFrame& source) {
    void* place = PushRaw();
    return place ? new (place) CallFrame(source) : nullptr;
}

} // namespace AS3
} // namespace Rediduduv
