// Asynchronous events: posting from threads, delivery by type and name in order, listener
// removal, and what a handler may do during the dispatch.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/services/AsyncEventManager.h"

using namespace Rediduduv;
using namespace std::string_literals;

namespace {

// Writes each event it hears as "tag:name=payload" into a log that several listeners share, so one
// comparison of the vector checks who was called, in which order and with what. The log is
// borrowed and must outlive the listener.
struct AsyncEventTestListener : AsyncEventManagerListener {
    explicit AsyncEventTestListener(std::string tag, std::vector<std::string>* log)
        : tag(std::move(tag)), log(log) {}
    void handleEvent(const std::string& name, const std::string& payload) override {
        log->push_back(tag + ":" + name + "=" + payload);
        // The hook is optional, and calling an empty std::function would throw. It runs after the
        // entry is logged, so the log shows the event even if the hook removes listeners.
        if (onEvent)
            onEvent();
    }
    std::string tag;
    std::vector<std::string>* log;
    std::function<void()> onEvent;
};

TEST(AsyncEventManager, DeliversByTypeAndExactNameInPostingOrder) {
    AsyncEventManager manager;
    std::vector<std::string> log;
    AsyncEventTestListener a("a", &log), b("b", &log), c("c", &log);
    manager.addListener(1, "Open", &a);
    manager.addListener(1, "Open", &b);
    manager.addListener(2, "Open", &c);
    manager.post(1, "Open", "x");
    manager.post(2, "Open", "y");
    manager.post(1, "open", "case");   // no listener: dropped
    // The s suffix keeps the zero byte, so this name has five characters against the four of
    // "Open". A comparison that stopped at the first zero would wrongly deliver it.
    manager.post(1, "Open\0"s, "nul"); // longer name
    manager.post(3, "Open", "type");
    // The length 7 keeps the bytes after the zero; built from the bare literal, the payload would
    // end after "bin".
    manager.post(1, "Open", std::string("bin\0ary", 7));
    // Posting only queues; no handler runs until dispatch().
    EXPECT_TRUE(log.empty());
    manager.dispatch();
    // One event reaches both its listeners before the next event starts, so a and b hear x before
    // c hears y. The three unmatched posts leave no entry.
    EXPECT_EQ(log, (std::vector<std::string>{"a:Open=x", "b:Open=x", "c:Open=y",
                                             "a:Open=" + std::string("bin\0ary", 7),
                                             "b:Open=" + std::string("bin\0ary", 7)}));
    EXPECT_EQ(manager.pendingCount(), 0u);
    log.clear();
    manager.dispatch();
    EXPECT_TRUE(log.empty());

    // Only the earlier of two listeners with the same type and name goes.
    manager.removeListener(1, "Open");
    manager.removeListener(9, "None");
    manager.post(1, "Open", "z");
    manager.dispatch();
    EXPECT_EQ(log, (std::vector<std::string>{"b:Open=z"}));
    EXPECT_EQ(manager.listenerCount(), 2u);
}

TEST(AsyncEventManager, EventsFromSeveralThreadsKeepEachThreadsOrder) {
    AsyncEventManager manager;
    std::vector<std::string> log;
    AsyncEventTestListener listener("l", &log);
    // All four types share one listener and one unguarded log. That works because the threads only
    // post, while the handlers run in dispatch() on the test's thread.
    for (int t = 0; t < 4; ++t)
        manager.addListener(t, "e", &listener);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&manager, t] {
            for (int i = 0; i < 200; ++i)
                manager.post(t, "e", std::to_string(t) + "/" + std::to_string(i));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    manager.dispatch();
    ASSERT_EQ(log.size(), 800u);
    // next[t] is the number expected next from thread t. Threads may interleave in any way, but
    // each one's own numbers must rise from 0 without gaps.
    std::vector<int> next(4, 0);
    for (const std::string& line : log) {
        // The thread digit follows the four characters of "l:e=", so "l:e=2/17" gives 2. One digit
        // is enough because t stays below 4.
        int t = line[std::string("l:e=").size()] - '0';
        EXPECT_EQ(line, "l:e=" + std::to_string(t) + "/" + std::to_string(next[t]));
        ++next[t];
    }
}

TEST(AsyncEventManager, HandlersMayRemoveListenersAndPostForTheNextFrame) {
    AsyncEventManager manager;
    std::vector<std::string> log;
    AsyncEventTestListener first("first", &log);
    auto* second = new AsyncEventTestListener("second", &log);
    manager.addListener(1, "Closed", &first);
    manager.addListener(1, "Closed", second);
    first.onEvent = [&] {
        // The socket layer deletes its transport when it hears it closed.
        manager.removeListener(1, "Closed");
        // The first call takes out the earlier entry, first, and this one takes out second. Both
        // must be gone before the delete, or the running dispatch would call a freed listener.
        manager.removeListener(1, "Closed");
        delete second;
        second = nullptr;
        manager.post(1, "Again", "later");
    };
    manager.addListener(1, "Again", &first);
    manager.post(1, "Closed", "");
    manager.dispatch();
    EXPECT_EQ(log, (std::vector<std::string>{"first:Closed="}));
    // Without this, hearing "Again" would run the hook a second time and post one more event.
    first.onEvent = nullptr;
    manager.dispatch();
    EXPECT_EQ(log, (std::vector<std::string>{"first:Closed=", "first:Again=later"}));
    EXPECT_EQ(&AsyncEventManager::getInstance(), &AsyncEventManager::getInstance());
}

} // namespace
