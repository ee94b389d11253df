// flash.display.Loader: its class record, the content loader info made with it, its player
// sprite, the load methods that hand requests to the movie root, and unloading.
#include "as3/classes/display/Loader.h"

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/DisplayObjectMembers.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/net/ScriptLoadRequest.h"
#include "as3/classes/net/URLRequest.h"
#include "as3/classes/system/LoaderContext.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/object/ApplicationDomain.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/vm/machine/RunningDomain.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/script/NativeClass.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/movie/MovieImpl.h"
#include "text/engine/TextAllocator.h"
#include "text/engine/TextFormat.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Null when the VM has no script movie, the movie has no root, or the root does not run AVM
// version 2. The cast to MovieRootServices relies on that version test. Callers take null as no
// player to ask and skip the step.
MovieRootServices* ScriptRootOf(VM& vm) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::MovieRoot* root = movie ? movie->GetScriptRoot() : nullptr;
    return root && root->GetAVMVersion() == 2 ? static_cast<MovieRootServices*>(root) : nullptr;
}

} // namespace

// Answers false only for a format whose font handle belongs to the movie definition being
// unloaded. A format without a handle is kept, and a filter made with a null definition keeps
// everything.
bool TextFormatUnloadFilter::Keep(const TextFormat& format) const {
    const RIr::FontHandle* handle = format.Has(TextFormat::kFontHandle) ? format.fontHandle.Get() : nullptr;
    return !handle || !unloaded_ || handle->GetOwner() != static_cast<const RIr::Resource*>(unloaded_);
}

// Reports the reference to the content loader info after those of the base class. Any further
// collected reference added to this class has to be visited here too, or the collector cannot see
// it.
void LoaderInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    DisplayObjectInstance::VisitChildren(collector, visitor);
    contentLoaderInfo_.Visit(collector, visitor);
}

// Two ways lead here. For a loader whose player object already exists, only its own loader info is
// pointed back at it. For one made by script, a LoaderInfo is built first and then the player
// sprite.
void LoaderInstance::PostConstruct(bool madeByPlayer) {
    VM& vm = GetVM();
    if (madeByPlayer) {
        if (auto* own = LoaderInfoInstance::FromObject(GetOwnLoaderInfo()))
            own->SetLoader(this);
        return;
    }
    // The class is looked up in the system domain, not in the domain of the running code.
    ClassTraits* ct = vm.FindParentClassTraits(kLoaderInfoClassDesc.type, vm.GetSystemDomain());
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
    AS3Value made;
    if (it && it->MakeInstance(made) && made.IsObject()) {
        it->RunConstructor(static_cast<AS3Object*>(made.AsObject()), 0, nullptr);
        // A failing LoaderInfo constructor does not make the Loader fail: the exception is cleared
        // and contentLoaderInfo_ stays empty. This is one reason why the other methods test the
        // info for null.
        if (vm.IsExceptionPending())
            vm.ClearException();
        else if (auto* info = LoaderInfoInstance::FromObject(made.AsObject())) {
            contentLoaderInfo_ = info;
            info->SetLoader(this);
        }
    }
    // Runs even when no info could be made, so the loader can still take its place in the display
    // list.
    MakeDisplayObject();
}

// Can be called repeatedly: an existing player object is returned as it is. Otherwise the movie
// root makes the sprite for this instance, and the result is read back from the instance. It is
// still null when there is no root.
RIr::DisplayObjectBase* LoaderInstance::MakeDisplayObject() {
    if (RIr::DisplayObjectBase* made = GetDisplayObject())
        return made;
    if (MovieRootServices* root = ScriptRootOf(GetVM()))
        root->MakeLoaderSprite(this);
    return GetDisplayObject();
}

// This and the dispatch methods below pass load events on to the content loader info, so script
// listens there and not on the Loader. Without an info the event is dropped.
void LoaderInstance::DispatchOpen() {
    if (LoaderInfoInstance* info = GetContentLoaderInfo())
        info->DispatchOpen();
}

void LoaderInstance::DispatchProgress(uint32_t loaded, uint32_t total) {
    if (LoaderInfoInstance* info = GetContentLoaderInfo())
        info->DispatchProgress(loaded, total);
}

void LoaderInstance::DispatchInit(RIr::DisplayObjectBase* content) {
    if (LoaderInfoInstance* info = GetContentLoaderInfo())
        info->DispatchInit(content);
}

