// The bridge manager: the class table, creation, the per-frame updates and the list.
#include "bridge/NativeOverrideManager.h"

#include <cstring>
#include <vector>

#include "app/game/GameLog.h"
#include "app/game/RaReroriAppBase.h"
#include "app/services/TemporaryStorageManager.h"
#include "bridge/AbstractNativeOverride.h"
#include "bridge/audio/NativeOverrideAudio.h"
#include "bridge/gamepad/NativeOverrideGamepad.h"
#include "bridge/http/HTTPRequestStringGrabber.h"
#include "bridge/http/NativeOverrideURLLoader.h"
#include "bridge/hubline/NativeOverrideHubline.h"
#include "bridge/json/NativeOverrideJSON.h"
#include "bridge/physics/NativeOverridePhysics.h"
#include "bridge/physics/NativeOverridePhysicsBody.h"
#include "bridge/physics/NativeOverridePhysicsJoint.h"
#include "bridge/platform/NativeOverridePlatform.h"
#include "bridge/save/NativeOverrideSave.h"
#include "bridge/save/SaveGameManager.h"
#include "bridge/trophy/NativeOverrideTrophy.h"
#include "kernel/string/String.h"
#include "rir/script/Value.h"

namespace Rediduduv {

// Turns class names requested by script into native bridge objects and drives them each frame. The
// constructor fills one creator slot per name; createOverride finds the slot, runs its creator and
// appends the result to the list. update later passes the frame time to the listed objects of one
// movie, and remove takes an object off that list. A name's position in this table is also its
// index into creators_ and absentLogged_. The service getters prefer a pointer set on the manager
// and otherwise fall back to the application or a process-wide instance.
const char* const NativeOverrideManager::kClassNames[kClassCount] = {
    "Platform",    "Save",      "Hubline",    "Gamepad",         "JSON",    "Trophy",      "URLLoader",
    "AudioSystem", "AudioBank", "AudioEvent", "AudioFaderGroup", "Physics", "PhysicsBody", "PhysicsJoint",
};

namespace {

// Gives each bridge class a plain function matching Creator, so the table can store them all
// alike. T needs a constructor taking these four arguments in this order.
template <class T>
AbstractNativeOverride* MakeBridge(NativeOverrideManager* manager, RaReroriAppBase* app,
                                   RIr::MovieImpl* movie, const RIr::Value& scriptObject) {
    // The nothrow form yields null when memory runs out, which createOverride checks before
    // listing the object.
    return new (std::nothrow) T(manager, app, movie, scriptObject);
}

} // namespace

// Each name must match a kClassNames entry exactly. The results of registerClass are not looked
// at, so a name that differs would leave its slot empty.
NativeOverrideManager::NativeOverrideManager(RaReroriAppBase* app) : app_(app) {
    registerClass("Platform", &MakeBridge<NativeOverridePlatform>);
    registerClass("Save", &MakeBridge<NativeOverrideSave>);
    registerClass("Hubline", &MakeBridge<NativeOverrideHubline>);
    registerClass("Gamepad", &MakeBridge<NativeOverrideGamepad>);
    registerClass("JSON", &MakeBridge<NativeOverrideJSON>);
    registerClass("Trophy", &MakeBridge<NativeOverrideTrophy>);
    registerClass("URLLoader", &MakeBridge<NativeOverrideURLLoader>);
    registerClass("AudioSystem", &MakeBridge<NativeOverrideAudioSystem>);
    registerClass("AudioBank", &MakeBridge<NativeOverrideAudioBank>);
    registerClass("AudioEvent", &MakeBridge<NativeOverrideAudioEvent>);
    registerClass("AudioFaderGroup", &MakeBridge<NativeOverrideAudioFaderGroup>);
    registerClass("Physics", &MakeBridge<NativeOverridePhysics>);
    registerClass("PhysicsBody", &MakeBridge<NativeOverridePhysicsBody>);
    registerClass("PhysicsJoint", &MakeBridge<NativeOverridePhysicsJoint>);
}

// Null when nothing was set and there is no application, so callers must allow for that.
IAudioSystem* NativeOverrideManager::getAudioSystem() const {
    if (audioSystem_)
        return audioSystem_;
    return app_ ? app_->getAudioSystem() : nullptr;
}

SaveGameManager* NativeOverrideManager::getSaveGameManager() const {
    return saveGameManager_ ? saveGameManager_ : &SaveGameManager::getInstance();
}

HTTPRequestStringGrabber* NativeOverrideManager::getHttpService() const {
    return httpService_ ? httpService_ : &HTTPRequestStringGrabber::getInstance();
}

TemporaryStorageManager* NativeOverrideManager::getTemporaryStorage() const {
    return temporaryStorage_ ? temporaryStorage_ : &TemporaryStorageManager::getInstance();
}

IPhysicsEngine* NativeOverrideManager::getPhysicsEngine() const {
    if (physicsEngine_)
        return physicsEngine_;
    return app_ ? app_->getPhysicsEngine() : nullptr;
}

// Entries are not deleted or released here. forgetManager must not call remove, since the loop is
// still walking list_.
NativeOverrideManager::~NativeOverrideManager() {
    // The bridges still listed keep the manager's reference until their script object lets them
    // go; they must not reach back to a manager that is gone.
    for (AbstractNativeOverride* object : list_)
        object->forgetManager();
}

// Registering a name again replaces its creator; objects already made are unaffected.
bool NativeOverrideManager::registerClass(const char* className, Creator creator) {
    for (uint32_t i = 0; i < kClassCount; ++i) {
        if (std::strcmp(kClassNames[i], className) == 0) {
            creators_[i] = creator;
            return true;
        }
    }
    return false;
}

void NativeOverrideManager::createOverride(const RIr::Value& className, RIr::MovieImpl* movie,
                                           const RIr::Value& scriptObject) {
    const uint32_t type = className.GetType();
    // Declared outside the branch because name may point into its buffer until the function ends.
    String wide;
    const char* name = nullptr;
    if (type == RIr::Value::kString) {
        name = className.GetString();
    } else if (type == RIr::Value::kStringW) {
        RIr::ValueText::ToString(wide, className.GetTypeWord(), className.GetPayload());
        name = wide.ToCStr();
    }
    if (!name) {
        GameLog::warning("[Bridge] InitializeNativeOverride: the class name is not a string.\n");
        return;
    }
    if (!AbstractNativeOverride::isObjectKind(scriptObject)) {
        GameLog::warning("[Bridge] InitializeNativeOverride(\"%s\"): not an object.\n", name);
        return;
    }
    // A name outside the table falls out of this loop with no object made and no message.
    for (uint32_t i = 0; i < kClassCount; ++i) {
        if (std::strcmp(kClassNames[i], name) != 0)
            continue;
        if (!creators_[i]) {
            // Logged once per class, so script that keeps asking does not flood the log.
            if (!absentLogged_[i]) {
                absentLogged_[i] = true;
                GameLog::warning("[Bridge] The bridge class \"%s\" is not available in this build.\n", name);
            }
            return;
        }
        AbstractNativeOverride* object = creators_[i](this, app_, movie, scriptObject);
        // Listing follows construction, so code run by the constructor does not find the new
        // object in list_.
        if (object)
            list_.push_back(object);
        return;
    }
}

void NativeOverrideManager::update(double dt, RIr::MovieImpl* movie) {
    if (list_.empty())
        return;
    // Script run by an update may bind or let go of bridges: work over a counted snapshot.
    std::vector<AbstractNativeOverride*> snapshot;
    snapshot.reserve(list_.size());
    for (AbstractNativeOverride* object : list_) {
        if (object->getMovie() != movie)
            continue;
        // This reference keeps the object alive until its own turn, even if an earlier update lets
        // go of it.
        object->AddRef();
        snapshot.push_back(object);
    }
    for (AbstractNativeOverride* object : snapshot) {
        // With A, B and C listed, if A's update removes B, B is skipped and C still runs. Bridges
        // created meanwhile wait for the next call.
        if (object->isListed())
            object->update(dt);
        // Must stay the last use of object, as this may be its final reference.
        object->Release();
    }
}

// Does nothing if the object is not listed. Calling it during update is fine because that loop
// walks the snapshot.
void NativeOverrideManager::remove(AbstractNativeOverride* object) {
    list_.remove(object);
}

} // namespace Rediduduv
