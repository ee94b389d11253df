// Peephole matches over ABC code and the choices that rest on static types.
#include "as3/vm/interp/TranslationRules.h"

#include <limits>

#include "as3/vm/object/StringManager.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/interp/WordCode.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// ABC opcodes without a word-code name of their own.
constexpr uint8_t kAbcSetLocal0 = 0xD4;
// First and last opcodes of two inclusive ranges that RefusedInstructionError tests; the second
// range starts at kAbcSxi1.
constexpr uint8_t kAbcLi8 = 0x35, kAbcSf64 = 0x3E;
constexpr uint8_t kAbcSxi1 = 0x50, kAbcSxi16 = 0x52;
constexpr uint32_t kMethodSetsDxns = 0x40;
constexpr int32_t kErrorVerify = 1001;

// A u30 operand at pos; false past the end or for more than five bytes.
bool ReadU30(const AbcCodeView& view, size_t& pos, uint32_t& out) {
    uint32_t value = 0;
    // Seven bits a byte, lowest group first: 0x85 0x02 gives 5 + (2 << 7) = 261. Shifts run 0, 7,
    // 14, 21, 28, so a fifth byte adds only its low four bits and the rest fall off the 32-bit
    // value.
    for (int shift = 0; shift < 35; shift += 7) {
        if (pos >= view.size)
            return false;
        uint8_t b = view.code[pos++];
        value |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            out = value;
            return true;
        }
    }
    // The fifth byte still had its continuation bit set. out is untouched but pos has moved, so
    // callers read through a copy of their position.
    return false;
}

// The register of a getlocal form at pos (pos moves past it).
bool ReadGetLocal(const AbcCodeView& view, size_t& pos, uint32_t& reg) {
    if (pos >= view.size)
        return false;
    uint8_t op = view.code[pos++];
    if (op >= kOp_getlocal_0 && op <= kOp_getlocal_3) {
        reg = op - kOp_getlocal_0;
        return true;
    }
    return op == kOp_getlocal && ReadU30(view, pos, reg);
}

// Mirror of ReadGetLocal. The four short forms are consecutive opcodes, so 0xD6 - 0xD4 gives
// register 2; the long form carries the register as a u30.
bool ReadSetLocal(const AbcCodeView& view, size_t& pos, uint32_t& reg) {
    if (pos >= view.size)
        return false;
    uint8_t op = view.code[pos++];
    if (op >= kAbcSetLocal0 && op <= kOp_setlocal_3) {
        reg = op - kAbcSetLocal0;
        return true;
    }
    return op == kOp_setlocal && ReadU30(view, pos, reg);
}

// A constant pool may hold one name at two indices, so differing indices are compared field by
// field. Namespaces and strings are still compared by index: equal ones stored twice count as
// different, which only loses a fold.
bool SameMultiname(const AbcConstPool& pool, uint32_t a, uint32_t b) {
    if (a == b)
        return true;
    size_t n = pool.multinames.GetSize();
    if (a >= n || b >= n)
        return false;
    const AbcMultiname& x = pool.multinames[a];
    const AbcMultiname& y = pool.multinames[b];
    return x.kind == y.kind && x.namespaceIndex == y.namespaceIndex && x.nameIndex == y.nameIndex &&
           x.typeParameter == y.typeParameter;
}

} // namespace

size_t MatchFindAndGet(const AbcCodeView& view, size_t pos, const AbcConstPool& pool) {
    size_t p = pos;
    uint32_t findName, getName;
    if (p >= view.size || view.code[p++] != kOp_findpropstrict || !ReadU30(view, p, findName))
        return 0;
    // Kept because p moves on past the getproperty, while the block start test below needs the
    // offset where it begins.
    size_t second = p;
    if (p >= view.size || view.code[p++] != kOp_getproperty || !ReadU30(view, p, getName))
        return 0;
    // A branch that lands on the getproperty brings a holder of its own.
    if (view.IsBlockStart(second) || !SameMultiname(pool, findName, getName))
        return 0;
    return p - pos;
}

