// flash.net.Socket against a peer on 127.0.0.1: defaults and argument checks, typed reads and
// writes in both byte orders, the short-read and closed-socket rules, the peer's close with
// bytes still buffered, failed and cancelled connects, a long write, reconnecting, a peer held
// at the unread input's bound, and the transport's threads and descriptors all gone afterwards.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "as3/classes/net/Socket.h"
#include "as3/classes/toplevel/object/FlashErrorClasses.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "kernel/thread/Thread.h"
#include "support/net/LoopbackSocketServer.h"
#include "support/script/EventFixture.h"

namespace Rediduduv {
namespace Test {
namespace {

using Clock = std::chrono::steady_clock;

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

int OpenDescriptorCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

class SocketTest : public EventFixture {
public:
    // No movie root tears this machine down: the test drops the connected sockets' holds.
    ~SocketTest() override {
        sockets_.clear();
        AS3::ReleaseSocketKeepAlives(*vm);
    }

    AS3::AS3Value NewSocket(std::vector<AS3::AS3Value> args = {}) {
        AS3::GCPtr<AS3::AS3Object> made;
        EXPECT_TRUE(vm->ConstructByClassName(made, "flash.net.Socket", uint32_t(args.size()),
                                             args.empty() ? nullptr : args.data()));
        AS3::AS3Value v;
        v.SetObject(made);
        sockets_.push_back(v);
        SetName(v, "socket");
        // Every event is recorded as its type, and "ioError" with its text.
        if (AS3::Socket* s = AS3::Socket::FromValue(v)) {
            for (const char* type : {"connect", "close", "socketData", "ioError"}) {
                s->AddEventListener(Str(type), Listener(type, [this](AS3::Event* e) {
                                        std::string line = e->GetType().ToCStr();
                                        AS3::AS3Value text;
                                        if (line == "ioError" && e->GetProperty(Name("text"), text))
                                            line += ": " + Text(text);
                                        events.push_back(line);
                                    }),
                                    false, 0, false);
            }
        }
        return v;
    }
    AS3::Socket* S(const AS3::AS3Value& v) { return AS3::Socket::FromValue(v); }
    AS3::AS3Value Call(const AS3::AS3Value& self, const char* name, std::vector<AS3::AS3Value> args = {}) {
        AS3::AS3Value out;
        Invoke(self, name, std::move(args), out);
        return out;
    }
    void Set(const AS3::AS3Value& self, const char* name, const AS3::AS3Value& value) {
        static_cast<AS3::AS3Object*>(self.AsObject())->SetProperty(Name(name), value);
    }
    AS3::AS3Value S_(const char* text) { return AS3::AS3Value(Str(text)); }
    AS3::AS3Value I(int32_t v) { return AS3::AS3Value(v); }
    AS3::AS3Value D(double v) { return AS3::AS3Value(v); }
    void Connect(const AS3::AS3Value& s, int port, const char* host = "127.0.0.1") {
        Call(s, "connect", {S_(host), I(port)});
    }
    // Delivers the transport's events until done() holds (at most 20 s).
    bool PumpUntil(const AS3::AS3Value& s, const std::function<bool()>& done) {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end) {
            S(s)->GetTransport()->ProcessEvents();
            if (done())
                return true;
            ThreadSleep(2);
        }
        return false;
    }
    bool Has(const std::string& event) {
        for (const std::string& e : events)
            if (e == event)
                return true;
        return false;
    }
    bool WaitConnected(const AS3::AS3Value& s) {
        return PumpUntil(s, [&] { return Has("connect"); });
    }
    bool WaitAvailable(const AS3::AS3Value& s, uint32_t n) {
        return PumpUntil(s, [&] { return S(s)->GetTransport()->GetBytesAvailable() >= n; });
    }
    // The pending exception's class ("IOError", "EOFError" or "other") and its number; cleared.
    std::string TakeErrorClass(int32_t* number = nullptr) {
        if (!vm->IsExceptionPending())
            return "none";
        if (number)
            *number = vm->GetPendingErrorNumber();
        const AS3::AS3Value& e = vm->GetPendingException();
        std::string name = "other";
        AS3::AS3Object* object = e.IsObject() ? static_cast<AS3::AS3Object*>(e.AsObject()) : nullptr;
        for (auto [desc, text] : {std::pair{&AS3::kEOFErrorClassDesc, "EOFError"},
                                  std::pair{&AS3::kIOErrorClassDesc, "IOError"}}) {
            AS3::ClassTraits* ct = vm->FindParentClassTraits(desc->type, vm->GetSystemDomain());
            if (object && ct && object->GetTraits() == ct->GetInstanceTraits()) {
                name = text;
                break;
            }
        }
        vm->ClearException();
        return name;
    }

