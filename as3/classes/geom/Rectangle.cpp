// Rectangle's members. The left and top edges are inside, the right and bottom edges outside;
// every comparison with NaN is false. setEmpty clears the four values, as its name says; copyFrom
// with null raises TypeError 1009 like the other methods.
#include "as3/classes/geom/Rectangle.h"

#include <cmath>

#include "as3/classes/geom/Point.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"

namespace Rediduduv {
namespace AS3 {

// Implements the script-visible behaviour of a rectangle held as four doubles: position and size
// are stored, while the right and bottom edges are computed on each read and turned back into a
// size on a write. A native function first resolves its receiver, then its arguments, and changes
// the rectangle only once those steps have succeeded. Functions that answer with a rectangle or
// point build a new object through MakeRectangle or MakePoint. The overlap, containment and
// inflate arithmetic sits in small helpers, each shared by two script methods. The tables at the
// end bind the functions to their script names and meet in the class descriptor.
void RectangleInstance::Construct(uint32_t argc, AS3Value* argv) {
    // Listed in script argument order (x, y, width, height), which differs from the storage order
    // of the fields. The accessors return references, so these are the addresses of the live
    // fields.
    double* const fields[] = {&X(), &Y(), &Width(), &Height()};
    GeomArgs::ReadNumbers(fields, 4, argc, argv);
}

// The values go in the order Construct takes them, not in storage order; swapping them to match
// the fields would exchange position and size.
void MakeRectangle(VM& vm, double x, double y, double width, double height, AS3Value& result) {
    const double values[] = {x, y, width, height};
    ConstructGeom(vm, "flash.geom.Rectangle", values, 4, result);
}

namespace {

using Args = GeomArgs;
using Rect = RectangleInstance;

bool Intersects(Rect* a, Rect* r) {
    // A rectangle with no area overlaps nothing, even when it lies inside the other one. A NaN
    // size passes this test but fails the comparisons below, so the answer is still false.
    if (r->Width() <= 0 || r->Height() <= 0 || a->Width() <= 0 || a->Height() <= 0)
        return false;
    // The comparisons are strict, so rectangles that only share an edge do not intersect: with a
    // at x 0, width 10 and r at x 10, the test 10 < 0 + 10 fails.
    return r->Y() < a->Y() + a->Height() && a->Y() < r->Y() + r->Height() && a->X() < r->X() + r->Width() &&
           r->X() < a->X() + a->Width();
}

// Getters and setters of the derived edges.
void RectBottom(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // When the receiver cannot be resolved, result is left as the caller passed it; the other edge
    // getters do the same.
    if (Rect* r = Args::Self<Rect>(vm, self))
        result.SetNumber(r->Y() + r->Height());
}
void RectSetBottom(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    double v = 0;
    // Moves only the bottom edge, by changing the height. With y 10, a bottom of 30 gives height
    // 20 and a bottom of 5 gives height -5; negative sizes are stored as they are, and RectIsEmpty
    // counts them as empty.
    if (r && Args::Number(argc, argv, 0, NAN, v))
        r->Height() = v - r->Y();
}
void RectRight(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Rect* r = Args::Self<Rect>(vm, self))
        result.SetNumber(r->X() + r->Width());
}
void RectSetRight(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    double v = 0;
    // As with bottom, x stays and the width absorbs the change: x 10 and right 25 give width 15.
    if (r && Args::Number(argc, argv, 0, NAN, v))
        r->Width() = v - r->X();
}
void RectLeft(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Rect* r = Args::Self<Rect>(vm, self))
        result.SetNumber(r->X());
}
void RectSetLeft(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    double v = 0;
    if (r && Args::Number(argc, argv, 0, NAN, v)) {
        // The width must be adjusted before x is overwritten, since it needs the old x to keep the
        // right edge in place. With x 10 and width 20, left = 15 gives width 15 and x 15, so the
        // right edge stays at 30. In the other order the width would change by 0 and the whole
        // rectangle would move.
        r->Width() += r->X() - v;
        r->X() = v;
    }
}
void RectTop(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Rect* r = Args::Self<Rect>(vm, self))
        result.SetNumber(r->Y());
}
void RectSetTop(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    double v = 0;
    if (r && Args::Number(argc, argv, 0, NAN, v)) {
        // Same order as in RectSetLeft, here keeping the bottom edge: y 10 and height 20 with top
        // = 4 become height 26 and y 4, bottom still 30.
        r->Height() += r->Y() - v;
        r->Y() = v;
    }
}
void RectBottomRight(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Rect* r = Args::Self<Rect>(vm, self))
        MakePoint(vm, r->X() + r->Width(), r->Y() + r->Height(), result);
}
void RectSetBottomRight(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    // The argument is looked up only once the receiver is known, so a bad receiver is handled
    // first and p is null after either failure.
    PointInstance* p = r ? Args::Object<PointInstance>(vm, argc, argv, 0) : nullptr;
    if (p) {
        // The top left corner is the anchor: only the size changes, and it turns negative when the
        // point lies left of or above that corner.
        r->Width() = p->X() - r->X();
        r->Height() = p->Y() - r->Y();
    }
}
void RectSize(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Rect* r = Args::Self<Rect>(vm, self))
        MakePoint(vm, r->Width(), r->Height(), result);
}
void RectSetSize(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    PointInstance* p = r ? Args::Object<PointInstance>(vm, argc, argv, 0) : nullptr;
    if (p) {
        // Takes the point as a width and height pair, the reverse of RectSize; x and y stay.
        r->Width() = p->X();
        r->Height() = p->Y();
    }
}
void RectTopLeft(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Rect* r = Args::Self<Rect>(vm, self))
        MakePoint(vm, r->X(), r->Y(), result);
}
void RectSetTopLeft(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    PointInstance* p = r ? Args::Object<PointInstance>(vm, argc, argv, 0) : nullptr;
    if (p) {
        // Both sizes are corrected from the old corner before the corner is replaced, which holds
        // the bottom right corner still. Writing x and y directly would instead move the
        // rectangle, as RectOffset does.
        r->Width() += r->X() - p->X();
        r->Height() += r->Y() - p->Y();
        r->X() = p->X();
        r->Y() = p->Y();
    }
}

