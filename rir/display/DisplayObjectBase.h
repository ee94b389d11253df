// DisplayObjectBase: the root of everything a movie shows on its stage. It carries the placement
// fields (id, depth, parent, clip depth, flag word), owns the object's render-tree node and the
// geometry, 3D and indirect-transform records made on demand, and reaches its movie through a link.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/ref/WeakRef.h"
#include "render/math/Cxform.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Matrix3x4.h"
#include "render/math/Matrix4x4.h"
#include "render/math/Types2D.h"
#include "rir/string/ASString.h"

namespace Rediduduv {

class Heap;
class Log;
class String;

namespace Render {
class Context;
class FilterSet;
class TreeContainer;
class TreeNode;
} // namespace Render

namespace RIr {

class ASStringPool;
class CharacterDef;
class DisplayObjectBase;
class DisplayObjContainer;
class DrawingContext;
class FontManager;
class MovieDefImpl;
class MovieRoot;
class Sprite;
class TabListBuilder;
struct TopMostResult;

// Statistics id of the per-object records (geometry, 3D, indirect transform, scroll window, handle).
constexpr uint32_t kDisplayObjectStatId = 322;

// The event record handed to OnEvent and the button and key operations.
struct DisplayEvent {
    enum Id : uint32_t {
        kEnterFrame = 0x0002,
        kUnload = 0x0004,
        kMouseMove = 0x0008,
        kMouseDown = 0x0010,
        kMouseUp = 0x0020,
        kKeyDown = 0x0040,
        kPress = 0x0400,
        kRelease = 0x0800,
        kReleaseOutside = 0x1000,
        kRollOver = 0x2000,
        kRollOut = 0x4000,
        kDragOver = 0x8000,
        kDragOut = 0x10000,
        kKeyPress = 0x20000
    };
    static constexpr uint8_t kNoController = 0xFF;

    uint32_t id = 0;
    uint32_t wcharCode = 0;
    uint32_t keyCode = 0;
    uint8_t asciiCode = 0;
    uint8_t rollOverCount = 0;
    uint8_t controllerIndex = kNoController;
    // Key events: the host's modifier byte (0x01 shift, 0x02 control, 0x04 alt, 0x08 caps lock,
    // 0x10 num lock, 0x20 scroll lock, 0x40 right-hand key) with 0x80 set.
    uint8_t modifiers = 0;
    uint8_t reserved = 0;
};

// The script side of a concrete display object, embedded in it by the script support. Every
// operation answers "no result" here: an object without script side behaves as these defaults.
class DisplayObjectScriptInterface {
public:
    virtual ~DisplayObjectScriptInterface() = default;

    virtual bool OnLoad() { return false; }
    virtual bool OnUnload() { return false; }
    virtual bool OnEvent(const DisplayEvent& event) {
        (void)event;
        return false;
    }
    virtual bool OnButtonEvent(const DisplayEvent& event) {
        (void)event;
        return false;
    }
    virtual bool OnKeyEvent(const DisplayEvent& event, uint8_t* handledFlags) {
        (void)event;
        (void)handledFlags;
        return false;
    }
    virtual bool OnMouseEvent(const DisplayEvent& event) {
        (void)event;
        return false;
    }
    virtual int32_t GetCursorType() const { return 0; }
    virtual bool IsTabEnabled() const { return false; }
    virtual bool IsTabable(uint32_t how) const {
        (void)how;
        return true;
    }
    virtual int32_t OnFocus(bool gained, DisplayObjectBase* other, uint32_t controller, uint32_t how) {
        (void)gained;
        (void)other;
        (void)controller;
        (void)how;
        return 0;
    }
    virtual void CopyPhysicalProperties(DisplayObjectBase* other) { (void)other; }
    // Appends the object's absolute script path.
    virtual void GetAbsolutePath(String* out) const { (void)out; }
    virtual void OnButtonLoaded() {}
    virtual void OnMouseStateChange(uint32_t newState) { (void)newState; }
    virtual void SetupState(uint32_t value) { (void)value; }
    virtual bool ForwardTabListBuild(TabListBuilder* builder) {
        (void)builder;
        return false;
    }
    // Result codes of the top-most search: 1 found, 2 nothing, 3 no child hit.
    virtual int32_t FindTopMostChild(const Render::PointF& localPoint, TopMostResult* result,
                                     const uint8_t* clipVisibility) {
        (void)localPoint;
        (void)result;
        (void)clipVisibility;
        return 2;
    }
    virtual bool ActsAsButton() const { return false; }
};

// The two matrices a pick through a 3D object needs, kept once per movie as scratch space.
struct UnprojectionRecord {
    static constexpr float kNotSet = std::numeric_limits<float>::max();

