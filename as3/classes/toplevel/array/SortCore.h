// The range sort and string order shared by the Array and Vector sorts.
#pragma once

#include <cstdint>
#include <utility>

#include "as3/vm/script/ScriptCallback.h"
#include "as3/vm/value/AS3Value.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

// An in-place quicksort of r[begin, end) by less: median-of-three pivot, insertion sort for
// ranges of at most 9, and a stack of 40 pending ranges (the larger part waits, so its depth stays
// logarithmic). Not stable. False when an inconsistent less made a partition scan run off its
// range; every record is then still present, in the order reached.
template <class T, class Less> bool QuickSortRange(T* r, int64_t begin, int64_t end, Less&& less) {
    if (end - begin < 2)
        return true;
    struct Range {
        int64_t begin, end;
    } stack[40];
    int sp = 0;
    for (;;) {
        int64_t n = end - begin;
        if (n <= 9) {
            for (int64_t i = begin + 1; i < end; ++i) {
                for (int64_t j = i - 1; less(r[j + 1], r[j]); --j) {
                    std::swap(r[j], r[j + 1]);
                    if (j == begin)
                        break;
                }
            }
            if (sp == 0)
                return true;
            --sp;
            begin = stack[sp].begin;
            end = stack[sp].end;
            continue;
        }
        std::swap(r[begin], r[begin + n / 2]);
        int64_t i = begin + 1, j = end - 1;
        if (less(r[j], r[i]))
            std::swap(r[i], r[j]);
        if (less(r[begin], r[i]))
            std::swap(r[begin], r[i]);
        if (less(r[j], r[begin]))
            std::swap(r[j], r[begin]);
        for (;;) {
            do {
                ++i;
            } while (i < end && less(r[i], r[begin]));
            if (i >= end)
                return false;
            do {
                --j;
            } while (j >= begin && less(r[begin], r[j]));
            if (j < begin)
                return false;
            if (i > j)
                break;
            std::swap(r[i], r[j]);
        }
        std::swap(r[begin], r[j]);
        Range left{begin, j}, right{i, end};
        bool leftLarger = j - begin > end - i;
        Range wait = leftLarger ? left : right;
        Range next = leftLarger ? right : left;
        if (sp < 40) {
            stack[sp++] = wait;
        } else if (!QuickSortRange(r, wait.begin, wait.end, less)) {
            return false; // not reached below 2^40 records
        }
        begin = next.begin;
        end = next.end;
    }
}

// Whether a sort argument is a function value of one of the callable kinds (objects aside).
inline bool IsCallableValueKind(const AS3Value& v) {
    switch (v.GetKind()) {
    case AS3Value::kThunk:
    case AS3Value::kMethodIndex:
    case AS3Value::kVTableIndex:
    case AS3Value::kThunkClosure:
    case AS3Value::kVTableIndexClosure:
        return true;
    default:
        return false;
    }
}

// The sign of a compare function's Number result: -1, 0 or 1 (either zero gives 0; NaN and
// +Infinity give 1).
inline int CompareNumberSign(double x) {
    if (x < 0)
        return -1;
    if (x == 0)
        return 0;
    return 1;
}

class VM;

// A script compare function as Array's and Vector's sorts call it: (a, b) with the receiver
// undefined, the Number answer read by CompareNumberSign. The function is resolved once for the
// whole sort and each call passes the two values where the sort keeps them. A call that throws,
// or an answer that cannot be read as a Number, ends the comparisons: it and every later one
// answer 0 without a call, and the exception stays pending for the sort to pass on once it has
// written back.
class ScriptCompare {
public:
    ScriptCompare(VM& vm, const AS3Value& fn) : vm_(vm), callback_(vm, fn, AS3Value::GetUndefined(), 2) {}

    int operator()(const AS3Value& a, const AS3Value& b) {
        if (failed)
            return 0;
        const AS3Value* args[2] = {&a, &b};
        AS3Value r;
        if (!callback_.Call(args, r))
            return Fail();
        // The usual answers, an int or a Number, are read without a conversion.
        if (r.GetKind() == AS3Value::kInt)
            return (r.AsInt() > 0) - (r.AsInt() < 0);
        if (r.GetKind() == AS3Value::kNumber)
            return CompareNumberSign(r.AsNumber());
        return Convert(r);
    }

    bool failed = false;

private:
    int Fail() {
        failed = true;
        return 0;
    }
    // The sign of an answer of another kind, converted to a Number (which may run script).
    int Convert(const AS3Value& r);

    VM& vm_;
    ScriptCallback callback_;
};

// The string order of the sorts. locale: the C library's collation of the wide texts under the
// process's collation locale (case-folded with caseInsensitive; descending swaps the operands);
// else caseInsensitive folds ASCII letters; else unsigned bytes, a prefix first. descending
// reverses the result.
int StringSortCompare(bool descending, bool caseInsensitive, bool locale, const RIr::ASStringEntry* a,
                      const RIr::ASStringEntry* b);

} // namespace AS3
} // namespace Rediduduv
