// MovieRootServices: the answers that need no movie root.
#include "as3/classes/MovieRootServices.h"

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/glue/DisplayGlue.h"

namespace Rediduduv {
namespace AS3 {

const char* MovieRootServices::GetCursorName(int32_t cursor) {
    switch (cursor) {
    case 0:
        return "arrow";
    case 1:
        return "hand";
    case 2:
        return "ibeam";
    case 3:
        return "button";
    default:
        return "auto";
    }
}

void MovieRootServices::BindScriptMade(AS3DisplayObj* glue, DisplayObjectInstance* object,
                                       RIr::DisplayObjectBase* made) {
    glue->Attach(object);
    // Held weakly until the object joins the display list: an orphan stays collectable.
    glue->ReleaseToPending();
    object->BindDisplayObject(made);
}

} // namespace AS3
} // namespace Rediduduv
