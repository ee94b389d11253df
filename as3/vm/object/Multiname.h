// The machine's name of a property or class: a name value, a namespace or a namespace set, and
// a kind word (bits 0-1 the namespace form, bit 3 the attribute flag). Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/gc/GCObject.h"
#include "as3/vm/value/AS3Value.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
struct AbcMultiname;
class String;
} // namespace Rediduduv

namespace Rediduduv {
namespace AS3 {

class Namespace;
class NamespaceSet;
class StringManager;
class VMAbcFile;
class VMInterface;

class Multiname {
public:
    static constexpr uint32_t kFormMask = 3;
    static constexpr uint32_t kFormSingle = 0;
    static constexpr uint32_t kFormSet = 2;
    static constexpr uint32_t kAttributeBit = 8;

    enum : int32_t { kErrorNullName = 1001, kErrorBadNameKind = 1508 };

    // The empty name in the default XML namespace, else the public one.
    explicit Multiname(VMInterface& vm);
    Multiname() = default;

    // A name in a given namespace; a QName value brings its own namespace and local name.
    static Multiname FromValue(Namespace* ns, const AS3Value& name);
    // The run-time name of a property access. Raises TypeError 1001 for null and 1508 for a
    // kind that cannot name a property; check the machine's pending exception.
    static Multiname FromRuntimeValue(VMInterface& vm, const AS3Value& value);
    // An entry of a file's multiname table; one whose three fields are all zero stays an
    // undefined name without namespace. Run-time parts are filled in later.
    static Multiname FromAbcMultiname(VMAbcFile& file, const AbcMultiname& entry);
    // A class name in a package (the name of a native interface).
    static Multiname FromPackageAndName(VMInterface& vm, const char* package, const char* name);
    // "package::Name", "package.Name" or a bare name.
    static Multiname FromQualifiedName(VMInterface& vm, const RIr::ASString& text);

    // Same URI and kind as the held namespace, or as any namespace of the held set.
    bool ContainsNamespace(const Namespace* ns) const;
    // Undefined, null, the empty string or "*": a name that stands for any name.
    bool IsAnyName() const;

    uint32_t GetKindWord() const { return kindWord_; }
    void SetKindWord(uint32_t word) { kindWord_ = word; }
    bool IsAttribute() const { return (kindWord_ & kAttributeBit) != 0; }
    uint32_t GetForm() const { return kindWord_ & kFormMask; }
    // Neither the name nor its namespace comes from the stack: every look-up of it in one place
    // finds the same binding, so a search by it may be remembered.
    bool HasNoRuntimeParts() const {
        return kindWord_ < 16 && !(kindWord_ & 4) && (kindWord_ & kFormMask) != 1;
    }
    const AS3Value& GetName() const { return name_; }
    // The name as error messages give it: the local name, after "uri::" when it is in one
    // namespace that is not public.
    String ErrorText(StringManager& strings) const;
    AS3Value& GetName() { return name_; }
    Namespace* GetNamespace() const;
    NamespaceSet* GetNamespaceSet() const;
    GCObject* GetNamespaceObject() const { return ns_.Get(); }
    void SetNamespaceObject(GCObject* ns) { ns_ = ns; }

    // Hands the collector the namespace and the name's object.
    void Visit(GCCollector* collector, GCVisitor visitor) {
        ns_.Visit(collector, visitor);
        name_.VisitReferents(collector, visitor);
    }

    // Takes the run-time name from value (moved out): a QName's parts, else the value itself.
    void ReadRuntimeName(AS3Value& value);

    // A non-empty String name starting with "@" loses it and sets the attribute bit; a loose
    // String name gives way to its interned entry.
    void CheckAttributeName();

private:
    uint32_t kindWord_ = 0;
    GCPtr<> ns_;
    AS3Value name_;
};

} // namespace AS3
} // namespace Rediduduv
