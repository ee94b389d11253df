// LoadProcess: header reading, the tag loop with its wake-up rule and its guards against bad
// tag lengths, frame collection and commit, and what a frame adds for binding.
#include "rir/load/LoadProcess.h"

#include <cinttypes>

#include "kernel/file/File.h"
#include "kernel/heap/Memory.h"
#include "render/resource/ResourceSyncObject.h"
#include "rir/load/LoadStates.h"
#include "rir/load/data/LoadingTimeline.h"
#include "rir/load/data/MovieDataDef.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/state/LogState.h"

#include "rir/load/stream/ParseControl.h"
#include "rir/load/stream/ZlibSupport.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Reads a SWF movie tag by tag and hands it frame by frame to the shared movie data.
// BeginSwfLoading must succeed first, since it attaches the stream and fills the header the loop
// relies on; Execute then runs the loop at most once. Tag loaders add records to lists_ and to the
// per-frame counters, and a ShowFrame tag moves both into content_ through CommitFrame, after
// which the bind process is told to take the frame. While a sprite is open, its frame tags go to a
// separate list. Cancelling is polled between tags, and OnAbandon also covers a task that has not
// started.
ParseControl* LoadProcessParseControl(State* state) {
    return static_cast<ParseControl*>(state);
}

ZlibSupport* LoadProcessZlibSupport(State* state) {
    return static_cast<ZlibSupport*>(state);
}

constexpr int32_t kLoadProcessEndTag = 0;
constexpr int32_t kLoadProcessShowFrameTag = 1;
constexpr int32_t kLoadProcessDefineSpriteTag = 39;

// Capacity for n records: 1.25 n, never below 32, a multiple of 16.
size_t LoadProcessListCapacity(size_t n) {
    // A full list of 32 asks for 33: 33 + 8 = 41, rounded up to 48. The next steps are 64 and 96,
    // so long frames reallocate rarely.
    size_t capacity = n + n / 4;
    if (capacity < LoadProcess::kMinListCapacity)
        capacity = LoadProcess::kMinListCapacity;
    return (capacity + 15) & ~size_t(15);
}

} // namespace

// A null movieData leaves content_ and the sync object unset; BeginSwfLoading and Execute then do
// nothing.
LoadProcess::LoadProcess(MovieDataDef* movieData, LoadStates* loadStates, uint32_t loadFlags)
    : LoaderTask(kTaskLoadProcess, loadStates), content_(movieData ? movieData->GetContent() : nullptr),
      headerStream_(movieData ? movieData->GetHeap() : nullptr), loadFlags_(loadFlags) {
    if (content_)
        syncObject_ = content_->GetSyncObject();
    // The stream copies the parse flags when the header attaches it; until then none.
}

LoadProcess::~LoadProcess() {
    // Records collected but never committed still own what their destructors release.
    if (content_)
        DiscardPendingTags();
    headerStream_.DetachFile();
    content_.Clear();
    bindProcess_.Clear();
    // Reached also when the loop never ran, so that threads waiting on the sync object are not
    // left waiting for a task that is gone.
    if (syncObject_)
        syncObject_->SetFinished();
    // Frees the pointer arrays alone. The records they pointed to were committed earlier or
    // destroyed above.
    for (Array<FrameTag*>& list : lists_)
        list.SetCapacity(0);
}

LogState* LoadProcess::GetLogState() const {
    LoadStates* states = GetLoadStates();
    return states ? states->GetLogState() : nullptr;
}

void LoadProcess::LogVarg(uint32_t type, const char* format, va_list args) {
    LogState* logState = GetLogState();
    if (!logState)
        return;
    LogMessageId id{type};
    logState->LogMessageVarg(id, format, args);
}

void LoadProcess::LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogVarg(kLogTypeError, format, args);
    va_end(args);
}

void LoadProcess::LogWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogVarg(kLogTypeWarning, format, args);
    va_end(args);
}

// The log, zlib and parse control states may each be null. On a failed header the function returns
// before touching content_, so the movie data keeps its earlier attributes and header.
bool LoadProcess::BeginSwfLoading(File* file) {
    if (!content_ || !file)
        return false;
    LoadStates* states = GetLoadStates();
    LogState* logState = states ? states->GetLogState() : nullptr;
    State* zlib = states ? states->GetZlibSupportState() : nullptr;
    State* parseControl = states ? states->GetParseControlState() : nullptr;
    if (!headerStream_.ReadHeader(file, logState, LoadProcessZlibSupport(zlib),
                                  LoadProcessParseControl(parseControl), true))
        return false;
    // The flags are valid only after ReadHeader, which is where the stream gets them.
    parseFlags_ = headerStream_.GetParseFlags();
    content_->SetFileAttributes(headerStream_.fileAttributes);
    content_->InitHeader(headerStream_.header);
    return true;
}

