// HttpTransfer against a server the test starts on 127.0.0.1: bodies both ways, headers, status
// handling, time-outs and file URLs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "kernel/ref/Ptr.h"
#include "rir/load/http/HttpData.h"
#include "rir/load/http/HttpTransfer.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/net/LoopbackSocketServer.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::LoopbackHttpServer;
using Rediduduv::Test::RefusingPort;

namespace {

// Each run of 256 bytes is shifted by one against the run before: byte 0 is 0 and byte 256 is
// (1792 + 1) & 0xFF = 1. A lost, repeated or swapped block therefore shows up in a comparison, and
// the zero bytes inside catch code that treats the body as a C string.
std::string BinaryPattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 256) & 0xFF);
    return s;
}

// The explicit size keeps zero bytes inside the body from ending the string early.
std::string AsString(const HttpData& data) {
    return std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
}

LoopbackHttpServer::Response Answer(int status, const std::string& body) {
    LoopbackHttpServer::Response r;
    r.status = status;
    r.body = body;
    return r;
}

} // namespace

TEST(HttpTransfer, GetCollectsBinaryBodyAndSendsPlayerAgent) {
    std::string payload = BinaryPattern(300000); // several write calls, zero bytes inside
    // The payload is captured by reference, so it has to be declared before the server and outlive
    // it.
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return Answer(200, payload); });
    ASSERT_TRUE(server.Start());
    Ptr<HttpData> data = AdoptRef(new HttpData());
    ASSERT_TRUE(
        HttpTransfer(data, server.Url("/movie.swf").c_str(), kHttpTransferGet, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(AsString(*data), payload);
    auto requests = server.GetRequests();
    // This one is an assertion because the lines below read requests[0].
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/movie.swf");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Rediduduv-agent/1.0");
}

TEST(HttpTransfer, NonSuccessStatusFailsTheTransfer) {
    // Only a success status counts: a 301 fails just like a 404 or a 500, although the server did
    // send a body with it.
    for (int status : {301, 404, 500}) {
        LoopbackHttpServer server(
            [&](const LoopbackHttpServer::Request&) { return Answer(status, "<html>error</html>"); });
        ASSERT_TRUE(server.Start());
        Ptr<HttpData> data = AdoptRef(new HttpData());
        EXPECT_FALSE(
            HttpTransfer(data, server.Url("/x").c_str(), kHttpTransferGet, nullptr, 0, nullptr, nullptr))
            << status;
    }
}

TEST(HttpTransfer, PostSendsExactBinaryBodyAndHeaders) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return Answer(200, "done"); });
    ASSERT_TRUE(server.Start());
    // The length 5 is needed: built from the plain literal, the string would end after "a" at the
    // first zero byte.
    std::string body("a\0b\0c", 5);
    Array<String> headers;
    // An extra header is passed as a whole "Name: value" line, while the content type has a
    // parameter of its own.
    headers.PushBack(String("X-Test: 1"));
    Ptr<HttpData> data = AdoptRef(new HttpData());
    ASSERT_TRUE(HttpTransfer(data, server.Url("/post").c_str(), kHttpTransferPost, body.data(),
                             int32_t(body.size()), &headers, "application/octet-stream"));
    EXPECT_EQ(AsString(*data), "done");
    auto requests = server.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The body must arrive with both zero bytes, so the sender has to go by the given length.
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(requests[0].Header("X-Test"), "1");
}

TEST(HttpTransfer, PostWithoutBodyOrContentTypeIsEmpty) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return Answer(200, ""); });
    ASSERT_TRUE(server.Start());
    Ptr<HttpData> data = AdoptRef(new HttpData());
    ASSERT_TRUE(HttpTransfer(data, server.Url("/p").c_str(), kHttpTransferPost, nullptr, 0, nullptr, ""));
    auto requests = server.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    // A null body of length 0 is a valid POST: the method stays POST, and no Content-Type header
    // is sent.
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_FALSE(requests[0].HasHeader("Content-Type"));
}

