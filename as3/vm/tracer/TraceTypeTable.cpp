/*
 * Interns the tracer's static types, so that asking twice for a type gives the same record and
 * types can be compared by pointer; only NaN constants get a new record each time. A type is a
 * packed word, a Traits pointer and a payload, and the functions that build types from classes,
 * values, slots and joins end in Intern, which hashes the three and searches or extends a bucket
 * chain. The table owns its records and keeps copies of the values whose addresses serve as
 * payloads. A null record means failure, and AsWith, WidenForLoopHead and JoinTypes hand it on.
 */
#include "as3/vm/tracer/TraceTypeTable.h"

#include <cstring>
#include <new>
#include <utility>

#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Traits.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The bucket count must be a power of two because hashes are cut down with size - 1 as a mask.
// Doubling in Grow keeps it so.
constexpr size_t kFirstBuckets = 64;
// The order fixes the slots of notNull_: the constructor and GetNotNull walk both arrays with the
// same index.
const VM::BuiltinClass kNotNullClasses[5] = {VM::kClassBoolean, VM::kClassNumber, VM::kClassInt, VM::kClassUInt,
                                             VM::kClassFunction};

uint64_t BitsOfDouble(double d) {
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

} // namespace

double TraceTypeRecord::AsNumber() const {
    double d;
    memcpy(&d, &payload, sizeof d);
    return d;
}

// If the first buckets can't be had, nothing is interned here, and Intern gives null on every
// later call.
TraceTypeTable::TraceTypeTable(VM& vm) : vm_(vm) {
    if (!buckets_.Resize(kFirstBuckets, nullptr))
        return;
    // anyTraits_ has to be set before any_ is built from it. The instance traits of the Class
    // class serve as the mark of the any type.
    ClassTraits* anyClass = vm.GetBuiltinClassTraits(VM::kClassClass);
    anyTraits_ = anyClass ? anyClass->GetInstanceTraits() : nullptr;
    null_ = NullOf(Builtin(VM::kClassObject));
    void_ = Intern(MakeWord(kTraceVoid, kTraceMayBeNull, false), Builtin(VM::kClassVoid), 0);
    // Shares traits and nullness with void_; only the category in the word keeps the two apart.
    undefined_ = Intern(MakeWord(kTraceUndefined, kTraceMayBeNull, false), Builtin(VM::kClassVoid), 0);
    nothing_ = Intern(MakeWord(kTraceNothing, kTraceMayBeNull, false), nullptr, 0);
    true_ = Constant(kTraceBooleanConstant, Builtin(VM::kClassBoolean), 1);
    false_ = Constant(kTraceBooleanConstant, Builtin(VM::kClassBoolean), 0);
    any_ = ClassType(anyTraits_, kTraceMayBeNull, false);
    for (size_t i = 0; i < 5; ++i)
        notNull_[i] = ClassType(Builtin(kNotNullClasses[i]), kTraceNeverNull, false);
}

// Records handed out as plain pointers end here, so no user may keep one longer than the table.
TraceTypeTable::~TraceTypeTable() {
    for (TraceTypeRecord* r : records_)
        delete r;
}

Traits* TraceTypeTable::Builtin(uint32_t which) const {
    return vm_.GetBuiltinInstanceTraits(VM::BuiltinClass(which));
}

// Gives null for a class outside the five, so a caller can't take that as a type.
const TraceTypeRecord* TraceTypeTable::GetNotNull(uint32_t builtin) const {
    for (size_t i = 0; i < 5; ++i) {
        if (kNotNullClasses[i] == builtin)
            return notNull_[i];
    }
    return nullptr;
}

// Folds the payload in just for the constant categories, the same ones for which SameType compares
// it. The two must agree: if the hash took in a payload that SameType ignores, equal types could
// land in different buckets and be stored twice.
uint32_t TraceTypeTable::HashOf(uint32_t word, const Traits* traits, uint64_t payload) {
    uint32_t h = 5381;
    auto fold = [&h](const void* p, size_t n) {
        const auto* bytes = static_cast<const uint8_t*>(p);
        for (size_t i = n; i-- > 0;)
            h = h * 65599u + bytes[i];
    };
    fold(&word, sizeof word);
    fold(&traits, sizeof traits);
    const uint32_t category = (word >> 3) & 0xF;
    if (category >= kTraceBooleanConstant && category <= kTraceObjectConstant)
        fold(&payload, sizeof payload);
    return h;
}