void RectClone(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Rect* r = Args::Self<Rect>(vm, self))
        MakeRectangle(vm, r->X(), r->Y(), r->Width(), r->Height(), result);
}

// The half-open test shared by contains and containsPoint. With x 0 and width 10, px 0 is inside
// and px 10 is not. A zero or negative width or height leaves no value that passes both sides, so
// such a rectangle contains no point.
bool ContainsXY(Rect* r, double px, double py) {
    return px < r->X() + r->Width() && px >= r->X() && py < r->Y() + r->Height() && py >= r->Y();
}

void RectContains(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // Set first so that script gets a Boolean even when the receiver or an argument fails below;
    // the other Boolean methods start the same way.
    result.SetBool(false);
    Rect* r = Args::Self<Rect>(vm, self);
    double px = 0, py = 0;
    // The && chain reads the arguments from left to right and stops at the first failure, so the
    // second is not read when the first fails.
    if (r && Args::Number(argc, argv, 0, NAN, px) && Args::Number(argc, argv, 1, NAN, py))
        result.SetBool(ContainsXY(r, px, py));
}

void RectContainsPoint(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetBool(false);
    Rect* r = Args::Self<Rect>(vm, self);
    PointInstance* p = r ? Args::Object<PointInstance>(vm, argc, argv, 0) : nullptr;
    if (p)
        result.SetBool(ContainsXY(r, p->X(), p->Y()));
}

void RectContainsRect(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetBool(false);
    Rect* r = Args::Self<Rect>(vm, self);
    Rect* o = r ? Args::Object<Rect>(vm, argc, argv, 0) : nullptr;
    if (!o)
        return;
    if (o->Height() == 0 && o->Width() == 0) {
        result.SetBool(o->X() > r->X() && o->Y() > r->Y());
        return;
    }
    // Inclusive on all four sides, unlike the point test, because edges are compared with edges: a
    // rectangle with area contains itself, and one touching the right edge from inside still
    // counts.
    result.SetBool(r->X() + r->Width() >= o->X() + o->Width() &&
                   r->Y() + r->Height() >= o->Y() + o->Height() && o->X() >= r->X() && o->Y() >= r->Y());
}

void RectCopyFrom(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    Rect* o = r ? Args::Object<Rect>(vm, argc, argv, 0) : nullptr;
    if (o) {
        // Copies the values, so the two rectangles stay independent afterwards; passing the
        // rectangle itself changes nothing.
        r->X() = o->X();
        r->Y() = o->Y();
        r->Width() = o->Width();
        r->Height() = o->Height();
    }
}

