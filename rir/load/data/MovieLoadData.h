// MovieLoadData: everything one movie file holds once read (header, resources by id, exports,
// root-timeline frames and labels, scenes, imports, fonts, metadata) and the load's progress
// (load state and loaded-frame count, published through a sync object). Lives in the movie
// data's own heap.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "kernel/string/StringHash.h"
#include "kernel/thread/Lock.h"
#include "render/resource/ResourceHandle.h"
#include "render/resource/ResourceSyncObject.h"
#include "rir/load/bind/FrameBindData.h"
#include "rir/load/data/LoadingTimeline.h"
#include "rir/load/data/MovieHeaderInfo.h"
#include "rir/load/tags/place/FrameTag.h"
#include "rir/load/tags/sound/SoundStreamInfo.h"

namespace Rediduduv {

class Heap;

namespace RIr {

class LogState;
class Resource;

struct SceneLabel {
    String name;
    uint32_t frame = 0; // absolute frame number from the file
};

// One scene of DefineSceneAndFrameLabelData.
struct SceneRecord {
    String name;
    uint32_t offset = 0; // first frame
    uint32_t frameCount = 0;
    Array<SceneLabel> labels;
};

// Written by the one loading thread; read by the bind process, playing movies and script code.
// While the load state is below 2 the id, export and id-to-name tables are read and written
// under the load lock, and the frames, init-action frames, labels and scenes under the labels
// lock; once it is 2 or more nothing changes and readers take no lock. The load state and the
// loaded-frame count change under the sync object's mutex, and every change that ends the
// load or publishes frames wakes its condition.
class MovieLoadData : public RefCountBase<MovieLoadData, kStatMovieDef>,
                      public LoadingTimeline,
                      public SoundStreamTimeline {
public:
    enum LoadState : int32_t {
        kLoadNotStarted = 0,
        kLoading = 1,
        kLoadDone = 2,
        kLoadCancelled = 3,
        kLoadFailed = 4
    };

    // Tag memory: blocks of kTagBlockSize bytes starting with a link to the previous block;
    // requests of kTagOwnBlockSize bytes or more get a block of their own.
    static constexpr size_t kTagBlockSize = 8184;
    static constexpr size_t kTagBlockLink = 8;
    static constexpr size_t kTagOwnBlockSize = 4089;

    // The record lives in heap (the movie data heap); withSyncObject is false only for images
    // named by an image protocol URL, which nobody waits for.
    MovieLoadData(Heap* heap, const String& url, bool withSyncObject);
    ~MovieLoadData() override;
    MovieLoadData(const MovieLoadData&) = delete;
    MovieLoadData& operator=(const MovieLoadData&) = delete;

    Heap* GetHeap() const { return heap_; }
    const String& GetURL() const { return url_; }
    // A resource kept alive as long as this data (replacing, and releasing, the previous one):
    // an image movie made from script image data holds the movie its image came from. Game
    // thread.
    void SetHeldResource(Resource* resource);
    Resource* GetHeldResource() const { return heldResource_.Get(); }
    // The "_Images" child heap, made on first request; null when it cannot be made.
    Heap* GetImagesHeap();

    // --- tag memory (loading thread) ---

    // size bytes that live as long as the record, 8-byte aligned; null when the heap is out.
    void* AllocTagData(size_t size);
    // Gives the bytes beyond newSize of the most recent allocation of the current block back to
    // that block, so the next allocation starts at p + newSize (rounded to 8). Declines silently
    // when newSize is not smaller, when p is not that allocation (an earlier one, or one with a
    // block of its own), or when nothing would be freed after rounding.
    void ShrinkLast(void* p, uint32_t oldSize, uint32_t newSize);
    // Constructs a T in tag memory; its destructor is for the owner to run, never its free.
    template <class T, class... Args> T* NewTagData(Args&&... args) {
        void* memory = AllocTagData(sizeof(T));
        return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
    }

    // --- header ---

    // Copies the header (the exporter values left out) and publishes load state 1.
    void InitHeader(const MovieHeaderInfo& header);
    const MovieHeaderInfo& GetHeader() const { return header_; }
    int32_t GetVersion() const { return header_.version; }
    // The frame count of the header (never below 0).
    uint32_t GetFrameCount() const { return header_.frameCount > 0 ? uint32_t(header_.frameCount) : 0; }
    uint32_t GetFileAttributes() const { return fileAttributes_.load(std::memory_order_relaxed); }
    void SetFileAttributes(uint32_t flags) { fileAttributes_.store(flags, std::memory_order_relaxed); }
    // Copies the bytes into the movie heap (nothing when that fails).
    void SetMetadata(const void* bytes, uint32_t length);
    // Replaces the metadata by a block of capacity bytes in the movie heap for the caller to
    // fill (null when that fails), then keeps the length it filled (0 drops the block): the tag
    // is read straight into place.
    uint8_t* BeginMetadata(uint32_t capacity);
    void EndMetadata(uint32_t length);
    const uint8_t* GetMetadata(uint32_t* length) const {
        *length = metadataLength_;
        return metadata_;
    }

    // --- progress ---

    int32_t GetLoadState() const { return loadState_.load(std::memory_order_acquire); }
    uint32_t GetLoadedFrames() const { return loadedFrames_.load(std::memory_order_acquire); }
    // Sets both under the sync mutex and wakes every waiter.
    void SetLoadState(uint32_t loadedFrames, int32_t state);
    // The locked half of a frame commit: appends record and counts the frame (state 2 when
    // last), or with no record fails the load (state 4). Wakes waiters when the load ends.
    bool CommitFrame(FrameBindData* record, bool last);
    // Asks a running tag loop to stop at its next tag (only while loading).
    void RequestCancel();
    bool IsCancelRequested() const { return cancelRequest_.load(std::memory_order_relaxed); }
    uint32_t GetTagsRead() const { return tagsRead_.load(std::memory_order_relaxed); }
    void SetTagsRead(uint32_t count) { tagsRead_.store(count, std::memory_order_relaxed); }
    ResourceSyncObject* GetSyncObject() const { return syncObject_.Get(); }
    // Blocks until frame is loaded or the load has ended.
    void WaitForFrame(uint32_t frame);
    // Blocks, while loading, until the load process has gone.
    void WaitForLoadFinish();

    // --- resources ---

    // Stores a direct handle for id; a later entry for the same id replaces it.
    void AddResource(int32_t characterId, Resource* resource);
    // Gives id the next binding index and stores the indexed handle; returns it.
    ResourceHandle AddNewResourceHandle(int32_t characterId);
    bool GetResourceHandle(int32_t characterId, ResourceHandle* out) const;
    // Export table (case-insensitive names; a new handle replaces an old one) and the reverse.
    void AddExport(const String& name, int32_t characterId, const ResourceHandle& handle);
    bool GetExportedResourceHandle(const char* name, ResourceHandle* out) const;
    bool GetExportName(int32_t characterId, String* out) const;
    uint32_t GetNextBindIndex() const { return nextBindIndex_.load(std::memory_order_relaxed); }
    // Calls visit(id, handle) for every id (table order), under the lock rule.
    template <class F> void VisitResourceHandles(F&& visit) const {
        ScopedLock lock(LoadLockWhileLoading());
        for (const auto& node : idTable_)
            visit(int32_t(node.key), node.value);
    }

    // --- lists the load builds (loading thread; read after the frames that name them) ---

    void AppendFrameBindData(FrameBindData* record);
    void AppendImport(ImportRecord* record);
    void AppendFont(FontRecord* record);
    void AppendResourceData(ResourceDataEntry* entry);
    FrameBindData* GetFirstFrameBindData() const { return frameBindHead_; }
    ImportRecord* GetFirstImport() const { return importHead_; }
    FontRecord* GetFirstFont() const { return fontHead_; }
    ResourceDataEntry* GetFirstResourceData() const { return resourceDataHead_; }
    Font* FindFontById(int32_t characterId) const;

    // --- root timeline ---

    void AddFrameLabel(const String& label, LogState* logState) override;
    // Stores the list of the frame being loaded; a frame past the frame count is dropped with
    // an error.
    void AddFrameTags(const FrameTagList& tags, LogState* logState) override;
    void AddInitActionTags(const FrameTagList& tags, LogState* logState);
    uint32_t GetInitActionFrameCount() const { return GetFrameCount(); }
    uint32_t GetStoredInitActionCount() const;
    FrameTagList GetFrameTags(uint32_t frame) const;
    bool GetInitActionTags(FrameTagList* out, uint32_t frame) const;
    bool FindLabeledFrame(const char* label, uint32_t* frame, bool allowNumbers) const;
    bool GetFrameLabel(uint32_t frame, String* label, uint32_t* labelFrame) const;
    Array<String>* GetFrameLabels(uint32_t frame, Array<String>* out) const;

    // --- the root timeline's streaming sound (set by the loading thread while the game plays) ---

    SoundStreamInfo* GetSoundStreamInfo() const override;
    // A replaced record stays alive with the data: the game thread may still be reading it.
    void SetSoundStreamInfo(SoundStreamInfo* info) override;
    uint32_t GetStreamLoadingFrame() const override { return GetLoadedFrames(); }

    // --- scenes (filled by one DefineSceneAndFrameLabelData tag) ---

    // The new scene, or null when the array cannot grow.
    SceneRecord* AddScene(const String& name, uint32_t offset);
    // Appends a complete scene; false when the array cannot grow.
    bool AddScene(SceneRecord&& scene);
    uint32_t GetSceneCount() const;
    SceneRecord* GetScene(uint32_t index);
    SceneRecord* GetScenes(uint32_t* count);

private:
    struct NoCaseHash {
        uint64_t operator()(const String& s) const {
            return StringHashNoCase(s.ToCStr(), s.GetSize(), kStringHashSeed);
        }
        uint64_t operator()(const char* s) const;
    };
    struct NoCaseEqual {
        bool operator()(const String& a, const String& b) const;
        bool operator()(const String& a, const char* b) const;
    };
    struct IdHash {
        uint64_t operator()(uint32_t id) const { return uint64_t((id >> 8) ^ id); }
    };
    struct IdNameHash {
        uint64_t operator()(uint32_t id) const;
    };

    // The lock of the rule above, or null once the load has ended.
    Lock* LoadLockWhileLoading() const { return GetLoadState() < kLoadDone ? &loadLock_ : nullptr; }
    Lock* LabelsLockWhileLoading() const { return GetLoadState() < kLoadDone ? &labelsLock_ : nullptr; }
    // Stores list at the loading frame of frames (growing it up to the frame count).
    bool StoreFrameList(Array<FrameTagList, NearOwnerAlloc<>>* frames, const FrameTagList& tags);
    void DestroyFrameLists(Array<FrameTagList, NearOwnerAlloc<>>* frames);

    // Tag memory.
    uint8_t* tagCurrent_ = nullptr;
    size_t tagBytesLeft_ = 0;
    void* tagBlocks_ = nullptr;

    Heap* heap_;
    Heap* imagesHeap_ = nullptr;
    StringInHeap url_;
    MovieHeaderInfo header_;
    std::atomic<uint32_t> fileAttributes_{0};
    uint8_t* metadata_ = nullptr;
    uint32_t metadataLength_ = 0;

    std::atomic<int32_t> loadState_{kLoadNotStarted};
    std::atomic<uint32_t> loadedFrames_{0};
    std::atomic<bool> cancelRequest_{false};
    std::atomic<uint32_t> tagsRead_{0};
    Ptr<ResourceSyncObject> syncObject_;

    FrameBindData* frameBindHead_ = nullptr;
    FrameBindData* frameBindTail_ = nullptr;
    ImportRecord* importHead_ = nullptr;
    ImportRecord* importTail_ = nullptr;
    FontRecord* fontHead_ = nullptr;
    FontRecord* fontTail_ = nullptr;
    ResourceDataEntry* resourceDataHead_ = nullptr;
    ResourceDataEntry* resourceDataTail_ = nullptr;
    std::atomic<uint32_t> nextBindIndex_{0};

    mutable Lock loadLock_;
    HashTableNear<uint32_t, ResourceHandle, IdHash> idTable_;
    HashTableNear<String, ResourceHandle, NoCaseHash, NoCaseEqual> exportTable_;
    HashTableNear<uint32_t, String, IdNameHash> idToName_;

    mutable Lock labelsLock_;
    mutable Lock soundStreamLock_;
    Ptr<SoundStreamInfo> soundStream_;
    Array<Ptr<SoundStreamInfo>> retiredSoundStreams_;
    Ptr<Resource> heldResource_;
    // Grown as frames are committed, never past the frame count: a header's count is not
    // trusted with an allocation before the frames are there.
    Array<FrameTagList, NearOwnerAlloc<>> frames_;
    Array<FrameTagList, NearOwnerAlloc<>> initActionFrames_;
    uint32_t storedInitActions_ = 0;
    HashTableNear<String, int32_t, NoCaseHash, NoCaseEqual> labels_;
    Array<SceneRecord, NearOwnerAlloc<>> scenes_;
};

} // namespace RIr
} // namespace Rediduduv
