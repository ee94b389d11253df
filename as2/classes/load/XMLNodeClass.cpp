// XMLNode: the node properties read and written through the object, the eight methods, namespace
// look-ups through "xmlns" attributes, and the text form.
#include "as2/classes/load/XMLNodeClass.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/Prototype.h"
#include "kernel/container/Array.h"
#include "kernel/log/Log.h"
#include "kernel/string/StringBuilder.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

using RIr::XML::AttributeRecord;
using RIr::XML::DomString;
using RIr::XML::ElementNode;
using RIr::XML::Node;
using RIr::XML::TreeHolder;

namespace XMLNodeNatives {

// The values are indices into kPropertyNames, and PropertyOf returns the index it matched as the
// id. A new property must go at the same place in both lists, before kPropertyCount, which sizes
// the table.
enum PropertyId : int32_t {
    kAttributes,
    kChildNodes,
    kFirstChild,
    kLastChild,
    kLocalName,
    kNamespaceURI,
    kNextSibling,
    kNodeName,
    kNodeType,
    kNodeValue,
    kParentNode,
    kPrefix,
    kPreviousSibling,
    kPropertyCount
};

// The shortest name is "prefix" with 6 characters and the longest "previousSibling" with 15. The
// bounds and first letters tested in PropertyOf come from this table and must be widened with it.
constexpr const char* kPropertyNames[kPropertyCount] = {
    "attributes", "childNodes", "firstChild", "lastChild",  "localName", "namespaceURI",   "nextSibling",
    "nodeName",   "nodeType",   "nodeValue",  "parentNode", "prefix",    "previousSibling"};

// -1 for a name that is no node property. Lengths and first letters reject most names at once.
int32_t PropertyOf(const RIr::ASString& name) {
    // The size test also makes sure there is a first character to read. "nodeName" has size 8 and
    // starts with 'n', so it reaches the loop and gives 7, which is kNodeName; "onLoad" has size 6
    // but is turned away by its 'o'.
    const size_t size = name.GetSize();
    if (size < 6 || size > 15)
        return -1;
    const char first = name.ToCStr()[0];
    if (first != 'a' && first != 'c' && first != 'f' && first != 'l' && first != 'n' && first != 'p')
        return -1;
    for (int32_t i = 0; i < kPropertyCount; ++i)
        if (std::strlen(kPropertyNames[i]) == size &&
            std::memcmp(kPropertyNames[i], name.ToCStr(), size) == 0)
            return i;
    return -1;
}

// Goes to the log of the environment's current target. Without an environment or a log the message
// is dropped, so callers need not check for either.
void Warn(Environment* env, const char* format, ...) RD_PRINTF_FORMAT(2, 3);
void Warn(Environment* env, const char* format, ...) {
    Log* log = env ? env->GetTargetLog() : nullptr;
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    log->LogMessageVarg(LogMessageId{kLogTypeScriptWarning}, format, args);
    va_end(args);
}

// Null until Bind has run for the node. The cast relies on Bind being what fills this slot, and
// always with a ScriptNodeBinding.
ScriptNodeBinding* BindingOf(const Node* node) {
    return static_cast<ScriptNodeBinding*>(node->binding);
}

void SetText(Environment* env, const char* bytes, size_t length, Value* out) {
    RIr::ASString s = env->GetGlobalContext()->CreateString(bytes, length);
    out->SetString(s.GetEntry());
}

void SetText(Environment* env, const DomString* s, Value* out) {
    SetText(env, s->text, s->length, out);
}

// The manager's string of the text; the empty one when memory runs out.
DomString* Intern(Node* node, const char* bytes, size_t length) {
    // Callers pass the result straight to SetName or CreateAttribute, so running out of memory
    // gives an empty name or value rather than a null pointer.
    DomString* s = node->manager->Intern(bytes, length);
    return s ? s : node->manager->EmptyString();
}

// "xmlns" for no prefix, else "xmlns:" and the prefix.
RIr::ASString NamespaceAttributeName(Environment* env, const char* prefix, size_t length) {
    std::string name = "xmlns";
    if (length) {
        name += ':';
        name.append(prefix, length);
    }
    return env->GetGlobalContext()->CreateString(name.data(), name.size());
}

// An ancestor gets its binding (and attributes object) before its attributes are read.
void EnsureBound(Environment* env, Node* node, TreeHolder* holder) {
    if (node->binding)
        return;
    // What is wanted is the binding with its attributes object, which stays on the node. The
    // script object made along the way is let go at once, and its Unbind clears the binding's
    // pointer to it.
    if (XMLNodeObject* o = XMLNodeObject::MakeForNode(env, node, holder))
        ReleaseObject(o);
}

// The attribute's value when the node's attributes object has it set.
bool LookUpAttribute(Environment* env, const Node* node, const RIr::ASString& name, Value* out) {
    Object* attributes = XMLNodeObject::AttributesOf(node);
    if (!attributes)
        return false;
    Value v;
    // The kind of the value decides, not the result of GetMember. An attribute that a script set
    // to undefined therefore counts as missing, and LookUpInScope goes on to the parent.
    attributes->GetMember(env, name, &v);
    if (v.GetKind() == Value::kUndefined || v.GetKind() == Value::kUnset)
        return false;
    *out = v;
    return true;
}

// The node and its ancestors, nearest first, until one has the attribute.
bool LookUpInScope(Environment* env, Node* node, TreeHolder* holder, const RIr::ASString& name, Value* out) {
    // For <a xmlns:p="u"><p:b/></a> a search for "xmlns:p" from b finds nothing on b, then binds a
    // if needed and returns "u". The starting node is not bound here, so callers pass one that
    // already belongs to a script object.
    for (Node* n = node; n; n = n->parent) {
        if (n != node)
            EnsureBound(env, n, holder);
        if (LookUpAttribute(env, n, name, out))
            return true;
    }
    return false;
}

// Whether candidate is node or one of its ancestors (putting it below node would make a cycle).
bool IsSelfOrAncestor(const Node* candidate, const Node* node) {
    for (const Node* n = node; n; n = n->parent)
        if (n == candidate)
            return true;
    return false;
}

// ` name="value"`, nothing escaped.
void AppendAttribute(StringBuilder* out, const char* name, size_t nameSize, const char* value,
                     size_t valueSize) {
    out->AppendChar(' ');
    out->AppendBuffer(name, ptrdiff_t(nameSize));
    out->AppendBuffer("=\"", 2);
    out->AppendBuffer(value, ptrdiff_t(valueSize));
    out->AppendChar('"');
}

// The element's name as written in its tags: prefix:name, or the name alone.
void AppendTagName(StringBuilder* out, const ElementNode* e) {
    if (e->prefix->length) {
        out->AppendBuffer(e->prefix->text, ptrdiff_t(e->prefix->length));
        out->AppendChar(':');
    }
    out->AppendBuffer(e->value->text, ptrdiff_t(e->value->length));
}

// Used by WriteStart on an attributes object. Scripts can store numbers or objects there, so each
// value is converted with ToString before it is written.
class AttributeWriter : public MemberVisitor {
public:
    AttributeWriter(Environment* env, StringBuilder* out) : env_(env), out_(out) {}
    void Visit(const RIr::ASString& name, const Value& value, uint8_t) override {
        RIr::ASString text = value.ToString(env_);
        AppendAttribute(out_, name.ToCStr(), name.GetSize(), text.ToCStr(), text.GetSize());
    }

private:
    Environment* env_;
    StringBuilder* out_;
};

// Searches one attributes object for a namespace declaration with the given URI. Until something
// matches, found merely holds the URI, so it has a meaning only when matched is true.
class PrefixFinder : public MemberVisitor {
public:
    PrefixFinder(Environment* env, const RIr::ASString& uri) : found(uri), env_(env), uri_(uri) {}
    void Visit(const RIr::ASString& name, const Value& value, uint8_t) override {
        if (name.GetSize() < 5 || std::memcmp(name.ToCStr(), "xmlns", 5) != 0)
            return;
        if (value.ToString(env_) == uri_) {
            found = name; // the last match counts
            matched = true;
        }
    }
    RIr::ASString found;
    bool matched = false;

private:
    Environment* env_;
    RIr::ASString uri_;
};

// The attribute records of a copy taken from the source's attributes objects: a copy of an element
// that already has a script object would otherwise have none.
void CopyScriptAttributes(Environment* env, const Node* source, Node* copy, bool deep) {
    // Text nodes carry no attributes and no children, so there is nothing to carry over.
    if (!source->IsElement())
        return;
    auto* target = static_cast<ElementNode*>(copy);
    // BuildAttributesObject moves an element's records into its attributes object, so for a bound
    // source the object holds the current values, script changes included. An element without such
    // an object keeps the records that Clone gave the copy.
    if (Object* attributes = XMLNodeObject::AttributesOf(source)) {
        struct Copier : MemberVisitor {
            Environment* env;
            ElementNode* target;
            void Visit(const RIr::ASString& name, const Value& value, uint8_t) override {
                RIr::ASString text = value.ToString(env);
                AttributeRecord* r =
                    target->manager->CreateAttribute(Intern(target, name.ToCStr(), name.GetSize()),
                                                     Intern(target, text.ToCStr(), text.GetSize()));
                if (r)
                    target->AppendAttribute(r);
            }
        } copier;
        copier.env = env;
        copier.target = target;
        // Whatever records the copy already has go first, otherwise an attribute could be listed
        // twice.
        target->FreeAttributes();
        attributes->VisitMembers(env->GetStringContext(), &copier, 0, nullptr);
    }
    if (!deep)
        return;
    // Source and copy are walked in step, which relies on Clone having kept the number and order
    // of the children. The walk stops at the shorter list.
    const Node* s = static_cast<const ElementNode*>(source)->firstChild;
    for (Node* c = target->firstChild; s && c; s = s->nextSibling, c = c->nextSibling)
        CopyScriptAttributes(env, s, c, true);
}

// XML objects inherit the node methods through their prototype, so both object types are accepted
// as this. For anything else the result is null and the calling method returns without doing
// anything.
XMLNodeObject* ThisNode(const FnCall& call) {
    if (call.ThisHasType(ObjectType::kXMLNode) || call.ThisHasType(ObjectType::kXML))
        return static_cast<XMLNodeObject*>(Object::FromInterface(call.thisObject));
    call.CheckThisPtr(ObjectType::kXMLNode, "XMLNode");
    return nullptr;
}

XMLNodeObject* ArgNode(const FnCall& call, int32_t i) {
    const Value* v = call.Arg(i);
    Object* o = v ? v->ToObject(call.env) : nullptr;
    // The type must be exactly kXMLNode. An XML document object gives null here, so a whole
    // document cannot be appended or inserted as a child, nor serve as the reference node.
    return o && o->GetObjectType() == ObjectType::kXMLNode ? static_cast<XMLNodeObject*>(o) : nullptr;
}

// Moves child's node to the end of parent (the object's node) and gives it parent's holder.
void MoveToEnd(XMLNodeObject* parent, XMLNodeObject* child) {
    Node* node = child->GetNode();
    auto* element = static_cast<ElementNode*>(parent->GetNode());
    // The extra reference keeps the node alive between leaving the old parent and joining the new
    // one, whatever RemoveChild lets go. Callers have already ruled out a cycle and made sure that
    // parent's node is an element.
    node->AddRef();
    if (node->parent)
        node->parent->RemoveChild(node);
    element->AppendChild(node);
    node->Release();
    // The child's object now belongs to the tree it was moved into and must hold that tree, not
    // the one it left.
    child->SetHolder(parent->GetHolder());
}

void AppendChild(const FnCall& call) {
    XMLNodeObject* self = ThisNode(call);
    if (!self || !self->GetNode())
        return;
    Node* node = self->GetNode();
    if (!node->IsElement()) {
        Warn(call.env, "XMLNode::appendChild - trying to add a child to a text node");
        return;
    }
    if (call.argCount < 1)
        return;
    XMLNodeObject* child = ArgNode(call, 0);
    if (!child) {
        Warn(call.env, "XMLNode::appendChild - trying to add a child that is not of type XMLNode");
        return;
    }
    Node* childNode = child->GetNode();
    if (!childNode)
        return;
    // The root is looked up only to give a more exact warning. In a tree a > b > c, appending a to
    // c reports the root of the current tree, while appending b to c is caught by the next test
    // and reports a child that contains this node.
    const Node* root = node;
    while (root->parent)
        root = root->parent;
    if (childNode == root) {
        Warn(call.env, "XMLNode::appendChild - trying to add a child that is the root of the current tree");
        return;
    }
    if (IsSelfOrAncestor(childNode, node)) {
        Warn(call.env, "XMLNode::appendChild - trying to add a child that contains this node");
        return;
    }
    MoveToEnd(self, child);
    // A child that already has a namespace URI keeps it. One without gets its prefix looked up
    // again, because the new ancestors may declare it. This has to follow the move, since the
    // search runs through the parent links.
    if (childNode->IsElement() && static_cast<ElementNode*>(childNode)->namespaceURI->length == 0)
        XMLNodeObject::ResolveNamespace(call.env, static_cast<ElementNode*>(childNode), self->GetHolder());
}

void CloneNode(const FnCall& call) {
    XMLNodeObject* self = ThisNode(call);
    if (!self || !self->GetNode())
        return;
    // Without an argument the copy is shallow: the node and its attributes, but no children.
    const bool deep = call.argCount > 0 && call.Arg(0)->ToBool(call.env);
    Node* copy = self->GetNode()->Clone(deep);
    if (!copy)
        return;
    // This must come before MakeForNode. Bind builds the copy's attributes object from its records
    // and then frees them, so records added later would not reach the script.
    CopyScriptAttributes(call.env, self->GetNode(), copy, deep);
    // With no holder passed, the copy gets a tree holder of its own, being the root of a new tree.
    // The object takes its own reference to the copy in Bind, so the one from Clone can be
    // released.
    XMLNodeObject* made = XMLNodeObject::MakeForNode(call.env, copy, nullptr);
    copy->Release();
    call.result->SetObject(made);
    if (made)
        ReleaseObject(made);
}

// The element of a namespace look-up method with its argument given, else null (the result null,
// a text node warned about).
Node* NamespaceCallElement(const FnCall& call, XMLNodeObject** self) {
    *self = ThisNode(call);
    if (!*self)
        return nullptr;
    // Set before the checks that follow, so a text node, a missing argument or a search without a
    // match all leave null as the result.
    call.result->SetNull();
    Node* node = (*self)->GetNode();
    if (!node)
        return nullptr;
    if (!node->IsElement()) {
        Warn(call.env, "XMLNodeProto::GetNamespaceForPrefix - only element nodes support this method.");
        return nullptr;
    }
    return call.argCount < 1 ? nullptr : node;
}

void GetNamespaceForPrefix(const FnCall& call) {
    XMLNodeObject* self = nullptr;
    Node* node = NamespaceCallElement(call, &self);
    if (!node)
        return;
    RIr::ASString prefix = call.Arg(0)->ToString(call.env);
    Value found;
    // An empty prefix asks for the default namespace, since the attribute name is then plain
    // "xmlns". The search starts at the node itself, so a nearer declaration hides one further up.
    if (LookUpInScope(call.env, node, self->GetHolder(),
                      NamespaceAttributeName(call.env, prefix.ToCStr(), prefix.GetSize()), &found))
        call.result->SetString(found.ToString(call.env).GetEntry());
}

void GetPrefixForNamespace(const FnCall& call) {
    XMLNodeObject* self = nullptr;
    Node* node = NamespaceCallElement(call, &self);
    if (!node)
        return;
    RIr::ASString uri = call.Arg(0)->ToString(call.env);
    // The nearest element that declares the URI decides. Ancestors are bound on the way, because
    // the declarations are read from attributes objects and not from the records.
    for (Node* n = node; n; n = n->parent) {
        if (n != node)
            EnsureBound(call.env, n, self->GetHolder());
        Object* attributes = XMLNodeObject::AttributesOf(n);
        if (!attributes)
            continue;
        PrefixFinder finder(call.env, uri);
        attributes->VisitMembers(call.env->GetStringContext(), &finder, 0, nullptr);
        if (finder.matched) {
            const char* name = finder.found.ToCStr();
            const size_t size = finder.found.GetSize();
            // Skips "xmlns:" or plain "xmlns". From "xmlns:svg", 9 characters long, 6 are skipped
            // and "svg" is returned; from "xmlns" 5 are skipped and the result is the empty
            // string, which stands for the default namespace and differs from the null of no
            // match.
            const size_t skip = std::memchr(name, ':', size) ? 6 : 5;
            SetText(call.env, name + skip, size > skip ? size - skip : 0, call.result);
            return;
        }
    }
}

void HasChildNodes(const FnCall& call) {
    XMLNodeObject* self = ThisNode(call);
    if (!self)
        return;
    const Node* node = self->GetNode();
    // An object without a node, and a text node, both answer false.
    call.result->SetBoolean(node && node->IsElement() &&
                            static_cast<const ElementNode*>(node)->HasChildren());
}

void InsertBefore(const FnCall& call) {
    XMLNodeObject* self = ThisNode(call);
    // Unlike appendChild, this method returns without a warning when it cannot be carried out.
    if (!self || !self->GetNode() || !self->GetNode()->IsElement() || call.argCount < 2)
        return;
    XMLNodeObject* child = ArgNode(call, 0);
    if (!child || !child->GetNode())
        return;
    auto* element = static_cast<ElementNode*>(self->GetNode());
    Node* node = child->GetNode();
    // A node put below itself or one of its descendants, or before itself, would make a cycle.
    if (IsSelfOrAncestor(node, element))
        return;
    XMLNodeObject* reference = ArgNode(call, 1);
    Node* before = reference ? reference->GetNode() : nullptr;
    // A reference that is missing, is not an XMLNode or sits under another parent does not make
    // the call fail: the child goes to the end, as with appendChild.
    if (!before || before->parent != element) {
        MoveToEnd(self, child);
        return;
    }
    // The node is already in its place. Going on would take it out of the list first and leave no
    // valid position to insert before.
    if (before == node)
        return;
    node->AddRef();
    if (node->parent)
        node->parent->RemoveChild(node);
    element->InsertBefore(node, before);
    node->Release();
    child->SetHolder(self->GetHolder());
}

void RemoveNode(const FnCall& call) {
    XMLNodeObject* self = ThisNode(call);
    // A node without a parent is already the root of its tree, so there is nothing to take it out
    // of.
    if (!self || !self->GetNode() || !self->GetNode()->parent)
        return;
    Node* node = self->GetNode();
    if (TreeHolder* holder = node->manager->CreateTreeHolder(node)) {
        self->SetHolder(holder);
        holder->Release();
    }
    node->parent->RemoveChild(node);
}

void ToString(const FnCall& call) {
    XMLNodeObject* self = ThisNode(call);
    if (!self || !self->GetNode())
        return;
    Node* node = self->GetNode();
    // A text node gives its value directly, the same bytes Serialize would write for it, without
    // going through a builder.
    if (!node->IsElement()) {
        SetText(call.env, node->value, call.result);
        return;
    }
    StringBuilder text;
    XMLNodeObject::Serialize(call.env, node, &text);
    SetText(call.env, text.GetData(), text.GetSize(), call.result);
}

// The null pair marks the end of the table. XML objects reach these methods too, since
// RegisterXMLClass chains their prototype to this class's.
const MethodEntry kNodeMethods[] = {
    {"appendChild", AppendChild},
    {"cloneNode", CloneNode},
    {"getNamespaceForPrefix", GetNamespaceForPrefix},
    {"getPrefixForNamespace", GetPrefixForNamespace},
    {"hasChildNodes", HasChildNodes},
    {"insertBefore", InsertBefore},
    {"removeNode", RemoveNode},
    {"toString", ToString},
    {nullptr, nullptr},
};

// new XMLNode(type, text): 1 an element named by the text, 3 a text node holding it.
void NodeConstructor(const FnCall& call) {
    // A call without new, or with fewer than two arguments, leaves the object without a node.
    // Names such as "firstChild" are then ordinary members of it, because GetMember and SetMember
    // consult the node table only when a node is bound.
    if (!call.construct || !call.ThisHasType(ObjectType::kXMLNode) || call.argCount < 2)
        return;
    auto* self = static_cast<XMLNodeObject*>(Object::FromInterface(call.thisObject));
    // Type comes first and text second. XML's createElement and createTextNode arrive here as
    // well, through MakeNode, with the type filled in for them.
    const int32_t type = call.Arg(0)->ToInt32(call.env);
    if (type != Node::kElement && type != Node::kText)
        return;
    RIr::XML::DomManager* manager = call.env->GetGlobalContext()->AcquireXMLDomManager();
    if (!manager)
        return;
    RIr::ASString text = call.Arg(1)->ToString(call.env);
    DomString* s = manager->Intern(text.ToCStr(), text.GetSize());
    if (!s)
        s = manager->EmptyString();
    Node* node = type == Node::kElement ? static_cast<Node*>(manager->CreateElement(s))
                                        : static_cast<Node*>(manager->CreateText(s));
    manager->Release();
    if (!node)
        return;
    // A new node is the root of a tree of its own, so it needs its own holder. Once the object is
    // bound and has the holder, the references held here are released and the object's remain.
    TreeHolder* holder = node->manager->CreateTreeHolder(node);
    if (holder && XMLNodeObject::Bind(call.env, node, self))
        self->SetHolder(holder);
    if (holder)
        holder->Release();
    node->Release();
}

// Makes the bare object only; NodeConstructor creates the node and binds it.
Object* CreateNode(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) XMLNodeObject(global->GetCollector());
}

} // namespace XMLNodeNatives

