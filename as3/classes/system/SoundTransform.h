// flash.media.SoundTransform (volume and pan), with the other value classes of flash.media:
// SoundLoaderContext, ID3Info, and the declared but unimplemented SoundMixer, Camera and
// Microphone.
#pragma once

#include "as3/classes/geom/GeomClass.h"
#include "as3/classes/system/StaticClass.h"

namespace Rediduduv {
namespace AS3 {

class SoundTransform final : public GeomInstanceOf<2> {
public:
    explicit SoundTransform(InstanceTraits* traits) : GeomInstanceOf<2>(traits) { Volume() = 1.0; }
    double& Volume() { return Field(0); }
    double& Pan() { return Field(1); }
    // The script constructor: volume, then pan; each conversion on its own.
    void Construct(uint32_t argc, AS3Value* argv);

    static SoundTransform* FromValue(const AS3Value& v) {
        return v.IsObject() ? dynamic_cast<SoundTransform*>(static_cast<AS3Object*>(v.AsObject())) : nullptr;
    }
};

// A new SoundTransform into result; false when none could be made.
bool MakeSoundTransform(VM& vm, double volume, double pan, AS3Value& result);

// flash.media.SoundLoaderContext: bufferTime (1000) and checkPolicyFile as plain slots.
class SoundLoaderContext final : public GeomInstanceOf<2> {
public:
    explicit SoundLoaderContext(InstanceTraits* traits) : GeomInstanceOf<2>(traits) { Field(0) = 1000.0; }
    // The second field holds checkPolicyFile's Boolean slot in its first byte.
    double GetBufferTime() const { return Field(0); }
    void Construct(uint32_t argc, AS3Value* argv);

    static SoundLoaderContext* FromValue(const AS3Value& v) {
        return v.IsObject() ? dynamic_cast<SoundLoaderContext*>(static_cast<AS3Object*>(v.AsObject()))
                            : nullptr;
    }
};

extern const NativeClassDesc kSoundTransformClassDesc;
extern const NativeClassDesc kSoundLoaderContextClassDesc;
extern const NativeClassDesc kID3InfoClassDesc;
extern const StaticClassRecord kSoundMixerClass;
extern const StaticClassRecord kCameraClass;
extern const StaticClassRecord kMicrophoneClass;

} // namespace AS3
} // namespace Rediduduv
