// SetBackgroundColor: reading the record's colour and applying it to the playing movie.
#include "rir/load/tags/place/SetBackgroundColor.h"

#include "rir/display/DisplayObjectBase.h"
#include "rir/load/LoadProcess.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace RIr {

// Keeps the tag's colour and applies it at most once per movie. Read must fill color_ before the
// record is played; Execute then combines it with the movie's own background alpha and sets a flag
// that makes later records return early.
void SetBackgroundColor::Read(LoadProcess* process) {
    color_ = process->GetStream()->ReadRgb();
    LoadProcess::LogParse("  SetBackgroundColor: (%d %d %d)\n", int((color_.Raw >> 16) & 0xFF),
                          int((color_.Raw >> 8) & 0xFF), int(color_.Raw & 0xFF));
}

void SetBackgroundColor::Execute(DisplayObjectBase* target) {
    MovieImpl* movie = target ? MovieImpl::FromObjectMovie(target->GetMovie()) : nullptr;
    if (!movie || (movie->GetFlags() & MovieImpl::kFlagBackgroundApplied))
        return;
    float scaled = movie->GetBackgroundAlpha() * 255.0f;
    // Rounds to the nearest integer: an alpha of 0.5 gives 127.5, then 128.
    int32_t alpha = int32_t(scaled + (scaled < 0 ? -0.5f : 0.5f));
    alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    // Alpha goes into the top byte: 0x336699 with alpha 128 becomes 0x80336699.
    movie->SetBackgroundColor((color_.Raw & 0x00FFFFFFu) | (uint32_t(alpha) << 24));
    movie->SetFlags(MovieImpl::kFlagBackgroundApplied, 0);
}

} // namespace RIr
} // namespace Rediduduv
