// URLRequest, URLRequestHeader and URLRequestMethod: the fields, the accessors (seven of them
// not built: they warn), the header list check and the load record the movie root reads.
#include "as3/classes/net/URLRequest.h"

#include <cstddef>

#include "as3/classes/events/EventThunks.h"
#include "as3/classes/net/URLVariables.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

// Holds what script says about a load and flattens it into the record that a loader passes on.
// Script reaches URLRequest through the thunks in the method table, each of which checks the
// receiver before calling a getter or setter; URLRequestHeader has bare fields bound by offset
// instead. FillLoadRequest is where it all comes together: it codes the method, picks the body
// form from the type of data_ and joins each header into a line. Until then values are kept as
// given, so an unknown method is not refused when it is set.
URLRequest::URLRequest(InstanceTraits* traits)
    : Instance(traits), url_(traits->GetVM().GetStringManager().GetEmptyString()),
      method_(traits->GetVM().GetStringManager().CreateFromCString("GET")),
      contentType_(traits->GetVM().GetStringManager().GetEmptyString()) {
    AS3Value array;
    // If no array can be made, headers_ stays null, which the getter and FillLoadRequest both
    // treat as no headers.
    if (NewArray(traits->GetVM(), array))
        headers_ = static_cast<AS3Object*>(array.AsObject());
}

URLRequest::~URLRequest() = default;

// data_ and headers_ are the fields that can refer to collected objects, so both are reported
// after the base class's own. A new field of that sort has to be added here, or the collector
// would not learn of the reference.
void URLRequest::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    data_.VisitReferents(collector, visitor);
    headers_.Visit(collector, visitor);
}

// All or nothing: one element that is not a URLRequestHeader, or a value that is not an array,
// leaves the stored list as it was, without an error. Null clears the list, and an empty array
// passes since there is nothing to check.
void URLRequest::SetRequestHeaders(const AS3Value& value) {
    if (value.IsNullOrUndefined()) {
        headers_.Reset();
        return;
    }
    ArrayInstance* array = ArrayInstance::FromValue(value);
    if (!array)
        return;
    const ArrayElementStore& store = array->GetStore();
    for (uint64_t i = 0; i < store.GetLength(); ++i)
        if (!URLRequestHeader::FromValue(store.At(i)))
            return;
    // The script's own array is kept, not a copy, so elements can still change after this check.
    headers_ = array;
}

// The code is the place in kNames plus 1: "post" becomes "POST", matches at i = 1 and gives 2,
// while "HEAD" matches nothing and gives 0. The size test turns away a name that merely starts
// with a known one followed by a NUL. The order of kNames fixes the codes, so a new name belongs
// at the end, with the loop bound raised.
int32_t URLMethodCode(const RIr::ASString& method) {
    const RIr::ASString upper = method.ToUpperCase();
    static const char* const kNames[] = {"GET", "POST", "PUT", "DELETE"};
    for (int32_t i = 0; i < 4; ++i)
        if (strcmp(upper.ToCStr(), kNames[i]) == 0 && upper.GetSize() == strlen(kNames[i]))
            return i + 1;
    return 0;
}

// Expects a fresh record, as URLLoader::Load supplies: header lines are appended to out.headers,
// and text or bytes are written only for the matching data kind, so old contents would remain.
void URLRequest::FillLoadRequest(ScriptURLRequest& out) {
    VM& vm = GetVM();
    // Whole, NUL included: the load refuses such a URL instead of reading a shorter one.
    out.url = String(url_.ToCStr(), url_.GetSize());
    out.method = URLMethodCode(method_);
    out.contentType = String(contentType_.ToCStr());
    out.dataKind = ScriptURLRequest::kDataNone;
    // The specific classes are tried before the general conversion. A URLVariables or ByteArray is
    // also a non-null value, so with the text branch first it would be sent as its string form and
    // the other branches would not be reached.
    if (URLVariables* variables = URLVariables::FromValue(data_)) {
        out.dataKind = ScriptURLRequest::kDataVariables;
        out.text = String(variables->Encode().ToCStr());
    } else if (ByteArray* bytes = ByteArray::FromValue(data_)) {
        out.dataKind = ScriptURLRequest::kDataBytes;
        out.bytes.Resize(bytes->GetLength());
        // An empty ByteArray still counts as kDataBytes; only the copy is skipped, so no pointer
        // to an empty buffer is used.
        if (bytes->GetLength())
            memcpy(out.bytes.GetData(), bytes->GetData(), bytes->GetLength());
    } else if (!data_.IsNullOrUndefined()) {
        RIr::ASString text = vm.GetStringManager().GetEmptyString();
        // A failed conversion leaves kDataNone in place and clears the exception, so the request
        // goes on without a body.
        if (data_.ToString(text)) {
            out.dataKind = ScriptURLRequest::kDataText;
            out.text = String(text.ToCStr());
        } else {
            vm.ClearException();
        }
    }
    if (auto* array = dynamic_cast<ArrayInstance*>(headers_.Get())) {
        const ArrayElementStore& store = array->GetStore();
        for (uint64_t i = 0; i < store.GetLength(); ++i) {
            const URLRequestHeader* h = URLRequestHeader::FromValue(store.At(i));
            // The elements are tested again because script can alter the array after
            // SetRequestHeaders accepted it; a wrong one is skipped and the rest still go out.
            if (!h)
                continue;
            // A header named "Accept" with value "text/plain" becomes the line "Accept:
            // text/plain". A null name or value is read as "", so the separator is there in every
            // line.
            String line(h->name ? h->name->chars : "");
            line += ": ";
            line += h->value ? h->value->chars : "";
            out.headers.PushBack(line);
        }
    }
}

