// The "PhysicsBody" bridge: one body of the world, made by "ctorNative" and destroyed by
// "destroyNative" or with the bridge; each frame, while the engine runs and the body moves, it
// reports position and velocity to script as "onUpdate". Game thread only.
#pragma once

#include <memory>

#include "bridge/AbstractNativeOverride.h"
#include "bridge/physics/IPhysicsBody.h"

namespace Rediduduv {

class IPhysicsEngine;

class NativeOverridePhysicsBody : public AbstractNativeOverride {
public:
    NativeOverridePhysicsBody(NativeOverrideManager* manager, RaReroriAppBase* app, RIr::MovieImpl* movie,
                              const RIr::Value& scriptObject);
    ~NativeOverridePhysicsBody() override;

    void ctorNative(const RIr::HostCallParams& params);
    void destroyNative(const RIr::HostCallParams& params);
    void setTypeNative(const RIr::HostCallParams& params);
    void setActiveNative(const RIr::HostCallParams& params);
    void setPropertiesNative(const RIr::HostCallParams& params);
    void addShapeNative(const RIr::HostCallParams& params);
    void removeShapeNative(const RIr::HostCallParams& params);
    void getContactsNative(const RIr::HostCallParams& params);
    void applyTransformNative(const RIr::HostCallParams& params);
    void applyLinearImpulseToCenterNative(const RIr::HostCallParams& params);
    void applyLinearImpulseToPointNative(const RIr::HostCallParams& params);
    void getLinearImpulseTrajectoryNative(const RIr::HostCallParams& params);
    void update(double dt) override;

    IPhysicsBody* getBody() const { return body_.get(); }

private:
    void destroyBody();
    // Numbers from the arguments first..first+count-1; false when one is not a number.
    bool numbers(const RIr::HostCallParams& params, uint32_t first, uint32_t count, const char* method,
                 float* out);
    // An int argument (Int, UInt or a Number), truncated to 32 bits.
    bool intArg(const RIr::HostCallParams& params, uint32_t index, const char* method, int32_t& out);

    IPhysicsEngine* engine_;
    std::unique_ptr<IPhysicsBody> body_;
    int32_t id_ = 0;
};

} // namespace Rediduduv
