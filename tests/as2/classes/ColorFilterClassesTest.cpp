// Color on the rig movie's root sprite (setRGB, getRGB, setTransform, getTransform, a target
// that is gone), ColorTransform's concat and text, and the filter classes' constructors and
// clone (a copied native filter for blur, a shared one, counted, for the colour matrix).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "as2/classes/ValueClassRig.h"
#include "support/fakes/FakeDisplayObjectMovie.h"
#include "support/fakes/FakeMovieRoot.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::Rig;
using Rediduduv::AS2::Test::ValueRig;
using Render::Cxform;

namespace {

// A ValueRig whose movie has a root sprite bound to a script Color. Script calls go through color
// and native results are read from root, so a test can check each side against the other. Both
// stay unset until Attach runs.
struct ColorRig : ValueRig {
    using ValueRig::ValueRig;
    RIr::DisplayObjectBase* root = nullptr;
    Value color;
    void Attach() {
        root = AttachMovie();
        Value target;
        // The sprite goes in as a character value, so this Color needs no path lookup.
        target.SetCharacter(root);
        color = New("Color", {target});
    }
    // Builds an object holding just the listed members, which lets a test leave terms out of a
    // transform on purpose.
    Value Plain(std::initializer_list<std::pair<const char*, double>> members) {
        Value o = New("Object");
        for (const auto& m : members)
            Set(o.GetObject(), m.first, Num(m.second));
        return o;
    }
};

// About 1/255, the step from a colour byte to an offset; 128 becomes roughly 0.502.
const float kNorm = 0.003921569f;

} // namespace

// setRGB zeroes the three colour multipliers and puts the colour in the offsets, while both alpha
// terms stay as they were. getRGB rebuilds the number from the offsets alone, which is why an
// untouched sprite reads 0.
TEST(AS2Color, SetRGBKeepsAlphaAndGetRGBReadsTheOffsets) {
    ColorRig rig;
    rig.Attach();
    ASSERT_NE(rig.root, nullptr);
    EXPECT_EQ(rig.Number(rig.Call(rig.color, "getRGB")), 0);

    // Alpha gets a multiplier and an offset that differ from the identity, so a setRGB that reset
    // either one would show up below.
    rig.root->SetCxform(Cxform(1, 1, 1, 0.5f, 0, 0, 0, 10.0f / 255));
    rig.Call(rig.color, "setRGB", {Rig::Num(0xFF8000)});
    Cxform cx = rig.root->GetCxform();
    EXPECT_EQ(cx, Cxform(0, 0, 0, 0.5f, 255 * kNorm, 128 * kNorm, 0, 10.0f / 255));
    // The same number as 0xFF8000: 255 * 65536 + 128 * 256 = 16744448.
    EXPECT_EQ(rig.Number(rig.Call(rig.color, "getRGB")), 16744448);

    // -1 has all its low 24 bits set, so each colour channel becomes 255 and reads back as
    // 0xFFFFFF.
    rig.Call(rig.color, "setRGB", {Rig::Num(-1)});
    EXPECT_EQ(rig.root->GetCxform(),
              Cxform(0, 0, 0, 0.5f, 255 * kNorm, 255 * kNorm, 255 * kNorm, 10.0f / 255));
    EXPECT_EQ(rig.Number(rig.Call(rig.color, "getRGB")), 0xFFFFFF);
    // NaN converts to the integer 0, which is black; the call still writes, unlike the one without
    // an argument.
    rig.Call(rig.color, "setRGB", {Rig::Num(std::numeric_limits<double>::quiet_NaN())});
    EXPECT_EQ(rig.root->GetCxform(), Cxform(0, 0, 0, 0.5f, 0, 0, 0, 10.0f / 255));
    // Without an argument nothing changes.
    rig.Call(rig.color, "setRGB");
    EXPECT_EQ(rig.root->GetCxform(), Cxform(0, 0, 0, 0.5f, 0, 0, 0, 10.0f / 255));
    // Every channel value reads back as given.
    for (int v = 0; v < 256; ++v) {
        // Red and blue rise while green falls, so each channel passes through all 256 bytes; v = 1
        // gives 0x01FE01. A byte that came back one lower after the trip through float would fail
        // here.
        double rgb = double(v << 16 | (255 - v) << 8 | v);
        rig.Call(rig.color, "setRGB", {Rig::Num(rgb)});
        ASSERT_EQ(rig.Number(rig.Call(rig.color, "getRGB")), rgb) << v;
    }
}

