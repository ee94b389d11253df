// Geolocation ids come from one counter for the whole process; every call looks the host's
// state up afresh.
#include "as3/classes/system/Geolocation.h"

#include <atomic>
#include <cstring>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/events/EventCreators.h"
#include "as3/classes/system/DeclaredClass.h"
#include "as3/classes/system/HostBridgeStates.h"
#include "as3/classes/system/StaticClass.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/StateSet.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Connects script Geolocation objects to the host in both directions. A new object takes an id and
// enters itself in the movie root's list and with the host state; its destructor undoes both.
// Script calls go out through the host state under that id. Readings and status changes come back
// through the root's list, are turned into event objects and are raised on the listed objects. A
// missing movie, root or host state is tolerated throughout: the step is skipped or the answer is
// false.
std::atomic<int32_t> gNextGeolocationId{0};

// Null when no movie is attached or its script root is not a MovieRootServices, so callers test
// the result before use.
MovieRootServices* GeoRootOf(VM& vm) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    return movie ? dynamic_cast<MovieRootServices*>(movie->GetScriptRoot()) : nullptr;
}

// Finds the host's state on each call instead of caching it, so a state installed or removed later
// is noticed. The result is a counted pointer, which keeps the state alive while the caller uses
// it.
Ptr<GeolocationState> GeoStateOf(VM& vm) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::StateSet* states = movie ? movie->GetImpl() : nullptr;
    if (!states)
        return nullptr;
    Ptr<RIr::State> state;
    // Adopt takes over the reference that GetState hands back; a plain assignment would add a
    // second one and leak the state.
    state.Adopt(states->GetState(RIr::kStateGeolocation));
    return Ptr<GeolocationState>(dynamic_cast<GeolocationState*>(state.Get()));
}

} // namespace

// fetch_add returns the value before the increment, so the first object gets id 0 and the next
// gets 1. Relaxed order is enough because only the uniqueness of the number matters, not its order
// against other memory. id_ is set before the body runs, since the host registration needs it.
Geolocation::Geolocation(InstanceTraits* traits)
    : EventDispatcher(traits), id_(gNextGeolocationId.fetch_add(1, std::memory_order_relaxed)) {
    VM& vm = traits->GetVM();
    if (MovieRootServices* root = GeoRootOf(vm))
        root->Register(MovieRootServices::kListGeolocation, this);
    if (Ptr<GeolocationState> state = GeoStateOf(vm))
        state->Register(id_);
}

Geolocation::~Geolocation() {
    // The list holds plain pointers: the entry must not outlive the object.
    VM& vm = GetVM();
    if (MovieRootServices* root = GeoRootOf(vm))
        root->Unregister(MovieRootServices::kListGeolocation, this);
    // The state is looked up again here, so it can differ from the one seen at construction. A
    // state installed in between is told to unregister an id it was never given.
    if (Ptr<GeolocationState> state = GeoStateOf(vm))
        state->Unregister(id_);
}

// Null for a value that is not an object, for a null object and for an object of another class.
// The null test comes before the cast to keep the later steps simple for callers.
Geolocation* Geolocation::FromValue(const AS3Value& v) {
    if (!v.IsObject() || !v.AsObject())
        return nullptr;
    return dynamic_cast<Geolocation*>(static_cast<AS3Object*>(v.AsObject()));
}

void Geolocation::DeliverReading(MovieRootServices& root, const RIr::InputEventRecord& record) {
    VM* vm = root.GetVM();
    if (!vm || record.kind != RIr::InputEventRecord::kGeolocation)
        return;
    Array<AS3Object*> live;
    root.CollectRegistered(MovieRootServices::kListGeolocation, &live);
    Geolocation* target = nullptr;
    // Walks from the end so that the newest match wins, and stops at the first hit. With three
    // entries it visits 2, 1, 0; with an empty list the test fails at once, before the unsigned
    // index is used.
    for (size_t i = live.GetSize(); i-- > 0 && !target;) {
        auto* g = dynamic_cast<Geolocation*>(live[i]);
        // The record holds the id unsigned, so the signed id is converted before comparing; id 5
        // matches listenerId 5.
        if (g && uint32_t(g->GetId()) == record.geolocation.listenerId)
            target = g;
    }
    if (!target)
        return;
    GeolocationRecord reading;
    double values[8];
    static_assert(sizeof values == sizeof record.geolocation.values);
    // The eight doubles are copied out as raw bytes, and the assertion above stops the build if
    // the record's block changes size. The order of the indexes below is the record's layout and
    // must change together with whatever fills it.
    memcpy(values, record.geolocation.values, sizeof values);
    reading.sensorId = record.geolocation.listenerId;
    reading.latitude = values[0];
    reading.longitude = values[1];
    reading.altitude = values[2];
    reading.horizontalAccuracy = values[3];
    reading.verticalAccuracy = values[4];
    reading.speed = values[5];
    reading.heading = values[6];
    reading.timestamp = values[7];
    // Holds a reference while handlers run, because a handler may drop the last one script has to
    // this object.
    GCPtr<AS3Object> keep(target);
    RIr::ASString type = vm->GetStringManager().CreateFromCString("update");
    RaiseToTargetOnly(target, type, [&](GCPtr<AS3Object>& out) {
        return CreateGeolocationEventObject(out, *vm, reading, type, target);
    });
}