// Walks a copy of pos and writes out only once the whole sequence has matched. Each instruction
// after the getlocal must not be a block start: a branch landing there would run only the rest of
// the sequence, which one fused update cannot do. The getlocal itself may be one, since the whole
// sequence then runs.
bool MatchRegisterIncrement(const AbcCodeView& view, size_t pos, RegisterUpdate& out) {
    size_t p = pos;
    uint32_t reg, target;
    if (!ReadGetLocal(view, p, reg) || p >= view.size || view.IsBlockStart(p))
        return false;
    uint8_t op = view.code[p++];
    int32_t delta;
    bool intForm = false;
    switch (op) {
    case kOp_increment_i:
        intForm = true;
        [[fallthrough]];
    case kOp_increment:
        delta = 1;
        break;
    case kOp_decrement_i:
        intForm = true;
        [[fallthrough]];
    case kOp_decrement:
        delta = -1;
        break;
    default:
        return false;
    }
    // The kind when no conversion follows; a convert opcode below replaces it, so increment then
    // convert_u gives kUInt.
    AS3Value::Kind type = intForm ? AS3Value::kInt : AS3Value::kNumber;
    if (p >= view.size || view.IsBlockStart(p))
        return false;
    switch (view.code[p]) {
    case kOp_convert_i:
        type = AS3Value::kInt;
        ++p;
        break;
    case kOp_convert_u:
        type = AS3Value::kUInt;
        ++p;
        break;
    case kOp_convert_d:
        type = AS3Value::kNumber;
        ++p;
        break;
    default:
        break;
    }
    // After a conversion p stands at a new instruction, so the block start test is repeated. A
    // store to another register is no update: getlocal_1, increment, setlocal_2 leaves register 1
    // as it was.
    if (p >= view.size || view.IsBlockStart(p) || !ReadSetLocal(view, p, target) || target != reg)
        return false;
    out.reg = reg;
    out.delta = delta;
    out.type = type;
    out.length = p - pos;
    return true;
}

bool MatchGlobalSlotPair(const AbcCodeView& view, size_t pos, GlobalSlotPair& out) {
    size_t p = pos;
    if (p >= view.size || view.code[p++] != kOp_getglobalscope || p >= view.size || view.IsBlockStart(p))
        return false;
    uint8_t op = view.code[p++];
    // setslot wants the object below the value, but getglobalscope pushes it on top of a value
    // already there; the swap puts them in order. A setslot without the swap is therefore not
    // matched.
    if (op == kOp_swap) {
        if (p >= view.size || view.IsBlockStart(p))
            return false;
        op = view.code[p++];
        if (op != kOp_setslot)
            return false;
    } else if (op != kOp_getslot) {
        return false;
    }
    // The slot id is handed on as read; its range is not checked here.
    uint32_t slot;
    if (!ReadU30(view, p, slot))
        return false;
    out.opcode = op == kOp_getslot ? kOp_getglobalslot : kOp_setglobalslot;
    out.slot = slot;
    out.length = p - pos;
    return true;
}

// Wrapping early is harmless when convert_i follows: 2147483647 + 1 is 2147483648 as a Number,
// which convert_i turns into -2147483648, the value the int form gives directly. Without that
// conversion the Number result would be lost.
uint8_t SelectIntArithmetic(uint8_t abcOpcode, bool operandsInt, uint8_t nextOpcode) {
    bool intNow = nextOpcode == kOp_convert_i;
    switch (abcOpcode) {
    case kOp_subtract:
        return operandsInt && intNow ? kOp_subtractint : kOp_subtract;
    case kOp_subtract_i:
        return operandsInt ? kOp_subtractint : kOp_subtract_i;
    case kOp_increment:
        return operandsInt && intNow ? kOp_incrementint : kOp_increment;
    case kOp_increment_i:
        return operandsInt ? kOp_incrementint : kOp_increment_i;
    case kOp_decrement:
        return operandsInt && intNow ? kOp_decrementint : kOp_decrement;
    case kOp_decrement_i:
        return operandsInt ? kOp_decrementint : kOp_decrement_i;
    // The register forms of _i write an int back themselves, so the next opcode has no say.
    case kOp_inclocal_i:
        return operandsInt ? kOp_inclocalint : kOp_inclocal_i;
    case kOp_declocal_i:
        return operandsInt ? kOp_declocalint : kOp_declocal_i;
    default:
        // inclocal and declocal give a Number: they keep their generic forms on int registers.
        return abcOpcode;
    }
}

