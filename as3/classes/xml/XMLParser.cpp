// expat's handlers building the node tree, the start-of-element namespace rules, character data
// runs and the mapping of expat's errors to TypeError ids.
#include "as3/classes/xml/XMLParser.h"

#include <cstring>
#include <expat.h>
#include <new>

namespace Rediduduv {
namespace AS3 {

namespace {

// These mark what is open on constructs_. The handlers push one at a start and pop it at the
// matching end, and Parse looks at the top entry to decide which error an early end or a
// mismatched tag gets.
constexpr int32_t kConstructElement = 1;
constexpr int32_t kConstructDoctype = 6;
constexpr int32_t kConstructCdata = 7;

// Event kinds for Flush, which compares the next kind with pendingKind_ to see whether a run of
// character data is over. Zero stands for no kind: it is the initial state and what Flush(0)
// leaves behind.
constexpr int32_t kKindElement = 1;
constexpr int32_t kKindText = 2;
constexpr int32_t kKindComment = 3;
constexpr int32_t kKindDecl = 4;
constexpr int32_t kKindProcInstr = 7;

// Decodes the UTF-8 character starting at s[i]; returns its length (1 for a bad byte).
size_t DecodeAt(std::string_view s, size_t i, uint32_t& c) {
    auto b = uint8_t(s[i]);
    // The lead byte gives the length: 0xE2 means 3. A stray continuation byte such as 0x80 falls
    // through to 1.
    size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // A character cut off by the end of the text counts as one bad byte, which keeps the loop
    // below from reading past the end.
    if (i + n > s.size())
        n = 1;
    if (n == 1) {
        c = b;
        return 1;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For E2 80 89 that leaves 2, then 0x80 after the second byte and 0x2009 after the
    // third.
    c = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k)
        c = c << 6 | (uint8_t(s[i + k]) & 0x3F);
    return n;
}

// The error of a construct left open at the end of the text, by how it begins: each kind has its
// own id and text; a start tag whose attribute value never closes is an unterminated attribute.
int32_t UnclosedTokenError(std::string_view token) {
    // substr clamps to the token's length, so a token shorter than the prefix compares unequal
    // instead of being read beyond its end.
    auto startsWith = [&](std::string_view prefix) { return token.substr(0, prefix.size()) == prefix; };
    if (startsWith("<!--"))
        return 1094;
    if (startsWith("<![CDATA["))
        return 1091;
    if (startsWith("<!DOCTYPE"))
        return 1093;
    // The character after "<?xml" has to end the name, so <?xml-stylesheet counts as an ordinary
    // processing instruction and gets 1097 below.
    if (startsWith("<?xml") && (token.size() == 5 || std::strchr(" \t\r\n?", token[5])))
        return 1092;
    if (startsWith("<?"))
        return 1097;
    if (startsWith("<") && token.size() > 1 && token[1] != '!') {
        char quote = 0;
        // The scan stops at the first '>', even between quotes. For <a b="x the quote is still
        // open at the end, giving 1095; for <a b="x" it has closed, giving 1090.
        for (size_t i = 1; i < token.size() && token[i] != '>'; ++i) {
            if (quote) {
                if (token[i] == quote)
                    quote = 0;
            } else if (token[i] == '"' || token[i] == '\'') {
                quote = token[i];
            }
        }
        return quote ? 1095 : 1090;
    }
    return 1097;
}

// The error of a bad character at position at, when it falls inside a start tag that began before
// it: in an attribute value that never closed, an unterminated attribute; else a malformed
// element. 0 outside any start tag.
int32_t StartTagError(std::string_view text, size_t at) {
    bool inTag = false;
    char quote = 0;
    // Replays the text up to the bad character. Between quotes a '>' does not end the tag, and a
    // value closes at the same quote character that opened it: in <a b="it's the apostrophe
    // changes nothing and the result is 1095.
    for (size_t i = 0; i < at && i < text.size(); ++i) {
        const char c = text[i];
        if (!inTag) {
            // A '<' followed by '!', '?' or '/' begins something other than a start tag, and one
            // in the last byte of the text begins nothing.
            inTag = c == '<' && i + 1 < text.size() && !std::strchr("!?/", text[i + 1]);
        } else if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            inTag = false;
        }
    }
    return !inTag ? 0 : quote ? 1095 : 1090;
}

} // namespace

bool XMLParser::IsWhitespace(uint32_t c) {
    // Wider than XML's own four white-space characters: U+2000 to U+200B and the ideographic space
    // U+3000 belong to it, the no-break space U+00A0 does not. Trim depends on this set both for
    // parsed text and for the writer's pretty printing.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
           c == 0x2029 || c == 0x205F || c == 0x3000;
}

std::string_view XMLParser::Trim(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        uint32_t c;
        size_t n = DecodeAt(text, begin, c);
        if (!IsWhitespace(c))
            break;
        begin += n;
    }
    size_t end = text.size();
    while (end > begin) {
        // Going backwards, the start of the last character is found by stepping over continuation
        // bytes (10xxxxxx). For the letter a followed by E3 80 80, start goes from 3 to 1, U+3000
        // is decoded there, and end becomes 1.
        size_t start = end - 1;
        while (start > begin && (uint8_t(text[start]) & 0xC0) == 0x80)
            --start;
        uint32_t c;
        DecodeAt(text, start, c);
        if (!IsWhitespace(c))
            break;
        end = start;
    }
    // The result is a view into the caller's text and must not outlive it. Text of white space
    // alone leaves begin at the end and gives an empty view.
    return text.substr(begin, end - begin);
}

