// A real HTTP GET for the room client's integration tests: each request on a thread of its own,
// as the native services' runner does it; TLS verified against a given CA file.
#pragma once

#include "net/HttpGet.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Rediduduv::Test {

// Runs each GET on a new thread and reports the result from that thread, while holding the mutex
// that a withdrawal also takes. Once the returned handle has run, neither callback starts. For the
// same reason a callback must not call a handle of its own object, as the mutex is not recursive.
// The destructor joins the threads, so the object must outlive its use.
class CurlGet {
public:
    explicit CurlGet(std::string caFile = std::string()) : caFile_(std::move(caFile)) {}
    ~CurlGet() {
        for (auto& t : threads_)
            t.join();
    }

    HttpGetFunction function() {
        return [this](const std::string& url, HttpGetSuccess ok, HttpGetFailure failed) -> HttpGetHandle {
            auto withdrawn = std::make_shared<bool>(false);
            threads_.emplace_back([this, url, ok, failed, withdrawn] {
                std::string body;
                CURL* curl = curl_easy_init();
                curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
                curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
                if (!caFile_.empty())
                    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
                // The plus turns the lambda into a plain function pointer, which a variadic call
                // needs. Returning less than s * n would make libcurl abort the transfer.
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* out) {
                    static_cast<std::string*>(out)->append(p, s * n);
                    return s * n;
                });
                curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
                CURLcode rc = curl_easy_perform(curl);
                long status = 0;
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
                curl_easy_cleanup(curl);
                std::lock_guard<std::mutex> lock(mutex_);
                if (*withdrawn)
                    return;
                // An HTTP error such as 404 still counts as a completed transfer and goes to ok
                // with its status; failed covers transfer errors such as a timeout.
                if (rc == CURLE_OK)
                    ok(status, body.c_str(), body.size());
                else
                    failed();
            });
            return [this, withdrawn] {
                std::lock_guard<std::mutex> lock(mutex_);
                *withdrawn = true;
            };
        };
    }

private:
    std::string caFile_;
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

} // namespace Rediduduv::Test
