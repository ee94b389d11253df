// FontSearchInfo: what a movie definition's font look-up reports for a traced font search: how
// the font was found (or not), the import files it searched and the import it was found in.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace RIr {

// One search; game thread.
struct FontSearchInfo {
    enum Status : int32_t {
        kNotFound = 0,
        kFound = 1,
        kFoundPlaceholder = 2,  // the font stands for a font to be found by name
        kFoundRequiresFaux = 3, // found without glyphs while Italic or Bold was asked
        kFoundInImport = 4,
        kFoundInFontLibImport = 5, // in an import whose file name ends with "rirfontlib.swf"
        kFoundInExports = 6
    };

    // Adds a searched import file once.
    void AddSearchedImport(const String& url) {
        for (const String& s : importsSearched)
            if (s == url)
                return;
        importsSearched.PushBack(url);
    }

    int32_t status = kNotFound;
    Array<String> importsSearched;
    String importFile; // statuses 4 and 5
};

} // namespace RIr
} // namespace Rediduduv
