// Matrix, Point and Rectangle: state in ordinary members, read and written by name on every
// call; Matrix computes in single precision, Point and Rectangle in doubles.
#include <cmath>
#include <new>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/classes/ClassSupport.h"
#include "as2/classes/ValueClasses.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/GeometryObjects.h"
#include "as2/object/Prototype.h"
#include "kernel/string/String.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

namespace GeometryNatives {

// Implements the script-callable methods and constructors of three value classes, and registers
// them through the tables and functions at the end. A typical method checks its this object,
// converts the arguments, reads the members into local numbers, computes, and then either writes
// the members back or fills a new object for the result. Script can put values of other kinds into
// the members, so numbers are converted afresh when a method needs them. Methods that copy a
// member without computing on it keep the value's kind. New objects start with one count, which
// the method must hand over or drop on the paths that follow.
RIr::ASString Builtin(Environment* env, size_t index) {
    return RIr::ASString(env->GetGlobalContext()->GetBuiltinName(index));
}

// The success flag of the lookup is ignored, so a missing member comes back as a
// default-constructed Value. Callers that must tell a missing member from a real one test the kind
// with IsUnsetOrUndefined.
Value RawMember(Environment* env, Object* object, size_t builtin) {
    Value v;
    object->GetMemberRaw(env->GetStringContext(), Builtin(env, builtin), &v);
    return v;
}
void StoreMember(Environment* env, Object* object, const char* name, const Value& value) {
    object->SetMemberRaw(env->GetStringContext(), env->GetGlobalContext()->CreateConstString(name), value, 0);
}
void StoreMember(Environment* env, Object* object, size_t builtin, const Value& value) {
    object->SetMemberRaw(env->GetStringContext(), Builtin(env, builtin), value, 0);
}

void SetXYValues(Environment* env, Object* object, const Value& x, const Value& y) {
    PointObject::SetXY(env->GetStringContext(), object, x, y);
}

// A new instance of a class (count 1) with its prototype as __proto__; null when none.
template <class T> T* NewInstance(Environment* env, int32_t classId) {
    GlobalContext* global = env->GetGlobalContext();
    T* object = new (global->GetHeap()) T(global->GetCollector());
    if (!object)
        return nullptr;
    if (Object* prototype = global->GetPrototype(classId))
        object->SetPrototype(env->GetStringContext(), prototype);
    return object;
}

// Hands a new object to the result and drops the method's count.
void ResultObject(const FnCall& call, Object* object) {
    // The result has to take the object before the method's own count goes. Releasing first could
    // drop the last count and leave the result pointing at a dead object.
    call.result->SetObject(object);
    if (object)
        ReleaseObject(object);
}

// Null stands both for a missing argument and for a value that yields no object, so callers cannot
// tell the two apart. The callers here do not release what they get.
Object* ArgObject(const FnCall& call, int32_t i) {
    const Value* v = call.Arg(i);
    return v ? v->ToObject(call.env) : nullptr;
}

// Accepts null and answers false for it, so the result of ArgObject can be passed straight in.
bool HasType(Object* object, ObjectType type) {
    return object && object->GetObjectType() == type;
}

// A missing argument is converted as undefined instead of being skipped. Methods that need another
// default, such as createBox, must look at argCount themselves.
double NumberArg(const FnCall& call, int32_t i) {
    return call.ArgOrUndefined(i).ToNumber(call.env);
}
// Narrowing happens at the argument, before any matrix arithmetic, so an input of 0.1 already
// takes part as about 0.10000000149.
float FloatArg(const FnCall& call, int32_t i) {
    return float(NumberArg(call, i));
}

// One place fixes the second ToString argument for the toString methods of the three classes, so
// their members are formatted alike.
RIr::ASString Text6(Environment* env, const Value& v) {
    return v.ToString(env, 6);
}

// --- Matrix ---

const char* const kMatrixNames[6] = {"a", "b", "c", "d", "tx", "ty"};

// Null means that this is not a Matrix. The methods then return at once and leave the result as it
// was.
Object* ThisMatrix(const FnCall& call) {
    return call.CheckThisPtr(ObjectType::kMatrix, "Matrix");
}

// Gives a copy, so a change to it reaches the object only through SetFromMatrix. The mutating
// methods all follow that read, change, store order.
Render::Matrix2x4 ReadMatrix(Environment* env, Object* object) {
    Render::Matrix2x4 m;
    object->ReadMatrix(env, &m);
    return m;
}

// Prints the stored members and not a Matrix2x4, so values that script assigned are shown without
// being narrowed to single precision. An identity matrix gives "(a=1, b=0, c=0, d=1, tx=0, ty=0)".
void MatrixToString(const FnCall& call) {
    Object* self = ThisMatrix(call);
    if (!self)
        return;
    Environment* env = call.env;
    String text("(");
    for (int i = 0; i < 6; ++i) {
        Value v;
        // A member that cannot be found prints as the identity's coefficient: index 0 is a and
        // index 3 is d, which give 1, while the other four give 0.
        if (!self->GetMemberRaw(env->GetStringContext(),
                                env->GetGlobalContext()->CreateConstString(kMatrixNames[i]), &v))
            v.SetInteger(i == 0 || i == 3 ? 1 : 0);
        Value primitive;
        v.ToPrimitive(&primitive, env);
        if (i)
            text.AppendBuffer(", ", 2);
        text.AppendBuffer(kMatrixNames[i], ptrdiff_t(std::strlen(kMatrixNames[i])));
        text.AppendChar('=');
        RIr::ASString s = Text6(env, primitive);
        // The length comes from the string entry, so the text is not measured again and a zero
        // byte inside it would not cut it short.
        text.AppendBuffer(s.ToCStr(), ptrdiff_t(s.GetEntry()->GetSize()));
    }
    text.AppendChar(')');
    call.result->SetString(env->GetGlobalContext()->CreateString(text).GetEntry());
}

// The copy goes through Matrix2x4, so the clone holds six numbers in single precision even where
// the original holds text or other kinds. Further members that script added are not carried over.
// PointClone and RectangleClone differ here, since they copy the values unconverted.
void MatrixClone(const FnCall& call) {
    Object* self = ThisMatrix(call);
    if (!self)
        return;
    auto* copy = NewInstance<MatrixObject>(call.env, ValueClassId::kMatrix);
    if (!copy)
        return;
    MatrixObject::SetFromMatrix(call.env, copy, ReadMatrix(call.env, self));
    ResultObject(call, copy);
}

void MatrixConcat(const FnCall& call) {
    Object* self = ThisMatrix(call);
    if (!self || call.argCount < 1)
        return;
    Object* other = ArgObject(call, 0);
    // An object of another type is ignored even if it has members named a to ty; the matrix stays
    // unchanged.
    if (!HasType(other, ObjectType::kMatrix))
        return;
    Render::Matrix2x4 m = ReadMatrix(call.env, self);
    // Both operands have been read into separate copies before anything is stored, so m.concat(m)
    // combines the old coefficients with themselves.
    m.Append(ReadMatrix(call.env, other));
    MatrixObject::SetFromMatrix(call.env, self, m);
}

// The box of createBox and createGradientBox: the rotation by r (a = cos r, c = -sin r,
// b = sin r, d = cos r), row 0 scaled by sx and row 1 by sy, then the translation.
Render::Matrix2x4 Box(float sx, float sy, float r, float tx, float ty) {
    float cs = std::cos(r), sn = std::sin(r);
    // The arguments run row by row: a, c, 0, tx, then b, d, 0, ty. With sx = 2, sy = 3 and a
    // quarter turn, cos is about 0 and sin is 1, so a is about 0, c is -2, b is 3 and d is about
    // 0. The translation is not scaled.
    return Render::Matrix2x4(cs * sx, -sn * sx, 0.0f, tx, sn * sy, cs * sy, 0.0f, ty);
}

void MatrixCreateBox(const FnCall& call) {
    Object* self = ThisMatrix(call);
    // Both scales are required. With fewer arguments the matrix keeps its old coefficients instead
    // of becoming a box with defaults.
    if (!self || call.argCount < 2)
        return;
    float sx = FloatArg(call, 0), sy = FloatArg(call, 1);
    float r = call.argCount > 2 ? FloatArg(call, 2) : 0.0f;
    float tx = call.argCount > 3 ? FloatArg(call, 3) : 0.0f;
    float ty = call.argCount > 4 ? FloatArg(call, 4) : 0.0f;
    MatrixObject::SetFromMatrix(call.env, self, Box(sx, sy, r, tx, ty));
}

void MatrixCreateGradientBox(const FnCall& call) {
    Object* self = ThisMatrix(call);
    if (!self || call.argCount < 2)
        return;
    float w = FloatArg(call, 0), h = FloatArg(call, 1);
    // The translation starts at half the size, because the gradient square is centred on its
    // origin; wx is the horizontal half and hx the vertical one. For w = 200, h = 100, tx = 10 and
    // ty = 20 the translation becomes (110, 70).
    float wx = w * 0.5f, hx = h * 0.5f;
    float r = call.argCount > 2 ? FloatArg(call, 2) : 0.0f;
    if (call.argCount > 3)
        wx += FloatArg(call, 3);
    if (call.argCount > 4)
        hx += FloatArg(call, 4);
    // Sizes measured in gradient squares (1638.4 pixels).
    const float kPerSquare = 0.0006103515625f;
    // Continuing with w = 200 and h = 100, the scales are 200 / 1638.4 = 0.1220703125 and 100 /
    // 1638.4 = 0.06103515625.
    MatrixObject::SetFromMatrix(call.env, self, Box(w * kPerSquare, h * kPerSquare, r, wx, hx));
}

// Serves transformPoint and deltaTransformPoint, which differ in whether tx and ty are added. The
// argument must be a real Point object; otherwise the result is not touched. The argument itself
// is not changed, as the answer goes into a new Point.
void TransformPoint(const FnCall& call, bool withTranslation) {
    Object* self = ThisMatrix(call);
    if (!self || call.argCount < 1)
        return;
    Object* point = ArgObject(call, 0);
    if (!HasType(point, ObjectType::kPoint))
        return;
    Environment* env = call.env;
    Render::Matrix2x4 m = ReadMatrix(env, self);
    double x = RawMember(env, point, BuiltinNames::kX).ToNumber(env);
    double y = RawMember(env, point, BuiltinNames::kY).ToNumber(env);
    Object* out = PointObject::Create(env);
    if (!out)
        return;
    // Column 3 of the matrix holds the translation; column 2 is not used for points. The float
    // coefficients are widened here, so the products below are computed in double.
    double a = m.M[0][0], c = m.M[0][1], tx = m.M[0][3];
    double b = m.M[1][0], d = m.M[1][1], ty = m.M[1][3];
    Value px, py;
    if (withTranslation) {
        // The order of the terms matters, since floating-point addition rounds after each step and
        // regrouping can change the last digits. With a = 2, c = 0, tx = 5 and x = 3 this gives 5
        // + 6 + 0 = 11.
        px.SetNumber(tx);
        px.Add(env, Value(a * x));
        px.Add(env, Value(c * y));
        py.SetNumber(ty);
        py.Add(env, Value(b * x));
        py.Add(env, Value(d * y));
    } else {
        // Without the translation the sum starts from the y term and not the x term. The same
        // numbers as above give 0 + 6 = 6.
        px.SetNumber(c * y);
        px.Add(env, Value(a * x));
        py.SetNumber(d * y);
        py.Add(env, Value(b * x));
    }
    SetXYValues(env, out, px, py);
    ResultObject(call, out);
}

void MatrixDeltaTransformPoint(const FnCall& call) {
    TransformPoint(call, false);
}
void MatrixTransformPoint(const FnCall& call) {
    TransformPoint(call, true);
}

void MatrixIdentity(const FnCall& call) {
    if (Object* self = ThisMatrix(call))
        MatrixObject::SetFromMatrix(call.env, self, Render::Matrix2x4());
}

// Whatever Invert leaves in m is stored without a check, so the outcome for a matrix that has no
// inverse is decided there and not here.
void MatrixInvert(const FnCall& call) {
    Object* self = ThisMatrix(call);
    if (!self)
        return;
    Render::Matrix2x4 m = ReadMatrix(call.env, self);
    m.Invert();
    MatrixObject::SetFromMatrix(call.env, self, m);
}

void MatrixRotate(const FnCall& call) {
    Object* self = ThisMatrix(call);
    if (!self || call.argCount < 1)
        return;
    Render::Matrix2x4 m = ReadMatrix(call.env, self);
    m.AppendRotation(FloatArg(call, 0));
    MatrixObject::SetFromMatrix(call.env, self, m);
}

void MatrixScale(const FnCall& call) {
    Object* self = ThisMatrix(call);
    if (!self || call.argCount < 2)
        return;
    Render::Matrix2x4 m = ReadMatrix(call.env, self);
    float sx = FloatArg(call, 0), sy = FloatArg(call, 1);
    for (int j = 0; j < 4; ++j) {
        // The loop covers column 3 as well, so the translation is scaled along with the
        // coefficients: tx = 10 with sx = 2 becomes 20. Leaving it out would scale the shape but
        // not its position.
        m.M[0][j] *= sx;
        m.M[1][j] *= sy;
    }
    MatrixObject::SetFromMatrix(call.env, self, m);
}

void MatrixTranslate(const FnCall& call) {
    Object* self = ThisMatrix(call);
    // Both offsets are needed; a call with one argument changes nothing.
    if (!self || call.argCount < 2)
        return;
    Render::Matrix2x4 m = ReadMatrix(call.env, self);
    m.AppendTranslation(FloatArg(call, 0), FloatArg(call, 1));
    MatrixObject::SetFromMatrix(call.env, self, m);
}

// The null pair ends the table, so new methods go before it. valueOf shares the function of
// toString, so asking a matrix for its primitive value gives the text.
const MethodEntry kMatrixMethods[] = {
    {"toString", MatrixToString},
    {"valueOf", MatrixToString},
    {"clone", MatrixClone},
    {"concat", MatrixConcat},
    {"createBox", MatrixCreateBox},
    {"createGradientBox", MatrixCreateGradientBox},
    {"deltaTransformPoint", MatrixDeltaTransformPoint},
    {"identity", MatrixIdentity},
    {"invert", MatrixInvert},
    {"rotate", MatrixRotate},
    {"scale", MatrixScale},
    {"transformPoint", MatrixTransformPoint},
    {"translate", MatrixTranslate},
    {nullptr, nullptr},
};

// new Matrix(a, b, c, d, tx, ty): the identity's coefficient where an argument is missing,
// every coefficient in single precision.
void MatrixConstructor(const FnCall& call) {
    // A plain call without new, or one whose this is of another type, must not overwrite members,
    // so it ends here.
    if (!call.construct || !call.ThisHasType(ObjectType::kMatrix))
        return;
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    float k[6];
    // The test is on the count and not on the value: an explicitly passed undefined is converted
    // to a number, and just the positions past the last argument take the identity's coefficient.
    for (int32_t i = 0; i < 6; ++i)
        k[i] = i < call.argCount ? FloatArg(call, i) : identity[i];
    // Script order is a, b, c, d, tx, ty, but Matrix2x4 takes whole rows. So k[2], which is c,
    // goes next to a in row 0, and k[1], which is b, opens row 1.
    MatrixObject::SetFromMatrix(call.env, Object::FromInterface(call.thisObject),
                                Render::Matrix2x4(k[0], k[2], 0, k[4], k[1], k[3], 0, k[5]));
}

// Gives the bare object without storing coefficients; MatrixConstructor writes them afterwards.
Object* CreateMatrix(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) MatrixObject(global->GetCollector());
}

