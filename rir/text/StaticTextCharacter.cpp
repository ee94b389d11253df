// StaticTextCharacter: the lines built from the glyph runs, the layout, and the display-object
// operations of static text.
#include "rir/text/StaticTextCharacter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/log/Log.h"
#include "render/context/filter/FilterSet.h"
#include "render/context/tree/TreeText.h"
#include "render/font/FontHandle.h"
#include "render/resource/ResourceBinding.h"
#include "rir/display/InteractiveObject.h"
#include "rir/font/FontResource.h"
#include "rir/load/bind/FrameBindData.h"
#include "rir/load/bind/MovieBindData.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/data/MovieLoadData.h"
#include "text/layout/DocView.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Rounds the size and mirrors it for negatives: 2.5 gives 3 and -2.5 gives -3, where a plain
// floor(v + 0.5) would give -2.
int32_t RoundHalfAway(float v) {
    return int32_t(v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f));
}

} // namespace

StaticTextCharacter::StaticTextCharacter(StaticTextDef* def, MovieDefImpl* bindDef, DisplayObjectMovie* movie,
                                         DisplayObjectBase* parent, int32_t id)
    : DisplayObject(movie, parent, id), def_(def), bindDef_(bindDef) {
    // Without a definition the object stays without lines or layout; the methods below that use
    // def_ test it for this reason.
    if (!def_)
        return;
    BuildLines();
}

StaticTextCharacter::~StaticTextCharacter() {
    highlighter_.reset();
    filter_.held.Clear();
    lines_.Clear();
}

