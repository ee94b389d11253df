// ScriptLoadTask: preparing a URLLoader request's transfer on the game thread and carrying it
// out on a worker: over HTTP, or from a file inside the game and save folders.
#include "as3/movieroot/load/ScriptLoadTask.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "as3/classes/net/ScriptLoadRequest.h"
#include "as3/classes/toplevel/object/DomainClass.h"
#include "kernel/heap/Memory.h"
#include "kernel/thread/Atomic.h"
#include "rir/load/http/HttpData.h"
#include "rir/load/http/HttpTransfer.h"
#include "rir/load/http/URLBuilder.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Data files read whole: no more than this.
constexpr uintmax_t kMaxDataFileSize = 256u << 20;
// A file is read in blocks of this size straight into its final buffer.
constexpr size_t kDataFileReadBlock = size_t(8) << 20;

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (!*text || std::tolower(uint8_t(*text)) != std::tolower(uint8_t(*prefix)))
            return false;
    return true;
}

// The file a path or file:// URL names, resolved against base; empty when outside the roots.
std::string ResolveDataFile(const char* url, const String& base, const String& gameFolder,
                            const String& saveFolder) {
    std::string text = url;
    if (StartsWithNoCase(url, "file://")) {
        text = url + 7;
        // "file://localhost/..." and "file:///..."
        if (StartsWithNoCase(text.c_str(), "localhost/"))
            text = text.substr(9);
    }
    std::filesystem::path path(text);
    if (path.is_relative()) {
        const String& dir = !base.IsEmpty() ? base : gameFolder;
        path = std::filesystem::path(dir.ToCStr()) / path;
    }
    std::string full = path.lexically_normal().string();
    if (!IsPathWithinRoots(full.c_str(), gameFolder, saveFolder))
        return std::string();
    return full;
}

// The whole file in one block of the global heap (null and 0 on failure: a file that changes
// size while it is read is no file).
uint8_t* ReadFileBytes(const std::string& path, size_t* count) {
    *count = 0;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxDataFileSize)
        return nullptr;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return nullptr;
    auto* block = static_cast<uint8_t*>(Memory::Alloc(size_t(size) + 1));
    size_t got = 0;
    while (block && got < size) {
        const size_t n =
            std::fread(block + got, 1, std::min<size_t>(kDataFileReadBlock, size_t(size) - got), in);
        if (n == 0)
            break;
        got += n;
    }
    const bool whole = block && got == size && std::fgetc(in) == EOF;
    std::fclose(in);
    if (!whole) {
        if (block)
            Memory::Free(block);
        return nullptr;
    }
    block[size] = 0;
    *count = size_t(size);
    return block;
}

} // namespace

ScriptLoadTask::ScriptLoadTask(RIr::LoadStates* states, const ScriptURLRequest& request, const String& url,
                               const String& base, const String& gameFolder, const String& saveFolder)
    : RIr::LoaderTask(kTaskLoadProcess, states, false), url_(url) {
    network_ = RIr::URLHasNetworkOrFileProtocol(url) && !StartsWithNoCase(url.ToCStr(), "file://");
    if (!network_) {
        base_ = base;
        gameFolder_ = gameFolder;
        saveFolder_ = saveFolder;
        return;
    }
    if (request.method < ScriptURLRequest::kGet || request.method > ScriptURLRequest::kOther)
        return; // kind 0: fails without a transfer
    // The fourth kind is DELETE.
    kind_ = request.method == ScriptURLRequest::kOther ? RIr::kHttpTransferDelete : request.method;
    address_ = url.ToCStr();
    if (request.dataKind == ScriptURLRequest::kDataVariables) {
        if (request.method == ScriptURLRequest::kGet || request.method == ScriptURLRequest::kOther) {
            if (!request.text.IsEmpty())
                address_ += (address_.find('?') == std::string::npos ? "?" : "&") +
                            std::string(request.text.ToCStr());
        } else {
            body_ = request.text.ToCStr();
        }
    } else if (request.dataKind == ScriptURLRequest::kDataText) {
        body_.assign(request.text.ToCStr(), request.text.GetSize());
    } else if (request.dataKind == ScriptURLRequest::kDataBytes) {
        body_.assign(reinterpret_cast<const char*>(request.bytes.GetData()), request.bytes.GetSize());
    }
    for (const String& line : request.headers)
        headers_.PushBack(line);
    contentType_ = request.contentType;
}

ScriptLoadTask::~ScriptLoadTask() {
    ReleaseBytes();
}

void ScriptLoadTask::ReleaseBytes() {
    if (fileBytes_)
        Memory::Free(fileBytes_);
    fileBytes_ = nullptr;
    fileSize_ = 0;
    received_.Clear();
}

void ScriptLoadTask::Execute() {
    if (AtomicLoad(&done_))
        return;
    if (network_)
        Transfer();
    else
        ReadFile();
    AtomicStore(&done_, 1);
}

void ScriptLoadTask::Transfer() {
    if (kind_ == 0)
        return;
    received_ = AdoptRef(new RIr::HttpData);
    RIr::HttpTransferLimits limits;
    limits.progress = &progress_;
    success_ =
        received_ && RIr::HttpTransfer(received_.Get(), address_.c_str(), kind_, body_.data(),
                                       int32_t(body_.size()), &headers_, contentType_.ToCStr(), &limits);
}

void ScriptLoadTask::ReadFile() {
    const std::string path = ResolveDataFile(url_.ToCStr(), base_, gameFolder_, saveFolder_);
    refused_ = path.empty();
    if (!refused_)
        fileBytes_ = ReadFileBytes(path, &fileSize_);
    success_ = fileBytes_ != nullptr;
}

bool ScriptLoadTask::IsDone() const {
    return AtomicLoad(&done_) == 1;
}

const uint8_t* ScriptLoadTask::GetBytes() const {
    if (network_)
        return received_ ? received_->GetData() : nullptr;
    return fileBytes_;
}

size_t ScriptLoadTask::GetByteCount() const {
    if (network_)
        return received_ ? received_->GetSize() : 0;
    return fileSize_;
}

} // namespace AS3
} // namespace Rediduduv
