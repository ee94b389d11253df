/*
 * Gives script the final classes Namespace and QName: their native members, prototype functions,
 * construction and property enumeration. A Namespace is a value kind of its own, while a QName is
 * an object with a local name and a namespace pointer, where null stands for any namespace.
 * Calling either class does the same as new: Construct checks the argument count, hands back a
 * sole argument that is already of the class, and otherwise builds a new one. The Namespace traits
 * hold a sharing table that MakeNamespace searches by kind and uri, so a namespace enters it only
 * once its uri is set.
 */
#include "as3/classes/toplevel/object/NamespaceClasses.h"

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/string/StringText.h"
#include "as3/classes/xml/XMLNameChars.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/StringManager.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Error numbers for ThrowError. 1004 also serves the QName members, and 1063 serves both
// constructors.
constexpr int32_t kErrorNotANamespaceReceiver = 1004;
constexpr int32_t kErrorPrototypeReceiver = 1065;
constexpr int32_t kErrorPrefixWithoutUri = 1098;
constexpr int32_t kNamespaceArgumentCount = 1063;

Namespace* NamespaceValueOf(const AS3Value& v) {
    return v.GetKind() == AS3Value::kNamespace ? v.AsNamespace() : nullptr;
}

// A class's prototype is a plain object and not a value of the class, so the prototype functions
// recognise it by identity. False when the class or its traits do not exist yet.
bool IsPrototypeOfClass(VM& vm, VM::BuiltinClass which, const AS3Value& self) {
    InstanceTraits* it = vm.GetBuiltinInstanceTraits(which);
    Class* klass = it ? it->GetConstructor() : nullptr;
    return klass && self.IsObject() && self.AsObject() && self.AsObject() == klass->GetPrototype();
}

RIr::ASString StarText(VM& vm) {
    return vm.GetStringManager().CreateFromCString("*");
}

// Namespace members ------------------------------------------------------------------------------

Namespace* NamespaceReceiver(VM& vm, const AS3Value& self) {
    Namespace* ns = NamespaceValueOf(self);
    // After a null return the error is already raised, so callers just leave result untouched.
    if (!ns)
        vm.ThrowError(ErrorClass::kTypeError, kErrorNotANamespaceReceiver);
    return ns;
}

void ThunkNamespacePrefix(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Namespace* ns = NamespaceReceiver(vm, self))
        result = ns->GetPrefix();
}

void ThunkNamespaceUri(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Namespace* ns = NamespaceReceiver(vm, self))
        result.SetString(ns->GetUri());
}

// toString and valueOf of Namespace.prototype.
void ThunkNamespacePrototypeText(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // Two receivers are accepted: a namespace gives its uri and Namespace.prototype itself gives
    // the empty string. Anything else raises 1065, not the 1004 of the instance members.
    if (Namespace* ns = NamespaceValueOf(self))
        result.SetString(ns->GetUri());
    else if (IsPrototypeOfClass(vm, VM::kClassNamespace, self))
        result.SetString(vm.GetStringManager().GetEmptyString());
    else
        vm.ThrowError(ErrorClass::kTypeError, kErrorPrototypeReceiver);
}

