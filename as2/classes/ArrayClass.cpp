// Array: its constructor and methods. A method that may run script (an element's toString or
// valueOf, a compare function, an argument's conversion) holds the array for its length, reads
// the count again after every call out and never keeps a pointer to an element across one.
#include <new>

#include "as2/call/Environment.h"
#include "as2/classes/ArraySort.h"
#include "as2/classes/ClassSupport.h"
#include "as2/classes/CoreClasses.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/Prototype.h"
#include "kernel/container/Array.h"
#include "kernel/heap/Memory.h"
#include "kernel/string/StringBuilder.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Array's prototype is an array too; its few elements come from the process heap.
class ArrayPrototypeBase : public ArrayObject {
public:
    explicit ArrayPrototypeBase(CycleCollector* collector) : ArrayObject(collector, GetGlobalHeap()) {}
};

// The cast rests on the type test inside CheckThisPtr. On a mismatch the error is already logged
// and null comes back, so a method just returns and its result stays undefined.
ArrayObject* ArrayThis(const FnCall& call) {
    return static_cast<ArrayObject*>(call.CheckThisPtr(ObjectType::kArray, "Array"));
}

// A new empty Array (one count for the caller), null when it cannot be made.
ArrayObject* NewArray(Environment* env) {
    return new (env->GetGlobalContext()->GetHeap()) ArrayObject(env);
}

// The result takes its own count first, then the creator's count is given up; the other order
// could free the array before it is stored. A null array gives a null result.
void SetArrayResult(const FnCall& call, ArrayObject* array) {
    call.result->SetObject(array);
    if (array)
        ReleaseObject(array);
}

// An index argument: negative counts from the end, then clamped to [0, count].
int32_t ClampIndex(int32_t i, int32_t count) {
    // With 5 elements, -2 becomes 3, -9 becomes 0 and 7 becomes 5. The count itself is a valid
    // answer, meaning the place after the last element.
    if (i < 0) {
        i += count;
        if (i < 0)
            i = 0;
    }
    return i > count ? count : i;
}

// The elements' texts joined by separator (holes as undefined). Each element is copied before
// its conversion runs, and the count is read again after it.
RIr::ASString JoinElements(Environment* env, ArrayObject* array, const RIr::ASString& separator) {
    GlobalContext* global = env->GetGlobalContext();
    StringBuilder text(global->GetHeap());
    for (int32_t i = 0; i < array->GetLength(); ++i) {
        // The separator goes before each element but the first, so one element gets none and an
        // empty array gives the empty text.
        if (i)
            text.AppendBuffer(separator.ToCStr(), ptrdiff_t(separator.GetSize()));
        Value element;
        if (const Value* e = array->GetElement(i))
            element = *e;
        RIr::ASString piece = element.ToString(env);
        text.AppendBuffer(piece.ToCStr(), ptrdiff_t(piece.GetSize()));
    }
    return global->CreateString(text.ToCStr(), text.GetSize());
}

// toString and valueOf: the join with "," under the text nesting guard the array's own text
// form shares.
void ArrayToString(const FnCall& call) {
    ArrayObject* self = ArrayThis(call);
    if (!self)
        return;
    // Converting an element can run script that drops the last outside reference to the array; the
    // hold keeps it alive until the result is stored.
    ObjectHold hold(self);
    const char* text = self->GetTextValue(call.env);
    call.result->SetString(call.env->GetGlobalContext()->CreateString(text ? text : "").GetEntry());
}

void ArrayJoin(const FnCall& call) {
    ArrayObject* self = ArrayThis(call);
    if (!self)
        return;
    ObjectHold hold(self);
    // The default comma depends on the number of arguments, not on their value: an undefined
    // passed explicitly is converted to text and used as the separator. The conversion runs once,
    // before the first element is read.
    RIr::ASString separator = call.argCount >= 1 ? call.Arg(0)->ToString(call.env)
                                                 : call.env->GetGlobalContext()->CreateConstString(",");
    call.result->SetString(JoinElements(call.env, self, separator).GetEntry());
}

