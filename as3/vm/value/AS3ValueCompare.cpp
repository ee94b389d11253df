// Equality, ordering and addition of script values.
#include "as3/vm/value/AS3ValueCompare.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "as3/vm/machine/VMInterface.h"
#include "as3/vm/object/Namespace.h"
#include "as3/vm/object/StringManager.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Interned strings are one node per text; loose results and the null node compare by bytes.
bool SameText(const RIr::ASStringEntry* a, const RIr::ASStringEntry* b) {
    // Sizes are compared before the bytes, so memcmp reads no further than either text reaches,
    // and a zero byte inside a text counts like any other byte.
    return a == b || (a->size == b->size && std::memcmp(a->chars, b->chars, a->size) == 0);
}

bool IsNullString(const AS3Value& v) {
    return v.GetKind() == AS3Value::kString && v.IsNull();
}

// The kind as the comparisons see it: a String holding the null node is a null object.
AS3Value::Kind EffectiveKind(const AS3Value& v) {
    // Folding the null String into kObject lets AbstractEquals answer a null String against a null
    // object, or against undefined, with the same branches it has for null objects.
    return IsNullString(v) ? AS3Value::kObject : v.GetKind();
}

// Takes the effective kind, under which a null String arrives as kObject while its payload is
// still a string node. The second test keeps that node from being read as an object and gives
// nullptr instead.
GCObject* ObjectPointer(const AS3Value& v, AS3Value::Kind kind) {
    return kind == AS3Value::kObject && !IsNullString(v) ? v.AsObject() : nullptr;
}

bool IsBoolOrInteger(AS3Value::Kind k) {
    return k == AS3Value::kBoolean || k == AS3Value::kInt || k == AS3Value::kUInt;
}

// Two QName objects are equal when their URIs (both none counts as equal) and local names are.
bool QNameObjectsEqual(const AS3Value& x, GCObject* a, GCObject* b) {
    // The machine is taken from x, so the caller must have made sure that x holds a non-null
    // object; SameKindEquals does so by testing a and b first.
    VMInterface* vm = x.GetObjectVM();
    if (!vm || vm->GetTraitsTypeCode(a) != kTraitsTypeQName || vm->GetTraitsTypeCode(b) != kTraitsTypeQName)
        return false;
    Namespace* nsA = nullptr;
    Namespace* nsB = nullptr;
    RIr::ASString nameA = vm->GetStringManager().GetEmptyString();
    RIr::ASString nameB = nameA;
    if (!vm->GetQNameParts(a, &nsA, &nameA) || !vm->GetQNameParts(b, &nsB, &nameB))
        return false;
    if (!SameText(nameA.GetEntry(), nameB.GetEntry()))
        return false;
    if (!nsA || !nsB)
        return nsA == nsB;
    return SameText(nsA->GetUri().GetEntry(), nsB->GetUri().GetEntry());
}

