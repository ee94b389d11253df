// BitmapData's instance, its image and binding, construction and the class record. A disposed
// instance keeps no image and makes none again: its size reads 0 and every pixel method raises
// ArgumentError 2015.
#include "as3/classes/display/BitmapData.h"

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/BitmapDataMembers.h"
#include "as3/classes/display/GraphicsData.h"
#include "as3/classes/rir/Extensions.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"
#include "render/context/ThreadCommandQueue.h"
#include "render/image/ImageFormat.h"
#include "render/image/drawable/DrawableImage.h"
#include "render/image/drawable/DrawableImageContext.h"
#include "render/image/source/ImageSource.h"
#include "render/image/texture/TextureManager.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/data/MovieDef.h"
#include "rir/load/image/ImageResource.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

// Holds a script bitmap's size, fill and transparency and puts off making pixels until something
// asks for them. Construct only records settings and tries to bind a picture exported under the
// script class's name; GetImage later turns the bound picture, or a blank area, into a drawable
// image. GetImageResource wraps whichever image is current for those that draw it. Both paths
// share image_, which starts as the bound picture and is replaced by the drawable copy. Dispose
// ends this cycle, after which GetImage returns null. The traits and descriptor at the end
// register the class with the VM.
BitmapDataInstance::BitmapDataInstance(InstanceTraits* traits) : Instance(traits) {}

BitmapDataInstance::~BitmapDataInstance() = default;

// A null object passes the first test but still yields null, because dynamic_cast of a null
// pointer is null.
BitmapDataInstance* BitmapDataInstance::FromValue(const AS3Value& value) {
    return value.IsObject() ? dynamic_cast<BitmapDataInstance*>(static_cast<AS3Object*>(value.AsObject()))
                            : nullptr;
}

// Leaves through an exception on too few arguments, a failed conversion or an empty size. Sizes
// above kMaxSide are accepted here: with 9000 by 10, GetWidth answers 9000 but GetImage later
// returns null.
void BitmapDataInstance::Construct(uint32_t argc, AS3Value* argv) {
    VM& vm = GetTraits()->GetVM();
    if (argc < 2) {
        vm.ThrowError(ErrorClass::kArgumentError, 1063);
        return;
    }
    int32_t width = 0, height = 0;
    if (!argv[0].ToInt32(width) || !argv[1].ToInt32(height))
        return;
    // A subclass bound to an exported bitmap takes that bitmap's size, whatever it asked for.
    if (!imageResource_)
        OnCreated(false);
    // For a class exported with a 120 by 80 picture, the arguments 0, 0 become 120, 80 here. The
    // size test has to come after this step, or such a call would be refused.
    if (imageResource_ && image_) {
        Render::ImageRect r = image_->GetRect();
        width = int32_t(r.x2 - r.x1);
        height = int32_t(r.y2 - r.y1);
    }
    if (width <= 0 || height <= 0) {
        BitmapDataArgs::InvalidBitmapData(vm);
        return;
    }
    width_ = width;
    height_ = height;
    transparent_ = argc > 2 ? argv[2].ToBoolean() : true;
    // Opaque white applies when the fourth argument is left out. The colour is stored only once
    // its conversion has succeeded.
    uint32_t fill = 0xFFFFFFFFu;
    if (argc > 3 && !argv[3].ToUInt32(fill))
        return;
    fillColour_ = fill;
}

