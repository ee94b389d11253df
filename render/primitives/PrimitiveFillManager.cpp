// Fill sharing by content: the fill key and hash, fills from descriptions and merged fills,
// and the static vertex formats.
#include "render/primitives/PrimitiveFillManager.h"

#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace Render {

namespace {

// Fills are made unique by content: a description, or a pair to be merged, is first turned into a
// PrimitiveFillData, which is then hashed and looked up in the manager's set, and a new
// PrimitiveFill is made only when no equal one is found. Gradient fills go through a second set of
// the same kind that shares gradient images, and take their texture from the image. A shared fill
// points back to its manager and leaves the set from its destructor, so the manager has to outlive
// it. The vertex formats are static element lists, each closed by an element whose attribute is 0.
const VertexElement kFillPositionOnlyElements[] = {{0, 0x132}, {0, 0}};
// The third factor byte is a second edge ramp (coverage worked from distances; 0 elsewhere).
const VertexElement kFillDefaultElements[] = {{0, 0x132},  {4, 0x251},   {8, 0x1211},
                                              {9, 0x2211}, {10, 0x3211}, {0, 0}};
const VertexElement kFillFactorElements[] = {{0, 0x132}, {4, 0x1211}, {0, 0}};
const VertexElement kFillUVElements[] = {{0, 0x162}, {8, 0x362}, {0, 0}};
const VertexElement kFillUVColorElements[] = {{0, 0x162}, {8, 0x251}, {12, 0x362}, {0, 0}};

// Bits 4 to 7 of the attribute select the type: 0x251 gives 5 and is compared, while types 7 and 8
// are passed over. The closing element is never skipped, so the loops that call this stop at the
// end of a list.
inline bool FillElementSkipped(const VertexElement* e) {
    uint32_t type = (e->Attribute >> 4) & 0xF;
    return e->Attribute != 0 && (type == 7 || type == 8);
}

// One rule of the merge table. The second kind is compared only when the flags contain
// kMergeBlend, so its 0 in the other rows is never looked at.
struct FillMergeRow {
    uint32_t first;
    uint32_t second; // 0: any
    uint32_t flags;
    uint32_t type;
};

// Kinds are FillDescription kinds, with 6 folded into 3 and gradients passed in as images (4).
// Flags must match a row exactly, so a combination without a row, such as a solid first kind with
// kMergeFactor, gives no merge.
const FillMergeRow kFillMergeTable[] = {
    {3, 0, 0, 3}, {3, 0, 1, 4}, {4, 0, 0, 5},  {4, 0, 1, 6}, {4, 3, 2, 7},
    {4, 3, 3, 8}, {4, 4, 2, 9}, {4, 4, 3, 10}, {2, 0, 0, 2}, {1, 0, 0, 1},
};

} // namespace

// Size is the byte stride of one vertex, and offsets in the element lists must stay below it.
const VertexFormat VertexFormat::PositionOnly = {4, kFillPositionOnlyElements};
const VertexFormat VertexFormat::DefaultFill = {12, kFillDefaultElements};
const VertexFormat VertexFormat::Factor = {8, kFillFactorElements};
const VertexFormat VertexFormat::UV = {16, kFillUVElements};
const VertexFormat VertexFormat::UVColor = {20, kFillUVColorElements};

// Compares the element lists but not the sizes, so two separate format objects with the same
// elements are equal.
bool VertexFormat::Equals(const VertexFormat& other) const {
    const VertexElement* a = pElements;
    const VertexElement* b = other.pElements;
    if (a == b)
        return true;
    // Both null was already accepted as the same pointer, so here just one of them is null.
    if (!a || !b)
        return false;
    for (;;) {
        // Each side skips on its own, so a skipped element present in one list alone does not make
        // the formats differ.
        while (FillElementSkipped(a))
            ++a;
        while (FillElementSkipped(b))
            ++b;
        // Equal only if both lists end together; a list that is merely the beginning of the other
        // is different.
        if (a->Attribute == 0 || b->Attribute == 0)
            return a->Attribute == b->Attribute;
        if (a->Offset != b->Offset || a->Attribute != b->Attribute)
            return false;
        ++a;
        ++b;
    }
}

