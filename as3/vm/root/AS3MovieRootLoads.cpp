// The script-3 movie root's data loads: URLLoader requests queued for the next advance, carried
// out over HTTP (with their method, body, headers and content type) or from a file inside the
// game and save folders, and their events.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "as3/classes/toplevel/object/DomainClass.h"
#include "as3/vm/root/AS3MovieRoot.h"
#include "as3/vm/root/ScriptLoadRequest.h"
#include "kernel/log/Log.h"
#include "rir/load/http/HttpData.h"
#include "rir/load/http/HttpTransfer.h"
#include "rir/load/LoadStates.h"
#include "rir/load/http/LocationInfo.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/http/URLBuilder.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Request kind of the URL builder for data loads.
constexpr int32_t kLocationDataLoad = 4;
// Data files read whole: no more than this.
constexpr uintmax_t kMaxDataFileSize = 256u << 20;

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (!*text || std::tolower(uint8_t(*text)) != std::tolower(uint8_t(*prefix)))
            return false;
    return true;
}

// The file a path or file:// URL names, resolved against base; empty when outside the roots.
std::string ResolveDataFile(const char* url, const String& base, const VM& vm) {
    std::string text = url;
    if (StartsWithNoCase(url, "file://")) {
        text = url + 7;
        // "file://localhost/..." and "file:///..."
        if (StartsWithNoCase(text.c_str(), "localhost/"))
            text = text.substr(9);
    }
    std::filesystem::path path(text);
    if (path.is_relative()) {
        const String& dir = !base.IsEmpty() ? base : vm.GetGameFolder();
        path = std::filesystem::path(dir.ToCStr()) / path;
    }
    std::string full = path.lexically_normal().string();
    if (!IsPathWithinRoots(full.c_str(), vm.GetGameFolder(), vm.GetSaveFolder()))
        return std::string();
    return full;
}

bool ReadFileBytes(const std::string& path, std::string* out) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxDataFileSize)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->resize(size_t(size));
    if (size && !in.read(out->data(), std::streamsize(size)))
        return false;
    return true;
}

// Text as the loader reads it: UTF-8 with or without its mark; UTF-16 by its mark.
String BytesToText(const std::string& bytes) {
    String out;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const bool little = b[0] == 0xFF;
        Array<char16_t> wide;
        for (size_t i = 2; i + 1 < n; i += 2)
            wide.PushBack(char16_t(little ? (b[i] | (b[i + 1] << 8)) : ((b[i] << 8) | b[i + 1])));
        out.AppendWide(wide.GetData(), ptrdiff_t(wide.GetSize()));
        return out;
    }
    const size_t skip = n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
    out.AppendBuffer(bytes.data() + skip, ptrdiff_t(n - skip));
    return out;
}

} // namespace

void MovieRoot::LoadURLLoader(const ScriptURLRequest& request, URLLoadTarget* target, GCObject* keep) {
    if (!movie_ || !target)
        return;
    const uint32_t kind =
        target->IsBinaryFormat() ? RIr::LoadQueueEntry::kKindBinary : RIr::LoadQueueEntry::kKindVariables;
    auto* entry = new ScriptLoadEntry(request, target, keep, kind);
    if (entry)
        movie_->AddLoadQueueEntry(entry);
}

void MovieRoot::ProcessDataLoad(ScriptLoadEntry* entry, RIr::LoadStates* states) {
    const ScriptURLRequest& request = entry->GetRequest();
    URLLoadTarget* target = entry->GetTarget();
    if (!target || !vm_)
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
    String url;
    RIr::LocationInfo location(kLocationDataLoad, request.url, base);
    if (states)
        states->BuildURL(&url, location);
    else
        url = request.url;
    auto fail = [&] {
        target->DispatchIOError(FormatLoadMessage("Can't open %s", url.ToCStr()).ToCStr());
        ReportAndClearException();
    };
    const bool network = RIr::URLHasNetworkOrFileProtocol(url) && !StartsWithNoCase(url.ToCStr(), "file://");
    if (network) {
        if (request.method < ScriptURLRequest::kGet || request.method > ScriptURLRequest::kOther) {
            fail();
            return;
        }
        std::string address = url.ToCStr();
        const void* body = nullptr;
        int32_t bodySize = 0;
        std::string variables;
        if (request.dataKind == ScriptURLRequest::kDataVariables) {
            if (request.method == ScriptURLRequest::kGet || request.method == ScriptURLRequest::kOther) {
                if (!request.text.IsEmpty())
                    address += (address.find('?') == std::string::npos ? "?" : "&") +
                               std::string(request.text.ToCStr());
            } else {
                variables = request.text.ToCStr();
                body = variables.data();
                bodySize = int32_t(variables.size());
            }
        } else if (request.dataKind == ScriptURLRequest::kDataText) {
            body = request.text.ToCStr();
            bodySize = int32_t(request.text.GetSize());
        } else if (request.dataKind == ScriptURLRequest::kDataBytes) {
            body = request.bytes.GetData();
            bodySize = int32_t(request.bytes.GetSize());
        }
        // The fourth kind is DELETE.
        const int32_t kind = request.method == ScriptURLRequest::kOther ? RIr::kHttpTransferDelete : request.method;
        Ptr<RIr::HttpData> data = MakePtr<RIr::HttpData>();
        const bool ok = data && RIr::HttpTransfer(data.Get(), address.c_str(), kind, body, bodySize,
                                                  &request.headers, request.contentType.ToCStr());
        if (!ok) {
            fail();
            return;
        }
        if (target->IsBinaryFormat()) {
            FinishBinaryDataLoad(entry, data->GetData(), data->GetSize(), true);
            return;
        }
        std::string bytes(reinterpret_cast<const char*>(data->GetData()), data->GetSize());
        FinishTextDataLoad(entry, BytesToText(bytes), bytes.size(), true);
        return;
    }
    // A plain path or a file:// URL: only inside the game and save folders.
    const std::string path = ResolveDataFile(url.ToCStr(), base, *vm_);
    std::string bytes;
    if (path.empty() || !ReadFileBytes(path, &bytes)) {
        if (path.empty())
            Log::LogMessage(movie_->GetLog(), &kLogScriptWarning,
                            "Data load refused \"%s\": outside the game and save folders", url.ToCStr());
        fail();
        return;
    }
    if (target->IsBinaryFormat())
        FinishBinaryDataLoad(entry, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
    else
        FinishTextDataLoad(entry, BytesToText(bytes), bytes.size(), true);
}

namespace {

void DispatchCantOpen(URLLoadTarget* target, ScriptLoadEntry& entry) {
    const String message = FormatLoadMessage("Can't open %s", entry.GetRequest().url.ToCStr());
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
