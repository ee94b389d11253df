/*
 * Turns the class records of a byte-code file into runtime traits and class objects. Registration
 * enters traits for the file's classes in its domain, then builds their instance traits, ancestors
 * first; a failure takes the entered ones out again. When the byte code creates a class, the class
 * object is allocated, its slots get their first values, the scope chain is saved for the static
 * side and the instance side, and the static initialiser runs. Constructing an instance relies on
 * that saved scope: it allocates, fills the slots and pushes a constructor frame. Failures travel
 * as an exception pending on the machine beside a false or null result.
 */
#include "as3/vm/script/ScriptClass.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "as3/vm/abc/AbcRecords.h"
#include "as3/vm/interp/ChunkedValueStack.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/ErrorClass.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/script/ScriptFrames.h"
#include "as3/vm/script/ScriptGlobal.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

namespace {

constexpr uint32_t kStatScriptClassObject = 336;
constexpr int32_t kClassErrorVerify = 1001;
constexpr int32_t kClassErrorBadTraits = 1053;
constexpr int32_t kClassErrorInterfaceNotFound = 1014;
// Bits of the flags field of an instance record; they combine, so 0x05 is a sealed interface.
constexpr uint8_t kInstanceInterface = 0x04;
constexpr uint8_t kInstanceSealed = 0x01;
constexpr uint8_t kInstanceFinal = 0x02;

// Logs the reason and leaves a verify error pending. It does not stop the caller, which must still
// return its own failure value.
void RefuseClass(VM& vm, VMAbcFile& file, uint32_t classIndex, const char* why) {
    Log::LogError(nullptr, "Script class %u of \"%s\": %s", classIndex,
                  file.GetAbcFile()->sourceName.ToCStr(), why);
    vm.ThrowError(ErrorClass::kVerifyError, kClassErrorVerify);
}

// The local name and namespace of a multiname entry of the file; the empty name in the public
// namespace for a bad index.
RIr::ASString NameOfEntry(VM& vm, VMAbcFile& file, uint32_t index) {
    const AbcConstPool& pool = file.GetAbcFile()->constPool;
    if (index == 0 || index >= pool.multinames.GetSize())
        return vm.GetStringManager().GetEmptyString();
    return file.GetInternedString(pool.multinames[index].nameIndex);
}

Namespace* NamespaceOfEntry(VMAbcFile& file, uint32_t index) {
    const AbcConstPool& pool = file.GetAbcFile()->constPool;
    if (index == 0 || index >= pool.multinames.GetSize())
        return file.GetNamespace(0);
    const AbcMultiname& mn = pool.multinames[index];
    // A namespace set or a run-time namespace gives no single namespace to register a class under,
    // so such names fall back to entry 0, as a bad index does.
    if (mn.kind & (kAbcMultinameNamespaceSet | kAbcMultinameRtNamespace))
        return file.GetNamespace(0);
    return file.GetNamespace(mn.namespaceIndex == 0xFFFFFFFF ? 0 : mn.namespaceIndex);
}

// On success, after is the position just behind the fixed header, where the interface count
// starts; ScriptInstanceTraits reads on from there. On failure after is left untouched.
bool ReadInstanceHeader(VMAbcFile& file, uint32_t classIndex, AbcInstanceInfoHeader& header,
                        uint32_t& after) {
    AbcFile* abc = file.GetAbcFile();
    if (classIndex >= abc->instanceInfos.GetSize())
        return false;
    AbcCursor c = abc->CursorAt(abc->instanceInfos[classIndex]);
    if (!DecodeInstanceInfoHeader(c, header) || c.HasFailed())
        return false;
    after = c.GetPosition();
    return true;
}

// The bytes a class object of traits needs: its object and every data slot of the chain.
size_t ClassObjectSize(ClassTraits* traits) {
    size_t size = sizeof(ScriptClass);
    SlotTable& slots = traits->GetSlots();
    for (int64_t i = 0; i < slots.GetEnd(); ++i) {
        SlotInfo& s = slots.GetSlotInfo(i);
        // A full AS3Value is reserved behind each offset whatever the slot's kind, so a one-byte
        // Boolean in the last place makes the block larger than strictly needed, never smaller.
        if (IsDataBinding(s.GetBindingKind()) && s.valueIndex >= 0)
            size = std::max(size, size_t(s.valueIndex) + sizeof(AS3Value));
    }
    return size;
}

// The bottom value of a saved chain serves as the global object of frames pushed over it. Null
// when there is no chain, it is empty, or its bottom value is no object.
GCObject* FirstScopeObject(FixedValueStack* scope) {
    if (!scope || scope->GetSize() == 0 || !scope->first[0].IsObject())
        return nullptr;
    return scope->first[0].AsObject();
}

// Copies count values into a new stack with room for extra more pushes. The caller owns the
// result; null means out of memory, with no exception raised here.
FixedValueStack* MakeScope(const AS3Value* scopes, uint32_t count, uint32_t extra) {
    auto* s = new FixedValueStack(count + extra);
    if (!s)
        return nullptr;
    // The stack object can exist while its storage does not; a capacity below the request is the
    // sign of that, and pushing into it would write out of bounds.
    if (s->capacity < count + extra) {
        delete s;
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i)
        s->Push(scopes[i]);
    return s;
}

void VisitScope(FixedValueStack* scope, GCCollector* collector, GCVisitor visitor) {
    if (!scope)
        return;
    // top is the last value itself, not one past it, hence the inclusive bound.
    for (AS3Value* v = scope->first; v <= scope->top; ++v)
        v->VisitReferents(collector, visitor);
}

} // namespace

