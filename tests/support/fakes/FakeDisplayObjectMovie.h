// Test stand-ins for display objects: a movie that answers what display objects ask of it (a real
// render context and string pool, a settable view and mouse), and a plain display object that draws
// through a container node, has fixed bounds and can act as a parent container.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/heap/Memory.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeContainer.h"
#include "rir/display/DisplayObject.h"
#include "rir/movie/StageTransform.h"
#include "rir/string/ASStringPool.h"
#include "support/render/RecordingRenderNotifier.h"

namespace Rediduduv {
namespace Test {

// Answers come from public fields that a test sets beforehand, and requests leave their traces in
// other public fields to be checked afterwards. Display objects are held as raw pointers without a
// reference, so the test must keep every object alive for as long as it sits in level0, indirect
// or topmost.
class FakeDisplayObjectMovie : public RIr::DisplayObjectMovie {
public:
    FakeDisplayObjectMovie() : pool_(new RIr::ASStringPool(GetGlobalHeap())) {}
    // Gives up the reference obtained at construction instead of deleting the pool. This runs
    // before the members are destroyed, so the pool reference goes before the context does.
    ~FakeDisplayObjectMovie() override { pool_->Release(); }

    RIr::MovieRoot* GetMovieRoot() const override { return nullptr; }
    uint8_t GetAVMVersion() const override { return avmVersion; }
    Heap* GetHeap() const override { return nullptr; }
    RIr::ASStringPool* GetStringPool() const override { return pool_; }
    // The interface's getter is const but hands out a mutable context, hence the cast; it is valid
    // as long as the movie itself isn't a const object.
    Render::Context* GetRenderContext() const override { return const_cast<Render::Context*>(&context); }
    // Counts up before returning, so the first number handed out is 1.
    uint32_t MakeInstanceName() override { return ++instanceCounter; }
    Log* GetLog() override { return nullptr; }
    uint32_t GetFlags() const override { return flags; }

    void AddIndirectTransform(RIr::DisplayObjectBase* container, Render::TreeNode* originalParent,
                              RIr::DisplayObjectBase* object) override {
        (void)originalParent;
        indirect.push_back({object, container});
    }
    // Gives back the container of the earliest entry for the object and forgets that entry; null
    // when there is none. With entries A-P, B-Q, A-R, taking A returns P and leaves B-Q, A-R.
    Ptr<RIr::DisplayObjectBase> TakeIndirectTransform(RIr::DisplayObjectBase* object) override {
        for (size_t i = 0; i < indirect.size(); ++i) {
            if (indirect[i].object == object) {
                // Read before the erase, which shifts later entries into this slot.
                RIr::DisplayObjectBase* container = indirect[i].container;
                indirect.erase(indirect.begin() + long(i));
                return container;
            }
        }
        return nullptr;
    }
    void AddTopmostLevelObject(RIr::DisplayObjectBase* object) override { topmost.push_back(object); }
    void RemoveTopmostLevelObject(RIr::DisplayObjectBase* object) override {
        // Drops every occurrence and keeps the order of the rest; an object that isn't listed
        // changes nothing.
        topmost.erase(std::remove(topmost.begin(), topmost.end(), object), topmost.end());
    }
    // An empty container node stands for the drawing; the size asked for is recorded.
    Render::TreeNode* CreateRectangleMaskNode(float width, float height) override {
        maskSizes.push_back(Render::PointF(width, height));
        return context.CreateContainerNode();
    }

    Render::RectF GetVisibleFrameRect() const override { return frameRect; }
    void GetViewportSize(float* width, float* height) const override {
        *width = viewportWidth;
        *height = viewportHeight;
    }
    void GetViewTransform(Render::PointF* scale, Render::PointF* offset) const override {
        *scale = viewScale;
        *offset = viewOffset;
    }
    Render::PointF GetMousePosition(uint32_t mouse) const override {
        (void)mouse;
        return mousePosition;
    }
    RIr::UnprojectionRecord* GetUnprojectionRecord() override { return &unprojection; }
    void MakeViewAndProjection(Render::Matrix3x4* view, Render::Matrix4x4* projection,
                               const Render::RectF& visibleRect, float centerX, float centerY,
                               float fieldOfView, float focalLength, bool rightHanded) override {
        ++viewProjectionCount;
        lastCenter = Render::PointF(centerX, centerY);
        lastFieldOfView = fieldOfView;
        // The RIr:: qualifier is needed: unqualified, the name would find this method and recurse
        // without end.
        RIr::MakeViewAndProjection(view, projection, visibleRect, centerX, centerY, fieldOfView, focalLength,
                                   rightHanded);
    }
    RIr::DisplayObjectBase* GetLevel0Object() const override { return level0; }
    Render::TreeNode* GetRootTreeNode() const override { return rootNode; }
    Render::TreeNode* GetLevelsContainerNode() const override { return nullptr; }
    RIr::DisplayObjectBase* ResolvePath(const RIr::ASString& path, uint32_t pathFlags) override {
        (void)pathFlags;
        resolvedPaths.push_back(path.ToCStr());
        return nullptr;
    }

