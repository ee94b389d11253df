// The scripted WebSocket peer and the test certificates.
#include "net/WsTestServer.h"

#include "net/EasyWsClient.h"
#include "platform/sys/SysSocket.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace Rediduduv::Test {

using namespace Rediduduv::Platform;

namespace {

// Plays the server side of a WebSocket connection with blocking calls, and makes the certificates
// for its TLS mode. A test accepts a client, reads its request, answers the handshake from the
// stored headers and then exchanges frames. Reads that need a full count go through readExact and
// writes through sendRaw; both use io, which picks TLS or the plain socket by whether ssl_ is set.
// One connection is held at a time, and accept drops the one before. This limit, in milliseconds,
// bounds the waits for a socket to become readable.
constexpr int kWaitMs = 5000;

EVP_PKEY* MakeKey() { return EVP_EC_gen("P-256"); }

// With a null issuer and issuerKey the certificate is self-signed: it names itself as issuer and
// is signed with its own key. The dns name is used only when ca is false. The caller owns the
// result and frees it.
X509* MakeCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuerKey, bool ca,
               const std::string& dns) {
    X509* cert = X509_new();
    // X.509 counts versions from zero, so 2 means version 3, which the extensions below require.
    X509_set_version(cert, 2);
    // The counter is shared by all calls in the process, so certificates from the same CA name get
    // different serials.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Validity starts an hour in the past, so a small clock difference does not make a new
    // certificate look not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    auto add = [&](int nid, const std::string& value) {
        if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str())) {
            // X509_add_ext stores a copy, so the local extension is still ours to free.
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
    };
    if (ca) {
        add(NID_basic_constraints, "critical,CA:TRUE");
        add(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add(NID_basic_constraints, "CA:FALSE");
        // Clients match the host name against this entry, so dns must be the name the client
        // connects with.
        add(NID_subject_alt_name, "DNS:" + dns);
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f)
        return;
    if (cert)
        PEM_write_X509(f, cert);
    if (key)
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
}

// OpenSSL calls this during SSL_accept, and arg is the server's serverName_. A client that sends
// no name leaves it empty, and returning OK lets the handshake go on.
int OnServerName(SSL* ssl, int*, void* arg) {
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    *static_cast<std::string*>(arg) = name ? name : "";
    return SSL_TLSEXT_ERR_OK;
}

} // namespace

TestCertificates TestCertificates::Make(const std::string& dir, const std::string& serverName) {
    EVP_PKEY* caKey = MakeKey();
    // The CA is made first, since the server certificate takes its issuer name from caCert and its
    // signature from caKey. The CA's private key is not written to any file.
    X509* caCert = MakeCert(caKey, "Room Test CA", nullptr, nullptr, true, "");
    EVP_PKEY* key = MakeKey();
    X509* cert = MakeCert(key, serverName, caCert, caKey, false, serverName);
    TestCertificates out{dir + "/ca.pem", dir + "/cert.pem", dir + "/key.pem"};
    WritePem(out.caFile, caCert, nullptr);
    WritePem(out.certFile, cert, nullptr);
    WritePem(out.keyFile, nullptr, key);
    X509_free(cert);
    X509_free(caCert);
    EVP_PKEY_free(key);
    EVP_PKEY_free(caKey);
    return out;
}

// Nothing else here assigns port_, so port() depends on this call filling it in.
WsTestServer::WsTestServer() { listener_ = SysSocketListenLoopback(port_); }

WsTestServer::~WsTestServer() {
    closeConnection();
    SysSocketClose(listener_);
    if (ctx_)
        SSL_CTX_free(ctx_);
}

// Call this before accept, which starts TLS only if ctx_ is set. The context keeps a pointer to
// serverName_, so the server object must stay at its address while the context is in use.
void WsTestServer::useTls(const std::string& certFile, const std::string& keyFile) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx_, certFile.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_set_tlsext_servername_callback(ctx_, OnServerName);
    SSL_CTX_set_tlsext_servername_arg(ctx_, &serverName_);
}

bool WsTestServer::accept() {
    // Dropping the previous connection first lets one server take several clients in turn.
    closeConnection();
    if (SysSocketWait(listener_, false, kWaitMs) != 1)
        return false;
    conn_ = SysSocketAccept(listener_);
    if (conn_ < 0)
        return false;
    if (ctx_) {
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, conn_);
        // The TLS handshake is part of accepting, so a client that breaks it off makes accept
        // return false.
        if (SSL_accept(ssl_) != 1) {
            closeConnection();
            return false;
        }
    }
    return true;
}

// Returns the byte count when positive. The TLS branch does not wait for the socket itself;
// readExact and waitClosed do that before they call it, while plain reads wait here.
long WsTestServer::io(bool write, void* data, size_t size) {
    if (ssl_)
        return write ? SSL_write(ssl_, data, int(size)) : SSL_read(ssl_, data, int(size));
    if (!write && SysSocketWait(conn_, false, kWaitMs) != 1)
        return -1;
    return write ? SysSocketSend(conn_, data, size) : SysSocketRecv(conn_, data, size);
}

