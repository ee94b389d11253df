// TextureManager: format checks, creation and initialisation on the render thread, the update
// queue, service passes, map and unmap, the placeholder, shutdown.
#include "render/image/texture/TextureManager.h"

#include <cstring>

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"
#include "kernel/thread/Thread.h"
#include "render/image/ImageBase.h"
#include "render/image/ImageData.h"
#include "render/image/RawImage.h"

namespace Rediduduv {
namespace Render {

namespace {
// Creates, fills and retires textures on behalf of threads that may not touch the device.
// InitTexture either initialises at once or queues the texture, pushes the service command and
// sleeps until its state changes. Image refills and update commands collect in one pending array
// of tagged pointers, which ServiceQueues drains after the kill list and the waiting
// initialisations, at the latest when a frame begins. The texture mutex guards the lists and that
// array and is held for the whole pass. MapTexture and UnmapTexture lend mapping records, reusing
// one default record while it is free.
constexpr uintptr_t kPendingImageBit = 1;
} // namespace

// The texture must not be in a list already: its links are overwritten without unlinking it first.
// listOwner records the list, which is how Remove and the texture's destructor know where it
// belongs.
void TextureManager::TextureList::PushFront(Texture* t) {
    t->prev = nullptr;
    t->next = head;
    if (head)
        head->prev = t;
    else
        tail = t;
    head = t;
    t->listOwner = this;
}

void TextureManager::TextureList::PushBack(Texture* t) {
    t->next = nullptr;
    t->prev = tail;
    if (tail)
        tail->next = t;
    else
        head = t;
    tail = t;
    t->listOwner = this;
}

// A texture that is in no list, or in another one, is left alone, so callers may try several lists
// in turn. Removing the sole element sets both head and tail to null.
void TextureManager::TextureList::Remove(Texture* t) {
    if (t->listOwner != this)
        return;
    if (t->prev)
        t->prev->next = t->next;
    else
        head = t->next;
    if (t->next)
        t->next->prev = t->prev;
    else
        tail = t->prev;
    t->prev = t->next = nullptr;
    t->listOwner = nullptr;
}

TextureManager::TextureManager(uint32_t renderThreadId, ThreadCommandQueue* renderQueue)
    : renderThreadId_(renderThreadId), renderQueue_(renderQueue) {
    serviceCommand_ = AdoptRef(new ServiceCommand(this));
    locks_ = AdoptRef(new TextureManagerLocks(this));
}

TextureManager::~TextureManager() {
    for (size_t i = 0; i < formats_.GetSize(); ++i)
        delete formats_[i];
    formats_.Clear();
    for (size_t i = 0; i < pendingCount_; ++i)
        ReleasePendingEntry(pending_[i]);
    Memory::Free(pending_);
    // Cleared before the placeholder is released: a texture destroyed from here on finds no
    // manager and leaves the lists alone.
    if (locks_)
        locks_->manager.store(nullptr, std::memory_order_release);
    placeholder_.Clear();
    // The render queue may still hold a reference to the command, which therefore must not keep
    // pointing at this manager.
    if (serviceCommand_)
        serviceCommand_->owner_ = nullptr;
}

// Takes ownership in every case: when the array cannot grow the format is deleted, so the caller
// must not use it after false.
bool TextureManager::AddTextureFormat(TextureFormat* format) {
    if (!format)
        return false;
    if (!formats_.PushBack(format)) {
        delete format;
        return false;
    }
    return true;
}

bool TextureManager::CanCreateTextureCurrentThread() const {
    return renderThreadId_ == 0 || renderThreadId_ == GetCurrentThreadId();
}

const ImagePixelAccess& TextureManager::GetPixelAccess() const {
    return ImagePixelAccess::Get();
}

// The first registered match wins, so a later format with the same code is never found.
TextureFormat* TextureManager::FindTextureFormat(uint32_t format) const {
    for (size_t i = 0; i < formats_.GetSize(); ++i) {
        if (formats_[i]->GetImageFormat() == format)
            return formats_[i];
    }
    return nullptr;
}

// Decides whether a request can be met before any texture is made. With an image, the formats need
// to agree only in their base bits; without one, the usage must include the fillable bit.
TextureFormat* TextureManager::PrecreateTexture(uint32_t format, uint32_t usage, Image* image) const {
    if (image) {
        ImageBase* render = image->GetRenderImage();
        uint32_t imageFormat = render ? render->GetFormat() : 0;
        if (!render && image->GetImageSource()) {
            // An image source: its pixels are pulled once while the texture is initialised.
            if (!(usage & kUsageTextureOnly))
                return nullptr;
            // A source has no format to compare here, so the requested one is used and the base
            // check below passes.
            imageFormat = format;
        }
        if ((imageFormat & ImageFormat::kBaseMask) != (format & ImageFormat::kBaseMask))
            return nullptr;
    } else if (!(usage & kUsageFillable)) {
        return nullptr;
    }
    TextureFormat* textureFormat = FindTextureFormat(format);
    if (!textureFormat)
        return nullptr;
    if (ImageFormat::IsTextureCompressed(format) && (usage & kUsageNotCompressed))
        return nullptr;
    if ((usage & kUsageCpuMap) && !CanMapTextureFormat(textureFormat))
        return nullptr;
    return textureFormat;
}

// Takes over the caller's reference: on failure the texture is released and null comes back, so
// the caller must use only the result.
Texture* TextureManager::InitTexture(Texture* texture, uint32_t usage) {
    if (!texture)
        return nullptr;
    if (!texture->CanInitialize()) {
        texture->Release();
        return nullptr;
    }
    Mutex& mutex = locks_->textureMutex;
    mutex.Lock();
    if (CanCreateTextureCurrentThread()) {
        // Retired textures and requests already waiting are handled before the new texture.
        ProcessTextureKillList();
        ProcessInitTextures();
        if (texture->Initialize())
            liveTextures_.PushFront(texture);
        else if (texture->GetState() == Texture::kStateCreated)
            texture->SetState(Texture::kStateInitFailed);
    } else {
        initQueue_.PushFront(texture);
        // The render thread takes the mutex to service the queue: let go of it entirely
        // while pushing, then wait for the texture to leave state 0.
        mutex.Unlock();
        if (renderQueue_)
            renderQueue_->PushThreadCommand(serviceCommand_.Get());
        mutex.Lock();
        // The state is tested before sleeping because the render thread may have finished between
        // the unlock and this lock; waiting without the test could then sleep forever. The loop
        // also absorbs wakeups meant for other textures.
        while (texture->GetState() == Texture::kStateCreated)
            locks_->textureInitWait.Wait(&mutex);
    }
    if (usage & kUsageTextureOnly) {
        Image* image = texture->GetImage();
        if (image && image->GetImageType() == RawImage::kImageType)
            static_cast<RawImage*>(image->GetRenderImage())->ReleasePixelData();
        // With the link gone, a later Update returns false. SetImage takes the image lock inside
        // the texture mutex, as refills in ServiceQueues do, so code holding the image lock must
        // not wait for the mutex.
        texture->SetImage(nullptr);
    }
    Texture* result = texture;
    if (texture->GetState() == Texture::kStateInitFailed) {
        texture->SetImage(nullptr);
        // Does nothing if the service pass has already taken the texture out; otherwise it must
        // happen before the reference is dropped.
        initQueue_.Remove(texture);
        texture->Release();
        result = nullptr;
    }
    mutex.Unlock();
    return result;
}

// Made on first use. If creation fails nothing is remembered and the next call tries again, so
// callers must accept null.
Texture* TextureManager::GetPlaceholderTexture() {
    if (!placeholder_)
        CreatePlaceholderTexture();
    return placeholder_.Get();
}

Texture* TextureManager::CreatePlaceholderTexture() {
    Texture* texture = CreateTexture(ImageFormat_RGBA8, 1, ImageSize{16, 16}, kUsageCpuMap, nullptr);
    placeholder_ = AdoptRef(texture);
    if (!texture)
        return nullptr;
    if (MappingRecord* mapping = MapTexture(texture, 0, 1)) {
        ImagePlane plane;
        if (mapping->data.GetPlane(0, &plane) && plane.data)
            memset(plane.data, 0, size_t(plane.dataSize));
        UnmapTexture(texture, true);
    }
    return texture;
}

MappingRecord* TextureManager::MapTexture(Texture* texture, uint32_t firstLevel, uint32_t levelCount) {
    MappingRecord* record = GetDefaultMapping();
    bool created = false;
    int32_t expected = 0;
    // The exchange lets one thread at a time claim the default record. While it is taken, as when
    // a second texture is mapped before the first is unmapped, a record is created for that
    // mapping alone.
    if (!record || !record->inUse.compare_exchange_strong(expected, -1)) {
        record = CreateMapping();
        created = true;
        if (!record)
            return nullptr;
    }
    // A failed map gives the record back the way it came: a created one is deleted, the default
    // one is marked free.
    if (!record->Map(texture, firstLevel, levelCount)) {
        if (created)
            delete record;
        else
            record->inUse.store(0);
        return nullptr;
    }
    texture->SetMapping(record);
    return record;
}

void TextureManager::UnmapTexture(Texture* texture, bool apply) {
    MappingRecord* record = texture->GetMapping();
    if (!record)
        return;
    // The order matters: the record needs its texture to copy the contents, and the default record
    // may be marked free only once it is unlinked, or another thread could claim it while it still
    // points here.
    record->Unmap(apply);
    record->Detach();
    if (record == GetDefaultMapping())
        record->inUse.store(0);
    else
        delete record;
}

// The caller holds the texture mutex and has already added the reference that the entry stands
// for; on false the caller takes it back.
bool TextureManager::PushPending(uintptr_t entry) {
    if (pendingCount_ + 1 > pendingCapacity_) {
        size_t n = pendingCount_ + 1;
        // Grows by about a quarter, in multiples of 4: n = 1 gives 4, n = 5 gives 5 + 1 + 3 = 9,
        // cut to 8, and n = 9 gives 14, cut to 12.
        size_t capacity = (n + n / 4 + 3) & ~size_t(3);
        if (capacity < 4)
            capacity = 4;
        void* block = Memory::Realloc(pending_, capacity * sizeof(uintptr_t), kStatRendererTextureManager);
        // A failed reallocation leaves the old block valid, so entries already queued survive.
        if (!block)
            return false;
        pending_ = static_cast<uintptr_t*>(block);
        pendingCapacity_ = capacity;
    }
    pending_[pendingCount_++] = entry;
    return true;
}

// Images carry the low bit and updates do not. This relies on both kinds of object sitting at even
// addresses, and the bit must be masked off before the pointer is used.
void TextureManager::ReleasePendingEntry(uintptr_t entry) {
    if (entry & kPendingImageBit)
        reinterpret_cast<Image*>(entry & ~kPendingImageBit)->Release();
    else
        reinterpret_cast<ImageUpdate*>(entry)->Release();
}

void TextureManager::QueueUpdate(ImageUpdate* update, void*, void*) {
    if (!update)
        return;
    MutexLocker lock(&locks_->textureMutex);
    update->AddRef();
    if (!PushPending(reinterpret_cast<uintptr_t>(update))) {
        Log::LogError(GetGlobalLog(), "TextureManager: no room to queue an image update");
        update->Release();
    }
}

// Repeated requests are not merged: an image queued twice is refilled twice in the pass.
void TextureManager::QueueImageUpdate(Image* image, void*, void*) {
    if (!image)
        return;
    MutexLocker lock(&locks_->textureMutex);
    image->AddRef();
    if (!PushPending(reinterpret_cast<uintptr_t>(image) | kPendingImageBit)) {
        Log::LogError(GetGlobalLog(), "TextureManager: no room to queue an image refill");
        image->Release();
    }
}

void TextureManager::ServiceQueues() {
    MutexLocker lock(&locks_->textureMutex);
    ProcessTextureKillList();
    ProcessInitTextures();
    bool found = pendingCount_ > 0;
    // Entries queued by a running command join this pass.
    for (size_t i = 0; i < pendingCount_; ++i) {
        // Read afresh by index on each turn, because a running command may queue more and move the
        // block.
        uintptr_t entry = pending_[i];
        if (entry & kPendingImageBit) {
            Image* image = reinterpret_cast<Image*>(entry & ~kPendingImageBit);
            if (ImageBase* render = image->GetRenderImage()) {
                // The image may have lost its texture since it was queued; the refill is then
                // skipped, but the reference is still released below.
                if (Texture* texture = render->GetTexture(this))
                    texture->Update();
            }
            image->Release();
        } else {
            auto* update = reinterpret_cast<ImageUpdate*>(entry);
            update->Execute(this);
            update->Release();
        }
    }
    // Reset only after the loop, so entries added during the pass land behind the current one
    // instead of overwriting it.
    pendingCount_ = 0;
    if (found && pendingCapacity_ > 4) {
        // Gives memory back after a burst. If shrinking fails, the larger block and its capacity
        // simply stay in use.
        if (void* block = Memory::Realloc(pending_, 4 * sizeof(uintptr_t), kStatRendererTextureManager)) {
            pending_ = static_cast<uintptr_t*>(block);
            pendingCapacity_ = 4;
        }
    }
}

void TextureManager::ShutdownTextures() {
    MutexLocker lock(&locks_->textureMutex);
    // Released while the manager is still reachable through the locks, so if this was the last
    // reference the placeholder can unlink itself from the live list.
    placeholder_.Clear();
    while (!liveTextures_.IsEmpty())
        liveTextures_.head->LoseManager();
    // Runs last because giving up device data in the loop may have added to the kill list.
    ProcessTextureKillList();
}

void TextureManager::OnBeginFrame() {
    // Serviced before the observer hears of the frame, so queued refills and updates have already
    // run by then.
    ServiceQueues();
    if (observer_)
        observer_->OnBeginFrame();
}

void TextureManager::OnEndFrame() {
    if (observer_)
        observer_->OnEndFrame();
}

void TextureManager::HandleRenderEvent(uint32_t kind) {
    switch (kind) {
    case TextureEvent_BeginFrame:
        OnBeginFrame();
        break;
    case TextureEvent_EndFrame:
        OnEndFrame();
        break;
    case TextureEvent_BeginScene:
        OnBeginScene();
        break;
    case TextureEvent_EndScene:
        OnEndScene();
        break;
    default:
        break;
    }
}

void TextureManager::NotifyTextureInitialized(Texture* texture) {
    if (observer_ && texture->GetState() == Texture::kStateValid)
        observer_->OnTextureInitialized(texture);
}

} // namespace Render
} // namespace Rediduduv
