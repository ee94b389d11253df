// Creates the bridge object a script object asks for by class name, keeps the living ones in
// creation order and gives those of the movie being advanced their per-frame update. One per
// application. Game thread only.
#pragma once

#include <cstdint>
#include <list>

#include "app/game/ScriptBridgeServices.h"

namespace Rediduduv {

class AbstractNativeOverride;
class HTTPRequestStringGrabber;
class IAudioSystem;
class IPhysicsEngine;
class RaReroriAppBase;
class SaveGameManager;
class TemporaryStorageManager;

class NativeOverrideManager : public NativeOverrideFactory {
public:
    // Makes the bridge object of one class; null when it cannot.
    using Creator = AbstractNativeOverride* (*)(NativeOverrideManager* manager, RaReroriAppBase* app,
                                                RIr::MovieImpl* movie, const RIr::Value& scriptObject);

    static constexpr uint32_t kClassCount = 14;
    // The class names in the order they are compared.
    static const char* const kClassNames[kClassCount];

    explicit NativeOverrideManager(RaReroriAppBase* app);
    ~NativeOverrideManager() override;
    NativeOverrideManager(const NativeOverrideManager&) = delete;
    NativeOverrideManager& operator=(const NativeOverrideManager&) = delete;

    void createOverride(const RIr::Value& className, RIr::MovieImpl* movie,
                        const RIr::Value& scriptObject) override;
    // Calls update of every listed bridge object of movie, in creation order.
    void update(double dt, RIr::MovieImpl* movie);

    // Installs the creator of a table name (the classes that come with later services register
    // here); false for a name not in the table.
    bool registerClass(const char* className, Creator creator);

    // Drops every entry of object (its detach calls this).
    void remove(AbstractNativeOverride* object);
    const std::list<AbstractNativeOverride*>& getList() const { return list_; }
    RaReroriAppBase* getApp() const { return app_; }
    // The audio system the audio bridges use: the one set here, else the application's.
    IAudioSystem* getAudioSystem() const;
    void setAudioSystem(IAudioSystem* system) { audioSystem_ = system; }
    // The services of the save and URL loader bridges: the ones set here (tests), else the
    // process-wide ones.
    SaveGameManager* getSaveGameManager() const;
    void setSaveGameManager(SaveGameManager* manager) { saveGameManager_ = manager; }
    HTTPRequestStringGrabber* getHttpService() const;
    void setHttpService(HTTPRequestStringGrabber* service) { httpService_ = service; }
    TemporaryStorageManager* getTemporaryStorage() const;
    void setTemporaryStorage(TemporaryStorageManager* storage) { temporaryStorage_ = storage; }
    // The physics engine the physics bridges use: the one set here, else the application's.
    IPhysicsEngine* getPhysicsEngine() const;
    void setPhysicsEngine(IPhysicsEngine* engine) { physicsEngine_ = engine; }

private:
    std::list<AbstractNativeOverride*> list_;
    RaReroriAppBase* app_;
    IAudioSystem* audioSystem_ = nullptr;
    SaveGameManager* saveGameManager_ = nullptr;
    HTTPRequestStringGrabber* httpService_ = nullptr;
    TemporaryStorageManager* temporaryStorage_ = nullptr;
    IPhysicsEngine* physicsEngine_ = nullptr;
    Creator creators_[kClassCount] = {};
    bool absentLogged_[kClassCount] = {};
};

} // namespace Rediduduv
