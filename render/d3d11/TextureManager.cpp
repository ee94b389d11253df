// Direct3D 11 textures, the format table, samplers, binding caches and the fenced kill list.
#include "render/d3d11/TextureManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/log/Log.h"
#include "render/context/RenderSync.h"
#include "render/image/Image.h"
#include "render/image/ImageBase.h"

namespace Rediduduv {
namespace Render {
namespace D3D1x {

namespace Gpu = Platform::Gpu;

// Creates Direct3D 11 textures, fills them, binds them to pixel shader stages and frees their
// device objects once the GPU has finished with them. The manager registers the table records the
// device supports, and a texture reads its record to choose the device format and convert rows.
// ProcessInitTextures drains the queue of waiting textures under the shared texture mutex.
// Released objects enter the kill list with the fence of their last use, and ProcessKillList frees
// them later. The manager also remembers what each stage has bound, so freed views must be
// forgotten there. MappedTexture gives the CPU access through staging copies.
const TextureFormatRecord kTextureFormatTable[] = {
    {ImageFormat_RGBA8, Gpu::Format::R8G8B8A8Unorm, 4, Gpu::FeatureLevel::Level9_1, CopyScanline,
     CopyScanline},
    {ImageFormat_BGRA8, Gpu::Format::B8G8R8A8Unorm, 4, Gpu::FeatureLevel::Level9_1, CopyScanline,
     CopyScanline},
    {ImageFormat_RGB8, Gpu::Format::R8G8B8A8Unorm, 4, Gpu::FeatureLevel::Level9_1, ConvertAddAlpha,
     ConvertTextureToRGB},
    {ImageFormat_BGR8, Gpu::Format::B8G8R8A8Unorm, 4, Gpu::FeatureLevel::Level9_1, ConvertAddAlpha,
     ConvertTextureToRGB},
    {ImageFormat_A8, Gpu::Format::R8Unorm, 1, Gpu::FeatureLevel::Level9_1, CopyScanline, CopyScanline},
    {ImageFormat_RGB555, Gpu::Format::R8G8B8A8Unorm, 4, Gpu::FeatureLevel::Level9_1, ConvertRGB555ToRGBA,
     nullptr},
    // Never used: the first record of a format wins.
    {ImageFormat_RGB555, Gpu::Format::R8G8B8A8Unorm, 4, Gpu::FeatureLevel::Level9_1, ConvertRGB555ToBGRA,
     nullptr},
    {ImageFormat_L8, Gpu::Format::R8G8B8A8Unorm, 4, Gpu::FeatureLevel::Level9_1, ConvertGreyToRGBA, nullptr},
    {ImageFormat_L8, Gpu::Format::R8G8B8A8Unorm, 4, Gpu::FeatureLevel::Level9_1, ConvertGreyToRGBA, nullptr},
    {ImageFormat_BC1, Gpu::Format::Bc1Unorm, 0, Gpu::FeatureLevel::Level9_1, CopyScanline, nullptr},
    {ImageFormat_BC2, Gpu::Format::Bc2Unorm, 0, Gpu::FeatureLevel::Level9_1, CopyScanline, nullptr},
    {ImageFormat_BC3, Gpu::Format::Bc3Unorm, 0, Gpu::FeatureLevel::Level9_1, CopyScanline, nullptr},
    {ImageFormat_BC7, Gpu::Format::Bc7Unorm, 0, Gpu::FeatureLevel::Level11_0, CopyScanline, nullptr},
    {ImageFormat_YUV420, Gpu::Format::R8Unorm, 1, Gpu::FeatureLevel::Level9_1, CopyScanline, nullptr},
    {ImageFormat_YUVA420, Gpu::Format::R8Unorm, 1, Gpu::FeatureLevel::Level9_1, CopyScanline, nullptr},
    {0, Gpu::Format::Unknown, 0, Gpu::FeatureLevel::Level9_1, nullptr, nullptr},
};

// Looks the numeric value of the format up in a fixed list. Texture::Initialize asks this before
// it asks the device, so a listed format can still be refused when the device reports no support
// for rendering to it or for generating its mips.
bool IsAutoGenMipFormat(Gpu::Format format) {
    static const uint32_t kFormats[] = {2,  10, 11, 13, 16, 24, 26, 28, 29, 31, 34,
                                        35, 37, 41, 49, 51, 54, 56, 58, 61, 63, 65};
    for (uint32_t f : kFormats)
        if (uint32_t(format) == f)
            return true;
    return false;
}

// The third base argument is the pixel layout that rows have after conversion, or 0 when they are
// copied unchanged. For example, the RGB8 record uses ConvertAddAlpha and R8G8B8A8Unorm, which
// gives RGBA8; BGR8 gives BGRA8, and A8 with CopyScanline gives 0.
TextureFormat::TextureFormat(const TextureFormatRecord* record)
    : Render::TextureFormat(
          record->ImageFormat, record->Copy,
          record->Copy == ConvertAddAlpha || record->Copy == ConvertRGB555ToRGBA ||
                  record->Copy == ConvertGreyToRGBA
              ? (record->DxgiFormat == Gpu::Format::B8G8R8A8Unorm ? ImageFormat_BGRA8 : ImageFormat_RGBA8)
              : 0u),
      record_(record) {}

// ---- Texture ----

Texture::Texture(TextureManager* manager, TextureFormat* format, uint32_t levels, ImageSize size,
                 uint32_t use, Image* image)
    : Render::Texture(manager->GetLocks(), format, levels, size, use, image) {}

Texture::~Texture() {
    // The fence handle goes with the device objects to the kill list: handles are counted on
    // the render thread only, and the last reference may be dropped on any thread.
    ReleaseHWTextures(true);
}

// Must run before Initialize: the flag set here sends Initialize down the InitializeFromD3D path,
// which would otherwise create new device textures over the wrapped one.
void Texture::Wrap(Gpu::Texture2D* texture) {
    planes_[0].Texture.Set(texture);
    textureFlags_ |= kFlagApiTexture;
}

// Takes the plane size and mip count from the wrapped texture's description and creates just a
// shader view for it. Only plane 0 is filled, so a wrapped texture has a single device texture.
bool Texture::InitializeFromD3D() {
    auto* manager = static_cast<TextureManager*>(GetManager());
    Gpu::Texture2D* texture = planes_[0].Texture.Get();
    if (!manager || !manager->GetDevice() || !texture || !format_) {
        SetState(kStateInitFailed);
        return false;
    }
    const Gpu::Texture2DDesc& desc = texture->Desc();
    planes_[0].Width = int32_t(desc.width);
    planes_[0].Height = int32_t(desc.height);
    mipLevels_ = uint8_t(desc.mipLevels ? desc.mipLevels : 1);
    // A size given by the caller is kept; the description fills it in when either dimension is
    // zero.
    if (size_.width == 0 || size_.height == 0)
        size_ = ImageSize{desc.width, desc.height};
    planes_[0].View.Reset();
    // A null view description covers the whole resource in its own format, so all its mip levels
    // can be sampled.
    if (Gpu::Failed(
            manager->GetDevice()->CreateShaderResourceView(texture, nullptr, planes_[0].View.Put()))) {
        SetState(kStateInitFailed);
        return false;
    }
    SetState(kStateValid);
    manager->NotifyTextureInitialized(this);
    return true;
}

// Creates one device texture and view per plane, then uploads the image if there is one. A failure
// in any plane gives back the objects of all planes, so a texture is never left half built.
bool Texture::Initialize() {
    if (textureFlags_ & kFlagApiTexture)
        return InitializeFromD3D();
    auto* manager = static_cast<TextureManager*>(GetManager());
    // The plane count is checked before the loops below, which index the fixed planes_ array with
    // it.
    if (!manager || !manager->GetDevice() || !format_ || planeCount_ > kMaxPlanes) {
        // A lost state is left as it is, so it can still be told apart from a failed
        // initialisation.
        if (GetState() != kStateLost)
            SetState(kStateInitFailed);
        return false;
    }
    const TextureFormatRecord& record = Format()->GetRecord();
    uint32_t storage = format_->GetStorageFormat();
    // Plane sizes follow the storage format, since planes of one image can differ in size. All
    // later level sizes are derived from these values.
    for (uint32_t p = 0; p < planeCount_; ++p) {
        ImageSize s = ImageFormat::GetPlaneSize(storage, size_, p);
        planes_[p].Width = int32_t(s.width);
        planes_[p].Height = int32_t(s.height);
    }
    // The generate-mips use gets its chain from the device, or only one level where the
    // device cannot make one for the format (it renders the levels, so it must render to it).
    mipsByDevice_ = false;
    if (use_ & TextureManager::kUsageGenerateMips) {
        uint32_t support = 0;
        // The tests run in order and stop at the first failure, so formats outside the list cost
        // no device query. Both support bits are needed because the device fills the smaller
        // levels by rendering into them.
        const bool byDevice =
            IsAutoGenMipFormat(record.DxgiFormat) &&
            Gpu::Succeeded(manager->GetDevice()->CheckFormatSupport(record.DxgiFormat, &support)) &&
            (support & Gpu::kFormatSupportRenderTarget) && (support & Gpu::kFormatSupportMipAutogen);
        if (byDevice) {
            // All planes share one level count, so the smallest one wins: planes with 9 and 8
            // possible levels both get 8. The starting value 31 is just an upper bound.
            uint32_t levels = 31;
            for (uint32_t p = 0; p < planeCount_; ++p) {
                uint32_t n =
                    ImageSize{uint32_t(planes_[p].Width), uint32_t(planes_[p].Height)}.GetMipLevelCount();
                levels = n < levels ? n : levels;
            }
            mipLevels_ = uint8_t(levels);
            mipsByDevice_ = true;
            textureFlags_ |= kFlagGenerateMips;
        } else {
            // Without device support just the top level is created, and the flag is cleared in
            // case an earlier initialisation had set it.
            mipLevels_ = 1;
            textureFlags_ &= uint8_t(~kFlagGenerateMips);
        }
    }
    bool dynamic = (use_ & TextureManager::kUsageTextureOnly) && (use_ & 0xE0);
    bool ok = true;
    for (uint32_t p = 0; ok && p < planeCount_; ++p) {
        Gpu::Texture2DDesc desc;
        desc.width = uint32_t(planes_[p].Width);
        desc.height = uint32_t(planes_[p].Height);
        desc.mipLevels = mipLevels_;
        desc.format = record.DxgiFormat;
        desc.usage = dynamic ? Gpu::Usage::Dynamic : Gpu::Usage::Default;
        desc.cpuAccessFlags = dynamic ? Gpu::kCpuAccessWrite : 0u;
        desc.bindFlags = Gpu::kBindShaderResource;
        // Mip generation needs the render target binding even when nothing draws to the texture
        // directly. The target view further down is still created for draw targets alone.
        if ((use_ & TextureManager::kUsageDrawTarget) || mipsByDevice_)
            desc.bindFlags |= Gpu::kBindRenderTarget;
        desc.miscFlags = mipsByDevice_ ? Gpu::kMiscGenerateMips : 0u;
        Gpu::Device* device = manager->GetDevice();
        ok = Gpu::Succeeded(device->CreateTexture2D(desc, nullptr, planes_[p].Texture.Put())) &&
             Gpu::Succeeded(
                 device->CreateShaderResourceView(planes_[p].Texture.Get(), nullptr, planes_[p].View.Put()));
        if (ok && (use_ & TextureManager::kUsageDrawTarget))
            ok = Gpu::Succeeded(
                device->CreateRenderTargetView(planes_[p].Texture.Get(), nullptr, planes_[p].Target.Put()));
    }
    // Planes created before the failure are released too. They take the same kill list route as
    // any other device object.
    if (!ok) {
        ReleaseHWTextures(true);
        if (GetState() != kStateLost)
            SetState(kStateInitFailed);
        return false;
    }
    SetState(kStateValid);
    if (image_)
        Update();
    manager->NotifyTextureInitialized(this);
    return true;
}

// Moves the device objects of all planes into one kill list entry instead of freeing them here.
// With alsoStaging false the staging copies stay with the texture. Objects in the entry must have
// room for four pointers per plane.
void Texture::ReleaseHWTextures(bool alsoStaging) {
    auto* manager = static_cast<TextureManager*>(GetManager());
    TextureManager::KillEntry entry;
    uint32_t n = 0;
    for (uint32_t p = 0; p < kMaxPlanes; ++p) {
        TexturePlane& plane = planes_[p];
        Gpu::Object* objects[4] = {plane.Texture.Get(), plane.View.Get(), plane.Target.Get(),
                                   alsoStaging ? plane.Staging.Get() : nullptr};
        for (Gpu::Object* o : objects) {
            if (o) {
                // The entry takes its own reference before the plane drops its one below. In the
                // other order the count could reach zero while the GPU still uses the object.
                o->AddRef();
                entry.Objects[n++] = o;
            }
        }
        plane.Texture.Reset();
        plane.View.Reset();
        plane.Target.Reset();
        if (alsoStaging)
            plane.Staging.Reset();
    }
    // An entry is still made when there are no objects but a fence is held, because the fence
    // reference has to be given up as well.
    if (n == 0 && !fence_)
        return;
    // The GPU may still read them: they go when the fence of their last use has passed. The
    // texture's reference to the fence moves into the entry; a later use takes a new one.
    entry.Fence = fence_;
    fence_ = nullptr;
    // With no manager there is no kill list to defer to, so the references are dropped at once.
    if (manager)
        manager->AddToKillList(entry);
    else
        TextureManager::ReleaseEntry(entry);
}

// Copies each plane of each level from the image data to the device texture. Without a context it
// returns before noting any change, and entries that have no data are skipped.
void Texture::UploadImageData(const ImageData& data) {
    auto* manager = static_cast<TextureManager*>(GetManager());
    Gpu::DeviceContext* context = manager ? manager->GetContext() : nullptr;
    if (!context)
        return;
    NoteContentChange();
    uint32_t entries = data.GetPlaneRefCount();
    uint32_t storage = format_->GetStorageFormat();
    for (uint32_t i = 0; i < entries; ++i) {
        ImagePlane s;
        if (!data.GetPlane(i, &s) || !s.data)
            continue;
        // Entries are ordered level by level with the planes of a level side by side. With 3
        // planes, entry 5 is level 1, plane 2.
        uint32_t level = i / planeCount_, plane = i % planeCount_;
        // The image may carry more levels than the texture was created with, for instance when the
        // chain comes from the device; the surplus is ignored.
        if (level >= mipLevels_ || !planes_[plane].Texture)
            continue;
        uint64_t rows =
            ImageFormat::GetLevelSize(storage, ImageSize{s.width, s.height}) / (s.pitch ? s.pitch : 1);
        context->UpdateSubresource(planes_[plane].Texture.Get(), level, nullptr, s.data, uint32_t(s.pitch),
                                   uint32_t(s.pitch * rows));
    }
    // This has to follow the uploads, because the device builds the smaller levels from the top
    // one.
    if (mipsByDevice_) {
        for (uint32_t p = 0; p < planeCount_; ++p)
            context->GenerateMips(planes_[p].View.Get());
    }
}

// Uploads rectangles into one mip level, converting rows where the format needs it. Rectangles are
// checked one at a time as they are reached, so when a bad one returns false, those before it have
// already been written.
bool Texture::UpdateRects(const TextureUpdateDesc* descs, uint32_t count, uint32_t level) {
    auto* manager = static_cast<TextureManager*>(GetManager());
    Gpu::DeviceContext* context = manager ? manager->GetContext() : nullptr;
    if (!context || !format_ || level >= mipLevels_)
        return false;
    NoteContentChange();
    const TextureFormatRecord& record = Format()->GetRecord();
    uint32_t sourceBits = ImageFormat::GetBitsPerPixel(GetFormat());
    std::vector<uint8_t> rows;
    for (uint32_t i = 0; i < count; ++i) {
        const TextureUpdateDesc& d = descs[i];
        if (d.planeIndex >= planeCount_ || !planes_[d.planeIndex].Texture || !d.source.data)
            return false;
        // A level's size is the plane size shifted right by the level, but at least 1: a plane 5
        // wide has width 1 at level 3, where the shift alone gives 0.
        uint32_t w = uint32_t(planes_[d.planeIndex].Width) >> level,
                 h = uint32_t(planes_[d.planeIndex].Height) >> level;
        w = w ? w : 1;
        h = h ? h : 1;
        // The far edges x2 and y2 are exclusive, so they may equal the level size. Empty and
        // inverted rectangles are refused.
        if (d.x1 < 0 || d.y1 < 0 || d.x2 <= d.x1 || d.y2 <= d.y1 || uint32_t(d.x2) > w || uint32_t(d.y2) > h)
            return false;
        uint32_t rw = uint32_t(d.x2 - d.x1), rh = uint32_t(d.y2 - d.y1);
        if (d.source.width < rw || d.source.height < rh)
            return false;
        Gpu::Box box{uint32_t(d.x1), uint32_t(d.y1), 0, uint32_t(d.x2), uint32_t(d.y2), 1};
        // A record with BytesPerPixel 0 is block compressed and has no per-pixel conversion;
        // CopyScanline means the source layout already matches. In both cases the source goes up
        // directly with its own pitch.
        if (record.BytesPerPixel == 0 || record.Copy == CopyScanline) {
            context->UpdateSubresource(planes_[d.planeIndex].Texture.Get(), level, &box, d.source.data,
                                       uint32_t(d.source.pitch), uint32_t(d.source.pitch * rh));
            continue;
        }
        // Converted rows: the format's copy function into the texture's pixel layout.
        uint32_t pitch = rw * record.BytesPerPixel;
        // The buffer is shared by all rectangles of the call and resized for each. Its rows are
        // packed without padding, independent of the source pitch.
        rows.resize(size_t(pitch) * rh);
        // The copy function is given the source length in bytes. For a rectangle 10 wide in a
        // 24-bit source that is 30 bytes in, while the 4-byte destination row takes 40.
        for (uint32_t y = 0; y < rh; ++y)
            record.Copy(&rows[size_t(y) * pitch], d.source.data + y * d.source.pitch,
                        uint64_t(rw) * sourceBits / 8, nullptr, nullptr);
        context->UpdateSubresource(planes_[d.planeIndex].Texture.Get(), level, &box, rows.data(), pitch,
                                   pitch * rh);
    }
    return true;
}

// Binds the plane views to consecutive stages starting at the given one, all with the same
// sampler. A texture with 3 planes applied at stage 2 occupies stages 2, 3 and 4.
void Texture::ApplyTexture(uint32_t stage, FillMode mode) {
    Render::Texture::ApplyTexture();
    auto* manager = static_cast<TextureManager*>(GetManager());
    if (!manager)
        return;
    Gpu::ShaderResourceView* views[kMaxPlanes] = {};
    for (uint32_t p = 0; p < planeCount_ && p < kMaxPlanes; ++p)
        views[p] = planes_[p].View.Get();
    // The sampler index uses the layout the constructor fills, three address modes per filter:
    // filter 1 with address 1 is sampler 4, linear and clamped.
    manager->SetSamplerAndTextures(stage, planeCount_, views,
                                   manager->GetSampler(uint32_t(mode.Filter) * 3 + mode.Address));
    // The fence recorded here is what ReleaseHWTextures later hands over, so the objects outlive
    // the draws that use them.
    RenderSync::GetPendingFence(manager->GetRenderSync(), &fence_);
}

// ---- TextureManager ----

TextureManager::TextureManager(Gpu::Device* device, Gpu::DeviceContext* context, uint32_t renderThreadId,
                               ThreadCommandQueue* queue)
    : Render::TextureManager(renderThreadId, queue), device_(device), context_(context) {
    deferred_ = context && context->GetType() == Gpu::DeviceContextType::Deferred;
    InitTextureFormats();
    // Fills six samplers, points first and then linear, each with wrap, clamp and mirror. Without
    // a device the array stays empty.
    for (uint32_t filter = 0; filter < 2 && device; ++filter) {
        for (uint32_t address = 0; address < 3; ++address) {
            Gpu::SamplerDesc desc;
            desc.filter = filter ? Gpu::Filter::MinMagMipLinear : Gpu::Filter::MinMagMipPoint;
            Gpu::TextureAddress a = address == 0   ? Gpu::TextureAddress::Wrap
                                    : address == 1 ? Gpu::TextureAddress::Clamp
                                                   : Gpu::TextureAddress::Mirror;
            desc.addressU = desc.addressV = a;
            desc.addressW = Gpu::TextureAddress::Clamp;
            desc.mipLodBias = -0.75f;
            desc.maxAnisotropy = 1;
            desc.comparisonFunc = Gpu::Comparison::Always;
            for (float& c : desc.borderColor)
                c = 0.0f;
            // The range from 0 to the largest float leaves the choice of mip level unrestricted.
            desc.minLod = 0.0f;
            desc.maxLod = 3.402823466e+38f;
            device->CreateSamplerState(desc, samplers_[filter * 3 + address].Put());
        }
    }
}

TextureManager::~TextureManager() {
    Reset();
}

// Registers the table records that the device supports. Table order matters, because the first
// usable record of an image format is the one kept.
void TextureManager::InitTextureFormats() {
    if (!device_)
        return;
    uint32_t level = uint32_t(device_->GetFeatureLevel());
    uint32_t taken = 0;
    for (const TextureFormatRecord* r = kTextureFormatTable; r->ImageFormat; ++r) {
        // Records of one image format must stay next to each other, since only the last accepted
        // format is remembered. A record is also skipped below its feature level, as BC7 is on
        // anything under 11_0.
        if (r->ImageFormat == taken || level < uint32_t(r->MinimumLevel))
            continue;
        uint32_t support = 0;
        if (Gpu::Failed(device_->CheckFormatSupport(r->DxgiFormat, &support)) ||
            !(support & Gpu::kFormatSupportTexture2D))
            continue;
        AddTextureFormat(new TextureFormat(r));
        // Set only after a record was accepted, so when the first record of a format fails the
        // support test, the next one for that format is still tried.
        taken = r->ImageFormat;
    }
}

// Returns null for a missing device, an unsupported format or an empty size.
Render::Texture* TextureManager::CreateTexture(uint32_t format, uint32_t levels, ImageSize size,
                                               uint32_t usage, Image* image, void*) {
    if (!device_)
        return nullptr;
    Render::TextureFormat* textureFormat = PrecreateTexture(format, usage, image);
    if (!textureFormat || size.width == 0 || size.height == 0)
        return nullptr;
    auto* texture = new Texture(this, static_cast<TextureFormat*>(textureFormat), levels, size, usage, image);
    Render::Texture* made = InitTexture(texture, usage);
    // Only a failed initialisation is turned into null here. A texture in any other state, one not
    // yet initialised included, goes back to the caller.
    if (made && made->GetState() == Render::Texture::kStateInitFailed) {
        made->Release();
        return nullptr;
    }
    return made;
}

// Wraps an existing device texture. The image's own format is preferred; the table is searched by
// device format when there is no image format or it is not registered.
Render::Texture* TextureManager::CreateTextureFromD3D(Gpu::Texture2D* texture, ImageSize size, Image* image) {
    if (!device_ || !texture)
        return nullptr;
    Gpu::Format dxgi = texture->Desc().format;
    Render::TextureFormat* format = nullptr;
    if (image && image->GetRenderImage())
        format = FindTextureFormat(image->GetRenderImage()->GetFormat() & ~0x100000u);
    // Several image formats share one device format, and the first registered match wins: R8Unorm
    // is taken as A8 before YUV420 when both are registered.
    for (const TextureFormatRecord* r = kTextureFormatTable; !format && r->ImageFormat; ++r) {
        if (r->DxgiFormat == dxgi)
            format = FindTextureFormat(r->ImageFormat);
    }
    if (!format)
        return nullptr;
    // The level count 1 is provisional, as InitializeFromD3D replaces it with the count from the
    // texture's description.
    auto* wrapped = new Texture(this, static_cast<TextureFormat*>(format), 1, size, 0, image);
    wrapped->Wrap(texture);
    Render::Texture* made = InitTexture(wrapped, 0);
    // Stricter than CreateTexture: a wrapped texture must already be valid at this point,
    // otherwise it is released and null is returned.
    if (made && made->GetState() != Render::Texture::kStateValid) {
        made->Release();
        return nullptr;
    }
    return made;
}

DepthStencilSurface::DepthStencilSurface(TextureManager* manager, ImageSize size)
    : manager_(manager), size_(size) {}

DepthStencilSurface::~DepthStencilSurface() = default;

// Starts out as failed and turns valid only when both the texture and its view exist. On failure
// both are reset, so no texture remains without its view.
bool DepthStencilSurface::Initialize() {
    Gpu::Device* device = manager_ ? manager_->GetDevice() : nullptr;
    state_ = kStateFailed;
    if (!device)
        return false;
    Gpu::Texture2DDesc desc;
    desc.width = size_.width;
    desc.height = size_.height;
    desc.format = Gpu::Format::D24UnormS8Uint;
    desc.bindFlags = Gpu::kBindDepthStencil;
    if (Gpu::Succeeded(device->CreateTexture2D(desc, nullptr, texture_.Put())) &&
        Gpu::Succeeded(device->CreateDepthStencilView(texture_.Get(), nullptr, view_.Put())))
        state_ = kStateValid;
    else {
        view_.Reset();
        texture_.Reset();
    }
    return state_ == kStateValid;
}

// The surface is returned even when its initialisation failed, so callers must look at its state.
// Null means there was no device.
DepthStencilSurface* TextureManager::CreateDepthStencilSurface(ImageSize size) {
    if (!device_)
        return nullptr;
    auto* surface = new DepthStencilSurface(this, size);
    surface->Initialize();
    return surface;
}

DepthStencilSurface* TextureManager::CreateDepthStencilSurfaceFromD3D(Gpu::Texture2D* texture) {
    if (!texture)
        return nullptr;
    const Gpu::Texture2DDesc& desc = texture->Desc();
    auto* surface = new DepthStencilSurface(this, ImageSize{desc.width, desc.height});
    surface->texture_.Set(texture);
    surface->state_ = DepthStencilSurface::kStateValid;
    return surface;
}

// A deferred context gets its fixed answer before the format is looked up, so even an unregistered
// format reports 0x100 there. Formats 50 to 99 get the general mask without bits 0x02 and 0x20.
uint32_t TextureManager::GetTextureUseCaps(uint32_t format) const {
    if (deferred_)
        return 0x100;
    if (!FindTextureFormat(format))
        return 0;
    return format >= 50 && format <= 99 ? 0x190u : 0x1B2u;
}

// Initialises the queued textures in order while holding the texture mutex. A failing Initialize
// can reach AddToKillList, which locks the same mutex, so that mutex must let its owner in again.
void TextureManager::ProcessInitTextures() {
    MutexLocker lock(&GetLocks()->textureMutex);
    while (Render::Texture* texture = initQueue_.head) {
        // Taken off the queue before the attempt, because the loop reads the head again each time
        // and a failing texture would otherwise be retried forever.
        initQueue_.Remove(texture);
        // A texture that fails while still in the created state is marked failed, so its state no
        // longer looks like one waiting for its turn.
        if (texture->Initialize())
            liveTextures_.PushFront(texture);
        else if (texture->GetState() == Render::Texture::kStateCreated)
            texture->SetState(Render::Texture::kStateInitFailed);
    }
    GetLocks()->textureInitWait.NotifyAll();
}

// Takes over the references held in the entry: they are either stored in the list or released here
// before the call returns.
void TextureManager::AddToKillList(KillEntry& entry) {
    MutexLocker lock(&GetLocks()->textureMutex);
    if (!killList_.PushBack(entry)) {
        // No room to defer: waiting for the fence is the only safe way left.
        if (Fence* f = entry.Fence ? entry.Fence->GetFence() : nullptr)
            f->Wait(RenderSync::kFenceAfterDraw);
        ReleaseEntry(entry);
    }
}

// Drops the object and fence references and clears the pointers, so releasing the same entry again
// finds no objects left to release.
void TextureManager::ReleaseEntry(KillEntry& entry) {
    for (Gpu::Object*& o : entry.Objects) {
        if (o)
            o->Release();
        o = nullptr;
    }
    FenceHandle::Release(entry.Fence);
    entry.Fence = nullptr;
}

// With both arguments false, frees only the entries whose fence has passed or that have none. With
// wait it blocks on pending fences, and with all it ignores fences entirely.
void TextureManager::ProcessKillList(bool wait, bool all) {
    MutexLocker lock(&GetLocks()->textureMutex);
    for (size_t i = 0; i < killList_.GetSize();) {
        KillEntry& e = killList_[i];
        Fence* fence = e.Fence ? e.Fence->GetFence() : nullptr;
        if (!all && fence && fence->IsPending(RenderSync::kFenceAfterDraw)) {
            // Waiting is tried twice; if both attempts fail, the entry stays in the list for a
            // later call.
            if (!wait ||
                (!fence->Wait(RenderSync::kFenceAfterDraw) && !fence->Wait(RenderSync::kFenceAfterDraw))) {
                ++i;
                continue;
            }
        }
        // A freed view may come back at the same address: forget it in the binding caches.
        for (Gpu::Object* o : e.Objects) {
            for (auto*& v : boundViews_)
                if (o && static_cast<Gpu::Object*>(v) == o)
                    v = nullptr;
        }
        ReleaseEntry(e);
        // The index does not advance, because removal puts another entry, not yet examined, into
        // this slot.
        killList_.RemoveAt(i);
    }
}

size_t TextureManager::GetKillListSize() const {
    MutexLocker lock(&GetLocks()->textureMutex);
    return killList_.GetSize();
}

// Order matters: textures are shut down first so that their objects can enter the kill list, which
// is then emptied while the context and device still exist. Both are let go last.
void TextureManager::Reset() {
    ShutdownTextures();
    ProcessKillList(true);
    // What a wait cannot pass (a deferred context's fences pass only as frames go by) goes now:
    // the device is leaving, and recorded command lists hold references of their own.
    ProcessKillList(false, true);
    for (auto& s : samplers_)
        s.Reset();
    for (uint32_t i = 0; i < kStages; ++i)
        boundSamplers_[i] = nullptr, boundViews_[i] = nullptr;
    context_.Reset();
    device_.Reset();
}

// Clears the remembered bindings along with the real ones. If just the device state were cleared,
// the next bind of the same view would be skipped as already done.
void TextureManager::UnbindTextures() {
    Gpu::ShaderResourceView* views[kStages] = {};
    Gpu::SamplerState* samplers[kStages] = {};
    for (uint32_t i = 0; i < kStages; ++i)
        boundSamplers_[i] = nullptr, boundViews_[i] = nullptr;
    if (!context_)
        return;
    context_->PSSetShaderResources(0, kStages, views);
    context_->PSSetSamplers(0, kStages, samplers);
}

// Binds only what differs from the remembered state. The caches hold plain pointers without
// references, which is why ProcessKillList has to clear a view before it is freed.
void TextureManager::SetSamplerAndTextures(uint32_t first, uint32_t count,
                                           Gpu::ShaderResourceView* const* views,
                                           Gpu::SamplerState* sampler) {
    if (!context_)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t stage = first + i;
        // Stages from kStages upward are not remembered, so they are bound again on every call.
        if (stage < kStages && boundSamplers_[stage] == sampler)
            continue;
        Gpu::SamplerState* one[1] = {sampler};
        context_->PSSetSamplers(stage, 1, one);
        if (stage < kStages)
            boundSamplers_[stage] = sampler;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t stage = first + i;
        if (stage < kStages && boundViews_[stage] == views[i])
            continue;
        context_->PSSetShaderResources(stage, 1, &views[i]);
        if (stage < kStages)
            boundViews_[stage] = views[i];
    }
}

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv

namespace Rediduduv {
namespace Render {
namespace D3D1x {

// A mapping still open at destruction is closed without applying, so what was written to it does
// not reach the texture.
MappedTexture::~MappedTexture() {
    UnmapStaging(false);
}

// Maps a run of mip levels for the CPU through one staging copy per plane, created on first use
// and kept with the texture. On failure, the levels mapped so far are unmapped again.
bool MappedTexture::Map(Render::Texture* texture, uint32_t firstLevel, uint32_t levelCount) {
    auto* t = static_cast<D3D1x::Texture*>(texture);
    Gpu::DeviceContext* context = manager_ ? manager_->GetContext() : nullptr;
    Gpu::Device* device = manager_ ? manager_->GetDevice() : nullptr;
    // Deferred contexts are refused because they cannot map a resource for reading. An object
    // holds one mapping at a time, so a second Map needs an Unmap first.
    if (!t || !context || !device || manager_->IsDeferred() || mapped_)
        return false;
    if (t->GetUse() < 0x10 || levelCount == 0 || firstLevel + levelCount > t->GetMipLevels())
        return false;
    uint32_t planes = t->GetPlaneCount() ? t->GetPlaneCount() : 1;
    if (!data.Initialize(t->GetFormat(), levelCount, true) || data.planeCount < levelCount * planes)
        return false;
    // Texture contents are copied in only for draw targets with the CPU write use. For other
    // textures the mapped memory does not reliably show what the texture holds, so the caller must
    // write whatever it wants to keep.
    bool copyIn =
        (t->GetUse() & TextureManager::kUsageDrawTarget) && (t->GetUse() & TextureManager::kUsageCpuWrite);
    // Set before anything can fail, so that UnmapStaging can clean up. The zero level count tells
    // it that nothing is mapped yet.
    mapped_ = t;
    firstLevel_ = firstLevel;
    levelCount_ = 0;
    for (uint32_t p = 0; p < planes; ++p) {
        TexturePlane& plane = t->planes_[p];
        if (!plane.Texture) {
            UnmapStaging(false);
            return false;
        }
        if (!plane.Staging) {
            // Starts from the texture's own description so that size, format and levels agree, as
            // CopyResource requires. A staging resource may not have any bind flags.
            Gpu::Texture2DDesc desc = plane.Texture->Desc();
            desc.usage = Gpu::Usage::Staging;
            desc.bindFlags = 0;
            desc.cpuAccessFlags = Gpu::kCpuAccessWrite | Gpu::kCpuAccessRead;
            desc.miscFlags = 0;
            if (Gpu::Failed(device->CreateTexture2D(desc, nullptr, plane.Staging.Put()))) {
                UnmapStaging(false);
                return false;
            }
        }
        // The staging copy still holds what the texture holds when nothing wrote the texture
        // since the last unmap copied it back: no read-back, no copy.
        if (copyIn && (plane.StagingOf != plane.Texture->Id() ||
                       plane.StagingVersion != plane.Texture->ContentVersion())) {
            context->CopyResource(plane.Staging.Get(), plane.Texture.Get());
            plane.StagingOf = plane.Texture->Id();
            plane.StagingVersion = plane.Texture->ContentVersion();
        }
    }
    copyIn_ = copyIn;
    // The defaults mark every row as changed. The caller may narrow the range before Unmap, and
    // must then have written only rows inside it.
    changedTop = 0;
    changedBottom = 0xFFFFFFFFu;
    for (uint32_t l = 0; l < levelCount; ++l) {
        for (uint32_t p = 0; p < planes; ++p) {
            TexturePlane& plane = t->planes_[p];
            Gpu::MappedSubresource m;
            uint32_t level = firstLevel + l;
            if (context->Map(plane.Staging.Get(), level, Gpu::MapType::ReadWrite, 0, &m) != Gpu::Result::Ok) {
                // Undo the levels mapped so far (this one's earlier planes included).
                for (uint32_t q = 0; q < p; ++q)
                    context->Unmap(t->planes_[q].Staging.Get(), level);
                UnmapStaging(false);
                return false;
            }
            // Uses the same order as UploadImageData, level first and then plane: with 3 planes,
            // plane 2 of the second mapped level is entry 5.
            ImagePlane& out = data.planes[l * planes + p];
            out.width = uint32_t(plane.Width) >> level ? uint32_t(plane.Width) >> level : 1;
            out.height = uint32_t(plane.Height) >> level ? uint32_t(plane.Height) >> level : 1;
            out.pitch = m.rowPitch;
            out.dataSize = uint64_t(m.rowPitch) * out.height;
            out.data = static_cast<uint8_t*>(m.data);
        }
        // Counts only complete levels, so after a failure UnmapStaging closes these while the loop
        // above handles the partial one.
        levelCount_ = l + 1;
    }
    data.use = t->GetUse();
    this->texture = t;
    return true;
}

// Closes the mapping and, with apply, copies the written rows to the texture. Calling it with
// nothing mapped does nothing.
void MappedTexture::UnmapStaging(bool apply) {
    if (!mapped_)
        return;
    if (apply)
        Render::Texture::NoteContentChange();
    Gpu::DeviceContext* context = manager_ ? manager_->GetContext() : nullptr;
    uint32_t planes = mapped_->GetPlaneCount() ? mapped_->GetPlaneCount() : 1;
    for (uint32_t l = 0; context && l < levelCount_; ++l) {
        for (uint32_t p = 0; p < planes; ++p) {
            TexturePlane& plane = mapped_->planes_[p];
            if (!plane.Staging)
                continue;
            uint32_t level = firstLevel_ + l;
            // Unmapping comes before the copy, because the device cannot copy from a resource that
            // is still mapped.
            context->Unmap(plane.Staging.Get(), level);
            if (!apply || !plane.Texture) {
                // Contents written into the staging copy and not applied differ from the texture's.
                plane.StagingOf = 0;
                continue;
            }
            // The rows written go back in one copy, which the device sends to the GPU as is.
            const Gpu::SubresourceLayout* layout = plane.Staging->Layout(level);
            uint32_t top = 0, bottom = layout ? layout->height : 0;
            // The changed rows apply to the first mapped level alone; further levels are copied
            // whole. On a level 100 rows high, a top of 20 with the default bottom gives rows 20
            // to 100.
            if (l == 0 && layout) {
                top = std::min(changedTop, layout->height);
                bottom = std::min(changedBottom, layout->height);
            }
            if (top < bottom) {
                Gpu::Box rows{0, top, 0, layout ? layout->width : 0, bottom, 1};
                context->CopySubresourceRegion(plane.Texture.Get(), level, 0, top, 0, plane.Staging.Get(),
                                               level, layout ? &rows : nullptr);
            }
            // The copy back is itself a write to the texture, so the new version is recorded and
            // the next Map can skip its read-back. Without a copy in, the staging contents may be
            // incomplete, and 0 forces a fresh copy.
            if (copyIn_ && plane.StagingOf == plane.Texture->Id())
                plane.StagingVersion = plane.Texture->ContentVersion();
            else
                plane.StagingOf = 0;
        }
    }
    mapped_ = nullptr;
    levelCount_ = 0;
    copyIn_ = false;
}

// The plane pointers in data refer to the staging memory, which is no longer valid after the
// unmap, so they are cleared as well.
void MappedTexture::Unmap(bool apply) {
    UnmapStaging(apply);
    data.Clear();
}

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