// Call this before Execute: the pointer is read once there and passed down, so a process set later
// is not seen by the running loop.
void LoadProcess::SetBindProcess(FrameBindProcess* bindProcess) {
    bindProcess_ = bindProcess;
}

void LoadProcess::Execute() {
    // The exchange from kIdle settles the race with OnAbandon: whichever gets there first wins. A
    // second Execute, or one after an abandon, finds another state and returns.
    int32_t expected = kIdle;
    if (!runState_.compare_exchange_strong(expected, kRunning))
        return;
    if (!content_ || content_->GetLoadState() != MovieLoadData::kLoading)
        return;
    ReadFrames(content_.Get(), this, bindProcess_.Get());
}

void LoadProcess::OnAbandon(bool running) {
    int32_t expected = kIdle;
    // Winning this exchange proves that the loop has not started and no longer can, so the waiters
    // may be released from here. Otherwise the loop may be active and owns the lists, so it is
    // only asked to stop and cleans up itself.
    if (!running && runState_.compare_exchange_strong(expected, kAbandoned)) {
        AbandonBeforeStart();
        return;
    }
    if (content_)
        content_->RequestCancel();
}

void LoadProcess::AbandonBeforeStart() {
    // The loop will never run: whoever waits for frames or for the end learns it now.
    if (bindProcess_)
        bindProcess_->CancelBinding();
    if (!content_)
        return;
    // A load that has already gone past kLoading keeps its final state; only an unfinished one
    // becomes cancelled.
    if (content_->GetLoadState() <= MovieLoadData::kLoading)
        content_->SetLoadState(content_->GetLoadedFrames(), MovieLoadData::kLoadCancelled);
    if (syncObject_)
        syncObject_->SetFinished();
}

void LoadProcess::ReadFrames(MovieLoadData* content, LoadProcess* process, FrameBindProcess* bindProcess) {
    (void)content; // the process holds the same record
    process->RunTagLoop(bindProcess);
}

