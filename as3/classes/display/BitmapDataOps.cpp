// BitmapData's operations between bitmaps and on areas: copies, merges, palette maps, dissolves,
// thresholds, comparisons, bounds, histograms, hit tests, draw and applyFilter. Object arguments
// are checked for their class (TypeError 1034) and for null (TypeError 2007) before use.
#include <cstdio>
#include <cstring>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/BitmapData.h"
#include "as3/classes/display/BitmapDataMembers.h"
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/DisplayEnumClasses.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/filters/BitmapFilter.h"
#include "as3/classes/geom/ColorTransform.h"
#include "as3/classes/geom/Matrix.h"
#include "as3/classes/geom/Point.h"
#include "as3/classes/geom/Rectangle.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/array/ArrayElementStore.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/ErrorInfo.h"
#include "kernel/log/Log.h"
#include "render/context/tree/TreeRoot.h"
#include "render/image/drawable/DrawableDrawBitmap.h"
#include "render/image/drawable/DrawableFilter.h"
#include "render/image/drawable/DrawableImage.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/load/image/ImageResource.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

using BmdOpArgs = BitmapDataArgs;

// Source bitmap, rectangle and point of the members that read a source area: each null raises
// TypeError 2007 (in that order), another class TypeError 1034.
struct BmdSourceArea {
    // Plain borrowed pointer into the argument values; nothing here keeps the object alive beyond
    // the call.
    BitmapDataInstance* source = nullptr;
    Render::DrawableRect rect;
    Render::DrawablePoint point;
};

// Runs the three class checks before any null check, so a wrong class wins over an earlier null:
// (null, "x", point) raises TypeError 1034 for the text, not 2007 for the null. On false an error
// has been raised and the caller just returns.
bool BmdReadSourceArea(VM& vm, uint32_t argc, AS3Value* argv, BmdSourceArea& out) {
    RectangleInstance* r = nullptr;
    PointInstance* p = nullptr;
    if (!BmdOpArgs::Object(vm, argc, argv, 0, out.source) || !BmdOpArgs::Object(vm, argc, argv, 1, r) ||
        !BmdOpArgs::Object(vm, argc, argv, 2, p))
        return false;
    // A missing argument reads as undefined and leaves its pointer null, so passing this test also
    // proves that argc is at least 3. That is what allows argv[1] and argv[2] to be indexed
    // directly below.
    if (!out.source || !r || !p) {
        BmdOpArgs::NullArgument(vm, !out.source ? "sourceBitmapData" : !r ? "sourceRect" : "destPoint");
        return false;
    }
    // The classes are already known, so the two conversions cannot be refused and their results
    // are dropped. The far edge is truncated from the sum, not from the width: x = 1.5 and width =
    // 1.5 give x1 = 1 and x2 = 3, two pixels wide.
    BmdOpArgs::IntRect(argv[1], out.rect);
    BmdOpArgs::IntPoint(argv[2], out.point);
    return true;
}

// This image and the source's; ArgumentError 2015 when either is missing.
bool BmdImages(VM& vm, const AS3Value& self, BitmapDataInstance* source, Render::DrawableImage*& image,
               Render::DrawableImage*& sourceImage, BitmapDataInstance** data = nullptr) {
    // Resolves the receiver, then its image, then the source's image, and stops at the first
    // failure, so when both bitmaps lack an image the error comes from the receiver. Callers have
    // already read their arguments, which puts argument errors ahead of image errors.
    BitmapDataInstance* d = BmdOpArgs::Self(vm, self);
    if (!d)
        return false;
    if (data)
        *data = d;
    image = BmdOpArgs::Image(vm, d);
    if (!image)
        return false;
    // The source must be non-null here; callers get it from BmdReadSourceArea, which refuses null.
    sourceImage = BmdOpArgs::Image(vm, source);
    return sourceImage != nullptr;
}

// The default stands in for an argument past the count and for nothing else: an undefined that was
// passed explicitly is converted like any other value. False means that the conversion failed, and
// callers then return without raising an error of their own.
bool BmdUInt(uint32_t argc, AS3Value* argv, uint32_t i, uint32_t def, uint32_t& out) {
    out = def;
    return i >= argc || argv[i].ToUInt32(out);
}