    std::vector<std::string> events;

private:
    std::vector<AS3::AS3Value> sockets_;
};

TEST_F(SocketTest, ANewSocketAndItsArgumentChecks) {
    AS3::AS3Value s = NewSocket();
    ASSERT_NE(S(s), nullptr);
    EXPECT_EQ(Text(Get(s, "connected")), "false");
    EXPECT_EQ(Text(Get(s, "endian")), "bigEndian");
    EXPECT_EQ(Text(Get(s, "objectEncoding")), "3");
    EXPECT_EQ(Text(Get(s, "timeout")), "20000");
    EXPECT_EQ(Text(Get(s, "localPort")), "0");
    EXPECT_EQ(Text(Get(s, "remoteAddress")), "");
    EXPECT_EQ(Text(Get(s, "bytesAvailable")), "0");
    EXPECT_EQ(Text(Get(s, "bytesPending")), "0");

    // An endian text off by the case of one letter is refused and changes nothing.
    Set(s, "endian", S_("LittleEndian"));
    int32_t number = 0;
    EXPECT_EQ(TakeErrorClass(&number), "other");
    EXPECT_EQ(number, 1508);
    EXPECT_EQ(Text(Get(s, "endian")), "bigEndian");
    Set(s, "endian", S_("littleEndian"));
    EXPECT_EQ(TakeErrorClass(), "none");
    EXPECT_EQ(Text(Get(s, "endian")), "littleEndian");
    Set(s, "objectEncoding", AS3::AS3Value(uint32_t(13)));
    EXPECT_EQ(Text(Get(s, "objectEncoding")), "5");

    // close while never connected: IOError and no event.
    Call(s, "close");
    EXPECT_EQ(TakeErrorClass(), "IOError");
    EXPECT_TRUE(events.empty());
    // A read or a write: "ioError" with the closed-socket text, then IOError.
    Call(s, "readInt");
    EXPECT_EQ(TakeErrorClass(), "IOError");
    Call(s, "writeInt", {I(1)});
    EXPECT_EQ(TakeErrorClass(), "IOError");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "ioError: AS3 Net Socket: Attempting to write to closed socket");
    EXPECT_EQ(events[1], events[0]);
}

// The bytes each write must put on the wire, worked by hand for both byte orders.
TEST_F(SocketTest, TypedWritesAndReadsInBothByteOrders) {
    LoopbackSocketServer server(LoopbackSocketServer::Mode::kEcho);
    struct Case {
        const char* endian;
        std::string wire;
    };
    const std::string big = Bytes({0x00, 0x00, 0x00, 0x01, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00, 0x3F, 0xC0, 0x00,
                                   0x00, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18, 0x00, 0x03, 'a',  'b',
                                   'c',  0x01, 0x9C, 0xEF, 0xBF, 0xBD, 'A',  0x00, 0xE9, 0x00, 'A',  '?'});
    const std::string little = Bytes({0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0xC0,
                                      0x3F, 0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40, 0x03, 0x00, 'a',  'b',
                                      'c',  0x01, 0x9C, 0xEF, 0xBF, 0xBD, 'A',  0x00, 0xE9, 0x00, 'A',  '?'});
    size_t expectedTotal = 0;
    for (const Case& c : {Case{"bigEndian", big}, Case{"littleEndian", little}}) {
        SCOPED_TRACE(c.endian);
        events.clear();
        AS3::AS3Value s = NewSocket();
        Set(s, "endian", S_(c.endian));
        Connect(s, server.GetPort());
        ASSERT_TRUE(WaitConnected(s));
        EXPECT_EQ(Text(Get(s, "connected")), "true");
        EXPECT_EQ(Text(Get(s, "localPort")), std::to_string(server.GetPort()));
        EXPECT_EQ(Text(Get(s, "remoteAddress")), "127.0.0.1");
        Call(s, "writeInt", {I(1)});
        Call(s, "writeShort", {I(-2)});
        Call(s, "writeUnsignedInt", {D(2147483648.0)});
        Call(s, "writeFloat", {D(1.5)});
        Call(s, "writeDouble", {D(3.141592653589793)});
        Call(s, "writeUTF", {S_("abc")});
        Call(s, "writeBoolean", {AS3::AS3Value(true)});
        Call(s, "writeByte", {I(-100)});
        Call(s, "writeUTFBytes", {S_("\xEF\xBF\xBD")});
        Call(s, "writeMultiByte", {S_("A\xC3\xA9"), S_("unicode")});
        // The ASCII names write as ByteArray writes them: what is not ASCII becomes '?'.
        Call(s, "writeMultiByte", {S_("A\xC3\xA9"), S_("us-ascii")});
        EXPECT_EQ(TakeErrorClass(), "none");
        Call(s, "flush");
        expectedTotal += c.wire.size();
        ASSERT_TRUE(server.WaitForReceived(expectedTotal));
        EXPECT_EQ(server.GetReceived().substr(expectedTotal - c.wire.size()), c.wire);

        // The echo comes back: the same values read in the same order.
        // The byte count grows on the transport's thread; the event comes with the next pump.
        ASSERT_TRUE(WaitAvailable(s, uint32_t(c.wire.size())));
        ASSERT_TRUE(PumpUntil(s, [&] { return Has("socketData"); }));
        EXPECT_EQ(Text(Call(s, "readInt")), "1");
        EXPECT_EQ(Text(Call(s, "readShort")), "-2");
        EXPECT_EQ(Text(Call(s, "readUnsignedInt")), "2147483648");
        EXPECT_EQ(Text(Call(s, "readFloat")), "1.5");
        EXPECT_EQ(Text(Call(s, "readDouble")), "3.141592653589793");
        EXPECT_EQ(Text(Call(s, "readUTF")), "abc");
        EXPECT_EQ(Text(Call(s, "readBoolean")), "true");
        EXPECT_EQ(Text(Call(s, "readUnsignedByte")), "156");
        EXPECT_EQ(Text(Call(s, "readUTFBytes", {I(3)})), "\xEF\xBF\xBD");
        EXPECT_EQ(Text(Call(s, "readMultiByte", {I(4), S_("utf-16")})), "A\xC3\xA9");
        EXPECT_EQ(Text(Call(s, "readMultiByte", {I(2), S_("us-ascii")})), "A?");
        EXPECT_EQ(TakeErrorClass(), "none");
        EXPECT_EQ(Text(Get(s, "bytesAvailable")), "0");

        // A UTF-8 name in capitals is no character set, for reading and writing.
        Call(s, "writeMultiByte", {S_("x"), S_("UTF-8")});
        int32_t number = 0;
        EXPECT_EQ(TakeErrorClass(&number), "other");
        EXPECT_EQ(number, 1508);
        // Past 65535 bytes writeUTF writes nothing; writeBytes past the array's end neither.
        Call(s, "writeUTF", {S_(std::string(65536, 'x').c_str())});
        EXPECT_EQ(TakeErrorClass(&number), "other");
        EXPECT_EQ(number, 1001);
        AS3::AS3Value bytes;
        ASSERT_TRUE(vm->MakeByteArray(bytes));
        AS3::ByteArray::FromValue(bytes)->Write("12345", 5);
        Call(s, "writeBytes", {bytes, I(2), I(4)});
        EXPECT_EQ(TakeErrorClass(&number), "other");
        EXPECT_EQ(number, 2006);
        EXPECT_EQ(Text(Get(s, "bytesPending")), "0");
        Call(s, "close");
        EXPECT_EQ(TakeErrorClass(), "none");
        EXPECT_EQ(Text(Get(s, "connected")), "false");
    }
}

TEST_F(SocketTest, AShortReadConsumesWhatIsThereThenFails) {
    LoopbackSocketServer server(LoopbackSocketServer::Mode::kSendThenClose, "\xFF\xFF\xFF\xFF\x01\x02");
    AS3::AS3Value s = NewSocket({S_("127.0.0.1"), I(server.GetPort())});
    ASSERT_TRUE(WaitAvailable(s, 6));
    EXPECT_EQ(Text(Call(s, "readUnsignedShort")), "65535");
    EXPECT_EQ(Text(Call(s, "readShort")), "-1");
    // The peer has closed meanwhile: "close" comes once, and what is buffered stays readable.
    ASSERT_TRUE(PumpUntil(s, [&] { return Has("close"); }));
    EXPECT_EQ(Text(Get(s, "connected")), "false");
    EXPECT_EQ(Text(Get(s, "bytesAvailable")), "2");
    events.clear();
    Call(s, "readInt");
    EXPECT_EQ(TakeErrorClass(), "EOFError");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "ioError: AS3 Net Socket: Failed to read Int");
    EXPECT_EQ(Text(Get(s, "bytesAvailable")), "0");
    // Nothing left: the closed-socket rule again.
    Call(s, "readByte");
    EXPECT_EQ(TakeErrorClass(), "IOError");
}

