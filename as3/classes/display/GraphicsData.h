// The graphics-data classes of flash.display: plain value objects describing drawing steps (solid,
// gradient and bitmap fills, the end of a fill, a stroke, a path of commands), replayed by
// Graphics.drawGraphicsData, and the four marker interfaces. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

class VM;

// Fields are declared variables: script reads and writes them as slots.
class GraphicsBitmapFill final : public Instance {
public:
    explicit GraphicsBitmapFill(InstanceTraits* traits) : Instance(traits) {}
    ~GraphicsBitmapFill() override;
    void Construct(VM& vm, uint32_t argc, AS3Value* argv);

    GCObject* bitmapData = nullptr;
    GCObject* matrix = nullptr;
    uint8_t repeat = 1;
    uint8_t smooth = 0;
};

class GraphicsEndFill final : public Instance {
public:
    explicit GraphicsEndFill(InstanceTraits* traits) : Instance(traits) {}
    void Construct(VM&, uint32_t, AS3Value*) {}
};

class GraphicsGradientFill final : public Instance {
public:
    explicit GraphicsGradientFill(InstanceTraits* traits);
    ~GraphicsGradientFill() override;
    void Construct(VM& vm, uint32_t argc, AS3Value* argv);

    GCObject* alphas = nullptr;
    GCObject* colors = nullptr;
    double focalPointRatio = 0.0;
    RIr::ASStringEntry* interpolationMethod = nullptr;
    GCObject* matrix = nullptr;
    GCObject* ratios = nullptr;
    RIr::ASStringEntry* spreadMethod = nullptr;
    RIr::ASStringEntry* type = nullptr;
};

class GraphicsPath final : public Instance {
public:
    explicit GraphicsPath(InstanceTraits* traits);
    ~GraphicsPath() override;
    void Construct(VM& vm, uint32_t argc, AS3Value* argv);

    // Appends a command and its values, making a missing vector first; false with an error
    // pending.
    bool Append(VM& vm, int32_t command, const double* values, uint32_t count);

    GCObject* commands = nullptr;
    GCObject* data = nullptr;
    RIr::ASStringEntry* winding = nullptr;
};

class GraphicsSolidFill final : public Instance {
public:
    explicit GraphicsSolidFill(InstanceTraits* traits) : Instance(traits) {}
    void Construct(VM& vm, uint32_t argc, AS3Value* argv);

    double alpha = 1.0;
    uint32_t color = 0;
};

class GraphicsStroke final : public Instance {
public:
    explicit GraphicsStroke(InstanceTraits* traits);
    ~GraphicsStroke() override;
    void Construct(VM& vm, uint32_t argc, AS3Value* argv);

    RIr::ASStringEntry* caps = nullptr;
    GCObject* fill = nullptr;
    RIr::ASStringEntry* joints = nullptr;
    double miterLimit = 3.0;
    uint8_t pixelHinting = 0;
    RIr::ASStringEntry* scaleMode = nullptr;
    double thickness = 0.0;
};

extern const NativeClassDesc kGraphicsBitmapFillClassDesc;
extern const NativeClassDesc kGraphicsEndFillClassDesc;
extern const NativeClassDesc kGraphicsGradientFillClassDesc;
extern const NativeClassDesc kGraphicsPathClassDesc;
extern const NativeClassDesc kGraphicsSolidFillClassDesc;
extern const NativeClassDesc kGraphicsStrokeClassDesc;
extern const NativeClassDesc kIGraphicsDataClassDesc;
extern const NativeClassDesc kIGraphicsFillClassDesc;
extern const NativeClassDesc kIGraphicsPathClassDesc;
extern const NativeClassDesc kIBitmapDrawableClassDesc;
// The interface records, for classes that implement them (BitmapData, DisplayObject).
extern const NativeTypeDesc kIBitmapDrawableType;

} // namespace AS3
} // namespace Rediduduv
