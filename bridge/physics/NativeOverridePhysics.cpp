// The "Physics" bridge: world natives, ray-cast results as script objects, and the contact
// delegates that call script back.
#include "bridge/physics/NativeOverridePhysics.h"

#include "bridge/NativeOverrideManager.h"
#include "bridge/ValueJson.h"
#include "bridge/physics/PhysicsScriptValues.h"
#include "rir/load/data/MovieDef.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {

// Joins one script object to the physics engine in both directions. Calls from script arrive at
// the installed natives, which turn their arguments into JSON or points and pass them to the
// engine supplied by the manager; without an engine they do nothing. Events come back through four
// delegates registered by ctorNative, each ending in invokeContact, which calls a handler by name
// on the stored script object. The engine lists these delegates by plain pointer, so the bridge
// keeps each one beside its remover and unlists it before deleting it.
NativeOverridePhysics::NativeOverridePhysics(NativeOverrideManager* manager, RaReroriAppBase* app,
                                             RIr::MovieImpl* movie, const RIr::Value& scriptObject)
    : AbstractNativeOverride(manager, app, movie, scriptObject, "Physics"),
      engine_(manager ? manager->getPhysicsEngine() : nullptr) {
    storeScriptObject(scriptObject);
    installMethod("ctorNative", &NativeOverridePhysics::ctorNative);
    installMethod("startupNative", &NativeOverridePhysics::startupNative);
    installMethod("pauseNative", &NativeOverridePhysics::pauseNative);
    installMethod("resumeNative", &NativeOverridePhysics::resumeNative);
    installMethod("shutdownNative", &NativeOverridePhysics::shutdownNative);
    installMethod("setPropertiesNative", &NativeOverridePhysics::setPropertiesNative);
    installMethod("rayCastNative", &NativeOverridePhysics::rayCastNative);
}

// The delegates go first: they capture this bridge, and their removers work on lists inside the
// engine, so the engine must still exist when the bridge dies.
NativeOverridePhysics::~NativeOverridePhysics() {
    removeDelegates();
    engine_ = nullptr;
    storeScriptObject(RIr::Value());
}

// The body bridge uses this too. The converted value is tested again because arrays also count as
// object kind and need not become a JSON object; callers can therefore rely on getting an object.
Json::Value NativeOverridePhysics::descriptionArg(const RIr::HostCallParams& params, uint32_t index) {
    if (index < params.argCount && params.args && isObjectKind(params.args[index])) {
        Json::Value json = convertValueToJson(params.args[index]);
        if (json.isObject())
            return json;
    }
    return Json::Value(Json::objectValue);
}

void NativeOverridePhysics::removeDelegates() {
    // Clearing each remover after its call makes a second run harmless, as when ctorNative has run
    // and the destructor follows. Before any ctorNative the removers are empty and are skipped.
    for (IPhysicsEngine::Remover* remover : {&beginRemover_, &endRemover_, &preRemover_, &postRemover_}) {
        if (*remover)
            (*remover)();
        *remover = nullptr;
    }
    // Deleted only now that the engine's lists no longer name them; the other order would leave
    // dangling pointers there.
    begin_.reset();
    end_.reset();
    pre_.reset();
    post_.reset();
}

// Returns early without a script object or movie and leaves result as it was, so a pre-collision
// answer then stays undecided and the contact keeps its state.
void NativeOverridePhysics::invokeContact(const char* name, const Physics::PreContactEvent& event,
                                          const Physics::Point* impulses, RIr::Value* result) {
    const RIr::Value& target = storedObject();
    if (!isObjectKind(target) || !movie_)
        return;
    RIr::Value args[8] = {RIr::Value::Int(event.shapeIdA),
                          RIr::Value::Int(event.bodyIdA),
                          RIr::Value::Int(event.shapeIdB),
                          RIr::Value::Int(event.bodyIdB),
                          RIr::Value::Number(double(event.normal.x)),
                          RIr::Value::Number(double(event.normal.y))};
    PhysicsScriptValues::pointArray(movie_, &args[6], event.points, event.pointCount);
    uint32_t count = 7;
    // Impulses share the event's point count, so element i of the eighth argument belongs to point
    // i of the seventh: two contact points give two arrays of length two.
    if (impulses) {
        PhysicsScriptValues::pointArray(movie_, &args[7], impulses, event.pointCount);
        count = 8;
    }
    // Script may let this bridge go from inside its callback.
    AddRef();
    target.GetObjectInterface()->Invoke(target.GetPayload(), result, name, args, count);
    Release();
}

