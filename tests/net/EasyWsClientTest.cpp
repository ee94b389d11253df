// The WebSocket protocol client against a scripted peer on 127.0.0.1: the opening handshake and
// its checks, frame sizes both ways, fragments, ping, close, a silent peer, and verified TLS.
#include "net/EasyWsClient.h"
#include "net/WsTestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <thread>

namespace Rediduduv {
namespace {

using ClientSocket = easywsclient::WebSocket;
using Test::WsFrame;
using Test::WsTestServer;

// Exchanges real WebSocket traffic over loopback, with the client on the test thread and the
// scripted server on a second one. The server thread has to run before from_url is called, because
// that call completes the opening handshake before it returns; Open does both in this order. After
// that the client moves only when it is polled, which PollUntil does while handing over received
// messages. What a script records is read by the test after joining the peer, and this join is
// what makes the access orderly.
std::string Url(const WsTestServer& server, const std::string& path = "chat") {
    return "ws://127.0.0.1:" + std::to_string(server.port()) + "/" + path;
}

// Polls (each poll waits for the socket, not the clock) until done or the socket closed.
void PollUntil(ClientSocket& ws, const std::function<bool()>& done,
               std::vector<std::string>* messages = nullptr) {
    // At most 400 polls of 20 ms, about eight seconds, so a condition that never comes true ends
    // in a failed expectation instead of a hang. Messages are dispatched before the state is
    // checked, so those received just before a close are still collected.
    for (int i = 0; i < 400 && !done(); ++i) {
        ws.poll(20);
        ws.dispatch([&](const std::string& m) {
            if (messages)
                messages->push_back(m);
        });
        if (ws.getReadyState() == ClientSocket::CLOSED)
            break;
    }
}

// The script is copied into the thread but the server is held by reference, so the caller must
// join the peer before the server or anything the script captures goes away. The script does not
// run if a handshake step fails, and the result is null if the client could not connect.
std::unique_ptr<ClientSocket> Open(WsTestServer& server, std::thread& peer,
                                   const std::function<void()>& script) {
    peer = std::thread([&server, script] {
        if (server.accept() && server.readRequest() && server.answerHandshake())
            script();
    });
    return std::unique_ptr<ClientSocket>(easywsclient::from_url(Url(server)));
}

TEST(EasyWsClient, HandshakeSendsTheRequestLinesAndAFreshKeyPerConnection) {
    WsTestServer server;
    std::vector<std::string> keys;
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> lines;
        std::thread peer([&] {
            ASSERT_TRUE(server.accept());
            ASSERT_TRUE(server.readRequest());
            lines = server.requestLines();
            keys.push_back(server.header("sec-websocket-key"));
            server.answerHandshake();
        });
        std::unique_ptr<ClientSocket> ws(easywsclient::from_url(Url(server, "socket.io/1/websocket/abc")));
        // The join comes before lines and the key are read, since the peer thread writes both.
        peer.join();
        ASSERT_TRUE(ws);
        EXPECT_EQ(ws->getReadyState(), ClientSocket::OPEN);
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[0], "GET /socket.io/1/websocket/abc HTTP/1.1");
        EXPECT_EQ(lines[1], "Host: 127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(lines[2], "Upgrade: websocket");
        EXPECT_EQ(lines[3], "Connection: keep-alive, Upgrade");
        EXPECT_EQ(server.header("sec-websocket-version"), "13");
        ws->close();
        PollUntil(*ws, [&] { return ws->getReadyState() == ClientSocket::CLOSED; });
    }
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].size(), 24u); // 16 random bytes in Base64
    EXPECT_NE(keys[0], keys[1]);
}

// Each case spoils one part of the answer and leaves the other correct, so neither check can hide
// behind the other.
TEST(EasyWsClient, AnAnswerWithoutTheUpgradeOrTheRightAcceptKeyFails) {
    struct Case {
        bool rightAccept;
        bool withUpgrade;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        WsTestServer server;
        std::thread peer([&] {
            if (server.accept() && server.readRequest())
                server.answerHandshake(c.rightAccept, c.withUpgrade);
        });
        std::unique_ptr<ClientSocket> ws(easywsclient::from_url(Url(server)));
        peer.join();
        EXPECT_FALSE(ws) << c.rightAccept << c.withUpgrade;
    }
}

TEST(EasyWsClient, AStatusOtherThan101AndAPeerClosingMidLineFail) {
    // The second answer stops before the line end, so the client has to take the closed connection
    // as a failure instead of waiting for the rest of the line.
    for (const char* answer : {"HTTP/1.1 404 Not Found\r\n\r\n", "HTTP/1.1 101 Swit"}) {
        WsTestServer server;
        std::thread peer([&] {
            if (server.accept() && server.readRequest()) {
                server.sendRaw(answer);
                server.closeConnection();
            }
        });
        std::unique_ptr<ClientSocket> ws(easywsclient::from_url(Url(server)));
        peer.join();
        EXPECT_FALSE(ws) << answer;
    }
}

