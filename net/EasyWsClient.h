// A small WebSocket protocol client over one TCP connection, optionally inside verified TLS.
// No thread of its own: its owner (the connection worker) calls poll and dispatch from one
// thread, and nothing else touches a socket object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Rediduduv::easywsclient {

struct Callback_Imp {
    virtual void operator()(const std::string& message) = 0;
    virtual ~Callback_Imp() = default;
};

struct BytesCallback_Imp {
    virtual void operator()(const std::vector<uint8_t>& message) = 0;
    virtual ~BytesCallback_Imp() = default;
};

class WebSocket {
public:
    enum readyStateValues { CLOSING = 0, CLOSED = 1, CONNECTING = 2, OPEN = 3 };

    virtual ~WebSocket() = default;
    virtual void poll(int timeout = 0) = 0;
    virtual void send(const std::string& message) = 0;
    virtual void sendBinary(const std::vector<uint8_t>& message) = 0;
    virtual void sendBinaryString(const std::string& message) = 0;
    virtual void sendPing() = 0;
    virtual void close() = 0;
    virtual readyStateValues getReadyState() const = 0;

    template <class Callable> void dispatch(Callable callable) {
        struct _Callback : public Callback_Imp {
            Callable& callable;
            explicit _Callback(Callable& c) : callable(c) {}
            void operator()(const std::string& message) override { callable(message); }
        };
        _Callback callback(callable);
        _dispatch(callback);
    }

    virtual void _dispatch(Callback_Imp& callable) = 0;
    virtual void _dispatchBinary(BytesCallback_Imp& callable) = 0;
};

// Largest message the parser accepts; a longer one closes the connection.
inline constexpr uint64_t kMaxMessageBytes = uint64_t(16) << 20;
// Connect, TLS set-up and the opening handshake together must finish within this.
inline constexpr int kOpenTimeoutMs = 10000;

// A socket in state OPEN, or null on any failure (the reason is logged).
WebSocket* from_url(const std::string& url, bool useMask = true, const std::string& origin = std::string());
WebSocket* from_url_default(const std::string& url, const std::string& origin = std::string());

// The connected socket handle, or -1.
int hostname_connect(const std::string& hostname, int port);

// The certificate authorities secure connections trust: the system's bundle when empty,
// else this PEM file (tests use their own). Process-wide; set before connecting.
void setCAFile(const std::string& path);
// How long the opening may take; tests shorten it. Process-wide.
void setOpenTimeoutMs(int ms);

// Base64 of SHA-1 (key + the protocol's GUID): what the server must answer the key with.
std::string acceptKeyFor(const std::string& key);

} // namespace Rediduduv::easywsclient
