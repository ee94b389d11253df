// Bridge objects: attachment to the script object, method installation and dispatch, argument
// checks, callbacks and the game-thread posts that die with their bridge.
#include "bridge/AbstractNativeOverride.h"

#include <set>

#include "app/game/GameLog.h"
#include "app/services/GameThreadProcessManager.h"
#include "bridge/NativeOverrideManager.h"
#include "kernel/string/String.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {

// Binds a native object to a script object and carries calls both ways. The constructor attaches
// the user data; installMethodImpl then puts function objects on the script object that lead back
// to Call, which picks the method by name. When the user data is detached, onASObjectDestroyed
// takes the bridge off the manager's list and gives up the manager's reference. Posted work is
// tied to the bridge twice, by owner in the queue and by the life_ token. For a value that is no
// object kind, objects_ is null and neither attaching nor installing does anything.
AbstractNativeOverride::AbstractNativeOverride(NativeOverrideManager* manager, RaReroriAppBase* app,
                                               RIr::MovieImpl* movie, const RIr::Value& scriptObject,
                                               const char* className)
    : manager_(manager), app_(app), movie_(movie),
      isDisplayObject_(scriptObject.GetType() == RIr::Value::kDisplayObject),
      objects_(isObjectKind(scriptObject) ? scriptObject.GetObjectInterface() : nullptr),
      object_(scriptObject.GetPayload()), userData_(this), className_(className),
      life_(std::make_shared<char>(0)) {
    // Attaching may detach an earlier bridge of the same object, which then leaves the list.
    if (objects_)
        objects_->SetUserData(object_, &userData_, isDisplayObject_);
}

// Queued work is found by this pointer, so it must leave the queue before the address becomes
// invalid.
AbstractNativeOverride::~AbstractNativeOverride() {
    GameThreadProcessManager::getInstance().removeByOwner(this);
}

void AbstractNativeOverride::Release() {
    // fetch_sub returns the old count, so 1 means this was the last reference. The acquire-release
    // order lets the deleting thread see what other threads wrote before their own releases.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool AbstractNativeOverride::isObjectKind(const RIr::Value& value) {
    const uint32_t type = value.GetType();
    // Relies on the object kinds being numbered without a gap from kObject to kClosure.
    return type >= RIr::Value::kObject && type <= RIr::Value::kClosure;
}

void AbstractNativeOverride::installMethodImpl(const char* name, Method method) {
    if (!objects_ || !movie_)
        return;
    RIr::Value function;
    // The name pointer itself becomes the function's user data, and Call gets it back in
    // params.userData.
    movie_->CreateFunction(&function, this, const_cast<char*>(name));
    objects_->SetMember(object_, name, function);
    // Installing a name again replaces its method, also for function objects made earlier, because
    // Call looks the name up each time.
    methods_.insert_or_assign(std::string(name), method);
}

void AbstractNativeOverride::Call(const RIr::HostCallParams& params) {
    const char* name = static_cast<const char*>(params.userData);
    if (!name)
        return;
    auto found = methods_.find(std::string_view(name));
    if (found != methods_.end())
        (this->*(found->second))(params);
}

void AbstractNativeOverride::onASObjectDestroyed() {
    // A second notice stops here, so the manager's reference is dropped only once.
    if (!listed_)
        return;
    listed_ = false;
    objects_ = nullptr;
    if (manager_)
        manager_->remove(this);
    // Must come last: it may delete this object.
    Release();
}

void AbstractNativeOverride::logBadArgument(const char* method, uint32_t index, const char* wanted) {
    static std::set<std::string> logged;
    std::string key = std::string(className_) + "." + method;
    // The key holds class and method but no index, and the set is shared by all bridges, so a bad
    // second argument isn't logged once a bad first one was.
    if (!logged.insert(key).second)
        return;
    // Arguments are logged counting from 1, so index 0 appears as argument 1.
    GameLog::warning("[Bridge] %s: argument %u is not %s; the call does nothing.\n", key.c_str(), index + 1,
                     wanted);
}

bool AbstractNativeOverride::argString(const RIr::HostCallParams& params, uint32_t index, const char* method,
                                       std::string& out) {
    // A missing argument is treated as undefined and so takes the same path as one of the wrong
    // kind; out is then left untouched.
    const RIr::Value* v = index < params.argCount && params.args ? &params.args[index] : nullptr;
    const uint32_t type = v ? v->GetType() : RIr::Value::kUndefined;
    if (type == RIr::Value::kString) {
        const char* text = v->GetString();
        out.assign(text ? text : "");
        return true;
    }
    if (type == RIr::Value::kStringW) {
        String text;
        RIr::ValueText::ToString(text, v->GetTypeWord(), v->GetPayload());
        out.assign(text.ToCStr(), text.GetSize());
        return true;
    }
    logBadArgument(method, index, "a string");
    return false;
}

bool AbstractNativeOverride::argNumber(const RIr::HostCallParams& params, uint32_t index, const char* method,
                                       double& out) {
    const RIr::Value* v = index < params.argCount && params.args ? &params.args[index] : nullptr;
    // Nothing is converted from other kinds: a string "5" or a Boolean is refused.
    switch (v ? v->GetType() : RIr::Value::kUndefined) {
    case RIr::Value::kInt:
        out = double(v->GetInt());
        return true;
    case RIr::Value::kUInt:
        out = double(v->GetUInt());
        return true;
    case RIr::Value::kNumber:
        out = v->GetNumber();
        return true;
    default:
        logBadArgument(method, index, "a number");
        return false;
    }
}

bool AbstractNativeOverride::argBool(const RIr::HostCallParams& params, uint32_t index, const char* method,
                                     bool& out) {
    const RIr::Value* v = index < params.argCount && params.args ? &params.args[index] : nullptr;
    // Only a real Boolean passes; the numbers 0 and 1 are refused.
    if (v && v->GetType() == RIr::Value::kBoolean) {
        out = v->GetBool();
        return true;
    }
    logBadArgument(method, index, "a Boolean");
    return false;
}

void AbstractNativeOverride::invokeCallback(const char* name, const RIr::Value* args, uint32_t count) {
    // Does nothing until storeScriptObject has kept a value of an object kind.
    if (!isObjectKind(stored_))
        return;
    RIr::Value::ObjectInterface* objects = stored_.GetObjectInterface();
    if (objects)
        objects->Invoke(stored_.GetPayload(), nullptr, name, args, count);
}

bool AbstractNativeOverride::scriptObjectHasMember(const char* name) const {
    return objects_ && objects_->HasMember(object_, name);
}

void AbstractNativeOverride::postToGameThread(std::function<void()> function) {
    // The lambda holds a weak copy of the token, not the bridge, so waiting work doesn't keep the
    // bridge alive.
    std::weak_ptr<char> life = life_;
    GameThreadProcessManager::getInstance().post(this, [life, function = std::move(function)]() {
        if (!life.expired())
            function();
    });
}

// The bridge can go on posting afterwards, since later work takes the new token.
void AbstractNativeOverride::removePosted() {
    GameThreadProcessManager::getInstance().removeByOwner(this);
    // Work a running drain already took holds the old token: it now does nothing.
    life_ = std::make_shared<char>(0);
}

} // namespace Rediduduv
