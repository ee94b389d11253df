// DisplayNesting: the questions a placement asks of the tree before it nests one object in
// another, and the running of frames inside each other. Display objects nest as deep as memory
// allows (no walk of a tree takes a call per level); what is refused is a loop, an object under
// itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/ref/Ptr.h"

namespace Rediduduv {
namespace RIr {

class DisplayObjectBase;

// Game thread only; reads the tree, changes nothing.
class DisplayNesting {
public:
    // A timeline's frame places a sprite, the sprite is made and runs its first frame at once,
    // which places the next: that chain goes through the player's own calls, a dozen a level. A
    // frame run inside another runs on the stack it is called on while that has kFrameStackReserve
    // left, else on a side stack of kSideStackSize (same thread, same order, the caller waits), so
    // the chain goes as deep as its content while every frame in it, and any script it runs,
    // starts with the reserve.
    static constexpr size_t kFrameStackReserve = size_t(4) << 20;
    static constexpr size_t kSideStackSize = size_t(16) << 20;
    // Counts a frame's run while it lasts (one on every sprite's frame execution).
    class FrameRun {
    public:
        FrameRun();
        ~FrameRun();
        FrameRun(const FrameRun&) = delete;
        FrameRun& operator=(const FrameRun&) = delete;
    };
    // Frames running inside each other on this thread now.
    static uint32_t GetFramesRunning();
    // Runs fn(arg) as a frame's run (inside a FrameRun): here or, when it runs inside another
    // frame and this stack has less than the reserve, on a side stack. False, fn not run, when it
    // needed a side stack and none could be had. Exceptions pass through.
    static bool RunFrame(void (*fn)(void*), void* arg);
    template <class F>
    static bool RunFrame(F& f) {
        return RunFrame([](void* p) { (*static_cast<F*>(p))(); }, &f);
    }
    // Whether a frame run a few calls below the caller has its stack: this one has room enough,
    // or a side stack is ready. A placement whose frames could not run is refused on this.
    static bool RoomForAFrame();
    // Whether object has anything under it: container children or a button's state objects.
    static bool HasChildren(const DisplayObjectBase* object);
    // Whether candidate is one of object's ancestors. The walk up from object and the one down
    // through candidate's tree go in turn, so the answer costs the shorter of the two: a chain
    // built downwards or upwards takes no walk per level.
    static bool IsAncestor(const DisplayObjectBase* candidate, const DisplayObjectBase* object);
    // Calls visit on top and everything under it, unless there are more than limit objects: then
    // it stops at the limit and answers false (some were visited).
    static bool VisitSmallSubtree(const DisplayObjectBase* top, size_t limit,
                                  void (*visit)(const DisplayObjectBase*));

    // A destructor's release of the objects under it. An object whose last reference goes with
    // its parent would be taken apart inside the parent's destructor, its own children inside
    // its, and so on a call per level. A destructor holds its children here instead: within
    // another's release they wait on the outermost one's list, which lets go of them one after
    // another when the outermost destructor ends the release.
    class Release {
    public:
        Release();
        ~Release();
        Release(const Release&) = delete;
        Release& operator=(const Release&) = delete;
        // Keeps a reference to object until the outermost release ends (null is ignored).
        void Hold(DisplayObjectBase* object);

    private:
        std::vector<Ptr<DisplayObjectBase>> own_;
        bool outermost_;
    };
};

} // namespace RIr
} // namespace Rediduduv
