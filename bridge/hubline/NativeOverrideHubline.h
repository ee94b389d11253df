// The "Hubline" bridge: script's room-service calls go to this bridge's room client; the client's
// delegate calls are posted to the game thread and reach script as callbacks. The client may call
// the delegate from any thread; everything else runs on the game thread.
#pragma once

#include <memory>
#include <string>

#include "bridge/AbstractNativeOverride.h"
#include "bridge/hubline/HublineRoomClient.h"

namespace Rediduduv {

// Carries traffic in two directions on one object. The methods ending in Native read script
// arguments and call client_ directly; the client's answers enter through the delegate methods,
// which pack copies of their arguments into tasks that call invokeCallback. Apart from
// getUserIdNative, script methods return no result, so outcomes are heard only through callbacks.
// Those tasks hold a plain pointer to this object, and the destructor removes the pending ones.
// The object owns the client and is its delegate, so the client must not outlive it.
class NativeOverrideHubline : public AbstractNativeOverride, public HublineClientDelegate {
public:
    // Leaves a bridge that is ready for script calls and client events; nothing has to be started
    // afterwards.
    NativeOverrideHubline(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                          const RIr::Value& scriptObject);
    ~NativeOverrideHubline() override;

    // The process's user id: a version-4 UUID in upper-case groups 8-4-4-4-12, made once per run
    // from the system's random source.
    static const std::string& getHublineUserId();

    void getUserIdNative(const RIr::HostCallParams& params);
    // From here to sendSessionMessageNative, a call does nothing further when a required string is
    // rejected or there is no client.
    void disconnectFromServiceNative(const RIr::HostCallParams& params);
    void createRoomNative(const RIr::HostCallParams& params);
    void joinRoomNative(const RIr::HostCallParams& params);
    void lockRoomNative(const RIr::HostCallParams& params);
    void setRoomBlobNative(const RIr::HostCallParams& params);
    void setCustomerBlobNative(const RIr::HostCallParams& params);
    void sendMessageToRoomOwnerNative(const RIr::HostCallParams& params);
    void startSessionNative(const RIr::HostCallParams& params);
    void stopSessionNative(const RIr::HostCallParams& params);
    void getSessionStatusNative(const RIr::HostCallParams& params);
    void sendSessionMessageNative(const RIr::HostCallParams& params);

    // The delegate methods ignore the client argument, since a bridge has only one client. They
    // must not touch script values or the movie directly, as they may run off the game thread; new
    // ones should go through a post helper as well.
    void clientDisconnectedFromService(HublineClient* client, const std::string& reason) override;
    void clientRoomCreated(HublineClient* client, const std::string& roomId) override;
    void clientFailedToCreateRoom(HublineClient* client) override;
    void clientJoinedRoom(HublineClient* client, const std::string& roomId) override;
    void clientFailedToJoinRoom(HublineClient* client) override;
    void clientRoomLocked(HublineClient* client) override;
    void clientFailedToLockRoom(HublineClient* client) override;
    void clientStartSessionResult(HublineClient* client, bool success, const std::string& module,
                                  const std::string& name, const Json::Value& response) override;
    void clientStopSessionResult(HublineClient* client, bool success, const std::string& module,
                                 const std::string& name, const Json::Value& response) override;
    void clientGetSessionStatusResult(HublineClient* client, bool success, const std::string& module,
                                      const std::string& name, const Json::Value& response) override;
    void clientSendSessionMessageResult(HublineClient* client, bool success, const std::string& module,
                                        const std::string& name) override;
    void clientRoomWasDestroyed(HublineClient* client) override;
    void clientCustomerJoinedRoom(HublineClient* client, const std::string& customerUserId,
                                  const std::string& customerName, const Json::Value& options) override;
    void clientCustomerRejoinedRoom(HublineClient* client, const std::string& customerUserId,
                                    const std::string& customerName, const Json::Value& options) override;
    void clientCustomerLeftRoom(HublineClient* client, const std::string& customerUserId) override;
    void clientCustomerSentMessage(HublineClient* client, const std::string& userId,
                                   const Json::Value& message) override;
    void clientOwnerChangedUserBlob(HublineClient* client, const Json::Value& blob) override;
    void clientOwnerChangedRoomBlob(HublineClient* client, const Json::Value& blob) override;

private:
    // Posts name with its arguments: texts, then an optional JSON payload.
    void postStrings(const char* name, std::vector<std::string> texts);
    // A null response means three callback arguments, a non-null one four. The pointer is not kept
    // after the call.
    void postSession(const char* name, bool success, const std::string& module,
                     const std::string& sessionName, const Json::Value* response);
    // The second text is dropped for onCustomerSentMessage and passed for every other name. The
    // JSON argument is passed in either case, as null if the pointer is null.
    void postCustomer(const char* name, const std::string& userId, const std::string& second,
                      const Json::Value* json);
    // Delivers the value as the callback's single argument.
    void postJson(const char* name, const Json::Value& json);

    // May be null when an installed factory returns nothing, so each use checks it first.
    std::unique_ptr<HublineRoomClient> client_;
};

} // namespace Rediduduv
