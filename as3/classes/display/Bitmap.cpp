// Bitmap's constructor and its three properties. Values of the wrong class for bitmapData are
// ignored by the constructor and refused by the setter's declared type (TypeError 1034).
#include "as3/classes/display/Bitmap.h"

#include <cstring>

#include "as3/classes/display/BitmapData.h"
#include "as3/classes/display/glue/AS3Bitmap.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "render/image/Image.h"
#include "rir/load/image/ImageResource.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Keeps the script-side state of a bitmap on the display list and pushes it to the player's bitmap
// object. The native getters and setters resolve their receiver through BitmapSelf and then go to
// BitmapInstance, whose setters store the new value first and call Rebuild afterwards.
// Construction runs the DisplayObject constructor, binds a picture exported under the script
// class's name, and then lays the script arguments over it. The class descriptor at the end ties
// the traits, the method table and the parent type together for the VM.
constexpr const char* kSnappingNames[] = {"never", "always", "auto"};
constexpr const char kBitmapDataName[] = "flash.display.BitmapData";

} // namespace

// Compares dotted names while climbing the parent chain, so a script subclass passes as soon as
// the climb reaches the wanted class. The match is exact and case-sensitive, and a null object is
// turned away before its traits are read.
bool IsOfClassName(const AS3Value& value, const char* qualifiedName) {
    if (!value.IsObject() || !value.AsObject())
        return false;
    for (Traits* t = static_cast<AS3Object*>(value.AsObject())->GetTraits(); t; t = t->GetParent())
        if (strcmp(t->GetQualifiedName(true).ToCStr(), qualifiedName) == 0)
            return true;
    return false;
}

void BitmapInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    DisplayObjectInstance::VisitChildren(collector, visitor);
    // This is the collector reference the class adds to its base. A further GCPtr member would
    // need its own visit here, or the collector would not learn of it.
    bitmapData_.Visit(collector, visitor);
}

// Gives an instance of an exported script class its picture: finds the image resource by class
// name, constructs a native BitmapData of the same size and binds that to the resource. Each
// missing piece ends the attempt quietly and leaves bitmapData_ as it was.
void BitmapInstance::BindClassImage(VM& vm) {
    // Own and script base classes, nearest first; the native classes have no symbol.
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    RIr::MovieDef* def = movie ? movie->GetMovieDef() : nullptr;
    if (!def)
        return;
    Ptr<RIr::Resource> found;
    // With Hero extending Base extending Bitmap, the names tried are Hero and then Base. The walk
    // ends at Bitmap, the first traits that have a class descriptor.
    for (Traits* t = GetTraits(); t && !static_cast<InstanceTraits*>(t)->GetClassDesc(); t = t->GetParent()) {
        const RIr::ASString name = t->GetQualifiedName(true);
        if (movie->FindExportedResource(def, name.ToCStr(), &found))
            break;
        // Emptied after each miss, so that found holds a resource after the loop only when a
        // lookup succeeded.
        found.Clear();
    }
    if (!RIr::ImageResource::IsImageResource(found.Get()))
        return;
    Render::Image* image = static_cast<RIr::ImageResource*>(found.Get())->GetImage();
    ClassTraits* ct = vm.GetClassTraitsOfNativeType(kBitmapDataClassDesc.type);
    Class* klass = ct && ct->GetInstanceTraits() ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    if (!image || !klass)
        return;
    const Render::ImageRect r = image->GetRect();
    AS3Value args[2];
    // The rectangle is given by its edges, so x1 = 10 and x2 = 130 make a width of 120.
    args[0].SetInt(int32_t(r.x2 - r.x1));
    args[1].SetInt(int32_t(r.y2 - r.y1));
    AS3Value made;
    if (!klass->Construct(made, 2, args)) {
        // A failed construction, for instance from an image of zero width, must not surface as an
        // error of the script's own constructor call, so the exception is dropped and the bitmap
        // stays without data.
        vm.ClearException();
        return;
    }
    BitmapDataInstance* data = BitmapDataInstance::FromValue(made);
    if (data && data->BindToResource(found.Get(), def))
        SetBitmapData(data);
}

