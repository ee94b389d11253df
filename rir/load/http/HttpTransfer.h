// HttpTransfer: one blocking HTTP(S) or file:// transfer through libcurl's easy interface; the
// loader fetches movies and images whole with it, script load requests pass their method.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace RIr {

class HttpData;

enum HttpTransferKind : int32_t {
    kHttpTransferGet = 1,
    kHttpTransferPost = 2,
    kHttpTransferPut = 3,
    kHttpTransferDelete = 4
};

// What a body received so far (complete: the transfer has ended) is worth: keep reading, stop
// reading because the body holds all that is wanted, or fail the transfer.
enum class HttpBodyVerdict : int32_t { kMore, kEnough, kRefuse };
using HttpBodyCheck = HttpBodyVerdict (*)(const HttpData& body, bool complete);

// The most body bytes a transfer takes unless its limits say otherwise.
inline constexpr size_t kHttpMaxBodyBytes = size_t(256) << 20;

// What a transfer has received of its body so far, and the length its answer declares (-1 while
// unknown). Written by the transfer's thread as the body arrives, read by any.
struct HttpProgress {
    std::atomic<uint64_t> received{0};
    std::atomic<int64_t> declared{-1};
};

// How long a transfer may take before it fails (milliseconds; 0 leaves that limit off), and
// what its body may be.
struct HttpTransferLimits {
    int32_t connectTimeoutMs = 30000;
    // Below one byte per second for this long: the transfer fails (whole seconds).
    int32_t stallTimeoutMs = 60000;
    // A server dripping bytes stays above any speed limit: the whole transfer is bounded too.
    int32_t totalTimeoutMs = 120000;
    // Asked after every piece of the body and once at its end (null: any body).
    HttpBodyCheck check = nullptr;
    // The body may not pass this many bytes (0: no limit): an answer that declares a longer body
    // fails before its body is read, one that does not fails as soon as it passes the limit, and
    // the buffer never grows past it.
    size_t maxBodyBytes = kHttpMaxBodyBytes;
    // Told of the body as it arrives (null: nobody).
    HttpProgress* progress = nullptr;
};

inline constexpr const char* kHttpTransferUserAgent = "Rediduduv-agent/1.0";

// Blocks the calling thread for the whole transfer; any thread, several at once. The response
// body is appended to out; status and headers are not kept. True only when the transfer
// completed with a success status (2xx for HTTP, any answer for file://). A body is sent with
// exactly bodySize bytes, so binary bodies survive. headers are whole "Name: value" lines; an
// empty or null content type sends no Content-Type header. Certificates are verified against
// the system's CA bundle. Only http, https and file URLs are accepted.
bool HttpTransfer(HttpData* out, const char* url, int32_t kind, const void* body, int32_t bodySize,
                  const Array<String>* headers, const char* contentType,
                  const HttpTransferLimits* limits = nullptr);

// libcurl's global start-up, run once per process by whoever asks first (the loader or the
// game's HTTP service); its result code, 0 when the library started. Any thread.
int32_t HttpLibraryStart();

// While cancelled, every transfer (running or to come) fails within about a second: a quit
// request ends a blocking fetch from a server that dribbles its answer. Any thread.
void HttpTransferCancelAll(bool cancel);
bool HttpTransfersCancelled();

} // namespace RIr
} // namespace Rediduduv
