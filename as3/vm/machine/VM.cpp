/*
 * Brings a script machine up, serves its look-ups, calls, errors and class aliases, and takes it
 * down again. The constructor makes the domains and standard namespaces first, since the built-in
 * classes are then registered in the system domain under such namespaces. A property look-up turns
 * a value into its traits, resolves the name in their slot table, and may go on to dynamic
 * properties and prototypes. Errors travel as a pending exception on the machine, so code here
 * tests that flag after steps that can raise. The destructor detaches the files, drops the
 * machine's references and then collects the cycles that are left.
 */
#include "as3/vm/machine/VM.h"

#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/object/ApplicationDomain.h"
#include "as3/classes/toplevel/object/CatchClass.h"
#include "as3/classes/toplevel/object/ClassClass.h"
#include "as3/classes/toplevel/object/DomainClass.h"
#include "as3/classes/toplevel/object/FunctionClass.h"
#include "as3/classes/toplevel/object/NamespaceClasses.h"
#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/interp/NativeCallEntry.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/object/NativeArgCount.h"
#include "as3/vm/script/GlobalObject.h"
#include "as3/vm/script/ScriptCalls.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

// The language's builtin and proxy namespace URIs; content compiled elsewhere names them by
// these constants only.
const char* const VM::kBuiltinUri = "http://rediduduv/as3/builtin";
const char* const VM::kProxyUri = "http://rediduduv/as3/flash_proxy";
const char* const VM::kXmlUri = "http://www.w3.org/XML/1998/namespace";

namespace {

const NativeTypeDesc* const kNoInterfaces[] = {nullptr};

constexpr uint32_t kPlain = NativeTypeDesc::kFlagPresent;
constexpr uint32_t kDynamicFinal =
    NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic | NativeTypeDesc::kFlagFinal;
constexpr uint32_t kFinal = NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal;
constexpr uint32_t kDynamic = NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic;

#define RD_TYPE(var, flags, size, name, package, parent)                                                     \
    const NativeTypeDesc var = {flags, size, 0, 0, 0, 0, 0, name, package, parent, kNoInterfaces}

// Minimal records of the built-in classes: enough for a machine to come up before the class
// library brings the full ones.
RD_TYPE(kObjectType, kDynamic, 64, "Object", "", nullptr);
// The records from here on take the address of kObjectType as their parent, so it has to be
// declared before them.
RD_TYPE(kNamespaceType, kFinal, 64, "Namespace", "", &kObjectType);
RD_TYPE(kFunctionType, kDynamic, 88, "Function", "", &kObjectType);
RD_TYPE(kArrayType, kDynamic, 64, "Array", "", &kObjectType);
RD_TYPE(kQNameType, kFinal, 64, "QName", "", &kObjectType);
RD_TYPE(kCatchType, kDynamicFinal, 64, "Catch", "", &kObjectType);
RD_TYPE(kVectorIntType, kDynamicFinal, 64, "Vector$int", "__AS3__.vec", &kObjectType);
RD_TYPE(kVectorUIntType, kDynamicFinal, 64, "Vector$uint", "__AS3__.vec", &kObjectType);
RD_TYPE(kVectorDoubleType, kDynamicFinal, 64, "Vector$double", "__AS3__.vec", &kObjectType);
RD_TYPE(kVectorStringType, kDynamicFinal, 64, "Vector$String", "__AS3__.vec", &kObjectType);
RD_TYPE(kDomainType, kFinal, 64, "Domain", "", &kObjectType);
RD_TYPE(kVoidType, kFinal, 64, "void", "", &kObjectType);

#undef RD_TYPE

#define RD_CLASS(type)                                                                                       \
    { &type, MakeNativeClass, nullptr, nullptr, nullptr, nullptr }

// Indexed by the same constants as builtins_, so the order must match them and kBuiltinTypeCodes.
// BuildBuiltins starts at kClassObject and swaps in other descriptors for Namespace and QName, so
// the entries for those two and for Class are not loaded from here.
const NativeClassDesc kBuiltinDescs[VM::kBuiltinClassCount] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, // Class: built by the machine itself
    kObjectClassDesc,
    RD_CLASS(kNamespaceType),
    kFunctionClassDesc,
    kBooleanClassDesc,
    kNumberClassDesc,
    kIntClassDesc,
    kUIntClassDesc,
    kStringClassDesc,
    kArrayClassDesc,
    RD_CLASS(kQNameType),
    kCatchClassDesc,
    kVectorClassDesc,
    kVectorIntClassDesc,
    kVectorUIntClassDesc,
    kVectorDoubleClassDesc,
    kVectorStringClassDesc,
    kApplicationDomainClassDesc,
    kDomainClassDesc,
    kVoidClassDesc,
};
const NativeClassDesc kFunctionObjectDesc = RD_CLASS(kFunctionType);

#undef RD_CLASS

// Runs parallel to kBuiltinDescs: BuildBuiltins puts code i on the instance traits of class i. A
// class inserted in one table needs an entry at the same place in the other, or every later class
// gets its neighbour's code.
const uint32_t kBuiltinTypeCodes[VM::kBuiltinClassCount] = {
    kTypeOther,        kTypeOther,        kTypeNamespace, kTypeFunction,  kTypeBoolean,
    kTypeNumber,       kTypeInt,          kTypeUInt,      kTypeString,    kTypeArray,
    kTypeQName,        kTypeCatch,        kTypeOther,     kTypeVectorInt, kTypeVectorUInt,
    kTypeVectorDouble, kTypeVectorString, kTypeOther,     kTypeOther,     kTypeOther,
};

// A string value hands its entry over as it is; any other value is converted, and false means that
// the conversion failed.
bool VMNameOf(const AS3Value& name, RIr::ASString& out) {
    if (name.IsString()) {
        out.AssignEntry(name.AsStringNode());
        return true;
    }
    return name.ToString(out);
}

// Gives null for a value that is no object as well as for an object value that holds null, so the
// methods below need a single test.
AS3Object* SelfObject(const AS3Value& self) {
    return self.IsObject() ? static_cast<AS3Object*>(self.AsObject()) : nullptr;
}

// The standard methods of class objects.
void ThunkHasOwnProperty(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    AS3Object* o = SelfObject(self);
    bool found = false;
    if (o && argc > 0) {
        // The name is looked up in the public namespace only, so a member declared in another
        // namespace is not matched by its bare name.
        Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(), argv[0]);
        found = o->HasProperty(mn, false);
    }
    // Converting the name or resolving it may have raised; the caller's result is then left as it
    // was.
    if (!vm.IsExceptionPending())
        result.SetBool(found);
}

