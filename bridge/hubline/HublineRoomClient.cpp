// The network room client behind the bridge's client interface, and the factory hook.
#include "bridge/hubline/HublineRoomClient.h"

namespace Rediduduv {

namespace {

// Hands out room clients for the bridge: create asks the installed factory first and otherwise
// builds a wrapper that forwards each interface call to a HublineClient it holds by value. The
// factory sits in a function-local static, constructed on first use and shared by create and
// setFactory for the whole process. It starts out empty, which selects the network client. Neither
// function takes a lock around it, so install a factory before other threads may be creating
// clients. Clients that already exist are not affected by a later change.
HublineRoomClient::Factory& HublineFactory() {
    static HublineRoomClient::Factory factory;
    return factory;
}

class NetHublineRoomClient : public HublineRoomClient {
public:
    // The host has no HTTP request runner for the room look-up yet: the client fails each look-up
    // at once (logged), which reaches script as a failed create or join.
    NetHublineRoomClient(const std::string& userId, bool secure)
        : client_(userId, secure, HttpGetFunction()) {}
    void setDelegate(HublineClientDelegate* delegate) override { client_.setDelegate(delegate); }
    void createRoom(const std::string& host, const std::string& appId, const Json::Value& options) override {
        client_.createRoom(host, appId, options);
    }
    void joinRoom(const std::string& host, const std::string& appId, const std::string& roomId) override {
        client_.joinRoom(host, appId, roomId);
    }
    // The interface offers no choice here: the network client's flag is fixed to true for every
    // bridge disconnect.
    void disconnectFromService() override { client_.disconnectFromService(true); }
    void lockRoom() override { client_.lockRoom(); }
    void setRoomBlob(const Json::Value& blob) override { client_.setRoomBlob(blob); }
    void setCustomerBlob(const std::string& customerUserId, const Json::Value& blob) override {
        client_.setCustomerBlob(customerUserId, blob);
    }
    void sendMessageToRoomOwner(const Json::Value& message) override {
        client_.sendMessageToRoomOwner(message);
    }
    void startSession(const std::string& module, const std::string& name,
                      const Json::Value& options) override {
        client_.startSession(module, name, options);
    }
    void stopSession(const std::string& module, const std::string& name) override {
        client_.stopSession(module, name);
    }
    void getSessionStatus(const std::string& module, const std::string& name) override {
        client_.getSessionStatus(module, name);
    }
    void sendSessionMessage(const std::string& module, const std::string& name,
                            const Json::Value& message) override {
        client_.sendSessionMessage(module, name, message);
    }

private:
    // Held by value, so the network client ends together with this wrapper when the bridge
    // releases its unique_ptr.
    HublineClient client_;
};

} // namespace

std::unique_ptr<HublineRoomClient> HublineRoomClient::create(const std::string& userId, bool secure) {
    // An empty std::function tests false. The factory's result is returned as it is, null
    // included, so the caller has to check it.
    if (HublineFactory())
        return HublineFactory()(userId, secure);
    return std::make_unique<NetHublineRoomClient>(userId, secure);
}

void HublineRoomClient::setFactory(Factory factory) {
    HublineFactory() = std::move(factory);
}

} // namespace Rediduduv