// Null has two meanings: without a pending exception the class simply names no parent, with one
// the lookup was refused. Callers have to check the machine to tell them apart.
ClassTraits* GetParentClassTraits(VMAbcFile& file, uint32_t classIndex) {
    VM& vm = *file.GetVM();
    AbcInstanceInfoHeader header;
    uint32_t after = 0;
    if (!ReadInstanceHeader(file, classIndex, header, after)) {
        RefuseClass(vm, file, classIndex, "unreadable instance info");
        return nullptr;
    }
    if (header.superNameIndex == 0)
        return nullptr;
    const AbcConstPool& pool = file.GetAbcFile()->constPool;
    if (header.superNameIndex >= pool.multinames.GetSize()) {
        RefuseClass(vm, file, classIndex, "parent name out of range");
        return nullptr;
    }
    Multiname mn = Multiname::FromAbcMultiname(file, pool.multinames[header.superNameIndex]);
    ClassTraits* parent = vm.GetClassTraits(mn, file.GetAppDomain());
    if (!parent) {
        RefuseClass(vm, file, classIndex, "parent class not found");
        return nullptr;
    }
    return parent;
}

// All or nothing for the classes it enters. On failure the exception is logged and cleared here,
// so the caller learns of it only through the false result.
bool RegisterScriptClasses(VMAbcFile& file) {
    VM& vm = *file.GetVM();
    AbcFile* abc = file.GetAbcFile();
    VMAppDomain* domain = file.GetAppDomain();
    struct Entered {
        GCPtr<ScriptClassTraits> traits;
        RIr::ASString name;
        GCPtr<Namespace> ns;
    };
    Array<Entered> entered;
    bool ok = true;
    for (uint32_t i = 0; i < abc->GetClassCount() && ok; ++i) {
        AbcInstanceInfoHeader header;
        uint32_t after = 0;
        if (!ReadInstanceHeader(file, i, header, after)) {
            RefuseClass(vm, file, i, "unreadable instance info");
            ok = false;
            break;
        }
        RIr::ASString name = NameOfEntry(vm, file, header.nameIndex);
        Namespace* ns = NamespaceOfEntry(file, header.nameIndex);
        // A class whose name and namespace the domain already resolves is passed over without
        // error: the earlier definition stays, and this one gets no traits.
        if (IsExtensionPackage(ns->GetUri().ToCStr(), ns->GetUri().GetSize()) ||
            domain->FindClassTraitsByName(name.GetEntry(), ns))
            continue;
        GCPtr<ScriptClassTraits> traits;
        traits.Adopt(new ScriptClassTraits(vm, file, i));
        // The class is noted in entered before it is added to the domain, so the rollback below
        // also covers a class whose adding failed halfway.
        if (!traits || !entered.PushBack(Entered{traits, name, GCPtr<Namespace>(ns)}) ||
            !domain->AddClassTraits(name, ns, traits.Get())) {
            vm.ThrowError(ErrorClass::kMemoryError, 1000);
            ok = false;
        }
    }
    // A second pass, because a parent is found by name in the domain: class 0 may extend class 3
    // of the same file, which must be entered before class 0 can be built.
    for (size_t i = 0; i < entered.GetSize() && ok; ++i)
        ok = entered[i].traits->EnsureInstanceTraits();
    if (ok)
        return true;
    // A reference to the machine's pending exception, so the message has to be logged before
    // ClearException.
    const AS3Value& error = vm.GetPendingException();
    Log::LogError(nullptr, "Classes of \"%s\" refused: %s", abc->sourceName.ToCStr(),
                  error.IsString() ? error.AsStringNode()->chars : "error");
    vm.ClearException();
    for (Entered& e : entered)
        domain->RemoveClassTraits(e.name.GetEntry(), e.ns.Get(), e.traits.Get());
    return false;
}

// ScriptClassTraits -------------------------------------------------------------------------------

