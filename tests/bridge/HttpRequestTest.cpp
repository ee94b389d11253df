// The game's HTTP service against the loopback server: status codes and bodies delivered whole,
// headers in byte order, POST bodies, transport failures, cancels that keep continuations away,
// the stall time-out, shutdown, and TLS verified against a test authority made with OpenSSL.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "app/shell/SystemSpecific.h"
#include "bridge/http/HTTPRequestStringGrabber.h"
#include "support/net/LoopbackHttpServer.h"
#include "support/net/TestCertificates.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
namespace fs = std::filesystem;

namespace {

// What the continuations of one request reported.
struct Outcome {
    // Guards the fields below, because continuations can run on another thread than the test's.
    std::mutex lock;
    std::condition_variable done;
    int successes = 0;
    int failures = 0;
    // Not a possible HTTP status, so it stays recognisable when no success continuation has run.
    long code = -1;
    std::string body;
    bool endsWithNul = false;

    // The continuation keeps a pointer to this Outcome, so the Outcome must outlive the request.
    // The tests see to that by waiting for a result, or by calling waitIdle or shutdown, before it
    // goes out of scope.
    HTTPRequestStringGrabber::Success Success() {
        return [this](long c, const char* data, int32_t size) {
            std::lock_guard<std::mutex> hold(lock);
            ++successes;
            code = c;
            // Copies by length, so zero bytes inside a body are kept.
            body.assign(data, size_t(size));
            // Reads one byte past the body. The grabber has to keep a terminating NUL there that
            // size does not count, even for an empty body, where it is data[0].
            endsWithNul = data[size] == 0;
            // Notified with the lock still held: Wait cannot return, and the test cannot destroy
            // the Outcome, until this call is over.
            done.notify_all();
        };
    }
    HTTPRequestStringGrabber::Failure Failure() {
        return [this] {
            std::lock_guard<std::mutex> hold(lock);
            ++failures;
            done.notify_all();
        };
    }
    // A bound for a broken build, not a timing check.
    bool Wait() {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate makes this return at once when the result came before the wait, and go on
        // waiting after a spurious wake-up. False means that nothing was reported in time.
        return done.wait_for(hold, std::chrono::seconds(60), [this] { return successes + failures > 0; });
    }
};

// A port of 127.0.0.1 on which nothing listens: bound, read back, closed again.
int ClosedLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname then tells
    // which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

LoopbackHttpServer::Response Reply(int status, std::string body) {
    LoopbackHttpServer::Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

} // namespace

TEST(HttpRequest, AnyCompletedExchangeIsASuccessWithEveryByte) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
        if (r.target == "/ok")
            return Reply(200, "hello");
        if (r.target == "/missing")
            return Reply(404, "<p>not here</p>");
        if (r.target == "/broken")
            return Reply(500, "oops");
        if (r.target == "/empty")
            return Reply(200, "");
        // The "/nul" case lands here. The explicit length of 4 is needed, since a string built
        // from the bare literal would end at the first zero byte and hold only "a".
        return Reply(200, std::string("a\0b\0", 4));
    });
    ASSERT_TRUE(server.Start());
    struct Case {
        const char* path;
        long code;
        std::string body;
    } cases[] = {{"/ok", 200, "hello"},
                 {"/missing", 404, "<p>not here</p>"},
                 {"/broken", 500, "oops"},
                 {"/empty", 200, ""},
                 {"/nul", 200, std::string("a\0b\0", 4)}};
    HTTPRequestStringGrabber grabber;
    for (const Case& c : cases) {
        Outcome outcome;
        grabber.get(server.Url(c.path), outcome.Success(), outcome.Failure());
        ASSERT_TRUE(outcome.Wait()) << c.path;
        // A 404 or 500 counts as a success too: the failure continuation is for exchanges that
        // never completed, and the status is left to the caller to judge.
        EXPECT_EQ(outcome.successes, 1) << c.path;
        EXPECT_EQ(outcome.failures, 0) << c.path;
        EXPECT_EQ(outcome.code, c.code) << c.path;
        EXPECT_EQ(outcome.body, c.body) << c.path;
        EXPECT_TRUE(outcome.endsWithNul) << c.path;
    }
    // Wait only tells that the continuation has run; waitIdle lets the request itself finish
    // before the registry is counted.
    grabber.waitIdle();
    // A finished request leaves the registry by itself.
    EXPECT_EQ(grabber.registeredCount(), 0u);
}

