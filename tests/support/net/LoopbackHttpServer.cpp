// LoopbackHttpServer: accept loop, request parsing (Content-Length bodies, Expect: 100-continue)
// and answers (at once, held, or dripped), over POSIX sockets on the loopback address only.
#include "support/net/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

namespace Rediduduv {
namespace Test {

namespace {

// Accepts connections on one background thread and takes each from raw bytes to a finished answer
// before it looks at the next. Start opens the listener and a wake pipe and launches Run; Run
// passes each client to Serve, which adds TLS if configured, and Answer then parses the request,
// calls the handler, records the request and sends the response. Stop sets stopping_ and writes to
// the pipe, which ends both the accept loop and any Pause. The test's thread sees progress through
// the mutex-guarded request list and the atomic counters.
constexpr int kLoopbackReadTimeoutMs = 5000;
constexpr size_t kLoopbackMaxHeaderBytes = 64 * 1024;
constexpr size_t kLoopbackMaxBodyBytes = 64 * 1024 * 1024;

bool LoopbackEqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast to uint8_t matters: tolower is undefined for negative values other than EOF,
        // which a plain char above 127 can be.
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i])))
            return false;
    }
    return true;
}

std::string LoopbackTrim(const std::string& s) {
    size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    size_t end = s.find_last_not_of(" \t\r");
    // For " close " begin is 1 and end is 5, so five characters are kept.
    return s.substr(begin, end - begin + 1);
}

// Appends what arrives within the time-out; false on time-out, error or closed connection.
bool LoopbackReceiveMore(int fd, SSL* tls, std::string* into) {
    char chunk[16384];
    if (tls) {
        // The socket's receive time-out bounds the wait.
        int n = SSL_read(tls, chunk, int(sizeof(chunk)));
        if (n <= 0)
            return false;
        into->append(chunk, size_t(n));
        return true;
    }
    pollfd p{fd, POLLIN, 0};
    // The limit applies to each read, not to the whole request: every chunk that arrives starts a
    // new wait.
    if (poll(&p, 1, kLoopbackReadTimeoutMs) <= 0)
        return false;
    ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0)
        return false;
    into->append(chunk, size_t(n));
    return true;
}

bool LoopbackSendAll(int fd, SSL* tls, const std::string& data) {
    // SSL_write is not meant for zero bytes, so empty data counts as sent. On a blocking socket
    // without partial writes it returns the full length or fails, so no loop is needed here.
    if (tls)
        return data.empty() || SSL_write(tls, data.data(), int(data.size())) == int(data.size());
    size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error return instead of a SIGPIPE.
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

const char* LoopbackReason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        // Any other code still gets a valid status line, such as "HTTP/1.1 302 Status".
        return "Status";
    }
}

} // namespace

std::string LoopbackHttpServer::Request::Header(const std::string& name) const {
    for (const auto& h : headers) {
        if (LoopbackEqualNoCase(h.first, name))
            return h.second;
    }
    return std::string();
}

// Tells a missing header from one sent with an empty value, which Header cannot do.
bool LoopbackHttpServer::Request::HasHeader(const std::string& name) const {
    for (const auto& h : headers) {
        if (LoopbackEqualNoCase(h.first, name))
            return true;
    }
    return false;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The server thread must be gone before the context it creates sessions from is freed.
    // SSL_CTX_free accepts null, the case of a plain server.
    Stop();
    SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext_));
}

bool LoopbackHttpServer::SetTls(const std::string& certificateChainPath, const std::string& keyPath) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context)
        return false;
    if (SSL_CTX_use_certificate_chain_file(context, certificateChainPath.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        return false;
    }
    // The old context is replaced only once the new one has loaded, so a failed call leaves the
    // earlier setup in force.
    SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext_));
    tlsContext_ = context;
    return true;
}

bool LoopbackHttpServer::Start() {
    // A second Start on a running server changes nothing and succeeds.
    if (listenFd_ >= 0)
        return true;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // The pipe comes last in the chain, so whichever step fails, only fd is left to close.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(wakeFds_, O_CLOEXEC) != 0) {
        close(fd);
        return false;
    }
    listenFd_ = fd;
    port_ = ntohs(address.sin_port);
    // Cleared so that the server can start again after Stop. Recorded requests and counters carry
    // over from the earlier run.
    stopping_ = false;
    // The socket is already listening, so a client may connect as soon as Start returns, even if
    // the thread has not run yet.
    thread_ = std::thread([this] { Run(); });
    return true;
}

