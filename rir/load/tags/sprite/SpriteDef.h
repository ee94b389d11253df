// SpriteDef: the character definition of a DefineSprite tag: a movie clip's timeline (frames of
// frame tags and frame labels), read from the tag's body through the load's tag loop.
#pragma once

#include <cstdint>
#include <cstring>

#include "kernel/container/Array.h"
#include "kernel/heap/ContainerAlloc.h"
#include "kernel/container/HashTable.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "render/math/Types2D.h"
#include "rir/load/data/FrameLabels.h"
#include "rir/load/data/FrameTimeline.h"
#include "rir/load/data/LoadingTimeline.h"
#include "rir/load/tags/sound/SoundStreamInfo.h"

namespace Rediduduv {
namespace RIr {

class LoadProcess;
class MovieLoadData;

// Built by the loading thread while its DefineSprite body is read; registered (and so seen by
// players) only afterwards, then read-only: no lock.
class SpriteDef : public FrameTimeline,
                  public LoadingTimeline,
                  public Scale9GridTarget,
                  public SoundStreamTimeline {
public:
    // Button-label flags: the timeline has the label "_up", "_down", "_over".
    enum ButtonLabelFlags : uint8_t { kLabelUp = 0x1, kLabelDown = 0x2, kLabelOver = 0x4 };

    // movieData (not counted) answers the movie-wide questions and must outlive the sprite.
    explicit SpriteDef(MovieLoadData* movieData);
    // Destroys every frame's tags (their memory belongs to the movie data).
    ~SpriteDef() override;

    // Reads the rest of the DefineSprite tag (FrameCount and the body's tags) from the load's
    // current stream; id is for messages only.
    void ReadFrames(LoadProcess* process, int32_t id);
    // The built-in empty sprite: one empty frame.
    void InitEmpty();

    // Resource and character.
    uint32_t GetResourceTypeCode() const override { return kResourceTypeSpriteDef; }
    int32_t GetCharacterType() const override { return kCharacterSprite; }

    // FrameTimeline.
    int32_t GetVersion() const override;
    uint32_t GetFrameCount() const override { return frameCount_; }
    FrameTagList GetFrameTags(uint32_t frame) const override {
        return frame < frames_.GetSize() ? frames_[frame] : FrameTagList();
    }
    bool GetInitActionTags(FrameTagList* out, uint32_t frame) const override {
        (void)out;
        (void)frame;
        return false;
    }
    bool FindLabeledFrame(const char* label, uint32_t* frame, bool allowNumbers) const override {
        return FrameLabels::FindFrame(labels_, label, frame, allowNumbers);
    }
    bool GetFrameLabel(uint32_t frame, String* label, uint32_t* labelFrame) const override;
    Array<String>* GetFrameLabels(uint32_t frame, Array<String>* out) const override;
    uint32_t GetLoadingFrame() const override { return loadedFrames_; }
    uint32_t GetSwfFlags() const override;

    // Movie-wide answers.
    float GetFrameRate() const;
    Render::RectF GetFrameRect() const { return Render::RectF(0, 0, 1.0f, 1.0f); }
    uint32_t GetFileLength() const;
    const char* GetFileURL() const;

    // LoadingTimeline: labels and frames of the body being read.
    void AddFrameLabel(const String& label, LogState* logState) override { AddFrameName(label, logState); }
    void AddFrameTags(const FrameTagList& tags, LogState* logState) override;
    void AddFrameName(const String& name, LogState* logState);
    void AddFramePlaylist(const FrameTagList& frame, LogState* logState);

    // Scale9GridTarget.
    void SetScale9Grid(const Render::RectF& grid) override;
    const Render::RectF* GetScale9Grid() const { return hasScale9Grid_ ? &scale9Grid_ : nullptr; }

    // SoundStreamTimeline: set only while the body is read, before the sprite is registered.
    SoundStreamInfo* GetSoundStreamInfo() const override { return soundStream_.Get(); }
    void SetSoundStreamInfo(SoundStreamInfo* info) override { soundStream_ = info; }
    uint32_t GetStreamLoadingFrame() const override { return loadedFrames_; }

    uint8_t GetButtonLabelFlags() const { return buttonLabelFlags_; }
    MovieLoadData* GetMovieData() const { return movieData_; }

private:
    // Labels hash with ASCII case folded; two stored labels compare exactly (so "Intro" and
    // "intro" are two entries), while a look-up by text ignores letter case.
    struct LabelEqual {
        bool operator()(const String& a, const String& b) const {
            return a.GetSize() == b.GetSize() && memcmp(a.ToCStr(), b.ToCStr(), a.GetSize()) == 0;
        }
        bool operator()(const String& a, const char* b) const { return FrameLabelEqual()(a, b); }
    };
    using LabelTable = HashTable<String, int32_t, FrameLabelHash, LabelEqual, NearOwnerAlloc<>>;

    // Makes room for one more frame than declared, with the extra-frame error.
    void AddExtraFrameSlot(LoadProcess* process, int32_t id);

    MovieLoadData* movieData_;
    LabelTable labels_;
    uint32_t frameCount_ = 0;
    uint32_t loadedFrames_ = 0;
    // Frames that may be stored: the frame count plus the extra frames met. The array itself
    // grows as frames arrive, so a declared count costs nothing before its frames are there.
    uint32_t frameSlots_ = 0;
    Array<FrameTagList, NearOwnerAlloc<>> frames_;
    Render::RectF scale9Grid_;
    bool hasScale9Grid_ = false;
    uint8_t buttonLabelFlags_ = 0;
    Ptr<SoundStreamInfo> soundStream_;
    // While ReadFrames runs: the load and the sprite's id; committingLast_ while it commits
    // the tags left after the last ShowFrame.
    LoadProcess* reading_ = nullptr;
    int32_t readingId_ = 0;
    bool committingLast_ = false;
};

} // namespace RIr
} // namespace Rediduduv
