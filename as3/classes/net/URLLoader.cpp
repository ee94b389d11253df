// URLLoader: the load call, the data the movie root's load processing hands back, the events, and
// the class records of URLLoader and URLLoaderDataFormat.
#include "as3/classes/net/URLLoader.h"

#include <cstddef>
#include <cstring>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/EventCreators.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/classes/events/ProgressEvent.h"
#include "as3/classes/net/URLRequest.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/script/NativeClass.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

// Passes a script's load call on to the movie root and takes the outcome back on the same object.
// Load flattens the URLRequest into a plain record and hands it over with this loader; the
// URLLoadTarget overrides are the way back, with format queries, setters for data and event
// dispatchers. These meet in the public fields, which script reaches by offset, so dataFormat
// counts as it stands when a query is made, not as it was at Load. The tables at the end describe
// the class, and a second one holding only format names, to the VM.
URLLoader::URLLoader(InstanceTraits* traits) : EventDispatcher(traits) {
    RIr::ASString text = traits->GetVM().GetStringManager().CreateFromCString("text");
    dataFormat = text.GetEntry();
    dataFormat->AddRef();
}

// dataFormat is a raw counted pointer, so the entry it holds by now is released by hand, matching
// the AddRef in the constructor.
URLLoader::~URLLoader() {
    RIr::ASString::ReleaseEntry(dataFormat);
    dataFormat = nullptr;
    data.SetUndefined();
}

// The match is exact, case included: "TEXT" or a null dataFormat makes all three format queries
// false. strcmp stops at the first NUL, so the size is compared too; "text" followed by NUL and
// "x" has size 6, not 4, and is refused.
bool URLLoader::IsFormat(const char* name) const {
    return dataFormat && strcmp(dataFormat->chars, name) == 0 && dataFormat->size == strlen(name);
}

void URLLoader::Load(const AS3Value& value) {
    VM& vm = GetVM();
    URLRequest* request = URLRequest::FromValue(value);
    if (!request) {
        vm.ThrowError(ErrorClass::kTypeError, 2007);
        return;
    }
    // The request is copied into a local record at this point, so fields that script sets on the
    // URLRequest afterwards do not alter this record.
    ScriptURLRequest record;
    request->FillLoadRequest(record);
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    // Without a script movie, or with a script root that does not offer MovieRootServices, nothing
    // is loaded and no error is raised.
    if (auto* root = movie ? dynamic_cast<MovieRootServices*>(movie->GetScriptRoot()) : nullptr)
        root->LoadURLLoader(record, this, this);
}

// The bytes go into a new ByteArray, and data is replaced only once that has been filled; on a
// failure it keeps its former value.
void URLLoader::SetDataFromBytes(const uint8_t* bytes, size_t length) {
    AS3Value made;
    if (!GetVM().MakeByteArray(made))
        return;
    if (ByteArray* b = ByteArray::FromValue(made); b && b->SetFromBuffer(bytes, uint32_t(length)))
        data = made;
}

void URLLoader::SetDataFromText(const RIr::ASString& text) {
    data.SetString(text);
}

// Decoding is left to the script class: URLVariables is constructed by name with the text as its
// one argument. If that throws or yields no object, data stays as it was and the exception is
// cleared, so it does not stay pending in the VM after this call.
void URLLoader::SetDataFromVariables(const RIr::ASString& text) {
    VM& vm = GetVM();
    AS3Value arg;
    arg.SetString(text);
    GCPtr<AS3Object> made;
    if (vm.ConstructByClassName(made, "flash.net.URLVariables", 1, &arg) && made && !vm.IsExceptionPending())
        data.SetObject(made);
    else
        vm.ClearException();
}

