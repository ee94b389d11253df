// MovieLoadData: tag memory, progress publication, the resource and label tables, and the frame
// lists of the root timeline.
#include "rir/load/data/MovieLoadData.h"

#include <cstring>

#include "kernel/heap/Heap.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "kernel/string/StringToDouble.h"
#include "render/resource/Resource.h"
#include "rir/state/LogState.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Builds and serves the record of one movie file: the loading thread fills it while other threads
// read what is already there. Tag records are placed in chained memory blocks, handed over as a
// frame's list, and then counted by CommitFrame, so the loaded-frame count doubles as the index of
// the frame being built. Labels and tag lists must therefore be added before their frame is
// committed. Readers lock the tables only while the load state is below 2. Tag memory is freed
// only in the destructor, after the destructors of the records living in it have run.
void MovieLoadDataLogError(LogState* logState, const char* format, uint32_t a, uint32_t b) {
    if (logState)
        logState->LogMessage(kLogTypeError, format, a, b);
    else
        Log::LogError(GetGlobalLog(), format, a, b);
}

// Destroys the records of a list without freeing them: they live in tag memory.
void MovieLoadDataDestroyTags(const FrameTagList& list) {
    // Null entries are allowed in a list and skipped.
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.tags[i])
            list.tags[i]->~FrameTag();
    }
}

// A sign counts only before the first digit: "-5" passes as a number, while "5-3" does not and is
// looked up as a label. A decimal point or an exponent letter also makes the text a label.
bool MovieLoadDataIsNumberChar(char c, bool seenDigit) {
    if (c >= '0' && c <= '9')
        return true;
    if (c == ' ' || c == '\t')
        return true;
    return !seenDigit && (c == '+' || c == '-');
}

} // namespace

// Must give the same hash as the String overload, same seed included, or a lookup by C string
// would miss keys stored as String.
uint64_t MovieLoadData::NoCaseHash::operator()(const char* s) const {
    return StringHashNoCase(s, s ? strlen(s) : 0, kStringHashSeed);
}

// Comparing sizes first settles most mismatches without walking the text.
bool MovieLoadData::NoCaseEqual::operator()(const String& a, const String& b) const {
    return a.GetSize() == b.GetSize() && CompareNoCase(a.ToCStr(), b.ToCStr()) == 0;
}

bool MovieLoadData::NoCaseEqual::operator()(const String& a, const char* b) const {
    return CompareNoCase(a.ToCStr(), b) == 0;
}

// Mixes the four bytes from high to low, multiplying by 65599 before each addition; the unsigned
// arithmetic wraps harmlessly at 64 bits.
uint64_t MovieLoadData::IdNameHash::operator()(uint32_t id) const {
    uint64_t h = kStringHashSeed;
    for (int shift = 24; shift >= 0; shift -= 8)
        h = h * 65599 + ((id >> shift) & 0xFF);
    return h;
}

// Without a sync object the load state is still published, but both wait functions return at once.
MovieLoadData::MovieLoadData(Heap* heap, const String& url, bool withSyncObject)
    : heap_(heap), url_(url, heap) {
    if (withSyncObject)
        syncObject_.Adopt(new ResourceSyncObject);
}

void MovieLoadData::SetHeldResource(Resource* resource) {
    heldResource_ = resource;
}

MovieLoadData::~MovieLoadData() {
    // Nobody else holds the record now: no lock is needed.
    DestroyFrameLists(&frames_);
    // Frame lists go first: their tag records need their destructors run while the tag blocks
    // still exist.
    DestroyFrameLists(&initActionFrames_);
    for (ImportRecord* record = importHead_; record;) {
        // The link is read before the destructor ends the record's lifetime. The record itself is
        // not freed, since its bytes go with the block that holds them.
        ImportRecord* next = record->next;
        record->~ImportRecord();
        record = next;
    }
    for (FontRecord* record = fontHead_; record;) {
        FontRecord* next = record->next;
        record->~FontRecord();
        record = next;
    }
    for (ResourceDataEntry* entry = resourceDataHead_; entry;) {
        ResourceDataEntry* next = entry->next;
        entry->~ResourceDataEntry();
        entry = next;
    }
    importHead_ = importTail_ = nullptr;
    fontHead_ = fontTail_ = nullptr;
    resourceDataHead_ = resourceDataTail_ = nullptr;
    frameBindHead_ = frameBindTail_ = nullptr;
    Memory::Free(metadata_);
    metadata_ = nullptr;

    // The containers give up their contents, resource handles included, before the images heap
    // they may depend on is released.
    scenes_.SetCapacity(0);
    labels_.Clear();
    idToName_.Clear();
    exportTable_.Clear();
    idTable_.Clear();
    if (imagesHeap_)
        imagesHeap_->Release();

    // Comes last because everything destroyed above may lie in these blocks. Each block starts
    // with the pointer to the previous one, which has to be read before the block is freed.
    for (void* block = tagBlocks_; block;) {
        void* previous = *static_cast<void**>(block);
        Memory::Free(block);
        block = previous;
    }
    tagBlocks_ = nullptr;
}

