// BitmapData's size, pixel and whole-image members: each converts its arguments and hands one
// operation to the drawable image. setPixels with an input shorter than the rectangle fills what
// the input holds, then raises Error 2030; setVector with a short vector writes nothing and raises
// RangeError 2006.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "as3/classes/display/BitmapData.h"
#include "as3/classes/display/BitmapDataMembers.h"
#include "as3/classes/geom/ColorTransform.h"
#include "as3/classes/geom/Point.h"
#include "as3/classes/geom/Rectangle.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/array/ArrayElementStore.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/ErrorInfo.h"
#include "render/image/drawable/DrawableImage.h"

namespace Rediduduv {
namespace AS3 {

using BmdArgs = BitmapDataArgs;

namespace {

// An index at or past argc succeeds with out left at def. Otherwise the conversion's own result is
// returned, and callers stop on false before they touch the image.
bool BmdIntArg(uint32_t argc, AS3Value* argv, uint32_t i, int32_t def, int32_t& out) {
    out = def;
    return i >= argc || argv[i].ToInt32(out);
}

bool BmdUIntArg(uint32_t argc, AS3Value* argv, uint32_t i, uint32_t def, uint32_t& out) {
    out = def;
    return i >= argc || argv[i].ToUInt32(out);
}

// The pixel count of a rectangle clipped to the image (0 when it lies outside).
uint32_t BmdClippedCount(const Render::DrawableRect& r, Render::DrawableImage* image) {
    // The bounds are worked out in 64 bits, so signed edges compare correctly with the unsigned
    // image size. On a 100 by 50 image, the rectangle (-10, 40) to (20, 60) narrows to x 0 to 20
    // and y 40 to 50, giving 200. An inverted rectangle gives 0.
    Render::ImageSize size = image->GetSize();
    int64_t x1 = r.x1 < 0 ? 0 : r.x1, y1 = r.y1 < 0 ? 0 : r.y1;
    int64_t x2 = r.x2 > int64_t(size.width) ? int64_t(size.width) : r.x2;
    int64_t y2 = r.y2 > int64_t(size.height) ? int64_t(size.height) : r.y2;
    return x2 > x1 && y2 > y1 ? uint32_t((x2 - x1) * (y2 - y1)) : 0;
}

// Receives pixels from the image's GetPixels one at a time and appends each as a four-byte
// unsigned value at the array's current position. The array is borrowed and must outlive the call.
class BmdByteOutput final : public Render::DrawablePixelOutput {
public:
    explicit BmdByteOutput(ByteArray* bytes) : bytes_(bytes) {}
    void WriteValue(uint32_t value) override { bytes_->WriteValue<uint32_t>(value); }

private:
    ByteArray* bytes_;
};

// Vector counterpart of BmdByteOutput. BitmapData_GetVector sets the vector's length before it
// builds this object, so the cursor has an element waiting for each pixel.
class BmdVectorOutput final : public Render::DrawablePixelOutput {
public:
    explicit BmdVectorOutput(VectorInstance* vector) : cursor_(vector) {}
    void WriteValue(uint32_t value) override { cursor_.Write(value); }

private:
    VectorUIntCursor cursor_;
};

// Reads only what the array holds from its position: the rest of the rectangle gets 0 and the
// shortfall is reported after the operation instead of raising inside it.
class BmdByteInput final : public Render::DrawablePixelInput {
public:
    explicit BmdByteInput(ByteArray* bytes) : bytes_(bytes) {
        // Only whole four-byte values count: with 10 bytes left, count_ is 2 and the last two
        // bytes stay unread. The count is taken once here and does not follow later changes to the
        // array.
        uint32_t left = bytes->GetLength() - bytes->GetPosition();
        count_ = left / 4;
    }
    uint32_t GetValueCount() const override { return count_; }
    uint32_t ReadValue() override {
        uint32_t v = 0;
        // The count is tested before the array is touched, so reading never goes on into a partial
        // value. A failed read leaves read_ where it was and yields 0 like the exhausted case.
        if (read_ < count_ && bytes_->ReadValue<uint32_t>(v)) {
            ++read_;
            return v;
        }
        return 0;
    }

private:
    ByteArray* bytes_;
    uint32_t count_ = 0;
    uint32_t read_ = 0;
};

// Reports the cursor's length as the value count, which BmdSetPixelsFrom compares with the needed
// pixels before it lets the image read anything through here.
class BmdVectorInput final : public Render::DrawablePixelInput {
public:
    explicit BmdVectorInput(VectorInstance* vector) : cursor_(vector) {}
    uint32_t GetValueCount() const override { return cursor_.GetLength(); }
    uint32_t ReadValue() override { return cursor_.Read(); }

private:
    VectorUIntCursor cursor_;
};

// Receiver and image for a member whose own checks have passed; null with the error raised.
Render::DrawableImage* BmdSelfImage(VM& vm, const AS3Value& self, BitmapDataInstance** data = nullptr) {
    BitmapDataInstance* d = BmdArgs::Self(vm, self);
    // The instance is handed out before the image lookup, so a caller can receive a non-null
    // instance together with a null image. The returned image is the value to test.
    if (data)
        *data = d;
    return d ? BmdArgs::Image(vm, d) : nullptr;
}

// A required Rectangle argument (every caller names it "rect") as an integer rectangle: null
// raises 2007, another class 1034.
bool BmdRequiredRect(VM& vm, uint32_t argc, AS3Value* argv, uint32_t i, Render::DrawableRect& out) {
    RectangleInstance* r = nullptr;
    if (!BmdArgs::Object(vm, argc, argv, i, r))
        return false;
    if (!r) {
        BmdArgs::NullArgument(vm, "rect");
        return false;
    }
    // The typed pointer r serves only the class and null checks above; the conversion reads the
    // argument itself again.
    return BmdArgs::IntRect(argv[i], out);
}

} // namespace

// The size comes from the instance through Self alone, with no image lookup, as it does for the
// height and the rect. When Self gives null, result is left untouched.
void BitmapData_Width(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (BitmapDataInstance* d = BmdArgs::Self(vm, self))
        result.SetInt(d->GetWidth());
}

void BitmapData_Height(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (BitmapDataInstance* d = BmdArgs::Self(vm, self))
        result.SetInt(d->GetHeight());
}

void BitmapData_Rect(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (BitmapDataInstance* d = BmdArgs::Self(vm, self))
        MakeRectangle(vm, 0, 0, d->GetWidth(), d->GetHeight(), result);
}

// Unlike the size getters this one asks the image, so it also fails where BmdSelfImage cannot
// supply one.
void BitmapData_Transparent(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (Render::DrawableImage* image = BmdSelfImage(vm, self))
        result.SetBool(image->IsTransparent());
}

// Lock and Unlock are empty. They check neither the receiver nor the image, so unpaired or nested
// calls have no effect, and the other members here keep no batch state that would depend on them.
void BitmapData_Lock(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}

void BitmapData_Unlock(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {}

void BitmapData_Dispose(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value*) {
    if (BitmapDataInstance* d = BmdArgs::Self(vm, self))
        d->Dispose();
}

// Builds the new instance, gives it the settings, then fills its image from this one. result is
// assigned last, so each early return leaves it as the caller passed it.
void BitmapData_Clone(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    BitmapDataInstance* d = nullptr;
    Render::DrawableImage* image = BmdSelfImage(vm, self, &d);
    if (!image)
        return;
    // A plain BitmapData, whatever subclass this is, made without a script constructor.
    Traits* base = d->GetTraits();
    // Climbs the parent chain until the qualified name matches. For a script class two levels
    // below BitmapData this takes two steps. The GetParent test ends the walk at the root if no
    // name matches.
    while (base->GetParent() && strcmp(base->GetQualifiedName(true).ToCStr(), "flash.display.BitmapData") != 0)
        base = base->GetParent();
    AS3Value made;
    auto* traits = static_cast<InstanceTraits*>(base);
    if (!traits->MakeInstance(made))
        return;
    BitmapDataInstance* copy = BitmapDataInstance::FromValue(made);
    if (!copy)
        return;
    // The instance was made without constructor arguments, so its settings come from the source,
    // and they are in place before the copy's image is requested on the next line.
    copy->CopySettingsFrom(*d);
    Render::DrawableImage* copyImage = BmdArgs::Image(vm, copy);
    if (!copyImage)
        return;
    Render::ImageSize size = image->GetSize();
    // The source rectangle is the full image, from 0, 0 to its width and height, and it lands at
    // the default destination point.
    copyImage->CopyPixels(image, Render::DrawableRect{0, 0, int32_t(size.width), int32_t(size.height)},
                          Render::DrawablePoint{}, nullptr, nullptr, false);
    result = made;
}

// Both arguments are converted before the receiver is examined, so a failing conversion ends the
// call first. The coordinates reach the image as given, with no range test here, unlike in
// BmdSetPixel.
void BitmapData_GetPixel(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    int32_t x = 0, y = 0;
    if (!BmdIntArg(argc, argv, 0, 0, x) || !BmdIntArg(argc, argv, 1, 0, y))
        return;
    if (Render::DrawableImage* image = BmdSelfImage(vm, self))
        result.SetUInt(image->GetPixel(x, y));
}

void BitmapData_GetPixel32(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    int32_t x = 0, y = 0;
    if (!BmdIntArg(argc, argv, 0, 0, x) || !BmdIntArg(argc, argv, 1, 0, y))
        return;
    if (Render::DrawableImage* image = BmdSelfImage(vm, self))
        result.SetUInt(image->GetPixel32(x, y));
}

namespace {

// Shared body of setPixel and setPixel32; withAlpha only picks which image call gets the colour.
// Missing arguments count as 0.
void BmdSetPixel(VM& vm, const AS3Value& self, uint32_t argc, AS3Value* argv, bool withAlpha) {
    int32_t x = 0, y = 0;
    uint32_t colour = 0;
    if (!BmdIntArg(argc, argv, 0, 0, x) || !BmdIntArg(argc, argv, 1, 0, y) ||
        !BmdUIntArg(argc, argv, 2, 0, colour))
        return;
    Render::DrawableImage* image = BmdSelfImage(vm, self);
    if (!image)
        return;
    Render::ImageSize size = image->GetSize();
    // The sign tests come first, so the casts to unsigned see only values of 0 or more. With a
    // width of 10, x of 9 is written, while 10 or -1 returns quietly with no error.
    if (x < 0 || y < 0 || uint32_t(x) >= size.width || uint32_t(y) >= size.height)
        return;
    if (withAlpha)
        image->SetPixel32(x, y, colour);
    else
        image->SetPixel(x, y, colour);
}

} // namespace

void BitmapData_SetPixel(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    BmdSetPixel(vm, self, argc, argv, false);
}

void BitmapData_SetPixel32(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    BmdSetPixel(vm, self, argc, argv, true);
}

void BitmapData_FillRect(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    Render::DrawableRect rect;
    uint32_t colour = 0;
    if (!BmdRequiredRect(vm, argc, argv, 0, rect) || !BmdUIntArg(argc, argv, 1, 0, colour))
        return;
    // A rectangle of negative width or height fills the area it spans.
    if (rect.x2 < rect.x1)
        std::swap(rect.x1, rect.x2);
    // Each axis is put in order on its own: corners (10, 8) and (4, 2) become (4, 2) and (10, 8),
    // and a rectangle inverted only in y keeps its x edges.
    if (rect.y2 < rect.y1)
        std::swap(rect.y1, rect.y2);
    if (Render::DrawableImage* image = BmdSelfImage(vm, self))
        image->FillRect(rect, colour);
}

void BitmapData_FloodFill(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    int32_t x = 0, y = 0;
    uint32_t colour = 0;
    if (!BmdIntArg(argc, argv, 0, 0, x) || !BmdIntArg(argc, argv, 1, 0, y) ||
        !BmdUIntArg(argc, argv, 2, 0, colour))
        return;
    if (Render::DrawableImage* image = BmdSelfImage(vm, self))
        image->FloodFill(x, y, colour);
}

void BitmapData_Scroll(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    int32_t x = 0, y = 0;
    if (!BmdIntArg(argc, argv, 0, 0, x) || !BmdIntArg(argc, argv, 1, 0, y))
        return;
    if (Render::DrawableImage* image = BmdSelfImage(vm, self))
        image->Scroll(x, y);
}

void BitmapData_Noise(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    int32_t seed = 0;
    // These starting values repeat the defaults passed to the converters below, so a call with
    // only a seed gives the range 0 to 255, mask 7 and no grey.
    uint32_t low = 0, high = 255, mask = 7;
    if (!BmdIntArg(argc, argv, 0, 0, seed) || !BmdUIntArg(argc, argv, 1, 0, low) ||
        !BmdUIntArg(argc, argv, 2, 255, high) || !BmdUIntArg(argc, argv, 3, 7, mask))
        return;
    bool grey = argc > 4 && argv[4].ToBoolean();
    if (Render::DrawableImage* image = BmdSelfImage(vm, self))
        image->Noise(seed, low, high, mask, grey);
}

void BitmapData_PerlinNoise(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    // argv[0] to argv[5] are read below without another count check, so a call with fewer than six
    // arguments has to end here. Only the later ones are optional.
    if (argc < 6) {
        BmdArgs::ArgumentError(vm, 1063);
        return;
    }
    double baseX = 0, baseY = 0;
    uint32_t octaves = 0, seed = 0, mask = 7;
    if (!argv[0].ToNumber(baseX) || !argv[1].ToNumber(baseY) || !argv[2].ToUInt32(octaves) ||
        !argv[3].ToUInt32(seed))
        return;
    Render::PerlinNoiseParams params;
    params.baseX = float(baseX);
    params.baseY = float(baseY);
    params.numOctaves = octaves;
    // The seed is converted as unsigned and then cast back to signed, which keeps its bit pattern:
    // -1 arrives as 4294967295 and becomes -1 again.
    params.seed = int32_t(seed);
    params.stitch = argv[4].ToBoolean();
    params.fractalNoise = argv[5].ToBoolean();
    // With six arguments the mask keeps its starting value of 7. A failed conversion of a supplied
    // mask ends the call before any noise is drawn.
    if (argc > 6 && !argv[6].ToUInt32(mask))
        return;
    params.channelOptions = mask;
    params.grayScale = argc > 7 && argv[7].ToBoolean();
    // A null or undefined offsets argument counts as none given, and offsetCount stays as the
    // parameter object set it.
    if (argc > 8 && !argv[8].IsNullOrUndefined()) {
        ArrayInstance* array = ArrayInstance::FromValue(argv[8]);
        if (!array)
            return;
        const ArrayElementStore& store = array->GetStore();
        // The kernel keeps as many offsets as it has octave slots for.
        const uint64_t used = store.GetLength() < 64 ? store.GetLength() : 64;
        for (uint64_t i = 0; i < used && params.offsetCount < Render::PerlinNoiseParams::kMaxOffsets; ++i) {
            const AS3Value& element = store.At(i);
            double x = 0, y = 0;
            // An element that is not a Point still takes a slot, with offset 0, 0. An array of a
            // point, null and a point fills slots 0, 1 and 2, so later offsets keep their place.
            // IsObject is tested before the cast because other values hold no object pointer.
            if (PointInstance* p = element.IsObject() ? dynamic_cast<PointInstance*>(
                                                            static_cast<AS3Object*>(element.AsObject()))
                                                      : nullptr) {
                x = p->X();
                y = p->Y();
            }
            params.offsets[params.offsetCount][0] = float(x);
            params.offsets[params.offsetCount][1] = float(y);
            ++params.offsetCount;
        }
    }
    if (Render::DrawableImage* image = BmdSelfImage(vm, self))
        image->PerlinNoise(params);
}

void BitmapData_ColorTransform(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RectangleInstance* r = nullptr;
    ColorTransformInstance* ct = nullptr;
    if (!BmdArgs::Object(vm, argc, argv, 0, r) || !BmdArgs::Object(vm, argc, argv, 1, ct))
        return;
    // A null rectangle or a null transform raises 2077 here, which is why this member does not use
    // BmdRequiredRect with its 2007.
    if (!r || !ct) {
        BmdArgs::ArgumentError(vm, 2077);
        return;
    }
    Render::DrawableRect rect;
    BmdArgs::IntRect(argv[0], rect);
    Render::DrawableImage* image = BmdSelfImage(vm, self);
    if (!image)
        return;
    const Render::Cxform cx = ct->ToPlayer();
    // The image takes one flat array: the four multipliers in m[0] to m[3], then the four added
    // terms in m[4] to m[7]. Channel 2, for example, uses m[2] and m[6].
    float m[8];
    for (int i = 0; i < 4; ++i) {
        m[i] = cx.M[Render::Cxform::kMul][i];
        m[4 + i] = cx.M[Render::Cxform::kAdd][i];
    }
    image->ColorTransform(rect, m);
}

namespace {

// rect narrowed to the image's own pixels; an empty result when they do not meet.
void BmdClipToImage(const Render::DrawableImage& image, Render::DrawableRect& rect) {
    const Render::ImageSize size = image.GetSize();
    // The explicit int64_t lets signed edges and unsigned sizes share one comparison. On a 100 by
    // 50 image, (90, -5) to (120, 10) becomes (90, 0) to (100, 10). An inverted rectangle ends up
    // in the empty case below.
    const int64_t x1 = std::max<int64_t>(rect.x1, 0), y1 = std::max<int64_t>(rect.y1, 0);
    const int64_t x2 = std::min<int64_t>(rect.x2, size.width), y2 = std::min<int64_t>(rect.y2, size.height);
    if (x1 >= x2 || y1 >= y2) {
        rect = Render::DrawableRect();
        return;
    }
    rect = Render::DrawableRect{int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2)};
}

} // namespace

void BitmapData_GetPixels(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    Render::DrawableRect rect;
    if (!BmdRequiredRect(vm, argc, argv, 0, rect))
        return;
    Render::DrawableImage* image = BmdSelfImage(vm, self);
    if (!image)
        return;
    // Null is set early, so each later return, including a failed allocation, hands the script
    // null instead of a half-filled array.
    result.SetNull();
    // This test must stay ahead of the clipping. A rectangle with no width or height gives null,
    // while one that merely lies outside the bitmap is clipped to empty and gives an array of
    // length 0.
    if (rect.x1 == rect.x2 || rect.y1 == rect.y2)
        return;
    // Only the part inside the bitmap has pixels: the result is sized by it, however far the
    // rectangle reaches.
    BmdClipToImage(*image, rect);
    AS3Value made;
    if (!vm.MakeByteArray(made))
        return;
    ByteArray* bytes = ByteArray::FromValue(made);
    if (!bytes)
        return;
    // Counted in 64 bits because each pixel takes four bytes and the byte length must fit 32 bits.
    // A 20 by 10 area gives 200 pixels and 800 bytes; 1073741823 pixels is the most that passes.
    const int64_t count = (int64_t(rect.x2) - rect.x1) * (int64_t(rect.y2) - rect.y1);
    if (count < 0 || count * 4 > int64_t(UINT32_MAX))
        return;
    // The pixels are written from position 0 on; the position ends after the last one.
    if (!bytes->SetLength(uint32_t(count * 4)))
        return;
    BmdByteOutput out(bytes);
    image->GetPixels(rect, &out);
    result = made;
}

void BitmapData_GetVector(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    Render::DrawableRect rect;
    if (!BmdRequiredRect(vm, argc, argv, 0, rect))
        return;
    Render::DrawableImage* image = BmdSelfImage(vm, self);
    if (!image)
        return;
    result.SetNull();
    // As in BitmapData_GetPixels, the given rectangle is tested before clipping, so a flat one
    // gives null and one outside the bitmap gives an empty vector.
    if (rect.x1 == rect.x2 || rect.y1 == rect.y2)
        return;
    // Only the part inside the bitmap has pixels: the result is sized by it, however far the
    // rectangle reaches.
    BmdClipToImage(*image, rect);
    GCPtr<AS3Object> made;
    if (!vm.ConstructInstance(made, vm.GetBuiltinClass(VM::kClassVectorUInt), 0, nullptr))
        return;
    VectorInstance* vector = dynamic_cast<VectorInstance*>(made.Get());
    if (!vector)
        return;
    const int64_t count = (int64_t(rect.x2) - rect.x1) * (int64_t(rect.y2) - rect.y1);
    // The vector's length counts elements and not bytes, so here the pixel count itself is
    // compared with the 32-bit limit.
    if (count < 0 || count > int64_t(UINT32_MAX))
        return;
    if (!vector->SetLength(uint32_t(count)))
        return;
    BmdVectorOutput out(vector);
    image->GetPixels(rect, &out);
    result.SetObject(made);
}

namespace {

// setPixels and setVector: the pixels the input holds are written, then a short input raises
// `shortError`; with `shortError` 0 a short input writes nothing and raises RangeError 2006.
// `sourceName` names the input in the null error.
template <class Source, class Input>
void BmdSetPixelsFrom(VM& vm, const AS3Value& self, uint32_t argc, AS3Value* argv, int32_t shortError,
                      const char* sourceName) {
    Render::DrawableRect rect;
    Source* source = nullptr;
    // The rectangle is checked before the source, and both before the receiver, so with several
    // bad arguments the rectangle's error is the one raised.
    if (!BmdRequiredRect(vm, argc, argv, 0, rect) || !BmdArgs::Object(vm, argc, argv, 1, source))
        return;
    if (!source) {
        BmdArgs::NullArgument(vm, sourceName);
        return;
    }
    Render::DrawableImage* image = BmdSelfImage(vm, self);
    if (!image)
        return;
    // Only the part inside the image demands input. On a 100 by 50 image, the rectangle (90, 0) to
    // (110, 10) needs 100 values and not 200.
    const uint32_t needed = BmdClippedCount(rect, image);
    Input in(source);
    const uint32_t held = in.GetValueCount();
    // This must run before SetPixels, because a short vector may not change any pixel. An input of
    // exactly the needed length passes.
    if (shortError == 0 && held < needed) {
        vm.ThrowRangeError(ErrorInfo(2006, vm.GetStringManager().CreateFromCString(
                                               "Error #2006: The supplied index is out of bounds.")));
        return;
    }
    image->SetPixels(rect, &in);
    // With shortError 0 a short input has already returned above, so a non-zero code is always
    // raised here. The pixels written before it stay.
    if (held < needed)
        BmdArgs::Error(vm, shortError);
}

} // namespace

void BitmapData_SetPixels(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    BmdSetPixelsFrom<ByteArray, BmdByteInput>(vm, self, argc, argv, 2030, "inputByteArray");
}

// The 0 selects the check made before writing, where BitmapData_SetPixels passes 2030 to report
// the shortage afterwards.
void BitmapData_SetVector(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    BmdSetPixelsFrom<VectorInstance, BmdVectorInput>(vm, self, argc, argv, 0,
                                                     "imputVector"); // scripts see this spelling
}

} // namespace AS3
} // namespace Rediduduv