TEST(HttpTransfer, PutSendsLargeBodyCompletelyAndInOrder) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return Answer(200, "ok"); });
    ASSERT_TRUE(server.Start());
    // The body is large enough that it will not go out in one piece, and the pattern shows whether
    // the pieces arrive complete and in order.
    std::string body = BinaryPattern(200000);
    Ptr<HttpData> data = AdoptRef(new HttpData());
    ASSERT_TRUE(HttpTransfer(data, server.Url("/put").c_str(), kHttpTransferPut, body.data(),
                             int32_t(body.size()), nullptr, nullptr));
    // A PUT without a body must also finish, not wait for data to send.
    Ptr<HttpData> empty = AdoptRef(new HttpData());
    ASSERT_TRUE(
        HttpTransfer(empty, server.Url("/put0").c_str(), kHttpTransferPut, nullptr, 0, nullptr, nullptr));
    auto requests = server.GetRequests();
    // The server records requests in the order they came: index 0 is the large PUT, index 1 the
    // empty one.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "PUT");
    // A plain comparison keeps a failure from printing both 200000-byte strings.
    EXPECT_TRUE(requests[0].body == body);
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_TRUE(requests[1].body.empty());
}

TEST(HttpTransfer, ServerThatNeverAnswersTimesOut) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        // The server takes the request and does not answer, so only the client's own limit can end
        // the transfer.
        r.hang = true;
        return r;
    });
    ASSERT_TRUE(server.Start());
    HttpTransferLimits limits;
    // The limits are passed by pointer as the last argument, and calls without it use the
    // defaults. Here the whole transfer gets 300 ms.
    limits.totalTimeoutMs = 300;
    Ptr<HttpData> data = AdoptRef(new HttpData());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpTransfer(data, server.Url("/slow").c_str(), kHttpTransferGet, nullptr, 0, nullptr,
                              nullptr, &limits));
    // The 5 seconds leave room for a slow machine and are still far below the 60-second stall
    // limit, which would otherwise end the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(HttpTransfer, RefusedConnectionAndForeignSchemesFail) {
    const RefusingPort refusing;
    // Port 0 would mean there is no port to refuse the connection, and the checks below would
    // prove nothing.
    ASSERT_NE(refusing.GetPort(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(refusing.GetPort()) + "/gone";
    Ptr<HttpData> data = AdoptRef(new HttpData());
    EXPECT_FALSE(HttpTransfer(data, url.c_str(), kHttpTransferGet, nullptr, 0, nullptr, nullptr));
    // Only some schemes are accepted, and ftp is not one of them. A null data object is refused as
    // well, with a return value and not a crash.
    EXPECT_FALSE(HttpTransfer(data, "ftp://127.0.0.1:1/x", kHttpTransferGet, nullptr, 0, nullptr, nullptr));
    EXPECT_FALSE(HttpTransfer(data, "", kHttpTransferGet, nullptr, 0, nullptr, nullptr));
    EXPECT_FALSE(
        HttpTransfer(nullptr, "http://127.0.0.1:1/", kHttpTransferGet, nullptr, 0, nullptr, nullptr));
}

TEST(HttpTransfer, FileUrlReadsTheFile) {
    // mkstemp writes the chosen name over the six X characters, so the path must be a writable
    // array, not a pointer to a literal.
    char path[] = "/tmp/rd_httptransfer_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string content = BinaryPattern(5000);
    // The file is written in full and closed before the transfer opens it by name.
    ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
    Ptr<HttpData> data = AdoptRef(new HttpData());
    bool ok = HttpTransfer(data, (std::string("file://") + path).c_str(), kHttpTransferGet, nullptr, 0,
                           nullptr, nullptr);
    unlink(path);
    ASSERT_TRUE(ok);
    EXPECT_EQ(AsString(*data), content);
}

// A quit request cancels every transfer: one stuck on a server that never answers (and would
// otherwise wait out its 60-second stall limit) ends within about a second, and transfers
// started while cancelled fail at once.
TEST(HttpTransfer, CancelAllEndsARunningTransfer) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        HttpTransferCancelAll(true); // the request is in: the transfer is now waiting
        LoopbackHttpServer::Response r;
        r.hang = true;
        return r;
    });
    ASSERT_TRUE(server.Start());
    Ptr<HttpData> data = AdoptRef(new HttpData());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        HttpTransfer(data, server.Url("/slow").c_str(), kHttpTransferGet, nullptr, 0, nullptr, nullptr));
    // 30 seconds is half the stall limit, so a transfer that ended by stalling out would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The one request shows that the first transfer was already running when it was cancelled, and
    // was not turned away at its start.
    EXPECT_EQ(server.GetRequestCount(), 1u);
    EXPECT_FALSE(
        HttpTransfer(data, server.Url("/later").c_str(), kHttpTransferGet, nullptr, 0, nullptr, nullptr));
    // The count has not moved: the second transfer failed before it reached the server.
    EXPECT_EQ(server.GetRequestCount(), 1u);
    // The cancel state is shared by the whole process and lasts until it is cleared. Without this
    // line the transfers of later tests would fail at once.
    HttpTransferCancelAll(false);
}

