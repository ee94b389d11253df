// AS3ValueObjectInterface: counting, members (with the container child look-up), calls, member
// and element walks, arrays, classes and byte arrays.
#include "as3/movieroot/host/AS3ValueObjectInterface.h"

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/host/HostArguments.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/AS3Object.h"
#include <cstring>

#include "kernel/string/String.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

using RIr::Value;

// A payload is the object's address widened to 64 bits. The typed helpers below use dynamic_cast,
// so a zero payload and an object of another kind both end as null, and their callers need only
// one check.
AS3Object* InterfaceObjectOf(uint64_t payload) {
    return reinterpret_cast<AS3Object*>(uintptr_t(payload));
}

ArrayInstance* ArrayOf(uint64_t payload) {
    return dynamic_cast<ArrayInstance*>(InterfaceObjectOf(payload));
}

ByteArray* ByteArrayOf(uint64_t payload) {
    return dynamic_cast<ByteArray*>(InterfaceObjectOf(payload));
}

// Used as a snprintf format with the member name as its single argument, so it must keep exactly
// one %s.
constexpr const char kSetMemberAborted[] =
    "Property '%s' already exists as a DisplayObject. SetMember aborted.";

} // namespace

// The loop ends only when links_ is null, so RemoveLink must take the head off the list each time.
// The values are orphaned after that, while the interface still exists.
AS3ValueObjectInterface::~AS3ValueObjectInterface() {
    while (links_)
        RemoveLink(links_);
    OrphanAllValues();
}

// Dereferences the VM, so callers check GetVM first. The const_cast is there because the converter
// takes a non-const interface while const methods such as ToString need one too. The heap is null
// when the root has no context.
HostValueConverter AS3ValueObjectInterface::GetConverter() const {
    Heap* heap = root_->GetContext() ? root_->GetContext()->GetHeap() : nullptr;
    return HostValueConverter(*root_->GetVM(), const_cast<AS3ValueObjectInterface*>(this), heap, root_);
}

// An exception can be pending in the VM and in the interpreter, and both are cleared. Unlike
// ReportAndClearException this is for failures that are an expected answer, such as a name that is
// no property but turns out to be a child.
void AS3ValueObjectInterface::DropException() const {
    if (VM* vm = root_->GetVM())
        vm->ClearException();
    if (Interpreter* interpreter = root_->GetInterpreter())
        interpreter->ClearPendingException();
}

// Counting ---------------------------------------------------------------------------------------

void AS3ValueObjectInterface::AddRef(Value* value, uint64_t payload) {
    // The type word goes along because the payload alone does not tell what it holds: a closure's
    // payload may carry a tag bit that has to be masked off before it is a pointer.
    HostValueConverter::AddRefPayload(value->GetTypeWord(), payload);
}

void AS3ValueObjectInterface::Release(Value* value, uint64_t payload) {
    HostValueConverter::ReleasePayload(value->GetTypeWord(), payload);
}

uint32_t AS3ValueObjectInterface::GetObjectType(uint64_t object) const {
    return HostValueConverter::ClassifyObject(InterfaceObjectOf(object));
}

void AS3ValueObjectInterface::ObjectToValue(Value* out, uint64_t object, bool flag) {
    (void)flag;
    if (out)
        out->SetManagedObject(this, object);
}

// Members ----------------------------------------------------------------------------------------

RIr::ASString AS3ValueObjectInterface::MemberText(const Multiname& mn) const {
    RIr::ASString text = root_->GetVM()->GetStringManager().GetEmptyString();
    // A name that is not a string leaves the text empty, and FindChildObject answers an empty name
    // with null, so such names never match a child.
    if (mn.GetName().IsString())
        mn.GetName().AsString(text);
    return text;
}

