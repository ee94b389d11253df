// Shader objects per byte code, vertex-format mapping with its pools, and the per-draw binding
// and uniform upload of the shader interface.
#include "render/d3d11/ShaderManager.h"

#include <algorithm>
#include <cstring>

#include "kernel/log/Log.h"
#include "render/d3d11/HAL.h"
#include "render/d3d11/ShaderSource.h"

namespace Rediduduv {
namespace Render {
namespace D3D1x {

namespace Gpu = Platform::Gpu;

namespace {

// Chooses, creates and binds the vertex and pixel shaders of a draw. ShaderManager holds the
// shader objects, the slots that pair them with descriptors, and the pooled vertex formats with
// their input layouts; ShaderInterface holds the current slots and a shadow copy of the uniform
// values. SetStaticShader comes first, since SetUniform and SetTexture look their targets up in
// the chosen slots, and Finish then uploads stale constants and binds what changed. Initialize
// must have set the device and version before that. Shutdown drops shaders and slot pointers,
// while pooled formats last until the manager is destroyed.
uint32_t ShaderManagerComponentSize(uint32_t code) {
    static const uint32_t kSizes[8] = {0, 1, 1, 2, 2, 4, 4, 0};
    // Bits 4 to 6 of the code select the bytes per component: 0x214 reads entry 1 and gives 1
    // byte, 0x251 reads entry 5 and gives 4.
    return kSizes[(code >> 4) & 7];
}

uint32_t ShaderManagerFillCode(uint32_t fillKind) {
    // The result is the shader type code whose vertex program decides the mapped format. Fill
    // kinds outside 3 to 13 share the default code.
    switch (fillKind) {
    case 3:
        return 0x401;
    case 4:
        return 0x421;
    case 5:
        return 0x1;
    case 6:
        return 0x21;
    case 7:
        return 0x2001;
    case 8:
        return 0x2021;
    case 9:
        return 0x801;
    case 10:
        return 0x821;
    case 11:
        return 0x90000;
    case 12:
        return 0x88000;
    case 13:
        return kShaderTypeDistanceField;
    default:
        return 0x80000;
    }
}

} // namespace

void VertexShaderSlot::Clear() {
    Desc = nullptr;
    Shader.Reset();
    // Zero is a usable byte offset, so -1 marks a uniform that the stage does not read.
    for (int32_t& o : Offsets)
        o = -1;
}

void FragmentShaderSlot::Clear() {
    Desc = nullptr;
    Shader.Reset();
    BandEdges = false;
    for (int32_t& o : Offsets)
        o = -1;
}

// Hashes raw memory from the last byte to the first. Padding counts too, so keys that compare
// equal must also have equal bytes throughout.
uint64_t ShaderKeyHash::Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    uint64_t hash = 5381;
    for (size_t i = n; i-- > 0;)
        hash = hash * 65599 + b[i];
    return hash;
}

// ---- ShaderManager ----

ShaderManager::ShaderManager(Render::HAL* hal)
    : hal_(hal), fragmentSlots_(new FragmentShaderSlot[kFragmentShaderDescCount + 1]),
      bandEdgeSlots_(new FragmentShaderSlot[kFragmentShaderDescCount + 1]),
      vertexSlots_(new VertexShaderSlot[kVertexShaderDescCount + 1]) {}

ShaderManager::~ShaderManager() {
    ResetShaders();
    // Layout holders belong to the pooled formats and outlive ResetShaders, so they are deleted
    // here before their pages go.
    for (auto& page : formatPages_) {
        for (uint32_t i = 0; i < page->Used; ++i)
            delete page->Formats[i].Layout;
    }
}

uint32_t ShaderManager::VersionForFeatureLevel(Gpu::FeatureLevel level) {
    switch (level) {
    case Gpu::FeatureLevel::Level9_1:
    case Gpu::FeatureLevel::Level9_2:
        return ShaderVersion_Level9_1;
    case Gpu::FeatureLevel::Level9_3:
        return ShaderVersion_Level9_3;
    case Gpu::FeatureLevel::Level10_0:
    case Gpu::FeatureLevel::Level10_1:
        return ShaderVersion_Level10;
    default:
        return ShaderVersion_Level11;
    }
}

bool ShaderManager::InitVertexSlot(VertexShaderSlot& slot, const VertexShaderDesc* desc) {
    // Descriptors with the same ByteCode share one shader object. The slot is written only after
    // the shader exists, so a failure leaves it as it was.
    Gpu::Ref<Gpu::VertexShader>* shared = vertexShaders_.Get(desc->ByteCode);
    Gpu::Ref<Gpu::VertexShader> shader;
    if (shared) {
        shader = *shared;
    } else {
        const ShaderProgramRecord* program = FindShaderProgramRecord(desc->ByteCode, desc->ByteCodeSize);
        if (!program || !EnsureShaderProgram(*program) || !device_ ||
            Gpu::Failed(device_->CreateVertexShader(desc->ByteCode, desc->ByteCodeSize, shader.Put())))
            return false;
        vertexShaders_.Set(desc->ByteCode, shader);
    }
    slot.Desc = desc;
    slot.Shader = shader;
    // Location counts registers of four floats, 16 bytes each: location 3 becomes byte 48. A
    // location of -1 becomes -16, which still reads as unused because users test for a negative
    // offset.
    for (uint32_t i = 0; i < kUniformCount; ++i)
        slot.Offsets[i] = desc->Uniforms[i].Location * 16;
    return true;
}

bool ShaderManager::InitFragmentSlot(FragmentShaderSlot& slot, const FragmentShaderDesc* desc,
                                     bool bandEdges) {
    // The full program and its band-edge twin have the same ByteCode key, so they need separate
    // maps; in one map the first made would be returned for both.
    auto& shaders = bandEdges ? bandEdgeShaders_ : pixelShaders_;
    Gpu::Ref<Gpu::PixelShader>* shared = shaders.Get(desc->ByteCode);
    Gpu::Ref<Gpu::PixelShader> shader;
    if (shared) {
        shader = *shared;
    } else {
        const ShaderProgramRecord* program = FindShaderProgramRecord(desc->ByteCode, desc->ByteCodeSize);
        if (!program || !EnsureShaderProgram(*program, bandEdges) || !device_)
            return false;
        if (bandEdges) {
            // The twin is named by a plain record: it has no container of its own.
            const Gpu::ShaderByteCode code{Gpu::kShaderByteCodeMagic, Gpu::ShaderStage::Pixel,
                                           BandEdgeProgramId(*program), program->Version};
            if (Gpu::Failed(device_->CreatePixelShader(&code, sizeof(code), shader.Put())))
                return false;
        } else if (Gpu::Failed(
                       device_->CreatePixelShader(desc->ByteCode, desc->ByteCodeSize, shader.Put()))) {
            return false;
        }
        shaders.Set(desc->ByteCode, shader);
    }
    slot.Desc = desc;
    slot.Shader = shader;
    slot.BandEdges = bandEdges;
    // For a texture the Location is a texture slot, as SetTexture uses it, and not a constant
    // register. The -1 keeps it out of the constant upload.
    for (uint32_t i = 0; i < kUniformCount; ++i)
        slot.Offsets[i] = desc->Uniforms[i].Texture ? -1 : desc->Uniforms[i].Location * 16;
    return true;
}

bool ShaderManager::Initialize(Gpu::Device* device, uint32_t configFlags) {
    device_.Set(device);
    if (!device_)
        return false;
    int32_t version = int32_t(VersionForFeatureLevel(device_->GetFeatureLevel()));
    // Steps down to the nearest supported version. The index is signed so that running out of
    // versions shows as a negative number.
    while (version >= 0 && !IsShaderVersionSupported(uint32_t(version)))
        --version;
    if (version < 0)
        return false;
    version_ = uint32_t(version);
    // With lazy shaders nothing is created here; the Prepare methods build each slot at its first
    // use.
    if (configFlags & kConfigLazyShaders)
        return true;
    // Index 0 means no shader, so it is skipped. Only programs of the chosen version are created,
    // and a single failure fails the whole call. Band-edge twins are left until SetStaticShader
    // asks for one.
    for (uint32_t i = 1; i <= kVertexShaderDescCount; ++i) {
        const VertexShaderDesc* desc = kVertexShaderDescTable[i];
        if (desc->Version == version_ && desc->ByteCode && !InitVertexSlot(vertexSlots_[i], desc))
            return false;
    }
    for (uint32_t i = 1; i <= kFragmentShaderDescCount; ++i) {
        const FragmentShaderDesc* desc = kFragmentShaderDescTable[i];
        if (desc->Version == version_ && desc->ByteCode && !InitFragmentSlot(fragmentSlots_[i], desc))
            return false;
    }
    return true;
}

// Slots and maps both hold shader references, so both are emptied before the device reference is
// dropped. The format cache goes as well, since its results depend on the version, but the pooled
// formats and their layouts stay.
void ShaderManager::ResetShaders() {
    for (uint32_t i = 0; i <= kVertexShaderDescCount; ++i)
        vertexSlots_[i].Clear();
    for (uint32_t i = 0; i <= kFragmentShaderDescCount; ++i) {
        fragmentSlots_[i].Clear();
        bandEdgeSlots_[i].Clear();
    }
    formatCache_.Clear();
    vertexShaders_.Clear();
    pixelShaders_.Clear();
    bandEdgeShaders_.Clear();
    device_.Reset();
}

void ShaderManager::OnHALEvent(uint32_t event) {
    if (event == Render::HAL::kEventShutdown)
        ResetShaders();
}

bool ShaderManager::PrepareVertexSlot(uint32_t index) {
    if (index == 0 || index > kVertexShaderDescCount)
        return false;
    VertexShaderSlot& slot = vertexSlots_[index];
    // A failed creation leaves the slot without a shader, so the next call tries again.
    return slot.Shader || InitVertexSlot(slot, kVertexShaderDescTable[index]);
}

bool ShaderManager::PrepareFragmentSlot(uint32_t index) {
    if (index == 0 || index > kFragmentShaderDescCount)
        return false;
    FragmentShaderSlot& slot = fragmentSlots_[index];
    return slot.Shader || InitFragmentSlot(slot, kFragmentShaderDescTable[index]);
}

bool ShaderManager::PrepareBandEdgeSlot(uint32_t index) {
    if (index == 0 || index > kFragmentShaderDescCount)
        return false;
    FragmentShaderSlot& slot = bandEdgeSlots_[index];
    if (slot.Shader)
        return true;
    if (slot.Desc)
        return false; // tried and refused: the full program draws instead
    if (InitFragmentSlot(slot, kFragmentShaderDescTable[index], true))
        return true;
    // A descriptor without a shader marks the refusal. InitFragmentSlot leaves a failed slot
    // untouched, so the mark is set here; ResetShaders clears it and allows another try.
    slot.Desc = kFragmentShaderDescTable[index];
    return false;
}

ShaderManager::PooledFormat* ShaderManager::FindPooled(const VertexFormat* format) {
    for (auto& page : formatPages_) {
        // The address range rules out a whole page before its entries are compared. A format made
        // outside the pool is not found, and PrepareInputLayout then makes no layout for it.
        if (format >= &page->Formats[0].Format && format <= &page->Formats[kFormatsPerPage - 1].Format) {
            for (uint32_t i = 0; i < page->Used; ++i)
                if (&page->Formats[i].Format == format)
                    return &page->Formats[i];
        }
    }
    return nullptr;
}

bool ShaderManager::PrepareInputLayout(const VertexFormat* format, const VertexShaderDesc* desc) {
    if (!format || !desc)
        return false;
    // A format's layout is made from the first program drawn with it; a later program reading more
    // of its attributes needs the fuller one (the shorter would leave its inputs unfed).
    const auto* held = static_cast<const InputLayout*>(format->pSysFormat);
    // A layout made for four attributes also serves a program that reads two, but not the reverse.
    // The cap matters: without it, a program with more than kMaxElements attributes would rebuild
    // its layout at every draw.
    if (held && held->count_ >= std::min(uint32_t(desc->AttributeCount), InputLayout::kMaxElements))
        return true;
    PooledFormat* pooled = FindPooled(format);
    if (!pooled || !device_)
        return false;
    auto* holder = new InputLayout;
    holder->count_ = uint32_t(desc->AttributeCount) < InputLayout::kMaxElements
                         ? uint32_t(desc->AttributeCount)
                         : InputLayout::kMaxElements;
    for (uint32_t i = 0; i < holder->count_; ++i) {
        const AttributeRecord& a = desc->Attributes[i];
        Gpu::InputElementDesc& e = holder->elements_[i];
        e.semanticName = a.SemanticName;
        e.semanticIndex = a.SemanticIndex;
        e.format = Gpu::Format(a.DxgiFormat);
        e.inputSlot = 0;
        // Each offset follows from the elements before it, so the layout depends on the order of
        // the program's attributes and not on the offsets in pElements.
        e.alignedByteOffset = Gpu::kAppendAligned;
        e.inputSlotClass = Gpu::InputClassification::PerVertex;
        e.instanceDataStepRate = 0;
    }
    // A refused layout leaves the holder empty: the draw runs without one.
    (void)device_->CreateInputLayout(holder->elements_, holder->count_, desc->ByteCode, desc->ByteCodeSize,
                                     holder->layout_.Put());
    delete pooled->Layout;
    // The holder is stored even when its layout was refused. Its count then satisfies the test at
    // the top, so the same program does not retry at each draw.
    pooled->Layout = holder;
    pooled->Format.pSysFormat = holder;
    return true;
}

const VertexFormat* ShaderManager::FindOrAddFormat(const VertexElement* elements, uint32_t count,
                                                   uint32_t stride) {
    // Equal content gives back the same pointer, which lets MapVertexFormat use a format's address
    // in its cache key. Pages are allocated one by one and stay put, so growing the vector moves
    // no format.
    for (auto& page : formatPages_) {
        for (uint32_t i = 0; i < page->Used; ++i) {
            PooledFormat& f = page->Formats[i];
            if (f.ElementCount != count || f.Format.Size != stride)
                continue;
            bool same = true;
            for (uint32_t e = 0; e < count && same; ++e)
                same = f.Format.pElements[e].Offset == elements[e].Offset &&
                       f.Format.pElements[e].Attribute == elements[e].Attribute;
            if (same)
                return &f.Format;
        }
    }
    // The extra element is the terminator; a list that cannot fit in an empty page is refused.
    if (count + 1 > kElementsPerPage)
        return nullptr;
    // A list must be contiguous, so when the last page is too full a new one is started and the
    // remaining entries stay unused.
    if (elementPages_.empty() || elementPages_.back()->Used + count + 1 > kElementsPerPage)
        elementPages_.push_back(std::make_unique<ElementPage>());
    if (formatPages_.empty() || formatPages_.back()->Used == kFormatsPerPage)
        formatPages_.push_back(std::make_unique<FormatPage>());
    ElementPage& ep = *elementPages_.back();
    VertexElement* list = &ep.Elements[ep.Used];
    std::memcpy(list, elements, sizeof(VertexElement) * count);
    // The zero attribute is what ends the loops over pElements.
    list[count] = VertexElement{0, 0};
    ep.Used += count + 1;
    PooledFormat& f = formatPages_.back()->Formats[formatPages_.back()->Used++];
    f.Format.Size = stride;
    f.Format.pElements = list;
    f.Format.pSysFormat = nullptr;
    f.ElementCount = count;
    ++formatCount_;
    return &f.Format;
}

void ShaderManager::MapVertexFormat(uint32_t fillKind, const VertexFormat* source,
                                    const VertexFormat** single, const VertexFormat** batch,
                                    const VertexFormat** instanced, uint32_t flags) {
    *single = *batch = nullptr;
    if (instanced)
        *instanced = nullptr;
    if (!source || !source->pElements)
        return;
    // The key holds the source's address and not its content, so a source must stay alive and
    // unchanged while its entry is cached.
    VertexFormatMapKey key{int32_t(fillKind), int32_t(flags), source};
    if (const VertexFormatMapValue* hit = formatCache_.Get(key)) {
        *single = hit->Single;
        *batch = hit->Batch;
        if (instanced)
            *instanced = hit->Instanced;
        return;
    }
    const VertexShaderDesc* desc =
        ShaderComboTable::GetVertexShaderDesc(int32_t(ShaderManagerFillCode(fillKind)), int32_t(version_));
    if (!desc)
        return;
    VertexElement list[InputLayout::kMaxElements + 2];
    uint32_t count = 0, c = 0, largest = 4;
    int32_t batchPos = -1, factorAt = -1;
    auto align = [&] {
        if (flags & kMapAlign4)
            c = (c + 3) & ~3u;
    };
    for (int32_t a = 0; a < desc->AttributeCount; ++a) {
        uint32_t code = desc->Attributes[a].Format;
        // This attribute takes four bytes, split into three one-byte elements with the third byte
        // left for the batch index. At c = 12 the elements sit at 12, 15 and 13, the index gets
        // 14, and c moves on to 16. factorAt remembers the list position right after the first
        // element, where the index goes in later.
        if ((code & 0xff0f) == 0x1204) {
            list[count++] = {c, 0x2211};
            factorAt = int32_t(count);
            list[count++] = {c + 3, 0x1211};
            list[count++] = {c + 1, 0x3211};
            batchPos = int32_t(c + 2);
            c += 4;
            continue;
        }
        if (code & 0x10000)
            continue; // the batch index is placed below
        const VertexElement* match = nullptr;
        for (const VertexElement* e = source->pElements; e->Attribute; ++e) {
            // Only bits 8 to 15 are compared, so the source may store the attribute with another
            // component type or count. The first match wins.
            if (((e->Attribute >> 8) & 0xff) == ((code >> 8) & 0xff)) {
                match = e;
                break;
            }
        }
        if (!match)
            return; // the program wants what the source lacks: nothing mapped, nothing cached
        uint32_t copied = match->Attribute;
        // Turns one component of four bytes into four components of one byte. The size stays 4, so
        // the following offsets are the same either way.
        if ((copied & 0xfff) == 0x251)
            copied = (copied & ~0xfffu) | 0x214;
        list[count++] = {c, copied};
        if (ShaderManagerComponentSize(match->Attribute) > largest)
            largest = ShaderManagerComponentSize(match->Attribute);
        c += (copied & 0xf) * ShaderManagerComponentSize(copied);
        align();
    }
    auto strideOf = [&](uint32_t bytes) {
        // Rounds up to a multiple of the largest component: 14 bytes with a unit of 4 give 16.
        // Without the flag the unit is 1 and the size is unchanged.
        uint32_t unit = (flags & kMapRoundStride) ? largest : 1;
        return (bytes + unit - 1) / unit * unit;
    };
    VertexFormatMapValue value{};
    value.Single = FindOrAddFormat(list, count, strideOf(c));
    if (flags & kMapInstanced) {
        // The instance index takes no room in the vertex, so the stride stays that of the single
        // format. count is not raised, and the batch step below reuses this entry after the pool
        // has copied it.
        list[count] = {0, 0x10471};
        value.Instanced = FindOrAddFormat(list, count + 1, strideOf(c));
    }
    if (factorAt >= 0) {
        // Moves the later elements up one place, from the end so that none is overwritten, and
        // puts the batch index in the gap. It uses the byte reserved earlier, so the stride does
        // not grow.
        for (uint32_t i = count; i > uint32_t(factorAt); --i)
            list[i] = list[i - 1];
        list[factorAt] = {uint32_t(batchPos), 0x10421};
        value.Batch = FindOrAddFormat(list, count + 1, strideOf(c));
    } else {
        list[count] = {c, 0x10421};
        // With no reserved byte the index is appended: at c = 12 the vertex ends at 13, or at 16
        // with kMapAlign4.
        uint32_t end = c + 1;
        if (flags & kMapAlign4)
            end = (end + 3) & ~3u;
        value.Batch = FindOrAddFormat(list, count + 1, strideOf(end));
    }
    formatCache_.Set(key, value);
    *single = value.Single;
    *batch = value.Batch;
    if (instanced)
        *instanced = value.Instanced;
}

void ShaderManager::MapVertexFormatForFill(uint32_t fillKind, const VertexFormat* source,
                                           const VertexFormat** single, const VertexFormat** batch,
                                           const VertexFormat** instanced) {
    *single = *batch = nullptr;
    if (instanced)
        *instanced = nullptr;
    if (!source || !source->pElements)
        return;
    // Positions go to the programs as floats.
    VertexElement list[InputLayout::kMaxElements * 2];
    uint32_t n = 0;
    // The n + 1 test keeps one place for the terminator; elements beyond that are left out.
    for (const VertexElement* e = source->pElements; e->Attribute && n + 1 < std::size(list); ++e, ++n) {
        list[n] = *e;
        // Whatever bits 4 to 7 held becomes 6, so the component size reads as 4 bytes. The offsets
        // here remain the source's, while MapVertexFormat lays the elements out afresh.
        if (((e->Attribute >> 8) & 0xf) == 1)
            list[n].Attribute = (e->Attribute & ~0x90u) | 0x60;
    }
    list[n] = {0, 0};
    // The retyped source lives in the pool too, so the cache key stays valid.
    const VertexFormat* retyped = FindOrAddFormat(list, n, source->Size);
    if (!retyped)
        return;
    MapVertexFormat(fillKind, retyped, single, batch, instanced, version_ < 2 ? 3 : 11);
}

// ---- ShaderInterface ----

ShaderInterface::ShaderInterface(HAL* hal, ShaderManager* manager) : hal_(hal), manager_(manager) {}

void ShaderInterface::OnHALEvent(uint32_t event) {
    if (event == Render::HAL::kEventSceneBegins)
        ResetContext();
    else if (event == Render::HAL::kEventShutdown) {
        // The manager empties its slots at shutdown, so the pointers into them are dropped along
        // with the record of what was bound.
        vertexSlot_ = nullptr;
        fragmentSlot_ = nullptr;
        format_ = nullptr;
        uploadedVertex_ = nullptr;
        uploadedFragment_ = nullptr;
        ResetContext();
    }
}

bool ShaderInterface::SetStaticShader(uint32_t code, const VertexFormat* format, uint32_t fragmentCode,
                                      bool bandEdges) {
    int32_t version = int32_t(manager_->GetShaderVersion());
    int32_t vi = ShaderComboTable::GetVertexShaderIndex(int32_t(code), version);
    const uint32_t fragmentType = fragmentCode ? fragmentCode : code;
    int32_t fi = ShaderComboTable::GetFragmentShaderIndex(int32_t(fragmentType), version);
    uint32_t family = 0, mods = 0;
    // A twin that cannot be made leaves the full program, which draws the same.
    bandEdges = bandEdges && fi && SplitShaderType(fragmentType, &family, &mods) &&
                (mods & ShaderType_EdgeAA) && manager_->PrepareBandEdgeSlot(uint32_t(fi));
    // The selection changes even if the call fails later, so a false result does not leave the
    // previous shaders selected.
    format_ = format;
    vertexSlot_ = vi ? &manager_->GetVertexSlot(uint32_t(vi)) : nullptr;
    fragmentSlot_ = !fi         ? nullptr
                    : bandEdges ? &manager_->GetBandEdgeSlot(uint32_t(fi))
                                : &manager_->GetFragmentSlot(uint32_t(fi));
    if (!vi || !fi)
        return false;
    if (!manager_->PrepareVertexSlot(uint32_t(vi)) ||
        (!bandEdges && !manager_->PrepareFragmentSlot(uint32_t(fi))))
        return false;
    if (format)
        manager_->PrepareInputLayout(format, vertexSlot_->Desc);
    // A missing format makes the call fail although both shaders may be ready. A layout that could
    // not be made does not, since PrepareInputLayout's result is ignored.
    return vertexSlot_->Shader && fragmentSlot_->Shader && format;
}

bool ShaderInterface::SetUniform(UniformId id, const float* values, uint32_t count, uint32_t at,
                                 uint32_t batchIndex) {
    if (id >= kUniformCount || !vertexSlot_ || !fragmentSlot_ || !vertexSlot_->Desc || !fragmentSlot_->Desc)
        return false;
    const UniformRecord* record = nullptr;
    uint32_t start = 0;
    UniformId dirty = id;
    const UniformRecord& fu = fragmentSlot_->Desc->Uniforms[id];
    const BatchUniformRecord& bu = vertexSlot_->Desc->BatchUniforms[id];
    // The fragment program is asked first, then the batch or instance array, and the vertex
    // program's plain uniform last. Values go only to shadow memory; nothing reaches the GPU
    // before Finish.
    if (fu.Location >= 0 && !fu.Texture) {
        record = &fu;
        start = uint32_t(fu.ShadowOffset);
    } else if (bu.Offset >= 0 && (vertexSlot_->Desc->Flags & ShaderFlag_Instanced)) {
        const UniformRecord& array = vertexSlot_->Desc->Uniforms[bu.Array];
        uint32_t element = uint32_t(array.BatchStride) * 4;
        // Strides and offsets count registers of four floats, while at and count are in floats.
        // With a stride of 3 registers, batch 2 and offset 1, writing starts at float 2 * 12 + 4 =
        // 28. The test covers the end of the element, so a write cannot pass the register limit.
        if (!element || (batchIndex + 1) * element > kInstanceRegisterLimit * 4 ||
            at + count > uint32_t(bu.Size) * 4)
            return false;
        std::memcpy(&instanceShadow_[batchIndex * element + uint32_t(bu.Offset) * 4 + at], values,
                    count * sizeof(float));
        // Keeps the highest element written plus one, which tells UploadInstances how much to
        // copy.
        if (batchIndex >= instanceElements_)
            instanceElements_ = batchIndex + 1;
        instanceDirty_ = true;
        return true;
    } else if (bu.Offset >= 0) {
        const UniformRecord& array = vertexSlot_->Desc->Uniforms[bu.Array];
        uint32_t element = uint32_t(array.BatchStride) * 4;
        if ((batchIndex + 1) * element > uint32_t(array.Size) || at + count > uint32_t(bu.Size) * 4)
            return false;
        std::memcpy(
            &shadow_[uint32_t(array.ShadowOffset) + batchIndex * element + uint32_t(bu.Offset) * 4 + at],
            values, count * sizeof(float));
        // The array is marked and not the id, because the upload copies the array as one uniform.
        dirty_[bu.Array] = 1;
        return true;
    } else if (vertexSlot_->Desc->Uniforms[id].Location >= 0) {
        record = &vertexSlot_->Desc->Uniforms[id];
        start = uint32_t(record->ShadowOffset);
    }
    if (!record || at + count > uint32_t(record->Size) || start + at + count > kUniformShadowFloats)
        return false;
    std::memcpy(&shadow_[start + at], values, count * sizeof(float));
    dirty_[dirty] = 1;
    return true;
}

bool ShaderInterface::SetTexture(UniformId id, Texture* texture, Texture::FillMode mode, uint32_t plane) {
    if (id >= kUniformCount || !texture || !fragmentSlot_ || !fragmentSlot_->Desc)
        return false;
    const UniformRecord& u = fragmentSlot_->Desc->Uniforms[id];
    if (u.Location < 0 || !u.Texture)
        return false;
    // Further planes of a texture use the slots that follow its location.
    texture->ApplyTexture(uint32_t(u.Location) + plane, mode);
    return true;
}

void ShaderInterface::UploadStage(bool vertex) {
    Gpu::DeviceContext* context = hal_->GetDrawingContext();
    Gpu::Buffer* buffer = hal_->NextConstantBuffer();
    Gpu::MappedSubresource mapped;
    if (!context || !buffer || Gpu::Failed(context->Map(buffer, 0, Gpu::MapType::WriteDiscard, 0, &mapped)))
        return;
    // A discarded buffer starts undefined: every uniform the stage reads is written again from
    // the shadow, not only the ones set since the last draw.
    const UniformRecord* uniforms = vertex ? vertexSlot_->Desc->Uniforms : fragmentSlot_->Desc->Uniforms;
    const int32_t* offsets = vertex ? vertexSlot_->Offsets : fragmentSlot_->Offsets;
    const bool instanced = vertex && (vertexSlot_->Desc->Flags & ShaderFlag_Instanced);
    uint8_t* out = static_cast<uint8_t*>(mapped.data);
    // The range starts inverted and grows around each copy: 16 bytes at offset 16 and 64 bytes at
    // 64 give 16 to 128. If nothing is copied, the box below becomes empty at 0.
    uint32_t first = HAL::kConstantBufferSize, end = 0;
    for (uint32_t i = 0; i < kUniformCount; ++i) {
        const UniformRecord& u = uniforms[i];
        // The elements of an instanced program are skipped because UploadInstances puts them in a
        // buffer of their own.
        if (offsets[i] < 0 || u.Texture || u.Size <= 0 || (instanced && i == Uniform_vfuniforms))
            continue;
        uint32_t bytes = uint32_t(u.Size) * sizeof(float);
        // A uniform that would pass the end of the buffer or of the shadow is left out whole, not
        // cut short.
        if (uint32_t(offsets[i]) + bytes > HAL::kConstantBufferSize ||
            uint32_t(u.ShadowOffset) + uint32_t(u.Size) > kUniformShadowFloats)
            continue;
        std::memcpy(out + offsets[i], &shadow_[u.ShadowOffset], bytes);
        first = std::min(first, uint32_t(offsets[i]));
        end = std::max(end, uint32_t(offsets[i]) + bytes);
    }
    // Only the constants the stage reads go to the GPU's copy.
    Gpu::Box written{first < end ? first : 0, 0, 0, end, 1, 1};
    context->Unmap(buffer, 0, &written);
    Gpu::Buffer* buffers[1] = {buffer};
    if (vertex) {
        context->VSSetConstantBuffers(0, 1, buffers);
        uploadedVertex_ = vertexSlot_;
    } else {
        context->PSSetConstantBuffers(0, 1, buffers);
        uploadedFragment_ = fragmentSlot_;
    }
    ++uploads_;
}

void ShaderInterface::UploadInstances() {
    Gpu::DeviceContext* context = hal_->GetDrawingContext();
    Gpu::Buffer* buffer = hal_->NextInstanceBuffer();
    Gpu::MappedSubresource mapped;
    if (!context || !buffer || Gpu::Failed(context->Map(buffer, 0, Gpu::MapType::WriteDiscard, 0, &mapped))) {
        // Clearing the mark makes InstancesReady return false for an instanced program, and the
        // next Finish tries the upload again.
        uploadedInstances_ = nullptr;
        return;
    }
    const UniformRecord& array = vertexSlot_->Desc->Uniforms[Uniform_vfuniforms];
    // The draw reads the elements of its instances only; those were all written for it.
    uint32_t floats = instanceElements_ * uint32_t(array.BatchStride) * 4;
    if (floats > kInstanceRegisterLimit * 4)
        floats = kInstanceRegisterLimit * 4;
    std::memcpy(mapped.data, instanceShadow_, floats * sizeof(float));
    Gpu::Box written{0, 0, 0, uint32_t(floats * sizeof(float)), 1, 1};
    context->Unmap(buffer, 0, &written);
    Gpu::Buffer* buffers[1] = {buffer};
    // Slot 1 is used because slot 0 holds the ordinary constants from UploadStage.
    context->VSSetConstantBuffers(1, 1, buffers);
    uploadedInstances_ = vertexSlot_;
    // The next upload reaches only as far as the highest element written after this point, so each
    // batch has to write its own elements.
    instanceElements_ = 0;
    instanceDirty_ = false;
    ++uploads_;
}

bool ShaderInterface::InstancesReady() const {
    // Programs that are not instanced, or do not read the element array, have nothing to wait for
    // and count as ready.
    if (!vertexSlot_ || !vertexSlot_->Desc || !(vertexSlot_->Desc->Flags & ShaderFlag_Instanced) ||
        vertexSlot_->Desc->Uniforms[Uniform_vfuniforms].Location < 0)
        return true;
    return uploadedInstances_ == vertexSlot_;
}

void ShaderInterface::Finish() {
    Gpu::DeviceContext* context = hal_->GetDrawingContext();
    if (!context || !vertexSlot_ || !fragmentSlot_ || !vertexSlot_->Desc || !fragmentSlot_->Desc)
        return;
    // A change of slot makes a stage stale even if no value changed, since the new program may
    // place its constants elsewhere.
    bool vertexDirty = uploadedVertex_ != vertexSlot_;
    bool fragmentDirty = uploadedFragment_ != fragmentSlot_;
    for (uint32_t i = 0; i < kUniformCount; ++i) {
        if (!dirty_[i])
            continue;
        // A changed uniform counts for the pixel stage if that stage has an offset for it, and
        // otherwise for the vertex stage, the same preference as in SetUniform.
        if (fragmentSlot_->Offsets[i] < 0) {
            if (vertexSlot_->Offsets[i] >= 0)
                vertexDirty = true;
        } else {
            fragmentDirty = true;
        }
    }
    const bool instanced = (vertexSlot_->Desc->Flags & ShaderFlag_Instanced) != 0;
    // A stage that reads no constants needs no buffer (an instanced program's elements have their
    // own).
    auto usesConstants = [instanced](const UniformRecord* u, const int32_t* offsets) {
        for (uint32_t i = 0; i < kUniformCount; ++i)
            if (offsets[i] >= 0 && !u[i].Texture && u[i].Size > 0 && !(instanced && i == Uniform_vfuniforms))
                return true;
        return false;
    };
    if (vertexDirty && usesConstants(vertexSlot_->Desc->Uniforms, vertexSlot_->Offsets))
        UploadStage(true);
    if (instanced && vertexSlot_->Desc->Uniforms[Uniform_vfuniforms].Location >= 0 &&
        (instanceDirty_ || uploadedInstances_ != vertexSlot_))
        UploadInstances();
    if (fragmentDirty && usesConstants(fragmentSlot_->Desc->Uniforms, fragmentSlot_->Offsets))
        UploadStage(false);
    std::memset(dirty_, 0, sizeof(dirty_));

    if (boundVertex_.Get() != vertexSlot_->Shader.Get()) {
        context->VSSetShader(vertexSlot_->Shader.Get());
        boundVertex_ = vertexSlot_->Shader;
    }
    const InputLayout* holder = format_ ? static_cast<const InputLayout*>(format_->pSysFormat) : nullptr;
    Gpu::InputLayout* layout = holder ? holder->GetLayout() : nullptr;
    // Null is a valid layout to bind, so boundLayout_ alone cannot tell "null was set" from
    // "nothing set yet"; layoutBound_ makes that difference.
    if (!layoutBound_ || boundLayout_.Get() != layout) {
        context->IASetInputLayout(layout);
        boundLayout_.Set(layout);
        layoutBound_ = true;
    }
    if (boundPixel_.Get() != fragmentSlot_->Shader.Get()) {
        context->PSSetShader(fragmentSlot_->Shader.Get());
        boundPixel_ = fragmentSlot_->Shader;
    }
}

// Makes no call on the context; it only forgets what was bound and uploaded, so the next Finish
// binds everything again. The shadow values are kept and serve that upload.
void ShaderInterface::ResetContext() {
    // The device has no hull, domain, geometry or compute stages to clear.
    boundVertex_.Reset();
    boundPixel_.Reset();
    boundLayout_.Reset();
    layoutBound_ = false;
    uploadedVertex_ = nullptr;
    uploadedFragment_ = nullptr;
    uploadedInstances_ = nullptr;
}

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
