// ShapeBaseCharacterDef: what the three shape definitions (shapes, image shapes, morphs) share
// when a display object makes its render node: the definition's own mesh provider, or one
// provider per bound movie definition kept in that definition's bind data.
#pragma once

#include <cstdint>

#include "render/resource/Resource.h"

namespace Rediduduv {
namespace Render {
class Context;
class ShapeMeshProvider;
class TreeShape;
} // namespace Render

namespace RIr {

class CharacterDef;
class MovieDefImpl;
class ResourceBinding;

// Stateless: any thread that may build render nodes; the bind data's lock guards the cache.
class ShapeBaseCharacterDef {
public:
    static constexpr uint32_t kResourceTypeCode = kResourceTypeShapeDef;

    // Whether def is one of the three shape definitions.
    static bool IsShapeDef(const CharacterDef* def);
    // The definition's own provider (borrowed), null when there is none.
    static Render::ShapeMeshProvider* GetProvider(const CharacterDef* def);
    // True when a style's fill names its image by an index into the resource binding.
    static bool NeedsBindingProvider(const CharacterDef* def);
    // A provider for one binding (one reference); image shapes give their own. Null when it
    // cannot be made.
    static Render::ShapeMeshProvider* CreateBindingProvider(const CharacterDef* def,
                                                            const ResourceBinding* binding);

    // A new shape node (the context's reference) showing def: a definition that needs a
    // per-binding provider takes the one cached for movieDef, made for the first node. Null
    // when the context cannot make a node; a node without a provider shows nothing.
    static Render::TreeShape* CreateRenderNode(const CharacterDef* def, Render::Context* context,
                                               MovieDefImpl* movieDef);
};

} // namespace RIr
} // namespace Rediduduv