void MovieLoadData::DestroyFrameLists(Array<FrameTagList, NearOwnerAlloc<>>* frames) {
    for (const FrameTagList& list : *frames)
        MovieLoadDataDestroyTags(list);
    frames->SetCapacity(0);
}

// Takes the load lock whatever the load state, because the heap can be first requested after
// loading has ended. If creation fails the pointer stays null and the next call tries again.
Heap* MovieLoadData::GetImagesHeap() {
    ScopedLock lock(&loadLock_);
    if (!imagesHeap_) {
        HeapDesc desc;
        // Of the parent's flags, only the exclusion from totals is passed on to the child heap.
        desc.flags = heap_->GetDesc().flags & HeapDesc::kExcludeFromTotals;
        desc.minAlign = 16;
        desc.granularity = 0x4000;
        desc.reserve = 0;
        desc.heapId = 4;
        imagesHeap_ = heap_->CreateHeap("_Images", desc);
    }
    return imagesHeap_;
}

void* MovieLoadData::AllocTagData(size_t size) {
    // Keeps the rounding up by 7 and the 8 link bytes added below from wrapping around to a small
    // size.
    if (size > ~size_t(0) - 16)
        return nullptr;
    // Records with virtual tables live here: keep every result 8-byte aligned.
    size_t n = (size + 7) & ~size_t(7);
    // The rounded size decides: 4081 bytes round to 4088 and share a block, while 4089 round to
    // 4096 and get their own.
    if (n < kTagOwnBlockSize) {
        // Whatever was left of the old block stays unused until the record is destroyed. A fresh
        // block offers 8184 - 8 = 8176 bytes.
        if (tagBytesLeft_ < n) {
            void* block = heap_->Alloc(kTagBlockSize, int(kStatMovieDefTags));
            if (!block)
                return nullptr;
            *static_cast<void**>(block) = tagBlocks_;
            tagBlocks_ = block;
            tagCurrent_ = static_cast<uint8_t*>(block) + kTagBlockLink;
            tagBytesLeft_ = kTagBlockSize - kTagBlockLink;
        }
        void* result = tagCurrent_;
        tagCurrent_ += n;
        tagBytesLeft_ -= n;
        return result;
    }
    // A block of its own, linked behind the head so the current block stays in use.
    void* block = heap_->Alloc(n + kTagBlockLink, int(kStatMovieDefTags));
    if (!block)
        return nullptr;
    *static_cast<void**>(block) = tagBlocks_;
    // The block becomes the head of the list, but tagCurrent_ and tagBytesLeft_ still describe the
    // shared block, so small requests carry on there. List order matters only for freeing.
    tagBlocks_ = block;
    return static_cast<uint8_t*>(block) + kTagBlockLink;
}

// Sizes are rounded as in AllocTagData, so oldSize must be the size originally requested.
// Shrinking 100 to 50 bytes compares 104 with 56 and gives back 48.
void MovieLoadData::ShrinkLast(void* p, uint32_t oldSize, uint32_t newSize) {
    if (!p || newSize >= oldSize || !tagCurrent_)
        return;
    size_t oldBytes = (size_t(oldSize) + 7) & ~size_t(7);
    size_t newBytes = (size_t(newSize) + 7) & ~size_t(7);
    auto* bytes = static_cast<uint8_t*>(p);
    // Current position plus free bytes is the block's end; going back 8176 bytes finds the start
    // of its data. This keeps out pointers from other blocks.
    uint8_t* blockData = tagCurrent_ + tagBytesLeft_ - (kTagBlockSize - kTagBlockLink);
    // Only the allocation that ends where the current block's free bytes begin can give back.
    if (newBytes >= oldBytes || bytes < blockData || bytes >= tagCurrent_ ||
        size_t(tagCurrent_ - bytes) != oldBytes)
        return;
    tagCurrent_ = bytes + newBytes;
    tagBytesLeft_ += oldBytes - newBytes;
}