// Here kind is the effective kind that both operands share, not necessarily what GetKind answers:
// under kObject one side may be a null String and the other a null object.
bool SameKindEquals(const AS3Value& x, const AS3Value& y, AS3Value::Kind kind) {
    switch (kind) {
    case AS3Value::kUndefined:
        return true;
    case AS3Value::kBoolean:
        return x.AsBool() == y.AsBool();
    case AS3Value::kInt:
    case AS3Value::kUInt:
        // With equal kinds the 32 bits decide for int as well as uint: two ints of -1 both read as
        // 4294967295 and are equal.
        return x.AsUInt() == y.AsUInt();
    case AS3Value::kNumber:
        // The plain double comparison gives the language's answers: NaN differs from itself, and
        // -0 equals +0.
        return x.AsNumber() == y.AsNumber();
    case AS3Value::kThunk:
        return x.AsThunk() == y.AsThunk();
    case AS3Value::kMethodIndex:
    case AS3Value::kVTableIndex:
        return x.AsUInt() == y.AsUInt() && x.GetSecondWord().bits == y.GetSecondWord().bits;
    case AS3Value::kString:
        return SameText(x.AsStringNode(), y.AsStringNode());
    case AS3Value::kNamespace: {
        Namespace* a = x.AsNamespace();
        Namespace* b = y.AsNamespace();
        if (!a || !b)
            return false;
        // Namespaces are equal by URI text and the low four bits of the kind word; higher bits of
        // that word do not take part. StrictEquals compares the first word of the two values
        // instead.
        return SameText(a->GetUri().GetEntry(), b->GetUri().GetEntry()) &&
               (a->GetKindWord() & 0xF) == (b->GetKindWord() & 0xF);
    }
    case AS3Value::kThunkClosure:
        // A closure is its function together with the object it is bound to, so one function bound
        // to two objects gives two unequal values.
        return x.GetClosureObject() == y.GetClosureObject() && x.AsThunk() == y.AsThunk();
    case AS3Value::kVTableIndexClosure:
        return x.GetClosureObject() == y.GetClosureObject() && x.AsUInt() == y.AsUInt();
    case AS3Value::kObject: {
        GCObject* a = ObjectPointer(x, kind);
        GCObject* b = ObjectPointer(y, kind);
        // Identity is tried first, which also settles two nulls as equal. Two different objects
        // can still be equal, but just as QName objects.
        return a == b || (a && b && QNameObjectsEqual(x, a, b));
    }
    case AS3Value::kInstanceTraitsKind:
    case AS3Value::kClassTraitsKind:
        // No object pointer travels with these here.
        return true;
    default:
        return false;
    }
}

// Has no way to express an unordered pair, so callers dealing with Numbers must test for NaN
// before they get here.
int OrderOf(bool less) {
    return less ? kOrderTrue : kOrderFalse;
}

// Step 1 of the ordering: same kinds among int, uint, Number and non-null String.
bool SameKindOrder(const AS3Value& x, const AS3Value& y, int& result) {
    AS3Value::Kind kind = x.GetKind();
    if (kind != y.GetKind())
        return false;
    switch (kind) {
    case AS3Value::kInt:
        // The signed reading matters here: -1 < 1 holds for ints, while the same bits read as uint
        // would be 4294967295 and order the other way.
        result = OrderOf(x.AsInt() < y.AsInt());
        return true;
    case AS3Value::kUInt:
        result = OrderOf(x.AsUInt() < y.AsUInt());
        return true;
    case AS3Value::kNumber:
        if (std::isnan(x.AsNumber()) || std::isnan(y.AsNumber()))
            result = kOrderUndefined;
        else
            result = OrderOf(x.AsNumber() < y.AsNumber());
        return true;
    case AS3Value::kString:
        // A null String has no text order. Left undecided, it reaches the numeric step of
        // AbstractLessThan, where it counts as 0, so a null String is less than "5".
        if (x.IsNull() || y.IsNull())
            return false;
        result = OrderOf(CompareStringNodes(x.AsStringNode(), y.AsStringNode()) < 0);
        return true;
    default:
        return false;
    }
}

} // namespace

// Takes Boolean, int, uint and Number alone, since any other kind would fall into the default and
// be read as a double. Every 32-bit integer has an exact double, so nothing is rounded.
double NumberOfNumeric(const AS3Value& v) {
    switch (v.GetKind()) {
    case AS3Value::kBoolean:
        return v.AsBool() ? 1.0 : 0.0;
    case AS3Value::kInt:
        return v.AsInt();
    case AS3Value::kUInt:
        return v.AsUInt();
    default:
        return v.AsNumber();
    }
}

