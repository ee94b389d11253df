// LoadProcess: one SWF or extended-format load in progress. It reads the header, runs the tag
// loop that hands each tag to its loader, collects each frame's records and commits them to
// the movie data, wakes the readers waiting for frames and drives the bind process frame by
// frame. Tag loaders work through it: stream, load states, tag memory, frame lists, imports,
// fonts and resources created at binding.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/container/HashSet.h"
#include "kernel/log/Log.h"
#include "kernel/ref/Ptr.h"
#include "render/math/Color.h"
#include "rir/load/ResourceDataCreator.h"
#include "render/resource/ResourceHandle.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/queue/LoaderTask.h"
#include "rir/load/stream/HeaderStream.h"
#include "rir/load/tags/place/FrameTag.h"

namespace Rediduduv {

class File;

namespace RIr {

class Font;
class LoadingTimeline;
class LogState;
class MovieDataDef;
class ResourceSyncObject;

// The part of the bind process the tag loop drives: it binds each frame right after the frame
// is committed, on the loading thread.
class FrameBindProcess : public LoaderTask {
public:
    FrameBindProcess(LoadStates* loadStates) : LoaderTask(kTaskBindProcess, loadStates) {}

    // Binds the frame the load has just committed.
    virtual void BindNextFrame() = 0;
    // The load stops before all frames are there: the binding ends cancelled (bind state 3)
    // when it has bind data.
    virtual void CancelBinding() = 0;
};

// One thread runs the load: Execute, the tag loop and every tag loader. OnAbandon may come from
// another thread. Readers elsewhere follow the load through the movie data's load state and
// loaded-frame count only.
class LoadProcess : public LoaderTask {
public:
    // Load flags this object reads.
    static constexpr uint32_t kLoadWaitCompletion = 0x1;
    static constexpr uint32_t kLoadWaitFrame1 = 0x2;

    // Collecting arrays.
    enum FrameList : int32_t { kListFrame = 0, kListSpriteFrame = 1, kListInitActions = 2, kListCount = 3 };
    static constexpr uint32_t kMinListCapacity = 32;

    // Wake-up threshold of the tag loop, in bytes of tags.
    static constexpr uint32_t kMinWakeBytes = 8192;
    // The most frames a movie loads: what its header's 16-bit count can declare at most.
    static constexpr uint32_t kMaxFrames = 65535;

    LoadProcess(MovieDataDef* movieData, LoadStates* loadStates, uint32_t loadFlags);
    ~LoadProcess() override;

    // Reads the header of file and publishes load state 1; false (logged) when it is unusable.
    bool BeginSwfLoading(File* file);
    // Keeps bindProcess (null drops the one held); the tag loop binds each frame through it.
    void SetBindProcess(FrameBindProcess* bindProcess);
    FrameBindProcess* GetBindProcess() const { return bindProcess_.Get(); }
    // The bind process's set of images kept out of packing (not owned; null when none).
    void SetRepeatingFillImages(HashSet<uint32_t>* images) { repeatingFillImages_ = images; }
    HashSet<uint32_t>* GetRepeatingFillImages() const { return repeatingFillImages_; }

    // Runs the tag loop once; nothing when the load was abandoned before it started or the
    // header was never read.
    void Execute() override;
    void OnAbandon(bool running) override;

    // The tag loop over content's file, binding each frame through bindProcess (may be null).
    static void ReadFrames(MovieLoadData* content, LoadProcess* process, FrameBindProcess* bindProcess);

    // --- what tag loaders use ---

    // The substitute stream while a shape is parsed from stored bytes, else the file stream.
    SwfStream* GetStream() { return substituteStream_ ? substituteStream_ : &headerStream_; }
    void SetSubstituteStream(SwfStream* stream) { substituteStream_ = stream; }
    uint8_t ReadU8() { return GetStream()->ReadU8(); }
    // RGBA for tag codes above 22, else RGB.
    void ReadRgbOrRgba(Render::Color* out, int32_t tagCode);

    MovieLoadData* GetContent() const { return content_.Get(); }
    HeaderStream* GetHeaderStream() { return &headerStream_; }
    const MovieHeaderInfo& GetHeader() const { return headerStream_.header; }
    int32_t GetStartPosition() const { return headerStream_.startPosition; }
    int32_t GetEndPosition() const { return headerStream_.endPosition; }
    uint32_t GetLoadFlags() const { return loadFlags_; }
    uint32_t GetParseFlags() const { return parseFlags_; }
    bool IsVerboseParse() const { return (parseFlags_ & SwfStream::kParseVerbose) != 0; }
    // FileAttributes flags of the movie (bit 3: ActionScript 3).
    uint32_t GetFileAttributes() const { return content_->GetFileAttributes(); }
    void* AllocTagData(size_t size) { return content_->AllocTagData(size); }
    // Byte-code blocks loaded so far (their default names count them).
    uint32_t GetLoadedAbcCount() const { return loadedAbcCount_; }
    void CountLoadedAbc() { ++loadedAbcCount_; }
    LogState* GetLogState() const;

