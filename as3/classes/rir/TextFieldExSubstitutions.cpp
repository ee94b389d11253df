// TextFieldEx image substitution: script names pieces of text that the field draws as bitmaps,
// each with its size, baseline and optional id; an id lets script swap the image or drop it.
#include <cmath>
#include <cstdarg>

#include "as3/classes/display/BitmapData.h"
#include "as3/classes/rir/TextFieldExMembers.h"
#include "as3/classes/text/AS3TextField.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "rir/load/image/ImageResource.h"
#include "rir/movie/MovieImpl.h"
#include "rir/script/ScriptWarning.h"
#include "rir/text/DrawableImage.h"
#include "text/engine/HtmlImageDesc.h"
#include "text/layout/DocView.h"

namespace Rediduduv {
namespace AS3 {
namespace TextFieldEx {

namespace {

// The longest substring script may give, in UTF-16 units (the table itself takes 20).
constexpr size_t kMaxSubstringLength = 15;
constexpr double kTwipsPerPixel = 20.0;
constexpr float kPixelsPerTwip = 0.05f;

void ScriptWarning(VM& vm, const char* format, ...) RD_PRINTF_FORMAT(2, 3);

// Through the running movie's filter and log (the global log without a movie).
void ScriptWarning(VM& vm, const char* format, ...) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    const RIr::LogMessageFilter everything;
    const RIr::LogMessageFilter* filter = movie && movie->GetImpl() ? movie->GetImpl() : &everything;
    va_list args;
    va_start(args, format);
    RIr::LogScriptWarningVarg(*filter, movie ? movie->GetLog() : nullptr, format, args);
    va_end(args);
}

RIr::ASString Text(VM& vm, const char* text) {
    return vm.GetStringManager().CreateFromCString(text);
}

// Member name of element: false when absent, or when reading it raised (exception pending).
bool ReadMember(VM& vm, AS3Object* element, const char* name, AS3Value& out) {
    const Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(), AS3Value(Text(vm, name)));
    if (!element->HasProperty(mn, true) || vm.IsExceptionPending())
        return false;
    return element->GetProperty(mn, out) && !vm.IsExceptionPending();
}

// A number member in twips (20 per pixel): fallback when absent or not a finite number, which
// the layout could not place.
double TwipsMember(VM& vm, AS3Object* element, const char* name, double fallback) {
    AS3Value value;
    double pixels = 0.0;
    if (!ReadMember(vm, element, name, value) || !value.ToNumber(pixels) || !std::isfinite(pixels))
        return fallback;
    return pixels * kTwipsPerPixel;
}

class ElementReader {
public:
    ElementReader(VM& vm, AS3TextField* field, int32_t index)
        : vm_(vm), field_(field), name_(field->GetName()), index_(index) {}

    // Adds the element's substitution, or logs why it cannot. False only with an exception
    // pending (a member's getter or conversion raised).
    bool Process(AS3Object* element);

private:
    bool Fail(const char* reason) {
        ScriptWarning(vm_, "%s.setImageSubstitutions() failed for #%d element - %s", name_.ToCStr(), index_,
                      reason);
        return !vm_.IsExceptionPending();
    }