// The signed twin of BmdUInt. PixelDissolve reads its count through this one so that a negative
// number stays negative and can be refused.
bool BmdInt(uint32_t argc, AS3Value* argv, uint32_t i, int32_t def, int32_t& out) {
    out = def;
    return i >= argc || argv[i].ToInt32(out);
}

} // namespace

// Answers with a number when the sizes differ and with a new BitmapData otherwise. The new bitmap
// starts as a clone of the receiver, which gives it the right size, and then serves as the target
// of the image comparison, so neither input is written to. On an error the result is left
// untouched.
void BitmapData_Compare(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    BitmapDataInstance* d = BmdOpArgs::Self(vm, self);
    BitmapDataInstance* other = nullptr;
    if (!d || !BmdOpArgs::Object(vm, argc, argv, 0, other))
        return;
    if (!other) {
        BmdOpArgs::TypeError(vm, 2007);
        return;
    }
    // Width is tested first, so 10x10 against 20x30 gives -3 and never reaches -4. The sizes come
    // from the instances, so a mismatch is answered before the other bitmap's image is asked for.
    if (d->GetWidth() != other->GetWidth()) {
        result.SetInt(-3);
        return;
    }
    if (d->GetHeight() != other->GetHeight()) {
        result.SetInt(-4);
        return;
    }
    // Looked up ahead of the clone, so a bitmap without an image raises its error before a copy is
    // made.
    Render::DrawableImage* otherImage = BmdOpArgs::Image(vm, other);
    if (!otherImage)
        return;
    AS3Value clone;
    // Calls the script member directly with no arguments. If it fails, the local value holds no
    // BitmapData and the check below ends the call.
    BitmapData_Clone(vm, self, clone, 0, nullptr);
    BitmapDataInstance* copy = BitmapDataInstance::FromValue(clone);
    if (!copy)
        return;
    Render::DrawableImage* copyImage = BmdOpArgs::Image(vm, copy);
    Render::DrawableImage* image = copyImage ? BmdOpArgs::Image(vm, d) : nullptr;
    if (!image)
        return;
    copyImage->Compare(image, otherImage);
    result = clone;
}

// Both channel arguments fall back to 0 when missing and are handed on unchecked; what they select
// is decided by the image's CopyChannel.
void BitmapData_CopyChannel(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    BmdSourceArea area;
    uint32_t from = 0, to = 0;
    if (!BmdReadSourceArea(vm, argc, argv, area) || !BmdUInt(argc, argv, 3, 0, from) ||
        !BmdUInt(argc, argv, 4, 0, to))
        return;
    Render::DrawableImage *image = nullptr, *sourceImage = nullptr;
    if (BmdImages(vm, self, area.source, image, sourceImage))
        image->CopyChannel(sourceImage, area.rect, area.point, int32_t(from), int32_t(to));
}

// Resolves the images itself instead of through BmdImages because a third bitmap, the optional
// alpha source, is involved and follows a different rule from the other two.
void BitmapData_CopyPixels(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    BmdSourceArea area;
    BitmapDataInstance* alpha = nullptr;
    PointInstance* alphaPoint = nullptr;
    if (!BmdReadSourceArea(vm, argc, argv, area) || !BmdOpArgs::Object(vm, argc, argv, 3, alpha) ||
        !BmdOpArgs::Object(vm, argc, argv, 4, alphaPoint))
        return;
    const bool mergeAlpha = argc > 5 && argv[5].ToBoolean();
    BitmapDataInstance* d = BmdOpArgs::Self(vm, self);
    Render::DrawableImage* image = d ? BmdOpArgs::Image(vm, d) : nullptr;
    if (!image)
        return;
    // Uses GetImage where the receiver and source use Image: an alpha bitmap without an image
    // raises nothing and is treated as if no alpha bitmap had been passed.
    Render::DrawableImage* alphaImage = alpha ? alpha->GetImage() : nullptr;
    Render::DrawableImage* sourceImage = BmdOpArgs::Image(vm, area.source);
    if (!sourceImage)
        return;
    // The point's address is passed on in every case; without an alpha point argument it keeps its
    // default-constructed value.
    Render::DrawablePoint ap;
    if (alphaPoint)
        BmdOpArgs::IntPoint(argv[4], ap);
    image->CopyPixels(sourceImage, area.rect, area.point, alphaImage, &ap, mergeAlpha);
}

