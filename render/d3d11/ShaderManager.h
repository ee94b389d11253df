// The shader manager turns the descriptors of the device's shader version into device shaders,
// one per byte code, and maps the render core's vertex formats onto the inputs the vertex
// programs want. The shader interface binds a shader pair per draw, keeps the shadow copy of
// every uniform and uploads the bound stages' constants into the HAL's constant-buffer ring.
// Both belong to the HAL and run on the render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/container/HashTable.h"
#include "platform/gpu/Gpu.h"
#include "render/d3d11/ShaderDescs.h"
#include "render/d3d11/TextureManager.h"
#include "render/hal/HAL.h"
#include "render/primitives/VertexFormat.h"

namespace Rediduduv {
namespace Render {
namespace D3D1x {

class HAL;

// A vertex format's input layout (its system data): the device layout, or null when the
// device refused it (the draw then runs without one), and the elements it was made from.
class InputLayout {
public:
    static constexpr uint32_t kMaxElements = 8;
    Platform::Gpu::InputLayout* GetLayout() const { return layout_.Get(); }
    uint32_t GetElementCount() const { return count_; }
    const Platform::Gpu::InputElementDesc& GetElement(uint32_t i) const { return elements_[i]; }

private:
    friend class ShaderManager;
    Platform::Gpu::Ref<Platform::Gpu::InputLayout> layout_;
    Platform::Gpu::InputElementDesc elements_[kMaxElements];
    uint32_t count_ = 0;
};

struct VertexShaderSlot {
    const VertexShaderDesc* Desc = nullptr;
    Platform::Gpu::Ref<Platform::Gpu::VertexShader> Shader;
    int32_t Offsets[kUniformCount]; // constant-buffer byte offset; negative: not in this stage
    VertexShaderSlot() { Clear(); }
    void Clear();
};

struct FragmentShaderSlot {
    const FragmentShaderDesc* Desc = nullptr;
    Platform::Gpu::Ref<Platform::Gpu::PixelShader> Shader;
    bool BandEdges = false; // the descriptor's band-edge twin (ShaderSource.h)
    int32_t Offsets[kUniformCount];
    FragmentShaderSlot() { Clear(); }
    void Clear();
};

// Hash of the byte-code maps and the mapping cache: 5381, then hash x 65599 + byte over the
// key's bytes from the last to the first.
struct ShaderKeyHash {
    static uint64_t Bytes(const void* p, size_t n);
    uint64_t operator()(const uint8_t* key) const { return Bytes(&key, sizeof(key)); }
    template <class K> uint64_t operator()(const K& key) const { return Bytes(&key, sizeof(key)); }
};

struct VertexFormatMapKey {
    int32_t FillKind;
    int32_t Flags;
    const VertexFormat* Source;
    bool operator==(const VertexFormatMapKey& o) const {
        return FillKind == o.FillKind && Flags == o.Flags && Source == o.Source;
    }
};

struct VertexFormatMapValue {
    const VertexFormat* Single;
    const VertexFormat* Batch;
    const VertexFormat* Instanced;
};

class ShaderManager : public HALListener {
public:
    enum MapFlags : uint32_t { kMapRoundStride = 0x1, kMapAlign4 = 0x2, kMapInstanced = 0x8 };
    static constexpr uint32_t kConfigLazyShaders = 0x4000000;
    static constexpr uint32_t kFormatsPerPage = 8;
    static constexpr uint32_t kElementsPerPage = 32;

    explicit ShaderManager(Render::HAL* hal = nullptr);
    ~ShaderManager() override;
    ShaderManager(const ShaderManager&) = delete;
    ShaderManager& operator=(const ShaderManager&) = delete;

    // Picks the version from the device's feature level and, unless flags has
    // kConfigLazyShaders, creates every shader of that version. False when a shader fails.
    bool Initialize(Platform::Gpu::Device* device, uint32_t configFlags);
    void ResetShaders();
    void OnHALEvent(uint32_t event) override;
    uint32_t GetShaderVersion() const { return version_; }
    uint32_t GetBatchRegisterCount() const { return 256; }

    void MapVertexFormat(uint32_t fillKind, const VertexFormat* source, const VertexFormat** single,
                         const VertexFormat** batch, const VertexFormat** instanced, uint32_t flags);
    void MapVertexFormatForFill(uint32_t fillKind, const VertexFormat* source, const VertexFormat** single,
                                const VertexFormat** batch, const VertexFormat** instanced);

    // Makes the slot's shader (shared through the byte-code map) unless it has one.
    bool PrepareVertexSlot(uint32_t index);
    bool PrepareFragmentSlot(uint32_t index);
    // The band-edge twin of an edge anti-aliased fragment descriptor: its uniforms and textures,
    // edge coverage from the band's factor alone. False for descriptors without one.
    bool PrepareBandEdgeSlot(uint32_t index);
    // Creates the format's input layout from the descriptor unless it has one. Only formats of
    // this manager's pools carry system data; others are left alone (false).
    bool PrepareInputLayout(const VertexFormat* format, const VertexShaderDesc* desc);

    VertexShaderSlot& GetVertexSlot(uint32_t index) { return vertexSlots_[index]; }
    FragmentShaderSlot& GetFragmentSlot(uint32_t index) { return fragmentSlots_[index]; }
    FragmentShaderSlot& GetBandEdgeSlot(uint32_t index) { return bandEdgeSlots_[index]; }
    Platform::Gpu::Device* GetDevice() const { return device_.Get(); }
    size_t GetVertexShaderMapSize() const { return vertexShaders_.GetSize(); }
    size_t GetPixelShaderMapSize() const { return pixelShaders_.GetSize(); }
    size_t GetPooledFormatCount() const { return formatCount_; }

