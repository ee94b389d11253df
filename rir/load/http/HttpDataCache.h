// HttpDataCache: the loader's cache of bytes fetched over HTTP (and file:// URLs), keyed by
// URL, so a URL is fetched at most once while its entry is kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/HashTable.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "kernel/string/StringHash.h"
#include "kernel/thread/Lock.h"
#include "rir/load/http/HttpData.h"
#include "rir/load/http/HttpTransfer.h"

namespace Rediduduv {
namespace RIr {

// Any thread: loads on task-manager workers and the destructors of their load processes reach
// it at once. lock_ guards the table only; transfers run outside it. The data is handed out
// counted, so bytes a load reads stay valid after another load drops the entry.
class HttpDataCache {
public:
    HttpDataCache() = default;
    ~HttpDataCache() = default;
    HttpDataCache(const HttpDataCache&) = delete;
    HttpDataCache& operator=(const HttpDataCache&) = delete;

    // The cached bytes of url, else fetched now (GET) and cached; null when the transfer failed.
    // A transfer that delivered no bytes is cached too: callers treat empty data as not opened.
    // check, when given, judges the body as it arrives (HttpTransferLimits::check); progress,
    // when given, is told of a transfer's body as it arrives.
    Ptr<HttpData> FetchURLData(const String& url, HttpBodyCheck check = nullptr,
                               HttpProgress* progress = nullptr);
    // Removes url's entry (nothing when absent); holders keep their bytes.
    void DropURLData(const String& url);
    void Clear();
    size_t GetEntryCount() const;

    // Limits of the transfers this cache makes (the defaults of HttpTransferLimits otherwise).
    void SetTransferLimits(const HttpTransferLimits& limits);

private:
    // Keys hash with ASCII letters folded and compare byte for byte.
    struct UrlHash {
        uint64_t operator()(const String& s) const {
            return StringHashNoCase(s.ToCStr(), s.GetSize(), kStringHashSeed);
        }
    };

    mutable Lock lock_;
    HashTable<String, Ptr<HttpData>, UrlHash> entries_;
    HttpTransferLimits limits_;
};

} // namespace RIr
} // namespace Rediduduv
