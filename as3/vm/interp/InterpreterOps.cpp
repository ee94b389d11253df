// The handlers of the instructions that need only values: generic arithmetic, comparisons,
// conversions, register updates, scope pushes; and the placeholder for the operations that
// need the object model.
#include <cmath>
#include <cstring>

#include "as3/vm/AS3ValueCompare.h"
#include "as3/vm/Namespace.h"
#include "as3/vm/StringManager.h"
#include "as3/vm/VMInterface.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/OperandPair.h"
#include "as3/vm/interp/OperandRecord.h"
#include "kernel/Log.h"

namespace Rediduduv {
namespace AS3 {

namespace {

double NumberOf(const AS3Value& v) {
    switch (v.GetKind()) {
    case AS3Value::kInt:
        return v.AsInt();
    case AS3Value::kUInt:
        return v.AsUInt();
    default:
        return v.AsNumber();
    }
}

} // namespace

void Interpreter::Push(const AS3Value& value) {
    new (++stackTop_) AS3Value(value);
}

bool Interpreter::StrictEquals(const AS3Value& a, const AS3Value& b) const {
    return AS3::StrictEquals(a, b);
}

void Interpreter::OpBinary(uint8_t op) {
    AS3Value& a = stackTop_[-1];
    AS3Value& b = stackTop_[0];
    AS3Value result;
    switch (op) {
    case kOp_add:
        if (a.GetKind() == AS3Value::kInt && b.GetKind() == AS3Value::kInt) {
            int64_t sum = int64_t(a.AsInt()) + b.AsInt();
            if (sum == int32_t(sum))
                result = AS3Value(int32_t(sum));
            else
                result = AS3Value(double(sum));
        } else if (a.IsNumeric() && b.IsNumeric()) {
            result = AS3Value(NumberOf(a) + NumberOf(b));
        } else {
            bool ok = false;
            AbstractAdd(ok, strings_, result, a, b);
            if (!ok)
                return;
        }
        break;
    case kOp_subtract:
    case kOp_multiply:
    case kOp_divide:
    case kOp_modulo: {
        // The result goes straight over the left operand.
        auto p = OperandPair::PopNumber(stackTop_);
        if (!p.ok)
            return;
        double x = *p.left, y = p.right;
        *p.left = op == kOp_subtract   ? x - y
                  : op == kOp_multiply ? x * y
                  : op == kOp_divide   ? x / y
                                       : std::fmod(x, y);
        return;
    }
    case kOp_urshift: {
        auto p = OperandPair::PopUInt32(stackTop_);
        if (p.ok)
            *p.left >>= (p.right & 31);
        return;
    }
    default: {
        auto p = OperandPair::PopInt32(stackTop_);
        if (!p.ok)
            return;
        int32_t x = *p.left;
        uint32_t ux = uint32_t(x), uy = uint32_t(p.right);
        uint32_t r;
        switch (op) {
        case kOp_lshift:
            r = ux << (uy & 31);
            break;
        case kOp_rshift:
            r = uint32_t(x >> (uy & 31));
            break;
        case kOp_bitand:
            r = ux & uy;
            break;
        case kOp_bitor:
            r = ux | uy;
            break;
        case kOp_bitxor:
            r = ux ^ uy;
            break;
        case kOp_add_i:
            r = ux + uy;
            break;
        case kOp_subtract_i:
            r = ux - uy;
            break;
        default: // multiply_i
            r = ux * uy;
            break;
        }
        *p.left = int32_t(r);
        return;
    }
    }
    (stackTop_--)->~AS3Value();
    stackTop_[0] = std::move(result);
}

bool Interpreter::OpCompare(uint8_t op) {
    AS3Value& a = stackTop_[-1];
    AS3Value& b = stackTop_[0];
    bool ok = false, r = false;
    switch (op) {
    case kOp_equals:
        AbstractEquals(ok, r, a, b);
        break;
    case kOp_lessthan:
        LessThan(ok, r, a, b);
        break;
    case kOp_lessequals:
        LessEquals(ok, r, a, b);
        break;
    case kOp_greaterthan:
        LessThan(ok, r, b, a);
        break;
    default:
        LessEquals(ok, r, b, a);
        break;
    }
    if (!ok)
        return true;
    (stackTop_--)->~AS3Value();
    stackTop_[0].SetBool(r);
    return false;
}

int32_t Interpreter::OpCompareBranch(uint8_t op, int32_t offset) {
    AS3Value& a = stackTop_[-1];
    AS3Value& b = stackTop_[0];
    bool ok = false, r = false, negate = false;
    switch (op) {
    case kOp_ifeq:
    case kOp_ifne:
        AbstractEquals(ok, r, a, b);
        negate = op == kOp_ifne;
        break;
    case kOp_iflt:
    case kOp_ifnlt:
        LessThan(ok, r, a, b);
        negate = op == kOp_ifnlt;
        break;
    case kOp_ifle:
    case kOp_ifnle:
        LessEquals(ok, r, a, b);
        negate = op == kOp_ifnle;
        break;
    case kOp_ifgt:
    case kOp_ifngt:
        LessThan(ok, r, b, a);
        negate = op == kOp_ifngt;
        break;
    default: // ifge, ifnge
        LessEquals(ok, r, b, a);
        negate = op == kOp_ifnge;
        break;
    }
    bool take = r != negate;
    (stackTop_--)->~AS3Value();
    (stackTop_--)->~AS3Value();
    // A comparison that raised never branches.
    return ok && take ? offset : 0;
}

void Interpreter::OpUnary(uint8_t op) {
    AS3Value& v = *stackTop_;
    switch (op) {
    case kOp_negate:
    case kOp_increment:
    case kOp_decrement: {
        double x;
        if (!v.ToNumber(x))
            return;
        v.SetNumber(op == kOp_negate ? -x : op == kOp_increment ? x + 1.0 : x - 1.0);
        return;
    }
    case kOp_not:
        v.SetBool(!v.ToBoolean());
        return;
    case kOp_bitnot:
    case kOp_negate_i: {
        int32_t x;
        if (!v.ToInt32(x))
            return;
        v.SetInt(op == kOp_bitnot ? ~x : int32_t(0u - uint32_t(x)));
        return;
    }
    case kOp_convert_o:
        if (v.IsUndefined())
            ThrowTypeError(kErrorUndefinedObject);
        else if (v.IsNull())
            ThrowTypeError(kErrorNullObject);
        return;
    default: { // typeof
        uint32_t name;
        switch (v.GetKind()) {
        case AS3Value::kUndefined:
            name = kBuiltinUndefined;
            break;
        case AS3Value::kBoolean:
            name = kBuiltinBoolean;
            break;
        case AS3Value::kInt:
        case AS3Value::kUInt:
        case AS3Value::kNumber:
            name = kBuiltinNumber;
            break;
        case AS3Value::kString:
            name = v.IsNull() ? kBuiltinObject : kBuiltinString;
            break;
        case AS3Value::kObject: {
            VMInterface* vm = v.GetObjectVM();
            name = vm && vm->GetTraitsTypeCode(v.AsObject()) == kTraitsTypeFunction ? kBuiltinFunction
                                                                                    : kBuiltinObject;
            break;
        }
        case AS3Value::kThunk:
        case AS3Value::kMethodIndex:
        case AS3Value::kVTableIndex:
        case AS3Value::kThunkClosure:
        case AS3Value::kVTableIndexClosure:
            name = kBuiltinFunction;
            break;
        default:
            name = kBuiltinObject;
            break;
        }
        v.SetStringNode(strings_.GetBuiltinEntry(name));
        return;
    }
    }
}

void Interpreter::OpLocal(uint8_t op, AS3Value& reg) {
    switch (op) {
    case kOp_inclocal:
    case kOp_declocal: {
        double x;
        if (reg.ToNumber(x))
            reg.SetNumber(op == kOp_inclocal ? x + 1.0 : x - 1.0);
        return;
    }
    case kOp_inclocal_i:
    case kOp_declocal_i: {
        int32_t x;
        if (reg.ToInt32(x))
            reg.SetInt(int32_t(uint32_t(x) + (op == kOp_inclocal_i ? 1u : ~0u)));
        return;
    }
    default: { // inclocal_u, declocal_u
        uint32_t x;
        if (reg.ToUInt32(x))
            reg.SetUInt(x + (op == kOp_inclocal_u ? 1u : ~0u));
        return;
    }
    }
}

void Interpreter::OpConvert(uint8_t op, uint32_t depth) {
    if (stackTop_ - depth < stackBase_) {
        Log::LogError(nullptr, "Word code converts below its operand stack");
        ThrowVerifyError(kErrorVerify);
        return;
    }
    AS3Value& v = stackTop_[-ptrdiff_t(depth)];
    switch (op) {
    case kOp_convert_s:
        v.ConvertToStringInPlace(strings_);
        return;
    case kOp_coerce_s:
        if (v.IsNullOrUndefined())
            v.SetNull();
        else
            v.ConvertToStringInPlace(strings_);
        return;
    case kOp_convert_i: {
        int32_t x;
        if (v.ToInt32(x))
            v.SetInt(x);
        return;
    }
    case kOp_convert_u:
        v.ConvertToUInt32InPlace();
        return;
    case kOp_convert_d:
        v.ConvertToNumberInPlace();
        return;
    default: // convert_b
        v.SetBool(v.ToBoolean());
        return;
    }
}

void Interpreter::OpPushScope(bool with) {
    AS3Value& v = *stackTop_;
    if (v.IsUndefined()) {
        ThrowTypeError(kErrorUndefinedObject);
        return;
    }
    if (v.IsNull()) {
        ThrowTypeError(kErrorNullObject);
        return;
    }
    ++scopeTop_;
    MoveValueBits(scopeTop_, stackTop_--);
    if (with)
        scopeTop_->SetFlags(scopeTop_->GetFlags() | 0x100u);
}

void Interpreter::OpGetSavedScope(CallFrame& frame, uint32_t index) {
    FixedValueStack* saved = frame.savedScope;
    if (!saved || index >= saved->GetSize()) {
        ThrowReferenceError(kErrorScopeIndex);
        return;
    }
    Push(saved->first[index]);
}

void Interpreter::OpGlobalSlot(uint8_t op, CallFrame& frame, uint32_t) {
    // A script run without a global object (a bare method run) has no slots to reach.
    if (!frame.globalObject) {
        ThrowTypeError(kErrorNullObject);
        return;
    }
    RaiseNotAvailable(op);
}

void Interpreter::OpNotAvailable(uint8_t op, const CodeWord*& ip) {
    ip += OpcodeOperandCount(op);
    RaiseNotAvailable(op);
}

} // namespace AS3
} // namespace Rediduduv