// The peer keeps the connection open and silent, so the time limit is what ends the attempt. The
// limit is shared by all connections and is put back afterwards for the tests that follow.
TEST(EasyWsClient, ASilentServerFailsTheAttemptAtTheTimeLimit) {
    WsTestServer server;
    easywsclient::setOpenTimeoutMs(300);
    std::thread peer([&] {
        server.accept();
        server.readRequest();
        server.waitClosed(); // answers nothing; sees the client give up
    });
    std::unique_ptr<ClientSocket> ws(easywsclient::from_url(Url(server)));
    peer.join();
    easywsclient::setOpenTimeoutMs(easywsclient::kOpenTimeoutMs);
    EXPECT_FALSE(ws);
}

TEST(EasyWsClient, UrlsOutsideTheLimitsOrFormAreRefused) {
    WsTestServer server;
    std::string base = Url(server, "");
    // The filler brings the URL to exactly 128 characters, one more than is accepted. With a
    // five-digit port the base has 21, so 107 are added here and 106 for the URL that connects
    // below.
    EXPECT_FALSE(easywsclient::from_url(base + std::string(128 - base.size(), 'p')));
    EXPECT_FALSE(easywsclient::from_url("http://127.0.0.1/"));
    EXPECT_FALSE(easywsclient::from_url("wsss://127.0.0.1/"));
    EXPECT_FALSE(easywsclient::from_url(Url(server), true, std::string(200, 'o')));
    // 127 characters still connect.
    std::string path(127 - base.size(), 'p');
    std::thread peer([&] {
        if (server.accept() && server.readRequest())
            server.answerHandshake();
    });
    std::unique_ptr<ClientSocket> ws(easywsclient::from_url(base + path));
    peer.join();
    EXPECT_TRUE(ws);
}

TEST(EasyWsClient, FramesOfEachLengthFormGoBothWays) {
    // The sizes sit on the borders of the three length forms: up to 125 in the first two bytes, up
    // to 65535 in two further bytes, and from 65536 in eight. Client frames add a 4-byte mask key,
    // so their headers are 6, 8, 8 and 14 bytes.
    const size_t sizes[] = {125, 126, 65535, 65536};
    const size_t headers[] = {2, 4, 4, 10};
    WsTestServer server;
    std::vector<WsFrame> got;
    std::thread peer;
    auto ws = Open(server, peer, [&] {
        for (size_t i = 0; i < 4; ++i) {
            WsFrame f;
            if (!server.readFrame(f))
                return;
            got.push_back(f);
        }
        for (size_t n : sizes)
            server.sendFrame(1, std::string(n, char('a' + n % 26)));
    });
    ASSERT_TRUE(ws);
    // The fill letter depends on the size, so a payload that is mixed up with another shows: 125
    // gives v, 126 w, 65535 p and 65536 q.
    for (size_t n : sizes)
        ws->send(std::string(n, char('a' + n % 26)));
    std::vector<std::string> messages;
    PollUntil(*ws, [&] { return messages.size() == 4; }, &messages);
    peer.join();
    ASSERT_EQ(got.size(), 4u);
    std::set<std::string> keys;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(got[i].fin);
        EXPECT_EQ(got[i].opcode, 1);
        EXPECT_TRUE(got[i].masked);
        EXPECT_EQ(got[i].headerSize, headers[i] + 4);
        EXPECT_EQ(got[i].payload, std::string(sizes[i], char('a' + sizes[i] % 26)));
        keys.insert(std::string(reinterpret_cast<const char*>(got[i].key), 4));
    }
    EXPECT_GT(keys.size(), 1u); // a fresh key per frame
    ASSERT_EQ(messages.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(messages[i], std::string(sizes[i], char('a' + sizes[i] % 26)));
}

TEST(EasyWsClient, FragmentsJoinAndAPingBetweenThemIsAnsweredWithItsPayload) {
    WsTestServer server;
    WsFrame pong;
    std::thread peer;
    // The ping (opcode 9) arrives while a text message is still open, and must be answered without
    // ending that message or adding to it. The continuation frames have opcode 0, and the empty
    // text frame must still be delivered as a message of its own.
    auto ws = Open(server, peer, [&] {
        server.sendFrame(1, "one ", false);
        server.sendFrame(9, "abc", true, true); // a masked ping
        server.sendFrame(0, "two ", false);
        server.sendFrame(0, "three", true);
        server.sendFrame(1, "");
        server.readFrame(pong);
    });
    ASSERT_TRUE(ws);
    std::vector<std::string> messages;
    PollUntil(*ws, [&] { return messages.size() == 2; }, &messages);
    // PollUntil stops at the second message, when the pong may still be waiting to be written. The
    // peer is blocked reading it, so the join below depends on these polls.
    for (int i = 0; i < 5; ++i)
        ws->poll(0); // let the pong out
    peer.join();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "one two three");
    EXPECT_EQ(messages[1], "");
    EXPECT_EQ(pong.opcode, 10);
    EXPECT_EQ(pong.payload, "abc");
}

