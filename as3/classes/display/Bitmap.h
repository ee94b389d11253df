// flash.display.Bitmap: a BitmapData shown on the display list, with its pixel snapping and
// smoothing. The script side keeps the three values; a player bitmap, where one exists, is told
// of every change. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/display/DisplayClasses.h"

namespace Rediduduv {
namespace AS3 {

class BitmapInstance final : public DisplayObjectInstance {
public:
    enum PixelSnapping : int32_t { kNever = 0, kAlways = 1, kAuto = 2 };

    explicit BitmapInstance(InstanceTraits* traits) : DisplayObjectInstance(traits) {}
    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    static BitmapInstance* FromValue(const AS3Value& v) {
        return v.IsObject() && v.AsObject()
                   ? dynamic_cast<BitmapInstance*>(static_cast<AS3Object*>(v.AsObject()))
                   : nullptr;
    }

    // The script constructor: bitmap data (only a BitmapData is taken), pixel snapping, smoothing.
    void Construct(VM& vm, uint32_t argc, AS3Value* argv);

    AS3Object* GetBitmapData() const { return static_cast<AS3Object*>(bitmapData_.Get()); }
    // Null allowed; any object that is not a BitmapData is refused by the callers.
    void SetBitmapData(AS3Object* data);
    int32_t GetPixelSnapping() const { return pixelSnapping_; }
    // Parses "never", "always" or "auto" (case-sensitive); ArgumentError 2008 and "never"
    // otherwise. False when the conversion or the check raised.
    bool SetPixelSnapping(VM& vm, const AS3Value& value);
    bool GetSmoothing() const { return smoothing_; }
    void SetSmoothing(bool smoothing);

private:
    // Where a player bitmap shows this object, the new values reach its render node.
    void Rebuild();

    GCPtr<> bitmapData_;
    int32_t pixelSnapping_ = kAuto;
    bool smoothing_ = false;
};

// True when value is an object of the class of that dotted full name or of one derived from it.
bool IsOfClassName(const AS3Value& value, const char* qualifiedName);

extern const NativeClassDesc kBitmapClassDesc;

} // namespace AS3
} // namespace Rediduduv
