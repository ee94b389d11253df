// The room-service bridge on a fake room client: script calls reach the client with their
// converted values, client events (from any thread) reach script at the next drain, and the
// user id's form.
#include <gtest/gtest.h>

#include <json/writer.h>

#include <thread>

#include "app/services/GameThreadProcessManager.h"
#include "bridge/NativeOverrideManager.h"
#include "bridge/hubline/NativeOverrideHubline.h"
#include "support/script/BridgeMovieFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using RIr::Value;

namespace {

// Five upper-case hexadecimal groups of 8-4-4-4-12 digits, the third starting with 4 and the
// fourth with 8, 9, A or B.
bool IsVersion4Uuid(const std::string& id) {
    // The length is settled first, so the fixed indexes 14 and 19 read at the end are in range: 32
    // digits and 4 hyphens make 36.
    if (id.size() != 36)
        return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 8+1+4 = 13, 18 and 23. A hyphen
        // anywhere else falls to the digit check and fails there.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            // Lower-case a to f end here too, so the letter case is part of the form being tested.
            return false;
        }
    }
    // Index 14 follows the hyphen at 13 and holds the version digit; index 19 follows the one at
    // 18 and holds the variant. 8, 9, A and B are the digits whose top two bits are 10.
    return id[14] == '4' && (id[19] == '8' || id[19] == '9' || id[19] == 'A' || id[19] == 'B');
}

// Gives a value as one line of text, so that whole log lines can be compared: an object appears as
// {"max":4}, and a string keeps its quotation marks, as in toOwner "hi".
std::string Compact(const Json::Value& json) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, json);
}

// Records each operation as one line of text.
class FakeRoomClient : public HublineRoomClient {
public:
    // The log is borrowed from the fixture and shared by the fakes it makes, so their lines stand
    // in one order of calls. It must outlive the client.
    explicit FakeRoomClient(std::vector<std::string>* log) : log_(log) {}
    void setDelegate(HublineClientDelegate* d) override { delegate = d; }
    void createRoom(const std::string& host, const std::string& appId, const Json::Value& options) override {
        log_->push_back("createRoom " + host + " " + appId + " " + Compact(options));
    }
    void joinRoom(const std::string& host, const std::string& appId, const std::string& roomId) override {
        log_->push_back("joinRoom " + host + " " + appId + " " + roomId);
    }
    void disconnectFromService() override { log_->push_back("disconnect"); }
    void lockRoom() override { log_->push_back("lockRoom"); }
    void setRoomBlob(const Json::Value& blob) override { log_->push_back("setRoomBlob " + Compact(blob)); }
    void setCustomerBlob(const std::string& id, const Json::Value& blob) override {
        log_->push_back("setCustomerBlob " + id + " " + Compact(blob));
    }
    void sendMessageToRoomOwner(const Json::Value& m) override { log_->push_back("toOwner " + Compact(m)); }
    void startSession(const std::string& module, const std::string& name, const Json::Value& o) override {
        log_->push_back("startSession " + module + " " + name + " " + Compact(o));
    }
    void stopSession(const std::string& module, const std::string& name) override {
        log_->push_back("stopSession " + module + " " + name);
    }
    void getSessionStatus(const std::string& module, const std::string& name) override {
        log_->push_back("getSessionStatus " + module + " " + name);
    }
    void sendSessionMessage(const std::string& module, const std::string& name,
                            const Json::Value& m) override {
        log_->push_back("sessionMessage " + module + " " + name + " " + Compact(m));
    }
    // Public so that a test can play the service and raise events on it directly. It is null until
    // the bridge calls setDelegate, and it is not owned.
    HublineClientDelegate* delegate = nullptr;

private:
    std::vector<std::string>* log_;
};

// Puts a fake in place of the room client through the factory. Each client made adds one entry to
// clients, userIds and secureFlags, so one index describes the same client in all three.
class Hubline : public BridgeMovieFixture {
protected:
    void SetUp() override {
        BridgeMovieFixture::SetUp();
        // The queue is shared by the whole process: entries left by an earlier test would
        // otherwise run at this test's first drain.
        GameThreadProcessManager::getInstance().runAll();
        HublineRoomClient::setFactory([this](const std::string& userId, bool secure) {
            auto client = std::make_unique<FakeRoomClient>(&ops);
            // The plain pointer is noted before the ownership moves to the caller below, so an
            // entry of clients can be used only while the bridge keeps its client.
            clients.push_back(client.get());
            userIds.push_back(userId);
            secureFlags.push_back(secure);
            return std::unique_ptr<HublineRoomClient>(std::move(client));
        });
    }
    void TearDown() override {
        // The manager goes while the movie still exists. The factory holds a pointer to this
        // fixture, so it is cleared before the fixture dies, and the last drain leaves the queue
        // empty for the next test.
        manager.reset();
        BridgeMovieFixture::TearDown();
        HublineRoomClient::setFactory(nullptr);
        GameThreadProcessManager::getInstance().runAll();
    }
    void Bind(const Value& object) { manager->createOverride(Str("Hubline"), movie_.Get(), object); }

