// The URL loader bridge: reading the request object, building the GET or POST, the
// continuations (text, temporary file, failure) and the game-thread end of a load.
#include "bridge/http/NativeOverrideURLLoader.h"

#include <json/writer.h>

#include <cstring>

#include "app/game/GameLog.h"
#include "app/services/TemporaryStorageManager.h"
#include "app/shell/WideText.h"
#include "bridge/NativeOverrideManager.h"
#include "bridge/ValueJson.h"
#include "kernel/string/String.h"
#include "platform/sys/Folders.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {

namespace {

// The characters of a String value, either kind.
bool URLLoaderText(const RIr::Value& value, std::string& out) {
    // A null string pointer counts as empty text; false is kept for values that are not strings,
    // and out is then left untouched.
    if (value.GetType() == RIr::Value::kString) {
        const char* text = value.GetString();
        out.assign(text ? text : "");
        return true;
    }
    if (value.GetType() == RIr::Value::kStringW) {
        String text;
        RIr::ValueText::ToString(text, value.GetTypeWord(), value.GetPayload());
        out.assign(text.ToCStr(), text.GetSize());
        return true;
    }
    return false;
}

bool URLLoaderIsNothing(const RIr::Value& value) {
    return value.GetType() == RIr::Value::kNull || value.IsUndefined();
}

// Gives a default Value for anything that is not an object, so loadNative() can read members first
// and test the request afterwards.
RIr::Value URLLoaderMember(const RIr::Value& object, const char* name) {
    RIr::Value out;
    if (AbstractNativeOverride::isObjectKind(object)) {
        if (RIr::Value::ObjectInterface* objects = object.GetObjectInterface())
            objects->GetMember(object.GetPayload(), name, &out);
    }
    return out;
}

} // namespace

// Without a manager the process-wide HTTP service and storage are used; neither is owned here.
NativeOverrideURLLoader::NativeOverrideURLLoader(NativeOverrideManager* manager, RaReroriAppBase* app,
                                                 RIr::MovieImpl* movie, const RIr::Value& scriptObject)
    : AbstractNativeOverride(manager, app, movie, scriptObject, "URLLoader"),
      http_(manager ? manager->getHttpService() : &HTTPRequestStringGrabber::getInstance()),
      storage_(manager ? manager->getTemporaryStorage() : &TemporaryStorageManager::getInstance()) {
    installMethod("loadNative", &NativeOverrideURLLoader::loadNative);
    installMethod("closeNative", &NativeOverrideURLLoader::closeNative);
    // The stored value is the pending-load marker: null while idle.
    storeScriptObject(RIr::Value::Null());
}

NativeOverrideURLLoader::~NativeOverrideURLLoader() {
    // After the cancel no continuation of the last request runs; earlier ones were cancelled
    // when they were replaced.
    cancelRequest();
    removePosted();
    storeScriptObject(RIr::Value::Null());
}

// Waits for a continuation that is running at this moment, so afterwards the request can no longer
// call into this object.
void NativeOverrideURLLoader::cancelRequest() {
    if (canceller_) {
        canceller_();
        canceller_ = nullptr;
    }
}