void LoadProcess::RunTagLoop(FrameBindProcess* bindProcess) {
    MovieLoadData* content = content_.Get();
    SwfStream* stream = GetStream();
    const MovieHeaderInfo& header = headerStream_.header;
    const int32_t endPosition = headerStream_.endPosition;
    LogParse("Note: SWF Frame Rate = %f, Frames = %d\n", double(header.frameRate), header.frameCount);

    uint32_t tagCount = 0;
    content->SetTagsRead(0);
    // Waiters are woken after about a thirtieth of the file, not after each frame: a file of
    // 3,000,000 bytes gives 100,000, unless kMinWakeBytes is larger.
    const uint64_t wakeThreshold =
        header.fileLength / 30 > kMinWakeBytes ? uint64_t(header.fileLength / 30) : uint64_t(kMinWakeBytes);
    uint64_t pendingBytes = 0;
    bool frameSinceWake = false;
    LoadProgressHandler* progress = GetLoadStates() ? GetLoadStates()->GetProgressHandler() : nullptr;
    ResourceSyncObject* sync = content->GetSyncObject();

    while (stream->GetPosition() < endPosition) {
        // Checked between tags, so the loop does not cut a tag loader off halfway. Records of the
        // unfinished frame are destroyed, while frames already committed stay counted in the
        // cancelled state.
        if (content->IsCancelRequested()) {
            DiscardPendingTags();
            if (bindProcess)
                bindProcess->CancelBinding();
            content->SetLoadState(content->GetLoadedFrames(), MovieLoadData::kLoadCancelled);
            return;
        }
        TagInfo info;
        int32_t code = OpenTag(&info);
        if (code < 0)
            break; // logged: the tag runs past the file
        pendingBytes += uint32_t(info.TagLength);
        // Nothing is announced unless a frame was committed since the last wake. The first frame
        // is announced at the very next tag, so that playback can start early; a big tag also
        // triggers it, before its slow loading rather than after.
        if (frameSinceWake && (content->GetLoadedFrames() == 1 || pendingBytes > wakeThreshold ||
                               uint32_t(info.TagLength) > kMinWakeBytes)) {
            if (sync)
                sync->NotifyAll();
            frameSinceWake = false;
            pendingBytes = 0;
        }
        if (progress) {
            TagProgressInfo tagProgress;
            tagProgress.fileURL = &content->GetURL();
            tagProgress.tagType = code;
            tagProgress.tagOffset = info.TagOffset;
            tagProgress.tagLength = info.TagLength;
            tagProgress.tagDataOffset = info.TagDataOffset;
            progress->OnTag(tagProgress, 0);
        }
        // ShowFrame has no loader here: it is handled after CloseTag, so that the byte count
        // stored by CommitFrame includes the tag itself.
        if (code != kLoadProcessShowFrameTag)
            DispatchTag(info);
        // Widened to 64 bits so the sum cannot overflow. With data at 100 and length 20 the end is
        // 120; a position of 110 after CloseTag stops the loop.
        const int64_t tagEnd = int64_t(info.TagDataOffset) + info.TagLength;
        stream->CloseTag();
        content->SetTagsRead(++tagCount);
        if (stream->GetPosition() < tagEnd) {
            // The stream could not reach the tag's end (a failed seek): reading on would go
            // over the same bytes again.
            LogError("Loader - cannot move past tag %d at offset %d; stopping", code, info.TagOffset);
            break;
        }
        if (code == kLoadProcessShowFrameTag) {
            // Frames past the header's count still load; past the most a header can declare the
            // file is hostile (millions of empty frames inflated from a few bytes).
            if (content->GetLoadedFrames() >= kMaxFrames) {
                LogError("Loader - more than %u frames; the rest of the file is ignored",
                         unsigned(kMaxFrames));
                // Emptying the lists keeps the check after the loop from committing them as one
                // more frame, so the load ends as done with the frames it has.
                DiscardPendingTags();
                break;
            }
            // A refused commit leaves at once, skipping both the last-frame step and the kLoadDone
            // state below.
            if (!CommitFrame(false))
                return;
            frameSinceWake = true;
            LogParse("  ShowFrame\n");
            // Binding follows the commit because it works on the frame's record, which CommitFrame
            // has just handed to content_.
            if (bindProcess)
                bindProcess->BindNextFrame();
        } else if (code == kLoadProcessEndTag) {
            if (stream->GetPosition() != endPosition)
                stream->LogWarning(
                    "Loader - Stream-end tag hit, but not at the end of the file yet; stopping for safety");
            break;
        }
    }

    // Past the data the stream reads zeros; a truncated file says so once.
    if (stream->HasReadPastEnd())
        stream->LogWarning(
            "Loader - the file ends before the %u bytes its header states: the movie is truncated",
            unsigned(header.fileLength));

    // Tags after the last ShowFrame form a last frame.
    bool pending = lists_[collectingIndex_].GetSize() != 0 ||
                   (collectingIndex_ == 0 && lists_[kListInitActions].GetSize() != 0);
    // With records left over, CommitFrame(true) marks the frame as the last one. With none, no
    // empty frame is added and the state is set directly.
    if (pending) {
        if (CommitFrame(true) && bindProcess)
            bindProcess->BindNextFrame();
    } else {
        content->SetLoadState(content->GetLoadedFrames(), MovieLoadData::kLoadDone);
    }
}

int32_t LoadProcess::OpenTag(TagInfo* info) {
    SwfStream* stream = GetStream();
    // A body must end inside the tag that encloses it, and inside the file.
    int64_t limit = headerStream_.endPosition;
    // The limit must be taken before the new tag is opened, because afterwards the innermost open
    // tag is the new one, not the one enclosing it.
    if (stream->GetOpenTagCount() > 0 && stream->GetTagEndPosition() < limit)
        limit = stream->GetTagEndPosition();
    int32_t code = stream->OpenTag(info);
    // The length is read as unsigned, so -1 counts as 4294967295 and fails the check instead of
    // moving the end backwards. With an enclosing tag that ends at 500, a body at 480 of 40 bytes
    // ends at 520 and is refused.
    int64_t end = int64_t(info->TagDataOffset) + int64_t(uint32_t(info->TagLength));
    if (end <= limit)
        return code;
    LogError("Loader - tag %d at offset %d declares %u bytes, past the end of its %s at %" PRId64
             "; stopping",
             code, info->TagOffset, uint32_t(info->TagLength),
             stream->GetOpenTagCount() > 1 ? "enclosing tag" : "file", limit);
    // The refused tag was already opened, so it is closed to keep the stream's open tags balanced
    // before -1 tells the caller to stop.
    stream->CloseTag();
    return -1;
}

