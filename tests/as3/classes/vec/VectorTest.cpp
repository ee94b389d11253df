// The Vector classes through their bound members: index access (bounds, fixed, coercion), the
// methods of every specialisation, the sort, type application and the class conversion.
#include <algorithm>
#include <cmath>
#include <limits>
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

// Builds vectors through their class constructors, calls members by name and turns results into
// text, so that a test can compare a whole vector with one string. Errors arrive by two routes:
// Call takes the pending error into lastError, while direct operations on a VectorInstance leave
// it pending, and the test must fetch it with TakeError before the next check.
class VectorTest : public VMFixture {
public:
    Class* ClassOf(ClassTraits* ct) { return ct->GetInstanceTraits()->GetConstructor(); }
    Class* ClassOf(VM::BuiltinClass c) { return ClassOf(vm->GetBuiltinClassTraits(c)); }
    // Expects the construction to succeed, so a constructor that should fail is called directly on
    // the Class instead. The arguments come by value because Construct takes a pointer to
    // non-const values.
    AS3Value New(Class* k, std::vector<AS3Value> args = {}) {
        AS3Value v;
        EXPECT_TRUE(k->Construct(v, uint32_t(args.size()), args.data()));
        return v;
    }
    AS3Value New(VM::BuiltinClass c, std::vector<AS3Value> args = {}) { return New(ClassOf(c), args); }
    // A vector holding the values pushed in order.
    AS3Value Of(VM::BuiltinClass c, std::vector<AS3Value> items) {
        AS3Value v = New(c);
        // The values go through the vector's own push and are converted to the element type on the
        // way; an error would show in lastError, which is not checked here.
        Call(v, "push", items);
        return v;
    }
    // Calls a member; the error number (0 for none) goes to lastError.
    AS3Value Call(const AS3Value& v, const char* name, std::vector<AS3Value> args = {}) {
        AS3Value r;
        // The receiver must hold a non-null object. Success is judged by the error number, not by
        // what CallProperty returns.
        static_cast<AS3Object*>(v.AsObject())
            ->CallProperty(Name(name), r, uint32_t(args.size()), args.data());
        lastError = TakeError();
        return r;
    }
    // A null object and a null string both read "null", so an expected "" means a real empty
    // string. Undefined goes on to ValueToString and reads "undefined".
    std::string Text(const AS3Value& v) {
        if (v.IsObject() && !v.AsObject())
            return "null";
        if (v.IsString() && v.IsNull())
            return "null";
        return ValueToString(strings, v).ToCStr();
    }
    // Elements joined by commas. An Array gets the prefix "A:" and other non-vectors "?", so a
    // result of the wrong kind cannot pass for a vector. An empty vector gives "", while "null" is
    // either a null value or a vector holding one null.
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
    // The public name that v[i] would use. A negative i makes an ordinary name, not an index.
    Multiname Index(int32_t i) { return Multiname::FromValue(vm->GetPublicNamespace(), AS3Value(i)); }
    AS3Value I(int32_t i) { return AS3Value(i); }
    AS3Value S(const char* s) { return AS3Value(Str(s)); }
    // A null object reference, which is a different value from the undefined of a default
    // AS3Value.
    AS3Value Null() { return AS3Value(static_cast<GCObject*>(nullptr)); }

    // Set by Call alone; TakeError after a direct operation does not update it.
    int32_t lastError = 0;
};