// --- Point ---

Object* ThisPoint(const FnCall& call) {
    return call.CheckThisPtr(ObjectType::kPoint, "Point");
}

void SetNaNXY(Environment* env, Object* object) {
    PointObject::SetXYNumbers(env, object, NAN, NAN);
}

// The sign selects the operation: (5, 7) minus (2, 3) is 5 + -1 * 2 = 3 and 7 + -1 * 3 = 4. The
// other operand may be any object, not just a Point, because its x and y are read by name. Without
// an object the answer is a new point of NaN, and this check comes before the check of this.
void PointAddOrSubtract(const FnCall& call, double sign) {
    Environment* env = call.env;
    Object* out = PointObject::Create(env);
    if (!out)
        return;
    Object* other = ArgObject(call, 0);
    if (!other) {
        SetNaNXY(env, out);
        ResultObject(call, out);
        return;
    }
    Object* self = ThisPoint(call);
    if (!self) {
        // The new point has not reached the result yet, so its count must be dropped here or the
        // object would leak.
        ReleaseObject(out);
        return;
    }
    double px, py, qx, qy;
    ReadXY(env, self, &px, &py);
    ReadXY(env, other, &qx, &qy);
    PointObject::SetXYNumbers(env, out, px + sign * qx, py + sign * qy);
    ResultObject(call, out);
}