bool TraceTypeTable::SameType(const TraceTypeRecord& a, uint32_t word, Traits* traits, uint64_t payload) {
    if (a.word != word || a.traits != traits)
        return false;
    switch (a.GetCategory()) {
    case kTraceNumberConstant: {
        // +0 and -0 are two types; a NaN equals nothing, so each NaN constant is its own record.
        double x, y;
        memcpy(&x, &a.payload, sizeof x);
        memcpy(&y, &payload, sizeof y);
        // Both tests are needed. The doubles alone would merge +0 with -0, and the bits alone
        // would merge equal NaN patterns.
        return x == y && a.payload == payload;
    }
    case kTraceBooleanConstant:
    case kTraceIntConstant:
    case kTraceUIntConstant:
    case kTraceStringConstant:
    case kTraceObjectConstant:
        return a.payload == payload;
    default:
        return true;
    }
}

// The new buckets are allocated before any record is relinked, so a failure leaves the old chains
// whole. The records themselves don't move, and pointers to them stay good.
bool TraceTypeTable::Grow() {
    Array<TraceTypeRecord*> grown;
    if (!grown.Resize(buckets_.GetSize() * 2, nullptr))
        return false;
    for (TraceTypeRecord* r : records_) {
        size_t b = HashOf(r->word, r->traits, r->payload) & (grown.GetSize() - 1);
        r->next = grown[b];
        grown[b] = r;
    }
    buckets_ = std::move(grown);
    return true;
}

// Returns the existing record or adds one; null means that memory ran out.
const TraceTypeRecord* TraceTypeTable::Intern(uint32_t word, Traits* traits, uint64_t payload) {
    if (buckets_.IsEmpty())
        return nullptr;
    const uint32_t hash = HashOf(word, traits, payload);
    for (TraceTypeRecord* r = buckets_[hash & (buckets_.GetSize() - 1)]; r; r = r->next) {
        if (SameType(*r, word, traits, payload))
            return r;
    }
    // Chains may average two records: the first 64 buckets are doubled when the 129th type is
    // added.
    if (count_ >= buckets_.GetSize() * 2 && !Grow())
        return nullptr;
    auto* r = new (std::nothrow) TraceTypeRecord;
    // A record that records_ could not take would have no owner, so it is deleted before it is
    // linked into a chain.
    if (!r || !records_.PushBack(r)) {
        delete r;
        return nullptr;
    }
    r->word = word;
    r->traits = traits;
    r->payload = payload;
    // Worked out again from the hash, as Grow may have changed the number of buckets since the
    // search.
    size_t b = hash & (buckets_.GetSize() - 1);
    r->next = buckets_[b];
    buckets_[b] = r;
    ++count_;
    return r;
}

const TraceTypeRecord* TraceTypeTable::ClassType(Traits* traits, TraceNullness nullness, bool with) {
    return Intern(MakeWord(kTraceClass, nullness, with), traits, 0);
}

// Missing traits mean any type. int, uint, Number and Boolean variables can't hold null, so these
// are never null; every other class may be.
const TraceTypeRecord* TraceTypeTable::ClassTypeOf(Traits* traits, bool with) {
    if (!traits)
        return with ? ClassType(anyTraits_, kTraceMayBeNull, true) : any_;
    const bool valueClass = traits == Builtin(VM::kClassInt) || traits == Builtin(VM::kClassUInt) ||
                            traits == Builtin(VM::kClassNumber) || traits == Builtin(VM::kClassBoolean);
    return ClassType(traits, valueClass ? kTraceNeverNull : kTraceMayBeNull, with);
}

const TraceTypeRecord* TraceTypeTable::Constant(uint32_t category, Traits* traits, uint64_t payload) {
    return Intern(MakeWord(category, kTraceNeverNull, false), traits, payload);
}