// Textures are compared by address, not by content. Formats come last because they may need a walk
// through their elements when the pointers differ.
bool PrimitiveFillData::operator==(const PrimitiveFillData& o) const {
    if (Type != o.Type || SolidColor != o.SolidColor || !(Modes[0] == o.Modes[0]) ||
        !(Modes[1] == o.Modes[1]) || !(Spread == o.Spread) || Textures[0].Get() != o.Textures[0].Get() ||
        Textures[1].Get() != o.Textures[1].Get() || OpaqueTextures != o.OpaqueTextures)
        return false;
    if (pFormat == o.pFormat)
        return true;
    return pFormat && o.pFormat && pFormat->Equals(*o.pFormat);
}

// Leaves out the spread's side and focal ratio and the opaque mark; fills that differ only there
// share a hash and are told apart by operator==.
uint64_t PrimitiveFillData::Hash() const {
    // Wrap 1 with sampling 1 gives 1 * 3 + 1 = 4, which enters the hash as 16 for the first mode
    // and as 64 for the second, so swapped modes hash differently.
    uint64_t m0 = (uint32_t(Modes[0].Sampling) * 3 + Modes[0].Wrap) & 0xFF;
    uint64_t m1 = (uint32_t(Modes[1].Sampling) * 3 + Modes[1].Wrap) & 0xFF;
    uint64_t h = (m1 * 16) ^ (m0 * 4);
    // Equal formats may be distinct objects, so the size stands for the format.
    h ^= uint64_t(pFormat ? pFormat->Size : 0);
    // Shifted here but not for the second texture, so one texture in both slots does not cancel
    // itself out of the XOR.
    h ^= uint64_t(reinterpret_cast<uintptr_t>(Textures[0].Get())) >> 2;
    h ^= SolidColor;
    h ^= uint64_t(reinterpret_cast<uintptr_t>(Textures[1].Get()));
    h ^= Type;
    // Kind takes the two low bits and the spread code the bits above: kind 2 with spread 1 gives
    // 6, placed from bit 40 up, clear of the colour and type.
    h ^= uint64_t(Spread.Kind | (Spread.Spread << 2)) << 40;
    return h;
}

// The set hashes a fill through its data, which is still whole here because members are destroyed
// after this body. Fills without an owner are in no set and have nothing to leave.
PrimitiveFill::~PrimitiveFill() {
    if (owner_)
        owner_->RemoveFill(this);
}

PrimitiveFillManager::PrimitiveFillManager(Heap* heap) : heap_(heap ? heap : GetGlobalHeap()) {}

PrimitiveFillManager::~PrimitiveFillManager() = default;

// The hash is worked out once and serves both the lookup and the insertion.
PrimitiveFill* PrimitiveFillManager::CreateFill(const PrimitiveFillData& data) {
    uint64_t hash = data.Hash();
    int64_t i = fills_.FindIndexWithHash(data, hash);
    if (i >= 0) {
        // The set stores const pointers because its keys must not change; only the reference count
        // is touched through this cast.
        PrimitiveFill* found = const_cast<PrimitiveFill*>(fills_.PayloadAt(i));
        found->AddRef();
        return found;
    }
    // Starts without an owner, so that a fill which fails to enter the set does not try to leave
    // it when destroyed.
    PrimitiveFill* fill = new (heap_) PrimitiveFill(data, nullptr);
    if (!fill)
        return nullptr;
    if (!fills_.AddWithHash(static_cast<const PrimitiveFill*>(fill), hash)) {
        // Unshared but usable: it simply will not be found again.
        Log::LogError(GetGlobalLog(), "PrimitiveFillManager: no room to share a fill");
        return fill;
    }
    fill->owner_ = this;
    return fill;
}

// Null for other kinds, for a null image and while no texture source is installed. Callers must
// expect it and fall back.
Texture* PrimitiveFillManager::TextureOf(const FillDescription& desc, TextureManager* textures) {
    if (desc.Kind != FillDescription::kImage || !desc.pImage || !imageTextures_)
        return nullptr;
    return imageTextures_->GetImageTexture(desc.pImage, textures);
}