void LoaderInstance::DispatchComplete() {
    if (LoaderInfoInstance* info = GetContentLoaderInfo())
        info->DispatchComplete();
}

void LoaderInstance::DispatchIOError(const char* url) {
    if (LoaderInfoInstance* info = GetContentLoaderInfo())
        info->DispatchIOError(url);
}

// Works in a fixed order: the unload event, clearing the info's content, cancelling loads, taking
// the content apart, releasing its movie definition, emptying the loader's sprite. With stop,
// objects of a definition that has no use left are forgotten as well; with gc, a collection is run
// at the end.
void LoaderInstance::Unload(bool stop, bool gc) {
    VM& vm = GetVM();
    // A listener of the unload event may drop the last other reference to this loader, whose
    // members are still used below.
    GCPtr<> hold(this);
    MovieRootServices* root = ScriptRootOf(vm);
    LoaderInfoInstance* info = GetContentLoaderInfo();
    auto* contentObject = info ? DisplayObjectInstance::FromObject(info->GetContent()) : nullptr;
    RIr::DisplayObjectBase* content = contentObject ? contentObject->GetDisplayObject() : nullptr;
    // Taken before the event is sent, because a listener may remove the content from its parent
    // while it is still needed below.
    Ptr<RIr::DisplayObjectBase> contentHold(content);
    if (info) {
        GCPtr<AS3Object> event;
        const RIr::ASString type = vm.GetStringManager().CreateFromCString("unload");
        if (info->CreateEvent(event, type, false, false)) {
            AS3Value value;
            value.SetObject(event.Get());
            if (Event* e = Event::FromValue(value))
                EventDispatcher::DispatchEventObject(info, e, content ? AS3DisplayObj::FromDisplayObject(content)
                                                                     : nullptr);
        }
        // An exception from making the event or from a listener is reported and cleared here, so
        // that the unload still runs to its end.
        if (root)
            root->ReportAndClearException();
        // Cleared only after the dispatch, so that a listener can still read the content during
        // the unload event.
        info->SetContent(nullptr);
    }
    if (root)
        root->CancelDisplayLoads(this);
    RIr::DisplayObjectBase* self = GetDisplayObject();
    auto* container = self && self->IsContainer() ? static_cast<RIr::DisplayObjContainer*>(self) : nullptr;
    RIr::DisplayObjectBase* target = content;
    // The info may be missing or hold no content while the sprite still shows something; its first
    // child is then the one to unload.
    if (!target && container && container->GetChildCount() > 0)
        target = container->GetChildAt(0);
    if (target) {
        // contentHold does not cover a target taken from the child list, so the target gets a hold
        // of its own before its unload handler runs.
        Ptr<RIr::DisplayObjectBase> targetHold(target);
        target->OnEventUnload();
        target->ClearDisplayList();
        // Held across the release that follows, since the definition is still passed to
        // ForgetMovieObjects and to the font filter afterwards.
        Ptr<RIr::MovieDefImpl> def(target->GetResourceMovieDef());
        if (def && root) {
            // Both conditions are needed: a definition still used elsewhere keeps its objects, and
            // so does a plain unload(), which passes stop as false.
            const bool last = root->ReleaseMovieDefUse(def.Get());
            if (last && stop)
                root->ForgetMovieObjects(def.Get());
            // Only an allocator that exists can hold such formats: none is made for this.
            AS3MemoryContext* context = root->GetContext();
            if (TextAllocator* allocator = context ? context->GetTextAllocator() : nullptr)
                allocator->VisitTextFormats(TextFormatUnloadFilter(def.Get()));
        }
        if (container)
            container->ClearDisplayList();
    }
    if (gc && root)
        root->CollectGarbageNow();
}

