// MovieClip geometry on a played SWF 6 movie whose clips are drawn by the drawing methods:
// bounds in another clip's space (zeros for a space that is no clip), clips that share an edge,
// point tests with the shape and visible-only options on a drawing with a hole, points mapped
// between spaces, dragging with a constraint rectangle, and masks set and removed.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "as2/support/AS2MovieCalls.h"
#include "as2/support/AS2MovieFixture.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"
#include "rir/display/Sprite.h"
#include "rir/movie/MouseDragState.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

using Rediduduv::Test::MatrixRecord;
using Rediduduv::Test::MovieWriter;
using Rediduduv::Test::PlaceSpec;

// An empty clip (id 20) placed as "a" at the origin (depth 7), "b" at (100, 0) pixels (depth 8)
// and "c" at the origin (depth 9).
MovieWriter ClipTags() {
    MovieWriter empty;
    empty.ShowFrame().End();
    MovieWriter tags;
    tags.DefineSprite(20, 1, empty);
    const struct {
        const char* name;
        int32_t depth;
        int32_t x;
    } places[] = {{"a", 7, 0}, {"b", 8, 2000}, {"c", 9, 0}};
    for (const auto& p : places) {
        PlaceSpec place;
        place.depth = p.depth;
        place.characterId = 20;
        place.name = p.name;
        MatrixRecord at;
        at.translateX = p.x;
        place.matrix = at;
        Rediduduv::Test::WritePlaceObject2(tags, place);
    }
    return tags;
}

class AS2MovieClipGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        // The shape option tests the drawn fills through the mesh factory.
        savedFactory_ = Render::ShapeMeshProvider::GetFactory();
        Render::ShapeMeshProviderFactory::Install();
        ASSERT_TRUE(m.Play(host, 6, ClipTags())) << host.LogText();
        calls.SetGlobal(m.root->GetGlobalContext());
        a = dynamic_cast<RIr::Sprite*>(m.level0->GetChildAtDepth(7));
        b = dynamic_cast<RIr::Sprite*>(m.level0->GetChildAtDepth(8));
        c = dynamic_cast<RIr::Sprite*>(m.level0->GetChildAtDepth(9));
        ASSERT_TRUE(a && b && c);
        env = std::make_unique<Environment>(m.root->GetGlobalContext(), 6, m.level0);
        // a: 100 x 50 pixels; b: a 40-pixel square with a 20-pixel hole in its middle.
        Rect(a, 0, 0, 100, 50);
        On(b, "beginFill", {Value(255.0)});
        Path(b, 0, 0, 40, 40);
        Path(b, 10, 10, 30, 30);
        On(b, "endFill");
    }
    void TearDown() override { Render::ShapeMeshProvider::SetFactory(savedFactory_); }
    Value On(RIr::DisplayObjectBase* clip, const char* method, std::vector<Value> args = {}) {
        return calls.Call(*env, m.ScriptObject(clip), method, std::move(args));
    }
    void Path(RIr::DisplayObjectBase* clip, double x1, double y1, double x2, double y2) {
        On(clip, "moveTo", {Value(x1), Value(y1)});
        On(clip, "lineTo", {Value(x2), Value(y1)});
        On(clip, "lineTo", {Value(x2), Value(y2)});
        On(clip, "lineTo", {Value(x1), Value(y2)});
        On(clip, "lineTo", {Value(x1), Value(y1)});
    }
    void Rect(RIr::DisplayObjectBase* clip, double x1, double y1, double x2, double y2) {
        On(clip, "beginFill", {Value(255.0)});
        Path(clip, x1, y1, x2, y2);
        On(clip, "endFill");
    }
    // "xMin,xMax,yMin,yMax" of a bounds object.
    std::string Bounds(const Value& v) {
        Object* o = v.ToObject(env.get());
        if (!o)
            return "<none>";
        std::string s;
        for (const char* name : {"xMin", "xMax", "yMin", "yMax"}) {
            Value member;
            o->GetMemberRaw(env->GetStringContext(), calls.Name(name), &member);
            s += (s.empty() ? "" : ",") + calls.Text(*env, member);
        }
        return s;
    }
    bool Hit(RIr::DisplayObjectBase* clip, std::vector<Value> args) {
        Value r = On(clip, "hitTest", std::move(args));
        EXPECT_EQ(r.GetKind(), Value::kBoolean);
        return r.GetBoolean();
    }

    AS2MovieHost host;
    AS2FixtureMovie m;
    AS2MovieCalls calls;
    RIr::Sprite *a = nullptr, *b = nullptr, *c = nullptr;
    std::unique_ptr<Environment> env;
    Render::ShapeMeshProvider::Factory* savedFactory_ = nullptr;
};

TEST_F(AS2MovieClipGeometry, BoundsInASpace) {
    EXPECT_EQ(Bounds(On(a, "getBounds")), "0,100,0,50");
    EXPECT_EQ(Bounds(On(a, "getBounds", {AS2MovieCalls::Clip(a)})), "0,100,0,50");
    // getRect asks the rectangle bounds: the same for a clip whose child has no stroke.
    EXPECT_EQ(Bounds(On(m.menu, "getRect", {AS2MovieCalls::Clip(m.level0)})),
              Bounds(On(m.menu, "getBounds", {AS2MovieCalls::Clip(m.level0)})));
    // In b's space (100 pixels to the right) and in the root's.
    EXPECT_EQ(Bounds(On(a, "getBounds", {AS2MovieCalls::Clip(b)})), "-100,0,0,50");
    EXPECT_EQ(Bounds(On(b, "getBounds", {AS2MovieCalls::Clip(m.level0)})), "100,140,0,40");
    // A text field or a number as the space: zeros.
    EXPECT_EQ(Bounds(On(a, "getBounds", {AS2MovieCalls::Clip(m.label)})), "0,0,0,0");
    EXPECT_EQ(Bounds(On(a, "getBounds", {Value(3.0)})), "0,0,0,0");
}