// The seed, count and fill colour each default to 0. The image's PixelDissolve returns an integer
// that becomes the script result, which a script can feed back as the next seed to continue the
// dissolve.
void BitmapData_PixelDissolve(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    BmdSourceArea area;
    int32_t seed = 0, count = 0;
    uint32_t fill = 0;
    if (!BmdReadSourceArea(vm, argc, argv, area) || !BmdInt(argc, argv, 3, 0, seed) ||
        !BmdInt(argc, argv, 4, 0, count) || !BmdUInt(argc, argv, 5, 0, fill))
        return;
    // Refused before any image is looked up, so a negative count raises RangeError 2027 even on a
    // bitmap without an image.
    if (count < 0) {
        char text[112];
        // The fixed text is 69 characters and the longest count, -2147483648, adds 11, so with the
        // terminator at most 81 of the 112 bytes are used. Recount if the message grows.
        std::snprintf(text, sizeof text,
                      "Error #2027: Parameter numPixels must be a non-negative number; got %d.", count);
        vm.ThrowRangeError(ErrorInfo(2027, vm.GetStringManager().CreateCopyFromCString(text)));
        return;
    }
    Render::DrawableImage *image = nullptr, *sourceImage = nullptr;
    if (BmdImages(vm, self, area.source, image, sourceImage))
        result.SetInt(image->PixelDissolve(sourceImage, area.rect, area.point, seed, count, fill));
}

// Needs exactly seven arguments: three for the source area and four multipliers. With another
// count it returns without an error, so the 2007 for a missing argument cannot arise here.
void BitmapData_Merge(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (argc != 7)
        return;
    BmdSourceArea area;
    if (!BmdReadSourceArea(vm, argc, argv, area))
        return;
    // The count check above makes argv[3] to argv[6] present. All four are converted before the
    // image is touched, so a failed conversion leaves the pixels as they were.
    uint32_t m[4] = {};
    for (uint32_t i = 0; i < 4; ++i)
        if (!argv[3 + i].ToUInt32(m[i]))
            return;
    Render::DrawableImage *image = nullptr, *sourceImage = nullptr;
    if (BmdImages(vm, self, area.source, image, sourceImage))
        image->Merge(sourceImage, area.rect, area.point, m[0], m[1], m[2], m[3]);
}

// Arguments 3 to 6 are optional arrays that fill table slots 0 to 3. Fewer than three arguments
// return without an error, unlike CopyChannel, which raises 2007 for them.
void BitmapData_PaletteMap(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (argc <= 2)
        return;
    BmdSourceArea area;
    if (!BmdReadSourceArea(vm, argc, argv, area))
        return;
    static_assert(sizeof(uint32_t) * 256 * 4 <= 4096, "tables fit the stack");
    uint32_t tables[4][256];
    // A null entry tells the image that this channel has no table. The others point into the local
    // array above, so PaletteMap must not keep them after it returns.
    const uint32_t* used[4] = {nullptr, nullptr, nullptr, nullptr};
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t i = 3 + c;
        // Missing, null and undefined arrays are all skipped, so a script can pass null for one
        // channel and still give a table for a later one.
        if (i >= argc || argv[i].IsNullOrUndefined())
            continue;
        ArrayInstance* array = ArrayInstance::FromValue(argv[i]);
        if (!array) {
            BmdOpArgs::TypeError(vm, 1034);
            return;
        }
        const ArrayElementStore& store = array->GetStore();
        // Reads exactly 256 entries whatever the array's length. One entry that fails to convert
        // ends the whole call before any pixel is written.
        for (uint32_t k = 0; k < 256; ++k) {
            tables[c][k] = 0;
            if (!store.At(k).ToUInt32(tables[c][k]))
                return;
        }
        // Set after the last entry has converted, so a half-filled table is never passed on.
        used[c] = tables[c];
    }
    Render::DrawableImage *image = nullptr, *sourceImage = nullptr;
    if (BmdImages(vm, self, area.source, image, sourceImage))
        image->PaletteMap(sourceImage, area.rect, area.point, used);
}