void PointAdd(const FnCall& call) {
    PointAddOrSubtract(call, 1);
}
void PointSubtract(const FnCall& call) {
    PointAddOrSubtract(call, -1);
}

// The two values are passed on unconverted, so an x that holds the text "5" is still text in the
// clone.
void PointClone(const FnCall& call) {
    Object* self = ThisPoint(call);
    if (!self)
        return;
    Object* out = PointObject::Create(call.env);
    if (!out)
        return;
    SetXYValues(call.env, out, RawMember(call.env, self, BuiltinNames::kX),
                RawMember(call.env, self, BuiltinNames::kY));
    ResultObject(call, out);
}

void PointEquals(const FnCall& call) {
    Object* other = ArgObject(call, 0);
    // Tested before this, so a wrong argument answers false even where this is not a Point.
    if (!HasType(other, ObjectType::kPoint)) {
        call.result->SetBoolean(false);
        return;
    }
    Object* self = ThisPoint(call);
    if (!self)
        return;
    double x1, y1, x2, y2;
    ReadXY(call.env, self, &x1, &y1);
    ReadXY(call.env, other, &x2, &y2);
    // NaN equals nothing, so a point with a NaN coordinate is unequal even to itself.
    call.result->SetBoolean(x1 == x2 && y1 == y2);
}