// Applies the arguments in order, and omitted ones keep the member defaults: automatic snapping
// and no smoothing. The class image is bound first so that an explicit BitmapData can replace it,
// while a null or foreign first argument leaves it in place.
void BitmapInstance::Construct(VM& vm, uint32_t argc, AS3Value* argv) {
    if (!bitmapData_)
        BindClassImage(vm);
    if (argc >= 1 && IsOfClassName(argv[0], kBitmapDataName))
        bitmapData_ = static_cast<AS3Object*>(argv[0].AsObject());
    // A failure here has left an exception pending, so the smoothing argument is not evaluated any
    // more.
    if (argc >= 2 && !SetPixelSnapping(vm, argv[1]))
        return;
    if (argc >= 3)
        smoothing_ = argv[2].ToBoolean();
    Rebuild();
}

void BitmapInstance::SetBitmapData(AS3Object* data) {
    bitmapData_ = data;
    Rebuild();
}

// Converts first and stores afterwards: a failed conversion leaves the old setting untouched,
// whereas unknown text ends as kNever with the error raised.
bool BitmapInstance::SetPixelSnapping(VM& vm, const AS3Value& value) {
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!value.ToString(text))
        return false;
    pixelSnapping_ = kNever;
    bool known = false;
    // The position in kSnappingNames doubles as the enum value: "always" is found at index 1,
    // which is kAlways. Names and enum must keep the same order, because the getter indexes the
    // same array with the stored value.
    for (int32_t i = 0; i < 3; ++i)
        if (strcmp(text.ToCStr(), kSnappingNames[i]) == 0) {
            pixelSnapping_ = i;
            known = true;
        }
    if (!known)
        vm.ThrowError(ErrorClass::kArgumentError, 2008);
    Rebuild();
    return known;
}

void BitmapInstance::SetSmoothing(bool smoothing) {
    smoothing_ = smoothing;
    Rebuild();
}

// Every setter ends here, so calls may come at any time, including before a player object exists.
void BitmapInstance::Rebuild() {
    // Without a player bitmap (no movie to show it in) the values are only kept.
    auto* bitmap = dynamic_cast<AS3Bitmap*>(GetDisplayObject());
    if (!bitmap)
        return;
    BitmapDataInstance* data = bitmapData_ ? dynamic_cast<BitmapDataInstance*>(bitmapData_.Get()) : nullptr;
    // Asking for the resource may create the drawable image on the spot, so showing a BitmapData
    // can be what first allocates its pixels. Without data the player bitmap is given a null
    // image, which takes the former picture away.
    bitmap->SetImage(data ? data->GetImageResource() : nullptr);
    bitmap->SetSmoothing(smoothing_);
    bitmap->RebuildRenderNode();
}

namespace {

// Returns null with TypeError 1034 already raised when the receiver is no Bitmap, so callers only
// have to stop.
BitmapInstance* BitmapSelf(VM& vm, const AS3Value& self) {
    BitmapInstance* b = BitmapInstance::FromValue(self);
    if (!b)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return b;
}

void BitmapGetData(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    BitmapInstance* b = BitmapSelf(vm, self);
    if (b && b->GetBitmapData())
        result.SetObject(b->GetBitmapData());
    else
        result.SetNull();
}

void BitmapSetData(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    BitmapInstance* b = BitmapSelf(vm, self);
    if (!b)
        return;
    // Null and undefined both clear the bitmap, and they must be handled before the class test,
    // which would reject them.
    if (argv[0].IsNullOrUndefined()) {
        b->SetBitmapData(nullptr);
        return;
    }
    if (!IsOfClassName(argv[0], kBitmapDataName)) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return;
    }
    b->SetBitmapData(static_cast<AS3Object*>(argv[0].AsObject()));
}