// Script multipliers are percentages and script offsets are bytes, so the native terms are divided
// by 100 and by 255 on the way in and scaled back on the way out.
TEST(AS2Color, TransformsInPercentAndByteUnits) {
    ColorRig rig;
    rig.Attach();
    Value t = rig.Call(rig.color, "getTransform");
    for (const char* m : {"ra", "ga", "ba", "aa"})
        EXPECT_EQ(rig.NumberOf(t, m), 100) << m;
    for (const char* m : {"rb", "gb", "bb", "ab"})
        EXPECT_EQ(rig.NumberOf(t, m), 0) << m;

    rig.root->SetCxform(Cxform(1, 0.25f, 1, 1, 0.5f, 0, 0, 0));
    // Members the object lacks keep their current value: ra = 50 changes the red multiplier to
    // 0.5, while green's 0.25 and the red offset of 0.5 survive.
    rig.Call(rig.color, "setTransform", {rig.Plain({{"ra", 50}})});
    EXPECT_EQ(rig.root->GetCxform(), Cxform(0.5f, 0.25f, 1, 1, 0.5f, 0, 0, 0));
    rig.Call(rig.color, "setTransform", {rig.Plain({{"ra", 30}, {"gb", 51}})});
    t = rig.Call(rig.color, "getTransform");
    // The float rounding is visible to scripts: 30 / 100 is stored as about 0.300000012, and times
    // 100 the nearest float is 30.0000019, not 30.
    EXPECT_EQ(rig.NumberOf(t, "ra"), 30.000001907348633);
    EXPECT_EQ(rig.NumberOf(t, "ra"), double(float(30.0f / 100.0f) * 100.0f));
    EXPECT_EQ(rig.NumberOf(t, "gb"), double((51.0f / 255.0f) * 255.0f));
    // Still the 0.25 set natively above, after two setTransform calls that did not name ga.
    EXPECT_EQ(rig.NumberOf(t, "ga"), 25);
    // 0.5 is exact in binary, so 50 comes back without the error that 30 shows.
    rig.Call(rig.color, "setTransform", {rig.Plain({{"ra", 50}})});
    EXPECT_EQ(rig.NumberOf(rig.Call(rig.color, "getTransform"), "ra"), 50);
    // Not an object: nothing changes.
    rig.Call(rig.color, "setTransform", {Rig::Num(5)});
    EXPECT_EQ(rig.root->GetCxform().M[Cxform::kMul][Cxform::kR], 0.5f);

    Value plain = rig.New("Object");
    // Taken from the prototype so that it can be called on an object that is not a Color; the call
    // answers undefined and logs the message.
    Value method = rig.Get(rig.Prototype("Color").GetObject(), "getRGB");
    EXPECT_TRUE(rig.CallValue(method, plain.GetObject()->GetInterface()).IsUndefined());
    EXPECT_TRUE(rig.Logged("Error: Null or invalid 'this' is used for a method of Color class.\n"));
}

