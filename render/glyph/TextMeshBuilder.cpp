// The glyph-slot side of a text's mesh builder.
#include "render/glyph/TextMeshBuilder.h"

#include "render/context/RenderSync.h"
#include "render/glyph/GlyphCache.h"
#include "render/glyph/GlyphQueue.h"

namespace Rediduduv {
namespace Render {

TextMeshBuilder::~TextMeshBuilder() {
    Clear();
    FenceHandle::Release(fence_);
}

void TextMeshBuilder::SetFence(FenceHandle* fence) {
    if (fence)
        fence->AddRef();
    FenceHandle::Release(fence_);
    fence_ = fence;
}

void TextMeshBuilder::BeginBuild() {
    flags_ |= kFlagBuilding;
}

void TextMeshBuilder::EndBuild(FenceHandle* fence) {
    if (!(flags_ & kFlagBuilding))
        return;
    flags_ &= ~uint32_t(kFlagBuilding);
    flags_ |= kFlagLayersBuilt;
    UpdateSlotFences(fence);
}

void TextMeshBuilder::AddSlot(GlyphSlotUser* user, GlyphSlot* slot) {
    if (!user)
        return;
    if (!users_.PushBack(user)) {
        cache_->GetQueue().RemoveSlotUser(user);
        return;
    }
    if (!slots_.PushBack(slot)) {
        users_.PopBack();
        cache_->GetQueue().RemoveSlotUser(user);
        return;
    }
    ++slot->useCount;
}

void TextMeshBuilder::Pin() {
    if (flags_ & (kFlagUsed | kFlagPinned))
        return;
    if (cache_)
        cache_->AddUsedTextMesh(this);
}

void TextMeshBuilder::TouchSlots() {
    for (GlyphSlot* slot : slots_)
        ++slot->useCount;
}

void TextMeshBuilder::UpdateSlotFences(FenceHandle* fence) {
    if (!cache_)
        return;
    for (GlyphSlot* slot : slots_)
        cache_->GetQueue().SetSlotFence(slot, fence);
}

void TextMeshBuilder::Clear() {
    if (!cache_)
        return;
    // Uses this text still holds on its slots are given back with its last fence.
    if (flags_ & kFlagPinned)
        UpdateSlotFences(fence_);
    if (flags_ & kFlagBuilding)
        UpdateSlotFences(fence_);
    cache_->RemoveTextMesh(this);
    for (GlyphSlotUser* user : users_)
        cache_->GetQueue().RemoveSlotUser(user);
    users_.Clear();
    slots_.Clear();
    flags_ &= ~uint32_t(kFlagUsed | kFlagPinned | kFlagBuilding | kFlagLayersBuilt);
    ++releases_;
}

} // namespace Render
} // namespace Rediduduv
