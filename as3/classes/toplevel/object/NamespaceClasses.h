// The Namespace and QName classes. A Namespace is a collected object held in values of the
// Namespace kind (not a script instance); namespaces made by script and by QName are shared
// through the table that the Namespace instance traits own. A QName is a script instance with a
// local name and a namespace (null: any namespace).
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/Namespace.h"
#include "as3/vm/object/NativeDesc.h"
#include "as3/vm/object/Traits.h"

namespace Rediduduv {
namespace AS3 {

extern const NativeClassDesc kNamespaceClassDesc;
extern const NativeClassDesc kQNameClassDesc;

class NamespaceInstanceTraits : public InstanceTraits {
public:
    NamespaceInstanceTraits(VM& vm, const NativeClassDesc& desc);
    ~NamespaceInstanceTraits() override;

    // Null when memory ran out.
    NamespaceSharingTable* GetSharingTable() const { return table_; }

private:
    NamespaceSharingTable* table_;
};

// The machine's sharing table (of its Namespace class), or null.
NamespaceSharingTable* GetNamespaceSharingTable(VM& vm);
// The shared namespace of that kind and URI (its prefix may differ from the one asked for),
// else a new one entered in the table; with a reference for the caller, null when memory ran
// out.
Namespace* MakeNamespace(VM& vm, int32_t kind, const RIr::ASString& uri, const AS3Value& prefix);

// The Namespace constructor step on a namespace being made; false with an exception pending.
bool NamespaceConstructorStep(VM& vm, Namespace* ns, uint32_t argc, const AS3Value* argv);
// The URI a value gives a namespace: a QName its namespace's URI ("*" without one), anything
// else its string conversion; false with an exception pending.
bool NamespaceUriFromValue(const AS3Value& value, RIr::ASString& uri);

// For-in over a Namespace value: positions 1 ("uri") and 2 ("prefix"), then 0.
uint32_t NamespaceNextPropertyIndex(uint32_t index);
void NamespacePropertyName(VM& vm, uint32_t index, AS3Value& out);
void NamespacePropertyValue(const Namespace* ns, uint32_t index, AS3Value& out);

class QNameInstance : public Instance {
public:
    // The empty local name and the public namespace.
    explicit QNameInstance(InstanceTraits* traits);

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    // For-in: "uri", then "localName".
    uint32_t GetNextPropertyIndex(uint32_t index) override;
    void GetNextPropertyName(AS3Value& out, uint32_t index) override;
    void GetNextPropertyValue(AS3Value& out, uint32_t index) override;

    const RIr::ASString& GetLocalName() const { return localName_; }
    // Null: any namespace.
    Namespace* GetNamespace() const { return ns_.Get(); }
    // The namespace's URI, or null without one.
    void GetUri(AS3Value& out) const;
    RIr::ASString ToText() const;

private:
    friend class QNameInstanceTraits;

    RIr::ASString localName_;
    GCPtr<Namespace> ns_;
};

// A non-null QName instance, or null.
QNameInstance* AsQName(const AS3Value& value);

class QNameInstanceTraits : public InstanceTraits {
public:
    QNameInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override;
    // The QName constructor step; a raising conversion stops it with the fields set so far.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override;
};

class NamespaceClassObject : public Class {
public:
    explicit NamespaceClassObject(ClassTraits* traits) : Class(traits) {}

    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override;
    void InitPrototype(AS3Object* prototype) override;
};

class QNameClassObject : public Class {
public:
    explicit QNameClassObject(ClassTraits* traits) : Class(traits) {}

    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override;
    void InitPrototype(AS3Object* prototype) override;
};

// QName parts of an object for multinames: false when it is not a QName.
bool GetQNameInstanceParts(GCObject* object, Namespace** ns, RIr::ASString* localName);

} // namespace AS3
} // namespace Rediduduv