void Geolocation::BroadcastStatus(MovieRootServices& root, const char* code, const char* level) {
    VM* vm = root.GetVM();
    if (!vm)
        return;
    Array<AS3Object*> live;
    root.CollectRegistered(MovieRootServices::kListGeolocation, &live);
    StatusRecord status;
    // A null code or level becomes an empty string, so the event always carries text.
    status.code = String(code ? code : "");
    status.level = String(level ? level : "");
    RIr::ASString type = vm->GetStringManager().CreateFromCString("status");
    for (size_t i = live.GetSize(); i-- > 0;) {
        auto* g = dynamic_cast<Geolocation*>(live[i]);
        if (!g)
            continue;
        GCPtr<AS3Object> keep(g);
        // The event is created inside the loop with g as its target, so no event object is shared
        // between listeners.
        RaiseToTargetOnly(g, type, [&](GCPtr<AS3Object>& out) {
            return CreateStatusEventObject(out, *vm, status, type, g);
        });
    }
}

namespace {

class GeolocationTraits : public EventDispatcherInstanceTraits {
public:
    GeolocationTraits(VM& vm, const NativeClassDesc& desc) : EventDispatcherInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        // The block must hold the whole C++ object, so the instance size is raised before
        // AllocInstance reads it.
        if (GetInstanceSize() < sizeof(Geolocation))
            SetInstanceSize(sizeof(Geolocation));
        void* block = AllocInstance();
        if (!block)
            return false;
        // The new object's initial reference passes to out. Adding another would keep the object
        // alive for good.
        out.SetObjectNoAddRef(::new (block) Geolocation(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<Geolocation>(layout, out);
    }
};

void GeoIsSupported(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Ptr<GeolocationState> state = GeoStateOf(vm);
    result.SetBool(state && state->IsSupported());
}

void GeoMuted(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Ptr<GeolocationState> state = GeoStateOf(vm);
    result.SetBool(state && state->IsMuted());
}

// Does nothing when self is not a Geolocation or the argument does not convert to an integer, so
// the host sees only converted values. The id tells the host which object is asking.
void GeoSetInterval(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Geolocation* g = Geolocation::FromValue(self);
    int32_t interval = 0;
    if (!g || !NativeArgs::Get(argc, argv, 0).ToInt32(interval))
        return;
    if (Ptr<GeolocationState> state = GeoStateOf(vm))
        state->SetRequestedUpdateInterval(g->GetId(), interval);
}

const NativeMethodDesc kGeolocationClassMethods[] = {
    {GeoIsSupported, nullptr, "isSupported", nullptr, kStaticGetter, nullptr},
};
const NativeMethodDesc kGeolocationMethods[] = {
    {GeoMuted, nullptr, "muted", nullptr, kStaticGetter, nullptr},
    {GeoSetInterval, nullptr, "setRequestedUpdateInterval", nullptr, kStaticCall1, nullptr},
};

const NativeTypeDesc kGeolocationParent = {NativeTypeDesc::kFlagPresent,
                                           uint16_t(sizeof(EventDispatcher)),
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           "EventDispatcher",
                                           "flash.events",
                                           nullptr,
                                           nullptr};

// The counts describe the method tables above: one class entry and two instance entries.
// RD_COUNT_OF keeps them in step when a table changes.
const NativeTypeDesc kGeolocationType = {NativeTypeDesc::kFlagPresent,
                                         uint16_t(sizeof(Geolocation)),
                                         RD_COUNT_OF(kGeolocationClassMethods),
                                         0,
                                         RD_COUNT_OF(kGeolocationMethods),
                                         0,
                                         0,
                                         "Geolocation",
                                         "flash.sensors",
                                         &kGeolocationParent,
                                         kToplevelNoInterfaces};

// The parent has to be loaded first, because building these traits relies on EventDispatcher's
// class already existing.
ClassTraits* MakeGeolocationClass(VM& vm, const NativeClassDesc& desc) {
    LoadParentClass(vm, desc.type->parent);
    return MakeNativeClassOf<NativeClass, GeolocationTraits>(vm, desc);
}

} // namespace

const NativeClassDesc kGeolocationClassDesc = {
    &kGeolocationType, MakeGeolocationClass, kGeolocationClassMethods, nullptr, kGeolocationMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