// Makes the drawable image once and returns the same one on later calls. A null result stores
// nothing, so a later call tries again, for example when a movie has become available.
Render::DrawableImage* BitmapDataInstance::GetImage() {
    if (disposed_)
        return nullptr;
    // The type test matters because image_ may still be the bound picture, which is not drawable
    // and must be copied first.
    if (image_ && image_->GetImageType() == Render::DrawableImage::kImageType)
        return static_cast<Render::DrawableImage*>(image_.Get());
    RIr::MovieImpl* movie = GetTraits()->GetVM().GetScriptMovie();
    Render::DrawableImageContext* context = movie ? movie->GetDrawableImageContext() : nullptr;
    if (!context)
        return nullptr;
    Render::RenderInterfaces interfaces;
    context->GetRenderInterfaces(&interfaces);
    if (!interfaces.textureManager)
        return nullptr;
    Render::DrawableImage* made = nullptr;
    auto* resource = static_cast<RIr::ImageResource*>(imageResource_.Get());
    Render::Image* bound = resource ? resource->GetImage() : nullptr;
    Render::ImageBase* source = bound ? bound->GetRenderImage() : nullptr;
    // A bitmap tag not made into a render image yet is decoded into memory pixels first.
    Ptr<Render::Image> decoded;
    // The decoded image is declared outside this block because source points into it and has to
    // stay valid until the drawable image has been created.
    if (!source && bound && bound->GetImageSource()) {
        Render::ImageCreateArgs args;
        args.format = Render::ImageFormat_RGBA8;
        decoded.Adopt(Render::CreateImageFromSource(bound->GetImageSource(), args));
        source = decoded ? decoded->GetRenderImage() : nullptr;
    }
    // With a source the pixels come from the bound picture, and the stored size, the limits and
    // the fill colour play no part. If decoding gave nothing, the code falls through to a blank
    // image.
    if (source) {
        made = Render::DrawableImage::Create(context, transparent_, source);
    } else {
        // The sides are tested before the product, so the multiplication cannot overflow: 8191 *
        // 8191 is 67,092,481. The pixel limit is the tighter one for large squares: 4096 by 4096
        // is 16,777,216, one more than kMaxPixels, and is refused.
        if (width_ <= 0 || height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide ||
            uint32_t(width_) * uint32_t(height_) > kMaxPixels)
            return nullptr;
        made = Render::DrawableImage::Create(context, interfaces.textureManager->GetDrawableImageFormat(),
                                             Render::ImageSize{uint32_t(width_), uint32_t(height_)},
                                             transparent_, fillColour_);
    }
    if (!made)
        return nullptr;
    // Replaces the bound picture if there was one. imageResource_ keeps pointing at the exported
    // resource, and this difference is what GetImageResource looks for.
    image_.Adopt(made);
    return made;
}

RIr::ImageResource* BitmapDataInstance::GetImageResource() {
    // A bound instance whose pixels were copied into a drawable image shows that copy: the bound
    // resource keeps the exported bitmap as loaded, and showing it would hide every change.
    if (imageResource_ && image_ && image_->GetImageType() == Render::DrawableImage::kImageType &&
        static_cast<RIr::ImageResource*>(imageResource_.Get())->GetImage() != image_.Get()) {
        // The wrapper is reused while it still covers the current image, so repeated requests do
        // not allocate a new one each time.
        if (!shownResource_ || static_cast<RIr::ImageResource*>(shownResource_.Get())->GetImage() != image_.Get())
            shownResource_.Adopt(new RIr::ImageResource(image_.Get(), RIr::ImageResource::kUsageBitmap));
        return static_cast<RIr::ImageResource*>(shownResource_.Get());
    }
    if (imageResource_)
        return static_cast<RIr::ImageResource*>(imageResource_.Get());
    Render::DrawableImage* image = GetImage();
    if (!image)
        return nullptr;
    // For an unbound instance imageResource_ wraps the drawable image itself. Its image then
    // equals image_, so the copy branch above is not taken on later calls.
    imageResource_.Adopt(new RIr::ImageResource(image, RIr::ImageResource::kUsageBitmap));
    return static_cast<RIr::ImageResource*>(imageResource_.Get());
}

// Works in two modes. A given resource is taken directly, without any name lookup; a null one
// starts the search by class name. The stored size is not updated in either mode, and GetWidth and
// GetHeight read it from the image instead.
bool BitmapDataInstance::BindToResource(RIr::Resource* resource, RIr::Resource* ownerMovie) {
    if (resource) {
        if (!RIr::ImageResource::IsImageResource(resource))
            return false;
        imageResource_ = resource;
        image_ = static_cast<RIr::ImageResource*>(resource)->GetImage();
        ownerMovie_ = ownerMovie;
        return image_ != nullptr;
    }
    VM& vm = GetTraits()->GetVM();
    // Only a script class can be exported; the native class itself has nothing to bind.
    Traits* traits = GetTraits();
    // A class descriptor marks a native class, so a plain BitmapData leaves here without a lookup
    // or a log warning.
    if (!traits || static_cast<InstanceTraits*>(traits)->GetClassDesc())
        return false;
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    // The class is exported by the movie whose script runs (a loaded movie's own images), else
    // by the root movie.
    MovieRootServices* root = ScriptMovieRootOf(vm);
    RIr::MovieDef* def = root ? root->GetRunningScriptMovieDef() : nullptr;
    if (!def && movie)
        def = movie->GetMovieDef();
    if (!def)
        return false;
    const RIr::ASString name = traits->GetQualifiedName(true);
    Ptr<RIr::Resource> found;
    if (!movie->FindExportedResource(def, name.ToCStr(), &found)) {
        Log* log = movie->GetLog() ? movie->GetLog() : GetGlobalLog();
        if (log)
            Log::LogContentWarning(log, "Attaching a bitmap with class '%s' failed", name.ToCStr());
        return false;
    }
    if (!RIr::ImageResource::IsImageResource(found.Get()))
        return false;
    imageResource_ = found;
    image_ = static_cast<RIr::ImageResource*>(found.Get())->GetImage();
    // Keeps a reference to the movie definition that the picture was found in, next to the picture
    // itself.
    ownerMovie_ = def;
    return image_ != nullptr;
}

