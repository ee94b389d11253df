// Script socket buffers and commands: the buffer's File operations and compaction, the locked
// reads, writes and counts of the socket with a test thread playing the worker, closing, and
// the delivery of queued commands as events through the movie root's socket list.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "as3/classes/net/AS3Socket.h"
#include "as3/classes/net/AS3SocketBuffer.h"
#include "as3/classes/net/AS3SocketList.h"
#include "support/script/EventFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

TEST(AS3SocketBuffer, ReadsAdvanceAndCompactionDropsWhatWasRead) {
    Ptr<AS3SocketBuffer> b = AdoptRef(new AS3SocketBuffer());
    EXPECT_STREQ(b->Path(), "AS3 socket buffer");
    EXPECT_EQ(b->WriteBytes("abcdefghij", 10), 10);
    char out[16] = {};
    EXPECT_EQ(b->ReadBytes(out, 4), 4);
    EXPECT_EQ(std::string(out, 4), "abcd");
    EXPECT_EQ(b->Position(), 4);
    EXPECT_EQ(b->BytesLeft(), 6);
    // Past the end: clamped to the bytes left.
    EXPECT_EQ(b->Skip(2), 2);
    EXPECT_EQ(b->ReadBytes(out, 100), 4);
    EXPECT_EQ(std::string(out, 4), "ghij");
    EXPECT_EQ(b->Skip(5), 0);
    EXPECT_EQ(b->ReadBytes(out, 1), 0);
    // Read position at the length: compaction leaves nothing.
    b->Compact();
    EXPECT_EQ(b->Length(), 0);
    EXPECT_EQ(b->Position(), 0);
    EXPECT_EQ(b->GetCapacity(), 0u);

    // Read position 0: nothing changes.
    b->WriteBytes("xyz", 3);
    size_t capacity = b->GetCapacity();
    b->Compact();
    EXPECT_EQ(b->Length(), 3);
    EXPECT_EQ(b->GetCapacity(), capacity);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->GetData()), 3), "xyz");
    // Partly read: the rest moves to the front.
    b->ReadBytes(out, 1);
    b->Compact();
    EXPECT_EQ(b->Length(), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->GetData()), 2), "yz");

    EXPECT_EQ(b->SeekTo(1, File::Seek_Set), 1);
    EXPECT_EQ(b->SeekTo(50, File::Seek_Set), 2);
    EXPECT_FALSE(b->Resize(10));
    EXPECT_EQ(b->CopyFrom(nullptr, 1), -1);
    EXPECT_FALSE(b->Close());
}

TEST(AS3SocketBuffer, StorageShrinksOnceTheDataFallsBelowHalf) {
    Ptr<AS3SocketBuffer> b = AdoptRef(new AS3SocketBuffer());
    std::string bytes(1000, 'q');
    b->WriteBytes(bytes.data(), 1000);
    size_t grown = b->GetCapacity();
    EXPECT_GE(grown, 1000u);
    char sink[1000];
    b->ReadBytes(sink, 200);
    b->Compact();
    EXPECT_EQ(b->GetCapacity(), grown); // 800 left: at least half of the storage
    b->ReadBytes(sink, 300);
    b->Compact();
    EXPECT_LT(b->GetCapacity(), grown); // 500 left: below half
    EXPECT_GE(b->GetCapacity(), 500u);
    EXPECT_EQ(b->Length(), 500);
}

