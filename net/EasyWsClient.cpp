// The WebSocket protocol client: URL parsing, connecting, verified TLS, the opening handshake
// with its answer checked, the frame writer with random masks, and the frame parser.
#include "net/EasyWsClient.h"

#include "app/game/GameLog.h"
#include "platform/sys/SysSocket.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Rediduduv::easywsclient {

using namespace Rediduduv::Platform;

namespace {

// Shared by every socket, as the buffers' owners expect; lock order: receive, then send.
std::mutex gReceiveMutex;
// Guards each socket's txbuf_, as gReceiveMutex guards rxbuf_ and message_. It is not recursive,
// so sendData and close, which lock it themselves, must not be called while it is held.
std::mutex gSendMutex;

// Guards gCAFile, which StartTls copies out, so the path can be set while another thread is
// connecting.
std::mutex gSettingsMutex;
std::string gCAFile;
std::atomic<int> gOpenTimeoutMs{kOpenTimeoutMs};

// The fixed text that the WebSocket protocol has both sides append to the client's key before
// hashing. With another value no server's accept header would match.
const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The steady clock keeps deadlines right when the system time is changed.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A deadline that has passed gives 0, not a negative wait.
int LeftMs(int64_t deadline) { return int(std::max<int64_t>(0, deadline - NowMs())); }

std::string Base64(const uint8_t* data, size_t size) {
    // Four characters for every three bytes begun, plus the zero byte that EVP_EncodeBlock writes
    // at the end: 16 bytes need 24 + 1. The resize below drops that zero byte.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(size));
    out.resize(size_t(n));
    return out;
}

bool RandomBytes(uint8_t* out, size_t size) { return RAND_bytes(out, int(size)) == 1; }

// Owns its socket and TLS objects, which CloseConnection frees. On a plain ws connection ssl and
// ctx stay null, and Io chooses its path by that.
struct Connection {
    SysSocketHandle sockfd = kInvalidSysSocket;
    SSL* ssl = nullptr;
    SSL_CTX* ctx = nullptr;
};

// Takes the pointer by reference and clears it, so a second call does nothing. Also handles a
// connection that was only partly opened.
void CloseConnection(Connection*& c) {
    if (!c)
        return;
    if (c->ssl) {
        ERR_clear_error();
        // Has to come before the socket is closed, because it may still send the TLS close alert.
        // It is called once and does not wait for the peer's alert.
        SSL_shutdown(c->ssl);
        SSL_free(c->ssl);
    }
    if (c->ctx)
        SSL_CTX_free(c->ctx);
    if (c->sockfd != kInvalidSysSocket)
        SysSocketClose(c->sockfd);
    delete c;
    c = nullptr;
}

// Logs and drains OpenSSL's error queue; the first code, or 0.
unsigned long DrainSslErrors() {
    unsigned long first = 0;
    const char* file = nullptr;
    int line = 0;
    // Empties this thread's whole queue, since entries left behind would confuse a later
    // SSL_get_error.
    while (unsigned long code = ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr)) {
        if (!first)
            first = code;
        char text[256];
        ERR_error_string_n(code, text, sizeof(text));
        GameLog::error("easywsclient::kError returned code %lu caused in %s, line %d: %s.\n", code,
                       file ? file : "?", line, text);
    }
    return first;
}

// One read or write on the connection. n > 0: bytes moved; 0: the peer has closed; -1: code says
// why (kSysSocketWouldBlock when nothing could move now).
long Io(Connection& c, bool write, void* data, size_t size, int& code) {
    code = 0;
    if (!c.ssl) {
        long n = write ? SysSocketSend(c.sockfd, data, size) : SysSocketRecv(c.sockfd, data, size);
        if (n < 0)
            code = SysSocketLastError();
        return n;
    }
    // SSL_get_error looks at the thread's error queue as well as at the result, so old entries
    // must be gone before the call.
    ERR_clear_error();
    // The TLS calls take an int, so the size is capped at 1 << 30. Callers have to cope with a
    // partial transfer in any case.
    int n = write ? SSL_write(c.ssl, data, int(std::min<size_t>(size, 1u << 30)))
                  : SSL_read(c.ssl, data, int(std::min<size_t>(size, 1u << 30)));
    if (n > 0)
        return n;
    int err = SSL_get_error(c.ssl, n);
    switch (err) {
    // TLS may need to read in order to write, and the reverse; both are reported as would-block,
    // so callers try again later.
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        code = kSysSocketWouldBlock;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    case SSL_ERROR_SYSCALL:
        if (ERR_peek_error() == 0) {
            if (errno == 0 || n == 0)
                return 0; // the peer went away without a close alert
            code = errno;
            return -1;
        }
        [[fallthrough]];
    default:
        code = int(DrainSslErrors());
        // With an empty queue the negated SSL error is used, so a failure does not come back with
        // code 0.
        if (!code)
            code = -err;
        return -1;
    }
}

