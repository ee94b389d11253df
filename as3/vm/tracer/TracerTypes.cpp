// The tracer's types at its joins: each simulated type as an interned record of the type table,
// the table's join with the check that a value fits the joined type, and the conversions an edge
// writes when it brings a number of one kind into a register the join made a Number.
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/tracer/TraceTypeTable.h"
#include "as3/vm/tracer/Tracer.h"

namespace Rediduduv {
namespace AS3 {

bool Tracer::MakeTypeTable() {
    VM* vm = vmFile_ ? vmFile_->GetVM() : nullptr;
    if (!vm)
        return Fail("no machine to type the code against", ErrorClass::kError, 1000);
    types_.reset(new (std::nothrow) TraceTypeTable(*vm));
    if (!types_ || !types_->GetAny())
        return Fail("out of memory while translating", ErrorClass::kMemoryError, 1000);
    intTraits_ = vm->GetBuiltinInstanceTraits(VM::kClassInt);
    uintTraits_ = vm->GetBuiltinInstanceTraits(VM::kClassUInt);
    numberTraits_ = vm->GetBuiltinInstanceTraits(VM::kClassNumber);
    booleanTraits_ = vm->GetBuiltinInstanceTraits(VM::kClassBoolean);
    stringTraits_ = vm->GetBuiltinInstanceTraits(VM::kClassString);
    namespaceTraits_ = vm->GetBuiltinInstanceTraits(VM::kClassNamespace);
    objectTraits_ = vm->GetBuiltinInstanceTraits(VM::kClassObject);
    return true;
}

const TraceTypeRecord* Tracer::RecordOf(const TraceType& t) {
    TraceTypeTable& table = *types_;
    const TraceTypeRecord* r = nullptr;
    switch (t.kind) {
    case TraceKind::kNothing:
        return table.GetNothing();
    case TraceKind::kUndefined:
        return table.GetUndefined();
    case TraceKind::kNull:
        r = table.GetNull();
        break;
    case TraceKind::kBoolean:
        r = !t.constant ? table.GetNotNull(VM::kClassBoolean) : t.bits ? table.GetTrue() : table.GetFalse();
        break;
    case TraceKind::kInt:
        r = t.constant ? table.Constant(kTraceIntConstant, intTraits_, t.AsUInt())
                       : table.GetNotNull(VM::kClassInt);
        break;
    case TraceKind::kUInt:
        r = t.constant ? table.Constant(kTraceUIntConstant, uintTraits_, t.AsUInt())
                       : table.GetNotNull(VM::kClassUInt);
        break;
    case TraceKind::kNumber:
        r = t.constant ? table.Constant(kTraceNumberConstant, numberTraits_, t.bits)
                       : table.GetNotNull(VM::kClassNumber);
        break;
    case TraceKind::kString:
        r = t.constant ? table.Constant(kTraceStringConstant, stringTraits_, t.bits)
                       : table.ClassType(stringTraits_, kTraceNeverNull, false);
        break;
    case TraceKind::kNamespace:
        r = t.constant ? table.Constant(kTraceObjectConstant, namespaceTraits_, t.bits)
                       : table.ClassType(namespaceTraits_, kTraceNeverNull, false);
        break;
    case TraceKind::kObject:
        // An object of no known class is one of class Object (never a primitive).
        r = table.ClassType(t.traits ? t.traits : objectTraits_, kTraceMayBeNull, false);
        break;
    case TraceKind::kAny:
        r = table.GetAny();
        break;
    }
    return t.with ? table.AsWith(r, true) : r;
}

TraceType Tracer::TypeOfRecord(const TraceTypeRecord* r) const {
    TraceType t;
    switch (r->GetCategory()) {
    case kTraceNothing:
        return t;
    case kTraceVoid:
    case kTraceUndefined:
        return TraceType::Constant(TraceKind::kUndefined, 0);
    case kTraceBooleanConstant:
        return TraceType::Bool(r->payload != 0);
    case kTraceNumberConstant:
        return TraceType::Constant(TraceKind::kNumber, r->payload);
    case kTraceIntConstant:
        return TraceType::Constant(TraceKind::kInt, r->payload);
    case kTraceUIntConstant:
        return TraceType::Constant(TraceKind::kUInt, r->payload);
    case kTraceStringConstant:
        return TraceType::Constant(TraceKind::kString, r->payload);
    case kTraceObjectConstant: // the tracer's only object constants are namespaces
        return TraceType::Constant(TraceKind::kNamespace, r->payload);
    default:
        break;
    }
    Traits* traits = r->traits;
    const bool neverNull = r->GetNullness() == kTraceNeverNull;
    if (r->IsNullValue())
        t = TraceType::Constant(TraceKind::kNull, 0);
    else if (traits == intTraits_)
        t = TraceType::Of(TraceKind::kInt);
    else if (traits == uintTraits_)
        t = TraceType::Of(TraceKind::kUInt);
    else if (traits == numberTraits_)
        t = TraceType::Of(TraceKind::kNumber);
    else if (traits == booleanTraits_)
        t = TraceType::Of(TraceKind::kBoolean);
    else if (traits == stringTraits_ && neverNull)
        t = TraceType::Of(TraceKind::kString);
    else if (traits == namespaceTraits_ && neverNull)
        t = TraceType::Of(TraceKind::kNamespace);
    else if (!traits || traits == objectTraits_ || types_->IsAny(r) || types_->IsPrimitive(r))
        t = TraceType::Of(TraceKind::kAny); // nothing a typed form could rest on
    else
        t = TraceType::OfClass(traits);
    t.with = r->IsWith();
    return t;
}

TraceType Tracer::JoinTypes(const TraceType& current, const TraceType& incoming, bool exact) {
    if (current == incoming || incoming.kind == TraceKind::kNothing)
        return current;
    if (current.kind == TraceKind::kNothing)
        return incoming;
    TraceType any = TraceType::Of(TraceKind::kAny);
    any.with = current.with;
    // Undefined meets a value of another type: typed code of that type would read undefined as
    // one of its own values, so nothing is known.
    if (current.kind == TraceKind::kUndefined || incoming.kind == TraceKind::kUndefined)
        return any;
    const TraceTypeRecord* c = RecordOf(current);
    const TraceTypeRecord* i = RecordOf(incoming);
    if (!c || !i || c->IsWith() != i->IsWith()) {
        outOfMemory_ |= !c || !i;
        return any;
    }
    // Every value fits the inexact join once its edge converts numbers into the joined Number;
    // where an edge cannot convert, the join is exact.
    const TraceTypeRecord* joined = types_->JoinTypes(c, i, exact);
    if (!joined) {
        outOfMemory_ = true;
        return any;
    }
    return TypeOfRecord(joined);
}

bool Tracer::NeedsEdgeConversion(const TraceType& from, const TraceType& to) {
    return to.kind == TraceKind::kNumber && (from.kind == TraceKind::kInt || from.kind == TraceKind::kUInt);
}

bool Tracer::EdgeConverts(uint32_t targetOffset) const {
    const Block& b = blocks_[BlockAt(targetOffset)];
    for (uint32_t i = 0; i < regs_.GetSize(); ++i) {
        if (NeedsEdgeConversion(regs_[i], b.regs[i]))
            return true;
    }
    return false;
}

void Tracer::ConvertForEdge(uint32_t targetOffset) {
    if (!emitting_)
        return;
    const Block& b = blocks_[BlockAt(targetOffset)];
    for (uint32_t i = 0; i < regs_.GetSize(); ++i) {
        if (NeedsEdgeConversion(regs_[i], b.regs[i]))
            ConvertRegister(i, kOp_convert_d, nullptr);
    }
}

void Tracer::ConvertRegister(uint32_t reg, uint8_t conv, ClassTraits* cls) {
    if (maxStack_ < stack_.GetSize() + 1)
        maxStack_ = uint32_t(stack_.GetSize() + 1);
    if (!conv && fastPaths_) {
        // A value already of the class is left where it is.
        Op(kOp_coercelocal);
        Word(reg);
        Word(uintptr_t(cls));
        return;
    }
    if (reg < 4)
        Op(uint8_t(kOp_getlocal_0 + reg));
    else
        Op(kOp_getlocal), Word(reg);
    if (conv) {
        Op(conv);
        Word(0);
    } else {
        Op(kOp_coerce);
        Word(uintptr_t(cls));
        Word(0); // depth: the top value
    }
    if (reg >= 1 && reg < 4)
        Op(uint8_t(kOp_setlocal_1 + reg - 1));
    else
        Op(kOp_setlocal), Word(reg);
}

} // namespace AS3
} // namespace Rediduduv
