/*
 * Sets up and tears down the registry's two circular link lists. Their heads are sentinels inside
 * the registry, so an empty list is a head that points at itself.
 */
#include "render/glyph/VectorGlyphSet.h"

#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace Render {

namespace {

void MakeEmptyList(FontLink& head) {
    head.previous = head.next = &head;
    head.registry = nullptr;
    head.font = nullptr;
}

void FreeLinks(FontLink& head) {
    FontLink* link = head.next;
    while (link != &head) {
        // Read first: the link's memory is gone after the free.
        FontLink* next = link->next;
        Memory::Free(link);
        link = next;
    }
    MakeEmptyList(head);
}

} // namespace

FontLinkRegistry::FontLinkRegistry(Heap* heap, GlyphCache* glyphCache)
    : lock_(0), heap_(heap), glyphCache_(glyphCache) {
    MakeEmptyList(live_);
    MakeEmptyList(released_);
}

FontLinkRegistry::~FontLinkRegistry() {
    ScopedLock guard(&lock_);
    FreeLinks(live_);
    FreeLinks(released_);
}

} // namespace Render
} // namespace Rediduduv