void MovieLoadData::InitHeader(const MovieHeaderInfo& header) {
    header_.fileLength = header.fileLength;
    header_.version = header.version;
    header_.frameRect = header.frameRect;
    header_.frameRate = header.frameRate;
    header_.frameCount = header.frameCount;
    header_.headerFlags = header.headerFlags;
    const ExporterInfo& info = header.exporterInfo;
    header_.exporterInfo.Set(info.version, info.imageFormat, info.GetSwfNameCStr(), info.GetPrefixCStr(),
                             info.flags, nullptr);
    // Published after the header fields are written, so a thread that sees state 1 also sees the
    // header. The loaded-frame count is kept.
    SetLoadState(GetLoadedFrames(), kLoading);
}

void MovieLoadData::SetMetadata(const void* bytes, uint32_t length) {
    if (!bytes || length == 0)
        return;
    // The copy is made before the old block is freed, so a failed allocation keeps the previous
    // metadata.
    auto* copy = static_cast<uint8_t*>(heap_->Alloc(length, int(kStatMovieDefOther)));
    if (!copy)
        return;
    memcpy(copy, bytes, length);
    Memory::Free(metadata_);
    metadata_ = copy;
    metadataLength_ = length;
}

// Unlike SetMetadata, this drops the old metadata first, even if the allocation then fails. The
// length stays 0 until EndMetadata, which must follow once the block is filled.
uint8_t* MovieLoadData::BeginMetadata(uint32_t capacity) {
    Memory::Free(metadata_);
    metadata_ = nullptr;
    metadataLength_ = 0;
    if (capacity == 0)
        return nullptr;
    metadata_ = static_cast<uint8_t*>(heap_->Alloc(capacity, int(kStatMovieDefOther)));
    return metadata_;
}

void MovieLoadData::EndMetadata(uint32_t length) {
    if (length == 0) {
        Memory::Free(metadata_);
        metadata_ = nullptr;
    }
    // Yields 0 when BeginMetadata got no block. The length is not checked against the capacity, so
    // the caller must keep within it.
    metadataLength_ = metadata_ ? length : 0;
}

// The frame count is stored before the state, so a reader that sees the new state also sees the
// matching count.
void MovieLoadData::SetLoadState(uint32_t loadedFrames, int32_t state) {
    if (!syncObject_) {
        loadedFrames_.store(loadedFrames, std::memory_order_release);
        loadState_.store(state, std::memory_order_release);
        return;
    }
    // Holding the mutex keeps the change from slipping in between a waiter's test and its sleep,
    // where the wake-up would be lost.
    MutexLocker locker(syncObject_->GetMutex());
    loadedFrames_.store(loadedFrames, std::memory_order_release);
    loadState_.store(state, std::memory_order_release);
    syncObject_->NotifyAll();
}

// The record is linked in, not copied, so it must outlive the list. A null record makes the result
// false, and last is then ignored.
bool MovieLoadData::CommitFrame(FrameBindData* record, bool last) {
    MutexLocker locker(syncObject_ ? syncObject_->GetMutex() : nullptr);
    if (record) {
        AppendFrameBindData(record);
        // Raised after the record is linked, so a reader that sees the new count finds the record
        // in the list. Load and store need no atomic increment because only the loading thread
        // commits.
        loadedFrames_.store(GetLoadedFrames() + 1, std::memory_order_release);
        if (last)
            loadState_.store(kLoadDone, std::memory_order_release);
    } else {
        loadState_.store(kLoadFailed, std::memory_order_release);
    }
    if (syncObject_ && (last || !record))
        syncObject_->NotifyAll();
    return record != nullptr;
}