// Checks run in the order source area, operation, numbers, images, and the first failure decides
// the error. Fewer than five arguments return with no error, since the threshold at index 4 has no
// default.
void BitmapData_Threshold(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    if (argc <= 4)
        return;
    BmdSourceArea area;
    if (!BmdReadSourceArea(vm, argc, argv, area))
        return;
    // The position in this table is the number passed to the image's Threshold, for example ">="
    // is 3, so the order here and the numbering there must change together.
    static const char* const kOperations[] = {"<", "<=", ">", ">=", "==", "!="};
    int32_t operation = -1;
    // No operation is a missing argument; a value that is no text has the wrong type.
    if (argv[3].IsNullOrUndefined()) {
        BmdOpArgs::TypeError(vm, 2007);
        return;
    }
    if (!argv[3].IsString()) {
        BmdOpArgs::ArgumentError(vm, 2005);
        return;
    }
    {
        const RIr::ASStringEntry* text = argv[3].AsStringNode();
        // The comparison is exact: " <" or "=<" matches nothing, leaves operation at -1 and ends
        // in ArgumentError 2005 below.
        for (int32_t i = 0; i < 6; ++i)
            if (text && strcmp(text->chars, kOperations[i]) == 0)
                operation = i;
    }
    // An unknown operation is reported as the wrong kind of argument, as a non-text one is.
    if (operation < 0) {
        BmdOpArgs::ArgumentError(vm, 2005);
        return;
    }
    // The default mask has every bit set, so without a mask argument the whole pixel value takes
    // part. The replacement colour defaults to 0.
    uint32_t threshold = 0, colour = 0, mask = 0xFFFFFFFFu;
    if (!argv[4].ToUInt32(threshold) || !BmdUInt(argc, argv, 5, 0, colour) ||
        !BmdUInt(argc, argv, 6, 0xFFFFFFFFu, mask))
        return;
    const bool copySource = argc > 7 && argv[7].ToBoolean();
    Render::DrawableImage *image = nullptr, *sourceImage = nullptr;
    if (BmdImages(vm, self, area.source, image, sourceImage))
        result.SetUInt(image->Threshold(sourceImage, area.rect, area.point, operation, threshold, colour,
                                        mask, copySource));
}

// All three arguments are optional here: mask and colour default to 0, and the find flag to true.
void BitmapData_GetColorBoundsRect(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc,
                                   AS3Value* argv) {
    uint32_t mask = 0, colour = 0;
    if (!BmdUInt(argc, argv, 0, 0, mask) || !BmdUInt(argc, argv, 1, 0, colour))
        return;
    const bool find = argc > 2 ? argv[2].ToBoolean() : true;
    BitmapDataInstance* d = BmdOpArgs::Self(vm, self);
    Render::DrawableImage* image = d ? BmdOpArgs::Image(vm, d) : nullptr;
    if (!image)
        return;
    const Render::DrawableRect r = image->GetColorBoundsRect(mask, colour, find);
    // The image reports edges and the script rectangle wants a size, so x1 = 2 and x2 = 5 become x
    // = 2, width = 3. Converting to double before subtracting keeps the difference of two extreme
    // edges from overflowing an int.
    MakeRectangle(vm, r.x1, r.y1, double(r.x2) - r.x1, double(r.y2) - r.y1, result);
}