Multiname AS3ValueObjectInterface::MakeMemberName(const char* name) const {
    VM* vm = root_->GetVM();
    // The name is copied into the string manager, so the caller's buffer need not outlive the
    // call. Null counts as the empty name. The look-up is in the public namespace only.
    Multiname mn = Multiname::FromValue(
        vm->GetPublicNamespace(), AS3Value(vm->GetStringManager().CreateCopyFromCString(name ? name : "")));
    mn.CheckAttributeName();
    return mn;
}

// Null when the script object has no glue, which is the case for objects that are not display
// objects; the container tests build on that.
RIr::DisplayObjectBase* AS3ValueObjectInterface::GetDisplayObject(AS3Object* object) {
    AS3DisplayObj* glue = AS3DisplayObj::FromScriptObject(object);
    return glue ? glue->GetDisplayObject() : nullptr;
}

bool AS3ValueObjectInterface::IsContainerObject(AS3Object* object) {
    RIr::DisplayObjectBase* display = GetDisplayObject(object);
    return display && display->IsContainer();
}

// Searches direct children only and stops at the first match in list order. If that child has no
// script object the result is null, even if a later child has the same name. Empty names are
// refused so that they cannot match unnamed children.
AS3Object* AS3ValueObjectInterface::FindChildObject(AS3Object* container, const RIr::ASString& name) {
    RIr::DisplayObjectBase* display = GetDisplayObject(container);
    if (!display || !display->IsContainer() || name.IsEmpty())
        return nullptr;
    // By the characters: timeline names and script names may come from different pools.
    auto* list = static_cast<RIr::DisplayObjContainer*>(display);
    RIr::DisplayObjectBase* child = nullptr;
    for (size_t i = 0; i < list->GetChildCount() && !child; ++i) {
        RIr::DisplayObjectBase* c = list->GetChildAt(i);
        if (c->IsDisplayObject() &&
            std::strcmp(static_cast<RIr::DisplayObject*>(c)->GetName().ToCStr(), name.ToCStr()) == 0)
            child = c;
    }
    AS3DisplayObj* glue = child ? AS3DisplayObj::FromDisplayObject(child) : nullptr;
    return glue ? glue->GetScriptObject() : nullptr;
}

// Properties come first, then the container's children, the same order as GetMember, so that a
// name found here is looked for there in the same places.
bool AS3ValueObjectInterface::HasMember(uint64_t object, const char* name) {
    AS3Object* o = InterfaceObjectOf(object);
    if (!o || !root_->GetVM())
        return false;
    Multiname mn = MakeMemberName(name);
    PropRef ref;
    o->FindProperty(mn, AS3Object::kModeGet, ref);
    if (ref.IsFound())
        return true;
    if (!IsContainerObject(o))
        return false;
    if (FindChildObject(o, MemberText(mn)))
        return true;
    // A missed look-up may have left an exception pending; a plain "no" must not leak it into the
    // next script call.
    DropException();
    return false;
}

// Tries the property first and the named child second. Whenever neither gives a value, out is set
// to undefined before false is returned.
bool AS3ValueObjectInterface::GetMember(uint64_t object, const char* name, Value* out) {
    AS3Object* o = InterfaceObjectOf(object);
    if (!out)
        return false;
    if (!o || !root_->GetVM()) {
        out->SetUndefined();
        return false;
    }
    Multiname mn = MakeMemberName(name);
    AS3Value value;
    if (o->GetProperty(mn, value)) {
        GetConverter().ToRIrValue(value, *out);
        // The conversion can raise an exception of its own; then it is reported and the call
        // answers false although the property was found.
        return !root_->ReportAndClearException();
    }
    // For a plain object the failed read is final and gets reported. For a container it may only
    // mean that the name belongs to a child, so it is dropped further down instead.
    if (!IsContainerObject(o)) {
        root_->ReportAndClearException();
        out->SetUndefined();
        return false;
    }
    if (AS3Object* child = FindChildObject(o, MemberText(mn))) {
        DropException();
        out->SetManagedObject(this, uint64_t(uintptr_t(child)));
        return true;
    }
    DropException();
    out->SetUndefined();
    return false;
}