    // Errors and warnings through the load's log state (nothing without one).
    void LogError(const char* format, ...) RD_PRINTF_FORMAT(2, 3);
    void LogWarning(const char* format, ...) RD_PRINTF_FORMAT(2, 3);
    // The verbose parse log, which writes nothing in this player.
    static void LogParse(const char* format, ...) RD_PRINTF_FORMAT(1, 2) { (void)format; }

    // --- frames being collected ---

    // Appends to the frame list being built: the sprite's while a DefineSprite body is read.
    void AddFrameTag(FrameTag* tag);
    // Appends to the binding records of the frame being loaded (init actions, imports).
    void AddInitActionTag(FrameTag* tag);
    // Hands the collected lists to the sprite being read, or to the movie data.
    void CommitFrameTags();
    // Copies a collecting array into tag memory and empties it ({null, 0} when empty or out of
    // memory).
    FrameTagList CopyTagList(FrameList list);
    // Destroys every collected record (their memory stays in tag memory).
    void DiscardPendingTags();
    // The frame's bind record (frame index and bytes left for the commit), or null when tag
    // memory is out; the per-frame counts start again.
    FrameBindData* TakeFrameBindData();
    // The movie data's frame commit; false (load state 4, waiters woken) when it failed.
    bool CommitFrame(bool lastFrame);

    // --- DefineSprite bodies ---

    // Starts collecting into sprite's frames; false, logged, when a sprite body is already
    // being read (a nested DefineSprite would corrupt the outer timeline).
    bool EnterSprite(LoadingTimeline* sprite);
    void LeaveSprite();
    bool IsLoadingSprite() const { return collectingIndex_ == 1; }
    LoadingTimeline* GetLoadingSprite() const { return sprite_; }
    // The timeline whose frame is being loaded: the sprite, else the movie data.
    LoadingTimeline* GetLoadingTimeline() const;

    // --- what a frame adds for binding ---

    // Numbers the record, lists it with the frame and the movie data.
    void AddImport(ImportRecord* record);
    // Gives id an indexed handle and records the data binding makes the resource from.
    ResourceHandle AddResourceData(int32_t characterId, const ResourceData& data);
    // A font of the movie: resource data through fontCreator plus the font record.
    void AddFont(int32_t characterId, Font* font, const ResourceDataCreator* fontCreator);

    // --- tags ---

    // Opens the next tag; -1 (logged, tag closed) when its body would run past the enclosing
    // tag or the end of the file: the caller stops reading that level.
    int32_t OpenTag(TagInfo* info);
    // Hands an open tag to its loader; a tag without one is skipped, a DefineSprite inside a
    // DefineSprite body is refused.
    void DispatchTag(const TagInfo& info);

private:
    void LogVarg(uint32_t type, const char* format, va_list args);
    bool AppendToList(FrameList list, FrameTag* tag);
    void ResetList(FrameList list);
    // The tag loop proper; returns after publishing the final state.
    void RunTagLoop(FrameBindProcess* bindProcess);
    void AbandonBeforeStart();

    enum RunState : int32_t { kIdle = 0, kRunning = 1, kAbandoned = 2 };

    uint32_t parseFlags_ = 0;
    Ptr<FrameBindProcess> bindProcess_;
    Ptr<MovieLoadData> content_;
    // Kept for the finished mark, which waiters need even after the content has gone.
    Ptr<ResourceSyncObject> syncObject_;
    HeaderStream headerStream_;
    uint32_t loadFlags_;
    uint32_t loadedAbcCount_ = 0;
    int32_t importCounter_ = 0;
    HashSet<uint32_t>* repeatingFillImages_ = nullptr;

    // Per-frame bookkeeping, cleared by TakeFrameBindData.
    uint32_t frameImportCount_ = 0;
    uint32_t frameResourceDataCount_ = 0;
    uint32_t frameFontCount_ = 0;
    ImportRecord* frameFirstImport_ = nullptr;
    ResourceDataEntry* frameFirstResourceData_ = nullptr;
    FontRecord* frameFirstFont_ = nullptr;

    int32_t collectingIndex_ = 0;
    LoadingTimeline* sprite_ = nullptr;
    Array<FrameTag*> lists_[kListCount];
    SwfStream* substituteStream_ = nullptr;
    std::atomic<int32_t> runState_{kIdle};
};

} // namespace RIr
} // namespace Rediduduv
