// The Socket.IO client with a stand-in HTTP GET and a scripted WebSocket peer: the handshake
// reply forms, pending packets, heartbeats, the silence time-out and the disconnect reports, all
// heard on the game thread.
#include "net/SocketIOClient.h"
#include "net/GameThreadPump.h"
#include "net/WsTestServer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Rediduduv {
namespace {

using Test::PumpRounds;
using Test::PumpUntil;
using Test::WsFrame;
using Test::WsTestServer;

// Answers each request with the same reply or failure, either inside the call or on a thread of
// its own.
struct FakeGet {
    std::vector<std::string> urls;
    std::string reply;
    bool fail = false;
    bool fromAnotherThread = false;
    std::vector<std::thread> threads;
    // The threads read this object's members, so they must end before those are destroyed.
    ~FakeGet() {
        for (auto& t : threads)
            t.join();
    }
    HttpGetFunction function() {
        return [this](const std::string& url, HttpGetSuccess ok, HttpGetFailure failed) -> HttpGetHandle {
            urls.push_back(url);
            // Reads "fail" and "reply" only when it runs, so both must be set before connecting
            // and left alone while a thread is out.
            auto run = [this, ok, failed] {
                // The length passed on success counts the terminating NUL: "abc:25:60:websocket"
                // has 19 characters and is handed over as 20, which the client has to cope with.
                if (fail)
                    failed();
                else
                    ok(200, reply.c_str(), reply.size() + 1);
            };
            // Without a thread the callbacks run before the client has received the handle of its
            // own request.
            if (fromAnotherThread)
                threads.emplace_back(run);
            else
                run();
            return [] {};
        };
    }
};

struct Delegate : SocketIOClientDelegate {
    void socketIOConnected(bool success) override {
        calls.push_back(success ? "connected" : "failed");
        // The thread is checked in this callback alone; the others only record.
        onGameThread &= std::this_thread::get_id() == game;
    }
    void socketIODisconnected(const std::string& reason, bool byUser) override {
        // A disconnect by the user with an empty reason gives "disconnected::user", with two
        // colons.
        calls.push_back("disconnected:" + reason + (byUser ? ":user" : ""));
    }
    void socketIOReceivedMessage(const std::string& text) override { calls.push_back("message:" + text); }
    void socketIOReceivedJson(const Json::Value& json) override { calls.push_back("json:" + json.toStyledString()); }
    void socketIOReceivedEvent(const std::string& name, const Json::Value& args) override {
        // Keeps only the first argument: "news" with ["fresh"] becomes "event:news:fresh".
        calls.push_back("event:" + name + ":" + args[0].asString());
    }
    bool has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    std::vector<std::string> calls;
    std::thread::id game = std::this_thread::get_id();
    bool onGameThread = true;
};

std::string Text(const WsFrame& f) { return f.payload; }

// A good reply has an id and four parts. The first row gives a heartbeat of 25; "soon" is no
// number, and the heartbeat is then 60. Three parts or an empty id fail the connection, and the
// heartbeat in those rows is not compared.
TEST(SocketIOClient, HandshakeReplyFormsAndTheSecureUrl) {
    struct Case {
        const char* reply;
        bool goesOn;
        double heartbeat;
    } cases[] = {{"abc:25:60:websocket,xhr-polling", true, 25.0},
                 {"abc:soon:60:websocket", true, 60.0},
                 {"abc:25:60", false, 0},
                 {":25:60:websocket", false, 0}};
    for (const Case& c : cases) {
        FakeGet get;
        get.reply = c.reply;
        Delegate d;
        SocketIOClient client(&d, get.function());
        client.setSecure(true);
        client.connectTo("h", 38203);
        GameThreadProcessManager::getInstance().runAll(); // the reply, handed to the game thread
        ASSERT_EQ(get.urls.size(), 1u);
        EXPECT_EQ(get.urls[0].rfind("https://h:38203/socket.io/1?t=", 0), 0u) << get.urls[0];
        if (c.goesOn) {
            EXPECT_DOUBLE_EQ(client.heartbeat(), c.heartbeat) << c.reply;
            EXPECT_EQ(client.connectionId(), "abc");
            // A good handshake alone reports nothing; "connected" has to wait for the transport.
            EXPECT_TRUE(d.calls.empty());
        } else {
            EXPECT_EQ(d.calls, std::vector<std::string>{"failed"}) << c.reply;
            EXPECT_FALSE(client.isConnecting());
        }
    }
}

// The failure is raised on the request's thread, yet the delegate must hear it on the thread that
// pumps.
TEST(SocketIOClient, AHandshakeFailureFromAnotherThreadIsHeardOnTheGameThread) {
    FakeGet get;
    get.fail = true;
    get.fromAnotherThread = true;
    Delegate d;
    SocketIOClient client(&d, get.function());
    client.connectTo("h", 1);
    ASSERT_TRUE(PumpUntil([&] { return !d.calls.empty(); }));
    EXPECT_EQ(d.calls, std::vector<std::string>{"failed"});
    EXPECT_TRUE(d.onGameThread);
    // Idle again: a new attempt is taken.
    client.connectTo("h", 1);
    // The URL is noted before any reply is made, so the second request can be counted without
    // pumping.
    EXPECT_EQ(get.urls.size(), 2u);
}

// Follows one connection from the handshake to the time-out. The peer's four entries in "got" are
// the request line, the early event, the heartbeat answer and the disconnect packet.
TEST(SocketIOClient, PendingPacketsHeartbeatsEventsTimeoutAndIds) {
    WsTestServer server;
    // Filled by the peer thread and read only after the join.
    std::vector<std::string> got;
    std::thread peer([&] {
        if (!server.accept() || !server.readRequest() || !server.answerHandshake())
            return;
        got.push_back(server.requestLines()[0]);
        server.sendFrame(1, "1::");
        WsFrame f;
        server.readFrame(f); // the event emitted before the transport opened
        got.push_back(Text(f));
        // The client must answer a heartbeat with the same packet.
        server.sendFrame(1, "2::");
        server.readFrame(f);
        got.push_back(Text(f));
        server.sendFrame(1, "5:::{\"name\":\"news\",\"args\":[\"fresh\"]}");
        server.sendFrame(1, "3:::plain");
        server.readFrame(f); // the time-out's disconnect packet
        got.push_back(Text(f));
    });
    FakeGet get;
    get.reply = "abc:25:60:websocket";
    Delegate d;
    SocketIOClient client(&d, get.function());
    // Never connects; it is there to show that clients made one after the other get consecutive
    // event ids.
    SocketIOClient other(nullptr, get.function());
    EXPECT_EQ(other.eventId(), client.eventId() + 1);

    // The first event the peer receives is "hello", so this one is not kept for later either.
    client.emit("lost", Json::Value()); // idle: sends nothing
    client.connectTo("127.0.0.1", server.port());
    Json::Value args(Json::arrayValue);
    args.append("early");
    // Sent while the handshake is still open, so the packet has to be held until the transport can
    // take it.
    client.emit("hello", args);
    ASSERT_TRUE(PumpUntil([&] { return d.has("connected"); }));
    // The event was sent before this message on the same connection, so it must have been heard by
    // now too.
    ASSERT_TRUE(PumpUntil([&] { return d.has("message:plain"); }));
    EXPECT_TRUE(d.has("event:news:fresh"));
    // 20 s of server heartbeats keep it; 25 s of silence end it.
    client.update(24.0f);
    // The silence is counted from the time passed to update, so no real waiting is needed: 24 s is
    // still below the heartbeat of 25.
    EXPECT_TRUE(client.isConnected());
    // 24 + 1 = 25 reaches the limit exactly, and that is already enough to end the connection.
    client.update(1.0f);
    // Checked without pumping again, so the report must come from within update.
    EXPECT_TRUE(d.has("disconnected:TIMEOUT"));
    EXPECT_FALSE(client.isConnected());
    peer.join();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "GET /socket.io/1/websocket/abc HTTP/1.1");
    EXPECT_EQ(got[1], "5:::{\"args\":[\"early\"],\"name\":\"hello\"}\n");
    EXPECT_EQ(got[2], "2::");
    EXPECT_EQ(got[3], "0::");
}