void LoopbackHttpServer::Stop() {
    if (listenFd_ < 0)
        return;
    // The order matters: flag, wake byte, join, and only then the closes, because the thread polls
    // these descriptors until it ends. A handler must not call Stop, as the thread would be
    // joining itself.
    stopping_ = true;
    char wake = 1;
    // Nobody reads this byte. It stays in the pipe, so every later poll on the read end returns at
    // once, first in Pause and then in Run.
    ssize_t ignored = write(wakeFds_[1], &wake, 1);
    (void)ignored;
    if (thread_.joinable())
        thread_.join();
    close(listenFd_);
    close(wakeFds_[0]);
    close(wakeFds_[1]);
    listenFd_ = -1;
    wakeFds_[0] = wakeFds_[1] = -1;
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
    return (tlsContext_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::GetRequests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while further requests arrive.
    return requests_;
}

size_t LoopbackHttpServer::GetRequestCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_.size();
}

size_t LoopbackHttpServer::GetAnswerCount() const {
    return answers_.load();
}

size_t LoopbackHttpServer::GetReleaseCount() const {
    return releases_.load();
}

bool LoopbackHttpServer::WaitForRequests(size_t count, int limitMs) const {
    std::unique_lock<std::mutex> hold(mutex_);
    // The condition is tested before waiting, so requests that have already arrived are counted
    // and the call returns at once.
    return requestArrived_.wait_for(hold, std::chrono::milliseconds(limitMs),
                                    [&] { return requests_.size() >= count; });
}

bool LoopbackHttpServer::Pause(int ms) {
    pollfd wake{wakeFds_[0], POLLIN, 0};
    // Only a poll that ran its full time returns 0; a wake byte, and also a poll error, ends the
    // pause with false.
    return poll(&wake, 1, ms) == 0 && !stopping_;
}

void LoopbackHttpServer::Run() {
    // A client that refuses our certificate closes before the TLS write: with SIGPIPE blocked on
    // this thread the write answers EPIPE instead of killing the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask covers this thread alone. Plain sends have MSG_NOSIGNAL, but SSL_write offers no
    // such flag.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        // A time-out or an interrupted poll just goes round again and rechecks stopping_.
        if (poll(fds, 2, 1000) <= 0)
            continue;
        if (stopping_ || (fds[1].revents & POLLIN) != 0)
            break;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Serve runs here and not on a thread of its own, so other clients wait in the listen
        // backlog meanwhile.
        if (client >= 0)
            Serve(client);
    }
    // Connections left hanging are released only here, so their clients see no close before the
    // server stops.
    for (auto& [fd, tls] : hung_) {
        SSL_free(static_cast<SSL*>(tls));
        close(fd);
    }
    hung_.clear();
}

