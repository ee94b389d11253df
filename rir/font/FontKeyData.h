// FontKeyData: the key data of a provider font in the resource library: the provider, the name
// asked for and the style bits (bit 0 italic, bit 1 bold of the request), with the static key
// interface that counts, hashes and compares it.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "render/resource/ResourceKey.h"
#include "text/fonts/FontProvider.h"

namespace Rediduduv {
namespace RIr {

// Counted across threads; immutable once made.
class FontKeyData : public RefCountBase<FontKeyData, kStatMovieDefFonts> {
public:
    FontKeyData(FontProvider* provider, const char* name, uint32_t style)
        : provider(provider), name(name), style(int32_t(style)) {}

    // A key on new data (the key holds its reference).
    static ResourceKey MakeKey(FontProvider* provider, const char* name, uint32_t style);
    static const ResourceKeyInterface* GetKeyInterface();

    Ptr<FontProvider> provider;
    String name;
    int32_t style;
};

} // namespace RIr
} // namespace Rediduduv