// A missing or null rectangle is passed on as a null pointer, leaving the choice of area to the
// image. The counts are gathered into a flat local array first and then repacked into nested
// script vectors.
void BitmapData_Histogram(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RectangleInstance* r = nullptr;
    if (!BmdOpArgs::Object(vm, argc, argv, 0, r))
        return;
    Render::DrawableRect rect;
    if (r)
        BmdOpArgs::IntRect(argv[0], rect);
    BitmapDataInstance* d = BmdOpArgs::Self(vm, self);
    Render::DrawableImage* image = d ? BmdOpArgs::Image(vm, d) : nullptr;
    if (!image)
        return;
    // Four runs of 256 counts, one run per channel, read back as counts[c * 256 + k]: value 10 of
    // blue (c = 2) is at index 522.
    uint32_t counts[1024];
    image->Histogram(r ? &rect : nullptr, counts);
    // Vector.<Vector.<Number>> with one Vector.<Number> of 256 counts per channel: red, green,
    // blue, alpha.
    Class* numbers = vm.GetVectorDoubleClass();
    // The outer class is made by instantiating Vector over the traits of Vector.<Number>, so those
    // must exist first; a null at either step ends the call below.
    ClassTraits* outerTraits = numbers ? InstantiateVectorClass(vm, numbers->GetClassTraits()) : nullptr;
    Class* outerClass = outerTraits ? vm.GetClassObject(outerTraits) : nullptr;
    GCPtr<AS3Object> outer;
    AS3Value four(int32_t(4));
    if (!outerClass || !vm.ConstructInstance(outer, outerClass, 1, &four))
        return;
    // The result already holds the outer vector while it is being filled, so an early return from
    // here on leaves the slots not yet reached unset.
    result.SetObject(outer);
    auto* outerVector = dynamic_cast<VectorInstance*>(outer.Get());
    if (!outerVector)
        return;
    for (uint32_t c = 0; c < 4; ++c) {
        GCPtr<AS3Object> channel;
        AS3Value size(int32_t(256));
        if (!vm.ConstructInstance(channel, numbers, 1, &size))
            return;
        auto* channelVector = dynamic_cast<VectorInstance*>(channel.Get());
        if (!channelVector)
            return;
        // The element type is Number, so each count goes in as a double, which holds every 32-bit
        // count exactly.
        for (uint32_t k = 0; k < 256; ++k)
            if (!channelVector->SetAt(k, AS3Value(double(counts[c * 256 + k]))))
                return;
        AS3Value element;
        element.SetObject(channel);
        if (!outerVector->SetAt(c, element))
            return;
    }
}

// The class of the second argument picks the test: Rectangle, Point, BitmapData, then a display
// Bitmap; anything else raises ArgumentError 2005. The result is set to false up front so that
// every error path leaves a boolean behind.
void BitmapData_HitTest(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetBool(false);
    PointInstance* first = nullptr;
    // The defaults differ: 0 for the first bitmap's threshold, 1 for the second's. The second
    // point and threshold are checked even when the second object is a rectangle or point and
    // makes no use of them.
    uint32_t firstAlpha = 0, secondAlpha = 1;
    PointInstance* secondPoint = nullptr;
    if (!BmdOpArgs::Object(vm, argc, argv, 0, first) || !BmdUInt(argc, argv, 1, 0, firstAlpha) ||
        !BmdOpArgs::Object(vm, argc, argv, 3, secondPoint) || !BmdUInt(argc, argv, 4, 1, secondAlpha))
        return;
    if (!first) {
        BmdOpArgs::TypeError(vm, 2007);
        return;
    }
    BitmapDataInstance* d = BmdOpArgs::Self(vm, self);
    Render::DrawableImage* image = d ? BmdOpArgs::Image(vm, d) : nullptr;
    if (!image)
        return;
    Render::DrawablePoint firstAt;
    BmdOpArgs::IntPoint(argv[0], firstAt);
    const AS3Value& second = argv[2];
    Render::DrawableRect rect;
    // IntRect doubles as the class test: false means no Rectangle, and the next kind is tried.
    if (BmdOpArgs::IntRect(second, rect)) {
        result.SetBool(image->HitTest(firstAt, rect, firstAlpha));
        return;
    }
    Render::DrawablePoint at;
    if (BmdOpArgs::IntPoint(second, at)) {
        // A point is tested as a rectangle of one pixel: (5, 7) becomes x 5 to 6 and y 7 to 8.
        rect = Render::DrawableRect{at.x, at.y, at.x + 1, at.y + 1};
        // For a point a threshold of 0 is raised to 1; the rectangle case above passes 0 through
        // as it is.
        result.SetBool(image->HitTest(firstAt, rect, firstAlpha == 0 ? 1 : firstAlpha));
        return;
    }
    Render::DrawablePoint secondAt;
    if (BitmapDataInstance* other = BitmapDataInstance::FromValue(second)) {
        // The second point is needed only when the second object is a bitmap, so its null check
        // sits in the two bitmap branches and not with the shared checks above.
        if (!secondPoint) {
            BmdOpArgs::NullArgument(vm, "secondBitmapDataPoint");
            return;
        }
        BmdOpArgs::IntPoint(argv[3], secondAt);
        Render::DrawableImage* otherImage = BmdOpArgs::Image(vm, other);
        if (otherImage)
            result.SetBool(image->HitTest(otherImage, firstAt, secondAt, firstAlpha, secondAlpha));
        return;
    }
    // A display Bitmap: its bitmap data's image resource, placed at the second point as a
    // BitmapData would be (a Bitmap's own position does not count).
    if (second.IsObject() && DisplayObjectInstance::FromObject(second.AsObject())) {
        AS3Value data;
        RIr::MovieImpl* movie = vm.GetScriptMovie();
        // The cast to MovieRootServices is valid only for a script root of AVM version 2, so the
        // version is tested first. Without such a root the property cannot be read and the call
        // ends in ArgumentError 2005.
        auto* root = movie && movie->GetScriptRoot() && movie->GetScriptRoot()->GetAVMVersion() == 2
                         ? static_cast<MovieRootServices*>(movie->GetScriptRoot())
                         : nullptr;
        auto* object = static_cast<AS3Object*>(second.AsObject());
        // The match is on the qualified class name, so other display objects, such as a plain
        // Sprite, fall through to ArgumentError 2005.
        const RIr::ASString name = object->GetTraitsQualifiedName(true);
        if (root && strcmp(name.ToCStr(), "flash.display.Bitmap") == 0 &&
            root->GetNamedProperty(object, "bitmapData", data)) {
            // Each step of this chain may be null. A Bitmap with no bitmap data or no loaded image
            // raises nothing for it and the answer stays false.
            BitmapDataInstance* other = BitmapDataInstance::FromValue(data);
            RIr::ImageResource* resource = other ? other->GetImageResource() : nullptr;
            Render::Image* resourceImage = resource ? resource->GetImage() : nullptr;
            Render::ImageBase* otherImage = resourceImage ? resourceImage->GetRenderImage() : nullptr;
            if (!secondPoint) {
                BmdOpArgs::NullArgument(vm, "secondBitmapDataPoint");
                return;
            }
            BmdOpArgs::IntPoint(argv[3], secondAt);
            if (otherImage)
                result.SetBool(image->HitTest(otherImage, firstAt, secondAt, firstAlpha, secondAlpha));
            return;
        }
    }
    // Any other second object (null included) is an argument of the wrong kind.
    BmdOpArgs::ArgumentError(vm, 2005);
}