// --- the binding ---

ScriptNodeBinding::~ScriptNodeBinding() {
    // The binding owns a reference to the attributes object. Its pointer to the script object is
    // not counted: Bind takes no reference for it, and Unbind clears it when that object goes.
    if (attributes)
        ReleaseObject(attributes);
}

// --- the object ---

XMLNodeObject::~XMLNodeObject() {
    Unbind();
}

void XMLNodeObject::Unbind() {
    using namespace XMLNodeNatives;
    if (node_) {
        // Another object may have been bound to the same node since, so the back pointer is
        // cleared only while it still names this one. The binding itself stays on the node, and
        // with it the attributes, so an object made later for the node finds them again.
        if (ScriptNodeBinding* b = BindingOf(node_); b && b->object == this)
            b->object = nullptr;
        // The member is cleared before the release, so that anything running while the node is
        // torn down finds this object already unbound.
        Node* node = node_;
        node_ = nullptr;
        node->Release();
    }
    SetHolder(nullptr);
}

void XMLNodeObject::SetHolder(TreeHolder* holder) {
    using namespace XMLNodeNatives;
    // The new holder is counted before the old one is released. If both are the same and this
    // object has the last reference, the other order would destroy the holder while it is being
    // set.
    if (holder)
        holder->AddRef();
    if (holder_)
        holder_->Release();
    holder_ = holder;
}