const TraceTypeRecord* TraceTypeTable::TypeOfValue(const AS3Value& value) {
    switch (value.GetKind()) {
    case AS3Value::kUndefined:
        return undefined_;
    case AS3Value::kBoolean:
        return value.AsBool() ? true_ : false_;
    case AS3Value::kInt:
        // The cast to uint32_t keeps the sign out of the upper half: -1 is stored as 0xFFFFFFFF,
        // and ConstantValue turns the low word back into -1.
        return Constant(kTraceIntConstant, Builtin(VM::kClassInt), uint32_t(value.AsInt()));
    case AS3Value::kUInt:
        return Constant(kTraceUIntConstant, Builtin(VM::kClassUInt), value.AsUInt());
    case AS3Value::kNumber:
        return Constant(kTraceNumberConstant, Builtin(VM::kClassNumber), BitsOfDouble(value.AsNumber()));
    case AS3Value::kInstanceTraitsKind:
    case AS3Value::kClassTraitsKind:
        return ClassTypeOf(vm_.GetValueInstanceTraits(value));
    case AS3Value::kString:
        if (value.IsNull())
            return NullOf(Builtin(VM::kClassString));
        // The record stores only the node's address, so a copy of the value is put in held_ before
        // the address is used.
        if (!held_.PushBack(value))
            return nullptr;
        return Constant(kTraceStringConstant, Builtin(VM::kClassString), uint64_t(uintptr_t(value.AsStringNode())));
    case AS3Value::kNamespace:
    case AS3Value::kObject:
    case AS3Value::kThunkClosure:
    case AS3Value::kVTableIndexClosure: {
        // A null object has no address to serve as a constant, so it gets the shared null type.
        if (value.IsObject() && !value.AsObject())
            return null_;
        GCObject* held = value.GetKind() == AS3Value::kObject || value.GetKind() == AS3Value::kNamespace
                             ? value.AsObject()
                             : value.GetClosureObject();
        // The global object lives as long as the machine.
        if (held != vm_.GetGlobalObject() && !held_.PushBack(value))
            return nullptr;
        return Constant(kTraceObjectConstant, vm_.GetValueInstanceTraits(value), uint64_t(uintptr_t(held)));
    }
    default:
        return nullptr;
    }
}

// Also drops a constant. Only a plain class type keeps its nullness: a String constant, though
// never null, becomes a String that may be null.
const TraceTypeRecord* TraceTypeTable::AsWith(const TraceTypeRecord* type, bool with) {
    if (!type)
        return nullptr;
    return ClassType(type->traits, type->GetCategory() == kTraceClass ? type->GetNullness() : kTraceMayBeNull,
                     with);
}

void TraceTypeTable::ConstantValue(const TraceTypeRecord* type, AS3Value& out) const {
    // Anything that is not a constant, a null type included, leaves undefined in out.
    out.SetUndefined();
    if (!type)
        return;
    switch (type->GetCategory()) {
    case kTraceBooleanConstant:
        out.SetBool(type->payload != 0);
        break;
    case kTraceNumberConstant:
        out.SetNumber(type->AsNumber());
        break;
    case kTraceIntConstant:
        out.SetInt(int32_t(uint32_t(type->payload)));
        break;
    case kTraceUIntConstant:
        out.SetUInt(uint32_t(type->payload));
        break;
    case kTraceStringConstant:
        out.SetStringNode(reinterpret_cast<RIr::ASStringEntry*>(uintptr_t(type->payload)));
        break;
    case kTraceObjectConstant:
        // Closures and namespaces are kept by the table in their own form.
        for (const AS3Value& v : held_) {
            GCObject* o = v.GetKind() == AS3Value::kThunkClosure || v.GetKind() == AS3Value::kVTableIndexClosure
                              ? v.GetClosureObject()
                              : v.AsObject();
            if (uintptr_t(o) == type->payload) {
                out = v;
                return;
            }
        }
        // Reached for the global object, which TypeOfValue does not put in held_.
        out.SetObject(reinterpret_cast<GCObject*>(uintptr_t(type->payload)));
        break;
    default:
        break;
    }
}

const TraceTypeRecord* TraceTypeTable::DeclaredType(Traits* traits, SlotInfo& binding) {
    switch (binding.GetBindingKind()) {
    // A method read from its slot gives a function object, which is never null.
    case kBindMethod:
        return GetNotNull(VM::kClassFunction);
    case kBindBoolean:
        return ClassTypeOf(Builtin(VM::kClassBoolean));
    case kBindInt:
        return ClassTypeOf(Builtin(VM::kClassInt));
    case kBindUInt:
        return ClassTypeOf(Builtin(VM::kClassUInt));
    case kBindNumber:
        return ClassTypeOf(Builtin(VM::kClassNumber));
    case kBindString:
        return ClassTypeOf(Builtin(VM::kClassString));
    default: {
        ClassTraits* cls = traits ? traits->GetDeclaredType(binding) : nullptr;
        // A declared type that can't be found turns into the any type.
        return ClassTypeOf(cls ? cls->GetInstanceTraits() : nullptr);
    }
    }
}

