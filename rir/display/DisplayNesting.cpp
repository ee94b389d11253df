// DisplayNesting: the parent chain counted upwards and a depth-bounded walk downwards, on a stack
// of kMaxNestingDepth frames kept on the caller's stack.
#include "rir/display/DisplayNesting.h"

#include "rir/display/Button.h"
#include "rir/display/DisplayObjContainer.h"

namespace Rediduduv {
namespace RIr {

namespace {

// A button's state objects in one numbering across its records.
size_t NestingButtonChildCount(const Button* button) {
    size_t n = 0;
    for (int32_t r = 0; r < Button::kRecordCount; ++r)
        n += button->GetStateRecord(r).characters.GetSize();
    return n;
}

const DisplayObjectBase* NestingButtonChild(const Button* button, size_t index) {
    for (int32_t r = 0; r < Button::kRecordCount; ++r) {
        const auto& characters = button->GetStateRecord(r).characters;
        if (index < characters.GetSize())
            return characters[index].object.Get();
        index -= characters.GetSize();
    }
    return nullptr;
}

size_t NestingChildCount(const DisplayObjectBase* object) {
    if (object->IsContainer())
        return static_cast<const DisplayObjContainer*>(object)->GetChildCount();
    if (object->GetObjectType() == DisplayObjectBase::kTypeButton)
        return NestingButtonChildCount(static_cast<const Button*>(object));
    return 0;
}

const DisplayObjectBase* NestingChild(const DisplayObjectBase* object, size_t index) {
    if (object->IsContainer())
        return static_cast<const DisplayObjContainer*>(object)->GetChildAt(index);
    return NestingButtonChild(static_cast<const Button*>(object), index);
}

} // namespace

uint32_t DisplayNesting::ChainLevels(const DisplayObjectBase* object) {
    // Counted no further than one past the limit: that answers every question asked of it.
    uint32_t levels = 0;
    for (; object && levels <= DisplayObjectBase::kMaxNestingDepth; object = object->GetParent())
        if (object->CountsAsNestingLevel())
            ++levels;
    return levels;
}

uint32_t DisplayNesting::SubtreeLevels(const DisplayObjectBase* object, uint32_t limit) {
    if (!object)
        return 0;
    if (limit > DisplayObjectBase::kMaxNestingDepth)
        limit = DisplayObjectBase::kMaxNestingDepth;
    struct Frame {
        const DisplayObjectBase* object;
        size_t next;
    };
    Frame stack[DisplayObjectBase::kMaxNestingDepth];
    uint32_t size = 0;
    uint32_t deepest = 1;
    if (limit == 0)
        return 1;
    stack[size++] = Frame{object, 0};
    while (size > 0) {
        Frame& top = stack[size - 1];
        if (top.next >= NestingChildCount(top.object)) {
            --size;
            continue;
        }
        const DisplayObjectBase* child = NestingChild(top.object, top.next++);
        if (!child)
            continue;
        if (size + 1 > deepest)
            deepest = size + 1;
        if (deepest > limit)
            return limit + 1;
        if (NestingChildCount(child) > 0)
            stack[size++] = Frame{child, 0};
    }
    return deepest;
}

bool DisplayNesting::Fits(const DisplayObjectBase* container, const DisplayObjectBase* child) {
    const uint32_t above = ChainLevels(container);
    if (above >= DisplayObjectBase::kMaxNestingDepth)
        return false;
    const uint32_t room = DisplayObjectBase::kMaxNestingDepth - above;
    return !child || SubtreeLevels(child, room) <= room;
}

} // namespace RIr
} // namespace Rediduduv
