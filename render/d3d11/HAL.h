// The HAL made concrete for Direct3D 11: it takes an existing device and drawing context at
// InitHAL, creates the fixed blend, depth-stencil and rasterizer states and the constant-buffer
// ring, brackets scenes on the device (recording them into command lists on a deferred context)
// and applies the fixed-function state the base asks for.
// Render thread only, except EndScene on a deferred context, which only appends to the
// command-list queue; commandListLock_ guards that queue.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/container/Array.h"
#include "kernel/thread/Lock.h"
#include "platform/gpu/Gpu.h"
#include "render/d3d11/GpuMarkerSink.h"
#include "render/d3d11/MeshCache.h"
#include "render/d3d11/RenderBufferManager.h"
#include "render/d3d11/RenderSync.h"
#include "render/d3d11/RenderTarget.h"
#include "render/d3d11/ShaderManager.h"
#include "render/d3d11/StateTables.h"
#include "render/d3d11/TextureManager.h"
#include "render/hal/HAL.h"

namespace Rediduduv::Render {
class DisplacementMapFilter;
class Filter;
class FilterSet;
struct PrimitiveMeshEntry;
struct FilterParams;
} // namespace Rediduduv::Render

namespace Rediduduv {
namespace Render {

class RenderBufferManager;
class ThreadCommandQueue;

namespace D3D1x {

// What the application shell hands InitHAL: the base's part, then the device half's.
struct D3D11InitParams : HALInitParams {
    ThreadCommandQueue* CommandQueue = nullptr;          // the shell passes none
    D3D1x::TextureManager* Textures = nullptr;           // null: the HAL makes its own
    D3D1x::RenderBufferManager* RenderBuffers = nullptr; // null: the HAL makes its own
    Platform::Gpu::Device* Device = nullptr;             // required
    Platform::Gpu::DeviceContext* Context = nullptr;     // null: the immediate context
    // A mesh cache and fences to use instead of the HAL's own: the cache must outlive the HAL's
    // initialised state; the sync is counted. Null: the HAL makes its own. Only a Direct3D 11
    // cache given here (or the HAL's own) has buffers that draws can bind.
    Render::MeshCache* Meshes = nullptr;
    bool MeshesAreDevice = false; // Meshes is a D3D1x::MeshCache
    Render::RenderSync* Sync = nullptr;
};

class HAL : public Render::HAL {
public:
    // Configuration flags the device half reads.
    enum DeviceConfigFlags : uint32_t {
        kConfigLazyShaders = 0x4000000,
        kConfigGpuMarkers = 0x40000000,
        kConfigDeferredContext = 0x80000000,
    };
    static constexpr uint32_t kConstantBufferCount = 8;
    static constexpr uint32_t kConstantBufferSize = 3840; // 240 four-float registers
    // The per-instance elements of instanced draws: a ring of constant buffers of the instance
    // block's size.
    static constexpr uint32_t kInstanceBufferCount = 4;
    static constexpr uint32_t kInstanceBufferSize = kInstanceRegisterLimit * 16;

    explicit HAL(ThreadCommandQueue* queue = nullptr);
    ~HAL() override;

    // Without a device (which the base record cannot carry) the HAL refuses.
    bool InitHAL(const HALInitParams& params) override;
    bool InitHAL(const D3D11InitParams& params);
    bool ShutdownHAL() override;
    bool PrepareForReset() override;
    bool RestoreAfterReset() override;
    bool BeginScene() override;
    bool EndScene() override;
    // The glyph cache processes released fonts (and makes its textures if it has none yet).
    bool BeginFrame() override;
    // Ages the render-buffer pool after the base's frame end.
    void EndFrame() override;
    // Runs the oldest recorded scene on the immediate context: false unless initialised and
    // outside a scene; true at once without a deferred context; false when nothing was queued.
    bool ExecuteDeferredCommandList() override;
    bool IsRasterModeSupported(uint32_t mode) const override { return mode != 2; }

