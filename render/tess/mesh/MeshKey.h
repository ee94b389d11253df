// Mesh keys: what names a tessellated mesh of one provider layer (key flags, scale values, morph
// ratio), so that every layer drawn at a close enough scale shares one mesh. Keys live in their
// provider's key set; counts and set membership change under the key manager's lock.
#pragma once

#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "render/primitives/Mesh.h"

namespace Rediduduv {
namespace Render {

class MeshKeySet;
struct Matrix2x4;
struct Matrix3x4;
struct ToleranceParams;

class MeshKey {
public:
    enum Flags : uint32_t {
        kKindMask = 0x7,
        kKindFill = 1,
        kKindStroke = 2,
        kKindHintedStroke = 3,
        kScale9 = 0x10,
        kStrokeScales = 0x20,
        kEdgeAA = 0x40,
        kMaskGeometry = 0x80,
        kMorph = 0x100,
        kNoScaleKey = 0x8000,
    };
    static constexpr uint32_t kMaxKeySize = 17;

    // 17 values for a scale-9 key, else 4; the last is the morph ratio.
    static uint32_t GetKeySize(uint32_t keyFlags) { return (keyFlags & kScale9) ? 17 : 4; }
    // The scale values of a plain key (the first GetKeySize - 1 values): the lengths of both axes
    // and the cosine between them. False for a degenerate matrix.
    static bool CalcMatrixKey(const Matrix2x4& m, float* values, const Matrix3x4* m3D = nullptr);
    // The frame a fill layer is tessellated in: m without its rotation and translation, turned
    // so that its direction of greatest stretch points along y. values gets the column lengths
    // and the skew measure (B / H + 1, or H / (H - B) for a negative skew). False for a
    // degenerate matrix.
    static bool CanonicalMatrix(const Matrix2x4& m, float* values, Matrix2x4* out);
    // Whether key serves a layer drawn with these flags and values (tolerance bands by kind).
    static bool Match(const MeshKey* key, uint32_t layer, uint32_t keyFlags, const float* values,
                      const ToleranceParams& tolerances);
    // Drops one reference; the last leaves the key set and takes the mesh reference along.
    static void Release(MeshKey* key);

    void AddRef();
    MeshKeySet* GetKeySet() const { return set_; }
    MeshBase* GetMesh() const { return mesh_.Get(); }
    void SetMesh(MeshBase* mesh) { mesh_ = mesh; }
    uint32_t GetLayer() const { return layer_; }
    uint32_t GetFlags() const { return flags_; }
    const float* GetValues() const { return values_; }
    int32_t GetRefCount() const { return refCount_; }

    RD_HEAP_NEW_DELETE(68)

private:
    friend class MeshKeySet;
    MeshKey(MeshKeySet* set, uint32_t layer, uint32_t keyFlags, const float* values);
    ~MeshKey() = default;

    MeshKeySet* set_;
    MeshKey* next_ = nullptr; // in the set
    int32_t refCount_ = 1;
    uint32_t layer_;
    uint16_t flags_;
    float values_[kMaxKeySize];
    Ptr<MeshBase> mesh_;
};

} // namespace Render
} // namespace Rediduduv
