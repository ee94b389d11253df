// A mesh provider for complex-mesh tests: one layer whose fills each get a range of quads in the
// default fill format; fill descriptions, fill matrices and fill updates are set by the test.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/math/Matrix2x4.h"
#include "render/primitives/Mesh.h"
#include "render/primitives/MeshVertexOutput.h"
#include "render/primitives/PrimitiveFill.h"
#include "render/primitives/VertexFormat.h"
#include "render/tess/mesh/MeshProvider.h"

namespace Rediduduv {
namespace Test {

class FakeComplexMeshProvider : public Render::MeshProvider {
public:
    // A fill of the layer; Valid false makes its description fail.
    struct Fill {
        Render::FillDescription Desc{Render::FillDescription::kVertexColor};
        bool Valid = true;
        uint32_t Quads = 1;
    };

    void AddRef() override { ++refCount; }
    void Release() override { --refCount; }
    Render::RectF GetIdentityBounds() override { return Render::RectF(); }

    void AddSolid(uint32_t color, uint32_t quads = 1) {
        Fill f;
        f.Desc = Render::FillDescription(Render::FillDescription::kSolid);
        f.Desc.Color = color;
        f.Desc.FillType = Render::FillSolid;
        f.Quads = quads;
        fills.push_back(f);
    }
    void AddVertexColor(uint32_t quads = 1) {
        Fill f;
        f.Quads = quads;
        fills.push_back(f);
    }
    void AddImage() {
        Fill f;
        f.Desc = Render::FillDescription(static_cast<Render::Image*>(nullptr), Render::FillMode());
        fills.push_back(f);
    }

    // Position x of vertex k of fill f: f * 100 + k.
    bool GetMeshData(Render::HAL*, Render::MeshBase*, Render::VertexOutput* output, uint32_t) override {
        ++generated;
        if (fail)
            return false;
        std::vector<Render::VertexFillRange> ranges(fills.size());
        for (size_t f = 0; f < fills.size(); ++f) {
            ranges[f].VertexCount = announcedVertices ? announcedVertices : fills[f].Quads * 4;
            ranges[f].IndexCount = fills[f].Quads * 6;
            ranges[f].pFormat = &Render::VertexFormat::DefaultFill;
            ranges[f].FillIndex0 = uint32_t(f);
        }
        if (!output->BeginFills(ranges.data(), uint32_t(ranges.size()), vertexMatrix))
            return false;
        for (size_t f = 0; f < fills.size(); ++f) {
            const uint32_t vc = ranges[f].VertexCount, ic = ranges[f].IndexCount;
            std::vector<uint8_t> vertices(size_t(vc) * 12, 0);
            std::vector<uint16_t> indices(ic);
            for (uint32_t k = 0; k < vc; ++k) {
                int16_t xy[2] = {int16_t(f * 100 + k), int16_t(k)};
                std::memcpy(&vertices[k * 12], xy, 4);
            }
            for (uint32_t k = 0; k < ic; ++k)
                indices[k] = uint16_t(k % vc);
            // An overrunning provider announces fewer vertices than it writes.
            output->SetVertices(uint32_t(f), 0, vertices.data(), vc + (overrun ? 1 : 0));
            output->SetIndices(uint32_t(f), 0, indices.data(), ic);
        }
        output->End();
        return true;
    }
    void OnMeshDataDropped(Render::MeshBase*) override { ++dropped; }
    bool GetFillData(Render::FillDescription* out, uint32_t, uint32_t fillIndex, uint32_t) override {
        if (fillIndex >= fills.size() || !fills[fillIndex].Valid)
            return false;
        *out = fills[fillIndex].Desc;
        return true;
    }
    uint32_t GetFillCount(uint32_t, uint32_t) override { return uint32_t(fills.size()); }
    void GetFillMatrix(Render::MeshBase*, Render::Matrix2x4* out, uint32_t, uint32_t fillIndex,
                       uint32_t) override {
        *out = Render::Matrix2x4::Translation(float(fillIndex), 0.0f);
    }
    bool UpdateFills() override {
        ++updates;
        return fillsChanged;
    }

    std::vector<Fill> fills;
    Render::Matrix2x4 vertexMatrix;
    int refCount = 0;
    int generated = 0;
    int dropped = 0;
    int updates = 0;
    bool fail = false;
    bool overrun = false;
    bool fillsChanged = false;
    uint32_t announcedVertices = 0; // when set, every range claims this many vertices
};

} // namespace Test
} // namespace Rediduduv