    RenderTarget* CreateRenderTarget(Render::Texture* texture, bool needsStencil) override;
    RenderTarget* CreateTempRenderTarget(int32_t width, int32_t height, bool needsStencil) override;
    void ClearSolidRectangle(const HALRect& rect, Color color, bool blend) override;
    Render::TextureManager* GetTextureManager() override { return textures_.Get(); }
    D3D1x::TextureManager* GetD3DTextureManager() const { return textures_.Get(); }
    Render::MeshCache* GetMeshCache() override { return meshCache_; }
    GlyphCache* GetGlyphCache() override { return glyphCache_.Get(); }
    MeshCache* GetDeviceMeshCache() const { return deviceMeshes_; }
    D3D1x::RenderBufferManager* GetRenderBuffers() const { return renderBuffers_.Get(); }
    static constexpr uint64_t kRenderBufferBudget = 0x3000000;
    Render::RenderSync* GetRenderSync() override { return renderSync_.Get(); }
    void DrawProcessedPrimitive(Primitive* primitive, MeshRun* firstRun, MeshRun* stopRun) override;
    void DrawProcessedComplexMeshes(ComplexMesh* mesh, const HALEntryRange& entries) override;
    void MapVertexFormat(uint32_t fillType, const VertexFormat* source, const VertexFormat** single,
                         const VertexFormat** batch, const VertexFormat** instanced, uint32_t flags) override;
    uint32_t GetMaximumBatchInstances(const Primitive* primitive) const override;
    // Instanced runs take their elements from the instance buffer: kInstanceLimit per draw.
    uint32_t GetMaximumInstances(const Primitive* primitive) const override;
    void drawMaskClearRectangles(const Matrix2x4* matrices, uint32_t count) override;
    void drawScreenQuad() override;

    // Blend layers: modes the blend states cannot express draw into a temporary target and are
    // composited back through a blend program; "alpha" and "erase" draw into the alpha target
    // of the nearest "layer" ancestor.
    void PushBlendMode(BlendPrimitive* primitive) override;
    void PopBlendMode() override;
    // Masks asking for a layer (MaskPrimitive::Layer): the mask draws into one target, its
    // content into another, and the content is composited back multiplied by the mask's alpha,
    // so that anti-aliased edges and alpha masks clip softly. Others keep the stencil.
    void PushMask_BeginSubmit(MaskPrimitive* primitive) override;
    void EndMaskSubmit() override;
    void PopMask() override;
    void clearMaskStack() override;
    // Drawable-image operations (the base describes their textures); straight alpha throughout.
    void DrawableCxform(Render::Texture* const* textures, const Matrix2x4* texMatrices,
                        const Cxform& cx) override;
    void DrawableCompare(Render::Texture* const* textures, const Matrix2x4* texMatrices) override;
    void DrawableMerge(Render::Texture* const* textures, const Matrix2x4* texMatrices,
                       const float matrices[32]) override;
    void DrawableCopyPixels(Render::Texture* const* textures, const Matrix2x4* texMatrices,
                            const Matrix2x4& matrix, bool mergeAlpha, bool destinationTransparent) override;
    // Builds a 256 x 4 palette texture (row c: channel c's table) for the draw and lets it go
    // after; nothing is drawn when the texture cannot be made, mapped or written back.
    void DrawablePaletteMap(Render::Texture* const* textures, const Matrix2x4* texMatrices,
                            const Matrix2x4& matrix, uint32_t tableFlags, const uint32_t* tables) override;
    // The copy program: 0x4000A0 onto an opaque image, 0x4000C0 (merging) or 0x400080 onto a
    // transparent one; 0x80 less without an alpha source.
    static uint32_t CopyPixelsShaderType(bool alphaSource, bool mergeAlpha, bool destinationTransparent);
    // The palette rows in RGBA bytes (4 rows of 256 texels, pitch bytes apart).
    static void MakePaletteRows(uint32_t tableFlags, const uint32_t* tables, uint8_t* rows, uint32_t pitch);
    // Draws a premultiplied texture through matrix (unit square to clip space, view included)
    // with texMatrix (unit square to texture coordinates), in the current blend mode.
    void DrawableCopyback(Render::Texture* texture, const Matrix2x4& matrix, const Matrix2x4& texMatrix,
                          uint32_t flags) override;
    static bool BlendModeNeedsLayer(uint32_t mode) {
        return mode == 2 || mode == 5 || mode == 6 || mode == 7 || mode == 13 || mode == 14;
    }

