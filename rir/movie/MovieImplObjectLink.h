// MovieImplObjectLink: the face a playing movie shows its display objects (also the sprite and
// button services they look up). It lives inside the MovieImpl and answers from the movie's members,
// so the movie's own public interface keeps its host-facing meanings (pixels, const log look-up).
#pragma once

#include <cstdint>

#include "rir/display/ButtonMovie.h"
#include "rir/display/InteractiveObjectMovie.h"
#include "rir/display/SpriteMovie.h"

namespace Rediduduv {
namespace RIr {

class MovieImpl;

// The script support's character factory, installed on the movie by the script side.
class MovieImplCharacterFactory {
public:
    virtual ~MovieImplCharacterFactory() = default;
    // A new object of the character's kind with one reference for the caller; null when this
    // factory has no class for the kind.
    virtual DisplayObjectBase* CreateCharacter(InteractiveObjectMovie* movie, const CharacterCreateInfo& info,
                                               DisplayObjContainer* parent, int32_t id) = 0;
};

// Game thread only, like the movie it belongs to.
class MovieImplObjectLink final : public InteractiveObjectMovie, public SpriteMovie, public ButtonMovie {
public:
    explicit MovieImplObjectLink(MovieImpl* movie) : movie_(movie) {}
    MovieImplObjectLink(const MovieImplObjectLink&) = delete;
    MovieImplObjectLink& operator=(const MovieImplObjectLink&) = delete;

    MovieImpl* GetMovie() const { return movie_; }

    // DisplayObjectMovie.
    MovieRoot* GetMovieRoot() const override;
    uint8_t GetAVMVersion() const override;
    Heap* GetHeap() const override;
    ASStringPool* GetStringPool() const override;
    Render::Context* GetRenderContext() const override;
    uint32_t MakeInstanceName() override;
    Log* GetLog() override;
    uint32_t GetFlags() const override;
    void AddIndirectTransform(DisplayObjectBase* container, Render::TreeNode* originalParent,
                              DisplayObjectBase* object) override;
    Ptr<DisplayObjectBase> TakeIndirectTransform(DisplayObjectBase* object) override;
    void AddTopmostLevelObject(DisplayObjectBase* object) override;
    void RemoveTopmostLevelObject(DisplayObjectBase* object) override;
    Render::TreeNode* CreateRectangleMaskNode(float width, float height) override;
    // Twips.
    Render::RectF GetVisibleFrameRect() const override;
    void GetViewportSize(float* width, float* height) const override;
    void GetViewTransform(Render::PointF* scale, Render::PointF* offset) const override;
    Render::PointF GetMousePosition(uint32_t mouse) const override;
    UnprojectionRecord* GetUnprojectionRecord() override;
    void MakeViewAndProjection(Render::Matrix3x4* view, Render::Matrix4x4* projection,
                               const Render::RectF& visibleRect, float centerX, float centerY,
                               float fieldOfView, float focalLength, bool rightHanded) override;
    DisplayObjectBase* GetLevel0Object() const override;
    Render::TreeNode* GetRootTreeNode() const override;
    // Levels hang directly under the root: there is no separate levels node.
    Render::TreeNode* GetLevelsContainerNode() const override { return nullptr; }
    DisplayObjectBase* ResolvePath(const ASString& path, uint32_t flags) override;

    // InteractiveObjectMovie.
    InteractiveObject* GetPlayListHead() const override;
    void SetPlayListHead(InteractiveObject* head) override;
    InteractiveObject* GetOptimizedPlayListHead() const override;
    void SetOptimizedPlayListHead(InteractiveObject* head) override;
    bool IsOptimizedPlayListRebuildPending() const override;
    bool GetPlayListPhase() const override;
    uint8_t GetFocusGroupIndex(uint32_t controller) const override;
    bool GetDragInfo(uint32_t mouse, InteractiveDragInfo* out) const override;
    void ClearDragStatesOf(DisplayObjectBase* object) override;
    void OnFocusedObjectRemoved(InteractiveObject* object) override;
    void ReplaceIndirectTransformNode(DisplayObjectBase* object, DisplayObjectBase* container) override;
    void HoldResource(Resource* resource) override;
    DisplayObjectBase* CreateCharacterInstance(const CharacterCreateInfo& info, DisplayObjContainer* parent,
                                               int32_t id) override;
    void OnNamedInteractiveChildAdded(InteractiveObject* child) override;

    // SpriteMovie. Focus groups keep no objects yet: no focused object, no focus rectangle.
    LoadedDefEntry* BindLoadedMovieDef(MovieDefImpl* def, bool imported) override;
    void ReleaseLoadedMovieDef(LoadedDefEntry* entry) override;
    InteractiveObject* GetFocusedObject(uint32_t controller) const override;
    bool IsFocusRectShown(uint32_t controller) const override;
    SpriteDrawing* CreateDrawing(Sprite* owner) override;
    SpriteTimelineSnapshot* CreateTimelineSnapshot(Sprite* sprite, bool backward) override;
    Sprite* GetMainRootSprite() const override;

    // ButtonMovie (focus queries shared with SpriteMovie).
    bool GetMouseButtons(uint32_t mouse, uint32_t* current, uint32_t* previous) const override;
    void AdvanceByZero() override;
    // There is no sound renderer yet: transitions play silently.
    void PlayButtonSound(ButtonSoundDef* sound, Button* button, int32_t transition) override;

private:
    MovieImpl* movie_;
};

} // namespace RIr
} // namespace Rediduduv