namespace {

// The character whose UTF-8 sequence holds byte at, as its first UTF-16 unit's order key: a
// character past U+FFFF keys as its lead surrogate, with the character itself to tell two such
// apart.
uint32_t Utf16KeyAt(const unsigned char* s, size_t size, size_t at, uint32_t& full) {
    // The differing byte may lie in the middle of a character, so step back over continuation
    // bytes (binary 10xxxxxx) to the lead byte. The test on at stops the walk at the start of the
    // text.
    while (at > 0 && (s[at] & 0xC0) == 0x80)
        --at;
    const unsigned char b = s[at];
    const size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three
    // and 0x07 for four.
    uint32_t c = n == 1 ? b : b & (0x7F >> n);
    // The size test ends the loop early when the text stops inside a sequence, so no byte past the
    // end is read.
    for (size_t k = 1; k < n && at + k < size; ++k)
        c = c << 6 | (s[at + k] & 0x3F);
    full = c;
    // For U+1F600, c - 0x10000 is 0xF600, and its top bits 0x3D make the key 0xD83D, which sorts
    // below U+E000 as the surrogate pair does.
    return c >= 0x10000 ? 0xD800 + ((c - 0x10000) >> 10) : c;
}

} // namespace

// Expects at to lie inside both texts, with all bytes before it equal and the bytes at it
// different. The equal prefix is what lets both sides step back to the start of the same character
// position.
int CompareUtf16UnitsAt(const unsigned char* a, size_t aSize, const unsigned char* b, size_t bSize,
                        size_t at) {
    // Below the three-byte leads of U+E000 the byte order is the unit order.
    if (a[at] < 0x80 || b[at] < 0x80 || (a[at] < 0xEE && b[at] < 0xEE && (a[at] & 0xC0) != 0x80))
        return int(a[at]) - int(b[at]);
    // What remains is a difference inside a character or a lead byte of 0xEE and above. U+1F600
    // (F0 9F 98 80) against U+FF01 (EF BC 81) is such a case: the bytes put it after, the keys
    // 0xD83D and 0xFF01 put it before.
    uint32_t fa = 0, fb = 0;
    const uint32_t ka = Utf16KeyAt(a, aSize, at, fa), kb = Utf16KeyAt(b, bSize, at, fb);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    // Equal keys can mean two characters with one lead surrogate, such as U+1F600 and U+1F601, so
    // the full characters decide. If even those agree, the byte difference keeps the answer from
    // being zero.
    return fa < fb ? -1 : fa > fb ? 1 : int(a[at]) - int(b[at]);
}

int CompareStringNodes(const RIr::ASStringEntry* a, const RIr::ASStringEntry* b) {
    if (a == b)
        return 0;
    size_t n = a->size < b->size ? a->size : b->size;
    if (std::memcmp(a->chars, b->chars, n) != 0) {
        const auto* pa = reinterpret_cast<const unsigned char*>(a->chars);
        const auto* pb = reinterpret_cast<const unsigned char*>(b->chars);
        size_t i = 0;
        // Needs no bound, because memcmp has just found a difference within the first n bytes.
        while (pa[i] == pb[i])
            ++i;
        return CompareUtf16UnitsAt(pa, a->size, pb, b->size, i);
    }
    // One text is the start of the other, so the shorter comes first: "ab" before "abc".
    return a->size == b->size ? 0 : (a->size < b->size ? -1 : 1);
}