// Relaxed order is enough, since the flag carries no other data with it.
void MovieLoadData::RequestCancel() {
    if (GetLoadState() <= kLoading)
        cancelRequest_.store(true, std::memory_order_relaxed);
}

// Frame is zero-based: frame 4 counts as loaded once the count is 5. The wait also ends with a
// failed or cancelled load, so callers must check the progress afterwards.
void MovieLoadData::WaitForFrame(uint32_t frame) {
    if (GetLoadState() > kLoading || GetLoadedFrames() > frame || !syncObject_)
        return;
    MutexLocker locker(syncObject_->GetMutex());
    // The condition is tested again under the mutex, as it may have changed since the unlocked
    // check and a wake-up alone proves nothing.
    while (GetLoadState() <= kLoading && GetLoadedFrames() <= frame)
        syncObject_->Wait();
}

void MovieLoadData::WaitForLoadFinish() {
    if (GetLoadState() <= kLoading && syncObject_)
        syncObject_->WaitFinished();
}

void MovieLoadData::AddResource(int32_t characterId, Resource* resource) {
    ScopedLock lock(LoadLockWhileLoading());
    idTable_.Set(uint32_t(characterId), ResourceHandle(resource));
}

// The index comes from an atomic counter outside the lock. Registering an id twice uses up a
// second index and replaces the first handle.
ResourceHandle MovieLoadData::AddNewResourceHandle(int32_t characterId) {
    ResourceHandle handle =
        ResourceHandle::MakeIndexed(nextBindIndex_.fetch_add(1, std::memory_order_relaxed));
    ScopedLock lock(LoadLockWhileLoading());
    idTable_.Set(uint32_t(characterId), handle);
    return handle;
}

bool MovieLoadData::GetResourceHandle(int32_t characterId, ResourceHandle* out) const {
    ScopedLock lock(LoadLockWhileLoading());
    const ResourceHandle* handle = idTable_.Get(uint32_t(characterId));
    if (!handle)
        return false;
    *out = *handle;
    return true;
}

void MovieLoadData::AddExport(const String& name, int32_t characterId, const ResourceHandle& handle) {
    ScopedLock lock(LoadLockWhileLoading());
    // A name differing only in case replaces the handle and keeps the first spelling.
    if (ResourceHandle* stored = exportTable_.Get(name))
        *stored = handle;
    else if (!exportTable_.Add(name, handle))
        return;
    // The reverse table shares the stored name.
    const auto* node = exportTable_.Find(name);
    // After "Hero" and then "HERO", the reverse table still gives "Hero". A character exported
    // under several names keeps the last one added.
    idToName_.Set(uint32_t(characterId), node ? node->key : name);
}

bool MovieLoadData::GetExportedResourceHandle(const char* name, ResourceHandle* out) const {
    if (!name)
        return false;
    ScopedLock lock(LoadLockWhileLoading());
    if (exportTable_.IsEmpty())
        return false;
    const ResourceHandle* handle = exportTable_.Get(name);
    if (!handle)
        return false;
    *out = *handle;
    return true;
}

bool MovieLoadData::GetExportName(int32_t characterId, String* out) const {
    ScopedLock lock(LoadLockWhileLoading());
    const String* name = idToName_.Get(uint32_t(characterId));
    if (!name)
        return false;
    *out = *name;
    return true;
}

// Appending at the tail keeps load order. This takes no lock itself; CommitFrame calls it under
// the sync mutex.
void MovieLoadData::AppendFrameBindData(FrameBindData* record) {
    record->next = nullptr;
    if (frameBindTail_)
        frameBindTail_->next = record;
    else
        frameBindHead_ = record;
    frameBindTail_ = record;
}

void MovieLoadData::AppendImport(ImportRecord* record) {
    record->next = nullptr;
    if (importTail_)
        importTail_->next = record;
    else
        importHead_ = record;
    importTail_ = record;
}

void MovieLoadData::AppendFont(FontRecord* record) {
    record->next = nullptr;
    if (fontTail_)
        fontTail_->next = record;
    else
        fontHead_ = record;
    fontTail_ = record;
}

void MovieLoadData::AppendResourceData(ResourceDataEntry* entry) {
    entry->next = nullptr;
    if (resourceDataTail_)
        resourceDataTail_->next = entry;
    else
        resourceDataHead_ = entry;
    resourceDataTail_ = entry;
}

