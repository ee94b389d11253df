// The script-2 XMLNode class: script objects made on demand for the nodes of an XML tree, at most
// one live object per node, each keeping its tree alive through a shared holder. Script thread
// only.
#pragma once

#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "as2/xml/XMLDom.h"

namespace Rediduduv {

class StringBuilder;

namespace AS2 {

namespace XMLClassId {
enum : int32_t {
    kXML = 23,
    kXMLNode = 24,
};
} // namespace XMLClassId

class XMLNodeObject : public Object {
public:
    using Object::Object;
    // The node's binding forgets this object; the node and the holder are dropped.
    ~XMLNodeObject() override;

    ObjectType GetObjectType() const override { return ObjectType::kXMLNode; }
    // The thirteen node properties; other names the default way.
    bool GetMember(Environment* env, const RIr::ASString& name, Value* out) override;
    // attributes, nodeName and nodeValue change the node; other names are stored.
    bool SetMember(Environment* env, const RIr::ASString& name, const Value& value, uint8_t flags) override;

    // A new object for the node (one count for the caller), bound to it, with the holder (counted)
    // or a new one rooted at the node. Null when memory runs out.
    static XMLNodeObject* MakeForNode(Environment* env, RIr::XML::Node* node, RIr::XML::TreeHolder* holder);
    // The node's live object, or a new one with the holder; undefined-free: null for no node.
    static void ObjectFor(Environment* env, RIr::XML::Node* node, RIr::XML::TreeHolder* holder, Value* out);
    // Ties the node and the object (the node counted by it); a first binding of an element moves
    // its attribute records into a new attributes object.
    static bool Bind(Environment* env, RIr::XML::Node* node, XMLNodeObject* object);
    static void BuildAttributesObject(Environment* env, RIr::XML::ElementNode* element);
    // The element's namespace URI from the nearest "xmlns[:prefix]" attribute of it or its ancestors.
    static void ResolveNamespace(Environment* env, RIr::XML::ElementNode* element, RIr::XML::TreeHolder* holder);
    // The text form of the node (nothing escaped).
    static void Serialize(Environment* env, RIr::XML::Node* node, StringBuilder* out);
    // The node's attributes object, null when it has none.
    static Object* AttributesOf(const RIr::XML::Node* node);

    RIr::XML::Node* GetNode() const { return node_; }
    RIr::XML::TreeHolder* GetHolder() const { return holder_; }
    // Counted; the old one dropped.
    void SetHolder(RIr::XML::TreeHolder* holder);
    // Drops the node and its holder, the binding forgetting this object.
    void Unbind();

private:
    RIr::XML::TreeHolder* holder_ = nullptr; // counted
    RIr::XML::Node* node_ = nullptr;         // counted, so a moved subtree's objects keep their nodes
};

// What a node keeps of its script side.
class ScriptNodeBinding : public RIr::XML::NodeBinding {
public:
    RD_HEAP_NEW_DELETE(kStatMovieViewXml)
    ~ScriptNodeBinding() override;
    XMLNodeObject* object = nullptr; // the live object, not counted
    Object* attributes = nullptr;    // counted
};

// An XMLNode object whose node is the document of a parsed text.
class XMLObject : public XMLNodeObject {
public:
    using XMLNodeObject::XMLNodeObject;
    ObjectType GetObjectType() const override { return ObjectType::kXML; }

    // The text (none: an empty document) parsed into a new document named "null", which becomes
    // this object's node with a new holder; the former document forgets this object.
    void ParseXML(Environment* env, const Value* text);
    // "xmlDecl" from the document's declaration, when it has one.
    void SetXmlDecl(Environment* env, const RIr::XML::DocumentNode* document);
    // The elements below element with an attribute named "id..." entered in idMap by its value,
    // children before parents.
    static void CollectIds(Environment* env, RIr::XML::ElementNode* element, RIr::XML::TreeHolder* holder,
                           Object* idMap);

    double bytesLoaded = -1; // negative: unknown
    double bytesTotal = -1;
};

FunctionRef RegisterXMLNodeClass(GlobalContext* global);
FunctionRef RegisterXMLClass(GlobalContext* global);
// Enters XML and XMLNode on the global object, each built on first use.
bool RegisterXMLClasses(GlobalContext* global);

} // namespace AS2
} // namespace Rediduduv
