// The render-buffer pool: rounding, matching free buffers, ageing and eviction.
#include "render/d3d11/RenderBufferManager.h"

#include "kernel/log/Log.h"
#include "render/d3d11/TextureManager.h"

namespace Rediduduv {
namespace Render {
namespace D3D1x {

namespace {

uint32_t RoundDimension(uint32_t v, bool powerOfTwo) {
    if (powerOfTwo) {
        // Starting at 32 makes that the smallest result: 20 gives 32 and 100 gives 128. The second
        // test stops p at 0x80000000, because one more shift would wrap it to 0 and the loop would
        // never end.
        uint32_t p = 32;
        while (p < v && p < 0x80000000u)
            p <<= 1;
        return p;
    }
    if (v == 0)
        return 32;
    // The sum is 64-bit because v + 31 can wrap in 32 bits. 100 becomes 131 / 32 * 32 = 128, while
    // 64 stays 64. The cap is the largest multiple of 32 that fits the return type.
    uint64_t r = (uint64_t(v) + 31) / 32 * 32;
    return r > 0xFFFFFFE0u ? 0xFFFFFFE0u : uint32_t(r);
}

} // namespace

RenderBufferManager::RenderBufferManager(uint32_t depthStencilMatch, uint64_t budget, uint64_t hardLimit)
    : budget_(budget), hardLimit_(hardLimit), depthStencilMatch_(depthStencilMatch) {}

RenderBufferManager::~RenderBufferManager() {
    Destroy();
}

bool RenderBufferManager::Initialize(TextureManager* textures) {
    textures_ = textures;
    format_ = ImageFormat_RGBA8;
    // Every size is a valid render target on this device: no power-of-two rounding.
    powerOfTwo_ = false;
    return true;
}

void RenderBufferManager::Destroy() {
    // Reset leaves entries still taken and held outside the pool, so those are the ones the loop
    // below detaches.
    Reset();
    // Taken targets outlive the pool; they no longer report to it.
    for (Entry& e : entries_) {
        if (e.Target)
            e.Target->SetPool(nullptr);
    }
    entries_.clear();
    total_ = 0;
    format_ = 0;
    textures_ = nullptr;
}

ImageSize RenderBufferManager::RoundSize(ImageSize size, bool powerOfTwo) {
    return ImageSize{RoundDimension(size.width, powerOfTwo), RoundDimension(size.height, powerOfTwo)};
}

bool RenderBufferManager::AreaMatches(uint32_t w, uint32_t h, uint32_t bw, uint32_t bh) {
    if (bw < w || bh < h)
        return false;
    // 256x256 against a free 288x256 compares 2097152 with 1990656 and matches; against 320x256
    // the right side is 2211840, so that buffer is refused as too wasteful.
    return uint64_t(w) * h * 32 >= uint64_t(bw) * bh * 27;
}

uint32_t RenderBufferManager::GetList(const void* buffer) const {
    for (const Entry& e : entries_) {
        if (e.Target.Get() == buffer || e.DepthStencil.Get() == buffer)
            return e.ListId;
    }
    return 0;
}

void RenderBufferManager::NoteDropped() {
    for (Entry& e : entries_) {
        // An entry holds either a target or a depth-stencil buffer, so a null Target means
        // DepthStencil is set. A count of 1 is the pool's own reference.
        int32_t refs = e.Target ? e.Target->GetRefCount() : e.DepthStencil->GetRefCount();
        if (refs != 1 || e.ListId >= kListDropped)
            continue;
        // The list is changed before the status below, so a report back through OnTargetStatus
        // finds the entry no longer taken and leaves it where it is. Entries used this frame go to
        // list 5, those from lists 3 and 4 to list 6.
        e.ListId = e.ListId <= kListReturned ? kListDropped : kListDroppedOld;
        e.Age = ++clock_;
        if (e.Target && e.Target->GetStatus() != RenderTarget::kLost)
            e.Target->SetStatus(RenderTarget::kAvailable);
    }
}

bool RenderBufferManager::FindIn(uint32_t list, bool depthStencil, uint32_t w, uint32_t h,
                                 size_t* found) const {
    size_t best = SIZE_MAX;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.ListId != list || (e.DepthStencil != nullptr) != depthStencil)
            continue;
        // Depth-stencil buffers match exactly in mode 1, otherwise at any size large enough, with
        // no limit on wasted area. Only render targets go through AreaMatches.
        bool match = depthStencil && depthStencilMatch_ == 1 ? (e.Width == w && e.Height == h)
                     : depthStencil                          ? (e.Width >= w && e.Height >= h)
                                                             : AreaMatches(w, h, e.Width, e.Height);
        if (match && (best == SIZE_MAX || e.Age < entries_[best].Age))
            best = i;
    }
    *found = best;
    return best != SIZE_MAX;
}

void RenderBufferManager::Evict(size_t index) {
    Entry& e = entries_[index];
    total_ -= e.Bytes < total_ ? e.Bytes : total_;
    // Entries outside the dropped lists may still have holders, so the target is marked lost
    // before the pool lets go of its reference.
    if (e.Target)
        e.Target->Lose();
    // Erasing shifts the later entries down, so indices and references into entries_ from before
    // this call must not be used again.
    entries_.erase(entries_.begin() + ptrdiff_t(index));
}

bool RenderBufferManager::EvictFrom(uint32_t list, uint64_t bytes, uint64_t limit) {
    // Returns true without evicting when the bytes already fit. With a limit of 100, a total of 90
    // and 20 wanted, evicting two entries of 8 leaves 74 + 20 and succeeds. When the list runs out
    // first, what was evicted stays evicted.
    while (total_ + bytes > limit) {
        size_t oldest = SIZE_MAX;
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].ListId == list && (oldest == SIZE_MAX || entries_[i].Age < entries_[oldest].Age))
                oldest = i;
        }
        if (oldest == SIZE_MAX)
            return false;
        Evict(oldest);
    }
    return true;
}

