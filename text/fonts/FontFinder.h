// FontFinder: what text formatting asks of a movie's fonts: a handle for a font request and the
// empty font. The movie's font manager answers it.
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"

namespace Rediduduv {
namespace RIr {

class FontHandle;
class FontSearchLog;

// Game thread only; counted because document views hold it.
class FontFinder : public RefCountBase<FontFinder, kStatMovieDefFonts> {
public:
    // A handle (one reference for the caller) or null. With isList, name is a comma-separated
    // list tried in order (names are not trimmed). log may be null.
    virtual FontHandle* FindFont(const char* name, uint32_t flags, bool isList, FontSearchLog* log) = 0;
    // The empty font's handle with a new reference.
    virtual FontHandle* GetEmptyFont() = 0;
};

} // namespace RIr
} // namespace Rediduduv
