// Translations bound at translation time through the machine's classes: slot reads and writes by
// slot number, getter, setter and method calls by method-table index, type operations with their
// class resolved, and the folded instruction pairs. A class or binding that is not found leaves
// the generic form, which looks the name up at run time; the receiver types these rest on are
// final block-entry types, so a receiver of another class never reaches bound code.
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/interp/SiteTable.h"
#include "as3/vm/interp/TranslationRules.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/object/Traits.h"
#include "as3/vm/tracer/AbcOpcodeForms.h"
#include "as3/vm/tracer/Tracer.h"

namespace Rediduduv {
namespace AS3 {

ClassTraits* Tracer::LookUpClass(uint32_t multiname) const {
    const AbcConstPool& pool = abc_.constPool;
    if (!vmFile_ || !vmFile_->GetVM() || multiname == 0 || multiname >= pool.multinames.GetSize())
        return nullptr;
    const AbcMultiname& entry = pool.multinames[multiname];
    // Qualified names only, run-time parts are settled at run time. A type name ("Vector.<T>")
    // names the applied class, which coerce and the typed parameters need.
    if (entry.kind != 0)
        return nullptr;
    return vmFile_->GetVM()->GetClassTraitsOfAbcName(*vmFile_, multiname);
}

Traits* Tracer::StaticTraitsOf(ClassTraits* cls) const {
    if (!cls || !vmFile_ || !vmFile_->GetVM())
        return nullptr;
    VM& vm = *vmFile_->GetVM();
    // Values of these classes may be primitives, which the object kind does not describe; a
    // Function may be a function value, whose traits lay out their methods differently.
    static const VM::BuiltinClass kPrimitive[] = {VM::kClassObject,  VM::kClassInt,     VM::kClassUInt,
                                                  VM::kClassNumber,  VM::kClassBoolean, VM::kClassString,
                                                  VM::kClassFunction};
    for (VM::BuiltinClass b : kPrimitive) {
        if (vm.GetBuiltinClassTraits(b) == cls)
            return nullptr;
    }
    Traits* instance = cls->GetInstanceTraits();
    if (!instance || instance->IsInterface() || instance->GetTypeCode() == kTypeGlobal)
        return nullptr;
    return instance;
}

SlotInfo* Tracer::FindBinding(Traits* traits, uint32_t multiname, int64_t& index) const {
    index = -1;
    const AbcConstPool& pool = abc_.constPool;
    if (!traits || !vmFile_ || multiname == 0 || multiname >= pool.multinames.GetSize())
        return nullptr;
    const AbcMultiname& entry = pool.multinames[multiname];
    if (entry.kind != 0 || entry.typeParameter >= 0)
        return nullptr;
    // A name of one namespace finds the same slot in every subclass (a subclass cannot declare
    // that name again in that namespace), so the slot number and method index hold for them.
    RIr::ASString name = vmFile_->GetInternedString(entry.nameIndex);
    Namespace* ns = vmFile_->GetNamespace(entry.namespaceIndex);
    if (!ns || !name.GetEntry())
        return nullptr;
    index = traits->GetSlots().FindByNamespace(name.GetEntry(), ns);
    return index >= 0 ? &traits->GetSlots().GetSlotInfo(index) : nullptr;
}

uint8_t Tracer::DirectSlotKind(const SlotInfo& slot, bool store) {
    if (slot.valueIndex < 0)
        return 0;
    switch (slot.GetBindingKind()) {
    case kBindObject:
        // Reads only: a store coerces to the declared class and counts references.
        return store ? 0 : uint8_t(AS3Value::kObject);
    case kBindString:
        return store ? 0 : uint8_t(AS3Value::kString);
    case kBindValue:
        return store ? 0 : kSlotKindValue;
    case kBindBoolean:
        return AS3Value::kBoolean;
    case kBindInt:
        return AS3Value::kInt;
    case kBindUInt:
        return AS3Value::kUInt;
    case kBindNumber:
        return AS3Value::kNumber;
    default:
        return 0;
    }
}

bool Tracer::StoresObjectUnchanged(const SlotInfo& slot, const TraceType& value) {
    if (slot.valueIndex < 0 || slot.GetBindingKind() != kBindObject || !slot.type || slot.IsNativeManaged())
        return false;
    const Traits* want = slot.type->GetInstanceTraits();
    // A Namespace slot keeps its value's tag in the word; String, Boolean and the numbers convert.
    switch (want ? want->GetTypeCode() : kTypeNamespace) {
    case kTypeNamespace:
    case kTypeString:
    case kTypeBoolean:
    case kTypeNumber:
    case kTypeInt:
    case kTypeUInt:
        return false;
    default:
        break;
    }
    if (value.kind == TraceKind::kNull)
        return true;
    return value.kind == TraceKind::kObject && value.traits && !value.traits->IsClassTraits() &&
           value.traits->IsParentOrSame(want);
}

TraceKind Tracer::TraceKindOfValueKind(uint8_t kind) {
    switch (kind) {
    case AS3Value::kBoolean:
        return TraceKind::kBoolean;
    case AS3Value::kInt:
        return TraceKind::kInt;
    case AS3Value::kUInt:
        return TraceKind::kUInt;
    case AS3Value::kNumber:
        return TraceKind::kNumber;
    default:
        return TraceKind::kAny;
    }
}

TraceType Tracer::TypeOfBinding(Traits* traits, SlotInfo& slot) const {
    switch (slot.GetBindingKind()) {
    case kBindBoolean:
        return TraceType::Of(TraceKind::kBoolean);
    case kBindInt:
        return TraceType::Of(TraceKind::kInt);
    case kBindUInt:
        return TraceType::Of(TraceKind::kUInt);
    case kBindNumber:
        return TraceType::Of(TraceKind::kNumber);
    case kBindObject:
        if (Traits* t = StaticTraitsOf(traits->GetDeclaredType(slot)))
            return TraceType::OfClass(t);
        return TraceType::Of(TraceKind::kAny);
    default:
        return TraceType::Of(TraceKind::kAny);
    }
}

Traits* Tracer::FindThisTraits() const {
    // The class of that name must come from this file: another file's class of the same name
    // (found first in a parent domain) has other slots.
    if (thisClassName_ != 0) {
        Traits* traits = StaticTraitsOf(LookUpClass(thisClassName_));
        return traits && traits->GetAbcFile() == vmFile_ ? traits : nullptr;
    }
    // A static method's this is the class object, whose traits are the class traits.
    ClassTraits* cls = staticClassName_ != 0 ? LookUpClass(staticClassName_) : nullptr;
    if (!cls || cls->GetAbcFile() != vmFile_ || !StaticTraitsOf(cls))
        return nullptr;
    return cls;
}

bool Tracer::IsNativeEntry(Traits* traits, int32_t index) const {
    VTable* table = traits->GetVTable();
    return table && index >= 0 && size_t(index) < table->GetSize() &&
           (*table)[size_t(index)].GetKind() == AS3Value::kThunk;
}

bool Tracer::IsScriptEntry(Traits* traits, int32_t index) const {
    VTable* table = traits->GetVTable();
    return table && index >= 0 && size_t(index) < table->GetSize() &&
           (*table)[size_t(index)].GetKind() == AS3Value::kMethodIndex;
}

uint64_t Tracer::ArgumentCountWord(uint32_t argc) {
    uint32_t kinds = 0;
    for (uint32_t i = 0; i < argc && i < kArgumentKindSlots; ++i) {
        uint32_t kind;
        switch (Top(argc - 1 - i).type.kind) {
        case TraceKind::kInt:
            kind = kArgumentInt;
            break;
        case TraceKind::kUInt:
            kind = kArgumentUInt;
            break;
        case TraceKind::kNumber:
            kind = kArgumentNumber;
            break;
        case TraceKind::kBoolean:
            kind = kArgumentBoolean;
            break;
        case TraceKind::kString:
            kind = kArgumentString;
            break;
        default:
            kind = kArgumentUnknown;
            break;
        }
        kinds |= kind << (i * kArgumentKindBits);
    }
    return uint64_t(argc) | (uint64_t(kinds) << 32);
}

bool Tracer::TranslateBoundProperty(const Insn& insn, bool& done) {
    done = false;
    const uint8_t op = insn.op;
    const uint32_t argc = op == kOp_callproperty || op == kOp_callpropvoid ? insn.b : 0;
    const uint32_t receiverDepth = op == kOp_getproperty                             ? 0
                                   : op == kOp_setproperty || op == kOp_initproperty ? 1
                                                                                     : argc;
    if (stack_.GetSize() <= receiverDepth)
        return true; // the generic form reports the underflow
    const TraceType receiver = Top(receiverDepth).type;
    if (receiver.kind != TraceKind::kObject || !receiver.traits)
        return true;
    Traits* traits = receiver.traits;
    int64_t index;
    SlotInfo* slot = FindBinding(traits, insn.a, index);
    if (!slot)
        return true;
    const uint32_t kind = slot->GetBindingKind();
    const int32_t method = slot->valueIndex;
    // A bound form keeps no name: the error log finds it in a note on the form's first word,
    // written after the lazy constants are flushed.
    switch (op) {
    case kOp_getproperty: {
        TraceType result = TypeOfBinding(traits, *slot);
        Flush();
        Note(boundNames_, insn.a);
        if ((kind == kBindGetter || kind == kBindGetSet) && IsNativeEntry(traits, method)) {
            Op(kOp_callmethod);
            Word(uint32_t(method));
            Word(0);
            Word(0);
            result = TraceType::Of(TraceKind::kAny);
        } else {
            // Data slots, methods (a closure) and the rest read through the slot's binding; a
            // scalar or object slot is loaded by the loop itself.
            Word(MakeSlotWord(kOp_getslotindex, DirectSlotKind(*slot, false), slot->valueIndex));
            Word(uint64_t(index) + 1);
        }
        Pop(1);
        done = true;
        return Push(result);
    }
    case kOp_setproperty:
    case kOp_initproperty: {
        // Script-visible data slots; native storage kinds keep the generic path. On a slot that
        // is not read-only an initialising write is a plain one.
        bool plainData = kind >= kBindValue && kind <= kBindString && kind != kBindNativeObject;
        if (plainData && !slot->IsReadOnly()) {
            // A value of the slot's own scalar kind is stored by the loop itself.
            uint8_t scalar = DirectSlotKind(*slot, true);
            bool direct = scalar != 0 && Top(0).type.kind == TraceKindOfValueKind(scalar);
            // So is null or an object known to be of the slot's class (or a subclass): the
            // coercion would keep it as it is.
            if (!direct && StoresObjectUnchanged(*slot, Top(0).type)) {
                scalar = uint8_t(AS3Value::kObject);
                direct = true;
            }
            Flush();
            Note(boundNames_, insn.a);
            Word(MakeSlotWord(kOp_setslotindex, direct ? scalar : 0, direct ? slot->valueIndex : 0));
            Word(uint64_t(index) + 1);
            done = true;
            return Pop(2);
        }
        if (op == kOp_setproperty && (kind == kBindSetter || kind == kBindGetSet) &&
            IsNativeEntry(traits, method + 1)) {
            Flush();
            Note(boundNames_, insn.a);
            Op(kOp_callmethod);
            Word(uint32_t(method + 1));
            Word(1);
            Word(1);
            Op(kOp_pop); // the setter's result
            done = true;
            return Pop(2);
        }
        return true;
    }
    default: { // callproperty, callpropvoid
        uint8_t form;
        // A script method's entry is called by its index as well: an override in a subclass
        // sits at the same index, and the call's count check and argument completion are the
        // frame set-up's, as on the call by name.
        if (kind == kBindMethod && (IsNativeEntry(traits, method) || IsScriptEntry(traits, method)))
            form = kOp_callmethod;
        else if ((kind == kBindGetter || kind == kBindGetSet) && IsNativeEntry(traits, method))
            form = kOp_callgetter;
        else
            return true;
        // Native entries get the count they were given, as on the call by name.
        Flush();
        Note(boundNames_, insn.a);
        Op(form);
        Word(uint32_t(method));
        Word(form == kOp_callmethod ? ArgumentCountWord(argc) : argc);
        if (form == kOp_callmethod)
            Word(argc);
        if (op == kOp_callpropvoid)
            Op(kOp_pop);
        done = true;
        if (!Pop(argc + 1))
            return false;
        return op == kOp_callpropvoid || Push(TraceType::Of(TraceKind::kAny));
    }
    }
}

bool Tracer::HasRuntimeParts(uint32_t multiname) const {
    return (abc_.constPool.multinames[multiname].kind &
            (kAbcMultinameRtNamespace | kAbcMultinameRtName | kAbcMultinameAttribute | kAbcMultinameTypeName |
             kAbcMultinameInvalid)) != 0;
}

CodeWord Tracer::Site(uint8_t op) {
    if (!emitting_ || !fastPaths_)
        return 0;
    // Offset 0 is the empty record; each record starts 8-aligned.
    if (siteBytes_ == 0)
        siteBytes_ = uint32_t((kSiteRecordMax + 7) & ~size_t(7));
    const uint32_t at = siteBytes_;
    siteBytes_ += uint32_t((SiteRecordSize(op) + 7) & ~size_t(7));
    return at;
}

bool Tracer::TranslateCachedCall(const Insn& insn, bool& done) {
    done = false;
    // The site remembers what its name called for each receiver class: only a name without
    // run-time parts finds the same binding on every object of a class.
    if (!fastPaths_ || HasRuntimeParts(insn.a))
        return true;
    const uint32_t argc = insn.b;
    if (stack_.GetSize() <= argc)
        return true; // the generic form reports the underflow
    const bool isVoid = insn.op == kOp_callpropvoid;
    Flush();
    const uint8_t op = isVoid ? kOp_callpropvoidcache : kOp_callpropcache;
    Op(op, insn.op == kOp_callproplex ? kCallLex : 0);
    Word(insn.a);
    Word(ArgumentCountWord(argc));
    Word(Site(op));
    done = true;
    if (!Pop(argc + 1))
        return false;
    return isVoid || Push(TraceType::Of(TraceKind::kAny));
}

bool Tracer::TranslateSiteForm(const Insn& insn, bool& done) {
    done = false;
    if (!fastPaths_ || HasRuntimeParts(insn.a))
        return true;
    switch (insn.op) {
    case kOp_getproperty:
        if (stack_.IsEmpty())
            return true; // the generic form reports the underflow
        Flush();
        Op(kOp_getpropcache);
        Word(insn.a);
        Word(Site(kOp_getpropcache));
        done = true;
        return Pop(1) && Push(TraceType::Of(TraceKind::kAny));
    case kOp_setproperty:
    case kOp_initproperty:
        if (stack_.GetSize() < 2)
            return true;
        Flush();
        Op(kOp_setpropcache, insn.op == kOp_initproperty ? kSetPropInit : 0);
        Word(insn.a);
        Word(Site(kOp_setpropcache));
        done = true;
        return Pop(2);
    case kOp_constructprop:
        if (stack_.GetSize() <= insn.b)
            return true;
        Flush();
        Op(kOp_constructpropcache);
        Word(insn.a);
        Word(ArgumentCountWord(insn.b));
        Word(Site(kOp_constructpropcache));
        done = true;
        return Pop(insn.b + 1) && Push(TraceType::Of(TraceKind::kAny));
    default:
        return true;
    }
}

void Tracer::EmitScopeSearch(uint8_t op, uint32_t multiname) {
    // A name without run-time parts searches the same way every time: the form that remembers.
    if (!fastPaths_ || HasRuntimeParts(multiname)) {
        Op(op);
        Word(multiname);
        return;
    }
    const uint8_t cached = op == kOp_getlex ? kOp_getlexcache : kOp_findpropcache;
    Op(cached);
    Word(multiname);
    Word(op);
    Word(Site(cached));
}

bool Tracer::TranslateScopeSearch(const Insn& insn) {
    const uint32_t kind = abc_.constPool.multinames[insn.a].kind;
    // Names with run-time parts keep the generic form, which takes them off the stack.
    if (insn.op != kOp_getlex &&
        (kind & (kAbcMultinameRtNamespace | kAbcMultinameRtName | kAbcMultinameAttribute |
                 kAbcMultinameTypeName | kAbcMultinameInvalid)))
        return TranslateGeneric(insn);
    Flush();
    EmitScopeSearch(insn.op, insn.a);
    return Push(TraceType::Of(TraceKind::kAny));
}

bool Tracer::TranslateElementAccess(const Insn& insn, bool& done) {
    done = false;
    const AbcMultiname& name = abc_.constPool.multinames[insn.a];
    // obj[name] with the public namespace among its namespaces: whether an element is meant is
    // seen when the name is.
    if ((name.kind & ~uint32_t(kAbcMultinameNamespaceSet)) != kAbcMultinameRtName || !IsElementName(insn.a))
        return true;
    const bool get = insn.op == kOp_getproperty;
    if (stack_.GetSize() < (get ? 2u : 3u))
        return true; // the generic form reports the underflow
    Flush();
    // An element of a Vector.<int>, <uint> or <Number> at a number is of its kind: the read
    // carries the kind, and the loop settles a value the name path gave otherwise, so what
    // follows may be typed. A String name may read a method or the length: no kind then.
    const TraceKind index = Top(0).type.kind;
    const bool numeric = index == TraceKind::kInt || index == TraceKind::kUInt || index == TraceKind::kNumber;
    const uint8_t kind = get && numeric ? ScalarVectorKind(Top(1).type) : 0;
    Op(get ? kOp_getelement : kOp_setelement, kind);
    Word(insn.a);
    done = true;
    if (!get)
        return Pop(3);
    return Pop(2) && Push(kind ? TraceType::Of(TraceKindOfValueKind(kind)) : TraceType::Of(TraceKind::kAny));
}

bool Tracer::IsElementName(uint32_t multiname) const {
    VM* vm = vmFile_ ? vmFile_->GetVM() : nullptr;
    const VMAbcFile::OperandName* operand = vm ? vmFile_->GetOperandName(multiname) : nullptr;
    if (!operand)
        return false;
    // A run-time name (and nothing else run-time), not an attribute, searched in the public
    // namespace among others.
    const Multiname& mn = operand->name;
    const uint32_t kind = mn.GetKindWord();
    return kind < 16 && (kind & 4) && (kind & Multiname::kFormMask) != 1 && !mn.IsAttribute() &&
           mn.ContainsNamespace(vm->GetPublicNamespace());
}

uint8_t Tracer::ScalarVectorKind(const TraceType& receiver) const {
    if (receiver.kind != TraceKind::kObject || !receiver.traits || !vmFile_ || !vmFile_->GetVM())
        return 0;
    VM& vm = *vmFile_->GetVM();
    static const struct {
        VM::BuiltinClass cls;
        uint8_t kind;
    } kVectors[] = {{VM::kClassVectorInt, AS3Value::kInt},
                    {VM::kClassVectorUInt, AS3Value::kUInt},
                    {VM::kClassVectorDouble, AS3Value::kNumber}};
    for (const auto& v : kVectors) {
        ClassTraits* cls = vm.GetBuiltinClassTraits(v.cls);
        if (cls && cls->GetInstanceTraits() == receiver.traits)
            return v.kind;
    }
    return 0;
}

bool Tracer::TranslateTypeOp(const Insn& insn) {
    const uint8_t op = insn.op;
    if (stack_.IsEmpty())
        return Fail("operand stack underflow");
    // The word operand is the class itself; a name that names no class gives null, and the
    // instruction raises the missing-class error when it runs, as a look-up at run time would.
    ClassTraits* cls = LookUpClass(insn.a);
    Flush();
    Op(op);
    Word(uintptr_t(cls));
    if (op == kOp_coerce)
        Word(0); // depth: the top value
    Traits* traits = StaticTraitsOf(cls);
    switch (op) {
    case kOp_istype:
        Top().type = TraceType::Of(TraceKind::kBoolean);
        break;
    default: // coerce and astype give a value of the class or null
        Top().type = traits ? TraceType::OfClass(traits) : TraceType::Of(TraceKind::kAny);
        break;
    }
    return true;
}

bool Tracer::TranslateScopeLookup(const Insn& insn, bool& done) {
    done = false;
    if (scope_.IsEmpty())
        return true;
    // Only the innermost entry: the search asks it first, and an entry of a known class that
    // declares the name answers it. Below it an entry's prototype could hold the name as well.
    const uint32_t top = uint32_t(scope_.GetSize() - 1);
    TraceType t = scope_[top];
    if (t.with || t.kind != TraceKind::kObject || !t.traits)
        return true;
    int64_t index;
    if (!FindBinding(t.traits, insn.a, index))
        return true;
    Flush();
    if (top == 0 && LeftOutEntryScope()) {
        Op(kOp_getlocal_0); // the entry left out is register 0, which nothing writes
    } else {
        Op(kOp_getscopeobject);
        Word(top);
    }
    t.with = false;
    done = true;
    return Push(t);
}

bool Tracer::MakeBlockStartBits() {
    if (!blockStartBits_.Resize((size_t(codeLength_) >> 6) + 1, 0))
        return false;
    for (const Block& b : blocks_)
        blockStartBits_[b.start >> 6] |= uint64_t(1) << (b.start & 63);
    return true;
}

bool Tracer::TranslateFoldedPair(const Insn& insn, uint32_t index, bool& done) {
    done = false;
    if (index + 1 >= blockEnd_)
        return true; // the next instruction starts another block
    AbcCodeView view{code_bytes_, codeLength_,
                     blockStartBits_.IsEmpty() ? nullptr : blockStartBits_.GetData()};
    if (insn.op == kOp_findpropstrict) {
        // getlex reads its name whole: a name with run-time parts takes values off the stack
        // for each of the two instructions, which one getlex would not.
        uint32_t kind = abc_.constPool.multinames[insn.a].kind;
        if ((kind & (kAbcMultinameRtNamespace | kAbcMultinameRtName)) ||
            MatchFindAndGet(view, insn.offset, abc_.constPool) == 0)
            return true;
        Flush();
        EmitScopeSearch(kOp_getlex, insn.a);
        insnSkip_ = 1;
        done = true;
        return Push(TraceType::Of(TraceKind::kAny));
    }
    // getglobalscope
    GlobalSlotPair pair;
    if (!MatchGlobalSlotPair(view, insn.offset, pair))
        return true;
    // Every instruction of the pair lies in this block.
    uint32_t parts = pair.opcode == kOp_getglobalslot ? 1 : 2;
    if (index + parts >= blockEnd_ || insns_[index + parts].next != insn.offset + pair.length)
        return true;
    if (pair.opcode == kOp_setglobalslot && stack_.IsEmpty())
        return Fail("operand stack underflow");
    Flush();
    Op(pair.opcode);
    Word(pair.slot);
    insnSkip_ = parts;
    done = true;
    if (pair.opcode == kOp_getglobalslot)
        return Push(TraceType::Of(TraceKind::kAny));
    return Pop(1);
}

bool Tracer::TranslateRegisterUpdate(const Insn& insn, uint32_t index, bool& done) {
    done = false;
    AbcCodeView view{code_bytes_, codeLength_,
                     blockStartBits_.IsEmpty() ? nullptr : blockStartBits_.GetData()};
    RegisterUpdate update;
    if (!MatchRegisterIncrement(view, insn.offset, update) || update.reg >= registerCount_)
        return true;
    // Only the int form on a register known to hold an int: it wraps as the conversion would.
    if (update.type != AS3Value::kInt || regs_[update.reg].kind != TraceKind::kInt)
        return true;
    const uint32_t end = insn.offset + uint32_t(update.length);
    uint32_t parts = 0;
    while (index + parts < blockEnd_ && insns_[index + parts].next < end)
        ++parts;
    if (index + parts >= blockEnd_ || insns_[index + parts].next != end)
        return true;
    Flush();
    Op(update.delta > 0 ? kOp_inclocalint : kOp_declocalint);
    Word(update.reg);
    regs_[update.reg] = TraceType::Of(TraceKind::kInt);
    insnSkip_ = parts;
    done = true;
    return true;
}

} // namespace AS3
} // namespace Rediduduv