TEST_F(VectorTest, IndexAccessBoundsAndFixed) {
    AS3Value v = Of(VM::kClassVectorInt, {I(1), I(2), I(3)});
    VectorInstance* vec = V(v);
    EXPECT_TRUE(vec->SetProperty(Index(3), I(4))); // at the length: appends
    // The length is now 4, so index 5 would leave a gap: the write is refused and nothing is
    // added.
    EXPECT_FALSE(vec->SetProperty(Index(5), I(6)));
    EXPECT_EQ(TakeError(), 1125);
    EXPECT_EQ(Dump(v), "1,2,3,4");
    AS3Value out;
    // Index 4 equals the length. A write there would append, but a read is out of range.
    EXPECT_FALSE(vec->GetProperty(Index(4), out));
    EXPECT_EQ(TakeError(), 1125);
    EXPECT_TRUE(vec->HasProperty(Index(2), false));
    EXPECT_TRUE(vec->HasProperty(Name("2"), false));
    EXPECT_FALSE(vec->HasProperty(Index(4), false));
    // for-in: uint names 0..n-1
    std::string names;
    // Cursor 0 means both "start" and "finished", so element 0 is visited at a non-zero cursor and
    // the loop ends when 0 comes back.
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
    // An append by index on a fixed vector is reported as a range error, 1125, whereas assigning
    // the length gives 1126.
    EXPECT_FALSE(vec->SetProperty(Index(4), I(5)));
    EXPECT_EQ(TakeError(), 1125);
    AS3Value four(uint32_t(4));
    // The length is already 4: even an assignment that would change nothing is refused.
    EXPECT_FALSE(vec->SetProperty(Name("length"), four));
    EXPECT_EQ(TakeError(), 1126);
    // Deleting an index closes the gap instead of leaving a hole, so 1,2,3,4 becomes 2,3,4.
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

// Index names: non-negative ints, uints, whole Numbers up to 4294967295 and index strings read
// and write elements; any other name is an ordinary property (read without a range check).
TEST_F(VectorTest, IndexNameRows) {
    AS3Value v = Of(VM::kClassVectorInt, {I(10), I(11)});
    VectorInstance* vec = V(v);
    // One name and what reading it gives. present is the answer of HasProperty for the same name,
    // and it is false for an index past the end as well as for an ordinary name that was not set.
    struct Case {
        AS3Value name;
        int32_t readError; // 0: the element (or undefined for an ordinary name) is read
        const char* read;
        bool present;
    };
    // The vector has length 2, so 1 reads the element 11 and 2 is out of range. The Number 1.0 is
    // an index because its value is whole, but the string "1.0" is not, and neither is "01": a
    // string must be spelled exactly as the index prints. 4294967295 still counts as an index,
    // hence a range error rather than undefined.
    std::vector<Case> cases = {
        {I(1), 0, "11", true},
        {AS3Value(uint32_t(1)), 0, "11", true},
        {AS3Value(1.0), 0, "11", true},
        {S("1"), 0, "11", true},
        {I(2), 1125, "", false},
        {S("2"), 1125, "", false},
        {AS3Value(4294967295.0), 1125, "", false},
        {I(-1), 0, "undefined", false},
        {AS3Value(1.5), 0, "undefined", false},
        {S("1.0"), 0, "undefined", false},
        {S("01"), 0, "undefined", false},
        {S("-1"), 0, "undefined", false},
    };
    for (Case& c : cases) {
        Multiname mn = Multiname::FromValue(vm->GetPublicNamespace(), c.name);
        AS3Value out;
        bool ok = vec->GetProperty(mn, out);
        std::string what = Text(c.name);
        EXPECT_EQ(TakeError(), c.readError) << what;
        // A row expecting an element is compared even if the read failed; a row expecting
        // "undefined" is compared only when the read succeeded.
        if (!c.readError && (ok || std::string(c.read) != "undefined")) {
            EXPECT_EQ(Text(out), c.read) << what; // a missing ordinary name may be not found
        }
        EXPECT_EQ(vec->HasProperty(mn, false), c.present) << what;
    }
    // Writes: at the length appends, past it fails; on a fixed vector the length itself fails too
    // and setting the length to itself is refused.
    struct Write {
        uint32_t index;
        bool fixed;
        int32_t error;
        const char* after;
    } writes[] = {
        {2, false, 0, "10,11,7"}, {3, false, 1125, "10,11"}, {0, false, 0, "7,11"},
        {1, true, 0, "10,7"},     {2, true, 1125, "10,11"},  {4294967295u, false, 1125, "10,11"},
    };
    // Each row starts from a new 10,11 and is judged by the error and the contents. Index 1 of the
    // fixed vector can be overwritten, giving 10,7, because that leaves the length alone.
    for (const Write& w : writes) {
        AS3Value x = Of(VM::kClassVectorInt, {I(10), I(11)});
        // The flag is set after filling, since push is refused on a fixed vector.
        V(x)->SetFixed(w.fixed);
        V(x)->SetProperty(Multiname::FromValue(vm->GetPublicNamespace(), AS3Value(w.index)), I(7));
        EXPECT_EQ(TakeError(), w.error) << w.index;
        EXPECT_EQ(Dump(x), w.after) << w.index;
    }
    AS3Value f = New(VM::kClassVectorInt, {I(2), AS3Value(true)});
    AS3Value two(uint32_t(2));
    EXPECT_FALSE(V(f)->SetProperty(Name("length"), two));
    EXPECT_EQ(TakeError(), 1126);
    // A write that appends and then fails its coercion leaves the default in the new place.
    GCPtr<ClassTraits> shape, other;
    shape.Adopt(MakeClass("Shape2", nullptr, false));
    other.Adopt(MakeClass("Other2", nullptr, false));
    AS3Value shapeClass(static_cast<GCObject*>(ClassOf(shape.Get())));
    // The element class is Shape2, and ot below is an instance of the unrelated Other2.
    AS3Value shapes = New(ClassOf(ApplyVectorTypeArgument(*vm, 1, &shapeClass)));
    AS3Value ot;
    // The New overloads of this fixture hide the one of the base, which therefore has to be named
    // in full.
    VMFixture::New(other.Get(), ot);
    EXPECT_FALSE(V(shapes)->SetProperty(Index(0), ot));
    EXPECT_EQ(TakeError(), 1034);
    // This "null" is one element holding the default. Had the append been undone, the vector would
    // be empty and the text "".
    EXPECT_EQ(Dump(shapes), "null");
    // An ordinary property of a Vector.<int> is written, read and deleted as on any object.
    EXPECT_TRUE(vec->SetProperty(Name("x"), I(5)));
    AS3Value got;
    ASSERT_TRUE(vec->GetProperty(Name("x"), got));
    EXPECT_EQ(Text(got), "5");
    EXPECT_TRUE(vec->DeleteProperty(Name("x")));
    // for-in over an empty vector yields nothing.
    AS3Value empty = New(VM::kClassVectorInt);
    EXPECT_EQ(V(empty)->GetNextPropertyIndex(0), 0u);
}

TEST_F(VectorTest, GrowthDefaultsAndElementConversion) {
    AS3Value undef;
    // A single constructor argument is the length. New places hold the default of the element
    // type: 0 for numbers, null for strings and null, not undefined, for the untyped vector.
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
    // The vectors start empty, so the write to index 0 appends. 3.7 is cut to 3, null becomes 0 as
    // an int but stays null as a String, and -1 wraps to 4294967295 as a uint.
    for (const Store& s : stores) {
        AS3Value v = New(s.cls);
        ASSERT_TRUE(V(v)->SetProperty(Index(0), s.value));
        EXPECT_EQ(Dump(v), s.expect);
    }
    AS3Value ints = New(VM::kClassVectorInt);
    // push answers the new length, 3, after converting 1.9 to 1, "7" to 7 and null to 0.
    EXPECT_EQ(Text(Call(ints, "push", {AS3Value(1.9), S("7"), Null()})), "3");
    EXPECT_EQ(Dump(ints), "1,7,0");
}

TEST_F(VectorTest, ObjectVectorsCheckTheElementClass) {
    GCPtr<ClassTraits> shape, sprite, other;
    shape.Adopt(MakeClass("Shape", nullptr, false));
    // Sprite extends Shape, so its instances are accepted where Other's are refused.
    sprite.Adopt(MakeClass("Sprite", shape.Get(), false));
    other.Adopt(MakeClass("Other", nullptr, false));
    AS3Value shapeClass(static_cast<GCObject*>(ClassOf(shape.Get())));
    ClassTraits* vt = ApplyVectorTypeArgument(*vm, 1, &shapeClass);
    ASSERT_NE(vt, nullptr);
    EXPECT_EQ(std::string(vt->GetInstanceTraits()->GetName().ToCStr()), "Vector$Shape");
    // Applying the same element class again must give the very same traits. Vectors of one element
    // type would otherwise end up with different classes.
    EXPECT_EQ(ApplyVectorTypeArgument(*vm, 1, &shapeClass), vt);
    AS3Value v = New(ClassOf(vt));
    AS3Value sp, ot;
    VMFixture::New(sprite.Get(), sp);
    VMFixture::New(other.Get(), ot);
    EXPECT_EQ(Text(Call(v, "push", {sp, Null()})), "2");
    Call(v, "push", {ot});
    EXPECT_EQ(lastError, 1034);
    // Unlike a failed append, a failed write to an existing place leaves the old element there, as
    // the read below confirms.
    EXPECT_FALSE(V(v)->SetProperty(Index(0), ot));
    EXPECT_EQ(TakeError(), 1034);
    AS3Value first;
    ASSERT_TRUE(V(v)->GetProperty(Index(0), first));
    EXPECT_EQ(first.AsObject(), sp.AsObject()); // kept its value
    // Searching takes any value: one of another class is simply not found.
    EXPECT_EQ(Text(Call(v, "indexOf", {ot})), "-1");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Text(Call(v, "lastIndexOf", {sp})), "0");
    // Null is an element like others and is found at index 1, where push put it.
    EXPECT_EQ(Text(Call(v, "indexOf", {Null()})), "1");
    // A negative start counts from the end for every element kind.
    EXPECT_EQ(Text(Call(v, "lastIndexOf", {sp, I(-1)})), "0");
    // Conversion by calling the class.
    AS3Value arr;
    ArrayInstance* a = NewArray(*vm, arr);
    a->GetStore().PushBack(ot);
    AS3Value r;
    // The source is a plain Array, so its elements are checked one by one against Shape, and the
    // instance of Other makes the call fail.
    EXPECT_FALSE(ClassOf(vt)->Call(AS3Value(), r, 1, &arr));
    EXPECT_EQ(TakeError(), 1034);
}

