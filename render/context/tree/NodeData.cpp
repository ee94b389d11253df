// The common part of node data: construction, copies, the node references released when a node
// dies, bounds helpers, state copying and cloning.
#include "render/context/tree/NodeData.h"

#include "kernel/log/Log.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/NodeStates.h"
#include "render/context/tree/TreeNode.h"
#include "render/math/Matrix4x4.h"

namespace Rediduduv {
namespace Render {

// Implements the parts of node data that do not depend on the node kind. A new snapshot version
// takes its fields and states through CopyCommonFrom, while a clone takes plain fields through
// CopyForClone and its states separately through CloneStates. References go in two steps:
// ReleaseNodeRefs lets go of other nodes when the node dies, and the destructor lets go of the
// counted objects this version holds. Computed bounds pass through StoreBounds, which asks for
// writable data only when a rectangle has changed.
NodeData::NodeData(uint16_t nodeKind) : kind(nodeKind) {}

// The set's own destructor releases nothing, so without Clear the state objects and the pair block
// would leak.
NodeData::~NodeData() {
    states.Clear();
}

bool NodeData::CopyCommonFrom(const NodeData& other) {
    kind = other.kind;
    flags = other.flags;
    matrix = other.matrix;
    cxform = other.cxform;
    bounds = other.bounds;
    parentBounds = other.parentBounds;
    return states.CopyFrom(other.states);
}

void NodeData::CopyForClone(const NodeData& other) {
    kind = other.kind;
    // CloneStates skips the mask and mask owner states, so both flags must go too; a kept
    // kNodeHasMask would promise a mask the clone's set does not hold.
    flags = uint16_t(other.flags & ~(kNodeHasMask | kNodeIsMask));
    matrix = other.matrix;
    cxform = other.cxform;
    bounds = other.bounds;
    parentBounds = other.parentBounds;
}

void NodeData::ReleaseNodeRefs(TreeNode* entry) const {
    if (HasMask()) {
        if (const NodeState* state = states.Get(kStateMask)) {
            auto* mask = static_cast<TreeNode*>(state->value);
            // The mask is unhooked while this node's reference still holds it; ReleaseNodeParts
            // drops that reference at the end. The owner state is a plain pointer to the dying
            // node, so it must not stay behind on the mask.
            if (NodeData* maskData = mask->GetWritableData(kChangeIsMask)) {
                maskData->flags &= uint16_t(~kNodeIsMask);
                maskData->states.Remove(kStateMaskOwner);
            }
            // A mask that has since gained another parent keeps it.
            if (mask->GetParent() == entry)
                mask->SetParent(nullptr);
        }
    }
    states.ReleaseNodeParts();
}

bool NodeData::UpdateBounds(TreeNode*) {
    return false;
}

TreeCacheNode* NodeData::UpdateCacheNode(HAL*, TreeCacheNode*, TreeCacheNode*, TreeNode*, uint32_t) const {
    return nullptr;
}

void NodeData::ExpandBoundsByFilters(RectF& rect) const {
    const NodeState* state = states.Get(kStateFilters);
    if (!state)
        return;
    FromStateValue<FilterSet>(state->value)->ExpandBounds(rect);
}

void NodeData::SetUnexpandedBounds(const RectF& unexpanded) {
    const NodeState* state = states.Get(kStateUnexpandedBounds);
    if (unexpanded == bounds) {
        if (state)
            states.Remove(kStateUnexpandedBounds);
        return;
    }
    if (state && FromStateValue<UnexpandedBoundsState>(state->value)->rect == unexpanded)
        return;
    auto* object = new (RdNear, this) UnexpandedBoundsState(unexpanded);
    if (!object) {
        Log::LogMessageById(&kLogTypeError, "Render::NodeData: cannot allocate unexpanded bounds\n");
        return;
    }
    // Set takes its own reference, so the Release that follows gives up only the creating one,
    // also when Set fails.
    states.Set(GetNodeStateType(kStateUnexpandedBounds), ToStateValue(object));
    object->Release();
}

RectF NodeData::TransformToParent(const RectF& rect) const {
    if (!Is3D())
        return GetMatrix().TransformRectBounds(rect);
    // A 3D matrix can turn the rectangle, so all four corners are transformed at z 0: for (0, 0,
    // 100, 50) these are (0,0), (100,0), (100,50) and (0,50). The first corner seeds the result,
    // which keeps the default rectangle out of the union.
    const float xs[4] = {rect.x1, rect.x2, rect.x2, rect.x1};
    const float ys[4] = {rect.y1, rect.y1, rect.y2, rect.y2};
    RectF out;
    for (int i = 0; i < 4; ++i) {
        float p[3];
        matrix.Transform(xs[i], ys[i], 0.0f, p);
        if (i == 0)
            out = RectF(p[0], p[1], p[0], p[1]);
        else
            out.Expand(p[0], p[1]);
    }
    return out;
}

bool NodeData::StoreBounds(TreeNode* entry, uint32_t changeBits, const RectF& newBounds,
                           const RectF& newParentBounds, const RectF& unexpanded) {
    const NodeData* current = entry->GetReadOnlyData();
    if (current->bounds == newBounds && current->parentBounds == newParentBounds)
        return false;
    NodeData* data = entry->GetWritableData(changeBits);
    if (!data)
        return false;
    // The bounds must be stored first, because SetUnexpandedBounds compares with them to decide
    // whether a separate state is needed.
    data->bounds = newBounds;
    data->parentBounds = newParentBounds;
    data->SetUnexpandedBounds(unexpanded);
    return data->IsVisible();
}

void NodeData::CopyStates(TreeNode* entry, TreeNode* other) {
    if (entry == other)
        return;
    const NodeData* source = other->GetReadOnlyData();
    // A change of visibility also puts the parent on the propagate list, unless it is there
    // already.
    if (IsVisible() != source->IsVisible()) {
        entry->SetVisible(source->IsVisible());
        TreeNode* parent = entry->GetParent();
        if (parent && !parent->IsOnPropagateList())
            parent->AddToPropagate();
    }
    if (source->Is3D()) {
        matrix = source->matrix;
        flags |= kNode3D;
        if (const NodeState* projection = source->states.Get(kStateProjectionMatrix))
            entry->SetProjectionMatrix3D(FromStateValue<ProjectionMatrixState>(projection->value)->matrix);
        if (const NodeState* view = source->states.Get(kStateViewMatrix))
            entry->SetViewMatrix3D(FromStateValue<ViewMatrixState>(view->value)->matrix);
    } else {
        GetMatrix() = source->GetMatrix();
    }
    cxform = source->cxform;
    const NodeState* blend = source->states.Get(kStateBlendMode);
    // A source without the state sets mode 0 explicitly, which overrides a mode entry already had.
    entry->SetBlendMode(blend ? StateValueToInt(blend->value) : 0);
    if (const NodeState* grid = source->states.Get(kStateScale9Grid)) {
        const RectF& rect = FromStateValue<Scale9GridState>(grid->value)->rect;
        // A grid with no width or height is not passed on, for example one with x1 and x2 both 10.
        if (rect.x1 < rect.x2 && rect.y1 < rect.y2)
            entry->SetScale9Grid(rect);
    }
}

bool NodeData::CloneStates(TreeNode* clone) const {
    NodeData* data = clone->GetWritableData(kChangeAllStates);
    if (!data)
        return false;
    uint32_t count = states.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const NodeState* state = states.GetAt(i);
        uint32_t stateKind = state->type->kind;
        if (stateKind == kStateMask || stateKind == kStateMaskOwner)
            continue;
        // The clone shares the value instead of duplicating it; Set adds a whole reference, so the
        // clone can outlive this node. On failure the states already set stay on the clone.
        if (!data->states.Set(state->type, state->value))
            return false;
    }
    return true;
}

uint32_t GetBlendModeStateFlags(int32_t blendMode) {
    switch (blendMode) {
    case 2:
    case 5:
    case 6:
    case 7:
    case 13:
    case 14:
        return 0x6001;
    default:
        return 0x6000;
    }
}

} // namespace Render
} // namespace Rediduduv