// The address is set only if an argument was given and could be converted; otherwise url_ keeps
// the empty string from the C++ constructor.
void URLRequest::Construct(VM& vm, uint32_t argc, AS3Value* argv) {
    RIr::ASString url = vm.GetStringManager().GetEmptyString();
    if (argc > 0 && argv[0].ToString(url))
        SetUrl(url);
}

// Also tells the receiver check whether it has a URLRequest at all: other objects fail the cast
// and give null, as do plain values.
URLRequest* URLRequest::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<URLRequest*>(static_cast<AS3Object*>(value.AsObject()));
}

// name and value are raw pointers, so each takes its own count on the shared empty entry. Two
// AddRef calls are needed because the destructor releases both fields separately.
URLRequestHeader::URLRequestHeader(InstanceTraits* traits) : Instance(traits) {
    RIr::ASString empty = traits->GetVM().GetStringManager().GetEmptyString();
    name = empty.GetEntry();
    name->AddRef();
    value = empty.GetEntry();
    value->AddRef();
}

URLRequestHeader::~URLRequestHeader() {
    RIr::ASString::ReleaseEntry(name);
    RIr::ASString::ReleaseEntry(value);
    name = value = nullptr;
}

// A null result is what SetRequestHeaders and FillLoadRequest use to recognise an element that is
// not a header.
URLRequestHeader* URLRequestHeader::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    return dynamic_cast<URLRequestHeader*>(static_cast<AS3Object*>(value.AsObject()));
}

void URLRequestHeader::Construct(VM& vm, uint32_t argc, AS3Value* argv) {
    // The converted text replaces the entry held in word (counted).
    auto store = [](RIr::ASStringEntry*& word, const RIr::ASString& text) {
        RIr::ASStringEntry* entry = text.GetEntry();
        // The new entry is counted before the old one is released. If both are the same entry,
        // releasing first could free it while it is still about to be stored.
        entry->AddRef();
        RIr::ASString::ReleaseEntry(word);
        word = entry;
    };
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // A missing argument leaves its field at the empty string; with one argument only name is
    // replaced.
    if (argc > 0 && argv[0].ToString(text))
        store(name, text);
    if (argc > 1 && argv[1].ToString(text))
        store(value, text);
}