void LoadProcess::DispatchTag(const TagInfo& info) {
    // Only one sprite list and one sprite_ pointer exist, so a nested sprite cannot be collected.
    // Skipping needs no more than a return, as the caller's CloseTag moves past the body.
    if (info.TagType == kLoadProcessDefineSpriteTag && IsLoadingSprite()) {
        LogError("Loader - DefineSprite at offset %d is inside another DefineSprite; the tag is skipped",
                 info.TagOffset);
        return;
    }
    TagLoader loader = TagLoaderTable::GetTagLoader(info.TagType);
    if (!loader) {
        LogParse("*** no tag loader for type %d\n", info.TagType);
        return;
    }
    loader(this, &info);
}

// The tag code selects the colour layout: 22 still reads RGB, while 32 reads RGBA.
void LoadProcess::ReadRgbOrRgba(Render::Color* out, int32_t tagCode) {
    *out = tagCode > 22 ? GetStream()->ReadRgba() : GetStream()->ReadRgb();
}

bool LoadProcess::AppendToList(FrameList list, FrameTag* tag) {
    Array<FrameTag*>& items = lists_[list];
    // Grows by the capacity rule above before PushBack has to. On false the record was not stored
    // and still belongs to the caller.
    if (items.GetSize() == items.GetCapacity() &&
        !items.SetCapacity(LoadProcessListCapacity(items.GetSize() + 1)))
        return false;
    return items.PushBack(tag);
}

void LoadProcess::AddFrameTag(FrameTag* tag) {
    if (!tag)
        return;
    if (!AppendToList(collectingIndex_ == 1 ? kListSpriteFrame : kListFrame, tag)) {
        LogError("Loader - out of memory for the tags of frame %u", content_->GetLoadedFrames() + 1);
        // Just the destructor runs, here and wherever else records are dropped: it releases what
        // the record holds, and the record's own memory is not freed here.
        tag->~FrameTag();
    }
}

// Init actions have one list whether or not a sprite is open.
void LoadProcess::AddInitActionTag(FrameTag* tag) {
    if (!tag)
        return;
    if (!AppendToList(kListInitActions, tag)) {
        LogError("Loader - out of memory for the tags of frame %u", content_->GetLoadedFrames() + 1);
        tag->~FrameTag();
    }
}

// Forgets the pointers without destroying the records, so callers must have copied or destroyed
// them first. Shrinking back keeps one crowded frame from holding its large array for the rest of
// the load.
void LoadProcess::ResetList(FrameList list) {
    lists_[list].ClearKeepCapacity();
    if (lists_[list].GetCapacity() != kMinListCapacity)
        lists_[list].SetCapacity(kMinListCapacity);
}

FrameTagList LoadProcess::CopyTagList(FrameList list) {
    Array<FrameTag*>& items = lists_[list];
    FrameTagList result;
    if (items.IsEmpty())
        return result;
    // The array gets its exact size, three records taking three pointers, and outlives the
    // collecting list, which is reused for the next frame.
    auto* tags = static_cast<FrameTag**>(AllocTagData(items.GetSize() * sizeof(FrameTag*)));
    if (tags) {
        for (size_t i = 0; i < items.GetSize(); ++i)
            tags[i] = items[i];
        result.tags = tags;
        result.count = uint32_t(items.GetSize());
    } else {
        // Nobody will own these records: run their destructors now.
        for (FrameTag* tag : items)
            tag->~FrameTag();
        LogError("Loader - out of memory for the tags of frame %u", content_->GetLoadedFrames() + 1);
    }
    ResetList(list);
    return result;
}

void LoadProcess::CommitFrameTags() {
    LogState* logState = GetLogState();
    // Inside a sprite only the sprite's own list is committed. Init actions collected meanwhile
    // wait for the next frame of the main timeline.
    if (collectingIndex_ == 1) {
        if (sprite_)
            sprite_->AddFrameTags(CopyTagList(kListSpriteFrame), logState);
        return;
    }
    content_->AddFrameTags(CopyTagList(kListFrame), logState);
    content_->AddInitActionTags(CopyTagList(kListInitActions), logState);
}

void LoadProcess::DiscardPendingTags() {
    static const FrameList kOrder[] = {kListSpriteFrame, kListFrame, kListInitActions};
    for (FrameList list : kOrder) {
        Array<FrameTag*>& items = lists_[list];
        for (FrameTag* tag : items)
            tag->~FrameTag();
        if (!items.IsEmpty() && items.GetCapacity() > 1)
            ResetList(list);
        // An emptied list makes a repeated call harmless: the destructor calls this again after a
        // cancelled loop and must not destroy records twice.
        items.ClearKeepCapacity();
    }
}

