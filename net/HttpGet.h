// The HTTP GET the room clients are given: the native services' request runner in the host,
// a stand-in in tests. get(url, success, failure) returns a handle; calling the handle withdraws
// the request so neither continuation runs afterwards. Continuations may run on any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace Rediduduv {

using HttpGetSuccess = std::function<void(long status, const char* body, size_t length)>;
using HttpGetFailure = std::function<void()>;
using HttpGetHandle = std::function<void()>;
using HttpGetFunction = std::function<HttpGetHandle(const std::string& url, HttpGetSuccess, HttpGetFailure)>;

} // namespace Rediduduv
