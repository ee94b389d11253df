// CodeWord code: the instruction set the interpreter runs (64-bit words, opcode in bits 0-7 of the
// opcode word), the read-only opcode information table, and the per-method records that hold a
// method's code and its exception handlers. Read-only data; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {
namespace AS3 {

class AS3Value;
class ClassTraits;
class Interpreter;
class VMAbcFile;
struct MethodCodeTable;

using CodeWord = uint64_t;

enum Opcode : uint8_t {
    kOp_throw = 0x03,
    kOp_getsuper = 0x04,
    kOp_setsuper = 0x05,
    kOp_dxns = 0x06,
    kOp_dxnslate = 0x07,
    kOp_kill = 0x08,
    kOp_inclocalint = 0x0A,
    kOp_declocalint = 0x0B,
    kOp_ifnlt = 0x0C,
    kOp_ifnle = 0x0D,
    kOp_ifngt = 0x0E,
    kOp_ifnge = 0x0F,
    kOp_jump = 0x10,
    kOp_iftrue = 0x11,
    kOp_iffalse = 0x12,
    kOp_ifeq = 0x13,
    kOp_ifne = 0x14,
    kOp_iflt = 0x15,
    kOp_ifle = 0x16,
    kOp_ifgt = 0x17,
    kOp_ifge = 0x18,
    kOp_ifstricteq = 0x19,
    kOp_ifstrictne = 0x1A,
    kOp_lookupswitch = 0x1B,
    kOp_pushwith = 0x1C,
    kOp_popscope = 0x1D,
    kOp_nextname = 0x1E,
    kOp_hasnext = 0x1F,
    kOp_pushnull = 0x20,
    kOp_pushundefined = 0x21,
    kOp_notboolean = 0x22,
    kOp_nextvalue = 0x23,
    kOp_pushbyte = 0x24,
    kOp_pushshort = 0x25,
    kOp_pushtrue = 0x26,
    kOp_pushfalse = 0x27,
    kOp_pushnan = 0x28,
    kOp_pop = 0x29,
    kOp_dup = 0x2A,
    kOp_swap = 0x2B,
    kOp_pushstring = 0x2C,
    kOp_pushint = 0x2D,
    kOp_pushuint = 0x2E,
    kOp_pushdouble = 0x2F,
    kOp_pushscope = 0x30,
    kOp_pushnamespace = 0x31,
    kOp_hasnext2 = 0x32,
    kOp_iftrueboolean = 0x33,
    kOp_iffalseboolean = 0x34,
    kOp_incrementnumber = 0x35,
    kOp_decrementnumber = 0x36,
    kOp_inclocalnumber = 0x37,
    kOp_declocalnumber = 0x38,
    kOp_negateint = 0x3F,
    kOp_newfunction = 0x40,
    kOp_call = 0x41,
    kOp_construct = 0x42,
    kOp_callmethod = 0x43,
    kOp_callsuper = 0x45,
    kOp_callproperty = 0x46,
    kOp_returnvoid = 0x47,
    kOp_returnvalue = 0x48,
    kOp_constructsuper = 0x49,
    kOp_constructprop = 0x4A,
    kOp_callproplex = 0x4C,
    kOp_callsupervoid = 0x4E,
    kOp_callpropvoid = 0x4F,
    kOp_constructobject = 0x50,
    kOp_ifistype = 0x52,
    kOp_applytype = 0x53,
    kOp_negatenumber = 0x54,
    kOp_newobject = 0x55,
    kOp_newarray = 0x56,
    kOp_newactivation = 0x57,
    kOp_newclass = 0x58,
    kOp_getdescendants = 0x59,
    kOp_newcatch = 0x5A,
    kOp_findpropstrict = 0x5D,
    kOp_findproperty = 0x5E,
    kOp_getlex = 0x60,
    kOp_setproperty = 0x61,
    kOp_getlocal = 0x62,
    kOp_setlocal = 0x63,
    kOp_getglobalscope = 0x64,
    kOp_getscopeobject = 0x65,
    kOp_getproperty = 0x66,
    kOp_getsavedscope = 0x67,
    kOp_initproperty = 0x68,
    kOp_dupscalar = 0x69,
    kOp_deleteproperty = 0x6A,
    kOp_popscalar = 0x6B,
    kOp_getslot = 0x6C,
    kOp_setslot = 0x6D,
    kOp_getglobalslot = 0x6E,
    kOp_setglobalslot = 0x6F,
    kOp_convert_s = 0x70,
    kOp_esc_xelem = 0x71,
    kOp_esc_xattr = 0x72,
    kOp_convert_i = 0x73,
    kOp_convert_u = 0x74,
    kOp_convert_d = 0x75,
    kOp_convert_b = 0x76,
    kOp_convert_o = 0x77,
    kOp_checkfilter = 0x78,
    kOp_addint = 0x79,
    kOp_subtractint = 0x7A,
    kOp_multiplyint = 0x7B,
    kOp_addnumber = 0x7C,
    kOp_subtractnumber = 0x7D,
    kOp_multiplynumber = 0x7E,
    kOp_dividenumber = 0x7F,
    kOp_coerce = 0x80,
    kOp_inclocaluint = 0x81,
    kOp_declocaluint = 0x82,
    kOp_coerce_s = 0x85,
    kOp_astype = 0x86,
    kOp_astypelate = 0x87,
    kOp_inclocal_u = 0x88,
    kOp_declocal_u = 0x89,
    kOp_negate = 0x90,
    kOp_increment = 0x91,
    kOp_inclocal = 0x92,
    kOp_decrement = 0x93,
    kOp_declocal = 0x94,
    kOp_typeof = 0x95,
    kOp_not = 0x96,
    kOp_bitnot = 0x97,
    kOp_incrementint = 0x98,
    kOp_decrementint = 0x99,
    kOp_getbyindex = 0x9A,
    kOp_add = 0xA0,
    kOp_subtract = 0xA1,
    kOp_multiply = 0xA2,
    kOp_divide = 0xA3,
    kOp_modulo = 0xA4,
    kOp_lshift = 0xA5,
    kOp_rshift = 0xA6,
    kOp_urshift = 0xA7,
    kOp_bitand = 0xA8,
    kOp_bitor = 0xA9,
    kOp_bitxor = 0xAA,
    kOp_equals = 0xAB,
    kOp_strictequals = 0xAC,
    kOp_lessthan = 0xAD,
    kOp_lessequals = 0xAE,
    kOp_greaterthan = 0xAF,
    kOp_greaterequals = 0xB0,
    kOp_instanceof = 0xB1,
    kOp_istype = 0xB2,
    kOp_istypelate = 0xB3,
    kOp_in = 0xB4,
    kOp_pushobject = 0xB5,
    kOp_getslotindex = 0xB6,
    kOp_setslotindex = 0xB7,
    kOp_initslotindex = 0xB8,
    kOp_callsuperindex = 0xB9,
    kOp_callgetter = 0xBA,
    kOp_callsupergetter = 0xBB,
    kOp_increment_i = 0xC0,
    kOp_decrement_i = 0xC1,
    kOp_inclocal_i = 0xC2,
    kOp_declocal_i = 0xC3,
    kOp_negate_i = 0xC4,
    kOp_add_i = 0xC5,
    kOp_subtract_i = 0xC6,
    kOp_multiply_i = 0xC7,
    // callproperty, callproplex (operand kind kCallLex) and callpropvoid of a name without
    // run-time parts (operands: name, argument count word, site): the site (CallSiteRecord)
    // remembers what the name called on its last two receivers' traits.
    kOp_callpropcache = 0xC8,
    kOp_callpropvoidcache = 0xC9,
    // getproperty and setproperty of a name whose only run-time part is the name (obj[i]) and
    // whose namespaces include the public one (operand: the name): an array's or vector's
    // element is read or written at once when the name is a whole number; anything else takes
    // the name look-up. getelement's operand kind is the element kind of a typed vector read.
    kOp_getelement = 0xCA,
    kOp_setelement = 0xCB,
    // findpropstrict, findproperty (findpropcache) and getlex (getlexcache) of a name without
    // run-time parts (operands: name, the original opcode, site): the site (ScopeSiteRecord)
    // remembers where the last search found the name. A getlexcache whose operand kind is
    // kScopeFusedRead covers the getproperty after it as well (the name of that read in bits
    // 32-63 of the opcode word, the words covered in bits 16-23).
    kOp_findpropcache = 0xCC,
    kOp_getlexcache = 0xCD,
    kOp_callobject = 0xCE,
    kOp_getlocal_0 = 0xD0,
    kOp_getlocal_1 = 0xD1,
    kOp_getlocal_2 = 0xD2,
    kOp_getlocal_3 = 0xD3,
    kOp_setlocal_1 = 0xD5,
    kOp_setlocal_2 = 0xD6,
    kOp_setlocal_3 = 0xD7,
    // Fused forms the tracer writes over int register code of the same length: regs[d] =
    // regs[a] + regs[b] (operands a, b, d), and iflt of two int registers (a, b, offset).
    kOp_addintlocals = 0xD8,
    kOp_ifltintlocals = 0xD9,
    // A direct slot read (getslotindex with a slot kind) of the object a register or scope entry
    // holds, fused with the getlocal or getscopeobject before it: no copy of the receiver. The
    // opcode word is the slot word; operands: the register or scope index, the slot index + 1,
    // then for the two four-word forms an unused word. A read of an object slot may cover the
    // read after it as well (WordFusedRead): a direct scalar slot read of that object (o.a.b,
    // its byte offset in bits 32-63 of the first operand), or an element read with the index in
    // a register (o.v[i], the register in bits 32-63 of the first operand); bits 32-63 of the
    // second operand then hold the words covered.
    kOp_getlocalslot = 0xDA,     // over getlocal_n, getslotindex
    kOp_getlocalslotwide = 0xDB, // over getlocal r, getslotindex
    kOp_getscopeslot = 0xDC,     // over getscopeobject n, getslotindex
    // A parameter's entry coercion to a class, in its register: operands the register and the
    // class traits.
    kOp_coercelocal = 0xDD,
    // obj[i] of two registers (getlocal a, getlocal b, getelement fused): operands a, b and the
    // getelement's name; the opcode word's bits 16-23 hold the length of the sequence it covers,
    // whose words past the four of the form are nops.
    kOp_getelementlocals = 0xDE,
    // A function value read from a register for a call a few pushes later (getlocal r, then the
    // receiver and arguments each pushed by one instruction that neither throws nor allocates,
    // then call): the register holds the function for the whole call, so the stack's copy takes
    // no count until the call needs one. getlocalborrow has the register as its operand (over
    // getlocal r), getlocalborrow_n in the opcode word's bits 32-63 (over getlocal_n); the call
    // becomes callborrowed with call's operand. A receiver pushed by getglobalscope or a register
    // read is borrowed the same way (getglobalscopeborrow, or a getlocalborrow form) when the
    // callborrowed word's operand kind is kCallReceiverBorrowed.
    kOp_getlocalborrow = 0xDF,
    kOp_getlocalborrow_n = 0xE0,
    kOp_callborrowed = 0xE1,
    kOp_getglobalscopeborrow = 0xE2,
    // getproperty, setproperty or initproperty (setpropcache with operand kind 1), and
    // constructprop of a name without run-time parts, with a site (operands: name, then for
    // constructpropcache the argument count word, then the site): PropertySiteRecord,
    // WriteSiteRecord, ConstructSiteRecord.
    kOp_getpropcache = 0xE3,
    kOp_setpropcache = 0xE4,
    kOp_constructpropcache = 0xE5,
    kOp_debug = 0xEF,
    kOp_debugline = 0xF0,
    kOp_debugfile = 0xF1,
};

// One 16-bit word per opcode.
struct OpcodeInfoEntry {
    uint16_t info;
    const char* name; // empty for a number without a name of its own
};

inline constexpr uint16_t kOpInfoOperandMask = 0x000F;
inline constexpr uint16_t kOpInfoNoOpcode = 0x000F;
inline constexpr uint16_t kOpInfoMayThrow = 0x0010;
inline constexpr uint16_t kOpInfoHasEffects = 0x0020;
inline constexpr uint16_t kOpInfoPopsArgs = 0x0400;
inline constexpr uint16_t kOpInfoPopsRuntimeName = 0x0800;

extern const OpcodeInfoEntry OpcodeInfo[256];

inline uint32_t OpcodeOperandCount(uint8_t op) {
    return OpcodeInfo[op].info & kOpInfoOperandMask;
}
inline bool OpcodeExists(uint8_t op) {
    return OpcodeOperandCount(op) != kOpInfoNoOpcode;
}
inline bool OpcodeMayThrow(uint8_t op) {
    return (OpcodeInfo[op].info & kOpInfoMayThrow) != 0;
}
inline bool OpcodeHasEffects(uint8_t op) {
    return (OpcodeInfo[op].info & kOpInfoHasEffects) != 0;
}
inline uint32_t OpcodePops(uint8_t op) {
    return (OpcodeInfo[op].info >> 6) & 3;
}
inline uint32_t OpcodePushes(uint8_t op) {
    return (OpcodeInfo[op].info >> 8) & 3;
}
inline bool OpcodePopsArgs(uint8_t op) {
    return (OpcodeInfo[op].info & kOpInfoPopsArgs) != 0;
}
inline bool OpcodePopsRuntimeName(uint8_t op) {
    return (OpcodeInfo[op].info & kOpInfoPopsRuntimeName) != 0;
}

// Operand-kind tag of a specialised comparison (bits 8-15 of the opcode word).
inline constexpr uint32_t kOperandKindShift = 8;
// callborrowed's operand kind when its receiver was pushed without a count.
inline constexpr uint8_t kCallReceiverBorrowed = 1;
// callpropcache's operand kind when it stands for callproplex: a method of the receiver is
// called as by callproperty, anything else by name (a function value gets no receiver).
inline constexpr uint8_t kCallLex = 1;
inline uint8_t WordOpcode(CodeWord w) {
    return uint8_t(w);
}
inline uint8_t WordOperandKind(CodeWord w) {
    return uint8_t(w >> kOperandKindShift);
}
inline CodeWord MakeOpcodeWord(uint8_t op, uint8_t operandKind = 0) {
    return CodeWord(op) | (CodeWord(operandKind) << kOperandKindShift);
}

// A slot read or write by index on a receiver of a known class may carry the slot's scalar kind
// (int, uint, Number, Boolean) as its operand kind and the slot's byte offset in the object in
// bits 32-63: the loop then loads or stores the payload itself. A read may also carry Object (a
// tagged object word), String (a string entry, null when empty) or kSlotKindValue (a whole value,
// of a slot with no class or of a class without a payload of its own).
inline constexpr uint32_t kSlotOffsetShift = 32;
inline constexpr uint8_t kSlotKindValue = 0x1F;
inline CodeWord MakeSlotWord(uint8_t op, uint8_t kind, int32_t offset) {
    return MakeOpcodeWord(op, kind) | (CodeWord(uint32_t(offset)) << kSlotOffsetShift);
}
inline int32_t WordSlotOffset(CodeWord w) {
    return int32_t(uint32_t(w >> kSlotOffsetShift));
}

// getlexcache's operand kind when it covers the getproperty after it.
inline constexpr uint8_t kScopeFusedRead = 1;
// The words a fused getlexcache or getelementlocals covers (bits 16-23 of its opcode word).
inline uint32_t WordFusedLength(CodeWord w) {
    return uint32_t(uint8_t(w >> 16));
}
// What a fused slot read of an object slot reads next (bits 16-23 of its opcode word): 0 nothing,
// the slot kind of a direct slot read, or kFusedElementRead.
inline constexpr uint8_t kFusedElementRead = 0xFE;
inline uint8_t WordFusedRead(CodeWord w) {
    return uint8_t(w >> 16);
}
// setpropcache's operand kind for an initproperty.
inline constexpr uint8_t kSetPropInit = 1;
// add's operand kind when the tracer found the store its result goes to, past conversions that
// keep a string as it is (the register, or the slot id or index, in bits 32-63): a string held
// only by its operand and by that target may grow in place.
enum AppendTarget : uint8_t {
    kAppendRegister = 1,
    kAppendGlobalSlot = 2, // setglobalslot
    kAppendSlot = 3,       // setslot
    kAppendSlotIndex = 4,  // setslotindex
};

// Length in words of the instruction at code (lookupswitch counts its case list); 1 for a
// number without a form, which the interpreter skips as one word.
size_t InstructionLength(const CodeWord* code);

// Method-body flags that matter on entry.
inline constexpr uint8_t kArgumentFlagArguments = 0x01;
inline constexpr uint8_t kArgumentFlagRest = 0x04;

struct MethodCodeTable;

// The shared table of code without sites of its own (every site operand 0).
uint8_t* EmptySiteTable();

// What of its call's context a body's code reads (MethodBodyRecord::frameReads): a frame writes
// its origin traits, saved scope chain and global object only for a body that reads them.
inline constexpr uint8_t kBodyReadsOrigin = 1; // super calls, gets, sets and construction
inline constexpr uint8_t kBodyReadsScope = 2;  // scope searches, outer scopes, closures made
inline constexpr uint8_t kBodyReadsGlobal = 4; // the global scope and its slots, unfound names
inline constexpr uint8_t kBodyReadsAll = kBodyReadsOrigin | kBodyReadsScope | kBodyReadsGlobal;

struct MethodBodyRecord {
    // The table that holds this record (bodies never move within it).
    MethodCodeTable* table = nullptr;
    uint16_t maxStack = 0;
    uint16_t localCount = 0;
    uint16_t maxScopeDepth = 0;
    uint32_t paramCount = 0;
    uint32_t firstException = 0;
    uint32_t exceptionCount = 0;
    uint8_t argumentFlags = 0;
    uint8_t activeCount = 0;
    uint8_t needsTranslation = 1;
    // The method's declared parameter count and flags, read from the file on the first call
    // (0 not yet, 1 read, 2 unreadable), so calls need not decode the method info again.
    uint8_t signatureState = 0;
    uint8_t signatureFlags = 0;
    // 1 where the translation found no write of register 0: a constructor's frame may then start
    // at the caller's place of the new object, which holds it after the frame's pop.
    uint8_t keepsReceiver = 0;
    // 1 where it found no write of a parameter register and no parameter converted on entry: a
    // frame may then hold arguments its caller keeps alive without counts (kFrameCallersArguments).
    uint8_t keepsArguments = 0;
    // 1 where the method takes more arguments than it declares (the file flags a rest array, an
    // arguments object or extras to drop, whether or not the translation kept the list): a
    // method's call with extras needs no ArgumentError check then.
    uint8_t takesExtras = 0;
    // kBodyReads bits from the translation; code made otherwise may read everything.
    uint8_t frameReads = kBodyReadsAll;
    uint32_t signatureParams = 0;
    CodeWord* wordCode = nullptr;
    uint32_t wordCount = 0; // length of wordCode, for bounds checks of the handler targets
    // The side table of the code's remembering instructions (SiteTable.h), siteBytes long; the
    // shared empty table for code without one.
    uint8_t* sites = EmptySiteTable();
    uint32_t siteBytes = 0;
    // The typed entry: a call whose arguments are known to be of the declared scalar kinds
    // (ArgumentKinds, four bits per argument, under entryMask equal to entryKinds) starts at
    // word typedEntry, after the parameter conversions; 0: every call starts at word 0.
    uint32_t entryKinds = 0;
    uint32_t entryMask = 0;
    uint32_t typedEntry = 0;
    // Set with the code (SetEntryWindow) where a call entry may set the frame up itself (code
    // there): the register count (at least the receiver, the parameters and
    // a rest array's register) and the frame's whole block in values; 0 where the general set-up
    // must run.
    uint32_t entryRegisters = 0;
    uint32_t entryBlock = 0;
    // The registers a return releases, from 0 (set with the code by SetEntryWindow): those past
    // them hold only scalars at every return. The translation's count, else the whole window;
    // the pop after an exception releases the whole window.
    uint32_t returnRegisters = 0;
    // The defaults of the optional parameters, from parameter requiredParams on, set with the
    // code when each is a scalar or a String (kept by the file): a call entry completes a call
    // of at least requiredParams arguments from them itself. Null: the general set-up completes.
    const AS3Value* defaults = nullptr;
    uint32_t requiredParams = 0;
};

// Fills the body's entry window from its counts, once its code and flags are set.
inline void SetEntryWindow(MethodBodyRecord& body) {
    // The arguments object or rest array goes in the register after the parameters.
    const bool list = body.argumentFlags & (kArgumentFlagArguments | kArgumentFlagRest);
    const uint32_t least = body.paramCount + (list ? 2 : 1);
    const uint32_t window = body.localCount > least ? body.localCount : least;
    const bool plain = !body.needsTranslation && body.wordCode;
    body.entryRegisters = plain ? window : 0;
    body.entryBlock = plain ? window + body.maxStack + body.maxScopeDepth : 0;
    uint32_t released = body.returnRegisters && body.returnRegisters < window ? body.returnRegisters : window;
    if (list && released < body.paramCount + 2)
        released = body.paramCount + 2;
    body.returnRegisters = released;
}

// Four bits per argument (the first eight) of what a call site knows of its arguments, kept in
// bits 32-63 of the call's argument-count word; 0 for an argument of unknown kind.
enum ArgumentKind : uint32_t {
    kArgumentUnknown = 0,
    kArgumentInt = 1,
    kArgumentUInt = 2,
    kArgumentNumber = 3,
    kArgumentBoolean = 4,
    kArgumentString = 5,
};
inline constexpr uint32_t kArgumentKindBits = 4;
inline constexpr uint32_t kArgumentKindSlots = 8;

struct ExceptionRecord {
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t target = 0;
    uint64_t catchType = 0;
};

struct CatchTypeRecord {
    uint32_t typeName = 0; // 0 catches every value
    ClassTraits* classTraits = nullptr;
};

// Writes a body's word code on its first call (the tracer's side of a file's table).
class MethodTranslator {
public:
    virtual ~MethodTranslator() = default;
    // Fills the body's record and clears its needsTranslation; false with an error raised on
    // the interpreter.
    virtual bool TranslateMethodBody(Interpreter& interp, MethodCodeTable& table, uint32_t bodyIndex) = 0;
};

// The word code of one ABC file: its method bodies, one exception table for all of them and
// the catch types. The machine's ABC file object owns one; a frame points at it.
struct MethodCodeTable {
    MethodBodyRecord* bodies = nullptr;
    uint32_t bodyCount = 0;
    ExceptionRecord* exceptions = nullptr;
    uint32_t exceptionCount = 0;
    CatchTypeRecord* catchTypes = nullptr;
    uint32_t catchTypeCount = 0;
    // The machine's file object, whose multiname table the name operands index.
    VMAbcFile* abcFile = nullptr;
    // Translates bodies that still need it; null when every body comes translated.
    MethodTranslator* translator = nullptr;
};

} // namespace AS3
} // namespace Rediduduv