TEST_F(VectorTest, UIntCursorReadsAndAppends) {
    AS3Value v = Of(VM::kClassVectorUInt, {I(1), I(2)});
    // A cursor starts at element 0 and moves on with each read. Once past the length it gives 0
    // rather than an error, so a caller that must tell a stored 0 from the end has to look at
    // GetLength.
    VectorUIntCursor reader(V(v));
    EXPECT_EQ(reader.GetLength(), 2u);
    EXPECT_EQ(reader.Read(), 1u);
    EXPECT_EQ(reader.Read(), 2u);
    EXPECT_EQ(reader.Read(), 0u); // past the length
    // A second cursor starts at 0 again: 7 and 8 overwrite the two elements, and 9 lands at the
    // length and appends.
    VectorUIntCursor writer(V(v));
    for (uint32_t x : {7u, 8u, 9u})
        EXPECT_TRUE(writer.Write(x));
    EXPECT_EQ(Dump(v), "7,8,9");
    // Both variables start with a value other than the expected one, so a call that stored nothing
    // would be noticed.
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
    // int and Number have specialisations built into the machine, and applying them must lead to
    // those, not to new classes.
    EXPECT_EQ(ApplyVectorTypeArgument(*vm, 1, &intClass), vm->GetBuiltinClassTraits(VM::kClassVectorInt));
    EXPECT_EQ(ApplyVectorTypeArgument(*vm, 1, &numberClass),
              vm->GetBuiltinClassTraits(VM::kClassVectorDouble));
    // Undefined, null and the Object class all name the same untyped vector.
    ClassTraits* any = ApplyVectorTypeArgument(*vm, 1, &undef);
    AS3Value nul = Null();
    EXPECT_EQ(ApplyVectorTypeArgument(*vm, 1, &nul), any);
    EXPECT_EQ(ApplyVectorTypeArgument(*vm, 1, &objectClass), any);
    EXPECT_EQ(std::string(any->GetInstanceTraits()->GetName().ToCStr()), "Vector$Object");
    // The generic class makes no instances.
    AS3Value none;
    EXPECT_FALSE(ClassOf(VM::kClassVector)->Construct(none, 0, nullptr));
    EXPECT_EQ(TakeError(), 1007);
    AS3Value two[2] = {intClass, intClass};
    // A vector takes exactly one type argument; a second one is an error even if it is the same
    // class.
    EXPECT_EQ(ApplyVectorTypeArgument(*vm, 2, two), nullptr);
    EXPECT_EQ(TakeError(), 1128);
    AS3Value five(int32_t(5));
    // The argument has to be a class, undefined or null, and the number 5 is none of these.
    EXPECT_EQ(ApplyVectorTypeArgument(*vm, 1, &five), nullptr);
    EXPECT_EQ(TakeError(), 1107);

    Class* ints = ClassOf(VM::kClassVectorInt);
    AS3Value same = Of(VM::kClassVectorInt, {I(1)}), r;
    // A vector that already has the wanted class is returned itself, not copied, so changes made
    // through the result show in the original.
    ASSERT_TRUE(ints->Call(AS3Value(), r, 1, &same));
    EXPECT_EQ(r.AsObject(), same.AsObject());
    AS3Value nums = Of(VM::kClassVectorDouble, {AS3Value(1.5), AS3Value(-2.5)});
    // A vector of another element type is converted into a new one. Fractions are cut towards
    // zero: 1.5 gives 1 and -2.5 gives -2.
    ASSERT_TRUE(ints->Call(AS3Value(), r, 1, &nums));
    EXPECT_EQ(Dump(r), "1,-2");
    AS3Value arr;
    NewArray(*vm, arr);
    // The temporary vector lives until the end of this statement, long enough for the call that
    // reads its three values.
    ArrayInstance::FromValue(arr)->GetStore().AppendValues(
        3, std::vector<AS3Value>{I(1), S("2"), Null()}.data());
    ASSERT_TRUE(ints->Call(AS3Value(), r, 1, &arr));
    EXPECT_EQ(Dump(r), "1,2,0");
    // A number is neither an Array nor a vector and is not taken as a length, as the constructor
    // would take it.
    EXPECT_FALSE(ints->Call(AS3Value(), r, 1, &five));
    EXPECT_EQ(TakeError(), 1034);
    EXPECT_FALSE(ints->Call(AS3Value(), r, 0, nullptr));
    EXPECT_EQ(TakeError(), 1112);
    EXPECT_FALSE(ints->Call(AS3Value(), r, 2, two));
    EXPECT_EQ(TakeError(), 1112);
    // undefined and null come back as they are; holes of an Array read undefined.
    ASSERT_TRUE(ints->Call(AS3Value(), r, 1, &undef));
    EXPECT_TRUE(r.IsUndefined());
    ASSERT_TRUE(ints->Call(AS3Value(), r, 1, &nul));
    EXPECT_TRUE(r.IsNull());
    AS3Value holey;
    ArrayInstance* h = NewArray(*vm, holey);
    // Index 1 is left unset; it reads undefined, and undefined converts to 0 as an int.
    h->GetStore().Set(0, I(1));
    h->GetStore().Set(2, I(3));
    ASSERT_TRUE(ints->Call(AS3Value(), r, 1, &holey));
    EXPECT_EQ(Dump(r), "1,0,3");
    AS3Value strs = Of(VM::kClassVectorString, {S("4"), S("x")});
    // "x" is not a number, so it becomes 0 and raises no error.
    ASSERT_TRUE(ints->Call(AS3Value(), r, 1, &strs));
    EXPECT_EQ(Dump(r), "4,0");
    // The constructor: a length of defaults, then the fixed flag by its Boolean value.
    struct Made {
        std::vector<AS3Value> args;
        const char* dump;
        bool fixed;
    };
    // The length is converted as well: "2" gives two elements and 1.9 gives one. The flag follows
    // truthiness, so the non-empty string "x" fixes the vector and 0 does not.
    std::vector<Made> made = {
        {{}, "", false},
        {{I(3)}, "0,0,0", false},
        {{S("2")}, "0,0", false},
        {{I(2), S("x")}, "0,0", true},
        {{I(1), I(0)}, "0", false},
        {{AS3Value(1.9), AS3Value(true)}, "0", true},
    };
    for (Made& m : made) {
        AS3Value v = New(VM::kClassVectorInt, m.args);
        EXPECT_EQ(Dump(v), m.dump);
        EXPECT_EQ(V(v)->IsFixed(), m.fixed) << m.dump;
    }
    AS3Value sv = New(VM::kClassVectorString, {I(3)});
    EXPECT_EQ(Dump(sv), "null,null,null");
}

