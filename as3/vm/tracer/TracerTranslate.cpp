// The translation of each ABC instruction: what it checks, how it moves the simulated stack,
// registers and scope stack, and which word code it writes. Specialised translations of further
// instructions belong in Translate's switch, before its generic default.
#include <cmath>
#include <limits>

#include "as3/vm/value/AS3Value.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/Traits.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/interp/TranslationRules.h"
#include "as3/vm/tracer/AbcOpcodeForms.h"
#include "as3/vm/tracer/Tracer.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Tells whether a value of type t can be returned without the conversion conv. A kind of kAny
// matches none of the listed conversions, so it is still converted; an opcode outside the list
// counts as matched and writes nothing.
bool MatchesConversion(const TraceType& t, uint32_t conv) {
    switch (conv) {
    case kOp_convert_i:
        return t.kind == TraceKind::kInt;
    case kOp_convert_u:
        return t.kind == TraceKind::kUInt;
    case kOp_convert_d:
        return t.kind == TraceKind::kNumber;
    case kOp_convert_b:
        return t.kind == TraceKind::kBoolean;
    case kOp_coerce_s:
        return t.kind == TraceKind::kString;
    default:
        return true;
    }
}

// Constants whose truth is known without the string pool.
bool FoldableTruth(const TraceType& t) {
    // The range test leans on the order of the TraceKind enumerators: each kind between kUndefined
    // and kNumber has to be handled by ConstantTruthOf, whose default answers false.
    return t.constant && t.kind >= TraceKind::kUndefined && t.kind <= TraceKind::kNumber;
}

// Call only with a type that passed FoldableTruth; a kind without a case here is reported as
// false, not rejected.
bool ConstantTruthOf(const TraceType& t) {
    switch (t.kind) {
    case TraceKind::kBoolean:
        return t.bits != 0;
    case TraceKind::kInt:
        return t.AsInt() != 0;
    case TraceKind::kUInt:
        return t.AsUInt() != 0;
    case TraceKind::kNumber: {
        double d = t.AsNumber();
        // NaN differs from itself, so d == d is false for it; NaN, 0 and -0 all count as false.
        return d == d && d != 0.0;
    }
    default: // undefined, null
        return false;
    }
}

// Reads a constant int, uint or Number as a double, which holds every 32-bit value exactly. For a
// Boolean, null, undefined or a non-constant it returns false and leaves out untouched, so callers
// must test the result before using it.
bool NumericValue(const TraceType& t, double& out) {
    if (!t.constant)
        return false;
    if (t.kind == TraceKind::kInt)
        out = t.AsInt();
    else if (t.kind == TraceKind::kUInt)
        out = t.AsUInt();
    else if (t.kind == TraceKind::kNumber)
        out = t.AsNumber();
    else
        return false;
    return true;
}

// Decides a branch between two known numbers: true means the jump is taken. Both operands are
// numbers by now, so the loose and strict equality branches can share their cases.
bool TakenComparison(uint8_t op, double a, double b) {
    switch (op) {
    case kOp_iflt:
        return a < b;
    case kOp_ifle:
        return a <= b;
    case kOp_ifgt:
        return a > b;
    case kOp_ifge:
        return a >= b;
    // The negated forms are not the opposite comparisons once NaN is involved: with a = NaN and b
    // = 1, ifnlt is taken because a < b is false, while ifge is not taken.
    case kOp_ifnlt:
        return !(a < b);
    case kOp_ifnle:
        return !(a <= b);
    case kOp_ifngt:
        return !(a > b);
    case kOp_ifnge:
        return !(a >= b);
    case kOp_ifeq:
    case kOp_ifstricteq:
        return a == b;
    default: // ifne, ifstrictne
        return a != b;
    }
}

} // namespace

