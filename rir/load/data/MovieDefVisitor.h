// MovieDefVisitor: the visitors of a bound definition's walks: its imported definitions and
// its resources by kind, with the visit mask of the resource walk.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace RIr {

class MovieDefImpl;
class Resource;

// Called on the walking thread; a resource visitor may be called while the movie data's load
// lock is held (the movie still loads), so it must not wait for the load.
class MovieDefImportVisitor {
public:
    virtual ~MovieDefImportVisitor() = default;
    virtual void Visit(MovieDefImpl* def, MovieDefImpl* importedDef, const char* importUrl) = 0;
};

class MovieDefResourceVisitor {
public:
    // Visit mask bits.
    enum Mask : uint32_t {
        kVisitFonts = 0x1,
        kVisitBitmaps = 0x2,   // images of type code 0x101
        kVisitGradients = 0x4, // images of type code 0x102
        kVisitEditTexts = 0x8,
        kVisitSounds = 0x10,
        kVisitSprites = 0x20,
        kVisitAllLocal = 0x3F,
        kVisitImports = 0x8000
    };

    virtual ~MovieDefResourceVisitor() = default;
    // exportName is null for a resource that is not exported.
    virtual void Visit(MovieDefImpl* def, Resource* resource, int32_t characterId,
                       const char* exportName) = 0;
};

} // namespace RIr
} // namespace Rediduduv
