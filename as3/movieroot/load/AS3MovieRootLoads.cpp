// The script-3 movie root's data loads: a URLLoader request becomes a task on the task manager
// (over HTTP with its method, body, headers and content type, or from a file inside the game and
// save folders) and a holder in the movie's load queue; a later advance delivers the result and
// the events.
#include <cstring>

#include "as3/classes/net/ScriptLoadRequest.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/load/ScriptLoadHolder.h"
#include "as3/movieroot/load/ScriptLoadTask.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "rir/load/LoadStates.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/http/LocationInfo.h"
#include "rir/load/http/URLBuilder.h"
#include "rir/movie/MovieImpl.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Request kind of the URL builder for data loads.
constexpr int32_t kLocationDataLoad = 4;

bool HasUtf16Mark(const uint8_t* b, size_t n) {
    return n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF));
}

// UTF-16 text by its mark, as UTF-8.
String Utf16BytesToText(const uint8_t* b, size_t n) {
    String out;
    const bool little = b[0] == 0xFF;
    Array<char16_t> wide;
    if (!wide.Reserve(n / 2))
        return out;
    for (size_t i = 2; i + 1 < n; i += 2)
        wide.PushBack(char16_t(little ? (b[i] | (b[i + 1] << 8)) : ((b[i] << 8) | b[i + 1])));
    out.AppendWide(wide.GetData(), ptrdiff_t(wide.GetSize()));
    return out;
}

// The length of the UTF-8 mark that starts b (0 when none).
size_t Utf8MarkLength(const uint8_t* b, size_t n) {
    return n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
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

namespace {

void DispatchCantOpen(URLLoadTarget* target, ScriptLoadEntry& entry) {
    const String message = FormatLoadMessage("Can't open %s", entry.GetURL().ToCStr());
    target->DispatchIOError(message.ToCStr());
}

// A finished load: "open" and a last "progress" with the whole count unless the transfer sent
// them as its data arrived, then "complete".
void DispatchLoaded(URLLoadTarget* target, const ScriptLoadEntry& entry, size_t byteCount) {
    if (!entry.WasOpened())
        target->DispatchOpen();
    if (!entry.WasOpened() || entry.GetReportedBytes() != byteCount)
        target->DispatchProgress(byteCount, byteCount);
    target->DispatchComplete();
}

} // namespace

void MovieRoot::CompleteDataLoad(ScriptLoadEntry* entry, ScriptLoadTask* task, bool ran) {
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
    const size_t byteCount = task->GetByteCount();
    if (target->IsBinaryFormat()) {
        // The bytes are copied into the loader's ByteArray and go before the events run script.
        target->SetDataFromBytes(task->GetBytes(), byteCount);
        task->ReleaseBytes();
        DispatchLoaded(target, *entry, byteCount);
        ReportAndClearException();
        return;
    }
    // Text reaches script as one copy of the bytes, UTF-8 with or without its mark, UTF-16 by
    // its mark; variables are decoded where they lie (a file's bytes, else a copy). The loaded
    // bytes go before script sees the text: a load holds at most its bytes and one copy.
    const uint8_t* bytes = task->GetBytes();
    String converted; // UTF-16 text as UTF-8
    Array<char> writable;
    const char* text = reinterpret_cast<const char*>(bytes);
    size_t length = byteCount;
    if (HasUtf16Mark(bytes, byteCount)) {
        converted = Utf16BytesToText(bytes, byteCount);
        task->ReleaseBytes();
        text = converted.ToCStr();
        length = converted.GetSize();
    } else {
        const size_t skip = Utf8MarkLength(bytes, byteCount);
        text += skip;
        length -= skip;
    }
    if (target->IsVariablesFormat()) {
        char* place = task->GetFileBytes() ? const_cast<char*>(text) : nullptr;
        if (!place) {
            place = writable.Append(text, length) ? writable.GetData() : nullptr;
            task->ReleaseBytes();
            converted = String();
        }
        text = place ? place : "";
        length = place ? DecodeVariablesTextInPlace(place, length) : 0;
    }
    // The script's text ends at the first zero byte, as a loader's text always has.
    RIr::ASStringPool* pool = vm_->GetStringManager().GetPool();
    const uint32_t failures = pool->GetFailureCount();
    const RIr::ASString value = vm_->GetStringManager().CreateFromChars(text, strnlen(text, length));
    task->ReleaseBytes();
    converted = String();
    writable.Clear();
    if (pool->GetFailureCount() != failures) {
        // No text rather than an empty one: the load fails, and that reports the failure.
        pool->RewindFailureCount(failures);
        Memory::MarkThreadFailuresReported();
        Log::LogMessage(movie_->GetLog(), &kLogLoadError,
                        "Data load of '%s' failed: no memory for its %zu bytes", task->GetURL().ToCStr(),
                        length);
        target->DispatchIOError("Error #1000: The system is out of memory.");
        ReportAndClearException();
        return;
    }
    FinishTextDataLoad(entry, value, byteCount, true);
}

void MovieRoot::FinishTextDataLoad(ScriptLoadEntry* entry, const RIr::ASString& text, size_t byteCount,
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
        target->SetDataFromVariables(text);
    else if (target->IsTextFormat())
        target->SetDataFromText(text);
    DispatchLoaded(target, *entry, byteCount);
    ReportAndClearException();
}

void MovieRoot::ReportDataLoadOpen(ScriptLoadEntry* entry) {
    URLLoadTarget* target = entry ? entry->GetTarget() : nullptr;
    if (!target || !vm_)
        return;
    target->DispatchOpen();
    ReportAndClearException();
}

void MovieRoot::ReportDataLoadProgress(ScriptLoadEntry* entry, uint64_t loaded, uint64_t total) {
    URLLoadTarget* target = entry ? entry->GetTarget() : nullptr;
    if (!target || !vm_)
        return;
    target->DispatchProgress(loaded, total);
    ReportAndClearException();
}

} // namespace AS3
} // namespace Rediduduv