// Returns false on failure. Sets ended when the instruction closes its block, and insnSkip_ to 1
// when the following instruction was absorbed into this one, so the caller must not translate that
// one again.
bool Tracer::Translate(const Insn& insn, uint32_t index, bool emit, bool& ended) {
    (void)emit;
    // Looking ahead stops at the end of the block, so two instructions are fused only when both
    // lie in the same block.
    const Insn* next = index + 1 < blockEnd_ ? &insns_[index + 1] : nullptr;
    const uint8_t op = insn.op;
    const AbcConstPool& pool = abc_.constPool;
    switch (op) {
    // Nothing to run.
    case kOp_debugline:
        Note(lines_, insn.a);
        return true;
    case 0x02: // nop
    case 0x09: // label
    case kOp_debug:
    case kOp_debugfile:
    case 0xF2: // bkptline
        return true;

    // Pushes wait as constants until something needs them on the real stack.
    case kOp_pushnull:
        return PushLazy(TraceType::Constant(TraceKind::kNull, 0), op, 0);
    case kOp_pushundefined:
        return PushLazy(TraceType::Constant(TraceKind::kUndefined, 0), op, 0);
    case kOp_pushtrue:
        return PushLazy(TraceType::Bool(true), op, 0);
    case kOp_pushfalse:
        return PushLazy(TraceType::Bool(false), op, 0);
    // NaN becomes an ordinary double constant, so the folds and the conversions treat it like any
    // other Number.
    case kOp_pushnan: {
        TraceType t = TraceType::Number(std::numeric_limits<double>::quiet_NaN());
        return PushLazy(t, kOp_pushdouble, t.bits);
    }
    case kOp_pushbyte:
        // The type holds the sign-extended value while the operand keeps the raw byte: 0xFF is
        // tracked as -1 and written as 255.
        return PushLazy(TraceType::Int(int8_t(uint8_t(insn.a))), op, uint8_t(insn.a));
    case kOp_pushshort:
        // Unlike pushbyte, no sign extension happens here: insn.a must already hold the full
        // 32-bit value, which then goes out as a pushint.
        return PushLazy(TraceType::Int(int32_t(insn.a)), kOp_pushint, insn.a);
    case kOp_pushint: {
        int32_t v = pool.ints[insn.a];
        return PushLazy(TraceType::Int(v), op, uint32_t(v));
    }
    case kOp_pushuint: {
        uint32_t v = pool.uints[insn.a];
        return PushLazy(TraceType::UInt(v), op, v);
    }
    case kOp_pushdouble: {
        TraceType t = TraceType::Number(pool.GetDouble(insn.a));
        return PushLazy(t, op, t.bits);
    }
    case kOp_pushstring: {
        if (!vmFile_)
            return Fail("string constant without a machine file");
        // The file keeps its interned strings, so the word code may point at the entry.
        RIr::ASStringEntry* entry = vmFile_->GetInternedString(insn.a).GetEntry();
        return PushLazy(TraceType::Constant(TraceKind::kString, uintptr_t(entry)), op, uintptr_t(entry));
    }
    case kOp_pushnamespace: {
        if (!vmFile_)
            return Fail("namespace constant without a machine file");
        Namespace* ns = vmFile_->GetNamespace(insn.a);
        return PushLazy(TraceType::Constant(TraceKind::kNamespace, uintptr_t(ns)), op, uintptr_t(ns));
    }

    // Stack.
    case kOp_pop: {
        if (stack_.IsEmpty())
            return Fail("operand stack underflow");
        // A waiting constant was never written to the real stack, so dropping its simulated entry
        // is the whole pop.
        if (!Top().lazy)
            Op(Top().type.IsScalar() ? kOp_popscalar : kOp_pop);
        return Pop(1);
    }
    case kOp_dup: {
        if (stack_.IsEmpty())
            return Fail("operand stack underflow");
        Entry top = Top();
        // Copying the waiting entry is enough; each copy writes its own push if it is ever
        // flushed.
        if (top.lazy)
            return PushLazy(top.type, top.op, top.operand);
        Op(top.type.IsScalar() ? kOp_dupscalar : kOp_dup);
        return Push(top.type);
    }
    case kOp_swap: {
        if (stack_.GetSize() < 2)
            return Fail("operand stack underflow");
        // Two waiting constants need no code, since exchanging their entries changes the order in
        // which they will be written. If either value is already on the real stack, both must be
        // there before the run-time swap.
        if (!(Top(0).lazy && Top(1).lazy)) {
            Flush();
            Op(kOp_swap);
        }
        Entry t = Top(0);
        Top(0) = Top(1);
        Top(1) = t;
        return true;
    }

    // Registers (their numbers were checked when the code was decoded).
    case kOp_getlocal:
    case kOp_getlocal_0:
    case kOp_getlocal_1:
    case kOp_getlocal_2:
    case kOp_getlocal_3: {
        // The short opcodes are consecutive, so the register is the distance from getlocal_0:
        // getlocal_2 gives 2.
        uint32_t reg = op == kOp_getlocal ? insn.a : uint32_t(op - kOp_getlocal_0);
        bool done = false;
        // A false return is a failure, while done reports that the instruction has been dealt with
        // and nothing more is to be written for it.
        if (fastPaths_ && !TranslateRegisterUpdate(insn, index, done))
            return false;
        if (done)
            return true;
        // Constants still waiting belong below the value about to be pushed, so they have to reach
        // the real stack first or the order would be reversed.
        Flush();
        // The simulated push still takes place, so the scope push finds its operand. The two
        // omissions must go together: leaving out only one would put the real stack off by one
        // value.
        if (index == unreadThisInsn_ && emitting_)
            return Push(regs_[reg]); // taken by the scope push that is not written either
        if (reg < 4) {
            Op(uint8_t(kOp_getlocal_0 + reg));
        } else {
            Op(kOp_getlocal);
            Word(reg);
        }
        return Push(regs_[reg]);
    }
    case kOp_setlocal:
    case kOp_setlocal_1:
    case kOp_setlocal_2:
    case kOp_setlocal_3: {
        uint32_t reg = op == kOp_setlocal ? insn.a : uint32_t(op - kOp_setlocal_1 + 1);
        if (stack_.IsEmpty())
            return Fail("operand stack underflow");
        Flush();
        // There is no short form for storing to register 0, so it takes the long form with its
        // number in a word.
        if (reg >= 1 && reg < 4) {
            Op(uint8_t(kOp_setlocal_1 + reg - 1));
        } else {
            Op(kOp_setlocal);
            Word(reg);
        }
        // The register takes over what is known of the value. The with mark belongs to scope
        // entries only and must not travel on through a register.
        regs_[reg] = Top().type;
        regs_[reg].with = false;
        return Pop(1);
    }
    case kOp_kill:
        // No flush is needed: kill touches only a register, and the waiting constants do not
        // depend on registers.
        Op(kOp_kill);
        Word(insn.a);
        regs_[insn.a] = TraceType::Constant(TraceKind::kUndefined, 0);
        return true;
    case kOp_inclocal:
    case kOp_declocal: {
        // The result is a Number whatever the register held. An int register therefore takes the
        // general form the first time, and a second inclocal right after it can use the Number
        // form.
        bool number = regs_[insn.a].kind == TraceKind::kNumber;
        Op(number ? uint8_t(op == kOp_inclocal ? kOp_inclocalnumber : kOp_declocalnumber) : op);
        Word(insn.a);
        regs_[insn.a] = TraceType::Of(TraceKind::kNumber);
        return true;
    }
    case kOp_inclocal_i:
    case kOp_declocal_i: {
        // The next opcode is passed as 0 because these forms give an int by themselves and need no
        // following convert_i to justify wrapping.
        Op(SelectIntArithmetic(op, regs_[insn.a].kind == TraceKind::kInt, 0));
        Word(insn.a);
        regs_[insn.a] = TraceType::Of(TraceKind::kInt);
        return true;
    }
    case kOp_hasnext2:
        Flush();
        Op(op);
        Word(insn.a);
        Word(insn.b);
        // The instruction writes both registers, so whatever was known about them is dropped. The
        // pushed result is tracked as kAny too, so a branch on it uses the general form rather
        // than the Boolean one.
        regs_[insn.a] = TraceType::Of(TraceKind::kAny);
        regs_[insn.b] = TraceType::Of(TraceKind::kAny);
        return Push(TraceType::Of(TraceKind::kAny));

    // Scopes.
    case kOp_pushscope:
    case kOp_pushwith: {
        if (stack_.IsEmpty())
            return Fail("operand stack underflow");
        Flush();
        TraceType t = Top().type;
        // The mark is set on the scope entry's copy of the type, which tells a with scope from a
        // plain one.
        t.with = op == kOp_pushwith;
        if (!scope_.PushBack(t))
            outOfMemory_ = true;
        // The simulated scope stack has taken the entry already, so later index and depth checks
        // still count as the ABC does; only the word code and maxScope_ leave it out.
        if (index == unreadScopeInsn_)
            return Pop(1); // nothing reads it: no entry, no room for it
        Op(op);
        // Keeps the highest depth reached by scopes that are really written, and only in the pass
        // that emits.
        if (emitting_ && scope_.GetSize() > maxScope_)
            maxScope_ = uint32_t(scope_.GetSize());
        return Pop(1);
    }
    case kOp_popscope:
        if (scope_.IsEmpty())
            return Fail("popscope on an empty scope stack");
        // Only the scope stack changes, so constants waiting on the operand stack can go on
        // waiting.
        Op(op);
        scope_.PopBack();
        return true;
    case kOp_getscopeobject: {
        if (insn.a >= scope_.GetSize())
            return Fail("scope index outside the scope stack");
        Flush();
        Op(op);
        Word(insn.a);
        TraceType t = scope_[insn.a];
        // Once on the operand stack the object is an ordinary value, so the mark of the scope it
        // came from is removed.
        t.with = false;
        return Push(t);
    }
    case kOp_getglobalscope: {
        bool done = false;
        if (fastPaths_ && !TranslateFoldedPair(insn, index, done))
            return false;
        if (done)
            return true;
        Flush();
        Op(op);
        return Push(TraceType::Of(TraceKind::kObject));
    }

    // Names bound at translation time; each falls back to its generic form.
    case kOp_findpropstrict:
    case kOp_findproperty: {
        // done has no initial value here, so TranslateScopeLookup has to set it whenever it
        // returns true. The lookup is tried first, then for findpropstrict the folded pair, and
        // the run-time search comes last.
        bool done;
        if (!TranslateScopeLookup(insn, done))
            return false;
        // Marked as soon as the name fails to bind, before the folded pair is tried, so the mark
        // can be set even where the pair then takes over.
        if (!done)
            scopeSearchReadsEntry_ = true;
        if (!done && op == kOp_findpropstrict && fastPaths_ && !TranslateFoldedPair(insn, index, done))
            return false;
        return done || TranslateScopeSearch(insn);
    }
    case kOp_getlex:
        scopeSearchReadsEntry_ = true;
        return TranslateScopeSearch(insn);
    case kOp_getproperty:
    case kOp_setproperty:
    case kOp_initproperty:
    case kOp_callproperty:
    case kOp_callpropvoid: {
        // The forms are tried in a fixed order and the first to set done wins: bound property,
        // then cached call for the two calls, element access for get and set, and the site form
        // for get, set and init. An attempt that leaves done false must not have written code or
        // moved the stack, because the generic form then starts afresh.
        bool done;
        if (!TranslateBoundProperty(insn, done))
            return false;
        if (!done && (op == kOp_callproperty || op == kOp_callpropvoid) && !TranslateCachedCall(insn, done))
            return false;
        if (!done && (op == kOp_getproperty || op == kOp_setproperty) && !TranslateElementAccess(insn, done))
            return false;
        if (!done && op != kOp_callproperty && op != kOp_callpropvoid && !TranslateSiteForm(insn, done))
            return false;
        return done || TranslateGeneric(insn);
    }
    case kOp_callproplex: {
        bool done;
        if (!TranslateCachedCall(insn, done))
            return false;
        return done || TranslateGeneric(insn);
    }
    case kOp_coerce:
    case kOp_astype:
    case kOp_istype:
        return TranslateTypeOp(insn);

    // Control.
    case kOp_jump:
        ended = true;
        // Constants do not wait across the end of a block; the successor expects its operands on
        // the real stack.
        Flush();
        FallOrJump(insn.target);
        // FallOrJump reports trouble through errorId_, not through a result, so success is read
        // from there.
        return errorId_ == 0;
    case kOp_ifnlt:
    case kOp_ifnle:
    case kOp_ifngt:
    case kOp_ifnge:
    case kOp_iftrue:
    case kOp_iffalse:
    case kOp_ifeq:
    case kOp_ifne:
    case kOp_iflt:
    case kOp_ifle:
    case kOp_ifgt:
    case kOp_ifge:
    case kOp_ifstricteq:
    case kOp_ifstrictne:
        ended = true;
        return ConditionalBranch(insn);
    case kOp_lookupswitch:
        ended = true;
        return Switch(insn);
    case kOp_throw:
        ended = true;
        if (stack_.IsEmpty())
            return Fail("operand stack underflow");
        Flush();
        Op(op);
        return Pop(1);
    case kOp_returnvoid: {
        NoteReturnRegisters();
        // A method with a declared result type answers undefined coerced to it (0 for int,
        // null for String or a class), as if it returned undefined.
        ClassTraits* cls = nullptr;
        // BuiltinTypeOf gives the opcode of the conversion for a builtin result type, or 0. Only
        // for 0 is a class looked up, and Object and void are then treated as having no type to
        // coerce to.
        if (!BuiltinTypeOf(returnType_)) {
            VM& vm = *vmFile_->GetVM();
            cls = LookUpClass(returnType_);
            if (cls == vm.GetBuiltinClassTraits(VM::kClassObject) ||
                cls == vm.GetBuiltinClassTraits(VM::kClassVoid))
                cls = nullptr;
        }
        // With nothing to coerce to, the plain returnvoid is enough.
        if (!BuiltinTypeOf(returnType_) && !cls) {
            ended = true;
            Op(op);
            return true;
        }
        // Otherwise undefined is pushed and the returnvalue path finishes the job. For an int
        // method this writes pushundefined, convert_i and returnvalue.
        if (!PushLazy(TraceType::Constant(TraceKind::kUndefined, 0), kOp_pushundefined, 0))
            return false;
        [[fallthrough]];
    }
    case kOp_returnvalue: {
        // When control falls in from returnvoid the registers have been noted already, so this
        // must not run a second time.
        if (op == kOp_returnvalue)
            NoteReturnRegisters();
        ended = true;
        if (stack_.IsEmpty())
            return Fail("operand stack underflow");
        Flush();
        // Frames without a result pointer store nothing, so one form serves every caller.
        uint32_t conv = BuiltinTypeOf(returnType_);
        if (conv && !MatchesConversion(Top().type, conv)) {
            Op(uint8_t(conv));
            Word(0);
        } else if (ClassTraits* cls = conv ? nullptr : LookUpClass(returnType_)) {
            // A method typed with a class coerces what it returns (TypeError 1034 on refusal).
            // Object and void take anything; a class not known yet is left alone.
            VM& vm = *vmFile_->GetVM();
            // The coercion is left out when the value is a kObject whose known traits pass
            // IsParentOrSame against the declared class. Missing traits on either side, or any
            // other kind, keep the run-time check.
            Traits* traits = StaticTraitsOf(cls);
            const TraceType& top = Top().type;
            const bool known = traits && top.kind == TraceKind::kObject && top.traits &&
                               top.traits->IsParentOrSame(traits);
            if (!known && cls != vm.GetBuiltinClassTraits(VM::kClassObject) &&
                cls != vm.GetBuiltinClassTraits(VM::kClassVoid)) {
                Op(kOp_coerce);
                Word(uintptr_t(cls));
                Word(0); // depth: the top value
            }
        }
        Op(kOp_returnvalue);
        return Pop(1);
    }

    // Conversions.
    case kOp_convert_i:
    case kOp_convert_u:
    case kOp_convert_d:
    case kOp_convert_b: {
        if (stack_.IsEmpty())
            return Fail("operand stack underflow");
        TraceKind want = op == kOp_convert_i   ? TraceKind::kInt
                         : op == kOp_convert_u ? TraceKind::kUInt
                         : op == kOp_convert_d ? TraceKind::kNumber
                                               : TraceKind::kBoolean;
        // A value already of the wanted kind needs no code, and a waiting constant stays waiting
        // and can still be folded.
        if (Top().type.kind == want)
            return true;
        double d;
        // Only conversion to Number folds here: a waiting int 5 is replaced by the double constant
        // 5.0. The other conversions are written and done at run time.
        if (want == TraceKind::kNumber && Top().lazy && NumericValue(Top().type, d)) {
            TraceType t = TraceType::Number(d);
            Pop(1);
            return PushLazy(t, kOp_pushdouble, t.bits);
        }
        Flush();
        Op(op);
        Word(0);
        // Only the kind is known after a run-time conversion, so the constant value is forgotten.
        Top().type = TraceType::Of(want);
        return true;
    }
    case kOp_convert_s:
        if (stack_.IsEmpty())
            return Fail("operand stack underflow");
        if (Top().type.kind == TraceKind::kString)
            return true;
        Flush();
        Op(op);
        // Unlike coerce_s, this turns null and undefined into text as well, so the result is
        // surely a String.
        Top().type = TraceType::Of(TraceKind::kString);
        return true;
    case kOp_coerce_s:
        if (stack_.IsEmpty())
            return Fail("operand stack underflow");
        if (Top().type.kind == TraceKind::kString)
            return true;
        Flush();
        Op(op);
        Word(0);
        // Since null is possible, the kind stays kAny, and a method declared to return String will
        // write coerce_s again before returning this value.
        Top().type = TraceType::Of(TraceKind::kAny); // a String or null
        return true;
    case 0x82: // coerce_a: the value stays as it is
        if (stack_.IsEmpty())
            return Fail("operand stack underflow");
        return true;
    case kOp_convert_o:
        if (stack_.IsEmpty())
            return Fail("operand stack underflow");
        // The instruction only rejects null and undefined and leaves other values as they are, so
        // the type tracked for the top stays valid.
        Flush();
        Op(op);
        return true;

    // Arithmetic, logic and comparison.
    case kOp_not:
        // Both branches test truth in the same way, so the swap is exact even for NaN: not
        // followed by iftrue jumps, and so does iffalse on the NaN itself. The copy keeps both
        // destinations, and insnSkip_ accounts for the absorbed branch.
        if (next && (next->op == kOp_iftrue || next->op == kOp_iffalse)) {
            // The negation only feeds the branch: branch on the operand the other way.
            Insn inverted = *next;
            inverted.op = next->op == kOp_iftrue ? kOp_iffalse : kOp_iftrue;
            insnSkip_ = 1;
            ended = true;
            return ConditionalBranch(inverted);
        }
        return Arithmetic(insn, next);
    case kOp_negate:
    case kOp_increment:
    case kOp_decrement:
    case kOp_typeof:
    case kOp_bitnot:
    case kOp_increment_i:
    case kOp_decrement_i:
    case kOp_negate_i:
    case kOp_add:
    case kOp_subtract:
    case kOp_multiply:
    case kOp_divide:
    case kOp_modulo:
    case kOp_lshift:
    case kOp_rshift:
    case kOp_urshift:
    case kOp_bitand:
    case kOp_bitor:
    case kOp_bitxor:
    case kOp_equals:
    case kOp_strictequals:
    case kOp_lessthan:
    case kOp_lessequals:
    case kOp_greaterthan:
    case kOp_greaterequals:
    case kOp_add_i:
    case kOp_subtract_i:
    case kOp_multiply_i:
        return Arithmetic(insn, next);

    case kOp_dxns: {
        // This case does not pass through TranslateGeneric, so the method's flags have to be
        // checked here as well.
        if (RefusedInstructionError(op, true, methodFlags_) != 0)
            return Fail("default XML namespace set in a method without the flag");
        if (!vmFile_)
            return Fail("string constant without a machine file");
        // Like pushstring: the word code holds the interned URI itself.
        RIr::ASStringEntry* entry = vmFile_->GetInternedString(insn.a).GetEntry();
        Flush();
        Op(op);
        Word(uintptr_t(entry));
        return true;
    }

    case kOp_constructprop: {
        bool done;
        if (!TranslateSiteForm(insn, done))
            return false;
        return done || TranslateGeneric(insn);
    }

    // Everything else runs in its generic form: the operands as the ABC gives them, the
    // object-model work at run time. Specialised forms of these instructions (slot reads by
    // index, direct calls) become cases of their own above this line.
    default:
        return TranslateGeneric(insn);
    }
}