// A linear search in load order, so the first record wins if an id occurs twice. The font is
// returned without a reference for the caller.
Font* MovieLoadData::FindFontById(int32_t characterId) const {
    for (FontRecord* record = fontHead_; record; record = record->next) {
        if (record->characterId == characterId)
            return record->font.Get();
    }
    return nullptr;
}

void MovieLoadData::AddFrameLabel(const String& label, LogState* logState) {
    (void)logState;
    ScopedLock lock(LabelsLockWhileLoading());
    // The loaded-frame count is the zero-based index of the frame under construction. A label seen
    // again, in whatever case, moves to the later frame.
    labels_.Set(label, int32_t(GetLoadedFrames()));
}

// The caller holds the labels lock. On false, nothing was taken over and the caller still has to
// destroy the records.
bool MovieLoadData::StoreFrameList(Array<FrameTagList, NearOwnerAlloc<>>* frames, const FrameTagList& tags) {
    uint32_t index = GetLoadedFrames();
    // With a frame count of 10, indexes 0 to 9 are accepted, and a list arriving after ten commits
    // is refused.
    if (index >= GetFrameCount())
        return false;
    // Frames passed without a list are filled with empty ones.
    if (index >= frames->GetSize() && !frames->Resize(size_t(index) + 1, FrameTagList()))
        return false;
    // A second list for the same frame replaces the first, whose records are destroyed here; their
    // bytes remain in tag memory.
    MovieLoadDataDestroyTags((*frames)[index]);
    (*frames)[index] = tags;
    return true;
}

void MovieLoadData::AddFrameTags(const FrameTagList& tags, LogState* logState) {
    bool stored;
    {
        ScopedLock lock(LabelsLockWhileLoading());
        stored = StoreFrameList(&frames_, tags);
    }
    if (!stored) {
        // A refused list has no other owner, so its records are destroyed here. The message is
        // logged after the lock is released and numbers frames from 1.
        MovieLoadDataDestroyTags(tags);
        MovieLoadDataLogError(logState,
                              "Invalid SWF file: failed to load frame #%d since total frames counter is %d",
                              GetLoadedFrames() + 1, GetFrameCount());
    }
}

void MovieLoadData::AddInitActionTags(const FrameTagList& tags, LogState* logState) {
    bool stored;
    {
        ScopedLock lock(LabelsLockWhileLoading());
        stored = StoreFrameList(&initActionFrames_, tags);
        // Counts stored lists rather than frames, so replacing a frame's list counts again.
        if (stored)
            ++storedInitActions_;
    }
    if (!stored) {
        MovieLoadDataDestroyTags(tags);
        MovieLoadDataLogError(
            logState,
            "Invalid SWF file: failed to load init action frame #%d since total frames counter is %d",
            GetLoadedFrames() + 1, GetFrameCount());
    }
}

uint32_t MovieLoadData::GetStoredInitActionCount() const {
    ScopedLock lock(LabelsLockWhileLoading());
    return storedInitActions_;
}

// The list is returned by value, but its records stay owned by this object. A frame without a
// stored list gives an empty one.
FrameTagList MovieLoadData::GetFrameTags(uint32_t frame) const {
    ScopedLock lock(LabelsLockWhileLoading());
    return frame < frames_.GetSize() ? frames_[frame] : FrameTagList();
}

// False means the frame lies beyond the header's count; a frame within it that has no init actions
// gives true and an empty list.
bool MovieLoadData::GetInitActionTags(FrameTagList* out, uint32_t frame) const {
    if (frame >= GetInitActionFrameCount())
        return false;
    ScopedLock lock(LabelsLockWhileLoading());
    *out = frame < initActionFrames_.GetSize() ? initActionFrames_[frame] : FrameTagList();
    return true;
}

