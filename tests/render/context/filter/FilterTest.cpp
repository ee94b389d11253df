// Filter effect rules, bounds margins, clones, transform rules, and filter-set editing with the
// cache-as-bitmap marker.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/heap/Memory.h"
#include "render/context/filter/FilterSet.h"

using namespace Rediduduv;
using namespace Rediduduv::Render;

namespace {

// The sizes are in twips, 20 to a pixel, and the fields not named here keep their FilterParams
// defaults.
FilterParams Blur(float bx, float by, uint32_t passes = 1) {
    FilterParams p;
    p.blurX = bx;
    p.blurY = by;
    p.passes = passes;
    return p;
}

// The top byte is alpha. Leaving out color2 sets it to 0, fully transparent, instead of keeping
// the FilterParams default.
FilterParams Colors(uint32_t color, uint32_t color2 = 0) {
    FilterParams p;
    p.color = color;
    p.color2 = color2;
    return p;
}

// AdoptRef takes over the reference that new created, so a filter starts with a count of 1.
// Returning the base type lets the tables below mix filter classes.
template <class F, class... Args> Ptr<Filter> Make(Args&&... args) {
    return AdoptRef<Filter>(new F(std::forward<Args>(args)...));
}

// Compares exactly, without a float tolerance, since expanded bounds are expected to land on whole
// twips. Separate checks show which edge is wrong.
void ExpectRect(const RectF& r, float x1, float y1, float x2, float y2) {
    EXPECT_EQ(r.x1, x1);
    EXPECT_EQ(r.y1, y1);
    EXPECT_EQ(r.x2, x2);
    EXPECT_EQ(r.y2, y2);
}

// A minimal type with the two methods FilterRef calls. It never deletes itself, so a test can
// still read the count after it has dropped to 0.
struct Counted {
    void AddRef() { ++refs; }
    void Release() { --refs; }
    int refs = 1;
};

} // namespace

