// LoadBinaryTask: resolving and opening a queued data load's URL, and reading it whole as bytes.
#include "rir/load/queue/LoadBinaryTask.h"

#include "kernel/thread/Atomic.h"
#include "kernel/file/File.h"
#include "kernel/log/Log.h"
#include "kernel/file/MemoryFile.h"
#include "rir/load/http/HttpData.h"
#include "rir/load/http/HttpTransfer.h"
#include "rir/load/LoadStates.h"
#include "rir/load/http/LocationInfo.h"
#include "rir/load/stream/OpenLoadFile.h"
#include "rir/load/http/URLBuilder.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace RIr {

// Turns a data load's URL into an open File, then has a worker task read that file into bytes and
// publish the outcome through done_. URLs without a network or file protocol go to the load's file
// opener, while the others are first fetched whole into memory. A failed open comes back as a null
// file, which Execute records as success_ false with done_ still set, so whoever polls is not left
// waiting.
Ptr<File> OpenDataLoadFile(LoadStates* states, const String& url, const String& parentPath,
                           Ptr<HttpData>* fetched) {
    if (!states)
        return nullptr;
    String finalUrl;
    states->BuildURL(&finalUrl, LocationInfo(kLocationUseDataLoad, url, parentPath));
    if (!URLHasNetworkOrFileProtocol(finalUrl))
        return OpenLoadFile(states, finalUrl, 0);

    Ptr<HttpData> data = AdoptRef(new HttpData);
    if (!data)
        return nullptr;
    if (!HttpTransfer(data.Get(), finalUrl.ToCStr(), kHttpTransferGet, nullptr, 0, nullptr, nullptr)) {
        Log::LogError(states->GetLog(), "Failed to load '%s'", finalUrl.ToCStr());
        return nullptr;
    }
    // An empty answer is a failure, not an empty success.
    if (data->IsEmpty())
        return nullptr;
    Ptr<File> file = AdoptRef<File>(new MemoryFile(finalUrl, data->GetData(), int32_t(data->GetSize())));
    if (!file || !file->IsOpen())
        return nullptr;
    *fetched = data;
    return file;
}

LoadBinaryTask::LoadBinaryTask(LoadStates* loadStates, const String& parentPath, const String& url)
    : LoaderTask(kTaskLoadProcess, loadStates, false), parentPath_(parentPath), url_(url) {}

void LoadBinaryTask::Execute() {
    // A second run would rewrite bytes_ while the game thread may already be reading them.
    if (AtomicLoad(&done_))
        return;
    Ptr<HttpData> fetched;
    Ptr<File> file = OpenDataLoadFile(GetLoadStates(), url_, parentPath_, &fetched);
    int32_t count = 0;
    // A null file skips the read, so bytes_ stays empty and the count stays 0.
    success_ = file && MovieImpl::ReadWholeFile(&bytes_, file.Get(), &count);
    byteCount_ = count;
    // The file goes first because a memory file still points into the bytes that fetched holds.
    file.Clear();
    fetched.Clear();
    AtomicStore(&done_, 1);
}

bool LoadBinaryTask::IsDone() const {
    return AtomicLoad(&done_) == 1;
}

} // namespace RIr
} // namespace Rediduduv
