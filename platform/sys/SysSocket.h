// TCP sockets of the operating system for the room client: resolve and connect with a deadline,
// non-blocking reads and writes, readiness waits, and errors mapped to the numbers the callers
// compare (would-block 10035, in-progress 10036). Any thread; a handle belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Rediduduv::Platform {

using SysSocketHandle = int;
inline constexpr SysSocketHandle kInvalidSysSocket = -1;
inline constexpr int kSysSocketWouldBlock = 10035;
inline constexpr int kSysSocketInProgress = 10036;

// Connects to host:port, trying each resolved address in order, each within what is left of
// timeoutMs (negative: no limit). The socket returned is blocking. On failure the invalid handle,
// and why in error (the resolver's text, or the system's for the last address).
SysSocketHandle SysSocketConnect(const std::string& host, int port, int timeoutMs, std::string& error);

// Switches Nagle's algorithm off and makes the socket non-blocking.
bool SysSocketSetNoDelayNonBlocking(SysSocketHandle socket);
// Restores or lifts blocking mode.
bool SysSocketSetBlocking(SysSocketHandle socket, bool blocking);

// Bytes sent or received, or -1 with the error in SysSocketLastError(). A send never raises
// SIGPIPE. recv returns 0 when the peer has closed its side.
long SysSocketSend(SysSocketHandle socket, const void* data, size_t size);
long SysSocketRecv(SysSocketHandle socket, void* data, size_t size);
// The calling thread's last socket error: would-block and in-progress as the constants above,
// other errors as the system's numbers.
int SysSocketLastError();

// Waits up to timeoutMs (negative: no limit) until the socket is readable, or writable when
// asked. 1 ready, 0 timed out, -1 error.
int SysSocketWait(SysSocketHandle socket, bool forWrite, int timeoutMs);
// Sleeps the calling thread.
void SysSocketSleepMs(int ms);

void SysSocketClose(SysSocketHandle socket);

// A listening socket on 127.0.0.1 with an ephemeral port (for tests and local servers).
SysSocketHandle SysSocketListenLoopback(int& port);
SysSocketHandle SysSocketAccept(SysSocketHandle listener);

} // namespace Rediduduv::Platform
