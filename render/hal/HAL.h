// The renderer's hardware abstraction layer as every caller sees it: the device-independent base
// with its status word, and the virtual operations the device half supplies or extends.
// Render thread only, except construction and the reference count.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "render/context/RenderNotify.h"
#include "render/glyph/GlyphCacheParams.h"
#include "render/hal/HALParams.h"
#include "render/hal/RenderQueue.h"
#include "render/hal/RenderQueueProcessor.h"
#include "render/hal/Viewport.h"
#include "render/image/texture/ImageFillTextures.h"
#include "render/math/Color.h"
#include "render/math/Cxform.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Matrix3x4.h"
#include "render/math/Matrix4x4.h"
#include "render/math/MatrixPool.h"
#include "render/math/MatrixState.h"
#include "render/math/ToleranceParams.h"
#include "render/math/Types2D.h"
#include "render/primitives/BundlePrimitives.h"
#include "render/primitives/PrimitiveFillManager.h"
#include "render/tess/mesh/MeshKeyManager.h"
#include "render/tree_cache/TreeCacheRootList.h"

namespace Rediduduv {

class Heap;

namespace Render {

class BlendPrimitive;
class ComplexMesh;
class DrawableCommand;
class EffectPrimitive;
class FilterPrimitive;
class GlyphCache;
class HAL;
class MaskPrimitive;
class MeshCache;
class MeshGenerator;
class MeshKeyManager;
class Primitive;
class RenderBufferManager;
class RenderEvents;
class RenderSync;
class RenderTarget;
class StrokeWorkspace;
class Texture;
class TextureManager;
struct BundleEntry;
struct FilterStackEntry;
struct MeshRun;
struct RenderTargetData;
struct VertexFormat;

// A chain of draw entries, first to last inclusive; both null when empty.
struct RenderEntryList {
    BundleEntry* First = nullptr;
    BundleEntry* Last = nullptr;
};

// Entries of a complex-mesh draw: count records of stride bytes from first.
struct HALEntryRange {
    const void* First = nullptr;
    uint32_t Count = 0;
    uint32_t Stride = 0;
};

// The no-op profiler the base embeds: its first interface filters blend modes, its second stores
// the profiler mode. Other profilers answer through the same two interfaces.
class HALProfiler {
public:
    virtual ~HALProfiler() = default;
    virtual uint32_t FilterBlendMode(uint32_t mode) const { return mode; }
    virtual Color FilterColor(Color color) const { return color; }
    virtual void SetProfileMode(uint32_t mode) { mode_ = mode; }
    uint32_t GetProfileMode() const { return mode_; }

private:
    uint32_t mode_ = 0;
};

// Holds fills made from images and rebuilds them when the images change (HAL::RefreshImageFills).
// Registered with a HAL at most once; it must unregister before it goes away.
class HALImageFillUser {
public:
    virtual ~HALImageFillUser() = default;
    virtual void UpdateFills(HAL* hal) = 0;
    // False once the HAL let go of the user, also when the HAL was destroyed first.
    bool IsImageFillLinked() const { return imageFillLinked_; }

private:
    friend class HAL;
    HALImageFillUser* imageFillNext_ = nullptr;
    HALImageFillUser* imageFillPrev_ = nullptr;
    bool imageFillLinked_ = false;
};

// Told about HAL events (HAL::ListenerEvent codes); added to a HAL at most once.
class HALListener {
public:
    virtual ~HALListener() = default;
    virtual void OnHALEvent(uint32_t event) = 0;

private:
    friend class HAL;
    HALListener* listenerNext_ = nullptr;
    HALListener* listenerPrev_ = nullptr;
    bool listenerLinked_ = false;
};

// The profile-marker sink; the base's does nothing, the device half supplies a working one.
class RenderEvents {
public:
    virtual ~RenderEvents() = default;
    virtual void Begin(uint32_t id, const char* name) { (void)id, (void)name; }
    virtual void End(uint32_t id) { (void)id; }
    virtual void EndFrame() {}
    bool Enabled = false;
};

// A mask in force on a render target: its primitive, whether the viewport was visible when it
// was pushed, and the view rectangle then.
struct HALMaskEntry {
    Ptr<MaskPrimitive> pPrimitive;
    uint8_t Visible = 0;
    HALRect ViewRect;
};

// A render-target stack level: the target drawn into and what its push replaced.
struct RenderTargetEntry {
    RenderTarget* pTarget = nullptr; // counted while on the stack
    Ptr<MatrixState> SavedState;
    RectF SavedViewRect;
    Viewport SavedViewport;
    uint32_t Flags = 0;
    Color ClearColor;
    uint32_t MaskDepth = 0;
    Array<HALMaskEntry> MaskStack; // entries above the depth stay until their level is reused
    // One byte per PushMask_BeginSubmit in force: 1 when it added a level, so that a pop only
    // undoes a push that took effect.
    Array<uint8_t> MaskPushes;
    uint8_t StencilChecked = 0;
    uint8_t StencilAvailable = 0;
    uint8_t MultiBitStencil = 0;
    uint8_t DepthAvailable = 0;
    // The frame whose depth-ordered draws cleared this level's depth (the device half's count).
    uint32_t DepthOrderFrame = 0;
};

// A blend-mode stack level; the further slots belong to the device half's layers.
struct HALBlendEntry {
    Ptr<BlendPrimitive> pPrimitive;
    void* pLayerData[2] = {nullptr, nullptr};
    uint8_t LayerBytes[2] = {0, 0};
};

// A filter stack level: the primitive and the target of its layer (null: drawn plainly).
struct FilterStackEntry {
    Ptr<FilterPrimitive> pPrimitive;
    RenderTarget* pTarget = nullptr; // counted
};

// The x and y scale of the display's view matrix (stage pixels to target pixels) when a filter
// layer was pushed.
struct FilterScale {
    float X = 1.0f;
    float Y = 1.0f;
};

// The base keeps the frame, scene and display protocol over its status bits, the render queue,
// the matrix pool and state, the fill manager, the 3D matrix stacks and the parameters.
// Operations that touch the device are pure. Services of later subsystems (glyph cache, mesh
// cache, tessellation) answer null until they exist; the mesh key manager is the base's own.
class HAL : public RefCountBase<HAL, kStatRenderer>, public ContextImpl::RenderNotify {
public:
    enum StatusBits : uint32_t {
        kStatusInitialized = 0x1,
        kStatusInFrame = 0x2,
        kStatusInScene = 0x4,
        kStatusInDisplay = 0x8,
        kStatusFrameRectTarget = 0x10,
        kStatusViewportVisible = 0x20,
        kStatusMaskSubmit = 0x40,
        kStatusFilterLayer = 0x80,
        kStatusFilterCaching = 0x100,
        kStatusFilterCachedDraw = 0x200,
        kStatusDisplayOwnsScene = 0x400,
        kStatusPreparedForReset = 0x2000,
    };
    enum ConfigFlags : uint32_t {
        kConfigNoBlendModes5And6 = 0x200000,
        kConfigNoBlendLayers = 0x400000,
        kConfigNoFilters = 0x800000,
        kConfigNoYFlip = 0x1000000,
        kConfigNoDefaultRenderTarget = 0x2000000,
        kConfigUnitFilterScale = 0x10000000,
        kConfigRenderEvents = 0x40000000,
    };
    enum ListenerEvent : uint32_t {
        kEventInitialized = 0,
        kEventShutdown = 1,
        kEventResetComing = 2,
        kEventRestored = 3,
        kEventFrameBegins = 4,
        kEventFrameEnded = 5,
        kEventSceneBegins = 6,
        kEventSceneEnded = 7,
        kEventDisplayBegins = 8,
        kEventDisplayEnded = 9,
    };
    enum MarkerId : uint32_t {
        kMarkerBeginFrame = 1,
        kMarkerBeginScene = 2,
        kMarkerBeginDisplay = 4,
        kMarkerPushMask = 6,
        kMarkerPopMask = 7,
        kMarkerPushRenderTarget = 11,
        kMarkerPushFilters = 12,
        kMarkerDrawableCxform = 17,
        kMarkerDrawableCompare = 18,
        kMarkerDrawableCopyPixels = 19,
        kMarkerDrawableMerge = 20,
        kMarkerDrawablePaletteMap = 21,
        kMarkerDrawableCopyback = 23,
    };
    enum PushFlags : uint32_t {
        kPushNoClear = 0x1,
        kPushNoApply = 0x4,
        kPushFrameRect = 0x8,
        kPushNoMarker = 0x10,
    };

