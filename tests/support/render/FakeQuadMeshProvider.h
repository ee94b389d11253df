// A mesh provider for mesh-cache tests: each mesh is a strip of quads in the default fill
// format (16-bit positions, colour, two factor bytes), positions offset by the mesh's layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/math/Matrix2x4.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/tess/mesh/MeshProvider.h"

namespace Rediduduv {
namespace Test {

// Reference calls only move a counter and never delete the object, so whoever created it must keep
// it alive while meshes use it. The public counters and the fail switch let a test see and steer
// mesh generation.
class FakeQuadMeshProvider : public Render::MeshProvider {
public:
    explicit FakeQuadMeshProvider(uint32_t quads = 1) : quads_(quads) {}

    void AddRef() override { refCount_.fetch_add(1); }
    void Release() override { refCount_.fetch_sub(1); }
    Render::RectF GetIdentityBounds() override { return Render::RectF(); }

    // Builds the whole mesh in local buffers, then hands it over as Begin, SetVertices,
    // SetIndices, End. A call that fails still counts in generated, and a refused Begin returns
    // before any data is set or End is called.
    bool GetMeshData(Render::HAL*, Render::MeshBase* mesh, Render::VertexOutput* output, uint32_t) override {
        ++generated;
        if (fail)
            return false;
        const uint32_t vc = quads_ * 4, ic = quads_ * 6;
        std::vector<uint8_t> vertices(size_t(vc) * 12);
        std::vector<uint16_t> indices(ic);
        for (uint32_t q = 0; q < quads_; ++q) {
            for (uint32_t k = 0; k < 4; ++k) {
                // Each vertex takes 12 bytes: position at 0, colour at 4, factors at 8 and 9; the
                // last two stay zero.
                uint8_t* v = &vertices[(q * 4 + k) * 12];
                // Bit 0 of k picks the right side, bit 1 the far row. Layer 2, quad 1, corner 3
                // gives x = 200 + 10 + 10 = 220 and y = 10.
                int16_t xy[2] = {int16_t(mesh->GetLayer() * 100 + q * 10 + (k & 1) * 10),
                                 int16_t((k >> 1) * 10)};
                std::memcpy(v, xy, 4);
                uint32_t color = 0xFF112233u;
                std::memcpy(v + 4, &color, 4);
                v[8] = 0xAA;
                v[9] = 0xBB;
            }
            // Two triangles sharing the diagonal between corners 1 and 2. Quad 1 adds 4 to each,
            // giving 4, 5, 6, 5, 7, 6.
            const uint16_t quad[6] = {0, 1, 2, 1, 3, 2};
            for (uint32_t k = 0; k < 6; ++k)
                indices[q * 6 + k] = uint16_t(q * 4 + quad[k]);
        }
        if (!output->Begin(vc, ic, Render::Matrix2x4::Identity))
            return false;
        output->SetVertices(0, 0, vertices.data(), vc);
        output->SetIndices(0, 0, indices.data(), ic);
        output->End();
        return true;
    }
    void OnMeshDataDropped(Render::MeshBase*) override { ++dropped; }

    int GetRefCount() const { return refCount_.load(); }

    int generated = 0;
    int dropped = 0;
    bool fail = false;

private:
    uint32_t quads_;
    std::atomic<int> refCount_{0};
};

} // namespace Test
} // namespace Rediduduv
