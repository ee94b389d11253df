// XML::ParseEvents: the sink through which a parser reports a document, in document order. Every
// text is a view valid during the call only; the locator handed to SetLocator stays valid until
// the parse returns. Called on the parsing thread.
#pragma once

#include <cstdint>

#include "rir/script/XMLParseLocator.h"
#include "rir/script/XMLTextView.h"

namespace Rediduduv {
namespace RIr {
namespace XML {

struct AttributeView {
    TextView name;
    TextView value;
};

// The attributes of one start tag, in document order (namespace declarations included).
struct AttributeList {
    const AttributeView* items = nullptr;
    uint64_t count = 0;
};

class ParseEvents {
public:
    virtual ~ParseEvents() = default;

    virtual void StartDocument() = 0;
    virtual void EndDocument() = 0;
    // prefix is empty for a name without a colon.
    virtual void StartElement(const TextView& prefix, const TextView& localName,
                              const AttributeList& attributes) = 0;
    virtual void EndElement(const TextView& prefix, const TextView& localName) = 0;
    // A namespace declaration of the start tag reported next; prefix empty for a default one.
    virtual void PrefixMapping(const TextView& prefix, const TextView& uri) = 0;
    // One run of character data may come in several pieces.
    virtual void Characters(const TextView& text) = 0;
    // Markup reported in no other way: document type declaration, processing instructions,
    // CDATA delimiters, white space outside the root, unexpanded entity references.
    virtual void DefaultText(const TextView& text) = 0;
    virtual void SetLocator(const ParseLocator* locator) = 0;
    virtual void Comment(const TextView& text) = 0;
    virtual void Error(const TextView& message) = 0;
    virtual void FatalError(const TextView& message) = 0;
    virtual void Warning(const TextView& message) = 0;
};

} // namespace XML
} // namespace RIr
} // namespace Rediduduv