Object* XMLNodeObject::AttributesOf(const Node* node) {
    using namespace XMLNodeNatives;
    // Null for a node that was never bound, and also for a bound one whose attributes object is
    // absent, as a text node's is at first.
    const ScriptNodeBinding* b = BindingOf(node);
    return b ? b->attributes : nullptr;
}

// Returns a counted object that the caller must release, or null when the object or its binding
// could not be made. A null holder means the node is the root of a separate tree, and one is
// created for it.
XMLNodeObject* XMLNodeObject::MakeForNode(Environment* env, Node* node, TreeHolder* holder) {
    using namespace XMLNodeNatives;
    GlobalContext* global = env->GetGlobalContext();
    auto* object = new (global->GetHeap()) XMLNodeObject(global->GetCollector());
    if (!object)
        return nullptr;
    if (Object* prototype = global->GetPrototype(XMLClassId::kXMLNode))
        object->SetPrototype(env->GetStringContext(), prototype);
    // Bind has to come before SetHolder, because it calls Unbind on the object and that resets the
    // holder.
    if (!Bind(env, node, object)) {
        ReleaseObject(object);
        return nullptr;
    }
    if (holder) {
        object->SetHolder(holder);
    } else if (TreeHolder* own = node->manager->CreateTreeHolder(node)) {
        object->SetHolder(own);
        own->Release();
    }
    return object;
}

