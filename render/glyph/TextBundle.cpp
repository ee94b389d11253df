// Text bundles: primitives per (kind, fill) kept in step with the bundle's entries, prepared and
// drawn in layer order with the clip mask around the clipped layers.
#include "render/glyph/TextBundle.h"

#include <algorithm>
#include <functional>

#include "kernel/log/Log.h"
#include "render/glyph/TextMeshBuilder.h"
#include "render/hal/HAL.h"
#include "render/hal/RenderQueueProcessor.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/PrimitiveFill.h"

namespace Rediduduv {
namespace Render {

namespace {

// Keeps one primitive per layer kind and fill in step with the bundle's entries and draws them in
// ascending kind order. Inserting an entry puts its mesh into the matching primitive and notes
// that primitive in owners_ at the entry's index, where removal and update find it again. Prepare
// is called until it returns 0 and EmitToHAL may draw in between; phase_, prepareIndex_,
// emitIndex_ and maskState_ carry the progress from call to call. Inserting or removing entries
// puts phase_ back to idle, so the next Prepare starts from the first primitive.
constexpr uint32_t kClipKind = TextMeshBuilder::kKindClip;

// The key kinds of text entries: one for texts in 2D, one for texts under 3D, so that the two
// never share a bundle.
class TextSortKeyInterface : public SortKeyInterface {
public:
    constexpr explicit TextSortKeyInterface(bool in3D)
        : SortKeyInterface(kTypeText, kFlagMergeable), in3D_(in3D) {}

