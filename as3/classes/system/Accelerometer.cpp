// Accelerometer ids come from one counter for the whole process, whatever movie makes them.
#include "as3/classes/system/Accelerometer.h"

#include <atomic>
#include <cstring>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/events/EventCreators.h"
#include "as3/classes/system/StaticClass.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "rir/movie/InputEventQueue.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Implements the script class flash.sensors.Accelerometer and routes sensor readings to its
// objects. Each object takes an id from the shared counter and enters itself in the script root's
// accelerometer list, leaving it again on destruction. DeliverReading searches that list for the
// id carried by an input record and raises an "update" event on the match. To script, isSupported
// and muted both read false, and a requested interval is not stored. The traits and descriptors at
// the end let the VM create the class and its instances.
std::atomic<uint32_t> gNextAccelerometerId{0};

// Null without a running movie, or when its script root does not offer MovieRootServices, so
// callers must test the result.
MovieRootServices* ScriptRootOf(VM& vm) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    return movie ? dynamic_cast<MovieRootServices*>(movie->GetScriptRoot()) : nullptr;
}

} // namespace

// Relaxed order is enough because only the uniqueness of the number matters, and fetch_add gives
// that across threads. The first object gets 0. Without a script root the object exists but is in
// no list, so no reading can reach it.
Accelerometer::Accelerometer(InstanceTraits* traits)
    : EventDispatcher(traits), id_(gNextAccelerometerId.fetch_add(1, std::memory_order_relaxed)) {
    if (MovieRootServices* root = ScriptRootOf(traits->GetVM()))
        root->Register(MovieRootServices::kListAccelerometer, this);
}

Accelerometer::~Accelerometer() {
    // The list holds plain pointers: the entry must not outlive the object.
    if (MovieRootServices* root = ScriptRootOf(GetVM()))
        root->Unregister(MovieRootServices::kListAccelerometer, this);
}

void Accelerometer::DeliverReading(MovieRootServices& root, const RIr::InputEventRecord& record) {
    VM* vm = root.GetVM();
    if (!vm || record.kind != RIr::InputEventRecord::kAccelerometer)
        return;
    // The walk compacts the list: entries of objects that died are gone before the search.
    Array<AS3Object*> live;
    root.CollectRegistered(MovieRootServices::kListAccelerometer, &live);
    Accelerometer* target = nullptr;
    // Runs from the last entry to the first: with 3 entries i is 2, 1, 0, and an empty list never
    // enters the body. The search ends at the first match.
    for (size_t i = live.GetSize(); i-- > 0 && !target;) {
        auto* a = dynamic_cast<Accelerometer*>(live[i]);
        if (a && a->GetId() == record.accelerometer.listenerId)
            target = a;
    }
    if (!target)
        return;
    double values[4];
    // The copy below is by bytes, so the build must fail if the record's payload ever stops being
    // the size of four doubles.
    static_assert(sizeof values == sizeof record.accelerometer.values);
    memcpy(values, record.accelerometer.values, sizeof values);
    AccelerometerRecord reading;
    reading.sensorId = record.accelerometer.listenerId;
    // The payload's order is fixed: time first, then the x, y and z accelerations. Whoever fills
    // the record must keep to it.
    reading.timestamp = values[0];
    reading.accelerationX = values[1];
    reading.accelerationY = values[2];
    reading.accelerationZ = values[3];
    // The array holds plain pointers, and a listener may drop script's last reference to the
    // target, so this reference keeps it alive until the event is done.
    GCPtr<AS3Object> keep(target);
    RIr::ASString type = vm->GetStringManager().CreateFromCString("update");
    // The event object is built only when this callback runs. It captures locals by reference, so
    // it must not be kept beyond this call.
    RaiseToTargetOnly(target, type, [&](GCPtr<AS3Object>& out) {
        return CreateAccelerometerEventObject(out, *vm, reading, type, target);
    });
}

Accelerometer* Accelerometer::FromValue(const AS3Value& v) {
    // An object value can still hold a null pointer, hence both tests. An object of another class
    // gives null through the cast.
    if (!v.IsObject() || !v.AsObject())
        return nullptr;
    return dynamic_cast<Accelerometer*>(static_cast<AS3Object*>(v.AsObject()));
}

namespace {

class AccelerometerTraits : public EventDispatcherInstanceTraits {
public:
    AccelerometerTraits(VM& vm, const NativeClassDesc& desc) : EventDispatcherInstanceTraits(vm, desc) {}
    // Raises the instance size to at least that of the C++ object before allocating, because the
    // constructor runs in that block. On a failed allocation it returns false and leaves out
    // unset.
    bool MakeInstance(AS3Value& out) override {
        if (GetInstanceSize() < sizeof(Accelerometer))
            SetInstanceSize(sizeof(Accelerometer));
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) Accelerometer(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<Accelerometer>(layout, out);
    }
};

// Serves both isSupported and muted, and needs neither the receiver nor arguments.
void AccelerometerFalse(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result.SetBool(false);
}

void AccelerometerSetInterval(VM&, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    // Converted for its side effects (valueOf may run); no interface takes the interval.
    int32_t interval = 0;
    // Without an argument there is nothing to convert, and argv must not be read.
    if (argc > 0)
        argv[0].ToInt32(interval);
}

// The table decides where script finds a member: isSupported belongs to the class, muted and
// setRequestedUpdateInterval to its instances.
const NativeMethodDesc kAccelerometerClassMethods[] = {
    {AccelerometerFalse, nullptr, "isSupported", nullptr, kStaticGetter, nullptr},
};
const NativeMethodDesc kAccelerometerMethods[] = {
    {AccelerometerFalse, nullptr, "muted", nullptr, kStaticGetter, nullptr},
    {AccelerometerSetInterval, nullptr, "setRequestedUpdateInterval", nullptr, kStaticCall1, nullptr},
};

// The parent is found by name: the event classes' EventDispatcher.
const NativeTypeDesc kAccelerometerParent = {NativeTypeDesc::kFlagPresent,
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

// The member counts come from the tables above, so they follow added entries. The object size is
// stored in 16 bits and must stay below 65536.
const NativeTypeDesc kAccelerometerType = {NativeTypeDesc::kFlagPresent,
                                           uint16_t(sizeof(Accelerometer)),
                                           RD_COUNT_OF(kAccelerometerClassMethods),
                                           0,
                                           RD_COUNT_OF(kAccelerometerMethods),
                                           0,
                                           0,
                                           "Accelerometer",
                                           "flash.sensors",
                                           &kAccelerometerParent,
                                           kToplevelNoInterfaces};

ClassTraits* MakeAccelerometerClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, AccelerometerTraits>(vm, desc);
}

} // namespace

// Method tables are matched to the type's counts by position: class methods come before instance
// methods, and the null entries stand where the type declares a count of 0.
const NativeClassDesc kAccelerometerClassDesc = {&kAccelerometerType,        MakeAccelerometerClass,
                                                 kAccelerometerClassMethods, nullptr,
                                                 kAccelerometerMethods,      nullptr};

} // namespace AS3
} // namespace Rediduduv