TEST(AS2Color, BindsAPathTheMovieResolves) {
    ColorRig rig;
    rig.Attach();
    auto* root = static_cast<Rediduduv::Test::FakeMovieRoot*>(rig.movie->GetScriptRoot());
    std::vector<std::string> asked;
    // Stands in for the movie's path lookup and records each request, so the test can tell which
    // paths were asked for and how often.
    root->resolvePath = [&](const std::string& path) -> RIr::DisplayObjectBase* {
        asked.push_back(path);
        return path == "_level0.clip" ? rig.root : nullptr;
    };
    Value bound = rig.New("Color", {rig.Str("_level0.clip")});
    rig.Call(bound, "setRGB", {Rig::Num(0x102030)});
    // Written through bound and read through the rig's own Color: both act on the same sprite.
    EXPECT_EQ(rig.Number(rig.Call(rig.color, "getRGB")), 0x102030);
    Value unbound = rig.New("Color", {rig.Str("nothing")});
    EXPECT_TRUE(rig.Call(unbound, "getRGB").IsUndefined());
    // One lookup for each object; the setRGB and getRGB calls did not ask for the path again.
    EXPECT_EQ(asked, (std::vector<std::string>{"_level0.clip", "nothing"}));
    // The resolver captures asked by reference, and asked is destroyed before rig, so it is
    // cleared while the vector still exists.
    root->resolvePath = nullptr;
}

TEST(AS2Color, NothingHappensOnceTheTargetIsGone) {
    // Declared before the rig and the sprite, so it outlives both; the sprite is built with a
    // pointer to it.
    Rediduduv::Test::FakeDisplayObjectMovie movie;
    ValueRig rig;
    Value color = rig.New("Color");
    auto* self = static_cast<ColorObject*>(color.GetObject());
    {
        // This Ptr is what keeps the sprite alive. The target field must not own it, or the calls
        // after this block would still find a sprite and answer.
        Ptr<Rediduduv::Test::FakeDisplayObject> sprite =
            AdoptRef(new Rediduduv::Test::FakeDisplayObject(&movie));
        self->target = sprite.Get();
        rig.Call(color, "setRGB", {Rig::Num(0x0000FF)});
        EXPECT_EQ(rig.Number(rig.Call(color, "getRGB")), 0x0000FF);
    }
    for (const char* method : {"getRGB", "getTransform", "setRGB", "setTransform"})
        EXPECT_TRUE(rig.Call(color, method, {Rig::Num(1)}).IsUndefined()) << method;
    // A lost target is silent, unlike a wrong 'this', which logs an error.
    EXPECT_TRUE(rig.Messages().empty());
}

TEST(AS2ColorTransform, ConcatAndText) {
    ValueRig rig;
    Value identity = rig.New("ColorTransform");
    EXPECT_EQ(rig.Text(rig.Call(identity, "toString")),
              "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, "
              "greenOffset=0, blueOffset=0, alphaOffset=0)");
    auto eight = [](double m, double o) {
        return std::vector<Value>{Rig::Num(m), Rig::Num(m), Rig::Num(m), Rig::Num(m),
                                  Rig::Num(o), Rig::Num(o), Rig::Num(o), Rig::Num(o)};
    };
    Value self = rig.New("ColorTransform", eight(0.5, 20));
    Value second = rig.New("ColorTransform", eight(2, 10));
    // The argument is applied first and self afterwards: the multiplier is 0.5 * 2 = 1 and the
    // offset 20 + 0.5 * 10 = 25. The opposite order would give 10 + 2 * 20 = 50.
    rig.Call(self, "concat", {second});
    EXPECT_EQ(rig.Text(rig.Call(self, "toString")),
              "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=25, "
              "greenOffset=25, blueOffset=25, alphaOffset=25)");

    // Arguments left out take the identity's terms, 1 for a multiplier and 0 for an offset.
    Value partial = rig.New("ColorTransform", {Rig::Num(0.1), Rig::Num(2)});
    EXPECT_EQ(rig.Text(rig.Call(partial, "toString")),
              "(redMultiplier=0.1, greenMultiplier=2, blueMultiplier=1, alphaMultiplier=1, redOffset=0, "
              "greenOffset=0, blueOffset=0, alphaOffset=0)");
    Value v;
    ASSERT_TRUE(partial.GetObject()->GetMember(&rig.env, rig.Name("redMultiplier"), &v));
    // Terms are held as floats, so the member reads about 0.1000000015 although toString prints
    // 0.1.
    EXPECT_EQ(v.GetNumber(), double(0.1f));
    EXPECT_TRUE(partial.GetObject()->SetMember(&rig.env, rig.Name("blueOffset"), Rig::Num(-255), 0));
    // The member write lands directly in the native transform, and the offset stays in byte units
    // here rather than divided by 255 as Color stores it.
    EXPECT_EQ(static_cast<ColorTransformObject*>(partial.GetObject())->transform.M[Cxform::kAdd][Cxform::kB],
              -255);

    // A plain object gives every term, missing ones by the version's undefined.
    for (uint8_t version : {6, 7}) {
        ValueRig vr(version);
        Value t = vr.New("ColorTransform");
        Value plain = vr.New("Object");
        vr.Set(plain.GetObject(), "redMultiplier", Rig::Num(3));
        // t is the identity, so the result shows the object's own terms: red is 1 * 3, and green
        // is 1 times whatever undefined converts to, 0 in version 6 and NaN in version 7.
        vr.Call(t, "concat", {plain});
        const Cxform& cx = static_cast<ColorTransformObject*>(t.GetObject())->transform;
        EXPECT_EQ(cx.M[Cxform::kMul][Cxform::kR], 3);
        if (version == 6)
            EXPECT_EQ(cx.M[Cxform::kMul][Cxform::kG], 0);
        else
            EXPECT_TRUE(std::isnan(cx.M[Cxform::kMul][Cxform::kG]));
    }
}

