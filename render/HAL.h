// The renderer's hardware abstraction layer as every caller sees it: the device-independent base
// with its status word, and the virtual operations the device half supplies or extends.
// Render thread only, except construction and the reference count.
#pragma once

#include <cstdint>

#include "kernel/Array.h"
#include "kernel/Ptr.h"
#include "kernel/RefCount.h"
#include "kernel/Stat.h"
#include "render/Color.h"
#include "render/HALParams.h"
#include "render/Matrix2x4.h"
#include "render/RenderNotify.h"
#include "render/ToleranceParams.h"
#include "render/Types2D.h"
#include "render/Viewport.h"

namespace Rediduduv {

// Callers drive the renderer through virtual calls on one HAL object, which is reference counted
// and also serves as its own render notify part. Progress through initialisation, frames, scenes
// and displays is kept as bits in one status word that checkState tests. A device half derives
// from HAL, must supply the pure operations, and may replace defaults that do nothing or give a
// fixed answer. The types declared ahead are used here only through pointers and references, so
// code that looks inside them must include their own headers.
class Heap;

namespace Render {

class BlendPrimitive;
class ComplexMesh;
class DrawableCommand;
class EffectPrimitive;
class FilterPrimitive;
class GlyphCache;
class MaskPrimitive;
class MatrixHandle;
class MatrixPool;
class MatrixState;
class MatrixStateFactory;
class MeshCache;
class MeshGenerator;
class MeshKeyManager;
class Primitive;
class PrimitiveFillManager;
class RenderBufferManager;
class RenderEvents;
class RenderQueueProcessor;
class RenderSync;
class RenderTarget;
class StrokeWorkspace;
class Texture;
class TextureManager;
struct BundleEntry;
struct FilterStackEntry;
struct MeshRun;
struct RenderQueueHooks;
struct RenderQueueItem;
struct RenderTargetData;
struct VertexFormat;

// A chain of draw entries, first to last inclusive; both null when empty.
struct RenderEntryList {
    // Test this for null before walking the chain. Because the end is inclusive, First equal to
    // Last means one entry, not an empty chain.
    BundleEntry* First = nullptr;
    BundleEntry* Last = nullptr;
};

// Entries of a complex-mesh draw: count records of stride bytes from first.
struct HALEntryRange {
    // Untyped, so stepping needs byte arithmetic: record i starts i times Stride bytes further on.
    // With a stride of 24, record 2 begins at byte 48.
    const void* First = nullptr;
    uint32_t Count = 0;
    uint32_t Stride = 0;
};

// The no-op profiler the base embeds: its first interface filters blend modes, its second stores
// the profiler mode. Other profilers answer through the same two interfaces.
class HALProfiler {
public:
    // Virtual so that a derived profiler can be destroyed through a base pointer.
    virtual ~HALProfiler() = default;
    // Both filters return their argument unchanged here, so drawing code can pass modes and
    // colours through them without asking whether a profiler is active.
    virtual uint32_t FilterBlendMode(uint32_t mode) const { return mode; }
    virtual Color FilterColor(Color color) const { return color; }
    virtual void SetProfileMode(uint32_t mode) { mode_ = mode; }
    // Not virtual and reads the private field, so an override of SetProfileMode must call the base
    // version if this is to report the new mode.
    uint32_t GetProfileMode() const { return mode_; }

private:
    uint32_t mode_ = 0;
};

// The base keeps the status protocol and the parameters; the device-independent services that
// hang off it (render queue, stacks, caches, matrix state) answer as an uninitialised HAL does
// (false, null or nothing) until they are attached. Operations that touch the device are pure.
class HAL : public RefCountBase<HAL, kStatRenderer>, public ContextImpl::RenderNotify {
public:
    // Single bits of status_, so nested states such as frame and scene can be set together and
    // each cleared without disturbing the others.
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
    // Bits of configFlags_, a separate word from status_. Passing one of these to checkState would
    // test the wrong word.
    enum ConfigFlags : uint32_t {
        kConfigNoBlendModes5And6 = 0x200000,
        kConfigNoBlendLayers = 0x400000,
        kConfigNoFilters = 0x800000,
        kConfigNoYFlip = 0x1000000,
        kConfigNoDefaultRenderTarget = 0x2000000,
        kConfigRenderEvents = 0x40000000,
    };

    // heap: where the HAL's own allocations go (the global heap when null); queue: the render
    // thread's command queue, handed to the render notify part.
    explicit HAL(Heap* heap = nullptr, ThreadCommandQueue* queue = nullptr);
    // Copying is barred because the object carries a reference count and raw pointers that belong
    // to one instance.
    HAL(const HAL&) = delete;
    HAL& operator=(const HAL&) = delete;
    ~HAL() override;