// Appends v to r: an array's elements (holes kept), any other value as one element.
bool AppendConcat(Environment* env, ArrayObject* r, const Value& v) {
    // Flattens one level only: arrays inside v are appended as single elements. A value that is no
    // object, or an object of another type, falls through to the plain append.
    Object* object = v.ToObject(env);
    if (object && object->GetObjectType() == ObjectType::kArray)
        return r->AppendCopies(*static_cast<ArrayObject*>(object));
    return r->PushBack(v);
}

void ArrayConcat(const FnCall& call) {
    ArrayObject* self = ArrayThis(call);
    if (!self)
        return;
    ArrayObject* r = NewArray(call.env);
    if (!r) {
        call.result->SetObject(nullptr);
        return;
    }
    // The array goes through the same path as the arguments, ahead of them, and this value keeps
    // it alive meanwhile. [1, 2].concat(3, [4, [5]]) gives 1, 2, 3, 4, [5].
    Value selfValue;
    selfValue.SetObject(self);
    bool complete = AppendConcat(call.env, r, selfValue);
    for (int32_t i = 0; i < call.argCount && complete; ++i)
        complete = AppendConcat(call.env, r, *call.Arg(i));
    // A partly filled result is given up, so the script sees null rather than an array that lacks
    // elements.
    if (!complete) {
        ReleaseObject(r);
        call.env->LogScriptError("Error: out of memory for the result of Array.concat.\n");
        call.result->SetObject(nullptr);
        return;
    }
    SetArrayResult(call, r);
}

void ArrayPop(const FnCall& call) {
    ArrayObject* self = ArrayThis(call);
    if (!self)
        return;
    int32_t n = self->GetLength();
    if (n == 0) {
        call.result->SetUndefined();
        return;
    }
    // Copied before the resize, which destroys the cell. A hole at the end leaves the copy
    // undefined, yet the array still gets shorter by one.
    Value last;
    if (const Value* e = self->GetElement(n - 1))
        last = *e;
    self->Resize(n - 1);
    call.result->Assign(last);
}

void ArrayPush(const FnCall& call) {
    ArrayObject* self = ArrayThis(call);
    if (!self)
        return;
    for (int32_t i = 0; i < call.argCount; ++i) {
        if (!self->PushBack(*call.Arg(i))) {
            // Elements appended before the refusal stay, and the length returned below counts
            // them: if the second of three arguments fails, the array has grown by one.
            call.env->LogScriptError("Error: Array.push could not append element %d.\n", int(i));
            break;
        }
    }
    call.result->SetInteger(self->GetLength());
}

void ArrayReverse(const FnCall& call) {
    ArrayObject* self = ArrayThis(call);
    if (!self)
        return;
    self->ReverseElements();
    // The result is the same array, reversed in place, not a copy.
    call.result->SetObject(self);
}

void ArrayShift(const FnCall& call) {
    ArrayObject* self = ArrayThis(call);
    if (!self)
        return;
    if (self->GetLength() == 0) {
        call.result->SetUndefined();
        return;
    }
    // As in pop, the value is copied out before its cell goes, and a hole is answered as
    // undefined.
    Value first;
    if (const Value* e = self->GetElement(0))
        first = *e;
    self->RemoveFirstElement();
    call.result->Assign(first);
}

void ArraySlice(const FnCall& call) {
    ArrayObject* self = ArrayThis(call);
    if (!self)
        return;
    ObjectHold hold(self);
    // The conversions run first: they may change the array.
    int32_t start = call.argCount >= 1 ? call.Arg(0)->ToInt32(call.env) : 0;
    // A missing end becomes the largest integer, which the clamp turns into the count.
    int32_t end = call.argCount >= 2 ? call.Arg(1)->ToInt32(call.env) : INT32_MAX;
    int32_t count = self->GetLength();
    // With 5 elements, slice(-3, -1) becomes start 2 and end 4 and copies elements 2 and 3. A
    // start at or past the end skips the loop and gives an empty array.
    start = ClampIndex(start, count);
    end = ClampIndex(end, count);
    ArrayObject* r = NewArray(call.env);
    if (!r) {
        call.result->SetObject(nullptr);
        return;
    }
    for (int32_t i = start; i < end; ++i) {
        const Value* e = self->GetElement(i);
        // Holes are copied as holes, so the slice has the same gaps as its source.
        if (!(e ? r->PushBack(*e) : r->PushBackHole())) {
            ReleaseObject(r);
            call.result->SetObject(nullptr);
            return;
        }
    }
    SetArrayResult(call, r);
}