// Skips the lookup by name for instances the player creates. Construct passes false, and does so
// only while no resource is bound.
void BitmapDataInstance::OnCreated(bool createdByPlayer) {
    if (!createdByPlayer)
        BindToResource(nullptr, nullptr);
}

// The disposed test comes first, then the image, then the stored size. A bound instance therefore
// reports its picture's real width.
int32_t BitmapDataInstance::GetWidth() const {
    if (disposed_)
        return 0;
    if (image_) {
        Render::ImageRect r = image_->GetRect();
        return int32_t(r.x2 - r.x1);
    }
    return width_;
}

int32_t BitmapDataInstance::GetHeight() const {
    if (disposed_)
        return 0;
    if (image_) {
        Render::ImageRect r = image_->GetRect();
        return int32_t(r.y2 - r.y1);
    }
    return height_;
}

void BitmapDataInstance::Dispose() {
    if (disposed_)
        return;
    // Only a drawable image is told to dispose itself. A bound picture still belongs to the
    // exported resource, so just this instance's reference to it is dropped.
    if (image_ && image_->GetImageType() == Render::DrawableImage::kImageType)
        static_cast<Render::DrawableImage*>(image_.Get())->Dispose();
    image_ = nullptr;
    width_ = height_ = 0;
    disposed_ = true;
}

// Reads the size through the getters, so a bound picture's size is copied as well, and a disposed
// source gives 0 by 0. Neither image nor binding is carried over.
void BitmapDataInstance::CopySettingsFrom(const BitmapDataInstance& other) {
    width_ = other.GetWidth();
    height_ = other.GetHeight();
    transparent_ = other.transparent_;
    fillColour_ = other.fillColour_;
}

namespace {

class BitmapDataInstanceTraits : public InstanceTraits {
public:
    BitmapDataInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        // Raises the instance size to that of the C++ class before allocating, since the object is
        // constructed inside the block.
        if (GetInstanceSize() < sizeof(BitmapDataInstance))
            SetInstanceSize(uint32_t(sizeof(BitmapDataInstance)));
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) BitmapDataInstance(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<BitmapDataInstance>(layout, out);
    }
    // An object of another native type is passed over silently. Errors from Construct stay pending
    // in the VM.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        if (BitmapDataInstance* self = dynamic_cast<BitmapDataInstance*>(object))
            self->Construct(argc, argv);
    }
};

ClassTraits* MakeBitmapDataClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, BitmapDataInstanceTraits>(vm, desc);
}

// A bitmap can be drawn into another one.
const NativeTypeDesc* const kBitmapDataInterfaces[] = {&kIBitmapDrawableType, nullptr};
// The method count comes from the same constant that sizes kBitmapDataMethodTable, so the two stay
// in step. The interface list it refers to ends with a null pointer.
const NativeTypeDesc kBitmapDataType = {NativeTypeDesc::kFlagPresent,
                                        uint16_t(sizeof(BitmapDataInstance)),
                                        0,
                                        0,
                                        kBitmapDataMethodCount,
                                        0,
                                        0,
                                        "BitmapData",
                                        "flash.display",
                                        &kObjectClassType,
                                        kBitmapDataInterfaces};

} // namespace

const NativeClassDesc kBitmapDataClassDesc = {&kBitmapDataType, MakeBitmapDataClass,    nullptr,
                                              nullptr,          kBitmapDataMethodTable, nullptr};

} // namespace AS3
} // namespace Rediduduv
