// ExtensionContext forwards its calls with its two ids; arguments and results cross as host
// values through the movie root's conversions. A context reaches the host's DisposeContext once,
// whether script disposed it, the collector freed it, or both.
#include "as3/classes/system/ExtensionContext.h"

#include <cstring>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/events/EventCreators.h"
#include "as3/classes/system/DeclaredClass.h"
#include "as3/classes/system/Geolocation.h"
#include "as3/classes/system/HostBridgeStates.h"
#include "as3/classes/system/StaticClass.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/StateSet.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Gives script a handle to a native extension context of the host. Creation refuses an id pair
// that is already live, builds the instance, stores its ids, tells the host state and then lists
// the object with the movie root. Later calls and data reads or writes look up the root and the
// host state afresh through the VM's movie, so each path must cope with a null from either. Status
// records travel the other way: the listed context is found by its ids and the event is raised on
// it. The ids must therefore be set before the object is listed, and disposal takes it off the
// list.
MovieRootServices* ExtRootOf(VM& vm) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    return movie ? dynamic_cast<MovieRootServices*>(movie->GetScriptRoot()) : nullptr;
}

// Adopt takes over the reference GetState hands out, so no extra count stays behind. The cast
// gives null when the state in that slot is of another kind, and the returned Ptr holds its own
// reference after the local one is released.
Ptr<ExtensionContextState> ExtStateOf(VM& vm) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::StateSet* states = movie ? movie->GetImpl() : nullptr;
    if (!states)
        return nullptr;
    Ptr<RIr::State> state;
    state.Adopt(states->GetState(RIr::kStateNativeExtension));
    return Ptr<ExtensionContextState>(dynamic_cast<ExtensionContextState*>(state.Get()));
}

// Sizes are compared first, so memcmp reads within both texts: "ab" against "abc" stops at 2 != 3.
// A string with an embedded zero cannot match, since strlen ends at the first zero.
bool SameText(const RIr::ASString& a, const char* b) {
    const size_t n = strlen(b);
    return a.GetSize() == n && memcmp(a.ToCStr(), b, n) == 0;
}

} // namespace

// Both ids start as the empty string, so a context that never went through SetIds still has valid
// text to compare and to pass on.
ExtensionContext::ExtensionContext(InstanceTraits* traits)
    : EventDispatcher(traits), extensionId_(traits->GetVM().GetStringManager().GetEmptyString()),
      contextType_(traits->GetVM().GetStringManager().GetEmptyString()) {}

// Covers a context that script never disposed. The VM must still be alive here, because Dispose
// reads the movie through it.
ExtensionContext::~ExtensionContext() {
    Dispose();
}

// A value can be of object kind and yet hold null, hence the double test. An object of another
// class gives null, which the thunks below treat as nothing to do.
ExtensionContext* ExtensionContext::FromValue(const AS3Value& v) {
    if (!v.IsObject() || !v.AsObject())
        return nullptr;
    return dynamic_cast<ExtensionContext*>(static_cast<AS3Object*>(v.AsObject()));
}

// A null type and an empty type both arrive as empty text; the flag alone tells them apart later
// in FindLive.
void ExtensionContext::SetIds(const RIr::ASString& extensionId, const RIr::ASString& contextType,
                              bool contextTypeNull) {
    extensionId_ = extensionId;
    contextType_ = contextType;
    contextTypeNull_ = contextTypeNull;
}

// List removal comes before the disposed_ test, so it is repeated on a second call, while the host
// is told at most once.
void ExtensionContext::Dispose() {
    VM& vm = GetVM();
    if (MovieRootServices* root = ExtRootOf(vm))
        root->Unregister(MovieRootServices::kListExtensionContext, this);
    if (disposed_)
        return;
    // Set before the host is called, so a Dispose reached again from inside DisposeContext returns
    // at the test above. It is also set when no state is installed; a state installed later hears
    // nothing of this context.
    disposed_ = true;
    if (Ptr<ExtensionContextState> state = ExtStateOf(vm))
        state->DisposeContext(extensionId_.ToCStr(), contextType_.ToCStr());
}

