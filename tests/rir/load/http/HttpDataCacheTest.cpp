// The loader's HTTP data cache: one fetch per URL, failures not cached, counted data that
// outlives a drop, and concurrent loads sharing one entry.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "rir/load/http/HttpDataCache.h"
#include "rir/load/http/HttpDataFile.h"
#include "support/net/LoopbackHttpServer.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::LoopbackHttpServer;

namespace {

// The body repeats the request target, so bytes from one URL cannot pass for those of another.
// Only "/missing" sets an error status.
LoopbackHttpServer::Response ServeByPath(const LoopbackHttpServer::Request& request) {
    LoopbackHttpServer::Response r;
    if (request.target == "/missing") {
        r.status = 404;
        r.body = "not here";
    } else if (request.target == "/empty") {
        r.body = "";
    } else {
        r.body = "bytes of " + request.target;
    }
    return r;
}

// The size is passed on its own, so the bytes need no terminating zero.
std::string AsString(const HttpData* data) {
    return std::string(reinterpret_cast<const char*>(data->GetData()), data->GetSize());
}

} // namespace

TEST(HttpDataCache, FetchesEachUrlOnceWhileCached) {
    LoopbackHttpServer server(ServeByPath);
    ASSERT_TRUE(server.Start());
    HttpDataCache cache;
    String url(server.Url("/a.swf").c_str());
    Ptr<HttpData> first = cache.FetchURLData(url);
    Ptr<HttpData> second = cache.FetchURLData(url);
    ASSERT_TRUE(first);
    // Both loads hold the same object, and the server saw a single request, so the second load was
    // answered from the cache.
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(AsString(first), "bytes of /a.swf");
    EXPECT_EQ(server.GetRequestCount(), 1u);
    EXPECT_EQ(cache.GetEntryCount(), 1u);

    // Keys compare byte for byte: another case is another URL.
    Ptr<HttpData> upper = cache.FetchURLData(String(server.Url("/A.swf").c_str()));
    ASSERT_TRUE(upper);
    EXPECT_EQ(AsString(upper), "bytes of /A.swf");
    EXPECT_EQ(cache.GetEntryCount(), 2u);
}

TEST(HttpDataCache, FailedFetchIsNotCachedAndEmptyBodyIs) {
    LoopbackHttpServer server(ServeByPath);
    ASSERT_TRUE(server.Start());
    HttpDataCache cache;
    // The second try reaches the server again: two failures make two requests and leave no entry
    // behind.
    EXPECT_FALSE(cache.FetchURLData(String(server.Url("/missing").c_str())));
    EXPECT_FALSE(cache.FetchURLData(String(server.Url("/missing").c_str())));
    EXPECT_EQ(server.GetRequestCount(), 2u);
    EXPECT_EQ(cache.GetEntryCount(), 0u);

    // A successful answer without bytes is still a result: the caller gets an object, and the
    // cache keeps an entry for it.
    Ptr<HttpData> empty = cache.FetchURLData(String(server.Url("/empty").c_str()));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->IsEmpty());
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    // A file over no bytes is not open: the loader treats it as a failed open.
    Ptr<HttpDataFile> file = AdoptRef(new HttpDataFile(String("http://x/empty"), empty));
    EXPECT_FALSE(file->IsOpen());
}

TEST(HttpDataCache, DroppedBytesStayValidForTheirHolders) {
    LoopbackHttpServer server(ServeByPath);
    ASSERT_TRUE(server.Start());
    HttpDataCache cache;
    String url(server.Url("/held.swf").c_str());
    Ptr<File> file;
    {
        // The inner scope ends the test's own hold on the data. After the drop below, the file is
        // what keeps the bytes alive.
        Ptr<HttpData> data = cache.FetchURLData(url);
        ASSERT_TRUE(data);
        file = AdoptRef<File>(new HttpDataFile(url, data));
    }
    // Dropping removes the cache's entry, not the bytes that others still hold.
    cache.DropURLData(url);
    cache.DropURLData(url); // absent: nothing happens
    EXPECT_EQ(cache.GetEntryCount(), 0u);
    char buffer[64] = {};
    // The read asks for 64 bytes and returns the number it got, here the 18 of "bytes of
    // /held.swf".
    int32_t n = file->ReadBytes(buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, size_t(n)), "bytes of /held.swf");
    EXPECT_STREQ(file->Path(), url.ToCStr());

    // After the drop the next load fetches again.
    EXPECT_TRUE(cache.FetchURLData(url));
    // One request came before the drop and one after it.
    EXPECT_EQ(server.GetRequestCount(), 2u);
}

TEST(HttpDataCache, ConcurrentLoadsShareOneEntry) {
    LoopbackHttpServer server(ServeByPath);
    ASSERT_TRUE(server.Start());
    HttpDataCache cache;
    String url(server.Url("/shared.swf").c_str());
    constexpr int kThreads = 6;
    // The vector has its full size before a thread starts, and each thread writes its own element.
    // The threads need no lock as long as nothing resizes it.
    std::vector<Ptr<HttpData>> results(kThreads);
    std::vector<std::thread> threads;
    // i is captured by value because it changes while the threads run. The cache, URL and results
    // are shared by reference.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { results[size_t(i)] = cache.FetchURLData(url); });
    for (std::thread& t : threads)
        t.join();
    // Taken after the joins, this is the entry that stayed. Each thread must have received that
    // same object, even one whose own fetch finished later.
    Ptr<HttpData> cached = cache.FetchURLData(url);
    ASSERT_TRUE(cached);
    for (const Ptr<HttpData>& r : results)
        EXPECT_EQ(r.Get(), cached.Get());
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    // Threads that miss together may each ask the server, so anything from 1 to 6 requests is
    // accepted. What has to be single is the entry.
    EXPECT_GE(server.GetRequestCount(), 1u);
    EXPECT_LE(server.GetRequestCount(), size_t(kThreads));
}
