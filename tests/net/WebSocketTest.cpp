// The connection worker: events under its id, queued texts in order, one disconnect report when
// the peer goes, a quiet disconnect on request, and a failed open followed by a working one.
#include "net/WebSocket.h"
#include "net/GameThreadPump.h"
#include "net/WsTestServer.h"
#include "support/net/LoopbackSocketServer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Rediduduv {
namespace {

using Test::PumpRounds;
using Test::PumpUntil;
using Test::RefusingPort;
using Test::WsFrame;
using Test::WsTestServer;

// Runs WebSocket workers against a scripted peer on loopback and checks what they report. The
// recorder listens for the three WebSocket events under one id and keeps each as "name=payload",
// so that a test can count exact reports. The peer runs on a thread of its own with blocking
// calls, while the test thread pumps until the expected state or event shows up. Each recorder is
// declared after its WebSocket, so it is destroyed first and its listeners are gone before the
// socket is torn down.
struct WorkerRecorder : AsyncEventManagerListener {
    explicit WorkerRecorder(int32_t id) : id(id) {
        for (const char* name : {WebSocket::kConnectResult, WebSocket::kMessageReceived, WebSocket::kDisconnected})
            AsyncEventManager::getInstance().addListener(id, name, this);
    }
    ~WorkerRecorder() override {
        for (const char* name : {WebSocket::kConnectResult, WebSocket::kMessageReceived, WebSocket::kDisconnected})
            AsyncEventManager::getInstance().removeListener(id, name);
    }
    void handleEvent(const std::string& name, const std::string& payload) override {
        events.push_back(name + "=" + payload);
    }
    int count(const std::string& event) const { return int(std::count(events.begin(), events.end(), event)); }
    int32_t id;
    std::vector<std::string> events;
};

TEST(WebSocketWorker, SendsInOrderDeliversMessagesAndReportsOnePeerClose) {
    WsTestServer server;
    std::vector<WsFrame> frames(2);
    // ASSERT_TRUE only leaves this lambda when it fails. The test thread then notices through its
    // own pumped conditions.
    std::thread peer([&] {
        ASSERT_TRUE(server.accept());
        ASSERT_TRUE(server.readRequest());
        EXPECT_EQ(server.requestLines()[0], "GET /socket.io/1/websocket/abc HTTP/1.1");
        server.answerHandshake();
        server.readFrame(frames[0]);
        server.readFrame(frames[1]);
        server.sendFrame(1, "hello");
        server.closeConnection();
    });
    WebSocket ws(501);
    WorkerRecorder rec(501);
    // Sent before connect, this text must not be queued for later: the first frame the peer reads
    // has to be "first".
    ws.send("dropped: no socket yet");
    ws.connect("127.0.0.1", server.port(), "/socket.io/1/websocket/abc", false);
    ASSERT_TRUE(PumpUntil([&] { return ws.isConnected(); }));
    EXPECT_EQ(rec.count("WebSocket.ConnectResult=success"), 1);
    ws.send("first");
    ws.send("second");
    ASSERT_TRUE(PumpUntil([&] { return rec.count("WebSocket.Disconnected=SOCKET_DISCONNECTED") == 1; }));
    // The join orders the peer thread's writes to frames before the reads below.
    peer.join();
    // Extra rounds give a second disconnect report the chance to arrive, so that the count of one
    // below means something.
    PumpRounds(10);
    EXPECT_EQ(rec.count("WebSocket.Disconnected=SOCKET_DISCONNECTED"), 1);
    EXPECT_EQ(rec.count("WebSocket.MessageReceived=hello"), 1);
    EXPECT_EQ(frames[0].payload, "first");
    EXPECT_EQ(frames[1].payload, "second");
    EXPECT_FALSE(ws.isConnected());
}

TEST(WebSocketWorker, DisconnectSendsTheQueueAndTheCloseFrameAndReportsNothing) {
    WsTestServer server;
    std::vector<WsFrame> frames;
    std::thread peer([&] {
        if (!server.accept() || !server.readRequest() || !server.answerHandshake())
            return;
        WsFrame f;
        while (server.readFrame(f)) {
            frames.push_back(f);
            // Opcode 8 is the close frame, the last one expected, so the peer stops reading here.
            if (f.opcode == 8)
                break;
        }
    });
    WebSocket ws(502);
    WorkerRecorder rec(502);
    ws.connect("127.0.0.1", server.port(), "/s", false);
    ASSERT_TRUE(PumpUntil([&] { return ws.isConnected(); }));
    ws.send("last words");
    ws.disconnect(); // returns once the worker has wound up
    peer.join();
    // Pumping after the disconnect would deliver a report that had been queued, which makes the
    // zero count below meaningful.
    PumpRounds(10);
    // Exactly two frames are expected: the text queued just before disconnect, then the close
    // frame. The queue must be flushed before closing.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, "last words");
    EXPECT_EQ(frames[1].opcode, 8);
    EXPECT_EQ(rec.count("WebSocket.Disconnected=SOCKET_DISCONNECTED"), 0);
    EXPECT_FALSE(ws.isConnected());
}

TEST(WebSocketWorker, AFailedOpenReportsFailureAndALaterConnectWorks) {
    const RefusingPort refusing;
    const int closedPort = refusing.GetPort();
    // Zero would mean that no port was obtained, and the failure below would then prove nothing.
    ASSERT_NE(closedPort, 0);
    WebSocket ws(503);
    WorkerRecorder rec(503);
    ws.connect("127.0.0.1", closedPort, "/s", false);
    ASSERT_TRUE(PumpUntil([&] { return rec.count("WebSocket.ConnectResult=failure") == 1; }));

    WsTestServer server;
    std::thread peer([&] {
        if (server.accept() && server.readRequest())
            server.answerHandshake();
    });
    // The same WebSocket object is used again, so a failed open must leave it able to start
    // another.
    ws.connect("127.0.0.1", server.port(), "/s", false);
    ASSERT_TRUE(PumpUntil([&] { return ws.isConnected(); }));
    peer.join();
    // While connected, another connect is refused at once.
    ws.connect("127.0.0.1", server.port(), "/s", false);
    // The recorder still holds the first failure, so the refusal brings the count to two.
    ASSERT_TRUE(PumpUntil([&] { return rec.count("WebSocket.ConnectResult=failure") == 2; }));
    EXPECT_TRUE(ws.isConnected());
}

TEST(WebSocketWorker, TwoConnectionsReportOnlyUnderTheirOwnIds) {
    WsTestServer a, b;
    // One thread serves a and then b, so the test connects wa first and waits for its message
    // before connecting wb.
    std::thread peer([&] {
        for (WsTestServer* s : {&a, &b}) {
            if (s->accept() && s->readRequest() && s->answerHandshake())
                s->sendFrame(1, s == &a ? "to a" : "to b");
        }
    });
    WebSocket wa(504), wb(505);
    WorkerRecorder ra(504), rb(505);
    wa.connect("127.0.0.1", a.port(), "/s", false);
    ASSERT_TRUE(PumpUntil([&] { return ra.count("WebSocket.MessageReceived=to a") == 1; }));
    wb.connect("127.0.0.1", b.port(), "/s", false);
    ASSERT_TRUE(PumpUntil([&] { return rb.count("WebSocket.MessageReceived=to b") == 1; }));
    peer.join();
    // Both messages have arrived by now, so a report under the wrong id would already be recorded.
    EXPECT_EQ(ra.count("WebSocket.MessageReceived=to b"), 0);
    EXPECT_EQ(rb.count("WebSocket.MessageReceived=to a"), 0);
}

} // namespace
} // namespace Rediduduv
