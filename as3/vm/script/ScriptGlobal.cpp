/*
 * Builds the global object of a script in a loaded file and runs its initialiser on demand. Make
 * reads the script's record into new traits, lays out the slots, creates the object and binds the
 * script's classes to it, all before any of its code runs. Later a successful look-up through
 * GlobalSlotHook, or a call to GetInitialized, leads to RunInitializer, which fills the slots and
 * pushes the frame. The two flags on the object keep that from happening twice, and are cleared
 * again only when the frame limit cut the run short.
 */
#include "as3/vm/script/ScriptGlobal.h"

#include <algorithm>
#include <cstring>

#include "as3/vm/abc/AbcRecords.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/object/ErrorClass.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/script/ScriptClass.h"
#include "as3/vm/script/ScriptFrames.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

namespace {

constexpr int32_t kGlobalErrorVerify = 1001;
constexpr int32_t kGlobalErrorBadTraits = 1053;

} // namespace

// ScriptGlobalInstanceTraits -----------------------------------------------------------------------

ScriptGlobalInstanceTraits::ScriptGlobalInstanceTraits(VM& vm, VMAbcFile& file, uint32_t scriptIndex)
    : InstanceTraits(vm, vm.GetStringManager().GetBuiltin(kBuiltinGlobal), vm.GetPublicNamespace(),
                     vm.GetObjectInstanceTraits(), true, true),
      file_(&file), scriptIndex_(scriptIndex) {
    SetTypeCode(kTypeGlobal);
    flags_ |= kFlagAbc;
    if (InstanceTraits* objectTraits = vm.GetObjectInstanceTraits())
        SetConstructor(objectTraits->GetConstructor());
    // Each early return from here on leaves valid_ false, which Init turns into a VerifyError.
    AbcFile* abc = file.GetAbcFile();
    if (abc->scriptSectionPosition == kAbcNoPosition)
        return;
    AbcCursor c = abc->CursorAt(abc->scriptSectionPosition);
    uint32_t count = c.ReadU30();
    if (scriptIndex >= count)
        return;
    AbcTraitsRef traits;
    // Script records vary in length, so the ones before this script must be decoded to find where
    // it starts. For index 2 the loop steps over two records, each an initialiser index followed
    // by a traits list.
    for (uint32_t i = 0; i < scriptIndex && !c.HasFailed(); ++i) {
        c.ReadU30();
        if (!DecodeTraits(c, traits))
            return;
    }
    initMethod_ = c.ReadU30();
    traitCount_ = c.ReadU30();
    // The position just after the trait count, that is, of the first trait. RunInitializer and
    // BindClasses start decoding here again.
    traitPosition_ = c.GetPosition();
    valid_ = !c.HasFailed();
}

ScriptGlobalInstanceTraits::~ScriptGlobalInstanceTraits() {
    file_.Reset();
}

bool ScriptGlobalInstanceTraits::Init() {
    if (!valid_) {
        Log::LogError(nullptr, "Script %u of \"%s\" cannot be read", scriptIndex_,
                      file_->GetAbcFile()->sourceName.ToCStr());
        vm_->ThrowError(ErrorClass::kVerifyError, kGlobalErrorBadTraits);
        return false;
    }
    // Slots must not overlap the C++ object or the parent's part, so they start at the larger of
    // the two sizes: with 64 and 80 bytes, at 80.
    uint32_t first = uint32_t(sizeof(ScriptGlobalObject));
    if (Traits* parent = GetParent())
        first = std::max(first, parent->GetInstanceSize());
    if (!AddAbcTraits(*file_, traitCount_, traitPosition_, first)) {
        ComputeSlotLayout(first);
        return false;
    }
    if (instanceSize_ < first)
        instanceSize_ = first;
    return true;
}

void ScriptGlobalInstanceTraits::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    InstanceTraits::VisitChildren(collector, visitor);
    file_.Visit(collector, visitor);
}

bool ScriptGlobalObject::Call(const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    GetVM().ThrowError(ErrorClass::kTypeError, 1006, {"value"});
    return false;
}

bool ScriptGlobalObject::Construct(AS3Value&, uint32_t, AS3Value*) {
    GetVM().ThrowError(ErrorClass::kTypeError, 1007);
    return false;
}

bool ScriptGlobalInstanceTraits::MakeInstance(AS3Value& out) {
    // The object is constructed in place in the block, so the block must hold at least the whole
    // C++ object.
    if (instanceSize_ < sizeof(ScriptGlobalObject))
        instanceSize_ = uint32_t(sizeof(ScriptGlobalObject));
    void* block = AllocInstance();
    if (!block)
        return false;
    // The reference the new object is born with passes to out, so none is added.
    out.SetObjectNoAddRef(::new (block) ScriptGlobalObject(this));
    return true;
}

// ScriptGlobalObject -------------------------------------------------------------------------------

ScriptGlobalObject::ScriptGlobalObject(ScriptGlobalInstanceTraits* traits) : Instance(traits) {}

