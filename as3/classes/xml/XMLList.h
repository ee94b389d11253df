// The script class XMLList: an ordered list of XML nodes that remembers the node or list and the
// property it was read from, so an assignment through an empty list can create the node it
// stands for. Game thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "as3/classes/xml/XML.h"

namespace Rediduduv {
namespace AS3 {

class XMLList : public Instance {
public:
    explicit XMLList(InstanceTraits* traits) : Instance(traits) {}
    ~XMLList() override = default;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    bool GetProperty(const Multiname& mn, AS3Value& out) override;
    bool SetProperty(const Multiname& mn, const AS3Value& value) override;
    bool HasProperty(const Multiname& mn, bool withPrototypes) override;
    bool DeleteProperty(const Multiname& mn) override;
    bool CallProperty(const Multiname& mn, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    bool GetDynamicValueAt(uint32_t position, AS3Value& out) override;
    uint32_t GetNextPropertyIndex(uint32_t index) override;
    void GetNextPropertyName(AS3Value& out, uint32_t index) override;
    void GetNextPropertyValue(AS3Value& out, uint32_t index) override;
    void FindDynamicProperty(const Multiname& mn, PropRef& ref) override;

    static XMLList* FromValue(const AS3Value& value);
    static InstanceTraits* GetXMLListTraits(VM& vm);
    // A new empty list; null when memory ran out or the class is missing.
    static XMLList* Create(VM& vm);
    static XMLList* CreateWithTarget(VM& vm, AS3Object* target, const XMLNamespace* ns,
                                     const std::string* name);
    XMLList* CreateSameTarget() const;
    // A new list for a read of mn through this list: this list and the name as its target when
    // the name is a String, else the same target as this list.
    XMLList* CreateForProperty(const Multiname& mn) const;
    // The list read of a name that is not an attribute name: the children of the element items
    // whose name and namespace pass (namespaces compare exactly); false when none did.
    bool AppendChildrenMatching(const Multiname& mn, XMLList* out) const;

    size_t GetLength() const { return items_.size(); }
    XML* GetItem(size_t i) const { return items_[i].Get(); }
    void Append(XML* node) { items_.emplace_back(node); }
    void AppendList(const XMLList& other) {
        for (const auto& i : other.items_)
            items_.push_back(i);
    }
    // Exactly one item; otherwise TypeError 1086, naming the method, and false.
    bool CheckSingleItem(const char* method) const;
    bool HasSimpleContent() const;
    // E4X list equality; false when a comparison raised.
    bool Equals(const AS3Value& other, bool& result);
    void AppendString(std::string& out) const;
    // Items separated by line feeds, each with the declarations in scope where the list was read.
    void AppendXMLString(std::string& out) const;
    void GetXMLText(std::string& out) const { AppendXMLString(out); }
    XMLList* DeepCopy() const;
    // Removes item index from the list and from its parent.
    void DeleteAt(size_t index);
    // Normalizes each element item and merges each run of text items into its first one, which is
    // removed when the run is empty.
    void Normalize();
    void GetDescendants(const Multiname& mn, XMLList* out);
    // The one node the list stands for, made in its target when empty; false with an exception
    // pending (TypeError 1089 for several items). node stays null when there is none.
    bool ResolveValue(XML*& node);
    // Fills a fresh list from a constructor argument.
    void Convert(VM& vm, uint32_t argc, const AS3Value* argv);

private:
    bool SetIndex(uint32_t index, const AS3Value& value);
    // Puts list (a value assigned at index i, whose item is x) in place of x, in x's parent and in
    // this list.
    bool SpliceList(size_t i, XML* x, XMLList* list);
    // A namespace declared with uri along the chain this list was read from, or null.
    const XMLNamespace* FindOriginNamespace(const std::string& uri) const;

    GCPtr<AS3Object> target_;
    bool hasTargetName_ = false;
    std::string targetName_;
    bool hasTargetNs_ = false;
    XMLNamespace targetNs_;
    std::vector<GCPtr<XML>> items_;
};

} // namespace AS3
} // namespace Rediduduv
