// The on-demand class records of the global object. Class authors append their records before
// the null entry that ends the list.
#include "as3/classes/GlobalObject.h"
#include "as3/classes/system/ExtensionsClass.h"
#include "as3/classes/system/FlashErrorClasses.h"
#include "as3/classes/toplevel/DateClass.h"
#include "as3/classes/toplevel/Dictionary.h"
#include "as3/classes/toplevel/EndianClass.h"
#include "as3/classes/toplevel/Proxy.h"
#include "as3/classes/toplevel/Timer.h"
#include "as3/classes/xml/XML.h"

namespace Rediduduv {
namespace AS3 {

const NativeClassDesc* const kOnDemandClasses[] = {
    &kEOFErrorClassDesc,
    &kIOErrorClassDesc,
    &kIllegalOperationErrorClassDesc,
    &kInvalidSWFErrorClassDesc,
    &kMemoryErrorClassDesc,
    &kScriptTimeoutErrorClassDesc,
    &kStackOverflowErrorClassDesc,
    &kDateClassDesc,
    &kDictionaryClassDesc,
    &kEndianClassDesc,
    &kIExternalizableClassDesc,
    &kProxyClassDesc,
    &kTimerClassDesc,
    &kXMLClassDesc,
    &kExtensionsClassDesc,
    nullptr,
};

} // namespace AS3
} // namespace Rediduduv
