// The Save bridge's natives over the save game manager, and the prepare answer's trip to the
// game thread.
#include "bridge/save/NativeOverrideSave.h"

#include <json/reader.h>

#include <memory>

#include "app/game/GameLog.h"
#include "bridge/NativeOverrideManager.h"
#include "bridge/ValueJson.h"
#include "bridge/save/JSONSaveGameWriter.h"

namespace Rediduduv {

// Connects script calls to the save game manager's table. A native takes its key from the first
// argument; saving turns the second argument into JSON text for the table, and loading parses that
// text back into the call's result. Changes stay in memory here, and the manager writes them to
// disk later. Preparation registers this object as a delegate, and the answer, which may arrive on
// another thread, is posted on to script as "prepareDone".
NativeOverrideSave::NativeOverrideSave(NativeOverrideManager* manager, RaReroriAppBase* app,
                                       RIr::MovieImpl* movie, const RIr::Value& scriptObject)
    : AbstractNativeOverride(manager, app, movie, scriptObject, "Save"),
      saves_(manager ? manager->getSaveGameManager() : &SaveGameManager::getInstance()) {
    installMethod("prepareNative", &NativeOverrideSave::prepareNative);
    installMethod("saveObjectNative", &NativeOverrideSave::saveObjectNative);
    installMethod("loadObjectNative", &NativeOverrideSave::loadObjectNative);
    installMethod("deleteObjectNative", &NativeOverrideSave::deleteObjectNative);
    // The secure-string family shares the table and the plain text.
    installMethod("saveSecureStringNative", &NativeOverrideSave::saveObjectNative);
    installMethod("loadSecureStringNative", &NativeOverrideSave::loadObjectNative);
    installMethod("deleteSecureStringNative", &NativeOverrideSave::deleteObjectNative);
    storeScriptObject(scriptObject);
}

NativeOverrideSave::~NativeOverrideSave() {
    // Waits for an answer being given on another thread; none comes afterwards.
    saves_->removePrepareResultDelegate(this);
    // Must follow the delegate's removal: an answer arriving between the two would post another
    // task that captures this.
    removePosted();
}

void NativeOverrideSave::prepareNative(const RIr::HostCallParams&) {
    GameLog::print("NativeOverrideSave::prepare()\n");
    // Registered before the call because prepare may answer before it returns, for example when
    // the save is already prepared.
    saves_->addPrepareResultDelegate(this);
    saves_->prepare();
}

void NativeOverrideSave::onPrepareResult(bool ready) {
    GameLog::print("NativeOverrideSave::onPrepareResult(%d)\n", ready ? 1 : 0);
    // One answer per request. The manager calls this with its delegate lock held, and that lock is
    // recursive, so removing oneself here does not block.
    saves_->removePrepareResultDelegate(this);
    postToGameThread([this, ready] {
        RIr::Value answer = RIr::Value::Boolean(ready);
        invokeCallback("prepareDone", &answer, 1);
    });
}

void NativeOverrideSave::saveObjectNative(const RIr::HostCallParams& params) {
    std::string key;
    if (!argString(params, 0, "saveObjectNative", key))
        return;
    GameLog::print("NativeOverrideSave::saveObject(\"%s\")\n", key.c_str());
    // Stands in for a missing second argument; it is declared at this level because the reference
    // below may bind to it.
    const RIr::Value undefined;
    const RIr::Value& value = params.argCount > 1 && params.args ? params.args[1] : undefined;
    // Members are written in a fixed order, so an equal object gives an equal text and setEntry
    // can skip it as unchanged.
    saves_->setEntry(key, JSONSaveGameWriter::toText(convertValueToJson(value)));
}

void NativeOverrideSave::loadObjectNative(const RIr::HostCallParams& params) {
    std::string key;
    if (!argString(params, 0, "loadObjectNative", key))
        return;
    GameLog::print("NativeOverrideSave::loadObject(\"%s\")\n", key.c_str());
    // An absent key gives "", which does not parse and so loads as null. A Boolean entry comes
    // back as "true" or "false" and parses to a Boolean again.
    std::string text = saves_->getEntry(key);
    GameLog::print("NativeOverrideSave::loadObject parsing entry...\n");
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // A failed parse may leave part of the content here, hence the reset to null below.
    Json::Value json;
    std::string errors;
    // A missing or damaged entry loads as null.
    if (!reader->parse(text.data(), text.data() + text.size(), &json, &errors))
        json = Json::Value();
    GameLog::print("NativeOverrideSave::loadObject parsed.\n");
    GameLog::print("NativeOverrideSave::loadObject converting to Rediduduv Value...\n");
    convertJsonToValue(params.result, movie_, json, "");
    GameLog::print("NativeOverrideSave::loadObject converted.\n");
}

void NativeOverrideSave::deleteObjectNative(const RIr::HostCallParams& params) {
    std::string key;
    if (!argString(params, 0, "deleteObjectNative", key))
        return;
    GameLog::print("NativeOverrideSave::deleteObject(\"%s\")\n", key.c_str());
    // Only the table in memory changes here; the file follows with the manager's next write.
    saves_->removeEntry(key);
}

} // namespace Rediduduv
