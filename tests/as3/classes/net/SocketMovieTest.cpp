// The socket corpus movie played against an echo server on 127.0.0.1: it asks the port through
// ExternalInterface, sends the same values in both byte orders and prints what comes back; the
// server sees the bytes each order puts on the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "as3/movieroot/AS3Support.h"
#include "kernel/thread/Thread.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"
#include "support/fakes/FakeExternalInterfaceHandler.h"
#include "support/net/LoopbackSocketServer.h"

namespace Rediduduv {
namespace Test {
namespace {

// Plays one movie from load to its final trace, then compares three records of the run: the traced
// text, the call made to the host and the bytes the server received. The tag loader table is saved
// and filled first, because creating the movie depends on it, and is put back once the movie is
// gone. The server and the host outlive the movie's inner scope, so both can still be questioned
// after it ends.
constexpr uint32_t kTraceMessage = 0x1000;

std::string WireBytes(std::initializer_list<int> values) {
    // Appending byte by byte keeps the zeros of the double, where a C string would end at the
    // first one.
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

TEST(SocketMovie, TalksToTheEchoServerInBothByteOrders) {
    // The table is shared by the whole process, so its entries are copied here in code order;
    // saved[code] is then the entry to reinstall.
    std::vector<RIr::TagLoader> saved;
    for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
        saved.push_back(RIr::TagLoaderTable::GetTagLoader(code));
    RIr::InstallAllTagLoaders();
    LoopbackSocketServer server(LoopbackSocketServer::Mode::kEcho);
    const RIr::Value port = RIr::Value::Int(server.GetPort());
    Ptr<FakeExternalInterfaceHandler> host = MakePtr<FakeExternalInterfaceHandler>();
    // The host gets the address of port, not a copy, so port is declared outside the movie's
    // scope.
    host->answer = &port;
    Ptr<RecordingLog> log = AdoptRef(new RecordingLog);
    std::string trace;
    std::string messages;
    {
        Ptr<RIr::Loader> loader = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader->SetLog(log.Get());
        loader->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
        loader->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
        Ptr<RIr::MovieDefImpl> def = loader->CreateMovie(RD_MOVIE_CORPUS_DIR "/socket.swf", RIr::kLoadWaitCompletion);
        ASSERT_TRUE(def);
        def->WaitForLoadFinish(false);
        Ptr<RIr::MovieImpl> movie = AdoptRef(def->CreateInstance(false));
        ASSERT_TRUE(movie);
        movie->SetState(RIr::kStateExternalInterface, host.Get());
        // Frames until the movie says it is done (bounded): the events arrive with the frames.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Without "done" the loop ends at the time limit, and the comparison below shows how far
        // the movie got.
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            movie->Advance(i == 0 ? 0.0f : movie->GetFrameTime(), 0, true);
            // GetMessages is read from its start on each pass, so both texts are rebuilt;
            // otherwise earlier lines would be added again.
            trace.clear();
            messages.clear();
            for (const RecordingLog::Message& m : log->GetMessages()) {
                if (m.type == kTraceMessage)
                    trace += m.text;
                messages += m.text + "\n";
            }
            if (trace.find("done") != std::string::npos)
                break;
            ThreadSleep(2);
        }
    }
    for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
        RIr::TagLoaderTable::Install(code, saved[size_t(code)]);
    std::ifstream in(RD_MOVIE_EXPECTED_DIR "/socket/expected.txt");
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(trace, expected.str()) << messages;
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0].name, "testPort");
    // The wire: int -2, short 513, UTF "hello", double 1.25, byte 7; big then little.
    const std::string big = WireBytes({0xFF, 0xFF, 0xFF, 0xFE, 0x02, 0x01, 0x00, 0x05, 'h', 'e', 'l',
                                   'l',  'o',  0x3F, 0xF4, 0,    0,    0,    0,    0,    0,   7});
    const std::string little = WireBytes({0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x05, 0x00, 'h', 'e', 'l',
                                      'l',  'o',  0,    0,    0,    0,    0,    0,    0xF4, 0x3F, 7});
    // Each order takes 4 + 2 + 2 + 5 + 8 + 1 = 22 bytes, so the wait is for 44.
    EXPECT_TRUE(server.WaitForReceived(big.size() + little.size()));
    EXPECT_EQ(server.GetReceived(), big + little);
}

} // namespace
} // namespace Test
} // namespace Rediduduv