// Answers false at once when no time is left, without asking the socket.
bool WaitFor(Connection& c, bool write, int64_t deadline) {
    int left = LeftMs(deadline);
    return left > 0 && SysSocketWait(c.sockfd, write, left) == 1;
}

// The deadline bounds the waiting for the whole text, not for each part. A send that moves nothing
// without reporting would-block counts as failure.
bool WriteAll(Connection& c, const std::string& text, int64_t deadline) {
    size_t done = 0;
    while (done < text.size()) {
        int code;
        long n = Io(c, true, const_cast<char*>(text.data() + done), text.size() - done, code);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && code == kSysSocketWouldBlock && WaitFor(c, true, deadline))
            continue;
        return false;
    }
    return true;
}

// One line up to and including its line feed (at most 255 bytes kept). False when the peer
// closes or fails mid-line, or the deadline passes.
bool ReadLine(Connection& c, std::string& line, int64_t deadline) {
    line.clear();
    for (;;) {
        char ch;
        int code;
        // One byte at a time, so nothing after the line feed is taken: frames sent right behind
        // the handshake stay on the connection for poll to read.
        long n = Io(c, false, &ch, 1, code);
        if (n == 1) {
            // A longer line is still read to its end, but the excess is dropped and the line feed
            // with it.
            if (line.size() < 255)
                line.push_back(ch);
            if (ch == '\n')
                return true;
            continue;
        }
        if (n < 0 && code == kSysSocketWouldBlock) {
            // TLS may hold bytes already decrypted; the socket wait only sees the wire.
            if ((c.ssl && SSL_pending(c.ssl) > 0) || WaitFor(c, false, deadline))
                continue;
        }
        return false;
    }
}

std::string Lower(std::string s) {
    // The lambda takes an unsigned char because tolower is undefined for negative values other
    // than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    return s;
}

// Also removes the line ending that ReadLine leaves on header values. A string of blanks alone
// gives an empty one.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Compares whole items, so token must be given in lower case: "keep-alive, Upgrade" holds
// "upgrade", while "upgrades" would not match.
bool HasToken(const std::string& list, const std::string& token) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        if (Lower(Trim(list.substr(start, comma - start))) == token)
            return true;
        start = comma + 1;
    }
    return false;
}