GradientImage* PrimitiveFillManager::CreateGradientImage(GradientData* gradient, float morphRatio,
                                                         bool ramp) {
    if (!gradient)
        return nullptr;
    // The hash below does not include the ramp choice, so a ramp and a swept picture of one
    // gradient meet in the same place and GradientEqual separates them. A linear gradient counts
    // as a ramp either way.
    GradientKey key{gradient, morphRatio, ramp};
    uint64_t hash = gradient->GetHash(morphRatio);
    int64_t i = gradientImages_.FindIndexWithHash(key, hash);
    if (i >= 0) {
        auto* found = const_cast<GradientImage*>(gradientImages_.PayloadAt(i));
        found->AddRef();
        return found;
    }
    auto* image = new (heap_) GradientImage(this, gradient, morphRatio, ramp);
    if (!image)
        return nullptr;
    if (!gradientImages_.AddWithHash(static_cast<const GradientImage*>(image), hash))
        Log::LogError(GetGlobalLog(), "PrimitiveFillManager: no room to share a gradient image");
    return image;
}

// The set hashes an image through its gradient and morph ratio, so both must still be in place
// when this is called.
void PrimitiveFillManager::RemoveGradientImage(GradientImage* image) {
    gradientImages_.Remove(static_cast<const GradientImage*>(image));
}

GradientImage* PrimitiveFillManager::HoldGradientImage(const FillDescription& desc, GradientImage** holder,
                                                       float morphRatio, bool ramp) {
    // Made before the old image is released: if the holder already has this very image, the lookup
    // finds it and it survives the exchange.
    GradientImage* image = CreateGradientImage(desc.pGradient, morphRatio, ramp);
    if (!holder)
        return image; // the caller releases it once its texture is taken
    if (*holder)
        (*holder)->Release();
    *holder = image;
    return image;
}

PrimitiveFill* PrimitiveFillManager::CreateFill(const FillDescription& desc, GradientImage** gradientHolder,
                                                TextureManager* textures, float morphRatio) {
    // Type 0 and colour 0 are placeholders; each case below sets the type or returns null.
    PrimitiveFillData data(0, 0, desc.pFormat);
    switch (desc.Kind) {
    case FillDescription::kMask:
        data.Type = FillMask;
        break;
    case FillDescription::kSolid:
        data.Type = FillSolid;
        data.SolidColor = desc.Color;
        break;
    case FillDescription::kVertexColor:
    case FillDescription::kVertexColorWith:
        data.Type = desc.FillType;
        if (desc.Kind == FillDescription::kVertexColorWith)
            data.SolidColor = desc.Color;
        break;
    case FillDescription::kImage:
        // The fill type asks for a texture, so it is used only when there is one; otherwise a
        // solid fill with colour 0 takes its place.
        if (Texture* texture = TextureOf(desc, textures)) {
            data.Type = desc.FillType;
            data.Modes[0] = desc.Mode;
            data.Textures[0] = texture;
        } else {
            data.Type = FillSolid; // transparent
        }
        break;
    case FillDescription::kGradient: {
        // Reflecting or repeating gradients are drawn by a program that spreads the gradient
        // coordinate per pixel over the ramp; it reads only inside the ramp, so the wrap code
        // does not matter there.
        const bool spreads = desc.pGradient && desc.pGradient->SpreadsPerPixel();
        GradientImage* image = HoldGradientImage(desc, gradientHolder, morphRatio, spreads);
        // Also covers a null gradient, which is why the gradient can be read without a test
        // further down. The holder, if given, is null by now.
        if (!image)
            return nullptr;
        data.Type = desc.FillType;
        data.Modes[0] = desc.Mode;
        if (spreads) {
            const GradientData& g = *desc.pGradient;
            // Shifted up by one because kind 0 means that nothing is spread.
            data.Spread.Kind = uint8_t(g.GetType() + 1);
            data.Spread.Spread = uint8_t(g.GetSpread());
            data.Spread.Side = uint16_t(g.GetType() == GradientData::kLinear ? 0 : g.GetRadialImageSize());
            data.Spread.FocalRatio = g.GetType() == GradientData::kFocalRadial ? g.GetFocalPoint() : 0.0f;
        }
        data.Textures[0] = image->GetTexture(textures);
        data.OpaqueTextures = desc.pGradient->IsOpaque();
        if (!gradientHolder)
            image->Release(); // the fill keeps the texture
        break;
    }
    default:
        return nullptr;
    }
    return CreateFill(data);
}