    std::vector<std::string> ops;
    std::vector<FakeRoomClient*> clients;
    std::vector<std::string> userIds;
    std::vector<bool> secureFlags;
    std::unique_ptr<NativeOverrideManager> manager = std::make_unique<NativeOverrideManager>(nullptr);
};

} // namespace

// Nothing is drained in this test: the calls must reach the client within the script call itself,
// unlike the events that travel the other way.
TEST_F(Hubline, ScriptCallsReachTheClient) {
    Value o = NewObject();
    Bind(o);
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_TRUE(secureFlags[0]);
    // The delegate must be the listed bridge itself. The cast goes through the concrete type
    // because the two base classes may lie at different addresses within the one object, and a
    // direct comparison could then fail.
    EXPECT_EQ(clients[0]->delegate, static_cast<HublineClientDelegate*>(
                                        static_cast<NativeOverrideHubline*>(manager->getList().front())));
    Value options = NewObject();
    values_->SetMember(options.GetPayload(), "max", Value::Int(4));
    // Options left out reach the client as a JSON null, which the first expected line shows, and
    // do not stop the call.
    CallMember(o, "createRoomNative", {Str("rooms.example"), Str("app")});
    CallMember(o, "createRoomNative", {Str("rooms.example"), Str("app"), options});
    // The fourth text is accepted but not passed on: the expected line ends with R1.
    CallMember(o, "joinRoomNative", {Str("h"), Str("a"), Str("R1"), Str("unused")});
    CallMember(o, "lockRoomNative");
    CallMember(o, "setRoomBlobNative", {options});
    // Blobs and messages need not be objects: true here, "hi" and 7 below arrive as plain JSON
    // values.
    CallMember(o, "setCustomerBlobNative", {Str("c1"), Value::Boolean(true)});
    CallMember(o, "sendMessageToRoomOwnerNative", {Str("hi")});
    CallMember(o, "startSessionNative", {Str("m"), Str("n"), options});
    CallMember(o, "stopSessionNative", {Str("m"), Str("n")});
    CallMember(o, "getSessionStatusNative", {Str("m"), Str("n")});
    CallMember(o, "sendSessionMessageNative", {Str("m"), Str("n"), Value::Int(7)});
    CallMember(o, "disconnectFromServiceNative");
    // Missing or mistyped texts: no call at all.
    CallMember(o, "joinRoomNative", {Str("h"), Value::Int(1), Str("R")});
    // The application id is missing, so neither this call nor the one above adds a line, and
    // "disconnect" stays the last entry of the log.
    CallMember(o, "createRoomNative", {Str("h")});
    EXPECT_EQ(ops, (std::vector<std::string>{
                       "createRoom rooms.example app null", "createRoom rooms.example app {\"max\":4}",
                       "joinRoom h a R1", "lockRoom", "setRoomBlob {\"max\":4}", "setCustomerBlob c1 true",
                       "toOwner \"hi\"", "startSession m n {\"max\":4}", "stopSession m n",
                       "getSessionStatus m n", "sessionMessage m n 7", "disconnect"}));
    // No getUserIdNative member before binding: none after.
    EXPECT_FALSE(Has(o, "getUserIdNative"));
}

TEST_F(Hubline, TheUserIdIsOneRandomVersion4UuidPerRun) {
    Value a = NewObject(), b = NewObject();
    // The member has to be there before binding for the bridge to put its method in its place; a
    // null is enough. The test above shows that an object without it gets none.
    values_->SetMember(a.GetPayload(), "getUserIdNative", Value::Null());
    values_->SetMember(b.GetPayload(), "getUserIdNative", Value::Null());
    Bind(a);
    Bind(b);
    Value idA = CallMember(a, "getUserIdNative");
    Value idB = CallMember(b, "getUserIdNative");
    ASSERT_EQ(idA.GetType(), Value::kString);
    const std::string id = idA.GetString();
    EXPECT_TRUE(IsVersion4Uuid(id)) << id;
    EXPECT_EQ(id, idB.GetString());
    ASSERT_EQ(userIds.size(), 2u);
    // The id that script reads is also the one the factory was given, for both bridges alike.
    EXPECT_EQ(userIds[0], id);
    EXPECT_EQ(userIds[1], id);
}

