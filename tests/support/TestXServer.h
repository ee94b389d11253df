// An X server of the test's own (Xvfb) on the first free display, for tests that show real
// windows; stopped when the holder goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace Rediduduv::Test {

class TestXServer {
public:
    // screen: Xvfb's screen geometry and depth, such as "640x480x24".
    explicit TestXServer(const char* screen = "640x480x24");
    ~TestXServer();
    TestXServer(const TestXServer&) = delete;
    TestXServer& operator=(const TestXServer&) = delete;
    // Empty when the server did not start.
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace Rediduduv::Test
