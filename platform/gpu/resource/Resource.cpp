// Creation, validation and memory layout of buffers and 2D textures, and the decoding of
// compressed blocks for sampling.
#include "platform/gpu/resource/Resource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/gpu/GpuLog.h"
#include "platform/gpu/gl/GlContext.h"

namespace Rediduduv::Platform::Gpu {

namespace {
// The next two limits are checked before any size is computed, so a texture has at most 15 levels
// and 512 slices, and its subresource count stays at 7680 or below.
constexpr uint32_t kResourceMaxTextureSize = 16384;
constexpr uint32_t kResourceMaxArraySize = 512;
// Texture2D::Allocate compares its running total with this after each subresource, which keeps the
// total small enough to be aligned in 32-bit arithmetic.
constexpr uint64_t kResourceMaxBytes = 1ull << 31;
constexpr uint32_t kResourceMaxBufferBytes = 1u << 30;
constexpr uint32_t kResourceMaxConstantBufferBytes = 65536;

// Rounds by division rather than by a bit mask, so `a` need not be a power of two, only non-zero:
// 100 aligned to 16 is 115 / 16 = 7, times 16 = 112.
uint32_t ResourceAlignUp(uint32_t v, uint32_t a) {
    return (v + a - 1) / a * a;
}

// Holds the usage rules that buffers and textures share; `what` names the calling function in the
// log. Both Create functions run it before they allocate, so a refused description costs no
// memory.
bool ResourceCheckUsage(Usage usage, uint32_t bindFlags, uint32_t cpuAccess, bool hasInitial,
                        const char* what) {
    switch (usage) {
    case Usage::Default:
        if (cpuAccess != 0) {
            Log("%s: default usage takes no CPU access", what);
            return false;
        }
        return true;
    case Usage::Immutable:
        // Nothing can fill an immutable resource later through the CPU, so its contents have to
        // arrive with the creation call.
        if (cpuAccess != 0 || !hasInitial) {
            Log("%s: immutable usage needs initial data and no CPU access", what);
            return false;
        }
        return true;
    case Usage::Dynamic:
        // This is an exact comparison: read access, or read and write together, is refused as well
        // as no access.
        if (cpuAccess != kCpuAccessWrite) {
            Log("%s: dynamic usage needs CPU write access only", what);
            return false;
        }
        return true;
    case Usage::Staging:
        // The mask refuses any bit besides read and write, so an unknown access flag fails here
        // even when a valid one is set with it.
        if (bindFlags != 0 || cpuAccess == 0 || (cpuAccess & ~(kCpuAccessRead | kCpuAccessWrite)) != 0) {
            Log("%s: staging usage needs CPU access and no bind flags", what);
            return false;
        }
        return true;
    }
    // Reached when the caller passes a number that is no enumerator; the switch has no default, so
    // such a value falls through to here.
    Log("%s: unknown usage %u", what, static_cast<uint32_t>(usage));
    return false;
}
} // namespace

// ---- GpuMemory

GpuMemory::GpuMemory(size_t size) {
    // Whole 64-byte units are reserved: 100 bytes become 128. A request for zero bytes still
    // reserves 64, so a null Data() means failure and not an empty block.
    size_t rounded = (size + 63) / 64 * 64;
    if (rounded == 0)
        rounded = 64;
    // calloc leaves memory fresh from the system as it is (zero), so pages of a large texture
    // that nothing writes are never touched; the block is aligned by hand.
    block_ = std::calloc(1, rounded + 63);
    // On failure the member initialisers stand, leaving a null data_ and a zero size_; callers
    // test Data() to notice it.
    if (block_) {
        // Moves up to the next 64-byte boundary, at most 63 bytes on, which is why 63 extra bytes
        // were requested. A block at 0x1010 gives data_ 0x1040.
        data_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block_) + 63) & ~uintptr_t(63));
        // Keeps the size that was asked for; the rounding and the alignment slack are not
        // reported.
        size_ = size;
    }
}

// Frees block_, the pointer calloc returned; data_ may lie inside the block and must not be passed
// to free. A null block_ from a failed or moved-from object is harmless.
GpuMemory::~GpuMemory() {
    std::free(block_);
}

