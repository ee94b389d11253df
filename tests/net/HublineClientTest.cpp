// The room-service client against a scripted Socket.IO peer with a stand-in HTTP GET: the
// look-up URLs, the actions on the wire, results and room events to the delegate, and the
// disconnect reports.
#include "net/HublineClient.h"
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

// Turns each callback into a short line such as "joined:R1", so a test can compare the whole
// history, order included, with one list of strings. Arguments that no test here compares, such as
// those of the stop and status results, are dropped.
struct Recorder : HublineClientDelegate {
    void add(const std::string& call) {
        calls.push_back(call);
        // Once false, the flag stays false, so a single call on a wrong thread still shows when
        // the test checks it at its end.
        onGameThread &= std::this_thread::get_id() == game;
    }
    void clientDisconnectedFromService(HublineClient*, const std::string& reason) override {
        add("disconnected:" + reason);
    }
    void clientRoomCreated(HublineClient*, const std::string& roomId) override { add("created:" + roomId); }
    void clientFailedToCreateRoom(HublineClient*) override { add("createFailed"); }
    void clientJoinedRoom(HublineClient*, const std::string& roomId) override { add("joined:" + roomId); }
    void clientFailedToJoinRoom(HublineClient*) override { add("joinFailed"); }
    void clientRoomLocked(HublineClient*) override { add("locked"); }
    void clientFailedToLockRoom(HublineClient*) override { add("lockFailed"); }
    void clientStartSessionResult(HublineClient*, bool ok, const std::string& m, const std::string& n,
                                  const Json::Value& r) override {
        // std::to_string turns the bool into 1 or 0: a refused start of module "m", name "n" with
        // the response "busy" becomes "start:0:m:n:busy". asString cannot convert an object or
        // array, so the scripted response has to be a plain value.
        add("start:" + std::to_string(ok) + ":" + m + ":" + n + ":" + r.asString());
    }
    void clientStopSessionResult(HublineClient*, bool, const std::string&, const std::string&,
                                 const Json::Value&) override {
        add("stop");
    }
    void clientGetSessionStatusResult(HublineClient*, bool, const std::string&, const std::string&,
                                      const Json::Value&) override {
        add("status");
    }
    void clientSendSessionMessageResult(HublineClient*, bool, const std::string&, const std::string&) override {
        add("sessionMessage");
    }
    void clientRoomWasDestroyed(HublineClient*) override { add("destroyed"); }
    void clientCustomerJoinedRoom(HublineClient*, const std::string& id, const std::string& name,
                                  const Json::Value&) override {
        add("customerJoined:" + id + ":" + name);
    }
    void clientCustomerRejoinedRoom(HublineClient*, const std::string& id, const std::string&,
                                    const Json::Value&) override {
        add("customerRejoined:" + id);
    }
    void clientCustomerLeftRoom(HublineClient*, const std::string& id) override { add("customerLeft:" + id); }
    void clientCustomerSentMessage(HublineClient*, const std::string& id, const Json::Value& m) override {
        add("customerMessage:" + id + ":" + m.asString());
    }
    void clientOwnerChangedUserBlob(HublineClient*, const Json::Value&) override { add("userBlob"); }
    void clientOwnerChangedRoomBlob(HublineClient*, const Json::Value&) override { add("roomBlob"); }
    // Compares whole entries, so "created" does not match "created:R1".
    bool has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    std::vector<std::string> calls;
    // Taken when the recorder is constructed, so it must be made on the thread that pumps the
    // queues.
    std::thread::id game = std::this_thread::get_id();
    bool onGameThread = true;
};