    // Filters: the shader types of a filter's passes. Every pass but the last uses BlurType;
    // the last one FinalType. Zero passes: the filter is skipped.
    struct FilterPlan {
        uint32_t Passes = 0;
        uint32_t BlurType = 0;
        uint32_t FinalType = 0;
        bool Separable = false;
        uint32_t TypeOf(uint32_t pass) const { return pass + 1 < Passes ? BlurType : FinalType; }
    };
    static FilterPlan PlanFilter(const Filter* filter, uint32_t fillFlags);
    // The last pass of a blur-family mode word (kind in the low three bits); blurType stands for
    // the plain blur (kind 0).
    static uint32_t FinalFilterPassType(uint32_t mode, uint32_t blurType, uint32_t fillFlags);
    // `fsize` and `texscale` of pass `pass` of plan (texture of texW x texH texels, blur scale
    // sx, sy).
    static void FilterBlurUniforms(const FilterParams& params, const FilterPlan& plan, uint32_t pass,
                                   float sx, float sy, float texW, float texH, float fsize[4],
                                   float texscale[2]);
    // False with filters off; below shader version 2 only colour-matrix sets are supported.
    bool CheckFilterSupport(const FilterPrimitive* primitive, uint32_t shaderValue) override;
    bool IsFilterSupportLogged() const { return filterSupportLogged_; }
    // One pass of filter: reads slots[0] (the source; slots[2] the unfiltered image, when held)
    // and draws the screen quad through mvp into the current target. A pass whose program
    // cannot be bound draws nothing. Radii, offsets and displacements are scaled by the filter
    // scale of the base (stage pixels to target pixels).
    bool bindFilterProgram(uint32_t type);
    void drawFilterPass(const Matrix2x4& mvp, const Cxform& cx, const Filter* filter,
                        RenderTarget* const slots[3], const FilterPlan& plan, uint32_t pass);
    bool IsFilterPassLogged() const { return filterPassLogged_; }
    // The displacement map's uniforms: map size in pixels and its texture's size, the source
    // texture's size, the filter scale. Without a map (or with a zero size) nothing moves; an
    // unknown component selector moves nothing along its axis. BoundColor is the fill colour
    // (straight) for the colour mode, x = 1 for wrap in the wrap and clamp program.
    struct DisplacementUniforms {
        float CompX[4] = {};
        float CompY[4] = {};
        float MapScale[4] = {};
        float Scale[4] = {};
        float BoundColor[4] = {};
    };
    static void MakeDisplacementUniforms(const DisplacementMapFilter& filter, uint32_t mapW, uint32_t mapH,
                                         uint32_t mapTexW, uint32_t mapTexH, float srcTexW, float srcTexH,
                                         float sx, float sy, DisplacementUniforms* out);
    // Has the fill manager make (or, make false, lets go of) the gradient image of every
    // gradient filter of set: images are held only while a run draws, since the fill manager
    // that owns them may go before the filters do.
    void prepareFilterGradients(FilterSet* set, bool make);
    // A gradient filter's gradient texture (its image made by PrepareGradientImage), or null.
    Render::Texture* filterGradientTexture(const Filter* filter);
    // The plan of filter inside a run: no passes for a gradient filter without its texture.
    FilterPlan planRunFilter(const Filter* filter);
    bool IsFilterGradientLogged() const { return filterGradientLogged_; }
    // Runs the filter set of primitive over source (the target PushFilters drew the content
    // into, still on top of the stack), caches what it can on the primitive and draws the result
    // into the enclosing target.
    void drawUncachedFilter(FilterPrimitive* primitive, RenderTarget* source);
    void drawFilters(FilterStackEntry* entry) override;
    // Draws the result cached on primitive, finishing an intermediate pair first.
    void drawCachedFilter(FilterPrimitive* primitive) override;
    bool clearWholeTarget(Color color) override;
    bool IsFilterTargetLogged() const { return filterTargetLogged_; }
    uint64_t GetFilterCount() const { return filterCount_; }