    // heap: where the HAL's own allocations go (the global heap when null); queue: the render
    // thread's command queue, handed to the render notify part.
    explicit HAL(Heap* heap = nullptr, ThreadCommandQueue* queue = nullptr);
    HAL(const HAL&) = delete;
    HAL& operator=(const HAL&) = delete;
    ~HAL() override;

    // Render targets.
    virtual RenderTarget* CreateRenderTarget(Texture* texture, bool needsStencil) = 0;
    virtual RenderTarget* CreateTempRenderTarget(int32_t width, int32_t height, bool needsStencil) = 0;
    virtual bool SetRenderTarget(RenderTarget* target, bool applyNow);
    virtual bool PushRenderTarget(RenderTarget* target, uint32_t flags, const RectF& frameRect,
                                  Color clearColor);
    virtual bool PopRenderTarget(uint32_t flags);

    // Life cycle, frames and scenes.
    virtual bool IsInitialized() const { return (status_ & kStatusInitialized) != 0; }
    virtual bool InitHAL(const HALInitParams& params);
    virtual bool ShutdownHAL();
    virtual bool PrepareForReset();
    virtual bool RestoreAfterReset();
    virtual bool BeginFrame();
    virtual void EndFrame();
    virtual void FlushRenderQueue();
    virtual bool ExecuteDeferredCommandList();
    virtual bool BeginScene();
    virtual bool EndScene();
    virtual void PushRenderQueueItem(const RenderQueueItem& item);
    virtual void ClearSolidRectangle(const HALRect& rect, Color color, bool blend) = 0;

