// The URL loader bridge on script objects of a running movie, against the loopback server: GET
// and POST forms, headers and bodies, the data formats, one load at a time, closing, stale
// results, refused requests, a temporary file that cannot be written, and destruction.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/services/GameThreadProcessManager.h"
#include "app/services/TemporaryStorageManager.h"
#include "app/shell/WideText.h"
#include "bridge/NativeOverrideManager.h"
#include "bridge/http/HTTPRequestStringGrabber.h"
#include "support/script/BridgeMovieFixture.h"
#include "support/net/LoopbackHttpServer.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using RIr::Value;
namespace fs = std::filesystem;

namespace {

// Runs script loader objects against a local HTTP server and checks what comes back to their
// callbacks. NewLoader attaches recorders to an object and then overrides it, after which
// loadNative starts a transfer through the fixture's grabber. The result of a transfer reaches the
// recorders when the game queue is drained, so the tests call Settle before they check it. The
// gate holds the /slow handler, which lets a test close or destroy a loader while its request is
// in flight. TearDown releases the gate and waits for the transfers before it drops the manager,
// the movie and the server.
class URLLoaderBridge : public BridgeMovieFixture {
public:
    void SetUp() override {
        BridgeMovieFixture::SetUp();
        // Work queued before this point runs now, so that it cannot turn up in the middle of a
        // later Settle.
        GameQueue().runAll();
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Tests in one process share the name, hence the removal that follows.
        tempRoot = testing::TempDir() + "urlloader_" + std::to_string(getpid());
        fs::remove_all(tempRoot);
        storage.initAt(WideText::FromUtf8(tempRoot + "/Temp"));
        // Unless the target is /missing or /nul, the reply echoes it, query included, so a test
        // can tell from the text which request was answered: /get?a=1 gives "ok:/get?a=1".
        server = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request& r) {
            LoopbackHttpServer::Response response;
            // The handler waits here until the gate opens, then goes on to the ordinary echo,
            // "ok:/slow".
            if (r.target == "/slow")
                gate.Pass();
            if (r.target == "/missing") {
                response.status = 404;
                response.body = "<p>missing</p>";
            } else if (r.target == "/nul") {
                // The length is given because a string built from the bare literal would end at
                // the NUL and hold only "ab".
                response.body = std::string("ab\0cd", 5);
            } else {
                response.body = "ok:" + r.target;
            }
            return response;
        });
        ASSERT_TRUE(server->Start());
        manager->setHttpService(&grabber);
        manager->setTemporaryStorage(&storage);
    }
    // The gate comes first: a handler still held at /slow would keep its transfer from ending, and
    // waitIdle would wait for it. The server goes after the transfers and the last queue run, when
    // no request needs it.
    void TearDown() override {
        gate.Open();
        grabber.waitIdle();
        // The manager was given plain pointers to grabber and storage. Both are declared after it
        // and so are destroyed before it, which is why it is dropped here by hand, while they and
        // the movie still exist.
        manager.reset();
        BridgeMovieFixture::TearDown();
        GameQueue().runAll();
        server.reset();
        fs::remove_all(tempRoot);
    }

    // One script object with the recorders for its two outcomes. The pointers refer to recorders
    // obtained from the fixture and are not deleted through this struct.
    struct Loader {
        Value object;
        RecordingCallback* complete;
        RecordingCallback* error;
    };
    void SetMemberOf(const Value& object, const char* name, const Value& value) {
        values_->SetMember(object.GetPayload(), name, value);
    }
    // The format and both listeners are in place before the override is created. Each call makes
    // fresh recorders, so the counts of one loader never mix with those of another.
    Loader NewLoader(const char* format) {
        Loader l{NewObject(), &NewRecorder(), &NewRecorder()};
        values_->SetMember(l.object.GetPayload(), "dataFormat", Str(format));
        Listen(l.object, "onComplete", *l.complete);
        Listen(l.object, "onError", *l.error);
        manager->createOverride(Str("URLLoader"), movie_.Get(), l.object);
        return l;
    }
    // An undefined data or headers argument leaves the member off the object altogether, whereas
    // Value::Null() is stored as a null member. The cases rely on this difference: a POST whose
    // requestHeaders member is absent is refused.
    Value Request(const std::string& url, const char* method, const Value& data = Value(),
                  const Value& headers = Value()) {
        Value r = NewObject();
        values_->SetMember(r.GetPayload(), "url", Str(url.c_str()));
        values_->SetMember(r.GetPayload(), "method", Str(method));
        if (!data.IsUndefined())
            values_->SetMember(r.GetPayload(), "data", data);
        if (!headers.IsUndefined())
            values_->SetMember(r.GetPayload(), "requestHeaders", headers);
        values_->SetMember(r.GetPayload(), "fatal", Value::Boolean(true));
        return r;
    }
    // Builds the script form of a header list, an array of objects with name and value, in the
    // order given. An empty list still gives an array, which is not the same as having no
    // requestHeaders.
    Value Headers(std::vector<std::pair<const char*, const char*>> pairs) {
        Value array;
        movie_->CreateArray(&array);
        uint32_t i = 0;
        for (const auto& [name, value] : pairs) {
            Value h = NewObject();
            values_->SetMember(h.GetPayload(), "name", Str(name));
            values_->SetMember(h.GetPayload(), "value", Str(value));
            values_->SetElement(array.GetPayload(), i++, h);
        }
        return array;
    }
    // The size is passed along with the data, so zero bytes inside the string are written too.
    Value Bytes(const std::string& bytes) {
        Value b;
        movie_->CreateObject(&b, "flash.utils.ByteArray");
        values_->WriteToByteArray(b.GetPayload(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                  uint32_t(bytes.size()));
        return b;
    }
    // Every transfer ends and its result reaches the game thread.
    void Settle() {
        // The wait has to precede the drain. The other way round, a transfer that ended after the
        // drain would leave its result in the queue and the recorders empty.
        grabber.waitIdle();
        GameQueue().runAll();
    }
    // Recorded arguments are text with a mark for their kind in front; a script string "ok:/get"
    // is recorded as "s:ok:/get". A call without arguments gives an empty string.
    std::string Text(const RecordedCall& call) { return call.args.empty() ? "" : call.args[0]; }
    std::string FileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<NativeOverrideManager> manager = std::make_unique<NativeOverrideManager>(nullptr);
    HTTPRequestStringGrabber grabber;
    TemporaryStorageManager storage;
    std::unique_ptr<LoopbackHttpServer> server;
    HandlerGate gate;
    std::string tempRoot;
};

} // namespace