ScriptClassTraits::ScriptClassTraits(VM& vm, VMAbcFile& file, uint32_t classIndex)
    : ClassTraits(vm), file_(&file), classIndex_(classIndex) {
    SetFlag(kFlagDynamic, true);
    SetFlag(kFlagAbc, true);
    // Class objects are themselves instances of the builtin Class, so that class object becomes
    // their constructor, and is made here if nobody asked for it yet.
    ClassTraits* classClass = vm.GetBuiltinClassTraits(VM::kClassClass);
    if (InstanceTraits* it = classClass ? classClass->GetInstanceTraits() : nullptr) {
        if (!it->GetConstructor())
            it->MakeClass();
        SetConstructor(it->GetConstructor());
    }
    AbcFile* abc = file.GetAbcFile();
    if (classIndex < abc->classInfos.GetSize()) {
        // Only the count and position of the static traits are kept. AddStaticTraits and
        // SetInitialValues each decode the records again from there; a failed read leaves a count
        // of zero, so neither walks damaged data.
        AbcCursor c = abc->CursorAt(abc->classInfos[classIndex]);
        c.ReadU30(); // static initialiser
        staticCount_ = c.ReadU30();
        staticPosition_ = c.GetPosition();
        if (c.HasFailed())
            staticCount_ = 0;
    }
}

ScriptClassTraits::~ScriptClassTraits() {
    // The scope stack is a plain owned pointer, unlike the counted links next to it, so it needs
    // an explicit delete.
    delete scope_;
    scope_ = nullptr;
    parentLink_.Reset();
    file_.Reset();
}

void ScriptClassTraits::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    ClassTraits::VisitChildren(collector, visitor);
    file_.Visit(collector, visitor);
    parentLink_.Visit(collector, visitor);
    VisitScope(scope_, collector, visitor);
}

ScriptGlobalObject* ScriptClassTraits::GetScriptObject() {
    ScriptInstanceTraits* it = GetScriptInstanceTraits();
    return it ? it->GetScriptObject() : nullptr;
}

GCObject* ScriptClassTraits::GetAbcFile() const {
    return file_.Get();
}

ScriptInstanceTraits* ScriptClassTraits::GetScriptInstanceTraits() const {
    return static_cast<ScriptInstanceTraits*>(GetInstanceTraits());
}

// Makes no object itself. The class object comes from the newclass instruction, so a missing one
// is answered by getting the owning script initialised. The constructor can still be null
// afterwards, for instance when no script object was set.
void ScriptClassTraits::MakeClass() {
    if (ScriptInstanceTraits* it = GetScriptInstanceTraits(); it && !it->GetConstructor())
        it->EnsureScriptInitialized();
}

// Builds the instance traits of this class and of each ancestor that lacks them. With A extending
// B extending C and none built, the chain becomes A, B, C and is built as C, B, A, since each
// build needs its parent's finished instance traits.
bool ScriptClassTraits::EnsureInstanceTraits() {
    if (GetInstanceTraits())
        return true;
    // The chain of classes still without instance traits, this one first. Walked without
    // recursion: a file may chain thousands of classes, or name a class as its own ancestor.
    Array<ScriptClassTraits*> chain;
    bool ok = true;
    for (ScriptClassTraits* t = this; t;) {
        // building_ marks the classes on the current walk. For A extending B extending A, the
        // third step meets A with its mark still set, which ends the loop.
        if (t->building_) {
            RefuseClass(*vm_, *file_, classIndex_, "class is its own ancestor");
            ok = false;
            break;
        }
        if (!chain.PushBack(t)) {
            vm_->ThrowError(ErrorClass::kMemoryError, 1000);
            ok = false;
            break;
        }
        t->building_ = true;
        ClassTraits* parent = GetParentClassTraits(*t->file_, t->classIndex_);
        // A null parent alone does not say whether the class is a root or its parent was refused;
        // the pending exception does.
        if (vm_->IsExceptionPending()) {
            ok = false;
            break;
        }
        if (!t->parentLink_)
            t->parentLink_ = parent;
        // The walk ends at a root class or at the first ancestor that is already built; nothing
        // above that one needs work.
        if (!parent || parent->GetInstanceTraits())
            break;
        // Only script classes can be built here, so any other parent without instance traits is an
        // error.
        t = dynamic_cast<ScriptClassTraits*>(parent);
        if (!t) {
            RefuseClass(*vm_, *file_, classIndex_, "parent class has no instance traits");
            ok = false;
        }
    }
    // The marks are cleared on success and failure alike. One left behind would make a later walk
    // report a cycle that does not exist.
    for (ScriptClassTraits* t : chain)
        t->building_ = false;
    if (!ok)
        return false;
    // When a build fails, the ancestors built before it keep their traits; a later call then
    // starts from the shorter chain.
    for (size_t i = chain.GetSize(); i-- > 0;) {
        ScriptClassTraits* t = chain[i];
        if (!t->GetInstanceTraits() && !t->BuildInstanceTraits(t->parentLink_.Get()))
            return false;
    }
    return true;
}