// Returns the first matching row. With both flags (3), an image over a vertex colour gives 8 and
// two images give 10; with flags 0 a single image gives 5 whatever the second kind is.
uint32_t PrimitiveFillManager::MergedFillType(uint32_t mergeFlags, uint32_t firstKind, uint32_t secondKind) {
    if (firstKind == FillDescription::kVertexColorWith)
        firstKind = FillDescription::kVertexColor;
    if (secondKind == FillDescription::kVertexColorWith)
        secondKind = FillDescription::kVertexColor;
    for (const FillMergeRow& row : kFillMergeTable) {
        if (row.first != firstKind || row.flags != mergeFlags)
            continue;
        if ((mergeFlags & kMergeBlend) && row.second != secondKind)
            continue;
        return row.type;
    }
    return 0;
}

// Gradients are resolved before the merge is looked up, so the holders are updated even when null
// is returned because no merge applies.
PrimitiveFill* PrimitiveFillManager::CreateMergedFill(uint32_t mergeFlags, const VertexFormat* format,
                                                      const FillDescription& first,
                                                      const FillDescription& second, GradientImage** holder1,
                                                      GradientImage** holder2, TextureManager* textures,
                                                      float morphRatio) {
    const FillDescription* descs[2] = {&first, &second};
    GradientImage** holders[2] = {holder1, holder2};
    uint32_t kinds[2] = {first.Kind, second.Kind};
    // Counted pointers keep the textures alive between the release of an unheld image and the
    // moment the fill data takes them.
    Ptr<Texture> gradientTextures[2];
    for (int i = 0; i < 2; ++i) {
        if (descs[i]->Kind == FillDescription::kGradient) {
            GradientImage* image = HoldGradientImage(*descs[i], holders[i], morphRatio);
            if (image) {
                gradientTextures[i] = image->GetTexture(textures);
                if (!holders[i])
                    image->Release();
            }
            kinds[i] = FillDescription::kImage; // drawn from its image
        }
    }
    auto textureOf = [&](int i) -> Texture* {
        return descs[i]->Kind == FillDescription::kGradient ? gradientTextures[i].Get()
                                                            : TextureOf(*descs[i], textures);
    };
    uint32_t type = MergedFillType(mergeFlags, kinds[0], kinds[1]);
    // 0 is the table's answer for no merge.
    if (type < FillMask || type > FillTwoTexturesFactor)
        return nullptr;
    PrimitiveFillData data(type, 0, format);
    if (type == FillSolid) {
        data.SolidColor = first.Color;
    } else if (type <= FillVertexColourFactor) {
        if (first.Kind == FillDescription::kVertexColorWith)
            data.SolidColor = first.Color;
    } else if (type >= FillTexture) {
        // Only the two-texture types read the second description's texture and mode.
        if (type >= FillTwoTextures) {
            data.Textures[1] = textureOf(1);
            data.Modes[1] = second.Mode;
        }
        data.Textures[0] = textureOf(0);
        data.Modes[0] = first.Mode;
        // A texture type cannot be drawn with an empty slot, so one missing texture replaces the
        // whole fill, including a texture that was found.
        bool missing = !data.Textures[0] || (type >= FillTwoTextures && !data.Textures[1]);
        if (missing)
            data = PrimitiveFillData(FillSolid, 0xFFFF0000u, format); // opaque red marks it
    }
    return CreateFill(data);
}

} // namespace Render
} // namespace Rediduduv