FrameBindData* LoadProcess::TakeFrameBindData() {
    FrameBindData* record = content_->NewTagData<FrameBindData>();
    if (!record)
        return nullptr;
    // Each kind is described by its first record and a count: two fonts in this frame give
    // firstFont and fontCount 2, a run within the list content_ keeps for the whole movie.
    record->fontCount = frameFontCount_;
    record->importCount = frameImportCount_;
    record->resourceDataCount = frameResourceDataCount_;
    record->firstImport = frameFirstImport_;
    record->firstFont = frameFirstFont_;
    record->firstResourceData = frameFirstResourceData_;
    // Cleared so that the next record added becomes the first of its own frame. If no bind record
    // could be allocated, this is not reached and the counts carry over.
    frameFontCount_ = frameImportCount_ = frameResourceDataCount_ = 0;
    frameFirstImport_ = nullptr;
    frameFirstFont_ = nullptr;
    frameFirstResourceData_ = nullptr;
    return record;
}

bool LoadProcess::CommitFrame(bool lastFrame) {
    // The tags go in before the frame is counted as loaded, so a reader who sees the new count
    // finds them there.
    CommitFrameTags();
    FrameBindData* record = TakeFrameBindData();
    if (record) {
        // Taken before the commit, so it is the number of frames already loaded, one less than the
        // frame number used in the log messages.
        record->frameIndex = content_->GetLoadedFrames();
        int64_t bytes = int64_t(headerStream_.GetPosition()) - headerStream_.startPosition;
        record->bytesLoaded = bytes > 0 ? uint32_t(bytes) : 0;
    } else {
        LogError("Loader - out of memory for the bind record of frame %u", content_->GetLoadedFrames() + 1);
    }
    return content_->CommitFrame(record, lastFrame);
}

bool LoadProcess::EnterSprite(LoadingTimeline* sprite) {
    // After false, do not call LeaveSprite: it would close the outer sprite, which is still being
    // read.
    if (collectingIndex_ != 0) {
        LogError("Loader - DefineSprite inside a DefineSprite body is refused");
        return false;
    }
    collectingIndex_ = 1;
    sprite_ = sprite;
    return true;
}

void LoadProcess::LeaveSprite() {
    // Tags of an unfinished sprite frame belong to nobody.
    for (FrameTag* tag : lists_[kListSpriteFrame])
        tag->~FrameTag();
    lists_[kListSpriteFrame].ClearKeepCapacity();
    collectingIndex_ = 0;
    sprite_ = nullptr;
}

LoadingTimeline* LoadProcess::GetLoadingTimeline() const {
    if (collectingIndex_ == 1 && sprite_)
        return sprite_;
    return content_.Get();
}

void LoadProcess::AddImport(ImportRecord* record) {
    if (!record)
        return;
    // The index runs through the whole movie, unlike frameImportCount_, which restarts with each
    // frame.
    record->importIndex = importCounter_++;
    if (!frameFirstImport_)
        frameFirstImport_ = record;
    content_->AppendImport(record);
    ++frameImportCount_;
}

ResourceHandle LoadProcess::AddResourceData(int32_t characterId, const ResourceData& data) {
    ResourceHandle handle = content_->AddNewResourceHandle(characterId);
    ResourceDataEntry* entry = content_->NewTagData<ResourceDataEntry>();
    if (!entry) {
        LogError("Loader - out of memory for the resource data of character %d", characterId);
        return handle;
    }
    entry->resourceData = data;
    // The entry takes its own reference on the data, so the caller keeps the one it has.
    if (data.creator && data.data)
        data.creator->AddRefData(data.data);
    entry->bindIndex = handle.GetBindIndex();
    if (!frameFirstResourceData_)
        frameFirstResourceData_ = entry;
    content_->AppendResourceData(entry);
    ++frameResourceDataCount_;
    // The handle is returned even when the entry could not be allocated, so the character then has
    // a bind index but no data entry.
    return handle;
}

void LoadProcess::AddFont(int32_t characterId, Font* font, const ResourceDataCreator* fontCreator) {
    // The font is registered as resource data first because the font record needs the bind index
    // from that handle; both then refer to the same slot.
    ResourceHandle handle = AddResourceData(characterId, ResourceData{fontCreator, font});
    FontRecord* record = content_->NewTagData<FontRecord>();
    if (!record) {
        LogError("Loader - out of memory for the font record of character %d", characterId);
        return;
    }
    record->characterId = characterId;
    record->font = font;
    record->bindIndex = handle.GetBindIndex();
    if (!frameFirstFont_)
        frameFirstFont_ = record;
    content_->AppendFont(record);
    ++frameFontCount_;
}

} // namespace RIr
} // namespace Rediduduv
