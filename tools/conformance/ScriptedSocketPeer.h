// The peer of a conformance movie's script socket, played from the socket.json beside it: a list
// of steps ("Receive" the expected bytes from the movie, "Send" a payload to it, "Disconnect",
// "WaitForDisconnect") carried out in order as the movie's socket sends and receives. The
// factory hands every socket the movie makes the same script; no network is used.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/NetSocket.h"

namespace Rediduduv::Conformance {

struct SocketStep {
    enum class Kind { kReceive, kSend, kDisconnect, kWaitForDisconnect };
    Kind kind = Kind::kReceive;
    std::string bytes; // expected (Receive) or payload (Send)
};

// Parses socket.json; false with why set on a malformed script.
bool ParseSocketScript(const std::string& json, std::vector<SocketStep>* steps, std::string* why);

// The script's state is shared by the sockets and guarded by mutex_ (the movie's socket worker
// and the runner's thread both reach it).
class ScriptedSocketFactory final : public Platform::NetSocketFactory {
public:
    explicit ScriptedSocketFactory(std::vector<SocketStep> steps) : steps_(std::move(steps)) {}
    Platform::NetSocket* Create() override;
    void Destroy(Platform::NetSocket* socket) override;

    // The bytes the movie sent that differed from a Receive step ("" when none did).
    std::string GetMismatch();

    // Socket side.
    long ClientSend(const void* bytes, size_t count);
    // Bytes for the movie, 0 when the peer has closed, -1 when nothing is there yet.
    long ClientReceive(void* buffer, size_t count);
    void ClientClosed();

private:
    void AdvanceLocked();

    std::mutex mutex_;
    std::vector<SocketStep> steps_;
    size_t next_ = 0;
    std::string fromClient_;
    std::string toClient_;
    bool peerClosed_ = false;
    bool clientClosed_ = false;
    std::string mismatch_;
};

} // namespace Rediduduv::Conformance