// Builds one line per glyph record, then publishes the visible rectangle and the layout. A missing
// font or a line that cannot be inserted ends the build at once, before those last steps.
void StaticTextCharacter::BuildLines() {
    const StaticTextDef& def = *def_;
    // The records are placed in the text's own space, while the definition's bounds lie outside
    // its text matrix, so the inverse brings them in. The rectangle is then widened to contain the
    // origin, which keeps x1 and y1 at or below zero.
    Render::RectF bounds = def.GetTextMatrix().GetInverse().EncloseTransform(def.GetTextBounds());
    bounds.x1 = std::min(bounds.x1, 0.0f);
    bounds.y1 = std::min(bounds.y1, 0.0f);
    bounds.x2 = std::max(bounds.x2, 0.0f);
    bounds.y2 = std::max(bounds.y2, 0.0f);

    const ResourceBinding* binding = bindDef_ ? &bindDef_->GetBindData()->GetBinding() : nullptr;
    // The flag lives in the definition, not in this object, so once one build has completed, later
    // characters made from the same definition skip the import search.
    const bool checkImports = (def.GetSettings() & StaticTextDef::kImportsChecked) == 0;
    uint32_t position = 0;
    for (size_t i = 0; i < def.GetRecordCount(); ++i) {
        const StaticTextDef::TextRecord& record = def.GetRecord(i);
        Resource* resource = record.font.GetResource(binding);
        // A font the movie defines after the text had no handle when the text was read; by now
        // the movie data has it.
        ResourceHandle late;
        if (!resource && record.fontId && bindDef_ && bindDef_->GetDataDef() &&
            bindDef_->GetDataDef()->GetResourceHandle(record.fontId, &late))
            resource = late.GetResource(binding);
        Font* font = FontResource::IsFontResource(resource) ? static_cast<FontResource*>(resource)->GetFont()
                                                            : nullptr;
        if (!font) {
            Log::LogError(GetLog(), "Text style with undefined font; FontId = %d", int32_t(record.fontId));
            return;
        }
        // Imports are told apart by bind index, which only an indexed font handle has. A match is
        // only logged; the line is built with the imported font all the same.
        if (checkImports && record.font.IsIndexed() && bindDef_ && bindDef_->GetDataDef()) {
            MovieLoadData* content = bindDef_->GetDataDef()->GetContent();
            for (ImportRecord* import = content ? content->GetFirstImport() : nullptr; import;
                 import = import->next) {
                for (const ImportSymbol& symbol : import->symbols) {
                    if (uint32_t(symbol.bindIndex) == record.font.GetBindIndex())
                        Log::LogContentWarning(
                            GetLog(), "Static text uses imported font! FontId = %d, import name = %s",
                            int32_t(record.fontId), import->url.ToCStr());
                }
            }
        }
        Ptr<FontHandle> handle = AdoptRef(new FontHandle(nullptr, font));
        if (!handle)
            return;
        const uint32_t n = uint32_t(record.glyphs.GetSize());
        const bool layout = font->HasLayout();
        // Asks for two format slots, filled below with the font handle and the colour.
        LineBuffer::Line* line = lines_.InsertLine(i, n, 2, n > 255 || layout);
        if (!line)
            return;
        // Each glyph counts as one character, so a line starts at the number of glyphs in the
        // records before it.
        line->SetTextPos(position);
        position += n;

        const float height = record.textHeight;
        float x = record.xOffset - bounds.x1;
        float y;
        float lineHeight = 0;
        if (layout) {
            // With a layout font the record's offset is the baseline, so the top of the line is
            // one text height above it. The line height adds the descent, given in 1/1024 of the
            // text height: descent 256 at height 240 adds 60 and makes 300.
            line->SetBaseline(int32_t(height));
            y = record.yOffset - height - bounds.y1;
            lineHeight = font->GetDescent() * height / 1024.0f + height;
        } else {
            y = record.yOffset - bounds.y1;
        }
        line->SetX(RoundHalfAway(x));
        line->SetY(RoundHalfAway(y));
        // Zero stays in place for fonts without layout; only the layout branch further down sets a
        // real size.
        line->SetWidth(0);
        line->SetHeight(0);

        LineBuffer::GlyphEntry* glyphs = line->GetGlyphs();
        // Twentieths to whole units: a height of 240 gives size 12.
        const float points = height * 0.05f;
        int32_t width = 0;
        for (uint32_t k = 0; k < n; ++k) {
            LineBuffer::GlyphEntry& e = glyphs[k];
            // Clearing the entry leaves its flags empty, so only the first glyph, marked below,
            // announces format data.
            std::memset(&e, 0, sizeof e);
            e.index = uint16_t(record.glyphs[k].index);
            int32_t advance = int32_t(record.glyphs[k].advance);
            e.SetAdvance(advance);
            e.SetFontSize(points);
            e.SetLength(1);
            width += advance;
        }
        // The first glyph carries the format for the whole line, and an empty record has no entry
        // to mark. The slots are filled in a fixed order, handle first and colour second.
        if (n > 0) {
            glyphs[0].flags |= LineBuffer::GlyphEntry::kHasSlots | LineBuffer::GlyphEntry::kFontHandleSlot |
                               LineBuffer::GlyphEntry::kColorSlot;
            // The slot holds a raw pointer that the local Ptr knows nothing of. Without the extra
            // reference the handle could be destroyed when this pass of the loop ends.
            uint64_t* slots = line->GetFormatData();
            handle->AddRef(); // the line's reference
            slots[0] = uint64_t(reinterpret_cast<uintptr_t>(handle.Get()));
            slots[1] = uint64_t(record.color.Raw);
        }
        if (layout) {
            // Advances are signed, so their sum can be negative; the width is held at zero or
            // more.
            line->SetWidth(std::max(width, 0));
            line->SetHeight(RoundHalfAway(lineHeight));
            line->SetCharCount(n);
            float ex = float(line->GetX() + line->GetWidth());
            float ey = float(line->GetY() + line->GetHeight());
            bounds.x1 = std::min(bounds.x1, ex);
            bounds.y1 = std::min(bounds.y1, ey);
            bounds.x2 = std::max(bounds.x2, ex);
            bounds.y2 = std::max(bounds.y2, ey);
        }
    }
    lines_.SetVisibleRect(bounds);
    lines_.SetFlags(LineBuffer::kStatic);
    filter_.SetDefaults();
    def_->SetSettings(StaticTextDef::kImportsChecked);
    // Comes last because it reads the lines, the visible rectangle and the filter set just above.
    UpdateLayout();
}

Render::TreeNode* StaticTextCharacter::CreateRenderNode(Render::Context* context) {
    if (!context)
        return nullptr;
    Render::TreeText* node = Render::TreeText::Create(context);
    if (node && def_) {
        // Works on a copy, so matrix_ stays free of the text matrix.
        Render::Matrix2x4 m = matrix_;
        m.Prepend(def_->GetTextMatrix());
        node->SetMatrix(m);
    }
    return node;
}

