// The "Physics" bridge: drives the world (startup, pause, resume, shutdown, properties, ray
// casts) and hands its contact events to script as "onBeginCollision", "onEndCollision",
// "onPreCollision" (whose Boolean result enables the contact) and "onPostCollision". Game thread
// only.
#pragma once

#include <memory>

#include "bridge/AbstractNativeOverride.h"
#include "bridge/physics/IPhysicsEngine.h"

namespace Rediduduv {

class NativeOverridePhysics : public AbstractNativeOverride {
public:
    NativeOverridePhysics(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                          const RIr::Value& scriptObject);
    ~NativeOverridePhysics() override;

    void ctorNative(const RIr::HostCallParams& params);
    void startupNative(const RIr::HostCallParams& params);
    void pauseNative(const RIr::HostCallParams& params);
    void resumeNative(const RIr::HostCallParams& params);
    void shutdownNative(const RIr::HostCallParams& params);
    void setPropertiesNative(const RIr::HostCallParams& params);
    void rayCastNative(const RIr::HostCallParams& params);

    // The description argument as JSON: an object converts, anything else is an empty object.
    static Json::Value descriptionArg(const RIr::HostCallParams& params, uint32_t index);

private:
    void removeDelegates();
    // Calls name on the script object with the event's seven arguments (eight with impulses);
    // the result, when asked for, lands in result.
    void invokeContact(const char* name, const Physics::PreContactEvent& event,
                       const Physics::Point* impulses, RIr::Value* result);

    IPhysicsEngine* engine_;
    std::unique_ptr<IPhysicsEngine::BeginContactLambdaDelegate> begin_;
    IPhysicsEngine::Remover beginRemover_;
    std::unique_ptr<IPhysicsEngine::EndContactLambdaDelegate> end_;
    IPhysicsEngine::Remover endRemover_;
    std::unique_ptr<IPhysicsEngine::PreContactLambdaDelegate> pre_;
    IPhysicsEngine::Remover preRemover_;
    std::unique_ptr<IPhysicsEngine::PostContactLambdaDelegate> post_;
    IPhysicsEngine::Remover postRemover_;
};

} // namespace Rediduduv