// Shared by open and complete. The event object is built in the callback given to
// RaiseToTargetOnly, which gets false if creation fails; the target is set there, before delivery.
void URLLoader::DispatchPlain(const char* type) {
    VM& vm = GetVM();
    const RIr::ASString name = vm.GetStringManager().CreateFromCString(type);
    RaiseToTargetOnly(this, name, [&](GCPtr<AS3Object>& out) {
        if (!CreateEventObject(out, vm, name, false, false))
            return false;
        if (Event* e = dynamic_cast<Event*>(out.Get()))
            e->SetTarget(this);
        return true;
    });
}

void URLLoader::DispatchOpen() {
    DispatchPlain("open");
}

void URLLoader::DispatchComplete() {
    DispatchPlain("complete");
}

void URLLoader::DispatchProgress(uint64_t loaded, uint64_t total) {
    VM& vm = GetVM();
    const RIr::ASString name = vm.GetStringManager().CreateFromCString("progress");
    // With no listener for progress the method ends here, and bytesLoaded and bytesTotal keep
    // their earlier values.
    if (!HasListenersOfType(name, false))
        return;
    // Both fields are written before the event is raised, so a listener that reads the loader
    // finds the counts of this event.
    bytesLoaded = uint32_t(loaded);
    bytesTotal = uint32_t(total);
    RaiseToTargetOnly(this, name, [&](GCPtr<AS3Object>& out) {
        if (!CreateProgressEventObject(out, vm, name))
            return false;
        if (auto* e = dynamic_cast<ProgressEvent*>(out.Get())) {
            e->bytesLoaded = loaded;
            e->bytesTotal = total;
            e->SetTarget(this);
        }
        return true;
    });
}

// Unlike the other dispatchers, this one creates the event up front and delivers it itself,
// without passing through RaiseToTargetOnly. If creation fails, nothing is delivered.
void URLLoader::DispatchIOError(const char* text) {
    VM& vm = GetVM();
    GCPtr<AS3Object> made;
    if (!CreateIOErrorEventObject(made, vm, text))
        return;
    if (Event* e = dynamic_cast<Event*>(made.Get())) {
        e->SetTarget(this);
        EventDispatcher::DeliverToTarget(this, e);
    }
}

// Null for a non-object, a null object or an object of another class, so callers need a single
// test.
URLLoader* URLLoader::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<URLLoader*>(static_cast<AS3Object*>(value.AsObject()));
}

