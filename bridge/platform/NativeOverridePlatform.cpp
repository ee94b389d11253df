// The platform bridge's methods, messages and system-event reports.
#include "bridge/platform/NativeOverridePlatform.h"

#include "app/game/GameConstants.h"
#include "app/game/RaReroriAppBase.h"
#include "app/shell/SystemSpecific.h"
#include "app/services/TemporaryStorageManager.h"
#include "bridge/ValueJson.h"
#include "kernel/string/String.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {

// Answers script's questions about the platform and passes system changes back to it. The
// constructor installs the natives and registers three delegates with the SystemEventManager
// singleton; a change runs its delegate, which calls report, which queues a lambda that calls the
// script's onNativeMessageReceived. The natives write their answers straight into params.result.
// The delegates and queued lambdas hold this, so the destructor must undo both.
NativeOverridePlatform::NativeOverridePlatform(NativeOverrideManager* manager, RaReroriAppBase* app,
                                               RIr::MovieImpl* movie, const RIr::Value& scriptObject)
    : AbstractNativeOverride(manager, app, movie, scriptObject, "Platform") {
    storeScriptObject(scriptObject);
    installMethod("getPlatformIdNative", &NativeOverridePlatform::getPlatformIdNative);
    installMethod("getTimerNative", &NativeOverridePlatform::getTimerNative);
    installMethod("sendMessageToNativeNative", &NativeOverridePlatform::sendMessageToNativeNative);
    installMethod("needsUserNative", &NativeOverridePlatform::needsUserNative);
    installMethod("getUserNative", &NativeOverridePlatform::getUserNative);
    installMethod("supportsWindowNative", &NativeOverridePlatform::supportsWindowNative);
    installMethod("getCommandLineArgumentsNative", &NativeOverridePlatform::getCommandLineArgumentsNative);
    installMethod("getPlatformFidelityNative", &NativeOverridePlatform::getPlatformFidelityNative);
    installMethod("getPlatformInformationNative", &NativeOverridePlatform::getPlatformInformationNative);

    SystemEventManager& events = SystemEventManager::getInstance();
    // The manager receives only the raw pointer, so the bridge has to keep the delegate alive for
    // as long as it is registered. The function returned by the registration is kept for the
    // destructor to call.
    fullScreen_ = std::make_unique<SystemEventManager::FullScreenStateChangedLambdaDelegate>(
        [this](bool state) { report("SetFullScreen", state); });
    removeFullScreen_ = events.addFullScreenStateChangedDelegate(fullScreen_.get());
    focus_ = std::make_unique<SystemEventManager::FocusStateChangedLambdaDelegate>(
        [this](bool state) { report("FocusStateChanged", state); });
    removeFocus_ = events.addFocusStateChangedDelegate(focus_.get());
    joystick_ = std::make_unique<SystemEventManager::JoystickStateChangedLambdaDelegate>(
        [this](bool state) { report("HasJoystickConnected", state); });
    removeJoystick_ = events.addJoystickStateChangedDelegate(joystick_.get());
}

NativeOverridePlatform::~NativeOverridePlatform() {
    // For each event the registration is removed first and the delegate freed second; the other
    // order would leave the manager with a pointer to a freed delegate.
    if (removeFullScreen_)
        removeFullScreen_();
    fullScreen_.reset();
    if (removeFocus_)
        removeFocus_();
    focus_.reset();
    if (removeJoystick_)
        removeJoystick_();
    joystick_.reset();
    // Comes last, when the delegates are gone and can queue nothing more. The queued lambdas use
    // this and must not run after the bridge has gone.
    removePosted();
}

// Only the pointer to name is captured, not its text, so name must outlive the queued call. The
// string literals passed by the constructor do.
void NativeOverridePlatform::report(const char* name, bool state) {
    if (!isObjectKind(storedObject()))
        return;
    postToGameThread([this, name, state]() {
        // Tested again because the stored script object may have been replaced between the posting
        // and this run.
        if (!isObjectKind(storedObject()))
            return;
        RIr::Value args[2];
        movie_->CreateString(&args[0], name);
        args[1] = RIr::Value::Boolean(state);
        invokeCallback("onNativeMessageReceived", args, 2);
    });
}

void NativeOverridePlatform::getPlatformIdNative(const RIr::HostCallParams& params) {
    movie_->CreateString(params.result, SystemSpecific::getPlatformId().c_str());
}

// The UInt wraps when the clock passes 32 bits: a game time of 4294967301 gives 5.
void NativeOverridePlatform::getTimerNative(const RIr::HostCallParams& params) {
    *params.result = RIr::Value::UInt(timerFromGameTime(RaReroriAppBase::GetGameTimeTotal()));
}

void NativeOverridePlatform::sendMessageToNativeNative(const RIr::HostCallParams& params) {
    if (params.argCount < 1 || !params.args)
        return;
    // Any value names a message by its text (the number 5 is the text "5").
    String name;
    const RIr::Value& v = params.args[0];
    // Objects are turned into text by their own interface, other values from their type word and
    // payload.
    if (isObjectKind(v) && v.GetObjectInterface())
        v.GetObjectInterface()->ToString(name, v);
    else
        RIr::ValueText::ToString(name, v.GetTypeWord(), v.GetPayload());
    // Built with the explicit size, so the whole text must match, including case; a zero byte
    // inside the name does not cut it short.
    if (std::string(name.ToCStr(), name.GetSize()) == "ClearTemporaryStorage")
        TemporaryStorageManager::getInstance().clearFolder();
    // "RecordEvent", "SetPresence", "ShowHelp", "LaunchAccountPicker", "UpdateGameProgress",
    // "ControllerEngaged", "IsInGame", "ShowUser", "DeveloperConsoleIsVisible" and any other
    // name have no effect here.
}

// Answers true whatever the arguments, even at times when getUserNative returns null.
void NativeOverridePlatform::needsUserNative(const RIr::HostCallParams& params) {
    *params.result = RIr::Value::Boolean(true);
}

// Script gets null when there is no display name, otherwise an object whose "displayName" holds
// it.
void NativeOverridePlatform::getUserNative(const RIr::HostCallParams& params) {
    const std::string name = getUserDisplayName();
    if (name.empty()) {
        *params.result = RIr::Value::Null();
        return;
    }
    movie_->CreateObject(params.result);
    // If the movie made no object, the result stays as CreateObject left it and no name is set.
    if (!isObjectKind(*params.result) || !params.result->GetObjectInterface())
        return;
    RIr::Value text;
    movie_->CreateString(&text, name.c_str());
    params.result->GetObjectInterface()->SetMember(params.result->GetPayload(), "displayName", text);
}

void NativeOverridePlatform::supportsWindowNative(const RIr::HostCallParams& params) {
    *params.result = RIr::Value::Boolean(true);
}

void NativeOverridePlatform::getCommandLineArgumentsNative(const RIr::HostCallParams& params) {
    // Without an app the configuration is an empty JSON object, not a JSON null, so the conversion
    // still starts from an object.
    const Json::Value config = app_ ? app_->getCommandLineConfig() : Json::Value(Json::objectValue);
    convertJsonToValue(params.result, movie_, config, "");
}

void NativeOverridePlatform::getPlatformFidelityNative(const RIr::HostCallParams& params) {
    movie_->CreateString(params.result, SystemSpecific::getPlatformFidelity().c_str());
}

void NativeOverridePlatform::getPlatformInformationNative(const RIr::HostCallParams& params) {
    convertJsonToValue(params.result, movie_, getPlatformInformation(app_), "");
}

} // namespace Rediduduv