void ArraySplice(const FnCall& call) {
    ArrayObject* self = ArrayThis(call);
    if (!self || call.argCount < 1)
        return;
    // Both conversions below can run script, so the array is held and its count read only after
    // them.
    ObjectHold hold(self);
    int32_t startArg = call.Arg(0)->ToInt32(call.env);
    int32_t deleteArg = call.argCount >= 2 ? call.Arg(1)->ToInt32(call.env) : 0;
    int32_t count = self->GetLength();
    int32_t start = ClampIndex(startArg, count);
    // With a start alone, everything from it to the end is removed. A second argument limits this
    // to between 0 and the elements that remain: with 5 elements and start 3, a request for 9
    // removes 2.
    int32_t deleteCount = count - start;
    if (call.argCount >= 2) {
        deleteCount = deleteArg < 0 ? 0 : deleteArg;
        if (deleteCount >= count - start)
            deleteCount = count - start;
    }
    int32_t inserted = call.argCount > 2 ? call.argCount - 2 : 0;
    ArrayObject* r = NewArray(call.env);
    if (!r)
        return;
    bool complete = true;
    // The removed elements are copied to the result while the array is still untouched, so a
    // failure here needs no undoing.
    for (int32_t i = start; i < start + deleteCount && complete; ++i) {
        const Value* e = self->GetElement(i);
        complete = e ? r->PushBack(*e) : r->PushBackHole();
    }
    // Tests the final length, after both the removal and the insertion, before the array is
    // changed.
    if (complete && count - deleteCount + inserted > ArrayObject::kMaxLength)
        complete = false;
    if (!complete) {
        ReleaseObject(r);
        call.env->LogScriptError("Error: Array.splice could not make its result; the array is unchanged.\n");
        return;
    }
    // The new values go in first, so that a refusal leaves the array as it was.
    if (!self->InsertCopies(start, inserted,
                            [&call](int32_t k) -> const Value& { return *call.Arg(2 + k); })) {
        ReleaseObject(r);
        call.env->LogScriptError("Error: Array.splice could not make its result; the array is unchanged.\n");
        return;
    }
    // The insertion has pushed the doomed elements up by the number inserted. For splice(1, 2, x)
    // on [a, b, c, d, e] the array is [a, x, b, c, d, e] by now; removing 2 from index 2 leaves
    // [a, x, d, e], and the result is [b, c].
    if (deleteCount > 0)
        self->RemoveElements(start + inserted, deleteCount);
    SetArrayResult(call, r);
}

void ArrayUnshift(const FnCall& call) {
    ArrayObject* self = ArrayThis(call);
    if (!self)
        return;
    // All arguments go in as one block and so keep their order: unshift(1, 2) on [3] gives [1, 2,
    // 3]. The result is the length in either case, the old one after a refusal.
    if (!self->InsertCopies(0, call.argCount, [&call](int32_t k) -> const Value& { return *call.Arg(k); }))
        call.env->LogScriptError("Error: Array.unshift could not make room; the array is unchanged.\n");
    call.result->SetInteger(self->GetLength());
}