// A test thread in the worker's place: it carries out the steps the test hands it, one at a
// time, and stops when the socket asks it to.
class FakeWorker {
public:
    static int32_t Run(Thread*, void* user) {
        auto* socket = static_cast<AS3Socket*>(user);
        FakeWorker* self = current;
        for (;;) {
            std::function<void(AS3Socket*)> step;
            {
                std::unique_lock<std::mutex> lock(self->mutex_);
                // The close flag is the worker's own check between its passes.
                while (self->steps_.empty()) {
                    if (socket->IsCloseRequested())
                        return 0;
                    self->wake_.wait_for(lock, std::chrono::milliseconds(5));
                }
                step = std::move(self->steps_.front());
            }
            step(socket);
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->steps_.pop_front();
            ++self->done_;
            self->finished_.notify_all();
            if (self->exitAfter_)
                return 0;
        }
    }
    // Runs step on the worker thread and waits until it has run.
    void Do(std::function<void(AS3Socket*)> step, bool exitAfter = false) {
        std::unique_lock<std::mutex> lock(mutex_);
        exitAfter_ = exitAfter;
        uint64_t target = done_ + 1;
        steps_.push_back(std::move(step));
        wake_.notify_all();
        finished_.wait(lock, [&] { return done_ >= target; });
    }
    static inline FakeWorker* current = nullptr;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<std::function<void(AS3Socket*)>> steps_;
    uint64_t done_ = 0;
    bool exitAfter_ = false;
};

class AS3SocketTest : public Test::EventFixture {
public:
    AS3SocketTest() { FakeWorker::current = &worker; }
    ~AS3SocketTest() override { FakeWorker::current = nullptr; }
    FakeWorker worker;
};

TEST_F(AS3SocketTest, WithoutBuffersEverythingAnswersNothing) {
    Ptr<AS3Socket> s = AdoptRef(new AS3Socket(nullptr));
    char out[4];
    EXPECT_EQ(s->GetBytesAvailable(), 0u);
    EXPECT_EQ(s->GetBytesPending(), 0u);
    EXPECT_EQ(s->ReadReceived(out, 4), 0);
    EXPECT_FALSE(s->QueueSend("ab", 2));
    EXPECT_EQ(s->GetPort(), 0);
    EXPECT_EQ(s->GetTimeout(), 20000u);
    EXPECT_FALSE(s->IsWorkerRunning());
    s->Close(); // never connected: returns at once
    EXPECT_FALSE(s->IsWorkerRunning());
    EXPECT_EQ(s->GetVM(), nullptr);
}

