// SpriteDef: the DefineSprite body loop, frame storage and the frame-label rules of a sprite.
#include "rir/load/tags/sprite/SpriteDef.h"

#include <cstdarg>

#include "kernel/log/Log.h"
#include "rir/state/LogState.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/stream/SwfStream.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Builds a sprite's timeline from the body of its tag and answers questions about it afterwards.
// ReadFrames walks the nested tags and lets the load dispatch them; finished lists come back
// through AddFrameTags, and AddFramePlaylist stores each at index loadedFrames_, the counter that
// also places labels. The counter moves on only after a frame is stored, so a label met before a
// ShowFrame belongs to the frame which that ShowFrame ends. frameCount_ keeps the declared size,
// while frameSlots_ grows with surplus frames. The movie-wide getters forward to the movie data
// and return fixed values without it.
constexpr uint32_t kSpriteDefErrorType = 0x31000;
constexpr int32_t kSpriteDefShowFrameTag = 1;

// Ends the lifetime of the tags without freeing their memory, so a list must not come through here
// twice. Null entries are skipped.
void SpriteDefDestroyTags(const FrameTagList& list) {
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.tags[i])
            list.tags[i]->~FrameTag();
    }
}

// An error through the holder's log, else the process-wide one.
void SpriteDefLogError(LogState* logState, const char* format, ...) RD_PRINTF_FORMAT(2, 3);
void SpriteDefLogError(LogState* logState, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off, which long label names can cause.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign inside a label is not taken for a
    // format again.
    if (logState)
        logState->LogMessage(kSpriteDefErrorType, "%s", text);
    else
        Log::LogMessageById(&kSpriteDefErrorType, "%s", text);
}

} // namespace

SpriteDef::SpriteDef(MovieLoadData* movieData) : movieData_(movieData) {}

SpriteDef::~SpriteDef() {
    for (const FrameTagList& list : frames_)
        SpriteDefDestroyTags(list);
    frames_.SetCapacity(0);
}

// Sets the counters by hand because ReadFrames never runs for this sprite; loadedFrames_ = 1 makes
// its single frame count as loaded.
void SpriteDef::InitEmpty() {
    frameCount_ = frameSlots_ = 1;
    loadedFrames_ = 1;
    frames_.Resize(1, FrameTagList());
}

void SpriteDef::ReadFrames(LoadProcess* process, int32_t id) {
    SwfStream* stream = process->GetStream();
    const int64_t end = stream->GetTagEndPosition();
    if (!process->EnterSprite(this))
        return; // logged: a DefineSprite inside a sprite body
    reading_ = process;
    readingId_ = id;

    // A declared count of 0, or a body too short to hold one, becomes 1, so a sprite that was
    // entered has at least one frame slot.
    uint16_t declared = stream->GetTagBytesLeft() >= 2 ? stream->ReadU16() : 0;
    frameCount_ = frameSlots_ = declared ? declared : 1;
    loadedFrames_ = 0;
    LoadProcess::LogParse("  frames = %d\n", int(frameCount_));

    while (stream->GetPosition() < end) {
        TagInfo info;
        const int32_t code = process->OpenTag(&info);
        if (code < 0)
            break; // logged, closed: the tag runs past the sprite
        // ShowFrame is not dispatched: it is handled below, once its tag is closed.
        if (code != kSpriteDefShowFrameTag)
            process->DispatchTag(info);
        // Closing should leave the stream at or past the tag's end. If it stops short, the next
        // header would be read from the middle of this tag, so the loop ends and the frames read
        // so far are kept.
        const int64_t tagEnd = int64_t(info.TagDataOffset) + info.TagLength;
        stream->CloseTag();
        if (stream->GetPosition() < tagEnd) {
            process->LogError("Loader - cannot move past tag %d at offset %d in sprite id = %d; stopping",
                              code, info.TagOffset, id);
            break;
        }
        if (code == kSpriteDefShowFrameTag) {
            // With 2 declared frames, the third ShowFrame finds loadedFrames_ = 2 and frameSlots_
            // = 2, so a third slot is opened before the commit; otherwise AddFramePlaylist would
            // drop the tags.
            if (loadedFrames_ >= frameSlots_)
                AddExtraFrameSlot(process, id);
            // The commit must come before the increment, because the list is stored at index
            // loadedFrames_.
            process->CommitFrameTags();
            LoadProcess::LogParse("  ShowFrame (sprite, char id = %d)\n", id);
            ++loadedFrames_;
        }
    }

    // Tags after the last ShowFrame form one more frame (AddFrameTags sees whether there were any).
    committingLast_ = true;
    process->CommitFrameTags();
    committingLast_ = false;
    // Cleared only after the last commit, since AddFrameTags uses it to open a slot for leftover
    // tags.
    reading_ = nullptr;
    process->LeaveSprite();
    LoadProcess::LogParse("  -- sprite END, char id = %d --\n", id);
}