// Translates one unary or binary operator: folds it if the operands are waiting constants, else
// picks the form written for their kinds. The simulated stack ends with a single result in place
// of the operands. Where an absorbed convert_i follows, insnSkip_ is set.
bool Tracer::Arithmetic(const Insn& insn, const Insn* next) {
    const uint8_t op = insn.op;
    const bool unary = op == kOp_negate || op == kOp_increment || op == kOp_decrement || op == kOp_typeof ||
                       op == kOp_not || op == kOp_bitnot || op == kOp_increment_i || op == kOp_decrement_i ||
                       op == kOp_negate_i;
    const bool thenConvertI = next && next->op == kOp_convert_i;
    const uint8_t nextOp = next ? next->op : 0;
    if (unary) {
        if (stack_.IsEmpty())
            return Fail("operand stack underflow");
        // Copied before the stack changes, since the entry on top may be replaced below.
        TraceType t = Top().type;
        // The value must be waiting, not merely have a constant type: a killed register read back
        // has a constant type too, but its value is pushed by real code that a fold would not
        // remove.
        if (op == kOp_not && Top().lazy && FoldableTruth(t)) {
            bool v = !ConstantTruthOf(t);
            Pop(1);
            return PushLazy(TraceType::Bool(v), v ? kOp_pushtrue : kOp_pushfalse, 0);
        }
        Flush();
        TraceKind result;
        switch (op) {
        case kOp_not:
            Op(t.kind == TraceKind::kBoolean ? kOp_notboolean : kOp_not);
            result = TraceKind::kBoolean;
            break;
        case kOp_typeof:
            Op(op);
            result = TraceKind::kString;
            break;
        case kOp_bitnot:
            Op(op);
            result = TraceKind::kInt;
            break;
        case kOp_negate:
            Op(t.kind == TraceKind::kNumber ? kOp_negatenumber : kOp_negate);
            result = TraceKind::kNumber;
            break;
        case kOp_increment:
        case kOp_decrement:
            if (t.kind == TraceKind::kNumber) {
                Op(op == kOp_increment ? kOp_incrementnumber : kOp_decrementnumber);
                // SelectIntArithmetic returns op itself when no int form applies. Any other answer
                // must mean that a convert_i follows, because that instruction is skipped here.
                // Without it 2147483647 + 1 has to stay the Number 2147483648.
                result = TraceKind::kNumber;
            } else if (SelectIntArithmetic(op, t.kind == TraceKind::kInt, nextOp) != op) {
                // Wrapping in 32 bits is what the conversion would make of the exact result.
                Op(op == kOp_increment ? kOp_incrementint : kOp_decrementint);
                result = TraceKind::kInt;
                insnSkip_ = 1;
            } else {
                Op(op);
                result = TraceKind::kNumber;
            }
            break;
        case kOp_increment_i:
        case kOp_decrement_i:
            // Nothing is skipped here: the result is an int in any case, and a convert_i that
            // follows finds the kind it wants and writes nothing.
            Op(SelectIntArithmetic(op, t.kind == TraceKind::kInt, nextOp));
            result = TraceKind::kInt;
            break;
        default: // negate_i
            Op(t.kind == TraceKind::kInt ? kOp_negateint : kOp_negate_i);
            result = TraceKind::kInt;
            break;
        }
        // One operand becomes one result, so the entry is retyped in place and no pop is needed.
        Top().type = TraceType::Of(result);
        return true;
    }

    if (stack_.GetSize() < 2)
        return Fail("operand stack underflow");
    // a is the left operand, which was pushed first and lies deeper. Both are copies, so they stay
    // usable after the pops below.
    const TraceType a = Top(1).type, b = Top(0).type;
    const bool ints = a.kind == TraceKind::kInt && b.kind == TraceKind::kInt;
    const bool numbers = a.kind == TraceKind::kNumber && b.kind == TraceKind::kNumber;

    // Two known numbers fold while translating.
    double x, y;
    if (Top(0).lazy && Top(1).lazy && NumericValue(a, x) && NumericValue(b, y)) {
        TraceType r;
        bool folded = true;
        // Unsigned arithmetic wraps where signed overflow would be undefined. These values are
        // used only by the _i cases, which fold only if both operands are ints: 2147483647 and 1
        // give 0x80000000, that is -2147483648.
        uint32_t ux = uint32_t(a.AsInt()), uy = uint32_t(b.AsInt());
        switch (op) {
        case kOp_add:
            // The sum is checked in 64 bits first, so the 32-bit addition runs only when it fits.
            // 2 + 3 folds to the int 5, while 2147483647 + 1 folds to the Number 2147483648.
            if (ints && int64_t(a.AsInt()) + b.AsInt() == int32_t(int64_t(a.AsInt()) + b.AsInt()))
                r = TraceType::Int(a.AsInt() + b.AsInt());
            else
                r = TraceType::Number(x + y);
            break;
        case kOp_subtract:
            // The result is a Number even for two ints, matching the type given to the run-time
            // form below.
            r = TraceType::Number(x - y);
            break;
        case kOp_multiply:
            r = TraceType::Number(x * y);
            break;
        case kOp_divide:
            r = TraceType::Number(x / y);
            break;
        case kOp_add_i:
            folded = ints;
            r = TraceType::Int(int32_t(ux + uy));
            break;
        case kOp_subtract_i:
            folded = ints;
            r = TraceType::Int(int32_t(ux - uy));
            break;
        case kOp_multiply_i:
            folded = ints;
            r = TraceType::Int(int32_t(ux * uy));
            break;
        case kOp_lessthan:
            r = TraceType::Bool(x < y);
            break;
        case kOp_lessequals:
            r = TraceType::Bool(x <= y);
            break;
        case kOp_greaterthan:
            r = TraceType::Bool(x > y);
            break;
        case kOp_greaterequals:
            r = TraceType::Bool(x >= y);
            break;
        case kOp_equals:
        // Strict equality compares int, uint and Number by value, so the int 1 and the Number 1.0
        // are equal here too.
        case kOp_strictequals:
            r = TraceType::Bool(x == y);
            break;
        default:
            // Modulo, the shifts and the bit operations are not folded. The stack has not been
            // touched yet, so the run-time path below can take over.
            folded = false;
            break;
        }
        if (folded) {
            // The result waits as a constant again, so folds chain: 2 + 3 leaves 5 waiting, and a
            // multiply by 4 then leaves 20 with no arithmetic written.
            Pop(2);
            if (r.kind == TraceKind::kInt)
                return PushLazy(r, kOp_pushint, uint32_t(r.AsInt()));
            if (r.kind == TraceKind::kBoolean)
                return PushLazy(r, r.bits ? kOp_pushtrue : kOp_pushfalse, 0);
            return PushLazy(r, kOp_pushdouble, r.bits);
        }
    }

    Flush();
    TraceType result;
    switch (op) {
    case kOp_add:
        if (numbers) {
            Op(kOp_addnumber);
            result = TraceType::Of(TraceKind::kNumber);
        } else if (ints && thenConvertI) {
            // Wrapping is right only because the absorbed convert_i would wrap the exact sum the
            // same way: 2147483647 + 1 becomes -2147483648 either way. Without that conversion the
            // sum could need a Number.
            Op(kOp_addint);
            result = TraceType::Of(TraceKind::kInt);
            insnSkip_ = 1;
        } else {
            Op(op);
            // Two ints give an int or, past its range, a Number; other numeric pairs a Number.
            result = a.IsNumeric() && b.IsNumeric() && !ints ? TraceType::Of(TraceKind::kNumber)
                                                             : TraceType::Of(TraceKind::kAny);
        }
        break;
    case kOp_subtract:
        if (numbers) {
            Op(kOp_subtractnumber);
            result = TraceType::Of(TraceKind::kNumber);
        } else if (SelectIntArithmetic(op, ints, nextOp) == kOp_subtractint) {
            // As with add, the int form stands for the subtraction and its conversion together, so
            // SelectIntArithmetic may choose it only when convert_i is next.
            Op(kOp_subtractint);
            result = TraceType::Of(TraceKind::kInt);
            insnSkip_ = 1;
        } else {
            Op(op);
            result = TraceType::Of(TraceKind::kNumber);
        }
        break;
    case kOp_multiply:
        // Two ints get no int form here, even before a convert_i. 2147483647 squared exceeds 2^53
        // and is rounded as a Number, so converting it gives 0, while a wrapping multiply gives 1.
        Op(numbers ? uint8_t(kOp_multiplynumber) : op);
        result = TraceType::Of(TraceKind::kNumber);
        break;
    case kOp_divide:
        Op(numbers ? uint8_t(kOp_dividenumber) : op);
        result = TraceType::Of(TraceKind::kNumber);
        break;
    case kOp_modulo:
        Op(op);
        result = TraceType::Of(TraceKind::kNumber);
        break;
    case kOp_add_i:
        Op(ints ? uint8_t(kOp_addint) : op);
        result = TraceType::Of(TraceKind::kInt);
        break;
    case kOp_subtract_i:
        Op(ints ? uint8_t(kOp_subtractint) : op);
        result = TraceType::Of(TraceKind::kInt);
        break;
    case kOp_multiply_i:
        Op(ints ? uint8_t(kOp_multiplyint) : op);
        result = TraceType::Of(TraceKind::kInt);
        break;
    case kOp_urshift:
        Op(op);
        // An unsigned shift can pass the int range: -1 >>> 0 is 4294967295.
        result = TraceType::Of(TraceKind::kUInt);
        break;
    case kOp_lshift:
    case kOp_rshift:
    case kOp_bitand:
    case kOp_bitor:
    case kOp_bitxor:
        Op(op);
        result = TraceType::Of(TraceKind::kInt);
        break;
    // A binary operator added to the list in Translate without a case of its own here would be
    // typed as Boolean.
    default: // the comparisons
        Op(op);
        result = TraceType::Of(TraceKind::kBoolean);
        break;
    }
    // Two operands become one result: the right one goes and the left one's entry is retyped.
    Pop(1);
    Top().type = result;
    return true;
}