    VM& vm_;
    AS3TextField* field_;
    RIr::ASString name_;
    int32_t index_;
};

bool ElementReader::Process(AS3Object* element) {
    AS3Value value;
    if (!ReadMember(vm_, element, "subString", value))
        return vm_.IsExceptionPending() ? false : Fail("subString should be specified");
    Utf16Text subString;
    if (!NativeArgs::ToUtf16(vm_, value, subString))
        return false;
    if (subString.size() > kMaxSubstringLength)
        return Fail("length of subString should not exceed 15 characters");

    value.SetUndefined();
    if (!ReadMember(vm_, element, "image", value) && vm_.IsExceptionPending())
        return false;
    BitmapDataInstance* bitmap = BitmapDataInstance::FromValue(value);
    if (!bitmap)
        return Fail("'image' is not specified or not a BitmapData");
    RIr::ImageResource* resource = bitmap->GetImageResource();
    if (!resource)
        return Fail("failed to get ImageResource");
    Ptr<Render::Image> image = DrawableImageOf(field_, resource, "ProceedImageSubstitution");
    if (!image)
        return Fail("'image' is not specified or not a BitmapData");
    const Render::ImageRect rect = image->GetRect();
    const uint32_t w = rect.x2 - rect.x1;
    const uint32_t h = rect.y2 - rect.y1;
    if (w == 0 || h == 0)
        return Fail("image has one zero dimension");

    const double targetWidth = TwipsMember(vm_, element, "width", kTwipsPerPixel * w);
    const double targetHeight = TwipsMember(vm_, element, "height", kTwipsPerPixel * h);
    // Without a baseline the image sits one pixel above its bottom edge.
    const double baseLineX = TwipsMember(vm_, element, "baseLineX", 0.0);
    const double baseLineY = TwipsMember(vm_, element, "baseLineY", kTwipsPerPixel * (double(h) - 1.0));
    RIr::ASString id = vm_.GetStringManager().GetEmptyString();
    value.SetUndefined();
    const bool hasId = ReadMember(vm_, element, "id", value) && NativeArgs::ToText(vm_, value, id);
    if (vm_.IsExceptionPending())
        return false;

    Ptr<ImageDesc> desc = AdoptRef(new (RdNear, field_) ImageDesc);
    if (!desc)
        return Fail("out of memory");
    desc->image = image;
    desc->offsetX = float(baseLineX) * kPixelsPerTwip;
    desc->offsetY = float(baseLineY) * kPixelsPerTwip;
    desc->width = float(targetWidth);
    desc->height = float(targetHeight);
    if (hasId)
        field_->AddImageSubstitution(String(id.ToCStr(), id.GetSize()), desc.Get());
    // Image pixels to twips at the target size, the baseline point at the origin.
    desc->matrix[0][3] -= desc->offsetX;
    desc->matrix[1][3] -= desc->offsetY;
    const float scaleX = desc->width / float(w);
    const float scaleY = desc->height / float(h);
    for (int c = 0; c < 4; ++c) {
        desc->matrix[0][c] *= scaleX;
        desc->matrix[1][c] *= scaleY;
    }

    DocView* view = field_->GetDocView();
    view->GetImageSubstitutor()->Add(subString.data(), subString.size(), desc.Get());
    view->ChangedImageSubstitutions();
    field_->MarkTextChanged();
    return true;
}

bool IsObjectValue(const AS3Value& value) {
    return value.IsObject() && !value.IsNull();
}

} // namespace

void SetImageSubstitutions(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    AS3TextField* f = FieldArg(vm, argc, argv);
    if (!f)
        return;
    const AS3Value& value = NativeArgs::Get(argc, argv, 1);
    if (value.IsNullOrUndefined()) {
        f->ClearImageSubstitutions();
        DocView* view = f->GetDocView();
        if (ImageSubstitutor* table = view->GetExistingImageSubstitutor())
            table->Clear();
        view->ChangedImageSubstitutions();
        f->MarkTextChanged();
        return;
    }
    if (ArrayInstance* array = ArrayInstance::FromValue(value)) {
        // Holes are skipped like other non-objects, so only stored indices are visited (a sparse
        // array's length may be huge). The store is asked again each time: a member's getter may
        // change the array.
        const uint64_t length = array->GetStore().GetLength();
        for (int64_t i = array->GetStore().NextStoredIndex(-1); i >= 0 && uint64_t(i) < length;
             i = array->GetStore().NextStoredIndex(i)) {
            const AS3Value element = array->GetStore().At(uint64_t(i));
            if (!IsObjectValue(element))
                continue;
            ElementReader reader(vm, f, int32_t(i));
            if (!reader.Process(static_cast<AS3Object*>(element.AsObject())))
                return;
        }
        return;
    }
    if (IsObjectValue(value)) {
        ElementReader(vm, f, 0).Process(static_cast<AS3Object*>(value.AsObject()));
        return;
    }
    ScriptWarning(vm, "%s.setImageSubstitutions() failed: parameter should be either 'null', object or array",
                  f->GetName().ToCStr());
}

void UpdateImageSubstitution(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    AS3TextField* f = FieldArg(vm, argc, argv);
    if (!f)
        return;
    const AS3Value& imageArg = NativeArgs::Get(argc, argv, 2);
    BitmapDataInstance* bitmap = BitmapDataInstance::FromValue(imageArg);
    if (!bitmap && !imageArg.IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return;
    }
    const AS3Value& idArg = NativeArgs::Get(argc, argv, 1);
    RIr::ASString idText = vm.GetStringManager().GetEmptyString();
    if (idArg.IsNullOrUndefined() || !NativeArgs::ToText(vm, idArg, idText) || !f->HasImageSubstitutionIds())
        return;
    const String id(idText.ToCStr(), idText.GetSize());
    Ptr<ImageDesc> desc(f->FindImageSubstitution(id));
    if (!desc)
        return;
    if (bitmap) {
        // Size, baseline and matrix stay: the new image is drawn where the old one was.
        RIr::ImageResource* resource = bitmap->GetImageResource();
        desc->image = resource ? DrawableImageOf(f, resource, "UpdateImageSubstitution") : nullptr;
        f->MarkTextChanged();
        return;
    }
    DocView* view = f->GetDocView();
    if (ImageSubstitutor* table = view->GetExistingImageSubstitutor())
        table->RemoveImage(desc.Get());
    view->ChangedImageSubstitutions();
    f->RemoveImageSubstitution(id);
    f->MarkTextChanged();
}

} // namespace TextFieldEx
} // namespace AS3
} // namespace Rediduduv