TEST(HttpRequest, SendsHeadersInByteOrderWithTheBodyAndTheUserAgent) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return Reply(200, "ok"); });
    ASSERT_TRUE(server.Start());
    HTTPRequestStringGrabber grabber;
    // 13 bytes: 7 of JSON, a newline, a zero byte and the 4 of "tail". Anything that treated the
    // body as a C string would send only the first 8.
    const std::string body("{\"a\":1}\n\0tail", 13);
    Outcome posted;
    grabber.post(server.Url("/post"), body.data(), int32_t(body.size()),
                 {{"Zeta", "z"}, {"Content-Type", "application/json"}, {"Alpha", "a b"}}, posted.Success(),
                 posted.Failure());
    // Each request is finished before the next is sent, which fixes the order of the server's
    // list: post, bytes, get.
    ASSERT_TRUE(posted.Wait());
    Outcome bare; // a body without a type of its own
    grabber.post(server.Url("/bytes"), "xyz", 3, {}, bare.Success(), bare.Failure());
    ASSERT_TRUE(bare.Wait());
    Outcome got;
    grabber.get(server.Url("/get?q=1"), got.Success(), got.Failure());
    ASSERT_TRUE(got.Wait());
    grabber.waitIdle();

    std::vector<LoopbackHttpServer::Request> requests = server.GetRequests();
    ASSERT_EQ(requests.size(), 3u);
    const LoopbackHttpServer::Request& post = requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, body);
    EXPECT_EQ(post.Header("Content-Type"), "application/json");
    EXPECT_EQ(post.Header("Alpha"), "a b");
    EXPECT_EQ(post.Header("User-Agent"), SystemSpecific::getUserAgent());
    std::vector<std::string> ours;
    // Picks out the headers passed by the test, since the request carries others as well, such as
    // User-Agent.
    for (const auto& [name, value] : post.headers) {
        if (name == "Alpha" || name == "Content-Type" || name == "Zeta")
            ours.push_back(name);
    }
    // Passed as Zeta, Content-Type, Alpha, but sent sorted by byte value: 'A' before 'C' before
    // 'Z'.
    EXPECT_EQ(ours, (std::vector<std::string>{"Alpha", "Content-Type", "Zeta"}));

    EXPECT_EQ(requests[1].body, "xyz");
    // No type is made up for a body whose caller gave none.
    EXPECT_FALSE(requests[1].HasHeader("Content-Type"));
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].target, "/get?q=1");
    EXPECT_TRUE(requests[2].body.empty());
}

TEST(HttpRequest, TransportFailuresAndStalledRepliesReachTheFailureContinuation) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.hang = true;
        return r;
    });
    ASSERT_TRUE(server.Start());
    HTTPRequestStringGrabber grabber;
    // Cuts the second time-out to 1, so the hanging reply fails long before Wait's own bound of 60
    // seconds.
    grabber.setTimeouts(HTTPRequestStringGrabber::kConnectTimeoutMs, 1);
    Outcome refused;
    grabber.get("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/", refused.Success(),
                refused.Failure());
    Outcome stalled;
    grabber.get(server.Url("/never"), stalled.Success(), stalled.Failure());
    Outcome scheme; // script may not read local files through the service
    grabber.get("file:///etc/hostname", scheme.Success(), scheme.Failure());
    // All three requests are started before the first wait. Each must end in exactly one failure,
    // whether the connection was refused, the reply stalled or the scheme was not allowed.
    for (Outcome* o : {&refused, &stalled, &scheme}) {
        ASSERT_TRUE(o->Wait());
        EXPECT_EQ(o->failures, 1);
        EXPECT_EQ(o->successes, 0);
    }
    grabber.waitIdle();
    EXPECT_EQ(grabber.registeredCount(), 0u);
}

// An answer of 3 GiB fails the request instead of filling memory: with its length declared
// before any of its body is read, without it once it passes the limit.
TEST(HttpRequest, AnAnswerPastTheLimitReachesTheFailureContinuation) {
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "declared" : "undeclared");
        LoopbackHttpServer server([declared](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response r;
            // 3221225472 bytes, more than the int32_t size of the success continuation can
            // express. The 64-bit cast comes before the shift because 3 << 30 overflows a 32-bit
            // int.
            r.streamBytes = uint64_t(3) << 30;
            r.declareLength = declared;
            return r;
        });
        ASSERT_TRUE(server.Start());
        HTTPRequestStringGrabber grabber;
        Outcome outcome;
        grabber.get(server.Url("/huge"), outcome.Success(), outcome.Failure());
        ASSERT_TRUE(outcome.Wait());
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.successes, 0);
        grabber.waitIdle();
        // Stopped before its byte count is read, so the count no longer moves.
        server.Stop();
        // Allows 64 MiB above the limit for data the server has already sent but the client has
        // not taken, such as what sits in socket buffers. A client that read the whole 3 GiB would
        // still fail this.
        EXPECT_LT(server.GetStreamedBytes(), uint64_t(HTTPRequestStringGrabber::kMaxResponseBytes) + (64u << 20));
    }
}

