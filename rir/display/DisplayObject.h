// DisplayObject: a display object with a script handle (instance name and path), a mask link and a
// scroll window; the base of shapes, bitmaps, static text and every interactive object. Also the
// handle that scripts keep, which may outlive the object.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
namespace RIr {

class CharacterDef;
class DisplayObject;
class InteractiveObject;

// Shared with the script side; the object pointer is cleared when the object dies, after which
// scripts reach it again only by path. Game thread only.
class DisplayObjectHandle : public RefCountBaseNTS<DisplayObjectHandle, kDisplayObjectStatId> {
public:
    // Count 1; name as instance and placement name; the path is built for ActionScript 2 movies.
    DisplayObjectHandle(const ASString& name, DisplayObjectBase* parent, DisplayObject* object);

    // The live object, else the movie's look-up of the path (null when not found).
    DisplayObjectBase* ResolveObject(DisplayObjectMovie* movie) const;
    DisplayObjectBase* ResolveInMovie(DisplayObjectMovie* movie, uint32_t flags) const;

    DisplayObject* GetObject() const { return object_; }
    void ClearObject() { object_ = nullptr; }
    const ASString& GetName() const { return name_; }
    const ASString& GetPath() const { return path_; }
    const ASString& GetPlacementName() const { return placementName_; }
    void SetName(const ASString& name) { name_ = name; }
    void SetPath(const ASString& path) { path_ = path; }
    void SetPlacementName(const ASString& name) { placementName_ = name; }

    // parent's absolute path + "." + name in ActionScript 2 movies; the empty string otherwise.
    static ASString BuildPath(const ASString& name, DisplayObjectBase* parent, DisplayObjectMovie* movie);

private:
    DisplayObject* object_;
    ASString name_;
    ASString path_;
    ASString placementName_;
};

// The scroll window of an object and the mask drawing that clips it.
struct ScrollRectInfo {
    double left = 0.0; // twips
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    Ptr<Render::TreeNode> maskNode; // node of the mask drawing
    Render::Matrix3x4 savedMatrix;
    uint8_t savedIs3D = 0;

    double Width() const { return right - left; }
    double Height() const { return bottom - top; }

    RD_HEAP_NEW_DELETE(kDisplayObjectStatId)
};

// Game thread only.
class DisplayObject : public DisplayObjectBase {
public:
    enum DisplayFlags : uint16_t {
        kDisplayNoName = 0x0002,
        kDisplayUsedAsMask = 0x0004,
        kDisplayAcceptsTimelineMoves = 0x0008
    };

    DisplayObject(DisplayObjectMovie* movie, DisplayObjectBase* parent, int32_t id);
    ~DisplayObject() override;

    // Overrides.
    Render::Matrix2x4 GetMatrix() const override;
    void SetMatrix(const Render::Matrix2x4& m) override;
    Render::Matrix3x4 GetMatrix3D() const override;
    void SetMatrix3D(const Render::Matrix3x4& m) override;
    double GetMouseX() const override;
    double GetMouseY() const override;
    bool AcceptsTimelineMoves() const override { return (displayFlags_ & kDisplayAcceptsTimelineMoves) != 0; }
    void SetAcceptTimelineMoves(bool accept) override;
    // The node's own matrix, so that the scroll offset counts.
    Render::Matrix2x4 GetWorldStepMatrix() const override { return GetNodeMatrix(); }
    bool OnEvent(const DisplayEvent& event) override;
    bool OnEventLoad() override;
    bool OnEventUnload() override;
    bool IsUsedAsMask() const override { return (displayFlags_ & kDisplayUsedAsMask) != 0; }

    // Operations added, in table order.
    // A fresh "instance{n}" name from the movie's counter.
    virtual ASString MakeInstanceName();
    virtual DrawingContext* GetDrawingContext() { return nullptr; }
    virtual intptr_t CallHook(intptr_t a, intptr_t b, intptr_t c) {
        (void)a;
        (void)b;
        (void)c;
        return 0;
    }

    // Handle and names.
    // Made on first use; null when it cannot be allocated.
    DisplayObjectHandle* GetHandle();
    DisplayObjectHandle* PeekHandle() const { return handle_; }
    ASString GetName();
    ASString GetPlacementName();
    void SetName(const ASString& name);
    void SetPlacementName(const ASString& name);
    uint16_t GetDisplayFlags() const { return displayFlags_; }

    // Masks and the scroll window.
    DisplayObject* GetMask() const { return IsUsedAsMask() ? nullptr : maskLink_; }
    // The object this mask masks (null when it masks nothing).
    DisplayObject* GetMaskee() const { return IsUsedAsMask() ? maskLink_ : nullptr; }
    void SetMask(DisplayObject* mask, bool reinsert);
    void SetMaskee(DisplayObject* maskee);
    void GetScale9Grid(Render::RectF* out);
    // For objects with children: stores the grid, keeps the scale-9 flag and tells the children
    // when the grid changed.
    void SetScale9GridAndPropagate(const Render::RectF& grid);
    // Twips; null removes the window.
    void SetScrollRect(const Render::RectF* rect);
    const ScrollRectInfo* GetScrollRect() const { return scrollRect_; }
    // Bounds under m clipped by the scroll rectangle and moved by its corner, as a sprite's or a
    // button's bounds answer them.
    Render::RectF ClipToScrollRect(Render::RectF r, const Render::Matrix2x4& m) const;
    bool TransformPointToLocalWithScrollRect(Render::PointF* out, const Render::PointF& stagePoint,
                                             uint32_t flags, const Render::Matrix2x4* m);

    // Hit testing of shapes and other non-interactive objects: when shape hits at point (parent
    // space, twips), the nearest sprite ancestor that takes mouse input (any sprite with
    // anySprite) or is the hit area of one that does, other than skip; null otherwise.
    InteractiveObject* HitTestFindSpriteAncestor(const CharacterDef* shape, const Render::PointF& point,
                                                 bool anySprite, const DisplayObjectBase* skip) const;
    // The ancestor search alone, for an object whose own hit test already passed.
    InteractiveObject* FindSpriteAncestorForHit(bool anySprite, const DisplayObjectBase* skip) const;

    // Coordinate conversion (twips).
    void LocalToGlobal(Render::PointF* out, float x, float y, float z);
    void GlobalToLocal(Render::PointF* out, const Render::PointF& stagePoint);
    void GlobalToLocal3D(float out[3], const Render::PointF& stagePoint);
    void TransformPointToLocal(Render::PointF* out, const Render::PointF& point, bool own,
                               const Render::Matrix2x4* m);

protected:
    // Stores the normalized pick coordinates of a stage point in the movie's record.
    void SetPickCoordinates(const Render::PointF& stagePoint);
    double GetMouseCoordinate(bool y) const;
    void DetachMask(bool reinsert);
    // The node that carries the object's own mask: the scroll window's rectangle when there is
    // one (both clip), else the object's node.
    Render::TreeNode* MaskHolderNode() const;
    void ClearScrollRect();

    DisplayObjectHandle* handle_ = nullptr;
    DisplayObject* maskLink_ = nullptr; // counted when it is our mask, not when we mask it
    ScrollRectInfo* scrollRect_ = nullptr;
    uint16_t displayFlags_ = kDisplayNoName | kDisplayAcceptsTimelineMoves;
};

} // namespace RIr
} // namespace Rediduduv