bool ScriptGlobalObject::Make(VM& vm, VMAbcFile& file, uint32_t scriptIndex, AS3Value& out) {
    GCPtr<ScriptGlobalInstanceTraits> traits;
    traits.Adopt(new ScriptGlobalInstanceTraits(vm, file, scriptIndex));
    if (!traits) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    if (!traits->Init())
        return false;
    if (!traits->MakeInstance(out)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    // Bound before any look-up can reach the object, so that a class of the script can find it and
    // have the initialiser run.
    static_cast<ScriptGlobalObject*>(static_cast<AS3Object*>(out.AsObject()))->BindClasses();
    return true;
}

SlotInfo* ScriptGlobalObject::GlobalSlotHook(SlotInfo* found, const RIr::ASStringEntry*, const Namespace*,
                                             int64_t&) {
    // A miss leaves the script untouched; only a name found here counts as a use of it.
    if (found)
        RunInitializerOnDemand();
    return found;
}

void ScriptGlobalObject::RunInitializerOnDemand() {
    // Also stops re-entry: the initialiser's own look-ups of its globals come back here while it
    // is still running.
    if (initialized_ || initializing_)
        return;
    VM& vm = GetVM();
    // Taken before the run, so that refusals from earlier work are not blamed on this one.
    const uint32_t refusals = ScriptFrames::GetFrameLimitRefusals(vm);
    if (RunInitializer())
        ScriptFrames::RunTop(vm);
    // Asked too deep in the call stack, the initialiser (or a class it makes) found no frame:
    // the script is not left half made; the next look-up at a shallower depth runs it again.
    if (ScriptFrames::EndedByFrameLimit(vm, refusals))
        initialized_ = initializing_ = 0;
}

bool ScriptGlobalObject::RunInitializer() {
    // False here means only that there is no new frame to run; no error is raised for a script
    // that has already started.
    if (initialized_ || initializing_)
        return false;
    // Set before the slots are filled, so that a look-up made during that work does not start the
    // initialiser a second time.
    initializing_ = 1;
    ScriptGlobalInstanceTraits* traits = GetGlobalTraits();
    VMAbcFile& file = traits->GetFile();
    VM& vm = GetVM();
    int32_t body = file.GetAbcFile()->GetMethodBody(traits->GetInitMethod());
    // A failure here leaves the script initialising: it never runs.
    if (!traits->InitSlotsFromAbcTraits(this, file, traits->GetTraitCount(), traits->GetTraitPosition()))
        return false;
    bool pushed = false;
    if (body < 0) {
        Log::LogError(nullptr, "Script %u has no initialiser body", traits->GetScriptIndex());
        vm.ThrowError(ErrorClass::kVerifyError, kGlobalErrorVerify);
    } else {
        // The global object serves both as the frame's global object and as this; there is no
        // stored scope and there are no arguments.
        pushed = ScriptFrames::Push(vm, file, uint32_t(body), this, nullptr, traits,
                                    AS3Value(static_cast<GCObject*>(this)), 0, nullptr, false);
    }
    // Set once the push has been tried, before the frame runs, so it means started rather than
    // finished. It is set after a missing body or a refused push too; RunInitializerOnDemand
    // clears it only for the frame limit.
    initialized_ = 1;
    return pushed;
}

ScriptGlobalObject* ScriptGlobalObject::GetInitialized() {
    // The initialiser may end with an error pending, and the object is returned all the same.
    RunInitializerOnDemand();
    return this;
}

void ScriptGlobalObject::BindClasses() {
    ScriptGlobalInstanceTraits* traits = GetGlobalTraits();
    VMAbcFile& file = traits->GetFile();
    VM& vm = GetVM();
    AbcFile* abc = file.GetAbcFile();
    const AbcConstPool& pool = abc->constPool;
    AbcCursor c = abc->CursorAt(traits->GetTraitPosition());
    for (uint32_t i = 0; i < traits->GetTraitCount(); ++i) {
        AbcTraitInfo trait;
        // Without a complete trait the start of the next one is unknown, so the walk ends here.
        // Classes already bound stay bound.
        if (!DecodeTrait(c, trait))
            return;
        // For a class trait, index is the class's number in the file, which also selects its
        // instance info; the name is read from there.
        if (trait.GetKind() != kAbcTraitClass || trait.index >= abc->instanceInfos.GetSize())
            continue;
        AbcCursor ic = abc->CursorAt(abc->instanceInfos[trait.index]);
        uint32_t nameIndex = ic.ReadU30();
        if (ic.HasFailed() || nameIndex == 0 || nameIndex >= pool.multinames.GetSize())
            continue;
        Multiname mn = Multiname::FromAbcMultiname(file, pool.multinames[nameIndex]);
        const Namespace* ns = mn.GetNamespace();
        if (ns && IsExtensionPackage(ns->GetUri().ToCStr(), ns->GetUri().GetSize()))
            continue;
        // The name may lead to a class that another file or a parent domain defined first. Such a
        // class belongs to another script, so only traits made from this very file are bound.
        auto* ct = dynamic_cast<ScriptClassTraits*>(vm.GetClassTraits(mn, file.GetAppDomain()));
        if (!ct || &ct->GetFile() != &file)
            continue;
        auto* it = static_cast<ScriptInstanceTraits*>(ct->GetInstanceTraits());
        // The first script object bound to a class stays. Peek is used because GetScriptObject
        // could run an initialiser in the middle of the binding.
        if (it && !it->PeekScriptObject())
            it->SetScriptObject(this);
    }
}

} // namespace AS3
} // namespace Rediduduv