    // Shader type of a primitive fill (fill kind, fill flags, batch kind 0 single, 1 batched,
    // 2 instanced); flags gains or loses the colour-transform bit as the kind decides.
    static uint32_t ShaderTypeForFill(uint32_t fillKind, uint32_t* fillFlags, uint32_t batchKind);
    // Shader type of a complex-mesh fill: a textured fill over a YUV or YUVA video texture takes
    // the program that samples every plane; any other fill the primitive rule.
    static uint32_t ComplexShaderTypeForFill(const PrimitiveFill* fill, uint32_t fillKind,
                                             uint32_t* fillFlags, uint32_t batchKind);
    // The gradient family's code for a one-texture fill whose radial gradient spreads per pixel;
    // type itself for any other fill.
    static uint32_t GradientSpreadShaderType(const PrimitiveFill* fill, uint32_t type);
    // Draw-call primitives.
    void drawPrimitive(uint32_t vertexCount, uint32_t meshCount);
    void drawIndexedPrimitive(uint32_t indexCount, uint32_t vertexCount, uint32_t meshCount,
                              uint32_t startIndex, int32_t baseVertex);
    void drawIndexedInstanced(uint32_t indexCount, uint32_t vertexCount, uint32_t instanceCount,
                              uint32_t startIndex, int32_t baseVertex);
    void setScreenQuadVertexBuffer();
    // The batched screen-quad formats: textured (fill kind 5) and solid (kind 2).
    const VertexFormat* GetTexturedQuadFormat() const { return quadFormats_[1]; }
    const VertexFormat* GetSolidQuadFormat() const { return quadFormats_[4]; }
    uint64_t GetDrawCallCount() const { return drawCalls_; }
    // Draw timing, for telling which of the host's draws cost what: with it on, each draw waits
    // for the device before and after it (an event query, on an immediate context) and its time
    // goes to its class, the fragment program's shader type and whether it blends. Every draw
    // then runs alone, so a frame takes far longer; the time of a wait with nothing to wait for
    // is kept too (the timing's own share of each draw is about two of them). While the device
    // counts pixels, each class also gets the pixels its draws shaded and blended.
    // A class's ShaderType with this bit: the type's band-edge fragment program.
    static constexpr uint32_t kDrawClassBandEdges = 0x80000000u;
    struct DrawClassTime {
        uint32_t ShaderType = 0;
        bool Blend = false;
        uint32_t Draws = 0;
        uint64_t Instances = 0, Triangles = 0;
        uint64_t Shaded = 0, Blended = 0;
        double Ms = 0;
    };
    void SetDrawTiming(bool on);
    // Runs whose meshes carry no distance ramps take the band-edge twin of an edge anti-aliased
    // fragment program (on unless set off: off draws every edge with the full edge program).
    void SetBandEdgePrograms(bool on) { bandEdgePrograms_ = on; }
    bool IsDrawTiming() const { return drawTiming_; }
    // The classes timed since the last take, in the order first drawn; idleWaitMs: the mean time
    // of an empty wait over them.
    Array<DrawClassTime> TakeDrawTimes(double* idleWaitMs = nullptr);
    // Memory the renderer made since it started (counts, not bytes): vertex and index buffers of
    // the mesh cache, constant and instance buffers, and the driver's buffer stores (each a new
    // allocation in the driver). After the first frames of a steady scene none of them grows.
    struct MemoryCounters {
        uint64_t VertexBuffers = 0;
        uint64_t IndexBuffers = 0;
        uint64_t ConstantBuffers = 0;
        uint64_t DriverBufferStores = 0;
        uint64_t DriverTextureStores = 0;
        uint64_t StagingBlocks = 0;     // the mesh staging buffer's blocks
        uint64_t FenceHandleArrays = 0; // the frames' fence handle arrays
    };
    MemoryCounters GetMemoryCounters() const;

