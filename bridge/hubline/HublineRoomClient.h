// What the room-service bridge asks of its room client: the operations of the network client
// (HublineClient), behind an interface so that tests can stand a fake in its place.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <json/value.h>

#include "net/HublineClient.h"

namespace Rediduduv {

class HublineRoomClient {
public:
    virtual ~HublineRoomClient() = default;
    virtual void setDelegate(HublineClientDelegate* delegate) = 0;
    virtual void createRoom(const std::string& host, const std::string& appId,
                            const Json::Value& options) = 0;
    virtual void joinRoom(const std::string& host, const std::string& appId, const std::string& roomId) = 0;
    virtual void disconnectFromService() = 0;
    virtual void lockRoom() = 0;
    virtual void setRoomBlob(const Json::Value& blob) = 0;
    virtual void setCustomerBlob(const std::string& customerUserId, const Json::Value& blob) = 0;
    virtual void sendMessageToRoomOwner(const Json::Value& message) = 0;
    virtual void startSession(const std::string& module, const std::string& name,
                              const Json::Value& options) = 0;
    virtual void stopSession(const std::string& module, const std::string& name) = 0;
    virtual void getSessionStatus(const std::string& module, const std::string& name) = 0;
    virtual void sendSessionMessage(const std::string& module, const std::string& name,
                                    const Json::Value& message) = 0;

    // Makes the client of a bridge (user id, secure connection).
    using Factory = std::function<std::unique_ptr<HublineRoomClient>(const std::string& userId, bool secure)>;
    // The network client, unless a factory is installed (tests); an empty one restores it.
    static std::unique_ptr<HublineRoomClient> create(const std::string& userId, bool secure);
    static void setFactory(Factory factory);
};

} // namespace Rediduduv
