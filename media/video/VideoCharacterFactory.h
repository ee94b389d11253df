// VideoCharacterFactory: the video state's support object that makes Video display objects for
// DefineVideoStream definitions and registers the script classes that play streams. The video
// state owns it. Nothing is made or registered until those classes exist.
#pragma once

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"

namespace Rediduduv {
namespace Media {

class VideoStreamDef;

class VideoCharacterFactory : public RefCountBaseNTS<VideoCharacterFactory, kStatVideo> {
public:
    ~VideoCharacterFactory() override = default;

    // A display object for definition (one reference), or null.
    virtual void* createVideoObject(VideoStreamDef* definition) {
        (void)definition;
        return nullptr;
    }
    // Registers the classes with the script machine's class table; false when there are none.
    virtual bool registerClasses(void* classTable) {
        (void)classTable;
        return false;
    }
};

// A new factory (one reference), or null.
VideoCharacterFactory* createVideoCharacterFactory();

} // namespace Media
} // namespace Rediduduv