    bool CreateBundle(HAL*, uint64_t, BundleEntry* entry, const void* allocOwner) const override {
        if (!entry)
            return false;
        // An entry that already sits in a bundle keeps it and counts as success.
        if (entry->pBundle)
            return true;
        TextBundle* bundle = allocOwner ? new (RdNear, allocOwner) TextBundle(in3D_) : new TextBundle(in3D_);
        if (!bundle) {
            Log::LogError(GetGlobalLog(), "TextBundle: out of memory for a bundle");
            return false;
        }
        BundleEntry::SetBundle(entry, bundle, 0);
        bundle->Release(); // the entry holds it now
        return entry->pBundle != nullptr;
    }
    void Draw(HAL* hal, uint64_t, BundleEntry* entry) const override {
        if (hal && entry && entry->pBundle)
            hal->QueueItem(entry->pBundle->GetItem(), nullptr);
    }

private:
    bool in3D_;
};

// Key and IsTextKey work with the addresses of these two objects, so another instance with the
// same flag would not be recognised as a text key.
const TextSortKeyInterface kTextKey2D(false);
const TextSortKeyInterface kTextKey3D(true);

// Null for a missing entry, an entry without a source, or a source that is not a text layer;
// callers treat all three alike.
TextBundleSource* TextSourceOf(const BundleEntry* entry) {
    return entry && entry->pSource ? dynamic_cast<TextBundleSource*>(entry->pSource) : nullptr;
}

} // namespace

// ---- TextPrimitive ----

int32_t TextPrimitive::FindEntry(const BundleEntry* entry) const {
    // The position found is also the mesh index in the base primitive, because InsertEntry and
    // RemoveEntry change both lists at the same index.
    for (size_t i = 0; i < entries_.GetSize(); ++i)
        if (entries_[i] == entry)
            return int32_t(i);
    return -1;
}

bool TextPrimitive::InsertEntry(HAL* hal, uint32_t index, BundleEntry* entry, Mesh* mesh, const MatrixHandle& handle) {
    // Room is made before the mesh goes in, since the result of InsertAt below is not checked. It
    // grows by a quarter plus one: 8 entries reserve 11, and an empty list reserves 1.
    if (index > entries_.GetSize() || !entries_.Reserve(entries_.GetSize() + entries_.GetSize() / 4 + 1))
        return false;
    // Success of Insert is read from the mesh count, which must have grown by exactly one.
    const uint32_t before = GetMeshCount();
    Insert(hal, index, mesh, handle);
    if (GetMeshCount() != before + 1)
        return false; // refused (logged): nothing was added
    entries_.InsertAt(index, entry);
    return true;
}

void TextPrimitive::RemoveEntry(uint32_t index) {
    if (index >= entries_.GetSize())
        return;
    Remove(index, 1);
    entries_.RemoveAt(index);
}

// ---- TextBundle ----

SortKey TextBundle::Key(bool in3D) {
    return SortKey(in3D ? &kTextKey3D : &kTextKey2D, 0);
}

bool TextBundle::IsTextKey(const SortKey& key) {
    return key.GetInterface() == &kTextKey2D || key.GetInterface() == &kTextKey3D;
}

TextBundle::~TextBundle() {
    // Only primitives_ holds references; owners_ repeats the same pointers uncounted and needs no
    // release.
    for (TextPrimitive* p : primitives_)
        p->Release();
    if (mask_)
        mask_->Release();
}

TextPrimitive* TextBundle::FindOrAddPrimitive(uint32_t kind, PrimitiveFill* fill, bool* made) {
    *made = false;
    // Looks for the exact pair and stops at the first primitive that sorts after it. With kinds 3,
    // 11 and 12 present, a kind 11 with a greater fill passes the first two and goes in at 2.
    size_t at = 0;
    for (; at < primitives_.GetSize(); ++at) {
        TextPrimitive* p = primitives_[at];
        if (p->GetLayerKind() == kind && p->GetFill() == fill)
            return p;
        // std::less gives unrelated pointers a consistent order, which the built-in < does not
        // promise.
        if (p->GetLayerKind() > kind || (p->GetLayerKind() == kind && std::less<>()(fill, p->GetFill())))
            break;
    }
    auto* p = new TextPrimitive(fill, kind);
    if (!p || !primitives_.InsertAt(at, p)) {
        Log::LogError(GetGlobalLog(), "TextBundle: out of memory for a primitive");
        if (p)
            p->Release();
        return nullptr;
    }
    *made = true;
    return p;
}

// Drops the bundle's reference, so prim must not be used afterwards and no owners_ slot may still
// point to it.
void TextBundle::RemovePrimitive(TextPrimitive* prim) {
    for (size_t i = 0; i < primitives_.GetSize(); ++i) {
        if (primitives_[i] == prim) {
            primitives_.RemoveAt(i);
            prim->Release();
            return;
        }
    }
}

// With owners A, B, A, the index for entry 3 in A is 2. Meshes of a primitive thereby follow the
// order of the bundle's entries.
uint32_t TextBundle::MeshIndexFor(uint32_t i, const TextPrimitive* prim) const {
    uint32_t n = 0;
    for (uint32_t j = 0; j < i && j < owners_.GetSize(); ++j)
        n += owners_[j] == prim ? 1 : 0;
    return n;
}

// Counts clip entries of every fill, unlike MeshIndexFor, because a single mask_ holds the areas
// of all clip primitives.
uint32_t TextBundle::MaskIndexFor(uint32_t i) const {
    uint32_t n = 0;
    for (uint32_t j = 0; j < i && j < owners_.GetSize(); ++j)
        n += owners_[j] && owners_[j]->GetLayerKind() == kClipKind ? 1 : 0;
    return n;
}

void TextBundle::InsertEntry(HAL* hal, uint32_t index, BundleEntry* entry) {
    if (!InsertBase(index, entry))
        return;
    // The primitive list may shift below, which would leave prepareIndex_ and emitIndex_ pointing
    // at the wrong primitives.
    phase_ = kIdle;
    TextPrimitive* prim = nullptr;
    TextBundleSource* src = TextSourceOf(entry);
    Mesh* mesh = src ? entry->pSource->GetEntryMesh(hal) : nullptr;
    // An entry without a text source, mesh or fill still gets a slot in owners_, with a null
    // primitive, so that indices keep matching entries_.
    if (src && mesh && src->GetTextLayerFill()) {
        bool made = false;
        const uint32_t kind = src->GetTextLayerKind();
        prim = FindOrAddPrimitive(kind, src->GetTextLayerFill(), &made);
        if (prim && !prim->InsertEntry(hal, MeshIndexFor(index, prim), entry, mesh,
                                       entry->pSource->GetEntryMatrixHandle())) {
            // A primitive made for this entry alone is empty now and must go; one that existed
            // before still holds other meshes.
            if (made)
                RemovePrimitive(prim);
            prim = nullptr;
        }
        if (prim && kind == kClipKind) {
            const bool area = !src->GetTextMaskHandle().IsNull();
            if (area && !mask_)
                mask_ = new MaskPrimitive(false);
            if (!area || !mask_ || !mask_->InsertHandle(MaskIndexFor(index), src->GetTextMaskHandle())) {
                // Without its area the clip cannot mask: the layer is left out.
                prim->RemoveEntry(uint32_t(prim->FindEntry(entry)));
                if (prim->GetMeshCount() == 0)
                    RemovePrimitive(prim);
                prim = nullptr;
            }
        }
    }
    // Comes after the index lookups on purpose: until here owners_ describes just the older
    // entries, and the counts before index are the same either way.
    if (!owners_.InsertAt(index, prim)) {
        Log::LogError(GetGlobalLog(), "TextBundle: entry insertion refused");
        if (prim) {
            if (prim->GetLayerKind() == kClipKind)
                mask_->RemoveHandles(MaskIndexFor(index), 1);
            prim->RemoveEntry(uint32_t(prim->FindEntry(entry)));
            if (prim->GetMeshCount() == 0)
                RemovePrimitive(prim);
        }
        // Keep the entries and their owners at the same indices.
        entries_.RemoveAt(index);
        entry->pBundle = nullptr;
        entry->Index = 0;
        // Stays the last statement, as dropping a reference can end the bundle's life.
        Release();
    }
}

void TextBundle::RemoveFromPrimitives(uint32_t i) {
    TextPrimitive* prim = owners_[i];
    if (!prim)
        return;
    if (prim->GetLayerKind() == kClipKind && mask_) {
        // The area index is counted from owners_, so this runs while the slots before i are still
        // filled in.
        mask_->RemoveHandles(MaskIndexFor(i), 1);
        if (mask_->GetHandleCount() == 0) {
            mask_->Release();
            mask_ = nullptr;
        }
    }
    const int32_t at = prim->FindEntry(entries_[i]);
    if (at >= 0)
        prim->RemoveEntry(uint32_t(at));
    // Cleared before the primitive may be released below, so that the slot never holds a dangling
    // pointer.
    owners_[i] = nullptr;
    if (prim->GetMeshCount() == 0)
        RemovePrimitive(prim);
}

void TextBundle::RemoveEntries(uint32_t index, uint32_t count) {
    if (!ClampRange(index, &count))
        return;
    phase_ = kIdle;
    // From the last: the mesh and area indices of the entries before stay valid.
    for (uint32_t i = index + count; i-- > index;)
        if (i < owners_.GetSize())
            RemoveFromPrimitives(i);
    // owners_ is cut only as far as it reaches: with 5 slots, index 3 and count 4, two are
    // removed.
    if (index < owners_.GetSize())
        owners_.RemoveRange(index, std::min<size_t>(count, owners_.GetSize() - index));
    // The base removal comes last because RemoveFromPrimitives still reads entries_[i] to find the
    // mesh.
    Bundle::RemoveEntries(index, count);
}

void TextBundle::UpdateEntry(HAL* hal, BundleEntry* entry, float) {
    uint32_t i = 0;
    // Only the mesh is replaced here. Kind, fill and matrix handle are not read again, so a change
    // of those takes a removal and a new insertion.
    if (!entry || !entry->pSource || !FindEntry(entry, &i) || i >= owners_.GetSize() || !owners_[i])
        return;
    const int32_t at = owners_[i]->FindEntry(entry);
    if (Mesh* mesh = entry->pSource->GetEntryMesh(hal); mesh && at >= 0)
        owners_[i]->SetMesh(uint32_t(at), mesh);
}

uint32_t TextBundle::Prepare(RenderQueueItem& item, RenderQueueProcessor& processor, bool wait) {
    // Another call while preparing resumes at prepareIndex_; any other phase starts a new round.
    if (phase_ != kPreparing) {
        phase_ = kPreparing;
        prepareIndex_ = 0;
        emitIndex_ = 0;
        maskState_ = 0;
        // The texts draw this frame: their glyph slots stay theirs until the frame is done.
        TextMeshBuilder* last = nullptr;
        for (uint32_t i = 0; i < owners_.GetSize(); ++i) {
            TextBundleSource* src = owners_[i] ? TextSourceOf(entries_[i]) : nullptr;
            TextMeshBuilder* b = src ? src->GetTextLayerBuilder() : nullptr;
            // Skips repeats only between neighbours: builders A, A, B, A are pinned as A, B, A.
            if (b && b != last) {
                b->Pin();
                b->MarkDrawn();
                last = b;
            }
        }
    }
    while (prepareIndex_ < primitives_.GetSize()) {
        if (primitives_[prepareIndex_]->Prepare(item, processor, wait) != 0)
            return 1; // continued from this primitive at the next call
        ++prepareIndex_;
    }
    phase_ = kPrepared;
    return 0;
}

void TextBundle::EmitPrimitive(uint32_t index, RenderQueueItem& item, RenderQueueProcessor& processor) {
    TextPrimitive* prim = primitives_[index];
    HAL* hal = processor.GetHAL();
    const uint32_t kind = prim->GetLayerKind();
    if (kind == kClipKind) {
        if (!mask_)
            return; // a clip without its areas would paint, not mask
        // Several clip primitives with different fills share one mask, so it is pushed only before
        // the first.
        if (maskState_ == 0) {
            hal->PushMask_BeginSubmit(mask_);
            maskState_ = 1;
        }
    } else if (kind > kClipKind) {
        if (maskState_ == 0)
            return; // clipped layers without their mask would show what the clip cuts
        // The first layer above the clip kind closes the mask submission, so that it and the
        // layers after it are drawn inside the mask instead of adding to it.
        if (maskState_ == 1) {
            hal->EndMaskSubmit();
            maskState_ = 2;
        }
    }
    prim->EmitToHAL(item, processor);
}

void TextBundle::EndMask(HAL* hal) {
    // When no clipped layer followed the clips, the submission is still open and has to end before
    // the pop.
    if (maskState_ == 1)
        hal->EndMaskSubmit();
    if (maskState_ != 0)
        hal->PopMask();
    maskState_ = 0;
}

void TextBundle::EmitToHAL(RenderQueueItem& item, RenderQueueProcessor& processor) {
    HAL* hal = processor.GetHAL();
    if (processor.GetEmitPass() != 0 || !hal || phase_ == kIdle)
        return;
    const uint32_t count = uint32_t(primitives_.GetSize());
    // With 5 primitives and prepareIndex_ at 2, primitives 0 and 1 are drawn in full here and 2 is
    // drawn partly below.
    const uint32_t ready = phase_ == kPrepared ? count : std::min(prepareIndex_, count);
    for (; emitIndex_ < ready; ++emitIndex_)
        EmitPrimitive(emitIndex_, item, processor);
    if (phase_ == kPreparing) {
        // The primitive still being prepared draws what it has; the rest comes at the next call.
        if (emitIndex_ < count)
            EmitPrimitive(emitIndex_, item, processor);
        return;
    }
    EndMask(hal);
    // A further emit without a new Prepare draws nothing.
    phase_ = kIdle;
}

} // namespace Render
} // namespace Rediduduv
