// What the engine tells its caller about a movie (from its analysed header), and the read-buffer
// size the work-buffer allocation derives from it.
#pragma once

#include <cstdint>

#include "movie/engine/container/VadMvHeader.h"

namespace Rediduduv {

struct VadMvStreamingVideo {
    int32_t width, height, dispWidth, dispHeight;
    int32_t numFramePools;
    int32_t framerate; // x 1000
    int32_t framerateN, framerateD;
    int32_t totalFrames, matWidth, matHeight, scrnWidth;
    int32_t codec, dcPrecision, colorSpace, maxPictureSize, bitrate;
};

struct VadMvStreamingAudio {
    int32_t samplingRate, numChannels, totalSamples, outputBufferSamples, codec;
};

struct VadMvStreamingAlpha {
    int32_t width, height, dispWidth, dispHeight;
    int32_t framerate, framerateN, framerateD, totalFrames, alphaType, codec, colorSpace, maxPictureSize,
        bitrate;
};

struct VadMvStreamingParameters {
    int32_t playable;
    float bufferingTime;
    int32_t averageBitrate, maxChunkSize, minBufferSize;
    int32_t readBufferSize; // -1: from the bit rate
    int32_t numVideoStreams;
    VadMvStreamingVideo video;
    int32_t numAudioStreams;
    int32_t mainAudioTrack; // -1: none
    VadMvStreamingAudio audio[kVadMvAudioTracks];
    int32_t numSubtitleChannels, subtitleChannel, maxSubtitleSize;
    int32_t numAlphaStreams;
    VadMvStreamingAlpha alpha;
    int32_t seekable;
    int32_t formatVersion;
};

constexpr int32_t kVadMvAutomaticTrack = 100;

// The handle's settings the description reads.
struct VadMvInfoSettings {
    float bufferingTime;
    int32_t audioOutputBufferSamples;
    int32_t mainAudioTrack; // 100: the first track with channels
    int32_t subtitleChannel;
    int32_t mpeg2Attached;
};

void vadMvPly_DescribeMovie(const HeaderInfo& header, const VadMvInfoSettings& settings,
                            VadMvStreamingParameters* out);

// The read buffer for a movie: the given size, or a buffering time's worth of the bit rate at
// least the header's minimum; at least 10,240 bytes, then the next multiple of 2,048 above.
uint32_t vadMvPly_CalcReadBufferSize(const VadMvStreamingParameters& parameters);

} // namespace Rediduduv
