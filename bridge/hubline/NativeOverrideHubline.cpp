// The room-service bridge: script calls to the client, client events to script callbacks, and
// the process's user id.
#include "bridge/hubline/NativeOverrideHubline.h"

#include <sys/random.h>

#include <cstdio>
#include <vector>

#include "app/game/GameLog.h"
#include "bridge/ValueJson.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {

namespace {

// Reads the "value" argument at index; a missing one is JSON null.
Json::Value HublineJsonArg(const RIr::HostCallParams& params, uint32_t index) {
    // Both a short argument list and a null array are caught before indexing, so script may leave
    // out a trailing options, blob or message argument and the client then receives null.
    if (index >= params.argCount || !params.args)
        return Json::Value();
    return convertValueToJson(params.args[index]);
}

// Fills 16 bytes from getrandom, forces the version and variant bits, then prints them as 32 hex
// digits with four dashes. The result is 36 characters long even when the random source fails.
std::string HublineMakeUserId() {
    uint8_t bytes[16] = {};
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so the loop continues at the offset reached:
    // after 10 bytes it asks for the remaining 6. An error or a zero return ends it, and the bytes
    // not filled stay 0 from the initialiser.
    while (got < sizeof(bytes)) {
        const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    if (got < sizeof(bytes))
        GameLog::warning("[Bridge] The system's random source failed: the room user id is weak.\n");
    // Byte 6 keeps its low four bits and gets 4 as its high digit: 0xAB becomes 0x4B. Byte 8 keeps
    // its low six bits and gets binary 10 on top: 0xFF becomes 0xBF. This must come after the
    // random fill, which would overwrite both marks.
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
    // Needs 37 characters: 32 digits, 4 dashes and the terminator of the last snprintf.
    char text[40];
    int at = 0;
    for (int i = 0; i < 16; ++i) {
        // A dash goes before bytes 4, 6, 8 and 10, which gives groups of 4, 2, 2, 2 and 6 bytes.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[at++] = '-';
        // Each call writes two digits and a terminator but returns 2, so the next dash or digit
        // overwrites the terminator.
        at += std::snprintf(text + at, sizeof(text) - size_t(at), "%02X", bytes[i]);
    }
    return std::string(text, size_t(at));
}

} // namespace

const std::string& NativeOverrideHubline::getHublineUserId() {
    // C++ runs this initialiser once even when threads race for it. The returned reference stays
    // good until the process exits, and every bridge in the process shares the one id.
    static const std::string id = HublineMakeUserId();
    return id;
}

// Stores the script object, installs the native methods and only then creates the client and
// registers for its events. The delegate is set last, so no event can arrive before the rest of
// the constructor has run.
NativeOverrideHubline::NativeOverrideHubline(NativeOverrideManager* manager, RaReroriAppBase* app,
                                             RIr::MovieImpl* movie, const RIr::Value& scriptObject)
    : AbstractNativeOverride(manager, app, movie, scriptObject, "Hubline") {
    storeScriptObject(scriptObject);
    // This is the one method installed on condition: a script object without that member is left
    // without it, while the others are installed regardless.
    if (scriptObjectHasMember("getUserIdNative"))
        installMethod("getUserIdNative", &NativeOverrideHubline::getUserIdNative);
    installMethod("disconnectFromServiceNative", &NativeOverrideHubline::disconnectFromServiceNative);
    installMethod("createRoomNative", &NativeOverrideHubline::createRoomNative);
    installMethod("joinRoomNative", &NativeOverrideHubline::joinRoomNative);
    installMethod("lockRoomNative", &NativeOverrideHubline::lockRoomNative);
    installMethod("setRoomBlobNative", &NativeOverrideHubline::setRoomBlobNative);
    installMethod("setCustomerBlobNative", &NativeOverrideHubline::setCustomerBlobNative);
    installMethod("sendMessageToRoomOwnerNative", &NativeOverrideHubline::sendMessageToRoomOwnerNative);
    installMethod("startSessionNative", &NativeOverrideHubline::startSessionNative);
    installMethod("stopSessionNative", &NativeOverrideHubline::stopSessionNative);
    installMethod("getSessionStatusNative", &NativeOverrideHubline::getSessionStatusNative);
    installMethod("sendSessionMessageNative", &NativeOverrideHubline::sendSessionMessageNative);
    // Each bridge has its own client, but all of them carry the same user id. The second argument
    // asks for a secure connection.
    client_ = HublineRoomClient::create(getHublineUserId(), true);
    // An installed factory may return null. The bridge then still exists, and its script methods
    // read their arguments and do nothing more.
    if (client_)
        client_->setDelegate(this);
}

NativeOverrideHubline::~NativeOverrideHubline() {
    removePosted();
    client_.reset();
}

// ---- Script methods ----------------------------------------------------------------------------

void NativeOverrideHubline::getUserIdNative(const RIr::HostCallParams& params) {
    // Script sees the same id that the client was created with, so it can recognise itself in
    // customer events that carry a user id.
    movie_->CreateString(params.result, getHublineUserId().c_str());
}

void NativeOverrideHubline::disconnectFromServiceNative(const RIr::HostCallParams& params) {
    (void)params;
    GameLog::print("NativeOverrideHubline::disconnectFromServiceNative\n");
    if (client_)
        client_->disconnectFromService();
}

// Host and app id are required: if argString rejects either, the client is not called. The options
// are optional and become JSON null when missing. The outcome comes later, through
// clientRoomCreated or clientFailedToCreateRoom.
void NativeOverrideHubline::createRoomNative(const RIr::HostCallParams& params) {
    std::string host, appId;
    if (!argString(params, 0, "createRoomNative", host) || !argString(params, 1, "createRoomNative", appId))
        return;
    if (client_)
        client_->createRoom(host, appId, HublineJsonArg(params, 2));
}

// All three strings are required and are read left to right. The first one rejected ends the call,
// and the later ones are not looked at.
void NativeOverrideHubline::joinRoomNative(const RIr::HostCallParams& params) {
    std::string host, appId, roomId;
    if (!argString(params, 0, "joinRoomNative", host) || !argString(params, 1, "joinRoomNative", appId) ||
        !argString(params, 2, "joinRoomNative", roomId))
        return;
    if (client_)
        client_->joinRoom(host, appId, roomId);
}

void NativeOverrideHubline::lockRoomNative(const RIr::HostCallParams& params) {
    (void)params;
    if (client_)
        client_->lockRoom();
}

// The blob has no type check here: a missing argument sets the room blob to JSON null.
void NativeOverrideHubline::setRoomBlobNative(const RIr::HostCallParams& params) {
    if (client_)
        client_->setRoomBlob(HublineJsonArg(params, 0));
}

// The customer's user id comes first and must pass argString; the blob after it may be missing and
// is then null.
void NativeOverrideHubline::setCustomerBlobNative(const RIr::HostCallParams& params) {
    std::string customer;
    if (!argString(params, 0, "setCustomerBlobNative", customer))
        return;
    if (client_)
        client_->setCustomerBlob(customer, HublineJsonArg(params, 1));
}

void NativeOverrideHubline::sendMessageToRoomOwnerNative(const RIr::HostCallParams& params) {
    if (client_)
        client_->sendMessageToRoomOwner(HublineJsonArg(params, 0));
}

// Module and name together identify the session, here and in the three methods below. Both come
// back in the result callback, so script can match an answer to its request.
void NativeOverrideHubline::startSessionNative(const RIr::HostCallParams& params) {
    std::string module, name;
    if (!argString(params, 0, "startSessionNative", module) ||
        !argString(params, 1, "startSessionNative", name))
        return;
    if (client_)
        client_->startSession(module, name, HublineJsonArg(params, 2));
}

void NativeOverrideHubline::stopSessionNative(const RIr::HostCallParams& params) {
    std::string module, name;
    if (!argString(params, 0, "stopSessionNative", module) ||
        !argString(params, 1, "stopSessionNative", name))
        return;
    if (client_)
        client_->stopSession(module, name);
}

// The answer is not returned to the caller: it arrives as onGetSessionStatusResult with the same
// module and name.
void NativeOverrideHubline::getSessionStatusNative(const RIr::HostCallParams& params) {
    std::string module, name;
    if (!argString(params, 0, "getSessionStatusNative", module) ||
        !argString(params, 1, "getSessionStatusNative", name))
        return;
    if (client_)
        client_->getSessionStatus(module, name);
}

// A missing message is sent as JSON null. The result callback reports success, module and name,
// but carries no response value.
void NativeOverrideHubline::sendSessionMessageNative(const RIr::HostCallParams& params) {
    std::string module, name;
    if (!argString(params, 0, "sendSessionMessageNative", module) ||
        !argString(params, 1, "sendSessionMessageNative", name))
        return;
    if (client_)
        client_->sendSessionMessage(module, name, HublineJsonArg(params, 2));
}

// ---- Posting the client's events ---------------------------------------------------------------

void NativeOverrideHubline::postStrings(const char* name, std::vector<std::string> texts) {
    // Runs on whichever thread the client uses, so the strings are moved into the task and script
    // values are made only inside it, on the game thread. The name is captured as a bare pointer:
    // pass a string literal or something else that outlives the task.
    postToGameThread([this, name, texts = std::move(texts)]() {
        RIr::Value args[2];
        // The count is capped at the size of args: three texts would reach script as the first
        // two. An empty list gives 0, and the callback is invoked without arguments.
        const uint32_t count = uint32_t(texts.size() < 2 ? texts.size() : 2);
        for (uint32_t i = 0; i < count; ++i)
            movie_->CreateString(&args[i], texts[i].c_str());
        invokeCallback(name, args, count);
    });
}

// Script receives success, module, session name and, if there is one, the response. A null
// response shortens the list to three arguments instead of passing a null fourth one.
void NativeOverrideHubline::postSession(const char* name, bool success, const std::string& module,
                                        const std::string& sessionName, const Json::Value* response) {
    const bool hasResponse = response != nullptr;
    // The pointer is good only during the client's call, so the value is copied now. The separate
    // flag is needed because a copied JSON null looks the same as no response at all.
    Json::Value copy = response ? *response : Json::Value();
    postToGameThread([this, name, success, module, sessionName, hasResponse, copy = std::move(copy)]() {
        RIr::Value args[4];
        args[0] = RIr::Value::Boolean(success);
        movie_->CreateString(&args[1], module.c_str());
        movie_->CreateString(&args[2], sessionName.c_str());
        if (hasResponse)
            convertJsonToValue(&args[3], movie_, copy, "");
        invokeCallback(name, args, hasResponse ? 4 : 3);
    });
}

// Builds one of two argument lists, chosen by the callback's name: user id, second text and JSON,
// or just user id and JSON for onCustomerSentMessage. A null json pointer is passed on as JSON
// null.
void NativeOverrideHubline::postCustomer(const char* name, const std::string& userId,
                                         const std::string& second, const Json::Value* json) {
    // Compares the text of the name, not its address. Any other name gets three arguments, so a
    // new callback with only an id and a payload has to be added to this test.
    const bool threeArgs = std::string(name) != "onCustomerSentMessage";
    Json::Value copy = json ? *json : Json::Value();
    postToGameThread([this, name, userId, second, threeArgs, copy = std::move(copy)]() {
        RIr::Value args[3];
        uint32_t count = 0;
        // Count is both the next free slot and the final argument count, so leaving out the second
        // text moves the JSON from slot 2 to slot 1 with no gap.
        movie_->CreateString(&args[count++], userId.c_str());
        if (threeArgs)
            movie_->CreateString(&args[count++], second.c_str());
        convertJsonToValue(&args[count++], movie_, copy, "");
        invokeCallback(name, args, count);
    });
}

// Passes a single JSON argument. The init-capture copies the value, since the client's reference
// need not outlive this call.
void NativeOverrideHubline::postJson(const char* name, const Json::Value& json) {
    postToGameThread([this, name, copy = json]() {
        RIr::Value arg;
        convertJsonToValue(&arg, movie_, copy, "");
        invokeCallback(name, &arg, 1);
    });
}

// Logged at once on the calling thread; script hears the reason later, on the game thread.
void NativeOverrideHubline::clientDisconnectedFromService(HublineClient*, const std::string& reason) {
    GameLog::warning("NativeOverrideHubline::clientDisconnectedFromService with error => %s\n",
                     reason.c_str());
    postStrings("onDisconnectedFromService", {reason});
}

void NativeOverrideHubline::clientRoomCreated(HublineClient*, const std::string& roomId) {
    postStrings("onRoomCreated", {roomId});
}

// No reason is available from the client, so script gets the callback with no arguments.
void NativeOverrideHubline::clientFailedToCreateRoom(HublineClient*) {
    postStrings("onFailedToCreateRoom", {});
}

void NativeOverrideHubline::clientJoinedRoom(HublineClient*, const std::string& roomId) {
    postStrings("onJoinedRoom", {roomId});
}

void NativeOverrideHubline::clientFailedToJoinRoom(HublineClient*) {
    postStrings("onFailedToJoinRoom", {});
}

void NativeOverrideHubline::clientRoomLocked(HublineClient*) {
    postStrings("onRoomLocked", {});
}

void NativeOverrideHubline::clientFailedToLockRoom(HublineClient*) {
    postStrings("onFailedToLockRoom", {});
}

// Passes the address of the client's response, which postSession copies before it returns. A
// response that is JSON null still counts as present and makes a fourth argument.
void NativeOverrideHubline::clientStartSessionResult(HublineClient*, bool success, const std::string& module,
                                                     const std::string& name, const Json::Value& response) {
    postSession("onStartSessionResult", success, module, name, &response);
}

void NativeOverrideHubline::clientStopSessionResult(HublineClient*, bool success, const std::string& module,
                                                    const std::string& name, const Json::Value& response) {
    postSession("onStopSessionResult", success, module, name, &response);
}

void NativeOverrideHubline::clientGetSessionStatusResult(HublineClient*, bool success,
                                                         const std::string& module, const std::string& name,
                                                         const Json::Value& response) {
    postSession("onGetSessionStatusResult", success, module, name, &response);
}

// The null pointer says that this result has no response, so script gets three arguments where the
// other session results have four.
void NativeOverrideHubline::clientSendSessionMessageResult(HublineClient*, bool success,
                                                           const std::string& module,
                                                           const std::string& name) {
    postSession("onSendSessionMessageResult", success, module, name, nullptr);
}

void NativeOverrideHubline::clientRoomWasDestroyed(HublineClient*) {
    GameLog::print("NativeOverrideHubline::clientRoomWasDestroyed\n");
    postStrings("onRoomDestroyed", {});
}

// The customer's name travels as the second text, so script receives user id, name and options in
// that order.
void NativeOverrideHubline::clientCustomerJoinedRoom(HublineClient*, const std::string& customerUserId,
                                                     const std::string& customerName,
                                                     const Json::Value& options) {
    postCustomer("onCustomerJoinedRoom", customerUserId, customerName, &options);
}

void NativeOverrideHubline::clientCustomerRejoinedRoom(HublineClient*, const std::string& customerUserId,
                                                       const std::string& customerName,
                                                       const Json::Value& options) {
    postCustomer("onCustomerRejoinedRoom", customerUserId, customerName, &options);
}

// Carries only the id, so it goes through postStrings and not postCustomer, which would add a JSON
// argument.
void NativeOverrideHubline::clientCustomerLeftRoom(HublineClient*, const std::string& customerUserId) {
    postStrings("onCustomerLeftRoom", {customerUserId});
}

// The empty second text is only a filler: postCustomer recognises this callback name and leaves it
// out, so script gets user id and message.
void NativeOverrideHubline::clientCustomerSentMessage(HublineClient*, const std::string& userId,
                                                      const Json::Value& message) {
    postCustomer("onCustomerSentMessage", userId, std::string(), &message);
}

// The event names no user, so script receives the blob as its only argument; the room blob event
// below has the same form.
void NativeOverrideHubline::clientOwnerChangedUserBlob(HublineClient*, const Json::Value& blob) {
    postJson("onOwnerChangedUserBlob", blob);
}

void NativeOverrideHubline::clientOwnerChangedRoomBlob(HublineClient*, const Json::Value& blob) {
    postJson("onOwnerChangedRoomBlob", blob);
}

} // namespace Rediduduv