RenderBufferManager::Outcome RenderBufferManager::Search(bool depthStencil, uint32_t w, uint32_t h,
                                                         uint64_t bytes, size_t* found) {
    // Buffers released since the last call must reach the dropped lists first, or the search below
    // would miss them.
    NoteDropped();
    // A request larger than the whole hard limit fails before anything is evicted for it. A limit
    // of 0 means none.
    if (hardLimit_ && hardLimit_ < bytes)
        return kFail;
    if (FindIn(kListDroppedOld, depthStencil, w, h, found) || FindIn(kListDropped, depthStencil, w, h, found))
        return kFound;
    // This also succeeds when the budget already has room, so a new buffer is preferred to reusing
    // one from lists 4, 3 or 2, which may still have holders. Those are tried only under memory
    // pressure, oldest list first; list 1 is never touched.
    if (EvictFrom(kListDroppedOld, bytes, budget_))
        return kCreate;
    if (FindIn(kListOld, depthStencil, w, h, found))
        return kFound;
    if (EvictFrom(kListOld, bytes, budget_) || EvictFrom(kListDropped, bytes, budget_))
        return kCreate;
    if (FindIn(kListPrevious, depthStencil, w, h, found))
        return kFound;
    if (EvictFrom(kListPrevious, bytes, budget_))
        return kCreate;
    if (FindIn(kListReturned, depthStencil, w, h, found))
        return kFound;
    if (EvictFrom(kListReturned, bytes, budget_))
        return kCreate;
    // Nothing left to evict: over the budget is allowed, past a hard limit is not.
    if (hardLimit_ && total_ + bytes > hardLimit_)
        return kFail;
    return kCreate;
}

void RenderBufferManager::Take(Entry& e) {
    e.ListId = kListTaken;
    e.Age = ++clock_;
}

RenderTarget* RenderBufferManager::CreateTempRenderTarget(ImageSize size) {
    if (!textures_)
        return nullptr;
    ImageSize rounded = RoundSize(size, powerOfTwo_);
    uint64_t bytes = uint64_t(rounded.width) * rounded.height * 4;
    size_t found = SIZE_MAX;
    switch (Search(false, rounded.width, rounded.height, bytes, &found)) {
    case kFound: {
        Entry& e = entries_[found];
        // Taken before the status is set, so a report of kInUse finds the entry already in list 1.
        Take(e);
        e.Target->SetCacheOwner(nullptr); // its kept contents are overwritten now
        e.Target->SetUsedSize(size.width, size.height);
        e.Target->SetStatus(RenderTarget::kInUse);
        // The caller's reference comes on top of the pool's; without it the next NoteDropped would
        // count 1 and treat the target as released.
        e.Target->AddRef();
        return e.Target.Get();
    }
    case kFail:
        Log::LogError(GetGlobalLog(), "RenderBufferManager: no room for a %ux%u render target (%llu bytes)",
                      rounded.width, rounded.height, (unsigned long long)bytes);
        return nullptr;
    case kCreate:
        break;
    }
    Ptr<Render::Texture> texture = AdoptRef(
        textures_->CreateTexture(format_, 1, rounded, Render::TextureManager::kUsageDrawTarget, nullptr));
    auto* d3d = static_cast<D3D1x::Texture*>(texture.Get());
    if (!d3d || !d3d->GetPlane(0).Target)
        return nullptr;
    Ptr<RenderTarget> target = AdoptRef(new RenderTarget(
        RenderTarget::kTemporary, d3d->GetPlane(0).Target.Get(), rounded.width, rounded.height));
    if (!target || !target->GetViews())
        return nullptr;
    target->SetTexture(texture);
    target->SetUsedSize(size.width, size.height);
    target->SetPool(this);
    Entry e;
    e.Target = target;
    e.Width = rounded.width;
    e.Height = rounded.height;
    e.Bytes = bytes;
    Take(e);
    entries_.push_back(e);
    total_ += bytes;
    // The local Ptr releases its reference on return, leaving one for the pool's entry and one for
    // the caller.
    target->AddRef();
    return target.Get();
}