namespace {

// Null for a receiver that is not a Loader; the script methods then return without an error.
LoaderInstance* LoaderSelf(const AS3Value& self) {
    return self.IsObject() ? LoaderInstance::FromObject(self.AsObject()) : nullptr;
}

// The content loader info's domain for the next load: the context's, else a new child of the
// running code's domain, so the loaded movie's classes do not replace its loader's.
void ChooseDomain(VM& vm, LoaderInstance* loader, uint32_t argc, AS3Value* argv) {
    LoaderInfoInstance* info = loader->GetContentLoaderInfo();
    if (!info)
        return;
    LoaderContext* context = argc > 1 ? LoaderContext::FromValue(argv[1]) : nullptr;
    ApplicationDomain* domain = context ? context->GetApplicationDomain() : nullptr;
    // A context counts only if its ApplicationDomain wraps a real VM domain. A null context, or a
    // wrapper without a domain, leads to the child domain below.
    if (domain && domain->GetDomain()) {
        info->SetAppDomain(domain->GetDomain());
        return;
    }
    GCPtr<VMAppDomain> child;
    // Adopt takes over the reference that comes with the new domain. If no child could be made,
    // the running code's own domain is used instead.
    child.Adopt(vm.MakeChildAppDomain(RunningCodeDomain(vm)));
    info->SetAppDomain(child ? child.Get() : RunningCodeDomain(vm));
}

// Reads the first child of the player sprite, not the info's content. The result is set to null up
// front, which covers every early return: no sprite, no child yet, or a child without a script
// object.
void LoaderGetContent(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetNull();
    LoaderInstance* loader = LoaderSelf(self);
    RIr::DisplayObjectBase* object = loader ? loader->GetDisplayObject() : nullptr;
    if (!object || !object->IsContainer())
        return;
    auto* container = static_cast<RIr::DisplayObjContainer*>(object);
    if (container->GetChildCount() == 0)
        return;
    if (AS3Object* child = ScriptObjectOf(container->GetChildAt(0)))
        result.SetObject(child);
}

void LoaderGetContentLoaderInfo(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    LoaderInstance* loader = LoaderSelf(self);
    if (loader && loader->GetContentLoaderInfo())
        result.SetObject(loader->GetContentLoaderInfo());
    else
        result.SetNull();
}

void LoaderLoad(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    LoaderInstance* loader = LoaderSelf(self);
    URLRequest* request = argc > 0 ? URLRequest::FromValue(argv[0]) : nullptr;
    if (!loader)
        return;
    // A missing argument, null and an object that is not a URLRequest all end in TypeError 2007,
    // before the domain is changed or a load is queued.
    if (!request) {
        vm.ThrowError(ErrorClass::kTypeError, 2007);
        return;
    }
    // The domain is set on the info before the request is queued, so that it is in place whenever
    // the load starts to define classes.
    ChooseDomain(vm, loader, argc, argv);
    ScriptURLRequest record;
    request->FillLoadRequest(record);
    const RIr::ASString method = request->GetMethod();
    if (MovieRootServices* root = ScriptRootOf(vm)) {
        // Usually the sprite dates from construction. If no root was available then, it is made
        // now, so that the loader has one before its load is queued.
        loader->MakeDisplayObject();
        root->QueueURLLoad(record, loader, LoadMethodCode(method.ToCStr()));
    }
}

// Follows the same steps as load, with a ByteArray in place of the request. No request method
// applies to bytes in memory, hence kLoadMethodOther. An empty array is queued like any other.
void LoaderLoadBytes(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    LoaderInstance* loader = LoaderSelf(self);
    ByteArray* bytes = argc > 0 ? ByteArray::FromValue(argv[0]) : nullptr;
    if (!loader)
        return;
    if (!bytes) {
        vm.ThrowError(ErrorClass::kTypeError, 2007);
        return;
    }
    ChooseDomain(vm, loader, argc, argv);
    if (MovieRootServices* root = ScriptRootOf(vm)) {
        loader->MakeDisplayObject();
        root->QueueBytesLoad(bytes->GetData(), bytes->GetLength(), loader, kLoadMethodOther);
    }
}

// Only cancels loads: content already shown, the info and its domain stay as they are, and no
// event is sent from here.
void LoaderClose(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    LoaderInstance* loader = LoaderSelf(self);
    if (MovieRootServices* root = loader ? ScriptRootOf(vm) : nullptr)
        root->CancelDisplayLoads(loader);
}

void LoaderUnload(VM&, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (LoaderInstance* loader = LoaderSelf(self))
        loader->Unload(false, false);
}

void LoaderUnloadAndStop(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    // A missing argument means true, so unloadAndStop() and unloadAndStop(true) both ask for a
    // collection, and unloadAndStop(false) does not. Stop is set in all three cases.
    if (LoaderInstance* loader = LoaderSelf(self))
        loader->Unload(true, argc == 0 || argv[0].ToBoolean());
}

constexpr uint32_t kLoaderGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);

