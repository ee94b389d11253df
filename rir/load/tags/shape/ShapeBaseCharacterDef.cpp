// ShapeBaseCharacterDef: the providers of the shape definitions and their render nodes.
#include "rir/load/tags/shape/ShapeBaseCharacterDef.h"

#include "kernel/ref/Ptr.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/TreeShape.h"
#include "render/tess/mesh/ShapeMeshProvider.h"
#include "rir/load/bind/MovieBindData.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/tags/shape/ImageShapeCharacterDef.h"
#include "rir/load/tags/shape/MorphCharacterDef.h"
#include "rir/load/tags/shape/ShapeCharacterDef.h"

namespace Rediduduv {
namespace RIr {

// Picks the mesh provider a render node shows by testing the dynamic type of the definition, since
// the shape classes share no interface for it here. CreateRenderNode drives the rest: it makes the
// node, then asks NeedsBindingProvider whether the definition's own provider will do. If not, it
// looks in the movie definition's bind data, with the own provider as key, and calls
// CreateBindingProvider on a miss. A definition of some other type gets null or false from these
// helpers, so its node stays without a shape.
bool ShapeBaseCharacterDef::IsShapeDef(const CharacterDef* def) {
    return dynamic_cast<const ShapeCharacterDef*>(def) || dynamic_cast<const ImageShapeCharacterDef*>(def) ||
           dynamic_cast<const MorphCharacterDef*>(def);
}

Render::ShapeMeshProvider* ShapeBaseCharacterDef::GetProvider(const CharacterDef* def) {
    if (auto* shape = dynamic_cast<const ShapeCharacterDef*>(def))
        return shape->GetProvider();
    if (auto* image = dynamic_cast<const ImageShapeCharacterDef*>(def))
        return image->GetProvider();
    if (auto* morph = dynamic_cast<const MorphCharacterDef*>(def))
        return morph->GetProvider();
    return nullptr;
}

// Image shapes fall through to false although CreateBindingProvider accepts them, so
// CreateRenderNode gives their nodes the own provider.
bool ShapeBaseCharacterDef::NeedsBindingProvider(const CharacterDef* def) {
    if (auto* shape = dynamic_cast<const ShapeCharacterDef*>(def))
        return shape->NeedsImageBinding();
    if (auto* morph = dynamic_cast<const MorphCharacterDef*>(def))
        return morph->NeedsImageBinding();
    return false;
}

Render::ShapeMeshProvider* ShapeBaseCharacterDef::CreateBindingProvider(const CharacterDef* def,
                                                                        const ResourceBinding* binding) {
    if (auto* shape = dynamic_cast<const ShapeCharacterDef*>(def))
        return shape->GetMeshProvider(binding);
    if (auto* image = dynamic_cast<const ImageShapeCharacterDef*>(def))
        return image->GetMeshProvider(binding);
    if (auto* morph = dynamic_cast<const MorphCharacterDef*>(def))
        return morph->GetMeshProvider(binding);
    return nullptr;
}

Render::TreeShape* ShapeBaseCharacterDef::CreateRenderNode(const CharacterDef* def, Render::Context* context,
                                                           MovieDefImpl* movieDef) {
    if (!def || !context)
        return nullptr;
    Render::TreeShape* node = context->CreateShapeNode();
    if (!node)
        return nullptr;
    Render::ShapeMeshProvider* own = GetProvider(def);
    // The common case: nodes of this definition share its own provider, and nothing is cached.
    if (!NeedsBindingProvider(def)) {
        if (own)
            node->SetShape(own);
        return node;
    }
    MovieBindData* bindData = movieDef ? movieDef->GetBindData() : nullptr;
    if (!bindData || !own) {
        // Nothing to key a cache entry by: the node gets a provider of its own.
        Ptr<Render::ShapeMeshProvider> provider = AdoptRef(CreateBindingProvider(def, nullptr));
        if (provider)
            node->SetShape(provider.Get());
        return node;
    }
    // The key is the own provider's address within one movie's bind data, so a definition shown
    // under two movie definitions has two entries, each made with its own binding.
    Ptr<Render::ShapeMeshProvider> provider = bindData->FindBoundShape(own);
    if (!provider) {
        // Made outside the lock: two threads may both make one, and the later store wins.
        provider = AdoptRef(CreateBindingProvider(def, &bindData->GetBinding()));
        // Stored before the node is filled in, so the next node of this movie finds the provider
        // and no second clone is built.
        bindData->SetBoundShape(own, provider.Get());
    }
    if (provider)
        node->SetShape(provider.Get());
    return node;
}

} // namespace RIr
} // namespace Rediduduv