// Covers a disconnect in two states: once connected, it sends a packet and reports; while still
// connecting, it does neither visibly and just goes idle.
TEST(SocketIOClient, DisconnectByUserSendsThePacketAndReportsTheEmptyReason) {
    WsTestServer server;
    std::string last;
    std::thread peer([&] {
        if (!server.accept() || !server.readRequest() || !server.answerHandshake())
            return;
        server.sendFrame(1, "1::");
        WsFrame f;
        // Stops at the WebSocket close frame, opcode 8, or a failed read, so "last" keeps the
        // final packet before the close.
        while (server.readFrame(f) && f.opcode != 8)
            last = f.payload;
    });
    FakeGet get;
    get.reply = "abc:25:60:websocket";
    Delegate d;
    SocketIOClient client(&d, get.function());
    client.connectTo("127.0.0.1", server.port());
    ASSERT_TRUE(PumpUntil([&] { return d.has("connected"); }));
    client.disconnect(true);
    peer.join();
    EXPECT_EQ(last, "0::");
    EXPECT_TRUE(d.has("disconnected::user"));

    // While only connecting, a disconnect reports nothing.
    Delegate quiet;
    FakeGet never;
    never.reply = "abc:25:60:websocket";
    // Takes the request and never calls back, which holds the client in its connecting state.
    SocketIOClient connecting(&quiet, [](const std::string&, HttpGetSuccess, HttpGetFailure) -> HttpGetHandle {
        return [] {};
    });
    connecting.connectTo("h", 1);
    connecting.disconnect(true);
    // Gives a report that was queued late the chance to arrive before the list is checked.
    PumpRounds(3);
    EXPECT_TRUE(quiet.calls.empty());
    EXPECT_FALSE(connecting.isConnecting());
}

// Both ends are started by the peer but differ in reason: a "0::" packet gives USER_DISCONNECT, a
// bare close SOCKET_DISCONNECTED. Entries are compared whole, so neither may carry the ":user"
// mark.
TEST(SocketIOClient, AServerDisconnectAndATransportCloseReportTheirReasons) {
    for (bool packet : {true, false}) {
        WsTestServer server;
        std::thread peer([&] {
            if (!server.accept() || !server.readRequest() || !server.answerHandshake())
                return;
            server.sendFrame(1, "1::");
            if (packet) {
                server.sendFrame(1, "0::");
                // The peer does not close the connection itself here, so the reason heard comes
                // from the packet.
                server.waitClosed();
            } else {
                server.closeConnection();
            }
        });
        FakeGet get;
        get.reply = "abc:25:60:websocket";
        Delegate d;
        SocketIOClient client(&d, get.function());
        client.connectTo("127.0.0.1", server.port());
        const char* want = packet ? "disconnected:USER_DISCONNECT" : "disconnected:SOCKET_DISCONNECTED";
        ASSERT_TRUE(PumpUntil([&] { return d.has(want); })) << want;
        peer.join();
    }
}

} // namespace
} // namespace Rediduduv