// Expects the parent to be built already. On any failure the instance traits are taken out again,
// so GetInstanceTraits stays null and a later EnsureInstanceTraits tries once more.
bool ScriptClassTraits::BuildInstanceTraits(ClassTraits* parent) {
    InstanceTraits* parentInstance = parent ? parent->GetInstanceTraits() : nullptr;
    if (parent && !parentInstance) {
        RefuseClass(*vm_, *file_, classIndex_, "parent class has no instance traits");
        return false;
    }
    if (parentInstance && parentInstance->IsInterface()) {
        RefuseClass(*vm_, *file_, classIndex_, "an interface cannot be a base class");
        return false;
    }
    AbcInstanceInfoHeader header;
    uint32_t after = 0;
    if (!ReadInstanceHeader(*file_, classIndex_, header, after)) {
        RefuseClass(*vm_, *file_, classIndex_, "unreadable instance info");
        return false;
    }
    // Guarded because a build can be repeated after a failure, while the parent link and the
    // standard methods may go into the slot table only once.
    if (!parentResolved_) {
        if (parent)
            SetParentLate(parent);
        else if (vm_->AddStandardClassMethods(this))
            slotBase_ = slots_.GetEnd(); // the class info's slot ids count after these
        parentResolved_ = true;
    }
    auto* traits = new ScriptInstanceTraits(*vm_, *file_, parentInstance, header, after);
    if (!traits) {
        vm_->ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    // Installed before Init, since Init resolves interface names through the class traits. A class
    // that lists itself is recognised there only because the lookup already leads back to these
    // instance traits.
    SetInstanceTraits(traits);
    if (!traits->Init() || vm_->IsExceptionPending()) {
        // Nothing half-made stays installed: the file fails to load.
        SetInstanceTraits(nullptr);
        return false;
    }
    if (!AddStaticTraits()) {
        SetInstanceTraits(nullptr);
        return false;
    }
    return true;
}

bool ScriptClassTraits::AddStaticTraits() {
    if (staticsAdded_)
        return true;
    uint32_t first = uint32_t(sizeof(ScriptClass));
    // Own statics go after whatever the parent's class objects hold, so an inherited static
    // binding never reads one of ours as its own type.
    if (Traits* parent = GetParent(); parent && parent->IsClassTraits())
        first = uint32_t(std::max<size_t>(first, ClassObjectSize(static_cast<ClassTraits*>(parent))));
    // Rounds up to a multiple of 32: 100 becomes 128, and 128 stays 128.
    first = (first + 31) & ~31u;
    if (!AddAbcTraits(*file_, staticCount_, staticPosition_, first)) {
        // Slots added before the refusal still get real offsets.
        ComputeSlotLayout(first);
        return false;
    }
    staticsAdded_ = true;
    return true;
}

// Decodes the same records that AddStaticTraits laid out, this time to write their starting values
// into the class object.
bool ScriptClassTraits::SetInitialValues(AS3Object* classObject) {
    return InitSlotsFromAbcTraits(classObject, *file_, staticCount_, staticPosition_);
}

// Runs for newclass. scopes is the chain at that point; it is copied twice, so the caller's stack
// may change afterwards.
ScriptClass* ScriptClassTraits::CreateClassObject(const AS3Value* scopes, uint32_t count) {
    if (!EnsureInstanceTraits())
        return nullptr;
    ScriptInstanceTraits* it = GetScriptInstanceTraits();
    // The byte code creates a class once; asking again gives the same object and runs nothing.
    if (Class* existing = it->GetConstructor())
        return static_cast<ScriptClass*>(existing);
    // From here on the instance traits hold the class object as their constructor; klass is only a
    // borrowed pointer to it.
    ScriptClass* klass = ScriptClass::Create(this, scopes, count);
    if (!klass)
        return nullptr;
    // The instance side gets one value more than the static side: over a chain of global and Base,
    // the class traits save those two, while instance code sees global, Base and the class object
    // on top.
    FixedValueStack* instanceScope = MakeScope(scopes, count, 1);
    if (!instanceScope) {
        vm_->ThrowError(ErrorClass::kMemoryError, 1000);
        return nullptr;
    }
    instanceScope->Push(AS3Value(static_cast<GCObject*>(klass)));
    it->SetStoredScope(instanceScope);
    // Taken before the run, so that the check after it can tell refusals of the frame limit during
    // this initialiser from earlier ones.
    const uint32_t refusals = ScriptFrames::GetFrameLimitRefusals(*vm_);
    klass->RunStaticInitializer();
    // A static initialiser the frame limit cut short: the class is made again (and its
    // initialiser run) by the next creation instead of staying half made.
    if (ScriptFrames::EndedByFrameLimit(*vm_, refusals)) {
        it->AdoptConstructor(nullptr);
        return nullptr;
    }
    return klass;
}

// ScriptInstanceTraits ----------------------------------------------------------------------------

ScriptInstanceTraits::ScriptInstanceTraits(VM& vm, VMAbcFile& file, InstanceTraits* parent,
                                           const AbcInstanceInfoHeader& header, uint32_t dataPosition)
    : InstanceTraits(vm, NameOfEntry(vm, file, header.nameIndex), NamespaceOfEntry(file, header.nameIndex),
                     parent, (header.flags & kInstanceSealed) == 0, (header.flags & kInstanceFinal) != 0),
      file_(&file), interfacePosition_(dataPosition) {
    flags_ |= kFlagAbc;
    if (header.flags & kInstanceInterface)
        flags_ |= kFlagInterface;
    AbcFile* abc = file.GetAbcFile();
    // Steps over the interface list to what follows it. With the numbers 2, 7, 9, 15, 3 at this
    // position, there are two interfaces (7 and 9), the constructor is method 15, and three traits
    // start right after the 3.
    AbcCursor c = abc->CursorAt(dataPosition);
    c.SkipU30s(c.ReadU30());
    uint32_t init = c.ReadU30();
    traitCount_ = c.ReadU30();
    traitPosition_ = c.GetPosition();
    // A constructor cannot return failure, so a damaged record is remembered here and turned into
    // an exception by Init.
    traitsRead_ = !c.HasFailed();
    if (traitsRead_) {
        constructorBody_ = abc->GetMethodBody(init);
        constructorMethod_ = init;
    }
}

ScriptInstanceTraits::~ScriptInstanceTraits() {
    delete scope_;
    scope_ = nullptr;
    template_.Reset();
    scriptObject_.Reset();
    file_.Reset();
}

// Must succeed before the traits are used. It lays the class's own slots behind everything the
// parent's instances hold, then takes in the interfaces.
bool ScriptInstanceTraits::Init() {
    if (!traitsRead_) {
        vm_->ThrowError(ErrorClass::kVerifyError, kClassErrorBadTraits);
        return false;
    }
    Traits* parent = GetParent();
    uint32_t first = uint32_t(sizeof(Instance));
    if (parent)
        first = std::max(first, parent->GetInstanceSize());
    if (!AddAbcTraits(*file_, traitCount_, traitPosition_, first)) {
        ComputeSlotLayout(first);
        return false;
    }
    // A class that adds no data slots must still be at least as large as its parent's instances,
    // or native and inherited fields would lie outside the block.
    if (instanceSize_ < first)
        instanceSize_ = first;
    return ResolveInterfaces(file_->GetAppDomain(), this);
}

void ScriptInstanceTraits::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    InstanceTraits::VisitChildren(collector, visitor);
    file_.Visit(collector, visitor);
    scriptObject_.Visit(collector, visitor);
    template_.Visit(collector, visitor);
    // The saved scope ends with the class object, and these traits also hold that object as
    // constructor. The ring can be found by the collector only if the scope's values are reported
    // to it.
    VisitScope(scope_, collector, visitor);
}