TEST(AS2Filters, ConstructorsConvertLikeTheScript3Classes) {
    ValueRig rig;
    // The casts are unchecked, so this is for filters whose native side is a BlurFilterBase; the
    // colour matrix filter below needs its own cast.
    auto params = [&](const Value& f) -> const Render::BlurFilterBase& {
        return *static_cast<Render::BlurFilterBase*>(static_cast<FilterObject*>(f.GetObject())->filter.Get());
    };
    Value blur = rig.New("BlurFilter", {Rig::Num(10), Rig::Num(-1), Rig::Num(65539)});
    // Blur sizes are stored times 20, so 10 becomes 200, and a negative size is clamped to 0.
    EXPECT_EQ(params(blur).params.blurX, 200.0f);
    EXPECT_EQ(params(blur).params.blurY, 0.0f);
    // 65539 is 65536 + 3, which leaves 3.
    EXPECT_EQ(params(blur).params.passes, 3u); // the low 16 bits
    Value defaults = rig.New("BlurFilter");
    EXPECT_EQ(params(defaults).params.blurX, 80.0f);
    EXPECT_EQ(params(defaults).params.passes, 1u);

    Value glow = rig.New("GlowFilter", {Rig::Num(0x00FF00), Rig::Num(0.5)});
    // Alpha sits in the top byte and is truncated: 0.5 * 255 = 127.5 becomes 0x7F.
    EXPECT_EQ(params(glow).params.color, 0x7F00FF00u);
    EXPECT_EQ(params(glow).params.blurX, 120.0f);
    EXPECT_EQ(params(glow).params.strength, 2.0f);

    Value shadow = rig.New("DropShadowFilter", {Rig::Num(5), Rig::Num(90)});
    EXPECT_EQ(params(shadow).distance, 100.0f);
    // Degrees become radians in double precision and are narrowed to float last; the expected
    // value repeats that order so that it matches exactly.
    EXPECT_EQ(params(shadow).angle, float(double(90.0f) * 3.141592653589793 / 180.0));
    EXPECT_EQ(params(shadow).params.offsetY, std::sin(params(shadow).angle) * 100.0f);

    Value bevel = rig.New("BevelFilter", {Rig::Num(4), Rig::Num(45), Rig::Num(0xFFFFFF), Rig::Num(1),
                                          Rig::Num(0), Rig::Num(1), Rig::Num(4), Rig::Num(4), Rig::Num(1),
                                          Rig::Num(1), rig.Str("outer")});
    // "outer" must leave both the inner and the on-top bits clear.
    EXPECT_EQ(params(bevel).params.mode & (Render::kFilterModeInner | Render::kFilterModeOnTop), 0);
    // The third and fourth arguments, white at full alpha, end up in color2; the black pair after
    // them does not.
    EXPECT_EQ(params(bevel).params.color2, 0xFFFFFFFFu);

    Value list = rig.List({Rig::Num(2), Rig::Num(0), Rig::Num(0), Rig::Num(0), Rig::Num(51)});
    Value matrix = rig.New("ColorMatrixFilter", {list});
    auto* m =
        static_cast<Render::ColorMatrixFilter*>(static_cast<FilterObject*>(matrix.GetObject())->filter.Get());
    EXPECT_EQ(m->values[0], 2.0f);
    // The script array puts each row's offset fifth, while the native filter keeps offsets after
    // its 16 multipliers, so script index 4 lands at 16 and is divided by 255.
    EXPECT_EQ(m->values[16], 51.0f / 255.0f);
    EXPECT_EQ(m->values[5], 1.0f); // the identity beyond the array
}