TEST_F(VectorTest, LengthChangingMethodsAndTheirErrors) {
    // result is what the method returns and after is the vector once the call is over; both
    // matter, since splice and pop change the vector while slice and join do not. In a row with an
    // error, result is not compared.
    struct Case {
        const char* method;
        std::vector<AS3Value> args;
        const char* result;
        const char* after;
        int32_t error;
    };
    AS3Value x(int32_t(9));
    // The rows start from 0,1,2,3,4. A negative position has the length 5 added: slice(-2) starts
    // at 3, and slice(1, -1) ends before 4. splice(3, 5) fails because 3 + 5 is past 5, and
    // splice(-10, 0) because -10 + 5 is still negative. A start of 7 fails when there is a value
    // to insert, but alone it just removes nothing. A null separator joins with nothing in
    // between.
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
        {"join", {}, "0,1,2,3,4", "0,1,2,3,4", 0},
        {"join", {S("--")}, "0--1--2--3--4", "0,1,2,3,4", 0},
        {"toLocaleString", {}, "0,1,2,3,4", "0,1,2,3,4", 0},
        {"slice", {I(2), I(1)}, "", "0,1,2,3,4", 0},
        {"slice", {S("3")}, "3,4", "0,1,2,3,4", 0},
        {"slice", {AS3Value(1.7), AS3Value(3.9)}, "1,2", "0,1,2,3,4", 0},
        {"slice", {I(0), I(-100)}, "", "0,1,2,3,4", 0},
        // a count of -1 is 4294967295: the signed sum with the start wraps to 0, not past the end
        {"splice", {I(1), I(-1)}, "1,2,3,4", "0", 0},
        {"splice", {I(0), I(0), x}, "", "9,0,1,2,3,4", 0},
        {"splice", {I(5), I(0), x}, "", "0,1,2,3,4,9", 0},
        {"splice", {I(2), I(1), S("a")}, "2", "0,1,0,3,4", 0},
        {"splice", {I(-2), I(1)}, "3", "0,1,2,4", 0},
        {"splice", {}, "0,1,2,3,4", "", 0},
        // a start still negative after adding the length searches from 0
        {"indexOf", {I(2), I(-100)}, "2", "0,1,2,3,4", 0},
        {"indexOf", {S("2")}, "2", "0,1,2,3,4", 0},
        {"indexOf", {I(2), I(3)}, "-1", "0,1,2,3,4", 0},
        {"lastIndexOf", {I(2), I(100)}, "2", "0,1,2,3,4", 0},
        {"lastIndexOf", {I(2), I(-100)}, "-1", "0,1,2,3,4", 0},
        {"push", {AS3Value(1.9), S("7"), Null()}, "8", "0,1,2,3,4,1,7,0", 0},
        // unshift coerces its values to the element type, as push does
        {"unshift", {AS3Value(1.5)}, "6", "1,0,1,2,3,4", 0},
        {"unshift", {AS3Value(uint32_t(1))}, "6", "1,0,1,2,3,4", 0},
        {"unshift", {I(7), S("8")}, "7", "7,8,0,1,2,3,4", 0},
        {"unshift", {}, "5", "0,1,2,3,4", 0},
    };
    // The two searches run in opposite directions from their start. indexOf(3, -1) starts at 4 and
    // goes up, so it misses the 3; lastIndexOf(4, -2) starts at 3 and goes down, so it misses the
    // 4. A start of -100 lets indexOf search from 0, but leaves lastIndexOf nothing to search.
    for (const Case& c : cases) {
        // A new vector for each row, because many of the methods change it.
        AS3Value v = Of(VM::kClassVectorInt, {I(0), I(1), I(2), I(3), I(4)});
        AS3Value r = Call(v, c.method, c.args);
        EXPECT_EQ(lastError, c.error) << c.method << " " << c.after;
        if (!c.error) {
            // slice and splice return vectors, which Dump lists; lengths, elements and strings go
            // through Text.
            EXPECT_EQ(VectorInstance::FromValue(r) ? Dump(r) : Text(r), c.result)
                << c.method << " " << c.after;
        }
        EXPECT_EQ(Dump(v), c.after) << c.method;
    }
    // On a fixed vector every length change is refused before anything changes; reverse is not.
    for (const char* m : {"push", "pop", "shift", "unshift", "splice"}) {
        // No arguments are given, so push and unshift would add nothing, and still they are
        // refused: the fixed flag is tested before the arguments matter.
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
    // Taking from an empty vector is no error and gives a value of the element type: 0, NaN or an
    // empty string, which is not the null that fills new String places.
    for (const Empty& e : empties) {
        AS3Value v = New(e.cls);
        EXPECT_EQ(Text(Call(v, "pop")), e.pop);
        EXPECT_EQ(lastError, 0);
    }
    AS3Value undef;
    AS3Value objs = New(ClassOf(ApplyVectorTypeArgument(*vm, 1, &undef)));
    // The untyped vector gives undefined here, although its default for new places is null.
    EXPECT_TRUE(Call(objs, "shift").IsUndefined());

    AS3Value nums = New(VM::kClassVectorDouble);
    Call(nums, "unshift", {I(2)});
    EXPECT_EQ(lastError, 0);
    // The later value goes in front of the earlier one, and 2.5 keeps its fraction.
    Call(nums, "unshift", {AS3Value(2.5)});
    EXPECT_EQ(Dump(nums), "2.5,2");
    AS3Value strs = New(VM::kClassVectorString);
    Call(strs, "unshift", {Null()});
    EXPECT_EQ(lastError, 0);
    // Several values keep their order in front, and the untyped vector stores a number and a
    // string side by side without conversion.
    Call(objs, "unshift", {I(1), S("a")});
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Dump(objs), "1,a");

    AS3Value a = Of(VM::kClassVectorInt, {I(1)}), b = Of(VM::kClassVectorInt, {I(2), I(3)});
    EXPECT_EQ(Dump(Call(a, "concat")), "1");
    // The arguments are appended in order, and the same vector may be given twice: 1, then 2,3,
    // then 2,3.
    EXPECT_EQ(Dump(Call(a, "concat", {b, b})), "1,2,3,2,3");
    AS3Value arr;
    NewArray(*vm, arr);
    // An Array is refused with a different error, 1001, from the 1034 of the loop below, where the
    // arguments are a number, null and a vector of another element type.
    Call(a, "concat", {arr});
    EXPECT_EQ(lastError, 1001);
    for (AS3Value bad : {I(5), Null(), nums}) {
        Call(a, "concat", {bad});
        EXPECT_EQ(lastError, 1034);
    }
    // Number equality, the null string in join, the default separator.
    AS3Value n = Of(VM::kClassVectorDouble, {I(0), AS3Value(std::nan(""))});
    // The search compares as numbers do: NaN is not equal to itself and is not found, while -0
    // equals the 0 at index 0.
    EXPECT_EQ(Text(Call(n, "indexOf", {AS3Value(std::nan(""))})), "-1");
    EXPECT_EQ(Text(Call(n, "indexOf", {AS3Value(-0.0)})), "0");
    AS3Value s = Of(VM::kClassVectorString, {Null(), S("a")});
    EXPECT_EQ(Text(Call(s, "toString")), "null,a");
    // objs holds 1,"a". A start of -1 is index 1 and -2 is index 0, and going up from either
    // reaches "a" at 1; lastIndexOf from index 0 goes down and misses it.
    EXPECT_EQ(Text(Call(objs, "indexOf", {S("a"), I(-1)})), "1");
    EXPECT_EQ(Text(Call(objs, "indexOf", {S("a"), I(-2)})), "1");
    EXPECT_EQ(Text(Call(objs, "lastIndexOf", {S("a"), I(-2)})), "-1");
}

