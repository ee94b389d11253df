// The room-service client's look-up, actions, and results and room events.
#include "net/HublineClient.h"

#include "app/game/GameLog.h"
#include "app/services/GameThreadProcessManager.h"
#include "net/UrlEncode.h"

#include <json/reader.h>

namespace Rediduduv {

namespace {


// A room session runs in stages: an HTTP look-up names the server, a Socket.IO connection is
// opened to it, and actions and events then travel over that connection. Every look-up takes a new
// number, and its continuations post back under this client as owner, so a result with an outdated
// number is dropped. Outgoing actions end in makeActionMessage, which depends on the room id that
// an earlier successful result stored. Incoming JSON ends in socketIOReceivedJson, which picks the
// delegate call. The small helpers below let a field be absent or of the wrong type without an
// exception.
std::string Text(const Json::Value& object, const char* key) {
    if (!object.isObject())
        return std::string();
    const Json::Value& v = object[key];
    // Numbers, booleans and null convert as well, so 42 gives "42" and a missing key gives "". An
    // array or object does not convert; asString would throw on it, hence the test first.
    return v.isConvertibleTo(Json::stringValue) ? v.asString() : std::string();
}

// Numbers count too: 1 is true and 0 is false. The string "true" is not convertible to a boolean,
// so it reads as false, as does a missing key.
bool Flag(const Json::Value& object, const char* key) {
    if (!object.isObject())
        return false;
    const Json::Value& v = object[key];
    return v.isConvertibleTo(Json::booleanValue) && v.asBool();
}

// Returns a copy, which is null when the key is missing or the value is not an object. The
// isObject test matters because indexing a string or number by key is an error in JsonCpp.
Json::Value Member(const Json::Value& object, const char* key) {
    return object.isObject() ? object[key] : Json::Value();
}

} // namespace

// The request runner is needed twice: httpGet_ takes its copy in the initialiser list, before the
// body moves the parameter into the socket client.
HublineClient::HublineClient(const std::string& userId, bool secure, HttpGetFunction httpGet, int port,
                             int securePort)
    : userId_(userId), secure_(secure), httpGet_(httpGet), port_(port), securePort_(securePort) {
    socketIO_ = std::make_unique<SocketIOClient>(this, std::move(httpGet));
    socketIO_->setSecure(secure);
}

// The order matters. Withdrawing the request first means no continuation can post new work, so
// removing this owner's posted work afterwards leaves nothing behind that captured this.
HublineClient::~HublineClient() {
    withdrawLookup();
    GameThreadProcessManager::getInstance().removeByOwner(this);
    socketIO_.reset();
}

// The handle is moved out and the member cleared before the call, so one request is never
// withdrawn twice. The explicit null is needed because a moved-from std::function has an
// unspecified value.
void HublineClient::withdrawLookup() {
    if (lookupHandle_) {
        HttpGetHandle handle = std::move(lookupHandle_);
        lookupHandle_ = nullptr;
        handle();
    }
}

// The options are only stored here; they are sent after the socket has connected. The empty room
// id passed on is what marks the look-up as one for creating a room.
void HublineClient::createRoom(const std::string& host, const std::string& appId, const Json::Value& options) {
    creating_ = true;
    options_ = options;
    connectToService(host, appId, std::string());
}

void HublineClient::joinRoom(const std::string& host, const std::string& appId, const std::string& roomId) {
    connectToService(host, appId, roomId);
}

void HublineClient::disconnectFromService(bool byUser) {
    GameLog::print("HublineClient::disconnectFromService\n");
    socketIO_->disconnect(byUser);
}

void HublineClient::connectToService(const std::string& host, const std::string& appId, const std::string& roomId) {
    GameLog::print("HublineClient::disconnectFromService\n");
    // Closing as the user's own act keeps a resulting disconnect notice from reaching the
    // delegate, since socketIODisconnected returns early for it.
    socketIO_->disconnect(true);
    appId_ = appId;
    creating_ = roomId.empty();
    std::string url = std::string(secure_ ? "https" : "http") + "://" + host + "/room";
    GameLog::print("after url : %s\n", url.c_str());
    if (!roomId.empty()) {
        url += '/';
        url += urlEncode(roomId);
    }
    withdrawLookup();
    // Withdrawing stops the continuations, but a result may already be posted. If look-up 4 has
    // posted its reply when look-up 5 starts, the posted task compares 4 with 5 and does nothing.
    uint32_t lookup = ++lookup_;
    if (!httpGet_) {
        GameLog::error("HublineClient::connectToService no HTTP request runner for %s\n", url.c_str());
        // This path reports the failure synchronously, so the delegate is called before createRoom
        // or joinRoom returns.
        onLookupFailure();
        return;
    }
    // The continuations come on the request's thread: they only hand their result over.
    GameThreadProcessManager* games = &GameThreadProcessManager::getInstance();
    lookupHandle_ = httpGet_(
        url,
        [this, games, lookup](long, const char* body, size_t length) {
            // The body is copied because its pointer belongs to the request, while the posted task
            // runs later. A null body becomes an empty reply.
            std::string reply(body ? body : "", body ? length : 0);
            // Text after the first zero byte is cut off: 14 bytes of JSON, a zero and 3 more bytes
            // arrive as length 18 and are parsed as 14.
            if (size_t zero = reply.find('\0'); zero != std::string::npos)
                reply.resize(zero);
            // The number is compared inside the posted task, not here, so that lookup_ is not read
            // on the request's thread.
            games->post(this, [this, lookup, reply] {
                if (lookup == lookup_)
                    onLookupReply(reply);
            });
        },
        [this, games, lookup] {
            games->post(this, [this, lookup] {
                if (lookup == lookup_)
                    onLookupFailure();
            });
        });
}

void HublineClient::onLookupReply(const std::string& reply) {
    // The request has finished, so its handle is dropped without being called; withdrawLookup then
    // finds nothing to withdraw.
    lookupHandle_ = nullptr;
    if (!socketIO_)
        return;
    Json::Value value;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // A failed parse can leave a partly filled value, so it is reset to null and no field from a
    // broken reply is used.
    if (!reader->parse(reply.data(), reply.data() + reply.size(), &value, &errors))
        value = Json::Value();
    // A reply that is not an object counts as one without "server".
    socketIO_->connectTo(Text(value, "server"), secure_ ? securePort_ : port_);
}

void HublineClient::onLookupFailure() {
    lookupHandle_ = nullptr;
    if (!delegate_)
        return;
    // creating_ was set from whether the room id was empty, so it tells which of the two requests
    // failed.
    if (creating_)
        delegate_->clientFailedToCreateRoom(this);
    else
        delegate_->clientFailedToJoinRoom(this);
}

// Takes params by value because it adds the common fields to its own copy, replacing fields of the
// same name. Until a room id is known, actions other than CreateRoom are dropped silently, with no
// delegate call.
void HublineClient::makeActionMessage(const std::string& action, Json::Value params) {
    if (action != "CreateRoom" && roomId_.empty())
        return;
    params["type"] = "Action";
    params["action"] = action;
    params["userId"] = userId_;
    params["appId"] = appId_;
    socketIO_->emit("msg", params);
}

void HublineClient::lockRoom() {
    Json::Value p(Json::objectValue);
    p["roomId"] = roomId_;
    p["userId"] = userId_;
    makeActionMessage("LockRoom", p);
}

void HublineClient::setRoomBlob(const Json::Value& blob) {
    Json::Value p(Json::objectValue);
    p["roomId"] = roomId_;
    p["blob"] = blob;
    makeActionMessage("SetRoomBlob", p);
}

void HublineClient::setCustomerBlob(const std::string& customerUserId, const Json::Value& blob) {
    Json::Value p(Json::objectValue);
    p["roomId"] = roomId_;
    p["customerUserId"] = customerUserId;
    p["blob"] = blob;
    makeActionMessage("SetCustomerBlob", p);
}

void HublineClient::sendMessageToRoomOwner(const Json::Value& message) {
    Json::Value p(Json::objectValue);
    p["roomId"] = roomId_;
    p["message"] = message;
    makeActionMessage("SendMessageToRoomOwner", p);
}

void HublineClient::startSession(const std::string& module, const std::string& name, const Json::Value& options) {
    Json::Value p(Json::objectValue);
    p["roomId"] = roomId_;
    p["module"] = module;
    p["name"] = name;
    p["options"] = options;
    makeActionMessage("StartSession", p);
}

void HublineClient::stopSession(const std::string& module, const std::string& name) {
    Json::Value p(Json::objectValue);
    p["roomId"] = roomId_;
    p["module"] = module;
    p["name"] = name;
    makeActionMessage("StopSession", p);
}

void HublineClient::getSessionStatus(const std::string& module, const std::string& name) {
    Json::Value p(Json::objectValue);
    p["roomId"] = roomId_;
    p["module"] = module;
    p["name"] = name;
    makeActionMessage("GetSessionStatus", p);
}

void HublineClient::sendSessionMessage(const std::string& module, const std::string& name,
                                       const Json::Value& message) {
    Json::Value p(Json::objectValue);
    p["roomId"] = roomId_;
    p["module"] = module;
    p["name"] = name;
    p["message"] = message;
    makeActionMessage("SendSessionMessage", p);
}

void HublineClient::socketIOConnected(bool success) {
    creating_ = false;
    connected_ = success;
    if (!success) {
        if (delegate_)
            delegate_->clientFailedToCreateRoom(this);
        return;
    }
    Json::Value p(Json::objectValue);
    p["options"] = options_;
    makeActionMessage("CreateRoom", p);
}

// A close by the user is only logged. Otherwise the delegate hears "ROOM_DESTROYED" if the
// connection had been up, whatever the reason text says, and the reason itself if it had not.
void HublineClient::socketIODisconnected(const std::string& reason, bool byUser) {
    GameLog::warning("HublineClient::socketIODisconnected with error => %s\n", reason.c_str());
    if (byUser)
        return;
    if (delegate_)
        delegate_->clientDisconnectedFromService(this, connected_ ? "ROOM_DESTROYED" : reason);
    connected_ = false;
}

void HublineClient::socketIOReceivedMessage(const std::string& text) {
    GameLog::print("HublineClient::socketIOReceivedMessage message => %s\n", text.c_str());
}

// The event name is ignored; the "type" inside the payload decides. Of an argument list such as
// [a, b] only a is handled, and an empty list becomes null, which matches no type and is dropped.
void HublineClient::socketIOReceivedEvent(const std::string&, const Json::Value& args) {
    if (args.isArray())
        socketIOReceivedJson(args.empty() ? Json::Value() : args[0]);
    else
        socketIOReceivedJson(args);
}

void HublineClient::socketIOReceivedJson(const Json::Value& message) {
    // Without a delegate even a successful CreateRoom result is skipped, so roomId_ stays unset
    // and later actions are dropped.
    if (!delegate_)
        return;
    std::string type = Text(message, "type");
    if (type == "Result") {
        std::string action = Text(message, "action");
        bool success = Flag(message, "success");
        if (action == "CreateRoom") {
            if (success) {
                // Stored before the callback so the delegate can send room actions from inside it.
                roomId_ = Text(message, "roomId");
                delegate_->clientRoomCreated(this, roomId_);
            } else {
                delegate_->clientFailedToCreateRoom(this);
            }
        } else if (action == "JoinRoom") {
            if (success) {
                roomId_ = Text(message, "roomId");
                delegate_->clientJoinedRoom(this, roomId_);
            } else {
                delegate_->clientFailedToJoinRoom(this);
            }
        } else if (action == "LockRoom") {
            if (success)
                delegate_->clientRoomLocked(this);
            else
                delegate_->clientFailedToLockRoom(this);
        } else if (action == "StartSession") {
            delegate_->clientStartSessionResult(this, success, Text(message, "module"), Text(message, "name"),
                                                Member(message, "response"));
        } else if (action == "StopSession") {
            delegate_->clientStopSessionResult(this, success, Text(message, "module"), Text(message, "name"),
                                               Member(message, "response"));
        } else if (action == "GetSessionStatus") {
            delegate_->clientGetSessionStatusResult(this, success, Text(message, "module"), Text(message, "name"),
                                                    Member(message, "response"));
        } else if (action == "SendSessionMessage") {
            delegate_->clientSendSessionMessageResult(this, success, Text(message, "module"), Text(message, "name"));
        }
        // Results of other actions, such as SetRoomBlob, end here without a delegate call.
        return;
    }
    // Events must carry the current room id: while roomId_ is "A", one for "B" is ignored. Results
    // above are not checked this way.
    if (type != "Event" || Text(message, "roomId") != roomId_)
        return;
    std::string event = Text(message, "event");
    if (event == "CustomerJoinedRoom") {
        delegate_->clientCustomerJoinedRoom(this, Text(message, "customerUserId"), Text(message, "customerName"),
                                            Member(message, "options"));
    } else if (event == "CustomerRejoinedRoom") {
        delegate_->clientCustomerRejoinedRoom(this, Text(message, "customerUserId"), Text(message, "customerName"),
                                              Member(message, "options"));
    } else if (event == "CustomerLeftRoom") {
        delegate_->clientCustomerLeftRoom(this, Text(message, "customerUserId"));
    } else if (event == "CustomerMessage") {
        // This event carries its sender under "userId", where the join and leave events use
        // "customerUserId".
        delegate_->clientCustomerSentMessage(this, Text(message, "userId"), Member(message, "message"));
    } else if (event == "RoomBlobChanged") {
        delegate_->clientOwnerChangedRoomBlob(this, Member(message, "blob"));
    } else if (event == "CustomerBlobChanged") {
        delegate_->clientOwnerChangedUserBlob(this, Member(message, "blob"));
    } else if (event == "RoomDestroyed") {
        delegate_->clientRoomWasDestroyed(this);
        // Cleared after the callback, so roomId() still names the room during it. The delegate
        // must therefore not delete the client in that call.
        roomId_.clear();
    }
}

} // namespace Rediduduv
