// SoundTransform keeps volume and pan unclamped; the sound classes scale them themselves. The
// four mixing properties and the members of SoundMixer, Camera and Microphone only warn.
#include "as3/classes/system/SoundTransform.h"

#include <cmath>
#include <cstddef>

#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

// Gives script the small value objects of flash.media through tables that pair each property name
// with a byte offset and a slot kind. Constructor arguments are converted straight into those
// slots, so a native accessor such as Volume() and the script property share one piece of memory.
// Native code obtains a SoundTransform by class name through MakeSoundTransform. The mixer, camera
// and microphone classes take another path: constant declarations list a stub for each member, and
// the StaticClassRecord objects at the end turn these into class descriptions.
void SoundTransform::Construct(uint32_t argc, AS3Value* argv) {
    // The second conversion runs whether or not the first succeeded.
    if (argc > 0)
        argv[0].ToNumber(Volume());
    // The count is checked before an argument is touched, so a call without arguments keeps the
    // volume of 1.0 set by the native constructor, and a call with only 0.5 leaves the pan alone.
    if (argc > 1)
        argv[1].ToNumber(Pan());
}

// Success is judged by the type of result: FromValue gives null for a non-object or for an object
// of another class, so after true a caller can use result as a SoundTransform.
bool MakeSoundTransform(VM& vm, double volume, double pan, AS3Value& result) {
    // Volume comes first, the order in which Construct takes its arguments. The 2 passed below is
    // the length of this array and must follow it.
    const double values[] = {volume, pan};
    ConstructGeom(vm, "flash.media.SoundTransform", values, 2, result);
    return SoundTransform::FromValue(result) != nullptr;
}

// An omitted bufferTime stays at the 1000.0 that the native constructor stored.
void SoundLoaderContext::Construct(uint32_t argc, AS3Value* argv) {
    if (argc > 0)
        argv[0].ToNumber(Field(0));
    // The field is declared as a double, but the kBindBoolean slot in the member table sits on its
    // first byte, so the flag is written as one byte there. Storing 1.0 as a double would leave
    // that byte zero on a little-endian machine (1.0 is 3FF0000000000000 in hex), and script would
    // read false.
    if (argc > 1)
        reinterpret_cast<uint8_t&>(Field(1)) = argv[1].ToBoolean() ? 1 : 0;
}

namespace {

// Makes a getter and a setter for a property that has no storage. The property name is pasted into
// the warning at compile time, so reading leftToLeft logs SoundTransform::leftToLeftGet(). The
// getter still sets a result, NaN, and the setter drops its value, so a read after a write gives
// NaN again.
#define RD_MIX(prop)                                                                                         \
    void Mix_##prop##Get(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {                      \
        Log::LogMessageById(&kLogTypeScriptWarning,                                                          \
                            "The method SoundTransform::" #prop "Get() is not implemented\n");               \
        result.SetNumber(NAN);                                                                               \
    }                                                                                                        \
    void Mix_##prop##Set(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {                             \
        Log::LogMessageById(&kLogTypeScriptWarning,                                                          \
                            "The method SoundTransform::" #prop "Set() is not implemented\n");               \
    }
// Each line expands to two functions, eight in all, which the method table below refers to by
// their pasted names. An entry there without its line here does not compile.
RD_MIX(leftToLeft)
RD_MIX(leftToRight)
RD_MIX(rightToLeft)
RD_MIX(rightToRight)
#undef RD_MIX

#define RD_MIX_ENTRIES(prop)                                                                                 \
    {Mix_##prop##Get, nullptr, #prop, nullptr, kStaticGetter, nullptr}, {                                    \
        Mix_##prop##Set, nullptr, #prop, nullptr, kStaticSetter, nullptr                                           \
    }
const NativeMethodDesc kSoundTransformMethods[] = {
    RD_MIX_ENTRIES(leftToLeft),
    RD_MIX_ENTRIES(leftToRight),
    RD_MIX_ENTRIES(rightToLeft),
    RD_MIX_ENTRIES(rightToRight),
};
#undef RD_MIX_ENTRIES

// The indexes must match those in Volume() and Pan(), since script and native code meet only
// through these offsets.
const NativeMemberDesc kSoundTransformMembers[] = {
    {"volume", nullptr, PackMember(GeomFieldOffset(0), kBindNumber)},
    {"pan", nullptr, PackMember(GeomFieldOffset(1), kBindNumber)},
};

// The counts go by position: the two zeros after the size stand for class-side methods and
// constants, then come the eight instance methods and two slots. They must describe the same
// arrays that kSoundTransformClassDesc points to.
const NativeTypeDesc kSoundTransformType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                            uint16_t(sizeof(SoundTransform)),
                                            0,
                                            0,
                                            RD_COUNT_OF(kSoundTransformMethods),
                                            RD_COUNT_OF(kSoundTransformMembers),
                                            0,
                                            "SoundTransform",
                                            "flash.media",
                                            &kObjectClassType,
                                            kToplevelNoInterfaces};