// Works in three stages: gather the optional arguments into params, resolve the target image, then
// choose the drawing path by the source's class. Params stay in pixels until the display tree path
// rescales them. A null source, or one that is neither a BitmapData nor a display object, raises
// ArgumentError 1508.
void BitmapData_Draw(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    const AS3Value& source = BmdOpArgs::Arg(argc, argv, 0);
    if (source.IsNullOrUndefined()) {
        BmdOpArgs::ArgumentError(vm, 1508);
        return;
    }
    MatrixInstance* matrix = nullptr;
    ColorTransformInstance* colour = nullptr;
    RectangleInstance* clip = nullptr;
    if (!BmdOpArgs::Object(vm, argc, argv, 1, matrix) || !BmdOpArgs::Object(vm, argc, argv, 2, colour) ||
        !BmdOpArgs::Object(vm, argc, argv, 4, clip))
        return;
    Render::DrawBitmapParams params;
    if (matrix) {
        // The script matrix is in pixels; the player form carries its translation in twips.
        params.matrix = matrix->ToPlayer();
        // Column 3 holds the translation. Taking it from the script fields keeps a tx of 10 as 10,
        // where the player form would have 200.
        params.matrix.M[0][3] = float(matrix->Field(MatrixInstance::kTx));
        params.matrix.M[1][3] = float(matrix->Field(MatrixInstance::kTy));
    }
    if (colour) {
        const Render::Cxform cx = colour->ToPlayer();
        // Slots 0 to 3 take the multipliers and slots 4 to 7 the offsets, in the same channel
        // order.
        for (int i = 0; i < 4; ++i) {
            params.cxform[i] = cx.M[Render::Cxform::kMul][i];
            params.cxform[4 + i] = cx.M[Render::Cxform::kAdd][i];
        }
    }
    if (clip) {
        // A separate flag, so that an empty clip rectangle stays distinct from no clip at all.
        params.hasClip = true;
        BmdOpArgs::IntRect(argv[4], params.clip);
    }
    params.smoothing = argc > 5 && argv[5].ToBoolean();
    const AS3Value& blend = BmdOpArgs::Arg(argc, argv, 3);
    // A blend argument that is no text, null included, is ignored and raises no error; params
    // keeps its default mode.
    if (blend.IsString()) {
        const RIr::ASStringEntry* text = blend.AsStringNode();
        params.blendMode = text ? ParseBlendModeName(text->chars) : 0;
    }
    BitmapDataInstance* d = BmdOpArgs::Self(vm, self);
    Render::DrawableImage* image = d ? BmdOpArgs::Image(vm, d) : nullptr;
    if (!image)
        return;
    // Any BitmapData is drawn, whatever the target's own class.
    if (BitmapDataInstance* other = BitmapDataInstance::FromValue(source)) {
        // Resolved before the blend mode is looked at, so a source without an image raises
        // ArgumentError 2015 even in a mode that would draw nothing.
        Render::DrawableImage* otherImage = BmdOpArgs::Image(vm, other);
        // "alpha" and "erase" need a display object: drawn from a BitmapData they change nothing.
        if (otherImage && params.blendMode != 11 && params.blendMode != 12)
            image->DrawBitmap(otherImage, params);
        return;
    }
    if (DisplayObjectInstance* object =
            source.IsObject() ? DisplayObjectInstance::FromObject(source.AsObject()) : nullptr) {
        // A script object with no player object behind it draws nothing and raises no error.
        RIr::DisplayObjectBase* player = object->GetDisplayObject();
        if (!player)
            return;
        // "alpha" and "erase" change only the target's alpha, which a tree drawn through the
        // device's blend states cannot: a Bitmap's pixels are drawn in software, as a BitmapData.
        if (params.blendMode == 11 || params.blendMode == 12) {
            RIr::MovieImpl* movie = vm.GetScriptMovie();
            // As in HitTest, the version test must come before the cast. Without a version 2 root,
            // or when the source is no Bitmap, control goes on to the tree path with the blend
            // mode unchanged.
            auto* root = movie && movie->GetScriptRoot() && movie->GetScriptRoot()->GetAVMVersion() == 2
                             ? static_cast<MovieRootServices*>(movie->GetScriptRoot())
                             : nullptr;
            auto* shown = static_cast<AS3Object*>(source.AsObject());
            AS3Value data;
            if (root && strcmp(shown->GetTraitsQualifiedName(true).ToCStr(), "flash.display.Bitmap") == 0 &&
                root->GetNamedProperty(shown, "bitmapData", data)) {
                // This path must stay ahead of the scaling by 0.05 below: bitmap pixels are drawn
                // with the matrix in pixels, as in the BitmapData case. A Bitmap without pixels
                // draws nothing and raises nothing.
                BitmapDataInstance* shownData = BitmapDataInstance::FromValue(data);
                Render::DrawableImage* shownImage = shownData ? shownData->GetImage() : nullptr;
                if (shownImage)
                    image->DrawBitmap(shownImage, params);
                return;
            }
        }
        // The object's own units are twips; the translation stays in pixels.
        if (!matrix)
            params.matrix = Render::Matrix2x4::Identity;
        // One twentieth turns twips into pixels. A shape 100 pixels wide is 2000 units: with the
        // identity the factor is 0.05 and it covers 100 pixels, with a script scale of 2 it is 0.1
        // and it covers 200. Column 3 is left out because the translation is already in pixels.
        params.matrix.M[0][0] *= 0.05f;
        params.matrix.M[0][1] *= 0.05f;
        params.matrix.M[1][0] *= 0.05f;
        params.matrix.M[1][1] *= 0.05f;
        // Drawing made earlier in this frame must show.
        if (RIr::MovieImpl* drawingMovie = vm.GetScriptMovie())
            drawingMovie->UpdateDrawingContexts();
        // The stage draws what the display shows: the movie's whole tree.
        Render::TreeNode* node = nullptr;
        // May be null: the stage then falls back to its own render node, and the edge mode keeps
        // its default.
        RIr::MovieImpl* movie = vm.GetScriptMovie();
        if (dynamic_cast<AS3Stage*>(player) && movie)
            node = movie->GetRenderRoot();
        else
            node = player->GetRenderNode();
        // Drawn at the quality the display is drawn at.
        if (movie)
            params.edgeAAMode = movie->GetRootRenderMode();
        if (node)
            image->DrawDisplayObject(node, params);
        return;
    }
    BmdOpArgs::ArgumentError(vm, 1508);
}

