// Collecting font names over a resource walk.
#include "as2/object/FontNameCollector.h"

#include "render/font/Font.h"
#include "render/resource/Resource.h"
#include "rir/font/FontResource.h"

namespace Rediduduv {
namespace AS2 {

// Follows each font resource a movie walk reports to its font's name and keeps that name once in a
// set, which names from outside the walk join through Add.
void FontNameCollector::Visit(RIr::MovieDefImpl*, RIr::Resource* resource, int32_t, const char*) {
    if (!RIr::FontResource::IsFontResource(resource))
        return;
    RIr::Font* font = static_cast<RIr::FontResource*>(resource)->GetFont();
    const char* name = font ? font->GetName() : nullptr;
    Add(name);
}

void FontNameCollector::Add(const char* name) {
    // Visit passes null for a resource without a font.
    if (!name)
        return;
    String key(name);
    if (!names_.Contains(key))
        names_.Add(key);
}

} // namespace AS2
} // namespace Rediduduv