TEST_F(AS3SocketTest, ReadsWritesAndCountsWithTheWorker) {
    Ptr<AS3Socket> s = AdoptRef(new AS3Socket(nullptr));
    ASSERT_TRUE(s->Start("localhost", 4321, FakeWorker::Run));
    EXPECT_TRUE(s->IsWorkerRunning());
    EXPECT_EQ(s->GetPort(), 4321);
    EXPECT_STREQ(s->GetHost().ToCStr(), "localhost");

    // 3 bytes received, 4 asked for: 3 read and consumed.
    worker.Do([](AS3Socket* w) { w->WorkerReceived("abc", 3); });
    char out[16] = {};
    EXPECT_EQ(s->ReadReceived(out, 4), 3);
    EXPECT_EQ(std::string(out, 3), "abc");
    EXPECT_EQ(s->GetBytesAvailable(), 0u);

    // 10 received, 4 read: 6 left at once, before the worker's next compaction.
    worker.Do([](AS3Socket* w) { w->WorkerReceived("0123456789", 10); });
    EXPECT_EQ(s->ReadReceived(out, 4), 4);
    EXPECT_EQ(s->GetBytesAvailable(), 6u);
    // A pass that receives nothing pushes no command, but compacts.
    size_t commands = s->GetQueuedCommandCount();
    worker.Do([](AS3Socket* w) { w->WorkerReceived(nullptr, 0); });
    EXPECT_EQ(s->GetQueuedCommandCount(), commands);
    EXPECT_EQ(s->GetBytesAvailable(), 6u);
    EXPECT_EQ(s->ReadReceived(out, 6), 6);
    EXPECT_EQ(std::string(out, 6), "456789");

    // Writes of 5 and 7 bytes wait for the next send pass.
    EXPECT_TRUE(s->QueueSend("hello", 5));
    EXPECT_TRUE(s->QueueSend(" world", 7));
    EXPECT_EQ(s->GetBytesPending(), 12u);
    std::string sent;
    worker.Do([&](AS3Socket* w) {
        Array<uint8_t> bytes;
        ASSERT_TRUE(w->WorkerTakeSendBytes(bytes));
        sent.assign(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    });
    EXPECT_EQ(sent, std::string("hello world", 12));
    EXPECT_EQ(s->GetBytesPending(), 0u);

    // Two data commands so far; close drops the buffers, keeps the queue.
    EXPECT_EQ(s->GetQueuedCommandCount(), 2u);
    s->Close();
    EXPECT_FALSE(s->IsWorkerRunning());
    EXPECT_EQ(s->GetReceiveBuffer(), nullptr);
    EXPECT_EQ(s->GetSendBuffer(), nullptr);
    EXPECT_EQ(s->GetBytesAvailable(), 0u);
    EXPECT_EQ(s->GetQueuedCommandCount(), 2u);
    EXPECT_EQ(s->GetPort(), 4321);
}

TEST_F(AS3SocketTest, AWorkerThatEndsByItselfLeavesTheBuffers) {
    Ptr<AS3Socket> s = AdoptRef(new AS3Socket(nullptr));
    ASSERT_TRUE(s->Start("h", 1, FakeWorker::Run));
    worker.Do(
        [](AS3Socket* w) {
            w->WorkerReceived("xy", 2);
            w->WorkerLostConnection();
        },
        true);
    // The worker has returned once Close's wait is over; its bytes are still readable before.
    EXPECT_TRUE(s->IsCloseRequested());
    EXPECT_EQ(s->GetBytesAvailable(), 2u);
    s->Close();
    EXPECT_FALSE(s->IsWorkerRunning());
    EXPECT_EQ(s->GetQueuedCommandCount(), 2u);
}

// Unread input stops at its bound: of a piece that would pass it only what fits is taken, a
// pass at the bound takes nothing and counts as held, and the connection stays; once script
// reads, the room comes back. A script that reads keeps taking however much passes through.
TEST_F(AS3SocketTest, UnreadInputStopsAtTheBoundAndGoesOnOnceRead) {
    const std::string piece(size_t(1) << 20, 'p');
    Ptr<AS3Socket> s = AdoptRef(new AS3Socket(nullptr));
    ASSERT_TRUE(s->Start("localhost", 4321, FakeWorker::Run));
    std::vector<char> out(piece.size());
    // A reader: twice the bound passes through.
    for (uint32_t i = 0; i < 2 * (AS3Socket::kMaxUnreadBytes / piece.size()); ++i) {
        int32_t taken = 0;
        worker.Do([&](AS3Socket* w) { taken = w->WorkerReceived(piece.data(), int32_t(piece.size())); });
        ASSERT_EQ(taken, int32_t(piece.size())) << i;
        ASSERT_EQ(s->ReadReceived(out.data(), int32_t(out.size())), int32_t(piece.size()));
    }
    EXPECT_EQ(s->GetHeldPasses(), 0u);
    // No reader: 3 bytes short of the bound, then a piece of 5 of which 3 fit.
    const uint32_t pieces = AS3Socket::kMaxUnreadBytes / uint32_t(piece.size());
    for (uint32_t i = 0; i + 1 < pieces; ++i)
        worker.Do([&](AS3Socket* w) {
            EXPECT_EQ(w->WorkerReceived(piece.data(), int32_t(piece.size())), 1 << 20);
        });
    worker.Do([&](AS3Socket* w) {
        EXPECT_EQ(w->WorkerReceived(piece.data(), int32_t(piece.size()) - 3), (1 << 20) - 3);
    });
    worker.Do([&](AS3Socket* w) { EXPECT_EQ(w->WorkerReceived("abcde", 5), 3); });
    EXPECT_EQ(s->GetBytesAvailable(), AS3Socket::kMaxUnreadBytes);
    EXPECT_EQ(s->GetHeldPasses(), 0u);
    const size_t queued = s->GetQueuedCommandCount();
    int32_t taken = -1;
    worker.Do([&](AS3Socket* w) {
        taken = w->WorkerReceived("de", 2);
        EXPECT_EQ(w->WorkerReceiveRoom(), 0u);
    });
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(s->GetHeldPasses(), 1u);
    EXPECT_FALSE(s->IsCloseRequested()) << "the connection stays";
    EXPECT_EQ(s->GetQueuedCommandCount(), queued) << "no data, error or close for a held pass";
    // Script reads 2 bytes: the next pass takes the two the peer still has.
    ASSERT_EQ(s->ReadReceived(out.data(), 2), 2);
    worker.Do([&](AS3Socket* w) {
        EXPECT_EQ(w->WorkerReceiveRoom(), 2u);
        taken = w->WorkerReceived("de", 2);
    });
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(s->GetBytesAvailable(), AS3Socket::kMaxUnreadBytes);
    // What was taken is all there, in order, at the end.
    std::vector<char> all(AS3Socket::kMaxUnreadBytes);
    ASSERT_EQ(s->ReadReceived(all.data(), int32_t(all.size())), int32_t(all.size()));
    EXPECT_EQ(std::string(all.end() - 6, all.end()), "pabcde");
    EXPECT_EQ(s->GetBytesAvailable(), 0u);
    s->Close();
}

TEST_F(AS3SocketTest, QueuedCommandsBecomeEventsInOrder) {
    AS3Value owner;
    EventDispatcher* d = NewDispatcher(owner);
    SetName(owner, "socket");
    std::vector<std::string> seen;
    auto record = [&](Event* e) {
        std::string line = e->GetType().ToCStr();
        AS3Value loaded;
        if (e->GetProperty(Name("bytesLoaded"), loaded) && loaded.IsNumeric())
            line += " " + Text(loaded);
        else
            vm->ClearException();
        seen.push_back(line);
    };
    for (const char* type : {"connect", "socketData", "close"}) {
        d->AddEventListener(Str(type), Listener(std::string("on") + type, record), false, 0, false);
    }

    Ptr<AS3Socket> s = AdoptRef(new AS3Socket(static_cast<AS3Object*>(owner.AsObject())));
    EXPECT_EQ(s->GetVM(), vm);
    AS3SocketList list;
    ASSERT_TRUE(list.Add(s));
    int32_t five = 5, seven = 7;
    s->PushCommand(AS3SocketCommand::kConnect, nullptr, 0);
    s->PushCommand(AS3SocketCommand::kData, &five, 1);
    s->PushCommand(AS3SocketCommand::kData, &seven, 1);
    s->PushCommand(2, nullptr, 0); // not a type the delivery knows
    s->PushCommand(AS3SocketCommand::kClose, nullptr, 0);
    list.ProcessEvents();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "connect");
    // The byte counts travel in the event's bytesLoaded where the ProgressEvent class has one.
    AS3Value probe = NewEvent("socketData", false, false, "ProgressEvent");
    AS3Value loaded;
    bool hasCounts = Ev(probe)->GetProperty(Name("bytesLoaded"), loaded) && loaded.IsNumeric();
    vm->ClearException();
    EXPECT_EQ(seen[1], hasCounts ? "socketData 5" : "socketData");
    EXPECT_EQ(seen[2], hasCounts ? "socketData 7" : "socketData");
    EXPECT_EQ(seen[3], "close");
    EXPECT_EQ(s->GetQueuedCommandCount(), 0u);
    EXPECT_EQ(list.GetSize(), 1u);

    // Once only the list holds the socket it is dropped without delivering.
    s->PushCommand(AS3SocketCommand::kConnect, nullptr, 0);
    s = nullptr;
    list.ProcessEvents();
    EXPECT_EQ(list.GetSize(), 0u);
    EXPECT_EQ(seen.size(), 4u);
}

} // namespace
