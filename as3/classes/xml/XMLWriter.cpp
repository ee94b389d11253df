// Writer of the node tree: escapes, indentation, and the element algorithm that picks prefixes
// from the namespaces in scope and declares the ones the element and its attributes need.
#include "as3/classes/xml/XMLWriter.h"

#include <algorithm>
#include <deque>

#include "as3/classes/xml/XML.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// SameAs compares URI and prefix, HoldsURI below the URI alone: a list holding u with prefix a
// holds the URI of u with prefix b, but not the same namespace.
bool HoldsSame(const std::vector<XMLNamespace>& list, const XMLNamespace& ns) {
    return std::any_of(list.begin(), list.end(), [&](const XMLNamespace& g) { return g.SameAs(ns); });
}

bool HoldsURI(const std::vector<XMLNamespace>& list, const XMLNamespace& ns) {
    return std::any_of(list.begin(), list.end(), [&](const XMLNamespace& g) { return g.uri == ns.uri; });
}

// The namespace with the URI of ns and the prefix of the first in-scope namespace of that URI.
XMLNamespace InScopeForm(const XMLNamespace& ns, const std::vector<XMLNamespace>& inScope) {
    // When no entry has the URI, ns comes back unchanged. Entries from ancestors stand first in
    // the list, so an outer prefix is preferred to one added later for the same URI.
    XMLNamespace v = ns;
    for (const XMLNamespace& g : inScope)
        if (g.uri == ns.uri) {
            v.prefix = g.prefix;
            v.hasPrefix = g.hasPrefix;
            break;
        }
    return v;
}

} // namespace

void XMLWriter::EscapeText(std::string_view text, std::string& out) {
    // Going byte by byte is enough for UTF-8: the bytes of a multi-byte character are 0x80 or
    // above and cannot match a case.
    for (char c : text) {
        switch (c) {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
            break;
        }
    }
}

void XMLWriter::EscapeAttributeValue(std::string_view text, std::string& out) {
    for (char c : text) {
        switch (c) {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '<':
            out += "&lt;";
            break;
        // Tab, line feed and carriage return are written as character references because an XML
        // reader turns the raw characters into spaces when it normalizes an attribute value.
        case '\t':
            out += "&#x9;";
            break;
        case '\n':
            out += "&#xA;";
            break;
        case '\r':
            out += "&#xD;";
            break;
        default:
            out += c;
            break;
        }
    }
}

// The first candidate is the empty prefix, so the default declaration is used while it is free. If
// the empty prefix and aaa are both taken, the result is aaaaaa. Entries without a prefix do not
// block a candidate.
std::string XMLWriter::GeneratePrefix(const std::vector<XMLNamespace>& inUse) {
    std::string candidate;
    auto used = [&] {
        return std::any_of(inUse.begin(), inUse.end(),
                           [&](const XMLNamespace& g) { return g.hasPrefix && g.prefix == candidate; });
    };
    while (used())
        candidate += "aaa";
    return candidate;
}

void XMLWriter::Indent(std::string& out, int32_t n) const {
    if (settings_.prettyPrinting && settings_.prettyIndent >= 0 && n > 0)
        out.append(size_t(n), ' ');
}

template <class Node> void XMLWriter::AppendString(const Node& node, std::string& out, int32_t indent) const {
    switch (node.GetKind()) {
    case XMLNode::kProcInstr:
        out += node.GetLocalName();
        return;
    case XMLNode::kComment:
        AppendXMLString(node, out, indent);
        return;
    case XMLNode::kElement:
        if (!node.HasSimpleContent()) {
            AppendXMLString(node, out, indent);
            return;
        }
        // Simple content is the direct text children joined without escapes; comments and
        // processing instructions between them add nothing. An element without children gives no
        // text.
        for (size_t i = 0; i < node.GetChildCount(); ++i)
            if (node.GetChild(i)->GetKind() == XMLNode::kText)
                out += node.GetChild(i)->GetValue();
        return;
    default:
        out += node.GetValue();
        return;
    }
}

