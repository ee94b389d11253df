// Test stand-ins for interactive objects and display lists: a movie that keeps the play-list heads,
// focus groups, drag records and notices containers send it (with a real render context), a plain
// list child with fixed bounds, and a concrete interactive object that records what reaches it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/heap/Memory.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/InteractiveObject.h"
#include "rir/display/InteractiveObjectMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/string/ASStringPool.h"
#include "support/render/RecordingRenderNotifier.h"

namespace Rediduduv {
namespace Test {

// Stands in for the movie around display objects by answering their queries from plain fields and
// noting their notices in lists. Tests set the public fields before the objects ask, and read the
// recording lists afterwards. Setters such as SetPlayListHead write the same fields that the
// getters return, so objects under test can maintain real play lists through it. Rendering is the
// exception: nodes come from a real context, and CaptureAndShow pushes their changes to the
// recording notifier. Services without a role in these tests do nothing or return null.
class FakeInteractiveMovie : public RIr::InteractiveObjectMovie {
public:
    // The pool starts with one reference, which this movie owns and gives back in its destructor.
    // GetStringPool hands out the raw pointer without adding one.
    FakeInteractiveMovie() : pool_(new RIr::ASStringPool(GetGlobalHeap())) {}
    ~FakeInteractiveMovie() override { pool_->Release(); }

    // DisplayObjectMovie.
    RIr::MovieRoot* GetMovieRoot() const override { return nullptr; }
    uint8_t GetAVMVersion() const override { return 2; }
    Heap* GetHeap() const override { return nullptr; }
    RIr::ASStringPool* GetStringPool() const override { return pool_; }
    // The getter is const while callers need a context they can change, hence the cast. It is
    // sound as long as the fake itself is not declared const.
    Render::Context* GetRenderContext() const override { return const_cast<Render::Context*>(&context); }
    // Increments before returning, so the first number handed out is 1 and none repeats before the
    // counter wraps.
    uint32_t MakeInstanceName() override { return ++instanceCounter; }
    Log* GetLog() override { return log; }
    uint32_t GetFlags() const override { return 0; }
    void AddIndirectTransform(RIr::DisplayObjectBase*, Render::TreeNode*, RIr::DisplayObjectBase*) override {}
    Ptr<RIr::DisplayObjectBase> TakeIndirectTransform(RIr::DisplayObjectBase*) override { return nullptr; }
    void AddTopmostLevelObject(RIr::DisplayObjectBase*) override {}
    void RemoveTopmostLevelObject(RIr::DisplayObjectBase*) override {}
    // The requested size is dropped; the mask is an empty container node, so its bounds cannot be
    // used to check the rectangle.
    Render::TreeNode* CreateRectangleMaskNode(float, float) override { return context.CreateContainerNode(); }
    // Matches GetViewportSize at 20 twips a pixel: 550 * 20 = 11000 and 400 * 20 = 8000. Change
    // both together.
    Render::RectF GetVisibleFrameRect() const override { return Render::RectF(0, 0, 11000, 8000); }
    void GetViewportSize(float* width, float* height) const override {
        *width = 550;
        *height = 400;
    }
    void GetViewTransform(Render::PointF* scale, Render::PointF* offset) const override {
        *scale = Render::PointF(1, 1);
        *offset = Render::PointF(0, 0);
    }
    Render::PointF GetMousePosition(uint32_t mouse) const override {
        // Recorded before the range check, so a question about an invalid mouse is seen too; it is
        // answered with a default point.
        mousePositionAsked.push_back(mouse);
        return mouse < kMaxControllers ? mousePositions[mouse] : Render::PointF();
    }
    // Each caller gets the same record, so what one writes into it is still there for the next.
    RIr::UnprojectionRecord* GetUnprojectionRecord() override { return &unprojection; }
    // Leaves both output matrices untouched; callers see whatever they held before.
    void MakeViewAndProjection(Render::Matrix3x4*, Render::Matrix4x4*, const Render::RectF&, float, float,
                               float, float, bool) override {}
    RIr::DisplayObjectBase* GetLevel0Object() const override { return level0; }
    Render::TreeNode* GetRootTreeNode() const override { return nullptr; }
    Render::TreeNode* GetLevelsContainerNode() const override { return nullptr; }
    RIr::DisplayObjectBase* ResolvePath(const RIr::ASString&, uint32_t) override { return nullptr; }

    // InteractiveObjectMovie.
    RIr::InteractiveObject* GetPlayListHead() const override { return playHead; }
    void SetPlayListHead(RIr::InteractiveObject* head) override { playHead = head; }
    RIr::InteractiveObject* GetOptimizedPlayListHead() const override { return optimizedHead; }
    void SetOptimizedPlayListHead(RIr::InteractiveObject* head) override { optimizedHead = head; }
    bool IsOptimizedPlayListRebuildPending() const override { return rebuildPending; }
    bool GetPlayListPhase() const override { return phase; }
    uint8_t GetFocusGroupIndex(uint32_t controller) const override {
        // As with mouse positions, the question is noted even when the controller is out of range,
        // and group 0 is the answer then.
        focusGroupAsked.push_back(controller);
        return controller < kMaxControllers ? focusGroups[controller] : 0;
    }
    // True means that the mouse index is valid, not that something is being dragged: an idle mouse
    // also answers true, with its default record. For an invalid index, out is left alone.
    bool GetDragInfo(uint32_t mouse, RIr::InteractiveDragInfo* out) const override {
        if (mouse >= kMaxControllers)
            return false;
        *out = drags[mouse];
        return true;
    }
    void ClearDragStatesOf(RIr::DisplayObjectBase* object) override {
        // Goes through every mouse, because two of them may hold the same object; records with
        // another target stay as they are.
        for (RIr::InteractiveDragInfo& d : drags) {
            if (d.target == object)
                d = RIr::InteractiveDragInfo();
        }
    }
    void OnFocusedObjectRemoved(RIr::InteractiveObject* object) override { focusRemoved.push_back(object); }
    void ReplaceIndirectTransformNode(RIr::DisplayObjectBase* object,
                                      RIr::DisplayObjectBase* container) override {
        // Only notes the pair; no render node is moved.
        indirectMoves.push_back({object, container});
    }
    // Keeps the bare pointer without adding a reference, so the entry does not prolong the
    // resource's life.
    void HoldResource(RIr::Resource* resource) override { held.push_back(resource); }
    RIr::DisplayObjectBase* CreateCharacterInstance(const RIr::CharacterCreateInfo&,
                                                    RIr::DisplayObjContainer*, int32_t) override {
        // Nothing can be created by definition id here; tests have to build their children
        // themselves and insert them.
        return nullptr;
    }
    void OnNamedInteractiveChildAdded(RIr::InteractiveObject* child) override {
        namedChildren.push_back(child);
    }