    // Fixed-function state.
    void updateViewport() override;
    void applyBlendModeImpl(uint32_t mode, bool sourceAlpha, bool force) override;
    // Off: the next draws are opaque (no blending where the blend mode lets the source replace).
    void applyDeviceSwitchImpl(bool on) override;
    // Whether a run's pixels all come out opaque (fill, every colour transform, no coverage or
    // profile colours), so that it can replace what it covers without blending.
    bool runIsOpaque(const Primitive* primitive, const MeshRun* run, uint32_t fillFlags) const;
    // When consecutive primitives are drawn in depth order: where it takes fewer draws than the
    // painter's order (the default), always where it can (tests of the order itself), or never.
    enum DepthOrder : uint8_t { kDepthOrderWhereFewerDraws = 0, kDepthOrderAlways = 1, kDepthOrderNever = 2 };
    void SetDepthOrder(DepthOrder order) { depthOrder_ = order; }
    DepthOrder GetDepthOrder() const { return depthOrder_; }
    bool HoldsItemsForDepthOrder() const override;
    bool BeginDepthOrderedEmit(uint32_t entries) override;
    void BeginDepthOrderedRest() override;
    void EndDepthOrderedEmit() override;
    void applyDepthStencilMode(uint32_t mode, int32_t stencilRef) override;
    void applyRasterState(uint32_t mode) override;
    // Whether the current target's depth-stencil buffer can hold masks (stencil, else depth);
    // found out once per target and scene.
    bool checkDepthStencilBuffer() override;
    // Wraps the views bound on the drawing context into the default target and makes it the
    // current one; false when no colour view is bound.
    bool createDefaultRenderTarget() override;
    void releaseDefaultRenderTarget() override;
    // Binds the top target's views, clearing its colour first unless kPushNoClear is given.
    void applyRenderTarget(RenderTargetData* data, uint32_t flags, Color clearColor) override;

    // The next buffer of the constant-buffer ring.
    Platform::Gpu::Buffer* NextConstantBuffer();
    // The next buffer of the instance-buffer ring.
    Platform::Gpu::Buffer* NextInstanceBuffer();