TEST_F(SocketTest, ReadBytesWithoutALengthTakesEverything) {
    std::string payload(3000, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);
    LoopbackSocketServer server(LoopbackSocketServer::Mode::kSendThenClose, payload);
    AS3::AS3Value s = NewSocket({S_("127.0.0.1"), I(server.GetPort())});
    ASSERT_TRUE(WaitAvailable(s, 3000));
    AS3::AS3Value bytes;
    ASSERT_TRUE(vm->MakeByteArray(bytes));
    Call(s, "readBytes", {bytes, I(10)});
    EXPECT_EQ(TakeErrorClass(), "none");
    AS3::ByteArray* b = AS3::ByteArray::FromValue(bytes);
    ASSERT_EQ(b->GetLength(), 3010u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->GetData()) + 10, 3000), payload);
}

TEST_F(SocketTest, AConnectThatFailsEndsInIOErrorNamingHostAndPort) {
    const RefusingPort refusing;
    const int port = refusing.GetPort();
    ASSERT_NE(port, 0);
    AS3::AS3Value s = NewSocket();
    Set(s, "timeout", I(200));
    Connect(s, port);
    const std::string expected = "ioError: AS3 Net Socket: Could not connect to 127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(PumpUntil(s, [&] { return !events.empty(); }));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], expected);
    EXPECT_EQ(Text(Get(s, "connected")), "false");
}