// Args are deduced from the callback type of the expat setter that receives the instance. self is
// the user data registered in the constructor.
template <auto Handler, class... Args> void XMLParser::Guarded(void* self, Args... args) {
    try {
        Handler(self, args...);
    } catch (const std::bad_alloc&) {
        static_cast<XMLParser*>(self)->Fail(1000);
    }
}

XMLParser::XMLParser(const XMLSettings& settings, const XMLNamespace* defaultNs)
    : settings_(settings), defaultNs_(defaultNs) {
    // A null encoding leaves the choice to the document. If creation fails, expat_ stays null and
    // Parse reports 1000 instead of calling expat.
    expat_ = XML_ParserCreate(nullptr);
    if (!expat_)
        return;
    XML_SetUserData(expat_, this);
    XML_SetElementHandler(expat_, Guarded<OnStartElement>, Guarded<OnEndElement>);
    XML_SetCharacterDataHandler(expat_, Guarded<OnCharacterData>);
    XML_SetXmlDeclHandler(expat_, Guarded<OnXmlDecl>);
    XML_SetDoctypeDeclHandler(expat_, Guarded<OnStartDoctype>, Guarded<OnEndDoctype>);
    XML_SetCdataSectionHandler(expat_, Guarded<OnStartCdata>, Guarded<OnEndCdata>);
    // The non-expanding default handler: references to internal entities are dropped, never
    // expanded, so a small document cannot multiply into a huge one.
    XML_SetDefaultHandler(expat_, OnDefault);
    // Without a handler, comments go to OnDefault, which does not call Flush, so the text on both
    // sides of an ignored comment stays one run: a<!--x-->b inside an element becomes the single
    // text node ab. Ignored processing instructions behave the same way.
    if (!settings_.ignoreComments)
        XML_SetCommentHandler(expat_, Guarded<OnComment>);
    if (!settings_.ignoreProcessingInstructions)
        XML_SetProcessingInstructionHandler(expat_, Guarded<OnProcessingInstruction>);
}

XMLParser::~XMLParser() {
    if (expat_)
        XML_ParserFree(expat_);
}

// The first error wins. The non-resumable stop makes XML_Parse end with XML_ERROR_ABORTED, and the
// SetError call in that branch of Parse then leaves the id recorded here alone.
void XMLParser::Fail(int32_t id, std::vector<std::string> args) {
    if (errorId_ == 0) {
        errorId_ = id;
        errorArgs_ = std::move(args);
    }
    XML_StopParser(expat_, XML_FALSE);
}

void XMLParser::SetError(int32_t id) {
    if (errorId_ != 0)
        return;
    errorId_ = id;
    // current_ is the innermost open element here, since OnEndElement moves it up past closed
    // ones. With prefix p and local name a, both arguments become p:a.
    if (id == 1085 && current_ && current_->GetKind() == XMLNode::kElement) {
        // The name as written: the prefix the element was read with, then its local name.
        const XMLNamespace& ns = current_->GetNamespace();
        std::string name = ns.hasPrefix && !ns.prefix.empty() ? ns.prefix + ":" + current_->GetLocalName()
                                                              : current_->GetLocalName();
        errorArgs_ = {name, name};
    }
}