void XMLNodeObject::ObjectFor(Environment* env, Node* node, TreeHolder* holder, Value* out) {
    using namespace XMLNodeNatives;
    if (!node) {
        out->SetNull();
        return;
    }
    // As long as a node's script object lives, the same one is handed out, so two reads of
    // firstChild give the same object and members a script stored on it are still there.
    if (ScriptNodeBinding* b = BindingOf(node); b && b->object) {
        out->SetObject(b->object);
        return;
    }
    XMLNodeObject* made = MakeForNode(env, node, holder);
    if (!made) {
        out->SetNull();
        return;
    }
    out->SetObject(made);
    // The value keeps the object from here on; the reference from MakeForNode is given up.
    ReleaseObject(made);
}

bool XMLNodeObject::Bind(Environment* env, Node* node, XMLNodeObject* object) {
    using namespace XMLNodeNatives;
    // The binding is made once for a node, and its attributes are taken from the parsed records at
    // that time. Binding another object later reuses it, so attribute changes made by scripts
    // survive.
    if (!node->binding) {
        auto* b = new (RdNear, node->manager) ScriptNodeBinding;
        if (!b)
            return false;
        node->binding = b;
        if (node->IsElement())
            BuildAttributesObject(env, static_cast<ElementNode*>(node));
    }
    // Done only after the allocation that can fail, so on failure the object still has its former
    // node and holder. On success the holder is empty, and the caller has to set the one for the
    // new tree.
    object->Unbind();
    BindingOf(node)->object = object;
    node->AddRef();
    object->node_ = node;
    return true;
}