void PointNormalize(const FnCall& call) {
    Object* self = ThisPoint(call);
    if (!self)
        return;
    // A call without a length does not leave the point alone; it overwrites both coordinates with
    // NaN.
    if (call.argCount < 1) {
        SetNaNXY(call.env, self);
        return;
    }
    Value length(*call.Arg(0));
    double x, y;
    ReadXY(call.env, self, &x, &y);
    // The factor is the wanted length over the present one. For (3, 4) and length 10 it is 10 / 5
    // = 2, which gives (6, 8). For (0, 0) the division gives infinity or NaN, and multiplying zero
    // by that makes both coordinates NaN.
    double k = length.ToNumber(call.env) / std::sqrt(x * x + y * y);
    PointObject::SetXYNumbers(call.env, self, x * k, y * k);
}

// Adds in place and stores plain numbers, so coordinates that held text are numbers afterwards. A
// missing argument is added as the number that undefined converts to.
void PointOffset(const FnCall& call) {
    Object* self = ThisPoint(call);
    if (!self)
        return;
    Value dx(call.ArgOrUndefined(0)), dy(call.ArgOrUndefined(1));
    double x, y;
    ReadXY(call.env, self, &x, &y);
    PointObject::SetXYNumbers(call.env, self, x + dx.ToNumber(call.env), y + dy.ToNumber(call.env));
}

void PointToString(const FnCall& call) {
    Object* self = ThisPoint(call);
    if (!self)
        return;
    Environment* env = call.env;
    RIr::ASString x = Text6(env, RawMember(env, self, BuiltinNames::kX));
    RIr::ASString y = Text6(env, RawMember(env, self, BuiltinNames::kY));
    String text("(x=");
    text.AppendBuffer(x.ToCStr(), ptrdiff_t(x.GetEntry()->GetSize()));
    // The 4 is the byte length of the literal and has to change with it. The finished text looks
    // like "(x=3, y=4)".
    text.AppendBuffer(", y=", 4);
    text.AppendBuffer(y.ToCStr(), ptrdiff_t(y.GetEntry()->GetSize()));
    text.AppendChar(')');
    call.result->SetString(env->GetGlobalContext()->CreateString(text).GetEntry());
}

const MethodEntry kPointMethods[] = {
    {"add", PointAdd},           {"clone", PointClone},
    {"equals", PointEquals},     {"normalize", PointNormalize},
    {"offset", PointOffset},     {"subtract", PointSubtract},
    {"toString", PointToString}, {nullptr, nullptr},
};

