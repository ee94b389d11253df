// What the player hands out by the playback clock: cue points, subtitles and due pictures.
#include <algorithm>
#include <cstring>

#include "movie/engine/player/VadMvEasyPlayer.h"
#include "movie/engine/player/VadMvPlyCopyFrame.h"

namespace Rediduduv {

// --- cue points ---

const VadMvCuePointTable* VadMvEasyPlayer::GetCuePointInfo(int32_t* error) {
    // With no events the answer is null, not an empty table. Otherwise the pointer is to the
    // player's own cues_, refilled here, so the caller has nothing to free.
    vadmveasy::ClearError(error);
    if (!engine_->eventTable || engine_->eventCount == 0)
        return nullptr;
    cues_ = VadMvCuePointTable{engine_->eventCount, engine_->eventTable};
    return &cues_;
}

void VadMvEasyPlayer::SetCuePointCallback(CuePointCallback callback, void* user, int32_t* error) {
    vadmveasy::ClearError(error);
    cueCallback_ = callback;
    cueUser_ = user;
}

// CueStep leaves early when cueCallback_ is null, so none is checked here. reserved goes up after
// the callback, which still sees the old count; CueStep reads the count as the number of passes
// the entry is done with.
void VadMvEasyPlayer::FireCue(VadMvCuePoint* cue) {
    cueCallback_(this, cue, cueUser_);
    ++cue->reserved;
}

// Both walks stop at the first entry still ahead of the clock, so the table must be sorted by
// rising time. A timeUnit of 0 ends it early.
void VadMvEasyPlayer::CueStep() {
    VadMvCuePoint* entries = engine_->eventTable;
    const uint32_t count = engine_->eventCount;
    if (!entries || count == 0 || !cueCallback_ || GetStatus(nullptr) != kVadMvEasyPlaying)
        return;
    uint64_t timeCount = 0, timeUnit = 0;
    GetTime(&timeCount, &timeUnit, nullptr);
    if (timeUnit == 0)
        return;
    const float now = float(timeCount) * 1000.0f / float(timeUnit);
    const int32_t rate = params_.video.framerate;
    if (rate == 0)
        return;
    // In milliseconds, with framerate read as frames per 1000 seconds: frame 90 at 30000 is 90 x
    // 1000 / 30000 = 3 seconds, so 3000.
    const float seek = float(seekFrame_) * 1000.0f / float(rate) * 1000.0f;
    const auto at = [](const VadMvCuePoint& e) { return float(e.time) * 1000.0f / float(e.timeUnit); };
    if (!loop_) {
        for (uint32_t n = 0; n < count; ++n) {
            VadMvCuePoint& e = entries[n];
            if (e.timeUnit == 0)
                break;
            if (e.reserved)
                continue;
            const float c = at(e);
            if (seek > c)
                continue; // before the seek point: never fired
            if (now < c)
                break;
            FireCue(&e);
        }
        return;
    }
    // Looping: the pass number and the position within the pass.
    const float length = float(params_.video.totalFrames) * 1000.0f / float(rate) * 1000.0f;
    if (length < 0.1f)
        return;
    // Single-precision division can round into the wrong pass near a boundary, so the search
    // starts one lower and takes the first pass that ends after now. With length 10000 and now
    // 25000, k drops from 2 to 1; pass 1 leaves 15000, too much, and pass 2 leaves 5000, the
    // position.
    int64_t k = int64_t(now / length);
    if (k > 0)
        --k;
    int64_t pass = -1;
    for (int64_t i = k; i <= k + 2; ++i)
        if (length > now - length * float(i)) {
            pass = i;
            break;
        }
    if (pass < 0)
        return;
    const float position = now - length * float(pass);
    // Entries behind the pass number catch up at once.
    for (uint32_t n = 0; n < count && entries[n].timeUnit != 0; ++n)
        if (int64_t(entries[n].reserved) < pass)
            FireCue(&entries[n]);
    for (uint32_t n = 0; n < count; ++n) {
        VadMvCuePoint& e = entries[n];
        if (e.timeUnit == 0)
            break;
        // A count above the pass number means done for this pass: in pass 2 an entry at 3 is
        // skipped, one at 2 may still fire.
        if (int64_t(e.reserved) > pass)
            continue;
        const float c = at(e);
        // Counted without a callback, or the catch-up loop would fire it as overdue in pass 1.
        if (pass == 0 && seek > c) {
            ++e.reserved; // passed over by the seek in the first pass
            continue;
        }
        if (position < c)
            break;
        FireCue(&e);
    }
}

// --- subtitles ---

void VadMvEasyPlayer::SetSubtitleChannel(int32_t channel, int32_t* error) {
    vadmveasy::ClearError(error);
    subtitleChannel_ = channel;
    // Channel -1 reaches the engine at once; another value waits until GetSubtitle passes it on.
    if (channel == -1)
        vadMvPly_SetSubtitleChannel(engine_, -1);
}

// Returns the byte count cut to size, even for a null destination, where nothing is copied. No
// terminator is added, but GetSubtitle zeroes the destination first, so a shorter text is followed
// by zeros.
uint32_t VadMvEasyPlayer::CopySubtitleOut(uint8_t* destination, uint32_t size) {
    const uint32_t n = std::min(size, subtitle_.record.size);
    if (destination && n)
        std::memcpy(destination, subtitleBuffer_, n);
    return n;
}

uint32_t VadMvEasyPlayer::GetSubtitle(uint8_t* destination, uint32_t size, int32_t* error) {
    vadmveasy::ClearError(error);
    if (!subtitleBuffer_ && vadMvPly_GetStatus(engine_) == kVadMvPlyPlaying && params_.numSubtitleChannels > 0)
        Report("E09092901M: Internal subtitle buffer is not allocated. Check if "
               "VadMvStreamingParameters::max_subtitle_size is adequate size.");
    if (!subtitleBuffer_ || GetStatus(nullptr) != kVadMvEasyPlaying || startPending_)
        return 0;
    if (destination && size)
        std::memset(destination, 0, size);
    vadMvPly_SetSubtitleChannel(engine_, subtitleChannel_);
    uint64_t count = 0, unit = 1;
    GetTime(&count, &unit, nullptr);
    const float now = unit ? float(count) / float(unit) : 0.0f;
    const bool current = subtitle_.valid && int32_t(subtitle_.record.channel) == subtitleChannel_;
    // The engine's record is stored first and its size and data replaced afterwards; the other
    // order would lose both. Start and end are in seconds: time 3000, duration 2000 and unit 1000
    // give 3 and 5.
    const auto take = [&](const VadMvSubtitle& next) {
        subtitle_.record = next;
        subtitle_.record.size = vadMvPly_CopySubtitle(engine_, subtitleBuffer_, subtitleBufferSize_);
        subtitle_.record.data = subtitleBuffer_;
        subtitle_.valid = 1;
        const float u = next.timeUnit > 0 ? float(next.timeUnit) : 1.0f;
        subtitle_.start = float(next.time) / u;
        subtitle_.end = float(next.time + next.duration) / u;
        return CopySubtitleOut(destination, size);
    };
    VadMvSubtitle next{};
    // Without a master clock there is no time to wait for: the next subtitle is taken at once, and
    // until one comes the current one repeats.
    if (MasterMode() == kVadMvClockNone) {
        if (vadMvPly_GetNextSubtitle(engine_, &next))
            return take(next);
        if (current)
            return CopySubtitleOut(destination, size);
        subtitle_.valid = 0;
        return 0;
    }
    // The end is exclusive, so at that very moment the following subtitle can already take over.
    if (current && subtitle_.start <= now && now < subtitle_.end)
        return CopySubtitleOut(destination, size);
    if (!vadMvPly_GetNextSubtitle(engine_, &next)) {
        subtitle_.valid = 0;
        return 0;
    }
    const float u = next.timeUnit > 0 ? float(next.timeUnit) : 1.0f;
    if (float(next.time) / u > now)
        return 0;
    return take(next);
}

// --- pictures ---

void VadMvEasyPlayer::FrameTick() {
    // vadMvFrameTiming_Record sets started at the first shown frame. Leaving out paused steps
    // keeps a pause from looking like a gap between frames.
    if (stats_.started && !pause_)
        ++stats_.ticks;
}

bool VadMvEasyPlayer::IsFrameOnTime(const VadMvFrameInfo* frame) {
    uint64_t count = 0, unit = 1;
    GetTime(&count, &unit, nullptr);
    if (frameTiming_)
        return frameTiming_(this, frame, count, unit, frameTimingUser_) != 0;
    return vadMvFrameTiming_Compare(frame->time, frame->timeUnit, count, unit) != 0;
}

// Peeks without taking, so the copy that follows still finds the picture queued. With no picture,
// info stays cleared at time 0 and unit 1. frame_ changes only when the picture is due.
bool VadMvEasyPlayer::CheckNextFrame(bool statistics) {
    if (pause_ || outputsStopped_)
        return false;
    const int32_t state = vadMvPly_GetStatus(engine_);
    if (state <= kVadMvPlyReady)
        return false;
    VadMvPlyPicture picture;
    const bool exists = vadMvPly_PeekPicture(engine_, &picture);
    VadMvFrameInfo info{};
    vadMvFrameInfo_Clear(&info);
    if (exists)
        vadMvPly_DescribeFrame(engine_, picture, nullptr, 0, &info);
    const bool due = exists && IsFrameOnTime(&info);
    // IsNextFrameOnTime asks for statistics and the two GetFrameOnTime methods don't, so a check
    // followed by a copy counts once.
    if (statistics) {
        uint64_t count = 0, unit = 1;
        GetTime(&count, &unit, nullptr);
        // Without a picture one was wanted all the same.
        vadMvFrameTiming_Record(&stats_, exists ? due : true, exists, info.time, info.timeUnit, count, unit,
                                outputsStopped_ != 0);
    }
    if (due)
        frame_ = info;
    return due;
}

int32_t VadMvEasyPlayer::IsNextFrameOnTime(int32_t* error) {
    vadmveasy::ClearError(error);
    return CheckNextFrame(true) ? 1 : 0;
}

int32_t VadMvEasyPlayer::GetFrameOnTimeARGB8888(uint8_t* buffer, int32_t pitch, uint32_t size, VadMvFrameInfo* info,
                                                int32_t* error) {
    vadmveasy::ClearError(error);
    if (!CheckNextFrame(false)) {
        vadMvFrameInfo_Clear(info);
        return 0;
    }
    // A due picture that could not be copied gives -1 in error; a picture that was not due returns
    // 0 without it.
    const int32_t copied = vadMvPly_CopyFrameARGB8888(engine_, buffer, pitch, size, info);
    if (!copied && error)
        *error = -1;
    return copied;
}

int32_t VadMvEasyPlayer::GetFrameOnTimeYUV(VadMvYuvBuffers* buffers, VadMvFrameInfo* info, int32_t* error) {
    vadmveasy::ClearError(error);
    if (!CheckNextFrame(false)) {
        vadMvFrameInfo_Clear(info);
        return 0;
    }
    const int32_t copied = vadMvPly_CopyFrameYUV(engine_, buffers, info);
    if (!copied && error)
        *error = -1;
    return copied;
}

void VadMvEasyPlayer::SetFrameTimingCallback(FrameTimingCallback callback, void* user, int32_t* error) {
    vadmveasy::ClearError(error);
    // With a null callback IsFrameOnTime falls back to vadMvFrameTiming_Compare, which has no
    // tolerance.
    frameTiming_ = callback;
    frameTimingUser_ = user;
}

// Can be installed as the frame timing callback. It may move the player's timing_.state, so a mere
// check takes part in the hysteresis too. A null player or frame means not due.
int32_t VadMvEasyPlayer::DefaultFrameTiming(VadMvEasyPlayer* player, const VadMvFrameInfo* frame, uint64_t count,
                                            uint64_t unit, void*) {
    if (!player || !frame)
        return 0;
    return vadMvFrameTiming_IsDue(&player->timing_, player->MasterMode(), frame->time, frame->timeUnit, count,
                                  unit);
}

void VadMvEasyPlayer::GetFrameStatistics(VadMvFrameStatistics* out, int32_t* error) const {
    vadmveasy::ClearError(error);
    if (out)
        *out = stats_;
}

} // namespace Rediduduv