    ShaderManager& GetShaderManager() { return shaderManager_; }
    ShaderInterface& GetShaderInterface() { return shaderInterface_; }
    Platform::Gpu::Device* GetDevice() const { return device_.Get(); }
    Platform::Gpu::DeviceContext* GetDrawingContext() const { return context_.Get(); }
    Platform::Gpu::DeviceContext* GetImmediateContext() const { return immediate_.Get(); }
    bool IsDeferred() const { return deferred_; }
    GpuMarkerSink& GetMarkerSink() { return markers_; }
    size_t GetQueuedCommandListCount() const;
    // The target drawn into when no other is set: the views bound to the drawing context when
    // graphics started or came back from a reset.
    RenderTarget* GetDefaultRenderTarget() const { return defaultTarget_.Get(); }
    Platform::Gpu::RenderTargetView* GetDefaultColorView() const;
    Platform::Gpu::DepthStencilView* GetDefaultDepthStencilView() const;
    uint32_t GetDepthStencilMode() const { return depthStencilMode_; }
    int32_t GetStencilRef() const { return stencilRef_; }

private:
    bool CreateBlendStates();
    bool CreateDepthStencilStates();
    bool CreateRasterizerStates();
    bool CreateConstantBuffers();
    void ReleaseStates();
    void ReleaseCommandLists();
    // Binds the run's cache buffers; returns the first index.
    uint32_t applyBatchBuffers(const MeshRun* run, D3D1x::MeshCacheItem* item);
    // The gradient parameters of a spreading fill, after its shader is set.
    void setGradientSpreadUniform(const PrimitiveFill* fill);
    // Shader, textures and per-mesh uniforms of one run; false when the pair cannot be bound.
    // opaqueInside: only the run's opaque triangles are drawn, whose edge factor is full, so the
    // fragment program leaves out the edge coverage (the same colour, less work a pixel).
    // item: the run's cache item (may be null); when none of its meshes carries distance ramps,
    // the fragment program takes the band's factor alone.
    bool setupFill(Primitive* primitive, uint32_t fillFlags, uint32_t batchKind, const VertexFormat* format,
                   uint32_t meshCount, uint32_t firstMesh, uint32_t* flagsOut, bool opaqueInside,
                   const D3D1x::MeshCacheItem* item);
    // z is the draw's depth (0 outside depth-ordered runs).
    void setMatrixUniform(const Matrix2x4& meshMatrix, const MatrixHandle& handle, uint32_t batchIndex,
                          float z = 0.0f);
    // Depth order: the render queue holds consecutive primitives; their runs' opaque insides
    // (full edge factor, opaque fill) are drawn first without blending, nearest first (the last
    // run first, an instanced run's instances in reverse) with their depth written; then every
    // run's edges and translucent parts in order, tested against that depth. Each entry of a
    // frame takes a depth below the one before, so nothing hides what is drawn after it. Both
    // passes keep their runs until the emit's end, where the order is taken if it draws with
    // fewer draws than the painter's order (kDepthOrderWhereFewerDraws), else the runs are drawn
    // whole in order, as without it.
    bool runHasOpaqueInside(const Primitive* primitive, const MeshRun* run, uint32_t fillFlags,
                            const D3D1x::MeshCacheItem* item) const;
    // The fill flags a run draws with: the HAL's, plus 3D when its first matrix has a 3D part.
    uint32_t runFillFlags(const Primitive* primitive, const MeshRun* run) const;
    // A run drawn whole with its own blending, as the painter's order draws it; a large opaque
    // inside goes first without blending (insideCoversManyPixels).
    void drawWholeRun(Primitive* primitive, const MeshRun* run, D3D1x::MeshCacheItem* item);
    // Whether a run of one entry of a one-mesh item has an opaque inside that covers enough
    // pixels that blending them would cost more than a draw of its own does.
    bool insideCoversManyPixels(const Primitive* primitive, const MeshRun* run, uint32_t fillFlags,
                                const D3D1x::MeshCacheItem* item);
    // Whether the top target has a depth buffer to order with and the frame has depths left.
    bool beginDepthOrder(uint32_t items);
    // Clears the top target's depth at its first ordered emit of the frame; false without one.
    bool clearDepthForOrder();
    void drawRunRange(uint32_t batchKind, const MeshRun* run, const D3D1x::MeshCacheItem* item,
                      uint32_t startIndex, uint32_t first, uint32_t count);
    float depthOrderZ(uint32_t order) const;
    // The current pass of a depth-ordered emit over a primitive's runs.
    void drawDepthOrderedRuns(Primitive* primitive, MeshRun* firstRun, MeshRun* stopRun);
    struct DepthOrderedInstance {
        const PrimitiveMeshEntry* Entry;
        uint32_t Order; // the entry's depth order
    };
    // A run kept by a pass: the opaque pass keeps the insides, the rest pass every run (its rest,
    // or the run whole when it has no inside; the painter's order draws them all whole).
    struct DepthOrderedRun {
        Ptr<Primitive> pPrimitive; // held: the queue lets go of the item before the draw
        const MeshRun* Run;
        D3D1x::MeshCacheItem* Item;
        uint32_t Base;         // its first entry's depth order
        uint32_t First, Count; // the index range its pass draws (none: nothing left for the pass)
        bool Blend;
        uint32_t BoundsStart;      // its entries' bounds in depthOrderBounds_ (rest pass)
        uint32_t NextInSlot = ~0u; // the slot's next member
    };
    // Runs drawn together as one instanced draw (at most kInstanceLimit entries a draw): insides
    // of one fill and one mesh item, whatever primitives hold them; rests of one fill, mesh item,
    // index range and blending where nothing drawn between them covers any of their entries.
    struct DepthOrderedSlot {
        uint32_t FirstMember, LastMember, Members;
        RectF Bounds; // of every member's entries, in clip space (rest pass)
    };
    void keepOpaqueInside(Primitive* primitive, const MeshRun* run, D3D1x::MeshCacheItem* item,
                          uint32_t base);
    void keepRest(Primitive* primitive, const MeshRun* run, D3D1x::MeshCacheItem* item, uint32_t base,
                  uint32_t first, uint32_t count, bool blend);
    // The draws the kept slots take.
    uint32_t keptDraws(const Array<DepthOrderedRun>& runs, const Array<DepthOrderedSlot>& slots);
    // Draws the kept slots of one pass (opaque: the insides, nearest first).
    void drawKeptSlots(const Array<DepthOrderedRun>& runs, const Array<DepthOrderedSlot>& slots, bool opaque);
    void drawKeptRun(const DepthOrderedRun& run, uint32_t depthMode);
    // Draws the entries listed in depthOrderInstances_ with the lead's fill, mesh item and range.
    void drawMergedEntries(const DepthOrderedRun& lead, const VertexFormat* format, uint32_t depthMode);
    // Draws every run the rest pass kept whole, in order, and lets them go.
    void drawKeptInPaintersOrder();
    // Whether the programs set up last are there to draw with.
    bool shaderBound() const;
    // An entry's bounds in clip space: its mesh's 16-bit vertex range through its matrices where
    // known says the fill's positions are 16-bit, else everything.
    RectF entryBounds(const PrimitiveMeshEntry& entry, bool known);
    // An entry's mesh units to the view's clip space (2D matrices).
    Matrix2x4 entryToView(const PrimitiveMeshEntry& entry);
    // Whether members of one slot can be drawn as one instanced draw with the lead's format; the
    // format, else null.
    const VertexFormat* instancedFormatFor(const Primitive* primitive, const MeshRun* run);
    void setColorUniform(UniformId id, uint32_t bgra, uint32_t batchIndex);
    // 2D view matrix of the matrix state (its combined orientation, user and view matrices).
    const Matrix2x4& ViewMatrix2D();
    // Binds a drawable-image program over the textured quad format with mvp; false when it
    // cannot be bound.
    bool bindDrawableProgram(uint32_t type, const Matrix2x4& mvp);
    // A source of a drawable-image program: texture at the program's stage id, its texture
    // matrix in coordinate pair texgenPair.
    void setDrawableSource(UniformId id, uint32_t texgenPair, Render::Texture* texture,
                           const Matrix2x4& texMatrix);
    // Composites layer (and dest, alpha) textures into the current target by the mode's program,
    // over the whole target or over mvp's unit square. Each texture has its own texture matrix:
    // pooled targets of one requested size may differ in their buffers' sizes.
    void drawBlendWithTarget(uint32_t mode, Render::Texture* layer, const Matrix2x4& layerTex,
                             Render::Texture* dest, const Matrix2x4& destTex, Render::Texture* alpha,
                             const Matrix2x4& alphaTex, const Matrix2x4* mvp = nullptr);
    // The blend mode in force for plain drawing (inside a layer its contents draw normally).
    uint32_t ContentBlendMode() const;
    // Forces a fill's colour to opaque white (edge coverage kept) while a coverage mask draws.
    void forceMaskCoverage(uint32_t kind, uint32_t* fillFlags) const;
    void setMaskCoverageUniforms(uint32_t kind, uint32_t batchIndex);