TEST_F(URLLoaderBridge, RequestFormsAndDataFormats) {
    Value query = NewObject();
    values_->SetMember(query.GetPayload(), "a", Str("1"));
    Value json = NewObject();
    values_->SetMember(json.GetPayload(), "a", Value::Int(1));
    struct Case {
        const char* what;
        const char* format;
        const char* method;
        std::string path;
        Value data;
        Value headers;
        const char* callback; // "onComplete" or "onError"
        std::string text;     // onComplete's argument ("" for a temporary file: checked apart)
        std::string target;   // what the server saw
        std::string body;
        // Two entries mean that two headers arrived. A script header spelled "Content-Type" takes
        // the place of the default application/json, while one spelled "content-type" is sent
        // beside it.
        std::vector<std::string> contentTypes; // every Content-Type header, any spelling
    } cases[] = {
        {"GET without data",
         "text",
         "GET",
         "/get",
         Value::Null(),
         Value(),
         "onComplete",
         "ok:/get",
         "/get",
         "",
         {}},
        {"GET with data",
         "text",
         "GET",
         "/get",
         query,
         Value(),
         "onComplete",
         "ok:/get?a=1",
         "/get?a=1",
         "",
         {}},
        {"GET with a query already",
         "text",
         "GET",
         "/get?x=0",
         query,
         Value(),
         "onComplete",
         "ok:/get?x=0?a=1",
         "/get?x=0?a=1",
         "",
         {}},
        {"POST JSON",
         "text",
         "POST",
         "/post",
         json,
         Headers({}),
         "onComplete",
         "ok:/post",
         "/post",
         "{\"a\":1}\n",
         {"application/json"}},
        {"POST JSON with its own type",
         "text",
         "POST",
         "/post",
         json,
         Headers({{"Content-Type", "text/plain"}}),
         "onComplete",
         "ok:/post",
         "/post",
         "{\"a\":1}\n",
         {"text/plain"}},
        {"POST JSON with a type in other case",
         "text",
         "POST",
         "/post",
         json,
         Headers({{"content-type", "text/plain"}}),
         "onComplete",
         "ok:/post",
         "/post",
         "{\"a\":1}\n",
         {"application/json", "text/plain"}},
        {"POST ByteArray",
         "text",
         "POST",
         "/post",
         Bytes(std::string("AB\0C", 4)),
         Headers({{"X-Tag", "7"}}),
         "onComplete",
         "ok:/post",
         "/post",
         std::string("AB\0C", 4),
         {}},
        {"POST String",
         "text",
         "POST",
         "/post",
         Str("not a body"),
         Headers({}),
         "onComplete",
         "ok:/post",
         "/post",
         "",
         {}},
        {"text 404",
         "text",
         "GET",
         "/missing",
         Value::Null(),
         Value(),
         "onComplete",
         "<p>missing</p>",
         "/missing",
         "",
         {}},
        {"temp 404", "temp", "GET", "/missing", Value::Null(), Value(), "onError", "", "/missing", "", {}},
        {"text cut at NUL",
         "text",
         "GET",
         "/nul",
         Value::Null(),
         Value(),
         "onComplete",
         "ab",
         "/nul",
         "",
         {}},
        {"temp 200", "temp", "GET", "/nul", Value::Null(), Value(), "onComplete", "", "/nul", "", {}},
    };
    for (const Case& c : cases) {
        // The server keeps its requests over all cases, so the count is compared with the one
        // before the load. Exactly one more also proves that the last entry belongs to this case.
        size_t before = server->GetRequestCount();
        Loader l = NewLoader(c.format);
        CallMember(l.object, "loadNative", {Request(server->Url(c.path), c.method, c.data, c.headers)});
        EXPECT_TRUE(l.complete->calls.empty() && l.error->calls.empty()) << c.what; // never inside the call
        Settle();
        const bool completed = std::string(c.callback) == "onComplete";
        // Exactly one of the two callbacks fires, once. A 404 shows why the format matters: as
        // "text" it completes with the body of the error page, as "temp" it ends in onError.
        ASSERT_EQ(l.complete->calls.size(), completed ? 1u : 0u) << c.what;
        ASSERT_EQ(l.error->calls.size(), completed ? 0u : 1u) << c.what;
        if (completed && std::string(c.format) == "text") {
            EXPECT_EQ(Text(l.complete->calls[0]), "s:" + c.text) << c.what;
        }
        if (completed && std::string(c.format) == "temp") {
            // Cuts off the two characters "s:" to leave the bare path of the temporary file.
            std::string path = Text(l.complete->calls[0]).substr(2);
            EXPECT_EQ(fs::path(path).parent_path(), fs::path(tempRoot + "/Temp")) << c.what;
            // The file holds all five bytes of the /nul body, while the text format delivers just
            // "ab" from the same answer.
            EXPECT_EQ(FileBytes(path), std::string("ab\0cd", 5)) << c.what;
        }
        std::vector<LoopbackHttpServer::Request> requests = server->GetRequests();
        ASSERT_EQ(requests.size(), before + 1) << c.what;
        const LoopbackHttpServer::Request& seen = requests.back();
        EXPECT_EQ(seen.method, c.method) << c.what;
        EXPECT_EQ(seen.target, c.target) << c.what;
        EXPECT_EQ(seen.body, c.body) << c.what;
        std::vector<std::string> types;
        for (const auto& [name, value] : seen.headers) {
            // Header names are compared without regard to case, so that both spellings are
            // collected and a doubled header shows up.
            if (strcasecmp(name.c_str(), "Content-Type") == 0)
                types.push_back(value);
        }
        // Sorting makes the check independent of the order in which the headers arrived. The
        // expected lists are therefore written in sorted order, "application/json" before
        // "text/plain".
        std::sort(types.begin(), types.end());
        EXPECT_EQ(types, c.contentTypes) << c.what;
    }
}