// Searches a collected copy of the list from its end. The result is a plain pointer, so a caller
// that goes on to run script has to hold a reference itself.
ExtensionContext* ExtensionContext::FindLive(MovieRootServices& root, const char* extensionId,
                                             const char* contextType) {
    Array<AS3Object*> live;
    root.CollectRegistered(MovieRootServices::kListExtensionContext, &live);
    // The index is unsigned: with three entries it visits 2, 1, 0, and with none the test fails at
    // once, before any wrapped value is used.
    for (size_t i = live.GetSize(); i-- > 0;) {
        auto* c = dynamic_cast<ExtensionContext*>(live[i]);
        if (!c || !SameText(c->extensionId_, extensionId))
            continue;
        // Searching for an empty type finds a context with a null type as well as one with an
        // empty type. Searching for "a" never finds the null one.
        if (c->contextTypeNull_ ? !*contextType : SameText(c->contextType_, contextType))
            return c;
    }
    return nullptr;
}

// Turns one host record into a status event. A status whose context has been disposed finds no
// target and is dropped.
void ExtensionContext::DeliverStatus(MovieRootServices& root, const RIr::InputEventRecord& record) {
    VM* vm = root.GetVM();
    if (!vm || record.kind != RIr::InputEventRecord::kExtension)
        return;
    // The words carry addresses as integers. A zero word reads as empty text, so the comparisons
    // and copies below never see a null pointer.
    const auto text = [&](int i) {
        const char* t = reinterpret_cast<const char*>(uintptr_t(record.extension.words[i]));
        return t ? t : "";
    };
    // A status without an extension id is the geolocation service's.
    if (!*text(0)) {
        Geolocation::BroadcastStatus(root, text(2), text(3));
        return;
    }
    ExtensionContext* target = FindLive(root, text(0), text(1));
    if (!target)
        return;
    StatusRecord status;
    status.code = String(text(2));
    status.level = String(text(3));
    // Holds the target while its listeners run; one of them may drop the last other reference to
    // the context.
    GCPtr<AS3Object> keep(target);
    RIr::ASString type = vm->GetStringManager().CreateFromCString("status");
    RaiseToTargetOnly(target, type, [&](GCPtr<AS3Object>& out) {
        return CreateStatusEventObject(out, *vm, status, type, target);
    });
}