DepthStencilBuffer* RenderBufferManager::CreateDepthStencilBuffer(ImageSize size, bool reusable) {
    if (!textures_)
        return nullptr;
    // Mode 1 compares sizes exactly in FindIn, so the size is kept as asked instead of rounded.
    ImageSize s = depthStencilMatch_ == 1 ? size : RoundSize(size, powerOfTwo_);
    uint64_t bytes = uint64_t(s.width) * s.height * 4;
    // Single-use buffers skip the search and the entry below, so they neither count towards total_
    // nor are held to the budget or hard limit.
    if (reusable) {
        size_t found = SIZE_MAX;
        switch (Search(true, s.width, s.height, bytes, &found)) {
        case kFound:
            Take(entries_[found]);
            entries_[found].DepthStencil->AddRef();
            return entries_[found].DepthStencil.Get();
        case kFail:
            Log::LogError(GetGlobalLog(), "RenderBufferManager: no room for a %ux%u depth-stencil buffer",
                          s.width, s.height);
            return nullptr;
        case kCreate:
            break;
        }
    }
    Ptr<DepthStencilSurface> surface = AdoptRef(textures_->CreateDepthStencilSurface(s));
    if (!surface || surface->GetState() != DepthStencilSurface::kStateValid)
        return nullptr;
    Ptr<DepthStencilBuffer> buffer = AdoptRef(
        new DepthStencilBuffer(reusable ? DepthStencilBuffer::kPooled : DepthStencilBuffer::kSingleUse,
                               surface->GetView(), s.width, s.height));
    if (!buffer)
        return nullptr;
    if (reusable) {
        Entry e;
        e.DepthStencil = buffer;
        e.Width = s.width;
        e.Height = s.height;
        e.Bytes = bytes;
        Take(e);
        entries_.push_back(e);
        total_ += bytes;
    }
    buffer->AddRef();
    return buffer.Get();
}

RenderTarget* RenderBufferManager::CreateRenderTarget(ImageSize size, uint32_t kind, Texture* texture) {
    if (!textures_ || !texture || !texture->GetPlane(0).Target)
        return nullptr;
    RenderTarget* target = new RenderTarget(RenderTarget::Kind(kind), texture->GetPlane(0).Target.Get(),
                                            size.width, size.height);
    if (target)
        target->SetTexture(texture);
    return target;
}

void RenderBufferManager::OnTargetStatus(RenderTarget* target, uint32_t status) {
    for (Entry& e : entries_) {
        if (e.Target.Get() != target)
            continue;
        // Only an entry in list 1 moves to list 2. A target held past EndFrame is already in list
        // 3 or 4 and keeps its place and age when given back.
        if (status == RenderTarget::kAvailable && e.ListId == kListTaken) {
            e.ListId = kListReturned;
            e.Age = ++clock_;
        } else if (status == RenderTarget::kInUse && e.ListId != kListTaken) {
            Take(e);
        }
        return;
    }
}

void RenderBufferManager::EndFrame() {
    NoteDropped();
    // List 4 is touched only if emptying list 6 was not enough. Newer lists are spared, so the
    // total may stay above the budget.
    EvictFrom(kListDroppedOld, 0, budget_) || EvictFrom(kListOld, 0, budget_);
    for (Entry& e : entries_) {
        // Each entry moves at most one step per frame: taken in frame 1, it is in list 3 after
        // that frame and in list 4 after the next, unless used again. Ages are kept, so the order
        // within a list survives.
        switch (e.ListId) {
        case kListPrevious:
            e.ListId = kListOld;
            break;
        case kListTaken:
        case kListReturned:
            e.ListId = kListPrevious;
            break;
        case kListDropped:
            e.ListId = kListDroppedOld;
            break;
        default:
            break;
        }
    }
}

void RenderBufferManager::Reset() {
    NoteDropped();
    // Runs backwards because Evict erases the entry and shifts only those already visited.
    for (size_t i = entries_.size(); i-- > 0;) {
        if (entries_[i].ListId != kListTaken)
            Evict(i);
    }
}

void RenderBufferManager::SetLimits(uint64_t budget, uint64_t hardLimit) {
    bool shrank = budget < budget_;
    budget_ = budget;
    hardLimit_ = hardLimit;
    // Only a lower budget evicts at once; a changed hard limit takes effect at the next Search.
    if (shrank) {
        NoteDropped();
        EvictFrom(kListDroppedOld, 0, budget_) || EvictFrom(kListOld, 0, budget_);
    }
}

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
