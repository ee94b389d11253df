// Matrix, Point and Rectangle: members read and written by name, Matrix in single precision
// (expected values rounded through float in the test), Point and Rectangle in doubles, the
// Rectangle's edge assignments, and the script addition the geometry code sums with.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "as2/classes/ValueClassRig.h"
#include "as2/object/GeometryObjects.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::Rig;
using Rediduduv::AS2::Test::RigNative;
using Rediduduv::AS2::Test::ValueRig;

namespace {

// Drives the Matrix, Point and Rectangle classes through script calls and compares the members
// they leave behind. GeoRig makes the instances and reads them back either as numbers, as raw
// values whose kind can be checked, or as joined texts. Matrix results are compared bit for bit
// against arithmetic done in float, while Point and Rectangle results are compared as doubles or
// texts. Plain objects with matching members are passed in as well, since some methods accept them
// and others want a true instance. Some tests run under versions 6 and 7, which treat undefined
// differently.
const double kGeoNaN = std::numeric_limits<double>::quiet_NaN();

// The inherited constructors let a test choose the version.
struct GeoRig : ValueRig {
    using ValueRig::ValueRig;
    Value Point(double x, double y) { return New("Point", {Num(x), Num(y)}); }
    Value Rect(double x, double y, double w, double h) {
        return New("Rectangle", {Num(x), Num(y), Num(w), Num(h)});
    }
    Value Matrix(double a, double b, double c, double d, double tx, double ty) {
        return New("Matrix", {Num(a), Num(b), Num(c), Num(d), Num(tx), Num(ty)});
    }
    // An Object with the given members: it can look like a Point or Rectangle but is not an
    // instance of either.
    Value Plain(std::initializer_list<std::pair<const char*, Value>> members) {
        Value o = New("Object");
        for (const auto& m : members)
            Set(o.GetObject(), m.first, m.second);
        return o;
    }
    // N answers the member as a number, M the value itself, so that a test can tell an integer, a
    // number and a string apart.
    double N(const Value& o, const char* member) { return NumberOf(o, member); }
    Value M(const Value& o, const char* member) { return Get(o.GetObject(), member); }
    std::string ToStr(const Value& o) { return Text(Call(o, "toString")); }
    // The four members as "x,y,w,h" by their texts.
    std::string RectText(const Value& r) {
        // Comparing texts lets NaN be expected by name; as a double it would equal nothing, not
        // even itself.
        return Text(M(r, "x")) + "," + Text(M(r, "y")) + "," + Text(M(r, "width")) + "," +
               Text(M(r, "height"));
    }
    // The six coefficients as numbers.
    void Coefficients(const Value& m, double out[6]) {
        // The order matches the arguments of Matrix and the list given to EXPECT_COEFFICIENTS.
        const char* names[6] = {"a", "b", "c", "d", "tx", "ty"};
        for (int i = 0; i < 6; ++i)
            out[i] = N(m, names[i]);
    }
};

double F(double v) {
    return double(float(v));
}

// Bit for bit, so that -0 and +0 differ and NaN equals NaN.
bool Same(double a, double b) {
    // The second test is needed because NaN has many bit patterns, and those in the results need
    // not be the one in kGeoNaN.
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// The matrix expression is used only once, so it may be a call such as clone. The trailing
// underscores keep the macro's locals apart from the caller's; one test passes a matrix called i,
// which a loop variable of that name would hide. The list is variadic because its commas separate
// macro arguments.
#define EXPECT_COEFFICIENTS(rig, m, ...)                                                                     \
    do {                                                                                                     \
        double got_[6];                                                                                      \
        const double want_[6] = {__VA_ARGS__};                                                               \
        (rig).Coefficients((m), got_);                                                                       \
        for (int i_ = 0; i_ < 6; ++i_)                                                                       \
            EXPECT_TRUE(Same(got_[i_], want_[i_]))                                                           \
                << "coefficient " << i_ << ": " << got_[i_] << " want " << want_[i_];                        \
    } while (0)

} // namespace

// --- Matrix ---

TEST(AS2Matrix, ToStringReadsMembersUnconvertedWithIdentityDefaults) {
    // toString must print members as they are stored and use the identity's value for a missing
    // one.
    GeoRig rig;
    Value m = rig.New("Matrix");
    EXPECT_EQ(rig.ToStr(m), "(a=1, b=0, c=0, d=1, tx=0, ty=0)");
    EXPECT_EQ(rig.Text(rig.Call(m, "valueOf")), "(a=1, b=0, c=0, d=1, tx=0, ty=0)");
    for (const char* name : {"a", "b", "c", "d", "tx", "ty"})
        m.GetObject()->DeleteMember(rig.st, rig.Name(name));
    EXPECT_EQ(rig.ToStr(m), "(a=1, b=0, c=0, d=1, tx=0, ty=0)");
    // The string "2" is printed as it is. Numbers are written with six significant digits, so 1/3
    // becomes 0.333333.
    rig.Set(m.GetObject(), "a", rig.Str("2"));
    rig.Set(m.GetObject(), "tx", Rig::Num(1.0 / 3));
    rig.Set(m.GetObject(), "ty", Rig::Num(1e21));
    EXPECT_EQ(rig.ToStr(m), "(a=2, b=0, c=0, d=1, tx=0.333333, ty=1e+21)");
    rig.Call(m, "identity");
    // identity() stores real numbers, so the string put into "a" is gone.
    EXPECT_EQ(rig.M(m, "a").GetKind(), Value::kNumber);
    EXPECT_EQ(rig.ToStr(m), "(a=1, b=0, c=0, d=1, tx=0, ty=0)");
}

TEST(AS2Matrix, MethodsRoundToSinglePrecision) {
    GeoRig rig;
    // The float nearest to 0.1, seen as a double, is a little above 0.1.
    const double tenth = F(0.1);
    EXPECT_EQ(tenth, 0.10000000149011612);
    // Scaling by 1 and translating by 0 change nothing mathematically, so a changed "a" can only
    // come from the trip through float.
    for (const char* method : {"clone", "scale", "translate"}) {
        Value m = rig.New("Matrix");
        rig.Set(m.GetObject(), "a", Rig::Num(0.1));
        // Six digits cannot show the difference between the double and the float, so the text is
        // the same before and after; only the number read below tells them apart.
        EXPECT_EQ(rig.ToStr(m), "(a=0.1, b=0, c=0, d=1, tx=0, ty=0)");
        Value r;
        if (std::string(method) == "clone")
            r = rig.Call(m, method);
        else if (std::string(method) == "scale")
            rig.Call(m, method, {Rig::Num(1), Rig::Num(1)});
        else
            rig.Call(m, method, {Rig::Num(0), Rig::Num(0)});
        // clone answers a new matrix, while the other two change m itself.
        Value target = std::string(method) == "clone" ? r : m;
        ASSERT_EQ(target.ToObject(&rig.env)->GetObjectType(), ObjectType::kMatrix) << method;
        EXPECT_EQ(rig.N(target, "a"), tenth) << method;
        EXPECT_EQ(rig.ToStr(target), "(a=0.1, b=0, c=0, d=1, tx=0, ty=0)") << method;
    }
    // Members are read as numbers by the script's conversion: text, booleans, objects through
    // valueOf.
    Value mixed = rig.New("Matrix");
    Value boxed = rig.New("Object");
    RigNative* valueOf = rig.Native([](const FnCall& call) { call.result->SetNumber(4); });
    rig.Set(boxed.GetObject(), "valueOf", Rig::Obj(valueOf));
    // The test gives up its own reference once the function has been stored in the member.
    ReleaseObject(valueOf);
    rig.Set(mixed.GetObject(), "a", rig.Str("0x10"));
    rig.Set(mixed.GetObject(), "b", Value::Boolean(true));
    rig.Set(mixed.GetObject(), "c", boxed);
    rig.Set(mixed.GetObject(), "tx", rig.Str("x"));
    // "0x10" reads as 16, true as 1, the object as the 4 its valueOf gives, and "x" as NaN. The
    // members left alone keep 1 and 0.
    EXPECT_COEFFICIENTS(rig, rig.Call(mixed, "clone"), 16, 1, 4, 1, kGeoNaN, 0);
    // The constructor takes its coefficients in the same precision, identity where missing.
    EXPECT_COEFFICIENTS(rig, rig.New("Matrix", {Rig::Num(0.1)}), tenth, 0, 0, 1, 0, 0);
    EXPECT_COEFFICIENTS(rig, rig.Matrix(1, 2, 3, 4, 5, 6), 1, 2, 3, 4, 5, 6);
}

TEST(AS2Matrix, BoxesRotationsAndInverses) {
    GeoRig rig;
    Value m = rig.New("Matrix");
    rig.Call(m, "createBox", {Rig::Num(2), Rig::Num(3)});
    // The -0.0 is deliberate: the third coefficient is a negated sine, and the comparison tells -0
    // from +0.
    EXPECT_COEFFICIENTS(rig, m, 2, 0, -0.0, 3, 0, 0);

    // The angle is rounded to float before the cosine is taken, so the expected values do the
    // same. The float lies slightly above a quarter turn, which gives about -4.4e-8 where a double
    // would give about 6e-17.
    float r = float(M_PI / 2);
    rig.Call(m, "createBox", {Rig::Num(1), Rig::Num(1), Rig::Num(M_PI / 2), Rig::Num(10), Rig::Num(20)});
    EXPECT_COEFFICIENTS(rig, m, double(std::cos(r)), double(std::sin(r)), double(-std::sin(r)),
                        double(std::cos(r)), 10, 20);
    EXPECT_NEAR(rig.N(m, "a"), -4.4e-8, 1e-9);

    // One gradient square wide and half of one high.
    Value g = rig.New("Matrix");
    // With a width alone the matrix stays the identity.
    rig.Call(g, "createGradientBox", {Rig::Num(1638.4)});
    EXPECT_COEFFICIENTS(rig, g, 1, 0, 0, 1, 0, 0);
    rig.Call(g, "createGradientBox", {Rig::Num(1638.4), Rig::Num(819.2)});
    float w = 1638.4f, h = 819.2f;
    // 0.0006103515625 is 1 / 1638.4, so this width scales by 1 and this height by 0.5. The
    // translation is half of each, which puts the box's middle at the origin of the gradient.
    EXPECT_COEFFICIENTS(rig, g, double(w * 0.0006103515625f), 0, -0.0, double(h * 0.0006103515625f),
                        double(w * 0.5f), double(h * 0.5f));
    EXPECT_EQ(rig.N(g, "a"), 1);
    EXPECT_EQ(rig.N(g, "d"), 0.5);
    rig.Call(g, "createGradientBox", {Rig::Num(100), Rig::Num(50), Rig::Num(0), Rig::Num(7), Rig::Num(9)});
    // Half the size plus the given position: 100 / 2 + 7 = 57, and below 50 / 2 + 9 = 34.
    EXPECT_EQ(rig.N(g, "tx"), 57);
    EXPECT_EQ(rig.N(g, "ty"), 34);

    // The determinant is 0, so there is no inverse. The result is the identity with the
    // translation negated, not infinities or NaN.
    Value s = rig.Matrix(0, 0, 0, 0, 5, 7);
    rig.Call(s, "invert");
    EXPECT_COEFFICIENTS(rig, s, 1, 0, 0, 1, -5, -7);
    Value i = rig.Matrix(2, 0, 0, 4, 10, 20);
    rig.Call(i, "invert");
    // The scales become 1/2 and 1/4 and the translation -10 / 2 and -20 / 4. The zeros between
    // them come out negated.
    EXPECT_COEFFICIENTS(rig, i, 0.5, -0.0, -0.0, 0.25, -5, -5);

    Value rot = rig.New("Matrix");
    // Pi as a float is slightly too large, so its sine is about -8.7e-8 instead of 0, while the
    // cosine still rounds to exactly -1.
    float pi = float(M_PI);
    rig.Call(rot, "rotate", {Rig::Num(M_PI)});
    EXPECT_COEFFICIENTS(rig, rot, double(std::cos(pi)), double(std::sin(pi)), double(-std::sin(pi)),
                        double(std::cos(pi)), 0, 0);
    EXPECT_EQ(rig.N(rot, "a"), -1);
    EXPECT_NEAR(rig.N(rot, "b"), -8.7e-8, 1e-9);

    Value sc = rig.Matrix(1, 0, 0, 1, 5, 7);
    rig.Call(sc, "scale", {Rig::Num(2), Rig::Num(3)});
    // scale also multiplies the translation: 5 * 2 = 10 and 7 * 3 = 21.
    EXPECT_COEFFICIENTS(rig, sc, 2, 0, 0, 3, 10, 21);
    // Too few arguments change nothing.
    rig.Call(sc, "scale", {Rig::Num(2)});
    rig.Call(sc, "translate", {Rig::Num(2)});
    rig.Call(sc, "rotate");
    EXPECT_COEFFICIENTS(rig, sc, 2, 0, 0, 3, 10, 21);
}

TEST(AS2Matrix, ConcatAndPointTransforms) {
    GeoRig rig;
    Value m1 = rig.Matrix(2, 0, 0, 2, 0, 0);
    Value m2 = rig.Matrix(1, 0, 0, 1, 10, 0);
    // concat changes the matrix it is called on, so clones are used and m1 and m2 stay fit for the
    // second order.
    Value a = rig.Call(m1, "clone");
    rig.Call(a, "concat", {m2});
    // The receiver is applied first and the argument after it. Doubling and then moving by 10
    // leaves 10; moving first and then doubling, as below, gives 20.
    EXPECT_COEFFICIENTS(rig, a, 2, 0, 0, 2, 10, 0);
    Value b = rig.Call(m2, "clone");
    rig.Call(b, "concat", {m1});
    EXPECT_COEFFICIENTS(rig, b, 2, 0, 0, 2, 20, 0);
    // Not a matrix: nothing happens.
    rig.Call(b, "concat", {rig.Plain({{"a", Rig::Num(5)}})});
    EXPECT_COEFFICIENTS(rig, b, 2, 0, 0, 2, 20, 0);

    Value m = rig.Matrix(2, 1, 0.5, 3, 10, 20);
    Value p = rig.Point(3, 4);
    Value q = rig.Call(m, "transformPoint", {p});
    ASSERT_EQ(q.ToObject(&rig.env)->GetObjectType(), ObjectType::kPoint);
    EXPECT_NE(q.GetObject(), p.GetObject());
    // x is tx + a * x + c * y = 18, and y is ty + b * x + d * y = 35. The point passed in must
    // stay as it was.
    EXPECT_EQ(rig.N(q, "x"), 10 + 2 * 3 + 0.5 * 4);
    EXPECT_EQ(rig.N(q, "y"), 20 + 1 * 3 + 3 * 4);
    EXPECT_EQ(rig.N(p, "x"), 3);
    Value dq = rig.Call(m, "deltaTransformPoint", {p});
    // The delta form leaves out the translation: 18 - 10 = 8 and 35 - 20 = 15.
    EXPECT_EQ(rig.N(dq, "x"), 8);
    EXPECT_EQ(rig.N(dq, "y"), 15);
    // A plain object with x and y is not enough here, unlike for Point's add; the answer is
    // undefined.
    EXPECT_TRUE(
        rig.Call(m, "transformPoint", {rig.Plain({{"x", Rig::Num(1)}, {"y", Rig::Num(1)}})}).IsUndefined());
    EXPECT_TRUE(rig.Call(m, "deltaTransformPoint").IsUndefined());

    Value plain = rig.New("Object");
    Value method = rig.Get(rig.Prototype("Matrix").GetObject(), "identity");
    rig.CallValue(method, plain.GetObject()->GetInterface());
    EXPECT_TRUE(rig.Logged("Error: Null or invalid 'this' is used for a method of Matrix class.\n"));
    // The refused call must not have written any coefficient into the foreign object.
    EXPECT_TRUE(rig.M(plain, "a").IsUndefined());
}

// --- Point ---

TEST(AS2Point, ConstructionAndText) {
    GeoRig rig;
    Value p = rig.New("Point");
    // The default coordinates are integers, not floating-point numbers.
    EXPECT_EQ(rig.M(p, "x").GetKind(), Value::kInteger);
    EXPECT_EQ(rig.ToStr(p), "(x=0, y=0)");
    struct Case {
        double x;
        const char* text;
    } cases[] = {{1.5, "(x=1.5, y=2)"},     {1.0 / 3, "(x=0.333333, y=2)"},
                 {1e21, "(x=1e+21, y=2)"},  {-2147483648.0, "(x=-2147483648, y=2)"},
                 {kGeoNaN, "(x=NaN, y=2)"}, {-INFINITY, "(x=-Infinity, y=2)"}};
    for (const auto& c : cases)
        EXPECT_EQ(rig.ToStr(rig.Point(c.x, 2)), c.text);
    // The constructor keeps its values as given.
    Value s = rig.New("Point", {rig.Str("a")});
    // A string passed as x is stored as a string, with no conversion to a number.
    EXPECT_EQ(rig.M(s, "x").GetKind(), Value::kString);
    EXPECT_EQ(rig.ToStr(s), "(x=a, y=0)");
    Value length;
    // length is worked out from x and y, here the 3-4-5 triangle. The assertion stops the test
    // before an unset value could be read.
    ASSERT_TRUE(rig.Point(3, 4).GetObject()->GetMember(&rig.env, rig.Name("length"), &length));
    EXPECT_EQ(rig.Number(length), 5);
}

TEST(AS2Point, ArithmeticAndItsUnusableArguments) {
    GeoRig rig;
    Value p = rig.Point(1, 2);
    EXPECT_EQ(rig.ToStr(rig.Call(p, "add", {rig.Point(10, 20)})), "(x=11, y=22)");
    EXPECT_EQ(rig.ToStr(rig.Call(p, "subtract", {rig.Point(10, 20)})), "(x=-9, y=-18)");
    // add reads x and y by name, so any object with both will do.
    EXPECT_EQ(rig.ToStr(rig.Call(p, "add", {rig.Plain({{"x", Rig::Num(1)}, {"y", Rig::Num(2)}})})),
              "(x=2, y=4)");
    // With no object to read from, both coordinates turn into NaN and a Point is still returned.
    EXPECT_EQ(rig.ToStr(rig.Call(p, "add")), "(x=NaN, y=NaN)");
    EXPECT_EQ(rig.ToStr(rig.Call(p, "subtract", {Rig::Num(5)})), "(x=NaN, y=NaN)");

    // Without an object argument the this check is skipped; with one it is made.
    Value plain = rig.New("Object");
    Value add = rig.Get(rig.Prototype("Point").GetObject(), "add");
    Value r = rig.CallValue(add, plain.GetObject()->GetInterface());
    EXPECT_EQ(rig.ToStr(r), "(x=NaN, y=NaN)");
    // No message may be logged at this stage, or the check after the next call would prove nothing
    // about that call.
    EXPECT_TRUE(rig.Messages().empty());
    r = rig.CallValue(add, plain.GetObject()->GetInterface(), {rig.Point(1, 1)});
    EXPECT_TRUE(r.IsUndefined());
    EXPECT_TRUE(rig.Logged("Error: Null or invalid 'this' is used for a method of Point class.\n"));

    Value c = rig.Call(p, "clone");
    EXPECT_NE(c.GetObject(), p.GetObject());
    EXPECT_EQ(rig.ToStr(c), "(x=1, y=2)");

    EXPECT_TRUE(rig.Call(p, "equals", {rig.Point(1, 2)}).GetBoolean());
    // equals wants a real Point, even though the coordinates agree.
    EXPECT_FALSE(rig.Call(p, "equals", {rig.Plain({{"x", Rig::Num(1)}, {"y", Rig::Num(2)}})}).GetBoolean());
    // NaN never equals NaN, so such a point differs even from one built alike.
    EXPECT_FALSE(rig.Call(rig.Point(kGeoNaN, 0), "equals", {rig.Point(kGeoNaN, 0)}).GetBoolean());
    EXPECT_EQ(rig.Call(p, "equals").GetKind(), Value::kBoolean);

    Value n = rig.Point(3, 4);
    rig.Call(n, "normalize", {Rig::Num(10)});
    // The length is 5, so a wanted length of 10 doubles both coordinates.
    EXPECT_EQ(rig.ToStr(n), "(x=6, y=8)");
    Value z = rig.Point(0, 0);
    rig.Call(z, "normalize", {Rig::Num(5)});
    // A point at the origin has no direction to stretch, and the result is NaN.
    EXPECT_EQ(rig.ToStr(z), "(x=NaN, y=NaN)");
    rig.Call(n, "normalize");
    EXPECT_EQ(rig.ToStr(n), "(x=NaN, y=NaN)");
}

TEST(AS2Point, StaticsAndOffsetByVersion) {
    GeoRig rig;
    auto call = [&](const char* name, std::vector<Value> args) {
        return rig.CallValue(rig.Static("Point", name), nullptr, args);
    };
    Value origin = rig.Point(0, 0);
    Value plain = rig.Plain({{"x", Rig::Num(3)}, {"y", Rig::Num(4)}});
    // Only the first argument has to be a Point; the second may be any object with x and y.
    // Swapping in a plain first argument gives undefined, while an unusable second one gives NaN.
    EXPECT_EQ(rig.Number(call("distance", {origin, plain})), 5);
    EXPECT_TRUE(call("distance", {plain, plain}).IsUndefined());
    EXPECT_TRUE(std::isnan(rig.Number(call("distance", {origin}))));
    EXPECT_TRUE(std::isnan(rig.Number(call("distance", {origin, Rig::Num(1)}))));

    Value a = rig.Point(10, 20), b = rig.Point(2, 4);
    // The fraction is the share of the first point, so 1 gives a and 0 gives b. At 0.25, x is 2 +
    // 8 * 0.25 = 4 and y is 4 + 16 * 0.25 = 8.
    EXPECT_EQ(rig.ToStr(call("interpolate", {a, b, Rig::Num(1)})), "(x=10, y=20)");
    EXPECT_EQ(rig.ToStr(call("interpolate", {a, b, Rig::Num(0)})), "(x=2, y=4)");
    EXPECT_EQ(rig.ToStr(call("interpolate", {a, b, Rig::Num(0.25)})), "(x=4, y=8)");
    EXPECT_EQ(rig.ToStr(call("interpolate", {a, b})), "(x=NaN, y=NaN)");

    Value polar = call("polar", {Rig::Num(2), Rig::Num(M_PI / 2)});
    // The cosine of this angle is a tiny number rather than 0, so the same double product is
    // expected, without rounding.
    EXPECT_EQ(rig.N(polar, "x"), std::cos(M_PI / 2) * 2);
    EXPECT_EQ(rig.N(polar, "y"), 2);
    EXPECT_EQ(rig.ToStr(call("polar", {Rig::Num(2)})), "(x=NaN, y=NaN)");

    for (uint8_t version : {6, 7}) {
        GeoRig vr(version);
        Value p = vr.Point(1, 1);
        // The missing second argument is undefined, which counts as 0 in version 6 and as NaN in
        // version 7.
        vr.Call(p, "offset", {Rig::Num(1)});
        EXPECT_EQ(vr.N(p, "x"), 2);
        if (version == 6)
            EXPECT_EQ(vr.N(p, "y"), 1);
        else
            EXPECT_TRUE(std::isnan(vr.N(p, "y")));
    }
}

TEST(AS2Value, AddJoinsTextsOrSumsNumbers) {
    for (uint8_t version : {6, 7}) {
        GeoRig rig(version);
        // Add changes the value it is called on, which then holds the sum or the joined text.
        Value v(1.5);
        v.Add(&rig.env, Value(2.0));
        EXPECT_EQ(v.GetNumber(), 3.5);
        Value s = rig.Str("a");
        s.Add(&rig.env, Value(2.0));
        EXPECT_EQ(rig.Text(s), "a2");
        Value u;
        u.Add(&rig.env, rig.Str("b"));
        // Undefined joins as an empty text in version 6 and as "undefined" in version 7.
        EXPECT_EQ(rig.Text(u), version == 6 ? "b" : "undefinedb");
        Value p = rig.Point(1, 2);
        p.Add(&rig.env, rig.Str("!"));
        // A text on either side is enough for joining, and the Point goes in as its own text.
        EXPECT_EQ(rig.Text(p), "(x=1, y=2)!");
    }
}

// --- Rectangle ---

TEST(AS2Rectangle, ContainmentAndEquality) {
    // contains counts the left and top edges as inside and the right and bottom ones as outside,
    // so 0 is in and 10 is out. A NaN or missing coordinate answers false.
    GeoRig rig;
    Value r = rig.Rect(0, 0, 10, 10);
    EXPECT_EQ(rig.ToStr(rig.New("Rectangle")), "(x=0, y=0, width=0, height=0)");
    struct Case {
        std::vector<Value> args;
        bool inside;
    } cases[] = {
        {{Rig::Num(0), Rig::Num(0)}, true},        {{Rig::Num(9.5), Rig::Num(9.5)}, true},
        {{Rig::Num(10), Rig::Num(5)}, false},      {{Rig::Num(5), Rig::Num(10)}, false},
        {{Rig::Num(kGeoNaN), Rig::Num(1)}, false}, {{Rig::Num(5)}, false},
        {{Rig::Num(-0.5), Rig::Num(5)}, false},
    };
    for (const auto& c : cases) {
        Value v = rig.Call(r, "contains", c.args);
        EXPECT_EQ(v.GetKind(), Value::kBoolean);
        // The failure text reads the first argument, so each case needs at least one.
        EXPECT_EQ(v.GetBoolean(), c.inside) << rig.Text(c.args[0]);
    }
    // With the right edge left out, a rectangle of width 0 contains nothing, not even its own left
    // edge.
    EXPECT_FALSE(rig.Call(rig.Rect(0, 0, 0, 10), "contains", {Rig::Num(0), Rig::Num(5)}).GetBoolean());

    // A point without y gives undefined here, not false.
    EXPECT_TRUE(rig.Call(r, "containsPoint", {rig.Plain({{"x", Rig::Num(5)}})}).IsUndefined());
    EXPECT_TRUE(
        rig.Call(r, "containsPoint", {rig.Plain({{"x", Rig::Num(5)}, {"y", Rig::Num(5)}})}).GetBoolean());
    EXPECT_FALSE(rig.Call(r, "containsPoint", {rig.Point(10, 5)}).GetBoolean());

    // Shared edges are allowed between rectangles, so one contains its equal. Each of the four
    // that follow crosses just one edge, by 0.001.
    EXPECT_TRUE(rig.Call(r, "containsRectangle", {rig.Rect(0, 0, 10, 10)}).GetBoolean());
    const double outs[4][4] = {
        {-0.001, 0, 10, 10}, {0, -0.001, 10, 10}, {0, 0, 10.001, 10}, {0, 0, 10, 10.001}};
    for (const auto& out : outs)
        EXPECT_FALSE(
            rig.Call(r, "containsRectangle", {rig.Rect(out[0], out[1], out[2], out[3])}).GetBoolean());
    EXPECT_TRUE(rig.Call(r, "containsRectangle", {rig.Plain({{"x", Rig::Num(1)}})}).IsUndefined());

    EXPECT_TRUE(rig.Call(r, "equals", {rig.Rect(0, 0, 10, 10)}).GetBoolean());
    EXPECT_FALSE(rig.Call(rig.Rect(0, 0, kGeoNaN, 1), "equals", {rig.Rect(0, 0, kGeoNaN, 1)}).GetBoolean());
    Value same = rig.Plain(
        {{"x", Rig::Num(0)}, {"y", Rig::Num(0)}, {"width", Rig::Num(10)}, {"height", Rig::Num(10)}});
    // Equal members do not suffice; the argument must be a Rectangle.
    EXPECT_FALSE(rig.Call(r, "equals", {same}).GetBoolean());

    // Either side being zero, negative or NaN makes a rectangle empty.
    struct Empty {
        double w, h;
        bool empty;
    } empties[] = {{0, 1, true}, {1, -1, true}, {kGeoNaN, 1, true}, {1, 1, false}};
    for (const auto& e : empties)
        EXPECT_EQ(rig.Call(rig.Rect(0, 0, e.w, e.h), "isEmpty").GetBoolean(), e.empty) << e.w << "x" << e.h;
}

TEST(AS2Rectangle, IntersectionUnionAndMoves) {
    GeoRig rig;
    Value r = rig.Rect(0, 0, 10, 10);
    // Rectangles that only touch have no common area, and the answer is all zeros, not a strip of
    // width 0 at x = 10.
    EXPECT_EQ(rig.RectText(rig.Call(r, "intersection", {rig.Rect(10, 0, 5, 5)})), "0,0,0,0");
    EXPECT_EQ(rig.RectText(rig.Call(r, "intersection", {rig.Rect(5, 5, 10, 10)})), "5,5,5,5");
    EXPECT_EQ(rig.RectText(rig.Call(r, "intersection")), "0,0,0,0");
    EXPECT_EQ(rig.RectText(rig.Call(r, "intersection", {rig.Rect(kGeoNaN, 0, 5, 5)})), "0,0,0,0");
    EXPECT_FALSE(rig.Call(r, "intersects", {rig.Rect(10, 0, 5, 5)}).GetBoolean());
    EXPECT_TRUE(rig.Call(r, "intersects", {rig.Rect(9, 9, 5, 5)}).GetBoolean());
    EXPECT_FALSE(rig.Call(r, "intersects").GetBoolean());

    EXPECT_EQ(rig.RectText(rig.Call(r, "union", {rig.Rect(20, 20, 5, 5)})), "0,0,25,25");
    EXPECT_EQ(rig.RectText(rig.Call(r, "union")), "NaN,NaN,NaN,NaN");
    // The argument's NaN spoils only the axis it is on. Vertically the edges 0 to 10 and 2 to 7
    // still give y 0 and height 10.
    EXPECT_EQ(rig.RectText(rig.Call(r, "union", {rig.Rect(kGeoNaN, 2, 5, 5)})), "NaN,0,NaN,10");
    // This rectangle's NaN edges count as 0.
    EXPECT_EQ(rig.RectText(rig.Call(rig.Rect(kGeoNaN, 0, 10, 10), "union", {rig.Rect(20, 20, 5, 5)})),
              "0,0,25,25");

    Value c = rig.Call(r, "clone");
    EXPECT_NE(c.GetObject(), r.GetObject());
    EXPECT_EQ(rig.RectText(c), "0,0,10,10");
    rig.Call(c, "inflate", {Rig::Num(1), Rig::Num(2)});
    // Each side moves out by the amount, so the size grows by twice that: 10 + 2 * 1 = 12 and 10 +
    // 2 * 2 = 14.
    EXPECT_EQ(rig.RectText(c), "-1,-2,12,14");
    rig.Call(c, "inflatePoint", {rig.Point(1, 1)});
    EXPECT_EQ(rig.RectText(c), "-2,-3,14,16");
    rig.Call(c, "inflatePoint", {Rig::Num(5)});
    EXPECT_EQ(rig.RectText(c), "NaN,NaN,NaN,NaN");
    rig.Call(c, "setEmpty");
    EXPECT_EQ(rig.RectText(c), "0,0,0,0");

    for (uint8_t version : {6, 7}) {
        GeoRig vr(version);
        Value o = vr.Rect(1, 1, 4, 4);
        vr.Call(o, "offset", {Rig::Num(1)});
        // Only y depends on the version, through the missing argument; the size never takes part
        // in a move.
        EXPECT_EQ(vr.RectText(o), version == 6 ? "2,1,4,4" : "2,NaN,4,4");
    }
    Value o = rig.Rect(1, 1, 4, 4);
    rig.Call(o, "offsetPoint", {rig.Point(2, 3)});
    EXPECT_EQ(rig.RectText(o), "3,4,4,4");
    rig.Call(o, "offsetPoint", {rig.Plain({{"x", Rig::Num(1)}})});
    // An object lacking y makes both coordinates NaN, including the x it does have.
    EXPECT_EQ(rig.RectText(o), "NaN,NaN,4,4");
}

TEST(AS2Rectangle, EdgeAssignmentsMoveOneSide) {
    GeoRig rig;
    // The start has its right edge at 40 and its bottom at 60. An assigned edge leaves the
    // opposite one in place: left 0 gives width 40, and right 100 gives width 90. In the last row
    // a number given for a corner is accepted but changes nothing.
    struct Case {
        const char* name;
        Value value;
        const char* expected;
    } cases[] = {
        {"left", Rig::Num(0), "0,20,40,40"},
        {"top", Rig::Num(0), "10,0,30,60"},
        {"right", Rig::Num(100), "10,20,90,40"},
        {"bottom", Rig::Num(100), "10,20,30,80"},
        {"size", rig.Point(5, 6), "10,20,5,6"},
        {"topLeft", rig.Point(0, 0), "0,0,40,60"},
        {"bottomRight", rig.Point(50, 70), "10,20,40,50"},
        {"topLeft", Rig::Num(5), "10,20,30,40"},
    };
    for (const auto& c : cases) {
        Value r = rig.Rect(10, 20, 30, 40);
        EXPECT_TRUE(r.GetObject()->SetMember(&rig.env, rig.Name(c.name), c.value, 0));
        EXPECT_EQ(rig.RectText(r), c.expected) << c.name;
        // The edge names must stay computed; a stored member of that name would not follow later
        // changes to x or width.
        EXPECT_FALSE(r.GetObject()->FindMember(rig.st, rig.Name(c.name), nullptr)) << c.name;
    }
    // The old width plays no part in a new right edge; strings are stored back as numbers.
    Value u = rig.New("Rectangle", {Rig::Num(10), rig.Str("5")});
    // With the width undefined, the new one can only come from the edge and x: 50 - 10 = 40.
    rig.Set(u.GetObject(), "width", Value());
    EXPECT_TRUE(u.GetObject()->SetMember(&rig.env, rig.Name("right"), Rig::Num(50), 0));
    EXPECT_EQ(rig.N(u, "width"), 40);
    EXPECT_EQ(rig.M(u, "y").GetKind(), Value::kNumber);
    // With the read-only flag the call answers false and x keeps its value.
    EXPECT_FALSE(u.GetObject()->SetMember(&rig.env, rig.Name("left"), Rig::Num(0), Value::kReadOnly));
    EXPECT_EQ(rig.N(u, "x"), 10);
    // Reading a corner makes a new Point through the class.
    Value corner;
    // The corner is x + width and y + height: 1 + 3 = 4 and 2 + 4 = 6.
    Value r = rig.Rect(1, 2, 3, 4);
    ASSERT_TRUE(r.GetObject()->GetMember(&rig.env, rig.Name("bottomRight"), &corner));
    ASSERT_EQ(corner.ToObject(&rig.env)->GetObjectType(), ObjectType::kPoint);
    EXPECT_EQ(rig.ToStr(corner), "(x=4, y=6)");
    // Other names are stored as for any object.
    EXPECT_TRUE(u.GetObject()->SetMember(&rig.env, rig.Name("other"), Rig::Num(3), 0));
    EXPECT_EQ(rig.N(u, "other"), 3);
    Value right;
    ASSERT_TRUE(u.GetObject()->GetMember(&rig.env, rig.Name("right"), &right));
    // Reading right adds up again from the stored members, 10 + 40.
    EXPECT_EQ(rig.Number(right), 50);
}

TEST(AS2Rectangle, StoresAndCornersOfTheGeometryObjects) {
    GeoRig rig;
    // NaN coordinates become +0, infinities stay.
    AS2::Rect edges{kGeoNaN, -INFINITY, -kGeoNaN, INFINITY};
    EXPECT_FALSE(edges.HasNoNaN());
    edges.ZeroNaNs();
    // Same is used because an ordinary comparison would also accept -0.
    EXPECT_TRUE(Same(edges.left, 0.0));
    EXPECT_TRUE(Same(edges.top, -INFINITY));
    EXPECT_TRUE(Same(edges.right, 0.0));
    EXPECT_TRUE(Same(edges.bottom, INFINITY));
    EXPECT_TRUE(edges.HasNoNaN());

    // Edges into x, y, width, height as numbers; the four values stored as given.
    Value r = rig.New("Rectangle");
    // The four numbers are left, top, right and bottom, so the width is 4 - 1 = 3 and the height 8
    // - 2 = 6.
    RectangleObject::SetFromRect(&rig.env, r.GetObject(), AS2::Rect{1, 2, 4, 8});
    EXPECT_EQ(rig.RectText(r), "1,2,3,6");
    EXPECT_EQ(rig.M(r, "width").GetKind(), Value::kNumber);
    // Four different kinds are given, in the order x, y, width, height, to show that nothing is
    // converted while storing.
    const Value given[4] = {rig.Str("5"), Value::Integer(1), Value(), Rig::Num(2.5)};
    RectangleObject::SetXYWidthHeight(rig.st, r.GetObject(), given);
    EXPECT_EQ(rig.M(r, "x").GetKind(), Value::kString);
    EXPECT_EQ(rig.M(r, "y").GetKind(), Value::kInteger);
    // Read back as edges of numbers (an undefined width is NaN from version 7 on).
    AS2::Rect read = RectangleObject::ReadRect(&rig.env, r.GetObject());
    EXPECT_EQ(read.left, 5);
    EXPECT_EQ(read.top, 1);
    // The right edge is 5 plus an undefined width, hence NaN; the bottom is 1 + 2.5 = 3.5.
    EXPECT_TRUE(std::isnan(read.right));
    EXPECT_EQ(read.bottom, 3.5);

    // Corners are points of the class even when a script has replaced the global "Point".
    Value probe = rig.Point(0, 0); // the class is built
    // This must come after a Point has been made, since from here on the global name holds a
    // number.
    rig.Set(rig.global.GetGlobalObject(), "Point", Rig::Num(1));
    Value box = rig.Rect(1, 2, 3, 4);
    struct Corner {
        const char* name;
        const char* text;
    } corners[] = {{"topLeft", "(x=1, y=2)"}, {"bottomRight", "(x=4, y=6)"}, {"size", "(x=3, y=4)"}};
    for (const Corner& c : corners) {
        Value corner;
        ASSERT_TRUE(box.GetObject()->GetMember(&rig.env, rig.Name(c.name), &corner)) << c.name;
        Object* point = corner.ToObject(&rig.env);
        ASSERT_NE(point, nullptr) << c.name;
        EXPECT_EQ(point->GetObjectType(), ObjectType::kPoint) << c.name;
        EXPECT_EQ(rig.ToStr(corner), c.text) << c.name;
        EXPECT_EQ(rig.M(corner, "x").GetKind(), Value::kNumber) << c.name;
    }
    // Size is the difference of the edges, so a huge x swallows a small width.
    Value far = rig.Rect(1e20, 0, 1, 1);
    Value size;
    ASSERT_TRUE(far.GetObject()->GetMember(&rig.env, rig.Name("size"), &size));
    // Near 1e20 neighbouring doubles are thousands apart, so 1e20 + 1 is 1e20 again and the edges
    // differ by 0. The y edges 0 and 1 keep their distance.
    EXPECT_EQ(rig.N(size, "x"), 0);
    EXPECT_EQ(rig.N(size, "y"), 1);
}