TEST(AS2Filters, CloneCopiesOrSharesTheNativeFilter) {
    ValueRig rig;
    Value blur = rig.New("BlurFilter", {Rig::Num(7), Rig::Num(9), Rig::Num(2)});
    Value copy = rig.Call(blur, "clone");
    ASSERT_EQ(copy.ToObject(&rig.env)->GetObjectType(), ObjectType::kBlurFilter);
    auto* original = static_cast<FilterObject*>(blur.GetObject());
    auto* cloned = static_cast<FilterObject*>(copy.GetObject());
    ASSERT_TRUE(cloned->filter);
    // A blur clone has its own native filter with equal parameters, so changing one cannot affect
    // the other.
    EXPECT_NE(cloned->filter.Get(), original->filter.Get());
    auto* a = static_cast<Render::BlurFilterBase*>(original->filter.Get());
    auto* b = static_cast<Render::BlurFilterBase*>(cloned->filter.Get());
    EXPECT_EQ(b->GetType(), a->GetType());
    EXPECT_EQ(b->params.blurX, 140.0f);
    EXPECT_EQ(b->params.blurY, 180.0f);
    EXPECT_EQ(b->params.passes, 2u);
    Ptr<Render::Filter> kept = cloned->filter;
    // The original goes away here, so original and a must not be used below this point; the clone
    // has to keep working without it.
    blur = Value();
    rig.Collect();
    // The two references are kept and the clone's own field.
    EXPECT_EQ(kept->GetRefCount(), 2);
    EXPECT_EQ(static_cast<Render::BlurFilterBase*>(cloned->filter.Get())->params.blurX, 140.0f);

    Value matrix = rig.New("ColorMatrixFilter");
    Ptr<Render::Filter> native = static_cast<FilterObject*>(matrix.GetObject())->filter;
    // Counted after native took its reference, so the checks below see just what the clone adds
    // and gives back.
    int32_t before = native->GetRefCount();
    {
        Value shared = rig.Call(matrix, "clone");
        ASSERT_EQ(shared.ToObject(&rig.env)->GetObjectType(), ObjectType::kColorMatrixFilter);
        EXPECT_EQ(static_cast<FilterObject*>(shared.GetObject())->filter.Get(), native.Get());
        EXPECT_EQ(native->GetRefCount(), before + 1);
    }
    // The clone's Value ended with the block above; once its object is collected, the shared
    // filter's count must return to where it started.
    rig.Collect();
    EXPECT_EQ(native->GetRefCount(), before);

    Value glow = rig.New("GlowFilter");
    Value blurClone = rig.Get(rig.Prototype("BlurFilter").GetObject(), "clone");
    // A GlowFilter is refused even though its native filter is also a BlurFilterBase: the check is
    // on the script class, not the native type.
    EXPECT_TRUE(rig.CallValue(blurClone, glow.GetObject()->GetInterface()).IsUndefined());
    EXPECT_TRUE(rig.Logged("Error: Null or invalid 'this' is used for a method of BlurFilter class.\n"));
}