TEST_F(Hubline, ClientEventsReachScriptAtTheNextDrain) {
    Value o = NewObject();
    RecordingCallback& calls = NewRecorder();
    // One recorder listens under all the names, so calls.calls also shows the order in which
    // different events arrive.
    for (const char* name : {"onFailedToCreateRoom", "onRoomCreated", "onCustomerSentMessage",
                             "onStartSessionResult", "onSendSessionMessageResult", "onCustomerJoinedRoom",
                             "onOwnerChangedRoomBlob", "onDisconnectedFromService"})
        Listen(o, name, calls);
    Bind(o);
    HublineClientDelegate* d = clients.at(0)->delegate;
    // From the look-up's worker thread.
    std::thread worker([d] { d->clientFailedToCreateRoom(nullptr); });
    // Once the thread has ended its event has certainly been raised, so an empty list proves that
    // the event waits for the drain and is not merely late.
    worker.join();
    EXPECT_TRUE(calls.calls.empty());
    GameThreadProcessManager::getInstance().runAll();
    ASSERT_EQ(calls.calls.size(), 1u);
    EXPECT_EQ(calls.calls[0].name, "onFailedToCreateRoom");
    EXPECT_TRUE(calls.calls[0].args.empty());

    Json::Value message(Json::objectValue);
    // The same text goes under two names, to show that the name decides: "drawing" reaches script
    // as an array of 3 bytes, "text" stays a string.
    message["drawing"] = "AAEC";
    message["text"] = "AAEC";
    // Seven events are raised before one drain; with the failure above that makes the 8 calls
    // expected, in the order raised.
    d->clientRoomCreated(nullptr, "ROOM");
    d->clientCustomerSentMessage(nullptr, "u1", message);
    d->clientStartSessionResult(nullptr, true, "mod", "nm", Json::Value(5));
    d->clientSendSessionMessageResult(nullptr, false, "mod", "nm");
    d->clientCustomerJoinedRoom(nullptr, "u2", "Name", Json::Value(Json::objectValue));
    d->clientOwnerChangedRoomBlob(nullptr, Json::Value("b"));
    d->clientDisconnectedFromService(nullptr, "gone");
    message.clear(); // the posts hold their own copies
    GameThreadProcessManager::getInstance().runAll();
    // An ASSERT, because the checks below index up to calls[7].
    ASSERT_EQ(calls.calls.size(), 8u);
    EXPECT_EQ(calls.calls[1].args, (std::vector<std::string>{"s:ROOM"}));
    const RecordedCall& sent = calls.calls[2];
    EXPECT_EQ(sent.name, "onCustomerSentMessage");
    ASSERT_EQ(sent.args.size(), 2u);
    EXPECT_EQ(sent.args[0], "s:u1");
    Value drawing = Member(sent.values[1], "drawing");
    ASSERT_TRUE(values_->IsByteArray(drawing.GetPayload()));
    EXPECT_EQ(values_->GetByteArraySize(drawing.GetPayload()), 3u);
    EXPECT_EQ(Member(sent.values[1], "text").GetType(), Value::kString);
    // The payload 5 is recorded as "t3", so this line does not check the number itself.
    EXPECT_EQ(calls.calls[3].args, (std::vector<std::string>{"b:true", "s:mod", "s:nm", "t3"}));
    // A send result carries no payload: three arguments, where the start result has four.
    EXPECT_EQ(calls.calls[4].args, (std::vector<std::string>{"b:false", "s:mod", "s:nm"}));
    EXPECT_EQ(calls.calls[5].args, (std::vector<std::string>{"s:u2", "s:Name", "t8"}));
    EXPECT_EQ(calls.calls[6].args, (std::vector<std::string>{"s:b"}));
    EXPECT_EQ(calls.calls[7].args, (std::vector<std::string>{"s:gone"}));
}

TEST_F(Hubline, TheNetworkClientWithoutHttpFailsTheCreationForScript) {
    // SetUp's fake is taken away before binding, so the bridge gets the client that is made when
    // no factory is set.
    HublineRoomClient::setFactory(nullptr);
    Value o = NewObject();
    RecordingCallback& calls = NewRecorder();
    Listen(o, "onFailedToCreateRoom", calls);
    Bind(o);
    CallMember(o, "createRoomNative", {Str("rooms.example"), Str("app")});
    // Even a creation that cannot start is not reported inside the script call: script hears of it
    // at the drain.
    EXPECT_TRUE(calls.calls.empty());
    GameThreadProcessManager::getInstance().runAll();
    ASSERT_EQ(calls.calls.size(), 1u);
    EXPECT_EQ(calls.calls[0].name, "onFailedToCreateRoom");
}
