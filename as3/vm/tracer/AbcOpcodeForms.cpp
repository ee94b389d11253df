// The ABC operand forms, built once from lists of opcode numbers.
#include "as3/vm/tracer/AbcOpcodeForms.h"

#include <array>

#include "as3/vm/interp/WordCode.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Every number starts as refused and the lists below then open the accepted ones, so an opcode
// missing from them stays refused. A number must stand in one list only, since a later assignment
// would replace an earlier one.
constexpr std::array<AbcOperandForm, 256> BuildForms() {
    std::array<AbcOperandForm, 256> f{};
    for (auto& e : f)
        e = AbcOperandForm::kRefused;
    constexpr uint8_t kNone[] = {0x02, 0x03, 0x07, 0x09, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x23, 0x26, 0x27,
                                 0x28, 0x29, 0x2A, 0x2B, 0x30, 0x47, 0x48, 0x57, 0x64, 0x70, 0x71, 0x72, 0x73,
                                 0x74, 0x75, 0x76, 0x77, 0x78, 0x82, 0x85, 0x87, 0x90, 0x91, 0x93, 0x95, 0x96,
                                 0x97, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB,
                                 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB3, 0xB4, 0xC0, 0xC1, 0xC4, 0xC5, 0xC6,
                                 0xC7, 0xD0, 0xD1, 0xD2, 0xD3, 0xD5, 0xD6, 0xD7};
    constexpr uint8_t kU30[] = {0x04, 0x05, 0x06, 0x08, 0x25, 0x2C, 0x2D, 0x2E, 0x2F, 0x31, 0x40,
                                0x41, 0x42, 0x49, 0x53, 0x55, 0x56, 0x58, 0x59, 0x5A, 0x5D, 0x5E,
                                0x60, 0x61, 0x62, 0x63, 0x66, 0x68, 0x6A, 0x6C, 0x6D, 0x6E, 0x6F,
                                0x80, 0x86, 0x92, 0x94, 0xB2, 0xC2, 0xC3, 0xF0, 0xF1, 0xF2};
    constexpr uint8_t kU30U30[] = {0x32, 0x45, 0x46, 0x4A, 0x4C, 0x4E, 0x4F};
    for (uint8_t op : kNone)
        f[op] = AbcOperandForm::kNone;
    for (uint8_t op : kU30)
        f[op] = AbcOperandForm::kU30;
    for (uint8_t op : kU30U30)
        f[op] = AbcOperandForm::kU30U30;
    f[0x24] = AbcOperandForm::kByte;
    f[0x65] = AbcOperandForm::kByte;
    // A branch takes four bytes, the opcode and the offset. One at position 10 with offset 5 goes
    // to 10 + 4 + 5 = 19.
    for (int op = 0x0C; op <= 0x1A; ++op)
        f[op] = AbcOperandForm::kBranch;
    // The length depends on the count operand: with a count of 2 it is 1 + 3 + 1 + 3 * 3 = 14
    // bytes.
    f[0x1B] = AbcOperandForm::kSwitch;
    f[0xEF] = AbcOperandForm::kDebug;
    return f;
}

// Computed at compile time, so there is no start-up order to respect. With 256 entries, any
// uint8_t is a valid index.
constexpr std::array<AbcOperandForm, 256> kForms = BuildForms();

} // namespace

AbcOperandForm GetAbcOperandForm(uint8_t op) {
    return kForms[op];
}

// A subset of the u30 and two-u30 forms. Others of those forms carry something else, such as a
// register for 0x08 or two registers for 0x32, and must not be looked up in the multiname pool. An
// opcode added here needs one of these forms in the table too.
bool AbcHasMultinameOperand(uint8_t op) {
    switch (op) {
    case 0x04: // getsuper
    case 0x05: // setsuper
    case 0x45: // callsuper
    case 0x46: // callproperty
    case 0x4A: // constructprop
    case 0x4C: // callproplex
    case 0x4E: // callsupervoid
    case 0x4F: // callpropvoid
    case 0x59: // getdescendants
    case 0x5D: // findpropstrict
    case 0x5E: // findproperty
    case 0x60: // getlex
    case 0x61: // setproperty
    case 0x66: // getproperty
    case 0x68: // initproperty
    case 0x6A: // deleteproperty
    case 0x80: // coerce
    case 0x86: // astype
    case 0xB2: // istype
        return true;
    default:
        return false;
    }
}

// Property and name look-ups such as getlex stay out, although they push one value too, because
// they can run a getter or throw.
bool IsPlainPushOpcode(uint8_t op) {
    switch (op) {
    case kOp_pushnull:
    case kOp_pushundefined:
    case kOp_pushbyte:
    case kOp_pushshort:
    case kOp_pushtrue:
    case kOp_pushfalse:
    case kOp_pushnan:
    case kOp_pushstring:
    case kOp_pushint:
    case kOp_pushuint:
    case kOp_pushdouble:
    case kOp_pushnamespace:
    case kOp_getglobalscope:
    case kOp_getscopeobject:
    case kOp_getlocal:
    case kOp_getlocal_0:
    case kOp_getlocal_1:
    case kOp_getlocal_2:
    case kOp_getlocal_3:
        return true;
    default:
        return false;
    }
}

} // namespace AS3
} // namespace Rediduduv