    // Services.
    virtual RenderNotify* GetRenderNotify() { return this; }
    virtual void* GetOptionalService() { return optionalService_; }
    virtual RenderBufferManager* GetRenderBufferManager() { return renderBufferManager_; }
    virtual HALProfiler* GetProfiler() { return &profiler_; }
    virtual const HALProfiler* GetProfilerConst() const { return &profiler_; }
    virtual RenderQueueHooks* GetRenderQueueHooks() { return &processor_.GetHooks(); }
    virtual RenderQueueProcessor* GetRenderQueueProcessor() { return &processor_; }
    virtual RenderSync* GetRenderSync() { return nullptr; }
    virtual PrimitiveFillManager* GetPrimitiveFillManager() { return fillManager_.Get(); }
    ImageFillTextures& GetImageFillTextures() { return imageFillTextures_; }
    virtual GlyphCache* GetGlyphCache() { return nullptr; }
    virtual MeshKeyManager* GetMeshKeyManager() { return &meshKeyManager_; }
    virtual MeshGenerator* GetMeshGenerator() { return nullptr; }
    virtual StrokeWorkspace* GetStrokeWorkspace() { return nullptr; }
    virtual MatrixPool* GetMatrixPool() { return &matrixPool_; }
    virtual MatrixStateFactory* GetMatrixStateFactory() { return matrixStateFactory_; }
    virtual MatrixState* GetMatrixState() { return matrixState_.Get(); }
    virtual RenderEvents* GetRenderEvents();
    virtual void GetStats(HALStats* out, bool reset);
    virtual TextureManager* GetTextureManager() = 0;
    virtual MeshCache* GetMeshCache() = 0;
    virtual void* GetSceneObserver() { return nullptr; }
    virtual float GetTextureYDirection() const { return -1.0f; }
    // The sign of clip space's y axis (1: up), for quads placed in clip space by hand.
    virtual float GetClipSpaceYDirection() const { return 1.0f; }
    virtual const Viewport& GetViewport() const { return viewport_; }
    virtual bool IsRasterModeSupported(uint32_t mode) const {
        (void)mode;
        return true;
    }
    virtual bool RequiresTwoPasses(const RenderEntryList& list) const {
        (void)list;
        return false;
    }
    virtual uint32_t GetDrawPass() const { return drawPass_; }

