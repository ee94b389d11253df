// flash.media.Video and its player object: a VideoCharacter that carries the script glue, made by
// the video state's character factory for a placed DefineVideoStream or for a script-made Video.
// The factory also enters Video and NetStream into a movie's class table. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "media/video/VideoCharacter.h"
#include "media/video/VideoCharacterFactory.h"
#include "media/video/VideoTextureImage.h"
#include "media/video/VideoTimer.h"

namespace Rediduduv {
namespace AS3 {

class MovieRootServices;

// A Video display object of a script-3 movie.
class AS3VideoObject final : public Media::VideoCharacter, public AS3GlueOwner {
public:
    AS3VideoObject(RIr::MovieDefImpl* bindDef, RIr::InteractiveObjectMovie* movie,
                   RIr::DisplayObjectBase* parent, int32_t id, Media::VideoStreamDef* definition,
                   MovieRootServices* root);
    ~AS3VideoObject() override;

    AS3DisplayObj* GetGlue() override { return &glue_; }
    bool OnEventLoad() override;
    bool OnUnloading() override;
    bool OnEventUnload() override;

private:
    AS3DisplayObj glue_;
};

class VideoInstance final : public DisplayObjectInstance {
public:
    explicit VideoInstance(InstanceTraits* traits) : DisplayObjectInstance(traits) {}

    static VideoInstance* FromValue(const AS3Value& v) {
        return v.IsObject() && v.AsObject() ? dynamic_cast<VideoInstance*>(static_cast<AS3Object*>(v.AsObject()))
                                            : nullptr;
    }
    // The player object, or null when none could be made.
    Media::VideoCharacter* GetVideo() const { return dynamic_cast<Media::VideoCharacter*>(GetDisplayObject()); }

    // The constructor's steps: the sizes, the player object made when missing, its bounds.
    void Construct(VM& vm, uint32_t argc, AS3Value* argv);

    double width = 320.0;
    double height = 240.0;
};

// Makes the player object of a script-made Video: the symbol the class links to, else the movie's
// built-in video character; false when the object has one already or none could be made.
bool MakeScriptVideo(VM& vm, AS3Object* object);

// A new Video player object for definition through the video state's factory when the movie has
// one, else directly (one reference); null when none could be made.
RIr::DisplayObjectBase* CreateVideoObject(RIr::MovieImpl* movie, MovieRootServices* root,
                                          const Media::VideoObjectCreateInfo& info,
                                          Media::VideoStreamDef* definition);

extern const NativeClassDesc kVideoClassDesc;

} // namespace AS3
} // namespace Rediduduv