// Ends a block with a two-way branch. Known operands reduce it to a plain jump or fall; otherwise
// it picks a form for the operand kinds and hands both destinations on.
bool Tracer::ConditionalBranch(const Insn& insn) {
    const uint8_t op = insn.op;
    // The untaken side continues at insn.next, so a branch may not be the last instruction of the
    // code.
    if (insn.next >= codeLength_)
        return Fail("code runs off its end");
    uint8_t wordOp = op, kind = 0;
    if (op == kOp_iftrue || op == kOp_iffalse) {
        if (stack_.IsEmpty())
            return Fail("operand stack underflow");
        Entry top = Top();
        if (top.lazy && FoldableTruth(top.type)) {
            // Popped before the flush, so the condition never reaches the real stack. Only one
            // edge is followed: iffalse on a known true compares true with false and goes to
            // insn.next.
            Pop(1);
            Flush();
            FallOrJump(ConstantTruthOf(top.type) == (op == kOp_iftrue) ? insn.target : insn.next);
            return errorId_ == 0;
        }
        // Here the order is the reverse of the folded case: the condition has to be on the real
        // stack, where the branch consumes it, and only then leaves the simulated one.
        Flush();
        Pop(1);
        if (top.type.kind == TraceKind::kBoolean)
            wordOp = op == kOp_iftrue ? kOp_iftrueboolean : kOp_iffalseboolean;
    } else {
        if (stack_.GetSize() < 2)
            return Fail("operand stack underflow");
        Entry a = Top(1), b = Top(0);
        double x, y;
        if (a.lazy && b.lazy && NumericValue(a.type, x) && NumericValue(b.type, y)) {
            // Both constants are dropped unwritten, and only what lies below them is flushed.
            Pop(2);
            Flush();
            FallOrJump(TakenComparison(op, x, y) ? insn.target : insn.next);
            return errorId_ == 0;
        }
        if ((op == kOp_ifeq || op == kOp_ifne) && b.lazy && b.type.constant &&
            b.type.kind == TraceKind::kBoolean && a.type.kind == TraceKind::kBoolean) {
            // Comparing a Boolean with a known Boolean is a test of the first one.
            Pop(1);
            // The known Boolean has been dropped and is not written; the tested one is flushed and
            // then popped, because the branch consumes it.
            Flush();
            Pop(1);
            // ifeq with true and ifne with false branch when the first value is true; ifeq with
            // false and ifne with true branch when it is false.
            bool onTrue = (op == kOp_ifeq) == (b.type.bits != 0);
            wordOp = onTrue ? kOp_iftrueboolean : kOp_iffalseboolean;
            if (!emitting_) {
                TakeEdge(insn.target);
                TakeEdge(insn.next);
                return errorId_ == 0;
            }
            BranchWithConversions(wordOp, 0, insn.target, insn.next);
            return true;
        }
        Flush();
        Pop(2);
        // Two ints or two Numbers pass their shared kind on to the branch. Mixed kinds and the
        // strict comparisons leave it at 0.
        if (op != kOp_ifstricteq && op != kOp_ifstrictne) {
            if (a.type.kind == TraceKind::kInt && b.type.kind == TraceKind::kInt)
                kind = AS3Value::kInt;
            else if (a.type.kind == TraceKind::kNumber && b.type.kind == TraceKind::kNumber)
                kind = AS3Value::kNumber;
        }
    }
    // A pass that does not emit only follows both edges, which may fail and report through
    // errorId_.
    if (!emitting_) {
        TakeEdge(insn.target);
        TakeEdge(insn.next);
        return errorId_ == 0;
    }
    BranchWithConversions(wordOp, kind, insn.target, insn.next);
    return true;
}