bool StrictEquals(const AS3Value& a, const AS3Value& b) {
    bool aNull = a.IsNull(), bNull = b.IsNull();
    // Tested before the kinds, so a null String and a null object are strictly equal although
    // their kinds differ.
    if (aNull && bNull)
        return true;
    AS3Value::Kind ka = a.GetKind(), kb = b.GetKind();
    if (ka != kb) {
        if (!a.IsNumeric() || !b.IsNumeric())
            return false;
        // int with uint: a negative int is never a uint.
        if (ka != AS3Value::kNumber && kb != AS3Value::kNumber) {
            // Neither side is a Number, so pick the side holding the int, since just that one can
            // be negative.
            const AS3Value& i = ka == AS3Value::kInt ? a : b;
            // Without the sign test int -1 would equal uint 4294967295, as both have the same 32
            // bits.
            return i.AsInt() >= 0 && a.AsUInt() == b.AsUInt();
        }
        return NumberOfNumeric(a) == NumberOfNumeric(b);
    }
    switch (ka) {
    case AS3Value::kUndefined:
        return true;
    case AS3Value::kBoolean:
        return a.AsBool() == b.AsBool();
    case AS3Value::kInt:
    case AS3Value::kUInt:
        return a.AsUInt() == b.AsUInt();
    case AS3Value::kNumber:
        return a.AsNumber() == b.AsNumber();
    case AS3Value::kMethodIndex:
    case AS3Value::kVTableIndex:
        return a.AsUInt() == b.AsUInt() && a.GetSecondWord().bits == b.GetSecondWord().bits;
    case AS3Value::kThunkClosure:
        return a.GetFirstWord().bits == b.GetFirstWord().bits && a.GetClosureObject() == b.GetClosureObject();
    case AS3Value::kVTableIndexClosure:
        return a.AsUInt() == b.AsUInt() && a.GetClosureObject() == b.GetClosureObject();
    case AS3Value::kObject:
        // Identity alone counts here. Two distinct QName objects with the same URI and local name
        // are equal under AbstractEquals but not under this.
        return a.AsObject() == b.AsObject();
    case AS3Value::kString:
        // One null and one not: unequal (both null was answered above).
        if (aNull || bNull)
            return false;
        return SameText(a.AsStringNode(), b.AsStringNode());
    case AS3Value::kThunk:
    case AS3Value::kNamespace:
        return a.GetFirstWord().bits == b.GetFirstWord().bits;
    default:
        // Traits values are never strictly equal, not even to themselves.
        return false;
    }
}

void AbstractEquals(bool& ok, bool& result, const AS3Value& x, const AS3Value& y) {
    ok = true;
    // XML and XMLList objects compare by the E4X rules their classes lend the machine.
    VMInterface* vm = x.IsObject() && x.AsObject()   ? x.GetObjectVM()
                      : y.IsObject() && y.AsObject() ? y.GetObjectVM()
                                                     : nullptr;
    if (vm) {
        // The answer has three outcomes: 0 leaves the question to the rules below, 1 means equal
        // and any other value unequal. A false ok ends the comparison before the answer is looked
        // at.
        int decided = vm->XmlEquals(x, y, ok);
        if (!ok)
            return;
        if (decided != 0) {
            result = decided == 1;
            return;
        }
    }
    // Effective kinds are used from here on, so a null String no longer counts as a String and is
    // not parsed as a number below.
    AS3Value::Kind kx = EffectiveKind(x), ky = EffectiveKind(y);
    if (kx == ky) {
        result = SameKindEquals(x, y, kx);
        return;
    }
    bool xNull = kx == AS3Value::kObject && !ObjectPointer(x, kx);
    bool yNull = ky == AS3Value::kObject && !ObjectPointer(y, ky);
    if (xNull && yNull) {
        result = true;
        return;
    }
    if (kx == AS3Value::kUndefined && ky == AS3Value::kObject) {
        result = yNull;
        return;
    }
    if (IsBoolOrInteger(kx)) {
        // Promotes to Number and starts again, so true == "1" becomes 1 == "1" and then 1 == 1. An
        // int against a uint is promoted on both sides in turn, which keeps -1 and 4294967295
        // apart.
        AbstractEquals(ok, result, AS3Value(NumberOfNumeric(x)), y);
        return;
    }
    if (kx == AS3Value::kNumber && ky == AS3Value::kString) {
        double d = 0.0;
        ok = y.ToNumber(d);
        // Text that is no number parses to NaN, which equals nothing, so the comparison is false
        // without a separate test.
        result = ok && x.AsNumber() == d;
        return;
    }
    if (kx == AS3Value::kString && ky == AS3Value::kNumber) {
        double d = 0.0;
        ok = x.ToNumber(d);
        result = ok && d == y.AsNumber();
        return;
    }
    if (kx == AS3Value::kObject && ky == AS3Value::kUndefined) {
        result = xNull;
        return;
    }
    if (IsBoolOrInteger(ky)) {
        AbstractEquals(ok, result, x, AS3Value(NumberOfNumeric(y)));
        return;
    }
    bool xStrNum = kx == AS3Value::kString || kx == AS3Value::kNumber;
    bool yStrNum = ky == AS3Value::kString || ky == AS3Value::kNumber;
    if (xStrNum && ky == AS3Value::kObject) {
        // Null is not converted here, so 0 == null is false although null converts to 0 elsewhere.
        if (yNull) {
            result = false;
            return;
        }
        AS3Value primitive;
        if (!y.ToPrimitive(nullptr, primitive, 0)) {
            ok = false;
            return;
        }
        AbstractEquals(ok, result, x, primitive);
        // Starting again with the primitive lets it meet the string and number rules above; x and
        // y keep their sides.
        return;
    }
    if (kx == AS3Value::kObject && !xNull && yStrNum) {
        AS3Value primitive;
        if (!x.ToPrimitive(nullptr, primitive, 0)) {
            ok = false;
            return;
        }
        AbstractEquals(ok, result, primitive, y);
        return;
    }
    // Pairs that no rule covers are unequal, for instance undefined against a Number or a String.
    result = false;
}