bool WsTestServer::readExact(uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        // Decrypted bytes may already sit inside the SSL object, where waiting on the socket
        // cannot see them. Waiting without the SSL_pending check could time out although data is
        // at hand.
        if (ssl_ && SSL_pending(ssl_) == 0 && SysSocketWait(conn_, false, kWaitMs) != 1)
            return false;
        long n = io(false, out + done, size - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Reads one byte at a time so that nothing after the blank line is consumed and the client's first
// frame is left for readFrame. Lines without a colon go into lines_ only, and a repeated header
// keeps its last value.
bool WsTestServer::readRequest() {
    lines_.clear();
    headers_.clear();
    std::string line;
    for (;;) {
        uint8_t c;
        if (!readExact(&c, 1))
            return false;
        line += char(c);
        if (c != '\n')
            continue;
        if (line == "\r\n")
            return true;
        // Drops the closing "\r\n", so "Host: a\r\n" is stored as "Host: a" and then as header
        // "host" with value "a".
        std::string text = line.substr(0, line.size() - 2);
        lines_.push_back(text);
        size_t colon = text.find(':');
        if (colon != std::string::npos) {
            std::string name = text.substr(0, colon);
            for (char& ch : name)
                ch = char(tolower(static_cast<unsigned char>(ch)));
            size_t v = text.find_first_not_of(' ', colon + 1);
            headers_[name] = v == std::string::npos ? "" : text.substr(v);
        }
        line.clear();
    }
}

std::string WsTestServer::header(const std::string& lowerName) const {
    auto it = headers_.find(lowerName);
    return it == headers_.end() ? std::string() : it->second;
}

// Needs readRequest to have run, because the accept key is derived from the client's
// sec-websocket-key header. The two flags produce replies that a client should refuse.
bool WsTestServer::answerHandshake(bool rightAccept, bool withUpgrade) {
    std::string accept = easywsclient::acceptKeyFor(rightAccept ? header("sec-websocket-key") : "wrong");
    std::string reply = "HTTP/1.1 101 Switching Protocols\r\n";
    if (withUpgrade)
        reply += "Upgrade: websocket\r\n";
    reply += "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n";
    return sendRaw(reply);
}

bool WsTestServer::sendRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A send may take only part of the bytes, so the loop goes on from done. The cast is there
        // because io shares one buffer parameter for both directions; writing does not change the
        // bytes.
        long n = io(true, const_cast<char*>(bytes.data() + done), bytes.size() - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool WsTestServer::sendFrame(int opcode, const std::string& payload, bool fin, bool mask) {
    std::string frame;
    // The top bit marks the last fragment and the low four bits hold the opcode, so a whole text
    // frame starts with 0x81.
    frame += char((fin ? 0x80 : 0) | opcode);
    uint8_t m = mask ? 0x80 : 0;
    size_t n = payload.size();
    // Up to 125 bytes the length fits in the second byte. The value 126 announces a 16-bit length
    // and 127 a 64-bit one, high byte first: 300 bytes are written as 126, 0x01, 0x2C.
    if (n < 126) {
        frame += char(m | n);
    } else if (n < 65536) {
        frame += char(m | 126);
        frame += char(n >> 8);
        frame += char(n & 0xFF);
    } else {
        frame += char(m | 127);
        for (int i = 7; i >= 0; --i)
            frame += char((uint64_t(n) >> (8 * i)) & 0xFF);
    }
    // The key is fixed, so a masked frame has the same bytes on each run.
    const uint8_t key[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    if (mask)
        frame.append(reinterpret_cast<const char*>(key), 4);
    for (size_t i = 0; i < n; ++i)
        frame += char(mask ? (payload[i] ^ key[i & 3]) : payload[i]);
    return sendRaw(frame);
}

bool WsTestServer::readFrame(WsFrame& frame) {
    uint8_t h[2];
    if (!readExact(h, 2))
        return false;
    frame.fin = (h[0] & 0x80) != 0;
    frame.opcode = h[0] & 0x0F;
    frame.masked = (h[1] & 0x80) != 0;
    uint64_t length = h[1] & 0x7F;
    frame.headerSize = 2;
    // For 126, 0x01, 0x2C the length becomes 0x012C = 300 and headerSize 4, or 8 once a mask key
    // follows.
    if (length == 126) {
        uint8_t b[2];
        if (!readExact(b, 2))
            return false;
        length = (uint64_t(b[0]) << 8) | b[1];
        frame.headerSize += 2;
    } else if (length == 127) {
        uint8_t b[8];
        if (!readExact(b, 8))
            return false;
        length = 0;
        for (uint8_t x : b)
            length = (length << 8) | x;
        frame.headerSize += 8;
    }
    if (frame.masked) {
        if (!readExact(frame.key, 4))
            return false;
        frame.headerSize += 4;
    }
    frame.payload.resize(size_t(length));
    if (length && !readExact(reinterpret_cast<uint8_t*>(frame.payload.data()), size_t(length)))
        return false;
    // Masking is an XOR with the key repeated every four bytes, so applying it again restores the
    // payload.
    if (frame.masked)
        for (size_t i = 0; i < frame.payload.size(); ++i)
            frame.payload[i] = char(frame.payload[i] ^ frame.key[i & 3]);
    return true;
}

// Bytes that still arrive are read and dropped until the stream ends. On a plain socket a negative
// result covers timeouts as well, so it counts as not closed; for TLS the timeout has already been
// handled above.
bool WsTestServer::waitClosed() {
    uint8_t c;
    for (;;) {
        if (ssl_ && SSL_pending(ssl_) == 0 && SysSocketWait(conn_, false, kWaitMs) != 1)
            return false;
        long n = io(false, &c, 1);
        if (n == 0)
            return true;
        if (n < 0)
            return ssl_ != nullptr; // a TLS read past the peer's close reports an error
    }
}

// The SSL object goes first because it uses conn_, and it does not close the descriptor itself.
// Resetting both members makes repeated calls harmless, which accept and the destructor rely on.
void WsTestServer::closeConnection() {
    if (ssl_) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (conn_ >= 0) {
        SysSocketClose(conn_);
        conn_ = -1;
    }
}

} // namespace Rediduduv::Test