// The callbacks below are plain functions without state of their own, so they share these globals
// with the tests. A test must set gCalls to 0 before it counts.
int gCalls = 0;
// What Answer returns. It outlives the machine of each test, so the tests leave a number or a
// Boolean in it at the end, not a string that belongs to the machine.
AS3Value gAnswer;
// Ignores its arguments, so it can serve as a predicate, a mapping or a compare function alike.
void Answer(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    ++gCalls;
    result = gAnswer;
}
// Uses the first argument, which the callback methods fill with the element, and ignores the rest.
void Halve(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value* argv) {
    ++gCalls;
    double x = 0;
    argv[0].ToNumber(x);
    result.SetNumber(x / 2);
}
// The number of the call at which Difference throws. The count is raised before the comparison, so
// -1 does not match and turns throwing off.
int gThrowAt = -1;
// Compares by a - b, which sorts numbers upwards: for 3 and 5 the result is -2 and 3 goes first.
// At the chosen call it raises error 3000 and returns without setting a result.
void Difference(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value* argv) {
    if (++gCalls == gThrowAt) {
        vm.ThrowError(ErrorClass::kError, 3000);
        return;
    }
    double a = 0, b = 0;
    argv[0].ToNumber(a);
    argv[1].ToNumber(b);
    result.SetNumber(a - b);
}
// The descriptors are globals because SetThunk takes their address, which must stay valid as long
// as the function values are in use.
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
        {"some", AS3Value(true), "true", 1},
        // a result that is not a Boolean ends some with false
        {"some", I(1), "false", 1},
        {"some", I(0), "false", 1},
        {"some", AS3Value(), "false", 1},
        {"every", AS3Value(), "false", 1},
        {"every", S("true"), "false", 1},
        {"filter", AS3Value(true), "4,5,6", 3},
        {"filter", I(1), "", 3},
        {"map", AS3Value(2.7), "2,2,2", 3},
        {"forEach", AS3Value(true), "undefined", 3},
    };
    // calls shows where a method stops on 4,5,6. every ends at the first answer that is not the
    // Boolean true, so 1 ends it after one call. some ends at the first true. filter visits all
    // three and keeps an element for true alone, so 1 keeps none. map converts its answers to int,
    // turning 2.7 into 2.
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
    // A null callback is accepted: map and filter then give an empty vector of the same class,
    // every and some give false. The number 5 is refused with 1034.
    AS3Value mapped = Call(v, "map", {Null()});
    EXPECT_EQ(V(mapped)->GetTraits(), V(v)->GetTraits());
    EXPECT_EQ(V(mapped)->GetLength(), 0u);
    Call(v, "forEach", {I(5)});
    EXPECT_EQ(lastError, 1034);
    Call(v, "some", {I(5)});
    EXPECT_EQ(lastError, 1034);
    EXPECT_EQ(Text(Call(v, "some", {Null()})), "false");
    EXPECT_EQ(lastError, 0);
    AS3Value filtered = Call(v, "filter", {Null()});
    EXPECT_EQ(V(filtered)->GetTraits(), V(v)->GetTraits());
    EXPECT_EQ(Dump(filtered), "");
    AS3Value half;
    half.SetThunk(&kHalve);
    // The result has the element type of the source, so 3 / 2 stays 1.5 in a Number vector.
    EXPECT_EQ(Dump(Call(Of(VM::kClassVectorDouble, {I(3)}), "map", {half})), "1.5");
}