TEST(HttpRequest, ACancelledRequestRunsNoContinuationWhileItsTransferCompletes) {
    // Declared before the server, whose handler holds a reference to it, so the gate is destroyed
    // after the server.
    HandlerGate gate;
    LoopbackHttpServer server([&gate](const LoopbackHttpServer::Request&) {
        gate.Pass();
        return Reply(200, "late");
    });
    ASSERT_TRUE(server.Start());
    HTTPRequestStringGrabber grabber;
    Outcome outcome;
    HTTPRequestStringGrabber::Canceller cancel =
        grabber.get(server.Url("/slow"), outcome.Success(), outcome.Failure());
    // Once the handler has been entered, the request is known to be under way, so the cancel hits
    // a running transfer and not one still waiting to start.
    ASSERT_TRUE(gate.WaitEntered());
    EXPECT_EQ(grabber.registeredCount(), 1u);
    // From another thread, and again: both harmless.
    std::thread other(cancel);
    other.join();
    cancel();
    // The cancel takes the request out of the registry at once, although the server's reply is
    // still held back by the gate.
    EXPECT_EQ(grabber.registeredCount(), 0u);
    gate.Open();
    grabber.waitIdle();
    EXPECT_EQ(server.GetRequestCount(), 1u);
    // Read without the lock: waitIdle has returned, so no continuation can still be running.
    EXPECT_EQ(outcome.successes + outcome.failures, 0);
    cancel(); // after the end too
}

TEST(HttpRequest, ShutdownDropsOutstandingRequestsAndRefusesNewOnes) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.hang = true;
        return r;
    });
    ASSERT_TRUE(server.Start());
    HTTPRequestStringGrabber grabber; // default time-outs: only shutdown ends the wait
    Outcome hanging;
    grabber.get(server.Url("/never"), hanging.Success(), hanging.Failure());
    // Waits until the server has the request, so shutdown has to break off a transfer that is
    // really waiting for a reply.
    while (server.GetRequestCount() == 0)
        std::this_thread::yield();
    grabber.shutdown();
    // Checked straight after the call, with no waitIdle: shutdown itself returns only when no
    // transfer is running.
    EXPECT_EQ(grabber.runningCount(), 0);
    EXPECT_EQ(hanging.successes + hanging.failures, 0);
    Outcome late;
    grabber.get(server.Url("/late"), late.Success(), late.Failure());
    EXPECT_EQ(late.failures, 1); // at once, on this thread
}

TEST(HttpRequest, TlsPeersAndHostNamesAreVerified) {
    // The process id keeps test runs going on at the same time out of each other's folder; the
    // removal below clears what an earlier run with the same id left.
    std::string folder = testing::TempDir() + "grabber_tls_" + std::to_string(getpid());
    fs::remove_all(folder);
    fs::create_directories(folder);
    TestCertificates pki;
    ASSERT_TRUE(MakeTestCertificates(folder, pki));
    LoopbackHttpServer good([](const LoopbackHttpServer::Request&) { return Reply(200, "secret"); });
    ASSERT_TRUE(good.SetTls(pki.serverChain, pki.keyFile));
    ASSERT_TRUE(good.Start());
    LoopbackHttpServer wrongName([](const LoopbackHttpServer::Request&) { return Reply(200, "secret"); });
    // Same key as the good server but another certificate chain, so a refusal here comes from the
    // certificate and not from the key.
    ASSERT_TRUE(wrongName.SetTls(pki.wrongHostChain, pki.keyFile));
    ASSERT_TRUE(wrongName.Start());
    // rfind with position 0 only matches at the start. Without this check the cases could run over
    // plain HTTP and prove nothing about certificates.
    ASSERT_EQ(good.Url("/").rfind("https://", 0), 0u);

    struct Case {
        const char* what;
        LoopbackHttpServer* server;
        bool trustTestAuthority;
        bool succeeds;
    } cases[] = {{"trusted authority", &good, true, true},
                 {"unknown authority", &good, false, false},
                 {"another host's certificate", &wrongName, true, false}};
    for (const Case& c : cases) {
        // A new grabber for each case, so the authority trusted in the first is not carried over
        // to the second, which must fail without it.
        HTTPRequestStringGrabber grabber;
        grabber.init();
        if (c.trustTestAuthority)
            grabber.setCaFile(pki.caFile);
        Outcome outcome;
        grabber.get(c.server->Url("/data"), outcome.Success(), outcome.Failure());
        ASSERT_TRUE(outcome.Wait()) << c.what;
        EXPECT_EQ(outcome.successes, c.succeeds ? 1 : 0) << c.what;
        EXPECT_EQ(outcome.failures, c.succeeds ? 0 : 1) << c.what;
        if (c.succeeds) {
            EXPECT_EQ(outcome.body, "secret");
        }
    }
    fs::remove_all(folder);
}