// Translates lookupswitch. A waiting int or uint index picks its target now; otherwise the switch
// is written with offsets relative to its own opcode, followed by a stub for each edge that must
// convert registers.
bool Tracer::Switch(const Insn& insn) {
    if (stack_.IsEmpty())
        return Fail("operand stack underflow");
    Entry top = Top();
    Pop(1);
    const uint32_t* targets = &switchTargets_[insn.switchFirst]; // default, then the cases
    if (top.lazy && top.type.constant &&
        (top.type.kind == TraceKind::kInt || top.type.kind == TraceKind::kUInt)) {
        // Widened to 64 bits so that a large uint does not turn negative before the range check.
        int64_t v = top.type.kind == TraceKind::kInt ? int64_t(top.type.AsInt()) : int64_t(top.type.AsUInt());
        Flush();
        // With three cases, index 1 selects targets[2], while -1 and 3 fall to the default in
        // targets[0].
        FallOrJump(v >= 0 && v < int64_t(insn.switchCount) ? targets[1 + v] : targets[0]);
        return errorId_ == 0;
    }
    // The index goes back on the real stack for the switch; a value of another kind is
    // converted first, since the switch reads an int's payload.
    Push(top.type);
    // Push alone makes an entry that counts as already written. Restoring these fields lets Flush
    // write a constant that was still waiting; otherwise the switch would find no index on the
    // real stack.
    Top().lazy = top.lazy;
    Top().op = top.op;
    Top().operand = top.operand;
    Flush();
    if (top.type.kind != TraceKind::kInt) {
        Op(kOp_convert_i);
        Word(0);
    }
    Pop(1);
    if (!emitting_) {
        // The bound is inclusive because the default stands in front of the switchCount cases.
        for (uint32_t i = 0; i <= insn.switchCount; ++i)
            TakeEdge(targets[i]);
        return errorId_ == 0;
    }
    // Each offset, whether filled in by a fixup or by a stub below, is measured from this position
    // of the opcode.
    uint32_t p = uint32_t(code_.GetSize());
    Op(kOp_lookupswitch);
    bool converts = false;
    // The words after the opcode are the default offset, the number of cases less one, and then
    // one offset per case; the count is therefore put in just before i = 1.
    for (uint32_t i = 0; i <= insn.switchCount; ++i) {
        if (i == 1)
            Word(insn.switchCount - 1);
        // An edge with conversions gets no fixup: its word stays 0 until the loop below points it
        // at the stub.
        if (EdgeConverts(targets[i]))
            converts = true;
        else if (!fixups_.PushBack(Fixup{uint32_t(code_.GetSize()), p, BlockAt(targets[i])}))
            outOfMemory_ = true;
        Word(0);
    }
    if (!converts)
        return true;
    // Cases whose edge converts registers go through their conversions after the switch.
    for (uint32_t i = 0; i <= insn.switchCount; ++i) {
        if (!EdgeConverts(targets[i]))
            continue;
        // Finds the offset word again by the layout above. With the opcode at p, the default is at
        // p + 1, the count at p + 2 and the first case (i = 1) at p + 3. Changing the words
        // written above means changing this sum.
        uint32_t word = p + 1 + i + (i >= 1 ? 1 : 0);
        uint32_t stub = uint32_t(code_.GetSize());
        // The bound check covers a code buffer that could not grow. For a switch at 100 and a stub
        // at 110 the word becomes 10.
        if (word < code_.GetSize())
            code_[word] = uint32_t(int32_t(int64_t(stub) - int64_t(p)));
        if (!edgeEntries_.PushBack(stub))
            outOfMemory_ = true;
        // The registers must be converted before the jump, since the target block relies on the
        // kinds it expects at its entry.
        ConvertForEdge(targets[i]);
        BranchTo(kOp_jump, 0, targets[i]);
    }
    return true;
}