    // Display parameters and passes.
    virtual void SetDisplayParamsHandler(DisplayParamsHandler* handler);
    // A zero screen width is derived from the diagonal and the aspect ratio, in place.
    virtual void SetDisplayParams(HALDisplayParams& params);
    virtual void SetDisplayMode(int32_t mode);
    virtual void SetDrawPass(uint32_t pass) { drawPass_ = pass; }
    virtual void DrawRenderEntries(RenderEntryList& list);

    // Drawing.
    virtual void DrawProcessedPrimitive(Primitive* primitive, MeshRun* firstRun, MeshRun* stopRun) = 0;
    // Depth order: whether the render queue holds drawing items to draw several in depth order;
    // then, for each held run of them, Begin (false: drawn as usual), their opaque parts nearest
    // first, Rest, their emits in order, End.
    virtual bool HoldsItemsForDepthOrder() const { return false; }
    virtual bool BeginDepthOrderedEmit(uint32_t entries) {
        (void)entries;
        return false;
    }
    virtual void BeginDepthOrderedRest() {}
    virtual void EndDepthOrderedEmit() {}
    virtual void DrawProcessedComplexMeshes(ComplexMesh* mesh, const HALEntryRange& entries) = 0;
    virtual void PushMask_BeginSubmit(MaskPrimitive* primitive);
    virtual void EndMaskSubmit();
    virtual void PopMask();
    virtual void PushBlendMode(BlendPrimitive* primitive);
    virtual void PopBlendMode();
    virtual void PrepareRenderTarget(EffectPrimitive* primitive, bool end);
    virtual void PushFilters(FilterPrimitive* primitive);
    virtual void PopFilters();
    virtual void PushUserData(const void* userData);
    virtual void PopUserData();
    virtual uint32_t ClassifyDrawableCommand(const DrawableCommand* command) const;
    // Drawable-image operations: each draws one quad into the bound render target in the blend
    // mode the caller applied, reading straight-alpha textures through their texture matrices
    // (unit square to texture coordinates, one per texture); `matrix` places the quad (unit
    // square to clip space), the full target when the operation takes none. Roles of the
    // textures: Cxform {source}; Compare {first, second}; Merge and MergeChannels
    // {destination, source} with result = first matrix x destination + second matrix x source
    // (row k of a matrix makes output channel k); CopyPixels {source, destination or null,
    // alpha source or null}; PaletteMap {source}. Null textures or a program that cannot be
    // bound draw nothing.
    virtual void DrawableCxform(Texture* const* textures, const Matrix2x4* texMatrices, const Cxform& cx) {
        (void)textures, (void)texMatrices, (void)cx;
    }
    virtual void DrawableCompare(Texture* const* textures, const Matrix2x4* texMatrices) {
        (void)textures, (void)texMatrices;
    }
    // Forwards the two 4 x 4 matrices (row-major) to DrawableMerge as its 32 floats.
    virtual void DrawableMergeChannels(Texture* const* textures, const Matrix2x4* texMatrices,
                                       const float destinationWeights[16], const float sourceWeights[16]);
    virtual void DrawableMerge(Texture* const* textures, const Matrix2x4* texMatrices,
                               const float matrices[32]) {
        (void)textures, (void)texMatrices, (void)matrices;
    }
    virtual void DrawableCopyPixels(Texture* const* textures, const Matrix2x4* texMatrices,
                                    const Matrix2x4& matrix, bool mergeAlpha, bool destinationTransparent) {
        (void)textures, (void)texMatrices, (void)matrix, (void)mergeAlpha, (void)destinationTransparent;
    }
    // tables: four 256-entry 0xAARRGGBB tables (red, green, blue, alpha), read whole whatever
    // the flags; bit c of tableFlags uses table c for channel c, else channel c maps to itself.
    virtual void DrawablePaletteMap(Texture* const* textures, const Matrix2x4* texMatrices,
                                    const Matrix2x4& matrix, uint32_t tableFlags, const uint32_t* tables) {
        (void)textures, (void)texMatrices, (void)matrix, (void)tableFlags, (void)tables;
    }
    virtual void DrawableCopyback(Texture* texture, const Matrix2x4& matrix, const Matrix2x4& texMatrix,
                                  uint32_t flags) {
        (void)texture, (void)matrix, (void)texMatrix, (void)flags;
    }
    virtual void MapVertexFormat(uint32_t fillType, const VertexFormat* source, const VertexFormat** single,
                                 const VertexFormat** batch, const VertexFormat** instanced,
                                 uint32_t flags) = 0;
    virtual uint32_t GetMaximumBatchInstances(const Primitive* primitive) const = 0;
    // How many instances of one mesh one instanced draw may take; a device whose instanced
    // programs read their elements from a buffer of their own allows more than a batch.
    virtual uint32_t GetMaximumInstances(const Primitive* primitive) const {
        return GetMaximumBatchInstances(primitive);
    }
    virtual bool CheckFilterSupport(const FilterPrimitive* primitive, uint32_t shaderValue);
    virtual bool shouldRenderBlendLayer(const BlendPrimitive* primitive);
    virtual void beginDisplay(BeginDisplayRecord* record);
    // The display's visible viewport covers every used pixel of the current render target.
    bool displayCoversTarget() const;
    virtual void endDisplay();
    virtual void updateViewport() = 0;
    virtual void calcHWViewMatrix(uint32_t flags, Matrix2x4* out, const RectF& rect, float dx, float dy);
    virtual void applyUserMatrix(const Matrix2x4& user, const Matrix2x4& clipUser);
    virtual void applyUserMatrixSingle(const Matrix2x4& user);
    virtual bool createDefaultRenderTarget() { return false; }
    virtual void releaseDefaultRenderTarget();
    virtual void applyRenderTarget(RenderTargetData* data, uint32_t flags, Color clearColor) = 0;
    virtual void applyBlendModeImpl(uint32_t mode, bool sourceAlpha, bool force) = 0;
    virtual void applyDeviceSwitch(bool on);
    virtual void applyDeviceSwitchImpl(bool on) { (void)on; }
    virtual void setShaderConstants(uint32_t group, uint32_t count, const float* values) {
        (void)group, (void)count, (void)values;
    }
    virtual void drawProfilerOverlay(Primitive* primitive) { (void)primitive; }
    virtual void applyDepthStencilMode(uint32_t mode, int32_t stencilRef) = 0;
    virtual bool checkDepthStencilBuffer() = 0;
    virtual void drawMaskClearRectangles(const Matrix2x4* matrices, uint32_t count) = 0;
    virtual void clearMaskRectangles(const MatrixHandle* const* handles, uint32_t count);
    // Clears a mask's stencil area: its handles' rectangles, or the whole view for a rectangle mask.
    void clearMaskArea(const MaskPrimitive* primitive);
    virtual void resetMaskSubmit() { status_ &= ~uint32_t(kStatusMaskSubmit); }
    virtual void clearMaskStack();
    virtual void drawFilters(FilterStackEntry* entry) { (void)entry; }
    virtual void drawCachedFilter(FilterPrimitive* primitive) { (void)primitive; }
    // Fills the whole current render target with an opaque colour, cheaper than a quad; false
    // when the device half cannot (the caller draws the quad).
    virtual bool clearWholeTarget(Color color) { return (void)color, false; }
    virtual void drawScreenQuad() = 0;
    virtual void applyRasterState(uint32_t mode) = 0;