// Returns true for an element with children, whose start tag is written and whose open is filled
// for the caller to finish. Other nodes are written whole and return false, with open left
// untouched.
template <class Node>
bool XMLWriter::OpenNode(const Node& node, std::string& out, int32_t indent,
                         const std::vector<XMLNamespace>* ancestors, const std::vector<XMLNamespace>* extra,
                         OpenElement& open) const {
    switch (node.GetKind()) {
    case XMLNode::kText:
        Indent(out, indent);
        EscapeText(settings_.prettyPrinting ? XMLParser::Trim(node.GetValue())
                                            : std::string_view(node.GetValue()),
                   out);
        return false;
    case XMLNode::kComment:
        Indent(out, indent);
        out += "<!--";
        out += node.GetValue();
        out += "-->";
        return false;
    case XMLNode::kProcInstr:
        Indent(out, indent);
        out += "<?";
        out += node.GetLocalName();
        out += ' ';
        out += node.GetValue();
        out += "?>";
        return false;
    case XMLNode::kAttribute:
        EscapeAttributeValue(node.GetValue(), out);
        return false;
    case XMLNode::kBase:
        out += node.GetValue();
        return false;
    case XMLNode::kElement:
        break;
    }

    bool pretty = settings_.prettyPrinting;
    int32_t step = settings_.prettyIndent;
    // A negative indent turns off line breaks and indentation for elements, but not the trimming
    // of text above, which looks at prettyPrinting alone.
    if (step < 0) {
        pretty = false;
        step = 0;
    }
    if (pretty && indent > 0)
        Indent(out, indent);

    // A copy, so what this element adds reaches its descendants through open.inScope but not its
    // siblings.
    std::vector<XMLNamespace> inScope = ancestors ? *ancestors : std::vector<XMLNamespace>();
    std::vector<XMLNamespace> decls;
    // Skips what an ancestor already declares in the same form. decls takes one entry per URI
    // while inScope takes each new form: declaring u as a and then as b writes a alone, but both
    // prefixes count as used.
    auto declare = [&](const XMLNamespace& g) {
        if (HoldsSame(inScope, g))
            return;
        if (!HoldsURI(decls, g))
            decls.push_back(g);
        inScope.push_back(g);
    };
    for (const XMLNamespace& g : node.GetDeclarations())
        declare(g);
    if (extra)
        for (const XMLNamespace& g : *extra)
            declare(g);

    XMLNamespace e = InScopeForm(node.GetNamespace(), inScope);
    // The element's namespace goes in first and stays at index 0, where it is read back after the
    // loop below. Attribute namespaces follow, one per URI.
    std::vector<XMLNamespace> names{e};
    for (size_t i = 0; i < node.GetAttributeCount(); ++i) {
        XMLNamespace a = InScopeForm(node.GetAttribute(i)->GetNamespace(), inScope);
        if (!HoldsURI(names, a))
            names.push_back(std::move(a));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        XMLNamespace& v = names[i];
        if (HoldsSame(inScope, v) || v.uri.empty())
            continue;
        if (!v.hasPrefix) {
            // Adding the result to inScope below keeps the next generated prefix different. With
            // nothing in scope, an element in u and an attribute in v, both without a prefix, get
            // the empty prefix and then aaa.
            v.prefix = GeneratePrefix(inScope);
            v.hasPrefix = true;
        }
        if (!HoldsURI(decls, v))
            decls.push_back(v);
        if (!HoldsURI(inScope, v))
            inScope.push_back(v);
    }
    // The element's name takes the prefix its namespace got above.
    e = names[0];

    // out may already hold earlier output and this line's indentation, so the start is remembered
    // in order to cut out the name. The end tag repeats that exact text.
    size_t nameStart = out.size();
    out += '<';
    if (e.hasPrefix && !e.prefix.empty() && !IsDefaultNs(e)) {
        out += e.prefix;
        out += ':';
    }
    out += node.GetLocalName();
    std::string qualifiedName = out.substr(nameStart + 1);

    for (size_t i = 0; i < node.GetAttributeCount(); ++i) {
        const auto& attr = *node.GetAttribute(i);
        out += ' ';
        // Looked up again because inScope now includes the prefixes settled above, which the
        // attribute's own namespace does not carry.
        XMLNamespace v = InScopeForm(attr.GetNamespace(), inScope);
        if (!v.uri.empty() && !v.hasPrefix) {
            v.prefix = GeneratePrefix(inScope);
            v.hasPrefix = true;
            if (inScope.empty()) {
                if (!HoldsURI(decls, v))
                    decls.push_back(v);
            } else {
                bool matched = false;
                bool keep = false;
                for (const XMLNamespace& g : inScope) {
                    if (g.uri == v.uri) {
                        matched = true;
                        break;
                    }
                    if (!g.hasPrefix)
                        keep = v.prefix.empty() || g.uri == v.uri;
                }
                if (!matched && !keep && !HoldsURI(decls, v))
                    decls.push_back(v);
            }
        }
        if (v.hasPrefix && !v.prefix.empty()) {
            out += v.prefix;
            out += ':';
        }
        out += attr.GetLocalName();
        out += "=\"";
        EscapeAttributeValue(attr.GetValue(), out);
        out += '"';
    }

    for (const XMLNamespace& k : decls) {
        out += " xmlns";
        XMLNamespace l = k;
        // inScope has not changed since the attributes were written, so GeneratePrefix gives here
        // the same prefix it gave an attribute of this namespace, and name and declaration agree.
        if (!l.uri.empty() && !l.hasPrefix) {
            l.prefix = GeneratePrefix(inScope);
            l.hasPrefix = true;
        }
        if (!IsDefaultNs(l) && l.hasPrefix && !l.prefix.empty()) {
            out += ':';
            out += l.prefix;
        }
        out += "=\"";
        out += l.uri;
        out += '"';
    }

    size_t count = node.GetChildCount();
    // Nothing is left to close, so the caller gets false and pushes no level.
    if (count == 0) {
        out += "/>";
        return false;
    }
    out += '>';
    // A single text child stays on the line of its tags, as in <a>x</a>. Two children, or one that
    // is not text, go on lines of their own.
    open.lines = pretty && (count > 1 || node.GetChild(0)->GetKind() != XMLNode::kText);
    open.indent = indent;
    // With a step of 2 and this element at 0, children stand at 2 and theirs at 4. Without line
    // breaks it is 0, so no spaces slip in between the tags and the content.
    open.childIndent = open.lines ? indent + step : 0;
    open.inScope = std::move(inScope);
    open.qualifiedName = std::move(qualifiedName);
    return true;
}

