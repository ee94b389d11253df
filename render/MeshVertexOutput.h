// What a mesh provider writes a tessellated layer through, and the mesh cache's output for a
// single-fill mesh: into the staging ring, or for a large mesh straight into its own cache item.
// Render thread only.
#pragma once

#include <cstdint>

#include "render/Matrix2x4.h"

namespace Rediduduv {
namespace Render {

class Mesh;
class MeshCache;
class MeshCacheItem;
struct VertexFormat;

class VertexOutput {
public:
    virtual ~VertexOutput() = default;
    // False when the mesh cannot take the data; the provider then stops.
    virtual bool Begin(uint32_t vertexCount, uint32_t indexCount, const Matrix2x4& vertexMatrix) = 0;
    virtual void End() = 0;
    // Vertices in the fill's source format; ranges beyond the counts given to Begin are refused.
    virtual void SetVertices(uint32_t fillIndex, uint32_t firstVertex, const void* data, uint32_t count) = 0;
    virtual void SetIndices(uint32_t fillIndex, uint32_t firstIndex, const uint16_t* data,
                            uint32_t count) = 0;
};

class MeshVertexOutput : public VertexOutput {
public:
    enum Status : uint32_t {
        kStaged = 0,
        kOwnItem = 1,
        kNoStagingRoom = 2,
        kNoCacheRoom = 3,
        kAllocAnswer1 = 5,
        kNothing = 6,
        kAllocAnswer2 = 7,
    };

    MeshVertexOutput(MeshCache* cache, Mesh* mesh, const VertexFormat* source, const VertexFormat* single,
                     const VertexFormat* batch, bool wait)
        : cache_(cache), wait_(wait ? 1 : 0), mesh_(mesh), source_(source), single_(single), batch_(batch) {}

    bool Begin(uint32_t vertexCount, uint32_t indexCount, const Matrix2x4& vertexMatrix) override;
    void End() override;
    void SetVertices(uint32_t fillIndex, uint32_t firstVertex, const void* data, uint32_t count) override;
    void SetIndices(uint32_t fillIndex, uint32_t firstIndex, const uint16_t* data, uint32_t count) override;

    uint32_t GetStatus() const { return status_; }
    MeshCacheItem* GetItem() const { return item_; }

private:
    MeshCache* cache_;
    uint8_t wait_;
    Mesh* mesh_;
    const VertexFormat* source_;
    const VertexFormat* single_;
    const VertexFormat* batch_;
    uint32_t status_ = kNothing;
    uint8_t* vertices_ = nullptr;
    uint16_t* indices_ = nullptr;
    MeshCacheItem* item_ = nullptr;
    uint32_t vertexCount_ = 0;
    uint32_t indexCount_ = 0;
};

} // namespace Render
} // namespace Rediduduv