void XMLParser::AddNode(std::unique_ptr<XMLNode> node) {
    if (current_ && current_->GetKind() == XMLNode::kElement) {
        current_->AppendChild(std::move(node));
        return;
    }
    // The pointer is taken before the move empties node. With no current element, the new node
    // becomes current_ itself.
    current_ = node.get();
    topLevel_.push_back(std::move(node));
}

void XMLParser::Flush(int32_t next) {
    // Events of the same kind return here, which is how several OnCharacterData calls for one
    // stretch of text add up to one node.
    if (next == pendingKind_)
        return;
    if (pendingKind_ == kKindText) {
        std::string_view text = pendingText_;
        // A run of white space alone trims to nothing and makes no node, so indentation between
        // tags leaves no trace in the tree.
        if (settings_.ignoreWhitespace)
            text = Trim(text);
        if (!text.empty()) {
            auto node = std::make_unique<XMLNode>(XMLNode::kText);
            node->SetValue(std::string(text));
            AddNode(std::move(node));
        }
        pendingText_.clear();
    }
    pendingKind_ = next;
}

void XMLParser::OnStartElement(void* self, const char* name, const char** attrs) {
    auto& p = *static_cast<XMLParser*>(self);
    // Has to run before current_ changes, because the pending text belongs to the enclosing
    // element.
    p.Flush(kKindElement);
    // Pushed and counted before a check can fail: after a stop, expat may still report the end of
    // an empty-element tag, and OnEndElement then pops this entry and lowers depth_.
    p.constructs_.push_back(kConstructElement);
    if (++p.depth_ > kMaxDepth) {
        p.Fail(1090);
        return;
    }
    // The tag's own declarations are gathered first because they already apply to its element
    // name. attrs alternates names and values and ends with a null pointer.
    std::vector<XMLNamespace> decls;
    for (const char** a = attrs; *a; a += 2) {
        const char* an = a[0];
        if (an[0] == ':') {
            p.Fail(1084, {an});
            return;
        }
        // Only "xmlns" and "xmlns:" with a prefix declare; "xmlnsfoo" is an ordinary attribute.
        if (std::strncmp(an, "xmlns", 5) == 0 && (an[5] == 0 || an[5] == ':'))
            decls.push_back(XMLNamespace::With(a[1], an[5] == ':' ? std::string(an + 6) : std::string()));
    }
    if (name[0] == ':') {
        p.Fail(1084, {name});
        return;
    }
    const char* colon = std::strchr(name, ':');
    // p:a splits into p and a. A name without a colon gets the empty prefix, which is also how a
    // plain xmlns declaration is stored, so the search below needs no special case.
    std::string prefix = colon ? std::string(name, colon) : std::string();
    std::string local = colon ? std::string(colon + 1) : std::string(name);

    XMLNamespace ns;
    const XMLNamespace* found = nullptr;
    for (const XMLNamespace& d : decls)
        if (d.prefix == prefix) {
            found = &d;
            break;
        }
    if (!found && p.current_ && p.current_->GetKind() == XMLNode::kElement)
        found = p.current_->FindNamespaceByPrefix(prefix);
    if (found) {
        ns = *found;
    } else if (!prefix.empty()) {
        p.Fail(1083, {prefix, local});
        return;
    } else if (p.defaultNs_) {
        // Matching the default namespace by URI picks up a prefix already bound to it: with
        // default URI u, <a xmlns:p="u"> puts a in u with prefix p. This tag is searched before
        // its ancestors.
        for (const XMLNamespace& d : decls)
            if (d.uri == p.defaultNs_->uri) {
                found = &d;
                break;
            }
        if (!found && p.current_ && p.current_->GetKind() == XMLNode::kElement)
            found = p.current_->FindNamespaceByURI(p.defaultNs_->uri);
        ns = found ? *found : *p.defaultNs_;
    }

    auto element = std::make_unique<XMLNode>(XMLNode::kElement);
    element->SetLocalName(std::move(local));
    element->SetNamespace(std::move(ns));
    // found may point into decls, but ns already holds a copy, so the entries can be moved out.
    for (XMLNamespace& d : decls)
        element->AddDeclaration(std::move(d));
    // e stays usable once the tree owns the element. It is linked to its parent before the
    // attributes are read, because FindNamespaceByPrefix climbs from e through parent_ to prefixes
    // bound further out.
    XMLNode* e = element.get();
    if (p.current_ && p.current_->GetKind() == XMLNode::kElement)
        p.current_->AppendChild(std::move(element));
    else
        p.topLevel_.push_back(std::move(element));
    for (const char** a = attrs; *a; a += 2) {
        const char* an = a[0];
        if (std::strncmp(an, "xmlns", 5) == 0 && (an[5] == 0 || an[5] == ':'))
            continue;
        auto attr = std::make_unique<XMLNode>(XMLNode::kAttribute);
        const char* ac = std::strchr(an, ':');
        if (ac) {
            const XMLNamespace* ans = e->FindNamespaceByPrefix(std::string(an, ac));
            if (ans)
                attr->SetNamespace(*ans);
            attr->SetLocalName(ac + 1);
        } else {
            // An attribute without a prefix stays in the empty namespace: a default xmlns
            // declaration does not apply to attributes.
            attr->SetLocalName(an);
        }
        attr->SetValue(a[1]);
        e->AppendAttribute(std::move(attr));
    }
    p.current_ = e;
}