// The sort works on copies of the elements, so script run by the comparisons can change the
// array without freeing what is being compared; the order found is then given to the array's
// own cells, as long as it still has as many.
class SortCells {
public:
    SortCells(Heap* heap, ArrayObject* array) {
        n_ = size_t(array->GetLength());
        if (n_ == 0)
            return;
        // One block holds four arrays of n_ entries: copies, pointers, order and hole flags. They
        // run from the widest type to the narrowest, so each starts aligned without padding; keep
        // that order when adding one.
        size_t bytes = n_ * (sizeof(Value) + sizeof(const Value*) + sizeof(uint32_t) + 1);
        block_ = Memory::AllocInHeap(heap, bytes, ArrayObject::kElementStatId);
        if (!block_)
            return;
        copies_ = static_cast<Value*>(block_);
        cells_ = reinterpret_cast<const Value**>(copies_ + n_);
        order_ = reinterpret_cast<uint32_t*>(cells_ + n_);
        holes_ = reinterpret_cast<uint8_t*>(order_ + n_);
        for (size_t i = 0; i < n_; ++i) {
            const Value* e = array->GetElement(int32_t(i));
            new (&copies_[i]) Value();
            if (e)
                copies_[i] = *e;
            // A hole and a stored undefined have equal copies; this flag alone tells them apart
            // when the sorted copy is built.
            holes_[i] = e ? 0 : 1;
            cells_[i] = &copies_[i];
        }
    }
    ~SortCells() {
        if (!block_)
            return;
        // Each copy was constructed once the block was there, so all n_ are destroyed. They must
        // go before the block that holds them.
        for (size_t i = 0; i < n_; ++i)
            copies_[i].~Value();
        Memory::Free(block_);
    }
    SortCells(const SortCells&) = delete;
    SortCells& operator=(const SortCells&) = delete;

    // An empty array needs no block and counts as ready; elements without a block mean the
    // allocation failed.
    bool IsReady() const { return n_ == 0 || block_; }
    size_t GetCount() const { return n_; }
    const Value** GetCells() { return cells_; }

    // The sorted elements as copies into an empty array (holes stay holes).
    bool CopyInto(ArrayObject* r) const {
        for (size_t k = 0; k < n_; ++k) {
            // The sort moves only the pointers, so a pointer's distance from the first copy is the
            // element's old index.
            size_t i = size_t(cells_[k] - copies_);
            if (!(holes_[i] ? r->PushBackHole() : r->PushBack(copies_[i])))
                return false;
        }
        return true;
    }
    bool ApplyTo(ArrayObject* array) {
        // Entry k is the old index of the element that belongs at place k: copies c, a, b sort to
        // the order 1, 2, 0. If script replaced elements but kept their number, the present
        // elements are moved by the order found for the old ones.
        for (size_t k = 0; k < n_; ++k)
            order_[k] = uint32_t(cells_[k] - copies_);
        return array->ReorderElements(order_, n_);
    }

private:
    size_t n_ = 0;
    void* block_ = nullptr;
    Value* copies_ = nullptr;
    const Value** cells_ = nullptr;
    uint32_t* order_ = nullptr;
    uint8_t* holes_ = nullptr;
};

// The end both sorts share: the unique test, the sorted copy, or the order given to the array.
const char kArraySortOutOfMemory[] = "Error: out of memory for Array.sort; the array is unchanged.\n";
const char kArraySortOnOutOfMemory[] = "Error: out of memory for Array.sortOn; the array is unchanged.\n";

// outOfMemory: the method's message when the copy or the new order cannot be had.
template <class Comparator>
void FinishSort(const FnCall& call, ArrayObject* self, ArrayObject* temp, SortCells& cells, int32_t options,
                const Comparator& cmp, const char* outOfMemory) {
    const Value** p = cells.GetCells();
    // Equal elements are neighbours after the sort, so comparing each with the one before it is
    // enough. A match answers 0 and leaves the array in its old order. With a compare function
    // these comparisons run script again.
    if (options & kSortUnique) {
        for (size_t i = 1; i < cells.GetCount(); ++i) {
            if (cmp.Compare(p[i - 1], p[i]) == 0) {
                call.result->SetInteger(0);
                return;
            }
        }
    }
    // The sorted elements go to the temporary array, which becomes the result, and the array
    // itself is not reordered. The result takes its own count, so the caller still releases temp.
    if (options & kSortReturnCopy) {
        if (cells.CopyInto(temp))
            call.result->SetObject(temp);
        else
            call.env->LogScriptError("%s", outOfMemory);
        return;
    }
    if (!cells.ApplyTo(self)) {
        // An unchanged length means the refusal was for memory, and the result stays undefined. A
        // different length means script resized the array during the sort; that is logged, but the
        // array is still the result.
        if (size_t(self->GetLength()) == cells.GetCount()) {
            call.env->LogScriptError("%s", outOfMemory);
            return;
        }
        call.env->LogScriptError("Error: the array changed while it was sorted; its order is kept.\n");
    }
    call.result->SetObject(self);
}