GpuMemory::GpuMemory(GpuMemory&& o) noexcept : block_(o.block_), data_(o.data_), size_(o.size_) {
    // The source must give up its pointers, or both destructors would free the same block.
    o.block_ = nullptr;
    o.data_ = nullptr;
    o.size_ = 0;
}

GpuMemory& GpuMemory::operator=(GpuMemory&& o) noexcept {
    // Without this test a self-move would free the block and then keep pointing at it.
    if (this != &o) {
        std::free(block_);
        block_ = o.block_;
        data_ = o.data_;
        size_ = o.size_;
        o.block_ = nullptr;
        o.data_ = nullptr;
        o.size_ = 0;
    }
    return *this;
}

// ---- Resource

Resource::Resource(ResourceDimension dimension, Usage usage, uint32_t bindFlags, uint32_t cpuAccess)
    : dimension_(dimension), usage_(usage), bindFlags_(bindFlags), cpuAccess_(cpuAccess) {}

// The GL name is handed over with its context and kind instead of being deleted here, so the last
// reference need not be dropped where that context is current. The kind matters because OpenGL
// numbers buffers and textures separately, so the same number can name one of each.
Resource::~Resource() {
    GlContext::DeleteLater(gl_.context,
                           dimension_ == ResourceDimension::Buffer ? GlContext::NameKind::Buffer
                                                                   : GlContext::NameKind::Texture,
                           gl_.name);
}

// ---- Buffer

Buffer::Buffer(const BufferDesc& desc)
    : Resource(ResourceDimension::Buffer, desc.usage, desc.bindFlags, desc.cpuAccessFlags), desc_(desc) {}

// Checks the whole description first, then allocates, then copies. `*out` is written only on
// success, so a failing call leaves the caller's pointer as it was.
Result Buffer::Create(const BufferDesc& desc, const SubresourceData* initial, Buffer** out) {
    if (desc.byteWidth == 0 || desc.byteWidth > kResourceMaxBufferBytes) {
        Log("CreateBuffer: bad size %u", desc.byteWidth);
        return Result::InvalidArg;
    }
    // Zero bind flags pass this test, which staging buffers rely on.
    if (desc.bindFlags &
        ~(kBindVertexBuffer | kBindIndexBuffer | kBindConstantBuffer | kBindShaderResource)) {
        Log("CreateBuffer: unsupported bind flags 0x%x", desc.bindFlags);
        return Result::InvalidArg;
    }
    // The size must be a multiple of 16 and at most 65536: 40 bytes is refused, 48 is accepted.
    // The last condition refuses the constant buffer flag combined with any other.
    if ((desc.bindFlags & kBindConstantBuffer) &&
        (desc.byteWidth % 16 != 0 || desc.byteWidth > kResourceMaxConstantBufferBytes ||
         desc.bindFlags != kBindConstantBuffer)) {
        Log("CreateBuffer: a constant buffer is a multiple of 16 bytes up to 65536, bound alone (size %u)",
            desc.byteWidth);
        return Result::InvalidArg;
    }
    if (initial && !initial->sysMem) {
        Log("CreateBuffer: initial data without memory");
        return Result::InvalidArg;
    }
    if (!ResourceCheckUsage(desc.usage, desc.bindFlags, desc.cpuAccessFlags, initial != nullptr,
                            "CreateBuffer"))
        return Result::InvalidArg;
    // A null `out` asks only whether the description is valid; False reports that it is, and
    // nothing is created.
    if (!out)
        return Result::False;
    Buffer* buffer = new (std::nothrow) Buffer(desc);
    if (!buffer)
        return Result::OutOfMemory;
    // The temporary's block is taken over by move assignment, so the bytes are neither copied nor
    // freed here.
    buffer->memory_ = GpuMemory(desc.byteWidth);
    if (!buffer->memory_.Data()) {
        buffer->Release();
        Log("CreateBuffer: out of memory for %u bytes", desc.byteWidth);
        return Result::OutOfMemory;
    }
    // The source must hold at least byteWidth bytes; its pitch is not looked at. No MarkWritten is
    // needed, since a new resource starts at version 1 with its whole range dirty while its GL
    // copy starts at version 0.
    if (initial)
        std::memcpy(buffer->memory_.Data(), initial->sysMem, desc.byteWidth);
    *out = buffer;
    return Result::Ok;
}

void Buffer::GetDesc(BufferDesc* out) const {
    if (out)
        *out = desc_;
}

