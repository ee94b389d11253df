// Texture: the base texture's image link, loss states, map and unmap, and the refill from its
// image (decode, convert, mips, upload).
#include "render/image/texture/Texture.h"

#include "render/image/ImageBase.h"
#include "render/image/source/ImageSource.h"
#include "render/image/RawImage.h"
#include "render/image/texture/TextureManager.h"

namespace Rediduduv {
namespace Render {

// Ties a texture to the image that feeds it and carries pixels from one to the other. Update is
// the main path: it decodes the image into mapped texture memory when it can, otherwise into
// temporaries that are rescaled, converted and uploaded. Map and Unmap lend the same mapping to
// callers, through a record that the manager hands out and that Detach unlinks on both sides. The
// Lose methods drop device data first, then set the state, then tell the image; ApplyTexture later
// revives only the plain lost state. The image link is guarded by the image lock, list membership
// by the texture mutex.
Texture* MappingRecord::Detach() {
    Texture* t = texture;
    if (t)
        t->SetMapping(nullptr);
    texture = nullptr;
    data.Clear();
    return t;
}

// A level count of 0 is stored as 1, so level 0 exists for every texture. A null format counts as
// one plane and makes GetFormat return 0. The generate-mips usage bit is mirrored into a flag
// because Update reads both: the bit limits temporaries to one level, the flag asks for filtering.
Texture::Texture(TextureManagerLocks* locks, TextureFormat* format, uint32_t mipLevels, ImageSize size,
                 uint32_t use, Image* image)
    : locks_(locks), image_(image), size_(size), mipLevels_(uint8_t(mipLevels ? mipLevels : 1)),
      planeCount_(uint8_t(format ? ImageFormat::GetPlaneCount(format->GetImageFormat()) : 1)),
      use_(uint16_t(use)), format_(format) {
    if (use & TextureManager::kUsageGenerateMips)
        textureFlags_ |= kFlagGenerateMips;
}

Texture::~Texture() {
    // Cuts the record's pointer to this texture before the memory goes; nothing is copied to the
    // device.
    if (mapping_)
        mapping_->Detach();
    if (listOwner && locks_) {
        MutexLocker lock(&locks_->textureMutex);
        if (TextureManager* manager = GetManager()) {
            // Remove does nothing unless the texture's listOwner is that very list, so trying all
            // three unlinks it from whichever one holds it.
            manager->liveTextures_.Remove(this);
            manager->initQueue_.Remove(this);
            manager->killList_.Remove(this);
        }
    }
}

uint32_t Texture::GetFormat() const {
    return format_ ? format_->GetImageFormat() : 0;
}

ImageSize Texture::GetSize(uint32_t plane) const {
    return ImageFormat::GetPlaneSize(GetFormat(), size_, plane);
}

void Texture::GetUVGenMatrix(Matrix2x4* out) const {
    ImageSize size = GetSize(0);
    *out = Matrix2x4::Scaling(size.width ? 1.0f / float(size.width) : 1.0f,
                              size.height ? 1.0f / float(size.height) : 1.0f);
}

void Texture::SetImage(Image* image) {
    ScopedLock lock(locks_ ? &locks_->imageLock : nullptr);
    image_ = image;
}

void Texture::ImageLost() {
    SetImage(nullptr);
}

// The texture leaves its list before anything else: ShutdownTextures keeps taking the list head
// until the list is empty and would loop forever otherwise. That caller already holds the texture
// mutex, so it is entered a second time here.
void Texture::LoseManager() {
    if (locks_) {
        MutexLocker lock(&locks_->textureMutex);
        if (TextureManager* manager = GetManager()) {
            manager->liveTextures_.Remove(this);
            manager->initQueue_.Remove(this);
            manager->killList_.Remove(this);
        }
    }
    ReleaseHWTextures(true);
    SetState(kStateManagerLost);
    format_ = nullptr;
    Image* image = nullptr;
    {
        ScopedLock lock(locks_ ? &locks_->imageLock : nullptr);
        image = image_;
        image_ = nullptr;
    }
    // The image detaches and releases this texture; outside the image lock, which the
    // texture's own ImageLost takes.
    if (image) {
        // The image may drop its reference in this call, so no member is touched afterwards.
        if (ImageBase* render = image->GetRenderImage())
            render->TextureLost(ImageBase::kTextureLostDetach);
    }
}

// Unlike LoseManager this keeps the format, the list membership and the image link, which are what
// a later ApplyTexture and Update need to fill the texture again.
void Texture::LoseTextureData() {
    ReleaseHWTextures(false);
    SetState(kStateLost);
    Image* image = nullptr;
    {
        ScopedLock lock(locks_ ? &locks_->imageLock : nullptr);
        image = image_;
    }
    if (image) {
        if (ImageBase* render = image->GetRenderImage())
            render->TextureLost(ImageBase::kTextureLostContents);
    }
}

void Texture::LoseForGood() {
    LoseTextureData();
    // Overwrites the lost state just set, so ApplyTexture no longer tries to initialise the
    // texture.
    SetState(kStateLostForGood);
}

void Texture::ApplyTexture() {
    if (GetState() == kStateLost)
        Initialize();
    TextureManager* manager = GetManager();
    if (manager && manager->GetObserver())
        manager->GetObserver()->OnTextureApplied(this);
}

bool Texture::Map(ImageData* out, uint32_t first, uint32_t count) {
    TextureManager* manager = GetManager();
    if (!manager || first >= mipLevels_)
        return false;
    // A count of 0 means every level from first on: with 5 levels and first 2, levels 2, 3 and 4
    // are mapped.
    if (count == 0)
        count = mipLevels_ - first;
    MappingRecord* record = manager->MapTexture(this, first, count);
    if (!record)
        return false;
    out->Clear();
    out->SetPlanes(GetFormat(), count, record->data.planes, record->data.planeCount, true);
    out->use = use_;
    return true;
}

bool Texture::Unmap() {
    TextureManager* manager = GetManager();
    if (!mapping_ || !manager)
        return false;
    manager->UnmapTexture(this, true);
    return true;
}

uint64_t Texture::GetLevel0DataSize(uint32_t* count) const {
    if (count)
        *count = 1;
    return ImageFormat::GetLevelSize(GetFormat(), size_);
}

void Texture::GetUploadParameters(bool, bool generateMips, uint32_t format, int32_t* resizeKind,
                                  uint32_t* tempFormat, bool* needTemp) {
    *resizeKind = 0;
    *tempFormat = format;
    // A converter other than the plain copy means image rows and texture rows differ in layout, so
    // decoding goes to a temporary first. The resize kind stays 0, which makes Update derive it
    // from the format.
    bool converts = format_ && format_->GetScanlineConverter() != CopyScanline;
    *needTemp = converts;
    if (converts || generateMips)
        *tempFormat = format_ ? format_->GetStorageFormat() : format;
}

namespace {

bool TextureDecodeImage(Image* image, ImageData* destination, ScanlineConverter converter) {
    if (ImageBase* render = image->GetRenderImage())
        return render->Decode(destination, converter, nullptr);
    if (ImageSource* source = image->GetImageSource())
        return source->Decode(destination, converter, nullptr);
    return false;
}

// Makes levels 1.. of the mapped data from their previous level, in the texture's layout.
void TextureGenerateMips(const ImageData& mapped, uint32_t levels, uint32_t planes, uint32_t format) {
    // Each level is filtered from the one just made, so the order matters: with 4 levels, 1 comes
    // from 0, 2 from 1, 3 from 2. A plane without level 0 is skipped, and a missing level ends its
    // plane.
    for (uint32_t p = 0; p < planes; ++p) {
        ImagePlane prev;
        if (!mapped.GetMipLevelPlane(0, p, &prev))
            continue;
        for (uint32_t l = 1; l < levels; ++l) {
            ImagePlane d;
            if (!mapped.GetMipLevelPlane(l, p, &d))
                break;
            ImagePlane::GenerateMipLevel(&d, prev, format);
            prev = d;
        }
    }
}

} // namespace

// False means that the refill could not start or a temporary could not be allocated. A failed
// decode still returns true; if the texture was mapped by then, the mapping ends without being
// applied.
bool Texture::Update() {
    TextureManager* manager = GetManager();
    if (!manager || !format_)
        return false;
    uint32_t F = GetFormat();
    bool rescale = (textureFlags_ & kFlagRescale) != 0;
    bool genMips = (textureFlags_ & kFlagGenerateMips) != 0;
    uint32_t levels = (use_ & TextureManager::kUsageGenerateMips) ? 1 : mipLevels_;
    int32_t resizeKind = 0;
    uint32_t T = F;
    bool needTemp = false;
    GetUploadParameters(rescale, genMips, F, &resizeKind, &T, &needTemp);
    if (resizeKind == 0)
        resizeKind = GetResizeKind(F);
    bool canMap = manager->CanMapTextureFormat(format_);
    ScanlineConverter textureConverter = format_->GetScanlineConverter();
    if (!textureConverter)
        textureConverter = CopyScanline;

    // Held until return, so SetImage and ImageLost on other threads wait and the image cannot be
    // unlinked in the middle of a decode.
    ScopedLock lock(&locks_->imageLock);
    if (!image_ || (textureFlags_ & kFlagApiTexture))
        return false;

    Ptr<RawImage> temp;
    ImageData source; // what the later steps read
    bool sourceIsMapped = false;
    RawImage* raw = image_->GetImageType() == RawImage::kImageType
                        ? static_cast<RawImage*>(image_->GetRenderImage())
                        : nullptr;
    // 4. Decode.
    if (rescale && raw) {
        // A raw image already has its pixels in memory, so the rescale reads them directly, with
        // no decode and no temporary.
        raw->GetImageData(&source);
    } else if (!rescale && !needTemp && canMap && manager->MapTexture(this, 0, mipLevels_)) {
        source.CopyFrom(mapping_->data);
        sourceIsMapped = true;
        if (!TextureDecodeImage(image_, &source, textureConverter)) {
            manager->UnmapTexture(this, false);
            return true;
        }
    } else {
        ImageSize size = size_;
        // Before a rescale the decode must use the image's own size. For a 100x60 image and a
        // 128x64 texture, temp is 100x60 and the next step stretches it to 128x64.
        if (rescale && image_->GetRenderImage())
            size = image_->GetRenderImage()->GetSize();
        // The temporary keeps the image's own layout, so every level is addressed by F's sizes;
        // the conversion below turns it into the texture's layout.
        temp = AdoptRef(RawImage::Create(F, levels, size, 0, nullptr, nullptr));
        if (!temp)
            return false;
        temp->GetImageData(&source);
        // When a conversion follows, rows are decoded unconverted; using the texture's converter
        // here as well would apply it twice.
        if (!TextureDecodeImage(image_, &source, needTemp ? CopyScanline : textureConverter))
            return true;
    }
    // 5. Rescale.
    Ptr<RawImage> resized;
    if (rescale) {
        // First attempt to map in the rescale case, since the direct decode above excludes it.
        // With a conversion pending the result goes to resized instead, in the image's layout.
        bool mapped = !needTemp && canMap && manager->MapTexture(this, 0, mipLevels_);
        ImageData dest;
        if (mapped) {
            dest.CopyFrom(mapping_->data);
        } else {
            resized = AdoptRef(RawImage::Create(F, 1, size_, 0, nullptr, nullptr));
            if (!resized)
                return false;
            resized->GetImageData(&dest);
        }
        ImageData::ResizeFrom(&dest, source, resizeKind);
        source.CopyFrom(dest);
        source.format = int32_t(F);
        sourceIsMapped = mapped;
    }
    // 6. Conversion into the texture's layout.
    uint32_t planes = ImageFormat::GetPlaneCount(F);
    Ptr<RawImage> converted;
    if (needTemp && canMap) {
        ImageData dest;
        // Neither earlier step maps when needTemp is set, so the texture is not mapped twice. If
        // mapping fails, the converted pixels go into an image of format T and are uploaded at the
        // end.
        if (manager->MapTexture(this, 0, mipLevels_)) {
            dest.CopyFrom(mapping_->data);
            sourceIsMapped = true;
        } else {
            converted = AdoptRef(RawImage::Create(T, levels, size_, 0, nullptr, nullptr)); // texture layout
            if (!converted)
                return false;
            converted->GetImageData(&dest);
        }
        ImageData::ConvertFrom(&dest, source, textureConverter, nullptr);
        source.CopyFrom(dest);
    } else if (!canMap) {
        // Formats that cannot be mapped are sent as one rectangle per plane, covering all of level
        // 0: a 64x32 plane gives (0,0) to (64,32).
        for (uint32_t p = 0; p < planes; ++p) {
            TextureUpdateDesc desc;
            source.GetMipLevelPlane(0, p, &desc.source);
            desc.x2 = int32_t(desc.source.width);
            desc.y2 = int32_t(desc.source.height);
            desc.planeIndex = p;
            UpdateRects(&desc, 1, 0);
        }
    }
    // 7. Mips, in the texture's own layout (levels of converted formats are filtered after the
    // conversion, so they are never left unfiltered).
    if (genMips && planes > 0 && sourceIsMapped)
        TextureGenerateMips(source, mipLevels_, planes, needTemp ? format_->GetStorageFormat() : F);
    // 8. Upload.
    if (sourceIsMapped)
        manager->UnmapTexture(this, true);
    else if (canMap) // otherwise the rectangle updates carried the pixels
        UploadImageData(source);
    return true;
}

} // namespace Render
} // namespace Rediduduv