void AbstractLessThan(bool& ok, int& result, const AS3Value& x, const AS3Value& y) {
    ok = true;
    if (SameKindOrder(x, y, result))
        return;
    AS3Value px, py;
    // x is converted before y, and y is not converted at all when x fails, so any script they run
    // is seen in that order.
    if (!x.ToPrimitiveNumber(px) || !y.ToPrimitiveNumber(py)) {
        ok = false;
        return;
    }
    // Second try, now on the primitives. Two objects whose primitives are "10" and "9" are ordered
    // as text here, giving true, whereas 10 against "9" goes on to the numbers and gives false.
    if (SameKindOrder(px, py, result))
        return;
    if (!px.ConvertToNumberInPlace() || !py.ConvertToNumberInPlace()) {
        ok = false;
        return;
    }
    double a = px.AsNumber(), b = py.AsNumber();
    result = std::isnan(a) || std::isnan(b) ? kOrderUndefined : OrderOf(a < b);
}

void LessThan(bool& ok, bool& result, const AS3Value& a, const AS3Value& b) {
    int order = kOrderUndefined;
    AbstractLessThan(ok, order, a, b);
    result = ok && order == kOrderTrue;
}

void LessEquals(bool& ok, bool& result, const AS3Value& a, const AS3Value& b) {
    int order = kOrderUndefined;
    AbstractLessThan(ok, order, b, a);
    // Computes a <= b as not (b < a), with the operands swapped. The test must be for kOrderFalse
    // and not for anything but kOrderTrue, or a NaN would make the answer true. The swap also
    // means b is converted before a.
    result = ok && order == kOrderFalse;
}

namespace {

// The text of an operand of a string sum: a string's own bytes, a number's written into buffer,
// anything else converted into holder.
bool AddOperandText(const AS3Value& v, RIr::ASString& holder, char* buffer, const char*& bytes,
                    size_t& size) {
    // On success bytes points into the operand's own node, buffer or holder, so all three must
    // stay alive and unchanged until the caller has built the sum.
    switch (v.GetKind()) {
    case AS3Value::kString:
        if (!v.IsNull()) {
            bytes = v.AsStringNode()->chars;
            size = v.AsStringNode()->size;
            return true;
        }
        // A null String leaves the switch and is converted by ToString below, which supplies the
        // text "null".
        break;
    case AS3Value::kInt:
        size = Int32ToText(v.AsInt(), buffer, 48);
        bytes = buffer;
        return true;
    case AS3Value::kUInt:
        size = UInt32ToText(v.AsUInt(), buffer, 48);
        bytes = buffer;
        return true;
    case AS3Value::kNumber:
        size = AS3NumberToString(buffer, 40, v.AsNumber());
        bytes = buffer;
        return true;
    default:
        break;
    }
    if (!v.ToString(holder))
        return false;
    bytes = holder.ToCStr();
    size = holder.GetSize();
    return true;
}

} // namespace