// One point is enough; with neither a point the answer is undefined, with too few objects NaN.
void PointDistance(const FnCall& call) {
    // Set first so that the early returns for too few arguments or objects answer NaN without
    // repeating it.
    call.result->SetNumber(NAN);
    if (call.argCount < 2)
        return;
    Object* p1 = ArgObject(call, 0);
    Object* p2 = ArgObject(call, 1);
    if (!p1 || !p2)
        return;
    if (!HasType(p1, ObjectType::kPoint) && !HasType(p2, ObjectType::kPoint)) {
        call.result->SetUndefined();
        return;
    }
    Environment* env = call.env;
    double x1, y1, x2, y2;
    ReadXY(env, p1, &x1, &y1);
    ReadXY(env, p2, &x2, &y2);
    double dx = x2 - x1, dy = y2 - y1;
    // For (0, 0) and (3, 4) the sum is 9 + 16 = 25 and the distance 5.
    Value sum(dx * dx);
    sum.Add(env, Value(dy * dy));
    call.result->SetNumber(std::sqrt(sum.ToNumber(env)));
}

void PointInterpolate(const FnCall& call) {
    Environment* env = call.env;
    Object* out = PointObject::Create(env);
    if (!out)
        return;
    // With fewer than three arguments both pointers stay null, which sends the call down the NaN
    // path below. The two ends need not be Point objects.
    Object* p1 = call.argCount >= 3 ? ArgObject(call, 0) : nullptr;
    Object* p2 = call.argCount >= 3 ? ArgObject(call, 1) : nullptr;
    if (p1 && p2) {
        double x1, y1, x2, y2;
        ReadXY(env, p1, &x1, &y1);
        ReadXY(env, p2, &x2, &y2);
        double t = NumberArg(call, 2);
        // t is the weight of the first point: 1 gives p1 and 0 gives p2. With x1 = 10, x2 = 20 and
        // t = 0.25, x is -10 * 0.25 + 20 = 17.5.
        PointObject::SetXYNumbers(env, out, (x1 - x2) * t + x2, (y1 - y2) * t + y2);
    } else {
        SetNaNXY(env, out);
    }
    ResultObject(call, out);
}

void PointPolar(const FnCall& call) {
    Environment* env = call.env;
    Object* out = PointObject::Create(env);
    if (!out)
        return;
    if (call.argCount < 2) {
        SetNaNXY(env, out);
    } else {
        // The length comes first and the angle second, in radians as std::cos takes it: a length
        // of 2 and an angle of 0 give (2, 0).
        double r = NumberArg(call, 0), a = NumberArg(call, 1);
        PointObject::SetXYNumbers(env, out, std::cos(a) * r, std::sin(a) * r);
    }
    ResultObject(call, out);
}

const MethodEntry kPointStatics[] = {
    {"interpolate", PointInterpolate},
    {"distance", PointDistance},
    {"polar", PointPolar},
    {nullptr, nullptr},
};

// new Point(x, y): the values as given, the integer 0 where one is missing.
void PointConstructor(const FnCall& call) {
    if (!call.construct || !call.ThisHasType(ObjectType::kPoint))
        return;
    Object* self = Object::FromInterface(call.thisObject);
    // The arguments are stored without conversion, so new Point("5", 1) keeps the text. Methods
    // that compute convert it when they read it.
    SetXYValues(call.env, self, call.argCount > 0 ? *call.Arg(0) : Value::Integer(0),
                call.argCount > 1 ? *call.Arg(1) : Value::Integer(0));
}

Object* CreatePoint(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) PointObject(global->GetCollector());
}

// --- Rectangle ---

Object* ThisRectangle(const FnCall& call) {
    return call.CheckThisPtr(ObjectType::kRectangle, "Rectangle");
}

// This order is the index order of the Value[4] arrays below: 0 is x, 1 is y, 2 is width and 3 is
// height. Changing it would break the code that uses those indices directly.
const size_t kRectNames[4] = {BuiltinNames::kX, BuiltinNames::kY, BuiltinNames::kWidth,
                              BuiltinNames::kHeight};

void ReadRectValues(Environment* env, Object* object, Value out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = RawMember(env, object, kRectNames[i]);
}
void SetRectValues(Environment* env, Object* object, const Value values[4]) {
    RectangleObject::SetXYWidthHeight(env->GetStringContext(), object, values);
}
// Turns position and size into edges: x = 10, y = 20, width = 30, height = 40 gives left 10, top
// 20, right 40, bottom 60. A NaN in x spoils the right edge as well as the left, and a NaN in y
// the bottom as well as the top.
Rect EdgesOf(Environment* env, const Value v[4]) {
    double x = v[0].ToNumber(env), y = v[1].ToNumber(env);
    double w = v[2].ToNumber(env), h = v[3].ToNumber(env);
    return {x, y, x + w, y + h};
}
Rect ReadRectEdges(Environment* env, Object* object) {
    return RectangleObject::ReadRect(env, object);
}
void SetFromRect(Environment* env, Object* object, const Rect& r) {
    RectangleObject::SetFromRect(env, object, r);
}
void SetNaNRect(Environment* env, Object* object) {
    const Value v[4] = {Value(NAN), Value(NAN), Value(NAN), Value(NAN)};
    SetRectValues(env, object, v);
}

// Null is not among these kinds, so a member that holds null counts as present.
bool IsUnsetOrUndefined(const Value& v) {
    return v.GetKind() == Value::kUndefined || v.GetKind() == Value::kUnset;
}

