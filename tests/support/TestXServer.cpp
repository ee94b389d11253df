/*
 * Starts Xvfb in a child process and learns its display number through a pipe: the child inherits
 * the write end, and the constructor blocks on the read end until a newline or end of file. The
 * destructor terminates the child and reaps it.
 */
#include "tests/support/TestXServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Rediduduv::Test {

TestXServer::TestXServer(const char* screen) {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen,
               static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips the exit handlers inherited from the test
        // process.
        _exit(127);
    }
    // With the parent's copy open, a child that died early would never produce end of file.
    close(fds[1]);
    // The server writes its display number once it accepts connections.
    char buffer[32];
    std::string number;
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) {
        number.append(buffer, size_t(n));
        if (number.find('\n') != std::string::npos)
            break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    if (!number.empty())
        display_ = ":" + number;
}

TestXServer::~TestXServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

} // namespace Rediduduv::Test