void ThunkPropertyIsEnumerable(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc,
                               AS3Value* argv) {
    AS3Object* o = SelfObject(self);
    bool enumerable = false;
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    if (o && argc > 0 && VMNameOf(argv[0], name)) {
        // Only the dynamic table is asked, so a declared member answers false here even though
        // hasOwnProperty finds it. A negative position means that the name is not in the table.
        int32_t pos = o->GetDynamicTable()->Find(name.GetEntry());
        enumerable =
            pos >= 0 && !(o->GetDynamicTable()->GetKey(uint32_t(pos)).flags & DynAttrHash::kNotEnumerable);
    }
    if (!vm.IsExceptionPending())
        result.SetBool(enumerable);
}

void ThunkIsPrototypeOf(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    AS3Object* o = SelfObject(self);
    bool is = false;
    if (o && argc > 0) {
        // Climbs from the value's own traits through its parents and compares the prototype of
        // each class with the receiver. Traits that have no class object yet get one made on the
        // way, because the prototype is reached through it.
        for (Traits* t = vm.GetValueInstanceTraits(argv[0]); t && !is; t = t->GetParent()) {
            if (!t->GetConstructor())
                t->MakeClass();
            // There may still be no class object after MakeClass, hence the null test. The last
            // condition keeps an object from counting as its own prototype.
            Class* k = t->GetConstructor();
            is = k && k->GetPrototype() == o && SelfObject(argv[0]) != o;
        }
    }
    result.SetBool(is);
}

// A receiver that is not a class object reads undefined; nothing is raised.
void ThunkPrototype(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    AS3Object* o = SelfObject(self);
    if (o && o->IsClassObject())
        result.SetObject(static_cast<Class*>(o)->GetPrototype());
    else
        result.SetUndefined();
}

// The answer is 1 whatever the receiver is, and only a pending exception keeps it from being
// stored.
void ThunkLength(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    if (!vm.IsExceptionPending())
        result.SetInt(1);
}

void ThunkClassToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    AS3Object* o = SelfObject(self);
    if (!o || vm.IsExceptionPending())
        return;
    // With a traits name of Foo the text becomes "[class Foo]".
    RIr::ASString text = vm.GetStringManager().CreateFromCString("[class ");
    text = text.Concat(o->GetTraitsName()).ConcatCString("]");
    result.SetString(text);
}