// checkPolicyFile is a Boolean slot over the second field's first byte.
const NativeMemberDesc kSoundLoaderContextMembers[] = {
    {"bufferTime", nullptr, PackMember(GeomFieldOffset(0), kBindNumber)},
    {"checkPolicyFile", nullptr, PackMember(GeomFieldOffset(1), kBindBoolean)},
};

// Carries neither the final flag of SoundTransform nor the dynamic flag of ID3Info. Its method
// counts are zero, in step with the null method tables of its class description.
const NativeTypeDesc kSoundLoaderContextType = {NativeTypeDesc::kFlagPresent,
                                                uint16_t(sizeof(SoundLoaderContext)),
                                                0,
                                                0,
                                                0,
                                                RD_COUNT_OF(kSoundLoaderContextMembers),
                                                0,
                                                "SoundLoaderContext",
                                                "flash.media",
                                                &kObjectClassType,
                                                kToplevelNoInterfaces};

// ID3Info: seven String slots, each "" from the start.
class ID3Info final : public Instance {
public:
    // Sizes the array, and with it the loops of the constructor and destructor. The member table
    // indexes the same array, so its highest index must stay below this.
    static constexpr uint32_t kFieldCount = 7;
    explicit ID3Info(InstanceTraits* traits) : Instance(traits) {
        RIr::ASString empty = traits->GetVM().GetStringManager().GetEmptyString();
        for (RIr::ASStringEntry*& f : fields) {
            f = empty.GetEntry();
            // The local handle gives up its own reference when the constructor ends, so each slot
            // takes one: seven slots, seven counts. Without them the destructor would release
            // references this object never held.
            f->AddRef();
        }
    }
    // Releases whatever entry a slot holds by then, which need not be the empty string it began
    // with. This relies on each slot owning exactly one count of its entry.
    ~ID3Info() override {
        for (RIr::ASStringEntry*& f : fields) {
            RIr::ASString::ReleaseEntry(f);
            f = nullptr;
        }
    }
    // Arguments are ignored, because the native constructor has already filled the slots.
    void Construct(uint32_t, AS3Value*) {}

    // Raw counted pointers rather than handles, since the kBindString slots address the entries
    // directly. Public so that ID3Offset can apply offsetof to it.
    RIr::ASStringEntry* fields[kFieldCount] = {};
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr uint32_t ID3Offset(uint32_t i) {
    return uint32_t(offsetof(ID3Info, fields) + i * sizeof(RIr::ASStringEntry*));
}
#pragma GCC diagnostic pop

// The index, not the row's position, ties a name to its slot, so indexes must stay distinct. An
// eighth property also needs kFieldCount raised, or its slot would lie beyond the array.
const NativeMemberDesc kID3InfoMembers[] = {
    {"album", nullptr, PackMember(ID3Offset(0), kBindString)},
    {"artist", nullptr, PackMember(ID3Offset(1), kBindString)},
    {"comment", nullptr, PackMember(ID3Offset(2), kBindString)},
    {"genre", nullptr, PackMember(ID3Offset(3), kBindString)},
    {"songName", nullptr, PackMember(ID3Offset(4), kBindString)},
    {"track", nullptr, PackMember(ID3Offset(5), kBindString)},
    {"year", nullptr, PackMember(ID3Offset(6), kBindString)},
};

const NativeTypeDesc kID3InfoType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal |
                                         NativeTypeDesc::kFlagDynamic,
                                     uint16_t(sizeof(ID3Info)),
                                     0,
                                     0,
                                     0,
                                     RD_COUNT_OF(kID3InfoMembers),
                                     0,
                                     "ID3Info",
                                     "flash.media",
                                     &kObjectClassType,
                                     kToplevelNoInterfaces};

// SoundMixer, Camera and Microphone -------------------------------------------------------------

#define RD_STUB(name, kind, lo, hi)                                                                          \
    { VM::NotImplementedStub, nullptr, name, nullptr, PackMethod(NativeMethodDesc::kind, lo, hi), nullptr }