TEST_F(AS2MovieClipGeometry, HitTests) {
    // a spans 0..100, b 100..140: the shared edge is a hit, by clip and by path.
    EXPECT_TRUE(Hit(a, {AS2MovieCalls::Clip(b)}));
    EXPECT_TRUE(Hit(b, {calls.Str("a")}));
    EXPECT_FALSE(Hit(a, {calls.Str("nothing")}));
    // An empty clip hits nothing and is hit by nothing.
    EXPECT_FALSE(Hit(c, {AS2MovieCalls::Clip(a)}));
    EXPECT_FALSE(Hit(a, {AS2MovieCalls::Clip(c)}));
    EXPECT_FALSE(Hit(c, {Value(0.0), Value(0.0)}));
    EXPECT_FALSE(Hit(a, {}));

    struct Case {
        double x, y;
        bool shape;
        bool expected;
    } cases[] = {
        {120, 20, false, true},  // in the hole, bounds only
        {120, 20, true, false},  // in the hole, by the shape
        {105, 20, true, true},   // on the ring
        {145, 20, false, false}, // outside
    };
    for (const Case& k : cases)
        EXPECT_EQ(Hit(b, {Value(k.x), Value(k.y), Value::Boolean(k.shape)}), k.expected)
            << k.x << "," << k.shape;
    b->SetVisible(false);
    EXPECT_TRUE(Hit(b, {Value(105.0), Value(20.0), Value::Boolean(true)}));
    EXPECT_FALSE(Hit(b, {Value(105.0), Value(20.0), Value::Boolean(true), Value::Boolean(true)}));
}

TEST_F(AS2MovieClipGeometry, PointsBetweenSpaces) {
    Value point = calls.New(*env, "Object");
    Object* p = point.GetObject();
    p->SetMember(env.get(), calls.Name("x"), Value(5.0), 0);
    p->SetMember(env.get(), calls.Name("y"), Value(6.0), 0);
    EXPECT_TRUE(On(b, "localToGlobal", {point}).IsUndefined());
    Value x, y;
    p->GetMemberRaw(env->GetStringContext(), calls.Name("x"), &x);
    p->GetMemberRaw(env->GetStringContext(), calls.Name("y"), &y);
    EXPECT_EQ(x.ToNumber(env.get()), 105);
    EXPECT_EQ(y.ToNumber(env.get()), 6);
    On(b, "globalToLocal", {point});
    p->GetMemberRaw(env->GetStringContext(), calls.Name("x"), &x);
    EXPECT_EQ(x.ToNumber(env.get()), 5);
    // A string x: nothing changes.
    p->SetMember(env.get(), calls.Name("x"), calls.Str("7"), 0);
    On(b, "localToGlobal", {point});
    p->GetMemberRaw(env->GetStringContext(), calls.Name("x"), &x);
    EXPECT_EQ(x.GetKind(), Value::kString);
    p->GetMemberRaw(env->GetStringContext(), calls.Name("y"), &y);
    EXPECT_EQ(y.ToNumber(env.get()), 6);
}

TEST_F(AS2MovieClipGeometry, DragAndMask) {
    On(a, "startDrag", {Value::Boolean(false), Value(100.0), Value(0.0), Value(0.0), Value(50.0)});
    RIr::MouseDragState drag;
    ASSERT_TRUE(m.movie->GetDragState(0, &drag));
    EXPECT_EQ(drag.target, a);
    EXPECT_EQ(drag.constrain, 1);
    EXPECT_EQ(drag.lockCenter, 0);
    EXPECT_EQ(drag.constraint.x1, 0.0f);
    EXPECT_EQ(drag.constraint.x2, 2000.0f);
    EXPECT_EQ(drag.constraint.y1, 0.0f);
    EXPECT_EQ(drag.constraint.y2, 1000.0f);
    EXPECT_TRUE(m.movie->IsDragging(0));
    On(b, "stopDrag"); // whichever clip is dragged
    EXPECT_FALSE(m.movie->IsDragging(0));
    On(a, "startDrag", {Value::Boolean(true)});
    ASSERT_TRUE(m.movie->GetDragState(0, &drag));
    EXPECT_EQ(drag.constrain, 0);
    EXPECT_EQ(drag.lockCenter, 1);

    struct Case {
        Value mask;
        RIr::DisplayObject* expected;
    } cases[] = {
        {AS2MovieCalls::Clip(b), b}, {Value::Null(), nullptr},    {AS2MovieCalls::Clip(b), b},
        {Value(), nullptr},          {AS2MovieCalls::Clip(b), b}, {AS2MovieCalls::Clip(m.label), nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(On(a, "setMask", {cases[i].mask}).IsUndefined());
        EXPECT_EQ(a->GetMask(), cases[i].expected) << i;
    }
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