// Leaves whatever it has created in c on failure; the caller frees it with CloseConnection.
bool StartTls(Connection& c, const std::string& host, int64_t deadline) {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OPENSSL_init_ssl(0, nullptr);
    c.ctx = SSL_CTX_new(TLS_client_method());
    if (!c.ctx) {
        DrainSslErrors();
        return false;
    }
    std::string caFile;
    {
        std::lock_guard<std::mutex> lock(gSettingsMutex);
        caFile = gCAFile;
    }
    // A file that has been set replaces the system's default authorities instead of adding to
    // them.
    int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(c.ctx)
                                : SSL_CTX_load_verify_locations(c.ctx, caFile.c_str(), nullptr);
    if (loaded != 1) {
        GameLog::error("easywsclient::from_url ERROR: no certificate authorities could be loaded\n");
        DrainSslErrors();
        return false;
    }
    // Makes the handshake fail when the peer's certificate chain does not verify; the host name
    // check is added by SSL_set1_host below.
    SSL_CTX_set_verify(c.ctx, SSL_VERIFY_PEER, nullptr);
    c.ssl = SSL_new(c.ctx);
    if (!c.ssl) {
        DrainSslErrors();
        return false;
    }
    // Partial writes let SSL_write return after part of the data. The moving buffer mode is needed
    // because txbuf_ can be reallocated between two tries of the same write, when sendData appends
    // to it.
    SSL_set_mode(c.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The same host name serves twice: it is sent to the server so that it can choose its
    // certificate, and it is then required to match that certificate.
    if (SSL_set_tlsext_host_name(c.ssl, host.c_str()) != 1 || SSL_set1_host(c.ssl, host.c_str()) != 1 ||
        SSL_set_fd(c.ssl, c.sockfd) != 1) {
        DrainSslErrors();
        return false;
    }
    for (;;) {
        ERR_clear_error();
        int r = SSL_connect(c.ssl);
        if (r == 1)
            return true;
        int err = SSL_get_error(c.ssl, r);
        // The socket does not block, so SSL_connect is repeated each time the direction it asks
        // for becomes ready, until the deadline.
        if ((err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) &&
            WaitFor(c, err == SSL_ERROR_WANT_WRITE, deadline))
            continue;
        long verify = SSL_get_verify_result(c.ssl);
        GameLog::error("easywsclient::from_url ERROR: TLS connection to %s failed (%s)\n", host.c_str(),
                       verify != X509_V_OK ? X509_verify_cert_error_string(verify) : "handshake");
        DrainSslErrors();
        return false;
    }
}

// Separates queueing from network traffic: sends and close append frames to txbuf_, poll moves
// bytes between the buffers and the connection, and _dispatchBinary cuts rxbuf_ into messages. The
// owner must therefore keep calling poll and then a dispatch method. The state goes from OPEN to
// CLOSED, either directly or through CLOSING, and CLOSED comes with a null conn_. The object owns
// its connection from construction.
class _RealWebSocket : public WebSocket {
public:
    _RealWebSocket(Connection* connection, bool useMask) : conn_(connection), useMask_(useMask) {}
    ~_RealWebSocket() override { CloseConnection(conn_); }

    readyStateValues getReadyState() const override { return readyState_; }

    void poll(int timeout) override {
        // The sleep keeps a loop that relies on the timeout for its pace from spinning once the
        // socket is closed.
        if (readyState_ == CLOSED || !conn_) {
            if (timeout > 0)
                SysSocketSleepMs(timeout);
            return;
        }
        if (timeout != 0) {
            bool wantWrite;
            {
                std::lock_guard<std::mutex> lock(gSendMutex);
                // The lock covers just this look at the buffer and not the wait below, so other
                // threads can queue frames meanwhile.
                wantWrite = !txbuf_.empty();
            }
            SysSocketWait(conn_->sockfd, wantWrite, timeout);
        }
        {
            std::lock_guard<std::mutex> lock(gReceiveMutex);
            size_t old = rxbuf_.size();
            // Makes room for at most 1500 new bytes, then cuts the buffer back to what arrived; on
            // an error the max with 0 restores the old size.
            rxbuf_.resize(old + 1500);
            int code;
            long n = Io(*conn_, false, rxbuf_.data() + old, 1500, code);
            rxbuf_.resize(old + size_t(std::max(0L, n)));
            if (n == 0) {
                GameLog::print("easywsclient::poll the peer closed the connection.\n");
                // release leaves rxbuf_ alone, so complete messages already received can still be
                // dispatched after the close.
                release();
                return;
            }
            if (n < 0 && code != kSysSocketWouldBlock && code != kSysSocketInProgress) {
                GameLog::error("easywsclient::poll recv %s (%ld) kError = %d.\n",
                               "Connection error while receiving!", n, code);
                release();
                return;
            }
        }
        std::lock_guard<std::mutex> lock(gSendMutex);
        // Sends until the buffer is empty or the socket takes no more; the rest stays queued in
        // order for the next poll.
        while (!txbuf_.empty() && conn_) {
            GameLog::print("easywsclient::poll sending %lu bytes.\n", (unsigned long)txbuf_.size());
            int code;
            long n = Io(*conn_, true, txbuf_.data(), txbuf_.size(), code);
            if (n > 0) {
                txbuf_.erase(txbuf_.begin(), txbuf_.begin() + n);
                continue;
            }
            if (n < 0) {
                GameLog::error("easywsclient::poll send %s (%ld) kError = %d.\n",
                               "Connection error while sending!", n, code);
                if (code != kSysSocketWouldBlock && code != kSysSocketInProgress)
                    release();
            }
            break; // nothing moved: try again next poll
        }
        // The connection goes only after the close frame and everything queued before it have been
        // sent. The peer's own close frame is not waited for.
        if (txbuf_.empty() && readyState_ == CLOSING)
            release();
    }

    void send(const std::string& message) override {
        sendData(1, reinterpret_cast<const uint8_t*>(message.data()), message.size());
    }
    void sendBinary(const std::vector<uint8_t>& message) override { sendData(2, message.data(), message.size()); }
    void sendBinaryString(const std::string& message) override {
        sendData(2, reinterpret_cast<const uint8_t*>(message.data()), message.size());
    }
    void sendPing() override { sendData(9, nullptr, 0); }

    void close() override {
        if (readyState_ == CLOSING || readyState_ == CLOSED)
            return;
        // From here sendData refuses new frames, so none is queued after the state has changed to
        // closing.
        readyState_ = CLOSING;
        // 0x88 is the final bit with opcode 8, and 0x80 the mask bit with length 0; the last four
        // bytes are the mask key. This frame is masked whatever useMask_ says.
        uint8_t frame[6] = {0x88, 0x80, 0, 0, 0, 0};
        RandomBytes(frame + 2, 4);
        std::lock_guard<std::mutex> lock(gSendMutex);
        txbuf_.insert(txbuf_.end(), frame, frame + 6);
    }

    // Shares the parser with _dispatchBinary and copies each message into a string. Text and
    // binary messages arrive alike, and each message goes to whichever dispatch method is called
    // first.
    void _dispatch(Callback_Imp& callable) override {
        struct CallbackAdapter : public BytesCallback_Imp {
            Callback_Imp& callable;
            explicit CallbackAdapter(Callback_Imp& c) : callable(c) {}
            void operator()(const std::vector<uint8_t>& message) override {
                callable(std::string(message.begin(), message.end()));
            }
        };
        CallbackAdapter adapter(callable);
        _dispatchBinary(adapter);
    }

    // The receive lock is held while callable runs. A callback may send or close, but must not
    // call poll or a dispatch method on any socket, because they share this non-recursive mutex.
    void _dispatchBinary(BytesCallback_Imp& callable) override {
        std::lock_guard<std::mutex> lock(gReceiveMutex);
        size_t at = 0;
        while (rxbuf_.size() - at >= 2) {
            const uint8_t* d = rxbuf_.data() + at;
            bool fin = (d[0] & 0x80) != 0;
            int opcode = d[0] & 0x0F;
            bool masked = (d[1] & 0x80) != 0;
            int n0 = d[1] & 0x7F;
            // A length field of 126 adds two bytes, 127 adds eight and a mask four: a masked frame
            // of 200 bytes has a header of 2 + 2 + 4 = 8.
            size_t header = 2 + (n0 == 126 ? 2 : 0) + (n0 == 127 ? 8 : 0) + (masked ? 4 : 0);
            if (rxbuf_.size() - at < header)
                break;
            uint64_t length = uint64_t(n0);
            size_t keyAt = 2;
            if (n0 == 126) {
                length = (uint64_t(d[2]) << 8) | d[3];
                keyAt = 4;
            } else if (n0 == 127) {
                length = 0;
                for (int i = 0; i < 8; ++i)
                    length = (length << 8) | d[2 + i];
                keyAt = 10;
            }
            // Checked before the payload has arrived, so an oversized frame is not gathered first.
            // Testing length alone before the sum keeps the addition from wrapping round, and the
            // sum limits messages made of many fragments.
            if (length > kMaxMessageBytes || message_.size() + length > kMaxMessageBytes) {
                GameLog::error("easywsclient::_dispatch ERROR: a message of more than %llu bytes; closing.\n",
                               (unsigned long long)kMaxMessageBytes);
                // Drops everything in both directions and goes straight to CLOSED, without sending
                // a close frame.
                rxbuf_.clear();
                message_.clear();
                std::lock_guard<std::mutex> sendLock(gSendMutex);
                txbuf_.clear();
                release();
                return;
            }
            // An incomplete frame stays in rxbuf_ untouched and is parsed again from its first
            // byte once more data has come.
            if (rxbuf_.size() - at < header + length)
                break;
            uint8_t key[4] = {0, 0, 0, 0};
            if (masked)
                std::memcpy(key, d + keyAt, 4);
            uint8_t* payload = rxbuf_.data() + at + header;
            // Unmasks in place, which is allowed only once the frame is complete: a second pass
            // over the same bytes would mask them again.
            if (masked)
                for (uint64_t i = 0; i < length; ++i)
                    payload[i] ^= key[i & 3];
            switch (opcode) {
            // Opcode 0 continues a message, 1 and 2 begin a text or binary one. All three add to
            // message_, which is handed over when a frame has the final bit.
            case 0:
            case 1:
            case 2:
                message_.insert(message_.end(), payload, payload + length);
                if (fin) {
                    std::vector<uint8_t> whole;
                    // Empties message_ before the callback runs, so the next message starts from
                    // nothing.
                    whole.swap(message_);
                    callable(whole);
                }
                break;
            case 9:
                // Answers a ping with a pong that carries the same payload. This takes the send
                // lock under the receive lock, in the agreed order.
                sendData(10, payload, size_t(length));
                break;
            case 10:
                break;
            case 8:
                // Queues a close frame in answer, which the next poll sends. If this side has
                // already begun closing, close does nothing.
                close();
                break;
            default:
                GameLog::error("easywsclient::_dispatch ERROR: Got unexpected WebSocket message %Xd.\n",
                               opcode);
                close();
                break;
            }
            at += header + size_t(length);
        }
        // Removes all parsed frames together; after a break, at is the beginning of the unfinished
        // frame, which stays.
        rxbuf_.erase(rxbuf_.begin(), rxbuf_.begin() + at);
    }

private:
    // Copies the data, so the caller's buffer is free again on return. A message sent after
    // closing has begun is dropped without notice.
    void sendData(int opcode, const uint8_t* data, size_t size) {
        if (readyState_ == CLOSING || readyState_ == CLOSED)
            return;
        // Room for the longest header: 2 bytes, 8 of length and 4 of mask key.
        uint8_t header[14];
        size_t h = 0;
        header[h++] = uint8_t(0x80 | opcode);
        uint8_t maskBit = useMask_ ? 0x80 : 0;
        // The shortest length form is used. A masked binary message of 300 bytes begins 82 FE 01
        // 2C: the final bit with opcode 2, the mask bit with 126, then 300 in two bytes, high byte
        // first.
        if (size < 126) {
            header[h++] = uint8_t(size) | maskBit;
        } else if (size < 65536) {
            header[h++] = 126 | maskBit;
            header[h++] = uint8_t(size >> 8);
            header[h++] = uint8_t(size);
        } else {
            header[h++] = 127 | maskBit;
            for (int i = 7; i >= 0; --i)
                header[h++] = uint8_t(uint64_t(size) >> (8 * i));
        }
        uint8_t key[4] = {0, 0, 0, 0};
        if (useMask_) {
            RandomBytes(key, 4);
            std::memcpy(header + h, key, 4);
            h += 4;
        }
        // Header and payload go in under one lock, so frames from different threads cannot mix.
        std::lock_guard<std::mutex> lock(gSendMutex);
        txbuf_.insert(txbuf_.end(), header, header + h);
        size_t start = txbuf_.size();
        txbuf_.insert(txbuf_.end(), data, data + size);
        // Masks the copy in txbuf_ and leaves the caller's data as it was.
        if (useMask_)
            for (size_t i = 0; i < size; ++i)
                txbuf_[start + i] ^= key[i & 3];
    }

    void release() {
        CloseConnection(conn_);
        readyState_ = CLOSED;
    }

    std::vector<uint8_t> rxbuf_;
    std::vector<uint8_t> txbuf_;
    std::vector<uint8_t> message_;
    Connection* conn_;
    readyStateValues readyState_ = OPEN;
    bool useMask_;
};

} // namespace

