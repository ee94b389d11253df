// The software cursor's shapes: one small vector shape per cursor type (arrow, hand, text beam)
// with its mesh provider, made when graphics start, and the small render trees that draw the
// shape at the pointer over each window's scene.
#include <cstdint>

#include "app/game/GameLog.h"
#include "app/render/RenderThread.h"
#include "app/services/SystemCursorManager.h"
#include "render/context/DisplayHandle.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeRoot.h"
#include "render/context/tree/TreeShape.h"
#include "render/hal/HAL.h"
#include "render/tess/ShapePathBuilder.h"
#include "render/tess/mesh/ShapeMeshProviderImpl.h"

namespace Rediduduv {
namespace Platform {

namespace {

struct CursorPoint {
    float x, y;
};

constexpr CursorPoint kArrow[] = {{0, 0}, {0, 16}, {5, 12}, {8, 20}, {12, 19}, {7, 12}, {12, 12}};
constexpr CursorPoint kHand[] = {{0, 9},  {0, 12}, {5, 19},  {5, 22}, {14, 22}, {16, 16}, {16, 9},
                                 {14, 7}, {13, 7}, {13, 11}, {13, 7}, {12, 6},  {10, 6},  {10, 10},
                                 {10, 6}, {9, 5},  {7, 5},   {7, 10}, {7, 1},   {6, 0},   {5, 0},
                                 {4, 1},  {4, 13}, {4, 10},  {3, 10}, {2, 9}};
constexpr CursorPoint kBeam[][2] = {
    {{0, 0}, {2, 0}}, {{4, 0}, {6, 0}}, {{3, 1}, {3, 14}}, {{0, 15}, {2, 15}}, {{4, 15}, {6, 15}}};

constexpr uint32_t kCursorFill = 0xFF808080;
// The outline is opaque: a line of alpha 0 would draw nothing, and the text beam is only lines.
constexpr uint32_t kCursorLine = 0xFF000000;

void CursorPath(RIr::ShapePathBuilder* shape, const CursorPoint* points, size_t count) {
    // Filled on one side: a path with the same fill on both sides encloses nothing.
    shape->BeginPath(1, 0, 1);
    shape->MoveTo(points[0].x, points[0].y);
    for (size_t i = 1; i < count; ++i)
        shape->LineTo(points[i].x, points[i].y);
    const CursorPoint& last = points[count - 1];
    if (last.x != points[0].x || last.y != points[0].y)
        shape->LineTo(points[0].x, points[0].y);
    shape->EndPath();
}

} // namespace

void RenderThread::BuildCursorShape(int32_t type, RIr::ShapePathBuilder* shape) {
    shape->Clear();
    if (type <= SystemCursorManager::kCursorNone || type >= kCursorTypeCount)
        return;
    shape->AddFillStyle(kCursorFill);
    uint32_t line = shape->AddLineStyle(1.0f, 3.0f);
    if (RIr::ShapeLineStyle* style = shape->GetLineStyleRecord(line))
        style->colour = kCursorLine;
    if (type == SystemCursorManager::kCursorArrow) {
        CursorPath(shape, kArrow, sizeof(kArrow) / sizeof(kArrow[0]));
    } else if (type == SystemCursorManager::kCursorHand) {
        CursorPath(shape, kHand, sizeof(kHand) / sizeof(kHand[0]));
    } else {
        for (const auto& segment : kBeam)
            CursorPath(shape, segment, 2);
    }
    shape->EndShape();
}

void RenderThread::CreateCursorShapes() {
    ReleaseCursorShapes();
    for (int32_t type = 1; type < kCursorTypeCount; ++type) {
        Ptr<RIr::ShapePathBuilder> shape = AdoptRef(new RIr::ShapePathBuilder);
        if (!shape) {
            GameLog::error("[Platform] Cannot make the cursor shapes.\n");
            continue;
        }
        BuildCursorShape(type, shape.Get());
        cursorShapes_[type].provider = new Render::ShapeMeshProviderImpl(shape.Get(), nullptr);
    }
}

void RenderThread::ReleaseCursorShapes() {
    ReleaseCursorTrees();
    for (CursorShape& c : cursorShapes_) {
        if (c.provider)
            c.provider->Release();
        c.provider = nullptr;
    }
}

bool RenderThread::MakeCursorTrees() {
    // Made by the thread that draws: a context used from another thread than its own would, at
    // its end, wait for the render thread to let go, and the render thread may be the one
    // ending it (or parked for the thread that does).
    cursorContext_ = new Render::Context(nullptr);
    if (!cursorContext_ || !cursorContext_->IsValid()) {
        GameLog::error("[Platform] Cannot make the cursor trees.\n");
        delete cursorContext_;
        cursorContext_ = nullptr;
        return false;
    }
    for (CursorShape& c : cursorShapes_) {
        if (!c.provider)
            continue;
        c.root = cursorContext_->CreateRootNode();
        Render::TreeShape* shape = cursorContext_->CreateShapeNode();
        if (!c.root || !shape || !c.root->AddChild(shape)) {
            if (shape)
                shape->Release();
            GameLog::error("[Platform] Cannot make a cursor tree.\n");
            continue;
        }
        // No viewport of its own: the root draws in the window's display, in pixels.
        c.root->SetViewport(Render::Viewport());
        shape->SetShape(c.provider);
        shape->Release(); // the root holds it
        c.shape = shape;
        c.handle = Render::DisplayHandle::Create(c.root);
    }
    return true;
}

void RenderThread::ReleaseCursorTrees() {
    if (!cursorContext_)
        return;
    for (CursorShape& c : cursorShapes_) {
        if (c.handle)
            c.handle->Release();
        if (c.root)
            c.root->Release();
        c.handle = nullptr;
        c.root = nullptr;
        c.shape = nullptr;
        c.placed = false;
    }
    // Only this thread ever drew from the context, so its end hands the trees back at once.
    delete cursorContext_;
    cursorContext_ = nullptr;
}

void RenderThread::DrawCursor(const Render::Viewport& viewport) {
    int32_t type = GetCursorType();
    if (!IsSoftwareCursorShown() || !HasCursorShape(type) || !hal_)
        return;
    if (!cursorContext_ && !MakeCursorTrees())
        return;
    CursorShape& cursor = cursorShapes_[type];
    if (!cursor.shape || !cursor.handle)
        return;
    WindowPoint at = GetCursorPosition();
    if (!cursor.placed || at.x != cursor.position.x || at.y != cursor.position.y) {
        cursor.shape->SetMatrix(Render::Matrix2x4::Translation(float(at.x), float(at.y)));
        cursor.position = at;
        cursor.placed = true;
    }
    if (cursorContext_->HasChanges())
        cursorContext_->Capture();
    if (!cursor.handle->NextCapture(hal_->GetRenderNotify()))
        return;
    Render::TreeRoot* root = cursor.handle->GetRoot();
    if (!root)
        return;
    HALBeginDisplay(Render::Color(0), viewport);
    hal_->DrawRoot(root);
    HALEndDisplay();
}

bool RenderThread::HasCursorShape(int32_t type) const {
    return type > 0 && type < kCursorTypeCount && cursorShapes_[type].provider != nullptr;
}

Render::MeshProvider* RenderThread::GetCursorProvider(int32_t type) const {
    return type > 0 && type < kCursorTypeCount ? cursorShapes_[type].provider : nullptr;
}

} // namespace Platform
} // namespace Rediduduv
