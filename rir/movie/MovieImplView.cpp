// MovieImpl view and render settings of the public interface: root render mode, render-context
// calls, profiler statistics, stage zoom and screen translations, the stage's 3D camera, the IME
// candidate-list style and the device queries of script classes.
#include <new>

#include "kernel/heap/Heap.h"
#include "kernel/log/Log.h"
#include "kernel/log/StatBag.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/NodeData.h"
#include "render/context/tree/TreeRoot.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/movie/MemorySummary.h"
#include "rir/movie/MovieHostStates.h"
#include "rir/movie/MovieImpl.h"
#include "rir/movie/ViewStats.h"

namespace Rediduduv {
namespace RIr {

namespace {

// The state of type as T for the length of one query; null when absent or of another kind.
template <class T> Ptr<T> MovieViewQueryState(const StateSetImpl* set, int32_t type) {
    if (!set)
        return nullptr;
    // GetState hands over a reference, which AdoptRef takes charge of. It is still held while the
    // result pointer is built, so the object can't disappear in between.
    Ptr<State> state = AdoptRef(set->GetState(type));
    return Ptr<T>(dynamic_cast<T*>(state.Get()));
}

} // namespace

// Masking keeps bits outside the edge anti-aliasing field from reaching the root node;
// GetRootRenderMode applies the same mask when reading back.
void MovieImpl::SetRootRenderMode(uint32_t mode) {
    if (renderRoot_)
        renderRoot_->SetEdgeAAMode(mode & Render::kNodeEdgeAAMask);
}

uint32_t MovieImpl::GetRootRenderMode() const {
    return renderRoot_ ? (renderRoot_->GetReadOnlyData()->flags & Render::kNodeEdgeAAMask) : 0;
}

void MovieImpl::SetRenderContextParam(uint32_t value) {
    if (renderContext_)
        renderContext_->PassValueToListeners(value);
}

// The change counter advances even when there is no render context to update.
void MovieImpl::InvalidateRenderContext() {
    if (renderContext_)
        renderContext_->ForceUpdate();
    ++changeCounter_;
}

// Adds to the caller's bag in two stages: the view statistics first, then the movie heap's. The
// reset flag reaches only the view statistics.
void MovieImpl::GetStats(StatBag* bag, bool reset) {
    if (!bag)
        return;
    if (viewStats_)
        viewStats_->Collect(bag, reset);
    // The movie heap's statistics: memory figures by id summed into the summary's groups (this
    // heap keeps none by id yet, so the groups read 0), and the heap's own footprint counters.
    if (!heap_)
        return;
    // A separate bag, so the heap's raw per-id figures don't land in the caller's; only the values
    // selected below are passed on.
    StatBag heapBag;
    // A partial collection is still used: after the warning, whatever did fit is summed.
    if (!heap_->CollectStats(&heapBag))
        Log::LogMessageById(&kLogTypeWarning, "MovieImpl::GetStats: the heap's statistics did not all fit\n");
    Ptr<MemorySummary> summary = MemorySummary::Create(heap_);
    if (!summary)
        return;
    // Tries each id below the limit and skips those for which the heap reported no memory value.
    for (uint32_t id = 0; id < kStatIdLimit; ++id) {
        StatMemoryValue v;
        if (heapBag.GetMemory(id, &v))
            summary->AddStat(id, v.used);
    }
    struct Selected {
        uint32_t id, counter;
    };
    // Pairs each reported statistic with the summary counter that supplies it. These four are
    // added even when the counter is 0.
    for (Selected s : {Selected{kStatMemory, MemorySummary::kCounterGrandTotal},
                       Selected{kStatRenderer, MemorySummary::kCounterRenderer},
                       Selected{kStatMovieDef, MemorySummary::kCounterMovieDef},
                       Selected{kStatMovieView, MemorySummary::kCounterMovieView}}) {
        StatMemoryValue v;
        v.used = summary->GetCounter(s.counter);
        bag->AddStat(s.id, v);
    }
    // Unlike the groups above, a footprint counter the heap didn't report is left out, not added
    // as 0.
    for (uint32_t id : {kStatHeapTotalFootprint, kStatHeapLocalFootprint, kStatHeapLocalUsedSpace}) {
        uint64_t value = 0;
        if (heapBag.GetValue(id, &value))
            bag->AddStat(id, value);
    }
}

// The view has to work out its matrix first; only then can the result be copied to the render
// root.
void MovieImpl::ApplyViewMatrix() {
    view_.ApplyViewMatrix();
    if (renderRoot_)
        view_.ApplyMatrixToRoot(renderRoot_);
}

// The root's matrix is rewritten only if the view reports success; otherwise the current one stays
// in place.
void MovieImpl::FitRectangleInView(const Render::RectF& screen, const Render::RectF& target, uint32_t flags) {
    if (view_.FitRectangleInView(screen, target, flags) && renderRoot_)
        view_.ApplyMatrixToRoot(renderRoot_);
}

Render::PointF MovieImpl::TranslateToScreenPoint(const Render::PointF& stagePixels,
                                                 const Render::Matrix2x4* extra) const {
    // Without a root movie the identity matrix stands in, so only the view and the optional extra
    // matrix affect the result.
    Render::Matrix2x4 rootMatrix = rootMovie_ ? rootMovie_->GetMatrix() : Render::Matrix2x4::Identity;
    return view_.TranslateToScreenPoint(stagePixels, rootMatrix, extra);
}

Render::RectF MovieImpl::TranslateToScreenRect(const Render::RectF& stagePixels,
                                               const Render::Matrix2x4* extra) const {
    Render::Matrix2x4 rootMatrix = rootMovie_ ? rootMovie_->GetMatrix() : Render::Matrix2x4::Identity;
    return view_.TranslateToScreenRect(stagePixels, rootMatrix, extra);
}

// Finds the object by script path, takes its world matrix and lets the view map the local point to
// the screen. Every failing step returns false and leaves out unwritten.
bool MovieImpl::TranslateLocalToScreen(const char* path, const Render::PointF& local, Render::PointF* out,
                                       const Render::Matrix2x4* extra) {
    if (!path || !out || !scriptRoot_)
        return false;
    // The value's destructor releases a managed look-up result.
    Value found;
    // The look-up can succeed with a value that isn't managed; such a value is turned away before
    // its object interface is asked for a matrix.
    if (!scriptRoot_->FindDisplayObjectByPath(&found, path) || !found.IsManaged())
        return false;
    Render::Matrix2x4 world;
    const Value::ObjectInterface* objects = found.GetObjectInterface();
    if (!objects || !objects->GetWorldMatrix(found.GetPayload(), &world))
        return false;
    *out = view_.TranslateLocalToScreen(local, world, extra);
    return true;
}

// False when there is no stage object or no out pointer, as well as when the stage itself has no
// matrix to give.
bool MovieImpl::GetViewMatrix3D(Render::Matrix3x4* out) const {
    return stageObject_ && out && stageObject_->GetViewMatrix3D(out, false);
}

// Without a stage object the matrix is dropped, not kept for a stage that arrives later.
void MovieImpl::SetViewMatrix3D(const Render::Matrix3x4& m) {
    if (stageObject_)
        stageObject_->SetViewMatrix3D(m);
}

bool MovieImpl::GetProjectionMatrix3D(Render::Matrix4x4* out) const {
    return stageObject_ && out && stageObject_->GetProjectionMatrix3D(out, false);
}

void MovieImpl::SetProjectionMatrix3D(const Render::Matrix4x4& m) {
    if (stageObject_)
        stageObject_->SetProjectionMatrix3D(m);
}

// Until a style has been set, a default-constructed one is reported. out may be null for callers
// that want only the mask.
uint16_t MovieImpl::GetIMECandidateListStyle(IMECandidateListStyle* out) const {
    const IMECandidateListStyle style = imeStyle_ ? *imeStyle_ : IMECandidateListStyle();
    if (out)
        *out = style;
    return style.mask;
}

void MovieImpl::SetIMECandidateListStyle(const IMECandidateListStyle& style) {
    // Storage is allocated on the first call and reused by later ones. If that allocation fails,
    // the new style is dropped and the getter keeps reporting defaults.
    if (!imeStyle_) {
        void* memory = Memory::AllocInHeap(heap_, sizeof(IMECandidateListStyle), kStatMemoryGeneral);
        if (!memory) {
            Log::LogError(GetLog(), "MovieImpl: out of memory for the IME candidate-list style");
            return;
        }
        // Constructs the object in the raw heap memory before the assignment below writes to it.
        imeStyle_ = new (memory) IMECandidateListStyle();
    }
    *imeStyle_ = style;
}

// The state is looked up afresh on each query, so one the host installs or replaces later takes
// effect at once. A missing state counts as unsupported.
bool MovieImpl::IsAccelerometerSupported() const {
    Ptr<SensorState> s = MovieViewQueryState<SensorState>(stateSet_.Get(), kStateAccelerometer);
    return s && s->IsSupported();
}

// False also covers a missing sensor state, so "not muted" doesn't mean that readings are
// available; ask IsAccelerometerSupported for that.
bool MovieImpl::IsAccelerometerMuted() const {
    Ptr<SensorState> s = MovieViewQueryState<SensorState>(stateSet_.Get(), kStateAccelerometer);
    return s && s->IsMuted();
}

bool MovieImpl::IsGeolocationSupported() const {
    Ptr<SensorState> s = MovieViewQueryState<SensorState>(stateSet_.Get(), kStateGeolocation);
    return s && s->IsSupported();
}

bool MovieImpl::IsGeolocationMuted() const {
    Ptr<SensorState> s = MovieViewQueryState<SensorState>(stateSet_.Get(), kStateGeolocation);
    return s && s->IsMuted();
}

// 0 when the host supplies no multitouch state.
int32_t MovieImpl::GetMaxTouchPoints() const {
    Ptr<MultitouchState> s = MovieViewQueryState<MultitouchState>(stateSet_.Get(), kStateMultitouch);
    return s ? s->GetMaxTouchPoints() : 0;
}

uint32_t MovieImpl::GetSupportedGestures() const {
    Ptr<MultitouchState> s = MovieViewQueryState<MultitouchState>(stateSet_.Get(), kStateMultitouch);
    return s ? s->GetSupportedGestures() : 0;
}

// With no extension state the call returns false and result is not written. Arguments go through
// unchanged, so their layout is a matter between the caller and the state.
bool MovieImpl::CallExtension(const char* extensionId, const char* function, const void* args,
                              uint32_t argCount, void* result) {
    Ptr<NativeExtensionState> s =
        MovieViewQueryState<NativeExtensionState>(stateSet_.Get(), kStateNativeExtension);
    return s && s->Call(extensionId, function, args, argCount, result);
}

// Does nothing, and reports nothing, when the host has no extension state.
void MovieImpl::CreateExtensionContext(const char* extensionId, const char* contextType) {
    Ptr<NativeExtensionState> s =
        MovieViewQueryState<NativeExtensionState>(stateSet_.Get(), kStateNativeExtension);
    if (s)
        s->CreateContext(extensionId, contextType);
}

void MovieImpl::DisposeExtensionContext(const char* extensionId) {
    Ptr<NativeExtensionState> s =
        MovieViewQueryState<NativeExtensionState>(stateSet_.Get(), kStateNativeExtension);
    if (s)
        s->DisposeContext(extensionId);
}

// Null can mean either that there is no extension state or that the state returned null for this
// id.
void* MovieImpl::GetExtensionActionScriptData(const char* extensionId) {
    Ptr<NativeExtensionState> s =
        MovieViewQueryState<NativeExtensionState>(stateSet_.Get(), kStateNativeExtension);
    return s ? s->GetActionScriptData(extensionId) : nullptr;
}

// The local reference to the state ends on return, so the text must not be assumed to outlive the
// state that supplied it.
const char* MovieImpl::GetExtensionDirectory(const char* extensionId) {
    Ptr<NativeExtensionState> s =
        MovieViewQueryState<NativeExtensionState>(stateSet_.Get(), kStateNativeExtension);
    return s ? s->GetExtensionDirectory(extensionId) : nullptr;
}

} // namespace RIr
} // namespace Rediduduv
