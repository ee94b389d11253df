// The room client against a real Socket.IO 0.9 server under node on 127.0.0.1 (tests/net/server),
// over plain connections and over verified TLS with a certificate made at test time.
#include "net/CurlGet.h"
#include "net/EasyWsClient.h"
#include "net/GameThreadPump.h"
#include "net/HublineClient.h"
#include "net/WsTestServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Rediduduv {
namespace {

using Test::PumpUntil;

// Installs the server's packages once per build folder; concurrent tests wait on one lock. The
// files are replaced by rename, so a server another test starts meanwhile never reads one half
// copied.
bool PrepareServer() {
    // Both paths are put between single quotes in the command below, so spaces are fine but a
    // single quote in a path is not.
    std::string work = RD_ROOM_SERVER_WORK;
    std::string source = RD_ROOM_SERVER_SOURCE;
    // The lock file lies beside the work folder and is held until the inner shell ends. That
    // script is in double quotes, so its $f is escaped; otherwise the outer shell would replace it
    // before the loop ran. The three files are copied on each call, while npm runs only if
    // socket.io is not installed yet.
    std::string command = "mkdir -p '" + work + "' && flock '" + work +
                          ".lock' sh -c \"for f in package.json package-lock.json server.js; do cp '" + source +
                          "'/\\$f '" + work + "'/\\$f.tmp && mv -f '" + work + "'/\\$f.tmp '" + work +
                          "'/\\$f || exit 1; done && cd '" + work +
                          "' && (test -d node_modules/socket.io || npm ci --ignore-scripts " +
                          "--no-audit --no-fund >npm.log 2>&1)\"";
    // The steps are chained with &&, so zero means that each one that had to run succeeded.
    return system(command.c_str()) == 0;
}

// Runs node as a child process tied to two pipes: its output tells the ports, and its input, held
// open by this object, keeps it running. The constructor returns once the port line is read or has
// failed to come.
class NodeServer {
public:
    NodeServer(const std::string& cert, const std::string& key, const std::string& roomHost) {
        // "out" carries the child's output to the test and "in" the test's side to the child's
        // input; index 0 is the read end of each.
        int out[2], in[2];
        // On failure the ports stay 0, which the caller checks.
        if (pipe(out) != 0 || pipe(in) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child inherits a copy of its own input's write end. If it kept that open, its
            // input would not end when the destructor closes the parent's copy.
            close(in[1]);
            close(out[0]);
            if (!cert.empty()) {
                setenv("TLS_CERT", cert.c_str(), 1);
                setenv("TLS_KEY", key.c_str(), 1);
            }
            setenv("ROOM_HOST", roomHost.c_str(), 1);
            if (chdir(RD_ROOM_SERVER_WORK) == 0)
                execlp("node", "node", "server.js", static_cast<char*>(nullptr));
            // Reached only when chdir or exec fails. _exit skips the exit handlers and buffered
            // output copied from the test process.
            _exit(127);
        }
        close(in[0]);
        // With the parent's write end closed, a child that dies early gives end of file at once,
        // so the read loop need not wait out its time limit.
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        std::string line;
        char c;
        pollfd p{stdout_, POLLIN, 0};
        // Reads byte by byte up to the newline. The 20 seconds apply to each wait, not to the
        // whole line.
        while (poll(&p, 1, 20000) == 1 && read(stdout_, &c, 1) == 1 && c != '\n')
            line += c;
        // "PORTS 4001 4002" sets both; if only one number can be read, both go back to 0, so
        // lookupPort alone tells whether the start worked.
        if (sscanf(line.c_str(), "PORTS %d %d", &lookupPort, &socketPort) != 2)
            lookupPort = socketPort = 0;
    }
    ~NodeServer() {
        if (stdin_ >= 0)
            close(stdin_); // the server ends when its input does
        // After a failed fork pid_ is -1, and kill with -1 would signal every process the user may
        // signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waits for the end of the child and collects its status, so no zombie stays behind.
            waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0)
            close(stdout_);
    }
    int lookupPort = 0;
    int socketPort = 0;

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

// Callbacks with empty bodies leave no entry, so they may arrive without upsetting the comparison
// of the full list.
struct RoomRecorder : HublineClientDelegate {
    void clientDisconnectedFromService(HublineClient*, const std::string& r) override {
        calls.push_back("disconnected:" + r);
    }
    void clientRoomCreated(HublineClient*, const std::string& id) override { calls.push_back("created:" + id); }
    void clientFailedToCreateRoom(HublineClient*) override { calls.push_back("createFailed"); }
    void clientJoinedRoom(HublineClient*, const std::string& id) override { calls.push_back("joined:" + id); }
    void clientFailedToJoinRoom(HublineClient*) override { calls.push_back("joinFailed"); }
    void clientRoomLocked(HublineClient*) override { calls.push_back("locked"); }
    void clientFailedToLockRoom(HublineClient*) override { calls.push_back("lockFailed"); }
    void clientStartSessionResult(HublineClient*, bool, const std::string&, const std::string&,
                                  const Json::Value&) override {}
    void clientStopSessionResult(HublineClient*, bool, const std::string&, const std::string&,
                                 const Json::Value&) override {}
    void clientGetSessionStatusResult(HublineClient*, bool, const std::string&, const std::string&,
                                      const Json::Value&) override {}
    void clientSendSessionMessageResult(HublineClient*, bool, const std::string&, const std::string&) override {}
    void clientRoomWasDestroyed(HublineClient*) override { calls.push_back("destroyed"); }
    void clientCustomerJoinedRoom(HublineClient*, const std::string& id, const std::string& name,
                                  const Json::Value&) override {
        calls.push_back("customerJoined:" + id + ":" + name);
    }
    void clientCustomerRejoinedRoom(HublineClient*, const std::string&, const std::string&,
                                    const Json::Value&) override {}
    void clientCustomerLeftRoom(HublineClient*, const std::string&) override {}
    void clientCustomerSentMessage(HublineClient*, const std::string& id, const Json::Value& m) override {
        calls.push_back("customerMessage:" + id + ":" + m.asString());
    }
    void clientOwnerChangedUserBlob(HublineClient*, const Json::Value&) override {}
    void clientOwnerChangedRoomBlob(HublineClient*, const Json::Value&) override {}
    bool has(const std::string& c) const { return std::find(calls.begin(), calls.end(), c) != calls.end(); }
    std::vector<std::string> calls;
};

// Returns void because the ASSERT macros leave the function with a plain return.
void PlayARoom(bool secure) {
    ASSERT_TRUE(PrepareServer()) << "npm ci in " << RD_ROOM_SERVER_WORK << " failed (see npm.log there)";
    std::string dir;
    Test::TestCertificates certs;
    if (secure) {
        // mkdtemp writes the folder's name over the six X's, so it needs a writable array and not
        // a string literal.
        char dirTemplate[] = "/tmp/roomtlsXXXXXX";
        ASSERT_TRUE(mkdtemp(dirTemplate));
        dir = dirTemplate;
        // The certificate is made for "localhost", so the secure run must connect by that name. In
        // the plain run the paths stay empty and the server gets no TLS variables.
        certs = Test::TestCertificates::Make(dir, "localhost");
        // Set outside any client object, so it has to be in place before the client connects and
        // is changed back at the end.
        easywsclient::setCAFile(certs.caFile);
    }
    std::string host = secure ? "localhost" : "127.0.0.1";
    NodeServer server(certs.certFile, certs.keyFile, host);
    ASSERT_NE(server.lookupPort, 0) << "the node server did not start";
    Test::CurlGet get(certs.caFile);
    RoomRecorder rec;
    {
        // The inner block destroys the client before the results are compared and the certificates
        // removed; "get" and "rec" are declared outside it because the client uses them.
        HublineClient client("u1", secure, get.function(), server.socketPort, server.socketPort);
        client.setDelegate(&rec);
        client.createRoom(host + ":" + std::to_string(server.lookupPort), "app", Json::Value());
        // A failed creation ends the wait too, so it does not run through all 2000 rounds of at
        // least 5 ms, ten seconds or more.
        ASSERT_TRUE(PumpUntil([&] { return rec.has("created:R1") || rec.has("createFailed"); }));
        client.lockRoom();
        client.setRoomBlob("hello");
        ASSERT_TRUE(PumpUntil([&] { return rec.has("customerMessage:c1:hello"); }));
        client.sendMessageToRoomOwner("bye");
        ASSERT_TRUE(PumpUntil([&] { return rec.has("disconnected:ROOM_DESTROYED"); }));
    }
    // The recorder would note a "destroyed" call, so its absence shows that here the end of the
    // room is heard only through the disconnect reason.
    std::vector<std::string> expected = {"created:R1", "locked", "customerJoined:c1:Ann", "customerMessage:c1:hello",
                                         "disconnected:ROOM_DESTROYED"};
    EXPECT_EQ(rec.calls, expected);
    if (secure) {
        easywsclient::setCAFile("");
        ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
    }
}

TEST(RoomServiceIntegration, CreatesLocksAndTalksInARoomOverPlainConnections) { PlayARoom(false); }

TEST(RoomServiceIntegration, CreatesLocksAndTalksInARoomOverVerifiedTls) { PlayARoom(true); }

} // namespace
} // namespace Rediduduv