    // What fills draw while a mask layer is being drawn: their own colours (an alpha mask) or
    // opaque white (the coverage).
    enum MaskDraw : uint8_t { kMaskDrawPlain = 0, kMaskDrawCoverage = 1 };
    // The scissor rectangle a rectangle mask clips with: in force on the target it was pushed on
    // (Depth, the size of the target stack then), off on layers above it.
    struct ScissorClip {
        bool On = false;
        uint32_t Depth = 0;
        Platform::Gpu::Rect Rect;
    };
    struct MaskLayer {
        bool Layered = false; // false: the base's stencil took the push
        bool Scissor = false; // a scissor clip: nothing drawn into layers, SavedClip restored
        ScissorClip SavedClip;
        uint8_t Mode = kMaskDrawPlain;
        uint8_t SavedMode = kMaskDrawPlain;
        Ptr<RenderTarget> Mask;
        Ptr<RenderTarget> Content;
        RectF Rect;
        Matrix2x4 Bounds;
    };
    std::vector<MaskLayer> maskLayers_;
    // Takes a rectangle mask as a scissor clip when it is one axis-aligned rectangle on whole
    // pixels (every handle alike); false leaves the push to the layers or the stencil.
    bool pushScissorMask(MaskPrimitive* primitive, MaskLayer* record);
    // Sets the device's scissor for the bound target: on where the clip belongs to it.
    void applyScissor();
    ScissorClip scissor_;
    uint32_t boundTargetDepth_ = 0;
    bool scissorBound_ = false;
    uint8_t maskCoverage_ = kMaskDrawPlain;
    bool opaqueDraws_ = false; // the device switch is off: draws replace what they cover
    // Depth-ordered drawing: the frame's count (stamps the target levels whose depth was
    // cleared), the next item's order, and the run being set up (its first order and whether its
    // instances go in reverse).
    uint32_t depthOrderFrame_ = 1;
    uint32_t depthOrderNext_ = 0;
    bool depthOrderOn_ = false;
    bool depthOrderReverse_ = false;
    uint32_t depthOrderBase_ = 0;
    uint8_t depthOrderPass_ = 0;    // 1 the opaque insides, 2 the rest
    uint32_t depthOrderFirst_ = 0;  // the held items' first entry
    uint32_t depthOrderCursor_ = 0; // the next run's entries end (opaque pass) or start (rest)
    bool depthOrderPainter_ = false; // the emit goes in the painter's order (no memory to keep a run)
    DepthOrder depthOrder_ = kDepthOrderWhereFewerDraws;
    Array<MeshRun*> depthOrderRuns_;
    Array<DepthOrderedRun> depthOrderInsides_;
    Array<DepthOrderedSlot> depthOrderInsideSlots_;
    Array<DepthOrderedInstance> depthOrderInstances_;
    Array<DepthOrderedRun> depthOrderRest_;
    Array<DepthOrderedSlot> depthOrderSlots_;
    Array<RectF> depthOrderBounds_;
    // While set, setupFill takes its entries (and their depths) from here.
    const DepthOrderedInstance* mergedEntries_ = nullptr;