void XMLNodeObject::BuildAttributesObject(Environment* env, ElementNode* element) {
    using namespace XMLNodeNatives;
    ScriptNodeBinding* b = BindingOf(element);
    GlobalContext* global = env->GetGlobalContext();
    auto* attributes = new (global->GetHeap()) Object(env);
    if (!b || !attributes)
        return;
    // Each name and value becomes an ordinary member of the object, which is what a script sees as
    // node.attributes.
    for (const AttributeRecord* r = element->firstAttribute; r; r = r->next) {
        Value value;
        SetText(env, r->value, &value);
        attributes->SetMember(env, global->CreateString(r->name->text, r->name->length), value, 0);
    }
    if (b->attributes)
        ReleaseObject(b->attributes);
    b->attributes = attributes;
    // From here on the attributes object is the one source for this element. Code that needs the
    // records, like the id search in CollectIds, must read them before the node is bound.
    element->FreeAttributes();
}

void XMLNodeObject::ResolveNamespace(Environment* env, ElementNode* element, TreeHolder* holder) {
    using namespace XMLNodeNatives;
    RIr::ASString name = NamespaceAttributeName(env, element->prefix->text, element->prefix->length);
    // The old URI is cleared first, so a prefix that is declared nowhere in scope ends with an
    // empty namespace and not with one from a former place or name.
    element->SetName(element->prefix, element->value, element->manager->EmptyString());
    Value found;
    if (!LookUpInScope(env, element, holder, name, &found))
        return;
    RIr::ASString uri = found.ToString(env);
    // For an element p:b below one with xmlns:p="u", the name looked up is "xmlns:p" and the URI
    // becomes "u"; prefix and local name stay as they were.
    element->SetName(element->prefix, element->value, Intern(element, uri.ToCStr(), uri.GetSize()));
}