// With allowNumbers, text that looks numeric is never tried as a label: "12" gives frame 11, and
// "0" fails even if a label has that name.
bool MovieLoadData::FindLabeledFrame(const char* label, uint32_t* frame, bool allowNumbers) const {
    if (!label || !*label)
        return false;
    if (allowNumbers) {
        bool numeric = true;
        bool seenDigit = false;
        for (const char* p = label; *p; ++p) {
            if (!MovieLoadDataIsNumberChar(*p, seenDigit)) {
                numeric = false;
                break;
            }
            seenDigit = seenDigit || (*p >= '0' && *p <= '9');
        }
        if (numeric) {
            const char* end = label;
            double number = StringToDouble(label, &end);
            // Frame numbers are 1-based; 0 or less names no frame.
            if (end == label || *end != '\0' || !(number >= 1.0) || number > 4294967296.0)
                return false;
            *frame = uint32_t(number) - 1;
            return true;
        }
    }
    ScopedLock lock(LabelsLockWhileLoading());
    const int32_t* found = labels_.Get(label);
    if (!found)
        return false;
    *frame = uint32_t(*found);
    return true;
}

// Finds the nearest label at or before frame: with labels at 0, 5 and 10, frame 7 gives the one at
// 5. The table is unordered, so every entry is examined. When several labels share that frame, the
// last one in table order wins.
bool MovieLoadData::GetFrameLabel(uint32_t frame, String* label, uint32_t* labelFrame) const {
    ScopedLock lock(LabelsLockWhileLoading());
    const String* best = nullptr;
    uint32_t bestFrame = 0;
    for (const auto& node : labels_) {
        uint32_t f = uint32_t(node.value);
        if (f <= frame && (!best || f >= bestFrame)) {
            best = &node.key;
            bestFrame = f;
        }
    }
    // Written even when no label is found, as 0, so only the return value tells that apart from a
    // label on frame 0.
    if (labelFrame)
        *labelFrame = best ? bestFrame : 0;
    if (!best)
        return false;
    if (label)
        *label = *best;
    return true;
}

// Matches the exact frame only and appends to out without clearing it. Null means nothing was
// added.
Array<String>* MovieLoadData::GetFrameLabels(uint32_t frame, Array<String>* out) const {
    ScopedLock lock(LabelsLockWhileLoading());
    bool found = false;
    for (const auto& node : labels_) {
        if (uint32_t(node.value) == frame) {
            out->PushBack(node.key);
            found = true;
        }
    }
    return found ? out : nullptr;
}

// The scene's frame count and labels are left for the caller to fill. The pointer leads into the
// array, so it should not be kept across another AddScene, which may move the elements.
SceneRecord* MovieLoadData::AddScene(const String& name, uint32_t offset) {
    ScopedLock lock(LabelsLockWhileLoading());
    SceneRecord* scene = scenes_.EmplaceBack();
    if (!scene)
        return nullptr;
    scene->name = name;
    scene->offset = offset;
    return scene;
}

bool MovieLoadData::AddScene(SceneRecord&& scene) {
    ScopedLock lock(LabelsLockWhileLoading());
    return scenes_.EmplaceBack(std::move(scene)) != nullptr;
}

uint32_t MovieLoadData::GetSceneCount() const {
    ScopedLock lock(LabelsLockWhileLoading());
    return uint32_t(scenes_.GetSize());
}

SceneRecord* MovieLoadData::GetScene(uint32_t index) {
    ScopedLock lock(LabelsLockWhileLoading());
    return index < scenes_.GetSize() ? &scenes_[index] : nullptr;
}

// Count and pointer are taken under one lock so that they agree, but the lock is gone by the time
// the caller uses them.
SceneRecord* MovieLoadData::GetScenes(uint32_t* count) {
    ScopedLock lock(LabelsLockWhileLoading());
    *count = uint32_t(scenes_.GetSize());
    return scenes_.IsEmpty() ? nullptr : scenes_.GetData();
}

SoundStreamInfo* MovieLoadData::GetSoundStreamInfo() const {
    // Locked even after loading has ended, unlike the tables, because this field has its own lock
    // apart from the load state.
    ScopedLock lock(&soundStreamLock_);
    return soundStream_.Get();
}

void MovieLoadData::SetSoundStreamInfo(SoundStreamInfo* info) {
    ScopedLock lock(&soundStreamLock_);
    // Setting the current record again must not put it on the retired list.
    if (soundStream_ == info)
        return;
    // Readers get a plain pointer without a reference, so the old record is kept until this object
    // is destroyed.
    if (soundStream_)
        retiredSoundStreams_.PushBack(soundStream_);
    soundStream_ = info;
}

} // namespace RIr
} // namespace Rediduduv