void LoopbackHttpServer::Serve(int fd) {
    if (!tlsContext_) {
        Answer(fd, nullptr);
        return;
    }
    // Handshakes and reads are bounded by the socket's time-outs.
    timeval limit{kLoopbackReadTimeoutMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    SSL* tls = SSL_new(static_cast<SSL_CTX*>(tlsContext_));
    // SSL_set_fd does not take over the descriptor, so it is closed separately below; SSL_free
    // accepts null if SSL_new failed.
    if (!tls || SSL_set_fd(tls, fd) != 1 || SSL_accept(tls) != 1) {
        // A client that refuses the certificate ends here.
        SSL_free(tls);
        close(fd);
        return;
    }
    Answer(fd, tls);
}

void LoopbackHttpServer::Answer(int fd, void* tlsSession) {
    SSL* tls = static_cast<SSL*>(tlsSession);
    // Used where the request cannot be read or is too large: the client gets a closed connection
    // and no HTTP error. The TLS shutdown has to come first, as it still writes to the socket.
    auto end = [fd, tls] {
        if (tls) {
            SSL_shutdown(tls);
            SSL_free(tls);
        }
        close(fd);
    };
    std::string data;
    size_t headerEnd;
    // Searches the whole buffer again after each read, so a blank line split between two chunks is
    // still found.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kLoopbackMaxHeaderBytes || !LoopbackReceiveMore(fd, tls, &data)) {
            end();
            return;
        }
    }
    Request request;
    std::string head = data.substr(0, headerEnd);
    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the method is "GET" and the target is the
    // 2 characters from 4, "/a". Without any space both stay empty.
    size_t space1 = requestLine.find(' ');
    size_t space2 = requestLine.find(' ', space1 == std::string::npos ? 0 : space1 + 1);
    if (space1 != std::string::npos) {
        request.method = requestLine.substr(0, space1);
        request.target = requestLine.substr(space1 + 1, space2 == std::string::npos ? std::string::npos
                                                                                    : space2 - space1 - 1);
    }
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    // head stops before the blank line, so the last header has no line end after it and next is
    // npos there. Lines without a colon are dropped.
    while (pos < head.size()) {
        size_t next = head.find("\r\n", pos);
        std::string line = head.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            request.headers.emplace_back(LoopbackTrim(line.substr(0, colon)),
                                         LoopbackTrim(line.substr(colon + 1)));
        if (next == std::string::npos)
            break;
        pos = next + 2;
    }

    size_t bodyLength = 0;
    std::string lengthText = request.Header("Content-Length");
    // A missing or non-numeric length gives 0, so the request is taken to have no body.
    if (!lengthText.empty())
        bodyLength = size_t(std::strtoull(lengthText.c_str(), nullptr, 10));
    if (bodyLength > kLoopbackMaxBodyBytes) {
        end();
        return;
    }
    // Such a client holds its body back until it sees this line, so it must go out before the body
    // is read. It follows the size check, so an oversized body is never invited.
    if (LoopbackEqualNoCase(request.Header("Expect"), "100-continue") &&
        !LoopbackSendAll(fd, tls, "HTTP/1.1 100 Continue\r\n\r\n")) {
        end();
        return;
    }
    // The reads above may have taken in part of the body already; the 4 skips the blank line's
    // characters.
    std::string body = data.substr(headerEnd + 4);
    while (body.size() < bodyLength) {
        if (!LoopbackReceiveMore(fd, tls, &body)) {
            end();
            return;
        }
    }
    // Cuts off anything beyond the declared length, since one connection carries one request.
    body.resize(bodyLength);
    request.body = body;

    Response response;
    // Runs without mutex_ held and before the request is recorded. While a handler blocks, its own
    // request is not yet in GetRequests and does not satisfy WaitForRequests.
    if (handler_)
        response = handler_(request);
    else
        response.status = 404;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        requests_.push_back(request);
    }
    requestArrived_.notify_all();
    if (response.hang) {
        // Ownership of the socket and session passes to hung_, so neither is closed here and the
        // accept loop can go on.
        hung_.emplace_back(fd, tls);
        return;
    }
    // From here on, false means the server is stopping or a send failed, and each later step is
    // skipped.
    bool sent = response.delayMs <= 0 || Pause(response.delayMs);
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + LoopbackReason(response.status) + "\r\n";
    for (const auto& h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    if (response.streamBytes > 0) {
        if (response.declareLength)
            out += "Content-Length: " + std::to_string(response.streamBytes) + "\r\n";
        out += "Connection: close\r\n\r\n";
        sent = sent && LoopbackSendAll(fd, tls, out);
        // A repeating pattern, a megabyte at a time, until the client stops taking it.
        std::string piece(size_t(1) << 20, '\0');
        // The letters restart with each piece: 1048576 is not a multiple of 26, so a full piece
        // ends in 'v' and the next begins with 'a'.
        for (size_t i = 0; i < piece.size(); ++i)
            piece[i] = char('a' + i % 26);
        const size_t head = size_t(std::min<uint64_t>(response.body.size(), response.streamBytes));
        piece.replace(0, head, response.body, 0, head);
        for (uint64_t left = response.streamBytes; sent && left > 0 && !stopping_;) {
            // After the first piece, the part that held response.body is overwritten with as many
            // 'x', so the body appears only once in the stream.
            if (left < response.streamBytes)
                piece.replace(0, head, std::string(head, 'x'));
            // A stream of 2.5 MiB with a short body goes out as two full pieces and one of half a
            // MiB.
            const size_t n = size_t(std::min<uint64_t>(left, piece.size()));
            sent = LoopbackSendAll(fd, tls, n == piece.size() ? piece : piece.substr(0, n));
            if (sent) {
                streamed_ += n;
                left -= n;
            }
        }
    } else if (response.dripIntervalMs <= 0) {
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += response.body;
        if (sent)
            ++releases_;
        sent = sent && LoopbackSendAll(fd, tls, out);
    } else {
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        // With an empty body the head holds the last byte, so the release is counted here;
        // otherwise the loop counts it just before the final byte.
        if (response.body.empty() && sent)
            ++releases_;
        sent = sent && LoopbackSendAll(fd, tls, out);
        for (size_t i = 0; sent && i < response.body.size(); ++i) {
            // The pause comes before every byte, the first included: "ab" at 50 ms finishes about
            // 100 ms after the head.
            sent = Pause(response.dripIntervalMs);
            if (sent && i + 1 == response.body.size())
                ++releases_;
            sent = sent && LoopbackSendAll(fd, tls, response.body.substr(i, 1));
        }
    }
    // An interrupted pause or a failed send leaves the answer uncounted.
    if (sent)
        ++answers_;
    if (tls) {
        SSL_shutdown(tls);
        SSL_free(tls);
    }
    // For a stream sent without Content-Length, this end of the connection is what tells the
    // client the body is complete.
    shutdown(fd, SHUT_WR);
    close(fd);
}

} // namespace Test
} // namespace Rediduduv