    // Render targets.
    virtual RenderTarget* CreateRenderTarget(Texture* texture, bool needsStencil) = 0;
    virtual RenderTarget* CreateTempRenderTarget(int32_t width, int32_t height, bool needsStencil) = 0;
    virtual bool SetRenderTarget(RenderTarget* target, bool applyNow);
    virtual bool PushRenderTarget(RenderTarget* target, uint32_t flags, const RectF& frameRect, Color clearColor);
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
    // Null until the device half sets the pointer, so code that may run earlier must check the
    // result.
    virtual RenderBufferManager* GetRenderBufferManager() { return renderBufferManager_; }
    // The default is the address of the embedded profiler, so it is not null and stays valid only
    // as long as the HAL does. An override should replace the const getter as well, or the two
    // will answer with different profilers.
    virtual HALProfiler* GetProfiler() { return &profiler_; }
    virtual const HALProfiler* GetProfilerConst() const { return &profiler_; }
    // From here down to GetRenderEvents the defaults answer null. A caller must check the result
    // unless it knows that the concrete HAL overrides the getter.
    virtual RenderQueueHooks* GetRenderQueueHooks() { return nullptr; }
    virtual RenderQueueProcessor* GetRenderQueueProcessor() { return nullptr; }
    virtual RenderSync* GetRenderSync() { return nullptr; }
    virtual PrimitiveFillManager* GetPrimitiveFillManager() { return nullptr; }
    virtual GlyphCache* GetGlyphCache() { return nullptr; }
    virtual MeshKeyManager* GetMeshKeyManager() { return nullptr; }
    virtual MeshGenerator* GetMeshGenerator() { return nullptr; }
    virtual StrokeWorkspace* GetStrokeWorkspace() { return nullptr; }
    virtual MatrixPool* GetMatrixPool() { return nullptr; }
    virtual MatrixStateFactory* GetMatrixStateFactory() { return nullptr; }
    virtual MatrixState* GetMatrixState() { return nullptr; }
    virtual RenderEvents* GetRenderEvents() { return nullptr; }
    virtual void GetStats(HALStats* out, bool reset);
    // Textures and the mesh cache have no null default: a concrete HAL has to supply both getters.
    virtual TextureManager* GetTextureManager() = 0;
    virtual MeshCache* GetMeshCache() = 0;
    virtual void* GetSceneObserver() { return nullptr; }
    // A constant that does not look at kConfigNoYFlip. A device half whose direction depends on
    // that flag has to override this.
    virtual float GetTextureYDirection() const { return -1.0f; }
    // The default returns a reference to the member, so later viewport changes show through it.
    // Copy the value to keep an earlier one.
    virtual const Viewport& GetViewport() const { return viewport_; }
    // Accepts any mode by default; a device with limits must override it to refuse some.
    virtual bool IsRasterModeSupported(uint32_t mode) const {
        (void)mode;
        return true;
    }
    // The default answers one pass whatever the list holds, without walking it.
    virtual bool RequiresTwoPasses(const RenderEntryList& list) const {
        (void)list;
        return false;
    }
    virtual uint32_t GetDrawPass() const { return drawPass_; }

    // Display parameters and passes.
    virtual void SetDisplayParamsHandler(DisplayParamsHandler* handler);
    // A zero screen width is derived from the diagonal and the aspect ratio, in place.
    virtual void SetDisplayParams(HALDisplayParams& params);
    virtual void SetDisplayMode(int32_t mode) { displayMode_ = mode; }
    // Stored as given, with no range check.
    virtual void SetDrawPass(uint32_t pass) { drawPass_ = pass; }
    // The list is taken by non-const reference, so callers should not count on its ends being
    // unchanged afterwards.
    virtual void DrawRenderEntries(RenderEntryList& list);