bool XMLNodeObject::GetMember(Environment* env, const RIr::ASString& name, Value* out) {
    using namespace XMLNodeNatives;
    const int32_t id = node_ ? PropertyOf(name) : -1;
    // Names that are no node property go to the plain object, and so does every name while no node
    // is bound.
    if (id < 0)
        return Object::GetMember(env, name, out);
    const bool element = node_->IsElement();
    const ElementNode* e = element ? static_cast<const ElementNode*>(node_) : nullptr;
    switch (id) {
    case kAttributes: {
        ScriptNodeBinding* b = BindingOf(node_);
        // Created on demand for a text node, or after a script assigned something that is no
        // object. The new object is kept in the binding, so members set on it last beyond this
        // read.
        if (b && !b->attributes)
            b->attributes = new (env->GetGlobalContext()->GetHeap()) Object(env);
        if (b && b->attributes)
            out->SetObject(b->attributes);
        else
            out->SetUndefined();
        break;
    }
    case kChildNodes: {
        if (!element) {
            out->SetUndefined();
            break;
        }
        // A new array is built for each read. Changing it does not change the tree, and an array a
        // script kept does not follow later moves of nodes.
        auto* array = new (env->GetGlobalContext()->GetHeap()) ArrayObject(env);
        if (!array) {
            out->SetUndefined();
            break;
        }
        for (Node* c = e->firstChild; c; c = c->nextSibling) {
            Value child;
            ObjectFor(env, c, holder_, &child);
            array->PushBack(child);
        }
        out->SetObject(array);
        ReleaseObject(array);
        break;
    }
    // A text node has no children, so the null passed on becomes a null result, as does an element
    // with an empty child list.
    case kFirstChild:
        ObjectFor(env, element ? e->firstChild : nullptr, holder_, out);
        break;
    case kLastChild:
        ObjectFor(env, element ? e->lastChild : nullptr, holder_, out);
        break;
    case kNextSibling:
        ObjectFor(env, node_->nextSibling, holder_, out);
        break;
    case kPreviousSibling:
        ObjectFor(env, node_->previousSibling, holder_, out);
        break;
    // A root has no parent and answers null. Objects made for neighbours and parents get this
    // object's holder, as they belong to the same tree.
    case kParentNode:
        ObjectFor(env, node_->parent, holder_, out);
        break;
    // Only the part after the prefix: "b" for p:b, where nodeName gives "p:b". A text node answers
    // undefined here, but null for nodeName.
    case kLocalName:
        if (element)
            SetText(env, e->value, out);
        else
            out->SetUndefined();
        break;
    case kNamespaceURI:
        if (element)
            SetText(env, e->namespaceURI, out);
        else
            out->SetUndefined();
        break;
    case kPrefix:
        if (element)
            SetText(env, e->prefix, out);
        else
            out->SetUndefined();
        break;
    case kNodeName:
        if (!element) {
            out->SetNull();
        } else if (e->prefix->length) {
            std::string text(e->prefix->text, e->prefix->length);
            text += ':';
            text.append(e->value->text, e->value->length);
            SetText(env, text.data(), text.size(), out);
        } else {
            SetText(env, e->value, out);
        }
        break;
    case kNodeType:
        // The tree's own type number, with the same values the constructor takes: 1 for an element
        // and 3 for a text.
        out->SetInteger(node_->type);
        break;
    case kNodeValue:
        if (element)
            out->SetNull();
        else
            SetText(env, node_->value, out);
        break;
    default:
        break;
    }
    return true;
}