// Writes an instruction without specialising it: works out how many values it takes, checks and
// flushes the stack, writes the opcode with its operand words, then replaces the operands by
// results of a broad type.
bool Tracer::TranslateGeneric(const Insn& insn) {
    const uint8_t op = insn.op;
    const AbcOperandForm form = GetAbcOperandForm(op);
    if (RefusedInstructionError(op, true, methodFlags_) != 0)
        return Fail(op == kOp_dxns || op == kOp_dxnslate
                        ? "default XML namespace set in a method without the flag"
                        : "instruction that cannot run");
    uint64_t pops = OpcodePops(op);
    // Instructions with two operands carry the argument count in the second, after the name; the
    // others carry it in the first. 64-bit sums keep the doubled count of newobject from
    // overflowing: two pairs take four values.
    uint64_t argc = form == AbcOperandForm::kU30U30 ? insn.b : insn.a;
    if (OpcodePopsArgs(op))
        pops += op == kOp_newobject ? 2 * argc : argc;
    // getlex reads its name whole; the others take run-time name parts off the stack.
    if (OpcodePopsRuntimeName(op) && op != kOp_getlex) {
        // A name may leave its namespace, its name or both to the stack, adding up to two values.
        // Type names add none.
        uint32_t kind = abc_.constPool.multinames[insn.a].kind;
        if (!(kind & kAbcMultinameTypeName)) {
            pops += (kind & kAbcMultinameRtNamespace) ? 1 : 0;
            pops += (kind & kAbcMultinameRtName) ? 1 : 0;
        }
    }
    // This also makes the narrowing of pops below harmless, since it can no longer exceed the
    // stack's size.
    if (stack_.GetSize() < pops)
        return Fail("operand stack underflow");
    Flush();
    Op(op);
    uint32_t words = OpcodeOperandCount(op);
    // The order of the tests matters: an argument count that needs ArgumentCountWord must be
    // caught before the plain operand cases. Words for which the ABC has no operand are written as
    // 0.
    for (uint32_t k = 0; k < words; ++k) {
        if (k == 0 && (op == kOp_call || op == kOp_constructsuper))
            Word(ArgumentCountWord(insn.a)); // the kinds let a typed body skip its entry conversions
        else if (k == 1 && op == kOp_constructprop)
            Word(ArgumentCountWord(insn.b));
        else if (k == 0 && form != AbcOperandForm::kNone)
            Word(insn.a);
        else if (k == 1 && form == AbcOperandForm::kU30U30)
            Word(insn.b);
        else
            Word(0);
    }
    // The arguments leave the simulated stack only after the words are written, because
    // ArgumentCountWord describes their kinds.
    Pop(uint32_t(pops));
    // Nothing is assumed about a result except for the five instructions below, which answer a
    // Boolean and so allow a Boolean branch to follow.
    TraceKind result = TraceKind::kAny;
    switch (op) {
    case kOp_istype:
    case kOp_istypelate:
    case kOp_instanceof:
    case kOp_in:
    case kOp_deleteproperty:
        result = TraceKind::kBoolean;
        break;
    default:
        break;
    }
    // The count can be zero, as for a call whose result is dropped, and then nothing is pushed.
    for (uint32_t i = 0; i < OpcodePushes(op); ++i)
        Push(TraceType::Of(result));
    return true;
}

} // namespace AS3
} // namespace Rediduduv
