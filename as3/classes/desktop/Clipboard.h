// flash.desktop.Clipboard over the player's own text clipboard (shared with every text field's
// copy and paste, never the system's), and the ClipboardFormats and ClipboardTransferMode names.
#pragma once

#include <cstdint>

#include "as3/classes/system/StaticClass.h"

namespace Rediduduv {
namespace AS3 {

extern const StaticClassRecord kClipboardClass;
extern const StaticClassRecord kClipboardFormatsClass;
extern const StaticClassRecord kClipboardTransferModeClass;

// The bit of a format name in the clipboard's format table (exact comparison); 0 when absent.
uint32_t FindClipboardFormat(const char* name, size_t length);

} // namespace AS3
} // namespace Rediduduv
