// The E4X node tree below the script objects: elements, text, comments, processing
// instructions and attributes with their namespaces, as UTF-8 text. Game thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Rediduduv {
namespace AS3 {

// A namespace as the tree keeps it: a URI and a prefix that may be absent (undefined).
struct XMLNamespace {
    std::string uri;
    std::string prefix;
    bool hasPrefix = false;

    static XMLNamespace Public() { return {}; }
    static XMLNamespace With(std::string u, std::string p) { return {std::move(u), std::move(p), true}; }
    // Same URI and strictly equal prefix (an absent prefix equals only an absent one).
    bool SameAs(const XMLNamespace& o) const {
        return uri == o.uri && hasPrefix == o.hasPrefix && (!hasPrefix || prefix == o.prefix);
    }
};

class XMLNode {
public:
    enum Kind : uint8_t { kBase = 0, kElement = 1, kText = 2, kComment = 3, kProcInstr = 4, kAttribute = 5 };

    explicit XMLNode(Kind kind) : kind_(kind) {}
    ~XMLNode();
    XMLNode(const XMLNode&) = delete;
    XMLNode& operator=(const XMLNode&) = delete;

    Kind GetKind() const { return kind_; }
    XMLNode* GetParent() const { return parent_; }

    // Element and attribute: local name and namespace. Processing instruction: the target.
    const std::string& GetLocalName() const { return name_; }
    void SetLocalName(std::string name) { name_ = std::move(name); }
    const XMLNamespace& GetNamespace() const { return ns_; }
    void SetNamespace(XMLNamespace ns) { ns_ = std::move(ns); }
    // Text and comment text, attribute value, processing-instruction data.
    const std::string& GetValue() const { return value_; }
    void SetValue(std::string value) { value_ = std::move(value); }

    const std::vector<XMLNamespace>& GetDeclarations() const { return declarations_; }
    void AddDeclaration(XMLNamespace ns) { declarations_.push_back(std::move(ns)); }
    size_t GetAttributeCount() const { return attributes_.size(); }
    XMLNode* GetAttribute(size_t i) const { return attributes_[i].get(); }
    size_t GetChildCount() const { return children_.size(); }
    XMLNode* GetChild(size_t i) const { return children_[i].get(); }

    // Takes ownership; the node's parent becomes this element.
    XMLNode* AppendChild(std::unique_ptr<XMLNode> child);
    XMLNode* AppendAttribute(std::unique_ptr<XMLNode> attr);
    // The node's own children taken out (for a caller that frees a deep tree level by level).
    std::vector<std::unique_ptr<XMLNode>> TakeChildren();

    // The nearest declaration of the prefix on this element or an ancestor; "xml" always
    // answers the XML namespace. Null when unbound.
    const XMLNamespace* FindNamespaceByPrefix(const std::string& prefix) const;
    const XMLNamespace* FindNamespaceByURI(const std::string& uri) const;

    // No child is an element (an element without children counts as simple).
    bool HasSimpleContent() const;

    static const char* const kXmlUri;

private:
    Kind kind_;
    XMLNode* parent_ = nullptr;
    std::string name_;
    XMLNamespace ns_;
    std::string value_;
    std::vector<XMLNamespace> declarations_;
    std::vector<std::unique_ptr<XMLNode>> attributes_;
    std::vector<std::unique_ptr<XMLNode>> children_;
};

} // namespace AS3
} // namespace Rediduduv
