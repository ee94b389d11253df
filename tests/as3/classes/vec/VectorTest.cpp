// The Vector classes through their bound members: index access (bounds, fixed, coercion), the
// methods of every specialisation, the sort, type application and the class conversion.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/vec/VectorClass.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::VMFixture;

namespace {

class VectorTest : public VMFixture {
public:
    Class* ClassOf(ClassTraits* ct) { return ct->GetInstanceTraits()->GetConstructor(); }
    Class* ClassOf(VM::BuiltinClass c) { return ClassOf(vm->GetBuiltinClassTraits(c)); }
    AS3Value New(Class* k, std::vector<AS3Value> args = {}) {
        AS3Value v;
        EXPECT_TRUE(k->Construct(v, uint32_t(args.size()), args.data()));
        return v;
    }
    AS3Value New(VM::BuiltinClass c, std::vector<AS3Value> args = {}) { return New(ClassOf(c), args); }
    // A vector holding the values pushed in order.
    AS3Value Of(VM::BuiltinClass c, std::vector<AS3Value> items) {
        AS3Value v = New(c);
        Call(v, "push", items);
        return v;
    }
    // Calls a member; the error number (0 for none) goes to lastError.
    AS3Value Call(const AS3Value& v, const char* name, std::vector<AS3Value> args = {}) {
        AS3Value r;
        static_cast<AS3Object*>(v.AsObject())
            ->CallProperty(Name(name), r, uint32_t(args.size()), args.data());
        lastError = TakeError();
        return r;
    }
    std::string Text(const AS3Value& v) {
        if (v.IsObject() && !v.AsObject())
            return "null";
        if (v.IsString() && v.IsNull())
            return "null";
        return ValueToString(strings, v).ToCStr();
    }
    std::string Dump(const AS3Value& v) {
        if (v.IsNull())
            return "null";
        if (ArrayInstance* a = ArrayInstance::FromValue(v)) {
            std::string out = "A:";
            for (uint64_t i = 0; i < a->GetStore().GetLength(); ++i)
                out += (i ? "," : "") + Text(a->GetStore().At(i));
            return out;
        }
        VectorInstance* vec = VectorInstance::FromValue(v);
        if (!vec)
            return "?" + Text(v);
        std::string out;
        for (uint32_t i = 0; i < vec->GetLength(); ++i) {
            AS3Value e;
            vec->GetAt(i, e);
            out += (i ? "," : "") + Text(e);
        }
        return out;
    }
    VectorInstance* V(const AS3Value& v) { return VectorInstance::FromValue(v); }
    Multiname Index(int32_t i) { return Multiname::FromValue(vm->GetPublicNamespace(), AS3Value(i)); }
    AS3Value I(int32_t i) { return AS3Value(i); }
    AS3Value S(const char* s) { return AS3Value(Str(s)); }
    AS3Value Null() { return AS3Value(static_cast<GCObject*>(nullptr)); }