    float pickX = kNotSet; // normalized pick coordinates (-1..1)
    float pickY = kNotSet;
    float resultX = 0.0f;
    float resultY = 0.0f;
    Render::Matrix4x4 projection;
    Render::Matrix3x4 view;
    Render::Matrix3x4 world;
    Render::Matrix4x4 inverseProjection;

    // Intersects the pick ray with the local plane z = 0; nothing when no pick is set.
    void Unproject(float out[3]);
};

// What display objects need of their playing movie and its script root. The movie implements it;
// tests use a fake. Game thread only.
class DisplayObjectMovie {
public:
    virtual ~DisplayObjectMovie() = default;

    // The script root (may be null while the movie is built).
    virtual MovieRoot* GetMovieRoot() const = 0;
    // 1 ActionScript 2, 2 ActionScript 3.
    virtual uint8_t GetAVMVersion() const = 0;
    virtual Heap* GetHeap() const = 0;
    virtual ASStringPool* GetStringPool() const = 0;
    virtual Render::Context* GetRenderContext() const = 0;
    // The next value of the movie's instance-name counter.
    virtual uint32_t MakeInstanceName() = 0;
    virtual Log* GetLog() = 0;
    // The movie's first flag word (0x4 verbose actions, 0x40 action errors not reported).
    virtual uint32_t GetFlags() const = 0;

    // Objects whose node lives outside their parent's render container.
    virtual void AddIndirectTransform(DisplayObjectBase* container, Render::TreeNode* originalParent,
                                      DisplayObjectBase* object) = 0;
    // Forgets the object; answers the container it came from (null when none), counted: the
    // forgotten record may have held its last reference.
    virtual Ptr<DisplayObjectBase> TakeIndirectTransform(DisplayObjectBase* object) = 0;
    virtual void AddTopmostLevelObject(DisplayObjectBase* object) = 0;
    virtual void RemoveTopmostLevelObject(DisplayObjectBase* object) = 0;
    // A drawing filled with 0xFFFFFFFF over (0, 0)-(width, height) twips; its node with one
    // reference for the caller, null when it cannot be made.
    virtual Render::TreeNode* CreateRectangleMaskNode(float width, float height) = 0;

    // View (twips and pixels).
    virtual Render::RectF GetVisibleFrameRect() const = 0;
    // The viewport's width and height in pixels.
    virtual void GetViewportSize(float* width, float* height) const = 0;
    // Screen pixels to stage: stage = screen * scale + offset (pixels).
    virtual void GetViewTransform(Render::PointF* scale, Render::PointF* offset) const = 0;
    // The mouse's stage position in twips.
    virtual Render::PointF GetMousePosition(uint32_t mouse) const = 0;
    virtual UnprojectionRecord* GetUnprojectionRecord() = 0;
    virtual void MakeViewAndProjection(Render::Matrix3x4* view, Render::Matrix4x4* projection,
                                       const Render::RectF& visibleRect, float centerX, float centerY,
                                       float fieldOfView, float focalLength, bool rightHanded) = 0;
    // The level-0 sprite, the root tree node and the levels container node (any may be null).
    virtual DisplayObjectBase* GetLevel0Object() const = 0;
    virtual Render::TreeNode* GetRootTreeNode() const = 0;
    virtual Render::TreeNode* GetLevelsContainerNode() const = 0;

