// HttpTransfer over libcurl: options, body upload, response collection and the status check.
#include "rir/load/http/HttpTransfer.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>

#include "kernel/log/Log.h"
#include "kernel/string/StringHash.h"
#include "rir/load/http/HttpData.h"

namespace Rediduduv {
namespace RIr {

namespace {

struct HttpTransferUpload {
    const uint8_t* bytes;
    size_t left;
};

struct HttpTransferSink {
    HttpData* out;
    HttpBodyCheck check;
    size_t limit;          // the most the buffer may hold (its size before plus the body limit)
    bool enough = false;   // the check stopped the transfer with all it wanted
    bool tooLarge = false; // the body passed its limit
};

size_t HttpTransferWriteCallback(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<HttpTransferSink*>(user);
    size_t n = size * count;
    if (n == 0)
        return 0;
    // Anything but n makes libcurl fail the transfer (no memory, or past the size limit).
    if (n > sink->limit - sink->out->GetSize()) {
        sink->tooLarge = true;
        return 0;
    }
    if (!sink->out->Append(data, n, sink->limit))
        return 0;
    if (!sink->check)
        return n;
    HttpBodyVerdict verdict = sink->check(*sink->out, false);
    if (verdict == HttpBodyVerdict::kMore)
        return n;
    sink->enough = verdict == HttpBodyVerdict::kEnough;
    return 0;
}

size_t HttpTransferReadCallback(char* destination, size_t size, size_t count, void* user) {
    HttpTransferUpload* upload = static_cast<HttpTransferUpload*>(user);
    size_t n = size * count;
    if (n > upload->left)
        n = upload->left;
    if (n > 0) {
        memcpy(destination, upload->bytes, n);
        upload->bytes += n;
        upload->left -= n;
    }
    return n;
}

bool HttpTransferHasContentType(const Array<String>* headers) {
    if (!headers)
        return false;
    for (const String& line : *headers) {
        if (CompareNoCaseN(line.ToCStr(), line.GetSize() < 13 ? line.GetSize() : 13, "content-type:") == 0)
            return true;
    }
    return false;
}

std::atomic<bool> httpTransfersCancelled{false};

// libcurl calls this with the transfer's progress at least once a second, data or not.
// Where a transfer's progress goes, with the transfer that asks for its status.
struct HttpTransferWatch {
    HttpProgress* progress;
    CURL* curl;
};

int HttpTransferProgressCallback(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
                                 curl_off_t) {
    auto* watch = static_cast<HttpTransferWatch*>(user);
    if (watch && watch->progress && downloaded > 0) {
        // An error page's body is not the resource's progress.
        long status = 0;
        curl_easy_getinfo(watch->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status == 0 || (status >= 200 && status < 300)) {
            watch->progress->received.store(uint64_t(downloaded), std::memory_order_relaxed);
            if (downloadTotal > 0)
                watch->progress->declared.store(int64_t(downloadTotal), std::memory_order_relaxed);
        }
    }
    return httpTransfersCancelled.load(std::memory_order_relaxed) ? 1 : 0;
}

bool HttpTransferGlobalInit() {
    return HttpLibraryStart() == 0;
}

} // namespace

int32_t HttpLibraryStart() {
    // libcurl's global start-up is not safe to race with handles on other threads: done once.
    static const int32_t code = int32_t(curl_global_init(CURL_GLOBAL_DEFAULT));
    return code;
}

void HttpTransferCancelAll(bool cancel) {
    httpTransfersCancelled.store(cancel, std::memory_order_relaxed);
}

bool HttpTransfersCancelled() {
    return httpTransfersCancelled.load(std::memory_order_relaxed);
}

bool HttpTransfer(HttpData* out, const char* url, int32_t kind, const void* body, int32_t bodySize,
                  const Array<String>* headers, const char* contentType, const HttpTransferLimits* limits) {
    if (!out || !url || !*url || HttpTransfersCancelled() || !HttpTransferGlobalInit())
        return false;
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    HttpTransferLimits defaults;
    if (!limits)
        limits = &defaults;
    size_t size = body && bodySize > 0 ? size_t(bodySize) : 0;
    HttpTransferUpload upload{static_cast<const uint8_t*>(body), size};

    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, HttpTransferWriteCallback);
    size_t limit = HttpData::kMaxSize;
    if (limits->maxBodyBytes > 0 && limits->maxBodyBytes < HttpData::kMaxSize - out->GetSize()) {
        limit = out->GetSize() + limits->maxBodyBytes;
        // A longer declared body fails before any of it is read.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits->maxBodyBytes));
    }
    HttpTransferSink sink{out, limits->check, limit};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kHttpTransferUserAgent);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Transfers run on worker threads: no signals for time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, HttpTransferProgressCallback);
    HttpTransferWatch watch{limits->progress, curl};
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (limits->connectTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(limits->connectTimeoutMs));
    if (limits->stallTimeoutMs > 0) {
        long seconds = (limits->stallTimeoutMs + 999) / 1000;
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    if (limits->totalTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(limits->totalTimeoutMs));

    if (kind == kHttpTransferPost) {
        // The size goes with the body, so bytes after a zero are sent too; no body is an empty
        // POST (never a read from standard input).
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(size));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, size > 0 ? static_cast<const char*>(body) : "");
    } else if (kind == kHttpTransferPut) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, HttpTransferReadCallback);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
    } else if (kind == kHttpTransferDelete) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    }

    curl_slist* headerList = nullptr;
    bool listOk = true;
    if (contentType && *contentType) {
        String line = String("Content-Type: ") + contentType;
        curl_slist* grown = curl_slist_append(headerList, line.ToCStr());
        listOk = grown != nullptr;
        if (grown)
            headerList = grown;
    }
    if (kind == kHttpTransferPost && !(contentType && *contentType) && !HttpTransferHasContentType(headers)) {
        // libcurl would add a form content type of its own to a POST.
        curl_slist* grown = curl_slist_append(headerList, "Content-Type:");
        listOk = grown != nullptr;
        if (grown)
            headerList = grown;
    }
    if (headers) {
        for (size_t i = 0; i < headers->GetSize() && listOk; ++i) {
            curl_slist* grown = curl_slist_append(headerList, (*headers)[i].ToCStr());
            listOk = grown != nullptr;
            if (grown)
                headerList = grown;
        }
    }
    if (headerList)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

    bool ok = false;
    CURLcode code = listOk ? curl_easy_perform(curl) : CURLE_FAILED_INIT;
    if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && sink.tooLarge))
        Log::LogError(GetGlobalLog(), "The answer of %s is longer than %zu bytes: the transfer stops\n", url,
                      limits->maxBodyBytes);
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && sink.enough)) {
        // An error page is not the resource: only 2xx counts (file:// answers 0).
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        ok = status == 0 || (status >= 200 && status < 300);
        if (ok && !sink.enough && sink.check)
            ok = sink.check(*out, true) != HttpBodyVerdict::kRefuse;
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(headerList);
    return ok;
}

} // namespace RIr
} // namespace Rediduduv
