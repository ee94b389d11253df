// A scripted WebSocket peer for the room client's tests: listens on 127.0.0.1 (optionally with
// TLS and a certificate made at test time), reads the client's request, answers the handshake as
// told, and reads and writes frames byte for byte. Blocking, with a bound on every wait.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Rediduduv::Test {

struct TestCertificates {
    // A CA and a server certificate for serverName signed by it, as PEM files in dir.
    static TestCertificates Make(const std::string& dir, const std::string& serverName);
    std::string caFile;
    std::string certFile;
    std::string keyFile;
};

struct WsFrame {
    bool fin = false;
    int opcode = -1;
    bool masked = false;
    size_t headerSize = 0;
    uint8_t key[4] = {0, 0, 0, 0};
    std::string payload; // unmasked
};

class WsTestServer {
public:
    WsTestServer();
    ~WsTestServer();

    int port() const { return port_; }
    // TLS for the next accepted connection.
    void useTls(const std::string& certFile, const std::string& keyFile);

    bool accept();
    // The request's lines up to the blank line; headers by lower-case name.
    bool readRequest();
    const std::vector<std::string>& requestLines() const { return lines_; }
    std::string header(const std::string& lowerName) const;
    // The server name the client sent in TLS, or empty.
    std::string serverName() const { return serverName_; }

    // 101 with the right accept key unless told otherwise.
    bool answerHandshake(bool rightAccept = true, bool withUpgrade = true);
    bool sendRaw(const std::string& bytes);
    bool sendFrame(int opcode, const std::string& payload, bool fin = true, bool mask = false);
    bool readFrame(WsFrame& frame);
    // True when the client closed the connection (reads end) within the bound.
    bool waitClosed();
    void closeConnection();

private:
    bool readExact(uint8_t* out, size_t size);
    long io(bool write, void* data, size_t size);

    int listener_ = -1;
    int port_ = 0;
    int conn_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    std::vector<std::string> lines_;
    std::map<std::string, std::string> headers_;
    std::string serverName_;
};

} // namespace Rediduduv::Test
