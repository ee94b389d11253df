// Text to E4X nodes through expat (no namespace processing: prefixes are resolved here), with
// the class settings of the moment and the TypeError ids of a failed parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "as3/classes/xml/XMLNode.h"
#include "rir/script/XMLSupport.h"

struct XML_ParserStruct;

namespace Rediduduv {
namespace AS3 {

struct XMLSettings {
    bool ignoreComments = true;
    bool ignoreProcessingInstructions = true;
    bool ignoreWhitespace = true;
    bool prettyPrinting = true;
    int32_t prettyIndent = 2;
};

class XMLParser {
public:
    // Elements nested deeper than this end the parse with TypeError 1090: the writer, copies
    // and comparisons walk the tree recursively.
    static constexpr uint32_t kMaxDepth = RIr::XML::kMaxElementDepth;

    // defaultNs: the machine's default XML namespace, or null.
    XMLParser(const XMLSettings& settings, const XMLNamespace* defaultNs = nullptr);
    ~XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    // Parses from position to the end. True on success; false with GetErrorId() 0 for input that
    // gives no node, or with the TypeError id to raise. position advances past what was read.
    bool Parse(std::string_view input, size_t& position, bool fragment);

    int32_t GetErrorId() const { return errorId_; }
    // The names the error's text takes (an element's or attribute's, a prefix), in its order.
    const std::vector<std::string>& GetErrorArgs() const { return errorArgs_; }
    // The document's node (normally the root element) after a successful parse.
    XMLNode* GetCurrent() const { return current_; }
    // The nodes made outside any element, in order; the caller takes them.
    std::vector<std::unique_ptr<XMLNode>>& GetTopLevel() { return topLevel_; }

    // Ends a run of character data before an event of another kind.
    void Flush(int32_t next);

    static bool IsWhitespace(uint32_t c);
    // The text without the leading and trailing white space of the XML settings' set.
    static std::string_view Trim(std::string_view text);

private:
    static void OnStartElement(void* self, const char* name, const char** attrs);
    static void OnEndElement(void* self, const char* name);
    static void OnCharacterData(void* self, const char* s, int len);
    static void OnComment(void* self, const char* data);
    static void OnProcessingInstruction(void* self, const char* target, const char* data);
    static void OnXmlDecl(void* self, const char*, const char*, int);
    static void OnStartDoctype(void* self, const char*, const char*, const char*, int);
    static void OnEndDoctype(void* self);
    static void OnStartCdata(void* self);
    static void OnEndCdata(void* self);
    static void OnDefault(void*, const char*, int) {}
    // What expat calls: Handler, guarded. expat is C code, which no exception may cross: a
    // handler that could not get its memory stops the parse with the out-of-memory error (1000).
    template <auto Handler, class... Args> static void Guarded(void* self, Args... args);

    void Fail(int32_t id, std::vector<std::string> args = {});
    // Sets the error unless one is recorded; an unclosed element's error names the innermost one.
    void SetError(int32_t id);
    // Names the attribute written twice at byte at of text, and its element.
    void NameDuplicateAttribute(std::string_view text, int64_t at);
    void AddNode(std::unique_ptr<XMLNode> node);

    XMLSettings settings_;
    const XMLNamespace* defaultNs_;
    XML_ParserStruct* expat_ = nullptr;
    XMLNode* current_ = nullptr;
    std::vector<std::unique_ptr<XMLNode>> topLevel_;
    std::string pendingText_;
    std::vector<int32_t> constructs_;
    // Whether expat began a document type declaration (it reports one only once its name and
    // identifiers are read).
    bool doctypeStarted_ = false;
    int32_t pendingKind_ = 0;
    int32_t errorId_ = 0;
    std::vector<std::string> errorArgs_;
    uint32_t depth_ = 0;
};

} // namespace AS3
} // namespace Rediduduv