    int32_t lastError = 0;
};

TEST_F(VectorTest, IndexAccessBoundsAndFixed) {
    AS3Value v = Of(VM::kClassVectorInt, {I(1), I(2), I(3)});
    VectorInstance* vec = V(v);
    EXPECT_TRUE(vec->SetProperty(Index(3), I(4))); // at the length: appends
    EXPECT_FALSE(vec->SetProperty(Index(5), I(6)));
    EXPECT_EQ(TakeError(), 1125);
    EXPECT_EQ(Dump(v), "1,2,3,4");
    AS3Value out;
    EXPECT_FALSE(vec->GetProperty(Index(4), out));
    EXPECT_EQ(TakeError(), 1125);
    EXPECT_TRUE(vec->HasProperty(Index(2), false));
    EXPECT_TRUE(vec->HasProperty(Name("2"), false));
    EXPECT_FALSE(vec->HasProperty(Index(4), false));
    // for-in: uint names 0..n-1
    std::string names;
    for (uint32_t p = vec->GetNextPropertyIndex(0); p; p = vec->GetNextPropertyIndex(p)) {
        AS3Value n;
        vec->GetNextPropertyName(n, p);
        EXPECT_EQ(n.GetKind(), AS3Value::kUInt);
        names += Text(n);
    }
    EXPECT_EQ(names, "0123");
    // Fixed: the length stays, whatever the operation; delete still removes.
    AS3Value yes(true);
    ASSERT_TRUE(vec->SetProperty(Name("fixed"), yes));
    EXPECT_FALSE(vec->SetProperty(Index(4), I(5)));
    EXPECT_EQ(TakeError(), 1125);
    AS3Value four(uint32_t(4));
    EXPECT_FALSE(vec->SetProperty(Name("length"), four));
    EXPECT_EQ(TakeError(), 1126);
    EXPECT_TRUE(vec->DeleteProperty(Index(0)));
    EXPECT_FALSE(vec->DeleteProperty(Index(9)));
    EXPECT_EQ(Dump(v), "2,3,4");
    // Negative indices are ordinary names: a dynamic property on Vector.<int>, refused on an
    // object vector.
    EXPECT_TRUE(vec->SetProperty(Index(-1), I(7)));
    AS3Value objects = New(ClassOf(ApplyVectorTypeArgument(*vm, 1, &out)));
    EXPECT_FALSE(V(objects)->SetProperty(Index(-1), I(7)));
    EXPECT_EQ(TakeError(), 1056);
}

TEST_F(VectorTest, GrowthDefaultsAndElementConversion) {
    AS3Value undef;
    AS3Value nums = New(VM::kClassVectorDouble, {I(2)});
    AS3Value strs = New(VM::kClassVectorString, {I(2)});
    AS3Value objs = New(ClassOf(ApplyVectorTypeArgument(*vm, 1, &undef)), {I(2)});
    EXPECT_EQ(Dump(nums), "0,0");
    EXPECT_EQ(Dump(strs), "null,null");
    EXPECT_EQ(Dump(objs), "null,null");
    AS3Value fixedInts = New(VM::kClassVectorInt, {I(2), AS3Value(true)});
    EXPECT_TRUE(V(fixedInts)->IsFixed());
    EXPECT_EQ(Dump(fixedInts), "0,0");
    // Stores convert to the element type.
    struct Store {
        VM::BuiltinClass cls;
        AS3Value value;
        const char* expect;
    } stores[] = {
        {VM::kClassVectorInt, AS3Value(3.7), "3"}, {VM::kClassVectorInt, S("7"), "7"},
        {VM::kClassVectorInt, Null(), "0"},        {VM::kClassVectorUInt, I(-1), "4294967295"},
        {VM::kClassVectorDouble, S("2.5"), "2.5"}, {VM::kClassVectorString, I(5), "5"},
        {VM::kClassVectorString, Null(), "null"},
    };
    for (const Store& s : stores) {
        AS3Value v = New(s.cls);
        ASSERT_TRUE(V(v)->SetProperty(Index(0), s.value));
        EXPECT_EQ(Dump(v), s.expect);
    }
    AS3Value ints = New(VM::kClassVectorInt);
    EXPECT_EQ(Text(Call(ints, "push", {AS3Value(1.9), S("7"), Null()})), "3");
    EXPECT_EQ(Dump(ints), "1,7,0");
}

TEST_F(VectorTest, ObjectVectorsCheckTheElementClass) {
    GCPtr<ClassTraits> shape, sprite, other;
    shape.Adopt(MakeClass("Shape", nullptr, false));
    sprite.Adopt(MakeClass("Sprite", shape.Get(), false));
    other.Adopt(MakeClass("Other", nullptr, false));
    AS3Value shapeClass(static_cast<GCObject*>(ClassOf(shape.Get())));
    ClassTraits* vt = ApplyVectorTypeArgument(*vm, 1, &shapeClass);
    ASSERT_NE(vt, nullptr);
    EXPECT_EQ(std::string(vt->GetInstanceTraits()->GetName().ToCStr()), "Vector$Shape");
    EXPECT_EQ(ApplyVectorTypeArgument(*vm, 1, &shapeClass), vt);
    AS3Value v = New(ClassOf(vt));
    AS3Value sp, ot;
    VMFixture::New(sprite.Get(), sp);
    VMFixture::New(other.Get(), ot);
    EXPECT_EQ(Text(Call(v, "push", {sp, Null()})), "2");
    Call(v, "push", {ot});
    EXPECT_EQ(lastError, 1034);
    EXPECT_FALSE(V(v)->SetProperty(Index(0), ot));
    EXPECT_EQ(TakeError(), 1034);
    AS3Value first;
    ASSERT_TRUE(V(v)->GetProperty(Index(0), first));
    EXPECT_EQ(first.AsObject(), sp.AsObject()); // kept its value
    // Conversion by calling the class.
    AS3Value arr;
    ArrayInstance* a = NewArray(*vm, arr);
    a->GetStore().PushBack(ot);
    AS3Value r;
    EXPECT_FALSE(ClassOf(vt)->Call(AS3Value(), r, 1, &arr));
    EXPECT_EQ(TakeError(), 1034);
}

TEST_F(VectorTest, UIntCursorReadsAndAppends) {
    AS3Value v = Of(VM::kClassVectorUInt, {I(1), I(2)});
    VectorUIntCursor reader(V(v));
    EXPECT_EQ(reader.GetLength(), 2u);
    EXPECT_EQ(reader.Read(), 1u);
    EXPECT_EQ(reader.Read(), 2u);
    EXPECT_EQ(reader.Read(), 0u); // past the length
    VectorUIntCursor writer(V(v));
    for (uint32_t x : {7u, 8u, 9u})
        EXPECT_TRUE(writer.Write(x));
    EXPECT_EQ(Dump(v), "7,8,9");
    uint32_t length = 0;
    bool fixed = true;
    EXPECT_EQ(V(v)->GetLengthOut(length), 3u);
    EXPECT_EQ(length, 3u);
    EXPECT_FALSE(V(v)->GetFixedOut(fixed));
    EXPECT_FALSE(fixed);
}

TEST_F(VectorTest, TypeApplicationAndClassCalls) {
    AS3Value intClass(static_cast<GCObject*>(ClassOf(VM::kClassInt)));
    AS3Value numberClass(static_cast<GCObject*>(ClassOf(VM::kClassNumber)));
    AS3Value objectClass(static_cast<GCObject*>(ClassOf(VM::kClassObject)));
    AS3Value undef;
    EXPECT_EQ(ApplyVectorTypeArgument(*vm, 1, &intClass), vm->GetBuiltinClassTraits(VM::kClassVectorInt));
    EXPECT_EQ(ApplyVectorTypeArgument(*vm, 1, &numberClass),
              vm->GetBuiltinClassTraits(VM::kClassVectorDouble));
    ClassTraits* any = ApplyVectorTypeArgument(*vm, 1, &undef);
    AS3Value nul = Null();
    EXPECT_EQ(ApplyVectorTypeArgument(*vm, 1, &nul), any);
    EXPECT_EQ(ApplyVectorTypeArgument(*vm, 1, &objectClass), any);
    EXPECT_EQ(std::string(any->GetInstanceTraits()->GetName().ToCStr()), "Vector$Object");
    AS3Value two[2] = {intClass, intClass};
    EXPECT_EQ(ApplyVectorTypeArgument(*vm, 2, two), nullptr);
    EXPECT_EQ(TakeError(), 1128);
    AS3Value five(int32_t(5));
    EXPECT_EQ(ApplyVectorTypeArgument(*vm, 1, &five), nullptr);
    EXPECT_EQ(TakeError(), 1107);

    Class* ints = ClassOf(VM::kClassVectorInt);
    AS3Value same = Of(VM::kClassVectorInt, {I(1)}), r;
    ASSERT_TRUE(ints->Call(AS3Value(), r, 1, &same));
    EXPECT_EQ(r.AsObject(), same.AsObject());
    AS3Value nums = Of(VM::kClassVectorDouble, {AS3Value(1.5), AS3Value(-2.5)});
    ASSERT_TRUE(ints->Call(AS3Value(), r, 1, &nums));
    EXPECT_EQ(Dump(r), "1,-2");
    AS3Value arr;
    NewArray(*vm, arr);
    ArrayInstance::FromValue(arr)->GetStore().AppendValues(
        3, std::vector<AS3Value>{I(1), S("2"), Null()}.data());
    ASSERT_TRUE(ints->Call(AS3Value(), r, 1, &arr));
    EXPECT_EQ(Dump(r), "1,2,0");
    EXPECT_FALSE(ints->Call(AS3Value(), r, 1, &five));
    EXPECT_EQ(TakeError(), 1034);
    EXPECT_FALSE(ints->Call(AS3Value(), r, 0, nullptr));
    EXPECT_EQ(TakeError(), 1112);
    EXPECT_FALSE(ints->Call(AS3Value(), r, 2, two));
    EXPECT_EQ(TakeError(), 1112);
}

TEST_F(VectorTest, LengthChangingMethodsAndTheirErrors) {
    struct Case {
        const char* method;
        std::vector<AS3Value> args;
        const char* result;
        const char* after;
        int32_t error;
    };
    AS3Value x(int32_t(9));
    std::vector<Case> cases = {
        {"push", {}, "5", "0,1,2,3,4", 0},
        {"pop", {}, "4", "0,1,2,3", 0},
        {"shift", {}, "0", "1,2,3,4", 0},
        {"unshift", {I(7), I(8)}, "7", "7,8,0,1,2,3,4", 0},
        {"slice", {}, "0,1,2,3,4", "0,1,2,3,4", 0},
        {"slice", {I(-2)}, "3,4", "0,1,2,3,4", 0},
        {"slice", {I(1), I(-1)}, "1,2,3", "0,1,2,3,4", 0},
        {"slice", {I(-100), I(2)}, "0,1", "0,1,2,3,4", 0},
        {"splice", {I(1)}, "1,2,3,4", "0", 0},
        {"splice", {I(-1)}, "4", "0,1,2,3", 0},
        {"splice", {I(1), I(2), x, x}, "1,2", "0,9,9,3,4", 0},
        {"splice", {I(3), I(5)}, "", "0,1,2,3,4", 1125},
        {"splice", {I(-10), I(0)}, "", "0,1,2,3,4", 1125},
        {"splice", {I(7), I(0), x}, "", "0,1,2,3,4", 1125},
        {"splice", {I(7)}, "", "0,1,2,3,4", 0},
        {"reverse", {}, "4,3,2,1,0", "4,3,2,1,0", 0},
        {"indexOf", {I(4), I(-1)}, "4", "0,1,2,3,4", 0},
        {"indexOf", {I(3), I(-1)}, "-1", "0,1,2,3,4", 0},
        {"lastIndexOf", {I(4), I(-2)}, "-1", "0,1,2,3,4", 0},
        {"lastIndexOf", {I(3), I(-2)}, "3", "0,1,2,3,4", 0},
        {"lastIndexOf", {I(0)}, "0", "0,1,2,3,4", 0},
        {"join", {Null()}, "01234", "0,1,2,3,4", 0},
    };
    for (const Case& c : cases) {
        AS3Value v = Of(VM::kClassVectorInt, {I(0), I(1), I(2), I(3), I(4)});
        AS3Value r = Call(v, c.method, c.args);
        EXPECT_EQ(lastError, c.error) << c.method << " " << c.after;
        if (!c.error) {
            EXPECT_EQ(VectorInstance::FromValue(r) ? Dump(r) : Text(r), c.result)
                << c.method << " " << c.after;
        }
        EXPECT_EQ(Dump(v), c.after) << c.method;
    }
    // On a fixed vector every length change is refused before anything changes; reverse is not.
    for (const char* m : {"push", "pop", "shift", "unshift", "splice"}) {
        AS3Value v = New(VM::kClassVectorInt, {I(2), AS3Value(true)});
        Call(v, m, {});
        EXPECT_EQ(lastError, 1126) << m;
        EXPECT_EQ(Dump(v), "0,0") << m;
    }
    AS3Value f = Of(VM::kClassVectorInt, {I(1), I(2)});
    V(f)->SetFixed(true);
    EXPECT_EQ(Dump(Call(f, "reverse")), "2,1");
}

TEST_F(VectorTest, EmptyResultsUnshiftClassesAndConcat) {
    struct Empty {
        VM::BuiltinClass cls;
        const char* pop;
    } empties[] = {{VM::kClassVectorInt, "0"}, {VM::kClassVectorDouble, "NaN"}, {VM::kClassVectorString, ""}};
    for (const Empty& e : empties) {
        AS3Value v = New(e.cls);
        EXPECT_EQ(Text(Call(v, "pop")), e.pop);
        EXPECT_EQ(lastError, 0);
    }
    AS3Value undef;
    AS3Value objs = New(ClassOf(ApplyVectorTypeArgument(*vm, 1, &undef)));
    EXPECT_TRUE(Call(objs, "shift").IsUndefined());

    AS3Value nums = New(VM::kClassVectorDouble);
    Call(nums, "unshift", {I(2)});
    EXPECT_EQ(lastError, 1034);
    Call(nums, "unshift", {AS3Value(2.5)});
    EXPECT_EQ(Dump(nums), "2.5");
    AS3Value strs = New(VM::kClassVectorString);
    Call(strs, "unshift", {Null()});
    EXPECT_EQ(lastError, 1034);
    Call(objs, "unshift", {I(1), S("a")});
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Dump(objs), "1,a");