// These three are bound under the builtin namespace URI, while the entries of kClassMethods name
// no namespace and take the one of kAnonymousClass.
const NativeMethodDesc kObjectMethods[] = {
    {ThunkIsPrototypeOf, nullptr, "isPrototypeOf", VM::kBuiltinUri, PackMethod(NativeMethodDesc::kMethod),
     nullptr},
    {ThunkHasOwnProperty, nullptr, "hasOwnProperty", VM::kBuiltinUri, PackMethod(NativeMethodDesc::kMethod),
     nullptr},
    {ThunkPropertyIsEnumerable, nullptr, "propertyIsEnumerable", VM::kBuiltinUri,
     PackMethod(NativeMethodDesc::kMethod), nullptr},
};
const NativeMethodDesc kClassMethods[] = {
    {ThunkPrototype, nullptr, "prototype", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {ThunkLength, nullptr, "length", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {ThunkClassToString, nullptr, "toString", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
};
// Empty class and package names: these land in the public namespace.
const NativeTypeDesc kAnonymousType = {kPlain, 64, 0, 0, 0, 0, 0, "", "", nullptr, kNoInterfaces};
// Has a type record but no factory, so it cannot be loaded as a class. AddStandardClassMethods
// passes it as the owner of the methods it binds.
const NativeClassDesc kAnonymousClass = {&kAnonymousType, nullptr, nullptr, nullptr, nullptr, nullptr};

} // namespace

// VMAppDomain ----------------------------------------------------------------------------------

VMAppDomain::VMAppDomain(VM& vm, VMAppDomain* parent)
    : GCObject(&vm.GetCollector()), vm_(vm), parent_(nullptr) {
    // AddChild sets parent_, and only once the child is stored. The initialiser therefore leaves
    // it null, and it stays null if the parent could not take the child.
    if (parent)
        parent->AddChild(this);
}

VMAppDomain::~VMAppDomain() {
    while (!children_.IsEmpty())
        children_.RemoveAt(children_.GetSize() - 1);
    classes_.Clear();
}

void VMAppDomain::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    for (GCPtr<VMAppDomain>& child : children_)
        child.Visit(collector, visitor);
    // The table holds counted references in its keys as well as in its values, so the collector
    // has to be shown both. A namespace left out here would make its count look like a reference
    // from outside.
    for (auto it = classes_.begin(); it != classes_.end(); ++it) {
        it->key.ns.Visit(collector, visitor);
        it->value.Visit(collector, visitor);
    }
}

bool VMAppDomain::AddChild(VMAppDomain* child) {
    // The child is stored before its parent_ is set, so a failed append leaves it unattached. Once
    // attached, its look-ups ask this domain first and can give other results than before, which
    // is what the new scope version marks.
    if (!children_.PushBack(GCPtr<VMAppDomain>(child)))
        return false;
    child->parent_ = this;
    vm_.BumpScopeVersion();
    return true;
}

bool VMAppDomain::RemoveChild(VMAppDomain* child) {
    for (size_t i = 0; i < children_.GetSize(); ++i) {
        if (children_[i].Get() == child) {
            // The back pointer is cleared while the child is certainly alive: RemoveAt drops the
            // stored reference, which may be the last one.
            child->parent_ = nullptr;
            vm_.BumpScopeVersion();
            children_.RemoveAt(i);
            return true;
        }
    }
    return false;
}

// Searches the tree below this domain depth first and returns the direct parent of the one asked
// for. The answer is null when it lies outside this tree, and also when it is this domain itself.
VMAppDomain* VMAppDomain::FindParentOf(const VMAppDomain* domain) {
    for (GCPtr<VMAppDomain>& child : children_) {
        if (child.Get() == domain)
            return this;
        if (VMAppDomain* found = child->FindParentOf(domain))
            return found;
    }
    return nullptr;
}

bool VMAppDomain::AddClassTraits(const RIr::ASString& name, Namespace* ns, ClassTraits* traits) {
    // The version moves before the table is changed, so it has moved even when Set fails for lack
    // of memory. That costs at most some repeated look-ups.
    vm_.BumpScopeVersion();
    return classes_.Set(QNameKey{name, GCPtr<Namespace>(ns)}, GCPtr<ClassTraits>(traits));
}

bool VMAppDomain::RemoveClassTraits(const RIr::ASStringEntry* name, const Namespace* ns,
                                    const ClassTraits* traits) {
    // The entry goes only while it still holds these very traits. If another class has since been
    // registered under the same name and namespace, it stays and the answer is false.
    const GCPtr<ClassTraits>* found = classes_.Get(QNameRef{name, ns});
    if (!found || found->Get() != traits)
        return false;
    vm_.BumpScopeVersion();
    return classes_.Remove(QNameRef{name, ns});
}

ClassTraits* VMAppDomain::FindClassTraitsByName(const RIr::ASStringEntry* name, const Namespace* ns) const {
    // Ancestors answer first, all the way up to the root. If the system domain and its child both
    // hold a class Foo, a look-up in the child gives the system domain's Foo, so a child cannot
    // replace a class of its ancestors.
    if (parent_) {
        if (ClassTraits* t = parent_->FindClassTraitsByName(name, ns))
            return t;
    }
    const GCPtr<ClassTraits>* found = classes_.Get(QNameRef{name, ns});
    return found ? found->Get() : nullptr;
}

ClassTraits* VMAppDomain::FindClassTraits(const Multiname& mn) const {
    if (!mn.GetName().IsString())
        return nullptr;
    const RIr::ASStringEntry* name = mn.GetName().AsStringNode();
    if (NamespaceSet* set = mn.GetNamespaceSet()) {
        // The order of the set decides: each namespace is tried through the whole chain of domains
        // before the next one, so a hit in an ancestor for the second namespace loses to a hit in
        // this domain for the first.
        for (size_t i = 0; i < set->GetSize(); ++i) {
            if (ClassTraits* t = FindClassTraitsByName(name, set->Get(i)))
                return t;
        }
        return nullptr;
    }
    Namespace* ns = mn.GetNamespace();
    return ns ? FindClassTraitsByName(name, ns) : nullptr;
}

// VM -------------------------------------------------------------------------------------------

VM::VM(StringManager& strings, GCCollector& collector) : strings_(&strings), collector_(&collector) {
    collector.SetVM(this);
    MakeOwnInterpreter();
    systemDomain_.Adopt(new VMAppDomain(*this, nullptr));
    if (systemDomain_)
        defaultDomain_.Adopt(MakeChildAppDomain(systemDomain_.Get()));
    // Each early return leaves initialized_ false, which is how a half-built machine can be told
    // from a working one.
    if (!systemDomain_ || !defaultDomain_)
        return;
    // Indexed by the kNs constants, so the order of the URIs has to follow them.
    const char* uris[kStandardNsCount] = {"", kBuiltinUri, "__AS3__.vec", kProxyUri, kXmlUri};
    for (uint32_t i = 0; i < kStandardNsCount; ++i) {
        RIr::ASString uri = strings.CreateFromCString(uris[i]);
        standardNs_[i].Adopt(new Namespace(&collector, kNamespacePublic, uri));
        if (!standardNs_[i])
            return;
    }
    // The public namespace is also the interned one of kind 0 and the empty URI.
    Key16 key = {};
    // The key has the layout that MakeInternedNamespace uses: the kind in bytes 0 to 3, the URI's
    // entry pointer from byte 8. Kind 0 is already there from the zeroing. Without this entry a
    // request for the public namespace would make a second object, and comparisons by pointer
    // would fail.
    RIr::ASStringEntry* empty = standardNs_[kNsPublic]->GetUri().GetEntry();
    memcpy(key.bytes + 8, &empty, sizeof empty);
    internedNs_.Add(key, standardNs_[kNsPublic]);
    initialized_ = BuildBuiltins();
    // Byte code names the error classes like any other (as parents, catch types, by look-up).
    for (uint32_t i = 0; initialized_ && i < kErrorClassCount; ++i)
        GetErrorClassTraits(ErrorClass(i));
    // Whatever the set-up left pending is dropped, so the first script call does not find an old
    // exception; initialized_ alone tells how the set-up went.
    if (exceptionPending_)
        ClearException();
    if (!initialized_)
        Log::LogError(GetDefaultLog(), "AS3 VM: the built-in classes could not be made");
}

bool VM::BuildBuiltins() {
    // Class first: bare class traits whose parent (Object) comes later.
    auto* classTraits = new ClassClassTraits(*this);
    if (!classTraits)
        return false;
    builtins_[kClassClass].Adopt(classTraits);
    auto* classInstance = new InstanceTraits(*this, strings_->GetBuiltin(kBuiltinClass), GetPublicNamespace(),
                                             nullptr, false, true);
    if (!classInstance)
        return false;
    // Has to come before RegisterClassTraits, which reads the class's name and namespace from the
    // instance traits and fails without them.
    classTraits->SetInstanceTraits(classInstance);
    Class* classClass = Class::Create(classTraits);
    if (!classClass)
        return false;
    classTraits->SetConstructor(classClass);
    RegisterClassTraits(classTraits, systemDomain_.Get());

    // Object is loaded first, so it is already registered in the system domain when the classes
    // that name it as their parent are loaded.
    for (uint32_t i = kClassObject; i < kBuiltinClassCount; ++i) {
        const NativeClassDesc& desc = i == kClassNamespace ? kNamespaceClassDesc
                                      : i == kClassQName   ? kQNameClassDesc
                                                           : kBuiltinDescs[i];
        // LoadNativeClass has already put the class in the system domain's table, which counts its
        // own reference; the one returned here passes to builtins_.
        builtins_[i].Adopt(LoadNativeClass(desc));
        // A factory may return traits and still have raised on the way, so both signs of failure
        // are tested.
        if (!builtins_[i] || exceptionPending_)
            return false;
        builtins_[i]->GetInstanceTraits()->SetTypeCode(kBuiltinTypeCodes[i]);
    }
    for (uint32_t i : {kClassArray, kClassVectorInt, kClassVectorUInt, kClassVectorDouble, kClassVectorString})
        builtins_[i]->GetInstanceTraits()->SetFlag(Traits::kFlagInherited, true);

    // These are not the instance traits of the built-in Function class but a second set, which
    // GetValueInstanceTraits falls back to for function values. Its class object is borrowed from
    // the built-in class further down.
    functionTraits_.Adopt(new InstanceTraits(*this, kFunctionObjectDesc));
    if (!functionTraits_)
        return false;
    functionTraits_->SetTypeCode(kTypeFunction);

    globalTraits_.Adopt(new InstanceTraits(*this, strings_->GetBuiltin(kBuiltinGlobal), GetPublicNamespace(),
                                           GetObjectInstanceTraits(), true, true));
    if (!globalTraits_)
        return false;
    globalTraits_->SetTypeCode(kTypeGlobal);
    // The functions go onto the traits before the global object is made from them.
    if (!AddGlobalFunctions(*this, globalTraits_.Get()))
        return false;
    globalTraits_->SetConstructor(GetObjectInstanceTraits()->GetConstructor());
    if (!MakeGlobalObject(*this, globalTraits_.Get(), globalValue_))
        return false;
    globalObject_ = globalValue_.AsObject();

    byteArrayTraits_.Adopt(LoadByteArrayClass(*this));
    if (!byteArrayTraits_)
        return false;

    // Needs the loop above to have loaded Function. With this link, a function value described by
    // functionTraits_ leads to the same class object as the built-in class.
    functionTraits_->SetConstructor(GetBuiltinInstanceTraits(kClassFunction)->GetConstructor());
    // The machine's own global enters the list before any script's, and FindPropertyInGlobals
    // searches the list in order.
    if (!globals_.PushBack(globalObject_.Get()))
        return false;

    // Class and Object depend on each other: Class had to exist before Object could be loaded, yet
    // it has Object as its parent. The link can therefore be made only now.
    classTraits->SetParentLate(builtins_[kClassObject].Get());
    if (!AddStandardClassMethods(classTraits))
        return false;
    classClass->GetPrototype();
    if (!LoadToplevelClasses(*this))
        return false;
    // Class received the standard methods above; Object and Namespace are the other two that get
    // them here. An exception still pending at the end counts as failure too.
    return AddStandardClassMethods(builtins_[kClassObject].Get()) &&
           AddStandardClassMethods(builtins_[kClassNamespace].Get()) && !exceptionPending_;
}

VM::~VM() {
    // Set before anything is released, so that code reached through the releases can tell that the
    // machine is ending.
    inDestruction_ = true;
    argTypeClasses_.Clear();
    // Files still alive leave the list alone from now on.
    for (VMAbcFile* file : abcFiles_)
        file->Detach();
    abcFiles_.Clear();
    // What these hold may end files, which must be detached by then.
    DestroyOwnInterpreter();
    ownedGlobals_.Clear();
    byteArrayTraits_.Reset();
    textFormatTraits_.Reset();
    for (uint32_t i = kErrorClassCount; i-- > 0;)
        errorClasses_[i].Reset();
    globalValue_.SetUndefined();
    globalObject_.Reset();
    globalTraits_.Reset();
    defaultXmlNs_.Reset();
    functionTraits_.Reset();
    for (GCPtr<InstanceTraits>& t : functionValueTraits_)
        t.Reset();
    // Runs against the order in which BuildBuiltins filled the table, so Object and Class, which
    // the others build on, go last.
    for (uint32_t i = kBuiltinClassCount; i-- > 0;)
        builtins_[i].Reset();
    // This table counts references to namespaces as well, the public one among them, so clearing
    // standardNs_ alone would not let them go.
    internedNs_.Clear();
    for (uint32_t i = kStandardNsCount; i-- > 0;)
        standardNs_[i].Reset();
    defaultDomain_.Reset();
    systemDomain_.Reset();
    globals_.Clear();
    classAliases_.Clear();
    generalClipboard_.Reset();
    pendingValue_.SetUndefined();
    // Classes, their traits and prototypes reference each other: collect the cycles.
    collector_->Collect(2, false, nullptr);
    // The collector was handed in and is not owned. It may have been given to another machine in
    // the meantime, whose pointer must stay.
    if (collector_->GetVM() == this)
        collector_->SetVM(nullptr);
    // The entries go after the collection, since function objects that end in it may still refer
    // to them. The first list only names entries; the second owns them.
    nativeCallEntries_.Clear();
    for (NativeCallEntry* entry : ownedNativeCallEntries_)
        delete entry;
}

bool VM::MakeByteArray(AS3Value& out) {
    return byteArrayTraits_ && byteArrayTraits_->GetInstanceTraits()->MakeInstance(out);
}

VMAbcFile* VM::LoadAbcFile(AbcFile* file, VMAppDomain* domain) {
    return new VMAbcFile(*this, file, domain ? domain : defaultDomain_.Get());
}

// Drops the list's plain pointer and leaves the file itself alone. A file that is not on the list
// is passed over silently.
void VM::RemoveAbcFile(VMAbcFile* file) {
    for (size_t i = 0; i < abcFiles_.GetSize(); ++i) {
        if (abcFiles_[i] == file) {
            abcFiles_.RemoveAt(i);
            return;
        }
    }
}

bool VM::DefaultValueOfObject(GCObject* object, AS3Value& out, int hint) {
    // The object's default value: valueOf then toString for a Number hint, the reverse for a
    // String hint; the first that answers a primitive wins.
    const AS3Value self(object);
    // A date converts to its text when no hint is given (as in a sum).
    if (hint == 0 && static_cast<AS3Object*>(object)->GetTraits()->GetTypeCode() == kTypeDate)
        hint = 2;
    // Only hint 2 puts toString first. With hint 0 an object that is not a date, whose valueOf
    // returns the object itself and whose toString returns "x", is asked twice and gives "x".
    const BuiltinString order[2] = {hint == 2 ? kBuiltinToString : kBuiltinValueOf,
                                    hint == 2 ? kBuiltinValueOf : kBuiltinToString};
    for (BuiltinString name : order) {
        Multiname mn = Multiname::FromValue(GetPublicNamespace(), AS3Value(strings_->GetBuiltin(name)));
        PropRef ref;
        FindPropertyBinding(self, mn, AS3Object::kModeCall, ref);
        if (exceptionPending_)
            return false;
        AS3Value fn;
        if (!ref.IsFound() || !ref.GetValue(*this, fn, true))
            continue;
        // A primitive there is passed over; an object that cannot be called is a call of a
        // non-function, as in any call.
        if (fn.IsNullOrUndefined() || fn.IsString() || fn.IsNumeric() || fn.GetKind() == AS3Value::kBoolean)
            continue;
        if (fn.IsObject()) {
            // Functions and class objects may be called; any other object found under the name
            // raises 1006 and ends the search instead of moving on to the second method.
            const Traits* t = static_cast<AS3Object*>(fn.AsObject())->GetTraits();
            if (!t->IsClassTraits() && t->GetTypeCode() != kTypeFunction) {
                ThrowError(ErrorClass::kTypeError, 1006, {strings_->GetBuiltin(name)});
                return false;
            }
        }
        AS3Value result;
        // CallFunction also runs the script frames that the call pushed, so result is complete
        // when it is tested below.
        if (!CallFunction(fn, self, result, 0, nullptr))
            return false;
        // An object value holding null counts as a primitive answer and ends the search.
        if (!result.IsObject() || !result.AsObject()) {
            out = std::move(result);
            return true;
        }
    }
    // Reached when neither method gave a primitive: each was missing, passed over, or returned an
    // object.
    ThrowError(ErrorClass::kTypeError, 1050, {ErrorHolderText(self)});
    return false;
}

void VM::ThrowTypeError(const ErrorInfo& info) {
    ThrowErrorOfClass(ErrorClass::kTypeError, info);
}

bool VM::CheckScriptRequest(uint64_t bytes) {
    // Looks at the size of this one request and allocates nothing. A size equal to the limit
    // passes; one byte more raises memory error 1000.
    if (bytes <= scriptRequestLimit_)
        return true;
    ThrowError(ErrorClass::kMemoryError, 1000);
    return false;
}

void VM::ThrowError(ErrorClass errorClass, int32_t number, std::initializer_list<ErrorArg> args) {
    ErrorInfo info(number, *strings_, args);
    ThrowErrorOfClass(errorClass, info);
}

void VM::ThrowErrorOfClass(ErrorClass errorClass, const ErrorInfo& info) {
    // A memory error reports every allocation failure so far: no native entry raises another.
    if (errorClass == ErrorClass::kMemoryError)
        Memory::MarkThreadFailuresReported();
    // A new throw replaces what was pending; construction must not see the old one.
    exceptionPending_ = false;
    AS3Value error;
    // Making the error object can itself run into trouble. The assignments that follow replace
    // anything it left pending, so the class and number reported are the ones that were asked for.
    MakeErrorObject(errorClass, info, error);
    exceptionPending_ = true;
    pendingClass_ = errorClass;
    pendingNumber_ = info.GetNumber();
    pendingValue_ = std::move(error);
}

// pendingClass_ keeps its last value, so it has a meaning only while exceptionPending_ is set.
void VM::ClearException() {
    exceptionPending_ = false;
    pendingNumber_ = 0;
    pendingValue_.SetUndefined();
}

uint32_t VM::GetTraitsTypeCode(GCObject* object) {
    // The pointer is cast without a test, here and in the two functions below, so it must be a
    // script object and not null.
    return static_cast<AS3Object*>(object)->GetTraits()->GetTypeCode();
}

bool VM::IsClassObject(GCObject* object) {
    return static_cast<AS3Object*>(object)->IsClassObject();
}

RIr::ASString VM::GetTraitsName(GCObject* object) {
    return static_cast<AS3Object*>(object)->GetTraitsName();
}

bool VM::GetQNameParts(GCObject* object, Namespace** ns, RIr::ASString* localName) {
    return GetQNameInstanceParts(object, ns, localName);
}

namespace {

// Compiled code names the language's builtin and flash_proxy namespaces by fixed URIs. They are
// recognised by length and 64-bit FNV-1a hash and then stand for the machine's own namespaces.
constexpr size_t kLanguageBuiltinUriLength = 33;
constexpr uint64_t kLanguageBuiltinUriHash = 0x8c23359dffb923d0ull;
constexpr size_t kLanguageProxyUriLength = 50;
constexpr uint64_t kLanguageProxyUriHash = 0x3782008b6e939355ull;

bool UriHashIs(const char* text, size_t length, size_t wantLength, uint64_t wantHash) {
    // The length is compared first, so a URI of another length costs no hashing.
    if (length != wantLength)
        return false;
    uint64_t h = 0xcbf29ce484222325ull;
    // FNV-1a mixes in each byte before it multiplies. The cast to uint8_t keeps bytes above 0x7F
    // from being sign-extended, which would change the hash on platforms where char is signed.
    for (size_t i = 0; i < length; ++i)
        h = (h ^ uint8_t(text[i])) * 0x100000001b3ull;
    return h == wantHash;
}

bool IsLanguageBuiltinUri(const char* text, size_t length) {
    return UriHashIs(text, length, kLanguageBuiltinUriLength, kLanguageBuiltinUriHash);
}

bool IsLanguageProxyUri(const char* text, size_t length) {
    return UriHashIs(text, length, kLanguageProxyUriLength, kLanguageProxyUriHash);
}

} // namespace

Namespace* VM::MakeInternedNamespace(int32_t kind, const RIr::ASString& uri) {
    // The caller owns one reference to the result on every path: a namespace found gets an AddRef,
    // and a new one comes with the reference it was made with, beside the one the table takes.
    // Only the public kind is mapped to the machine's own namespaces; another kind with the same
    // URI is interned as usual.
    if (kind == kNamespacePublic && standardNs_[kNsBuiltin] &&
        IsLanguageBuiltinUri(uri.ToCStr(), uri.GetSize())) {
        standardNs_[kNsBuiltin]->AddRef();
        return standardNs_[kNsBuiltin].Get();
    }
    if (kind == kNamespacePublic && standardNs_[kNsProxy] &&
        IsLanguageProxyUri(uri.ToCStr(), uri.GetSize())) {
        standardNs_[kNsProxy]->AddRef();
        return standardNs_[kNsProxy].Get();
    }
    // Bytes 4 to 7 are never written but belong to the key, so it has to start zeroed or equal
    // namespaces would miss each other.
    Key16 key = {};
    // The entry pointer can stand for the URI's text because equal strings of the pool share one
    // entry. The namespace stored under the key holds the string, which keeps that pointer from
    // being reused for other text.
    RIr::ASStringEntry* entry = uri.GetEntry();
    memcpy(key.bytes, &kind, sizeof kind);
    memcpy(key.bytes + 8, &entry, sizeof entry);
    if (GCPtr<Namespace>* found = internedNs_.Get(key)) {
        (*found)->AddRef();
        return found->Get();
    }
    auto* ns = new Namespace(collector_, uint32_t(kind), uri);
    if (!ns)
        return nullptr;
    internedNs_.Add(key, GCPtr<Namespace>(ns));
    return ns;
}

VMAppDomain* VM::MakeChildAppDomain(VMAppDomain* parent) {
    // The default domain is made while initialized_ is still false and does not count. Any child
    // made after the set-up turns severalDomains_ on, and nothing here turns it off again.
    if (initialized_)
        severalDomains_ = true;
    return new VMAppDomain(*this, parent);
}

bool VM::RegisterClassTraits(ClassTraits* traits, VMAppDomain* domain) {
    // A class is filed under the name and namespace of its instance traits, so these have to be
    // attached before it is registered.
    InstanceTraits* it = traits->GetInstanceTraits();
    if (!it)
        return false;
    return domain->AddClassTraits(it->GetName(), it->GetNamespace(), traits);
}

ClassTraits* VM::GetClassTraits(const Multiname& mn, VMAppDomain* domain) const {
    // Without a domain the search starts in the default one, which asks the system domain first.
    VMAppDomain* d = domain ? domain : defaultDomain_.Get();
    ClassTraits* found = d ? d->FindClassTraits(mn) : nullptr;
    // While the built-in classes are being made there is no global object yet, and the answer of
    // the domain stands alone.
    if (found || !globalObject_ || !mn.GetName().IsString())
        return found;
    // A class of the global object's on-demand table (Date, Timer ...) is made on its first
    // look-up, so type operands resolved before any script touched it find it too.
    auto* global = static_cast<GlobalObject*>(globalObject_.Get());
    if (NamespaceSet* set = mn.GetNamespaceSet()) {
        for (size_t i = 0; i < set->GetSize() && !found; ++i)
            found = global->GetClassTraitsByName(mn.GetName().AsStringNode(), set->Get(i));
        return found;
    }
    return global->GetClassTraitsByName(mn.GetName().AsStringNode(), mn.GetNamespace());
}

ClassTraits* VM::FindParentClassTraits(const NativeTypeDesc* type, VMAppDomain* domain) const {
    if (!type || !domain)
        return nullptr;
    // The parent is found by the text of its name and package, not by the address of its record. A
    // class registered from a fuller record is therefore found through a minimal record of the
    // same name.
    RIr::ASString name = strings_->CreateFromCString(type->name);
    GCPtr<Namespace> ns;
    // Interning may add an entry to the machine's table, which is why the const is cast away. The
    // reference it returns is adopted, so it is released again when the look-up ends.
    ns.Adopt(const_cast<VM*>(this)->MakeInternedNamespace(
        0, strings_->CreateFromCString(type->package ? type->package : "")));
    return ns ? domain->FindClassTraitsByName(name.GetEntry(), ns.Get()) : nullptr;
}

ClassTraits* VM::LoadNativeClass(const NativeClassDesc& desc) {
    // A descriptor without a factory, such as the Class entry of kBuiltinDescs, cannot be loaded
    // this way.
    if (!desc.factory)
        return nullptr;
    ClassTraits* traits = desc.factory(*this, desc);
    if (traits && !RegisterClassTraits(traits, systemDomain_.Get())) {
        // The factory's reference belongs to this function until it is returned, so a class that
        // could not be registered is let go here.
        traits->Release();
        return nullptr;
    }
    return traits;
}

InstanceTraits* VM::GetBuiltinInstanceTraits(BuiltinClass which) const {
    // Null until BuildBuiltins has reached this class, and again once the destructor has released
    // it.
    ClassTraits* t = builtins_[which].Get();
    return t ? t->GetInstanceTraits() : nullptr;
}

void VM::SetFunctionValueTraits(InstanceTraits* thunk, InstanceTraits* methodIndex,
                                InstanceTraits* vtableIndex) {
    // GetValueInstanceTraits picks by the kind of function value: 0 for thunks and their closures,
    // 1 for method indexes, 2 for vtable indexes and their closures. A null entry there falls back
    // to functionTraits_.
    functionValueTraits_[0] = thunk;
    functionValueTraits_[1] = methodIndex;
    functionValueTraits_[2] = vtableIndex;
}

bool VM::AddStandardClassMethods(ClassTraits* traits) {
    // The first failure ends the work, and the methods added before it stay on the traits.
    for (const NativeMethodDesc& m : kObjectMethods) {
        if (!traits->AddNativeMethod(&kAnonymousClass, m))
            return false;
    }
    for (const NativeMethodDesc& m : kClassMethods) {
        if (!traits->AddNativeMethod(&kAnonymousClass, m))
            return false;
    }
    return true;
}

Traits* VM::GetValueInstanceTraits(const AS3Value& value) const {
    switch (value.GetKind()) {
    case AS3Value::kBoolean:
        return GetBuiltinInstanceTraits(kClassBoolean);
    case AS3Value::kInt:
        return GetBuiltinInstanceTraits(kClassInt);
    case AS3Value::kUInt:
        return GetBuiltinInstanceTraits(kClassUInt);
    case AS3Value::kNumber:
        return GetBuiltinInstanceTraits(kClassNumber);
    case AS3Value::kThunk:
    case AS3Value::kThunkClosure:
        return functionValueTraits_[0] ? functionValueTraits_[0].Get() : functionTraits_.Get();
    case AS3Value::kMethodIndex:
        return functionValueTraits_[1] ? functionValueTraits_[1].Get() : functionTraits_.Get();
    case AS3Value::kVTableIndex:
    case AS3Value::kVTableIndexClosure:
        return functionValueTraits_[2] ? functionValueTraits_[2].Get() : functionTraits_.Get();
    case AS3Value::kInstanceTraitsKind:
        return value.AsInstanceTraits();
    case AS3Value::kClassTraitsKind:
        return value.AsClassTraits();
    case AS3Value::kString:
        return GetBuiltinInstanceTraits(kClassString);
    case AS3Value::kNamespace:
        return GetBuiltinInstanceTraits(kClassNamespace);
    case AS3Value::kObject:
        // An object value holding null is described as Object, while a kind without a case of its
        // own falls to void below.
        return value.AsObject() ? static_cast<AS3Object*>(value.AsObject())->GetTraits()
                                : GetBuiltinInstanceTraits(kClassObject);
    default:
        return GetBuiltinInstanceTraits(kClassVoid);
    }
}

Traits* VM::GetValueNameTraits(const AS3Value& value) const {
    double n = 0;
    switch (value.GetKind()) {
    case AS3Value::kInt:
        return GetBuiltinInstanceTraits(kClassInt);
    case AS3Value::kUInt:
        n = double(value.AsUInt());
        break;
    case AS3Value::kNumber:
        n = value.AsNumber();
        break;
    default:
        return GetValueInstanceTraits(value);
    }
    // Whole numbers within the int range are named int: 3.0 and the uint 5 give int, while 2.5 and
    // the uint 2147483648 give Number. Negative zero compares equal to 0, so its sign is tested
    // apart; NaN fails the comparisons and gives Number.
    const bool whole =
        n >= -2147483648.0 && n <= 2147483647.0 && n == std::trunc(n) && !(n == 0 && std::signbit(n));
    return GetBuiltinInstanceTraits(whole ? kClassInt : kClassNumber);
}

SlotInfo* VM::ResolveMultiname(Traits* traits, const Multiname& mn, int64_t& index, AS3Object* holder) {
    index = -1;
    if (!traits)
        return nullptr;
    // An interned String name is its own entry; other names are converted.
    const AS3Value& nameValue = mn.GetName();
    // entry is a plain pointer, so a converted name must live until the look-up ends. For a name
    // that is already a string the optional stays empty and no string is made.
    std::optional<RIr::ASString> converted;
    const RIr::ASStringEntry* entry = nameValue.IsString() ? nameValue.AsStringNode() : nullptr;
    if (!entry) {
        converted.emplace(strings_->GetEmptyString());
        if (!VMNameOf(nameValue, *converted))
            return nullptr;
        entry = converted->GetEntry();
    }
    SlotTable& slots = traits->GetSlots();
    // The hook lives on the global object itself, so traits of a global without the object at hand
    // are searched like any others.
    const bool global = holder && traits->GetTypeCode() == kTypeGlobal;
    // The name table holds every name of the chain: a name it lacks is no trait in any namespace
    // (one probe), unless a global object's hook adds one.
    if (!global && !slots.FindNameHead(entry))
        return nullptr;
    RIr::ASStringEntry* const name = const_cast<RIr::ASStringEntry*>(entry);
    const Namespace* builtin = standardNs_[kNsBuiltin].Get();
    // Statics are not inherited: a class object does not answer its base classes' members.
    const bool classObject = traits->IsClassTraits() && slots.GetParent();
    auto find = [&](const Namespace* ns) {
        return classObject ? slots.FindOwnOrRootByNamespace(name, ns) : slots.FindByNamespace(name, ns);
    };
    auto lookIn = [&](const Namespace* ns) -> SlotInfo* {
        int64_t i = find(ns);
        // The class library binds most native methods once, in the public namespace: a
        // builtin-namespace name reaches them there.
        if (i < 0 && ns == builtin) {
            // Only a slot without a file may answer here. A public member that a script declared
            // under the same name must not pass for one in the builtin namespace.
            int64_t p = find(GetPublicNamespace());
            if (p >= 0 && !slots.GetSlotInfo(p).file)
                i = p;
        }
        SlotInfo* found = i >= 0 ? &slots.GetSlotInfo(i) : nullptr;
        index = i;
        // The hook is asked after a hit as well as after a miss, and its answer replaces what the
        // table gave.
        if (global)
            found = holder->GlobalSlotHook(found, name, ns, index);
        return found;
    };
    if (NamespaceSet* set = mn.GetNamespaceSet()) {
        // The first namespace of the set with a match wins, so the order of the set settles which
        // of two members with the same name is taken.
        for (size_t i = 0; i < set->GetSize(); ++i) {
            if (SlotInfo* s = lookIn(set->Get(i)))
                return s;
        }
        index = -1;
        return nullptr;
    }
    return lookIn(mn.GetNamespace());
}

void VM::FindPropertyBinding(const AS3Value& value, const Multiname& mn, int mode, PropRef& ref) {
    ref.Reset();
    Traits* traits = GetValueInstanceTraits(value);
    AS3Object* holder = value.IsObject() ? static_cast<AS3Object*>(value.AsObject()) : nullptr;
    int64_t index = -1;
    // A declared slot comes before a dynamic property of the same name, and that in turn before
    // anything in the prototypes.
    if (SlotInfo* s = ResolveMultiname(traits, mn, index, holder)) {
        ref.SetSlot(s, index, value);
        return;
    }
    // No slot may also mean that converting the name or the global hook raised; searching on would
    // only cover that up.
    if (exceptionPending_)
        return;
    // Dynamic properties are reached only through a name that includes the public namespace. A
    // call on an XML object skips them and goes straight to the prototypes.
    if (holder && traits->IsDynamic() && mn.ContainsNamespace(GetPublicNamespace()) &&
        !(mode == AS3Object::kModeCall && traits->GetTypeCode() == kTypeXML)) {
        holder->FindDynamicProperty(mn, ref);
    }
    // When writing, ref stays not found rather than naming a prototype's property, since a write
    // there would show in every object that shares the prototype.
    if (ref.IsFound() || mode == AS3Object::kModeSet)
        return;
    AS3Object::FindInPrototypes(traits, nullptr, mn, mode, ref);
}

void VM::FindScopeProperty(const AS3Value& scope, const Multiname& mn, int mode, PropRef& ref) {
    ref.Reset();
    Traits* traits = GetValueInstanceTraits(scope);
    AS3Object* object = scope.IsObject() ? static_cast<AS3Object*>(scope.AsObject()) : nullptr;
    int64_t index = -1;
    if (SlotInfo* s = ResolveMultiname(traits, mn, index, object)) {
        ref.SetSlot(s, index, scope);
        return;
    }
    if (exceptionPending_ || !traits)
        return;
    // Beyond declared slots only a global object and a with scope are searched. Any other scope
    // ends here, so its dynamic and prototype properties do not hide names further out.
    if (traits->GetTypeCode() != kTypeGlobal && !(scope.GetFlags() & kWithScopeBit))
        return;
    if (object && traits->IsDynamic() &&
        !(mode == AS3Object::kModeCall && traits->GetTypeCode() == kTypeXML)) {
        object->FindDynamicProperty(mn, ref);
        if (ref.IsFound())
            return;
    }
    if (mode == AS3Object::kModeSet)
        return;
    AS3Object::FindInPrototypes(traits, nullptr, mn, mode, ref);
    // The property was found on a prototype, but the scope is what it was reached through, so the
    // scope is recorded as the holder.
    if (ref.IsFound())
        ref.holder = scope;
}

void VM::FindPropertyInGlobals(const Multiname& mn, Traits* traits, PropRef& ref) {
    ref.Reset();
    // Given traits narrow the search to globals of the same file. Traits without a file leave file
    // null and match globals that have none either; with no traits at all, each global is tried.
    GCObject* file = traits ? traits->GetAbcFile() : nullptr;
    for (GCObject* g : globals_) {
        auto* global = static_cast<AS3Object*>(g);
        if (traits && global->GetTraits()->GetAbcFile() != file)
            continue;
        // Goes through the full scope search, so dynamic and prototype properties of a global
        // count too, unlike in FindDefinitionInFile.
        FindScopeProperty(AS3Value(global), mn, AS3Object::kModeGet, ref);
        if (ref.IsFound() || exceptionPending_)
            return;
    }
}

void VM::FindDefinitionInFile(const Multiname& mn, GCObject* file, PropRef& ref) {
    ref.Reset();
    for (GCObject* g : globals_) {
        auto* global = static_cast<AS3Object*>(g);
        // A null file matches no global, so the search then finds nothing.
        if (!file || global->GetTraits()->GetAbcFile() != file)
            continue;
        // Declared definitions only; finding one starts its script's initialiser.
        int64_t index = -1;
        if (SlotInfo* s = ResolveMultiname(global->GetTraits(), mn, index, global)) {
            ref.SetSlot(s, index, AS3Value(g));
            return;
        }
        if (exceptionPending_)
            return;
    }
}

bool VM::ReadMultinameRuntimeParts(AS3Value*& top, Multiname& mn) {
    auto readNamespace = [&]() {
        // The two cases raise different errors, 1010 for undefined and 1009 for null. In both, the
        // namespace value stays on the stack and top is not moved.
        if (top->IsUndefined()) {
            ThrowError(ErrorClass::kTypeError, 1010);
            return false;
        }
        if (top->IsNull()) {
            ThrowError(ErrorClass::kTypeError, 1009);
            return false;
        }
        if (top->GetKind() == AS3Value::kNamespace)
            mn.SetNamespaceObject(top->AsNamespace());
        // With the form bits cleared, the multiname no longer asks for a namespace from the stack,
        // so reading it again would not pop another value.
        mn.SetKindWord(mn.GetKindWord() & ~Multiname::kFormMask);
        ValueStack::PopN(top, 1);
        return true;
    };
    auto readName = [&]() {
        mn.ReadRuntimeName(*top);
        ValueStack::PopN(top, 1);
    };
    switch (mn.GetKindWord()) {
    case 1:
    case 9:
        return readNamespace();
    case 5:
    // The name lies above the namespace and must come off first. With a stack of namespace, name,
    // the first pop leaves the namespace on top, and after both reads top is two values lower.
    case 13:
        readName();
        return readNamespace();
    case 6:
    case 14:
        readName();
        return true;
    case 16:
        Log::LogContentWarning(GetDefaultLog(), "Reading chained multiname into itself.");
        return true;
    default:
        return true;
    }
}

bool VM::CallFunction(const AS3Value& function, const AS3Value& self, AS3Value& result, uint32_t argc,
                      AS3Value* argv) {
    // A call that only pushed script frames (a class's constructor) runs them before it returns.
    uint32_t frames = GetFrameDepth();
    // The depth was taken before this call so that only frames pushed by it are run. If it was 3
    // and the call leaves 4, the one new frame runs here and the caller's three stay as they are.
    CallFunctionNoRun(function, self, result, argc, argv);
    RunPushedFrames(frames);
    return !exceptionPending_;
}

bool VM::CallFunctionNoRun(const AS3Value& function, const AS3Value& self, AS3Value& result, uint32_t argc,
                           AS3Value* argv) {
    // Script code may only have been pushed as a frame when this returns, so result need not be
    // filled yet and a true answer says only that nothing has raised so far.
    switch (function.GetKind()) {
    case AS3Value::kThunk:
        InvokeNative(*function.AsThunk(), self, result, argc, argv);
        break;
    case AS3Value::kThunkClosure: {
        // A closure brings its own receiver, which takes the place of the self passed in.
        AS3Value bound(function.GetClosureObject());
        InvokeNative(*function.AsThunk(), bound, result, argc, argv);
        break;
    }
    case AS3Value::kObject:
        if (function.AsObject()) {
            static_cast<AS3Object*>(function.AsObject())->Call(self, result, argc, argv);
            break;
        }
        [[fallthrough]];
    case AS3Value::kMethodIndex:
    case AS3Value::kVTableIndex:
    case AS3Value::kVTableIndexClosure:
        // An object value holding null falls through from the case above. This test keeps it from
        // being called as a script method and sends it on to the default case, which raises 1006.
        if (function.GetKind() != AS3Value::kObject) {
            CallScriptMethodValue(*this, function, self, result, argc, argv);
            break;
        }
        [[fallthrough]];
    default:
        ThrowError(ErrorClass::kTypeError, 1006, {"value"});
        break;
    }
    return !exceptionPending_;
}

ClassTraits* MakeNativeClass(VM& vm, const NativeClassDesc& desc) {
    // The usual factory in class descriptors: it makes a plain Class object. The overload below
    // takes the maker as an argument, for classes that need another kind of class object.
    return MakeNativeClass(vm, desc, [](ClassTraits* traits) { return Class::Create(traits) != nullptr; });
}

ClassTraits* MakeNativeClass(VM& vm, const NativeClassDesc& desc, bool (*makeClassObject)(ClassTraits*)) {
    auto* classTraits = new ClassTraits(vm, desc);
    if (!classTraits)
        return nullptr;
    auto* instanceTraits = new InstanceTraits(vm, desc);
    if (!instanceTraits) {
        classTraits->Release();
        return nullptr;
    }
    // From here the class traits hold the instance traits, so releasing the class traits is enough
    // if the next step fails. Before this point the two are separate.
    classTraits->SetInstanceTraits(instanceTraits);
    if (!makeClassObject(classTraits)) {
        classTraits->Release();
        return nullptr;
    }
    return classTraits;
}

namespace {

// The ABC file that defined a class object's class, or null for a native class.
VMAbcFile* AbcFileOfClass(GCObject* classObject) {
    auto* klass = static_cast<Class*>(classObject);
    // Both null and an object that is no class are accepted and give null, so callers need not
    // test what they were handed.
    if (!klass || !klass->IsClassObject())
        return nullptr;
    InstanceTraits* traits = klass->GetClassTraits()->GetInstanceTraits();
    // The flag has to be tested before the cast below, which relies on the traits coming from an
    // ABC file.
    if (!traits || !(traits->GetFlags() & Traits::kFlagAbc))
        return nullptr;
    return static_cast<VMAbcFile*>(traits->GetAbcFile());
}

} // namespace

bool VM::RegisterClassAlias(const RIr::ASString& alias, GCObject* classObject) {
    VMAbcFile* newFile = AbcFileOfClass(classObject);
    ClassAlias* bound = nullptr;
    for (ClassAlias& entry : classAliases_) {
        if (entry.alias == alias)
            bound = &entry;
    }
    // Registering the same pair again changes nothing and must not add the alias to the class's
    // file a second time.
    if (bound && bound->classObject.Get() == classObject)
        return true;
    if (bound) {
        GCObject* old = bound->classObject.Get();
        if (VMAbcFile* oldFile = AbcFileOfClass(old))
            oldFile->RemoveClassAlias(alias);
        // Only when it is this alias: the old class may have been given another one since.
        const RIr::ASString* oldAlias = aliasOfClass_.Get(old);
        // Say a class was registered as "a" and later as "b", and "a" now goes to another class.
        // The reverse map already says "b" for the old class, so that entry stays.
        if (oldAlias && *oldAlias == alias)
            aliasOfClass_.Remove(old);
        if (newFile && !newFile->AddClassAlias(alias))
            return false;
        // The entry is reused, so an alias appears once in the list and FindClassByAlias has a
        // single answer. The pointer bound is still good, as nothing has been appended since the
        // scan.
        bound->classObject = classObject;
    } else {
        if (newFile && !newFile->AddClassAlias(alias))
            return false;
        if (!classAliases_.PushBack(ClassAlias{alias, GCPtr<>(classObject)}))
            return false;
    }
    // The reverse map keeps one alias per class, the latest. A class registered as "a" and then
    // "b" reports "b", while FindClassByAlias still finds it under both.
    return aliasOfClass_.Set(classObject, alias);
}

RIr::ASString VM::GetClassAlias(const GCObject* classObject) const {
    // A class without an alias gives the empty string, so callers test for empty text and not for
    // null.
    const RIr::ASString* alias = aliasOfClass_.Get(classObject);
    return alias ? *alias : strings_->GetEmptyString();
}

GCObject* VM::FindClassByAlias(const RIr::ASString& alias) const {
    // Walks the whole list in the order of registration; null means that no class has this alias.
    for (const ClassAlias& entry : classAliases_) {
        if (entry.alias == alias)
            return entry.classObject.Get();
    }
    return nullptr;
}

} // namespace AS3
} // namespace Rediduduv