    // Displays and roots (render thread). BeginDisplay runs at once outside a scene (opening a
    // scene of its own) and goes through the render queue inside one.
    void BeginDisplay(Color background, const Viewport& viewport, bool layer, const Matrix2x4& viewMatrix);
    void EndDisplay();
    void QueueItem(RenderQueueItem::Interface* itemInterface, void* data);

    // User matrices: at once outside a scene, through the queue inside one.
    void SetUserMatrix(const Matrix2x4& user) { SetUserMatrix(user, user); }
    void SetUserMatrix(const Matrix2x4& user, const Matrix2x4& clipUser);
    void PushProjectionMatrix(const Matrix4x4& m);
    void PopProjectionMatrix();
    void PushViewMatrix(const Matrix3x4& m);
    void PopViewMatrix();

    void applyBlendMode(uint32_t mode, bool sourceAlpha, bool force);
    void applyRasterMode(uint32_t mode);
    uint32_t GetCurrentBlendMode() const;
    void AddListener(HALListener* listener);
    void RemoveListener(HALListener* listener);

    // Non-virtual parameters and state.
    const ToleranceParams& GetToleranceParams() const { return tolerances_; }
    void SetToleranceParams(const ToleranceParams& params) { tolerances_ = params; }
    const MeshCacheParams& GetMeshCacheParams() const { return meshCacheParams_; }
    // Kept for the glyph cache, which takes them once it exists.
    const GlyphCacheParams& GetGlyphCacheParams() const { return glyphCacheParams_; }
    void SetGlyphCacheParams(const GlyphCacheParams& params) { glyphCacheParams_ = params; }
    bool checkState(uint32_t mask) const { return (status_ & mask) == mask; }
    uint32_t GetStatus() const { return status_; }
    uint32_t GetRenderThreadId() const { return renderThreadId_; }
    uint32_t GetConfigFlags() const { return configFlags_; }
    int32_t GetDisplayMode() const { return displayMode_; }
    size_t GetUserDataDepth() const { return userData_.GetSize(); }
    const void* GetTopUserData() const { return userData_.IsEmpty() ? nullptr : userData_.Back(); }
    Heap* GetHeap() const { return heap_; }
    uint32_t GetFillFlags() const { return fillFlags_; }
    uint32_t GetCachedBlendMode() const { return blendMode_; }
    const RectF& GetViewRect() const { return viewRect_; }
    const Matrix2x4& GetDisplayViewMatrix() const { return displayViewMatrix_; }
    Color GetDisplayBackground() const { return displayBackground_; }
    size_t GetRenderTargetDepth() const { return renderTargets_.GetSize(); }
    const RenderTargetEntry* GetTopRenderTarget() const {
        return renderTargets_.IsEmpty() ? nullptr : &renderTargets_.Back();
    }
    size_t GetBlendModeDepth() const { return blendModes_.GetSize(); }
    size_t GetFilterDepth() const { return filters_.GetSize(); }
    int32_t GetFilterCacheLevel() const { return filterCacheLevel_; }
    // How many target pixels one stage pixel covers for the filter layer on top (1 by 1 outside
    // one): filter radii, offsets and displacements are in stage pixels.
    const FilterScale& GetFilterScale() const { return filterScale_; }
    size_t GetProjectionDepth() const { return projectionStack_.GetSize(); }
    size_t GetViewDepth() const { return viewStack_.GetSize(); }
    size_t GetQueuedMatrixCount() const { return queuedMatrices_.GetSize(); }
    RenderQueue& GetRenderQueue() { return queue_; }

