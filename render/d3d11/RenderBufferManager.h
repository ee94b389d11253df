// The pool of temporary render targets and depth-stencil buffers: sizes rounded up to multiples
// of 32, released buffers reused by kind, format and a size within 32/27 of the area, ages kept
// frame by frame, and the oldest evicted when the memory budget is passed.
// Render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "render/d3d11/RenderTarget.h"
#include "render/image/ImageFormat.h"

namespace Rediduduv {
namespace Render {

class RenderTarget;

namespace D3D1x {

class Texture;
class TextureManager;

class RenderBufferManager : public RefCountBaseNTS<RenderBufferManager, kStatRenderer> {
public:
    // Lists: 1 taken this frame, 2 given back this frame, 3 the previous frame's, 4 older, 5 and 6
    // buffers nobody but the pool holds (5 recently, 6 earlier).
    enum List : uint32_t {
        kListTaken = 1,
        kListReturned = 2,
        kListPrevious = 3,
        kListOld = 4,
        kListDropped = 5,
        kListDroppedOld = 6
    };

    RenderBufferManager(uint32_t depthStencilMatch, uint64_t budget, uint64_t hardLimit = 0);
    ~RenderBufferManager() override;

    bool Initialize(TextureManager* textures);
    void Destroy();
    void EndFrame();
    // Evicts every buffer not taken.
    void Reset();
    void SetLimits(uint64_t budget, uint64_t hardLimit);

    // A temporary target of at least the size (one reference for the caller), its used
    // rectangle the size asked for; null when no texture can be made or the hard limit refuses.
    RenderTarget* CreateTempRenderTarget(ImageSize size);
    // A depth-stencil buffer: reusable ones are pooled, others made for one use.
    DepthStencilBuffer* CreateDepthStencilBuffer(ImageSize size, bool reusable);
    // A target of the given kind around a texture, not pooled.
    RenderTarget* CreateRenderTarget(ImageSize size, uint32_t kind, Texture* texture);

    // A target given back (status available) or taken again (in use).
    void OnTargetStatus(RenderTarget* target, uint32_t status);

    static ImageSize RoundSize(ImageSize size, bool powerOfTwo);
    // Whether a free buffer of (bw, bh) serves a request of (w, h): at least as large, and its
    // area no more than 32/27 of the request's. 64-bit: large buffers overflow 32 bits.
    static bool AreaMatches(uint32_t w, uint32_t h, uint32_t bw, uint32_t bh);

    uint64_t GetTotalBytes() const { return total_; }
    uint64_t GetBudget() const { return budget_; }
    size_t GetBufferCount() const { return entries_.size(); }
    // The list a pooled target or buffer is in; 0 when it is not pooled.
    uint32_t GetList(const void* buffer) const;
    TextureManager* GetTextureManager() const { return textures_.Get(); }

private:
    struct Entry {
        Ptr<RenderTarget> Target;
        Ptr<DepthStencilBuffer> DepthStencil;
        uint32_t ListId = kListTaken;
        uint32_t Width = 0, Height = 0;
        uint64_t Bytes = 0;
        uint64_t Age = 0; // order within a list: lower is nearer the head
    };
    enum Outcome { kFound, kCreate, kFail };

    // Entries whose only holder is the pool move to lists 5 and 6.
    void NoteDropped();
    Outcome Search(bool depthStencil, uint32_t w, uint32_t h, uint64_t bytes, size_t* found);
    bool FindIn(uint32_t list, bool depthStencil, uint32_t w, uint32_t h, size_t* found) const;
    // Evicts from the head of a list while total + bytes passes the limit; true when it fits.
    bool EvictFrom(uint32_t list, uint64_t bytes, uint64_t limit);
    void Evict(size_t index);
    void Take(Entry& e);

    Ptr<TextureManager> textures_;
    uint64_t budget_;
    uint64_t hardLimit_;
    uint64_t total_ = 0;
    uint32_t format_ = 0;
    bool powerOfTwo_ = false;
    uint32_t depthStencilMatch_;
    uint64_t clock_ = 0;
    std::vector<Entry> entries_;
};

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