bool AS3ValueObjectInterface::SetMember(uint64_t object, const char* name, const Value& value) {
    AS3Object* o = InterfaceObjectOf(object);
    if (!o || !root_->GetVM())
        return false;
    Multiname mn = MakeMemberName(name);
    // Children are checked before the property is touched, the reverse of GetMember: a name in use
    // by a child is refused and logged, and nothing is written.
    if (IsContainerObject(o)) {
        if (FindChildObject(o, MemberText(mn))) {
            char text[512];
            const int n = snprintf(text, sizeof(text), kSetMemberAborted, name ? name : "");
            // snprintf returns the untruncated length, so it is limited to the 511 characters in
            // the buffer; a negative result sends no text.
            root_->Output(1, text, n < 0 ? 0 : std::min(size_t(n), sizeof(text) - 1));
            return false;
        }
    }
    AS3Value converted;
    GetConverter().ToAS3Value(value, converted);
    if (!o->SetProperty(mn, converted)) {
        root_->ReportAndClearException();
        return false;
    }
    return true;
}

bool AS3ValueObjectInterface::Invoke(uint64_t object, Value* result, const char* name, const Value* args,
                                     uint64_t count) {
    AS3Object* o = InterfaceObjectOf(object);
    VM* vm = root_->GetVM();
    // The count arrives with 64 bits but is narrowed to 32 for the conversion, so larger ones are
    // refused rather than cut. Null args are fine as long as the count is zero.
    if (!o || !vm || count > UINT32_MAX || (count && !args))
        return false;
    Multiname mn = MakeMemberName(name);
    PropRef ref;
    o->FindProperty(mn, AS3Object::kModeCall, ref);
    // Only properties can be called; unlike GetMember there is no fall-back to children, and a
    // missing name returns false without a report.
    if (!ref.IsFound())
        return false;
    AS3Value function;
    if (!ref.GetValue(*vm, function, false)) {
        root_->ReportAndClearException();
        return false;
    }
    HostValueConverter converter = GetConverter();
    HostArguments argv;
    if (!argv.Convert(converter, args, uint32_t(count)))
        return false;
    AS3Value self;
    // The object itself is passed as "this" for the call.
    self.SetObject(o);
    AS3Value answer;
    const bool called = vm->CallFunction(function, self, answer, argv.GetCount(), argv.GetData());
    // The report stands first so that it runs whether or not the call succeeded; the other way
    // round, a failed call would leave its exception pending.
    if (root_->ReportAndClearException() || !called)
        return false;
    // Without a result pointer the answer is not converted, so the conversion cannot fail the
    // call.
    if (result) {
        converter.ToRIrValue(answer, *result);
        if (root_->ReportAndClearException())
            return false;
    }
    return true;
}

bool AS3ValueObjectInterface::InvokeClosure(uint64_t payload, uint64_t aux, Value* result, const Value* args,
                                            uint64_t count) {
    VM* vm = root_->GetVM();
    // The payload holds the bound object's address and, in kVTableClosureBit, which kind of
    // closure it is. The bit is masked off to get the pointer back.
    auto* bound = reinterpret_cast<GCObject*>(uintptr_t(payload & ~HostValueConverter::kVTableClosureBit));
    if (!bound || !vm || count > UINT32_MAX || (count && !args))
        return false;
    AS3Value function;
    // The tag decides how aux is read: as a method index in the bound object's virtual table when
    // it is set, otherwise as the address of a native method description. Reading it the wrong way
    // would turn an index into a pointer.
    if (payload & HostValueConverter::kVTableClosureBit)
        function.SetVTableIndexClosure(int32_t(uint32_t(aux)), bound);
    else
        function.SetThunkClosure(reinterpret_cast<const NativeMethodDesc*>(uintptr_t(aux)), bound);
    HostValueConverter converter = GetConverter();
    HostArguments argv;
    if (!argv.Convert(converter, args, uint32_t(count)))
        return false;
    AS3Value self;
    self.SetObject(bound);
    AS3Value answer;
    const bool called = vm->CallFunction(function, self, answer, argv.GetCount(), argv.GetData());
    if (root_->ReportAndClearException() || !called)
        return false;
    if (result)
        converter.ToRIrValue(answer, *result);
    return true;
}