TEST_F(VectorTest, Sort) {
    // result is what sort returns and after is the vector afterwards. They differ when the sorted
    // order goes into a new vector, and when kSortUnique meets duplicates: the answer is then null
    // and the order stays.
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
        // A new vector of the elements in sorted order; the vector stays.
        {VM::kClassVectorInt, {I(3), I(1), I(2)}, kSortReturnIndexedArray, "1,2,3", "3,1,2"},
        {VM::kClassVectorInt, {I(3), I(1), I(2)}, kSortReturnIndexedArray | kSortNumeric, "1,2,3", "3,1,2"},
        {VM::kClassVectorString, {S("b"), S("c"), S("a")}, kSortReturnIndexedArray, "a,b,c", "b,c,a"},
        {VM::kClassVectorDouble, {I(3), AS3Value(std::nan("")), I(1)}, kSortNumeric, "3,NaN,1", "3,NaN,1"},
        {VM::kClassVectorDouble,
         {AS3Value(std::nan("")), AS3Value(std::nan(""))},
         kSortNumeric | kSortUnique,
         "NaN,NaN",
         "NaN,NaN"},
        {VM::kClassVectorString,
         {S("b"), S("C"), S("a")},
         kSortCaseInsensitive | kSortDescending,
         "C,b,a",
         "C,b,a"},
        {VM::kClassVectorUInt, {I(20), I(3), I(100)}, kSortNumeric | kSortDescending, "100,20,3", "100,20,3"},
    };
    // Without kSortNumeric the elements compare as strings, so 10 comes before 9, and "B" before
    // "a" by character code. NaN has no place in the numeric order: 3,NaN,1 stays as it is, and
    // two NaNs are not duplicates for kSortUnique.
    for (const Case& c : cases) {
        AS3Value v = Of(c.cls, c.items);
        AS3Value r = Call(v, "sort", {I(c.options)});
        EXPECT_EQ(Dump(r), c.result) << c.options;
        EXPECT_EQ(Dump(v), c.after) << c.options;
    }
    AS3Value s = Of(VM::kClassVectorString, {S("b"), S("B"), S("a")});
    Call(s, "sort", {I(kSortCaseInsensitive)});
    // Without case "b" and "B" are equal and may come in either order, so just the first character
    // is checked.
    EXPECT_EQ(Dump(s).substr(0, 1), "a");
    AS3Value diff;
    diff.SetThunk(&kDifference);
    AS3Value n = Of(VM::kClassVectorDouble,
                    {I(5), I(-1), AS3Value(2.5), I(12), I(0), I(7), I(3), I(9), I(1), I(4), I(8)});
    // Sorting with a function works in place and returns the vector itself. Eleven elements are
    // more than the nine up to which equal elements keep their order, so the sort for longer
    // vectors is used.
    EXPECT_EQ(Call(n, "sort", {diff}).AsObject(), n.AsObject());
    EXPECT_EQ(Dump(n), "-1,0,1,2.5,3,4,5,7,8,9,12");
    // A function that answers 0 for every pair: 9 elements keep their order, 10 do not.
    AS3Value zero;
    // This function answers whatever gAnswer holds at the time; it stands for "all equal" only
    // while that is zero.
    zero.SetThunk(&kAnswer);
    gAnswer = I(0);
    AS3Value nine = Of(VM::kClassVectorInt, {I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9)});
    Call(nine, "sort", {zero});
    EXPECT_EQ(Dump(nine), "1,2,3,4,5,6,7,8,9");
    AS3Value ten = Of(VM::kClassVectorInt, {I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9), I(10)});
    Call(ten, "sort", {zero});
    // Checks merely that the order changed; the exact order of equal elements is left open.
    EXPECT_NE(Dump(ten), "1,2,3,4,5,6,7,8,9,10");
    // Compare results: only a negative Number (-Infinity included) puts a first; zero of either
    // sign, NaN and positives do not (the order Array's sort reads them in).
    const double inf = std::numeric_limits<double>::infinity();
    struct Fixed {
        AS3Value answer;
        const char* sorted;
    } answers[] = {{AS3Value(-0.0), "1,2"},
                   {AS3Value(0.0), "1,2"},
                   {AS3Value(-inf), "2,1"},
                   {AS3Value(inf), "1,2"},
                   {AS3Value(std::nan("")), "1,2"},
                   {I(-3), "2,1"},
                   {S("-1"), "2,1"},
                   {AS3Value(), "1,2"}};
    // The vector is 1,2, so "2,1" means that the answer moved the second element to the front. The
    // string "-1" is converted and counts as negative; undefined converts to NaN and changes
    // nothing.
    for (Fixed& f : answers) {
        gAnswer = f.answer;
        AS3Value pair = Of(VM::kClassVectorInt, {I(1), I(2)});
        Call(pair, "sort", {zero});
        EXPECT_EQ(Dump(pair), f.sorted) << Text(f.answer);
    }
    gAnswer = I(0);
    // A compare function answering -0 for every pair leaves the order (all equal) as it does for
    // Array; reading -0 as negative would reverse the elements.
    gAnswer = AS3Value(-0.0);
    AS3Value negZero = Of(VM::kClassVectorInt, {I(1), I(2), I(3), I(4), I(5)});
    Call(negZero, "sort", {zero});
    EXPECT_EQ(Dump(negZero), "1,2,3,4,5");
    gAnswer = I(0);
    // A compare function that throws: no call after the throwing one, every element is still
    // there, and the error reaches the caller.
    std::vector<AS3Value> many;
    // 17 and 40 have no common factor, so this gives each of 0 to 39 once in mixed order: 0, 17,
    // 34, 11 and so on. A lost or doubled element can then be detected below.
    for (int32_t i = 0; i < 40; ++i)
        many.push_back(I((i * 17) % 40));
    AS3Value thrown = Of(VM::kClassVectorInt, many);
    gCalls = 0;
    // With the count at 0, six comparisons succeed and the seventh throws, in the middle of the
    // sort.
    gThrowAt = 7;
    Call(thrown, "sort", {diff});
    // Turned off at once, because Difference stays in use as a compare function and would throw
    // again on reaching that count.
    gThrowAt = -1;
    EXPECT_EQ(lastError, 3000);
    EXPECT_EQ(gCalls, 7);
    std::vector<int32_t> seen;
    for (uint32_t i = 0; i < V(thrown)->GetLength(); ++i) {
        AS3Value e;
        V(thrown)->GetAt(i, e);
        seen.push_back(e.AsInt());
    }
    // The order after an interrupted sort is not fixed, so the values are sorted here and compared
    // with 0 to 39.
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 40u);
    for (int32_t i = 0; i < 40; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
    // Arguments that are no function or object are converted to the options.
    struct Option {
        AS3Value arg;
        const char* sorted;
    } options[] = {{Null(), "1,10,9"},
                   {AS3Value(), "1,10,9"},
                   {S("16"), "1,9,10"},
                   {AS3Value(true), "1,10,9"},
                   {AS3Value(16.5), "1,9,10"}};
    // "16" and 16.5 both become 16, the value of kSortNumeric, and sort as 1,9,10. Null and
    // undefined become 0, and true becomes 1, which leaves the comparison by string.
    for (Option& o : options) {
        AS3Value v = Of(VM::kClassVectorInt, {I(10), I(9), I(1)});
        EXPECT_EQ(Dump(Call(v, "sort", {o.arg})), o.sorted) << Text(o.arg);
        EXPECT_EQ(lastError, 0);
    }
    // A fixed vector is sorted in place.
    AS3Value fixedV = Of(VM::kClassVectorInt, {I(3), I(1), I(2)});
    // Sorting leaves the length alone, so the fixed flag does not stand in its way.
    V(fixedV)->SetFixed(true);
    EXPECT_EQ(Dump(Call(fixedV, "sort", {I(kSortNumeric)})), "1,2,3");
    EXPECT_EQ(lastError, 0);
    gCalls = 0;
    AS3Value one = Of(VM::kClassVectorInt, {I(1)});
    // One element needs no comparison, so the function is not called at all.
    Call(one, "sort", {zero});
    EXPECT_EQ(gCalls, 0);
    // The argument is required, even where there is nothing to sort. The test asks for some error,
    // not for a particular number.
    Call(one, "sort", {});
    EXPECT_NE(lastError, 0);
}

} // namespace
