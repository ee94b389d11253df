// A text's drawing layers built from the glyph cache. This part keeps the glyph slots the
// text draws from: the user records the queue hands out, the use counts it raises while it
// builds and while it is pinned, and the GPU fence its slots take when it is done with them.
// Render thread only.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"

namespace Rediduduv {
namespace Render {

class FenceHandle;
class GlyphCache;
struct GlyphRect;
struct GlyphSlot;
struct GlyphSlotUser;

class TextMeshBuilder {
public:
    enum Flags : uint32_t {
        kFlagUsed = 0x2,   // in the glyph cache's used list
        kFlagPinned = 0x4, // in its pinned list
        kFlagBuilding = 0x10,
        kFlagLayersBuilt = 0x20,
    };

    explicit TextMeshBuilder(GlyphCache* cache) : cache_(cache) {}
    ~TextMeshBuilder();
    TextMeshBuilder(const TextMeshBuilder&) = delete;
    TextMeshBuilder& operator=(const TextMeshBuilder&) = delete;

    // Building starts: slots recorded from now on hold a use until EndBuild.
    void BeginBuild();
    // The slots take fence (the newest of the text's meshes) and their build uses drop.
    void EndBuild(FenceHandle* fence);
    // A slot the cache handed out for this text; user is the queue's record (null when the
    // text is already the slot's latest user).
    void AddSlot(GlyphSlotUser* user, GlyphSlot* slot);
    // Enters the glyph cache's list of texts drawn this frame.
    void Pin();
    void TouchSlots();
    void UpdateSlotFences(FenceHandle* fence);
    // Drops every slot and leaves the cache's lists; the text is rebuilt before it draws again.
    void Clear();

    // 5 while pending work holds the text, else the highest use state of its meshes.
    uint32_t GetUseState() const { return useState_; }
    void SetUseState(uint32_t state) { useState_ = state; }
    FenceHandle* GetFence() const { return fence_; }
    void SetFence(FenceHandle* fence);
    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    GlyphCache* GetGlyphCache() const { return cache_; }
    size_t GetSlotCount() const { return slots_.GetSize(); }
    GlyphSlot* GetSlot(size_t i) const { return slots_[i]; }
    uint32_t GetReleaseCount() const { return releases_; }

private:
    GlyphCache* cache_;
    uint32_t flags_ = 0;
    uint32_t useState_ = 0;
    uint32_t releases_ = 0;
    FenceHandle* fence_ = nullptr; // one reference
    Array<GlyphSlot*> slots_;
    Array<GlyphSlotUser*> users_;
};

} // namespace Render
} // namespace Rediduduv
