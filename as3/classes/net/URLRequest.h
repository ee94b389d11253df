// flash.net.URLRequest (address, method, data, content type and header list of a load), with its
// companions URLRequestHeader and URLRequestMethod. Game thread only.
#pragma once

#include "as3/classes/net/ScriptLoadRequest.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

class URLRequest final : public Instance {
public:
    explicit URLRequest(InstanceTraits* traits);
    ~URLRequest() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    const RIr::ASString& GetUrl() const { return url_; }
    RIr::ASString GetMethod() const { return method_; }
    const AS3Value& GetData() const { return data_; }
    const RIr::ASString& GetContentType() const { return contentType_; }
    // Null when none is stored.
    AS3Object* GetRequestHeaders() const { return headers_.Get(); }

    void SetUrl(const RIr::ASString& url) { url_ = url; }
    void SetMethod(const RIr::ASString& method) { method_ = method; }
    void SetData(const AS3Value& data) { data_ = data; }
    void SetContentType(const RIr::ASString& type) { contentType_ = type; }
    // Takes the array only when every element is a URLRequestHeader (or it is null).
    void SetRequestHeaders(const AS3Value& value);

    // The load record: url, method code (GET 1, POST 2, PUT 3, DELETE 4, else 0 after
    // upper-casing), the body by the data's kind and the header lines.
    void FillLoadRequest(ScriptURLRequest& out);

    // The script constructor: the address from the first argument.
    void Construct(VM& vm, uint32_t argc, AS3Value* argv);

    static URLRequest* FromValue(const AS3Value& value);

private:
    RIr::ASString url_;
    AS3Value data_;
    RIr::ASString method_;
    RIr::ASString contentType_;
    GCPtr<AS3Object> headers_;
};

class URLRequestHeader final : public Instance {
public:
    explicit URLRequestHeader(InstanceTraits* traits);
    ~URLRequestHeader() override;

    // The script constructor: name and value from the first two arguments.
    void Construct(VM& vm, uint32_t argc, AS3Value* argv);

    static URLRequestHeader* FromValue(const AS3Value& value);

    // Declared variables.
    RIr::ASStringEntry* name = nullptr;
    RIr::ASStringEntry* value = nullptr;
};

// The method code of a method name after upper-casing.
int32_t URLMethodCode(const RIr::ASString& method);

extern const NativeClassDesc kURLRequestClassDesc;
extern const NativeClassDesc kURLRequestHeaderClassDesc;
extern const NativeClassDesc kURLRequestMethodClassDesc;

} // namespace AS3
} // namespace Rediduduv
