// A render-tree node: one entry of a render context, whatever the node's kind. The entry holds
// the links and counts; the node's data lives per snapshot in the entry's page tables. Advance
// thread for everything but GetRenderData and the render object, which belong to the render thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/context/tree/NodeData.h"

namespace Rediduduv {

class String;

namespace Render {

class Context;
class FilterSet;
class Snapshot;
struct ChangeRecord;
struct Matrix4x4;

// Links of the context's intrusive lists (free list, destroyed lists, propagate lists), each
// circular through a sentinel so that a listed entry never has a null link.
struct ContextListLink {
    ContextListLink* next;
    ContextListLink* prev;
};

// Standard layout and trivial: entries live in zero-filled pages and are found by address.
class TreeNode {
public:
    // The render object the context stores once the render side has been told of destruction.
    static constexpr uintptr_t kDestroyedRenderObject = 0xBAD;

    // References, advance thread only; the release that reaches zero destroys the entry.
    void AddRef() { ++refCount_; }
    void Release();
    uint64_t GetRefCount() const { return refCount_; }

    Context* GetContext() const;
    // The data as the advance thread sees it; no copy, no change record.
    const NodeData* GetReadOnlyData() const;
    // The data of the open snapshot, copied on the first write in it; bits are added to the
    // entry's change record. Null only when the copy cannot be allocated (nothing recorded).
    NodeData* GetWritableData(uint32_t changeBits);
    // Render thread: the data of the snapshot being displayed (null before the render side has
    // taken a snapshot that holds the entry).
    const NodeData* GetRenderData() const;
    // Links the entry at the front of the open snapshot's propagate list; callers check first.
    void AddToPropagate();
    bool IsOnPropagateList() const { return propagate_.next != nullptr; }
    // Called when the last reference has gone.
    void DestroyEntry();

    // A container's child, or the node a mask masks; null for a root or a detached node.
    TreeNode* GetParent() const { return parent_; }
    void SetParent(TreeNode* parent) { parent_ = parent; }
    bool IsDisplayed() const { return displayed_ != 0; }
    // The render side's object (its tree-cache node).
    TreeCacheNode* GetRenderObject() const { return renderObject_; }
    void SetRenderObject(TreeCacheNode* object) { renderObject_ = object; }
    bool HasLiveRenderObject() const {
        return renderObject_ && reinterpret_cast<uintptr_t>(renderObject_) != kDestroyedRenderObject;
    }

    // The state of a kind in the read-only data, or null.
    const NodeState* GetState(uint32_t kind) const;

    void SetMatrix(const Matrix2x4& m);
    void SetMatrix3D(const Matrix3x4& m);
    void ClearMatrix3D();
    void SetViewMatrix3D(const Matrix3x4& m);
    void ClearViewMatrix3D();
    void SetProjectionMatrix3D(const Matrix4x4& m);
    void ClearProjectionMatrix3D();
    void SetVisible(bool visible);
    bool IsVisible() const;
    // 0, 4, 8 or 0xC (the flag bits 0xC).
    void SetEdgeAAMode(uint32_t mode);
    // Mode 0 removes the blend state.
    void SetBlendMode(int32_t mode);
    // Stores a deep copy of a set with filters; null or an empty set removes the filters.
    void SetFilters(const FilterSet* filters);
    // Null clears the mask relation. A mask that is this node or one of its ancestors is refused:
    // its parent link would close a loop.
    void SetMask(TreeNode* mask);
    void SetInvertedMask(bool inverted);
    bool IsInvertedMask() const;
    // Marks a shape as one opaque rectangle that fills its bounds: as a mask it clips to that
    // rectangle, which the renderer may do without drawing it.
    void SetRectangleMask(bool rectangle);
    // An empty or inverted rectangle removes the grid.
    void SetScale9Grid(const RectF& grid);
    void SetTopmostOriginalParent(TreeNode* node);
    void SetRendererString(const String& text);
    // The user-data string's characters, or null without one.
    const char* GetRendererString() const;
    void SetRendererFloat(float value);
    float GetRendererFloat() const;
    void DisableBatching(bool disabled);
    bool IsBatchingDisabled() const;
    // Copies other's visibility, matrix, colour transform, blend mode and scale-9 grid.
    void CopyStatesFrom(TreeNode* other);
    // A copy of this node and its subtree in context (one reference for the caller), or null.
    TreeNode* Clone(Context* context) const;

    // Whether candidate is node or one of its ancestors (a mask's parent is the node it masks).
    // The walk up from node and the one down through candidate's subtree (children and mask, by
    // the parent links) go a step each in turn, so the answer costs the shorter walk: a chain
    // built downwards or upwards takes no walk per level.
    static bool IsAtOrAbove(const TreeNode* candidate, const TreeNode* node);
    // Steps those walks have taken on this thread in all (up and down counted alike).
    static uint64_t GetAboveWalkSteps();

private:
    friend class Context;
    friend class DisplayHandle;
    friend class Snapshot;

    static TreeNode* FromLink(ContextListLink* link) { return reinterpret_cast<TreeNode*>(link); }
    static TreeNode* FromPropagateLink(ContextListLink* link) {
        return reinterpret_cast<TreeNode*>(reinterpret_cast<char*>(link) - offsetof(TreeNode, propagate_));
    }

    ContextListLink link_; // free list or a snapshot's destroyed list
    ChangeRecord* change_; // this entry's record in the open snapshot, or null
    uint64_t refCount_;
    uint8_t displayed_; // a display handle shows this entry as its root
    TreeCacheNode* renderObject_;
    TreeNode* parent_;
    ContextListLink propagate_; // in the open snapshot's propagate list, or null links
};

// Drops one reference of a node held by the advance thread (null is ignored).
inline void ReleaseRenderEntryRef(TreeNode* node) {
    if (node)
        node->Release();
}

} // namespace Render
} // namespace Rediduduv