namespace {

class URLLoaderTraits : public InstanceTraits {
public:
    URLLoaderTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        // The new object's first reference passes to out; a counting setter would leave one
        // reference too many.
        out.SetObjectNoAddRef(::new (block) URLLoader(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<URLLoader>(layout, out);
    }
    // A request argument calls the object's own public "load", so a subclass's override runs.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        // Constructing with null or no argument is allowed and loads nothing, whereas calling load
        // with null throws TypeError 2007.
        if (argc == 0 || argv[0].IsNullOrUndefined())
            return;
        VM& vm = GetVM();
        AS3Value key;
        key.SetString(vm.GetStringManager().CreateFromCString("load"));
        AS3Value result;
        object->CallProperty(Multiname::FromValue(vm.GetPublicNamespace(), key), result, argc, argv);
    }
};

// The parent class is looked up first; without EventDispatcher there is nothing to derive from,
// and null is returned.
ClassTraits* MakeURLLoaderClass(VM& vm, const NativeClassDesc& desc) {
    if (!FindEventClass(vm, "EventDispatcher"))
        return nullptr;
    return MakeNativeClassOf<NativeClass, URLLoaderTraits>(vm, desc);
}

// Throws TypeError 1034 itself when the receiver is not a URLLoader, so a thunk only has to stop
// on null.
URLLoader* LoaderReceiver(VM& vm, const AS3Value& self) {
    URLLoader* l = URLLoader::FromValue(self);
    if (!l)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return l;
}

// argv[0] is read without a look at the count, so the table entry for load must keep requiring one
// argument.
void LoaderThunkLoad(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (URLLoader* l = LoaderReceiver(vm, self))
        l->Load(argv[0]);
}

void LoaderThunkClose(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    LogNotImplemented("URLLoader", "close");
}

const NativeMethodDesc kURLLoaderMethods[] = {
    {LoaderThunkLoad, nullptr, "load", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
    {LoaderThunkClose, nullptr, "close", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Script variables are tied straight to C++ fields by offset, with no accessor in between. Each
// kind must therefore agree with its field's type: kBindUInt with uint32_t, kBindValue with
// AS3Value, kBindString with a string entry pointer.
const NativeMemberDesc kURLLoaderMembers[] = {
    {"bytesLoaded", nullptr, PackMember(uint32_t(offsetof(URLLoader, bytesLoaded)), kBindUInt)},
    {"bytesTotal", nullptr, PackMember(uint32_t(offsetof(URLLoader, bytesTotal)), kBindUInt)},
    {"data", nullptr, PackMember(uint32_t(offsetof(URLLoader, data)), kBindValue)},
    {"dataFormat", nullptr, PackMember(uint32_t(offsetof(URLLoader, dataFormat)), kBindString)},
};
#pragma GCC diagnostic pop

// Serves only to name the parent: size and counts are 0, and the class itself is described
// elsewhere.
const NativeTypeDesc kURLLoaderParentName = {
    NativeTypeDesc::kFlagPresent, 0, 0, 0, 0, 0, 0, "EventDispatcher", "flash.events", nullptr,
    kToplevelNoInterfaces};

// The counts are computed from the tables, so a row added above is picked up without an edit here.
const NativeTypeDesc kURLLoaderType = {NativeTypeDesc::kFlagPresent,
                                       uint16_t(sizeof(URLLoader)),
                                       0,
                                       0,
                                       uint16_t(sizeof kURLLoaderMethods / sizeof kURLLoaderMethods[0]),
                                       uint16_t(sizeof kURLLoaderMembers / sizeof kURLLoaderMembers[0]),
                                       0,
                                       "URLLoader",
                                       "flash.net",
                                       &kURLLoaderParentName,
                                       kToplevelNoInterfaces};

template <const char* Text>
void LoaderFormatConstant(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    NativeArgs::SetString(vm, result, Text);
}
// These are named arrays because a string literal cannot be a template argument; each one gives
// LoaderFormatConstant its own instance.
constexpr char kBinary[] = "binary";
constexpr char kText[] = "text";
constexpr char kVariables[] = "variables";
constexpr uint32_t kFormatGetter = PackMethod(NativeMethodDesc::kGetter, 0, 0);
const NativeMethodDesc kDataFormatConstants[] = {
    {LoaderFormatConstant<kBinary>, nullptr, "BINARY", nullptr, kFormatGetter, nullptr},
    {LoaderFormatConstant<kText>, nullptr, "TEXT", nullptr, kFormatGetter, nullptr},
    {LoaderFormatConstant<kVariables>, nullptr, "VARIABLES", nullptr, kFormatGetter, nullptr},
};

// No state of its own: the size is that of a plain Instance, and the one count that is not 0 is
// that of the constant getters.
const NativeTypeDesc kDataFormatType = {
    NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
    uint16_t(sizeof(Instance)),
    uint16_t(sizeof kDataFormatConstants / sizeof kDataFormatConstants[0]),
    0,
    0,
    0,
    0,
    "URLLoaderDataFormat",
    "flash.net",
    &kObjectClassType,
    kToplevelNoInterfaces};

ClassTraits* MakeDataFormatClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass>(vm, desc);
}

} // namespace

// The tables given here must be the ones whose sizes kURLLoaderType counts; a count without its
// table, or the reverse, would describe rows that are not there or hide some.
const NativeClassDesc kURLLoaderClassDesc = {&kURLLoaderType, MakeURLLoaderClass, nullptr,
                                             nullptr,         kURLLoaderMethods,  kURLLoaderMembers};
const NativeClassDesc kURLLoaderDataFormatClassDesc = {
    &kDataFormatType, MakeDataFormatClass, kDataFormatConstants, nullptr, nullptr, nullptr};

} // namespace AS3
} // namespace Rediduduv