// The 20-byte SHA-1 digest of key and fixed text becomes 28 Base64 characters, the value a server
// must send back.
std::string acceptKeyFor(const std::string& key) {
    std::string text = key + kGuid;
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
    return Base64(digest, sizeof(digest));
}

// An empty path goes back to the system's default authorities. Connections that are already open
// are not affected.
void setCAFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gCAFile = path;
}

void setOpenTimeoutMs(int ms) { gOpenTimeoutMs = ms; }

int hostname_connect(const std::string& hostname, int port) {
    std::string error;
    SysSocketHandle fd = SysSocketConnect(hostname, port, gOpenTimeoutMs.load(), error);
    if (fd == kInvalidSysSocket)
        GameLog::error("easywsclient::hostname_connect: %s\n", error.c_str());
    return fd;
}

// Blocks while connecting and during the handshake, and answers null on failure with everything
// opened so far closed again. On success the caller receives a new socket object.
WebSocket* from_url(const std::string& url, bool useMask, const std::string& origin) {
    // Under 128 characters no part of the URL can be cut short by the 127-character limits of the
    // patterns below.
    if (url.size() >= 128) {
        GameLog::error("easywsclient::from_url ERROR: url size limit exceeded: %s\n", url.c_str());
        return nullptr;
    }
    if (origin.size() >= 200) {
        GameLog::error("easywsclient::from_url ERROR: origin size limit exceeded: %s\n", origin.c_str());
        return nullptr;
    }
    char host[128] = {0};
    char marker[128] = {0};
    char path[128] = {0};
    int port = 0;
    const char* u = url.c_str();
    bool parsed = false;
    // The pattern takes the "s" letters after the "w", so marker is "s" for ws and "ss" for wss.
    // The fuller forms are tried first; a URL without a port fails here and gets 443 or 80 from
    // the second letter of marker. The path is kept without its leading slash, which the request
    // line puts back.
    if (sscanf(u, "w%127[s]://%127[^:/]:%d/%127s", marker, host, &port, path) == 4) {
        parsed = true;
    } else if (sscanf(u, "w%127[s]://%127[^:/]/%127s", marker, host, path) == 3) {
        port = marker[1] == 's' ? 443 : 80;
        parsed = true;
    } else if (sscanf(u, "w%127[s]://%127[^:/]:%d", marker, host, &port) == 3) {
        path[0] = '\0';
        parsed = true;
    } else if (sscanf(u, "w%127[s]://%127[^:/]", marker, host) == 2) {
        port = marker[1] == 's' ? 443 : 80;
        path[0] = '\0';
        parsed = true;
    }
    if (!parsed) {
        GameLog::error("easywsclient::from_url ERROR: Could not parse WebSocket url: %s\n", u);
        return nullptr;
    }
    GameLog::print("easywsclient::from_url connecting: host=%s port=%d path=/%s\n", host, port, path);
    // Refuses schemes with three or more "s" letters, which the patterns would let through.
    if (std::strlen(marker) >= 3) {
        GameLog::error("easywsclient::from_url ERROR: Could not parse WebSocket url: %s\n", u);
        return nullptr;
    }
    bool secure = std::strcmp(marker, "ss") == 0;
    GameLog::print("easywsclient: connecting to: host=%s%s port=%d path=/%s\n", secure ? "wss://" : "ws://", host,
                   port, path);

    // Taken before connecting, so time spent there is missing from what TLS and the handshake have
    // left.
    int64_t deadline = NowMs() + gOpenTimeoutMs.load();
    auto* conn = new Connection();
    conn->sockfd = hostname_connect(host, port);
    if (conn->sockfd == kInvalidSysSocket) {
        GameLog::error("easywsclient::from_url ERROR: Unable to connect to %s:%d\n", host, port);
        CloseConnection(conn);
        return nullptr;
    }
    // Non-blocking from here, so every step below is bounded by the deadline.
    if (!SysSocketSetBlocking(conn->sockfd, false) || (secure && !StartTls(*conn, host, deadline))) {
        GameLog::error("easywsclient::from_url ERROR: Unable to connect to %s:%d\n", host, port);
        CloseConnection(conn);
        return nullptr;
    }

    uint8_t keyBytes[16];
    // A new key for each connection lets the accept check below tell an answer to this request
    // from one made for another.
    if (!RandomBytes(keyBytes, sizeof(keyBytes))) {
        GameLog::error("easywsclient::from_url ERROR: no random bytes for the handshake key\n");
        CloseConnection(conn);
        return nullptr;
    }
    std::string key = Base64(keyBytes, sizeof(keyBytes));
    std::string request = "GET /" + std::string(path) + " HTTP/1.1\r\n";
    // The port is left out just for 80; 443 is written out even for a secure connection.
    request += port == 80 ? "Host: " + std::string(host) + "\r\n"
                          : "Host: " + std::string(host) + ":" + std::to_string(port) + "\r\n";
    request += "Upgrade: websocket\r\n";
    request += "Connection: keep-alive, Upgrade\r\n";
    if (!origin.empty())
        request += "Origin: " + origin + "\r\n";
    request += "Sec-WebSocket-Key: " + key + "\r\n";
    request += "Sec-WebSocket-Version: 13\r\n";
    request += "\r\n";
    std::string line;
    if (!WriteAll(*conn, request, deadline) || !ReadLine(*conn, line, deadline)) {
        GameLog::error("easywsclient::from_url ERROR: no answer to the handshake from %s\n", u);
        CloseConnection(conn);
        return nullptr;
    }
    GameLog::print("Status = \"%.*s\"\n", int(line.size() >= 2 ? line.size() - 2 : 0), line.c_str());
    int status = 0;
    if (sscanf(line.c_str(), "HTTP/1.1 %d", &status) != 1 || status != 101) {
        fprintf(stderr, "easywsclient::from_url ERROR: Got bad status connecting to %s: %s", u, line.c_str());
        CloseConnection(conn);
        return nullptr;
    }
    bool upgrade = false, connection = false, accepted = false;
    std::string expectedAccept = acceptKeyFor(key);
    // Reads to the empty line even when all three headers have been seen, so that the next byte on
    // the connection is the first of a frame.
    for (;;) {
        if (!ReadLine(*conn, line, deadline)) {
            GameLog::error("easywsclient::from_url ERROR: the handshake answer from %s ended early\n", u);
            CloseConnection(conn);
            return nullptr;
        }
        if (line.size() >= 2 && line[0] == '\r' && line[1] == '\n')
            break;
        GameLog::print("Header = \"%.*s\"\n", int(line.size() >= 2 ? line.size() - 2 : 0), line.c_str());
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = Lower(Trim(line.substr(0, colon)));
        std::string value = Trim(line.substr(colon + 1));
        // Header names and the first two values are compared without regard to case, but the
        // accept key exactly, because Base64 is case-sensitive. If a header is repeated, the last
        // one counts.
        if (name == "upgrade")
            upgrade = Lower(value) == "websocket";
        else if (name == "connection")
            connection = HasToken(value, "upgrade");
        else if (name == "sec-websocket-accept")
            accepted = value == expectedAccept;
    }
    if (!upgrade || !connection || !accepted) {
        GameLog::error("easywsclient::from_url ERROR: the server at %s did not accept the upgrade "
                       "(upgrade %d, connection %d, accept key %d)\n",
                       u, int(upgrade), int(connection), int(accepted));
        CloseConnection(conn);
        return nullptr;
    }
    GameLog::print("easywsclient::from_url setting socket non blocking parameters.\n");
    SysSocketSetNoDelayNonBlocking(conn->sockfd);
    GameLog::print("easywsclient::from_url Connected to: %s\n", u);
    // The connection now belongs to the new object and is closed by its destructor or by release.
    return new _RealWebSocket(conn, useMask);
}

// Masking is on because the WebSocket protocol requires it of frames sent by a client.
WebSocket* from_url_default(const std::string& url, const std::string& origin) { return from_url(url, true, origin); }

} // namespace Rediduduv::easywsclient
