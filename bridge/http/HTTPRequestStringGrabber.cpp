// HTTPRequestStringGrabber: the registry of outstanding requests, the request threads over
// libcurl's easy interface, certificate set-up for TLS and the orderly end at shutdown.
#include "bridge/http/HTTPRequestStringGrabber.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "app/game/GameLog.h"
#include "app/shell/SystemSpecific.h"
#include "platform/sys/RootCertificates.h"
#include "rir/load/http/HttpTransfer.h"

namespace Rediduduv {

namespace {

// The system's root certificates, loaded once by the first init and never changed afterwards.
std::vector<X509*>* g_rootCertificates = nullptr;
// init() may run again after a shutdown; the flag keeps a second run from loading the list twice
// while request threads may be reading it.
std::once_flag g_rootCertificatesOnce;

// Neither a missing bundle nor a certificate that fails to convert is fatal: both are logged, and
// the list is published with whatever was loaded.
void GrabberLoadRootCertificates() {
    auto* list = new std::vector<X509*>();
    std::string path = Platform::RootCertificates::BundlePath();
    int32_t failed = 0;
    if (!Platform::RootCertificates::Load(path, *list, failed))
        GameLog::warning("HTTPRequestStringGrabber::init() no certificate bundle at %s\n", path.c_str());
    for (int32_t i = 0; i < failed; ++i)
        GameLog::warning("A certificate could not be converted\n");
    GameLog::print("HTTPRequestStringGrabber::init() %zu root certificates from %s\n", list->size(),
                   path.c_str());
    // Published only once it is complete, because GrabberSslContext() reads it without a lock.
    g_rootCertificates = list;
}

// libcurl calls this while it sets up a TLS connection, on the request's thread. Adding a
// certificate makes the store take its own reference, so the shared list stays valid after the
// context is freed.
CURLcode GrabberSslContext(CURL*, void* context, void*) {
    if (!g_rootCertificates)
        return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    // A certificate the store already holds is refused; that changes nothing.
    for (X509* certificate : *g_rootCertificates)
        X509_STORE_add_cert(store, certificate);
    return CURLE_OK;
}

// What one transfer has received; tooLarge lets run() tell an answer over the limit from another
// write failure, as libcurl reports both with the same code.
struct GrabberBuffer {
    std::string bytes;
    bool tooLarge = false;
};

size_t GrabberWrite(char* data, size_t size, size_t count, void* user) {
    auto* buffer = static_cast<GrabberBuffer*>(user);
    constexpr size_t kLimit = HTTPRequestStringGrabber::kMaxResponseBytes;
    static_assert(kLimit < size_t(std::numeric_limits<int32_t>::max()), "the size reaches the caller as an int32");
    size_t n = size * count;
    // The buffer never holds more than kLimit, so the subtraction cannot wrap; testing size + n
    // against the limit instead could overflow.
    if (n > kLimit - buffer->bytes.size()) {
        buffer->tooLarge = true;
        // Taking fewer bytes than offered makes libcurl end the transfer with CURLE_WRITE_ERROR.
        return 0;
    }
    try {
        // Doubling, but never past the limit: the buffer stays within the answer it may hold.
        const size_t needed = buffer->bytes.size() + n;
        // With a capacity of 200 MiB and 201 MiB needed, doubling would ask for 400 MiB; the cap
        // makes it 256 MiB.
        if (needed > buffer->bytes.capacity())
            buffer->bytes.reserve(std::min(kLimit, std::max(needed, buffer->bytes.capacity() * 2)));
        buffer->bytes.append(data, n);
    } catch (const std::bad_alloc&) {
        // The exception has to stop here, since it must not unwind through libcurl's C code.
        return 0;
    }
    return n;
}

// A nonzero result makes libcurl abort the transfer. Relaxed order is enough because the flag
// publishes no other data.
int GrabberProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load(std::memory_order_relaxed) ? 1 : 0;
}

} // namespace

// A request's continuations and whether it was cancelled; lock is held while a continuation
// runs and by a cancel, so no continuation starts after a cancel returns. Recursive: a
// continuation may cancel its own request.
struct HTTPRequestStringGrabber::State {
    std::recursive_mutex lock;
    bool cancelled = false;
    Success success;
    Failure failure;
};