    // Maps a drawable command's kind: 10 for the copy kinds, 6 for the drawing kinds, 2 for 26.
    static uint32_t ClassifyDrawableKind(int32_t kind);

    // The tree cache: the render side's mirror of each captured tree, drawn root by root.
    void DrawRoot(TreeRoot* root) { treeRoots_.DrawRoot(this, root); }
    // Image fills are rebuilt before the roots catch up.
    void UpdateRoots(Context* context) {
        RefreshImageFills();
        treeRoots_.UpdateRoots(this, context);
    }
    void ApplyTreeChanges(Context* context, const ChangePage* changes, bool force) override {
        if (force)
            RefreshImageFills();
        treeRoots_.ApplyTreeChanges(this, context, changes, force);
    }
    void EntryDestroyed(TreeNode* entry) override { treeRoots_.EntryDestroyed(entry); }
    void ReleaseEntryRenderData(TreeNode* entry) override { treeRoots_.EntryDestroyed(entry); }
    TreeCacheRootList& GetTreeRoots() { return treeRoots_; }

    // Objects whose image fills follow image changes (linked at the front, at most once).
    void RegisterImageFillUser(HALImageFillUser* user);
    void UnregisterImageFillUser(HALImageFillUser* user);
    // Asks every registered user to rebuild its image fills.
    void RefreshImageFills();
    // Image textures changed (a disposed drawable image): the tree cache's image fills follow.
    // value 0 means every texture; fills are not linked to single textures, so any value does.
    void NotifyTexturesChanged(uintptr_t value) {
        (void)value;
        RefreshImageFills();
    }
    // The temporary target the open display draws into (null unless it was begun as a layer).
    RenderTarget* GetDisplayLayerTarget() const { return displayLayerTarget_; }

protected:
    void NotifyListeners(uint32_t event);
    BeginDisplayRecord* AllocDisplayRecord();
    void FreeDisplayRecord(BeginDisplayRecord* record);
    void ReleaseQueuedMatrices();
    void ReleaseDisplayLayerTarget();
    // Pops the display's layer target and draws it over the display's viewport.
    void CompositeDisplayLayer();
    // Releases every render-target, blend and filter stack level (destruction).
    void ReleaseTargetStacks();
    void RemoveTopRenderTarget();

