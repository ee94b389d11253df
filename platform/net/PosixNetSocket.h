// PosixNetSocket: NetSocket over POSIX sockets; sends, receives, blocking mode and closing go
// through SysSocket. Invalid handles are -1 and operations on them make no system call.
#pragma once

#include <netinet/in.h>

#include <string>
#include <unordered_map>

#include "platform/net/NetSocket.h"

namespace Rediduduv::Platform {

class PosixNetSocket final : public NetSocket {
public:
    PosixNetSocket();
    ~PosixNetSocket() override;

    bool CreateStream(bool listening) override;
    bool CreateDatagram(bool keepListening) override;
    bool Bind() override;
    bool Listen(int backlog) override;
    bool Connect() override;
    int WaitConnected(int timeoutMs) override;
    bool Accept(int timeoutSeconds) override;
    long Send(const void* bytes, size_t count) override;
    long Receive(void* buffer, size_t count) override;
    long SendTo(const void* bytes, size_t count) override;
    long ReceiveFrom(void* buffer, size_t count) override;
    void SetAddressAny(uint16_t port) override;
    void SetAddressBroadcast(uint16_t port) override;
    int SetAddress(uint16_t port, const char* host) override;
    int ResolveAddress(uint16_t port, const char* host) override;
    bool SetBlocking(bool blocking) override;
    int SetBroadcast(bool on) override;
    void GetAddress(uint16_t* port, uint32_t* address, char* name, size_t nameSize) override;
    bool Close() override;
    // A process-wide count; POSIX sockets need no start-up call.
    bool Startup() override;
    void Cleanup() override;
    int GetLastError() override { return lastError_; }
    bool IsValid() const override { return connection_ >= 0; }
    bool IsListenValid() const override { return listening_ >= 0; }
    bool CloseListen() override;

    static int GetStartupCount();

private:
    void TakeErrno();

    sockaddr_in address_{};
    int connection_ = -1;
    int listening_ = -1;
    int lastError_ = 0;
    std::unordered_map<uint32_t, std::string> names_;
    uint32_t localAddress_ = 0;
};

class PosixNetSocketFactory final : public NetSocketFactory {
public:
    NetSocket* Create() override;
    void Destroy(NetSocket* socket) override;
};

// The process-wide factory the script sockets use unless their movie root is given another:
// the POSIX one, or the one SetNetSocketFactory installed (null restores POSIX). Set
// before movies play; read by the game thread.
NetSocketFactory& GetNetSocketFactory();
void SetNetSocketFactory(NetSocketFactory* factory);

} // namespace Rediduduv::Platform
