// MovieDataDef: what one movie file becomes once read, shared through the resource library by
// every bound definition and movie made from it. A small resource over its content record
// (MovieLoadData), which lives in the movie data's own heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "render/resource/ResourceKey.h"
#include "rir/load/data/FrameTimeline.h"
#include "rir/load/data/MovieLoadData.h"

namespace Rediduduv {

class Heap;
class Log;

namespace RIr {

class ImageCreatorState;
class ImageResource;
class LoadProcess;

// Any thread: the fields never change after construction; the content guards itself.
class MovieDataDef : public FrameTimeline, public SoundStreamTimeline {
public:
    enum DataKind : int32_t { kDataEmpty = 0, kDataMovie = 1, kDataImage = 2 };

    // Character ids of the empty definitions every movie data offers to script code.
    enum BuiltinId : int32_t {
        kEmptySpriteId = 0x10001,
        kEmptyEditTextId = 0x10002,
        kEmptyButtonId = 0x10003,
        kEmptyShapeId = 0x10004,
        kEmptyVideoId = 0x10005
    };
    // Makes an empty definition of one kind in heap (a new reference), or null.
    using EmptyDefCreator = CharacterDef* (*)(Heap* heap);

    // Without a heap a child heap "MovieData \"<file name>\"" of the global heap is made (heap
    // option: its statistics are kept out of the parent's totals). Null, logged, when the heap
    // or the content cannot be made.
    static MovieDataDef* Create(const ResourceKey& key, int32_t dataKind, const String& url, Heap* heap,
                                bool heapOption, size_t arena);
    ~MovieDataDef() override;

    // Start-up only (before any load): the creator of a built-in id; false for other ids.
    static bool SetEmptyDefCreator(int32_t characterId, EmptyDefCreator creator);
    // A new empty definition of a built-in id in heap, or null when none is registered.
    static CharacterDef* CreateEmptyDef(int32_t characterId, Heap* heap);

    // Resource.
    ResourceKey GetResourceKey() const override { return key_; }
    uint32_t GetResourceTypeCode() const override { return kResourceTypeMovieData; }
    int32_t GetCharacterType() const override { return kCharacterMovieData; }

    // FrameTimeline.
    int32_t GetVersion() const override { return content_->GetVersion(); }
    uint32_t GetFrameCount() const override { return content_->GetFrameCount(); }
    FrameTagList GetFrameTags(uint32_t frame) const override { return content_->GetFrameTags(frame); }
    bool GetInitActionTags(FrameTagList* out, uint32_t frame) const override {
        return content_->GetInitActionTags(out, frame);
    }
    bool FindLabeledFrame(const char* label, uint32_t* frame, bool allowNumbers) const override {
        return content_->FindLabeledFrame(label, frame, allowNumbers);
    }
    bool GetFrameLabel(uint32_t frame, String* label, uint32_t* labelFrame) const override {
        return content_->GetFrameLabel(frame, label, labelFrame);
    }
    Array<String>* GetFrameLabels(uint32_t frame, Array<String>* out) const override {
        return content_->GetFrameLabels(frame, out);
    }
    uint32_t GetLoadingFrame() const override { return content_->GetLoadedFrames(); }
    uint32_t GetSwfFlags() const override { return content_->GetHeader().headerFlags; }

    // The root timeline's streaming sound lives with the loaded data.
    SoundStreamInfo* GetSoundStreamInfo() const override { return content_->GetSoundStreamInfo(); }
    void SetSoundStreamInfo(SoundStreamInfo* info) override { content_->SetSoundStreamInfo(info); }
    uint32_t GetStreamLoadingFrame() const override { return content_->GetStreamLoadingFrame(); }

    MovieLoadData* GetContent() const { return content_.Get(); }
    int32_t GetDataKind() const { return dataKind_; }
    const String& GetURL() const { return content_->GetURL(); }
    Heap* GetHeap() const { return content_->GetHeap(); }
    Heap* GetImagesHeap() const { return content_->GetImagesHeap(); }
    int32_t GetLoadState() const { return content_->GetLoadState(); }
    uint32_t GetFileAttributes() const { return content_->GetFileAttributes(); }
    const MovieHeaderInfo& GetHeader() const { return content_->GetHeader(); }
    // The part of the URL after its last '/' or '\', for memory reports.
    String GetReportName() const;

    // Header and progress.
    void InitHeader(const MovieHeaderInfo& header) { content_->InitHeader(header); }
    void SetLoadState(uint32_t loadedFrames, int32_t state) { content_->SetLoadState(loadedFrames, state); }
    // Makes this (image-kind) movie data a one-frame movie showing resource: id 0 the image
    // (made a render image through creator first when it is only an image source), id 1 an
    // ImageShapeCharacterDef over it, frame 0 one placement of id 1 at depth 1. Always ends with
    // load state 2; false (logged through log) when no image resource could be registered.
    bool InitFromImage(uint32_t fileLength, ImageResource* resource, ImageCreatorState* creator, Log* log,
                       bool smoothing);
    // An image-kind movie data's picture: the file format of its file (a FileFormat code of the
    // loader, 0 when not known) as its load found it, and the size in pixels InitFromImage
    // found; zeros for movies.
    int32_t GetImageFormat() const { return imageFormat_; }
    void SetImageFormat(int32_t format) { imageFormat_ = format; }
    uint32_t GetImageWidth() const { return imageWidth_; }
    uint32_t GetImageHeight() const { return imageHeight_; }
    // Commits the frame the load process collected; false (load state 4, waiters woken) when
    // its bind record could not be made.
    bool CommitFrameBindData(LoadProcess* process, bool lastFrame);

    // Resource tables.
    void AddResource(int32_t characterId, Resource* resource) {
        content_->AddResource(characterId, resource);
    }
    ResourceHandle AddNewResourceHandle(int32_t characterId) {
        return content_->AddNewResourceHandle(characterId);
    }
    bool GetResourceHandle(int32_t characterId, ResourceHandle* out) const {
        return content_->GetResourceHandle(characterId, out);
    }
    void AddExport(const String& name, int32_t characterId, const ResourceHandle& handle) {
        content_->AddExport(name, characterId, handle);
    }
    bool GetExportedResourceHandle(const char* name, ResourceHandle* out) const {
        return content_->GetExportedResourceHandle(name, out);
    }
    Font* FindFontById(int32_t characterId) const { return content_->FindFontById(characterId); }

    // Scenes.
    SceneRecord* AddScene(const String& name, uint32_t offset) { return content_->AddScene(name, offset); }
    SceneRecord* GetScene(uint32_t index) const { return content_->GetScene(index); }
    SceneRecord* GetScenes(uint32_t* count) const { return content_->GetScenes(count); }

private:
    MovieDataDef(const ResourceKey& key, int32_t dataKind, MovieLoadData* content);
    void AddBuiltinResources();

    ResourceKey key_;
    int32_t dataKind_;
    Ptr<MovieLoadData> content_;
    int32_t imageFormat_ = 0;
    uint32_t imageWidth_ = 0;
    uint32_t imageHeight_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