    // The script root's path look-up for a handle whose object has died; null when not found.
    virtual DisplayObjectBase* ResolvePath(const ASString& path, uint32_t flags) = 0;
};

// The embedded link to the movie, with the one question scripts ask through it.
class MovieRootLink {
public:
    explicit MovieRootLink(DisplayObjectMovie* movie) : movie_(movie) {}
    virtual ~MovieRootLink() = default;
    // True unless the movie suppresses script action errors.
    virtual bool ReportsActionErrors() const = 0;
    DisplayObjectMovie* GetMovie() const { return movie_; }

protected:
    DisplayObjectMovie* movie_;
};

// The script geometry: kept once script has changed a geometry property.
struct GeomData {
    int32_t x = 0; // twips
    int32_t y = 0;
    double xScale = 100.0; // percent
    double yScale = 100.0;
    double rotation = 0.0; // degrees
    Render::Matrix2x4 baseMatrix;
    double z = 0.0;
    double zScale = 100.0;
    double xRotation = 0.0;
    double yRotation = 0.0;

    RD_HEAP_NEW_DELETE(kDisplayObjectStatId)
};

// Perspective settings of an object and the view matrix last set on it.
struct Geom3DData {
    double fieldOfView = 0.0;                                          // degrees, 0 not set
    double focalLength = 0.0;                                          // 0 not set
    float projectionCenterX = std::numeric_limits<float>::quiet_NaN(); // NaN not set
    float projectionCenterY = std::numeric_limits<float>::quiet_NaN();
    Render::Matrix3x4 viewMatrix;

    RD_HEAP_NEW_DELETE(kDisplayObjectStatId)
};

// The local matrix of a node that lives outside its parent's render container.
struct IndirectTransformData {
    Render::Matrix3x4 matrix;
    uint8_t is3D = 0;