namespace {

// A wrong receiver gets TypeError 1034 here, and the null return tells the thunk to leave without
// touching the result.
URLRequest* RequestReceiver(VM& vm, const AS3Value& self) {
    URLRequest* r = URLRequest::FromValue(self);
    if (!r)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return r;
}

// Converts the setter's argument; false with the exception pending.
bool UrlTextArg(VM& vm, const AS3Value& arg, RIr::ASString& out) {
    // Null takes a route of its own that cannot fail, while other values, undefined included, go
    // through ToString, which may run into an exception.
    if (arg.IsNull()) {
        AS3Value::ToStringOrNull(out, vm.GetStringManager(), arg);
        return true;
    }
    return arg.ToString(out);
}

template <const RIr::ASString& (URLRequest::*Get)() const>
void UrlGetText(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (URLRequest* r = RequestReceiver(vm, self))
        result.SetString((r->*Get)());
}
// Separate from UrlGetText because GetMethod returns its string by value, and the template accepts
// only getters that return a const reference.
void UrlGetMethodThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (URLRequest* r = RequestReceiver(vm, self))
        result.SetString(r->GetMethod());
}
// The setter runs only after both the receiver check and the conversion succeed, so a failed
// assignment leaves the old text in the request.
template <void (URLRequest::*Set)(const RIr::ASString&)>
void UrlSetText(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    URLRequest* r = RequestReceiver(vm, self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (r && UrlTextArg(vm, argv[0], text))
        (r->*Set)(text);
}
void UrlGetDataThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (URLRequest* r = RequestReceiver(vm, self))
        result = r->GetData();
}
void UrlSetDataThunk(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (URLRequest* r = RequestReceiver(vm, self))
        r->SetData(argv[0]);
}
// With no list stored, script reads null, the same value that clears the list through the setter.
void UrlGetHeadersThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (URLRequest* r = RequestReceiver(vm, self)) {
        if (AS3Object* a = r->GetRequestHeaders())
            result.SetObject(a);
        else
            result.SetNull();
    }
}
void UrlSetHeadersThunk(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (URLRequest* r = RequestReceiver(vm, self))
        r->SetRequestHeaders(argv[0]);
}

// The accessors that are not built: a warning, false or "" for a getter.
template <const char* Name, bool Boolean>
void UrlNotBuiltGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    LogNotImplemented("URLRequest", Name);
    if (Boolean)
        result.SetBool(false);
    else
        result.SetString(vm.GetStringManager().GetEmptyString());
}
template <const char* Name> void UrlNotBuiltSet(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    LogNotImplemented("URLRequest", Name);
}

// Makes the two names that the warnings print: for digest, kdigestGet holds "digestGet" and
// kdigestSet holds "digestSet". They have to be named arrays to serve as template arguments.
#define RD_NOT_BUILT(prop)                                                                                   \
    constexpr char k##prop##Get[] = #prop "Get";                                                             \
    constexpr char k##prop##Set[] = #prop "Set";
RD_NOT_BUILT(authenticate)
RD_NOT_BUILT(cacheResponse)
RD_NOT_BUILT(followRedirects)
RD_NOT_BUILT(manageCookies)
RD_NOT_BUILT(useCache)
RD_NOT_BUILT(digest)
RD_NOT_BUILT(userAgent)
#undef RD_NOT_BUILT

constexpr uint32_t kRequestGetter = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kRequestSetter = PackMethod(NativeMethodDesc::kSetter, 1, 1);

// Fills one table row and leaves the unused slots null. It stays defined past this table because
// the method constants further down use it too.
#define RD_M(thunk, name, packed)                                                                            \
    { thunk, nullptr, name, nullptr, packed, nullptr }
