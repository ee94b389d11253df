// OpenLoadFile: the file opener of the bind states, or the "not installed" report.
#include "rir/load/stream/OpenLoadFile.h"

#include "kernel/file/File.h"
#include "kernel/log/Log.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/LoadStates.h"

namespace Rediduduv {
namespace RIr {

Ptr<File> OpenLoadFile(const LoadStates* states, const String& path, uint32_t loadFlags) {
    bool quiet = (loadFlags & kLoadFlagQuietOpen) != 0;
    State* opener = nullptr;
    if (states && states->GetBindStates())
        opener = states->GetBindStates()->Get(BindStates::kFileOpener);
    Log* log = states ? states->GetLog() : GetGlobalLog();
    if (!opener) {
        if (!quiet && log)
            Log::LogError(log, "Loader failed to open '%s', FileOpener not installe", path.ToCStr());
        return nullptr;
    }
    // A state of type 12 is a file opener by contract.
    return AdoptRef(static_cast<FileOpenerBase*>(opener)->OpenFileEx(path.ToCStr(), quiet ? nullptr : log,
                                                                     kLoadFileOpenFlags, kLoadFileOpenMode));
}

} // namespace RIr
} // namespace Rediduduv
