// ShapeMeshProvider: the mesh provider of a shape or morph shape as the shape definitions see
// it. The tessellation side makes the providers and runs the shape hit tests; it installs its
// factory at start-up. Without a factory definitions have no provider and no exact hit test.
#pragma once

#include "render/math/Matrix2x4.h"
#include "render/tess/mesh/MeshProvider.h"

namespace Rediduduv {

class Heap;

namespace RIr {
class ShapeData;
}

namespace Render {

// Providers are counted across threads; a provider never changes its shapes.
class ShapeMeshProvider : public MeshProvider {
public:
    // Bounds under matrix with strokes, at a morph ratio (0 for plain shapes).
    virtual RectF GetStrokeBounds(const Matrix2x4& matrix, float ratio) = 0;
    // Fill test of a morph shape at ratio.
    virtual bool HitTestMorph(const Matrix2x4& matrix, float x, float y, float ratio) = 0;

    // What the tessellation side installs. Written at start-up only, then read by any thread.
    class Factory {
    public:
        virtual ~Factory() = default;
        // A new provider (one reference) over shape and, for morphs, its end shape; the provider
        // adds its own references to both. Null when it cannot be made.
        virtual ShapeMeshProvider* Create(Heap* heap, RIr::ShapeData* shape, RIr::ShapeData* morphTarget) = 0;
        // Whether the point lies inside the shape's fills under matrix.
        virtual bool HitTestShapeFill(RIr::ShapeData* shape, const Matrix2x4& matrix, float x, float y) = 0;
    };

    // Installs factory (null removes it); returns the previous one.
    static Factory* SetFactory(Factory* factory);
    static Factory* GetFactory();
    // Through the factory; null without one.
    static ShapeMeshProvider* Create(Heap* heap, RIr::ShapeData* shape, RIr::ShapeData* morphTarget);
    // Through the factory; false without one.
    static bool HitTestShapeFill(RIr::ShapeData* shape, const Matrix2x4& matrix, float x, float y);
};

} // namespace Render
} // namespace Rediduduv
