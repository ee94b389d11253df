// FileRoots: the test that confines script loads of plain paths and file URLs to the game's
// folder and the save folder. Any thread: it keeps no state (it looks at the file system).
#pragma once

#include "kernel/string/String.h"

namespace Rediduduv {
namespace RIr {

// Whether path, made absolute and normalised (links resolved), lies below one of the roots. A
// path whose last component is a symbolic link, or that passes a link to nothing, is refused:
// opening it would follow the link to wherever it points.
bool IsPathWithinRoots(const char* path, const String& root1, const String& root2);

// The file a plain path or "file://" URL names (a query cut off; a relative path joined to base,
// or to gameFolder without a base), or empty when it lies outside both roots.
String ConfineLoadPath(const String& url, const String& base, const String& gameFolder,
                       const String& saveFolder);

} // namespace RIr
} // namespace Rediduduv