// ---- Texture2D

uint32_t FullMipCount(uint32_t width, uint32_t height) {
    // Counts the halvings of the longer side down to 1, plus the top level. For 1280x720 the side
    // goes 1280, 640, 320 and so on to 5, 2, 1: ten halvings, so 11 levels.
    uint32_t levels = 1;
    uint32_t size = std::max(width, height);
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

Texture2D::Texture2D(const Texture2DDesc& desc, const FormatInfo* info)
    : Resource(ResourceDimension::Texture2D, desc.usage, desc.bindFlags, desc.cpuAccessFlags), desc_(desc),
      info_(info) {}

// Works in the same order as Buffer::Create: validate, stop if `out` is null, allocate, fill, and
// only then publish the pointer. A texture that fails after construction is given up through
// Release.
Result Texture2D::Create(const Texture2DDesc& descIn, const SubresourceData* initial, Texture2D** out) {
    // A copy, because a level count of 0 is replaced below and the texture must store the resolved
    // number.
    Texture2DDesc desc = descIn;
    const FormatInfo* info = FindFormatInfo(desc.format);
    if (!info || !(info->support & kFormatSupportTexture2D)) {
        Log("CreateTexture2D: format %u is not a texture format", static_cast<uint32_t>(desc.format));
        return Result::InvalidArg;
    }
    if (desc.width == 0 || desc.height == 0 || desc.width > kResourceMaxTextureSize ||
        desc.height > kResourceMaxTextureSize || desc.arraySize == 0 ||
        desc.arraySize > kResourceMaxArraySize) {
        Log("CreateTexture2D: bad size %ux%u x%u", desc.width, desc.height, desc.arraySize);
        return Result::InvalidArg;
    }
    uint32_t full = FullMipCount(desc.width, desc.height);
    if (desc.mipLevels == 0)
        desc.mipLevels = full;
    // More levels than the full chain would only repeat the 1x1 level.
    if (desc.mipLevels > full) {
        Log("CreateTexture2D: %u mip levels for %ux%u", desc.mipLevels, desc.width, desc.height);
        return Result::InvalidArg;
    }
    uint32_t samples = desc.sampleDesc.count;
    // Multisampled textures are limited to one level and to quality 0. The sample count does not
    // enter the layout: Allocate reserves one value per texel whatever it is.
    if ((samples != 1 && samples != 2 && samples != 4 && samples != 8) || desc.sampleDesc.quality != 0 ||
        (samples > 1 && desc.mipLevels != 1)) {
        Log("CreateTexture2D: unsupported sampling %u/%u", samples, desc.sampleDesc.quality);
        return Result::InvalidArg;
    }
    const uint32_t knownBinds = kBindShaderResource | kBindRenderTarget | kBindDepthStencil;
    if (desc.bindFlags & ~knownBinds) {
        Log("CreateTexture2D: unsupported bind flags 0x%x", desc.bindFlags);
        return Result::InvalidArg;
    }
    bool depth = IsDepthClass(info->cls);
    // A depth-stencil texture needs a depth class and this flag alone. DepthStencilView::Create
    // relies on this and does not check the class again.
    if ((desc.bindFlags & kBindDepthStencil) && (!depth || (desc.bindFlags & ~kBindDepthStencil))) {
        Log("CreateTexture2D: depth-stencil binding needs a depth format and no other binding");
        return Result::InvalidArg;
    }
    // A format whose `typed` differs from itself is let through even without render target
    // support, because its views take another format. RenderTargetView::Create then checks the
    // support of the view's format.
    if ((desc.bindFlags & kBindRenderTarget) && !(info->support & kFormatSupportRenderTarget) &&
        info->typed == desc.format) {
        Log("CreateTexture2D: format %s cannot be a render target", info->name);
        return Result::InvalidArg;
    }
    if ((desc.bindFlags & kBindShaderResource) && depth) {
        Log("CreateTexture2D: depth formats cannot be sampled");
        return Result::InvalidArg;
    }
    if (desc.usage == Usage::Dynamic && (desc.mipLevels != 1 || desc.arraySize != 1)) {
        Log("CreateTexture2D: dynamic textures have one level and one slice");
        return Result::InvalidArg;
    }
    if (!ResourceCheckUsage(desc.usage, desc.bindFlags, desc.cpuAccessFlags, initial != nullptr,
                            "CreateTexture2D"))
        return Result::InvalidArg;
    if (!out)
        return Result::False;

    Texture2D* texture = new (std::nothrow) Texture2D(desc, info);
    if (!texture)
        return Result::OutOfMemory;
    if (!texture->Allocate()) {
        texture->Release();
        return Result::OutOfMemory;
    }
    // `initial` is an array with one entry per subresource, ordered mip + slice x mip levels. With
    // mipLevels given as 0 the caller must supply entries for the full chain.
    if (initial) {
        for (uint32_t i = 0; i < texture->SubresourceCount(); ++i) {
            const SubresourceData& src = initial[i];
            const SubresourceLayout& dst = texture->layouts_[i];
            // Bytes of real data in a row, with partial blocks counted whole: a width of 10 with
            // 4x4 blocks of 8 bytes gives 13 / 4 = 3 blocks, so 24 bytes.
            uint32_t rowBytes = (dst.width + info->blockSize - 1) / info->blockSize * info->bytesPerBlock;
            if (!src.sysMem || src.sysMemPitch < rowBytes) {
                Log("CreateTexture2D: initial data of subresource %u is missing or its pitch %u is short", i,
                    src.sysMemPitch);
                // Earlier subresources may already be filled, so the whole texture is dropped
                // rather than returned half initialised.
                texture->Release();
                return Result::InvalidArg;
            }
            // Goes row by row because the two pitches may differ. Only rowBytes are read, so the
            // source's last row need not be padded, and the padding in the destination stays zero.
            for (uint32_t row = 0; row < dst.rows; ++row)
                std::memcpy(dst.data + size_t(row) * dst.rowPitch,
                            static_cast<const uint8_t*>(src.sysMem) + size_t(row) * src.sysMemPitch,
                            rowBytes);
        }
    }
    *out = texture;
    return Result::Ok;
}

// Places all subresources in one block in two passes: the first gathers offsets and the total
// size, the second turns the offsets into pointers once the block exists. On false the layouts may
// still hold offsets, so the caller must discard the texture.
bool Texture2D::Allocate() {
    uint32_t count = desc_.mipLevels * desc_.arraySize;
    layouts_.resize(count);
    uint64_t total = 0;
    uint32_t block = info_->blockSize;
    for (uint32_t slice = 0; slice < desc_.arraySize; ++slice) {
        for (uint32_t mip = 0; mip < desc_.mipLevels; ++mip) {
            SubresourceLayout& l = layouts_[mip + slice * desc_.mipLevels];
            // The shorter side reaches zero before the longer one: 16x4 at mip 3 shifts to 2x0 and
            // is held at 2x1.
            l.width = std::max(1u, desc_.width >> mip);
            l.height = std::max(1u, desc_.height >> mip);
            uint32_t blocksWide = (l.width + block - 1) / block;
            l.rows = (l.height + block - 1) / block;
            // Uncompressed rows are padded to 16 bytes; compressed rows use 8, which adds nothing
            // since BC blocks are 8 or 16 bytes.
            l.rowPitch = ResourceAlignUp(blocksWide * info_->bytesPerBlock, block == 1 ? 16 : 8);
            l.size = l.rowPitch * l.rows;
            // Each subresource starts on a 64-byte offset. For a 10x10 texture of 4-byte texels,
            // mip 0 has pitch 48 and size 480, so mip 1 starts at 512. The narrowing loses nothing
            // because the total has already passed the limit check below.
            total = ResourceAlignUp(static_cast<uint32_t>(total), 64);
            l.data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(total)); // offset for now
            total += l.size;
            if (total > kResourceMaxBytes) {
                Log("CreateTexture2D: %ux%u x%u needs too much memory", desc_.width, desc_.height,
                    desc_.arraySize);
                return false;
            }
        }
    }
    memory_ = GpuMemory(static_cast<size_t>(total));
    if (!memory_.Data()) {
        Log("CreateTexture2D: out of memory for %llu bytes", static_cast<unsigned long long>(total));
        return false;
    }
    // After this layouts_ is not resized again, so the pointers Layout() gives to views stay valid
    // as long as the texture.
    for (SubresourceLayout& l : layouts_)
        l.data = memory_.Data() + reinterpret_cast<uintptr_t>(l.data);
    return true;
}