GCObject* ScriptInstanceTraits::GetAbcFile() const {
    return file_.Get();
}

// Reads the interface list of this class and adds each interface's slots to implementer, which may
// be another traits. The interface names are recorded only when implementer is this class itself.
bool ScriptInstanceTraits::ResolveInterfaces(VMAppDomain*, Traits* implementer) {
    AbcFile* abc = file_->GetAbcFile();
    const AbcConstPool& pool = abc->constPool;
    AbcCursor c = abc->CursorAt(interfacePosition_);
    uint32_t count = c.ReadU30();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = c.ReadU30();
        InstanceTraits* iface = nullptr;
        // A failed read, index 0, an index past the pool and an unknown class all leave iface null
        // and end in the same error below.
        if (!c.HasFailed() && index != 0 && index < pool.multinames.GetSize()) {
            Multiname mn = Multiname::FromAbcMultiname(*file_, pool.multinames[index]);
            ClassTraits* ct = vm_->GetClassTraits(mn, file_->GetAppDomain());
            iface = ct ? ct->GetInstanceTraits() : nullptr;
        }
        // A class listing itself would copy its own table into itself.
        if (!iface || iface == this) {
            Log::LogError(nullptr, "Script class %s: interface %u not found", GetName().ToCStr(), i);
            vm_->ThrowError(ErrorClass::kVerifyError, kClassErrorInterfaceNotFound);
            return false;
        }
        if (!implementer->AddInterfaceSlots(file_->GetAppDomain(), iface))
            return false;
        if (implementer == this &&
            !AddInterfaceName(Multiname::FromAbcMultiname(*file_, pool.multinames[index]))) {
            vm_->ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
    }
    return true;
}

// Takes ownership of scope and frees the previous one.
void ScriptInstanceTraits::SetStoredScope(FixedValueStack* scope) {
    delete scope_;
    scope_ = scope;
    // The cached entry holds a raw pointer to the old scope and its global, so it is emptied and
    // filled again on the next request.
    constructorEntry_ = ScriptEntry();
}