bool XMLNodeObject::SetMember(Environment* env, const RIr::ASString& name, const Value& value,
                              uint8_t flags) {
    using namespace XMLNodeNatives;
    const int32_t id = node_ ? PropertyOf(name) : -1;
    // Of the thirteen names these three can be written. The other ten are stored as plain members,
    // but while a node is bound GetMember answers them from the tree, so the stored value does not
    // show.
    if (id != kAttributes && id != kNodeName && id != kNodeValue)
        return Object::SetMember(env, name, value, flags);
    const bool element = node_->IsElement();
    if (id == kAttributes) {
        if (!element) {
            // The assignment is refused with a warning but still counts as handled, so no plain
            // member of that name is created.
            Warn(env, "XMLNodeObject::SetMember - cannot set attributes of node type %d. Only type 1 allowed",
                 int(node_->type));
            return true;
        }
        ScriptNodeBinding* b = BindingOf(node_);
        Object* attributes = value.ToObject(env);
        // Counted before the old object is released, as a script may assign the very object that
        // is already there.
        if (attributes)
            AddRefObject(attributes);
        if (b->attributes)
            ReleaseObject(b->attributes);
        b->attributes = attributes;
    } else if (id == kNodeName) {
        if (!element) {
            Warn(env, "XMLNodeObject::SetMember - cannot set nodeName of node type %d. Only type 1 allowed",
                 int(node_->type));
            return true;
        }
        auto* e = static_cast<ElementNode*>(node_);
        RIr::ASString text = value.ToString(env);
        const char* bytes = text.ToCStr();
        const size_t size = text.GetSize();
        // Splits at the first colon. "p:b" gives prefix "p" and local name "b"; "p:b:c" gives "p"
        // and "b:c"; "b" alone gives an empty prefix.
        const char* colon = static_cast<const char*>(std::memchr(bytes, ':', size));
        if (colon)
            e->SetName(Intern(e, bytes, size_t(colon - bytes)),
                       Intern(e, colon + 1, size - size_t(colon - bytes) - 1), e->namespaceURI);
        else
            e->SetName(e->manager->EmptyString(), Intern(e, bytes, size), e->namespaceURI);
        // The new name may carry another prefix, so the URI handed to SetName above is only
        // provisional and is worked out again from the declarations in scope.
        ResolveNamespace(env, e, holder_);
    } else {
        // Elements read back null as their nodeValue, and writing one is refused in the same way.
        if (element) {
            Warn(env, "XMLNodeObject::SetMember - cannot set nodeValue of a malformed node");
            return true;
        }
        RIr::ASString text = value.ToString(env);
        AssignString(node_->value, Intern(node_, text.ToCStr(), text.GetSize()));
    }
    return true;
}

