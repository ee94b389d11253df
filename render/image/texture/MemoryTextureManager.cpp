// MemoryTextureManager: textures with their levels in memory, mapping records over them, and
// the initialisation and kill-list passes a device manager runs on its render thread.
#include "render/image/texture/MemoryTextureManager.h"

#include <cstring>

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace Render {

namespace {

// Keeps texture levels in ordinary memory. CreateTexture finds the format and passes a new texture
// to InitTexture; Initialize then allocates one array of planes, which mapping, rectangle updates
// and uploads reach through GetStoragePlane. Storage given up on a thread that may not create
// textures goes to the manager's kill list, and ProcessTextureKillList frees it later. The init
// queue and the kill list are both worked on under the texture mutex.
class MemoryMappingRecord : public MappingRecord {
public:
    bool Map(Texture* t, uint32_t first, uint32_t count) override {
        auto* mt = static_cast<MemoryTexture*>(t);
        if (!mt->GetStoragePlane(0, 0) || first + count > mt->GetMipLevels())
            return false;
        uint32_t planes = mt->GetPlaneCount();
        if (!data.Initialize(t->GetFormat(), count, true))
            return false;
        for (uint32_t l = 0; l < count; ++l) {
            // Copies plane descriptors, not pixels, so writes through the mapping land directly in
            // the texture's storage. Levels are renumbered from 0: with first 2, storage level 2
            // becomes mapped level 0.
            for (uint32_t p = 0; p < planes; ++p)
                data.planes[l * planes + p] = *mt->GetStoragePlane(first + l, p);
        }
        data.use = t->GetUse();
        texture = t;
        return true;
    }
    // The mapped planes point into the storage, so there is nothing to copy back; applying just
    // raises the count.
    void Unmap(bool apply) override {
        if (apply && texture)
            ++static_cast<MemoryTexture*>(texture)->applyCount;
    }
};

// Takes ownership of the array and of each plane's pixels. The pixels go first because their
// pointers are kept in the array.
void MemoryStorageFree(ImagePlane* storage, uint32_t entries) {
    if (!storage)
        return;
    for (uint32_t i = 0; i < entries; ++i)
        Memory::Free(storage[i].data);
    Memory::Free(storage);
}

} // namespace

MemoryTexture::MemoryTexture(MemoryTextureManager* manager, TextureFormat* format, uint32_t levels,
                             ImageSize size, uint32_t use, Image* image)
    : Texture(manager->GetLocks(), format, levels, size, use, image) {}

MemoryTexture::~MemoryTexture() {
    ReleaseHWTextures(false);
}

// Planes of one level lie side by side: with 3 planes per level, level 2 plane 1 is entry 2 * 3 +
// 1 = 7. Null means no storage or an index out of range, and callers rely on that as their bounds
// check.
ImagePlane* MemoryTexture::GetStoragePlane(uint32_t level, uint32_t plane) {
    if (!storage_ || level >= mipLevels_ || plane >= planeCount_)
        return nullptr;
    return &storage_[level * planeCount_ + plane];
}

// Allocates zeroed levels when there are none; a repeated call keeps the existing ones and just
// refills them from the image, if there is one.
bool MemoryTexture::Initialize() {
    auto* manager = static_cast<MemoryTextureManager*>(GetManager());
    ++initializeCount;
    if (!storage_ && format_ && manager && !manager->failAllocations) {
        uint32_t entries = uint32_t(mipLevels_) * planeCount_;
        uint32_t storageFormat = format_->GetStorageFormat();
        auto* storage = static_cast<ImagePlane*>(
            Memory::Alloc(sizeof(ImagePlane) * entries, kStatRendererTextureManager));
        bool ok = storage != nullptr;
        // Every entry is constructed before any pixels are allocated, so after a failure part way
        // MemoryStorageFree can walk the whole array.
        for (uint32_t i = 0; ok && i < entries; ++i)
            new (&storage[i]) ImagePlane();
        for (uint32_t l = 0; ok && l < mipLevels_; ++l) {
            ImageSize levelSize = size_;
            // Halves from the full size, rounding down and stopping at 1: 5x3 gives 2x1, then 1x1.
            for (uint32_t k = 0; k < l; ++k)
                levelSize = ImageSize{levelSize.width > 1 ? levelSize.width / 2 : 1,
                                      levelSize.height > 1 ? levelSize.height / 2 : 1};
            for (uint32_t p = 0; ok && p < planeCount_; ++p) {
                ImageSize planeSize = ImageFormat::GetPlaneSize(storageFormat, levelSize, p);
                ImagePlane& plane = storage[l * planeCount_ + p];
                plane.width = planeSize.width;
                plane.height = planeSize.height;
                plane.pitch = ImageFormat::GetPitch(storageFormat, planeSize.width);
                plane.dataSize = ImageFormat::GetLevelSize(storageFormat, planeSize);
                // An empty plane still gets one byte, so a null pointer here means that the
                // allocation failed.
                plane.data = static_cast<uint8_t*>(
                    Memory::Alloc(size_t(plane.dataSize ? plane.dataSize : 1), kStatRendererTextureManager));
                ok = plane.data != nullptr;
                if (ok)
                    memset(plane.data, 0, size_t(plane.dataSize));
            }
        }
        if (!ok) {
            MemoryStorageFree(storage, storage ? entries : 0);
            storage = nullptr;
        }
        storage_ = storage;
    }
    if (!storage_) {
        // A lost texture keeps that state instead of being marked as failed to initialise.
        if (GetState() != kStateLost)
            SetState(kStateInitFailed);
        return false;
    }
    SetState(kStateValid);
    if (image_)
        Update();
    if (manager)
        manager->NotifyTextureInitialized(this);
    return true;
}

// Clears the member before giving the array away, so a second call, such as the destructor's,
// finds nothing to free.
void MemoryTexture::ReleaseHWTextures(bool) {
    if (!storage_)
        return;
    ImagePlane* storage = storage_;
    storage_ = nullptr;
    auto* manager = static_cast<MemoryTextureManager*>(GetManager());
    if (manager && !manager->CanCreateTextureCurrentThread()) {
        // Device data goes on the render thread: keep the levels for the next service pass.
        manager->KillStorage(storage, uint32_t(mipLevels_) * planeCount_);
        return;
    }
    MemoryStorageFree(storage, uint32_t(mipLevels_) * planeCount_);
}

// Rectangles are in pixels of the target plane, with x2 and y2 exclusive. The first bad one ends
// the call with false, but those before it have already been written.
bool MemoryTexture::UpdateRects(const TextureUpdateDesc* descs, uint32_t count, uint32_t level) {
    if (!format_)
        return false;
    ScanlineConverter converter = format_->GetScanlineConverter();
    for (uint32_t i = 0; i < count; ++i) {
        const TextureUpdateDesc& d = descs[i];
        ImagePlane* target = GetStoragePlane(level, d.planeIndex);
        if (!target || !d.source.data || d.x1 < 0 || d.y1 < 0 || d.x2 <= d.x1 || d.y2 <= d.y1 ||
            uint32_t(d.x2) > target->width || uint32_t(d.y2) > target->height)
            return false;
        ImagePlane dest = *target;
        uint32_t storageBits = ImageFormat::GetBitsPerPixel(format_->GetStorageFormat());
        // Moves to the rectangle's first pixel: at x1 10, y1 2 with pitch 256 and 32 bits per
        // pixel, that is 512 + 40 = 552 bytes in. The data size shrinks by the same amount, so the
        // end of the plane stays where it was.
        dest.data += uint64_t(d.y1) * dest.pitch + uint64_t(d.x1) * storageBits / 8;
        dest.dataSize -= uint64_t(d.y1) * dest.pitch + uint64_t(d.x1) * storageBits / 8;
        ImagePlane src = d.source;
        // Cuts the source to the rectangle: a source 64 wide for x1 10 and x2 42 counts as 32
        // wide. A smaller source keeps its own size.
        src.width = uint32_t(d.x2 - d.x1) < src.width ? uint32_t(d.x2 - d.x1) : src.width;
        src.height = uint32_t(d.y2 - d.y1) < src.height ? uint32_t(d.y2 - d.y1) : src.height;
        ImagePlane::ConvertFrom(&dest, src, GetFormat(), d.planeIndex, converter ? converter : CopyScanline,
                                nullptr, nullptr);
    }
    ++rectUpdateCount;
    return true;
}

void MemoryTexture::UploadImageData(const ImageData& data) {
    // The data is in the storage layout already (converted or resized by the refill).
    uint32_t entries = data.GetPlaneRefCount();
    for (uint32_t i = 0; i < entries && storage_; ++i) {
        ImagePlane s;
        if (!data.GetPlane(i, &s) || !s.data)
            continue;
        // Entries must follow the storage order: with 2 planes per level, entry 5 is level 2,
        // plane 1.
        uint32_t level = i / planeCount_, plane = i % planeCount_;
        ImagePlane* d = GetStoragePlane(level, plane);
        if (!d)
            continue;
        uint32_t rows = s.height < d->height ? s.height : d->height;
        // The smaller pitch keeps each copy inside both rows when their padding differs.
        uint64_t bytes = s.pitch < d->pitch ? s.pitch : d->pitch;
        for (uint32_t r = 0; r < rows; ++r)
            memcpy(d->data + r * d->pitch, s.data + r * s.pitch, size_t(bytes));
    }
    ++uploadCount;
}

MemoryTextureManager::MemoryTextureManager(uint32_t renderThreadId, ThreadCommandQueue* renderQueue)
    : TextureManager(renderThreadId, renderQueue), defaultMapping_(new MemoryMappingRecord()) {
    AddTextureFormat(new TextureFormat(ImageFormat_RGBA8, CopyScanline));
    AddTextureFormat(new TextureFormat(ImageFormat_BGRA8, CopyScanline));
    AddTextureFormat(new TextureFormat(ImageFormat_A8, CopyScanline));
    // From here the last argument names a different storage format: RGB8 is requested under its
    // own code but kept as RGBA8, and UpdateRects runs the converter to widen its rows.
    AddTextureFormat(new TextureFormat(ImageFormat_RGB8, ConvertAddAlpha, ImageFormat_RGBA8));
    AddTextureFormat(new TextureFormat(ImageFormat_BGR8, ConvertAddAlpha, ImageFormat_BGRA8));
    AddTextureFormat(new TextureFormat(ImageFormat_RGB555, ConvertRGB555ToRGBA, ImageFormat_RGBA8));
    AddTextureFormat(new TextureFormat(ImageFormat_L8, ConvertGreyToRGBA, ImageFormat_RGBA8));
    for (uint32_t code : {50u, 51u, 52u, 53u, 200u, 201u})
        AddTextureFormat(new TextureFormat(code, CopyScanline));
}

MemoryTextureManager::~MemoryTextureManager() {
    // Shutdown goes first because storage released during it may still land on the kill list,
    // which the next call empties.
    ShutdownTextures();
    ProcessTextureKillList();
    delete defaultMapping_;
}

Texture* MemoryTextureManager::CreateTexture(uint32_t format, uint32_t levels, ImageSize size, uint32_t usage,
                                             Image* image, void*) {
    TextureFormat* textureFormat = PrecreateTexture(format, usage, image);
    if (!textureFormat || size.width == 0 || size.height == 0)
        return nullptr;
    // Replaces the caller's level count with the full chain for this size.
    if (usage & kUsageGenerateMips)
        levels = size.GetMipLevelCount();
    auto* texture = new MemoryTexture(this, textureFormat, levels, size, usage, image);
    if (!texture)
        return nullptr;
    return InitTexture(texture, usage);
}

uint32_t MemoryTextureManager::GetTextureFormatSupport(uint32_t format) const {
    TextureFormat* textureFormat = FindTextureFormat(format);
    if (!textureFormat)
        return 0;
    // Compressed formats lack the bits 0x22, among them 0x002, which CreateImageFromSource treats
    // as mip generation. Neither value has 0x40, so a request for that bit gets a memory image
    // there.
    uint32_t caps = ImageFormat::IsTextureCompressed(format) ? 0x190u : 0x1B2u;
    if (!CanMapTextureFormat(textureFormat))
        caps &= ~kUsageCpuWrite;
    return caps;
}

void MemoryTextureManager::ProcessInitTextures() {
    MutexLocker lock(&GetLocks()->textureMutex);
    while (Texture* texture = initQueue_.head) {
        // Leaves the queue before initialising, as a texture that succeeds is then linked into the
        // live list.
        initQueue_.Remove(texture);
        if (texture->Initialize())
            liveTextures_.PushFront(texture);
        else if (texture->GetState() == Texture::kStateCreated)
            texture->SetState(Texture::kStateInitFailed);
    }
    GetLocks()->textureInitWait.NotifyAll();
}

void MemoryTextureManager::KillStorage(ImagePlane* storage, uint32_t entries) {
    MutexLocker lock(&GetLocks()->textureMutex);
    if (!killedStorage_.PushBack(KilledStorage{storage, entries}))
        MemoryStorageFree(storage, entries); // no room to defer: free at once
}

void MemoryTextureManager::ProcessTextureKillList() {
    MutexLocker lock(&GetLocks()->textureMutex);
    for (size_t i = 0; i < killedStorage_.GetSize(); ++i) {
        MemoryStorageFree(killedStorage_[i].storage, killedStorage_[i].entries);
        // Counts whole storage arrays, not their planes.
        ++killedCount;
    }
    killedStorage_.ClearKeepCapacity();
}

MappingRecord* MemoryTextureManager::CreateMapping() {
    return new MemoryMappingRecord();
}

} // namespace Render
} // namespace Rediduduv
