// The machine's answers to the interpreter's property, scope and call instructions.
#include "as3/vm/interp/VMInterpreterHost.h"

#include <new>

#include "as3/classes/toplevel/object/FunctionClass.h"
#include "as3/vm/interp/CallFrame.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/NativeCallEntry.h"
#include "as3/vm/interp/ScriptEntry.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/script/ScriptCalls.h"
#include "as3/vm/script/ScriptGlobal.h"
#include "kernel/log/Log.h"
#include "kernel/thread/QuitPoll.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Boolean, int, uint, Number and String: the values whose properties are their class's.
bool IsPrimitive(const AS3Value& v) {
    AS3Value::Kind k = v.GetKind();
    return (k >= AS3Value::kBoolean && k <= AS3Value::kNumber) || k == AS3Value::kString;
}

AS3Object* AsObjectOrNull(const AS3Value& v) {
    return v.IsObject() ? static_cast<AS3Object*>(v.AsObject()) : nullptr;
}

// Classes whose call by name is their own (proxies, XML): everything else calls what the
// general look-up finds.
bool HasOwnCallRule(const Traits* traits) {
    const uint32_t type = traits->GetTypeCode();
    return type == kTypeProxy || type == kTypeXML || type == kTypeXMLList;
}

// The site of a call by name whose prototype hit can be remembered: a fixed String name that is
// no array index, on a receiver whose names follow the general search (global objects gain
// names, dictionaries key by value).
CallSiteRecord* PrototypeCallSite(CallSiteRecord* site, const Multiname& mn, const Traits* traits) {
    if (!site || !mn.HasNoRuntimeParts() || !mn.GetName().IsString() || mn.GetName().IsNull() || mn.IsAttribute() ||
        HasOwnCallRule(traits))
        return nullptr;
    const uint32_t type = traits->GetTypeCode();
    uint32_t index = 0;
    if (type == kTypeGlobal || type == kTypeDictionary || AS3Value::GetArrayIndex(mn.GetName(), index))
        return nullptr;
    return site;
}

// Receivers that answer names from their own table and their classes' traits alone (arrays,
// plain objects, script classes over Object): nothing but a dynamic property of their own can
// come before their class prototype. Other native classes may answer names of their own.
bool AnswersNamesFromTablesOnly(VM& vm, const Traits* traits) {
    if (traits->GetTypeCode() == kTypeArray)
        return true;
    const Traits* object = vm.GetObjectInstanceTraits();
    for (const Traits* t = traits; t; t = t->GetParent()) {
        if (t == object)
            return true;
        if (!t->GetAbcFile())
            return false;
    }
    return false;
}

// Remembers where a call found its function when that is the receiver's class prototype (nothing
// nearer answered the name: the receiver's own table lacks it, which the kept call tests again).
bool KeepPrototypeCall(CallSiteRecord& keep, const Multiname& mn, AS3Object& object, const PropRef& ref) {
    Traits* traits = object.GetTraits();
    if (!AnswersNamesFromTablesOnly(object.GetVM(), traits))
        return false;
    Class* klass = traits->GetConstructor();
    AS3Object* proto = klass ? klass->GetPrototype() : nullptr;
    if (!proto || ref.GetTag() != PropRef::kTagDynamic || !ref.holder.IsObject() || ref.holder.AsObject() != proto ||
        !mn.GetName().IsString())
        return false;
    const RIr::ASStringEntry* key = mn.GetName().AsStringNode();
    const int32_t position = proto->GetDynamicTable()->Find(key);
    if (position < 0 || &proto->GetDynamicTable()->GetValue(uint32_t(position)) != ref.GetDynamicValue())
        return false;
    keep.protoSerial = traits->GetSerial();
    keep.protoHolder = proto;
    keep.protoKey = key;
    keep.protoNative = 0;
    keep.protoPosition = uint32_t(position);
    return true;
}

} // namespace

bool VMInterpreterHost::ForwardPending(Interpreter& interp) {
    ErrorClass cls = vm_.GetPendingErrorClass();
    int32_t number = vm_.GetPendingErrorNumber();
    AS3Value value(vm_.GetPendingException());
    vm_.ClearException();
    const GCObject* object = value.IsObject() ? value.AsObject() : nullptr;
    if (number != 0 && !object) {
        // The machine could make only the message: the error is made again on this side.
        interp.ThrowErrorOfClass(cls, number);
        return true;
    }
    // An error object arrives unchanged, whatever made it: a class outside the machine's own
    // list (flash.errors) must reach the catch clauses as itself.
    lastClass_ = cls;
    lastNumber_ = number;
    lastError_ = object;
    interp.SetPendingException(value);
    if (number != 0)
        OnErrorForwarded(cls, number);
    return true;
}

void VMInterpreterHost::MakeError(ErrorClass cls, const ErrorInfo& info, AS3Value& out) {
    vm_.MakeErrorObject(cls, info, out);
    lastClass_ = cls;
    lastNumber_ = info.GetNumber();
    lastError_ = out.IsObject() ? out.AsObject() : nullptr;
}

void VMInterpreterHost::RaiseAllocationFailures(Interpreter& interp, uint32_t before) {
    if (!Memory::HasUnreportedFailuresSince(before))
        return;
    if (interp.IsExceptionPending()) {
        // The error the answer raised on the way is the failure's, as VM::RaiseAllocationFailures
        // says: it is raised in the same place.
        ErrorClass cls = ErrorClass::kError;
        int32_t number = 0;
        ClassifyError(interp.GetPendingException(), cls, number);
        if (cls == ErrorClass::kMemoryError || cls == ErrorClass::kScriptTimeoutError ||
            QuitPoll::IsScriptEnding()) {
            Memory::MarkThreadFailuresReported();
            return;
        }
        interp.ClearPendingException();
    }
    vm_.RaiseAllocationFailures(before, nullptr);
    Forward(interp);
}