// The filter's type decides whether the target's transparency matters and whether the filter can
// run at all. Transparency mismatches raise ArgumentError 2077; a filter that cannot run is just
// logged.
void BitmapData_ApplyFilter(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    BmdSourceArea area;
    BitmapFilterInstance* filter = nullptr;
    if (!BmdReadSourceArea(vm, argc, argv, area) || !BmdOpArgs::Object(vm, argc, argv, 3, filter))
        return;
    if (!filter) {
        BmdOpArgs::TypeError(vm, 2007);
        return;
    }
    BitmapDataInstance* d = BmdOpArgs::Self(vm, self);
    Render::DrawableImage* image = d ? BmdOpArgs::Image(vm, d) : nullptr;
    if (!image)
        return;
    Render::Filter* record = filter->GetRecord();
    // A filter with no record gets -1, which matches no case and ends in the log message below.
    const int32_t type = record ? record->GetType() : -1;
    // A disposed or missing source changes nothing.
    Render::DrawableImage* sourceImage = area.source->GetImage();
    bool apply = false;
    // Blur and colour matrix run on any target. Shadow, glow and bevel need a transparent target,
    // and the displacement map needs source and target to agree on transparency.
    switch (type) {
    case Render::kFilterBlur:
    case Render::kFilterColorMatrix:
        apply = true;
        break;
    case Render::kFilterShadow:
    case Render::kFilterGlow:
    case Render::kFilterBevel:
        if (!image->IsTransparent()) {
            BmdOpArgs::ArgumentError(vm, 2077);
            return;
        }
        apply = true;
        break;
    case Render::kFilterDisplacementMap:
        // With no source image there is nothing to compare, so the check is skipped and the call
        // ends without drawing.
        if (sourceImage && sourceImage->IsTransparent() != image->IsTransparent()) {
            BmdOpArgs::ArgumentError(vm, 2077);
            return;
        }
        apply = Render::DrawableFilter::IsSupported(record);
        break;
    default:
        break;
    }
    if (!apply) {
        Log::LogMessageById(
            &kLogTypeScriptWarning,
            "The method BitmapData::applyFilter (unsupported filter type) is not implemented\n");
        return;
    }
    if (sourceImage)
        image->ApplyFilter(sourceImage, area.rect, area.point, record);
}