void ArraySort(const FnCall& call) {
    ArrayObject* self = ArrayThis(call);
    if (!self)
        return;
    ObjectHold hold(self);
    Environment* env = call.env;
    ArraySortComparator cmp;
    cmp.env = env;
    // A function as first argument is the comparison, and the options then come from the second.
    // Otherwise the first argument is the options and a second one is ignored.
    if (const Value* first = call.Arg(0)) {
        if (first->GetKind() == Value::kFunction || first->GetKind() == Value::kUnresolvedClass)
            cmp.compare = first->ToFunction(env);
        else
            cmp.options = first->ToInt32(env);
    }
    if (!cmp.compare.IsEmpty() && call.argCount >= 2)
        cmp.options = call.Arg(1)->ToInt32(env);
    ArrayObject* temp = NewArray(env);
    // The copies are taken after the arguments are converted, because a conversion can run script
    // that changes the array.
    SortCells cells(env->GetGlobalContext()->GetHeap(), self);
    if (!temp || !cells.IsReady()) {
        if (temp)
            ReleaseObject(temp);
        env->LogScriptError("%s", kArraySortOutOfMemory);
        return;
    }
    // The compare function's this: the temporary array (empty while the sort runs).
    cmp.thisObject = temp->GetInterface();
    // A failed sort is logged but does not end the call: FinishSort goes on with the order the
    // cells have by then.
    if (!SortRange(cells.GetCells(), 0, cells.GetCount(), cmp))
        env->LogScriptError("Array.sort - sorting failed, check your sort functor");
    FinishSort(call, self, temp, cells, cmp.options, cmp, kArraySortOutOfMemory);
    // Released only now, since the comparator borrows temp as its this object and FinishSort may
    // still compare.
    ReleaseObject(temp);
}

void ArraySortOn(const FnCall& call) {
    ArrayObject* self = ArrayThis(call);
    if (!self || call.argCount < 1)
        return;
    ObjectHold hold(self);
    Environment* env = call.env;
    GlobalContext* global = env->GetGlobalContext();
    Array<RIr::ASString> names;
    bool listed = true;
    Object* nameSource = call.Arg(0)->ToObject(env);
    if (nameSource && nameSource->GetObjectType() == ObjectType::kArray) {
        auto* list = static_cast<ArrayObject*>(nameSource);
        // Converting a name to text can run script that lets go of the list, so it is held while
        // its names are read.
        ObjectHold holdList(list);
        for (int32_t i = 0; listed && i < list->GetLength(); ++i) {
            Value element;
            // A hole takes its name from the built-in name table, while a stored undefined goes
            // through the usual text conversion; the flag keeps the two cases apart.
            bool hole = true;
            if (const Value* e = list->GetElement(i)) {
                element = *e;
                hole = false;
            }
            listed =
                names.PushBack(hole ? RIr::ASString(global->GetBuiltinName(BuiltinNames::kUndefinedElement))
                                    : element.ToString(env));
        }
    } else {
        listed = names.PushBack(call.Arg(0)->ToString(env));
    }
    Array<ArraySortComparator> fields;
    // One comparator for each name, in the same order, so that fields[j] belongs to names[j].
    if (!listed || !fields.Resize(names.GetSize())) {
        env->LogScriptError("%s", kArraySortOnOutOfMemory);
        return;
    }
    // Stays 0 when the options come as an array, and FinishSort gets this value, not those of the
    // fields.
    int32_t options = 0;
    if (call.argCount >= 2) {
        Object* optionSource = call.Arg(1)->ToObject(env);
        if (optionSource && optionSource->GetObjectType() == ObjectType::kArray) {
            // Per field only: bits 4 and 8 never act from an options array.
            auto* list = static_cast<ArrayObject*>(optionSource);
            ObjectHold holdList(list);
            // Stops at the shorter list: with three names and two options the third field keeps
            // its default. A hole in the options is passed over in the same way.
            for (size_t j = 0; j < fields.GetSize() && int32_t(j) < list->GetLength(); ++j) {
                Value element;
                if (const Value* e = list->GetElement(int32_t(j)))
                    element = *e;
                else
                    continue;
                fields[j].options = element.ToInt32(env);
            }
        } else {
            options = call.Arg(1)->ToInt32(env);
            // A single number applies to every field and, through options, to FinishSort as well.
            for (ArraySortComparator& f : fields)
                f.options = options;
        }
    }
    ArrayObject* temp = NewArray(env);
    SortCells cells(global->GetHeap(), self);
    if (!temp || !cells.IsReady()) {
        if (temp)
            ReleaseObject(temp);
        env->LogScriptError("%s", kArraySortOnOutOfMemory);
        return;
    }
    for (ArraySortComparator& f : fields) {
        f.env = env;
        f.thisObject = temp->GetInterface();
    }
    ArraySortOnComparator cmp;
    // Plain pointers into both arrays: neither may be resized from here until FinishSort has
    // returned, or the comparator would read freed memory.
    cmp.names = names.GetData();
    cmp.fields = fields.GetData();
    cmp.count = fields.GetSize();
    cmp.env = env;
    SortRange(cells.GetCells(), 0, cells.GetCount(), cmp); // a failure is not reported
    FinishSort(call, self, temp, cells, options, cmp, kArraySortOnOutOfMemory);
    ReleaseObject(temp);
}

