// rediduduv.rir.IMEEx (class-side access to the IME manager and the movie's candidate-list
// style) and rediduduv.rir.IMECandidateListStyle (the style as a value object of ten ints).
#pragma once

#include "as3/classes/system/DeclaredClass.h"

namespace Rediduduv {
namespace AS3 {

extern const DeclaredClassRecord kIMEExClass;
extern const DeclaredClassRecord kIMECandidateListStyleClass;

} // namespace AS3
} // namespace Rediduduv
