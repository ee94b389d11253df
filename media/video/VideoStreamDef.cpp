/*
 * Reads a DefineVideoStream tag into a definition and files it under its character id.
 */
#include "media/video/VideoStreamDef.h"

#include "kernel/ref/Ptr.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/stream/SwfStream.h"

namespace Rediduduv {
namespace Media {

void VideoStreamDef::read(RIr::SwfStream* stream) {
    // The reads must stay in the order of the tag's fields, since each one advances the stream.
    frameCount = stream->ReadU16();
    width = stream->ReadU16();
    height = stream->ReadU16();
    const uint8_t flags = stream->ReadU8();
    // For flags of 5 (binary 101), deblocking is (5 >> 1) & 3 = 2 and smoothing is 5 & 1 = 1.
    deblocking = uint8_t((flags >> 1) & 3);
    smoothing = uint8_t(flags & 1);
    codecId = stream->ReadU8();
}

void LoadVideoStreamTag(RIr::LoadProcess* process) {
    RIr::SwfStream* stream = process->GetStream();
    const uint16_t id = stream->ReadU16();
    RIr::LoadProcess::LogParse("  video = %d\n", id);
    Ptr<VideoStreamDef> def = AdoptRef(new VideoStreamDef);
    if (!def)
        return;
    def->SetId(id);
    def->read(stream);
    RIr::MovieLoadData* content = process->GetContent();
    // Without content, or after a cancel, the definition is not added and def drops its reference
    // on return.
    if (content && !content->IsCancelRequested())
        content->AddResource(id, def.Get());
}

} // namespace Media
} // namespace Rediduduv
