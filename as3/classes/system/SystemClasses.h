// The flash.system classes with class-side members only: Capabilities, System, Security,
// SecurityPanel, IME and IMEConversionMode.
#pragma once

#include <cstdint>

#include "as3/classes/system/StaticClass.h"

namespace Rediduduv {
namespace AS3 {

extern const StaticClassRecord kCapabilitiesClass;
extern const StaticClassRecord kSystemClass;
extern const StaticClassRecord kSecurityClass;
extern const StaticClassRecord kSecurityPanelClass;
extern const StaticClassRecord kIMEClass;
extern const StaticClassRecord kIMEConversionModeClass;

// The number handed to an IME manager for a conversion-mode name (exact comparison); 0 for any
// other name.
uint32_t IMEConversionModeNumber(const char* name);

} // namespace AS3
} // namespace Rediduduv