TEST_F(URLLoaderBridge, OneLoadAtATimeAndCloseDropsTheResult) {
    Loader l = NewLoader("text");
    CallMember(l.object, "loadNative", {Request(server->Url("/first"), "GET")});
    CallMember(l.object, "loadNative", {Request(server->Url("/second"), "GET")});
    // The busy answer comes inside the second call; the first load goes on.
    EXPECT_EQ(l.error->calls.size(), 1u);
    Settle();
    // The refused second call neither replaced the first load nor queued behind it: one result
    // arrives, from /first, and the server has seen one request.
    ASSERT_EQ(l.complete->calls.size(), 1u);
    EXPECT_EQ(Text(l.complete->calls[0]), "s:ok:/first");
    EXPECT_EQ(server->GetRequestCount(), 1u);

    // Closed before the answer: no callback at all; the loader takes a new load afterwards.
    CallMember(l.object, "loadNative", {Request(server->Url("/closed"), "GET")});
    // Whether /closed gets as far as the server depends on timing, so the request count is not
    // checked again after this point.
    CallMember(l.object, "closeNative");
    Settle();
    // Both counts are still those from the first part: one completion from /first and one error
    // from the busy answer.
    EXPECT_EQ(l.complete->calls.size(), 1u);
    EXPECT_EQ(l.error->calls.size(), 1u);
    CallMember(l.object, "loadNative", {Request(server->Url("/after"), "GET")});
    Settle();
    ASSERT_EQ(l.complete->calls.size(), 2u);
    EXPECT_EQ(Text(l.complete->calls[1]), "s:ok:/after");
}

