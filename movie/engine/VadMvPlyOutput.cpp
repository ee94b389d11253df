// What the engine handle hands out: pictures (with their alpha plane), audio per slot, and the
// extra audio tracks.
#include <algorithm>
#include <cstring>

#include "movie/engine/VadMvPly.h"
#include "movie/engine/base/VadErr.h"

namespace Rediduduv {

namespace mvply {

// Gate for handing out pictures, alpha frames and sample counts. The state is copied once, so both
// comparisons see the same value, and a stop request closes the gate even while the state still
// reads as playing.
bool HandsOut(const VadMvPly* h) {
    const int32_t state = h->state;
    return (state == kVadMvPlyReady || state == kVadMvPlyPlaying) && !h->stopRequested;
}

VadMvPlyPlane PlaneOf(const VadMvPlane& p) {
    return VadMvPlyPlane{p.data, p.pitch, p.width, p.height, p.pitch * p.height};
}

// Fills the picture from a decoded frame. The clearing comes first because hasAlpha and planes[3]
// are not set here: they stay zero until vadMvPly_GetPicture finds a matching alpha frame.
void Describe(const VadMvPly* h, const VadMvDecodedFrame& f, VadMvPlyPicture* out) {
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->frame = f;
    out->movieNumber = f.sectionIndex;
    // Two header records serve alternating movies by the lowest bit of the number: movie 5 reads
    // record 1, movie 6 record 0.
    const HeaderInfo& info = h->records[out->movieNumber & 1].info;
    // The shown part lies inside the decoded picture: frame copies read the planes by it.
    const auto shown = [](int32_t side, uint32_t decoded) {
        // A header side of zero or less means the decoded side is used. With 1080 in the header
        // and 1088 decoded the result is 1080; with 1100 in the header it is 1088.
        return side > 0 ? std::min(uint32_t(side), decoded) : decoded;
    };
    out->dispWidth = shown(info.video.dispWidth, f.width);
    out->dispHeight = shown(info.video.dispHeight, f.height);
    out->planeCount = std::min(f.planeCount, 3u);
    out->planes[0] = PlaneOf(f.y);
    out->planes[1] = PlaneOf(f.cb);
    out->planes[2] = PlaneOf(f.cr);
}

// Alpha pictures behind the given frame number are of no use any more.
void DropAlphaBefore(VadMvPly* h, uint32_t frameNumber) {
    // Stops at the first alpha frame whose number is not below the given one, or when the queue
    // has nothing to peek at. A dropped frame is taken and then released, so that its buffer goes
    // back to the decoder.
    for (;;) {
        VadMvAlphaFrame a{};
        if (!VadAlphaDec_PeekAlphaFrame(h->alpha, &a) || a.frameNumber >= frameNumber)
            return;
        if (VadAlphaDec_GetAlphaFrame(h->alpha, &a))
            VadAlphaDec_ReleaseAlphaFrame(h->alpha, &a);
    }
}

} // namespace mvply

using namespace mvply;

// Describes the next picture without taking it: picturesHeld does not change and nothing has to be
// released. It does have a side effect, as alpha frames older than the picture are discarded.
bool vadMvPly_PeekPicture(VadMvPly* h, VadMvPlyPicture* out) {
    if (!h || !out || !h->video || !HandsOut(h))
        return false;
    VadMvDecodedFrame f{};
    if (!vadVdec_PeekFrame(h->video, &f))
        return false;
    if (h->alpha)
        DropAlphaBefore(h, f.frameNumber);
    Describe(h, f, out);
    return true;
}

// Takes a picture that the caller must give back through vadMvPly_ReleasePicture. False can also
// mean that the alpha plane is still awaited; the picture then stays queued and the call can be
// repeated.
bool vadMvPly_GetPicture(VadMvPly* h, VadMvPlyPicture* out, bool withAlpha) {
    if (!h || !out || !h->video || !HandsOut(h))
        return false;
    VadMvDecodedFrame f{};
    if (withAlpha && h->alpha) {
        // A picture goes out with its alpha plane: wait for it while the alpha decoder may still
        // give it.
        if (!vadVdec_PeekFrame(h->video, &f))
            return false;
        DropAlphaBefore(h, f.frameNumber);
        VadMvAlphaFrame a{};
        const int32_t status = VadAlphaDec_GetStatus(h->alpha);
        // With no alpha frame queued, statuses 3 and 4 let the picture go out without alpha; with
        // another status the call gives up before anything is taken from the video decoder.
        if (!VadAlphaDec_PeekAlphaFrame(h->alpha, &a) && status != 3 && status != 4)
            return false;
    }
    if (!vadVdec_GetFrame(h->video, &f))
        return false;
    h->picturesHeld.fetch_add(1);
    Describe(h, f, out);
    h->lastMovieNumber = out->movieNumber;
    if (withAlpha && h->alpha) {
        DropAlphaBefore(h, f.frameNumber);
        VadMvAlphaFrame a{};
        // The numbers must be equal. For picture 10 and queued alpha frames 8, 9 and 11, the first
        // two are dropped, 11 stays for a later picture, and this one goes out without its fourth
        // plane.
        if (VadAlphaDec_PeekAlphaFrame(h->alpha, &a) && a.frameNumber == f.frameNumber &&
            VadAlphaDec_GetAlphaFrame(h->alpha, &out->alpha)) {
            out->hasAlpha = 1;
            const VadMvAlphaFrame& g = out->alpha;
            out->planes[3] = VadMvPlyPlane{g.buffer, g.pitch, g.width, g.height, g.pitch * g.height};
            out->planeCount = 4;
        }
    }
    return true;
}

// Goes through the normal get and release, so picturesHeld balances and the matching alpha frame
// leaves with the picture. It can return false while alpha is awaited.
bool vadMvPly_DropPicture(VadMvPly* h) {
    VadMvPlyPicture p;
    if (!vadMvPly_GetPicture(h, &p, true))
        return false;
    vadMvPly_ReleasePicture(h, &p);
    return true;
}

void vadMvPly_ReleasePicture(VadMvPly* h, const VadMvPlyPicture* picture) {
    if (!h || !picture)
        return;
    if (h->picturesHeld.load() > 0)
        h->picturesHeld.fetch_sub(1);
    vadVdec_ReleaseFramePointer(h->video, &picture->frame);
    // Without hasAlpha the alpha member is just zeroes from Describe, so there is nothing to give
    // back.
    if (picture->hasAlpha)
        VadAlphaDec_ReleaseAlphaFrame(h->alpha, &picture->alpha);
}

// Hands out an alpha frame by itself. It is not counted in picturesHeld and goes back through
// vadMvPly_ReleaseAlphaFrame.
bool vadMvPly_GetAlphaFrame(VadMvPly* h, VadMvAlphaFrame* out) {
    return h && out && h->alpha && HandsOut(h) && VadAlphaDec_GetAlphaFrame(h->alpha, out);
}

void vadMvPly_ReleaseAlphaFrame(VadMvPly* h, const VadMvAlphaFrame* frame) {
    if (h)
        VadAlphaDec_ReleaseAlphaFrame(h->alpha, frame);
}

int32_t vadMvPly_CopyAlphaFrame(VadMvPly* h, VadMvPlaneBuffer* out, const VadMvAlphaFrame* frame) {
    if (!h || !h->alpha)
        return 0;
    // Anything but 1 from the decoder counts as failure and is reported; a missing handle or alpha
    // decoder returns 0 silently.
    if (VadAlphaDec_CopyAlphaPlane(h->alpha, out, frame) != 1) {
        vadMvPly_Report(h, "E08082104M:Cannot copy the alpha frame buffer to user's buffer.", 0);
        return 0;
    }
    return 1;
}

int32_t vadMvPly_GetNumQueuedPictures(VadMvPly* h) {
    if (!h || !h->video)
        return 0;
    const int32_t video = vadVdec_GetNumQueuedPictures(h->video);
    if (!h->alpha)
        return video;
    // A picture with alpha needs both halves, so the shorter queue decides: 5 pictures and 3 alpha
    // frames count as 3.
    return std::min(video, VadAlphaDec_GetNumQueuedPictures(h->alpha));
}

// The outputs are preset to 0 over 1, so a caller dividing by the unit has a nonzero divisor even
// without a handle or video decoder.
void vadMvPly_GetMovieStartTime(VadMvPly* h, uint32_t movieNumber, uint64_t* time, uint64_t* unit) {
    if (time)
        *time = 0;
    if (unit)
        *unit = 1;
    if (h && h->video)
        vadVdec_GetSectionStartTime(h->video, int32_t(movieNumber), time, unit);
}

// Slot 0 is refused here and in vadMvPly_DetachAudioTrack, so these calls reach only the extra
// slots. A track with no channels is refused as well.
int32_t vadMvPly_AttachAudioTrack(VadMvPly* h, VadMemAllocator* allocator, int32_t track, int32_t slot) {
    if (!h || !h->audio || track < 0 || track >= kVadMvAudioStreams || slot < 1 || slot >= kVadMvAudioSlots)
        return 0;
    if (h->audioParams.tracks[track].numChannels == 0)
        return 0;
    return vadMvPlyAmng_CreateTrack(h->audio, h, allocator, &h->audioParams, uint32_t(track), slot);
}

void vadMvPly_DetachAudioTrack(VadMvPly* h, int32_t slot) {
    if (h && slot >= 1 && slot < kVadMvAudioSlots)
        vadMvPlyAmng_DestroyTrack(h->audio, slot);
}

uint32_t vadMvPly_GetNumSamples(VadMvPly* h, int32_t slot, uint32_t channels) {
    if (!h || !h->audio || !HandsOut(h))
        return 0;
    return vadMvPlyAmng_GetNumSamples(h->audio, slot, channels);
}

// Unlike vadMvPly_GetNumSamples, this does not ask HandsOut, so the call is passed on even after a
// stop request. The same holds for the float variant.
uint32_t vadMvPly_GetPcm16(VadMvPly* h, int32_t slot, uint32_t channels, int16_t* const* buffers,
                           uint32_t maxSamples) {
    if (!h || !h->audio)
        return 0;
    return vadMvPlyAmng_GetPcm16(h->audio, h, slot, channels, buffers, maxSamples, nullptr);
}

uint32_t vadMvPly_GetPcmFloat(VadMvPly* h, int32_t slot, uint32_t channels, float* const* buffers,
                              uint32_t maxSamples) {
    if (!h || !h->audio)
        return 0;
    return vadMvPlyAmng_GetPcmFloat(h->audio, h, slot, channels, buffers, maxSamples, nullptr);
}

// Without a handle or audio the answer is 0, the same as for a track that has not ended.
int32_t vadMvPly_IsAudioTrackEnded(VadMvPly* h, int32_t slot) {
    return h && h->audio ? vadMvPlyAmng_IsTrackFinished(h->audio, slot) : 0;
}

} // namespace Rediduduv