void XMLParser::OnEndElement(void* self, const char*) {
    auto& p = *static_cast<XMLParser*>(self);
    p.Flush(kKindElement);
    if (!p.constructs_.empty())
        p.constructs_.pop_back();
    --p.depth_;
    // The root has no parent, so current_ stays on it after its end tag and GetCurrent can return
    // it.
    if (p.current_ && p.current_->GetParent())
        p.current_ = p.current_->GetParent();
}

void XMLParser::OnCharacterData(void* self, const char* s, int len) {
    auto& p = *static_cast<XMLParser*>(self);
    p.Flush(kKindText);
    p.pendingText_.append(s, size_t(len));
}

void XMLParser::OnComment(void* self, const char* data) {
    auto& p = *static_cast<XMLParser*>(self);
    p.Flush(kKindComment);
    auto node = std::make_unique<XMLNode>(XMLNode::kComment);
    node->SetValue(data);
    p.AddNode(std::move(node));
}

// The stop at the end is the resumable kind, so XML_Parse returns XML_STATUS_SUSPENDED and Parse
// can tell it from a stop made by Fail.
void XMLParser::OnProcessingInstruction(void* self, const char* target, const char* data) {
    auto& p = *static_cast<XMLParser*>(self);
    p.Flush(kKindProcInstr);
    auto node = std::make_unique<XMLNode>(XMLNode::kProcInstr);
    node->SetLocalName(target);
    node->SetValue(data);
    bool outside = !p.current_ || p.current_->GetKind() != XMLNode::kElement;
    p.AddNode(std::move(node));
    // One outside any element ends the parse.
    if (outside)
        XML_StopParser(p.expat_, XML_TRUE);
}

void XMLParser::OnXmlDecl(void* self, const char*, const char*, int) {
    static_cast<XMLParser*>(self)->Flush(kKindDecl);
}

void XMLParser::OnStartDoctype(void* self, const char*, const char*, const char*, int) {
    static_cast<XMLParser*>(self)->constructs_.push_back(kConstructDoctype);
    static_cast<XMLParser*>(self)->doctypeStarted_ = true;
}

void XMLParser::OnEndDoctype(void* self) {
    auto& p = *static_cast<XMLParser*>(self);
    if (!p.constructs_.empty())
        p.constructs_.pop_back();
}

// No Flush here, so a section joins the text before it: a<![CDATA[b]]>c gives the text nodes ab
// and c.
void XMLParser::OnStartCdata(void* self) {
    static_cast<XMLParser*>(self)->constructs_.push_back(kConstructCdata);
}

void XMLParser::OnEndCdata(void* self) {
    auto& p = *static_cast<XMLParser*>(self);
    if (!p.constructs_.empty())
        p.constructs_.pop_back();
    // The section ends its text node: character data after it starts another.
    p.Flush(0);
}

void XMLParser::NameDuplicateAttribute(std::string_view text, int64_t at) {
    // The parser stops on the repeated name; its element's name follows the last '<' before it.
    if (at < 0 || size_t(at) >= text.size() || !errorArgs_.empty())
        return;
    // For <a x="1" x="2"> with at on the second x, the scan gives x, and the one after the last
    // '<' gives a.
    auto nameAt = [&](size_t begin) {
        size_t end = begin;
        while (end < text.size() && !std::strchr(" \t\r\n=/>", text[end]))
            ++end;
        return std::string(text.substr(begin, end - begin));
    };
    size_t open = text.rfind('<', size_t(at));
    if (open == std::string_view::npos)
        return;
    errorArgs_ = {nameAt(size_t(at)), nameAt(open + 1)};
}

