// The text field's filters: blur, glow and drop shadow reach the document view as its text
// filter, and a field asked for its filters without a set of its own answers that text filter.
#include <cmath>

#include "render/context/filter/Filter.h"
#include "render/context/filter/FilterSet.h"
#include "rir/text/TextField.h"
#include "text/layout/DocView.h"
#include "text/layout/TextFilter.h"

namespace Rediduduv {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool SameTextFilter(const TextFilter& a, const TextFilter& b) {
    return a.blurX == b.blurX && a.blurY == b.blurY && a.blurStrength == b.blurStrength &&
           a.shadowBlurX == b.shadowBlurX && a.shadowBlurY == b.shadowBlurY &&
           a.shadowOffsetX == b.shadowOffsetX && a.shadowOffsetY == b.shadowOffsetY &&
           a.shadowStrength == b.shadowStrength && a.shadowColor == b.shadowColor && a.reserved1 == b.reserved1 &&
           a.flags == b.flags && a.shadowAngle == b.shadowAngle && a.shadowDistance == b.shadowDistance &&
           a.shadowAlpha == b.shadowAlpha;
}

// The description's knockout bit (0x20) is the filters' 0x10; hide-object and on-top stay.
int32_t ModeOf(uint8_t flags) {
    return int32_t(flags & 0xC0) | ((flags & 0x20) ? Render::kFilterModeKnockout : 0);
}

Render::Filter* FilterOf(const TextRenderFilterDesc& d) {
    Render::FilterParams params;
    params.blurX = d.blurX * 20.0f;
    params.blurY = d.blurY * 20.0f;
    params.passes = 1;
    switch (d.type) {
    case TextRenderFilterDesc::kBlur: {
        params.strength = d.strength / 100.0f;
        return new Render::BlurFilter(params);
    }
    case TextRenderFilterDesc::kGlow: {
        params.color = 0xFFFF0000u;
        params.strength = 2.0f;
        auto* glow = new Render::GlowFilter(params);
        glow->params.strength = d.strength / 100.0f;
        glow->params.color = d.color;
        glow->params.mode = ModeOf(d.flags);
        return glow;
    }
    case TextRenderFilterDesc::kDropShadow: {
        params.color = 0xFF000000u;
        params.strength = 1.0f;
        auto* shadow = new Render::ShadowFilter(params, float(d.angle * kPi / 180.0), d.distance);
        shadow->params.strength = d.strength / 100.0f;
        shadow->params.color = d.color;
        shadow->params.mode = ModeOf(d.flags);
        return shadow;
    }
    default:
        return nullptr;
    }
}

} // namespace

void TextField::SetFilters(const Render::FilterSet* filters) {
    // No set (an empty filter list) takes the text filter back to its defaults.
    TextFilter filter;
    filter.SetDefaults();
    if (filters) {
        for (uint32_t i = 0; i < filters->GetFilterCount(); ++i) {
            if (const Render::Filter* f = filters->GetFilter(i))
                filter.SetFromFilter(*f);
        }
    }
    filters_ = const_cast<Render::FilterSet*>(filters);
    InteractiveObject::SetFilters(filters);
    if (!SameTextFilter(filter, view_->GetTextFilter())) {
        view_->GetTextFilter() = filter;
        MarkTextChanged();
    }
}

const Render::FilterSet* TextField::GetFilters() {
    if (filters_)
        return filters_.Get();
    TextRenderFilterDesc descs[3];
    const size_t n = view_->GetTextFilter().GetRenderFilters(descs, 3);
    if (n == 0)
        return nullptr;
    Ptr<Render::FilterSet> set = AdoptRef(new Render::FilterSet());
    for (size_t i = 0; i < n; ++i) {
        Ptr<Render::Filter> f = AdoptRef(FilterOf(descs[i]));
        if (f)
            set->AddFilter(f.Get());
    }
    filters_ = set;
    return filters_.Get();
}

} // namespace Rediduduv