void BitmapGetSnapping(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (BitmapInstance* b = BitmapSelf(vm, self))
        result.SetString(vm.GetStringManager().CreateFromCString(kSnappingNames[b->GetPixelSnapping()]));
}

void BitmapSetSnapping(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (BitmapInstance* b = BitmapSelf(vm, self))
        b->SetPixelSnapping(vm, argv[0]);
}

void BitmapGetSmoothing(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (BitmapInstance* b = BitmapSelf(vm, self))
        result.SetBool(b->GetSmoothing());
}

void BitmapSetSmoothing(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (BitmapInstance* b = BitmapSelf(vm, self))
        b->SetSmoothing(argv[0].ToBoolean());
}

// A setter is declared with exactly one argument, which is what lets the setter functions read
// argv[0] without looking at argc.
constexpr uint32_t kBitmapGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kBitmapSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);

// Each property takes two entries under one name, told apart by the getter or setter kind in the
// packed word.
const NativeMethodDesc kBitmapMethods[] = {
    {BitmapGetData, nullptr, "bitmapData", nullptr, kBitmapGet, nullptr},
    {BitmapSetData, nullptr, "bitmapData", nullptr, kBitmapSet, nullptr},
    {BitmapGetSnapping, nullptr, "pixelSnapping", nullptr, kBitmapGet, nullptr},
    {BitmapSetSnapping, nullptr, "pixelSnapping", nullptr, kBitmapSet, nullptr},
    {BitmapGetSmoothing, nullptr, "smoothing", nullptr, kBitmapGet, nullptr},
    {BitmapSetSmoothing, nullptr, "smoothing", nullptr, kBitmapSet, nullptr},
};

class BitmapTraits : public DisplayObjectInstanceTraits {
public:
    BitmapTraits(VM& vm, const NativeClassDesc& desc) : DisplayObjectInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        // The size has to cover the C++ object before AllocInstance runs, because the instance is
        // constructed in place inside that block.
        if (GetInstanceSize() < sizeof(BitmapInstance))
            SetInstanceSize(uint32_t(sizeof(BitmapInstance)));
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) BitmapInstance(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<BitmapInstance>(layout, out);
    }
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        // The base constructor gets no arguments, since those passed in are Bitmap's own. If it
        // raises, Construct must not run on top of the pending exception.
        DisplayObjectInstanceTraits::RunConstructor(object, 0, nullptr);
        if (GetVM().IsExceptionPending())
            return;
        if (auto* b = dynamic_cast<BitmapInstance*>(object))
            b->Construct(GetVM(), argc, argv);
    }
};

// Traits type code of bitmaps among the display classes.
constexpr uint32_t kBitmapTypeCode = 29;

ClassTraits* MakeBitmapClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, BitmapTraits>(vm, desc, kBitmapTypeCode);
}

// The parent is found by name: the display classes' DisplayObject.
const NativeTypeDesc kBitmapParentType = {NativeTypeDesc::kFlagPresent,
                                          uint16_t(sizeof(DisplayObjectInstance)),
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          "DisplayObject",
                                          "flash.display",
                                          nullptr,
                                          kToplevelNoInterfaces};

// The method count is computed from kBitmapMethods, so a new table entry needs no change here, and
// the instance size follows the C++ class.
const NativeTypeDesc kBitmapType = {NativeTypeDesc::kFlagPresent,
                                    uint16_t(sizeof(BitmapInstance)),
                                    0,
                                    0,
                                    uint16_t(sizeof kBitmapMethods / sizeof kBitmapMethods[0]),
                                    0,
                                    0,
                                    "Bitmap",
                                    "flash.display",
                                    &kBitmapParentType,
                                    kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kBitmapClassDesc = {&kBitmapType, MakeBitmapClass, nullptr,
                                          nullptr,      kBitmapMethods,  nullptr};

} // namespace AS3
} // namespace Rediduduv
