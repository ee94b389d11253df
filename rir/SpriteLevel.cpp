// SpriteLevel: the one forwarding call that needs the movie definition's full type.

#include "rir/SpriteLevel.h"

#include "rir/MovieDefImpl.h"

namespace Rediduduv {
namespace RIr {

MovieDef* SpriteLevel::GetResourceMovieDef() const {
    return sprite_->GetResourceMovieDef();
}

} // namespace RIr
} // namespace Rediduduv