TEST_F(URLLoaderBridge, AStaleResultNeverCompletesANewerLoad) {
    Loader l = NewLoader("text");
    CallMember(l.object, "loadNative", {Request(server->Url("/slow"), "GET")});
    // Makes sure that /slow is being handled before the loader is closed. Without this wait the
    // close could come before the request reached the server, and there would be no late answer to
    // test.
    ASSERT_TRUE(gate.WaitEntered());
    CallMember(l.object, "closeNative");
    CallMember(l.object, "loadNative", {Request(server->Url("/fresh"), "GET")});
    gate.Open(); // the old answer goes out first
    Settle();
    // Two answers were sent but one callback ran. If the loader accepted whatever came in first,
    // the text would be "ok:/slow" or there would be two calls.
    ASSERT_EQ(l.complete->calls.size(), 1u);
    EXPECT_EQ(Text(l.complete->calls[0]), "s:ok:/fresh");
    EXPECT_TRUE(l.error->calls.empty());
    EXPECT_EQ(server->GetRequestCount(), 2u);
}

TEST_F(URLLoaderBridge, RefusedRequestsFailAtTheNextDrain) {
    struct Case {
        const char* what;
        const char* format;
        // A function instead of a ready value, so that each request object is made inside the
        // loop, with the fixture passed in because these lambdas capture nothing.
        std::function<Value(URLLoaderBridge*)> request;
    } cases[] = {
        {"unknown method", "text",
         [](URLLoaderBridge* t) { return t->Request(t->server->Url("/x"), "PUT"); }},
        {"method in other case", "text",
         [](URLLoaderBridge* t) { return t->Request(t->server->Url("/x"), "get"); }},
        {"unknown data format", "binary",
         [](URLLoaderBridge* t) { return t->Request(t->server->Url("/x"), "GET"); }},
        {"url not a string", "text",
         [](URLLoaderBridge* t) {
             Value r = t->Request("", "GET");
             // Request stores the url as a string, so the member is overwritten afterwards with a
             // number.
             t->SetMemberOf(r, "url", Value::Int(5));
             return r;
         }},
        {"POST without requestHeaders", "text",
         [](URLLoaderBridge* t) { return t->Request(t->server->Url("/x"), "POST"); }},
        {"no request object", "text", [](URLLoaderBridge*) { return Value::Null(); }},
    };
    for (const Case& c : cases) {
        Loader l = NewLoader(c.format);
        CallMember(l.object, "loadNative", {c.request(this)});
        // Unlike the busy answer, which comes during the call, these refusals are not reported
        // until the queue is drained.
        EXPECT_TRUE(l.error->calls.empty()) << c.what;
        Settle();
        EXPECT_EQ(l.error->calls.size(), 1u) << c.what;
        EXPECT_TRUE(l.complete->calls.empty()) << c.what;
        // Idle again: a good load goes through.
        values_->SetMember(l.object.GetPayload(), "dataFormat", Str("text"));
        CallMember(l.object, "loadNative", {Request(server->Url("/good"), "GET")});
        Settle();
        EXPECT_EQ(l.complete->calls.size(), 1u) << c.what;
    }
    // Six cases with one good load each make six. A refused request that was sent after all would
    // raise the count.
    EXPECT_EQ(server->GetRequestCount(), 6u); // only the good loads reached the server
}