int32_t RefusedInstructionError(uint8_t abcOpcode, bool xmlSupport, uint32_t methodFlags) {
    if ((abcOpcode >= kAbcLi8 && abcOpcode <= kAbcSf64) || (abcOpcode >= kAbcSxi1 && abcOpcode <= kAbcSxi16))
        return kErrorVerify;
    // Both conditions must hold for these two to run: XML support and the method's own flag.
    if ((abcOpcode == kOp_dxns || abcOpcode == kOp_dxnslate) &&
        (!xmlSupport || !(methodFlags & kMethodSetsDxns)))
        return kErrorVerify;
    return 0;
}

namespace {

void EmptyValueOf(ParameterDesc::Type type, StringManager* strings, AS3Value& out) {
    switch (type) {
    case ParameterDesc::kBoolean:
        out.SetBool(false);
        return;
    case ParameterDesc::kInt:
        out.SetInt(0);
        return;
    case ParameterDesc::kUInt:
        out.SetUInt(0);
        return;
    case ParameterDesc::kNumber:
        out.SetNumber(std::numeric_limits<double>::quiet_NaN());
        return;
    case ParameterDesc::kString:
        if (strings)
            out.SetString(strings->GetEmptyString());
        else
            out.SetNull();
        return;
    case ParameterDesc::kOther:
        out.SetNull();
        return;
    // kUntyped ends here.
    default:
        out.SetUndefined();
        return;
    }
}

} // namespace

// out[0] belongs to parameter number given, not to parameter 0: with four parameters and two
// given, out[0] and out[1] are parameters 2 and 3 and the result is 2. With given at or above
// paramCount nothing is written and 0 returned; surplus arguments are not judged here. After -1,
// out may already hold some values, which the caller must ignore.
int32_t CompleteScriptArguments(const ParameterDesc* params, uint32_t paramCount, uint32_t given,
                                AS3Value* out) {
    int32_t written = 0;
    for (uint32_t i = given; i < paramCount; ++i) {
        const ParameterDesc& p = params[i];
        if (p.optional)
            out[written++] = p.defaultValue;
        else if (p.type != ParameterDesc::kUntyped)
            return -1;
        else
            out[written++].SetUndefined();
    }
    return written;
}

int32_t CompleteNativeArguments(const NativeMethodDesc& method, const ParameterDesc::Type* types,
                                const AS3Value* defaults, uint32_t defaultCount, uint32_t given,
                                StringManager& strings, AS3Value* out) {
    constexpr uint32_t kNoArgumentCheck = 1u << 21;
    if (method.packed & kNoArgumentCheck)
        return 0;
    uint32_t max = method.GetMaxArgs();
    // A call outside the declared counts goes as given, as a call by name does: the native
    // entry sees the count it was given.
    if (given < method.GetMinArgs() || max == NativeMethodDesc::kAnyArgCount || given >= max)
        return 0;
    // Index of the first parameter with a default. With max 5, two defaults and one argument given
    // it is 3: parameters 1 and 2 get empty values, 3 and 4 get defaults[0] and defaults[1]. The
    // comparison keeps the unsigned subtraction from wrapping when there are as many defaults as
    // parameters or more.
    uint32_t firstDefault = defaultCount < max ? max - defaultCount : 0;
    int32_t written = 0;
    for (uint32_t i = given; i < max; ++i, ++written) {
        // Both tables may be null: without defaults the empty value stands in, and without types
        // that value is undefined.
        if (i >= firstDefault && defaults)
            out[written] = defaults[i - firstDefault];
        else
            EmptyValueOf(types ? types[i] : ParameterDesc::kUntyped, &strings, out[written]);
    }
    return written;
}

uint32_t ArgumentKindOfConversion(uint32_t opcode) {
    switch (opcode) {
    case kOp_convert_i:
        return kArgumentInt;
    case kOp_convert_u:
        return kArgumentUInt;
    case kOp_convert_d:
        return kArgumentNumber;
    case kOp_convert_b:
        return kArgumentBoolean;
    // The two differ on null, but each leaves a value that is already a String as it is, so they
    // share a kind.
    case kOp_coerce_s:
    case kOp_convert_s:
        return kArgumentString;
    default:
        return kArgumentUnknown;
    }
}

} // namespace AS3
} // namespace Rediduduv