// The client has to do two things in turn: send a close frame back, with no payload and so just 2
// + 4 header bytes, and then release the connection, which the server sees through waitClosed.
TEST(EasyWsClient, AServerCloseIsAnsweredAndTheConnectionReleased) {
    WsTestServer server;
    WsFrame reply;
    bool closed = false;
    std::thread peer;
    auto ws = Open(server, peer, [&] {
        server.sendFrame(8, "");
        server.readFrame(reply);
        closed = server.waitClosed();
    });
    ASSERT_TRUE(ws);
    PollUntil(*ws, [&] { return ws->getReadyState() == ClientSocket::CLOSED; });
    peer.join();
    EXPECT_EQ(ws->getReadyState(), ClientSocket::CLOSED);
    EXPECT_EQ(reply.opcode, 8);
    EXPECT_EQ(reply.headerSize, 6u);
    EXPECT_TRUE(closed);
    ws->send("after close");
    ws->poll(0); // nothing is written on the released connection
}

TEST(EasyWsClient, APeerClosingWithoutAFrameLeavesTheSocketClosed) {
    WsTestServer server;
    std::thread peer;
    auto ws = Open(server, peer, [&] { server.closeConnection(); });
    ASSERT_TRUE(ws);
    // Joining first makes sure the server has already closed its end when the client begins to
    // poll.
    peer.join();
    PollUntil(*ws, [&] { return ws->getReadyState() == ClientSocket::CLOSED; });
    EXPECT_EQ(ws->getReadyState(), ClientSocket::CLOSED);
}

TEST(EasyWsClient, AMessageAboveTheLimitClosesTheConnection) {
    WsTestServer server;
    std::thread peer;
    auto ws = Open(server, peer, [&] {
        // A 64-bit length near the top of the range: the check must not overflow.
        std::string header = {char(0x82), char(127)};
        // The eight bytes give the length 2^64 - 1. Adding the 10 header bytes to it in 64 bits
        // would wrap round to 9, which looks like a small frame that has already arrived.
        for (int i = 0; i < 8; ++i)
            header += char(0xFF);
        server.sendRaw(header);
        server.waitClosed();
    });
    ASSERT_TRUE(ws);
    std::vector<std::string> messages;
    PollUntil(
        *ws, [&] { return ws->getReadyState() == ClientSocket::CLOSED; }, &messages);
    peer.join();
    EXPECT_EQ(ws->getReadyState(), ClientSocket::CLOSED);
    EXPECT_TRUE(messages.empty());
}

// TLS against a certificate made here: refused without the test CA, accepted with it (the host
// name sent for SNI), refused when the certificate names another host.
TEST(EasyWsClient, SecureConnectionsVerifyTheCertificateAndTheHostName) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char dirTemplate[] = "/tmp/wstlsXXXXXX";
    ASSERT_TRUE(mkdtemp(dirTemplate));
    std::string dir = dirTemplate;
    auto good = Rediduduv::Test::TestCertificates::Make(dir, "localhost");
    std::string otherDir = dir + "/other";
    ASSERT_EQ(system(("mkdir -p " + otherDir).c_str()), 0);
    auto other = Rediduduv::Test::TestCertificates::Make(otherDir, "elsewhere.test");

    // The third case trusts the very CA that signed the server's certificate, which leaves the
    // host name as the reason for refusal.
    struct Case {
        const Rediduduv::Test::TestCertificates* server;
        std::string ca;
        bool opens;
    } cases[] = {{&good, "", false}, {&good, good.caFile, true}, {&other, other.caFile, false}};
    for (const Case& c : cases) {
        WsTestServer server;
        server.useTls(c.server->certFile, c.server->keyFile);
        easywsclient::setCAFile(c.ca);
        std::string sni;
        std::thread peer([&] {
            if (server.accept() && server.readRequest()) {
                sni = server.serverName();
                server.answerHandshake();
            }
        });
        std::unique_ptr<ClientSocket> ws(
            easywsclient::from_url("wss://localhost:" + std::to_string(server.port()) + "/s"));
        peer.join();
        EXPECT_EQ(bool(ws), c.opens) << c.ca;
        if (c.opens) {
            EXPECT_EQ(sni, "localhost");
        }
    }
    // The CA file is shared by later connections as well, so it is cleared before the directory
    // that holds it is removed.
    easywsclient::setCAFile("");
    ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

} // namespace
} // namespace Rediduduv
