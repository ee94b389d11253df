/*
 * Condenses an analysed HeaderInfo and the handle's settings into the parameters a caller sees,
 * then derives a read-buffer size from them. vadMvPly_DescribeMovie runs first and leaves
 * readBufferSize at -1; if the caller keeps that, vadMvPly_CalcReadBufferSize works from bit rate
 * and buffering time, otherwise it starts from the given size. Neither function keeps state or
 * touches the file.
 */
#include "movie/engine/container/VadMvStreaming.h"

#include <algorithm>
#include <cstring>

namespace Rediduduv {

namespace {

// Frames per second times 1,000, rounded towards zero: 30000/1001 gives 29970. The product is
// formed in 64 bits because n * 1000 leaves the 32-bit range once n passes 2,147,483. A zero
// denominator gives 0.
int32_t Rate1000(int32_t n, int32_t d) {
    return d ? int32_t(int64_t(n) * 1000 / d) : 0;
}

// Picks the track to play, or -1 for none. A track counts only when its header table gave it
// channels; an explicit setting that points at an empty or missing track does not fall back to
// another.
int32_t MainTrack(const HeaderInfo& h, int32_t setting) {
    if (h.audioCount <= 0)
        return -1;
    const int32_t tracks = std::min(h.audioCount, kVadMvAudioTracks);
    if (setting == kVadMvAutomaticTrack) {
        for (int32_t i = 0; i < tracks; ++i)
            if (h.audio[i].channelCount)
                return i;
        return -1;
    }
    return setting >= 0 && setting < tracks && h.audio[setting].channelCount ? setting : -1;
}

} // namespace

void vadMvPly_DescribeMovie(const HeaderInfo& h, const VadMvInfoSettings& s, VadMvStreamingParameters* out) {
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->bufferingTime = s.bufferingTime;
    out->averageBitrate = h.avbps;
    out->maxChunkSize = h.largestIndexSize;
    out->minBufferSize = h.minbuf;
    out->readBufferSize = -1;
    out->formatVersion = h.fmtver;

    out->numVideoStreams = h.videoCount;
    VadMvStreamingVideo& v = out->video;
    // Gives a movie without video a denominator of 1; with video, the header's own value replaces
    // it.
    v.framerateD = 1;
    if (h.videoCount) {
        const HeaderInfoVideo& hv = h.video;
        v.width = hv.width;
        v.height = hv.height;
        v.dispWidth = hv.dispWidth ? hv.dispWidth : hv.width;
        v.dispHeight = hv.dispHeight ? hv.dispHeight : hv.height;
        v.framerateN = hv.rateN;
        v.framerateD = hv.rateD;
        v.framerate = Rate1000(hv.rateN, hv.rateD);
        v.totalFrames = hv.totalFrames;
        v.matWidth = hv.matWidth;
        v.matHeight = hv.matHeight;
        v.scrnWidth = hv.screenWidth;
        v.codec = hv.codec;
        v.dcPrecision = hv.dcPrecision;
        v.colorSpace = hv.colorSpace == 2 ? 1 : 0;
        v.maxPictureSize = hv.maxPictureSize;
        v.bitrate = hv.bitRate;
    }
    // Just one case is refused: a video stream of codec 2 while mpeg2Attached is 0. A movie
    // without video passes.
    out->playable = !(h.videoCount && v.codec == 2 && !s.mpeg2Attached);

    // Clamped because the count bounds the loop over both audio arrays.
    out->numAudioStreams = std::clamp(h.audioCount, 0, kVadMvAudioTracks);
    out->mainAudioTrack = MainTrack(h, s.mainAudioTrack);
    bool zhaWithoutMetadata = false;
    for (int32_t i = 0; i < out->numAudioStreams; ++i) {
        const HeaderInfoAudio& a = h.audio[i];
        out->audio[i] = VadMvStreamingAudio{a.samplingRate, a.channelCount, a.totalSamples,
                                            s.audioOutputBufferSamples, a.codec};
        zhaWithoutMetadata |= a.codec == kVadMvZhaCodec && a.metadataCount == 0;
    }
    // Seeking needs a video seek index, and in addition metadata for every ZHA track; one ZHA
    // track without it turns seeking off for the whole movie.
    out->seekable = h.videoCount && h.video.metadataCount > 0 && !zhaWithoutMetadata ? 1 : 0;

    if (h.subtitle.present) {
        out->numSubtitleChannels = h.subtitle.channelCount;
        out->maxSubtitleSize = h.subtitle.maxSize;
    }
    // The requested channel is echoed even when the movie has no subtitles; numSubtitleChannels
    // tells whether it can be used.
    out->subtitleChannel = s.subtitleChannel;

    out->numAlphaStreams = h.alphaCount;
    if (h.alphaCount) {
        const HeaderInfoAlpha& ha = h.alpha;
        VadMvStreamingAlpha& a = out->alpha;
        a.width = ha.width;
        a.height = ha.height;
        a.dispWidth = ha.dispWidth ? ha.dispWidth : ha.width;
        a.dispHeight = ha.dispHeight ? ha.dispHeight : ha.height;
        a.framerateN = ha.rateN;
        a.framerateD = ha.rateD;
        a.framerate = Rate1000(ha.rateN, ha.rateD);
        a.totalFrames = ha.totalFrames;
        a.alphaType = ha.alphaType;
        a.codec = ha.codec;
        a.colorSpace = ha.colorSpace == 2 ? 1 : 0;
        a.maxPictureSize = ha.maxPictureSize;
        a.bitrate = ha.bitRate;
    }
}

uint32_t vadMvPly_CalcReadBufferSize(const VadMvStreamingParameters& p) {
    // Worked in 64 bits: a minimum buffer size read as negative, or a size near 2^32, must not
    // wrap to a small buffer.
    uint64_t size;
    // Any value but -1 is taken as an unsigned size, but still passes the minimum and the rounding
    // below.
    if (p.readBufferSize != -1) {
        size = uint32_t(p.readBufferSize);
    } else {
        const float bytes = float(p.averageBitrate / 8) * p.bufferingTime;
        // The float is bounded before the conversion, since converting one that is out of range is
        // undefined. 8,000,000 bits per second for 1.0 second give 1,000,000 bytes, which end as
        // 1,001,472 after rounding.
        size = bytes <= 0 ? 0u : bytes >= 4.0e9f ? 4000000000u : uint64_t(bytes);
        size = std::max<uint64_t>(size, uint64_t(std::max(p.minBufferSize, 0)));
    }
    size = std::max<uint64_t>(size, 10240);
    // An exact multiple of 2,048 still grows by 2,048; the largest stays below 2^32.
    return uint32_t(std::min<uint64_t>((size + 2048) / 2048 * 2048, 0xFFFFF800u));
}

} // namespace Rediduduv