// HasEffect tells whether a filter would change anything. A blur needs at least one pass and more
// than 20 twips on one axis, colour-based filters need some alpha, and a colour matrix has to
// differ from the identity.
TEST(Filter, HasEffectByType) {
    // Starts from the default identity matrix and changes a single value, so a true result can
    // only come from that value.
    auto changedMatrix = [](int index, float value) {
        auto* f = new ColorMatrixFilter();
        f->values[index] = value;
        return AdoptRef<Filter>(f);
    };
    struct Case {
        const char* name;
        Ptr<Filter> filter;
        bool effect;
    };
    // The rows sit on the limits: 20 twips is still nothing and 21 is enough, and an alpha of 1
    // out of 255 already counts. Negative zero equals zero as a number, but its sign bit differs,
    // so the byte comparison sees a changed matrix.
    const Case cases[] = {
        {"blur of 20 twips", Make<BlurFilter>(Blur(20, 20)), false},
        {"blur wider in x", Make<BlurFilter>(Blur(21, 20)), true},
        {"blur wider in y", Make<BlurFilter>(Blur(0, 40)), true},
        {"blur without passes", Make<BlurFilter>(Blur(100, 100, 0)), false},
        {"shadow, transparent colour", Make<ShadowFilter>(Colors(0x00FF0000), 0.0f, 4.0f), false},
        {"shadow, opaque colour", Make<ShadowFilter>(Colors(0x01000000), 0.0f, 4.0f), true},
        {"glow, transparent colour", Make<GlowFilter>(Colors(0x00FFFFFF)), false},
        {"glow, default colour", Make<GlowFilter>(), true},
        {"bevel, both transparent", Make<BevelFilter>(Colors(0, 0), 0.0f, 1.0f), false},
        {"bevel, highlight only", Make<BevelFilter>(Colors(0, 0x80FFFFFF), 0.0f, 1.0f), true},
        {"gradient glow without gradient",
         Make<GradientFilter>(kFilterGradientGlow, FilterParams(), 0.0f, 1.0f), false},
        {"identity colour matrix", Make<ColorMatrixFilter>(), false},
        {"colour matrix, one multiplier", changedMatrix(6, 0.5f), true},
        {"colour matrix, one offset", changedMatrix(19, 0.1f), true},
        {"colour matrix, negative zero", changedMatrix(1, -0.0f), true}, // compared byte for byte
        {"displacement map without image", Make<DisplacementMapFilter>(), false},
        {"cache-as-bitmap marker", Make<CacheAsBitmapFilter>(), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.filter->HasEffect(), c.effect) << c.name;
}

// Angles are in radians and distances in pixels; the constructor stores the distance in twips, 4 *
// 20 = 80, and splits it by cosine and sine into the offsets.
TEST(Filter, AngleAndDistanceGiveOffsetsInTwips) {
    const float angle = float(M_PI / 2);
    Ptr<Filter> f = Make<ShadowFilter>(FilterParams(), angle, 4.0f);
    auto* s = static_cast<ShadowFilter*>(f.Get());
    EXPECT_EQ(s->GetType(), kFilterShadow);
    EXPECT_EQ(s->distance, 80.0f);
    EXPECT_EQ(s->angle, angle);
    // The cosine of the float nearest to pi / 2 is tiny but not zero, so the expected value
    // repeats the calculation instead of using 0. The sine rounds to 1, which gives exactly 80 for
    // y.
    EXPECT_EQ(s->params.offsetX, std::cos(angle) * 4.0f * 20.0f);
    EXPECT_EQ(s->params.offsetY, 80.0f);

    // The script path of gradient filters: defaults, then blur in pixels.
    GradientFilter g(kFilterGradientBevel, nullptr, 2.0f, 0.0f, 3.0f, 4.0f, 2);
    EXPECT_EQ(g.GetType(), kFilterGradientBevel);
    // Pixels become twips: 3 * 20 = 60 and 4 * 20 = 80. The distance of 2 at angle 0 likewise puts
    // 40 into offsetX.
    EXPECT_EQ(g.params.blurX, 60.0f);
    EXPECT_EQ(g.params.blurY, 80.0f);
    EXPECT_EQ(g.params.passes, 2u);
    EXPECT_EQ(g.params.color, 0xFF000000u);
    EXPECT_EQ(g.params.offsetX, 40.0f);
    // The null gradient alone decides this; the blur and offset set above do not make up for it.
    EXPECT_FALSE(g.HasEffect());
}

// The script constructor takes only blur and passes; everything else is a fixed default. Each row
// must therefore give the same mode, distance, angle, strength and colours, whatever the blur is.
TEST(Filter, ScriptBevelDefaults) {
    struct Case {
        float blurX, blurY;
        uint32_t passes;
        float blurXTwips, blurYTwips;
    } cases[] = {{4.0f, 4.0f, 1, 80.0f, 80.0f}, {0.5f, 10.0f, 3, 10.0f, 200.0f}, {0.0f, 0.0f, 0, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        BevelFilter b(c.blurX, c.blurY, c.passes);
        EXPECT_EQ(b.GetType(), kFilterBevel);
        EXPECT_EQ(b.params.mode, 0xA3);
        // The pass count is stored as given, including 0, and is not raised to 1.
        EXPECT_EQ(b.params.passes, c.passes);
        EXPECT_EQ(b.params.blurX, c.blurXTwips);
        EXPECT_EQ(b.params.blurY, c.blurYTwips);
        EXPECT_EQ(b.distance, 80.0f);
        EXPECT_EQ(b.angle, 0.7853982f);
        // 80 twips along 45 degrees: 80 / sqrt(2).
        EXPECT_FLOAT_EQ(b.params.offsetX, 56.568542f);
        EXPECT_FLOAT_EQ(b.params.offsetY, 56.568542f);
        EXPECT_EQ(b.params.strength, 1.0f);
        EXPECT_EQ(b.params.color, 0xFF000000u);
        EXPECT_EQ(b.params.color2, 0xFFFFFFFFu);
        EXPECT_FALSE(b.params.gradient);
    }
}

// ExpandBounds grows a rectangle in place by what the filter may draw outside it. For blur-based
// filters the blur margin and the offset come first, then 10 twips on each side, and the result is
// rounded outwards to whole twips.
TEST(Filter, ExpandBoundsMargins) {
    // The offsets are written straight into the params, since deriving them from an angle would
    // bring in rounding that the exact comparison rejects.
    auto shadow = [](float ox, float oy) {
        auto* f = new ShadowFilter(Blur(100, 100), 0.0f, 0.0f);
        f->params.offsetX = ox;
        f->params.offsetY = oy;
        return AdoptRef<Filter>(f);
    };
    // No image is attached, so this filter has no effect by HasEffect, yet its scales still widen
    // the bounds.
    auto displacement = [](float sx, float sy) {
        auto* f = new DisplacementMapFilter();
        f->scaleX = sx;
        f->scaleY = sy;
        return AdoptRef<Filter>(f);
    };
    struct Case {
        const char* name;
        Ptr<Filter> filter;
        RectF in;
        RectF out;
    };
    // The blur margin is half of what exceeds 20 twips, times the passes: blur 100 gives (100 -
    // 20) / 2 = 40, and 80 for two passes. With blur 45 and two passes the margin is 25, so 0.5 -
    // 25 - 10 = -34.5 goes down to -35 and 10.2 + 25 + 10 = 45.2 goes up to 46. The bevel's right
    // edge is 200 + 80 + 80 + 10 = 370. A displacement scale of 10 or -10 adds 100 on the right or
    // bottom only.
    const Case cases[] = {
        // 40 twips of blur margin, then 10 of snapping margin.
        {"blur 100", Make<BlurFilter>(Blur(100, 100)), {0, 0, 200, 200}, {-50, -50, 250, 250}},
        {"blur 100, two passes", Make<BlurFilter>(Blur(100, 60, 2)), {0, 0, 200, 200}, {-90, -50, 290, 250}},
        {"blur of 20", Make<BlurFilter>(Blur(20, 20)), {0, 0, 200, 200}, {-10, -10, 210, 210}},
        // A blur under 20 twips must not narrow the object's bounds.
        {"blur 0, three passes", Make<BlurFilter>(Blur(0, 0, 3)), {0, 0, 200, 200}, {-10, -10, 210, 210}},
        {"blur 10", Make<GlowFilter>(Blur(10, 10)), {0, 0, 200, 200}, {-10, -10, 210, 210}},
        {"fractions snap outwards",
         Make<BlurFilter>(Blur(45, 20, 2)),
         {0.5f, 0.5f, 10.2f, 10.2f},
         {-35, -10, 46, 21}},
        // The offset reaches out on its own side only, after the blur margin.
        {"shadow offset (40, -40)", shadow(40, -40), {0, 0, 200, 200}, {-50, -90, 290, 250}},
        {"shadow offset (-40, 40)", shadow(-40, 40), {0, 0, 200, 200}, {-90, -50, 250, 290}},
        // Bevels reach both sides: twice the blur margin and twice the offset.
        {"bevel", Make<BevelFilter>(Blur(100, 100), 0.0f, 2.0f), {0, 0, 200, 200}, {-90, -90, 370, 290}},
        {"displacement map", displacement(10, -10), {0, 0, 200, 200}, {0, 0, 300, 300}},
        {"colour matrix", Make<ColorMatrixFilter>(), {1.5f, 2, 3, 4}, {1.5f, 2, 3, 4}},
        {"marker", Make<CacheAsBitmapFilter>(), {1.5f, 2, 3, 4}, {1.5f, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectF r = c.in;
        c.filter->ExpandBounds(r);
        ExpectRect(r, c.out.x1, c.out.y1, c.out.x2, c.out.y2);
        // Whatever the row expects, the result must still contain the input; a negative blur
        // margin would break this first.
        EXPECT_LE(r.x1, c.in.x1);
        EXPECT_LE(r.y1, c.in.y1);
        EXPECT_GE(r.x2, c.in.x2);
        EXPECT_GE(r.y2, c.in.y2);
    }
}

// Clones one filter of each class and compares the copy with its source rather than with the input
// params, so whatever a constructor derives must survive cloning too.
TEST(Filter, ClonesKeepTypeAndContent) {
    FilterParams p = Blur(60, 80, 3);
    p.mode = kFilterBevel | kFilterModeInner | kFilterModeOnTop;
    p.color = 0x80102030;
    p.color2 = 0x40506070;
    p.strength = 2.5f;
    // The raw pointers matrix and map stay usable to the end of the test because the sources array
    // takes over their references and lives that long.
    auto* matrix = new ColorMatrixFilter();
    for (int i = 0; i < ColorMatrixFilter::kValueCount; ++i)
        matrix->values[i] = float(i) * 0.25f;
    auto* map = new DisplacementMapFilter();
    map->mapPointX = 3;
    map->mapPointY = -4;
    map->componentX = 2;
    map->componentY = 4;
    map->mode = 1;
    map->scaleX = 1.5f;
    map->scaleY = -2.5f;
    map->fillColor = 0x11223344;

    // The order matters: the checks after the loop pick the colour matrix as entry 5 and the
    // displacement map as entry 6.
    const Ptr<Filter> sources[] = {
        Make<BlurFilter>(p),
        Make<GlowFilter>(p),
        Make<ShadowFilter>(p, 0.5f, 3.0f),
        Make<BevelFilter>(p, 1.0f, 2.0f),
        Make<GradientFilter>(kFilterGradientGlow, p, 2.0f, 5.0f),
        AdoptRef<Filter>(matrix),
        AdoptRef<Filter>(map),
        Make<CacheAsBitmapFilter>(),
    };
    for (const Ptr<Filter>& src : sources) {
        SCOPED_TRACE(src->GetType());
        Ptr<Filter> copy = AdoptRef(src->Clone());
        ASSERT_TRUE(copy);
        EXPECT_NE(copy.Get(), src.Get());
        EXPECT_EQ(copy->GetType(), src->GetType());
        EXPECT_EQ(copy->HasEffect(), src->HasEffect());
        // The cast to BlurFilterBase relies on the order of the type values: types up to
        // kFilterGradientBevel derive from it, and the matrix, the map and the marker come after.
        // A new type placed below that limit must derive from it as well.
        if (src->GetType() <= kFilterGradientBevel) {
            const auto* a = static_cast<const BlurFilterBase*>(src.Get());
            const auto* b = static_cast<const BlurFilterBase*>(copy.Get());
            EXPECT_EQ(b->params.mode, a->params.mode);
            EXPECT_EQ(b->params.passes, a->params.passes);
            EXPECT_EQ(b->params.blurX, a->params.blurX);
            EXPECT_EQ(b->params.blurY, a->params.blurY);
            EXPECT_EQ(b->params.strength, a->params.strength);
            EXPECT_EQ(b->params.color, a->params.color);
            EXPECT_EQ(b->params.color2, a->params.color2);
            EXPECT_EQ(b->angle, a->angle);
            // The distance and offsets are allowed a few units of rounding, while the angle and
            // the other params must match exactly.
            EXPECT_FLOAT_EQ(b->distance, a->distance);
            EXPECT_FLOAT_EQ(b->params.offsetX, a->params.offsetX);
            EXPECT_FLOAT_EQ(b->params.offsetY, a->params.offsetY);
        }
        // Two equal rectangles go through source and copy, which also covers fields that only show
        // up in the bounds.
        RectF ra(0, 0, 100, 100), rb = ra;
        src->ExpandBounds(ra);
        copy->ExpandBounds(rb);
        EXPECT_EQ(ra, rb);
    }
    Ptr<Filter> matrixCopy = AdoptRef(sources[5]->Clone());
    for (int i = 0; i < ColorMatrixFilter::kValueCount; ++i)
        EXPECT_EQ(static_cast<ColorMatrixFilter*>(matrixCopy.Get())->values[i], matrix->values[i]);
    Ptr<Filter> mapCopy = AdoptRef(sources[6]->Clone());
    const auto* mc = static_cast<DisplacementMapFilter*>(mapCopy.Get());
    EXPECT_EQ(mc->mapPointX, 3);
    EXPECT_EQ(mc->mapPointY, -4);
    EXPECT_EQ(mc->componentX, 2u);
    EXPECT_EQ(mc->componentY, 4u);
    EXPECT_EQ(mc->mode, 1);
    EXPECT_EQ(mc->scaleY, -2.5f);
    EXPECT_EQ(mc->fillColor, 0x11223344u);
}

// Clone without an argument allocates from the heap that holds the source object, and with an
// argument from the given heap.
TEST(Filter, CloneGoesToTheGivenOrTheOwningHeap) {
    Heap* child = GetGlobalHeap()->CreateHeap("FilterTestHeap", HeapDesc());
    ASSERT_NE(child, nullptr);
    {
        // The inner scope makes the pointers release their objects before the child heap itself is
        // released below.
        Ptr<Filter> inChild = AdoptRef<Filter>(new (child) BlurFilter());
        ASSERT_TRUE(inChild);
        Ptr<Filter> near = AdoptRef(inChild->Clone());
        EXPECT_EQ(Memory::HeapOfAddress(near.Get()), child);
        Ptr<Filter> global = AdoptRef(inChild->Clone(GetGlobalHeap()));
        EXPECT_EQ(Memory::HeapOfAddress(global.Get()), GetGlobalHeap());

        Ptr<FilterSet> set = AdoptRef(new (child) FilterSet(inChild));
        // A deep clone must place both the set and the filters inside it in the set's own heap.
        Ptr<FilterSet> copy = AdoptRef(set->Clone(true));
        ASSERT_TRUE(copy);
        EXPECT_EQ(Memory::HeapOfAddress(copy.Get()), child);
        EXPECT_EQ(Memory::HeapOfAddress(copy->GetFilter(0)), child);
    }
    child->Release();
}

// Tells whether a cached result can be kept after the object was moved, rotated or scaled. Moving
// keeps it for these filters, scaling drops it, and rotating drops it for the shadow only.
TEST(Filter, KeepsCacheUnderTransformRules) {
    Ptr<Filter> glow = Make<GlowFilter>();
    Ptr<Filter> shadow = Make<ShadowFilter>(FilterParams(), 0.0f, 4.0f);
    Ptr<Filter> matrix = Make<ColorMatrixFilter>();
    // (translated, rotated, scaled) -> glow, shadow, matrix
    struct Case {
        bool t, r, s;
        bool glow, shadow, matrix;
    };
    const Case cases[] = {
        {true, false, false, true, true, true},    {false, true, false, true, false, true},
        {false, false, true, false, false, false}, {true, true, true, false, false, false},
        {false, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glow->KeepsCacheUnderTransform(c.t, c.r, c.s), c.glow);
        EXPECT_EQ(shadow->KeepsCacheUnderTransform(c.t, c.r, c.s), c.shadow);
        EXPECT_EQ(matrix->KeepsCacheUnderTransform(c.t, c.r, c.s), c.matrix);
    }
    Ptr<FilterSet> set = AdoptRef(new FilterSet(glow));
    set->AddFilter(shadow);
    // One filter that refuses is enough: the glow would allow the rotation, but the shadow does
    // not.
    EXPECT_FALSE(set->KeepsCacheUnderTransform(false, true, false));
    EXPECT_TRUE(set->KeepsCacheUnderTransform(true, false, false));
}

// The marker stands in as a filter when caching is switched on for a set that has none, so such a
// set still counts one filter. The steps below switch the flag and edit the list in turn, and the
// order of the steps matters.
TEST(FilterSet, CacheAsBitmapMarkerComesAndGoes) {
    Ptr<FilterSet> set = AdoptRef(new FilterSet());
    EXPECT_EQ(set->GetFilterCount(), 0u);
    EXPECT_FALSE(set->HasEffect());

    ASSERT_TRUE(set->SetCacheAsBitmap(true));
    EXPECT_TRUE(set->GetCacheAsBitmap());
    ASSERT_EQ(set->GetFilterCount(), 1u);
    // Kept as a plain pointer to compare with later; the set holds on to the marker even while it
    // is not in the list.
    Filter* marker = set->GetFilter(0);
    EXPECT_EQ(marker->GetType(), kFilterCacheAsBitmap);
    EXPECT_TRUE(set->HasEffect());

    // A real filter replaces the marker.
    Ptr<Filter> blur = Make<BlurFilter>(Blur(20, 20));
    // The list stays at one entry because adding the blur takes the marker out, while the flag
    // stays on.
    set->AddFilter(blur);
    ASSERT_EQ(set->GetFilterCount(), 1u);
    EXPECT_EQ(set->GetFilter(0), blur.Get());
    EXPECT_TRUE(set->HasEffect()); // the flag alone gives an effect

    set->SetCacheAsBitmap(false);
    ASSERT_EQ(set->GetFilterCount(), 1u);
    EXPECT_EQ(set->GetFilter(0), blur.Get());
    EXPECT_FALSE(set->HasEffect()); // a 20-twip blur does nothing

    // The marker is made once and kept.
    set->RemoveAt(0);
    // The flag is off at this point, so emptying the list does not bring the marker back.
    EXPECT_EQ(set->GetFilterCount(), 0u);
    set->SetCacheAsBitmap(true);
    EXPECT_EQ(set->GetFilter(0), marker);
    set->SetCacheAsBitmap(false);
    EXPECT_EQ(set->GetFilterCount(), 0u);
    // A set with filters gains no marker.
    set->AddFilter(blur);
    set->SetCacheAsBitmap(true);
    EXPECT_EQ(set->GetFilterCount(), 1u);
    EXPECT_EQ(set->GetFilter(0), blur.Get());
}

// The set takes a reference for each filter it holds and gives it back on removal; bad arguments
// must change neither the list nor the counts.
TEST(FilterSet, EditingKeepsOrderAndReferences) {
    Ptr<Filter> a = Make<BlurFilter>();
    Ptr<Filter> b = Make<GlowFilter>();
    Ptr<Filter> c = Make<ColorMatrixFilter>();
    Ptr<FilterSet> set = AdoptRef(new FilterSet(a));
    set->AddFilter(b);
    set->AddFilter(c);
    // A null filter is refused, so the count below is 3, and index 3 is the first one past the
    // end.
    EXPECT_FALSE(set->AddFilter(nullptr));
    // One reference is the test's and the other is the set's.
    EXPECT_EQ(a->GetRefCount(), 2);
    ASSERT_EQ(set->GetFilterCount(), 3u);
    EXPECT_EQ(set->GetFilter(3), nullptr);

    set->RemoveAt(1);
    EXPECT_EQ(b->GetRefCount(), 1);
    ASSERT_EQ(set->GetFilterCount(), 2u);
    EXPECT_EQ(set->GetFilter(0), a.Get());
    EXPECT_EQ(set->GetFilter(1), c.Get());
    set->RemoveAt(7); // out of range: nothing
    EXPECT_EQ(set->GetFilterCount(), 2u);

    // The bounds go through each filter in order.
    Ptr<Filter> map = AdoptRef<Filter>(new DisplacementMapFilter(nullptr, 0, 0, 1, 1, 0, 10.0f, 0.0f, 0));
    set->AddFilter(map);
    RectF r(0, 0, 200, 200);
    set->ExpandBounds(r);
    // The default blur widens the rectangle to (-50, -50, 250, 250), the colour matrix leaves it
    // alone, and the map's x scale of 10 adds 100 on the right.
    ExpectRect(r, -50, -50, 350, 250);

    // Dropping the only reference destroys the set, which releases the filters it still holds.
    set.Clear();
    EXPECT_EQ(a->GetRefCount(), 1);
}

// A shallow clone has a list of its own but shares the filters; a deep clone copies each filter as
// well. The cache flag goes along in both cases.
TEST(FilterSet, ShallowAndDeepClones) {
    Ptr<Filter> shadow = Make<ShadowFilter>(Blur(50, 50), 0.25f, 3.0f);
    Ptr<FilterSet> set = AdoptRef(new FilterSet(shadow));
    set->AddFilter(Make<ColorMatrixFilter>());
    // The set already has filters, so this sets only the flag and the count stays at 2.
    set->SetCacheAsBitmap(true);

    Ptr<FilterSet> shallow = AdoptRef(set->Clone(false));
    ASSERT_TRUE(shallow);
    EXPECT_TRUE(shallow->GetCacheAsBitmap());
    ASSERT_EQ(shallow->GetFilterCount(), 2u);
    EXPECT_EQ(shallow->GetFilter(0), shadow.Get());

    Ptr<FilterSet> deep = AdoptRef(set->Clone(true));
    ASSERT_TRUE(deep);
    EXPECT_TRUE(deep->GetCacheAsBitmap());
    ASSERT_EQ(deep->GetFilterCount(), 2u);
    EXPECT_NE(deep->GetFilter(0), shadow.Get());
    EXPECT_EQ(deep->GetFilter(0)->GetType(), kFilterShadow);
    EXPECT_EQ(deep->GetFilter(1)->GetType(), kFilterColorMatrix);

    // A cloned marker is a new marker; the clone's own marker is made when it needs one.
    Ptr<FilterSet> onlyMarker = AdoptRef(new FilterSet());
    onlyMarker->SetCacheAsBitmap(true);
    Ptr<FilterSet> markerCopy = AdoptRef(onlyMarker->Clone(true));
    ASSERT_EQ(markerCopy->GetFilterCount(), 1u);
    EXPECT_EQ(markerCopy->GetFilter(0)->GetType(), kFilterCacheAsBitmap);
    EXPECT_NE(markerCopy->GetFilter(0), onlyMarker->GetFilter(0));
    // The copied marker must still be recognised as one: adding a real filter replaces it, and the
    // count remains 1.
    markerCopy->AddFilter(shadow);
    EXPECT_EQ(markerCopy->GetFilterCount(), 1u);
}

// FilterRef works with types outside the library's own counted classes. Set adds a reference,
// Adopt takes over an existing one, and both release what was held before.
TEST(FilterRef, CountsForeignObjects) {
    // Both objects are declared outside the inner scope, so their counts can be read after the
    // references are gone.
    Counted a, b;
    {
        FilterRef<Counted> r;
        r.Set(&a);
        EXPECT_EQ(a.refs, 2);
        FilterRef<Counted> copy = r;
        EXPECT_EQ(a.refs, 3);
        copy.Adopt(&b); // takes b's reference, drops one of a
        EXPECT_EQ(a.refs, 2);
        EXPECT_EQ(b.refs, 1);
        // Assignment takes a second reference on b and drops the last one that r had on a.
        r = copy;
        EXPECT_EQ(a.refs, 1);
        EXPECT_EQ(b.refs, 2);
        // With b shared this only shows a balanced count; for an object held once, releasing
        // before adding would bring it to 0 on the way.
        r.Set(r.Get()); // the same object again
        EXPECT_EQ(b.refs, 2);
    }
    // Adopt used up b's initial reference, so nothing is left, while a keeps the one it started
    // with.
    EXPECT_EQ(b.refs, 0);
    EXPECT_EQ(a.refs, 1);
}
