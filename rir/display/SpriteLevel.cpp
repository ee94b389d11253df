// SpriteLevel: the one forwarding call that needs the movie definition's full type.

#include "rir/display/SpriteLevel.h"

#include "rir/load/bind/MovieDefImpl.h"

namespace Rediduduv {
namespace RIr {

MovieDef* SpriteLevel::GetResourceMovieDef() const {
    return sprite_->GetResourceMovieDef();
}

} // namespace RIr
} // namespace Rediduduv