// Elements are opened and closed from an explicit stack: trees built by script can be far
// deeper than the native stack allows a recursion.
template <class Node>
void XMLWriter::AppendXMLString(const Node& node, std::string& out, int32_t indent,
                                const std::vector<XMLNamespace>* ancestors,
                                const std::vector<XMLNamespace>* extra) const {
    // An element whose start tag is out and whose end tag is still due; next is the index of the
    // child to write when the loop returns to it.
    struct Level {
        const Node* node;
        size_t next;
        OpenElement open;
    };
    std::deque<Level> stack;
    OpenElement first;
    if (!OpenNode(node, out, indent, ancestors, extra, first))
        return;
    stack.push_back({&node, 0, std::move(first)});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next < level.node->GetChildCount()) {
            const Node& child = *level.node->GetChild(level.next++);
            if (level.open.lines)
                out += '\n';
            // extra is given to the outermost element alone; its namespaces reach the children
            // through inScope.
            OpenElement open;
            // The deque keeps level in place while a child level is pushed behind it.
            if (OpenNode(child, out, level.open.childIndent, &level.open.inScope, nullptr, open))
                stack.push_back({&child, 0, std::move(open)});
            // Looks at the top of the stack again, so a child just pushed is written to its end
            // tag before the next sibling.
            continue;
        }
        // Children on their own lines put the end tag on a new line too, at the indent of its
        // start tag.
        if (level.open.lines) {
            out += '\n';
            Indent(out, level.open.indent);
        }
        out += "</";
        out += level.open.qualifiedName;
        out += '>';
        stack.pop_back();
    }
}

// The template bodies live in this source file, so other files can link against these two node
// types alone. Using the writer with another type needs its own instantiation here.
template void XMLWriter::AppendString<XMLNode>(const XMLNode&, std::string&, int32_t) const;
template void XMLWriter::AppendString<XML>(const XML&, std::string&, int32_t) const;
template void XMLWriter::AppendXMLString<XMLNode>(const XMLNode&, std::string&, int32_t,
                                                  const std::vector<XMLNamespace>*,
                                                  const std::vector<XMLNamespace>*) const;
template void XMLWriter::AppendXMLString<XML>(const XML&, std::string&, int32_t,
                                              const std::vector<XMLNamespace>*,
                                              const std::vector<XMLNamespace>*) const;

} // namespace AS3
} // namespace Rediduduv