TEST_F(SocketTest, CloseDuringAConnectDoesNotWaitForIt) {
    LoopbackSocketServer server(LoopbackSocketServer::Mode::kNeverAccept);
    AS3::AS3Value s = NewSocket();
    Connect(s, server.GetPort());
    // Still trying: not connected yet, but a worker to stop.
    EXPECT_EQ(Text(Get(s, "connected")), "false");
    EXPECT_TRUE(S(s)->GetTransport()->IsWorkerRunning());
    const auto start = Clock::now();
    Call(s, "close");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_EQ(TakeErrorClass(), "none");
    // Bounded generously; a blocking connect would hold the game thread for the system's
    // whole retry time.
    EXPECT_LT(took.count(), 2000);
    EXPECT_EQ(Text(Get(s, "connected")), "false");
    S(s)->GetTransport()->ProcessEvents();
    EXPECT_TRUE(events.empty());
}

TEST_F(SocketTest, ALongWriteArrivesWholeAndInOrder) {
    LoopbackSocketServer server(LoopbackSocketServer::Mode::kEcho);
    AS3::AS3Value s = NewSocket({S_("localhost"), I(server.GetPort())});
    ASSERT_TRUE(WaitConnected(s));
    constexpr uint32_t kSize = 4u << 20;
    AS3::AS3Value bytes;
    ASSERT_TRUE(vm->MakeByteArray(bytes));
    AS3::ByteArray* b = AS3::ByteArray::FromValue(bytes);
    std::string data(kSize, '\0');
    for (uint32_t i = 0; i < kSize; ++i)
        data[i] = char((i * 2654435761u) >> 24);
    b->Write(data.data(), kSize);
    Call(s, "writeBytes", {bytes});
    EXPECT_EQ(TakeErrorClass(), "none");
    ASSERT_TRUE(server.WaitForReceived(kSize, 60000));
    EXPECT_TRUE(server.GetReceived() == data);
    // The echo comes back whole too.
    ASSERT_TRUE(WaitAvailable(s, kSize));
    EXPECT_EQ(Text(Get(s, "bytesPending")), "0");
}