// A point, or any object whose "x" and "y" both hold something.
bool IsUsablePoint(Environment* env, Object* object) {
    // A Point passes without a look at its members. For other objects both members are read, so
    // the caller must have ruled out null before calling.
    if (HasType(object, ObjectType::kPoint))
        return true;
    return !IsUnsetOrUndefined(RawMember(env, object, BuiltinNames::kX)) &&
           !IsUnsetOrUndefined(RawMember(env, object, BuiltinNames::kY));
}

// Left and top edges inside, right and bottom outside.
bool EdgesContain(const Rect& e, double px, double py) {
    if (std::isnan(px) || std::isnan(py))
        return false;
    // A point exactly on the right edge is moved one past it, so the closed comparisons below
    // reject it. With right = 40, px = 40 becomes 41 and fails, while 39.5 passes.
    if (px == e.right)
        px += 1;
    if (py == e.bottom)
        py += 1;
    return e.right >= px && px >= e.left && e.bottom >= py && py >= e.top;
}

// Starts as four integer zeros, so the object has its members before the caller overwrites them.
// Returns null when no object could be made; otherwise the caller owns one count.
Object* NewRectangleObject(Environment* env) {
    auto* r = NewInstance<RectangleObject>(env, ValueClassId::kRectangle);
    if (r) {
        const Value zero[4] = {Value::Integer(0), Value::Integer(0), Value::Integer(0), Value::Integer(0)};
        SetRectValues(env, r, zero);
    }
    return r;
}

void RectangleClone(const FnCall& call) {
    Object* self = ThisRectangle(call);
    if (!self)
        return;
    Object* out = NewRectangleObject(call.env);
    if (!out)
        return;
    Value v[4];
    ReadRectValues(call.env, self, v);
    SetRectValues(call.env, out, v);
    ResultObject(call, out);
}

void RectangleContains(const FnCall& call) {
    // Too few arguments answer false before this is checked.
    if (call.argCount < 2) {
        call.result->SetBoolean(false);
        return;
    }
    Object* self = ThisRectangle(call);
    if (!self)
        return;
    Rect e = ReadRectEdges(call.env, self);
    call.result->SetBoolean(EdgesContain(e, NumberArg(call, 0), NumberArg(call, 1)));
}

void RectangleContainsPoint(const FnCall& call) {
    Object* point = ArgObject(call, 0);
    if (!point)
        return;
    Object* self = ThisRectangle(call);
    if (!self)
        return;
    Rect e = ReadRectEdges(call.env, self);
    // An object that lacks x or y gives no answer at all: the result stays as it was and is not
    // set to false.
    if (!IsUsablePoint(call.env, point))
        return;
    double px, py;
    ReadXY(call.env, point, &px, &py);
    call.result->SetBoolean(EdgesContain(e, px, py));
}

void RectangleContainsRectangle(const FnCall& call) {
    Object* other = ArgObject(call, 0);
    if (!other)
        return;
    Object* self = ThisRectangle(call);
    if (!self)
        return;
    Environment* env = call.env;
    Rect e = ReadRectEdges(env, self);
    Value v[4];
    ReadRectValues(env, other, v);
    // One missing or undefined member is enough to leave the result unset. The other object's type
    // is not checked, so an object with these four members will do.
    for (const Value& value : v) {
        if (IsUnsetOrUndefined(value))
            return;
    }
    double x = v[0].ToNumber(env), y = v[1].ToNumber(env), w = v[2].ToNumber(env), h = v[3].ToNumber(env);
    // All four edges are closed here, unlike in EdgesContain, so a rectangle with ordinary numbers
    // contains itself. A NaN fails its comparison and gives false.
    call.result->SetBoolean(e.right >= w + x && y + h <= e.bottom && x >= e.left && y >= e.top);
}

void RectangleEquals(const FnCall& call) {
    Object* other = ArgObject(call, 0);
    if (!HasType(other, ObjectType::kRectangle)) {
        call.result->SetBoolean(false);
        return;
    }
    Object* self = ThisRectangle(call);
    if (!self)
        return;
    Rect a = ReadRectEdges(call.env, self), b = ReadRectEdges(call.env, other);
    call.result->SetBoolean(a.HasNoNaN() && b.HasNoNaN() && a.left == b.left && a.right == b.right &&
                            a.top == b.top && a.bottom == b.bottom);
}

void RectangleInflate(const FnCall& call) {
    Value dx(call.ArgOrUndefined(0)), dy(call.ArgOrUndefined(1));
    Object* self = ThisRectangle(call);
    if (!self)
        return;
    Rect e = ReadRectEdges(call.env, self);
    double DY = dy.ToNumber(call.env), DX = dx.ToNumber(call.env);
    // Both sides move, so the size grows by twice the amount: left 10 and right 40 with dx = 5
    // become 5 and 45, and the width goes from 30 to 40. Negative amounts shrink it the same way.
    e.left -= DX;
    e.right += DX;
    e.top -= DY;
    e.bottom += DY;
    SetFromRect(call.env, self, e);
}

void RectangleInflatePoint(const FnCall& call) {
    if (call.argCount < 1)
        return;
    Object* self = ThisRectangle(call);
    if (!self)
        return;
    Object* point = ArgObject(call, 0);
    // An argument that yields no object turns all four members into NaN, while a call without
    // arguments returned above and changed nothing.
    if (!point) {
        SetNaNRect(call.env, self);
        return;
    }
    Rect e = ReadRectEdges(call.env, self);
    double px, py;
    ReadXY(call.env, point, &px, &py);
    e.left -= px;
    e.right += px;
    e.top -= py;
    e.bottom += py;
    SetFromRect(call.env, self, e);
}

