// The room-service client: looks the room's server up over HTTP, keeps a Socket.IO connection to
// it, sends the host's actions as "msg" events and turns results and room events into delegate
// calls. Game thread: the look-up's continuations only post their results there.
#pragma once

#include "net/HttpGet.h"
#include "net/SocketIOClient.h"

#include <json/value.h>

#include <memory>
#include <string>

namespace Rediduduv {

// Declares the client and the interface through which it reports back; the forward declaration is
// needed because each callback passes the client. An owner sets a delegate, then calls createRoom
// or joinRoom, and waits for the callback that brings a room id before sending room actions. The
// action methods return nothing: outcomes that are reported arrive later as delegate calls. The
// socketIO overrides are the entry points for the connection below, not for the owner.
class HublineClient;

// Implemented by the client's user. The client argument lets one delegate serve several clients.
// Session results use one callback with a success flag, while creating, joining and locking have
// separate failure callbacks.
class HublineClientDelegate {
public:
    // The reason is "ROOM_DESTROYED" when an established connection was lost, otherwise the
    // connection's own text. It is not called for a disconnect made by the user.
    virtual void clientDisconnectedFromService(HublineClient* client, const std::string& reason) = 0;
    virtual void clientRoomCreated(HublineClient* client, const std::string& roomId) = 0;
    virtual void clientFailedToCreateRoom(HublineClient* client) = 0;
    virtual void clientJoinedRoom(HublineClient* client, const std::string& roomId) = 0;
    // Reached both when the look-up for an existing room fails and when the server answers
    // JoinRoom without success.
    virtual void clientFailedToJoinRoom(HublineClient* client) = 0;
    virtual void clientRoomLocked(HublineClient* client) = 0;
    virtual void clientFailedToLockRoom(HublineClient* client) = 0;
    virtual void clientStartSessionResult(HublineClient* client, bool success, const std::string& module,
                                          const std::string& name, const Json::Value& response) = 0;
    virtual void clientStopSessionResult(HublineClient* client, bool success, const std::string& module,
                                         const std::string& name, const Json::Value& response) = 0;
    virtual void clientGetSessionStatusResult(HublineClient* client, bool success, const std::string& module,
                                              const std::string& name, const Json::Value& response) = 0;
    virtual void clientSendSessionMessageResult(HublineClient* client, bool success, const std::string& module,
                                                const std::string& name) = 0;
    virtual void clientRoomWasDestroyed(HublineClient* client) = 0;
    virtual void clientCustomerJoinedRoom(HublineClient* client, const std::string& customerUserId,
                                          const std::string& customerName, const Json::Value& options) = 0;
    virtual void clientCustomerRejoinedRoom(HublineClient* client, const std::string& customerUserId,
                                            const std::string& customerName, const Json::Value& options) = 0;
    virtual void clientCustomerLeftRoom(HublineClient* client, const std::string& customerUserId) = 0;
    virtual void clientCustomerSentMessage(HublineClient* client, const std::string& userId,
                                           const Json::Value& message) = 0;
    virtual void clientOwnerChangedUserBlob(HublineClient* client, const Json::Value& blob) = 0;
    virtual void clientOwnerChangedRoomBlob(HublineClient* client, const Json::Value& blob) = 0;
    virtual ~HublineClientDelegate() = default;
};

// Not copyable, because the socket client and the posted look-up tasks hold a pointer to this very
// object.
class HublineClient : public SocketIOClientDelegate {
public:
    // Defaults for the Socket.IO connection only; the look-up URL is built from the host alone,
    // without either port.
    static constexpr int kPort = 38202;
    static constexpr int kSecurePort = 38203;

    HublineClient(const std::string& userId, bool secure, HttpGetFunction httpGet, int port = kPort,
                  int securePort = kSecurePort);
    ~HublineClient() override;
    HublineClient(const HublineClient&) = delete;
    HublineClient& operator=(const HublineClient&) = delete;

    // The pointer is not owned, so the delegate must outlive its use here or be reset to null. Set
    // it before connecting, since messages that arrive while it is null are discarded.
    void setDelegate(HublineClientDelegate* delegate) { delegate_ = delegate; }

    void createRoom(const std::string& host, const std::string& appId, const Json::Value& options);
    void joinRoom(const std::string& host, const std::string& appId, const std::string& roomId);
    void disconnectFromService(bool byUser);

    void lockRoom();
    void setRoomBlob(const Json::Value& blob);
    void setCustomerBlob(const std::string& customerUserId, const Json::Value& blob);
    void sendMessageToRoomOwner(const Json::Value& message);
    void startSession(const std::string& module, const std::string& name, const Json::Value& options);
    void stopSession(const std::string& module, const std::string& name);
    void getSessionStatus(const std::string& module, const std::string& name);
    void sendSessionMessage(const std::string& module, const std::string& name, const Json::Value& message);

    void socketIOConnected(bool success) override;
    void socketIODisconnected(const std::string& reason, bool byUser) override;
    void socketIOReceivedMessage(const std::string& text) override;
    void socketIOReceivedJson(const Json::Value& json) override;
    void socketIOReceivedEvent(const std::string& name, const Json::Value& args) override;

    // Empty until a create or join succeeds, and again after the room is reported destroyed.
    const std::string& roomId() const { return roomId_; }
    // Ownership stays with the client; the pointer must not be kept beyond its lifetime.
    SocketIOClient* socketIO() { return socketIO_.get(); }

private:
    void connectToService(const std::string& host, const std::string& appId, const std::string& roomId);
    void makeActionMessage(const std::string& action, Json::Value params);
    void onLookupReply(const std::string& reply);
    void onLookupFailure();
    void withdrawLookup();

    HublineClientDelegate* delegate_ = nullptr;
    std::string roomId_;
    std::string userId_;
    std::string appId_;
    std::unique_ptr<SocketIOClient> socketIO_;
    // Chooses between the create and join failure callbacks when a look-up fails.
    bool creating_ = false;
    // Kept from createRoom because the look-up and the connection must complete before they can be
    // sent.
    Json::Value options_;
    // Tells a lost connection from one that never opened, which decides the reason the delegate is
    // given.
    bool connected_ = false;
    bool secure_;
    // Set while a look-up may still answer; calling it withdraws that request.
    HttpGetHandle lookupHandle_;
    HttpGetFunction httpGet_;
    int port_;
    int securePort_;
    // Number of the latest look-up, raised for each new one so that late results of earlier ones
    // can be recognised.
    uint32_t lookup_ = 0;
};

} // namespace Rediduduv
