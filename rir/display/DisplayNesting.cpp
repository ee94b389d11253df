// DisplayNesting: whether an object has anything under it, and whether it is above another.
#include "rir/display/DisplayNesting.h"

#include <vector>

#include "kernel/thread/SideStacks.h"
#include "kernel/thread/Thread.h"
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

thread_local uint32_t framesRunning = 0;

// The outermost destructor's list of objects let go of (null when no release is under way).
thread_local std::vector<Ptr<DisplayObjectBase>>* releasedObjects = nullptr;

// A placement reaches its sprite's first frame run through a few calls: this much more than the
// reserve lets that run stay on the stack the placement was made on.
constexpr size_t kPlacementStack = DisplayNesting::kFrameStackReserve / 8;

// Kept between runs: a chain that stays deep switches every frame without a mapping each time.
SideStacks& NestingFrameStacks() {
    static thread_local SideStacks stacks(DisplayNesting::kSideStackSize, 1);
    return stacks;
}

} // namespace

DisplayNesting::FrameRun::FrameRun() {
    ++framesRunning;
}

DisplayNesting::FrameRun::~FrameRun() {
    --framesRunning;
}

uint32_t DisplayNesting::GetFramesRunning() {
    return framesRunning;
}

bool DisplayNesting::RunFrame(void (*fn)(void*), void* arg) {
    // A frame that runs inside no other has the thread's stack as it is, however small: only
    // frames run inside each other switch. 0 (the system does not say) counts as no room: on a
    // side stack the room is known.
    if (framesRunning <= 1 || GetThreadStackLeft() >= kFrameStackReserve) {
        fn(arg);
        return true;
    }
    return NestingFrameStacks().Run(fn, arg);
}

bool DisplayNesting::RoomForAFrame() {
    return framesRunning == 0 || GetThreadStackLeft() >= kFrameStackReserve + kPlacementStack ||
           NestingFrameStacks().Ready();
}

bool DisplayNesting::HasChildren(const DisplayObjectBase* object) {
    return object && NestingChildCount(object) > 0;
}

bool DisplayNesting::IsAncestor(const DisplayObjectBase* candidate, const DisplayObjectBase* object) {
    if (!candidate || !object || !HasChildren(candidate))
        return false;
    // Up from object and down through candidate's tree a step each in turn: the shorter walk
    // answers, so a chain built downwards (a small candidate) or upwards (an object near the top)
    // takes a few steps, not one per level.
    struct Frame {
        const DisplayObjectBase* object;
        size_t next;
    };
    static thread_local std::vector<Frame> stack;
    stack.clear();
    stack.push_back(Frame{candidate, 0});
    for (const DisplayObjectBase* up = object->GetParent();; up = up->GetParent()) {
        if (!up)
            return false;
        if (up == candidate)
            return true;
        for (bool stepped = false; !stepped;) {
            if (stack.empty())
                return false;
            Frame& top = stack.back();
            if (top.next >= NestingChildCount(top.object)) {
                stack.pop_back();
                continue;
            }
            const DisplayObjectBase* child = NestingChild(top.object, top.next++);
            stepped = true;
            if (child == object)
                return true;
            if (child && NestingChildCount(child) > 0)
                stack.push_back(Frame{child, 0});
        }
    }
}

bool DisplayNesting::VisitSmallSubtree(const DisplayObjectBase* top, size_t limit,
                                       void (*visit)(const DisplayObjectBase*)) {
    static thread_local std::vector<const DisplayObjectBase*> pending;
    pending.clear();
    pending.push_back(top);
    for (size_t visited = 0; !pending.empty(); ++visited) {
        if (visited == limit)
            return false;
        const DisplayObjectBase* object = pending.back();
        pending.pop_back();
        visit(object);
        for (size_t i = 0, n = NestingChildCount(object); i < n; ++i)
            if (const DisplayObjectBase* child = NestingChild(object, i))
                pending.push_back(child);
    }
    return true;
}

DisplayNesting::Release::Release() : outermost_(!releasedObjects) {
    if (outermost_)
        releasedObjects = &own_;
}

DisplayNesting::Release::~Release() {
    if (!outermost_)
        return;
    while (!own_.empty()) {
        Ptr<DisplayObjectBase> object = std::move(own_.back());
        own_.pop_back();
        object = nullptr; // may add what its own destructor lets go of
    }
    releasedObjects = nullptr;
}

void DisplayNesting::Release::Hold(DisplayObjectBase* object) {
    if (object)
        releasedObjects->push_back(Ptr<DisplayObjectBase>(object));
}

} // namespace RIr
} // namespace Rediduduv