// The overlap of e and f, or the zero rectangle when they do not overlap with area.
Rect Overlap(const Rect& e, const Rect& f) {
    Rect r = {0, 0, 0, 0};
    // Touching edges pass this test and are sorted out by the size check below. For e = (0, 0, 10,
    // 10) and f = (5, 5, 20, 20), as left, top, right, bottom, the overlap is (5, 5, 10, 10). For
    // f = (10, 0, 20, 10) it would have width 0 and becomes the zero rectangle.
    if (f.top <= e.bottom && f.bottom >= e.top && f.right >= e.left && f.left <= e.right) {
        r = {std::fmax(e.left, f.left), std::fmax(e.top, f.top), std::fmin(e.right, f.right),
             std::fmin(e.bottom, f.bottom)};
        // fmax/fmin skip a NaN; the overlap test above already failed for one.
        if (!r.HasNoNaN() || r.right - r.left == 0 || r.bottom - r.top == 0)
            r = {0, 0, 0, 0};
    }
    return r;
}

void RectangleIntersection(const FnCall& call) {
    Object* self = ThisRectangle(call);
    if (!self)
        return;
    Environment* env = call.env;
    Rect r = {0, 0, 0, 0};
    if (Object* other = ArgObject(call, 0)) {
        Rect e = ReadRectEdges(env, self);
        Rect f = ReadRectEdges(env, other);
        // Only f needs a look here. Each edge of e takes part in one of Overlap's comparisons, so
        // a NaN in e fails there and gives the zero rectangle too.
        if (f.HasNoNaN())
            r = Overlap(e, f);
    }
    Object* out = NewRectangleObject(env);
    if (!out)
        return;
    SetFromRect(env, out, r);
    ResultObject(call, out);
}

void RectangleIntersects(const FnCall& call) {
    Object* self = ThisRectangle(call);
    if (!self)
        return;
    call.result->SetBoolean(false);
    Object* other = ArgObject(call, 0);
    if (!other)
        return;
    Rect e = ReadRectEdges(call.env, self);
    Rect f = ReadRectEdges(call.env, other);
    if (!e.HasNoNaN() || !f.HasNoNaN())
        return;
    Rect r = Overlap(e, f);
    // Overlap returns the zero rectangle when there is no common area, so a zero width or height
    // here means that the two do not intersect.
    call.result->SetBoolean(r.HasNoNaN() && r.right - r.left != 0 && r.bottom - r.top != 0);
}

void RectangleIsEmpty(const FnCall& call) {
    Object* self = ThisRectangle(call);
    if (!self)
        return;
    Value v[4];
    ReadRectValues(call.env, self, v);
    double w = v[2].ToNumber(call.env), h = v[3].ToNumber(call.env);
    // NaN needs its own tests, because w <= 0 is false for it. Negative sizes count as empty.
    call.result->SetBoolean(std::isnan(w) || std::isnan(h) || w <= 0 || h <= 0);
}

void RectangleOffset(const FnCall& call) {
    Object* self = ThisRectangle(call);
    if (!self)
        return;
    Environment* env = call.env;
    Value dx(call.ArgOrUndefined(0)), dy(call.ArgOrUndefined(1));
    Value v[4];
    // Works on the members and not on the edges, so width and height go back exactly as they were.
    // Passing through the edges would recompute them as differences and could round them.
    ReadRectValues(env, self, v);
    double x = v[0].ToNumber(env) + dx.ToNumber(env);
    double y = v[1].ToNumber(env) + dy.ToNumber(env);
    v[0].SetNumber(x);
    v[1].SetNumber(y);
    SetRectValues(env, self, v);
}

void RectangleOffsetPoint(const FnCall& call) {
    if (call.argCount < 1)
        return;
    Object* self = ThisRectangle(call);
    if (!self)
        return;
    Environment* env = call.env;
    Value v[4];
    ReadRectValues(env, self, v);
    Object* point = ArgObject(call, 0);
    // An unusable argument leaves NaN in x and y, while width and height survive.
    double x = NAN, y = NAN;
    if (point && IsUsablePoint(env, point)) {
        x = RawMember(env, point, BuiltinNames::kX).ToNumber(env) + v[0].ToNumber(env);
        y = RawMember(env, point, BuiltinNames::kY).ToNumber(env) + v[1].ToNumber(env);
    }
    v[0].SetNumber(x);
    v[1].SetNumber(y);
    SetRectValues(env, self, v);
}

void RectangleSetEmpty(const FnCall& call) {
    if (Object* self = ThisRectangle(call))
        SetFromRect(call.env, self, {0, 0, 0, 0});
}

void RectangleToString(const FnCall& call) {
    Object* self = ThisRectangle(call);
    if (!self)
        return;
    Environment* env = call.env;
    Value v[4];
    ReadRectValues(env, self, v);
    // Each label carries the separator before it, so the loop needs no special case. The result
    // looks like "(x=1, y=2, width=3, height=4)".
    static const char* const kLabels[4] = {"(x=", ", y=", ", width=", ", height="};
    String text;
    for (int i = 0; i < 4; ++i) {
        RIr::ASString s = Text6(env, v[i]);
        text.AppendBuffer(kLabels[i], ptrdiff_t(std::strlen(kLabels[i])));
        text.AppendBuffer(s.ToCStr(), ptrdiff_t(s.GetEntry()->GetSize()));
    }
    text.AppendChar(')');
    call.result->SetString(env->GetGlobalContext()->CreateString(text).GetEntry());
}

