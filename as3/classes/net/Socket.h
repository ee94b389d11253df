// flash.net.Socket: a TCP client with typed reads and writes over its transport (AS3Socket),
// whose worker connects, sends and receives; the transport's events come back as "connect",
// "socketData", "close" and "ioError". Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/net/AS3Socket.h"
#include "as3/vm/amf/AmfStream.h"
#include "kernel/ref/Ptr.h"

namespace Rediduduv {
namespace AS3 {

class Socket;

// The byte sink of the socket's writes and of the AMF3 writer: the transport's send buffer.
class SocketDataOutput : public AmfOutput {
public:
    explicit SocketDataOutput(Socket& socket) : socket_(socket) {}
    bool Write(const void* buffer, uint32_t n) override;
    bool WriteBytes(const void* bytes, uint32_t n) { return Write(bytes, n); }

private:
    Socket& socket_;
};

// The byte source of the socket's reads and of the AMF3 reader: the transport's receive buffer.
// A short read raises EOFError after the socket's "ioError".
class SocketDataInput : public AmfInput {
public:
    explicit SocketDataInput(Socket& socket) : socket_(socket) {}
    // Up to n bytes (consumed); the count taken.
    uint32_t ReadBytes(void* buffer, uint32_t n);
    // n bytes as UTF-8 text after an optional byte-order mark; false when fewer arrived.
    bool ReadUTFBytes(RIr::ASString& out, uint32_t n);
    uint32_t Read(void* buffer, uint32_t n) override;
    bool ReadUtf8(uint32_t n, RIr::ASString& out) override;
    uint32_t GetBytesLeft() const override;

private:
    Socket& socket_;
};

class Socket : public EventDispatcher {
public:
    explicit Socket(InstanceTraits* traits);
    ~Socket() override;

    AS3Socket* GetTransport() const { return transport_.Get(); }
    bool IsLittleEndian() const { return (flags_ >> 3 & 3) == 1; }
    void SetLittleEndian(bool little) { flags_ = (flags_ & ~0x18u) | (little ? 0x08u : 0u); }
    uint32_t GetObjectEncoding() const { return flags_ & 7; }
    void SetObjectEncoding(uint32_t encoding) { flags_ = (flags_ & ~7u) | (encoding & 7); }

    // The check before a read or write: a write needs the connection, a read also goes on while
    // received bytes are left. Otherwise "ioError" and IOError; false.
    bool CheckConnected(bool reading);
    // "ioError" with the failure's name, then EOFError.
    void FailRead(const char* what);
    // "ioError" with text, delivered whether or not anything listens.
    void DispatchIOError(const char* text);

    static Socket* FromValue(const AS3Value& value);

    // A connecting or connected socket lives on while script holds it no more (its listeners
    // still hear its events): the hold is a count the collector cannot see, so it never takes
    // the socket as garbage. Dropped once the worker has ended and its events are delivered.
    void KeepAliveWhileConnected();
    void ReleaseKeepAlive();

private:
    GCPtr<AS3Object> keepAlive_;
    Ptr<AS3Socket> transport_;
    uint32_t flags_ = 3;
};

extern const NativeClassDesc kSocketClassDesc;

// Drops the holds of vm's connected sockets; the movie root's teardown runs it before the
// machine goes, so no socket or worker outlives it.
void ReleaseSocketKeepAlives(VM& vm);

} // namespace AS3
} // namespace Rediduduv