// A pure calculation on the rectangle and the filter: the receiver must have an image, but its
// size and pixels play no part, so the result may reach outside the bitmap.
void BitmapData_GenerateFilterRect(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc,
                                   AS3Value* argv) {
    RectangleInstance* r = nullptr;
    BitmapFilterInstance* filter = nullptr;
    if (!BmdOpArgs::Object(vm, argc, argv, 0, r) || !BmdOpArgs::Object(vm, argc, argv, 1, filter))
        return;
    if (!r || !filter) {
        BmdOpArgs::TypeError(vm, 2007);
        return;
    }
    BitmapDataInstance* d = BmdOpArgs::Self(vm, self);
    if (!d || !BmdOpArgs::Image(vm, d))
        return;
    Render::DrawableRect rect;
    BmdOpArgs::IntRect(argv[0], rect);
    // In twips, as the filter's margins are; back to pixels in single precision.
    const Render::RectF twips(float(int32_t(float(rect.x1) * 20.0f)), float(int32_t(float(rect.y1) * 20.0f)),
                              float(int32_t(float(rect.x2) * 20.0f)), float(int32_t(float(rect.y2) * 20.0f)));
    // With x from 10 to 30 the twips run from 200 to 600. If the filter widened them by 80 on each
    // side, to 120 and 680, the script would get x = 6 and width = 28.
    const Render::RectF g = Render::DrawableImage::FilterBounds(twips, filter->GetRecord());
    MakeRectangle(vm, double(g.x1 * 0.05f), double(g.y1 * 0.05f), double((g.x2 - g.x1) * 0.05f),
                  double((g.y2 - g.y1) * 0.05f), result);
}

} // namespace AS3
} // namespace Rediduduv
