// The on-demand class records and the global function tables of the global object. Class
// authors append their entries before the null entry that ends each list.
#include "as3/classes/GlobalObject.h"

namespace Rediduduv {
namespace AS3 {

const NativeClassDesc* const kOnDemandClasses[] = {
    nullptr,
};

const GlobalFunctionTable kGlobalFunctionTables[] = {
    {nullptr, 0},
};

} // namespace AS3
} // namespace Rediduduv