TEST_F(URLLoaderBridge, ATemporaryFileThatCannotBeWrittenIsAnError) {
    // A plain file in the folder's place: no numbered file can be made there.
    fs::remove_all(tempRoot + "/Temp");
    // The stream is a temporary object, so the file is written and closed by the end of this
    // statement, before the load starts.
    std::ofstream(tempRoot + "/Temp") << "in the way";
    Loader l = NewLoader("temp");
    CallMember(l.object, "loadNative", {Request(server->Url("/data"), "GET")});
    Settle();
    // The target is not /missing, so the error comes from storing the body and not from a 404.
    EXPECT_EQ(l.error->calls.size(), 1u);
    EXPECT_TRUE(l.complete->calls.empty());
}

TEST_F(URLLoaderBridge, ADestroyedLoaderHearsNothing) {
    Loader l = NewLoader("text");
    CallMember(l.object, "loadNative", {Request(server->Url("/slow"), "GET")});
    // The request must be in flight when the loader is destroyed; otherwise there would be nothing
    // to cancel.
    ASSERT_TRUE(gate.WaitEntered());
    for (const char* m : {"loadNative", "closeNative"})
        values_->DeleteMember(l.object.GetPayload(), m);
    // The script object itself is still held by l. Its function members and user data are removed
    // so that the collection below can release the native side while the object lives on.
    values_->SetUserData(l.object.GetPayload(), nullptr, false);
    root_->ForceCollectGarbage(AS3::MovieRoot::kCollectFull);
    // Checked while the gate is still closed: the server has not answered yet, so the count can
    // have dropped to zero only through the cancellation, not because the transfer finished.
    EXPECT_EQ(grabber.registeredCount(), 0u); // its request was cancelled
    // Now the held handler can finish, and Settle shows that its late answer reaches neither
    // recorder.
    gate.Open();
    Settle();
    EXPECT_TRUE(l.complete->calls.empty());
    EXPECT_TRUE(l.error->calls.empty());
}