    RD_HEAP_NEW_DELETE(kDisplayObjectStatId)
};

// What a scale-9 info of an object inside a grid is built from: the grid of the nearest ancestor
// that has one (the owner), the owner's matrix and rectangle bounds (identity matrix), and the
// object's matrix accumulated up to the owner (parents' matrices applied after).
struct Scale9GridSetup {
    Render::RectF grid;
    Render::Matrix2x4 ownerMatrix;
    Render::Matrix2x4 accumulated;
    Render::RectF ownerBounds;
};

// Game thread only; the count is not atomic. The render thread sees only the node's snapshots.
class DisplayObjectBase : public RefCountBaseStatImpl<WeakRefTarget, kDisplayObjectStatId>,
                          public MovieRootLink {
public:
    enum Flags : uint16_t {
        kFlagScale9 = 0x0001,
        kFlagTopmostLevel = 0x0002,
        kFlagStateBit2 = 0x0004,
        kFlagStateBit3 = 0x0008,
        kFlagUnloadDelivered = 0x0010,
        kFlagFirstFramePending = 0x0020,
        kFlagMarkedForRemoval = 0x0040,
        kFlagInteractive = 0x0080,
        kFlagDisplayObject = 0x0100,
        kFlagContainer = 0x0200,
        kFlagSprite = 0x0400,
        kFlagScriptObjectConstructed = 0x0800,
        kFlagUnloaded = 0x1000,
        kFlagLoaded = 0x2000,
        kFlagVisible = 0x4000,
        kFlagIndirectTransform = 0x8000
    };
    enum ObjectType : int32_t { kTypeGeneric = 1, kTypeSprite = 3, kTypeButton = 6 };
    enum TopMostCode : int32_t { kTopMostFound = 1, kTopMostNone = 2, kTopMostNoChild = 3 };
    // Depths 0..kMaxTimelineDepth are timeline depths.
    static constexpr int32_t kMaxTimelineDepth = 0x3FFF;
    static constexpr int32_t kNoDepth = -1;

    DisplayObjectBase(DisplayObjectMovie* movie, DisplayObjectBase* parent, int32_t id);
    DisplayObjectBase(const DisplayObjectBase&) = delete;
    DisplayObjectBase& operator=(const DisplayObjectBase&) = delete;
    ~DisplayObjectBase() override;

    bool ReportsActionErrors() const override;

    // Virtual operations, in table order.
    // The node this object draws through, with one reference for the caller.
    virtual Render::TreeNode* CreateRenderNode(Render::Context* context) = 0;
    virtual Render::Matrix2x4 GetMatrix() const;
    virtual void SetMatrix(const Render::Matrix2x4& m);
    virtual Render::Matrix3x4 GetMatrix3D() const;
    virtual void SetMatrix3D(const Render::Matrix3x4& m);
    virtual bool GetProjectionMatrix3D(Render::Matrix4x4* out, bool inherit) const;
    virtual void SetProjectionMatrix3D(const Render::Matrix4x4& m);
    virtual void ClearProjectionMatrix3D();
    virtual bool GetViewMatrix3D(Render::Matrix3x4* out, bool inherit) const;
    virtual void SetViewMatrix3D(const Render::Matrix3x4& m);
    virtual void ClearViewMatrix3D();
    virtual void UpdateViewAndProjection();
    virtual void UpdateMatrixFromGeom();
    virtual bool Is3D() const;
    virtual uint8_t GetBlendMode();
    virtual void SetBlendMode(uint8_t mode);
    virtual float GetRatio() const { return 0.0f; }
    virtual void SetRatio(float ratio) { (void)ratio; }
    virtual void SetScale9Grid(const Render::RectF& grid);
    virtual void PropagateScale9Flag() {}
    // Script geometry: pixels, percent, degrees (z unconverted).
    virtual void SetX(double pixels);
    virtual double GetX() const;
    virtual void SetY(double pixels);
    virtual double GetY() const;
    virtual void SetZ(double z);
    virtual double GetZ() const;
    virtual void SetXScale(double percent);
    virtual double GetXScale() const;
    virtual void SetYScale(double percent);
    virtual double GetYScale() const;
    virtual void SetZScale(double percent);
    virtual double GetZScale() const;
    virtual void SetRotation(double degrees);
    virtual double GetRotation() const;
    virtual void SetXRotation(double degrees);
    virtual double GetXRotation() const;
    virtual void SetYRotation(double degrees);
    virtual double GetYRotation() const;
    virtual void SetFieldOfView(double degrees);
    virtual double GetFieldOfView() const;
    virtual void SetFocalLength(double value);
    virtual double GetFocalLength() const;
    virtual void SetProjectionCenter(const Render::PointF& center);
    virtual Render::PointF GetProjectionCenter() const;
    virtual void SetWidth(double pixels);
    virtual double GetWidth() const;
    virtual void SetHeight(double pixels);
    virtual double GetHeight() const;
    virtual double GetMouseX() const { return std::numeric_limits<double>::quiet_NaN(); }
    virtual double GetMouseY() const { return std::numeric_limits<double>::quiet_NaN(); }
    virtual bool AcceptsTimelineMoves() const { return true; }
    virtual bool GetContinueAnimationFlag() const { return false; }
    virtual void SetAcceptTimelineMoves(bool accept) { (void)accept; }
    virtual bool GetCacheAsBitmap();
    virtual void SetCacheAsBitmap(bool on);
    // The node's filter set, not counted for the caller (null when none).
    virtual void SetFilters(const Render::FilterSet* filters);
    virtual const Render::FilterSet* GetFilters();
    virtual void SetVisible(bool visible);
    virtual bool GetVisible() const { return (flags_ & kFlagVisible) != 0; }
    virtual void ClearDisplayList() {}
    // The matrices of the object and its parents, walked up without a call per level.
    void GetWorldMatrix(Render::Matrix2x4* out) const;
    // One level's part of the world matrix: its matrix here.
    virtual Render::Matrix2x4 GetWorldStepMatrix() const { return GetMatrix(); }
    // Bounds (twips) under the given matrix; empty rectangle when the object draws nothing.
    virtual Render::RectF GetBounds(const Render::Matrix2x4& m) const {
        (void)m;
        return Render::RectF();
    }
    virtual Render::RectF GetRectBounds(const Render::Matrix2x4& m) const {
        (void)m;
        return Render::RectF();
    }
    // Flags: 1 test shapes, 2 visible only.
    virtual bool PointTestLocal(const Render::PointF& point, uint8_t flags) const {
        (void)point;
        (void)flags;
        return false;
    }
    virtual int32_t GetTopMostMouseEntity(const Render::PointF& point, TopMostResult* result) {
        (void)point;
        (void)result;
        return kTopMostNone;
    }
    virtual CharacterDef* GetCharacterDef() const = 0;
    virtual MovieDefImpl* GetResourceMovieDef() const;
    // The first OwnFontManager on the parent chain from this object (a loop, not a call per level).
    FontManager* GetFontManager() const;
    // The font manager this object itself gives the objects under it (a loaded movie's), or null.
    virtual FontManager* OwnFontManager() const { return nullptr; }
    // The first answer up the parent chain from this object (RootMovieSpriteStep), or null.
    DisplayObjContainer* GetRootMovieSprite() const;
    // This object's own part of GetRootMovieSprite: true with root set when it answers, false to
    // ask its parent.
    virtual bool RootMovieSpriteStep(DisplayObjContainer*& root) const {
        (void)root;
        return false;
    }
    virtual Render::TreeContainer* GetChildrenRenderContainer() { return nullptr; }
    virtual void Restart() {}
    virtual void AdvanceFrame(bool nextFrame, float framePosition) {
        (void)nextFrame;
        (void)framePosition;
    }
    virtual bool OnEvent(const DisplayEvent& event) {
        (void)event;
        return false;
    }
    virtual bool OnEventLoad();
    virtual bool OnUnloading() { return true; }
    virtual bool OnEventUnload();
    virtual Log* GetLog() const;
    virtual bool IsVerboseAction() const;
    virtual bool IsUsedAsMask() const { return false; }
    virtual void SetFontChangeFlags(uint32_t flags) { (void)flags; }
    virtual uint32_t GetFontChangeFlags() const { return 0; }
    virtual int32_t GetObjectType() const { return kTypeGeneric; }

    // Container hooks (display-list bookkeeping lives with containers): take a child's node out
    // of this container's render tree keeping its list entry, and put it back at its list
    // position. The base has no render tree of children.
    virtual bool RemoveChildFromRenderTree(DisplayObjectBase* child) {
        (void)child;
        return false;
    }
    virtual bool ReinsertChildIntoRenderTree(DisplayObjectBase* child) {
        (void)child;
        return false;
    }

    // Fields.
    DisplayObjectMovie* GetMovieImpl() const { return movie_; }
    int32_t GetId() const { return id_; }
    void SetId(int32_t id) { id_ = id; }
    int32_t GetDepth() const { return depth_; }
    void SetDepth(int32_t depth) { depth_ = depth; }
    int32_t GetCreateFrame() const { return createFrame_; }
    void SetCreateFrame(int32_t frame) { createFrame_ = frame; }
    DisplayObjectBase* GetParent() const { return parent_; }
    enum NestingCheck : uint8_t { kNestingFine, kNestingCycle };
    // Whether a new instance of def may go under place (null: at the top): not when def is the
    // character of place or of one of its ancestors (it would place itself without end). Objects
    // nest as deep as memory allows: no walk of a display tree takes a call per level.
    static NestingCheck CheckNesting(const DisplayObjectBase* place, const CharacterDef* def);
    // A script-3 stage above the root clip is no nesting level: depths count from the clip.
    virtual bool CountsAsNestingLevel() const { return true; }
    // A new parent drops the chain memos of the object and what is under it (ForgetChainMemos).
    void SetParent(DisplayObjectBase* parent);
    // A memo of one answer about the object's ancestors (whether the script glue's walk up ends
    // on the stage), good until a parent changes above the object: a question asked of each new
    // object at the end of a long chain then takes no walk per level. Game thread only.
    bool ReadChainMemo(bool* answer) const {
        if (chainMemoEpoch_ != chainEpoch_.load(std::memory_order_relaxed))
            return false;
        *answer = chainMemo_;
        return true;
    }
    void WriteChainMemo(bool answer) {
        chainMemoEpoch_ = chainEpoch_.load(std::memory_order_relaxed);
        chainMemo_ = answer;
    }
    // A second memo of the same kind: one ancestor the script glue picks (the nearest whose
    // listeners hear the display list's events from below), null for none.
    bool ReadAncestorMemo(DisplayObjectBase** ancestor) const {
        if (ancestorMemoEpoch_ != chainEpoch_.load(std::memory_order_relaxed))
            return false;
        *ancestor = ancestorMemo_;
        return true;
    }
    void WriteAncestorMemo(DisplayObjectBase* ancestor) {
        ancestorMemoEpoch_ = chainEpoch_.load(std::memory_order_relaxed);
        ancestorMemo_ = ancestor;
    }
    // Drops the chain memos of the object and what is under it: one by one for a small tree,
    // every object's at once for a large one.
    void ForgetChainMemos();
    // Drops every chain memo (a change above some objects that SetParent does not see).
    static void InvalidateChainMemos();
    uint16_t GetClipDepth() const { return clipDepth_; }
    void SetClipDepth(uint16_t depth) { clipDepth_ = depth; }
    bool IsClipLayer() const { return clipDepth_ != 0; }
    uint16_t GetFlags() const { return flags_; }
    bool HasFlag(uint16_t flag) const { return (flags_ & flag) != 0; }
    void SetFlags(uint16_t set, uint16_t clear = 0) { flags_ = uint16_t((flags_ & ~clear) | set); }
    void ClearFlags(uint16_t clear) { flags_ = uint16_t(flags_ & ~clear); }
    bool IsInteractive() const { return HasFlag(kFlagInteractive); }
    bool IsDisplayObject() const { return HasFlag(kFlagDisplayObject); }
    bool IsContainer() const { return HasFlag(kFlagContainer); }
    bool IsSprite() const { return HasFlag(kFlagSprite); }
    bool IsUnloaded() const { return HasFlag(kFlagUnloaded); }
    bool HasIndirectTransform() const { return HasFlag(kFlagIndirectTransform); }
    uint8_t GetStoredBlendMode() const { return blendMode_; }
    DisplayObjectScriptInterface* GetScriptInterface() const { return scriptInterface_; }
    // Subclasses that embed a script side register it here (null: none).
    void SetScriptInterfaceOffset(DisplayObjectScriptInterface* iface) { scriptInterface_ = iface; }
    void ClearStateBits2And3() { ClearFlags(kFlagStateBit2 | kFlagStateBit3); }

    // Movie services.
    void GetAbsolutePath(String* out) const;
    ASStringPool* GetStringPool() const;
    DisplayObjectMovie* FindMovieOfInteractiveAncestor() const;
    // True when candidate is on object's parent chain (object excluded).
    static bool IsAncestor(const DisplayObjectBase* candidate, const DisplayObjectBase* object);
    Render::Context* GetRenderContext() const;
    MovieDefImpl* QueryResourceMovieDef() const { return GetResourceMovieDef(); }
    bool ForwardTabListBuild(TabListBuilder* builder);
    // Logs an error (type 0x31000) with one integer value through GetLog.
    void LogError(const char* format, int32_t value) const;

    // Rendering link.
    // The node, made on first use (null when it cannot be made). Not counted for the caller.
    Render::TreeNode* GetRenderNode();
    // The node when one exists; never makes one.
    Render::TreeNode* PeekRenderNode() const { return renderNode_; }
    Render::Cxform GetCxform() const;
    void SetCxform(const Render::Cxform& cxform);
    double GetAlpha() const;
    void SetAlpha(double percent);
    // Answers the object's node, or null when stop lies under it (the node would contain itself).
    Render::TreeNode* SetIndirectTransform(Render::TreeNode* stop);
    void RemoveIndirectTransform(bool reinsert);
    const IndirectTransformData* GetIndirectTransformData() const { return indirect_; }
    // The script extension's top-most property: the node is drawn above the stage, through the movie.
    void SetTopmostLevel(bool on);
    // The inputs of the object's scale-9 info; false when no ancestor has a non-empty grid.
    // Reads grids from existing nodes only.
    bool FindScale9GridSetup(Scale9GridSetup* out) const;
    // Clip layers lose their clip depth and go back to their list position as plain children.
    void ResetClipLayer();
    // Puts the node inside a new container node that takes over its placement; the new node.
    Render::TreeNode* WrapRenderNode();
    void SetBatchingDisabled(bool disabled);
    bool IsBatchingDisabled() const;
    void SetInvertedMask(bool inverted);
    bool GetInvertedMask() const;
    void SetRendererString(const String& text);
    const char* GetRendererString() const;
    void SetRendererFloat(float value);
    float GetRendererFloat() const;

    // Geometry.
    // The record, or the decomposition of the current matrix over the defaults in out.
    void GetGeomData(GeomData* out) const;
    void SetGeomData(const GeomData& data);
    const GeomData* PeekGeomData() const { return geom_; }
    void EnsureGeomData();
    void GetMatrixToRoot(Render::Matrix2x4* out) const;
    void GetWorldMatrix3D(Render::Matrix3x4* out) const;
    // Scales the columns, then rotates on the left (the matrix's translation stays).
    static void AppendScaleRotate(Render::Matrix2x4* m, float sx, float sy, float angle) {
        m->AppendScaleRotate(sx, sy, angle);
    }

    // 3D.
    const Geom3DData* PeekGeom3DData() const { return geom3D_; }
    bool IsIn3DChain(bool includeAncestors) const;
    Render::RectF GetProjectedBounds() const;
    void ResetTo2D(bool includeAncestors);
    // out = inverse of m by cofactors; a singular m gives the identity with its negated translation.
    static void SetInverse4x4(Render::Matrix4x4* out, const Render::Matrix4x4& m);

    RD_HEAP_NEW_DELETE(kDisplayObjectStatId)

protected:
    // Setters of the 2D geometry share these.
    bool PrepareGeomSetter(double value);
    GeomData* GetOrCreateGeomData();
    Geom3DData* GetOrCreateGeom3DData();
    void ApplyMatrixIfFinite(const Render::Matrix2x4& m);
    // Base matrix with the current translation.
    Render::Matrix2x4 GetBaseWithTranslation(const GeomData& g) const;
    // The view-and-projection update of this object alone (containers add their children).
    void UpdateOwnViewAndProjection();
    bool ParentBlocksViewProjection(uint16_t nodeFlag) const;
    void SetWidthOrHeight(double pixels, bool width);
    // The matrix the node actually carries (indirect record first), without scroll adjustment.
    Render::Matrix2x4 GetNodeMatrix() const;
    // Writes m to the record or the node, without the view update.
    void StoreMatrix(const Render::Matrix2x4& m);
    void StoreMatrix3D(const Render::Matrix3x4& m);
    Render::Matrix3x4 GetStoredMatrix3D() const;

    int32_t id_;
    int32_t depth_ = kNoDepth;
    int32_t createFrame_ = 0;
    DisplayObjectBase* parent_;
    static std::atomic<uint32_t> chainEpoch_;
    mutable uint32_t chainMemoEpoch_ = 0; // 0: no memo
    bool chainMemo_ = false;
    mutable uint32_t ancestorMemoEpoch_ = 0; // 0: no memo
    DisplayObjectBase* ancestorMemo_ = nullptr;
    Ptr<Render::TreeNode> renderNode_;
    GeomData* geom_ = nullptr;
    Geom3DData* geom3D_ = nullptr;
    IndirectTransformData* indirect_ = nullptr;
    uint16_t clipDepth_ = 0;
    uint16_t flags_ = kFlagVisible;
    uint8_t blendMode_ = 0;
    DisplayObjectScriptInterface* scriptInterface_ = nullptr;
};

} // namespace RIr
} // namespace Rediduduv