    // Captures and lets the render side take the snapshot.
    void CaptureAndShow() {
        // Capture has to come first, since the display step works from what was captured.
        context.Capture();
        context.DisplayAllCaptures(&notify, 0);
    }

    struct IndirectEntry {
        RIr::DisplayObjectBase* object;
        RIr::DisplayObjectBase* container;
    };

    // Declared before context and therefore destroyed after it, so the notifier outlives the
    // context it was passed to.
    RecordingRenderNotifier notify;
    Render::Context context{nullptr};
    uint8_t avmVersion = 2;
    uint32_t flags = 0;
    uint32_t instanceCounter = 0;
    int viewProjectionCount = 0;
    Render::PointF lastCenter;
    float lastFieldOfView = 0.0f;
    // The viewport below in twips, 20 to the pixel: 550 × 20 = 11000 and 400 × 20 = 8000.
    Render::RectF frameRect{0, 0, 11000, 8000};
    float viewportWidth = 550;
    float viewportHeight = 400;
    Render::PointF viewScale{1, 1};
    Render::PointF viewOffset{0, 0};
    Render::PointF mousePosition;
    RIr::UnprojectionRecord unprojection;
    RIr::DisplayObjectBase* level0 = nullptr;
    Render::TreeNode* rootNode = nullptr;
    std::vector<IndirectEntry> indirect;
    std::vector<RIr::DisplayObjectBase*> topmost;
    std::vector<std::string> resolvedPaths;
    std::vector<Render::PointF> maskSizes;

private:
    RIr::ASStringPool* pool_;
};

// Draws through a container node; local bounds are fixed by the test. Made a container, it keeps
// its children's nodes in its own node in the order they were added.
class FakeDisplayObject : public RIr::DisplayObject {
public:
    FakeDisplayObject(FakeDisplayObjectMovie* movie, RIr::DisplayObjectBase* parent = nullptr,
                      Render::RectF bounds = Render::RectF(0, 0, 100, 100))
        : DisplayObject(movie, parent, 1), localBounds(bounds) {}

    Render::TreeNode* CreateRenderNode(Render::Context* context) override {
        return context->CreateContainerNode();
    }
    RIr::CharacterDef* GetCharacterDef() const override { return nullptr; }
    Render::RectF GetBounds(const Render::Matrix2x4& m) const override {
        // The upright box around the transformed localBounds; children don't count. The default
        // bounds moved right by 10 give x from 10 to 110.
        return m.EncloseTransform(localBounds);
    }
    bool OnEvent(const RIr::DisplayEvent& event) override {
        // Recorded before the base class handles the event, so the id is kept whatever the base
        // returns.
        events.push_back(event.id);
        return DisplayObject::OnEvent(event);
    }

    // Parent container behaviour.
    void MakeContainer() { SetFlags(kFlagContainer); }
    // Links the child in three places: the children list, its parent pointer and the render tree.
    // The list holds no reference, and the container flag is left to MakeContainer.
    void AddChild(FakeDisplayObject* child) {
        children.push_back(child);
        child->SetParent(this);
        NodeAsContainer()->AddChild(child->GetRenderNode());
    }
    // Finds the child by its node, not by its index in children, because the two orders can drift
    // apart. Only the node is detached: children and the parent pointer stay. A second call for
    // the same child finds nothing, returns false and isn't counted.
    bool RemoveChildFromRenderTree(RIr::DisplayObjectBase* child) override {
        Render::TreeContainer* node = NodeAsContainer();
        for (size_t i = 0; i < node->GetChildCount(); ++i) {
            if (node->GetChild(i) == child->PeekRenderNode()) {
                ++removedFromRenderTree;
                return node->Remove(i, 1);
            }
        }
        return false;
    }
    // Appends the node instead of restoring its old place: with a, b, c, removing and reinserting
    // b gives a, c, b. The attempt is counted even if adding fails.
    bool ReinsertChildIntoRenderTree(RIr::DisplayObjectBase* child) override {
        ++reinserted;
        return NodeAsContainer()->AddChild(child->PeekRenderNode());
    }
    // The cast holds because CreateRenderNode makes a container node; an override returning
    // another kind would break it.
    Render::TreeContainer* NodeAsContainer() { return static_cast<Render::TreeContainer*>(GetRenderNode()); }

    Render::RectF localBounds;
    std::vector<uint32_t> events;
    std::vector<FakeDisplayObject*> children;
    int removedFromRenderTree = 0;
    int reinserted = 0;
};

} // namespace Test
} // namespace Rediduduv