void VMInterpreterHost::OutOfMemory(Interpreter& interp, const char* where) {
    vm_.RaiseOutOfMemory(where);
    Forward(interp);
}

void VMInterpreterHost::ClassifyError(const AS3Value& value, ErrorClass& cls, int32_t& number) const {
    if (value.IsObject() && value.AsObject() && value.AsObject() == lastError_) {
        cls = lastClass_;
        number = lastNumber_;
    }
}

void VMInterpreterHost::CallObject(Interpreter& interp, GCObject* function, AS3Value& thisValue,
                                   AS3Value& result, uint32_t& argc, AS3Value* argv, bool) try {
    NativeEntry guard(*this, interp);
    vm_.CallFunction(AS3Value(function), thisValue, result, argc, argv);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

bool VMInterpreterHost::CatchTypeMatches(CallFrame& frame, CatchTypeRecord& type, const AS3Value& value) {
    if (!type.classTraits && type.typeName != 0 && frame.GetFile() && frame.GetFile()->abcFile) {
        // Resolved on first use; the class stays registered in its domain.
        type.classTraits = vm_.GetClassTraitsOfAbcName(*frame.GetFile()->abcFile, type.typeName);
    }
    if (!type.classTraits || value.IsNullOrUndefined())
        return false;
    Traits* want = type.classTraits->GetInstanceTraits();
    for (Traits* t = vm_.GetValueInstanceTraits(value); t; t = t->GetParent()) {
        if (t == want)
            return true;
    }
    return false;
}

bool VMInterpreterHost::GetOperandMultiname(Interpreter& interp, CallFrame& frame, uint32_t index,
                                            Multiname& out) {
    VMAbcFile* file = frame.GetFile() ? frame.GetFile()->abcFile : nullptr;
    const VMAbcFile::OperandName* name = file ? file->GetOperandName(index) : nullptr;
    if (!name) {
        Log::LogError(nullptr, "Script name operand %u has no multiname", index);
        interp.ThrowVerifyError(kErrorVerify);
        return false;
    }
    out = name->name;
    return true;
}

const Multiname* VMInterpreterHost::FindOperandMultiname(CallFrame& frame, uint32_t index) {
    VMAbcFile* file = frame.GetFile() ? frame.GetFile()->abcFile : nullptr;
    const VMAbcFile::OperandName* name = file ? file->GetOperandName(index) : nullptr;
    return name ? &name->name : nullptr;
}

bool VMInterpreterHost::ReadRuntimeParts(Interpreter& interp, AS3Value*& top, Multiname& mn) try {
    NativeEntry guard(*this, interp);
    bool ok = vm_.ReadMultinameRuntimeParts(top, mn);
    return !Forward(interp) && ok;
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
    return false;
}

namespace {

// The binding of a slot id (1-based, counted from the object's own first slot), or false.
bool SlotOfId(AS3Object* object, uint32_t id, PropRef& ref) {
    SlotTable& slots = object->GetTraits()->GetSlots();
    int64_t index = slots.GetFirstOwnIndex() + int64_t(id) - 1;
    if (id == 0 || index >= slots.GetEnd())
        return false;
    ref.SetSlot(&slots.GetSlotInfo(index), index, AS3Value(object));
    return true;
}

} // namespace

void VMInterpreterHost::GetSlot(Interpreter& interp, GCObject* object, uint32_t id, AS3Value& out) {
    PropRef ref;
    if (!SlotOfId(static_cast<AS3Object*>(object), id, ref)) {
        Log::LogError(nullptr, "Script slot %u is out of range", id);
        interp.ThrowVerifyError(kErrorVerify);
        return;
    }
    ref.GetValue(vm_, out, false);
    Forward(interp);
}

void VMInterpreterHost::SetSlot(Interpreter& interp, GCObject* object, uint32_t id,
                                const AS3Value& value) try {
    NativeEntry guard(*this, interp);
    PropRef ref;
    if (!SlotOfId(static_cast<AS3Object*>(object), id, ref)) {
        Log::LogError(nullptr, "Script slot %u is out of range", id);
        interp.ThrowVerifyError(kErrorVerify);
        return;
    }
    // Activation objects write their constants like any other slot.
    bool activation = static_cast<AS3Object*>(object)->GetTraits()->GetTypeCode() == kTypeActivation;
    if (activation)
        vm_.RaiseInitDepth();
    ref.SetValue(vm_, value);
    if (activation)
        vm_.LowerInitDepth();
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

bool VMInterpreterHost::SlotHoldsString(GCObject* object, uint32_t slot, bool byIndex,
                                        const RIr::ASStringEntry* entry) {
    auto* holder = static_cast<AS3Object*>(object);
    SlotTable& slots = holder->GetTraits()->GetSlots();
    const int64_t index = byIndex ? int64_t(slot) : slots.GetFirstOwnIndex() + int64_t(slot) - 1;
    if ((!byIndex && slot == 0) || index < 0 || index >= slots.GetEnd())
        return false;
    const SlotInfo& info = slots.GetSlotInfo(index);
    if (info.valueIndex < 0 || info.IsReadOnly() || info.IsNativeManaged())
        return false;
    switch (info.GetBindingKind()) {
    case kBindValue: {
        const AS3Value& stored = holder->SlotAt<AS3Value>(info.valueIndex);
        return stored.IsString() && stored.AsStringNode() == entry;
    }
    case kBindString:
        return holder->SlotAt<RIr::ASStringEntry*>(info.valueIndex) == entry;
    default:
        return false;
    }
}

void VMInterpreterHost::GetProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                    AS3Value& out) try {
    NativeEntry guard(*this, interp);
    if (AS3Object* object = AsObjectOrNull(receiver)) {
        object->GetProperty(mn, out);
        Forward(interp);
        return;
    }
    PropRef ref;
    vm_.FindPropertyBinding(receiver, mn, AS3Object::kModeGet, ref);
    if (Forward(interp))
        return;
    if (ref.IsFound()) {
        ref.GetValue(vm_, out, false);
        Forward(interp);
        return;
    }
    if (IsPrimitive(receiver))
        interp.ThrowErrorOfClass(ErrorClass::kReferenceError, kErrorReadOnPrimitive,
                                 {vm_.ErrorNameText(mn), vm_.ErrorHolderText(receiver)});
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::SetProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                    const AS3Value& value, bool init) try {
    NativeEntry guard(*this, interp);
    if (init)
        vm_.RaiseInitDepth();
    if (AS3Object* object = AsObjectOrNull(receiver)) {
        object->SetProperty(mn, value);
    } else {
        PropRef ref;
        vm_.FindPropertyBinding(receiver, mn, AS3Object::kModeSet, ref);
        if (!vm_.IsExceptionPending()) {
            if (ref.IsFound())
                ref.SetValue(vm_, value);
            else
                vm_.ThrowError(ErrorClass::kReferenceError, kErrorWriteOnPrimitive,
                               {vm_.ErrorNameText(mn), vm_.ErrorHolderText(receiver)});
        }
    }
    if (init)
        vm_.LowerInitDepth();
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::DeleteProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                       bool& out) try {
    NativeEntry guard(*this, interp);
    out = false;
    // A filter's result names nothing a delete could remove: delete x.(cond) is refused.
    if (const AS3Object* name = AsObjectOrNull(mn.GetName());
        name && name->GetTraits()->GetTypeCode() == kTypeXMLList && !name->GetTraits()->IsClassTraits()) {
        interp.ThrowErrorOfClass(ErrorClass::kTypeError, kErrorDeleteByList,
                                 {vm_.ErrorTypeText(name->GetTraits())});
        return;
    }
    if (IsPrimitive(receiver)) {
        interp.ThrowErrorOfClass(ErrorClass::kReferenceError, kErrorDeleteOnPrimitive,
                                 {vm_.ErrorNameText(mn), vm_.ErrorHolderText(receiver)});
        return;
    }
    AS3Object* object = AsObjectOrNull(receiver);
    // Proxies answer delete for any name and dictionaries for their keys, dynamic or not (a
    // sealed subclass keeps them).
    const uint32_t type = object ? object->GetTraits()->GetTypeCode() : 0;
    if (object && (object->GetTraits()->IsDynamic() || type == kTypeProxy || type == kTypeDictionary)) {
        out = object->DeleteProperty(mn);
        Forward(interp);
    }
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

namespace {

uint32_t LocalScopeDepth(Interpreter& interp) {
    return interp.GetScopeTop() >= interp.GetScopeBase()
               ? uint32_t(interp.GetScopeTop() - interp.GetScopeBase() + 1)
               : 0;
}

// Scope entry k of a search, innermost first: the frame's own entries, then its saved ones.
const AS3Value& ScopeEntry(Interpreter& interp, CallFrame& frame, uint32_t local, uint32_t k) {
    return k < local ? interp.GetScopeTop()[-int32_t(k)]
                     : frame.GetSavedScope()->first[frame.GetSavedScope()->GetSize() - 1 - (k - local)];
}

// Where a remembered search stands: the operand's name and the scope depths the remembered
// results were taken at.
struct SearchPlace {
    VMAbcFile::OperandName* name = nullptr;
    uint32_t local = 0;
    uint32_t saved = 0;

    // A remembered search stands for this place while the scopes have not changed since.
    bool Holds(const ScopeFind& f, uint64_t version) const {
        return f.version == version && f.localDepth == local && f.savedDepth == saved;
    }
};

bool ReadSearchPlace(Interpreter& interp, CallFrame& frame, uint32_t index, SearchPlace& place) {
    VMAbcFile* file = frame.GetFile() ? frame.GetFile()->abcFile : nullptr;
    place.name = file ? file->GetOperandName(index) : nullptr;
    if (!place.name)
        return false;
    place.local = LocalScopeDepth(interp);
    place.saved = frame.GetSavedScope() ? frame.GetSavedScope()->GetSize() : 0;
    return true;
}

} // namespace

void VMInterpreterHost::FindProperty(Interpreter& interp, CallFrame& frame, const Multiname& mn,
                                     AS3Value& out) try {
    NativeEntry guard(*this, interp);
    SearchScopes(interp, frame, mn, out, nullptr);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::FindPropertyAt(Interpreter& interp, CallFrame& frame, uint32_t index,
                                       ScopeSiteRecord* site, const Multiname& mn, AS3Value& out) try {
    NativeEntry guard(*this, interp);
    (void)index;
    // Names with run-time parts differ from one run to the next: they are never remembered.
    if (!site || !mn.HasNoRuntimeParts()) {
        SearchScopes(interp, frame, mn, out, nullptr);
        return;
    }
    ScopeFind found{};
    SearchScopes(interp, frame, mn, out, &found);
    if (found.version) {
        site->finds[site->nextFind] = found;
        site->nextFind ^= 1;
    }
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

bool VMInterpreterHost::FindPropertyRemembered(Interpreter& interp, CallFrame& frame, uint32_t index,
                                               const ScopeSiteRecord& site, bool lex, AS3Value& out) {
    SearchPlace place;
    if (!ReadSearchPlace(interp, frame, index, place))
        return false;
    const uint64_t version = vm_.GetScopeVersion();
    const uint32_t local = place.local;
    for (const ScopeFind& f : site.finds) {
        if (!place.Holds(f, version))
            continue;
        bool same = true;
        for (uint32_t k = 0; k < f.checked && same; ++k) {
            const AS3Value& entry = ScopeEntry(interp, frame, local, k);
            same =
                !(entry.GetFlags() & VM::kWithScopeBit) && vm_.GetValueInstanceTraits(entry) == f.traits[k];
        }
        if (!same)
            continue;
        AS3Value holder =
            f.holder >= 0 ? ScopeEntry(interp, frame, local, uint32_t(f.holder)) : AS3Value(f.global);
        if (!lex) {
            out = holder;
            return true;
        }
        AS3Object* object = AsObjectOrNull(holder);
        if (f.slot < 0 || !object)
            return false;
        PropRef ref;
        ref.SetSlot(&object->GetTraits()->GetSlots().GetSlotInfo(f.slot), f.slot, holder);
        ref.GetValue(vm_, out, false);
        Forward(interp);
        return true;
    }
    return false;
}

bool VMInterpreterHost::FillScopeSite(Interpreter& interp, CallFrame& frame, uint32_t nameIndex, bool lex,
                                      ScopeSiteRecord& site) {
    SearchPlace place;
    if (!ReadSearchPlace(interp, frame, nameIndex, place))
        return false;
    VMAbcFile::OperandName* name = place.name;
    const uint64_t version = vm_.GetScopeVersion();
    const uint32_t local = place.local;
    const uint32_t saved = place.saved;
    for (const ScopeFind& f : site.finds) {
        if (!place.Holds(f, version) || f.checked > ScopeSiteRecord::kMaxChecked || local > 0xFFFF ||
            saved > 0xFFFF)
            continue;
        // The site compares the passed entries' traits directly: each must be a plain object.
        bool plain = true;
        for (uint32_t k = 0; k < f.checked && plain; ++k) {
            const AS3Value& entry = ScopeEntry(interp, frame, local, k);
            plain = entry.GetFlags() == AS3Value::kObject && entry.AsObject() &&
                    static_cast<AS3Object*>(entry.AsObject())->GetTraits() == f.traits[k];
        }
        AS3Object* holder = f.holder >= 0
                                ? AsObjectOrNull(ScopeEntry(interp, frame, local, uint32_t(f.holder)))
                                : static_cast<AS3Object*>(f.global);
        if (!plain || !holder)
            return false;
        uint64_t slotWord = 0;
        if (lex) {
            SlotTable& slots = holder->GetTraits()->GetSlots();
            const SlotInfo* found =
                f.slot >= 0 && f.slot < slots.GetEnd() ? &slots.GetSlotInfo(f.slot) : nullptr;
            // A class of the builtin global sits in a constant slot outside the slot table, its
            // value stored in the global object itself: read like a data slot.
            if (!found && f.slot < 0 && f.holder < 0) {
                int64_t index = -1;
                const SlotInfo* s = vm_.ResolveMultiname(holder->GetTraits(), name->name, index, holder);
                if (vm_.IsExceptionPending()) {
                    vm_.ClearException();
                    return false;
                }
                if (s && index < 0 && s->IsReadOnly() && s->GetBindingKind() == kBindValue &&
                    s->valueIndex > 0)
                    found = s;
            }
            if (!found)
                return false;
            const SlotInfo& info = *found;
            const uint32_t kind = info.GetBindingKind();
            const bool plainData = kind == kBindValue || kind == kBindObject || kind == kBindBoolean ||
                                   kind == kBindInt || kind == kBindUInt || kind == kBindNumber ||
                                   kind == kBindString;
            if (!plainData || info.valueIndex < 0)
                return false;
            slotWord = uint64_t(kind) | (uint64_t(uint32_t(info.valueIndex)) << 8);
        }
        for (uint32_t k = 0; k < f.checked; ++k)
            site.traits[k] = f.traits[k];
        site.localDepth = uint16_t(local);
        site.savedDepth = uint16_t(saved);
        site.checked = uint8_t(f.checked);
        site.holder = f.holder >= 0 ? uint8_t(f.holder) : ScopeSiteRecord::kHolderGlobal;
        site.global = f.holder >= 0 ? nullptr : f.global;
        site.slot = slotWord;
        site.version = version;
        return true;
    }
    return false;
}

void VMInterpreterHost::FillScopeRead(CallFrame& frame, uint32_t nameIndex, GCObject* object,
                                      ScopeSiteRecord& site) {
    const uint64_t version = vm_.GetScopeVersion();
    site.readTraits = nullptr;
    site.readVersion = version;
    VMAbcFile* file = frame.GetFile() ? frame.GetFile()->abcFile : nullptr;
    const VMAbcFile::OperandName* operand = file ? file->GetOperandName(nameIndex) : nullptr;
    if (!operand || !operand->name.HasNoRuntimeParts() || !operand->name.GetName().IsString() ||
        operand->name.GetName().IsNumeric())
        return;
    // Objects that answer names their own way, and globals, keep the read by name (as its cache).
    Traits* traits = static_cast<AS3Object*>(object)->GetTraits();
    const uint32_t type = traits->GetTypeCode();
    if (type == kTypeDictionary || type == kTypeProxy || type == kTypeXML || type == kTypeXMLList ||
        type == kTypeGlobal)
        return;
    int64_t index = -1;
    const SlotInfo* slot = vm_.ResolveMultiname(traits, operand->name, index, static_cast<AS3Object*>(object));
    if (vm_.IsExceptionPending()) {
        vm_.ClearException(); // the read by name raises it again
        return;
    }
    // A stored data slot found in the traits answers every object of them, nothing called.
    if (!slot || index < 0 || slot->valueIndex < 0 || vm_.GetScopeVersion() != version)
        return;
    const uint32_t kind = slot->GetBindingKind();
    if (kind != kBindValue && kind != kBindObject && kind != kBindBoolean && kind != kBindInt &&
        kind != kBindUInt && kind != kBindNumber && kind != kBindString)
        return;
    site.readSlot = uint64_t(kind) | (uint64_t(uint32_t(slot->valueIndex)) << 8);
    site.readTraits = traits;
}

void VMInterpreterHost::SearchScopes(Interpreter& interp, CallFrame& frame, const Multiname& mn,
                                     AS3Value& out, ScopeFind* fill) {
    PropRef ref;
    const uint64_t version = vm_.GetScopeVersion();
    const uint32_t local = LocalScopeDepth(interp);
    const uint32_t saved = frame.GetSavedScope() ? frame.GetSavedScope()->GetSize() : 0;
    // Remembers a find at entry k (-1: among the globals) when every entry passed is a plain one.
    auto remember = [&](int32_t k) {
        const uint32_t passed = k >= 0 ? uint32_t(k) + 1 : local + saved;
        if (!fill || passed > ScopeFind::kEntries || vm_.GetScopeVersion() != version)
            return;
        for (uint32_t i = 0; i < passed; ++i) {
            const AS3Value& entry = ScopeEntry(interp, frame, local, i);
            if (entry.GetFlags() & VM::kWithScopeBit)
                return;
            fill->traits[i] = vm_.GetValueInstanceTraits(entry);
        }
        AS3Object* holder = AsObjectOrNull(ref.holder);
        if (k < 0 && !holder)
            return;
        // getlex reads a declared data slot of the holder without a search.
        fill->slot = -1;
        if (holder && ref.GetTag() == PropRef::kTagSlot && ref.index >= 0) {
            SlotTable& slots = holder->GetTraits()->GetSlots();
            if (ref.index < slots.GetEnd() && &slots.GetSlotInfo(ref.index) == ref.GetSlotInfo() &&
                IsDataBinding(ref.GetSlotInfo()->GetBindingKind()))
                fill->slot = ref.index;
        }
        fill->localDepth = local;
        fill->savedDepth = saved;
        fill->checked = passed;
        fill->holder = k;
        fill->global = k < 0 ? holder : nullptr;
        fill->version = version;
    };
    for (uint32_t k = 0; k < local + saved; ++k) {
        vm_.FindScopeProperty(ScopeEntry(interp, frame, local, k), mn, AS3Object::kModeGet, ref);
        if (Forward(interp))
            return;
        if (ref.IsFound()) {
            remember(int32_t(k));
            out = ref.holder;
            return;
        }
    }
    // Only the globals of the defining class's file qualify; a name that is no class but that
    // the running file's scripts define is theirs; every global when neither is known.
    ClassTraits* defining = nullptr;
    VMAbcFile* file = frame.GetFile() ? frame.GetFile()->abcFile : nullptr;
    if (mn.IsAnyName()) {
        defining = vm_.GetBuiltinClassTraits(VM::kClassClass);
    } else {
        defining = vm_.GetClassTraits(mn, file ? file->GetAppDomain() : vm_.GetCurrentAppDomain());
        if (!defining && file) {
            vm_.FindDefinitionInFile(mn, file, ref);
            if (Forward(interp))
                return;
            if (ref.IsFound()) {
                remember(-1);
                out = ref.holder;
                return;
            }
        }
    }
    vm_.FindPropertyInGlobals(mn, defining, ref);
    if (Forward(interp))
        return;
    if (ref.IsFound()) {
        remember(-1);
        out = ref.holder;
    }
}

void VMInterpreterHost::CallProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                     AS3Value& result, uint32_t argc, AS3Value* argv) try {
    NativeEntry guard(*this, interp);
    // A sealed holder that is no primitive (a namespace, a closure) lacks the name: ReferenceError
    // 1069; primitives and dynamic holders: TypeError 1006.
    // A script method of an object only pushes its frame: the loop runs it in this activation.
    // Only traits from byte code hold script methods; native holders skip this look-up.
    AS3Object* object = AsObjectOrNull(receiver);
    if (object && !HasOwnCallRule(object->GetTraits())) {
        PropRef ref;
        vm_.FindPropertyBinding(receiver, mn, AS3Object::kModeCall, ref);
        if (Forward(interp))
            return;
        uint32_t method = 0;
        if (object->GetTraits()->GetAbcFile() && ref.IsFound() && ref.GetTag() == PropRef::kTagSlot &&
            ref.holder.IsObject() && ref.holder.AsObject() == object &&
            ref.GetSlotInfo()->GetBindingKind() == kBindMethod &&
            FindScriptMethodOwner(object->GetTraits(), ref.GetSlotInfo()->valueIndex, method)) {
            PushScriptMethod(vm_, object->GetTraits(), ref.GetSlotInfo()->valueIndex, receiver, &result, argc,
                             argv);
            Forward(interp);
            return;
        }
        CallFoundProperty(interp, *object, receiver, mn, ref, result, argc, argv);
        return;
    }
    vm_.CallPropertyOnValue(mn, receiver, result, argc, argv);
    Forward(interp);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

namespace {

// The value a site's kept prototype call finds for object, or null where the site does not hold
// for it: another class, a dynamic property of its own by the name, the prototype replaced or its
// entry moved.
const AS3Value* KeptPrototypeSlot(const CallSiteRecord& site, AS3Object& object) {
    Traits* traits = object.GetTraits();
    if (site.protoSerial != traits->GetSerial())
        return nullptr;
    DynAttrHash* own = object.GetDynamicTable();
    if (own->GetCount() != 0 && own->Find(static_cast<const RIr::ASStringEntry*>(site.protoKey)) >= 0)
        return nullptr;
    Class* klass = traits->GetConstructor();
    AS3Object* proto = klass ? klass->GetPrototype() : nullptr;
    if (!proto || proto != site.protoHolder)
        return nullptr;
    DynAttrHash* table = proto->GetDynamicTable();
    if (!table->IsUsed(site.protoPosition) || table->GetKey(site.protoPosition).name != site.protoKey)
        return nullptr;
    return &table->GetValue(site.protoPosition);
}

// The function object a site's kept prototype call finds for object, or null.
const AS3Value* KeptPrototypeValue(const CallSiteRecord& site, AS3Object& object) {
    const AS3Value* fn = KeptPrototypeSlot(site, object);
    return fn && fn->GetFlags() == AS3Value::kObject && fn->AsObject() ? fn : nullptr;
}

} // namespace

const ScriptEntry* VMInterpreterHost::GetKeptPrototypeEntry(const CallSiteRecord& site, GCObject* receiver,
                                                            const AS3Value*& fn) {
    if (site.protoSerial == 0)
        return nullptr;
    const AS3Value* held = KeptPrototypeValue(site, *static_cast<AS3Object*>(receiver));
    ScriptEntry* entry = held ? CallEntryOf(*static_cast<AS3Object*>(held->AsObject())) : nullptr;
    if (entry)
        fn = held;
    return entry;
}

bool VMInterpreterHost::HoldsKeptPrototypeNative(const CallSiteRecord& site, GCObject* receiver) {
    if (site.protoNative == 0)
        return false;
    const NativeMethodDesc* kept = SiteNativeMethod(site.protoNative);
    const AS3Value* held = KeptPrototypeSlot(site, *static_cast<AS3Object*>(receiver));
    return held && held->GetKind() == AS3Value::kThunk && held->AsThunk() == kept;
}

bool VMInterpreterHost::CallKeptPrototypeFunction(Interpreter& interp, const CallSiteRecord& site,
                                                  AS3Object& object, const AS3Value& receiver, AS3Value& result,
                                                  uint32_t argc, AS3Value* argv) {
    const AS3Value* fn = site.protoSerial ? KeptPrototypeValue(site, object) : nullptr;
    ScriptEntry* entry = fn ? CallEntryOf(*static_cast<AS3Object*>(fn->AsObject())) : nullptr;
    if (!entry || !interp.EnterScriptFrameFromNative(*entry, *fn, receiver, argc, argv, &result))
        return false;
    interp.CountSiteHit(kSitePrototype);
    return true;
}

void VMInterpreterHost::CallFoundProperty(Interpreter& interp, AS3Object& object, const AS3Value& receiver,
                                          const Multiname& mn, const PropRef& ref, AS3Value& result,
                                          uint32_t argc, AS3Value* argv, CallSiteRecord* keep) {
    if (!ref.IsFound()) {
        if (object.GetTraits()->IsDynamic())
            vm_.ThrowError(ErrorClass::kTypeError, 1006, {vm_.ErrorNameText(mn)});
        else
            vm_.ThrowError(ErrorClass::kReferenceError, 1069, {vm_.ErrorNameText(mn), vm_.ErrorHolderText(receiver)});
        Forward(interp);
        return;
    }
    AS3Value fn;
    if (!ref.GetValue(vm_, fn, true)) {
        Forward(interp);
        return;
    }
    if (fn.IsNullOrUndefined()) {
        vm_.ThrowError(ErrorClass::kTypeError, 1006, {vm_.ErrorNameText(mn)});
        Forward(interp);
        return;
    }
    // A script function (a prototype's, a dynamic property's) is entered from its call entry.
    if (fn.GetFlags() == AS3Value::kObject) {
        ScriptEntry* entry = CallEntryOf(*static_cast<AS3Object*>(fn.AsObject()));
        if (entry && keep && KeepPrototypeCall(*keep, mn, object, ref))
            interp.CountSite(kSitePrototype, kSiteFilled);
        if (entry && interp.EnterScriptFrameFromNative(*entry, fn, receiver, argc, argv, &result))
            return;
    } else if (fn.GetKind() == AS3Value::kThunk && keep && KeepPrototypeCall(*keep, mn, object, ref)) {
        // A native method the prototype holds (Object's functions): later calls take its entry.
        keep->protoNative = NativeSiteTarget(*fn.AsThunk());
        interp.CountSite(kSitePrototype, kSiteFilled);
    }
    vm_.CallFunction(fn, receiver, result, argc, argv);
    Forward(interp);
}

namespace {

// Whether a by-name access's bindings can be kept: names with run-time parts differ from one run
// to the next and global objects gain names; native holders (and the classes that answer names
// themselves) keep the look-up. An activation (the variables closures capture) is a plain object
// with its body's slots.
bool IsBindable(const Multiname& mn, Traits* traits) {
    if (!traits || !mn.HasNoRuntimeParts() || !mn.GetName().IsString())
        return false;
    const uint32_t type = traits->GetTypeCode();
    if (!traits->GetAbcFile() && type != kTypeActivation)
        return false;
    return type != kTypeGlobal && type != kTypeDictionary && type != kTypeProxy && type != kTypeXML &&
           type != kTypeXMLList;
}

// The slot entry a kept binding names when it still holds for traits and mn: traits die and
// their memory comes back, so a hit must still name the slot it was made for.
SlotEntry* KeptBinding(const NameBinding& b, Traits* traits, const Multiname& mn) {
    SlotTable& slots = traits->GetSlots();
    if (b.slot < 0 || b.slot >= slots.GetEnd())
        return nullptr;
    SlotEntry& entry = slots.GetEntry(b.slot);
    if (entry.name.GetEntry() != mn.GetName().AsStringNode() || !mn.ContainsNamespace(entry.info.ns.Get()))
        return nullptr;
    return &entry;
}

void Keep(NameBinding* pair, uint8_t& next, Traits* traits, int64_t slot) {
    pair[next] = {traits, slot};
    next = uint8_t((next + 1) % 2);
}

// Plain data slots script may write: what the write by name does to them is a slot write.
bool IsWritableData(const SlotInfo& info) {
    const uint32_t kind = info.GetBindingKind();
    return kind >= kBindValue && kind <= kBindString && kind != kBindNativeObject && !info.IsReadOnly();
}

// The method-table entry of a method binding a search found in traits' table (index: its
// place); null for any other binding.
const AS3Value* FoundMethodEntry(Traits* traits, PropRef& ref, int32_t& index) {
    if (!ref.IsFound() || ref.GetTag() != PropRef::kTagSlot || ref.index < 0 ||
        ref.GetSlotInfo()->GetBindingKind() != kBindMethod)
        return nullptr;
    index = ref.GetSlotInfo()->valueIndex;
    VTable* table = traits->GetVTable();
    if (!table || index < 0 || size_t(index) >= table->GetSize())
        return nullptr;
    return &(*table)[size_t(index)];
}

} // namespace

ScriptEntry* VMInterpreterHost::GetMethodEntry(Traits* traits, int32_t index) {
    return GetMethodCallEntry(traits, index);
}

bool VMInterpreterHost::SetElement(Interpreter& interp, GCObject* object, uint32_t index,
                                   const AS3Value& value) try {
    NativeEntry guard(*this, interp);
    if (!static_cast<AS3Object*>(object)->SetIndexedElement(index, value))
        return false;
    Forward(interp);
    return true;
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
    return false;
}

uint64_t VMInterpreterHost::ResolveCallSite(CallFrame& frame, uint32_t nameIndex, GCObject* receiver) {
    // Only what the receiver's traits decide alone: a method binding of its own table, found by
    // a name that every object of the traits resolves the same way (no proxies, XML, global
    // objects whose tables grow, or numbers that arrays and vectors answer as elements).
    auto* object = static_cast<AS3Object*>(receiver);
    Traits* traits = object->GetTraits();
    VMAbcFile* file = frame.GetFile() ? frame.GetFile()->abcFile : nullptr;
    VMAbcFile::OperandName* name = file ? file->GetOperandName(nameIndex) : nullptr;
    if (!name)
        return 0;
    const Multiname& mn = name->name;
    const uint32_t type = traits->GetTypeCode();
    // Global objects are the exception. The machine's own: its table (the package functions) is
    // made once, and its hook answers only names the table lacks, so a name of one namespace
    // found there as a method always binds the same (parseInt, isNaN, trace); a namespace set
    // may reach a class its hook makes first. A script's: its traits are its own and its hook
    // only starts its initialiser, so once that has started a method found there binds the same
    // for any namespace set (a package function called by name).
    const bool isGlobal = type == kTypeGlobal;
    const bool machineGlobal = isGlobal && receiver == vm_.GetGlobalValue().AsObject();
    const bool methodsOnly = isGlobal && (machineGlobal ? !mn.GetNamespaceSet()
                                                        : static_cast<ScriptGlobalObject*>(object)->IsInitialized());
    if (!mn.HasNoRuntimeParts() || !mn.GetName().IsString() || mn.GetName().IsNumeric() ||
        (isGlobal && !methodsOnly) || type == kTypeDictionary || type == kTypeProxy || type == kTypeXML ||
        type == kTypeXMLList)
        return 0;
    PropRef ref;
    vm_.FindPropertyBinding(AS3Value(receiver), mn, AS3Object::kModeCall, ref);
    if (vm_.IsExceptionPending()) {
        vm_.ClearException(); // the call by name raises it again
        return 0;
    }
    if (!ref.holder.IsObject() || ref.holder.AsObject() != receiver)
        return 0;
    // A data slot of any value (a Function-typed field holding a callback): every object of the
    // traits keeps it at the same place; the call reads it each time.
    if (ref.IsFound() && ref.GetTag() == PropRef::kTagSlot && ref.index >= 0 && !isGlobal) {
        const SlotInfo& info = *ref.GetSlotInfo();
        if (info.GetBindingKind() == kBindValue && info.valueIndex > 0 && !info.IsNativeManaged())
            return MakeSiteSlotTarget(info.valueIndex);
    }
    int32_t index;
    const AS3Value* entry = FoundMethodEntry(traits, ref, index);
    if (!entry)
        return 0;
    if (entry->GetKind() == AS3Value::kThunk)
        return NativeSiteTarget(*entry->AsThunk());
    return uint64_t(uintptr_t(GetMethodCallEntry(traits, index)));
}

uint64_t VMInterpreterHost::ResolveValueCallSite(CallFrame& frame, uint32_t nameIndex, const AS3Value& receiver,
                                                 uint64_t& serial) {
    // A method of the value's class's own table, found by a fixed name: every value of the kind
    // resolves it the same way (a trait is found before the prototype, which script may change).
    Traits* traits = vm_.GetValueInstanceTraits(receiver);
    serial = traits ? traits->GetSerial() : 0;
    VMAbcFile* file = frame.GetFile() ? frame.GetFile()->abcFile : nullptr;
    VMAbcFile::OperandName* name = file ? file->GetOperandName(nameIndex) : nullptr;
    if (!traits || !name)
        return 0;
    const Multiname& mn = name->name;
    if (!mn.HasNoRuntimeParts() || !mn.GetName().IsString())
        return 0;
    PropRef ref;
    vm_.FindPropertyBinding(receiver, mn, AS3Object::kModeCall, ref);
    if (vm_.IsExceptionPending()) {
        vm_.ClearException(); // the call by name raises it again
        return 0;
    }
    int32_t index;
    const AS3Value* entry = FoundMethodEntry(traits, ref, index);
    return entry && entry->GetKind() == AS3Value::kThunk ? NativeSiteTarget(*entry->AsThunk()) : 0;
}

uint64_t VMInterpreterHost::NativeSiteTarget(const NativeMethodDesc& method) {
    if (const NativeCallEntry* entry = vm_.GetNativeCallEntry(method))
        return uint64_t(uintptr_t(entry)) | kSiteNativeTag | kSiteNativeEntryTag;
    return uint64_t(uintptr_t(&method)) | kSiteNativeTag;
}

void VMInterpreterHost::CallPropertyAt(Interpreter& interp, CallFrame& frame, uint32_t nameIndex,
                                       CallSiteRecord* site, const AS3Value& receiver, const Multiname& mn,
                                       AS3Value& result, uint32_t argc, AS3Value* argv) try {
    NativeEntry guard(*this, interp);
    (void)frame, (void)nameIndex;
    // A script method of a script object: the site's last bindings skip the look-up.
    AS3Object* object = AsObjectOrNull(receiver);
    Traits* traits = object ? object->GetTraits() : nullptr;
    CallSiteRecord* protoSite = traits ? PrototypeCallSite(site, mn, traits) : nullptr;
    if (protoSite && CallKeptPrototypeFunction(interp, *protoSite, *object, receiver, result, argc, argv))
        return;
    const bool bindable = site && IsBindable(mn, traits);
    if (!bindable && protoSite) {
        // A native holder: the general look-up, remembering a prototype's function.
        PropRef ref;
        vm_.FindPropertyBinding(receiver, mn, AS3Object::kModeCall, ref);
        if (Forward(interp))
            return;
        CallFoundProperty(interp, *object, receiver, mn, ref, result, argc, argv, protoSite);
        return;
    }
    if (!bindable) {
        CallProperty(interp, receiver, mn, result, argc, argv);
        return;
    }
    uint32_t method = 0;
    for (const NameBinding& b : site->methods) {
        if (b.traits != traits)
            continue;
        SlotEntry* entry = KeptBinding(b, traits, mn);
        if (!entry || entry->info.GetBindingKind() != kBindMethod ||
            !FindScriptMethodOwner(traits, entry->info.valueIndex, method)) {
            interp.CountSite(kSiteMethod, kSiteDeclined);
            break;
        }
        interp.CountSiteHit(kSiteMethod);
        PushScriptMethod(vm_, traits, entry->info.valueIndex, receiver, &result, argc, argv);
        Forward(interp);
        return;
    }
    PropRef ref;
    vm_.FindPropertyBinding(receiver, mn, AS3Object::kModeCall, ref);
    if (Forward(interp))
        return;
    if (ref.IsFound() && ref.GetTag() == PropRef::kTagSlot && ref.holder.IsObject() &&
        ref.holder.AsObject() == object && ref.index >= 0 &&
        ref.GetSlotInfo()->GetBindingKind() == kBindMethod &&
        FindScriptMethodOwner(traits, ref.GetSlotInfo()->valueIndex, method)) {
        Keep(site->methods, site->nextMethod, traits, ref.index);
        interp.CountSite(kSiteMethod, kSiteFilled);
        PushScriptMethod(vm_, traits, ref.GetSlotInfo()->valueIndex, receiver, &result, argc, argv);
        Forward(interp);
        return;
    }
    CallFoundProperty(interp, *object, receiver, mn, ref, result, argc, argv, protoSite);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

void VMInterpreterHost::SetPropertyAt(Interpreter& interp, CallFrame& frame, uint32_t nameIndex,
                                      WriteSiteRecord* site, const AS3Value& receiver, const Multiname& mn,
                                      const AS3Value& value, bool init) try {
    NativeEntry guard(*this, interp);
    (void)frame, (void)nameIndex;
    // A data slot of a script object: the site's last bindings skip the look-up; the write itself
    // (its coercion to the slot's type) is the one the look-up would lead to. Only writable slots
    // are kept, on which an initialising write is a plain one.
    AS3Object* object = AsObjectOrNull(receiver);
    Traits* traits = object ? object->GetTraits() : nullptr;
    if (!site || !IsBindable(mn, traits)) {
        if (site)
            interp.CountSite(kSiteWrite, kSiteGeneral);
        SetProperty(interp, receiver, mn, value, init);
        return;
    }
    PropRef ref;
    for (const NameBinding& b : site->writes) {
        if (b.traits != traits)
            continue;
        SlotEntry* entry = KeptBinding(b, traits, mn);
        if (!entry || !IsWritableData(entry->info)) {
            interp.CountSite(kSiteWrite, kSiteDeclined);
            break;
        }
        interp.CountSiteHit(kSiteWrite);
        ref.SetSlot(&entry->info, b.slot, receiver);
        ref.SetValue(vm_, value);
        Forward(interp);
        return;
    }
    vm_.FindPropertyBinding(receiver, mn, AS3Object::kModeSet, ref);
    if (Forward(interp))
        return;
    if (ref.IsFound() && ref.GetTag() == PropRef::kTagSlot && ref.holder.IsObject() &&
        ref.holder.AsObject() == object && ref.index >= 0 && IsWritableData(*ref.GetSlotInfo())) {
        Keep(site->writes, site->next, traits, ref.index);
        interp.CountSite(kSiteWrite, kSiteFilled);
        ref.SetValue(vm_, value);
        Forward(interp);
        return;
    }
    interp.CountSite(kSiteWrite, kSiteGeneral);
    SetProperty(interp, receiver, mn, value, init);
} catch (const std::bad_alloc&) {
    OutOfMemory(interp, __func__);
}

} // namespace AS3
} // namespace Rediduduv
