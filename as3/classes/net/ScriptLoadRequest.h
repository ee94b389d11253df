// Data load requests of script-3 movies: the request record a URLRequest fills, the operations a
// URLLoader offers the movie root, the queue request that carries the loader to the root's load
// processing, and the text helpers of loads (messages cut at a character boundary, variables text
// decoded). Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as3/vm/gc/GCObject.h"
#include "kernel/container/Array.h"
#include "kernel/string/String.h"
#include "rir/load/queue/LoadQueueEntry.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

// What the movie root asks of a URL loader: its data format, taking the loaded data, and its
// events.
class URLLoadTarget {
public:
    virtual ~URLLoadTarget() = default;
    virtual bool IsBinaryFormat() const = 0;
    virtual bool IsTextFormat() const = 0;
    virtual bool IsVariablesFormat() const = 0;
    virtual void SetDataFromBytes(const uint8_t* bytes, size_t length) = 0;
    virtual void SetDataFromText(const RIr::ASString& text) = 0;
    // The variables text, already URL-decoded.
    virtual void SetDataFromVariables(const RIr::ASString& text) = 0;
    virtual void DispatchOpen() = 0;
    virtual void DispatchProgress(uint64_t loaded, uint64_t total) = 0;
    virtual void DispatchComplete() = 0;
    virtual void DispatchIOError(const char* text) = 0;
};

// A request as URLRequest describes it.
struct ScriptURLRequest {
    enum Method : int32_t { kGet = 1, kPost = 2, kPut = 3, kOther = 4 };
    enum DataKind : uint8_t { kDataNone, kDataText, kDataBytes, kDataVariables };

    String url;
    int32_t method = kGet;
    DataKind dataKind = kDataNone;
    // kDataText: the body; kDataVariables: the encoded query (name=value&...).
    String text;
    Array<uint8_t> bytes;
    String contentType;
    // Whole "Name: value" lines.
    Array<String> headers;
};

// The load queue's request of a URLLoader load (its url as given, its kind); holds the loader's
// script object. What the transfer needs travels with its task.
class ScriptLoadEntry final : public RIr::LoadQueueEntry {
public:
    ScriptLoadEntry(const String& url, URLLoadTarget* target, GCObject* keep, uint32_t kind)
        : LoadQueueEntry(url, kind), target_(target), keep_(keep) {}

    URLLoadTarget* GetTarget() const { return target_; }
    // What the target has heard while the data arrived: "open", and the last "progress" count.
    bool WasOpened() const { return opened_; }
    void SetOpened() { opened_ = true; }
    uint64_t GetReportedBytes() const { return reportedBytes_; }
    void SetReportedBytes(uint64_t bytes) { reportedBytes_ = bytes; }

private:
    URLLoadTarget* target_;
    GCPtr<> keep_;
    bool opened_ = false;
    uint64_t reportedBytes_ = 0;
};

// format with one %s replaced by text, at most maxBytes - 1 bytes long, never cut inside a UTF-8
// sequence.
String FormatLoadMessage(const char* format, const char* text, size_t maxBytes = 1024);
// The length of at most limit bytes of text that ends on a character boundary.
size_t CutAtCharacter(const char* text, size_t length, size_t limit);
// URL-decoding of variables text: %XX runs are UTF-8 (invalid sequences become
// U+FFFD), a '%' without two hex digits stays as it is.
String DecodeVariablesText(const char* text, size_t length);
// The same in place (the decoded text is never longer); answers its length.
size_t DecodeVariablesTextInPlace(char* text, size_t length);

} // namespace AS3
} // namespace Rediduduv
