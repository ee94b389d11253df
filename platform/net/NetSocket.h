// NetSocket: one IPv4 socket of the operating system as the script socket transport sees it
// (stream and datagram, client and server operations), and the factory that makes them. One
// thread uses a socket at a time; Startup and Cleanup may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv::Platform {

// GetLastError's would-block and in-progress codes.
inline constexpr int kNetWouldBlock = 10035;
inline constexpr int kNetInProgress = 10036;

class NetSocket {
public:
    virtual ~NetSocket() = default;
    // The handle goes to the listening handle when listening, else to the connection handle.
    virtual bool CreateStream(bool listening) = 0;
    // Into the connection handle, and the listening handle too unless keepListening.
    virtual bool CreateDatagram(bool keepListening) = 0;
    virtual bool Bind() = 0;
    virtual bool Listen(int backlog) = 0;
    virtual bool Connect() = 0;
    // After a Connect without blocking that reported in-progress (10036): waits up to
    // timeoutMs for the outcome; 1 connected, 0 still in progress, -1 failed (GetLastError).
    virtual int WaitConnected(int timeoutMs) {
        (void)timeoutMs;
        return IsValid() ? 1 : -1;
    }
    // Waits up to timeoutSeconds (negative: at once to accept) for a connection; the peer's
    // address into the address, the new handle into the connection handle.
    virtual bool Accept(int timeoutSeconds) = 0;
    virtual bool Unused7() { return false; }
    // Bytes sent, 0 when the send would block, -1 on an error or without a connection.
    virtual long Send(const void* bytes, size_t count) = 0;
    // Bytes received, 0 when the peer closed, -1 on an error or without a connection.
    virtual long Receive(void* buffer, size_t count) = 0;
    virtual long SendTo(const void* bytes, size_t count) = 0;
    virtual long ReceiveFrom(void* buffer, size_t count) = 0;
    virtual void SetAddressAny(uint16_t port) = 0;
    virtual void SetAddressBroadcast(uint16_t port) = 0;
    // A numeric dotted address only: 1 converted, 0 not (the port is set either way).
    virtual int SetAddress(uint16_t port, const char* host) = 0;
    // The host as a numeric address or a name looked up for IPv4 (this may wait on the name
    // service): 1 found, 0 not (the address is then 0.0.0.0 with the port set).
    virtual int ResolveAddress(uint16_t port, const char* host) { return SetAddress(port, host); }
    virtual bool SetBlocking(bool blocking) = 0;
    virtual int SetBroadcast(bool on) = 0;
    // Port and address of the address field in host order; the host name into name (bounded by
    // nameSize) when name is given.
    virtual void GetAddress(uint16_t* port, uint32_t* address, char* name, size_t nameSize) = 0;
    virtual bool Close() = 0;
    virtual bool Startup() = 0;
    virtual void Cleanup() = 0;
    // Would-block as 10035, in-progress as 10036, other errors as the system's numbers.
    virtual int GetLastError() = 0;
    virtual bool IsValid() const = 0;
    virtual bool IsListenValid() const = 0;
    virtual bool CloseListen() = 0;
    // The transport leaves its loop on true; no socket asks that.
    virtual bool ShouldStop() { return false; }
};

class NetSocketFactory {
public:
    virtual ~NetSocketFactory() = default;
    // Null when memory ran out.
    virtual NetSocket* Create() = 0;
    virtual void Destroy(NetSocket* socket) = 0;
};

} // namespace Rediduduv::Platform