bool XMLParser::Parse(std::string_view input, size_t& position, bool fragment) {
    if (!expat_) {
        SetError(1000);
        return false;
    }
    // position must not exceed the input's size, or substr throws. Passing XML_TRUE below declares
    // the text complete, so an XMLParser serves a single parse.
    std::string_view rest = input.substr(position);
    XML_Status status = XML_Parse(expat_, rest.data(), int(rest.size()), XML_TRUE);
    // expat counts bytes from the start of rest, so its index is added to position rather than
    // assigned.
    auto advance = [&] {
        position += size_t(XML_GetCurrentByteIndex(expat_) < 0 ? 0 : XML_GetCurrentByteIndex(expat_));
    };
    bool result = false;
    bool inside = current_ && !constructs_.empty() && constructs_.back() == kConstructElement;
    if (status == XML_STATUS_OK) {
        position = input.size();
        result = true;
    } else if (status == XML_STATUS_SUSPENDED) {
        if (current_ && current_->GetKind() == XMLNode::kProcInstr) {
            size_t end = input.find("?>", position);
            position = end == std::string_view::npos ? input.size() : end + 2;
            result = true;
        } else {
            SetError(1090);
        }
    } else {
        switch (XML_GetErrorCode(expat_)) {
        case XML_ERROR_ABORTED:
            // A handler stopped the parse and recorded its error.
            SetError(1090);
            break;
        case XML_ERROR_NO_MEMORY:
            SetError(1000);
            break;
        // expat reports this both for text without an element and for text that ends inside an
        // open one. Blank input returns false with error id 0, while <a> alone raises 1085 naming
        // a, unless it is a fragment.
        case XML_ERROR_NO_ELEMENTS:
            // A document type declaration still open at the end, read in part or not at all.
            if ((!constructs_.empty() && constructs_.back() == kConstructDoctype) ||
                (!doctypeStarted_ && rest.find("<!DOCTYPE") != std::string_view::npos))
                SetError(1093);
            else if (inside && !fragment)
                SetError(1085);
            else if (!fragment)
                advance();
            break;
        case XML_ERROR_INVALID_TOKEN: {
            // Before any element: a start tag that went wrong is an error too, not the end of the
            // text's XML.
            const XML_Index at = XML_GetCurrentByteIndex(expat_);
            if (current_)
                SetError(1090);
            else if (const int32_t id = at >= 0 ? StartTagError(rest, size_t(at)) : 0)
                SetError(id);
            else
                advance();
            break;
        }
        case XML_ERROR_UNCLOSED_TOKEN: {
            const XML_Index at = XML_GetCurrentByteIndex(expat_);
            SetError(UnclosedTokenError(at >= 0 && size_t(at) < rest.size() ? rest.substr(size_t(at)) : ""));
            break;
        }
        // For <a></b> the top of constructs_ is still the element a, so the error is 1085 with its
        // name.
        case XML_ERROR_TAG_MISMATCH:
            SetError(!constructs_.empty() && constructs_.back() == kConstructElement ? 1085 : 1090);
            break;
        case XML_ERROR_DUPLICATE_ATTRIBUTE:
            SetError(1104);
            NameDuplicateAttribute(rest, XML_GetCurrentByteIndex(expat_));
            break;
        // A fragment may be followed by more: for <a/><b/> position moves to 4, the start of <b/>,
        // and the parse succeeds. Otherwise the same text is error 1088.
        case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
            if (fragment) {
                advance();
                result = true;
            } else
                SetError(inside ? 1085 : 1088);
            break;
        case XML_ERROR_UNCLOSED_CDATA_SECTION:
            SetError(1091);
            break;
        default:
            SetError(1090);
            break;
        }
        // The cases above that advance on their own leave errorId_ at 0, so position is not moved
        // twice.
        if (errorId_ != 0)
            advance();
    }
    // Text still pending when the parse stops becomes a node too, even after a failure.
    Flush(0);
    return result && errorId_ == 0;
}

} // namespace AS3
} // namespace Rediduduv
