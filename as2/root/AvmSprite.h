// AvmSprite: the script side of a sprite of a script-2 movie (object type 2, the MovieClip
// prototype), and AS2Sprite, the sprite that embeds it: it steps its timeline each advance and
// makes the children its placements name through the movie's character factory. No frame
// actions run: the host has no script-2 interpreter. Game thread only.
#pragma once

#include <cstdint>

#include "as2/root/AvmCharacter.h"
#include "rir/display/Sprite.h"

namespace Rediduduv {
namespace AS2 {

class AvmSprite final : public AvmCharacter {
public:
    explicit AvmSprite(RIr::Sprite* owner) : AvmCharacter(owner, ObjectType::kMovieClip), sprite_(owner) {}

    // Makes the sprite the root of a level: its level number, and "_level<n>" as its instance
    // name (so handles to it carry that path). The caller puts it into the movie's level list.
    void SetLevel(int32_t level);

private:
    RIr::Sprite* sprite_;
};

class AS2Sprite final : public RIr::Sprite, public DisplayGlueOwner, private RIr::SpriteScriptInterface {
public:
    AS2Sprite(RIr::FrameTimeline* def, RIr::MovieDefImpl* bindingDef, RIr::InteractiveObjectMovie* movie,
              RIr::DisplayObjContainer* parent, int32_t id, bool isLoadedRoot);
    ~AS2Sprite() override;

    DisplayGlue* GetDisplayGlue() override { return &glue_; }
    AvmSprite* GetGlue() { return &glue_; }

    // A placed clip joins the play list behind its parent and shows its first frame at once.
    bool OnEventLoad() override;

private:
    // SpriteScriptInterface.
    void AdvanceFrame(bool nextFrame, float framePosition) override;
    void OnFrameTagsExecuted(uint32_t frame) override;
    RIr::DisplayObjectBase* AddDisplayObject(const RIr::PlaceObjectInfo& place,
                                             const RIr::ASString& name) override;
    void GetAbsolutePath(String* out) const override { glue_.AppendAbsolutePath(out); }

    AvmSprite glue_;
};

} // namespace AS2
} // namespace Rediduduv