// valueOf and toString share the uri thunk, so for a namespace all three give the same string.
const NativeMethodDesc kNamespaceMethods[] = {
    {ThunkNamespacePrefix, nullptr, "prefix", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {ThunkNamespaceUri, nullptr, "uri", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {ThunkNamespaceUri, nullptr, "valueOf", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {ThunkNamespaceUri, nullptr, "toString", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
};
const NativeMethodDesc kNamespacePrototypeToString = {ThunkNamespacePrototypeText,
                                                      nullptr,
                                                      "toString",
                                                      nullptr,
                                                      PackMethod(NativeMethodDesc::kMethod, 0, 0),
                                                      nullptr};
const NativeMethodDesc kNamespacePrototypeValueOf = {ThunkNamespacePrototypeText,
                                                     nullptr,
                                                     "valueOf",
                                                     nullptr,
                                                     PackMethod(NativeMethodDesc::kMethod, 0, 0),
                                                     nullptr};

// QName members ----------------------------------------------------------------------------------

QNameInstance* QNameReceiver(VM& vm, const AS3Value& self) {
    QNameInstance* q = AsQName(self);
    if (!q)
        vm.ThrowError(ErrorClass::kTypeError, kErrorNotANamespaceReceiver);
    return q;
}

void ThunkQNameLocalName(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (QNameInstance* q = QNameReceiver(vm, self))
        result.SetString(q->GetLocalName());
}

void ThunkQNameUri(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (QNameInstance* q = QNameReceiver(vm, self))
        q->GetUri(result);
}

void ThunkQNameValueOf(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    // The whole value is handed back, so valueOf of a QName is the same object, unlike Namespace,
    // whose valueOf is the uri string.
    if (QNameReceiver(vm, self))
        result = self;
}

void ThunkQNameToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (QNameInstance* q = QNameReceiver(vm, self))
        result.SetString(q->ToText());
}

// Works like the Namespace prototype function, but a wrong receiver raises 1004 as for the QName
// members.
void ThunkQNamePrototypeToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (QNameInstance* q = AsQName(self))
        result.SetString(q->ToText());
    else if (IsPrototypeOfClass(vm, VM::kClassQName, self))
        result.SetString(vm.GetStringManager().GetEmptyString());
    else
        vm.ThrowError(ErrorClass::kTypeError, kErrorNotANamespaceReceiver);
}

const NativeMethodDesc kQNameMethods[] = {
    {ThunkQNameLocalName, nullptr, "localName", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
    {ThunkQNameUri, nullptr, "uri", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {ThunkQNameValueOf, nullptr, "valueOf", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {ThunkQNameToString, nullptr, "toString", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
};
const NativeMethodDesc kQNamePrototypeToString = {ThunkQNamePrototypeToString,
                                                  nullptr,
                                                  "toString",
                                                  nullptr,
                                                  PackMethod(NativeMethodDesc::kMethod, 0, 0),
                                                  nullptr};

// The traits type matters here: GetNamespaceSharingTable finds the table only when the built-in
// traits are NamespaceInstanceTraits.
ClassTraits* MakeNamespaceClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NamespaceClassObject, NamespaceInstanceTraits>(vm, desc);
}

ClassTraits* MakeQNameClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<QNameClassObject, QNameInstanceTraits>(vm, desc);
}

constexpr uint32_t kNamespaceFinalClass = NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal;
const NativeTypeDesc kNamespaceType = {
    kNamespaceFinalClass, 64, 0, 0, 4, 0, 0, "Namespace", "", &kObjectClassType, kToplevelNoInterfaces};
const NativeTypeDesc kQNameType = {
    kNamespaceFinalClass, uint16_t(sizeof(QNameInstance)), 0, 0, 4, 0, 0, "QName", "", &kObjectClassType,
    kToplevelNoInterfaces};

// Stores the function as a thunk value, not a function object, and keeps it out of enumeration.
// The descriptor is passed by address, so it needs static storage, as the constants given here
// have.
void SetPrototypeFunction(AS3Object* prototype, const NativeMethodDesc& desc) {
    AS3Value fn;
    fn.SetThunk(&desc);
    prototype->SetDynamicProperty(prototype->GetVM().GetStringManager().CreateFromCString(desc.name), fn,
                                  AS3Object::kAttributeNotEnumerable);
}

} // namespace

// The record carries only the instance members. The prototype functions have descriptors of their
// own, which InitPrototype installs.
const NativeClassDesc kNamespaceClassDesc = {&kNamespaceType, MakeNamespaceClass, nullptr,
                                             nullptr,         kNamespaceMethods,  nullptr};
const NativeClassDesc kQNameClassDesc = {&kQNameType, MakeQNameClass, nullptr,
                                         nullptr,     kQNameMethods,  nullptr};

// Namespace ---------------------------------------------------------------------------------------

NamespaceInstanceTraits::NamespaceInstanceTraits(VM& vm, const NativeClassDesc& desc)
    : InstanceTraits(vm, desc), table_(new NamespaceSharingTable()) {}

NamespaceInstanceTraits::~NamespaceInstanceTraits() {
    // Drops the traits' own reference instead of deleting, since the table is reference counted.
    if (table_)
        table_->Release();
}

// Null while the Namespace traits do not exist; callers then carry on without sharing.
NamespaceSharingTable* GetNamespaceSharingTable(VM& vm) {
    auto* it = dynamic_cast<NamespaceInstanceTraits*>(vm.GetBuiltinInstanceTraits(VM::kClassNamespace));
    return it ? it->GetSharingTable() : nullptr;
}

// Returns a namespace with one reference that the caller owns, whether found or new. The prefix is
// no part of the lookup: a shared namespace keeps the prefix it has, and the argument counts only
// when a new one is made.
Namespace* MakeNamespace(VM& vm, int32_t kind, const RIr::ASString& uri, const AS3Value& prefix) {
    NamespaceSharingTable* table = GetNamespaceSharingTable(vm);
    if (table) {
        if (Namespace* found = table->Find(kind, uri)) {
            // The table's find adds no reference for the caller here, so this one matches what a
            // new object would bring.
            found->AddRef();
            return found;
        }
    }
    // Only the low four bits of kind reach the new object: 0x13 would become 3.
    auto* ns = new Namespace(&vm.GetCollector(), uint32_t(kind) & 0xF, uri, prefix);
    if (ns && table) {
        ns->SetSharingTable(table);
        table->Add(ns);
    }
    return ns;
}

// Reads a uri argument. A QName gives the uri of its namespace, or "*" when it matches any
// namespace, instead of its full text "uri::name". False when the conversion to a string fails.
bool NamespaceUriFromValue(const AS3Value& value, RIr::ASString& uri) {
    if (QNameInstance* q = AsQName(value)) {
        Namespace* ns = q->GetNamespace();
        uri = ns ? ns->GetUri() : StarText(q->GetVM());
        return true;
    }
    return value.ToString(uri);
}

// Fills in prefix and uri from the script arguments; with two arguments the prefix comes first.
// Returns false when a conversion fails or the pair is not allowed, and the namespace must then
// not be shared.
bool NamespaceConstructorStep(VM& vm, Namespace* ns, uint32_t argc, const AS3Value* argv) {
    StringManager& strings = vm.GetStringManager();
    if (argc == 0) {
        ns->SetPrefix(AS3Value(strings.GetEmptyString()));
        return true;
    }
    if (argc == 1) {
        const AS3Value& a = argv[0];
        // A copy takes prefix, uri and kind together. Construct returns a sole Namespace argument
        // before this step, so the branch is for direct callers.
        if (Namespace* from = NamespaceValueOf(a)) {
            ns->SetPrefix(from->GetPrefix());
            ns->SetUri(from->GetUri());
            ns->SetKindWord(from->GetKindWord());
            return true;
        }
        RIr::ASString uri = strings.GetEmptyString();
        if (!NamespaceUriFromValue(a, uri))
            return false;
        ns->SetUri(uri);
        // Only a real, empty string sets the prefix to empty. For any other argument the prefix
        // stays as the namespace was made with.
        if (a.IsString() && !a.IsNull() && uri.IsEmpty())
            ns->SetPrefix(AS3Value(strings.GetEmptyString()));
        return true;
    }
    RIr::ASString prefix = strings.GetEmptyString();
    RIr::ASString uri = strings.GetEmptyString();
    if (!argv[0].ToString(prefix) || !NamespaceUriFromValue(argv[1], uri))
        return false;
    // The empty uri stands for no namespace and cannot have a prefix: ("p", "") raises 1098 with
    // "p" in the message, while ("", "") passes.
    if (!prefix.IsEmpty() && uri.IsEmpty()) {
        vm.ThrowError(ErrorClass::kTypeError, kErrorPrefixWithoutUri, {prefix});
        return false;
    }
    // A prefix is an XML name's text or the empty prefix; anything else (null included) leaves it
    // undefined.
    if (uri.IsEmpty() || argv[0].IsUndefined())
        ns->SetPrefix(uri.IsEmpty() ? AS3Value(prefix) : AS3Value());
    else if (prefix.IsEmpty())
        ns->SetPrefix(AS3Value(prefix));
    else if (!argv[0].IsNull() &&
             XMLNameChars::IsNCName(StringText::FromUtf8(prefix.ToCStr(), prefix.GetSize())))
        ns->SetPrefix(AS3Value(prefix));
    else
        ns->SetPrefix(AS3Value());
    ns->SetUri(uri);
    return true;
}

// Enumeration runs 0, 1, 2 and back to 0, which ends it. Index 1 is uri and 2 is prefix, an order
// the name and value functions below must share.
uint32_t NamespaceNextPropertyIndex(uint32_t index) {
    return index < 2 ? index + 1 : 0;
}

void NamespacePropertyName(VM& vm, uint32_t index, AS3Value& out) {
    if (index == 1)
        out.SetString(vm.GetStringManager().CreateFromCString("uri"));
    else if (index == 2)
        out.SetString(vm.GetStringManager().CreateFromCString("prefix"));
    else
        out.SetUndefined();
}

void NamespacePropertyValue(const Namespace* ns, uint32_t index, AS3Value& out) {
    if (ns && index == 1)
        out.SetString(ns->GetUri());
    else if (ns && index == 2)
        out = ns->GetPrefix();
    else
        out.SetUndefined();
}

bool NamespaceClassObject::Call(const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    return Construct(result, argc, argv);
}

bool NamespaceClassObject::Construct(AS3Value& result, uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    if (argc > 2) {
        vm.ThrowError(ErrorClass::kArgumentError, kNamespaceArgumentCount);
        return false;
    }
    // The argument itself is the result, so new Namespace(ns) makes no second object.
    if (argc == 1 && NamespaceValueOf(argv[0])) {
        result = argv[0];
        return true;
    }
    GCPtr<Namespace> ns;
    // Starts out public with an empty uri, which the constructor step may replace. Adopt takes
    // over the creation reference, so every early return below frees the object.
    ns.Adopt(new Namespace(&vm.GetCollector(), kNamespacePublic, vm.GetStringManager().GetEmptyString()));
    if (!ns) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    NamespaceSharingTable* table = GetNamespaceSharingTable(vm);
    ns->SetSharingTable(table);
    if (!NamespaceConstructorStep(vm, ns.Get(), argc, argv))
        return false;
    // Added only now because the table is searched by kind and uri, and the step above may change
    // both. A failed step has returned already, so no half-made namespace can be found.
    if (table)
        table->Add(ns.Get());
    result.SetNamespace(ns.Get());
    return true;
}

void NamespaceClassObject::InitPrototype(AS3Object* prototype) {
    // The parent goes first, so that the functions set afterwards replace any of the same name
    // from Object.
    if (Class* parent = GetParentClass())
        parent->InitPrototype(prototype);
    SetPrototypeFunction(prototype, kNamespacePrototypeValueOf);
    SetPrototypeFunction(prototype, kNamespacePrototypeToString);
    SetPrototypeConstructor(prototype);
}

// QName -------------------------------------------------------------------------------------------

QNameInstance::QNameInstance(InstanceTraits* traits)
    : Instance(traits), localName_(traits->GetVM().GetStringManager().GetEmptyString()),
      ns_(traits->GetVM().GetPublicNamespace()) {}

void QNameInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    // The namespace is a counted object and must be reported to the collector; the local name is a
    // string and is not.
    ns_.Visit(collector, visitor);
}

// The same walk as for Namespace, but index 2 is localName.
uint32_t QNameInstance::GetNextPropertyIndex(uint32_t index) {
    return index < 2 ? index + 1 : 0;
}

void QNameInstance::GetNextPropertyName(AS3Value& out, uint32_t index) {
    StringManager& strings = GetVM().GetStringManager();
    if (index == 1)
        out.SetString(strings.CreateFromCString("uri"));
    else if (index == 2)
        out.SetString(strings.CreateFromCString("localName"));
    else
        out.SetUndefined();
}

void QNameInstance::GetNextPropertyValue(AS3Value& out, uint32_t index) {
    if (index == 1)
        GetUri(out);
    else if (index == 2)
        out.SetString(localName_);
    else
        out.SetUndefined();
}

// Null means any namespace. NamespaceUriFromValue shows the same state as "*".
void QNameInstance::GetUri(AS3Value& out) const {
    if (Namespace* ns = ns_.Get())
        out.SetString(ns->GetUri());
    else
        out.SetNull();
}

// With local name "item" the text is "*::item" for any namespace, "u::item" for uri "u", and plain
// "item" when the uri is empty.
RIr::ASString QNameInstance::ToText() const {
    Namespace* ns = ns_.Get();
    if (!ns)
        return GetVM().GetStringManager().CreateFromCString("*::").Concat(localName_);
    if (!ns->GetUri().IsEmpty())
        return ns->GetUri().ConcatCString("::").Concat(localName_);
    return localName_;
}

QNameInstance* AsQName(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<QNameInstance*>(value.AsObject());
}

// Either output pointer may be null when the caller does not want that part. The namespace comes
// without a reference of its own and is null for a QName of any namespace. For other objects the
// outputs stay untouched.
bool GetQNameInstanceParts(GCObject* object, Namespace** ns, RIr::ASString* localName) {
    auto* q = dynamic_cast<QNameInstance*>(object);
    if (!q)
        return false;
    if (ns)
        *ns = q->GetNamespace();
    if (localName)
        *localName = q->GetLocalName();
    return true;
}

bool QNameInstanceTraits::MakeInstance(AS3Value& out) {
    // The block must hold the whole C++ object before the placement new below, so the size is
    // raised when too small and never lowered.
    if (instanceSize_ < sizeof(QNameInstance))
        instanceSize_ = sizeof(QNameInstance);
    void* block = AllocInstance();
    if (!block)
        return false;
    // The creation reference passes to out, so none is added.
    out.SetObjectNoAddRef(::new (block) QNameInstance(this));
    return true;
}

// Fills an instance that already has an empty local name and the public namespace. With one
// argument, an early return therefore leaves those values in place.
void QNameInstanceTraits::RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) {
    auto* q = static_cast<QNameInstance*>(object);
    VM& vm = object->GetVM();
    StringManager& strings = vm.GetStringManager();
    if (argc == 0) {
        q->localName_ = strings.GetEmptyString();
        return;
    }
    if (argc == 1) {
        if (argv[0].IsUndefined())
            return;
        RIr::ASString name = strings.GetEmptyString();
        if (!argv[0].ToString(name))
            return;
        q->localName_ = name;
        // The name "*" alone means any name in any namespace, and its text becomes "*::*". Any
        // other name takes the default XML namespace, or keeps the public one when no default is
        // set.
        if (name.GetSize() == 1 && name.ToCStr()[0] == '*')
            q->ns_.Reset();
        else if (Namespace* d = vm.GetDefaultXmlNamespace())
            q->ns_ = d; // the default of the moment, not of the later use
        return;
    }
    // Cleared first, so that a null first argument needs no more work to mean any namespace.
    q->ns_.Reset();
    const AS3Value& nsValue = argv[0];
    if (nsValue.IsNull()) {
        // any namespace
    } else if (Namespace* ns = NamespaceValueOf(nsValue)) {
        q->ns_ = ns;
    } else if (QNameInstance* other = AsQName(nsValue)) {
        q->ns_ = other->GetNamespace();
    } else {
        RIr::ASString uri = strings.GetEmptyString();
        if (!nsValue.ToString(uri))
            return;
        // MakeNamespace hands over a reference, so Adopt takes it; a plain assignment would count
        // it twice.
        q->ns_.Adopt(MakeNamespace(vm, kNamespacePublic, uri, AS3Value()));
    }
    const AS3Value& nameValue = argv[1];
    // Only the local name is taken from a QName here; its namespace gives way to the first
    // argument's. A name of "*" is not special in this form and keeps the namespace given.
    if (QNameInstance* other = AsQName(nameValue)) {
        q->localName_ = other->GetLocalName();
    } else if (nameValue.IsUndefined()) {
        q->localName_ = strings.GetEmptyString();
    } else {
        RIr::ASString name = strings.GetEmptyString();
        if (nameValue.ToString(name))
            q->localName_ = name;
    }
}

bool QNameClassObject::Call(const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    return Construct(result, argc, argv);
}

bool QNameClassObject::Construct(AS3Value& result, uint32_t argc, AS3Value* argv) {
    if (argc > 2) {
        GetVM().ThrowError(ErrorClass::kArgumentError, kNamespaceArgumentCount);
        return false;
    }
    // A QName is not copied: the same object comes back, and RunConstructor does not run.
    if (argc == 1 && AsQName(argv[0])) {
        result = argv[0];
        return true;
    }
    return Class::Construct(result, argc, argv);
}

void QNameClassObject::InitPrototype(AS3Object* prototype) {
    if (Class* parent = GetParentClass())
        parent->InitPrototype(prototype);
    // Only toString is replaced; the parent's other functions stay as they were set.
    SetPrototypeFunction(prototype, kQNamePrototypeToString);
    SetPrototypeConstructor(prototype);
}

} // namespace AS3
} // namespace Rediduduv
