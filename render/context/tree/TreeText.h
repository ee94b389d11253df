// Text nodes of the render tree: their data (kind 5) holds the document view that formats the text
// and the TextLayout the render side draws; the layout is rebuilt at most once per capture, in
// the bounds update, when the node was marked. Content changes are recorded with 0x400.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/context/tree/NodeData.h"
#include "render/context/tree/TreeNode.h"
#include "render/context/tree/TreeTextSource.h"
#include "render/glyph/TextLayout.h"

namespace Rediduduv {
namespace Render {

class TreeTextData : public NodeData {
public:
    enum Flags : uint8_t { kRebuildLayout = 0x01 };

    TreeTextData() : NodeData(kNodeText) {}
    // Releases the layout and the view.
    ~TreeTextData() override;

    NodeData* CloneForSnapshot(Heap* heap) const override;
    // Rebuilds a marked layout from the view, then takes the layout's bounds.
    bool UpdateBounds(TreeNode* entry) override;
    TreeNode* CloneNode(Context* context) const override;
    // The text's cache node, drawing the layout.
    TreeCacheNode* UpdateCacheNode(HAL* hal, TreeCacheNode* parent, TreeCacheNode* insertAfter,
                                   TreeNode* entry, uint32_t depth) const override;

    TreeTextSource* GetDocView() const { return view; }
    TextLayout* GetLayout() const { return layout; }

    TreeTextSource* view = nullptr; // one reference
    TextLayout* layout = nullptr;   // one reference
    uint8_t textFlags = 0;
};

class TreeText : public TreeNode {
public:
    // A new text node in context (one reference for the caller), or null.
    static TreeText* Create(Context* context);

    // Takes a reference to the view (null allowed) and drops the old one.
    void SetDocView(TreeTextSource* view);
    // Marks the layout for rebuilding at the next capture.
    void NotifyLayoutChanged();
    // Makes a layout from builder now (static text); false when it cannot be made.
    bool SetLayout(const TextLayout::Builder& builder);
    // Up to capacity filter descriptions from the view's text filter; returns how many.
    size_t GetTextFilters(TextRenderFilterDesc* out, size_t capacity) const;

    const TreeTextData* GetReadOnlyData() const {
        return static_cast<const TreeTextData*>(TreeNode::GetReadOnlyData());
    }
    const TreeTextData* GetRenderData() const {
        return static_cast<const TreeTextData*>(TreeNode::GetRenderData());
    }

private:
    void Propagate() {
        if (!IsOnPropagateList())
            AddToPropagate();
    }
};

} // namespace Render
} // namespace Rediduduv
