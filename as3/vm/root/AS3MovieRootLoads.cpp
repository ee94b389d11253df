// The script-3 movie root's data loads: a URLLoader request becomes a task on the task manager
// (over HTTP with its method, body, headers and content type, or from a file inside the game and
// save folders) and a holder in the movie's load queue; a later advance delivers the result and
// the events.
#include <cstring>

#include "as3/vm/root/AS3MovieRoot.h"
#include "as3/vm/root/ScriptLoadHolder.h"
#include "as3/vm/root/ScriptLoadRequest.h"
#include "as3/vm/root/ScriptLoadTask.h"
#include "kernel/log/Log.h"
#include "rir/load/LoadStates.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/http/LocationInfo.h"
#include "rir/load/http/URLBuilder.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Request kind of the URL builder for data loads.
constexpr int32_t kLocationDataLoad = 4;

// Text as the loader reads it: UTF-8 with or without its mark; UTF-16 by its mark.
String BytesToText(const uint8_t* b, size_t n) {
    String out;
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const bool little = b[0] == 0xFF;
        Array<char16_t> wide;
        for (size_t i = 2; i + 1 < n; i += 2)
            wide.PushBack(char16_t(little ? (b[i] | (b[i + 1] << 8)) : ((b[i] << 8) | b[i + 1])));
        out.AppendWide(wide.GetData(), ptrdiff_t(wide.GetSize()));
        return out;
    }
    const size_t skip = n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
    out.AppendBuffer(reinterpret_cast<const char*>(b) + skip, ptrdiff_t(n - skip));
    return out;
}

} // namespace

void MovieRoot::LoadURLLoader(const ScriptURLRequest& request, URLLoadTarget* target, GCObject* keep) {
    if (!movie_ || !target || !vm_)
        return;
    const uint32_t kind =
        target->IsBinaryFormat() ? RIr::LoadQueueEntry::kKindBinary : RIr::LoadQueueEntry::kKindVariables;
    auto* entry = new ScriptLoadEntry(request.url, target, keep, kind);
    if (!entry)
        return;
    // The root movie's folder resolves relative URLs.
    String base;
    if (auto* def = dynamic_cast<RIr::MovieDefImpl*>(movie_->GetMovieDef())) {
        if (const char* url = def->GetFileURL()) {
            base = String(url);
            if (!RIr::ExtractDirectoryPath(&base))
                base = String();
        }
    }
    Ptr<RIr::LoadStates> states = movie_->MakeLoadStates();
    String url;
    if (states)
        states->BuildURL(&url, RIr::LocationInfo(kLocationDataLoad, request.url, base));
    else
        url = request.url;
    // A NUL would end the name early and load another file: such a URL fails as a load that
    // cannot open (its "ioError" comes with the next advance, as any failure's does).
    const bool hasNul = memchr(request.url.ToCStr(), 0, request.url.GetSize()) != nullptr;
    if (hasNul)
        Log::LogMessage(movie_->GetLog(), &kLogLoadError,
                        "Data load refused '%s': the URL holds a NUL character", url.ToCStr());
    // The transfer or file read runs on a worker from now on; the frame never waits for it.
    Ptr<ScriptLoadTask> task = hasNul
                                   ? nullptr
                                   : AdoptRef(new ScriptLoadTask(states.Get(), request, url, base,
                                                                 vm_->GetGameFolder(), vm_->GetSaveFolder()));
    const bool started = task && states && states->SubmitTask(task.Get());
    if (!started && !hasNul)
        Log::LogMessage(movie_->GetLog(), &kLogLoadError,
                        "Failed to start loading '%s': no task manager could run the load", url.ToCStr());
    Ptr<ScriptLoadHolder> holder = AdoptRef(new ScriptLoadHolder(this, entry, task.Get(), started));
    if (!holder) {
        delete entry;
        return;
    }
    movie_->AddLoadQueueHolder(holder.Get());
}

void MovieRoot::CompleteDataLoad(ScriptLoadEntry* entry, const ScriptLoadTask* task, bool ran) {
    URLLoadTarget* target = entry ? entry->GetTarget() : nullptr;
    if (!target || !vm_)
        return;
    if (!ran || !task || !task->GetSuccess()) {
        if (ran && task && task->WasRefused())
            Log::LogMessage(movie_->GetLog(), &kLogScriptWarning,
                            "Data load refused \"%s\": outside the game and save folders",
                            task->GetURL().ToCStr());
        const String url = task ? task->GetURL() : entry->GetURL();
        target->DispatchIOError(FormatLoadMessage("Can't open %s", url.ToCStr()).ToCStr());
        ReportAndClearException();
        return;
    }
    if (target->IsBinaryFormat())
        FinishBinaryDataLoad(entry, task->GetBytes(), task->GetByteCount(), true);
    else
        FinishTextDataLoad(entry, BytesToText(task->GetBytes(), task->GetByteCount()), task->GetByteCount(),
                           true);
}

namespace {

void DispatchCantOpen(URLLoadTarget* target, ScriptLoadEntry& entry) {
    const String message = FormatLoadMessage("Can't open %s", entry.GetURL().ToCStr());
    target->DispatchIOError(message.ToCStr());
}

// A finished load: "open", one "progress" with the whole count, "complete".
void DispatchLoaded(URLLoadTarget* target, size_t byteCount) {
    target->DispatchOpen();
    target->DispatchProgress(byteCount, byteCount);
    target->DispatchComplete();
}

} // namespace

void MovieRoot::FinishTextDataLoad(ScriptLoadEntry* entry, const String& text, size_t byteCount,
                                   bool success) {
    URLLoadTarget* target = entry ? entry->GetTarget() : nullptr;
    if (!target)
        return;
    if (!success) {
        DispatchCantOpen(target, *entry);
        ReportAndClearException();
        return;
    }
    if (target->IsVariablesFormat())
        target->SetDataFromVariables(DecodeVariablesText(text.ToCStr(), text.GetSize()));
    else if (target->IsTextFormat())
        target->SetDataFromText(text);
    DispatchLoaded(target, byteCount);
    ReportAndClearException();
}

void MovieRoot::FinishBinaryDataLoad(ScriptLoadEntry* entry, const uint8_t* bytes, size_t byteCount,
                                     bool success) {
    URLLoadTarget* target = entry ? entry->GetTarget() : nullptr;
    if (!target)
        return;
    if (!success) {
        DispatchCantOpen(target, *entry);
        ReportAndClearException();
        return;
    }
    target->SetDataFromBytes(bytes, byteCount);
    DispatchLoaded(target, byteCount);
    ReportAndClearException();
}

} // namespace AS3
} // namespace Rediduduv
