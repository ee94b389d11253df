// The comparators of Array.sort and Array.sortOn and their quicksort.
#include "as2/classes/ArraySort.h"

#include <cstring>

#include "as2/call/Environment.h"
#include "as2/object/FunctionObject.h"
#include "kernel/string/StringHash.h"
#include "kernel/string/StringToDouble.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Decides which of two array elements comes first. ArraySortComparator asks a script compare
// function if one is set; otherwise it compares as numbers when that option is on and both sides
// qualify, and as text in all other cases. ArraySortOnComparator looks up named members on both
// elements and passes each pair to that field's own ArraySortComparator, so options such as
// descending apply per field.
const Value kHole;

// Reducing to -1, 0 or 1 keeps the later negation for descending order in range: INT32_MIN has no
// int32_t opposite, but becomes -1 here and flips to 1.
int32_t Sign(int64_t r) {
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// A side of the numeric comparison: numbers as they are, texts that parse to their end.
bool NumericSide(const Value& v, Environment* env, double* out) {
    if (v.GetKind() == Value::kNumber || v.GetKind() == Value::kInteger) {
        *out = v.GetKind() == Value::kNumber ? v.GetNumber() : double(v.GetInteger());
        return true;
    }
    RIr::ASString text = v.ToString(env);
    const char* s = text.ToCStr();
    char c = s[0];
    if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')))
        return false;
    const char* end = s;
    *out = StringToDouble(s, &end);
    // The whole text must be used up: "12" counts as a number, "12px" stops at the p and does not.
    return end != s && *end == 0;
}

int32_t CompareBytes(const RIr::ASString& a, const RIr::ASString& b) {
    size_t n = a.GetSize() < b.GetSize() ? a.GetSize() : b.GetSize();
    int r = std::memcmp(a.ToCStr(), b.ToCStr(), n);
    if (r != 0)
        return r < 0 ? -1 : 1;
    // With the shared length equal, the shorter text goes first: "ab" before "abc".
    return a.GetSize() < b.GetSize() ? -1 : a.GetSize() > b.GetSize() ? 1 : 0;
}

} // namespace

int32_t ArraySortComparator::Compare(const Value* a, const Value* b) const {
    const Value& va = a ? *a : kHole;
    const Value& vb = b ? *b : kHole;
    bool descending = (options & kSortDescending) != 0;
    if (!compare.IsEmpty()) {
        const Value args[2] = {va, vb};
        Value result;
        CallFunction(env, compare, thisObject, args, 2, &result);
        int32_t r = Sign(result.ToInt32(env));
        return descending ? -r : r;
    }
    if (options & kSortNumeric) {
        double na = 0;
        double nb = 0;
        // One side that is no number sends the pair to the text comparison: 10 against "9" gives
        // 1, but 10 against "9px" compares "1" with "9" and gives -1.
        if (NumericSide(va, env, &na) && NumericSide(vb, env, &nb)) {
            int32_t r = na > nb ? 1 : na < nb ? -1 : 0;
            return descending ? -r : r;
        }
    }
    RIr::ASString sa = va.ToString(env);
    RIr::ASString sb = vb.ToString(env);
    int32_t r;
    if (options & kSortLocale)
        r = Sign(sa.LocaleCompare(sb.ToCStr(), ptrdiff_t(sb.GetSize()), !(options & kSortCaseInsensitive)));
    else if (options & kSortCaseInsensitive)
        r = Sign(CompareNoCase(sa.ToCStr(), sb.ToCStr()));
    else
        r = CompareBytes(sa, sb);
    return descending ? -r : r;
}

int32_t ArraySortOnComparator::Compare(const Value* a, const Value* b) const {
    ObjectInterface* oa = a ? a->ToObjectInterface(env) : nullptr;
    ObjectInterface* ob = b ? b->ToObjectInterface(env) : nullptr;
    if (!oa || !ob)
        return 0;
    const StringContext& st = env->GetStringContext();
    for (size_t j = 0; j < count; ++j) {
        Value va;
        Value vb;
        if (!oa->GetMemberRaw(st, names[j], &va) || !ob->GetMemberRaw(st, names[j], &vb))
            continue;
        // The field's comparator has already applied its descending option, so the sign is
        // returned as it is.
        int32_t c = fields[j].Compare(&va, &vb);
        if (c != 0)
            return c;
    }
    return 0;
}

} // namespace AS2
} // namespace Rediduduv
