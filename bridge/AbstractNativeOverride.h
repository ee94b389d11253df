// The native half of a script object: installs script-callable methods on it, answers their
// calls through an ordered method table, calls the object back, and posts work that services
// report from other threads to the game thread. Game thread only, except post's caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/ASUserDataPassThrough.h"
#include "rir/script/Value.h"

namespace Rediduduv {

class NativeOverrideManager;
class RaReroriAppBase;

class AbstractNativeOverride : public RIr::FunctionHandler, public ASUserDataPassThroughDelegate {
public:
    using Method = void (AbstractNativeOverride::*)(const RIr::HostCallParams& params);

    AbstractNativeOverride(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                           const RIr::Value& scriptObject, const char* className);
    ~AbstractNativeOverride() override;
    AbstractNativeOverride(const AbstractNativeOverride&) = delete;
    AbstractNativeOverride& operator=(const AbstractNativeOverride&) = delete;

    // The count starts at 1: the manager's reference.
    void AddRef() override { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    void Call(const RIr::HostCallParams& params) override;
    // Per-frame work; dt in seconds.
    virtual void update(double dt) { (void)dt; }
    void onASObjectDestroyed() override;

    RIr::MovieImpl* getMovie() const { return movie_; }
    const char* getClassName() const { return className_; }
    // Whether the manager still lists this object.
    bool isListed() const { return listed_; }
    // The manager is going: a later detach only drops the reference.
    void forgetManager() { manager_ = nullptr; }

    // True when the value is one of the object kinds (object, array, display object, closure).
    static bool isObjectKind(const RIr::Value& value);

protected:
    // Makes a function object for name on the script object and maps name to method. name must
    // be constant text: the function object keeps it as its user data.
    template <class Derived>
    void installMethod(const char* name, void (Derived::*method)(const RIr::HostCallParams&)) {
        installMethodImpl(name, static_cast<Method>(method));
    }

    // Argument readers: false (with one log line per class and method) when the argument is
    // missing or of another kind. Strings take both string kinds; numbers Int, UInt and Number.
    bool argString(const RIr::HostCallParams& params, uint32_t index, const char* method, std::string& out);
    bool argNumber(const RIr::HostCallParams& params, uint32_t index, const char* method, double& out);
    bool argBool(const RIr::HostCallParams& params, uint32_t index, const char* method, bool& out);

    // Keeps a counted copy of the script object for callbacks.
    void storeScriptObject(const RIr::Value& scriptObject) { stored_ = scriptObject; }
    const RIr::Value& storedObject() const { return stored_; }
    // Calls name on the stored script object; the outcome is not consulted.
    void invokeCallback(const char* name, const RIr::Value* args, uint32_t count);
    // Whether the script object has a member of that name.
    bool scriptObjectHasMember(const char* name) const;
    // Queues function for the next drain of the game-thread queue, owned by this object; it does
    // nothing if this object is gone by the time it would run. Any thread.
    void postToGameThread(std::function<void()> function);
    // Drops this object's queued work, also work a running drain has taken (destructors of
    // posting classes call it first).
    void removePosted();

    NativeOverrideManager* manager_;
    RaReroriAppBase* app_;
    RIr::MovieImpl* movie_;
    bool isDisplayObject_;

private:
    struct NameLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a < b; }
    };

    void installMethodImpl(const char* name, Method method);
    void logBadArgument(const char* method, uint32_t index, const char* wanted);

    // The object the methods were installed on (uncounted: the function objects and the user
    // data tie our life to it).
    RIr::Value::ObjectInterface* objects_;
    uint64_t object_;
    RIr::Value stored_;
    ASUserDataPassThrough userData_;
    std::map<std::string, Method, NameLess> methods_;
    const char* className_;
    std::atomic<int32_t> refs_{1};
    bool listed_ = true;
    // Work posted for this object holds a weak link to this and runs only while it lives.
    std::shared_ptr<char> life_;

    friend class NativeOverrideManager;
};

} // namespace Rediduduv