    struct BlendLayer {
        uint32_t Mode = 1;
        Ptr<RenderTarget> Layer;
        Ptr<RenderTarget> Alpha;
        bool AlphaCleared = false;
        bool OutsideLayer = true;
        bool PushedAlpha = false; // modes 11 and 12: the ancestor's alpha target was pushed
        RectF Rect;
        Matrix2x4 Bounds;
        Platform::Gpu::Viewport DestViewport{}; // of the target the layer composites into
    };
    std::vector<BlendLayer> blendLayers_;
    Platform::Gpu::Viewport lastViewport_{};
    // The views of the target on top of the stack, or null.
    D3D1x::RenderTargetViews* TopViews() const;

    Platform::Gpu::Ref<Platform::Gpu::Device> device_;
    Platform::Gpu::Ref<Platform::Gpu::DeviceContext> context_;
    Platform::Gpu::Ref<Platform::Gpu::DeviceContext> immediate_;
    bool deferred_ = false;
    mutable Lock commandListLock_;
    Array<Platform::Gpu::CommandList*> commandLists_; // counted, oldest first
    GpuMarkerSink markers_;
    uint32_t constantBufferIndex_ = 0;
    Platform::Gpu::Ref<Platform::Gpu::BlendState> blendStates_[kBlendStateCount];
    Platform::Gpu::Ref<Platform::Gpu::DepthStencilState> depthStencilStates_[kDepthStencilModeCount];
    // Without the scissor test, then with it.
    Platform::Gpu::Ref<Platform::Gpu::RasterizerState> rasterStates_[kRasterStateCount * 2];
    Platform::Gpu::Ref<Platform::Gpu::Buffer> constantBuffers_[kConstantBufferCount];
    uint32_t instanceBufferIndex_ = 0;
    bool instanceBufferLogged_ = false;
    uint64_t constantBuffersMade_ = 0;
    Platform::Gpu::Ref<Platform::Gpu::Buffer> instanceBuffers_[kInstanceBufferCount];
    Ptr<RenderTarget> defaultTarget_;
    Render::MeshCache* meshCache_ = nullptr;
    MeshCache* deviceMeshes_ = nullptr; // meshCache_ when it is a device cache
    std::unique_ptr<MeshCache> ownMeshCache_;
    Ptr<GlyphCache> glyphCache_;
    Ptr<Render::RenderSync> renderSync_;
    Ptr<D3D1x::TextureManager> textures_;
    Ptr<D3D1x::RenderBufferManager> renderBuffers_;
    const VertexFormat* quadFormats_[6] = {};
    uint64_t drawCalls_ = 0;
    bool drawTiming_ = false;
    bool bandEdgePrograms_ = true;
    Platform::Gpu::Ref<Platform::Gpu::Query> timingQuery_;
    Array<DrawClassTime> drawTimes_;
    double idleWaitMs_ = 0;
    uint32_t idleWaits_ = 0;
    // Waits until the device has done everything sent so far; the time after, in ms.
    double waitForDevice();
    // The draw through the context, timed when draw timing is on.
    void timedDraw(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex, int32_t baseVertex,
                   bool indexed);
    bool depthOnlyLogged_ = false;
    bool filterSupportLogged_ = false;
    bool filterPassLogged_ = false;
    bool filterTargetLogged_ = false;
    bool filterGradientLogged_ = false;
    uint64_t filterCount_ = 0;
    // The blend mode contents draw in (layer modes draw as normal inside their layer).
    uint32_t CurrentContentBlendMode() const;
    // The mask test of the current target, as a layer drawn back under masks uses it.
    void applyTargetMaskTest();
    ShaderManager shaderManager_;
    ShaderInterface shaderInterface_;
};

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