// Only frameSlots_ grows; GetFrameCount keeps reporting the declared count.
void SpriteDef::AddExtraFrameSlot(LoadProcess* process, int32_t id) {
    ++frameSlots_;
    process->GetStream()->LogError(
        "An extra frame is found for sprite id = %d, framecnt = %d, actual frames = %d", id, int(frameCount_),
        int(loadedFrames_ + 1));
}

void SpriteDef::AddFrameTags(const FrameTagList& tags, LogState* logState) {
    if (!committingLast_) {
        AddFramePlaylist(tags, logState);
        return;
    }
    // A body that ends right after its last ShowFrame leaves an empty list, which must not become
    // a frame.
    if (tags.count == 0)
        return;
    if (loadedFrames_ >= frameSlots_ && reading_)
        AddExtraFrameSlot(reading_, readingId_);
    AddFramePlaylist(tags, logState);
    // No ShowFrame follows the leftover tags, so the frame is counted here and not in the
    // ReadFrames loop.
    ++loadedFrames_;
}

// Takes over the tags in the list: they are either stored or destroyed here, so the caller must
// not destroy them again.
void SpriteDef::AddFramePlaylist(const FrameTagList& frame, LogState* logState) {
    const uint32_t index = loadedFrames_;
    if (index < frameSlots_) {
        if (index >= frames_.GetSize() && !frames_.Resize(size_t(index) + 1, FrameTagList())) {
            SpriteDefLogError(logState, "Sprite - out of memory for frame #%d; the frame is dropped",
                              int(index + 1));
            SpriteDefDestroyTags(frame);
            return;
        }
        // A frame stored earlier at this index is destroyed before its list is overwritten.
        SpriteDefDestroyTags(frames_[index]);
        frames_[index] = frame;
        return;
    }
    SpriteDefLogError(logState,
                      "Invalid SWF file: failed to load sprite's frame #%d since total frames counter is %d",
                      int(index + 1), int(frameSlots_));
    SpriteDefDestroyTags(frame);
}

void SpriteDef::AddFrameName(const String& name, LogState* logState) {
    const uint32_t f = loadedFrames_;
    // The limit is the declared count, not frameSlots_: with 2 declared frames, a label in an
    // extra third frame (f = 2) is refused although its tags are stored.
    if (f >= frameCount_) {
        SpriteDefLogError(logState,
                          "AddFrameName(%d, '%s') -- frame is out of range (frameCount = %d; skipping",
                          int(f), name.ToCStr(), int(frameCount_));
        return;
    }
    // Finds only a label with exactly the same letters and case; the later frame then replaces the
    // earlier one in the table.
    if (const int32_t* old = labels_.Get(name)) {
        SpriteDefLogError(logState,
                          "AddFrameName(%d, '%s') -- frame name already assigned to frame %d; overriding",
                          int(f), name.ToCStr(), int(*old));
    }
    // These comparisons are case-sensitive, so "_Up" sets no flag. Flags are only ever added.
    if (name.GetSize() != 0 && name.ToCStr()[0] == '_') {
        const char* text = name.ToCStr();
        if (strcmp(text, "_up") == 0)
            buttonLabelFlags_ |= kLabelUp;
        else if (strcmp(text, "_down") == 0)
            buttonLabelFlags_ |= kLabelDown;
        else if (strcmp(text, "_over") == 0)
            buttonLabelFlags_ |= kLabelOver;
    }
    if (!labels_.Set(name, int32_t(f)))
        SpriteDefLogError(logState, "AddFrameName(%d, '%s') -- out of memory; skipping", int(f),
                          name.ToCStr());
}

bool SpriteDef::GetFrameLabel(uint32_t frame, String* label, uint32_t* labelFrame) const {
    const String* found = FrameLabels::GetLabelAtFrame(labels_, frame, labelFrame);
    if (!found)
        return false;
    if (label)
        *label = *found;
    return true;
}

Array<String>* SpriteDef::GetFrameLabels(uint32_t frame, Array<String>* out) const {
    if (!out)
        return nullptr;
    bool added = false;
    // Walks the whole table, as it is keyed by name and not by frame. Matches are appended to what
    // out already holds, in table order, and null is returned when nothing was added.
    for (const auto& node : labels_) {
        if (uint32_t(node.value) == frame && out->PushBack(node.key))
            added = true;
    }
    return added ? out : nullptr;
}

int32_t SpriteDef::GetVersion() const {
    return movieData_ ? movieData_->GetVersion() : -1;
}

uint32_t SpriteDef::GetSwfFlags() const {
    return movieData_ ? movieData_->GetHeader().headerFlags : 0;
}

float SpriteDef::GetFrameRate() const {
    return movieData_ ? movieData_->GetHeader().frameRate : 1.0f;
}

uint32_t SpriteDef::GetFileLength() const {
    return movieData_ ? movieData_->GetHeader().fileLength : 0;
}

const char* SpriteDef::GetFileURL() const {
    return movieData_ ? movieData_->GetURL().ToCStr() : "";
}

void SpriteDef::SetScale9Grid(const Render::RectF& grid) {
    scale9Grid_ = grid;
    hasScale9Grid_ = true;
}

} // namespace RIr
} // namespace Rediduduv