    Heap* heap_;
    uint32_t renderThreadId_ = 0;
    uint32_t configFlags_ = 0;
    uint32_t status_ = 0;
    uint32_t drawPass_ = 2;
    ToleranceParams tolerances_;
    MeshCacheParams meshCacheParams_;
    GlyphCacheParams glyphCacheParams_;
    Array<const void*> userData_;
    Ptr<DisplayParamsHandler> displayParamsHandler_;
    int32_t displayMode_ = 0;
    uint8_t deviceSwitch_ = 0;
    RenderBufferManager* renderBufferManager_ = nullptr; // set by the device half
    void* optionalService_ = nullptr;                    // never set here
    HALStats stats_;
    HALProfiler profiler_;
    Viewport viewport_;

    HALListener* firstListener_ = nullptr;
    Array<RenderTargetEntry> renderTargets_;
    Array<HALBlendEntry> blendModes_;
    Array<FilterStackEntry> filters_;
    Array<Matrix4x4> projectionStack_;
    Array<Matrix3x4> viewStack_;
    uint32_t depthStencilMode_ = 1;
    int32_t stencilRef_ = 0;
    uint32_t requestedRasterMode_ = 0;
    uint32_t restoreRasterMode_ = 0;
    uint32_t appliedRasterMode_ = 0;
    uint32_t blendMode_ = 0;
    bool blendFlags_[2] = {false, false};
    uint32_t fillFlags_ = 0;
    Ptr<PrimitiveFillManager> fillManager_;
    // The textures of bitmap fills, installed on fillManager_; emptied at shutdown.
    ImageFillTextures imageFillTextures_;
    MatrixStateFactory* matrixStateFactory_ = nullptr;
    Ptr<MatrixState> matrixState_;
    MatrixPool matrixPool_;
    MeshKeyManager meshKeyManager_; // outlives the tree cache, whose layers hold keys
    TreeCacheRootList treeRoots_;
    RenderQueue queue_;
    RenderQueueProcessor processor_;
    Array<BeginDisplayRecord*> displayPages_; // 127 records each
    Array<BeginDisplayRecord*> freeDisplayRecords_;
    uint32_t displayPageUsed_ = kDisplayRecordsPerPage;
    Array<MatrixHandle*> queuedMatrices_;
    int32_t filterCacheLevel_ = -1;
    FilterScale filterScale_;
    int32_t filterCacheCounter_ = -1;
    int32_t filterCacheMark_ = -1;
    RectF viewRect_;
    Matrix2x4 displayViewMatrix_;
    Color displayBackground_;
    RenderTarget* displayLayerTarget_ = nullptr; // counted
    HALImageFillUser* firstImageFillUser_ = nullptr;

    static constexpr uint32_t kDisplayRecordsPerPage = 127;
};

} // namespace Render
} // namespace Rediduduv
