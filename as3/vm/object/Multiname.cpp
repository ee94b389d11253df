/*
 * Builds the names used to look up properties and classes, from script values, package strings and
 * QName objects, and compares and prints them. An object value is tried as a QName first; other
 * names end in CheckAttributeName, which interns a string and moves a leading "@" into the kind
 * word. ns_ holds one namespace or a set, and the form bits of the kind word decide which cast is
 * right, so the two have to change together.
 */
#include "as3/vm/object/Multiname.h"

#include <cstring>

#include "as3/vm/machine/VMInterface.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/object/Namespace.h"
#include "as3/vm/object/StringManager.h"
#include "kernel/string/String.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS3 {

namespace {

Namespace* DefaultNamespace(VMInterface& vm) {
    Namespace* ns = vm.GetDefaultXmlNamespace();
    return ns ? ns : vm.GetPublicNamespace();
}

// The QName parts of an object value, when it is a QName instance.
bool TakeQName(const AS3Value& value, Multiname& m) {
    // m is written only once both parts have been fetched, so a false result leaves it as it was
    // and the caller can go on with the plain value.
    if (value.GetKind() != AS3Value::kObject || !value.AsObject())
        return false;
    VMInterface* vm = value.GetObjectVM();
    if (!vm)
        return false;
    Namespace* ns = nullptr;
    RIr::ASString local = vm->GetStringManager().GetEmptyString();
    if (!vm->GetQNameParts(value.AsObject(), &ns, &local))
        return false;
    m.SetNamespaceObject(ns);
    // Names are compared by string entry, so the local name has to be the interned one.
    m.GetName().SetStringNode(local.GetEntry()->Interned());
    return true;
}

} // namespace

Multiname::Multiname(VMInterface& vm) : name_(vm.GetStringManager().GetEmptyString()) {
    ns_ = DefaultNamespace(vm);
}

// Answers for every form but the set, so a caller must expect null when the name searches several
// namespaces.
Namespace* Multiname::GetNamespace() const {
    return GetForm() == kFormSet ? nullptr : static_cast<Namespace*>(ns_.Get());
}

NamespaceSet* Multiname::GetNamespaceSet() const {
    return GetForm() == kFormSet ? static_cast<NamespaceSet*>(ns_.Get()) : nullptr;
}

void Multiname::CheckAttributeName() {
    if (!name_.IsString())
        return;
    RIr::ASStringEntry* e = name_.AsStringNode();
    // A result string becomes a name here: name tables and remembered bindings compare by entry.
    if (e->IsLoose()) {
        e = e->Interned();
        name_.SetStringNode(e);
    }
    if (e->size == 0 || e->chars[0] != '@')
        return;
    // "@id" becomes "id" with the bit set, and a lone "@" becomes the empty name, which IsAnyName
    // accepts. Only the first "@" goes: "@@a" leaves "@a".
    kindWord_ |= kAttributeBit;
    RIr::ASString stripped = e->pool->CreateStringFromChars(e->chars + 1, e->size - 1);
    name_.SetString(stripped);
}

Multiname Multiname::FromValue(Namespace* ns, const AS3Value& name) {
    Multiname m;
    // Set before the QName is tried, because a QName's own namespace has to replace the one passed
    // in.
    m.ns_ = ns;
    if (TakeQName(name, m))
        return m;
    m.name_ = name;
    m.CheckAttributeName();
    return m;
}

// Numbers stay numbers in the name and pass CheckAttributeName untouched; objects that are not
// QNames are turned into strings. The early returns after a throw or a failed conversion give back
// a name without a namespace, so the caller must look for a pending exception before using it.
Multiname Multiname::FromRuntimeValue(VMInterface& vm, const AS3Value& value) {
    Multiname m;
    switch (value.GetKind()) {
    case AS3Value::kInt:
    case AS3Value::kUInt:
    case AS3Value::kNumber:
    case AS3Value::kString:
        m.name_ = value;
        m.CheckAttributeName();
        break;
    case AS3Value::kObject:
        if (!value.AsObject()) {
            vm.ThrowTypeError(ErrorInfo(kErrorNullName, vm.GetStringManager()));
            return m;
        }
        if (TakeQName(value, m))
            return m;
        m.name_ = value;
        if (!m.name_.ConvertToStringInPlace(vm.GetStringManager()))
            return m;
        // The "@" test has to follow the conversion, since only then is there a string to look at.
        m.CheckAttributeName();
        break;
    default:
        vm.ThrowTypeError(ErrorInfo(kErrorBadNameKind, vm.GetStringManager()));
        return m;
    }
    m.ns_ = DefaultNamespace(vm);
    return m;
}