    void CaptureAndShow() {
        // The capture comes first so that changes made to the tree since the last call are part of
        // what the notifier is shown.
        context.Capture();
        context.DisplayAllCaptures(&notify, 0);
    }

    struct IndirectMove {
        RIr::DisplayObjectBase* object;
        RIr::DisplayObjectBase* container;
    };

    // Declared before the context and therefore destroyed after it, so the notifier still exists
    // while the context is torn down.
    RecordingRenderNotifier notify;
    Render::Context context{nullptr};
    uint32_t instanceCounter = 0;
    Log* log = nullptr;
    RIr::UnprojectionRecord unprojection;
    RIr::DisplayObjectBase* level0 = nullptr;
    RIr::InteractiveObject* playHead = nullptr;
    RIr::InteractiveObject* optimizedHead = nullptr;
    bool rebuildPending = false;
    bool phase = false;
    uint8_t focusGroups[kMaxControllers] = {};
    RIr::InteractiveDragInfo drags[kMaxControllers];
    Render::PointF mousePositions[kMaxControllers];
    // These two lists are mutable because const getters write to them.
    mutable std::vector<uint32_t> focusGroupAsked;
    mutable std::vector<uint32_t> mousePositionAsked;
    std::vector<RIr::InteractiveObject*> focusRemoved;
    std::vector<IndirectMove> indirectMoves;
    std::vector<RIr::Resource*> held;
    std::vector<RIr::InteractiveObject*> namedChildren;

private:
    RIr::ASStringPool* pool_;
};

// A non-interactive list child (a shape stand-in) drawing through a container node with fixed
// local bounds; it can be told to keep its unload waiting and records its events.
class FakeListChild : public RIr::DisplayObject {
public:
    FakeListChild(FakeInteractiveMovie* movie, RIr::DisplayObjectBase* parent, int32_t id,
                  Render::RectF bounds = Render::RectF(0, 0, 100, 100))
        : DisplayObject(movie, parent, id), localBounds(bounds) {}

    Render::TreeNode* CreateRenderNode(Render::Context* context) override {
        return context->CreateContainerNode();
    }
    RIr::CharacterDef* GetCharacterDef() const override { return nullptr; }
    Render::RectF GetBounds(const Render::Matrix2x4& m) const override {
        return m.EncloseTransform(localBounds);
    }
    bool PointTestLocal(const Render::PointF& p, uint8_t flags) const override {
        (void)flags;
        return localBounds.Contains(p);
    }
    // Returning false is what keeps the unload waiting; clear unloadWaits to let a later attempt
    // through.
    bool OnUnloading() override { return !unloadWaits; }
    bool OnEvent(const RIr::DisplayEvent& event) override {
        // Only the id is kept, since the event may not outlive the call. The base class then
        // handles the event as usual and supplies the result.
        events.push_back(event.id);
        return DisplayObject::OnEvent(event);
    }
    bool OnEventLoad() override {
        ++loads;
        return DisplayObject::OnEventLoad();
    }
    // Counts without calling the base class, unlike the event handlers above.
    void Restart() override { ++restarts; }

    Render::RectF localBounds;
    bool unloadWaits = false;
    int loads = 0;
    int restarts = 0;
    std::vector<uint32_t> events;
};

// A concrete interactive object that records the key and mouse events reaching it.
class FakeInteractive : public RIr::InteractiveObject {
public:
    FakeInteractive(FakeInteractiveMovie* movie, RIr::DisplayObjectBase* parent, int32_t id,
                    RIr::MovieDefImpl* def = nullptr)
        : InteractiveObject(def, movie, parent, id) {}

    RIr::CharacterDef* GetCharacterDef() const override { return nullptr; }
    bool OnKeyEvent(const RIr::DisplayEvent& event, uint8_t* handled) override {
        (void)handled;
        // Only the object's id is written, so "key 7" says who was reached but not which key. The
        // handled mask is left unchanged, and true is returned regardless.
        log->push_back("key " + std::to_string(GetId()));
        (void)event;
        return true;
    }
    bool PropagateMouseEvent(const RIr::DisplayEvent& event) override {
        (void)event;
        log->push_back("mouse " + std::to_string(GetId()));
        return true;
    }
    int32_t CheckAdvanceStatus(bool inList) override {
        (void)inList;
        return advanceStatus;
    }

    std::vector<std::string> ownLog;
    // Points at the object's own list by default. Aim several objects at one shared vector to
    // check the order in which they are reached; that vector must outlive them.
    std::vector<std::string>* log = &ownLog;
    int32_t advanceStatus = 0;
};

} // namespace Test
} // namespace Rediduduv