// Reports the resolved description: a texture asked for with 0 levels shows its real count.
void Texture2D::GetDesc(Texture2DDesc* out) const {
    if (out)
        *out = desc_;
}

const SubresourceLayout* Texture2D::Layout(uint32_t subresource) const {
    return subresource < layouts_.size() ? &layouts_[subresource] : nullptr;
}

// Must agree with SampleLayout, whose decoded copy holds four bytes per texel in R, G, B, A order.
FormatClass Texture2D::SampleClass() const {
    return IsBlockCompressedClass(info_->cls) ? FormatClass::Rgba8 : info_->cls;
}

// The decoded copy is refreshed lazily, at the first request after the content version changed.
// Callers must handle null: besides a bad index it is the answer for Bc7 and after a failed
// allocation of the copy.
const SubresourceLayout* Texture2D::SampleLayout(uint32_t subresource) {
    if (subresource >= layouts_.size())
        return nullptr;
    if (!IsBlockCompressedClass(info_->cls))
        return &layouts_[subresource];
    // decodedVersion_ starts at 0 and the content version at 1, so the first request decodes.
    if (decodedVersion_ != ContentVersion())
        RefreshDecoded();
    return subresource < decodedLayouts_.size() ? &decodedLayouts_[subresource] : nullptr;
}

