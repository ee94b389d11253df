// XML::TreeBuilder: turns a parser's events into a script-2 document, merging character runs into
// one text node and resolving namespace prefixes in the scope of the element that declares them.
// Lives for one ParseDocument call.
#pragma once

#include <cstdint>

#include "rir/script/XMLParseEvents.h"
#include "as2/xml/XMLDom.h"
#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/StringBuilder.h"
#include "rir/script/XMLSupport.h"

namespace Rediduduv {
namespace RIr {
namespace XML {

class TreeBuilder : public RefCountBase<TreeBuilder, kStatMovieViewXml>, public ParseEvents {
public:
    // support: the parser entry (counted; null parses nothing).
    TreeBuilder(SupportBase* support, bool ignoreWhite);
    ~TreeBuilder() override;

    // The document with one reference for the caller (null when memory runs out). manager: a
    // counted reference the call consumes; null has a new manager made.
    DocumentNode* ParseDocument(const char* data, uint32_t length, DomManager* manager);
    bool HasError() const { return error_; }
    int64_t TotalBytes() const { return totalBytes_; }
    int64_t LastByteIndex() const { return lastByteIndex_; }

    void StartDocument() override;
    void EndDocument() override;
    void StartElement(const TextView& prefix, const TextView& localName, const AttributeList& attributes) override;
    void EndElement(const TextView& prefix, const TextView& localName) override;
    void PrefixMapping(const TextView& prefix, const TextView& uri) override;
    void Characters(const TextView& text) override;
    void DefaultText(const TextView& text) override;
    void SetLocator(const ParseLocator* locator) override;
    void Comment(const TextView& text) override;
    void Error(const TextView& message) override;
    void FatalError(const TextView& message) override;
    void Warning(const TextView& message) override;

private:
    struct Scoped {
        NamespaceDecl* decl;  // counted
        ElementNode* owner;   // counted; null until the declaring start tag is handled
    };

    void NoteEvent();
    void FlushText();
    DomString* Intern(const TextView& text);
    void ClearStacks();
    static void PopScoped(Array<Scoped>& stack);

    Ptr<SupportBase> support_;
    TextNode* pendingText_ = nullptr; // counted
    StringBuilder text_;
    const ParseLocator* locator_ = nullptr;
    Array<ElementNode*> elements_; // counted, the document at the bottom
    Array<Scoped> prefixes_;
    Array<Scoped> defaults_;
    DocumentNode* document_ = nullptr; // counted
    DomManager* manager_ = nullptr;    // counted during a parse
    bool ignoreWhite_;
    bool error_ = false;
    int64_t totalBytes_ = 0;
    int64_t lastByteIndex_ = 0;
};

} // namespace XML
} // namespace RIr
} // namespace Rediduduv
