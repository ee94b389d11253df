// Key hashes of the machine's tables that need more than a few lines.
#include "as3/vm/machine/VMHash.h"

#include <cmath>
#include <cstring>

#include "as3/vm/value/VMValueHash.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Hash and equality functors for two sorts of table key: tracer value records and whole script
// values. A table finds the chain by hash and settles the match by equality, so keys that compare
// equal need equal hashes, while unequal keys may collide. Both pairs branch on the key's kind to
// choose which fields take part. Pointers count by address, except strings, which go by their
// text.
uint64_t PointerBytesHash(const void* p) {
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return KeyByteHash(&v, sizeof v);
}

bool KindCarriesConstant(uint32_t kind) {
    return kind >= 4 && kind <= 9;
}

} // namespace

uint64_t TraceRecordHash::operator()(const TraceValueRecord* r) const {
    uint32_t kind = r->GetKind();
    // With 8-byte pointers, 16 bytes end just before the constant, so whatever these kinds hold
    // there cannot affect the hash.
    if (kind <= 3 || kind == 10)
        return KeyByteHash(r, 16);
    // A head of 0x28 gives kind 5, so all 24 bytes are hashed, constant included.
    if (KindCarriesConstant(kind))
        return KeyByteHash(r, 24);
    // Kinds 11 to 15 share this one hash; only the equality tells them apart.
    return kHashSeed;
}

bool TraceRecordEqual::operator()(const TraceValueRecord* a, const TraceValueRecord* b) const {
    if (a == b)
        return true;
    if (a->GetKind() != b->GetKind() || (a->head & 7) != (b->head & 7) || a->second != b->second)
        return false;
    switch (a->GetKind()) {
    case 4:
        return uint8_t(a->constant) == uint8_t(b->constant);
    // 0.0 == -0.0 holds, so the sign test is what keeps them apart. NaN fails x == y, so a NaN
    // record matches only itself, through the pointer test above.
    case 5: {
        double x, y;
        memcpy(&x, &a->constant, 8);
        memcpy(&y, &b->constant, 8);
        return x == y && std::signbit(x) == std::signbit(y);
    }
    case 6:
    case 7:
        return uint32_t(a->constant) == uint32_t(b->constant);
    case 8:
    case 9:
        return a->constant == b->constant;
    default:
        return true;
    }
}

uint64_t ValueKeyHash::operator()(const AS3Value& v) const {
    uint64_t kind = v.GetKind();
    const AS3Value::Word& first = v.GetFirstWord();
    const AS3Value::Word& second = v.GetSecondWord();
    switch (v.GetKind()) {
    case AS3Value::kBoolean:
        // Any non-zero byte counts as true, matching the equality's own normalising.
        return kind + (first.byte ? 1 : 0);
    case AS3Value::kInt:
    case AS3Value::kUInt:
        return kind + KeyByteHash(&first.u32, 4);
    case AS3Value::kNumber:
        return kind + KeyByteHash(&first.number, 8);
    case AS3Value::kThunk:
        return kind + PointerBytesHash(first.thunk);
    case AS3Value::kMethodIndex:
    case AS3Value::kVTableIndex:
    case AS3Value::kVTableIndexClosure:
        return kind + (KeyByteHash(&first.u32, 4) ^ KeyByteHash(&second.bits, 8));
    case AS3Value::kString:
        // A null string adds 0, as there is no entry to ask for a hash.
        return kind + (first.string ? first.string->GetHash() : 0);
    case AS3Value::kNamespace:
    case AS3Value::kObject:
        return kind + (first.object ? PointerBytesHash(first.object) : 0);
    case AS3Value::kThunkClosure:
        return kind + (PointerBytesHash(first.thunk) ^ PointerBytesHash(second.object));
    default:
        return kind;
    }
}

bool ValueKeyEqual::operator()(const AS3Value& a, const AS3Value& b) const {
    if (a.GetKind() != b.GetKind())
        return false;
    const AS3Value::Word& a1 = a.GetFirstWord();
    const AS3Value::Word& b1 = b.GetFirstWord();
    switch (a.GetKind()) {
    case AS3Value::kBoolean:
        return (a1.byte != 0) == (b1.byte != 0);
    case AS3Value::kInt:
    case AS3Value::kUInt:
    case AS3Value::kMethodIndex:
    case AS3Value::kVTableIndex:
        return a1.u32 == b1.u32;
    case AS3Value::kNumber:
        // Bitwise, in step with the hash: a NaN key finds itself again if its bits are the same,
        // and 0.0 and -0.0 are separate keys.
        return memcmp(&a1.number, &b1.number, 8) == 0;
    case AS3Value::kThunkClosure:
        return a1.thunk == b1.thunk && a.GetSecondWord().object == b.GetSecondWord().object;
    case AS3Value::kVTableIndexClosure:
        return a1.u32 == b1.u32 && a.GetSecondWord().object == b.GetSecondWord().object;
    case AS3Value::kUndefined:
        return true;
    case AS3Value::kString:
        // Two entries with the same text are one key; the null checks keep SameText from getting a
        // null entry.
        return a1.string == b1.string ||
               (a1.string && b1.string && RIr::ASStringEntry::SameText(a1.string, b1.string));
    default:
        return a1.bits == b1.bits;
    }
}

} // namespace AS3
} // namespace Rediduduv