bool AS3ValueObjectInterface::DeleteMember(uint64_t object, const char* name) {
    AS3Object* o = InterfaceObjectOf(object);
    if (!o || !root_->GetVM())
        return false;
    // Deletes properties only; there is no child look-up, so a name that GetMember resolves
    // through the display list is not handled here.
    return o->DeleteProperty(MakeMemberName(name));
}

// Up to three passes: dynamic properties, then public slots if the visitor asks for all members,
// then named children of a container. A child also held in a public slot can so be visited twice.
// The value handed over is one reused variable, so a visitor has to copy what it wants to keep.
void AS3ValueObjectInterface::VisitMembers(uint64_t object, ObjVisitor* visitor) {
    AS3Object* o = InterfaceObjectOf(object);
    VM* vm = root_->GetVM();
    if (!o || !vm || !visitor)
        return;
    HostValueConverter converter = GetConverter();
    Value temp;
    // Dynamic properties in the order of their table.
    if (DynAttrHash* table = o->GetDynamicTable()) {
        for (uint32_t pos = 0; pos < table->GetCapacity(); ++pos) {
            // The table is walked by position up to its capacity, so unused positions lie between
            // the entries.
            if (!table->IsUsed(pos))
                continue;
            const DynAttrHash::Key& key = table->GetKey(pos);
            converter.ToRIrValue(table->GetValue(pos), temp);
            visitor->Visit(key.name->ToCStr(), temp);
        }
    }
    if (visitor->IncludeAllMembers()) {
        SlotTable& slots = o->GetTraits()->GetSlots();
        for (int64_t i = 0; i < slots.GetEnd(); ++i) {
            SlotEntry& entry = slots.GetEntry(i);
            const uint32_t kind = entry.info.GetBindingKind();
            // Methods and accessors with a setter are passed over, as the walk is after stored
            // values.
            if (kind == kBindMethod || kind == kBindSetter || kind == kBindGetSet || kind == 15)
                continue;
            if (!entry.info.ns || entry.info.ns->GetKind() != kNamespacePublic)
                continue;
            PropRef ref;
            AS3Value holder;
            holder.SetObject(o);
            ref.SetSlot(&entry.info, i, holder);
            AS3Value value;
            if (!ref.GetValue(*vm, value, false)) {
                // A slot that cannot be read is reported and left out; the walk goes on with the
                // next one.
                root_->ReportAndClearException();
                continue;
            }
            converter.ToRIrValue(value, temp);
            visitor->Visit(entry.name.ToCStr(), temp);
        }
    }
    if (IsContainerObject(o)) {
        auto* container = static_cast<RIr::DisplayObjContainer*>(GetDisplayObject(o));
        for (size_t i = 0; i < container->GetChildCount(); ++i) {
            RIr::DisplayObjectBase* child = container->GetChildAt(i);
            AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(child);
            AS3Object* childObject = glue ? glue->GetScriptObject() : nullptr;
            auto* named = dynamic_cast<RIr::DisplayObject*>(child);
            // Children without a script object have nothing to hand to the host, and those that
            // are not DisplayObject have no name.
            if (!childObject || !named)
                continue;
            temp.SetManagedObject(this, uint64_t(uintptr_t(childObject)));
            visitor->Visit(named->GetName().ToCStr(), temp);
        }
    }
}

// Arrays -----------------------------------------------------------------------------------------

uint32_t AS3ValueObjectInterface::GetArraySize(uint64_t array) {
    ArrayInstance* a = ArrayOf(array);
    return a ? uint32_t(a->GetStore().GetLength()) : 0;
}

bool AS3ValueObjectInterface::SetArraySize(uint64_t array, uint32_t size) {
    ArrayInstance* a = ArrayOf(array);
    return a && a->GetStore().SetLength(size);
}

