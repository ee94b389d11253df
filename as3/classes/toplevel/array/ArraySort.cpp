// Array sort and sortOn.
#include <cmath>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/array/ArrayElements.h"
#include "as3/classes/toplevel/array/SortCore.h"
#include "as3/vm/machine/VM.h"
#include "kernel/container/Array.h"
#include "kernel/thread/QuitPoll.h"

namespace Rediduduv {
namespace AS3 {

namespace array_sort {

bool IsFunctionOrObject(const AS3Value& v) {
    return IsCallableValueKind(v) || v.IsObject();
}

// The present elements (own, or read through the prototypes), copied out so that script run by
// the comparisons cannot release them under the sort; records are indexes into these arrays.
// Undefined values sort after all others without being compared, and holes after them.
struct SortSet {
    Array<AS3Value> values;
    Array<uint32_t> sourceIndex;
    // The only array the sort rearranges: values[e] and the array index sourceIndex[e] it came
    // from stay put while e moves within order.
    Array<uint32_t> order;
    size_t undefinedCount = 0;

    // With undefinedLast false, as sortOn calls it, undefined elements are ordinary records and
    // take part in the comparisons. Whenever this returns false an exception is pending.
    bool Collect(VM& vm, ArrayInstance& a, bool undefinedLast) {
        const ArrayElementStore& s = a.GetStore();
        // The count covers the array's own elements; those read through the prototypes may add
        // more, so the pushes below are still checked.
        bool ok = values.Reserve(size_t(s.GetDenseSize() + s.GetSparseCount())) &&
                  sourceIndex.Reserve(values.GetCapacity());
        Array<uint32_t> undefinedAt;
        ok = ok && ArrayElements(a).VisitPresent(0, s.GetLength(), [&](uint64_t i, AS3Value& v) {
            QuitPoll::Check();
            if (undefinedLast && v.IsUndefined())
                return undefinedAt.PushBack(uint32_t(i));
            return values.PushBack(v) && sourceIndex.PushBack(uint32_t(i));
        });
        // The visit fails either with an exception from reading an element or because an array
        // could not grow; only the second still needs its error raised.
        if (!ok) {
            if (!vm.IsExceptionPending())
                vm.ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
        if (!order.Resize(values.GetSize())) {
            vm.ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
        for (uint32_t i = 0; i < order.GetSize(); ++i)
            order[i] = i;
        // The undefined values follow as records of their own, after the sorted range.
        undefinedCount = undefinedAt.GetSize();
        // For [3, undefined, 1] the values become 3, 1, undefined, the source indexes 0, 2, 1 and
        // the order 0, 1, 2, with SortedCount giving 2. The size of order before the push is the
        // number of the record just added, so the new entry points at it.
        for (uint32_t i : undefinedAt) {
            if (!values.PushBack(AS3Value()) || !sourceIndex.PushBack(i) ||
                !order.PushBack(uint32_t(order.GetSize()))) {
                vm.ThrowError(ErrorClass::kMemoryError, 1000);
                return false;
            }
        }
        return true;
    }
    // The records the comparisons order.
    int64_t SortedCount() const { return int64_t(order.GetSize() - undefinedCount); }
};

// Writes the sorted values (or their source indexes) back: into the array itself, or into a new
// array that becomes the result.
bool WriteBack(VM& vm, ArrayInstance& a, const SortSet& set, bool indexed, AS3Value& out) {
    // Everything is gathered here first, so the array is not touched if a push fails.
    ArrayElementStore temp;
    const uint64_t length = a.GetStore().GetLength();
    bool ok = true;
    for (size_t k = 0; ok && k < set.order.GetSize(); ++k) {
        QuitPoll::Check();
        uint32_t e = set.order[k];
        ok = indexed ? temp.PushBack(AS3Value(set.sourceIndex[e])) : temp.PushBack(set.values[e]);
    }
    // Holes were never collected, so temp is shorter by their number and the difference becomes
    // holes at the end: a length of 3 with 3 at 0 and 1 at 2 sorts to 1, 3 and a hole.
    if (ok && temp.GetLength() < length)
        ok = temp.SetLength(length);
    if (ok && indexed) {
        // In this mode the array itself keeps its order, and only the new array of source indexes
        // is given out.
        AS3Value result;
        ArrayInstance* r = NewArray(vm, result);
        ok = r && r->GetStore().CopyFrom(temp);
        if (ok)
            out = std::move(result);
    } else if (ok) {
        ok = a.GetStore().CopyFrom(temp);
        if (ok)
            out.SetObject(&a);
    }
    if (!ok)
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
    return ok;
}

} // namespace array_sort

namespace ArrayOps {

bool Sort(VM& vm, ArrayInstance& a, uint32_t argc, const AS3Value* argv, AS3Value& out) {
    AS3Value compare;
    int32_t options = 0;
    if (argc > 0) {
        if (array_sort::IsFunctionOrObject(argv[0])) {
            // A null that passes the test above leaves compare undefined, so the options alone
            // choose the order.
            if (!argv[0].IsNull())
                compare = argv[0];
        } else if (!argv[0].ToInt32(options)) {
            return false;
        }
    }
    // A second argument replaces options that came from the first.
    if (argc > 1 && !argv[1].ToInt32(options))
        return false;
    const bool descending = options & kSortDescending;
    const bool caseInsensitive = options & kSortCaseInsensitive;
    const bool locale = options & kSortLocale;

    array_sort::SortSet set;
    if (!set.Collect(vm, a, true))
        return false;
    uint32_t* r = set.order.GetData();
    const int64_t n = set.SortedCount();
    // Two undefined values are equal.
    bool unique = !(options & kSortUnique) || set.undefinedCount < 2;
    // A comparison function takes precedence over the numeric option, and text order is used when
    // neither is given.
    if (!compare.IsUndefined()) {
        ScriptCompare cmp{vm, compare};
        auto sign = [&](uint32_t x, uint32_t y) {
            // Descending order swaps the two arguments instead of changing the sign, so the
            // function is asked about (y, x).
            return descending ? cmp(set.values[y], set.values[x]) : cmp(set.values[x], set.values[y]);
        };
        QuickSortRange(r, 0, n, [&](uint32_t x, uint32_t y) { return sign(x, y) < 0; });
        if (options & kSortUnique) {
            // Sorting brings equal records together, so comparing neighbours is enough; with fewer
            // than two records there is no pair to test.
            for (int64_t k = 1; unique && k < n && !cmp.failed; ++k)
                unique = sign(r[k - 1], r[k]) != 0;
        }
    } else if (options & kSortNumeric) {
        Array<double> keys;
        if (!keys.Resize(size_t(n)))
            return vm.ThrowError(ErrorClass::kMemoryError, 1000), false;
        // Each value is converted once, before the sort, as a conversion may run script. The first
        // n entries of values are exactly the compared records, because Collect put the undefined
        // ones after them, and keys are looked up by record and not by sorted position.
        for (int64_t k = 0; k < n; ++k) {
            if (!set.values[size_t(k)].ToNumber(keys[size_t(k)]))
                return false;
        }
        const double* key = keys.GetData();
        if (descending)
            QuickSortRange(r, 0, n, [&](uint32_t x, uint32_t y) { return key[x] > key[y]; });
        else
            QuickSortRange(r, 0, n, [&](uint32_t x, uint32_t y) { return key[x] < key[y]; });
        if (options & kSortUnique) {
            // NaN does not equal itself, so two NaN keys do not count as duplicates.
            for (int64_t k = 1; unique && k < n; ++k)
                unique = !(key[r[k - 1]] == key[r[k]]);
        }
    } else {
        Array<RIr::ASString> keys;
        // Room for all n keys is taken here, so the pushes below do not have to grow the array and
        // their result is not tested.
        if (!keys.Reserve(size_t(n)))
            return vm.ThrowError(ErrorClass::kMemoryError, 1000), false;
        for (int64_t k = 0; k < n; ++k) {
            RIr::ASString text = vm.GetStringManager().GetEmptyString();
            if (!set.values[size_t(k)].ToString(text))
                return false;
            keys.PushBack(text);
        }
        auto cmp = [&](uint32_t x, uint32_t y) {
            // The direction is handed to the comparison itself, so the sign of its result is used
            // as it comes.
            return StringSortCompare(descending, caseInsensitive, locale, keys[x].GetEntry(),
                                     keys[y].GetEntry());
        };
        QuickSortRange(r, 0, n, [&](uint32_t x, uint32_t y) { return cmp(x, y) < 0; });
        if (options & kSortUnique) {
            for (int64_t k = 1; unique && k < n; ++k)
                unique = cmp(r[k - 1], r[k]) != 0;
        }
    }
    if (!unique) {
        if (vm.IsExceptionPending())
            return false;
        // Duplicates give null before anything is written, so the array keeps its old order.
        out.SetNull();
        return true;
    }
    if (!array_sort::WriteBack(vm, a, set, options & kSortReturnIndexedArray, out))
        return false;
    // An exception left pending by the comparisons is reported here, after the write.
    return !vm.IsExceptionPending();
}

bool SortOn(VM& vm, ArrayInstance& a, const AS3Value& names, const AS3Value& options, AS3Value& out) {
    StringManager& sm = vm.GetStringManager();
    Array<Multiname> fields;
    Array<uint32_t> fieldOptions;
    auto addField = [&](const AS3Value& v) {
        RIr::ASString text = sm.GetEmptyString();
        // Each name added also gets options of 0, so fields and fieldOptions keep the same length
        // and share an index.
        if (!v.ToString(text))
            return false;
        return fields.PushBack(Multiname::FromValue(vm.GetPublicNamespace(), AS3Value(text))) &&
               fieldOptions.PushBack(0);
    };
    if (ArrayInstance* list = ArrayInstance::FromValue(names)) {
        const ArrayElementStore& s = list->GetStore();
        for (uint64_t i = 0; i < s.GetLength(); ++i) {
            AS3Value name(s.At(i));
            if (!addField(name))
                return false;
        }
        // An empty list of names gives null and leaves the array as it is; past this point there
        // is at least one field, which the read of fieldOptions[0] below depends on.
        if (fields.IsEmpty()) {
            out.SetNull();
            return true;
        }
    } else if (!addField(names)) {
        return false;
    }
    if (ArrayInstance* list = ArrayInstance::FromValue(options)) {
        const ArrayElementStore& s = list->GetStore();
        // A list of options whose length differs from the number of fields is ignored as a whole,
        // and every field keeps 0.
        if (s.GetLength() == fields.GetSize()) {
            for (size_t i = 0; i < fields.GetSize(); ++i) {
                AS3Value v(s.At(i));
                if (!v.ToUInt32(fieldOptions[i]))
                    return false;
            }
        }
    } else if (!options.IsNullOrUndefined()) {
        uint32_t all = 0;
        if (!options.ToUInt32(all))
            return false;
        // A single options value applies to every field.
        for (uint32_t& o : fieldOptions)
            o = all;
    }

    array_sort::SortSet set;
    // Undefined elements are compared like the others here, so the sort below covers all records.
    if (!set.Collect(vm, a, false))
        return false;
    bool failed = false;
    // The field order: the first field whose values differ decides; a field that either element
    // lacks counts as equal. Any failure makes the comparison 0.
    auto fieldCompare = [&](uint32_t x, uint32_t y) -> double {
        // The sort has no way to be stopped from here, so after a failure each further comparison
        // returns at once without running more script.
        if (failed)
            return 0;
        const AS3Value& ex = set.values[x];
        const AS3Value& ey = set.values[y];
        double result = 0;
        for (size_t f = 0; f < fields.GetSize() && result == 0; ++f) {
            PropRef rx, ry;
            vm.FindPropertyBinding(ex, fields[f], AS3Object::kModeGet, rx);
            if (!vm.IsExceptionPending())
                vm.FindPropertyBinding(ey, fields[f], AS3Object::kModeGet, ry);
            if (vm.IsExceptionPending()) {
                failed = true;
                return 0;
            }
            // The result stays 0, so the next field decides; if every field is passed over, the
            // two elements are equal.
            if (!rx.IsFound() || !ry.IsFound())
                continue;
            AS3Value vx, vy;
            if (!rx.GetValue(vm, vx, false) || !ry.GetValue(vm, vy, false)) {
                failed = vm.IsExceptionPending();
                return 0;
            }
            const uint32_t o = fieldOptions[f];
            if (o & kSortNumeric) {
                double nx = 0, ny = 0;
                if (!vx.ToNumber(nx) || !vy.ToNumber(ny)) {
                    failed = true;
                    return 0;
                }
                // 3 against 10 gives -7, which puts the first element ahead; a difference of 0
                // lets the loop go on to the next field.
                result = nx - ny;
            } else {
                RIr::ASString sx = sm.GetEmptyString(), sy = sm.GetEmptyString();
                if (!vx.ToString(sx) || !vy.ToString(sy)) {
                    failed = true;
                    return 0;
                }
                // DESCENDING flips the sign below.
                result = StringSortCompare(false, o & kSortCaseInsensitive, o & kSortLocale, sx.GetEntry(),
                                           sy.GetEntry());
            }
            if (o & kSortDescending)
                result = -result;
            // NaN, as from a value that is no number, ends the comparison without asking later
            // fields. It is not below 0 in either direction, so the sort treats the pair as a tie,
            // yet the test for duplicates does not take it as 0.
            if (std::isnan(result))
                return result;
        }
        return result;
    };
    uint32_t* r = set.order.GetData();
    const int64_t n = int64_t(set.order.GetSize());
    QuickSortRange(r, 0, n, [&](uint32_t x, uint32_t y) { return fieldCompare(x, y) < 0; });
    // The unique and indexed options are read from the first field alone; those bits on later
    // fields have no effect.
    const uint32_t first = fieldOptions[0];
    if (first & kSortUnique) {
        for (int64_t k = 1; k < n && !failed; ++k) {
            // A comparison that failed also returns 0, so a pending exception has to be tested
            // before the pair is taken for a duplicate and null is given out.
            if (fieldCompare(r[k - 1], r[k]) == 0) {
                if (vm.IsExceptionPending())
                    return false;
                out.SetNull();
                return true;
            }
        }
    }
    if (!array_sort::WriteBack(vm, a, set, first & kSortReturnIndexedArray, out))
        return false;
    return !vm.IsExceptionPending();
}

} // namespace ArrayOps

} // namespace AS3
} // namespace Rediduduv
