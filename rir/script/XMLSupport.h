// XML::Support: the state (type 28) that hands XML text to the player's XML parser, and the
// parser interface it forwards to (the expat-based parser implements it).
#pragma once

#include <cstdint>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

class FileOpener;

namespace XML {

class ParseEvents;

// Both script sides' parsers end a document whose elements nest deeper than this as malformed.
constexpr uint32_t kMaxElementDepth = 1024;

// Reports a document to an events sink. Single-thread count: a parser belongs to the thread
// that parses with it.
class Parser : public RefCountBaseNTS<Parser, kStatMemoryGeneral> {
public:
    ~Parser() override = default;

    // Parses the whole file at path (opened through opener); false when the file is missing,
    // empty or not a well-formed document.
    virtual bool ParseFile(const char* path, FileOpener* opener, ParseEvents* events) = 0;
    // Parses data[0..length) as one document; false when it is not well formed.
    virtual bool ParseString(const char* data, uint32_t length, ParseEvents* events) = 0;
};

// The base of XML support states; fixes the state type.
class SupportBase : public State {
public:
    static constexpr int32_t kStateType = kStateXMLSupport;

    SupportBase() : State(kStateXMLSupport) {}
    ~SupportBase() override = default;

    virtual bool ParseFile(const char* path, FileOpener* opener, ParseEvents* events) = 0;
    virtual bool ParseString(const char* data, uint32_t length, ParseEvents* events) = 0;
};

// Forwards both operations unchanged to the held parser; false without one. The parser's own
// thread rules apply.
class Support : public SupportBase {
public:
    // Takes a reference to parser (may be null).
    explicit Support(Parser* parser) : parser_(parser) {}
    ~Support() override = default;

    bool ParseFile(const char* path, FileOpener* opener, ParseEvents* events) override;
    bool ParseString(const char* data, uint32_t length, ParseEvents* events) override;

    Parser* GetParser() const { return parser_.Get(); }

private:
    Ptr<Parser> parser_;
};

} // namespace XML
} // namespace RIr
} // namespace Rediduduv