// Everything the request thread needs, copied when the request is sent, so that later changes of
// the settings or of the caller's buffers do not reach a running transfer.
struct HTTPRequestStringGrabber::Request {
    std::string url;
    std::string method;
    Headers headers;
    std::vector<char> body;
    bool hasBody = false;
    int32_t id = 0;
    std::shared_ptr<State> state;
    int32_t connectTimeoutMs = 0;
    int32_t stallTimeoutSeconds = 0;
    std::string caFile;
    // Points at the grabber's abort_, which stays valid because the destructor waits for the
    // running threads.
    const std::atomic<bool>* abort = nullptr;
};

HTTPRequestStringGrabber::HTTPRequestStringGrabber() = default;

HTTPRequestStringGrabber::~HTTPRequestStringGrabber() {
    shutdown();
}

HTTPRequestStringGrabber& HTTPRequestStringGrabber::getInstance() {
    // Never deleted, so no static destructor ends the service while detached threads may still be
    // using it.
    static HTTPRequestStringGrabber* instance = new HTTPRequestStringGrabber();
    return *instance;
}

void HTTPRequestStringGrabber::init() {
    {
        // A service that was shut down takes requests again.
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = false;
        // Left set while threads still run: they were told to give up, and clearing it could let
        // them carry on.
        if (running_ == 0)
            abort_.store(false, std::memory_order_relaxed);
    }
    int32_t code = RIr::HttpLibraryStart();
    if (code != 0)
        GameLog::error("HTTPRequestStringGrabber::init() error %x\n", unsigned(code));
    std::call_once(g_rootCertificatesOnce, GrabberLoadRootCertificates);
}

// Read when a request is sent, so requests under way keep their values. Zero or less leaves
// libcurl's own connect time-out in force, or turns the stall check off.
void HTTPRequestStringGrabber::setTimeouts(int32_t connectTimeoutMs, int32_t stallTimeoutSeconds) {
    std::lock_guard<std::mutex> hold(mutex_);
    connectTimeoutMs_ = connectTimeoutMs;
    stallTimeoutSeconds_ = stallTimeoutSeconds;
}

void HTTPRequestStringGrabber::setCaFile(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    caFile_ = path;
}

int32_t HTTPRequestStringGrabber::runningCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return running_;
}

size_t HTTPRequestStringGrabber::registeredCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return registry_.size();
}

// Not to be called from a continuation on a request thread: that thread is itself counted in
// running_ until the continuation has returned, so the wait would never end.
void HTTPRequestStringGrabber::waitIdle() {
    std::unique_lock<std::mutex> hold(mutex_);
    idle_.wait(hold, [this] { return running_ == 0; });
}

HTTPRequestStringGrabber::Canceller HTTPRequestStringGrabber::get(std::string url, Success success,
                                                                  Failure failure) {
    return sendRequest(std::move(url), "GET", Headers(), nullptr, 0, std::move(success), std::move(failure));
}

// A negative length counts as 0. A null body sends none at all, while a non-null body of length 0
// sends an empty one.
HTTPRequestStringGrabber::Canceller HTTPRequestStringGrabber::post(std::string url, const void* body,
                                                                   int32_t bodyLength, Headers headers,
                                                                   Success success, Failure failure) {
    return sendRequest(std::move(url), "POST", std::move(headers), body,
                       bodyLength > 0 ? uint32_t(bodyLength) : 0u, std::move(success), std::move(failure));
}