void AbstractAdd(bool& ok, StringManager& strings, AS3Value& result, const AS3Value& x, const AS3Value& y) {
    ok = true;
    if (x.IsObject() && x.AsObject() && y.IsObject() && y.AsObject()) {
        VMInterface* vm = x.GetObjectVM();
        // A true answer means the addition was taken over, and the outcome is then read from the
        // pending exception. Otherwise the ordinary rules below apply.
        if (vm && vm->XmlAdd(result, x, y)) {
            ok = !vm->IsExceptionPending();
            return;
        }
    }
    AS3Value::Kind kx = x.GetKind(), ky = y.GetKind();
    // One string operand is enough to make the sum a concatenation: "1" + 2 is "12".
    if (kx == AS3Value::kString || ky == AS3Value::kString) {
        RIr::ASStringPool* pool = strings.GetPool();
        const uint32_t failures = pool->GetFailureCount();
        RIr::ASString a = strings.GetEmptyString(), b = strings.GetEmptyString();
        // Each operand gets its own buffer because both texts must exist at once when they are
        // joined.
        char numberA[48], numberB[48];
        const char* bytesA;
        const char* bytesB;
        size_t sizeA, sizeB;
        if (!AddOperandText(x, a, numberA, bytesA, sizeA) || !AddOperandText(y, b, numberB, bytesB, sizeB)) {
            ok = false;
            return;
        }
        // The sum is a result: made loose, without a search of the pool's set. An operand that
        // is the whole sum is the answer itself.
        RIr::ASStringEntry* sum;
        // The null tests matter: a null String plus "" has the text "null", so handing back its
        // own node would answer null instead of that text.
        if (sizeB == 0 && kx == AS3Value::kString && !x.IsNull())
            sum = x.AsStringNode();
        else if (sizeA == 0 && ky == AS3Value::kString && !y.IsNull())
            sum = y.AsStringNode();
        else
            sum = pool->CreateLooseConcat(bytesA, sizeA, bytesB, sizeB);
        // The pool answers the empty string for a part or a sum it could not hold.
        if (pool->GetFailureCount() != failures) {
            pool->RewindFailureCount(failures);
            ok = false;
            return;
        }
        result.SetStringNode(sum);
        return;
    }
    // Relies on the order of the kinds: those up to kNumber add as numbers directly, and strings
    // were dealt with above, so whatever is greater must first become a primitive.
    if (kx > AS3Value::kNumber || ky > AS3Value::kNumber) {
        AS3Value px, py;
        if (!x.ToPrimitive(&strings, px, 0) || !y.ToPrimitive(&strings, py, 0)) {
            ok = false;
            return;
        }
        // A null namespace has no URI; its primitive is null, which adds as +0.
        if (px.GetKind() > AS3Value::kNumber && px.GetKind() != AS3Value::kString)
            px.SetNumber(0.0);
        if (py.GetKind() > AS3Value::kNumber && py.GetKind() != AS3Value::kString)
            py.SetNumber(0.0);
        // Both operands are now numeric, undefined or strings, so the second pass ends in the
        // string branch or in the sum and goes no deeper. An object whose primitive is "a" plus 1
        // thus gives "a1", and null + 5 gives 5.
        AbstractAdd(ok, strings, result, px, py);
        return;
    }
    double a = 0.0, b = 0.0;
    if (!x.ToNumber(a) || !y.ToNumber(b)) {
        ok = false;
        return;
    }
    // The sum is a Number even for two ints, so 2147483647 + 1 gives 2147483648 and does not wrap.
    result.SetNumber(a + b);
}

bool AS3Value::ConvertToPrimitiveInPlace() {
    // Null is its own primitive.
    if (IsNull())
        return true;
    AS3Value scratch;
    // With hint -1 ToPrimitive reports success for a null object without writing its output, which
    // is why null had to be answered above. Converting into scratch leaves this value unchanged on
    // failure.
    if (!ToPrimitive(nullptr, scratch, -1))
        return false;
    std::swap(*this, scratch);
    return true;
}

} // namespace AS3
} // namespace Rediduduv