ClassTraits* TraceTypeTable::ClassOfValue(const AS3Value& value) {
    if (value.IsUndefined())
        return vm_.GetBuiltinClassTraits(VM::kClassVoid);
    if (value.GetKind() == AS3Value::kClassTraitsKind)
        return value.AsClassTraits();
    ClassTraits* cls = vm_.GetValueClassTraits(value);
    // Values whose class is Class itself are reported as Object; a class object was already
    // answered above with its own traits.
    return cls == vm_.GetBuiltinClassTraits(VM::kClassClass) ? vm_.GetBuiltinClassTraits(VM::kClassObject) : cls;
}

bool TraceTypeTable::IsValueClass(const TraceTypeRecord* t) const {
    return t && t->traits &&
           (t->traits == Builtin(VM::kClassInt) || t->traits == Builtin(VM::kClassUInt) ||
            t->traits == Builtin(VM::kClassNumber) || t->traits == Builtin(VM::kClassBoolean));
}

bool TraceTypeTable::IsNumeric(const TraceTypeRecord* t) const {
    return t && t->traits &&
           (t->traits == Builtin(VM::kClassInt) || t->traits == Builtin(VM::kClassUInt) ||
            t->traits == Builtin(VM::kClassNumber));
}

bool TraceTypeTable::IsPrimitive(const TraceTypeRecord* t) const {
    return IsValueClass(t) ||
           (t && t->traits && (t->traits == Builtin(VM::kClassVoid) || t->traits == Builtin(VM::kClassString)));
}

// Forgets what later passes round the loop may change: a constant int 3 becomes int, and a String
// constant becomes a String that may be null. The with mark stays, since JoinTypes refuses to mix
// the two.
const TraceTypeRecord* TraceTypeTable::WidenForLoopHead(const TraceTypeRecord* type) {
    if (!type || type->IsNothing())
        return type;
    return ClassTypeOf(type->traits, type->IsWith());
}

// The rules are tried in order and the first that fits decides. Null comes back when an input is
// null, when memory runs out, or after the verify error below has been thrown.
const TraceTypeRecord* TraceTypeTable::JoinTypes(const TraceTypeRecord* c, const TraceTypeRecord* i, bool exact) {
    if (!c || !i)
        return nullptr;
    if (i->IsNothing())
        return c;
    if (c->IsNothing())
        return i;
    if (c->IsWith() != i->IsWith()) {
        vm_.ThrowError(ErrorClass::kVerifyError, 1068);
        return nullptr;
    }
    if (c == i)
        return c;
    const bool with = c->IsWith();
    // Equal records were answered above, so a constant does not survive here: int constants 3 and
    // 4 join to a plain int. Nullness is kept only where both sides agree.
    if (c->traits == i->traits) {
        if (!c->traits)
            return ClassType(anyTraits_, kTraceMayBeNull, with);
        TraceNullness n = c->GetNullness() == i->GetNullness() ? c->GetNullness() : kTraceMayBeNull;
        return ClassType(c->traits, n, with);
    }
    // Only c is looked at: an undefined i goes on to the rules below, so swapping the arguments
    // can change the result.
    if (c->GetCategory() == kTraceUndefined)
        return i;
    if (IsAny(c) && !c->IsConstant() && !c->IsNullValue())
        return c;
    if (IsAny(i) && !i->IsConstant() && !i->IsNullValue())
        return i;
    // int with uint gives Number, which holds both ranges. When exact is set this is skipped, and
    // the pair ends as the any type that is never null.
    if (!exact && IsNumeric(c) && IsNumeric(i))
        return ClassType(Builtin(VM::kClassNumber), kTraceNeverNull, with);
    // Value classes stay out of the search and fall to the any type below. For c a Sprite and i a
    // TextField, the walk up from TextField first meets Sprite's chain at InteractiveObject, which
    // is the result.
    if (!IsValueClass(c) && !IsValueClass(i) && c->traits && i->traits) {
        // The nearest common base: the first of i's chain that is also in c's.
        for (Traits* q = i->traits; q; q = q->GetParent()) {
            for (Traits* p = c->traits; p; p = p->GetParent()) {
                if (p == q)
                    return ClassTypeOf(q, with);
            }
        }
    }
    // No common class was found, but nullness can still be known: int with Boolean gives an any
    // that is never null, int with a String that may be null gives one that may be.
    TraceNullness n = c->GetNullness() == i->GetNullness() ? c->GetNullness() : kTraceMayBeNull;
    return ClassType(anyTraits_, n, with);
}

} // namespace AS3
} // namespace Rediduduv
