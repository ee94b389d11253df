// Node tree storage, namespace look-up through the ancestors, and a destructor that frees deep
// trees without recursing once per level.
#include "as3/classes/xml/XMLNode.h"

namespace Rediduduv {
namespace AS3 {

const char* const XMLNode::kXmlUri = "http://www.w3.org/XML/1998/namespace";

XMLNode::~XMLNode() {
    // Documents come from movies and the network: free the levels from an explicit list so a
    // deeply nested tree cannot exhaust the native stack.
    std::vector<std::unique_ptr<XMLNode>> pending = std::move(children_);
    while (!pending.empty()) {
        std::unique_ptr<XMLNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& c : node->children_)
            pending.push_back(std::move(c));
        node->children_.clear();
    }
}

XMLNode* XMLNode::AppendChild(std::unique_ptr<XMLNode> child) {
    child->parent_ = this;
    children_.push_back(std::move(child));
    return children_.back().get();
}

XMLNode* XMLNode::AppendAttribute(std::unique_ptr<XMLNode> attr) {
    attr->parent_ = this;
    attributes_.push_back(std::move(attr));
    return attributes_.back().get();
}

std::vector<std::unique_ptr<XMLNode>> XMLNode::TakeChildren() {
    for (auto& c : children_)
        c->parent_ = nullptr;
    return std::move(children_);
}

const XMLNamespace* XMLNode::FindNamespaceByPrefix(const std::string& prefix) const {
    if (prefix == "xml") {
        static const XMLNamespace xmlNs = XMLNamespace::With(kXmlUri, "xml");
        return &xmlNs;
    }
    for (const XMLNode* n = this; n; n = n->parent_)
        for (const XMLNamespace& d : n->declarations_)
            if (d.hasPrefix && d.prefix == prefix)
                return &d;
    return nullptr;
}

const XMLNamespace* XMLNode::FindNamespaceByURI(const std::string& uri) const {
    if (uri == kXmlUri) {
        static const XMLNamespace xmlNs = XMLNamespace::With(kXmlUri, "xml");
        return &xmlNs;
    }
    for (const XMLNode* n = this; n; n = n->parent_)
        for (const XMLNamespace& d : n->declarations_)
            if (d.uri == uri)
                return &d;
    return nullptr;
}

bool XMLNode::HasSimpleContent() const {
    if (kind_ == kComment || kind_ == kProcInstr)
        return false;
    for (const auto& c : children_)
        if (c->kind_ == kElement)
            return false;
    return true;
}

} // namespace AS3
} // namespace Rediduduv