void RectEquals(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // Equality is exact, with no tolerance for rounding. A rectangle with a NaN field is not equal
    // even to itself.
    result.SetBool(false);
    Rect* r = Args::Self<Rect>(vm, self);
    Rect* o = r ? Args::Object<Rect>(vm, argc, argv, 0) : nullptr;
    if (o)
        result.SetBool(r->X() == o->X() && r->Y() == o->Y() && r->Width() == o->Width() &&
                       r->Height() == o->Height());
}

// Grows each side by dx or dy and so keeps the centre: x 10, width 20 and dx 5 give x 5, width 30.
// Negative amounts shrink without a lower limit; dx -15 on the same rectangle gives x 25 and width
// -10.
void Inflate(Rect* r, double dx, double dy) {
    r->X() -= dx;
    r->Width() += 2 * dx;
    r->Y() -= dy;
    r->Height() += 2 * dy;
}

void RectInflate(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    double dx = 0, dy = 0;
    // Both amounts are read before the rectangle is touched, so a failure on the second cannot
    // leave it inflated on one axis only.
    if (r && Args::Number(argc, argv, 0, NAN, dx) && Args::Number(argc, argv, 1, NAN, dy))
        Inflate(r, dx, dy);
}

void RectInflatePoint(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    PointInstance* p = r ? Args::Object<PointInstance>(vm, argc, argv, 0) : nullptr;
    if (p)
        Inflate(r, p->X(), p->Y());
}

void RectIntersection(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    Rect* o = r ? Args::Object<Rect>(vm, argc, argv, 0) : nullptr;
    if (!o)
        return;
    // No overlap is answered with a new all-zero rectangle, not with null, so script can call
    // isEmpty on the result directly.
    if (!Intersects(r, o)) {
        MakeRectangle(vm, 0, 0, 0, 0, result);
        return;
    }
    // The overlap runs from the larger of the two near edges to the smaller of the two far edges.
    // With x 0, width 10 against x 6, width 10 that is 6 to 10, so the width is 4.
    const double left = r->X() > o->X() ? r->X() : o->X();
    const double top = r->Y() > o->Y() ? r->Y() : o->Y();
    const double right =
        o->Width() + o->X() < r->X() + r->Width() ? o->Width() + o->X() : r->X() + r->Width();
    const double bottom =
        o->Height() + o->Y() < r->Y() + r->Height() ? o->Height() + o->Y() : r->Y() + r->Height();
    MakeRectangle(vm, left, top, right - left, bottom - top, result);
}

void RectIntersects(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetBool(false);
    Rect* r = Args::Self<Rect>(vm, self);
    Rect* o = r ? Args::Object<Rect>(vm, argc, argv, 0) : nullptr;
    if (o)
        result.SetBool(Intersects(r, o));
}

void RectIsEmpty(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetBool(false);
    // One size without extent is enough, and negative sizes count. A NaN size does not make the
    // rectangle empty by itself, because NaN <= 0 is false.
    if (Rect* r = Args::Self<Rect>(vm, self))
        result.SetBool(r->Width() <= 0 || r->Height() <= 0);
}

void RectOffset(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    double dx = 0, dy = 0;
    if (r && Args::Number(argc, argv, 0, NAN, dx) && Args::Number(argc, argv, 1, NAN, dy)) {
        // Only the position moves; the far edges follow because they are derived from it.
        r->X() += dx;
        r->Y() += dy;
    }
}

void RectOffsetPoint(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    PointInstance* p = r ? Args::Object<PointInstance>(vm, argc, argv, 0) : nullptr;
    if (p) {
        r->X() += p->X();
        r->Y() += p->Y();
    }
}

void RectSetEmpty(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (Rect* r = Args::Self<Rect>(vm, self))
        r->X() = r->Y() = r->Width() = r->Height() = 0;
}

void RectSetTo(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    double v[4] = {};
    if (!r)
        return;
    // All four values are collected in v before any field is written, so a failure part way leaves
    // the rectangle as it was.
    for (uint32_t i = 0; i < 4; ++i)
        if (!Args::Number(argc, argv, i, NAN, v[i]))
            return;
    r->X() = v[0];
    r->Y() = v[1];
    r->Width() = v[2];
    r->Height() = v[3];
}

void RectToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // These labels pair by index with values below, so both lists must keep the same order and
    // length. Size is labelled w and h here, unlike the script property names width and height.
    static const char* const kNames[] = {"x", "y", "w", "h"};
    if (Rect* r = Args::Self<Rect>(vm, self)) {
        const double values[] = {r->X(), r->Y(), r->Width(), r->Height()};
        GeomText(vm, kNames, values, 4, result);
    }
}

void RectUnion(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    Rect* r = Args::Self<Rect>(vm, self);
    Rect* o = r ? Args::Object<Rect>(vm, argc, argv, 0) : nullptr;
    if (!o)
        return;
    // An empty argument is skipped instead of merged, as its position would still stretch the
    // result: joining x 50, width 10 with an all-zero rectangle would otherwise span 0 to 60. This
    // test comes first, so when both are empty the answer is a copy of the receiver.
    if (o->Width() <= 0 || o->Height() <= 0) {
        MakeRectangle(vm, r->X(), r->Y(), r->Width(), r->Height(), result);
        return;
    }
    if (r->Width() <= 0 || r->Height() <= 0) {
        MakeRectangle(vm, o->X(), o->Y(), o->Width(), o->Height(), result);
        return;
    }
    // The smallest rectangle around both, including any gap between them: x 0, width 10 joined
    // with x 20, width 5 gives left 0, right 25 and width 25.
    const double left = o->X() < r->X() ? o->X() : r->X();
    const double top = o->Y() < r->Y() ? o->Y() : r->Y();
    const double right =
        r->X() + r->Width() > o->Width() + o->X() ? r->X() + r->Width() : o->Width() + o->X();
    const double bottom =
        r->Y() + r->Height() > o->Height() + o->Y() ? r->Y() + r->Height() : o->Height() + o->Y();
    MakeRectangle(vm, left, top, right - left, bottom - top, result);
}

// The two numbers match how many arguments the functions using each constant read: none for
// getters, one for setters, and 0, 1 or 2 for the methods.
constexpr uint32_t kRectGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kRectSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);
constexpr uint32_t kRectMethod0 = PackMethod(NativeMethodDesc::kMethod, 0, 0);
constexpr uint32_t kRectMethod1 = PackMethod(NativeMethodDesc::kMethod, 1, 1);
constexpr uint32_t kRectMethod2 = PackMethod(NativeMethodDesc::kMethod, 2, 2);

// In each signature the first entry is the result type and the rest are the parameters; a null
// first entry stands for a method without a result.
const NativeArgType* const kRcSigPoint[] = {&kArgTypePoint};
const NativeArgType* const kRcSigRect[] = {&kArgTypeRectangle};
const NativeArgType* const kRcSigVoidOfPoint[] = {nullptr, &kArgTypePoint};
const NativeArgType* const kRcSigVoidOfRect[] = {nullptr, &kArgTypeRectangle};
const NativeArgType* const kRcSigBoolean[] = {&kArgTypeBoolean};
const NativeArgType* const kRcSigBooleanOfPoint[] = {&kArgTypeBoolean, &kArgTypePoint};
const NativeArgType* const kRcSigBooleanOfRect[] = {&kArgTypeBoolean, &kArgTypeRectangle};
const NativeArgType* const kRcSigRectOfRect[] = {&kArgTypeRectangle, &kArgTypeRectangle};