// Classifies the parent once and keeps the answer. Only Object itself counts as having nothing to
// run; a class with no parent at all falls into the last case, together with native bases.
ScriptInstanceTraits::SuperConstructor ScriptInstanceTraits::GetSuperConstructor() {
    if (superConstructor_ == kSuperUnknown) {
        Traits* base = GetParent();
        if (base && base == vm_->GetObjectInstanceTraits())
            superConstructor_ = kSuperNothing;
        else if (dynamic_cast<ScriptInstanceTraits*>(base))
            superConstructor_ = kSuperScript;
        else
            superConstructor_ = kSuperByBase;
    }
    return superConstructor_;
}

const ScriptEntry* ScriptInstanceTraits::GetConstructorEntry() {
    // file is written last below and doubles as the mark that the entry is complete.
    if (constructorEntry_.file)
        return &constructorEntry_;
    // Without a saved scope the class object has not been created yet. Nothing is cached then, so
    // a later call can still succeed.
    if (constructorBody_ < 0 || !scope_)
        return nullptr;
    constructorEntry_.bodyIndex = uint32_t(constructorBody_);
    constructorEntry_.params = file_->GetAbcFile()->GetMethodParamCount(constructorMethod_);
    constructorEntry_.origin = this;
    constructorEntry_.scope = scope_;
    constructorEntry_.global = FirstScopeObject(scope_);
    constructorEntry_.function = false;
    constructorEntry_.file = file_.Get();
    return &constructorEntry_;
}

bool ScriptInstanceTraits::SetInitialValues(AS3Object* object) {
    // Ancestors write first, up to the first one that is not a script class, so this class's own
    // values go in last.
    if (auto* parent = dynamic_cast<ScriptInstanceTraits*>(GetParent())) {
        if (!parent->SetInitialValues(object))
            return false;
    }
    return InitSlotsFromAbcTraits(object, *file_, traitCount_, traitPosition_);
}