void Texture2D::RefreshDecoded() {
    // DecodeCompressedBlock has no Bc7 case, so no copy is made. Recording the version keeps
    // SampleLayout from coming back here until the contents change.
    if (info_->cls == FormatClass::Bc7) {
        decodedLayouts_.clear();
        decodedVersion_ = ContentVersion();
        return;
    }
    // The copy is laid out once and later refreshes overwrite it in place, so layout pointers
    // handed out earlier stay valid.
    if (decodedLayouts_.empty()) {
        uint64_t total = 0;
        decodedLayouts_.resize(layouts_.size());
        for (size_t i = 0; i < layouts_.size(); ++i) {
            SubresourceLayout& d = decodedLayouts_[i];
            d.width = layouts_[i].width;
            d.height = layouts_[i].height;
            d.rowPitch = ResourceAlignUp(d.width * 4, 16);
            d.rows = d.height;
            d.size = d.rowPitch * d.rows;
            total += d.size;
        }
        decoded_ = GpuMemory(static_cast<size_t>(total));
        if (!decoded_.Data()) {
            Log("Texture2D: out of memory decoding a %s texture", info_->name);
            // Emptying the layouts makes SampleLayout answer null. decodedVersion_ is left alone,
            // so the next request tries the allocation again.
            decodedLayouts_.clear();
            return;
        }
        uint8_t* p = decoded_.Data();
        for (SubresourceLayout& d : decodedLayouts_) {
            d.data = p;
            p += d.size;
        }
    }
    for (size_t i = 0; i < layouts_.size(); ++i) {
        const SubresourceLayout& s = layouts_[i];
        SubresourceLayout& d = decodedLayouts_[i];
        uint8_t texels[64];
        for (uint32_t by = 0; by < s.rows; ++by) {
            // Steps through blocks, including a last one that reaches past the edge when the width
            // is no multiple of 4.
            for (uint32_t bx = 0; bx * 4 < s.width; ++bx) {
                DecodeCompressedBlock(info_->cls,
                                      s.data + size_t(by) * s.rowPitch + bx * info_->bytesPerBlock, texels);
                // Cuts edge blocks to the level's real size. In a 10x10 level the block at bx = 2,
                // by = 2 covers texels 8 to 11, but only 2 columns and 2 rows of it are copied.
                for (uint32_t y = 0; y < 4 && by * 4 + y < d.height; ++y) {
                    uint32_t n = std::min(4u, d.width - bx * 4);
                    std::memcpy(d.data + size_t(by * 4 + y) * d.rowPitch + bx * 16, texels + y * 16, n * 4);
                }
            }
        }
    }
    decodedVersion_ = ContentVersion();
}

// ---- Compressed blocks

