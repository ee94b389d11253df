// The mouse-button test native.
#include "as2/call/MouseButtons.h"

#include <cmath>
#include <cstdlib>

#include "as2/call/FnCall.h"
#include "rir/display/ButtonMovie.h"
#include "rir/display/DisplayObjectBase.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Unsigned 32 bits: integers as they are; NaN, infinities and 0 give 0; other numbers wrap
// modulo 2^32 from their integral magnitude, negated for negative ones.
uint32_t ToUInt32(const Value& value) {
    double n;
    switch (value.GetKind()) {
    case Value::kInteger:
        return uint32_t(value.GetInteger());
    case Value::kNumber:
        n = value.GetNumber();
        break;
    case Value::kBoolean:
        return value.GetBoolean() ? 1 : 0;
    case Value::kString: {
        char* end = nullptr;
        n = std::strtod(value.GetStringEntry()->ToCStr(), &end);
        break;
    }
    default:
        return 0;
    }
    if (!std::isfinite(n) || n == 0)
        return 0;
    if (n >= 0 && n <= 4294967295.0)
        return uint32_t(n);
    double magnitude = std::fmod(std::floor(std::fabs(n)), 4294967296.0);
    uint32_t wrapped = uint32_t(magnitude);
    return n < 0 ? uint32_t(0) - wrapped : wrapped;
}

} // namespace

void MouseButtonTest(const FnCall& call) {
    const Value* arg = call.Arg(0);
    if (!arg)
        return;
    uint32_t wanted = ToUInt32(*arg);
    uint32_t down = 0;
    RIr::DisplayObjectBase* target = call.env->GetTarget();
    if (auto* buttons = dynamic_cast<RIr::ButtonMovie*>(target ? target->GetMovieImpl() : nullptr))
        buttons->GetMouseButtons(0, &down, nullptr);
    call.result->SetBoolean((wanted & down) == wanted);
}

} // namespace AS2
} // namespace Rediduduv