void NativeOverridePhysics::ctorNative(const RIr::HostCallParams& params) {
    (void)params;
    // Lets a repeated call start afresh. Assigning over begin_ directly would delete a delegate
    // that the engine still lists.
    removeDelegates();
    if (!engine_)
        return;
    begin_ = std::make_unique<IPhysicsEngine::BeginContactLambdaDelegate>(
        [this](const Physics::PreContactEvent& event) {
            invokeContact("onBeginCollision", event, nullptr, nullptr);
        });
    beginRemover_ = engine_->addBeginContactDelegate(begin_.get());
    end_ = std::make_unique<IPhysicsEngine::EndContactLambdaDelegate>(
        [this](const Physics::PreContactEvent& event) {
            invokeContact("onEndCollision", event, nullptr, nullptr);
        });
    endRemover_ = engine_->addEndContactDelegate(end_.get());
    // The one delegate that answers the engine: it is called inside the step, and result.enabled
    // carries script's decision back to the contact.
    pre_ = std::make_unique<IPhysicsEngine::PreContactLambdaDelegate>(
        [this](const Physics::PreContactEvent& event, Physics::PreContactResult& result) {
            RIr::Value answer;
            invokeContact("onPreCollision", event, nullptr, &answer);
            // Only a Boolean answer decides: a missing handler leaves the contact enabled.
            if (answer.GetType() == RIr::Value::kBoolean)
                result.enabled = answer.GetBool();
        });
    preRemover_ = engine_->addPreContactDelegate(pre_.get());
    // Reaches script from the engine's deferred queue, not from inside the step, and is the only
    // handler given impulses.
    post_ = std::make_unique<IPhysicsEngine::PostContactLambdaDelegate>(
        [this](const Physics::PostContactEvent& event) {
            invokeContact("onPostCollision", event, event.impulses, nullptr);
        });
    postRemover_ = engine_->addPostContactDelegate(post_.get());
}

void NativeOverridePhysics::startupNative(const RIr::HostCallParams& params) {
    if (!engine_)
        return;
    engine_->startup(descriptionArg(params, 0));
    // The frame rate comes from the movie's definition, not from the description, and is passed
    // after every startup; 0 stands in when there is no movie or definition.
    RIr::MovieDef* def = movie_ ? movie_->GetMovieDef() : nullptr;
    engine_->setFrameRate(def ? def->GetFrameRate() : 0.0f);
}

void NativeOverridePhysics::pauseNative(const RIr::HostCallParams& params) {
    (void)params;
    if (engine_)
        engine_->pause();
}

void NativeOverridePhysics::resumeNative(const RIr::HostCallParams& params) {
    (void)params;
    if (engine_)
        engine_->resume();
}

void NativeOverridePhysics::shutdownNative(const RIr::HostCallParams& params) {
    (void)params;
    if (engine_)
        engine_->shutdown();
}

void NativeOverridePhysics::setPropertiesNative(const RIr::HostCallParams& params) {
    if (engine_)
        engine_->setProperties(descriptionArg(params, 0));
}

void NativeOverridePhysics::rayCastNative(const RIr::HostCallParams& params) {
    Physics::Point from, to;
    std::string mode;
    // Arguments are two points and a mode string. If one cannot be read, no ray is cast and the
    // call's result is left alone.
    if (!engine_ || !movie_ || !PhysicsScriptValues::readPoint(params, 0, from) ||
        !PhysicsScriptValues::readPoint(params, 1, to) || !argString(params, 2, "rayCastNative", mode))
        return;
    const std::vector<Physics::RayCastHit> hits = engine_->rayCast(from, to, mode);
    RIr::Value list;
    movie_->CreateArray(&list);
    if (!isObjectKind(list))
        return;
    RIr::Value::ObjectInterface* values = list.GetObjectInterface();
    // Sized once before filling. A ray that hits nothing still gives script an empty array.
    values->SetArraySize(list.GetPayload(), uint32_t(hits.size()));
    for (size_t i = 0; i < hits.size(); ++i) {
        RIr::Value hit, body;
        movie_->CreateObject(&hit);
        movie_->CreateObject(&body);
        // The ids sit one level down: a hit on shape 2 of body 7 reads as hit.body.body 7 and
        // hit.body.shape 2.
        PhysicsScriptValues::setMember(body, "body", RIr::Value::Int(hits[i].bodyId));
        PhysicsScriptValues::setMember(body, "shape", RIr::Value::Int(hits[i].shapeId));
        PhysicsScriptValues::setMember(hit, "body", body);
        PhysicsScriptValues::setMember(hit, "contactPoint",
                                       PhysicsScriptValues::pointObject(movie_, hits[i].point));
        values->SetElement(list.GetPayload(), uint32_t(i), hit);
    }
    *params.result = list;
}

} // namespace Rediduduv