// Answers the room look-up with the loopback server and the Socket.IO handshake with an id.
struct ServiceGet {
    // Filled in the order of the requests: the room look-up first, then the Socket.IO handshake.
    std::vector<std::string> urls;
    std::string lookupReply = "{\"server\":\"127.0.0.1\"}";
    bool failLookup = false;
    std::vector<std::thread> threads;
    // Destroying a std::thread that is still joinable ends the program, so each request thread is
    // joined first.
    ~ServiceGet() {
        for (auto& t : threads)
            t.join();
    }
    HttpGetFunction function() {
        // The returned function holds a pointer to this object, so the object has to be declared
        // before the client that uses it and so outlive it.
        return [this](const std::string& url, HttpGetSuccess ok, HttpGetFailure failed) -> HttpGetHandle {
            urls.push_back(url);
            bool lookup = url.find("/socket.io/1") == std::string::npos;
            std::string reply = lookup ? lookupReply : "sid:25:60:websocket";
            // The flag spares the handshake. Reply and flag are copied into the thread's function,
            // which therefore never reads the members while a test may be changing them.
            bool fail = lookup && failLookup;
            // Replies come on a request thread, as the real runner's do.
            threads.emplace_back([ok, failed, reply, fail] {
                if (fail)
                    failed();
                else
                    ok(200, reply.c_str(), reply.size());
            });
            // The handle does nothing when called, so a request cannot be stopped through it and
            // its reply still comes.
            return [] {};
        };
    }
};

// Wraps one JSON value as the single argument of a "msg" event. The prefix 5 is the event type of
// Socket.IO 0.9, with the id and endpoint left empty between the colons.
std::string Event(const std::string& json) { return "5:::{\"name\":\"msg\",\"args\":[" + json + "]}"; }

// The peer thread and the test take turns: each blocking readFrame waits for an action the client
// sends, and the client's next action waits for the result of the last one. That fixes the order
// of the calls compared at the end.
TEST(HublineClient, CreatesARoomSendsActionsAndHearsResultsAndEvents) {
    WsTestServer server;
    // Written by the peer thread and read after peer.join(), so it needs no lock.
    std::vector<std::string> sent;
    std::thread peer([&] {
        if (!server.accept() || !server.readRequest() || !server.answerHandshake())
            return;
        server.sendFrame(1, "1::");
        WsFrame f;
        server.readFrame(f); // CreateRoom
        sent.push_back(f.payload);
        server.sendFrame(1, Event("{\"type\":\"Result\",\"action\":\"CreateRoom\",\"success\":true,\"roomId\":\"R1\"}"));
        // Waits until the test calls lockRoom for the second time, after "created:R1". Had the
        // first call sent anything, the frames in "sent" would not match.
        server.readFrame(f); // LockRoom
        sent.push_back(f.payload);
        server.sendFrame(1, Event("{\"type\":\"Result\",\"action\":\"LockRoom\",\"success\":true}"));
        // Names room R2 while the client is in R1. The expected list has no entry for c0, so the
        // client must drop events of other rooms.
        server.sendFrame(1, Event("{\"type\":\"Event\",\"event\":\"CustomerJoinedRoom\",\"roomId\":\"R2\","
                                  "\"customerUserId\":\"c0\",\"customerName\":\"Other room\"}"));
        server.sendFrame(1, Event("{\"type\":\"Event\",\"event\":\"CustomerJoinedRoom\",\"roomId\":\"R1\","
                                  "\"customerUserId\":\"c1\",\"customerName\":\"Ann\"}"));
        server.sendFrame(1, Event("{\"type\":\"Event\",\"event\":\"CustomerMessage\",\"roomId\":\"R1\","
                                  "\"userId\":\"c1\",\"message\":\"hi\"}"));
        server.sendFrame(1, Event("{\"type\":\"Result\",\"action\":\"StartSession\",\"success\":false,"
                                  "\"module\":\"m\",\"name\":\"n\",\"response\":\"busy\"}"));
        // The event is followed at once by the close, and the disconnect must then carry
        // ROOM_DESTROYED as its reason, not that of a lost connection.
        server.sendFrame(1, Event("{\"type\":\"Event\",\"event\":\"RoomDestroyed\",\"roomId\":\"R1\"}"));
        server.closeConnection();
    });
    ServiceGet get;
    Recorder rec;
    // The last argument sends the room socket to the loopback server's port, as the second URL
    // below shows.
    HublineClient client("u1", false, get.function(), server.port());
    client.setDelegate(&rec);
    Json::Value options(Json::objectValue);
    options["size"] = 4;
    client.lockRoom(); // no room id yet: nothing is sent
    client.createRoom("lookup.test", "app", options);
    ASSERT_TRUE(PumpUntil([&] { return rec.has("created:R1"); }));
    client.lockRoom();
    ASSERT_TRUE(PumpUntil([&] { return rec.has("destroyed"); }));
    // The room id is already forgotten when the destroyed call has been heard, before the
    // disconnect is waited for.
    EXPECT_EQ(client.roomId(), "");
    ASSERT_TRUE(PumpUntil([&] { return rec.has("disconnected:ROOM_DESTROYED"); }));
    peer.join();

    ASSERT_GE(get.urls.size(), 2u);
    EXPECT_EQ(get.urls[0], "http://lookup.test/room");
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // changing value after "t=" open.
    EXPECT_EQ(get.urls[1].rfind("http://127.0.0.1:" + std::to_string(server.port()) + "/socket.io/1?t=", 0), 0u);
    ASSERT_EQ(sent.size(), 2u);
    // Json::Value keeps object members sorted by key, which gives "args" before "name". The
    // newline at the end belongs to the payload. There is no roomId yet, while the LockRoom packet
    // carries "R1".
    EXPECT_EQ(sent[0], "5:::{\"args\":{\"action\":\"CreateRoom\",\"appId\":\"app\",\"options\":{\"size\":4},"
                       "\"type\":\"Action\",\"userId\":\"u1\"},\"name\":\"msg\"}\n");
    EXPECT_EQ(sent[1], "5:::{\"args\":{\"action\":\"LockRoom\",\"appId\":\"app\",\"roomId\":\"R1\","
                       "\"type\":\"Action\",\"userId\":\"u1\"},\"name\":\"msg\"}\n");
    // Comparing the full list also proves what did not happen: no call for R2 and no second lock
    // result.
    std::vector<std::string> expected = {"created:R1",       "locked",    "customerJoined:c1:Ann", "customerMessage:c1:hi",
                                         "start:0:m:n:busy", "destroyed", "disconnected:ROOM_DESTROYED"};
    EXPECT_EQ(rec.calls, expected);
    EXPECT_TRUE(rec.onGameThread);
}

