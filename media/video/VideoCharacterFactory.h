// VideoCharacterFactory: the video state's support object that makes Video display objects for
// DefineVideoStream definitions and registers the script classes that play streams. The video
// state owns it. The base makes nothing; the script support's factory
// (createVideoCharacterFactory) makes both.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"

namespace Rediduduv {

namespace RIr {
class DisplayObjectBase;
class InteractiveObjectMovie;
class MovieDefImpl;
class MovieRoot;
} // namespace RIr

namespace Media {

class VideoStreamDef;

// Where a new Video display object goes.
struct VideoObjectCreateInfo {
    RIr::MovieDefImpl* bindDef = nullptr;
    RIr::InteractiveObjectMovie* movie = nullptr;
    RIr::DisplayObjectBase* parent = nullptr;
    int32_t id = 0;
    // The script root of the movie (its glue's owner); null makes nothing.
    RIr::MovieRoot* scriptRoot = nullptr;
};

class VideoCharacterFactory : public RefCountBaseNTS<VideoCharacterFactory, kStatVideo> {
public:
    ~VideoCharacterFactory() override = default;

    // A display object for definition (one reference), or null.
    virtual RIr::DisplayObjectBase* createVideoObject(VideoStreamDef* definition, const VideoObjectCreateInfo& info) {
        (void)definition;
        (void)info;
        return nullptr;
    }
    // Enters the classes into a script machine's class table (its global object); false when
    // there are none.
    virtual bool registerClasses(void* classTable) {
        (void)classTable;
        return false;
    }
};

// The script support's factory (one reference), or null. Also makes the built-in video
// character every movie offers script-made Videos.
VideoCharacterFactory* createVideoCharacterFactory();

} // namespace Media
} // namespace Rediduduv