static void ResourceDecodeColorBlock(const uint8_t* b, uint8_t rgba[64], bool allowTransparent) {
    // The endpoints are assembled byte by byte from little-endian data, so the result does not
    // depend on the host's byte order.
    uint16_t c0 = uint16_t(b[0] | (b[1] << 8));
    uint16_t c1 = uint16_t(b[2] | (b[3] << 8));
    uint8_t pal[4][4];
    auto expand = [](uint16_t c, uint8_t* out) {
        uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, bl = c & 31;
        // Repeating the top bits in the low ones spreads the value over the full range: 31 becomes
        // 248 | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
        out[0] = uint8_t((r << 3) | (r >> 2));
        out[1] = uint8_t((g << 2) | (g >> 4));
        out[2] = uint8_t((bl << 3) | (bl >> 2));
        out[3] = 255;
    };
    expand(c0, pal[0]);
    expand(c1, pal[1]);
    // The order of the raw 16-bit endpoints selects the mode. Four colours put two blends at
    // thirds: channels 255 and 0 give 170 and 85. Bc2 and Bc3 pass false and so use this mode
    // whatever the order.
    if (c0 > c1 || !allowTransparent) {
        for (int i = 0; i < 3; ++i) {
            pal[2][i] = uint8_t((2 * pal[0][i] + pal[1][i]) / 3);
            pal[3][i] = uint8_t((pal[0][i] + 2 * pal[1][i]) / 3);
        }
        pal[2][3] = pal[3][3] = 255;
    } else {
        // Three-colour mode, also taken when the endpoints are equal: entry 2 is the midpoint and
        // entry 3 is transparent black.
        for (int i = 0; i < 3; ++i) {
            pal[2][i] = uint8_t((pal[0][i] + pal[1][i]) / 2);
            pal[3][i] = 0;
        }
        pal[2][3] = 255;
        pal[3][3] = 0;
    }
    // Two bits per texel, lowest bits first: a first index byte of 0xE4 selects entries 0, 1, 2, 3
    // across the top row.
    uint32_t bits = uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24);
    for (int i = 0; i < 16; ++i)
        std::memcpy(rgba + i * 4, pal[(bits >> (2 * i)) & 3], 4);
}

void DecodeCompressedBlock(FormatClass cls, const uint8_t* block, uint8_t rgba[64]) {
    switch (cls) {
    case FormatClass::Bc1:
        ResourceDecodeColorBlock(block, rgba, true);
        return;
    case FormatClass::Bc2:
        // The colour half is the second 8 bytes. It is decoded first because it writes alpha 255
        // to all texels, which the loop below then replaces.
        ResourceDecodeColorBlock(block + 8, rgba, false);
        for (int i = 0; i < 16; ++i) {
            // Four bits per texel, with the even texel in the low half of each byte. Multiplying
            // by 17 maps 0..15 onto 0..255: 8 becomes 136 and 15 becomes 255.
            uint32_t a = (block[i / 2] >> ((i & 1) * 4)) & 15;
            rgba[i * 4 + 3] = uint8_t(a * 17);
        }
        return;
    case FormatClass::Bc3: {
        ResourceDecodeColorBlock(block + 8, rgba, false);
        uint32_t a0 = block[0], a1 = block[1];
        uint8_t alpha[8];
        alpha[0] = uint8_t(a0);
        alpha[1] = uint8_t(a1);
        // The order of the endpoints selects the table. With a0 greater there are six blends in
        // sevenths: 255 and 0 give 218 for entry 2 and 36 for entry 7. Otherwise there are four
        // blends in fifths, and entries 6 and 7 are fixed at 0 and 255.
        if (a0 > a1) {
            for (uint32_t i = 1; i < 7; ++i)
                alpha[i + 1] = uint8_t(((7 - i) * a0 + i * a1) / 7);
        } else {
            for (uint32_t i = 1; i < 5; ++i)
                alpha[i + 1] = uint8_t(((5 - i) * a0 + i * a1) / 5);
            alpha[6] = 0;
            alpha[7] = 255;
        }
        // The sixteen 3-bit indexes cross byte boundaries (texel 2 uses bits 6 to 8), so the six
        // bytes are gathered into one 48-bit value first.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= uint64_t(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i)
            rgba[i * 4 + 3] = alpha[(bits >> (3 * i)) & 7];
        return;
    }
    default:
        // Any other class gives transparent black, so the output is defined in every case.
        std::memset(rgba, 0, 64);
        return;
    }
}

} // namespace Rediduduv::Platform::Gpu