TEST_F(SocketTest, ASecondConnectDropsTheFirstConnectionsBytes) {
    LoopbackSocketServer first(LoopbackSocketServer::Mode::kSendThenClose, "first");
    LoopbackSocketServer second(LoopbackSocketServer::Mode::kSendThenClose, "2nd");
    AS3::AS3Value s = NewSocket({S_("127.0.0.1"), I(first.GetPort())});
    ASSERT_TRUE(WaitAvailable(s, 5));
    Connect(s, second.GetPort());
    ASSERT_TRUE(second.WaitForConnections(1));
    ASSERT_TRUE(WaitAvailable(s, 3));
    EXPECT_EQ(Text(Call(s, "readUTFBytes", {I(3)})), "2nd");
    EXPECT_EQ(Text(Get(s, "bytesAvailable")), "0");
}

// A peer that sends twice the bound to a script that does not read yet: the host takes the
// bound and no more, with no error and no close, and the connection holds; once script reads
// what it is offered, every byte arrives in order, then the peer's close.
TEST_F(SocketTest, UnreadInputAtTheBoundHoldsThePeerUntilScriptReads) {
    const uint32_t bound = AS3::AS3Socket::kMaxUnreadBytes;
    std::string payload(2 * size_t(bound) + 4099, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = char((i * 2654435761u) >> 24);
    LoopbackSocketServer server(LoopbackSocketServer::Mode::kSendThenClose, payload);
    AS3::AS3Value s = NewSocket({S_("127.0.0.1"), I(server.GetPort())});
    AS3::AS3Socket* t = S(s)->GetTransport();
    // The peer blocks in its send until this connection reads or ends.
    struct CloseFirst {
        AS3::AS3Socket* t;
        ~CloseFirst() { t->Close(); }
    } closeFirst{t};

    // Two held passes: the worker went round at the bound and kept the connection.
    ASSERT_TRUE(PumpUntil(s, [&] { return t->GetHeldPasses() >= 2 || !t->IsWorkerRunning(); }));
    EXPECT_TRUE(t->IsWorkerRunning());
    EXPECT_EQ(t->GetBytesAvailable(), bound);
    EXPECT_EQ(Text(Get(s, "connected")), "true");
    EXPECT_FALSE(Has("close"));

    AS3::AS3Value bytes;
    ASSERT_TRUE(vm->MakeByteArray(bytes));
    AS3::ByteArray* b = AS3::ByteArray::FromValue(bytes);
    uint32_t most = 0;
    auto readAll = [&] {
        const uint32_t n = t->GetBytesAvailable();
        most = n > most ? n : most;
        if (n > 0)
            Call(s, "readBytes", {bytes, I(int32_t(b->GetLength())), I(int32_t(n))});
    };
    ASSERT_TRUE(PumpUntil(s, [&] {
        readAll();
        return Has("close");
    }));
    readAll();
    EXPECT_EQ(TakeErrorClass(), "none");
    EXPECT_LE(most, bound);
    ASSERT_EQ(b->GetLength(), payload.size());
    EXPECT_TRUE(std::memcmp(b->GetData(), payload.data(), payload.size()) == 0);
    for (const std::string& e : events)
        EXPECT_TRUE(e == "connect" || e == "socketData" || e == "close") << e;
    EXPECT_EQ(events.back(), "close");
}

// Every worker thread and descriptor goes with its socket.
TEST_F(SocketTest, NothingOutlivesTheSockets) {
    const size_t threads = GetLiveThreadCount();
    const int descriptors = OpenDescriptorCount();
    {
        LoopbackSocketServer server(LoopbackSocketServer::Mode::kEcho);
        LoopbackSocketServer never(LoopbackSocketServer::Mode::kNeverAccept);
        Ptr<AS3::AS3Socket> a = AdoptRef(new AS3::AS3Socket(nullptr));
        Ptr<AS3::AS3Socket> b = AdoptRef(new AS3::AS3Socket(nullptr));
        ASSERT_TRUE(a->Connect(String("127.0.0.1"), server.GetPort()));
        ASSERT_TRUE(b->Connect(String("127.0.0.1"), never.GetPort()));
        ASSERT_TRUE(server.WaitForConnections(1));
        a->QueueSend("x", 1);
        ASSERT_TRUE(server.WaitForReceived(1));
        // Dropped while connected and while connecting.
    }
    // A finished worker leaves the thread list just after its waiters hear of it.
    for (int i = 0; i < 10000 && GetLiveThreadCount() != threads; ++i)
        ThreadSleep(1);
    EXPECT_EQ(GetLiveThreadCount(), threads);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

} // namespace
} // namespace Test
} // namespace Rediduduv