// The null pair ends the table, which is passed on without a count. The name valueOf shares the
// native of toString, so both give the joined text.
const MethodEntry kArrayMethods[] = {
    {"concat", ArrayConcat},    {"join", ArrayJoin},         {"pop", ArrayPop},
    {"push", ArrayPush},        {"reverse", ArrayReverse},   {"shift", ArrayShift},
    {"slice", ArraySlice},      {"sort", ArraySort},         {"sortOn", ArraySortOn},
    {"splice", ArraySplice},    {"toString", ArrayToString}, {"unshift", ArrayUnshift},
    {"valueOf", ArrayToString}, {nullptr, nullptr},
};

// The elements of new Array(...) or Array(...): one number n gives n holes, anything else the
// arguments as elements.
void FillArray(const FnCall& call, ArrayObject* array) {
    // Only a lone number is a length: new Array(3) has three holes, new Array("3") has one element
    // and new Array(3, 4) has two.
    if (call.argCount == 1) {
        const Value* a = call.Arg(0);
        if (a->GetKind() == Value::kNumber || a->GetKind() == Value::kInteger) {
            int32_t n = a->ToInt32(call.env);
            if (n > ArrayObject::kMaxLength || !array->Resize(n))
                call.env->LogScriptError("Error: Array length %d is past the limit of %d elements.\n", int(n),
                                         int(ArrayObject::kMaxLength));
            return;
        }
    }
    for (int32_t i = 0; i < call.argCount; ++i) {
        if (!array->PushBack(*call.Arg(i))) {
            call.env->LogScriptError("Error: out of memory for the elements of an Array.\n");
            // Emptied on failure, so the script does not get an array holding just the first few
            // arguments.
            array->Resize(0);
            return;
        }
    }
}

void ArrayConstructor(const FnCall& call) {
    // Under the new operator the instance already exists and is filled in place, with the result
    // left alone. A plain call Array(...), or a this object that is no array, gets a new array as
    // its result.
    if (call.construct && call.ThisHasType(ObjectType::kArray)) {
        FillArray(call, static_cast<ArrayObject*>(Object::FromInterface(call.thisObject)));
        return;
    }
    ArrayObject* array = NewArray(call.env);
    if (!array)
        return;
    FillArray(call, array);
    SetArrayResult(call, array);
}

// The creating function for the new operator: it makes the empty instance, and ArrayConstructor
// then fills it in a separate call.
Object* CreateArray(Environment* env) {
    return NewArray(env);
}

} // namespace

FunctionRef RegisterArrayClass(GlobalContext* global) {
    return BuildBuiltinClass<PrototypeOf<ArrayPrototypeBase>>(
        global, {BuiltinNames::kArray, ArrayConstructor, CreateArray, kArrayMethods});
}

} // namespace AS2
} // namespace Rediduduv