// A body past the transfer's limit stops it: an answer that declares its length fails before its
// body is read, one that does not fails once it passes the limit; either way the buffer never
// holds more than the limit. The boundary on a small limit, and 3 GiB offered against the
// default limit.
TEST(HttpTransfer, AnAnswerPastTheBodyLimitStopsWithTheBufferWithinIt) {
    // The cast comes before the shift because 3 << 30 = 3221225472 does not fit in a 32-bit int.
    constexpr uint64_t kOffered = uint64_t(3) << 30;
    // The limit itself is allowed: 1 << 20 = 1048576 bytes succeed and one byte more fails,
    // whether or not the length is declared.
    const struct {
        const char* name;
        uint64_t offered;
        bool declared;
        size_t limit; // 0: the default
        bool ok;
    } cases[] = {
        {"at a small limit", 1 << 20, true, 1 << 20, true},
        {"past a small limit, declared", (1 << 20) + 1, true, 1 << 20, false},
        {"past a small limit, undeclared", (1 << 20) + 1, false, 1 << 20, false},
        {"3 GiB declared", kOffered, true, 0, false},
        {"3 GiB undeclared", kOffered, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server belongs to one pass of the loop, so the bytes it counts are those of a single
        // case.
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response r;
            r.streamBytes = c.offered;
            r.declareLength = c.declared;
            return r;
        });
        ASSERT_TRUE(server.Start());
        HttpTransferLimits limits;
        if (c.limit)
            limits.maxBodyBytes = c.limit;
        // Read back after the override, this is the limit in force for the case: the small one, or
        // the default when the table says 0.
        const size_t limit = limits.maxBodyBytes;
        Ptr<HttpData> data = AdoptRef(new HttpData());
        EXPECT_EQ(HttpTransfer(data, server.Url("/big").c_str(), kHttpTransferGet, nullptr, 0, nullptr, nullptr,
                               &limits),
                  c.ok);
        // Capacity is checked and not size, so a buffer that grew past the limit is caught even if
        // fewer bytes ended up in it. This holds for the failing cases too.
        EXPECT_LE(data->GetCapacity(), limit);
        if (c.ok) {
            EXPECT_EQ(data->GetSize(), c.offered);
        }
        // Stopping the server first ends its streaming, so the count read below no longer changes.
        server.Stop();
        // Nothing is read past the limit: the server got rid of no more than the limit and what the
        // sockets held meanwhile.
        if (!c.ok) {
            // The 64 MiB are the allowance for socket buffers: with the 1 MiB limit, the server
            // may have sent just under 65 MiB.
            EXPECT_LT(server.GetStreamedBytes(), uint64_t(limit) + (uint64_t(64) << 20));
        }
    }
}