namespace XMLNodeNatives {

// An element whose start was written and whose children are being written. Both nodes are
// counted: a script's toString run for an attribute value may take them out of the tree.
struct OpenElement {
    // Needed again after the children, when the end tag is written from its name.
    ElementNode* element;
    Node* written; // the child written last; null before the first
    bool document;
};

// Writes the node's start: a text whole, an element's start tag (or its empty tag), a document's
// declaration. True when its children are to be written next.
bool WriteStart(Environment* env, Node* node, bool* document, StringBuilder* out) {
    *document = false;
    if (!node->IsElement()) {
        out->AppendBuffer(node->value->text, ptrdiff_t(node->value->length));
        return false;
    }
    auto* e = static_cast<ElementNode*>(node);
    ScriptNodeBinding* b = BindingOf(node);
    // A document is recognised by the XML object bound to it. It gets no tags of its own, just its
    // declaration followed by its children.
    if (b && b->object && b->object->GetObjectType() == ObjectType::kXML) {
        GlobalContext* global = env->GetGlobalContext();
        Value declaration;
        b->object->GetMember(env, global->CreateString("xmlDecl"), &declaration);
        if (declaration.GetKind() != Value::kUndefined && declaration.GetKind() != Value::kUnset) {
            RIr::ASString text = declaration.ToString(env);
            out->AppendBuffer(text.ToCStr(), ptrdiff_t(text.GetSize()));
            Value ignoreWhite;
            b->object->GetMember(env, global->CreateString("ignoreWhite"), &ignoreWhite);
            // The line break after the declaration is left out when ignoreWhite is true. With no
            // xmlDecl member neither the declaration nor the break is written.
            if (!ignoreWhite.ToBool(env))
                out->AppendChar('\n');
        }
        *document = true;
        return e->HasChildren();
    }
    out->AppendChar('<');
    AppendTagName(out, e);
    // Once a node is bound its records have been freed, so the attributes object is written.
    // Records are used for nodes no script has touched, which lets a parsed tree be written
    // without making objects for it.
    if (b && b->attributes) {
        AttributeWriter writer(env, out);
        b->attributes->VisitMembers(env->GetStringContext(), &writer, 0, nullptr);
    } else {
        for (const AttributeRecord* r = e->firstAttribute; r; r = r->next)
            AppendAttribute(out, r->name->text, r->name->length, r->value->text, r->value->length);
    }
    // An element without children is closed at once, as in <a />, and returning false keeps
    // Serialize from writing an end tag for it.
    if (!e->HasChildren()) {
        out->AppendBuffer(" />", 3);
        return false;
    }
    out->AppendChar('>');
    return true;
}

} // namespace XMLNodeNatives

void XMLNodeObject::Serialize(Environment* env, Node* node, StringBuilder* out) {
    using namespace XMLNodeNatives;
    // The open elements are kept in an array rather than on the call stack, so a tree built by
    // script may be of any depth.
    Array<OpenElement> open;
    // Each round writes the start of one node, then finds the next one in document order. For
    // <a><b/>t</a> it writes "<a>" and opens a, writes "<b />", then "t", finds no further child,
    // writes "</a>" and ends with the array empty.
    for (Node* next = node; next;) {
        bool document = false;
        if (WriteStart(env, next, &document, out)) {
            next->AddRef();
            if (!open.PushBack(OpenElement{static_cast<ElementNode*>(next), nullptr, document}))
                next->Release(); // no memory: the children are left out
        }
        next = nullptr;
        // Climbs until an open element has another child to write. Elements that have none left
        // are closed on the way, so several end tags can follow one another before the next start.
        while (!open.IsEmpty()) {
            OpenElement& top = open.Back();
            // The sibling link is read before the reference to the child just written is released,
            // since that may be the last one.
            next = top.written ? top.written->nextSibling : top.element->firstChild;
            if (top.written)
                top.written->Release();
            top.written = next;
            if (next) {
                next->AddRef();
                break;
            }
            // The document wrote no start tag, so it gets no end tag either.
            if (!top.document) {
                out->AppendBuffer("</", 2);
                AppendTagName(out, top.element);
                out->AppendChar('>');
            }
            // Matches the reference taken when the element was opened. It is released only after
            // the end tag, which still needs the name.
            top.element->Release();
            open.PopBack();
        }
    }
}

FunctionRef RegisterXMLNodeClass(GlobalContext* global) {
    using namespace XMLNodeNatives;
    return BuildBuiltinClass<PrototypeOf<XMLNodeObject>>(
        global, {XMLClassId::kXMLNode, NodeConstructor, CreateNode, kNodeMethods});
}

bool RegisterXMLClasses(GlobalContext* global) {
    using namespace XMLNodeNatives;
    const bool node =
        global->RegisterBuiltinClass(global->CreateConstString("XMLNode"), RegisterXMLNodeClass);
    // The call stands before the && so that XML is registered even when XMLNode was not. The
    // result is true only if both succeeded.
    return global->RegisterBuiltinClass(global->CreateConstString("XML"), RegisterXMLClass) && node;
}

} // namespace AS2
} // namespace Rediduduv
