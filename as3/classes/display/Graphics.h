// flash.display.Graphics: the script face of a display object's drawing context. Pixels become
// float twips, colour and alpha one 0xAARRGGBB word, style strings the context's flags. An
// instance made by script with new has no context and draws nothing. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/WeakRef.h"
#include "render/math/Matrix2x4.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/display/DrawingContext.h"

namespace Rediduduv {
namespace RIr {
class ImageResource;
}
namespace AS3 {

class VM;

class GraphicsInstance final : public Instance {
public:
    explicit GraphicsInstance(InstanceTraits* traits) : Instance(traits) {}
    ~GraphicsInstance() override = default;

    static GraphicsInstance* FromValue(const AS3Value& v) {
        return v.IsObject() && v.AsObject()
                   ? dynamic_cast<GraphicsInstance*>(static_cast<AS3Object*>(v.AsObject()))
                   : nullptr;
    }

    // The owner's drawing (counted) and the owner itself (weakly: script may keep the Graphics
    // longer than its display object lives).
    void Bind(RIr::DrawingContext* context, RIr::DisplayObjectBase* owner);
    // Null when unbound: every drawing call then does nothing.
    RIr::DrawingContext* GetContext() const { return context_.Get(); }

    // The operations of the script methods, shared with drawGraphicsData. Coordinates in pixels.
    void Mark();
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveTo(double cx, double cy, double ax, double ay);
    // The cubic from the pen, as quadratics.
    void CubicCurveTo(double c1x, double c1y, double c2x, double c2y, double ax, double ay);
    void BeginFill(uint32_t color, double alpha);
    void EndFill();
    // bitmap: a BitmapData value (null or another value ends the call).
    void BeginBitmapFill(VM& vm, const AS3Value& bitmap, const AS3Value& matrix, bool repeat, bool smooth);
    // The raw forms: argument count and values as the script gave them.
    void LineStyle(VM& vm, uint32_t argc, const AS3Value* argv);
    void GradientFill(VM& vm, uint32_t argc, const AS3Value* argv, bool line);
    // commands must be a Vector.<int> and data a Vector.<Number> (TypeError 2007 for null, 1034
    // for another class); ArgumentError 2015 for an unknown command or too little data.
    void DrawPath(VM& vm, const AS3Value& commands, const AS3Value& data);

private:
    RIr::DisplayObjectBase* Owner() const {
        ::Rediduduv::WeakProxy* proxy = owner_.GetProxy();
        return proxy && proxy->GetTarget() ? static_cast<RIr::DisplayObjectBase*>(proxy->GetTarget())
                                           : nullptr;
    }

    Ptr<RIr::DrawingContext> context_;
    WeakRef<RIr::DisplayObjectBase> owner_;
};

// The image resource of a BitmapData value (made on first use); null for other values and for
// a bitmap without image.
RIr::ImageResource* BitmapFillResource(VM& vm, const AS3Value& bitmap);

// drawGraphicsData: replays a vector of graphics-data objects on g (GraphicsData.cpp).
void DrawGraphicsData(VM& vm, GraphicsInstance& g, const AS3Value& vector);

// The Graphics of a display object's script instance, made and bound on first use through the
// movie root's cached class; null (nothing pending) when the object cannot draw.
AS3Object* GetGraphicsOf(VM& vm, const AS3Value& displayInstance);

extern const NativeClassDesc kGraphicsClassDesc;

} // namespace AS3
} // namespace Rediduduv