// Gives a getter row and a setter row under one script name. The extra parentheses around
// UrlNotBuiltGet are needed: without them the preprocessor would split the macro argument at the
// comma between the template arguments.
#define RD_NB(prop, boolean)                                                                                 \
    RD_M((UrlNotBuiltGet<k##prop##Get, boolean>), #prop, kRequestGetter),                                    \
        RD_M(UrlNotBuiltSet<k##prop##Set>, #prop, kRequestSetter)
// A property takes two rows with the same name, told apart by the packed getter or setter kind.
// The second argument of RD_NB picks the getter's answer: true gives false, false gives an empty
// string.
const NativeMethodDesc kURLRequestMethods[] = {
    RD_M(UrlGetText<&URLRequest::GetUrl>, "url", kRequestGetter),
    RD_M(UrlSetText<&URLRequest::SetUrl>, "url", kRequestSetter),
    RD_M(UrlGetDataThunk, "data", kRequestGetter),
    RD_M(UrlSetDataThunk, "data", kRequestSetter),
    RD_M(UrlGetMethodThunk, "method", kRequestGetter),
    RD_M(UrlSetText<&URLRequest::SetMethod>, "method", kRequestSetter),
    RD_M(UrlGetText<&URLRequest::GetContentType>, "contentType", kRequestGetter),
    RD_M(UrlSetText<&URLRequest::SetContentType>, "contentType", kRequestSetter),
    RD_M(UrlGetHeadersThunk, "requestHeaders", kRequestGetter),
    RD_M(UrlSetHeadersThunk, "requestHeaders", kRequestSetter),
    RD_NB(authenticate, true),
    RD_NB(cacheResponse, true),
    RD_NB(followRedirects, true),
    RD_NB(manageCookies, true),
    RD_NB(useCache, true),
    RD_NB(digest, false),
    RD_NB(userAgent, false),
};
#undef RD_NB

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Script reads and writes these two pointers directly, without a thunk, which is why
// FillLoadRequest tests them for null before use.
const NativeMemberDesc kURLRequestHeaderMembers[] = {
    {"name", nullptr, PackMember(uint32_t(offsetof(URLRequestHeader, name)), kBindString)},
    {"value", nullptr, PackMember(uint32_t(offsetof(URLRequestHeader, value)), kBindString)},
};
#pragma GCC diagnostic pop

template <const char* Text>
void UrlMethodConstant(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    NativeArgs::SetString(vm, result, Text);
}
constexpr char kDelete[] = "DELETE";
constexpr char kGet[] = "GET";
constexpr char kHead[] = "HEAD";
constexpr char kOptions[] = "OPTIONS";
constexpr char kPost[] = "POST";
constexpr char kPut[] = "PUT";
// Getter rows without setters, so the names can be read but have no thunk for assignment.
const NativeMethodDesc kURLRequestMethodConstants[] = {
    RD_M(UrlMethodConstant<kDelete>, "DELETE", kRequestGetter),
    RD_M(UrlMethodConstant<kGet>, "GET", kRequestGetter),
    RD_M(UrlMethodConstant<kHead>, "HEAD", kRequestGetter),
    RD_M(UrlMethodConstant<kOptions>, "OPTIONS", kRequestGetter),
    RD_M(UrlMethodConstant<kPost>, "POST", kRequestGetter),
    RD_M(UrlMethodConstant<kPut>, "PUT", kRequestGetter),
};
#undef RD_M

// The class has methods but no bound members: its fields are private and reached through
// accessors, hence the 0 where URLRequestHeader has a count.
const NativeTypeDesc kURLRequestType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                        uint16_t(sizeof(URLRequest)),
                                        0,
                                        0,
                                        uint16_t(sizeof kURLRequestMethods / sizeof kURLRequestMethods[0]),
                                        0,
                                        0,
                                        "URLRequest",
                                        "flash.net",
                                        &kObjectClassType,
                                        kToplevelNoInterfaces};
// The opposite layout to URLRequest: a member count and no methods, as the two fields are bound
// directly.
const NativeTypeDesc kURLRequestHeaderType = {
    NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
    uint16_t(sizeof(URLRequestHeader)),
    0,
    0,
    0,
    uint16_t(sizeof kURLRequestHeaderMembers / sizeof kURLRequestHeaderMembers[0]),
    0,
    "URLRequestHeader",
    "flash.net",
    &kObjectClassType,
    kToplevelNoInterfaces};
const NativeTypeDesc kURLRequestMethodType = {
    NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
    uint16_t(sizeof(Instance)),
    uint16_t(sizeof kURLRequestMethodConstants / sizeof kURLRequestMethodConstants[0]),
    0,
    0,
    0,
    0,
    "URLRequestMethod",
    "flash.net",
    &kObjectClassType,
    kToplevelNoInterfaces};

// kVMArgs goes with the Construct(VM&, uint32_t, AS3Value*) that both URLRequest and
// URLRequestHeader declare; a class used with this alias needs the same method.
template <class T> using UrlTraits = NativeInstanceTraits<T, NativeConstructor::kVMArgs>;

ClassTraits* MakeURLRequestClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, UrlTraits<URLRequest>>(vm, desc);
}
ClassTraits* MakeURLRequestHeaderClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, UrlTraits<URLRequestHeader>>(vm, desc);
}
// No instance traits are named, since this class offers constants and has no native object of its
// own.
ClassTraits* MakeURLRequestMethodClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass>(vm, desc);
}

} // namespace

// The method table sits in the slot for instance methods, while URLRequestMethod's constants below
// take the third slot, matching where each type descriptor puts its count.
const NativeClassDesc kURLRequestClassDesc = {&kURLRequestType, MakeURLRequestClass, nullptr,
                                              nullptr,          kURLRequestMethods,  nullptr};
const NativeClassDesc kURLRequestHeaderClassDesc = {
    &kURLRequestHeaderType, MakeURLRequestHeaderClass, nullptr, nullptr, nullptr, kURLRequestHeaderMembers};
const NativeClassDesc kURLRequestMethodClassDesc = {
    &kURLRequestMethodType, MakeURLRequestMethodClass, kURLRequestMethodConstants, nullptr, nullptr, nullptr};

} // namespace AS3
} // namespace Rediduduv
