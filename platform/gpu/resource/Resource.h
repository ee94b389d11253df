// Resources of the device: buffers and 2D textures, with their memory (the bytes Map, copies and
// updates work on; GlEngine keeps the OpenGL copy in step). Memory is allocated once at creation
// and never moves, so views and mappings may keep pointers into it. A resource is written by
// whichever context executes the commands that touch it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/GpuObject.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/resource/FormatInfo.h"

struct SDL_Window;

namespace Rediduduv::Platform::Gpu {

enum class ResourceDimension : uint32_t { Buffer = 1, Texture2D = 3 };

class Resource : public Object {
public:
    ResourceDimension Dimension() const { return dimension_; }
    Usage GetUsage() const { return usage_; }
    uint32_t BindFlags() const { return bindFlags_; }
    uint32_t CpuAccessFlags() const { return cpuAccess_; }

    // Grows on every write; caches derived from the contents compare it.
    uint64_t ContentVersion() const { return contentVersion_; }
    void MarkWritten() {
        ++contentVersion_;
        dirtyFirst_ = 0;
        dirtyEnd_ = kWholeRange;
    }
    // A CPU write of only [first, end): bytes of a buffer, rows of a texture's first subresource
    // (a texture of more subresources counts whole). The range gathers until the next upload, so
    // the GL copy takes only what changed.
    void MarkWritten(uint32_t first, uint32_t end) {
        ++contentVersion_;
        if (first >= end)
            return;
        dirtyFirst_ = dirtyFirst_ < first ? dirtyFirst_ : first;
        dirtyEnd_ = dirtyEnd_ > end ? dirtyEnd_ : end;
    }
    // The GPU wrote it (a draw or clear into a texture): a new version, no CPU bytes changed.
    void MarkGpuWritten() { ++contentVersion_; }
    // The part written by the CPU since the GL copy last matched the bytes; empty when first >= end.
    uint32_t DirtyFirst() const { return dirtyFirst_; }
    uint32_t DirtyEnd() const { return dirtyEnd_; }
    void ClearDirty() {
        dirtyFirst_ = kWholeRange;
        dirtyEnd_ = 0;
    }
    static constexpr uint32_t kWholeRange = 0xFFFFFFFFu;

    // The OpenGL copy (GlEngine): a name of context `context`, last uploaded at content
    // `version`; `gpuNewer` when the GPU drew into it since. Used on the render thread only.
    struct GlCopy {
        uint64_t context = 0;
        uint32_t name = 0;
        uint64_t version = 0;
        bool gpuNewer = false;
    };
    GlCopy& Gl() { return gl_; }
    const GlCopy& Gl() const { return gl_; }

protected:
    Resource(ResourceDimension dimension, Usage usage, uint32_t bindFlags, uint32_t cpuAccess);
    ~Resource() override;

private:
    ResourceDimension dimension_;
    Usage usage_;
    uint32_t bindFlags_;
    uint32_t cpuAccess_;
    uint64_t contentVersion_ = 1;
    uint32_t dirtyFirst_ = 0, dirtyEnd_ = kWholeRange;
    GlCopy gl_;
};

// Aligned, zero-filled memory block; null when the allocation failed.
class GpuMemory {
public:
    GpuMemory() = default;
    explicit GpuMemory(size_t size);
    ~GpuMemory();
    GpuMemory(GpuMemory&& o) noexcept;
    GpuMemory& operator=(GpuMemory&& o) noexcept;
    GpuMemory(const GpuMemory&) = delete;
    GpuMemory& operator=(const GpuMemory&) = delete;

    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    void* block_ = nullptr; // what the C library gave; data_ is its first 64-byte boundary
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

class Buffer : public Resource {
public:
    // Validates the description as the device does; initial data (when given) fills the buffer.
    static Result Create(const BufferDesc& desc, const SubresourceData* initial, Buffer** out);

    void GetDesc(BufferDesc* out) const;
    const BufferDesc& Desc() const { return desc_; }
    uint8_t* Data() const { return memory_.Data(); }
    uint32_t Size() const { return desc_.byteWidth; }

private:
    explicit Buffer(const BufferDesc& desc);
    BufferDesc desc_;
    GpuMemory memory_;
};

// One mip level of one array slice. Rows are rows of texels, or of 4x4 blocks when compressed.
struct SubresourceLayout {
    uint8_t* data = nullptr;
    uint32_t width = 0;  // texels
    uint32_t height = 0; // texels
    uint32_t rowPitch = 0;
    uint32_t rows = 0;
    uint32_t size = 0; // rowPitch x rows
};

class Texture2D : public Resource {
public:
    static Result Create(const Texture2DDesc& desc, const SubresourceData* initial, Texture2D** out);

    void GetDesc(Texture2DDesc* out) const;
    const Texture2DDesc& Desc() const { return desc_; }
    const FormatInfo& Info() const { return *info_; }
    uint32_t SubresourceCount() const { return static_cast<uint32_t>(layouts_.size()); }
    // Null when the index is out of range. Subresource = mip + slice x mip levels.
    const SubresourceLayout* Layout(uint32_t subresource) const;

    // Block-compressed textures are sampled from an RGBA copy made after each change;
    // other textures answer their own layouts. Call on the thread that draws.
    const SubresourceLayout* SampleLayout(uint32_t subresource);
    // Format family of what SampleLayout answers.
    FormatClass SampleClass() const;

    // A texture whose level 0 lives in a window's framebuffer rather than in a texture of its own:
    // a swap chain's back buffer, drawn straight into the window (no copy at present), or the
    // depth buffer bound with it, which is then the window's depth and stencil (a window has one).
    // Set when the buffers are made or bound, read on the thread that draws.
    SDL_Window* Window() const { return window_; }
    void SetWindow(SDL_Window* window) { window_ = window; }

private:
    Texture2D(const Texture2DDesc& desc, const FormatInfo* info);
    bool Allocate();
    void RefreshDecoded();

    Texture2DDesc desc_;
    const FormatInfo* info_;
    GpuMemory memory_;
    std::vector<SubresourceLayout> layouts_;
    // RGBA copy of a compressed texture.
    GpuMemory decoded_;
    std::vector<SubresourceLayout> decodedLayouts_;
    uint64_t decodedVersion_ = 0;
    SDL_Window* window_ = nullptr;
};

inline Texture2D* AsTexture2D(Resource* r) {
    return r && r->Dimension() == ResourceDimension::Texture2D ? static_cast<Texture2D*>(r) : nullptr;
}
inline Buffer* AsBuffer(Resource* r) {
    return r && r->Dimension() == ResourceDimension::Buffer ? static_cast<Buffer*>(r) : nullptr;
}

// Number of levels of a full chain for the size.
uint32_t FullMipCount(uint32_t width, uint32_t height);

// Decodes one 4x4 block of a BC1, BC2 or BC3 texture into 16 RGBA texels (rows of 4).
void DecodeCompressedBlock(FormatClass cls, const uint8_t* block, uint8_t rgba[64]);

} // namespace Rediduduv::Platform::Gpu