    AS3Value a = Of(VM::kClassVectorInt, {I(1)}), b = Of(VM::kClassVectorInt, {I(2), I(3)});
    EXPECT_EQ(Dump(Call(a, "concat")), "1");
    EXPECT_EQ(Dump(Call(a, "concat", {b, b})), "1,2,3,2,3");
    AS3Value arr;
    NewArray(*vm, arr);
    Call(a, "concat", {arr});
    EXPECT_EQ(lastError, 1001);
    for (AS3Value bad : {I(5), Null(), nums}) {
        Call(a, "concat", {bad});
        EXPECT_EQ(lastError, 1034);
    }
    // Number equality, the null string in join, the default separator.
    AS3Value n = Of(VM::kClassVectorDouble, {I(0), AS3Value(std::nan(""))});
    EXPECT_EQ(Text(Call(n, "indexOf", {AS3Value(std::nan(""))})), "-1");
    EXPECT_EQ(Text(Call(n, "indexOf", {AS3Value(-0.0)})), "0");
    AS3Value s = Of(VM::kClassVectorString, {Null(), S("a")});
    EXPECT_EQ(Text(Call(s, "toString")), "null,a");
    EXPECT_EQ(Text(Call(objs, "indexOf", {S("a"), I(-1)})), "-1");
}