// The first instances decode their starting values from the file; once countdown_ is used up, a
// template instance is made and copied instead. With countdown_ at 2, the first two objects are
// decoded and the third builds the template.
bool ScriptInstanceTraits::InitializeSlots(AS3Object* object) {
    if (countdown_ > 0) {
        --countdown_;
        return SetInitialValues(object);
    }
    if (!template_) {
        AS3Value holder;
        if (!MakeInstance(holder) || !holder.IsObject() || !holder.AsObject()) {
            vm_->ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
        auto* made = static_cast<AS3Object*>(holder.AsObject());
        if (!SetInitialValues(made))
            return false;
        if (!MakeTemplatePlan()) {
            vm_->ThrowError(ErrorClass::kMemoryError, 1000);
            return false;
        }
        // Records whether the planned runs hold nothing but zero bytes. If so, copying them into a
        // freshly zeroed instance changes nothing and can be left out.
        templateRunsZero_ = true;
        const char* bytes = reinterpret_cast<const char*>(made);
        for (const TemplateRun& run : templateRuns_) {
            for (uint32_t at = run.at; at < run.end; ++at)
                templateRunsZero_ = templateRunsZero_ && bytes[at] == 0;
        }
        // Stored only after the values and the plan are complete, so a failure on the way leaves
        // no template and the next instance tries again. Until here holder keeps the object alive.
        template_ = made;
    }
    AS3Object* from = GetTemplate();
    // Plain instances come from AllocInstance's zeroed block; a native base's maker may not zero.
    if (templateRunsZero_ && nativeBaseFound_ && !nativeBase_) {
        // What remains are the slots the plan could not place in a run.
        for (const SlotInfo* s : templateSlots_)
            CopySlotValue(*s, from, object);
        return true;
    }
    // The byte copy duplicates references without counting them, and the loop after it makes up
    // the counts. No return or script call may come between the two, or releasing the object would
    // drop counts it never took.
    const char* source = reinterpret_cast<const char*>(from);
    char* target = reinterpret_cast<char*>(object);
    for (const TemplateRun& run : templateRuns_)
        memcpy(target + run.at, source + run.at, run.end - run.at);
    for (const TemplateCounted& c : templateCounted_) {
        switch (c.kind) {
        case kBindValue:
            reinterpret_cast<AS3Value*>(target + c.at)->AddRefAny();
            break;
        case kBindObject: {
            // As CopySlotValue: bit 0 (held, not counted) is not copied, bit 1 (a namespace) is.
            uintptr_t& word = *reinterpret_cast<uintptr_t*>(target + c.at);
            if (auto* p = reinterpret_cast<GCObject*>(word & ~uintptr_t(3)); p && !(word & 1))
                p->AddRef();
            word &= ~uintptr_t(1);
            break;
        }
        case kBindString:
            if (auto* e = *reinterpret_cast<RIr::ASStringEntry**>(target + c.at))
                e->AddRef();
            break;
        default:
            break;
        }
    }
    for (const SlotInfo* s : templateSlots_)
        CopySlotValue(*s, from, object);
    return true;
}

// Sorts the data slots into byte runs for memcpy, a list of counted values inside those runs, and
// a list of slots to copy one by one. False means out of memory.
bool ScriptInstanceTraits::MakeTemplatePlan() {
    // Script's slots lie at and past the native base's size, in a fresh instance still zero; the
    // tables no longer change once instances exist.
    Traits* base = GetParent();
    while (dynamic_cast<ScriptInstanceTraits*>(base))
        base = base->GetParent();
    uint32_t scriptStart = uint32_t(sizeof(Instance));
    if (base)
        scriptStart = std::max(scriptStart, base->GetInstanceSize());
    struct Piece {
        uint32_t at, end, kind;
    };
    std::vector<Piece> pieces;
    templateRuns_.Clear();
    templateCounted_.Clear();
    templateSlots_.Clear();
    for (int64_t i = 0; i < slots_.GetEnd(); ++i) {
        SlotInfo& s = slots_.GetSlotInfo(i);
        const uint32_t kind = s.GetBindingKind();
        // Methods, slots without an offset and slots managed by native code are not part of the
        // copy.
        if (!IsDataBinding(kind) || s.valueIndex < 0 || s.IsNativeManaged())
            continue;
        const uint32_t size = kind == kBindValue                       ? uint32_t(sizeof(AS3Value))
                              : kind == kBindBoolean                   ? 1
                              : kind == kBindInt || kind == kBindUInt ? 4
                              : kind == kBindObject || kind == kBindNumber || kind == kBindString ? 8
                                                                                                  : 0;
        // Slots of a kind with no known size, inside the native base's part or reaching past the
        // instance are not copied as raw bytes.
        if (size == 0 || uint32_t(s.valueIndex) < scriptStart ||
            uint32_t(s.valueIndex) + size > GetInstanceSize()) {
            // Keeps a pointer into the slot table, which stays valid only as long as the table
            // does not grow.
            if (!templateSlots_.PushBack(&s))
                return false;
            continue;
        }
        pieces.push_back({uint32_t(s.valueIndex), uint32_t(s.valueIndex) + size, kind});
    }
    // Runs are built in one pass that looks only at the last run, so the pieces must come in
    // ascending offset.
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.at < b.at; });
    // Each size's slots are aligned to their size: a gap shorter than the next slot is padding,
    // copied with its neighbours (zero in the template too); a longer one ends the run.
    for (const Piece& p : pieces) {
        TemplateRun* last = templateRuns_.GetSize() ? &templateRuns_[templateRuns_.GetSize() - 1] : nullptr;
        // With a Boolean at 4, the run ends at 5; an int at 8 passes the test (8 < 5 + 4) and
        // extends the run to 12. A Number at 24 does not (24 < 12 + 8 fails) and starts a new run.
        if (last && p.at < last->end + (p.end - p.at)) {
            last->end = std::max(last->end, p.end);
        } else if (!templateRuns_.PushBack({p.at, p.end})) {
            return false;
        }
        // These kinds hold references, so each needs its count raised after the byte copy.
        if ((p.kind == kBindValue || p.kind == kBindObject || p.kind == kBindString) &&
            !templateCounted_.PushBack({p.at, p.kind}))
            return false;
    }
    return true;
}

bool ScriptInstanceTraits::MakeInstance(AS3Value& out) {
    // The chain of parents is fixed once the traits exist: its native base is looked for once.
    if (!nativeBaseFound_) {
        Traits* base = GetParent();
        while (dynamic_cast<ScriptInstanceTraits*>(base))
            base = base->GetParent();
        // Null here also means no native base was found, which is why nativeBaseFound_ is kept as
        // a separate flag.
        nativeBase_ = dynamic_cast<InstanceTraits*>(base);
        // Object's instances are plain ones: no call through its make operation.
        if (nativeBase_ == vm_->GetObjectInstanceTraits())
            nativeBase_ = nullptr;
        nativeBaseFound_ = true;
    }
    if (!nativeBase_)
        return InstanceTraits::MakeInstance(out);
    // The native base allocates, but is handed these traits, so its maker knows which class the
    // object is for.
    return nativeBase_->MakeSubclassInstance(this, out);
}

// Only pushes the constructor's frame; it does not run it. A missing body or a refused push shows
// solely as an exception on the machine.
void ScriptInstanceTraits::RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) {
    if (constructorBody_ < 0) {
        Log::LogError(nullptr, "Script class %s has no constructor body", GetName().ToCStr());
        vm_->ThrowError(ErrorClass::kVerifyError, kClassErrorVerify);
        return;
    }
    ScriptFrames::Push(*vm_, *file_, uint32_t(constructorBody_), FirstScopeObject(scope_), scope_, this,
                       AS3Value(static_cast<GCObject*>(object)), argc, argv, false);
}

