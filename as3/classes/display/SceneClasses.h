// flash.display.Scene and flash.display.FrameLabel: read-only records MovieClip hands to script.
// A Scene describes a scene record of a main timeline (its movie data held counted, so the
// record stays alive) or a whole sprite timeline; one made by script describes nothing.
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/ref/Ptr.h"
#include "rir/display/Sprite.h"
#include "rir/load/data/MovieDataDef.h"

namespace Rediduduv {
namespace AS3 {

class SceneInstance final : public Instance {
public:
    explicit SceneInstance(InstanceTraits* traits) : Instance(traits) {}
    static SceneInstance* FromValue(const AS3Value& v) {
        return v.IsObject() ? dynamic_cast<SceneInstance*>(static_cast<AS3Object*>(v.AsObject())) : nullptr;
    }
    void SetRecord(RIr::MovieDataDef* def, uint32_t index) {
        def_ = def;
        index_ = index;
    }
    void SetSprite(RIr::Sprite* sprite) { sprite_ = sprite; }
    // Null when the object describes no scene record (or the record is gone).
    const RIr::SceneRecord* GetRecord() const;
    RIr::Sprite* GetSprite() const { return sprite_.Get(); }

private:
    Ptr<RIr::MovieDataDef> def_;
    uint32_t index_ = 0;
    Ptr<RIr::Sprite> sprite_;
};

class FrameLabelInstance final : public Instance {
public:
    explicit FrameLabelInstance(InstanceTraits* traits) : Instance(traits) {}
    static FrameLabelInstance* FromValue(const AS3Value& v) {
        return v.IsObject() ? dynamic_cast<FrameLabelInstance*>(static_cast<AS3Object*>(v.AsObject()))
                            : nullptr;
    }
    int32_t frame = -1;
    AS3Value name; // a String, or undefined for the empty name
};

extern const NativeClassDesc kSceneClassDesc;
extern const NativeClassDesc kFrameLabelClassDesc;

// A new Scene into out: of record index of def's scene records, or (def null) of the whole
// timeline of sprite. Null into out when it could not be made.
void MakeScene(VM& vm, RIr::MovieDataDef* def, uint32_t index, RIr::Sprite* sprite, AS3Value& out);
// A new Array of new FrameLabels of the scene.
void MakeSceneLabels(VM& vm, const SceneInstance* scene, AS3Value& out);

} // namespace AS3
} // namespace Rediduduv