int gCalls = 0;
AS3Value gAnswer;
void Answer(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    ++gCalls;
    result = gAnswer;
}
void Halve(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value* argv) {
    ++gCalls;
    double x = 0;
    argv[0].ToNumber(x);
    result.SetNumber(x / 2);
}
void Difference(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value* argv) {
    ++gCalls;
    double a = 0, b = 0;
    argv[0].ToNumber(a);
    argv[1].ToNumber(b);
    result.SetNumber(a - b);
}
const NativeMethodDesc kAnswer = {Answer, nullptr, "f", nullptr, PackMethod(NativeMethodDesc::kMethod),
                                  nullptr};
const NativeMethodDesc kHalve = {Halve,  nullptr, "h", nullptr, PackMethod(NativeMethodDesc::kMethod),
                                 nullptr};
const NativeMethodDesc kDifference = {
    Difference, nullptr, "d", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

TEST_F(VectorTest, CallbackMethods) {
    AS3Value fn;
    fn.SetThunk(&kAnswer);
    struct Case {
        const char* method;
        AS3Value answer;
        const char* result;
        int calls;
    } cases[] = {
        {"every", AS3Value(true), "true", 3},
        {"every", I(1), "false", 1},
        {"some", AS3Value(false), "false", 3},
        {"some", I(1), "true", 1}, // converted to Boolean
        {"some", I(0), "false", 3},
        {"filter", AS3Value(true), "4,5,6", 3},
        {"filter", I(1), "", 3},
        {"map", AS3Value(2.7), "2,2,2", 3},
        {"forEach", AS3Value(true), "undefined", 3},
    };
    for (const Case& c : cases) {
        AS3Value v = Of(VM::kClassVectorInt, {I(4), I(5), I(6)});
        gCalls = 0;
        gAnswer = c.answer;
        AS3Value r = Call(v, c.method, {fn});
        EXPECT_EQ(lastError, 0) << c.method;
        EXPECT_EQ(VectorInstance::FromValue(r) ? Dump(r) : Text(r), c.result) << c.method;
        EXPECT_EQ(gCalls, c.calls) << c.method;
    }
    AS3Value v = Of(VM::kClassVectorInt, {I(4)});
    EXPECT_EQ(Text(Call(v, "every", {Null()})), "false");
    EXPECT_EQ(lastError, 0);
    AS3Value mapped = Call(v, "map", {Null()});
    EXPECT_EQ(V(mapped)->GetTraits(), V(v)->GetTraits());
    EXPECT_EQ(V(mapped)->GetLength(), 0u);
    Call(v, "forEach", {I(5)});
    EXPECT_EQ(lastError, 1034);
    AS3Value half;
    half.SetThunk(&kHalve);
    EXPECT_EQ(Dump(Call(Of(VM::kClassVectorDouble, {I(3)}), "map", {half})), "1.5");
}

TEST_F(VectorTest, Sort) {
    struct Case {
        VM::BuiltinClass cls;
        std::vector<AS3Value> items;
        int32_t options;
        const char* result;
        const char* after;
    } cases[] = {
        {VM::kClassVectorInt, {I(10), I(9), I(1)}, 0, "1,10,9", "1,10,9"},
        {VM::kClassVectorInt, {I(10), I(9), I(1)}, kSortNumeric, "1,9,10", "1,9,10"},
        {VM::kClassVectorInt, {I(10), I(9), I(1)}, kSortNumeric | kSortDescending, "10,9,1", "10,9,1"},
        {VM::kClassVectorString, {S("b"), S("B"), S("a")}, 0, "B,a,b", "B,a,b"},
        {VM::kClassVectorInt, {I(1), I(2), I(1)}, kSortUnique, "null", "1,2,1"},
        {VM::kClassVectorInt, {I(3), I(1), I(2)}, kSortUnique, "1,2,3", "1,2,3"},
        // The indices of the elements in sorted order; the vector stays.
        {VM::kClassVectorInt, {I(3), I(1), I(2)}, kSortReturnIndexedArray | kSortNumeric, "A:1,2,0", "3,1,2"},
        {VM::kClassVectorString, {S("b"), S("c"), S("a")}, kSortReturnIndexedArray, "A:2,0,1", "b,c,a"},
    };
    for (const Case& c : cases) {
        AS3Value v = Of(c.cls, c.items);
        AS3Value r = Call(v, "sort", {I(c.options)});
        EXPECT_EQ(Dump(r), c.result) << c.options;
        EXPECT_EQ(Dump(v), c.after) << c.options;
    }
    AS3Value s = Of(VM::kClassVectorString, {S("b"), S("B"), S("a")});
    Call(s, "sort", {I(kSortCaseInsensitive)});
    EXPECT_EQ(Dump(s).substr(0, 1), "a");
    AS3Value diff;
    diff.SetThunk(&kDifference);
    AS3Value n = Of(VM::kClassVectorDouble,
                    {I(5), I(-1), AS3Value(2.5), I(12), I(0), I(7), I(3), I(9), I(1), I(4), I(8)});
    EXPECT_EQ(Call(n, "sort", {diff}).AsObject(), n.AsObject());
    EXPECT_EQ(Dump(n), "-1,0,1,2.5,3,4,5,7,8,9,12");
    // A function that answers 0 for every pair: 9 elements keep their order, 10 do not.
    AS3Value zero;
    zero.SetThunk(&kAnswer);
    gAnswer = I(0);
    AS3Value nine = Of(VM::kClassVectorInt, {I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9)});
    Call(nine, "sort", {zero});
    EXPECT_EQ(Dump(nine), "1,2,3,4,5,6,7,8,9");
    AS3Value ten = Of(VM::kClassVectorInt, {I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9), I(10)});
    Call(ten, "sort", {zero});
    EXPECT_NE(Dump(ten), "1,2,3,4,5,6,7,8,9,10");
    gCalls = 0;
    AS3Value one = Of(VM::kClassVectorInt, {I(1)});
    Call(one, "sort", {zero});
    EXPECT_EQ(gCalls, 0);
    Call(one, "sort", {});
    EXPECT_NE(lastError, 0);
}

} // namespace