// The two numbers are the least and greatest argument counts, so computeSpectrum takes one to
// three arguments and a setter exactly one.
const NativeMethodDesc kSoundMixerClassMethods[] = {
    RD_STUB("areSoundsInaccessible", kMethod, 0, 0),
    RD_STUB("computeSpectrum", kMethod, 1, 3),
    RD_STUB("stopAll", kMethod, 0, 0),
    RD_STUB("bufferTime", kSetter, 1, 1),
    RD_STUB("soundTransform", kSetter, 1, 1),
};
const NativeMethodDesc kCameraClassMethods[] = {RD_STUB("getCamera", kMethod, 0, 1)};
// Instance members, kept apart from getCamera because a declaration has separate tables for the
// class side and the instance side.
const NativeMethodDesc kCameraMethods[] = {
    RD_STUB("activityLevel", kGetter, 0, 0),
    RD_STUB("bandwidth", kGetter, 0, 0),
    RD_STUB("currentFPS", kGetter, 0, 0),
    RD_STUB("fps", kGetter, 0, 0),
    RD_STUB("height", kGetter, 0, 0),
    RD_STUB("index", kGetter, 0, 0),
    RD_STUB("keyFrameInterval", kGetter, 0, 0),
    RD_STUB("loopback", kGetter, 0, 0),
    RD_STUB("motionLevel", kGetter, 0, 0),
    RD_STUB("motionTimeout", kGetter, 0, 0),
    RD_STUB("muted", kGetter, 0, 0),
    RD_STUB("name", kGetter, 0, 0),
    RD_STUB("quality", kGetter, 0, 0),
    RD_STUB("width", kGetter, 0, 0),
    RD_STUB("setKeyFrameInterval", kMethod, 1, 1),
    RD_STUB("setLoopback", kMethod, 0, 1),
    RD_STUB("setMode", kMethod, 3, 4),
    RD_STUB("setMotionLevel", kMethod, 1, 2),
    RD_STUB("setQuality", kMethod, 2, 2),
};
const NativeMethodDesc kMicrophoneClassMethods[] = {RD_STUB("getMicrophone", kMethod, 0, 1)};
// A readable and writable property such as gain needs two rows under one name; the packed kind,
// kGetter or kSetter, tells them apart.
const NativeMethodDesc kMicrophoneMethods[] = {
    RD_STUB("activityLevel", kGetter, 0, 0),
    RD_STUB("gain", kGetter, 0, 0),
    RD_STUB("gain", kSetter, 1, 1),
    RD_STUB("index", kGetter, 0, 0),
    RD_STUB("muted", kGetter, 0, 0),
    RD_STUB("name", kGetter, 0, 0),
    RD_STUB("rate", kGetter, 0, 0),
    RD_STUB("rate", kSetter, 1, 1),
    RD_STUB("silenceLevel", kGetter, 0, 0),
    RD_STUB("silenceTimeout", kGetter, 0, 0),
    RD_STUB("soundTransform", kGetter, 0, 0),
    RD_STUB("soundTransform", kSetter, 1, 1),
    RD_STUB("useEchoSuppression", kGetter, 0, 0),
    RD_STUB("setLoopBack", kMethod, 0, 1),
    RD_STUB("setSilenceLevel", kMethod, 1, 2),
    RD_STUB("setUseEchoSuppression", kMethod, 1, 1),
};
#undef RD_STUB

// Camera's and Microphone's parent, found by name.
const NativeTypeDesc kMediaDispatcherParent = {NativeTypeDesc::kFlagPresent,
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

// The null and zero after the flags mean no constants, and the last pair means no instance
// methods. Parent and instance size are left out, and StaticClassRecord falls back to Object and
// the size of a plain Instance when it finds none.
const StaticClassDecl kSoundMixerDecl = {"SoundMixer",
                                         "flash.media",
                                         kStaticFinal,
                                         nullptr,
                                         0,
                                         kSoundMixerClassMethods,
                                         RD_COUNT_OF(kSoundMixerClassMethods),
                                         nullptr,
                                         0};
// The size goes with the parent: left at zero, it would become that of a plain Instance rather
// than of the EventDispatcher this class extends.
const StaticClassDecl kCameraDecl = {"Camera",
                                     "flash.media",
                                     kStaticFinal,
                                     nullptr,
                                     0,
                                     kCameraClassMethods,
                                     RD_COUNT_OF(kCameraClassMethods),
                                     kCameraMethods,
                                     RD_COUNT_OF(kCameraMethods),
                                     &kMediaDispatcherParent,
                                     uint16_t(sizeof(EventDispatcher))};
const StaticClassDecl kMicrophoneDecl = {"Microphone",
                                         "flash.media",
                                         kStaticFinal,
                                         nullptr,
                                         0,
                                         kMicrophoneClassMethods,
                                         RD_COUNT_OF(kMicrophoneClassMethods),
                                         kMicrophoneMethods,
                                         RD_COUNT_OF(kMicrophoneMethods),
                                         &kMediaDispatcherParent,
                                         uint16_t(sizeof(EventDispatcher))};

} // namespace

// The two nulls are the class-side method and constant tables; the instance methods and slots
// follow.
const NativeClassDesc kSoundTransformClassDesc = {
    &kSoundTransformType,   MakeGeomClass<SoundTransform>, nullptr, nullptr,
    kSoundTransformMethods, kSoundTransformMembers};
const NativeClassDesc kSoundLoaderContextClassDesc = {
    &kSoundLoaderContextType,  MakeGeomClass<SoundLoaderContext>, nullptr, nullptr, nullptr,
    kSoundLoaderContextMembers};
const NativeClassDesc kID3InfoClassDesc = {&kID3InfoType, MakeGeomClass<ID3Info>, nullptr, nullptr,
                                           nullptr,       kID3InfoMembers};
// The record keeps the address of its declaration, which MakeStaticClass reads again when the
// class is made, so a declaration must live as long as its record.
const StaticClassRecord kSoundMixerClass(kSoundMixerDecl);
const StaticClassRecord kCameraClass(kCameraDecl);
const StaticClassRecord kMicrophoneClass(kMicrophoneDecl);

} // namespace AS3
} // namespace Rediduduv