ScriptGlobalObject* ScriptInstanceTraits::PeekScriptObject() const {
    // The static casts rest on SetScriptObject being the one place that stores a value here, and
    // it accepts only a ScriptGlobalObject.
    return static_cast<ScriptGlobalObject*>(static_cast<AS3Object*>(scriptObject_.Get()));
}

void ScriptInstanceTraits::SetScriptObject(ScriptGlobalObject* global) {
    scriptObject_ = static_cast<GCObject*>(global);
}

// Goes through the global's GetInitialized, while PeekScriptObject returns the stored pointer as
// it is. Null when no script object was set.
ScriptGlobalObject* ScriptInstanceTraits::GetScriptObject() {
    ScriptGlobalObject* global = PeekScriptObject();
    return global ? global->GetInitialized() : nullptr;
}

void ScriptInstanceTraits::EnsureScriptInitialized() {
    if (ScriptGlobalObject* global = PeekScriptObject())
        global->GetInitialized();
}

// ScriptClass ---------------------------------------------------------------------------------------

ScriptClass* ScriptClass::Create(ScriptClassTraits* traits, const AS3Value* scopes, uint32_t count) {
    VM& vm = traits->GetVM();
    size_t size = ClassObjectSize(traits);
    void* block = Memory::Alloc(size, kStatScriptClassObject);
    if (!block) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return nullptr;
    }
    // The block is larger than the C++ object: the static slots lie behind it, where no member
    // initialiser reaches, and must start out zero.
    memset(block, 0, size);
    // The instance traits adopt the new object's reference.
    auto* klass = ::new (block) ScriptClass(traits);
    InstanceTraits* it = traits->GetInstanceTraits();
    if (!traits->SetInitialValues(klass)) {
        // Withdrawing the constructor gives up the reference the traits adopted, so the failed
        // object is not deleted by hand here or below.
        it->AdoptConstructor(nullptr);
        return nullptr;
    }
    FixedValueStack* scope = MakeScope(scopes, count, 0);
    if (!scope) {
        it->AdoptConstructor(nullptr);
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return nullptr;
    }
    // A scope can already be there from a class object that was withdrawn after the frame limit
    // cut its initialiser short.
    delete traits->scope_;
    traits->scope_ = scope;
    return klass;
}

ScriptClass::ScriptClass(ScriptClassTraits* traits) : Class(traits) {
    traits->InitSlots(this);
}

ScriptClass::~ScriptClass() {
    // The slot values lie behind the C++ members, so no member destructor releases them; the
    // traits know where they are.
    traits_->ReleaseSlotValues(this);
}

// Allocates the instance, fills its slots and pushes the constructor's frame, in that order, so
// the constructor body finds its starting values set. There is no RunTop here, unlike in
// RunStaticInitializer: true means the frame was pushed without an error, not that the constructor
// finished.
bool ScriptClass::Construct(AS3Value& result, uint32_t argc, AS3Value* argv) {
    VM& vm = GetVM();
    auto* it = static_cast<ScriptInstanceTraits*>(GetClassTraits()->GetInstanceTraits());
    if (!it || !it->MakeInstance(result) || !result.IsObject() || !result.AsObject()) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    auto* object = static_cast<AS3Object*>(result.AsObject());
    if (!it->InitializeSlots(object))
        return false;
    object->InitHook(0);
    it->RunConstructor(object, argc, argv);
    return !ScriptFrames::IsExceptionPending(vm);
}

// Pushes the static initialiser's frame over the scope saved by Create and runs it to its end.
// Nothing is returned; errors are left on the machine.
void ScriptClass::RunStaticInitializer() {
    auto* traits = static_cast<ScriptClassTraits*>(GetClassTraits());
    VM& vm = GetVM();
    VMAbcFile& file = traits->GetFile();
    AbcFile* abc = file.GetAbcFile();
    int32_t body = -1;
    if (traits->GetClassIndex() < abc->classInfos.GetSize()) {
        AbcCursor c = abc->CursorAt(abc->classInfos[traits->GetClassIndex()]);
        uint32_t method = c.ReadU30();
        if (!c.HasFailed())
            body = abc->GetMethodBody(method);
    }
    // Still -1 when the class record could not be read, and negative too when the method has no
    // body.
    if (body < 0) {
        Log::LogError(nullptr, "Script class %s has no static initialiser body", traits->GetName().ToCStr());
        vm.ThrowError(ErrorClass::kVerifyError, kClassErrorVerify);
        return;
    }
    FixedValueStack* scope = traits->GetStoredScope();
    // A refused push leaves no new frame, and RunTop would then run whichever frame was on top
    // before.
    if (ScriptFrames::Push(vm, file, uint32_t(body), FirstScopeObject(scope), scope, traits,
                           AS3Value(static_cast<GCObject*>(this)), 0, nullptr, false))
        ScriptFrames::RunTop(vm);
}

} // namespace AS3
} // namespace Rediduduv
