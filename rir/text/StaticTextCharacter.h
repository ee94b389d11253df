// StaticTextCharacter: the display object of a DefineText character. Its definition's glyph runs
// become the lines of a static line buffer once, at construction; afterwards it only rebuilds
// its text layout when its filter or its snapshot highlights change.
// Game thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "kernel/ref/Ptr.h"
#include "render/math/Matrix2x4.h"
#include "rir/display/DisplayObject.h"
#include "rir/load/tags/text/StaticTextDef.h"
#include "text/layout/Highlighter.h"
#include "text/layout/LineBuffer.h"
#include "text/layout/TextFilter.h"

namespace Rediduduv {
namespace RIr {

class MovieDefImpl;

class StaticTextCharacter : public DisplayObject {
public:
    static constexpr int32_t kObjectType = 5;

    // bindDef resolves indexed font handles; without a usable font in a run the object logs
    // and shows the runs built before it.
    StaticTextCharacter(StaticTextDef* def, MovieDefImpl* bindDef, DisplayObjectMovie* movie,
                        DisplayObjectBase* parent, int32_t id);
    ~StaticTextCharacter() override;

    Render::TreeNode* CreateRenderNode(Render::Context* context) override;
    Render::Matrix2x4 GetMatrix() const override { return matrix_; }
    // The node gets the matrix with the text matrix applied first.
    void SetMatrix(const Render::Matrix2x4& m) override;
    // A list replaces the text filter (defaults, then each filter in order); null changes nothing.
    void SetFilters(const Render::FilterSet* filters) override;
    Render::RectF GetBounds(const Render::Matrix2x4& m) const override;
    Render::RectF GetRectBounds(const Render::Matrix2x4& m) const override;
    bool PointTestLocal(const Render::PointF& point, uint8_t flags) const override;
    int32_t GetTopMostMouseEntity(const Render::PointF& point, TopMostResult* result) override;
    CharacterDef* GetCharacterDef() const override { return def_.Get(); }
    MovieDefImpl* GetResourceMovieDef() const override;
    int32_t GetObjectType() const override { return kObjectType; }

    void SetTextFilter(const TextFilter& filter);
    // Rebuilds the layout and hands it to the render node.
    void UpdateLayout();
    // Made on first use; never null.
    Highlighter* GetHighlighter();
    Highlighter* PeekHighlighter() const { return highlighter_.get(); }

    const LineBuffer& GetLines() const { return lines_; }
    StaticTextDef* GetStaticTextDef() const { return def_.Get(); }
    const TextFilter& GetTextFilter() const { return filter_; }
    // The text bounds widened to the origin and the lines (the line buffer's visible rectangle).
    const Render::RectF& GetTextBounds() const { return lines_.GetVisibleRect(); }

private:
    void BuildLines();

    Ptr<StaticTextDef> def_;
    Ptr<MovieDefImpl> bindDef_;
    Render::Matrix2x4 matrix_;
    LineBuffer lines_;
    TextFilter filter_;
    std::unique_ptr<Highlighter> highlighter_;
};

} // namespace RIr
} // namespace Rediduduv