const NativeArgType kLoaderInfoArgType = {"LoaderInfo", "flash.display"};
const NativeArgType kURLRequestArgType = {"URLRequest", "flash.net"};
const NativeArgType kLoaderContextArgType = {"LoaderContext", "flash.system"};
const NativeArgType* const kLoaderSigContent[] = {&kArgTypeDisplayObject};
const NativeArgType* const kLoaderSigInfo[] = {&kLoaderInfoArgType};
// The first entry is the result, null for void, and the parameters follow in order.
const NativeArgType* const kLoaderSigLoad[] = {nullptr, &kURLRequestArgType, &kLoaderContextArgType};
const NativeArgType* const kLoaderSigLoadBytes[] = {nullptr, &kArgTypeByteArray, &kLoaderContextArgType};
// Defaults belong to the trailing parameters, so this one entry stands for the context, the second
// argument of load and loadBytes.
const NativeArgDefault kLoaderContextDefault[] = {kDefaultNull};
const NativeArgDefault kLoaderGcDefault[] = {kDefaultTrue};

// The numbers in PackMethod are the least and the greatest argument count, then the number of
// defaults. For load, 1, 2, 1 means a required request and an optional context with one default.
const NativeMethodDesc kLoaderMethods[] = {
    {LoaderGetContent, kLoaderSigContent, "content", nullptr, kLoaderGet, nullptr},
    {LoaderGetContentLoaderInfo, kLoaderSigInfo, "contentLoaderInfo", nullptr, kLoaderGet, nullptr},
    {LoaderLoad, kLoaderSigLoad, "load", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 2, 1),
     kLoaderContextDefault},
    {LoaderLoadBytes, kLoaderSigLoadBytes, "loadBytes", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 1, 2, 1), kLoaderContextDefault},
    {LoaderClose, kSigVoid, "close", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {LoaderUnload, kSigVoid, "unload", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
    {LoaderUnloadAndStop, kSigVoidOfBoolean, "unloadAndStop", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, 1, 1), kLoaderGcDefault},
};

class LoaderTraits : public DisplayObjectInstanceTraits {
public:
    LoaderTraits(VM& vm, const NativeClassDesc& desc) : DisplayObjectInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        // The size must cover the whole LoaderInstance before the block is allocated; otherwise
        // the placement new below would write past its end.
        if (GetInstanceSize() < sizeof(LoaderInstance))
            SetInstanceSize(uint32_t(sizeof(LoaderInstance)));
        void* block = AllocInstance();
        if (!block)
            return false;
        // The new object already carries its first reference, which passes to out; adding another
        // would keep it from being freed.
        out.SetObjectNoAddRef(::new (block) LoaderInstance(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<LoaderInstance>(layout, out);
    }
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        (void)argc;
        (void)argv;
        // Script arguments are not passed on, as the base constructor is run with none. If it
        // throws, the exception stays pending and neither info nor sprite is made.
        DisplayObjectInstanceTraits::RunConstructor(object, 0, nullptr);
        if (GetVM().IsExceptionPending())
            return;
        // A player object that exists by now marks a loader made by the player, which selects the
        // short path in PostConstruct.
        if (auto* loader = LoaderInstance::FromObject(object))
            loader->PostConstruct(loader->GetDisplayObject() != nullptr);
    }
};

// Traits type code of Loader among the display classes.
constexpr uint32_t kLoaderTypeCode = 35;

ClassTraits* MakeLoaderClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, LoaderTraits>(vm, desc, kLoaderTypeCode);
}

// The parent is found by name: the display classes' DisplayObjectContainer.
const NativeTypeDesc kLoaderParentType = {NativeTypeDesc::kFlagPresent,
                                          uint16_t(sizeof(DisplayObjectInstance)),
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          "DisplayObjectContainer",
                                          "flash.display",
                                          nullptr,
                                          kToplevelNoInterfaces};

// The method count is computed from kLoaderMethods, so a new row there needs no change here.
const NativeTypeDesc kLoaderType = {NativeTypeDesc::kFlagPresent,
                                    uint16_t(sizeof(LoaderInstance)),
                                    0,
                                    0,
                                    uint16_t(sizeof kLoaderMethods / sizeof kLoaderMethods[0]),
                                    0,
                                    0,
                                    "Loader",
                                    "flash.display",
                                    &kLoaderParentType,
                                    kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kLoaderClassDesc = {&kLoaderType, MakeLoaderClass, nullptr,
                                          nullptr,      kLoaderMethods,  nullptr};

} // namespace AS3
} // namespace Rediduduv
