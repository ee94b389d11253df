// The scripted socket peer: the script's parser, the steps' progress and a NetSocket over it.
#include "tools/conformance/ScriptedSocketPeer.h"

#include <json/json.h>

#include <cstring>
#include <memory>

namespace Rediduduv::Conformance {

namespace {

// Plays a socket conversation from a JSON list of steps, in memory. ParseSocketScript turns the
// text into steps, and each ScriptedSocket passes its sends, receives and close to the factory
// that made it. There AdvanceLocked moves the shared cursor next_ as far as the bytes in hand
// allow: sent bytes gather in fromClient_ until a Receive step takes them, and Send steps fill
// toClient_, which ClientReceive drains. Sockets keep a reference to the factory, so it must
// outlive them.
bool BytesOf(const Json::Value& list, std::string* out) {
    if (!list.isArray())
        return false;
    // Bytes appended before a bad element stay in out; the parser then rejects the whole script
    // and drops the step.
    for (const Json::Value& v : list) {
        if (!v.isInt() || v.asInt() < 0 || v.asInt() > 255)
            return false;
        *out += char(v.asInt());
    }
    return true;
}

// One connection to the scripted peer: connects at once, sends and receives through the script.
class ScriptedSocket final : public Platform::NetSocket {
public:
    explicit ScriptedSocket(ScriptedSocketFactory& peer) : peer_(peer) {}
    bool CreateStream(bool) override {
        open_ = true;
        return true;
    }
    bool CreateDatagram(bool) override { return false; }
    bool Bind() override { return false; }
    bool Listen(int) override { return false; }
    // Succeeds only between CreateStream and Close, as no real connection is made.
    bool Connect() override { return open_; }
    bool Accept(int) override { return false; }
    long Send(const void* bytes, size_t count) override {
        if (!open_)
            return -1;
        const long n = peer_.ClientSend(bytes, count);
        if (n < 0)
            lastError_ = 10054;
        return n;
    }
    long Receive(void* buffer, size_t count) override {
        if (!open_)
            return -1;
        const long n = peer_.ClientReceive(buffer, count);
        // Only "nothing there yet" is negative here; the 0 of a closed peer passes through as the
        // end of the stream.
        if (n < 0)
            lastError_ = Platform::kNetWouldBlock;
        return n;
    }
    long SendTo(const void*, size_t) override { return -1; }
    long ReceiveFrom(void*, size_t) override { return -1; }
    void SetAddressAny(uint16_t) override {}
    void SetAddressBroadcast(uint16_t) override {}
    int SetAddress(uint16_t, const char*) override { return 1; }
    bool SetBlocking(bool) override { return open_; }
    int SetBroadcast(bool) override { return -1; }
    void GetAddress(uint16_t* port, uint32_t* address, char* name, size_t nameSize) override {
        if (port)
            *port = 0;
        if (address)
            *address = 0x7F000001;
        if (name && nameSize)
            name[0] = 0;
    }
    bool Close() override {
        // The guard keeps a repeated Close, or one on a socket that was never opened, from
        // counting as the client's disconnect.
        if (open_)
            peer_.ClientClosed();
        open_ = false;
        return true;
    }
    bool Startup() override { return true; }
    void Cleanup() override {}
    int GetLastError() override { return lastError_; }
    bool IsValid() const override { return open_; }
    bool IsListenValid() const override { return false; }
    bool CloseListen() override { return true; }

private:
    ScriptedSocketFactory& peer_;
    bool open_ = false;
    int lastError_ = 0;
};

} // namespace

// Steps are appended as they are read, so on failure those before the bad entry are already in
// steps. An empty list is valid and gives no steps.
bool ParseSocketScript(const std::string& json, std::vector<SocketStep>* steps, std::string* why) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors) || !root.isArray()) {
        *why = "socket.json is not a JSON list" + (errors.empty() ? std::string() : ": " + errors);
        return false;
    }
    for (const Json::Value& entry : root) {
        SocketStep step;
        const std::string type = entry.isObject() ? entry.get("type", "").asString() : std::string();
        // A missing key reads as null, which BytesOf refuses, so the chain falls through to the
        // error. An empty list passes and makes a step of no bytes.
        if (type == "Receive" && BytesOf(entry["expected"], &step.bytes)) {
            step.kind = SocketStep::Kind::kReceive;
        } else if (type == "Send" && BytesOf(entry["payload"], &step.bytes)) {
            step.kind = SocketStep::Kind::kSend;
        } else if (type == "Disconnect") {
            step.kind = SocketStep::Kind::kDisconnect;
        } else if (type == "WaitForDisconnect") {
            step.kind = SocketStep::Kind::kWaitForDisconnect;
        } else {
            *why = "socket.json: step '" + type + "' is not understood";
            return false;
        }
        steps->push_back(std::move(step));
    }
    return true;
}

Platform::NetSocket* ScriptedSocketFactory::Create() {
    return new ScriptedSocket(*this);
}

void ScriptedSocketFactory::Destroy(Platform::NetSocket* socket) {
    delete socket;
}

std::string ScriptedSocketFactory::GetMismatch() {
    std::lock_guard<std::mutex> hold(mutex_);
    return mismatch_;
}

// The caller holds mutex_. Runs steps until one has to wait; a return leaves next_ on that step,
// so the next call tries it again.
void ScriptedSocketFactory::AdvanceLocked() {
    while (next_ < steps_.size()) {
        const SocketStep& step = steps_[next_];
        switch (step.kind) {
        case SocketStep::Kind::kReceive:
            // Waits for the full length, however the movie splits its sends. If 3 bytes are
            // expected and 5 have come, 3 are compared and erased and 2 stay for the next Receive
            // step.
            if (fromClient_.size() < step.bytes.size())
                return;
            // Only the first mismatch is recorded, and the script goes on as if the bytes had been
            // right.
            if (fromClient_.compare(0, step.bytes.size(), step.bytes) != 0 && mismatch_.empty())
                mismatch_ = "the movie sent other bytes than the script expects";
            fromClient_.erase(0, step.bytes.size());
            break;
        case SocketStep::Kind::kSend:
            toClient_ += step.bytes;
            break;
        case SocketStep::Kind::kDisconnect:
            peerClosed_ = true;
            break;
        case SocketStep::Kind::kWaitForDisconnect:
            if (!clientClosed_)
                return;
            break;
        }
        ++next_;
    }
}

long ScriptedSocketFactory::ClientSend(const void* bytes, size_t count) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (peerClosed_)
        return -1;
    fromClient_.append(static_cast<const char*>(bytes), count);
    AdvanceLocked();
    return long(count);
}

long ScriptedSocketFactory::ClientReceive(void* buffer, size_t count) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Advancing before the read lets a script that begins with a Send step deliver without the
    // movie sending first.
    AdvanceLocked();
    // Queued bytes go out before the close is reported: a payload of 10 followed by Disconnect,
    // read with a buffer of 4, returns 4, 4, 2 and then 0.
    if (!toClient_.empty()) {
        const size_t n = count < toClient_.size() ? count : toClient_.size();
        memcpy(buffer, toClient_.data(), n);
        toClient_.erase(0, n);
        return long(n);
    }
    return peerClosed_ ? 0 : -1;
}

void ScriptedSocketFactory::ClientClosed() {
    std::lock_guard<std::mutex> hold(mutex_);
    clientClosed_ = true;
    AdvanceLocked();
}

} // namespace Rediduduv::Conformance