// Registers the request and starts its thread. If the service has stopped or no thread can be
// started, the failure continuation runs on the calling thread before this returns, and the
// canceller handed back does nothing.
HTTPRequestStringGrabber::Canceller HTTPRequestStringGrabber::sendRequest(std::string url, std::string method,
                                                                          Headers headers, const void* body,
                                                                          uint32_t bodyLength,
                                                                          Success success, Failure failure) {
    auto request = std::make_unique<Request>();
    auto state = std::make_shared<State>();
    state->success = std::move(success);
    state->failure = std::move(failure);
    request->state = state;
    if (body) {
        request->hasBody = true;
        request->body.assign(static_cast<const char*>(body), static_cast<const char*>(body) + bodyLength);
    }
    GameLog::print("HTTPRequestStringGrabber::sendRequest(%s, %s)\n", url.c_str(), method.c_str());
    request->url = std::move(url);
    request->method = std::move(method);
    request->headers = std::move(headers);
    request->abort = &abort_;
    int32_t id;
    {
        // The test of stopping_ and the registration share one lock, so shutdown() either finds
        // the request in the registry or has it refused here.
        std::lock_guard<std::mutex> hold(mutex_);
        if (stopping_) {
            GameLog::warning("HTTPRequestStringGrabber::sendRequest - the service has stopped\n");
            id = -1;
        } else {
            id = nextId_++;
            request->id = id;
            request->connectTimeoutMs = connectTimeoutMs_;
            request->stallTimeoutSeconds = stallTimeoutSeconds_;
            request->caFile = caFile_;
            registry_.emplace(id, state);
            // Counted before the thread exists; otherwise waitIdle() could return between the
            // registration and the thread's start.
            ++running_;
        }
    }
    if (id >= 0) {
        try {
            // The thread uses this without owning it, which holds because the destructor waits
            // until running_ is 0.
            std::thread([this, request = std::move(request)]() mutable { run(std::move(request)); }).detach();
        } catch (const std::system_error&) {
            GameLog::error("HTTPRequestStringGrabber::sendRequest - no thread for the request\n");
            // Undoes the registration and the count, since no run() will do it.
            finish(id);
            id = -1;
        }
    }
    if (id < 0) {
        std::lock_guard<std::recursive_mutex> hold(state->lock);
        if (state->failure)
            state->failure();
        state->success = nullptr;
        state->failure = nullptr;
        return [] {};
    }
    // A weak reference, so a canceller kept long after the request has ended does not keep its
    // state alive.
    std::weak_ptr<State> weak = state;
    return [this, id, weak] {
        if (std::shared_ptr<State> s = weak.lock()) {
            // Waits for a continuation running on another thread, which is what lets the caller
            // free what the continuations use once the canceller returns.
            std::lock_guard<std::recursive_mutex> hold(s->lock);
            s->cancelled = true;
            s->success = nullptr;
            s->failure = nullptr;
        }
        // Only drops the entry from the registry. The transfer runs on and stays in running_ until
        // its thread ends; run() then finds the request cancelled and discards the result.
        cancel(id);
    };
}

void HTTPRequestStringGrabber::cancel(int32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    registry_.erase(id);
}

void HTTPRequestStringGrabber::finish(int32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    registry_.erase(id);
    --running_;
    // Notified with mutex_ held, so a waiter cannot return and destroy the grabber before this
    // call is done.
    idle_.notify_all();
}