    // Drawing.
    virtual void DrawProcessedPrimitive(Primitive* primitive, MeshRun* firstRun, MeshRun* stopRun) = 0;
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
    // The drawable operations from here to DrawableCopyback do nothing by default. A device half
    // that leaves one out drops that command silently, with no error to the caller.
    virtual void DrawableCxform(const DrawableCommand* command) { (void)command; }
    virtual void DrawableCompare(const DrawableCommand* command) { (void)command; }
    virtual void DrawableMergeEntry(const DrawableCommand* command) { (void)command; }
    virtual void DrawableMerge(const DrawableCommand* command) { (void)command; }
    virtual void DrawableCopyPixels(const DrawableCommand* command) { (void)command; }
    virtual void DrawablePaletteMap(const DrawableCommand* command) { (void)command; }
    virtual void DrawableCopyback(Texture* texture, const Matrix2x4& matrix, const Matrix2x4& texMatrix,
                                  uint32_t flags) {
        (void)texture, (void)matrix, (void)texMatrix, (void)flags;
    }
    virtual void MapVertexFormat(uint32_t fillType, const VertexFormat* source, const VertexFormat** single,
                                 const VertexFormat** batch, const VertexFormat** instanced, uint32_t flags) = 0;
    virtual uint32_t GetMaximumBatchInstances(const Primitive* primitive) const = 0;
    virtual bool CheckFilterSupport(const FilterPrimitive* primitive, uint32_t shaderValue);
    virtual bool shouldRenderBlendLayer(const BlendPrimitive* primitive);
    virtual void beginDisplay(BeginDisplayRecord* record);
    virtual void endDisplay();
    virtual void updateViewport() = 0;
    virtual void calcHWViewMatrix(uint32_t flags, Matrix2x4* out, const HALRect& rect, int32_t dx, int32_t dy);
    virtual void applyUserMatrix(const Matrix2x4& user, const Matrix2x4& clipUser);
    virtual void applyUserMatrixSingle(const Matrix2x4& user);
    // False tells the caller that no target was made. A device half that creates one here should
    // also override releaseDefaultRenderTarget if the target needs device cleanup.
    virtual bool createDefaultRenderTarget() { return false; }
    virtual void releaseDefaultRenderTarget();
    virtual void applyRenderTarget(RenderTargetData* data, uint32_t flags, Color clearColor) = 0;
    virtual void applyBlendModeImpl(uint32_t mode, bool sourceAlpha, bool force) = 0;
    virtual void applyDeviceSwitch(bool on);
    // An empty hook, so a device without such a switch needs no override.
    virtual void applyDeviceSwitchImpl(bool on) { (void)on; }
    virtual void setShaderConstants(uint32_t group, uint32_t count, const float* values) {
        (void)group, (void)count, (void)values;
    }
    virtual void drawProfilerOverlay(Primitive* primitive) { (void)primitive; }
    virtual void applyDepthStencilMode(uint32_t mode, int32_t stencilRef) = 0;
    virtual bool checkDepthStencilBuffer() = 0;
    virtual void drawMaskClearRectangles(const Matrix2x4* matrices, uint32_t count) = 0;
    virtual void clearMaskRectangles(const MatrixHandle* const* handles, uint32_t count);
    // Clears the mask bit alone. The constant is widened to 32 bits before it is inverted, so the
    // other bits are kept: a status of 0x47 becomes 0x07.
    virtual void resetMaskSubmit() { status_ &= ~uint32_t(kStatusMaskSubmit); }
    virtual void clearMaskStack();
    // Filter drawing is optional: this and drawCachedFilter are empty by default, whereas
    // drawScreenQuad must be supplied.
    virtual void drawFilters(FilterStackEntry* entry) { (void)entry; }
    virtual void drawCachedFilter(FilterPrimitive* primitive) { (void)primitive; }
    virtual void drawScreenQuad() = 0;
    virtual void applyRasterState(uint32_t mode) = 0;

    // Non-virtual parameters and state.
    const ToleranceParams& GetToleranceParams() const { return tolerances_; }
    // Copies the values and does nothing more, so whatever was already built with the old
    // tolerances is not refreshed by this call.
    void SetToleranceParams(const ToleranceParams& params) { tolerances_ = params; }
    const MeshCacheParams& GetMeshCacheParams() const { return meshCacheParams_; }
    // Needs all the bits of the mask, not just one. With a status of 0x3, a mask of 0x3 passes and
    // 0x7 fails; a mask of 0 passes in any state.
    bool checkState(uint32_t mask) const { return (status_ & mask) == mask; }
    uint32_t GetStatus() const { return status_; }
    uint32_t GetRenderThreadId() const { return renderThreadId_; }
    uint32_t GetConfigFlags() const { return configFlags_; }
    int32_t GetDisplayMode() const { return displayMode_; }
    size_t GetUserDataDepth() const { return userData_.GetSize(); }
    // Emptiness is tested first because Back needs an element. Use GetUserDataDepth to tell an
    // empty stack from a null entry.
    const void* GetTopUserData() const { return userData_.IsEmpty() ? nullptr : userData_.Back(); }
    Heap* GetHeap() const { return heap_; }

    // Maps a drawable command's kind: 10 for the copy kinds, 6 for the drawing kinds, 2 for 26.
    static uint32_t ClassifyDrawableKind(int32_t kind);

protected:
    // Has no default value, so the constructor must set it. Being declared first, it is
    // initialised before the members below.
    Heap* heap_;
    uint32_t renderThreadId_ = 0;
    uint32_t configFlags_ = 0;
    uint32_t status_ = 0;
    // Starts at 2, which GetDrawPass reports until SetDrawPass is called.
    uint32_t drawPass_ = 2;
    ToleranceParams tolerances_;
    MeshCacheParams meshCacheParams_;
    // Holds bare pointers and does not own what they point to, so pushed data must stay alive
    // until it is popped.
    Array<const void*> userData_;
    Ptr<DisplayParamsHandler> displayParamsHandler_;
    int32_t displayMode_ = 0;
    uint8_t deviceSwitch_ = 0;
    // A raw pointer, not released when the HAL's members are destroyed; the manager's lifetime has
    // to be handled by the code that sets it.
    RenderBufferManager* renderBufferManager_ = nullptr; // set by the device half
    void* optionalService_ = nullptr;                    // never set here
    HALStats stats_;
    HALProfiler profiler_;
    Viewport viewport_;
};

} // namespace Render
} // namespace Rediduduv