bool AS3ValueObjectInterface::GetElement(uint64_t array, uint32_t index, Value* out) {
    if (!out)
        return false;
    // Set before the checks, so each failure below leaves out undefined rather than with its old
    // value.
    out->SetUndefined();
    ArrayInstance* a = ArrayOf(array);
    if (!a || !root_->GetVM() || index >= a->GetStore().GetLength())
        return false;
    AS3Value element = a->GetStore().At(index); // a conversion may run script that changes the store
    GetConverter().ToRIrValue(element, *out);
    return true;
}

bool AS3ValueObjectInterface::SetElement(uint64_t array, uint32_t index, const Value& value) {
    ArrayInstance* a = ArrayOf(array);
    if (!a || !root_->GetVM())
        return false;
    AS3Value converted;
    // Converted before the store is touched, so the store is changed in one step with a finished
    // value.
    GetConverter().ToAS3Value(value, converted);
    return a->GetStore().Set(index, converted);
}

void AS3ValueObjectInterface::VisitElements(uint64_t array, ArrVisitor* visitor, uint32_t first,
                                            int32_t count) {
    ArrayInstance* a = ArrayOf(array);
    if (!a || !visitor || !root_->GetVM())
        return;
    const uint64_t length = a->GetStore().GetLength();
    if (first >= length)
        return;
    // A negative count means up to the end. The sum is made in 64 bits so that a large first
    // cannot wrap. With length 4, first 2 and count 3 the end is min(4, 5) = 4, and elements 2 and
    // 3 are visited.
    uint64_t end = count < 0 ? length : std::min<uint64_t>(length, uint64_t(first) + uint64_t(count));
    HostValueConverter converter = GetConverter();
    Value temp;
    // The length is read again on each turn because a visitor or a conversion may shorten the
    // array; the element is copied for the same reason.
    for (uint64_t i = first; i < end && i < a->GetStore().GetLength(); ++i) {
        AS3Value element = a->GetStore().At(i);
        converter.ToRIrValue(element, temp);
        visitor->Visit(uint32_t(i), temp);
    }
}

bool AS3ValueObjectInterface::PushBack(uint64_t array, const Value& value) {
    ArrayInstance* a = ArrayOf(array);
    if (!a || !root_->GetVM())
        return false;
    AS3Value converted;
    GetConverter().ToAS3Value(value, converted);
    return a->GetStore().PushBack(converted);
}

bool AS3ValueObjectInterface::PopBack(uint64_t array, Value* out) {
    ArrayInstance* a = ArrayOf(array);
    const uint64_t length = a ? a->GetStore().GetLength() : 0;
    // An object that is no array and an empty array are answered alike: undefined and false.
    if (length == 0 || !root_->GetVM()) {
        if (out)
            out->SetUndefined();
        return false;
    }
    // Copied before the array shrinks, since its place is gone afterwards. The conversion comes
    // last, so script run by it already sees the shortened array.
    AS3Value last = a->GetStore().At(length - 1);
    a->GetStore().SetLength(length - 1);
    if (out)
        GetConverter().ToRIrValue(last, *out);
    return true;
}

bool AS3ValueObjectInterface::RemoveElements(uint64_t array, uint32_t index, int32_t count) {
    ArrayInstance* a = ArrayOf(array);
    if (!a)
        return false;
    const uint64_t length = a->GetStore().GetLength();
    if (index >= length)
        return false;
    // Cannot wrap, as index is below length here. A negative count removes the whole tail, a
    // larger one is cut to it: with length 4, index 1 and count 5, n is 3.
    const uint64_t available = length - index;
    const uint64_t n = count < 0 ? available : std::min<uint64_t>(uint64_t(count), available);
    return a->GetStore().RemoveRange(index, n, nullptr);
}

// Classes and byte arrays ------------------------------------------------------------------------