// A readable and writable property takes two rows with the same name, told apart by the getter or
// setter kind in the packed word. The stored fields x, y, width and height are not here, since
// script reaches them as slots.
const NativeMethodDesc kRectangleMethods[] = {
    {RectBottom, kSigNumber, "bottom", nullptr, kRectGet, nullptr},
    {RectSetBottom, kSigVoidOfNumber, "bottom", nullptr, kRectSet, nullptr},
    {RectBottomRight, kRcSigPoint, "bottomRight", nullptr, kRectGet, nullptr},
    {RectSetBottomRight, kRcSigVoidOfPoint, "bottomRight", nullptr, kRectSet, nullptr},
    {RectLeft, kSigNumber, "left", nullptr, kRectGet, nullptr},
    {RectSetLeft, kSigVoidOfNumber, "left", nullptr, kRectSet, nullptr},
    {RectRight, kSigNumber, "right", nullptr, kRectGet, nullptr},
    {RectSetRight, kSigVoidOfNumber, "right", nullptr, kRectSet, nullptr},
    {RectSize, kRcSigPoint, "size", nullptr, kRectGet, nullptr},
    {RectSetSize, kRcSigVoidOfPoint, "size", nullptr, kRectSet, nullptr},
    {RectTop, kSigNumber, "top", nullptr, kRectGet, nullptr},
    {RectSetTop, kSigVoidOfNumber, "top", nullptr, kRectSet, nullptr},
    {RectTopLeft, kRcSigPoint, "topLeft", nullptr, kRectGet, nullptr},
    {RectSetTopLeft, kRcSigVoidOfPoint, "topLeft", nullptr, kRectSet, nullptr},
    {RectClone, kRcSigRect, "clone", nullptr, kRectMethod0, nullptr},
    {RectContains, kSigBooleanOfNumber2, "contains", nullptr, kRectMethod2, nullptr},
    {RectContainsPoint, kRcSigBooleanOfPoint, "containsPoint", nullptr, kRectMethod1, nullptr},
    {RectContainsRect, kRcSigBooleanOfRect, "containsRect", nullptr, kRectMethod1, nullptr},
    {RectCopyFrom, kRcSigVoidOfRect, "copyFrom", nullptr, kRectMethod1, nullptr},
    {RectEquals, kRcSigBooleanOfRect, "equals", nullptr, kRectMethod1, nullptr},
    {RectInflate, kSigVoidOfNumber2, "inflate", nullptr, kRectMethod2, nullptr},
    {RectInflatePoint, kRcSigVoidOfPoint, "inflatePoint", nullptr, kRectMethod1, nullptr},
    {RectIntersection, kRcSigRectOfRect, "intersection", nullptr, kRectMethod1, nullptr},
    {RectIntersects, kRcSigBooleanOfRect, "intersects", nullptr, kRectMethod1, nullptr},
    {RectIsEmpty, kRcSigBoolean, "isEmpty", nullptr, kRectMethod0, nullptr},
    {RectOffset, kSigVoidOfNumber2, "offset", nullptr, kRectMethod2, nullptr},
    {RectOffsetPoint, kRcSigVoidOfPoint, "offsetPoint", nullptr, kRectMethod1, nullptr},
    {RectSetEmpty, nullptr, "setEmpty", nullptr, kRectMethod0, nullptr},
    {RectSetTo, kSigVoidOfNumber4, "setTo", nullptr, PackMethod(NativeMethodDesc::kMethod, 4, 4), nullptr},
    {RectToString, kSigString, "toString", nullptr, kRectMethod0, nullptr},
    {RectUnion, kRcSigRectOfRect, "union", nullptr, kRectMethod1, nullptr},
};

// The offsets must agree with the Field indexes behind the RectangleInstance accessors (height 0,
// width 1, x 2, y 3); if one side is reordered alone, script and native code see different values
// under the same name.
const NativeMemberDesc kRectangleMembers[] = {
    {"height", nullptr, PackMember(GeomFieldOffset(0), kBindNumber)},
    {"width", nullptr, PackMember(GeomFieldOffset(1), kBindNumber)},
    {"x", nullptr, PackMember(GeomFieldOffset(2), kBindNumber)},
    {"y", nullptr, PackMember(GeomFieldOffset(3), kBindNumber)},
};

// The method and member counts come from the arrays themselves, so adding a row needs no edit
// here.
const NativeTypeDesc kRectangleType = {NativeTypeDesc::kFlagPresent,
                                       uint16_t(sizeof(RectangleInstance)),
                                       0,
                                       0,
                                       uint16_t(sizeof kRectangleMethods / sizeof kRectangleMethods[0]),
                                       uint16_t(sizeof kRectangleMembers / sizeof kRectangleMembers[0]),
                                       0,
                                       "Rectangle",
                                       "flash.geom",
                                       &kObjectClassType,
                                       kToplevelNoInterfaces};

} // namespace

// The header's extern declaration gives this const object external linkage; without it the name
// would be local to this source file. The two tables passed here must be the ones counted in
// kRectangleType.
const NativeClassDesc kRectangleClassDesc = {&kRectangleType,   MakeGeomClass<RectangleInstance>,
                                             nullptr,           nullptr,
                                             kRectangleMethods, kRectangleMembers};

} // namespace AS3
} // namespace Rediduduv