// Body of the request thread: performs the transfer, then hands over the outcome under the state's
// lock. Each path through it ends in one finish(), which balances the count taken in
// sendRequest().
void HTTPRequestStringGrabber::run(std::unique_ptr<Request> request) {
    GameLog::print("HTTPRequestStringGrabber::sendRequest(%s, %s) thread\n", request->url.c_str(),
                   request->method.c_str());
    std::shared_ptr<State> state = request->state;
    const int32_t id = request->id;
    GrabberBuffer buffer;
    bool ok = false;
    long code = 0;
    CURL* curl = curl_easy_init();
    if (curl) {
        // Sets the verb only. Whether a body goes out depends on the POSTFIELDS options below, so
        // a POST without a body sends none.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request->method.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, request->url.c_str());
        // Script chooses the address: no file or other scheme may read this machine's data.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        std::string agent = SystemSpecific::getUserAgent();
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // One or the other: with a CA file the callback is not installed, so the system's list is
        // not added to what that file allows.
        if (!request->caFile.empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, request->caFile.c_str());
        else
            curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, GrabberSslContext);
        // Keeps libcurl from using signals for its time-outs, which does not work with several
        // threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        if (request->connectTimeoutMs > 0)
            curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request->connectTimeoutMs));
        // Fails a transfer that stays under 1 byte per second for the given time. There is no
        // limit on the total time, so a slow but steady download may finish.
        if (request->stallTimeoutSeconds > 0) {
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(request->stallTimeoutSeconds));
        }
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, GrabberProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request->abort);
        // libcurl calls the progress function only with NOPROGRESS off; without this line a
        // shutdown could not interrupt a transfer.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

        curl_slist* headerList = nullptr;
        bool listOk = true;
        bool namesContentType = false;
        for (const auto& [name, value] : request->headers) {
            // Compared without regard to case, so a caller's "content-type" counts as well.
            namesContentType = namesContentType || curl_strequal(name.c_str(), "Content-Type");
            std::string line = name + ":" + value;
            // A failed append returns null and leaves the old list intact; keeping the result
            // apart means headerList can still be freed below.
            curl_slist* grown = curl_slist_append(headerList, line.c_str());
            if (!grown) {
                listOk = false;
                break;
            }
            headerList = grown;
        }
        if (listOk && request->hasBody && !namesContentType) {
            // libcurl would send a form type of its own with a body; the caller chose none.
            curl_slist* grown = curl_slist_append(headerList, "Content-Type:");
            listOk = grown != nullptr;
            if (grown)
                headerList = grown;
        }
        if (headerList)
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
        if (request->hasBody) {
            // The explicit size lets a body with NUL bytes go out whole. libcurl does not copy the
            // bytes, so request must live until the transfer is over.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request->body.size()));
            // An empty vector may return a null pointer, which libcurl does not take as an empty
            // body.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request->body.empty() ? "" : request->body.data());
        }
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, GrabberWrite);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxResponseBytes));

        // An incomplete header list is not sent; it takes the same failure path as a failed
        // transfer, with code still 0.
        CURLcode result = listOk ? curl_easy_perform(curl) : CURLE_OUT_OF_MEMORY;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        GameLog::print("HTTPRequestStringGrabber::sendRequest response => %d\n", int(code));
        if (result == CURLE_FILESIZE_EXCEEDED || (result == CURLE_WRITE_ERROR && buffer.tooLarge))
            GameLog::warning("HTTPRequestStringGrabber::sendRequest(%s) failed: the answer is longer than %zu "
                           "bytes\n",
                           request->url.c_str(), kMaxResponseBytes);
        else if (result != CURLE_OK)
            GameLog::warning("HTTPRequestStringGrabber::sendRequest(%s) failed: %s\n", request->url.c_str(),
                           curl_easy_strerror(result));
        // Says only that the transfer worked: an answer with status 404 still reaches the success
        // continuation, which gets the code to judge by.
        ok = result == CURLE_OK;
        curl_easy_cleanup(curl);
        curl_slist_free_all(headerList);
    } else {
        GameLog::error("HTTPRequestStringGrabber::sendRequest - no transfer handle\n");
    }
    // Frees the URL and body before the continuation runs, and only after the handle that pointed
    // into them is gone; state and id were taken out beforehand for this.
    request.reset();
    {
        std::lock_guard<std::recursive_mutex> hold(state->lock);
        // Tested under the lock a cancel takes, so a cancel comes either before this test or after
        // the continuation.
        if (!state->cancelled) {
            if (ok && state->success)
                state->success(code, buffer.bytes.c_str(), int32_t(buffer.bytes.size()));
            else if (!ok && state->failure)
                state->failure();
        }
        // Whatever the continuations captured is released before finish(), so none of it is still
        // held once waitIdle() returns.
        state->success = nullptr;
        state->failure = nullptr;
    }
    // Must come last: after it a waiting destructor may go on, and no member may be touched.
    finish(id);
}

void HTTPRequestStringGrabber::shutdown() {
    std::map<int32_t, std::shared_ptr<State>> outstanding;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
        // Taken out of the registry so that the states can be locked without mutex_. A
        // continuation holds its state's lock and may call sendRequest(), which needs mutex_;
        // taking the two in the opposite order here could deadlock.
        outstanding.swap(registry_);
        if (running_ > 0)
            abort_.store(true, std::memory_order_relaxed);
    }
    // After this no continuation of these requests starts, not even the failure one, and one
    // already running has been waited for.
    for (auto& [id, state] : outstanding) {
        std::lock_guard<std::recursive_mutex> hold(state->lock);
        state->cancelled = true;
        state->success = nullptr;
        state->failure = nullptr;
    }
    waitIdle();
}

} // namespace Rediduduv