// The bare matrix is kept in matrix_ and the combined one goes to the base class. Storing the
// combined one would make CreateRenderNode apply the text matrix twice.
void StaticTextCharacter::SetMatrix(const Render::Matrix2x4& m) {
    matrix_ = m;
    Render::Matrix2x4 combined = m;
    if (def_)
        combined.Prepend(def_->GetTextMatrix());
    DisplayObject::SetMatrix(combined);
}

void StaticTextCharacter::SetFilters(const Render::FilterSet* filters) {
    if (!filters)
        return;
    // Starts from defaults, so the new set replaces the old filter instead of adding to it: an
    // empty set resets it, while a null pointer above leaves it alone. The filters are folded in
    // by index order into one TextFilter.
    TextFilter filter;
    filter.SetDefaults();
    for (uint32_t i = 0; i < filters->GetFilterCount(); ++i) {
        if (const Render::Filter* f = filters->GetFilter(i))
            filter.SetFromFilter(*f);
    }
    SetTextFilter(filter);
}

void StaticTextCharacter::SetTextFilter(const TextFilter& filter) {
    filter_ = filter;
    UpdateLayout();
}

Render::RectF StaticTextCharacter::GetBounds(const Render::Matrix2x4& m) const {
    Render::RectF out;
    if (def_)
        m.TransformRectBounds(out, def_->GetTextBounds());
    return out;
}

Render::RectF StaticTextCharacter::GetRectBounds(const Render::Matrix2x4& m) const {
    Render::RectF out;
    m.TransformRectBounds(out, Render::RectF());
    return out;
}

bool StaticTextCharacter::PointTestLocal(const Render::PointF& point, uint8_t flags) const {
    // Only the lowest bit of flags is passed on; without a definition nothing is hit.
    return def_ && def_->DefPointTestLocal(point, (flags & 1) != 0);
}

int32_t StaticTextCharacter::GetTopMostMouseEntity(const Render::PointF& point, TopMostResult* result) {
    if (!result || !def_ || !GetVisible())
        return kTopMostNone;
    // The text never reports itself: a hit goes to an interactive ancestor, and without one the
    // result is left untouched.
    InteractiveObject* ancestor = HitTestFindSpriteAncestor(def_.Get(), point, true, result->skip);
    if (!ancestor)
        return kTopMostNone;
    result->object = ancestor;
    result->localPoint = GetMatrix().TransformByInverse(point);
    return kTopMostFound;
}

MovieDefImpl* StaticTextCharacter::GetResourceMovieDef() const {
    return bindDef_.Get();
}

Highlighter* StaticTextCharacter::GetHighlighter() {
    // Made on first request. UpdateLayout reads the member directly, so text that was never
    // highlighted gets none.
    if (!highlighter_)
        highlighter_ = std::make_unique<Highlighter>();
    return highlighter_.get();
}

void StaticTextCharacter::UpdateLayout() {
    Highlighter* highlighter = highlighter_.get();
    // A stale highlighter is brought up to date before WriteLines receives it, as the lines are
    // written with its state.
    if (highlighter && !highlighter->IsUpToDate()) {
        highlighter->UpdateForComposition(0, 0);
        highlighter->SetUpToDate();
    }
    TextParams params;
    std::memset(&params, 0, sizeof params);
    // These defaults must be in place before the filter receives the parameters, or they would
    // overwrite what it sets.
    params.blurStrength = 16;
    params.shadowStrength = 16;
    filter_.MakeLayoutParams(params);
    // Added after the filter has filled the parameters, with OR, so the flags already set are
    // kept.
    if (def_ && def_->HasCsmSettings()) {
        params.textFlags |= 3;
        params.shadowFlags |= 3;
    }
    TextLayout::Builder builder;
    DocView::WriteLines(lines_, builder, highlighter, highlighter);
    builder.params = params;
    builder.bounds = lines_.GetVisibleRect();
    // The builder is local, so without a render node the layout just built is dropped.
    if (auto* node = static_cast<Render::TreeText*>(GetRenderNode()))
        node->SetLayout(builder);
}

} // namespace RIr
} // namespace Rediduduv