// Reads the request, marks the load as pending, checks it and sends it. Results come back through
// postResult() and finish(), which match them to the load by its serial.
void NativeOverrideURLLoader::loadNative(const RIr::HostCallParams& params) {
    if (isObjectKind(storedObject())) {
        // One load at a time: the pending one goes on.
        invokeCallback("onError", nullptr, 0);
        return;
    }
    // A call without arguments goes on with a default Value and is refused below as not being an
    // object.
    const RIr::Value request = params.argCount > 0 && params.args ? params.args[0] : RIr::Value();
    const RIr::Value urlValue = URLLoaderMember(request, "url");
    const RIr::Value methodValue = URLLoaderMember(request, "method");
    const RIr::Value headersValue = URLLoaderMember(request, "requestHeaders");
    const RIr::Value data = URLLoaderMember(request, "data");
    (void)URLLoaderMember(request, "fatal"); // read, without effect

    const RIr::Value loader =
        params.thisValue && isObjectKind(*params.thisValue) ? *params.thisValue : RIr::Value();
    // Marker and serial are set before anything is sent: a stopped HTTP service reports its
    // failure from inside get() or post(), and finish() must find the load it belongs to.
    storeScriptObject(loader);
    // finish() leaves canceller_ set, so after a completed load the old canceller is still here to
    // be dropped.
    cancelRequest();
    // Skips 0, which serial_ uses for idle: after 4294967295 the counter wraps to 0 and is raised
    // once more to 1.
    const uint32_t serial = ++nextSerial_ == 0 ? ++nextSerial_ : nextSerial_;
    serial_ = serial;

    std::string format;
    URLLoaderText(URLLoaderMember(loader, "dataFormat"), format);
    std::string url;
    std::string method;
    // Holds the first rule the request breaks, or null. The comparisons are exact, so "get" is
    // refused.
    const char* refused = nullptr;
    if (!isObjectKind(request))
        refused = "the request is not an object";
    else if (!URLLoaderText(urlValue, url))
        refused = "\"url\" is not a string";
    else if (!URLLoaderText(methodValue, method) || (method != "GET" && method != "POST"))
        refused = "\"method\" is neither \"GET\" nor \"POST\"";
    else if (format != "text" && format != "temp")
        refused = "\"dataFormat\" is neither \"text\" nor \"temp\"";
    else if (method == "POST" && !isObjectKind(headersValue))
        refused = "\"requestHeaders\" is not an array";
    else if (method == "GET" && !URLLoaderIsNothing(data) && !isObjectKind(data))
        refused = "\"data\" of a GET is not an object";
    if (refused) {
        // Without a request no result would ever come: the load ends with an error instead.
        GameLog::warning("[Bridge] URLLoader.loadNative: %s; the load fails.\n", refused);
        postResult(serial, false, std::string());
        return;
    }

    const bool temp = format == "temp";
    // Runs on the request's thread, so it works only with bytes and captured values and leaves
    // script values to finish().
    HTTPRequestStringGrabber::Success success = [this, serial, temp](long code, const char* bytes,
                                                                     int32_t size) {
        if (!temp) {
            // Text ends at the first NUL, as CreateString() in finish() takes a C string: the five
            // bytes "ab", NUL, "cd" give "ab". The status is not looked at, so the text of a 404
            // answer still ends in "onComplete".
            postResult(serial, true, std::string(bytes, strnlen(bytes, size_t(size))));
            return;
        }
        // An error page must not be stored as the wanted file: 404 ends in "onError" and writes
        // nothing, while 200 goes to storage.
        if (code >= 400) {
            postResult(serial, false, std::string());
            return;
        }
        // Script receives the path of the file instead of its contents; a failed write ends in
        // "onError".
        storage_->store(bytes, size, [this, serial](const std::u16string& path, bool written) {
            postResult(serial, written,
                       written ? Platform::Folders::NativePath(WideText::ToUtf8(path).c_str())
                               : std::string());
        });
    };
    HTTPRequestStringGrabber::Failure failure = [this, serial] { postResult(serial, false, std::string()); };

    if (method == "GET") {
        if (isObjectKind(data))
            url += buildQueryString(data);
        // The request headers are not used for a GET, which is why only a POST is refused for
        // lacking them.
        canceller_ = http_->get(std::move(url), std::move(success), std::move(failure));
        return;
    }

    HTTPRequestStringGrabber::Headers headers;
    RIr::Value::ObjectInterface* objects = headersValue.GetObjectInterface();
    // The length is asked again after each element: reading one may change it.
    for (uint32_t i = 0; objects && i < objects->GetArraySize(headersValue.GetPayload()); ++i) {
        RIr::Value element;
        if (!objects->GetElement(headersValue.GetPayload(), i, &element))
            continue;
        std::string name;
        std::string value;
        // Elements without text in both "name" and "value" are left out. If a name comes twice,
        // the later value replaces the earlier one.
        if (URLLoaderText(URLLoaderMember(element, "name"), name) &&
            URLLoaderText(URLLoaderMember(element, "value"), value))
            headers[name] = value;
    }
    std::string body;
    bool hasBody = false;
    RIr::Value::ObjectInterface* dataObjects = isObjectKind(data) ? data.GetObjectInterface() : nullptr;
    // A byte array goes out unchanged and gets no content type here; any other object is sent as
    // JSON. Data that is not an object, such as a string, leaves the POST without a body.
    if (dataObjects && dataObjects->IsByteArray(data.GetPayload())) {
        const uint8_t* bytes = dataObjects->GetByteArrayData(data.GetPayload());
        uint32_t size = dataObjects->GetByteArraySize(data.GetPayload());
        if (bytes || size == 0)
            body.assign(reinterpret_cast<const char*>(bytes), bytes ? size : 0);
        hasBody = true;
    } else if (dataObjects) {
        Json::StreamWriterBuilder builder;
        // Without indentation the writer puts everything on one line: an object with "a" set to
        // "b" becomes {"a":"b"} and, with the newline, 10 bytes.
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        body = Json::writeString(builder, convertValueToJson(data)) + "\n";
        hasBody = true;
        // Only a default: a "Content-Type" entry from script is kept.
        if (headers.find("Content-Type") == headers.end())
            headers["Content-Type"] = "application/json";
    }
    // data() is not null even for an empty string, so an empty byte array is sent as an empty body
    // and null is left to mean no body. The service copies the bytes before it returns, so the
    // local string is enough.
    canceller_ = http_->post(std::move(url), hasBody ? body.data() : nullptr, int32_t(body.size()),
                             std::move(headers), std::move(success), std::move(failure));
}

void NativeOverrideURLLoader::closeNative(const RIr::HostCallParams&) {
    // The transfer runs to its end; its result finds no load to complete.
    cancelRequest();
    // No load has the serial 0, so a result already queued for the game thread is dropped by
    // finish().
    serial_ = 0;
    storeScriptObject(RIr::Value::Null());
}

// Called from request threads as well as from loadNative(). The text is moved into the task, so
// nothing points back to the transfer's buffer.
void NativeOverrideURLLoader::postResult(uint32_t serial, bool complete, std::string text) {
    postToGameThread([this, serial, complete, text = std::move(text)] { finish(serial, complete, text); });
}

void NativeOverrideURLLoader::finish(uint32_t serial, bool complete, const std::string& text) {
    // Drops late results: if load 5 was closed and load 6 started, a queued result of 5 does not
    // match and cannot complete 6.
    if (serial != serial_ || !isObjectKind(storedObject()))
        return;
    // Idle before the callback, so the callback may start the next load.
    RIr::Value loader = storedObject();
    storeScriptObject(RIr::Value::Null());
    serial_ = 0;
    RIr::Value::ObjectInterface* objects = loader.GetObjectInterface();
    if (!objects)
        return;
    if (complete) {
        RIr::Value argument;
        movie_->CreateString(&argument, text.c_str());
        objects->Invoke(loader.GetPayload(), nullptr, "onComplete", &argument, 1);
    } else {
        // Script gets no reason with the error; a refused request is explained only in the log.
        objects->Invoke(loader.GetPayload(), nullptr, "onError", nullptr, 0);
    }
}

} // namespace Rediduduv