// Each row fails the look-up, so no server is needed. The secure flag picks the scheme, and an id
// is escaped into one path segment: "R 7/x" becomes "R%207%2Fx".
TEST(HublineClient, LookUpUrlsAndFailuresByPath) {
    struct Case {
        bool secure;
        std::string roomId;
        const char* url;
        const char* failure;
    } cases[] = {{true, "", "https://h/room", "createFailed"},
                 {false, "R 7/x", "http://h/room/R%207%2Fx", "joinFailed"}};
    for (const Case& c : cases) {
        ServiceGet get;
        get.failLookup = true;
        Recorder rec;
        HublineClient client("u1", c.secure, get.function());
        client.setDelegate(&rec);
        if (c.roomId.empty())
            client.createRoom("h", "app", Json::Value());
        else
            client.joinRoom("h", "app", c.roomId);
        // Stops at the first call of any kind, so a wrong callback shows up in the comparison
        // below and not as a time-out.
        ASSERT_TRUE(PumpUntil([&] { return !rec.calls.empty(); }));
        EXPECT_EQ(get.urls[0], c.url);
        EXPECT_EQ(rec.calls, std::vector<std::string>{c.failure});
        EXPECT_TRUE(rec.onGameThread);
    }
}

// The look-up itself succeeds here, but its body gives no server name. The client still asks for a
// handshake, with an empty host, and the room fails only after that, with a single createFailed.
TEST(HublineClient, AReplyWithoutAServerOrNotAnObjectFailsTheRoom) {
    for (const char* reply : {"{}", "[1,2]", "not json"}) {
        ServiceGet get;
        get.lookupReply = reply;
        Recorder rec;
        HublineClient client("u1", true, get.function());
        client.setDelegate(&rec);
        client.createRoom("h", "app", Json::Value());
        ASSERT_TRUE(PumpUntil([&] { return !rec.calls.empty(); })) << reply;
        EXPECT_EQ(rec.calls, std::vector<std::string>{"createFailed"}) << reply;
        ASSERT_EQ(get.urls.size(), 2u);
        // Nothing stands between "//" and the port, as the server name is empty; 38203 is the port
        // a secure client uses when none is passed.
        EXPECT_EQ(get.urls[1].rfind("https://:38203/socket.io/1?t=", 0), 0u) << get.urls[1];
    }
}

} // namespace
} // namespace Rediduduv