Multiname Multiname::FromPackageAndName(VMInterface& vm, const char* package, const char* name) {
    StringManager& strings = vm.GetStringManager();
    Multiname m;
    m.ns_.Adopt(vm.MakeInternedNamespace(kNamespacePublic, strings.CreateCopyFromCString(package)));
    m.name_.SetString(strings.CreateCopyFromCString(name));
    m.CheckAttributeName();
    return m;
}

// The last ':' splits the text, and the last '.' does so only when there is no ':'.
// "flash.geom::Point" has its last ':' at index 11; one less leaves the 10 characters "flash.geom"
// as the package, and the name starts at index 12. "a.b.C" splits into "a.b" and "C".
Multiname Multiname::FromQualifiedName(VMInterface& vm, const RIr::ASString& text) {
    StringManager& strings = vm.GetStringManager();
    const char* chars = text.ToCStr();
    size_t size = text.GetSize();
    const char* sep = static_cast<const char*>(memrchr(chars, ':', size));
    if (!sep)
        sep = static_cast<const char*>(memrchr(chars, '.', size));

    Multiname m;
    // A bare name, or one whose only separator is its first character, goes into the public
    // namespace.
    if (!sep || sep == chars) {
        m.ns_ = vm.GetPublicNamespace();
    } else {
        size_t packageLength = size_t(sep - chars);
        if (*sep == ':' && packageLength > 0)
            --packageLength; // "::" goes whole
        m.ns_.Adopt(
            vm.MakeInternedNamespace(kNamespacePublic, strings.CreateFromChars(chars, packageLength)));
    }
    const char* nameStart = sep ? sep + 1 : chars;
    m.name_.SetString(strings.CreateFromChars(nameStart, size_t(chars + size - nameStart)));
    m.CheckAttributeName();
    return m;
}

void Multiname::ReadRuntimeName(AS3Value& value) {
    if (TakeQName(value, *this)) {
        // Kind word 14, for example, becomes 8: the form is single, the attribute bit survives,
        // and HasNoRuntimeParts turns true.
        kindWord_ &= ~uint32_t(6); // a single namespace, the name no longer run-time
        return;
    }
    // The kind word keeps its run-time bit on this path, so a binding found for this value is not
    // taken as good for the next one.
    name_ = std::move(value);
    CheckAttributeName();
}

// Number and object names are never wildcards. "@*" counts as one once CheckAttributeName has cut
// it to "*".
bool Multiname::IsAnyName() const {
    if (name_.IsUndefined() || name_.IsNull())
        return true;
    if (!name_.IsString())
        return false;
    const RIr::ASStringEntry* e = name_.AsStringNode();
    return e->size == 0 || (e->size == 1 && e->chars[0] == '*');
}

bool Multiname::ContainsNamespace(const Namespace* ns) const {
    if (!ns || !ns_)
        return false;
    // Matches compares URI and kind, so a different object with equal parts is accepted too.
    if (GetForm() != kFormSet)
        return static_cast<const Namespace*>(ns_.Get())->Matches(*ns);
    const NamespaceSet* set = static_cast<const NamespaceSet*>(ns_.Get());
    for (size_t i = 0; i < set->GetSize(); ++i) {
        if (set->Get(i)->Matches(*ns))
            return true;
    }
    return false;
}

String Multiname::ErrorText(StringManager& strings) const {
    String text;
    // A set has no single URI to show, so only the local name is printed for it. A private
    // namespace "a.b" with the name "x" gives "a.b::x".
    if (GetForm() == kFormSingle) {
        const Namespace* ns = GetNamespace();
        if (ns && ns->GetKind() != kNamespacePublic && !ns->GetUri().IsEmpty()) {
            text.AppendBuffer(ns->GetUri().ToCStr(), ptrdiff_t(ns->GetUri().GetSize()));
            text += "::";
        }
    }
    const RIr::ASString local = name_.Describe(strings);
    text.AppendBuffer(local.ToCStr(), ptrdiff_t(local.GetSize()));
    return text;
}

} // namespace AS3
} // namespace Rediduduv
