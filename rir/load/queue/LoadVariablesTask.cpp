// LoadVariablesTask: reading a queued text load whole, decoded by its byte-order mark and left
// URL-encoded (the script root parses variables itself).
#include "rir/load/queue/LoadVariablesTask.h"

#include "kernel/thread/Atomic.h"
#include "kernel/file/File.h"
#include "rir/load/http/HttpData.h"
#include "rir/load/queue/LoadBinaryTask.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace RIr {

LoadVariablesTask::LoadVariablesTask(LoadStates* loadStates, const String& parentPath, const String& url)
    : LoaderTask(kTaskLoadProcess, loadStates, false), parentPath_(parentPath), url_(url) {}

void LoadVariablesTask::Execute() {
    if (AtomicLoad(&done_))
        return;
    Ptr<HttpData> fetched;
    Ptr<File> file = OpenDataLoadFile(GetLoadStates(), url_, parentPath_, &fetched);
    int32_t count = 0;
    success_ = file && MovieImpl::ReadTextFile(&text_, file.Get(), &count, false);
    byteCount_ = count;
    file.Clear();
    fetched.Clear();
    AtomicStore(&done_, 1);
}

bool LoadVariablesTask::IsDone() const {
    return AtomicLoad(&done_) == 1;
}

} // namespace RIr
} // namespace Rediduduv
