// MovieRoot's side of script-made shapes and bitmaps: their player objects, made when the script
// constructs them and held weakly until they join a display list.
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/glue/AS3Bitmap.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

bool MovieRoot::MakeScriptShape(AS3Object* object) {
    auto* display = DisplayObjectInstance::FromObject(object);
    if (!display || display->GetDisplayObject() || !movie_ || !stage_)
        return false;
    auto* def = dynamic_cast<RIr::MovieDefImpl*>(movie_->GetMovieDef());
    Ptr<AS3Shape> shape = AdoptRef(
        new AS3Shape(nullptr, def, movie_->GetObjectMovie(), nullptr, AS3Bitmap::kBitmapCharacterId, this));
    if (!shape)
        return false;
    BindScriptMade(shape->GetGlue(), display, shape.Get());
    return true;
}

bool MovieRoot::MakeScriptBitmap(AS3Object* object) {
    auto* display = DisplayObjectInstance::FromObject(object);
    if (!display || display->GetDisplayObject() || !movie_ || !stage_)
        return false;
    auto* def = dynamic_cast<RIr::MovieDefImpl*>(movie_->GetMovieDef());
    Ptr<AS3Bitmap> bitmap = AdoptRef(
        new AS3Bitmap(nullptr, def, movie_->GetObjectMovie(), nullptr, AS3Bitmap::kBitmapCharacterId, this));
    if (!bitmap)
        return false;
    BindScriptMade(bitmap->GetGlue(), display, bitmap.Get());
    return true;
}

} // namespace AS3
} // namespace Rediduduv