    // The version a feature level selects.
    static uint32_t VersionForFeatureLevel(Platform::Gpu::FeatureLevel level);

private:
    struct PooledFormat {
        VertexFormat Format;
        InputLayout* Layout = nullptr;
        uint32_t ElementCount = 0;
    };
    struct FormatPage {
        PooledFormat Formats[kFormatsPerPage];
        uint32_t Used = 0;
    };
    struct ElementPage {
        VertexElement Elements[kElementsPerPage];
        uint32_t Used = 0;
    };

    const VertexFormat* FindOrAddFormat(const VertexElement* elements, uint32_t count, uint32_t stride);
    PooledFormat* FindPooled(const VertexFormat* format);
    bool InitVertexSlot(VertexShaderSlot& slot, const VertexShaderDesc* desc);
    bool InitFragmentSlot(FragmentShaderSlot& slot, const FragmentShaderDesc* desc, bool bandEdges = false);

    Render::HAL* hal_;
    Platform::Gpu::Ref<Platform::Gpu::Device> device_;
    uint32_t version_ = 0;
    std::unique_ptr<FragmentShaderSlot[]> fragmentSlots_;
    std::unique_ptr<FragmentShaderSlot[]> bandEdgeSlots_;
    std::unique_ptr<VertexShaderSlot[]> vertexSlots_;
    HashTable<const uint8_t*, Platform::Gpu::Ref<Platform::Gpu::VertexShader>, ShaderKeyHash> vertexShaders_;
    HashTable<const uint8_t*, Platform::Gpu::Ref<Platform::Gpu::PixelShader>, ShaderKeyHash> pixelShaders_;
    HashTable<const uint8_t*, Platform::Gpu::Ref<Platform::Gpu::PixelShader>, ShaderKeyHash> bandEdgeShaders_;
    HashTable<VertexFormatMapKey, VertexFormatMapValue, ShaderKeyHash> formatCache_;
    std::vector<std::unique_ptr<FormatPage>> formatPages_;
    std::vector<std::unique_ptr<ElementPage>> elementPages_;
    size_t formatCount_ = 0;
};

class ShaderInterface : public HALListener {
public:
    // The HAL supplies the drawing context, the constant-buffer ring and the manager.
    ShaderInterface(HAL* hal, ShaderManager* manager);

    void OnHALEvent(uint32_t event) override;
    // Selects the pair of code at the manager's version (making shaders and the format's layout
    // on first use); false when the code has no shader there or one cannot be made. With
    // fragmentCode, the fragment program is that code's (its inputs a subset of code's outputs).
    // With bandEdges (the meshes carry no distance ramps), an edge anti-aliased fragment program
    // is its band-edge twin.
    bool SetStaticShader(uint32_t code, const VertexFormat* format, uint32_t fragmentCode = 0,
                         bool bandEdges = false);
    // Writes values into the shadow array where the current pair reads the uniform (inside
    // batch element batchIndex when the vertex program batches it), from float `at` of it;
    // false when neither stage uses it or the values would pass its end.
    bool SetUniform(UniformId id, const float* values, uint32_t count, uint32_t at = 0,
                    uint32_t batchIndex = 0);
    // Binds the texture's planes from the stage where the current fragment program reads the
    // uniform (its location) plus plane; false when the program has no such texture.
    bool SetTexture(UniformId id, Texture* texture, Texture::FillMode mode, uint32_t plane = 0);
    // Uploads the bound stages' uniforms and binds what changed.
    void Finish();
    void ResetContext();

    const float* GetShadow() const { return shadow_; }
    // False when the bound instanced program's elements could not be uploaded: do not draw.
    bool InstancesReady() const;
    const VertexShaderSlot* GetVertexSlot() const { return vertexSlot_; }
    const FragmentShaderSlot* GetFragmentSlot() const { return fragmentSlot_; }
    uint32_t GetUploadCount() const { return uploads_; }

private:
    void UploadStage(bool vertex);
    // Instanced programs: the written elements into the next instance buffer, bound at vertex
    // constant slot 1.
    void UploadInstances();

    HAL* hal_;
    ShaderManager* manager_;
    uint8_t dirty_[kUniformCount] = {};
    float shadow_[kUniformShadowFloats] = {};
    float instanceShadow_[kInstanceRegisterLimit * 4] = {};
    uint32_t instanceElements_ = 0;
    bool instanceDirty_ = false;
    const VertexShaderSlot* uploadedInstances_ = nullptr;
    VertexShaderSlot* vertexSlot_ = nullptr;
    FragmentShaderSlot* fragmentSlot_ = nullptr;
    const VertexFormat* format_ = nullptr;
    // The slots whose constants the last bound buffers hold.
    const VertexShaderSlot* uploadedVertex_ = nullptr;
    const FragmentShaderSlot* uploadedFragment_ = nullptr;
    // Held so that a new object at a freed address is never taken for the bound one.
    Platform::Gpu::Ref<Platform::Gpu::VertexShader> boundVertex_;
    Platform::Gpu::Ref<Platform::Gpu::PixelShader> boundPixel_;
    Platform::Gpu::Ref<Platform::Gpu::InputLayout> boundLayout_;
    bool layoutBound_ = false;
    uint32_t uploads_ = 0;
};

} // namespace D3D1x
} // namespace Render
} // namespace Rediduduv