bool AS3ValueObjectInterface::IsInstanceOf(uint64_t object, const char* className) {
    AS3Object* o = InterfaceObjectOf(object);
    VM* vm = root_->GetVM();
    if (!o || !vm)
        return false;
    Multiname mn = Multiname::FromQualifiedName(
        *vm, vm->GetStringManager().CreateCopyFromCString(className ? className : ""));
    // The name is resolved from the default domain; an unknown class makes the answer false, not
    // an error.
    ClassTraits* ct = vm->GetClassTraits(mn, vm->GetDefaultDomain());
    if (!ct)
        return false;
    // Classes of scripts not run yet are made first.
    if (!vm->GetClassObject(ct)) {
        DropException();
        return false;
    }
    InstanceTraits* target = ct->GetInstanceTraits();
    Traits* own = o->GetTraits();
    if (!target || !own)
        return false;
    // Either relation is enough: the class line of the object's traits, or an interface they
    // implement.
    return own->IsParentOrSame(target) || own->Implements(target);
}

bool AS3ValueObjectInterface::IsByteArray(uint64_t object) {
    return ByteArrayOf(object) != nullptr;
}

uint32_t AS3ValueObjectInterface::GetByteArraySize(uint64_t object) {
    ByteArray* b = ByteArrayOf(object);
    return b ? b->GetLength() : 0;
}

void AS3ValueObjectInterface::SetByteArraySize(uint64_t object, uint32_t size) {
    if (ByteArray* b = ByteArrayOf(object)) {
        if (!b->SetLength(size))
            DropException(); // out of memory: the array keeps its length
    }
}

bool AS3ValueObjectInterface::ReadFromByteArray(uint64_t object, uint8_t* destination, uint32_t count) {
    ByteArray* b = ByteArrayOf(object);
    if (!b || (!destination && count))
        return false;
    // Reading starts at the first byte wherever script left the position, and the position is put
    // back to 0 afterwards, also on failure. The script's own position is therefore lost.
    b->SetPosition(0);
    const bool ok = count == 0 || b->Read(destination, count);
    if (!ok)
        DropException(); // a short array raised EOFError
    b->SetPosition(0);
    return ok;
}

bool AS3ValueObjectInterface::WriteToByteArray(uint64_t object, const uint8_t* source, uint32_t count) {
    ByteArray* b = ByteArrayOf(object);
    // A null source is accepted only together with a zero count.
    if (!b || (!source && count))
        return false;
    if (!b->SetFromBuffer(source, count)) {
        DropException();
        return false;
    }
    return true;
}

uint8_t* AS3ValueObjectInterface::GetByteArrayData(uint64_t object) {
    ByteArray* b = ByteArrayOf(object);
    // The host gets the array's own bytes, not a copy, and the const_cast lets it write to them.
    // It must stay within GetByteArraySize and not free them; an object that is no byte array
    // gives null.
    return b ? const_cast<uint8_t*>(b->GetData()) : nullptr;
}

bool AS3ValueObjectInterface::IsDisplayObjectActive(uint64_t object) {
    AS3Object* o = InterfaceObjectOf(object);
    // Both are needed: an object may be of a display class and still have no player object behind
    // it.
    return o && HostValueConverter::ClassifyObject(o) == Value::kDisplayObject &&
           GetDisplayObject(o) != nullptr;
}

// Text form ---------------------------------------------------------------------------------------

void AS3ValueObjectInterface::ToString(String& out, const Value& value) const {
    VM* vm = root_->GetVM();
    if (!vm) {
        out.Clear();
        return;
    }
    AS3Value converted;
    GetConverter().ToAS3Value(value, converted);
    RIr::ASString text = vm->GetStringManager().GetEmptyString();
    // Turning an object into text may run script and fail; the exception is then reported and the
    // text left empty.
    if (!converted.ToString(text)) {
        root_->ReportAndClearException();
        out.Clear();
        return;
    }
    // Goes through a C string, so text with an embedded zero character ends there.
    out.AssignCString(text.ToCStr());
}

} // namespace AS3
} // namespace Rediduduv
