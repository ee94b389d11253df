// SetBackgroundColor: reading the record's colour.
#include "rir/SetBackgroundColor.h"

#include "rir/LoadProcess.h"

namespace Rediduduv {
namespace RIr {

void SetBackgroundColor::Read(LoadProcess* process) {
    color_ = process->GetStream()->ReadRgb();
}

} // namespace RIr
} // namespace Rediduduv