void RectangleUnion(const FnCall& call) {
    Object* self = ThisRectangle(call);
    if (!self)
        return;
    Environment* env = call.env;
    Object* out = NewRectangleObject(env);
    if (!out)
        return;
    // The result holds the new rectangle from here on, so the returns below need no cleanup and
    // out stays valid while it is being filled.
    call.result->SetObject(out);
    ReleaseObject(out);
    if (call.argCount < 1) {
        SetNaNRect(env, out);
        return;
    }
    Rect r = {NAN, NAN, NAN, NAN};
    if (Object* other = ArgObject(call, 0)) {
        Rect e = ReadRectEdges(env, self);
        Value v[4];
        ReadRectValues(env, other, v);
        Rect f = EdgesOf(env, v);
        // NaN edges are cleared before merging so that they do not spread into the sums. For (0,
        // 0, 10, 10) and (5, 5, 20, 30) the union is (0, 0, 20, 30).
        e.ZeroNaNs();
        f.ZeroNaNs();
        r = {std::fmin(f.left, e.left), std::fmin(f.top, e.top), std::fmax(e.right, f.right),
             std::fmax(e.bottom, f.bottom)};
        // Clearing hid a NaN in the argument's x or y, so it is put back on the matching edge.
        // These tests look at the argument's members, not at those of this.
        if (std::isnan(v[0].ToNumber(env)))
            r.left = NAN;
        if (std::isnan(v[1].ToNumber(env)))
            r.top = NAN;
    }
    SetFromRect(env, out, r);
}

const MethodEntry kRectangleMethods[] = {
    {"clone", RectangleClone},
    {"contains", RectangleContains},
    {"containsPoint", RectangleContainsPoint},
    {"containsRectangle", RectangleContainsRectangle},
    {"equals", RectangleEquals},
    {"inflate", RectangleInflate},
    {"inflatePoint", RectangleInflatePoint},
    {"intersection", RectangleIntersection},
    {"intersects", RectangleIntersects},
    {"isEmpty", RectangleIsEmpty},
    {"offset", RectangleOffset},
    {"offsetPoint", RectangleOffsetPoint},
    {"setEmpty", RectangleSetEmpty},
    {"toString", RectangleToString},
    {"union", RectangleUnion},
    {nullptr, nullptr},
};

// new Rectangle(x, y, width, height): the values as given, the integer 0 where one is missing.
void RectangleConstructor(const FnCall& call) {
    if (!call.construct || !call.ThisHasType(ObjectType::kRectangle))
        return;
    Value v[4];
    // An argument that is present is stored in its own kind, even undefined; the zero is just for
    // positions past the last one.
    for (int32_t i = 0; i < 4; ++i) {
        if (i < call.argCount)
            v[i] = *call.Arg(i);
        else
            v[i].SetInteger(0);
    }
    SetRectValues(call.env, Object::FromInterface(call.thisObject), v);
}

Object* CreateRectangle(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) RectangleObject(global->GetCollector());
}

} // namespace GeometryNatives

void MatrixObject::SetFromMatrix(Environment* env, Object* object, const Render::Matrix2x4& m) {
    // The order has to match kMatrixNames: a and b form column 0, c and d column 1, tx and ty
    // column 3. Column 2 is not stored. The floats are widened when written, so script reads back
    // the single-precision value.
    const float k[6] = {m.M[0][0], m.M[1][0], m.M[0][1], m.M[1][1], m.M[0][3], m.M[1][3]};
    for (int i = 0; i < 6; ++i)
        GeometryNatives::StoreMember(env, object, GeometryNatives::kMatrixNames[i], Value(double(k[i])));
}

// Works on any non-null object by member name, which is why several Point methods accept objects
// that are not Points. x is converted before y.
void ReadXY(Environment* env, Object* object, double* x, double* y) {
    *x = GeometryNatives::RawMember(env, object, BuiltinNames::kX).ToNumber(env);
    *y = GeometryNatives::RawMember(env, object, BuiltinNames::kY).ToNumber(env);
}

FunctionRef RegisterMatrixClass(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<MatrixObject>>(
        global, {ValueClassId::kMatrix, GeometryNatives::MatrixConstructor, GeometryNatives::CreateMatrix,
                 GeometryNatives::kMatrixMethods});
}

FunctionRef RegisterPointClass(GlobalContext* global) {
    FunctionRef ctor = BuildBuiltinClass<PrototypeOf<PointObject>>(
        global, {ValueClassId::kPoint, GeometryNatives::PointConstructor, GeometryNatives::CreatePoint,
                 GeometryNatives::kPointMethods});
    // The statics need the finished constructor, so the class is built first and interpolate,
    // distance and polar are added to it afterwards.
    return BuildClassWithStatics(global, ctor, GeometryNatives::kPointStatics);
}

FunctionRef RegisterRectangleClass(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<RectangleObject>>(
        global, {ValueClassId::kRectangle, GeometryNatives::RectangleConstructor,
                 GeometryNatives::CreateRectangle, GeometryNatives::kRectangleMethods});
}

} // namespace AS2
} // namespace Rediduduv
