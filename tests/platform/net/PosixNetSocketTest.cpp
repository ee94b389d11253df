// PosixNetSocket on the loopback: closed handles answer without a system call, would-block maps to
// 0 and 10035, the start-up count, numeric-only addresses, and a stream through bind, listen,
// accept, connect, send and receive.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/net/PosixNetSocket.h"
#include "platform/sys/SysSocket.h"

namespace Rediduduv::Platform {
namespace {

TEST(PosixNetSocket, ClosedHandlesAnswerWithoutASystemCall) {
    PosixNetSocket s;
    EXPECT_FALSE(s.IsValid());
    EXPECT_FALSE(s.IsListenValid());
    char buffer[4];
    // errno would change if a call reached the system.
    errno = 0;
    EXPECT_EQ(s.Send("x", 1), -1);
    EXPECT_EQ(s.Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(s.SendTo("x", 1), -1);
    EXPECT_EQ(s.ReceiveFrom(buffer, sizeof buffer), -1);
    EXPECT_FALSE(s.SetBlocking(false));
    EXPECT_FALSE(s.Connect());
    EXPECT_FALSE(s.Bind());
    EXPECT_FALSE(s.Accept(-1));
    EXPECT_TRUE(s.Close());
    EXPECT_TRUE(s.CloseListen());
    EXPECT_EQ(errno, 0);
    EXPECT_FALSE(s.Unused7());
    EXPECT_FALSE(s.ShouldStop());
}

TEST(PosixNetSocket, StartupAndCleanupCount) {
    PosixNetSocket a, b;
    const int base = PosixNetSocket::GetStartupCount();
    EXPECT_TRUE(a.Startup());
    EXPECT_TRUE(b.Startup());
    EXPECT_EQ(PosixNetSocket::GetStartupCount(), base + 2);
    a.Cleanup();
    b.Cleanup();
    EXPECT_EQ(PosixNetSocket::GetStartupCount(), base);
    if (base == 0) {
        a.Cleanup(); // stays at 0
        EXPECT_EQ(PosixNetSocket::GetStartupCount(), 0);
    }
}

TEST(PosixNetSocket, OnlyNumericAddressesConvert) {
    PosixNetSocket s;
    uint16_t port = 0;
    uint32_t address = 1;
    EXPECT_EQ(s.SetAddress(8080, "localhost"), 0);
    s.GetAddress(&port, &address, nullptr, 0);
    EXPECT_EQ(port, 8080);
    // 0.0.0.0 equals the local address field and reads as 127.0.0.1.
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(s.SetAddress(81, "10.1.2.3"), 1);
    s.GetAddress(&port, &address, nullptr, 0);
    EXPECT_EQ(port, 81);
    EXPECT_EQ(address, 0x0A010203u);
    s.SetAddressBroadcast(5);
    s.GetAddress(&port, &address, nullptr, 0);
    EXPECT_EQ(address, 0xFFFFFFFFu);
}

TEST(PosixNetSocket, ServerOperationsOnTheLoopback) {
    PosixNetSocketFactory factory;
    std::unique_ptr<NetSocket> server(factory.Create());
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->CreateStream(true));
    EXPECT_TRUE(server->IsListenValid());
    EXPECT_FALSE(server->IsValid());
    ASSERT_EQ(server->SetAddress(0, "127.0.0.1"), 1);
    ASSERT_TRUE(server->Bind());
    ASSERT_TRUE(server->Listen(1));
    // Nothing waits: a zero time-out answers false.
    EXPECT_FALSE(server->Accept(0));
    EXPECT_TRUE(server->CloseListen());
    EXPECT_FALSE(server->IsListenValid());
}

// A client connected to a listener of SysSocket; peer is the accepted end.
struct Connected {
    std::unique_ptr<NetSocket> client{PosixNetSocketFactory().Create()};
    SysSocketHandle listener = kInvalidSysSocket;
    SysSocketHandle peer = kInvalidSysSocket;
    Connected() {
        int port = 0;
        listener = SysSocketListenLoopback(port);
        if (listener == kInvalidSysSocket || !client->CreateStream(false) ||
            client->SetAddress(uint16_t(port), "127.0.0.1") != 1 || !client->Connect())
            return;
        peer = SysSocketAccept(listener);
    }
    ~Connected() {
        SysSocketClose(peer);
        SysSocketClose(listener);
    }
};

TEST(PosixNetSocket, SendReceiveAndOrderlyClose) {
    Connected c;
    ASSERT_NE(c.peer, kInvalidSysSocket);
    EXPECT_EQ(c.client->Send("hello", 5), 5);
    char buffer[16] = {};
    ASSERT_EQ(SysSocketWait(c.peer, false, -1), 1);
    EXPECT_EQ(SysSocketRecv(c.peer, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // Non-blocking with nothing to read: -1 and would-block.
    ASSERT_TRUE(c.client->SetBlocking(false));
    EXPECT_EQ(c.client->Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(c.client->GetLastError(), kSysSocketWouldBlock);
    // The peer's orderly close reads as 0.
    SysSocketClose(c.peer);
    c.peer = kInvalidSysSocket;
    ASSERT_TRUE(c.client->SetBlocking(true));
    EXPECT_EQ(c.client->Receive(buffer, sizeof buffer), 0);
    EXPECT_TRUE(c.client->Close());
    EXPECT_FALSE(c.client->IsValid());
}

TEST(PosixNetSocket, AFullSendSideAnswersZeroAndWouldBlock) {
    Connected c;
    ASSERT_NE(c.peer, kInvalidSysSocket);
    ASSERT_TRUE(c.client->SetBlocking(false));
    const std::string chunk(65536, 'x');
    long sent = 1;
    for (int i = 0; i < 10000 && sent > 0; ++i)
        sent = c.client->Send(chunk.data(), chunk.size());
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(c.client->GetLastError(), kSysSocketWouldBlock);
}

} // namespace
} // namespace Rediduduv::Platform