namespace {

class ExtensionContextTraits : public EventDispatcherInstanceTraits {
public:
    ExtensionContextTraits(VM& vm, const NativeClassDesc& desc) : EventDispatcherInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        // The block must hold a whole ExtensionContext before the placement new below, so a
        // smaller recorded size is raised ahead of the allocation.
        if (GetInstanceSize() < sizeof(ExtensionContext))
            SetInstanceSize(sizeof(ExtensionContext));
        void* block = AllocInstance();
        if (!block)
            return false;
        // The new object's first reference passes to out; a counted set would add a second one
        // that nobody releases.
        out.SetObjectNoAddRef(::new (block) ExtensionContext(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<ExtensionContext>(layout, out);
    }
};

// A string argument: null stays null (isNull set, text empty).
bool ExtText(VM& vm, const AS3Value& v, RIr::ASString& out, bool& isNull) {
    // Null comes in two forms: a null or undefined value, and an object value whose pointer is
    // null.
    isNull = v.IsNullOrUndefined() || (v.IsObject() && !v.AsObject());
    if (isNull) {
        out = vm.GetStringManager().GetEmptyString();
        return true;
    }
    return NativeArgs::ToText(vm, v, out);
}

// The result is null from the start, so each early return answers null to script.
void ExtCreate(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    RIr::ASString id = vm.GetStringManager().GetEmptyString();
    RIr::ASString type = vm.GetStringManager().GetEmptyString();
    bool idNull = false, typeNull = false;
    if (!ExtText(vm, NativeArgs::Get(argc, argv, 0), id, idNull) ||
        !ExtText(vm, NativeArgs::Get(argc, argv, 1), type, typeNull))
        return;
    MovieRootServices* root = ExtRootOf(vm);
    // While a context with these ids is live, a second request gets null. After that one is
    // disposed it has left the list, and the same ids can be used again.
    if (root && ExtensionContext::FindLive(*root, id.ToCStr(), type.ToCStr()))
        return;
    // The method is static, so self is the class object. Its class traits lead to the instance
    // traits, whose MakeInstance builds the object directly.
    auto* klass = self.IsObject() ? dynamic_cast<Class*>(static_cast<AS3Object*>(self.AsObject())) : nullptr;
    auto* ct = klass ? dynamic_cast<ClassTraits*>(klass->GetTraits()) : nullptr;
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
    AS3Value made;
    if (!it || !it->MakeInstance(made))
        return;
    ExtensionContext* context = ExtensionContext::FromValue(made);
    if (!context)
        return;
    // The ids go in before the context is listed, since FindLive compares them.
    context->SetIds(id, type, typeNull);
    if (Ptr<ExtensionContextState> state = ExtStateOf(vm))
        state->CreateContext(id.ToCStr(), type.ToCStr());
    // Listing comes after the host call, so a status delivered during CreateContext finds no
    // target yet.
    if (root)
        root->Register(MovieRootServices::kListExtensionContext, context);
    result = made;
}

// Empty text is the answer for a failed conversion, for a missing state and for a null directory
// from the host.
void ExtDirectory(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetString(vm.GetStringManager().GetEmptyString());
    RIr::ASString id = vm.GetStringManager().GetEmptyString();
    bool idNull = false;
    if (!ExtText(vm, NativeArgs::Get(argc, argv, 0), id, idNull))
        return;
    Ptr<ExtensionContextState> state = ExtStateOf(vm);
    const char* text = state ? state->GetExtensionDirectory(id.ToCStr()) : nullptr;
    if (text)
        result.SetString(vm.GetStringManager().CreateCopyFromCString(text));
}

void ExtDataGet(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    ExtensionContext* c = ExtensionContext::FromValue(self);
    MovieRootServices* root = ExtRootOf(vm);
    Ptr<ExtensionContextState> state = ExtStateOf(vm);
    RIr::Value data;
    if (!c || !root || !state ||
        !state->GetActionScriptData(c->GetExtensionId().ToCStr(), c->GetContextType().ToCStr(), &data))
        return;
    AS3Value value;
    root->ToAS3Value(data, value);
    // Only objects are let through: if the host's data converts to the number 5, script still
    // reads null.
    if (value.IsObject() && value.AsObject())
        result = value;
}

// Unlike the getter, this passes on a value of whatever kind, so a number can be stored here and
// yet read back as null.
void ExtDataSet(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    ExtensionContext* c = ExtensionContext::FromValue(self);
    MovieRootServices* root = ExtRootOf(vm);
    Ptr<ExtensionContextState> state = ExtStateOf(vm);
    if (!c || !root || !state)
        return;
    RIr::Value data;
    root->ToRIrValue(NativeArgs::Get(argc, argv, 0), data);
    state->SetActionScriptData(c->GetExtensionId().ToCStr(), c->GetContextType().ToCStr(), data);
}

// The first argument names the function and the rest cross to the host: for call("f", a, b) argc
// is 3, count is 2, and argv[1] and argv[2] become args[0] and args[1]. With no arguments the host
// is still called, with an empty name. Early returns leave result untouched.
void ExtCall(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    ExtensionContext* c = ExtensionContext::FromValue(self);
    if (!c)
        return;
    RIr::ASString function = vm.GetStringManager().GetEmptyString();
    if (argc > 0 && !NativeArgs::ToText(vm, argv[0], function))
        return;
    MovieRootServices* root = ExtRootOf(vm);
    Ptr<ExtensionContextState> state = ExtStateOf(vm);
    if (!root || !state)
        return;
    // Ten values in place, more from the heap; each released when the array goes.
    const uint32_t count = argc > 0 ? argc - 1 : 0;
    constexpr uint32_t kInPlace = 10;
    RIr::Value local[kInPlace];
    Array<RIr::Value> heap;
    RIr::Value* args = local;
    // Ten values still fit in place; the eleventh moves the whole set to the heap. The array gets
    // its full size at once, so the pointer taken from it stays valid while it is filled. A failed
    // resize returns before the host is called.
    if (count > kInPlace) {
        if (!heap.Resize(count))
            return;
        args = heap.GetData();
    }
    for (uint32_t i = 0; i < count; ++i)
        root->ToRIrValue(argv[i + 1], args[i]);
    RIr::Value out;
    state->CallFunction(c->GetExtensionId().ToCStr(), c->GetContextType().ToCStr(), function.ToCStr(), count,
                        args, &out);
    root->ToAS3Value(out, result);
}

void ExtDispose(VM&, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (ExtensionContext* c = ExtensionContext::FromValue(self))
        c->Dispose();
}

// Class-side methods, called on the class itself; this is why ExtCreate can reach the traits
// through self.
const NativeMethodDesc kExtensionContextClassMethods[] = {
    {ExtCreate, nullptr, "createExtensionContext", nullptr, PackMethod(NativeMethodDesc::kMethod, 2, 2),
     nullptr},
    {ExtDirectory, nullptr, "getExtensionDirectory", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1),
     nullptr},
};
// The property actionScriptData takes two entries of the same name, told apart by the getter and
// setter kinds.
const NativeMethodDesc kExtensionContextMethods[] = {
    {ExtDataGet, nullptr, "actionScriptData", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {ExtDataSet, nullptr, "actionScriptData", nullptr, PackMethod(NativeMethodDesc::kSetter, 1, 1), nullptr},
    {ExtCall, nullptr, "call", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount), nullptr},
    {ExtDispose, nullptr, "dispose", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
};

// Names the parent for the look-up. The zero counts describe no members; those come from the real
// class once it is loaded.
const NativeTypeDesc kExtensionContextParent = {NativeTypeDesc::kFlagPresent,
                                                uint16_t(sizeof(EventDispatcher)),
                                                0,
                                                0,
                                                0,
                                                0,
                                                0,
                                                "EventDispatcher",
                                                "flash.events",
                                                nullptr,
                                                nullptr};

// The counts belong to the tables in kExtensionContextClassDesc: the first to the class methods,
// the third to the instance methods. Taking them from the arrays keeps them right when an entry is
// added.
const NativeTypeDesc kExtensionContextType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                              uint16_t(sizeof(ExtensionContext)),
                                              RD_COUNT_OF(kExtensionContextClassMethods),
                                              0,
                                              RD_COUNT_OF(kExtensionContextMethods),
                                              0,
                                              0,
                                              "ExtensionContext",
                                              "flash.external",
                                              &kExtensionContextParent,
                                              kToplevelNoInterfaces};

// The parent is loaded first, so that it exists when the class that extends it is built.
ClassTraits* MakeExtensionContextClass(VM& vm, const NativeClassDesc& desc) {
    LoadParentClass(vm, desc.type->parent);
    return MakeNativeClassOf<NativeClass, ExtensionContextTraits>(vm, desc);
}

} // namespace

// The two null tables go with zero counts in kExtensionContextType; filling one in needs its count
// there too.
const NativeClassDesc kExtensionContextClassDesc = {&kExtensionContextType,        MakeExtensionContextClass,
                                                    kExtensionContextClassMethods, nullptr,
                                                    kExtensionContextMethods,      nullptr};

} // namespace AS3
} // namespace Rediduduv
