// The script class XML: every node of an E4X tree is one script instance (element, text,
// comment, processing instruction or attribute) holding counted links to its parent, attributes
// and children, so a node read twice is the same object and a node removed from its tree stays
// valid while script holds it. Game thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "as3/classes/xml/XMLNode.h"
#include "as3/classes/xml/XMLParser.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

extern const NativeClassDesc kXMLClassDesc;
extern const NativeClassDesc kXMLListClassDesc;

class XMLList;

class XML : public Instance {
public:
    using Kind = XMLNode::Kind;

    explicit XML(InstanceTraits* traits) : Instance(traits) {}
    // Releases the subtree level by level, so a deep tree built by script cannot exhaust the
    // native stack.
    ~XML() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    // E4X property access.
    bool GetProperty(const Multiname& mn, AS3Value& out) override;
    bool SetProperty(const Multiname& mn, const AS3Value& value) override;
    bool HasProperty(const Multiname& mn, bool withPrototypes) override;
    bool DeleteProperty(const Multiname& mn) override;
    bool CallProperty(const Multiname& mn, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    // Calls the method mn finds on object (a child of that name is no method); called tells
    // whether there was one. False when the search or the call raised.
    static bool CallFoundMethod(AS3Object& object, const Multiname& mn, AS3Value& result, uint32_t argc,
                                AS3Value* argv, bool& called);
    bool GetDynamicValueAt(uint32_t position, AS3Value& out) override;
    uint32_t GetNextPropertyIndex(uint32_t index) override;
    void GetNextPropertyName(AS3Value& out, uint32_t index) override;
    void GetNextPropertyValue(AS3Value& out, uint32_t index) override;
    void FindDynamicProperty(const Multiname& mn, PropRef& ref) override;

    // The XML instance a value holds, or null.
    static XML* FromValue(const AS3Value& value);
    // A new node of the kind with the XML instance traits; null when memory ran out.
    static XML* Make(InstanceTraits* traits, Kind kind, XML* parent);
    // The machine's XML instance traits (null before the class can be made).
    static InstanceTraits* GetXMLTraits(VM& vm);

    // Read side, shared with the writer's view of parsed trees.
    Kind GetKind() const { return kind_; }
    XML* GetParent() const { return parent_.Get(); }
    const std::string& GetLocalName() const { return name_; }
    const std::string& GetValue() const { return value_; }
    const XMLNamespace& GetNamespace() const { return ns_; }
    const std::vector<XMLNamespace>& GetDeclarations() const { return declarations_; }
    size_t GetAttributeCount() const { return attributes_.size(); }
    XML* GetAttribute(size_t i) const { return attributes_[i].Get(); }
    size_t GetChildCount() const { return children_.size(); }
    XML* GetChild(size_t i) const { return children_[i].Get(); }
    bool HasSimpleContent() const;
    bool IsElement() const { return kind_ == XMLNode::kElement; }

    void SetLocalName(std::string name) { name_ = std::move(name); }
    void SetValue(std::string value) { value_ = std::move(value); }
    void SetNamespace(const XMLNamespace& ns);
    void SetParent(XML* parent) { parent_ = parent; }

    // Node operations.
    void AddChild(XML* child);
    void AddAttribute(XML* attr);
    // Deep copy with the class settings of the moment; null when memory ran out.
    XML* Clone(XML* parent) const;
    // Equality of nodes: 1 true, 2 false; false return when a comparison raised.
    bool Equals(XML* other, int& result) const;
    // Position among the parent's children, or -1 (also for non-elements).
    int32_t GetChildIndex() const;
    // Insertion, replacement and removal; false with an exception pending or when declined.
    bool InsertChildAt(VM& vm, size_t position, const AS3Value& value);
    bool ReplaceChildAt(VM& vm, size_t position, const AS3Value& value);
    // replace(): the value (a copy of a node or list, else its text) takes the place of the child
    // an index names, or of the first child a name matches (later matches go).
    bool Replace(VM& vm, const Multiname& mn, const AS3Value& value);
    void RemoveChildAt(size_t position);
    void RemoveChild(XML* node);
    void RemoveAllChildren();
    bool SetChildren(VM& vm, const AS3Value& value);
    void AddInScopeNamespace(const XMLNamespace& ns);
    // Drops the first declaration of ns's URI (and prefix, when ns has one) here and below,
    // unless the element's or an attribute's name uses it; matchKind false compares URIs only
    // where a Namespace would also compare kinds (a String argument never matches a name).
    void RemoveNamespace(const XMLNamespace& ns, bool matchKind);
    const XMLNamespace* FindNamespaceByPrefix(const std::string& prefix) const;
    const XMLNamespace* FindNamespaceByURI(const std::string& uri) const;
    // Normalizes every element below and merges each run of texts among the children into its
    // first one, which is removed when the run is empty, or white space only with dropBlank.
    void Normalize(bool dropBlank = true);
    // Whether node is this element or one of its ancestors.
    bool IsSelfOrAncestor(const XML* node) const;

    // Name tests and lists.
    bool MatchesName(VM& vm, const Multiname& mn) const;
    void GetPropertyList(VM& vm, XMLList* list, const Multiname& mn);
    // A read by name: a new list with this node and the name as its target, filled by
    // GetPropertyList; null when memory ran out.
    XMLList* ReadList(VM& vm, const Multiname& mn);
    // The children an index or a name selects (the any-name: children of every kind);
    // elementsOnly: the children that are elements (elements() never selects a text, comment or
    // instruction, not even by the any-name).
    void GetElements(VM& vm, XMLList* list, const Multiname& mn, bool elementsOnly = false) const;
    // A name given as text: "@" marks an attribute name; the empty text matches nothing.
    bool HasOwnProperty(VM& vm, std::string_view name);
    void GetDescendants(VM& vm, XMLList* list, const Multiname& mn);
    // -1 when none matches.
    int32_t FindAttribute(VM& vm, const Multiname& mn) const;

    // Text forms.
    void AppendString(VM& vm, std::string& out) const;
    void AppendXMLString(VM& vm, std::string& out) const;
    // The XML text with extra declarations (null: those in force above the node).
    void AppendXMLString(VM& vm, std::string& out, const std::vector<XMLNamespace>* extra) const;
    // The XML text used by serialisation and describeType's readers.
    void GetXMLText(std::string& out) const;

    // Builds the node tree of a parse below parent (null: top level); null when memory ran out.
    static XML* FromParsed(InstanceTraits* traits, const XMLNode& node, XML* parent);
    // Fills a fresh instance from a constructor argument (none: argc 0).
    void Convert(VM& vm, uint32_t argc, const AS3Value* argv);
    // Takes over the content of other (a fresh instance becomes that node's copy).
    void AdoptContent(XML* other);

    static XMLSettings Settings(VM& vm);
    static void SetSettings(VM& vm, const XMLSettings& settings);
    // Raises the TypeError of a failed parse with the names its text takes (MemoryError 1000 when
    // the parser ran out of memory).
    static void ThrowParseError(VM& vm, const XMLParser& parser);

private:
    // Of the children the name matches, the first stays (its position answered) and the others
    // go; false when none matches (position unchanged).
    bool KeepFirstMatch(VM& vm, const Multiname& mn, size_t& position);

    Kind kind_ = XMLNode::kBase;
    GCPtr<XML> parent_;
    std::string name_;
    std::string value_;
    XMLNamespace ns_;
    std::vector<XMLNamespace> declarations_;
    std::vector<GCPtr<XML>> attributes_;
    std::vector<GCPtr<XML>> children_;
};

} // namespace AS3
} // namespace Rediduduv
