// The text forms of E4X nodes: toString and toXMLString with pretty printing, the two escape
// tables and the placement and generation of namespace prefixes and declarations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "as3/classes/xml/XMLNode.h"
#include "as3/classes/xml/XMLParser.h"

namespace Rediduduv {
namespace AS3 {

class XMLWriter {
public:
    // defaultNs: the machine's default XML namespace, or null.
    XMLWriter(const XMLSettings& settings, const XMLNamespace* defaultNs = nullptr)
        : settings_(settings), defaultNs_(defaultNs) {}

    // Node is XMLNode (a parsed tree) or XML (script's nodes): both offer the same readers.
    template <class Node> void AppendString(const Node& node, std::string& out, int32_t indent = 0) const;
    // ancestors: the namespaces in scope above the node; extra: declarations to add to it.
    template <class Node>
    void AppendXMLString(const Node& node, std::string& out, int32_t indent = 0,
                         const std::vector<XMLNamespace>* ancestors = nullptr,
                         const std::vector<XMLNamespace>* extra = nullptr) const;

    static void EscapeText(std::string_view text, std::string& out);
    static void EscapeAttributeValue(std::string_view text, std::string& out);
    // "", then "aaa", "aaaaaa" ...: the first candidate no String prefix of the list uses.
    static std::string GeneratePrefix(const std::vector<XMLNamespace>& inUse);

private:
    // An element whose start tag is written: what its children and end tag need.
    struct OpenElement {
        bool lines = false;
        int32_t indent = 0;
        int32_t childIndent = 0;
        std::vector<XMLNamespace> inScope;
        std::string qualifiedName;
    };
    // Writes a node; for an element with children only the start tag, filling open (true).
    template <class Node>
    bool OpenNode(const Node& node, std::string& out, int32_t indent,
                  const std::vector<XMLNamespace>* ancestors, const std::vector<XMLNamespace>* extra,
                  OpenElement& open) const;
    void Indent(std::string& out, int32_t n) const;
    bool IsDefaultNs(const XMLNamespace& ns) const { return defaultNs_ && ns.SameAs(*defaultNs_); }

    XMLSettings settings_;
    const XMLNamespace* defaultNs_;
};

} // namespace AS3
} // namespace Rediduduv
