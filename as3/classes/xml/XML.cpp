// The XML node objects: construction from text and other values, the node operations (copy,
// equality, insertion, replacement, removal, namespaces), E4X property access and the class's
// settings. Trees are walked with explicit stacks: script can build trees far deeper than the
// parser allows.
#include "as3/classes/xml/XML.h"

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/xml/E4XSupport.h"
#include "as3/classes/xml/XMLList.h"
#include "as3/classes/xml/XMLWriter.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Implements the E4X node as a garbage-collected object that links to its parent, attributes and
// children. Parsed or converted content is built as a separate tree and then moved into the object
// that script already holds. Reads by name collect the nodes that MatchesName accepts into a list;
// writes first copy the value or turn it into text, then reduce the matches to one and replace or
// fill it. Code that takes a child out clears its parent link, and elements are checked against
// their own ancestors before they are stored, so that no tree contains itself. Text output goes
// through XMLWriter with settings shared by the whole VM.
std::string_view UriOf(const Namespace* ns) {
    if (!ns)
        return {};
    const RIr::ASString& u = ns->GetUri();
    return std::string_view(u.ToCStr(), u.GetSize());
}

// The default XML namespace as the tree keeps namespaces, or null.
bool DefaultNamespace(VM& vm, XMLNamespace& out) {
    // Without a default namespace out is left untouched, and callers rely on that to keep the
    // empty one they pass in.
    Namespace* d = vm.GetDefaultXmlNamespace();
    if (!d)
        return false;
    out.uri = std::string(UriOf(d));
    out.hasPrefix = false;
    const AS3Value& p = d->GetPrefix();
    // A prefix that is undefined or null means "no known prefix" and differs from an empty string,
    // which sets hasPrefix with an empty prefix.
    if (p.IsString() && !p.IsNull()) {
        out.hasPrefix = true;
        out.prefix.assign(p.AsStringNode()->chars, p.AsStringNode()->size);
    }
    return true;
}

// The name of a multiname as text; any is set for the any-name ("*", empty, undefined, null).
// False when the name is not text at all.
bool NameText(const Multiname& mn, std::string_view& text, bool& any) {
    const AS3Value& n = mn.GetName();
    if (n.IsUndefined() || n.IsNull()) {
        text = {};
        any = true;
        return true;
    }
    // text and any keep the caller's values here, so callers initialise both.
    if (!n.IsString())
        return false;
    // The view points at the characters of the string inside the multiname and is valid only as
    // long as that string lives.
    const RIr::ASStringEntry* e = n.AsStringNode();
    text = std::string_view(e->chars, e->size);
    any = text.empty() || text == "*";
    return true;
}

// An attribute name is never an index, even if it consists of digits.
bool IsIndexName(const Multiname& mn, uint32_t& index) {
    return !mn.IsAttribute() && AS3Value::GetArrayIndex(mn.GetName(), index);
}

// A failed conversion also returns an empty string, so callers have to look at ok to tell it from
// empty text.
std::string TextOf(VM& vm, const AS3Value& v, bool& ok) {
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    ok = v.ToString(s);
    return ok ? std::string(s.ToCStr(), s.GetSize()) : std::string();
}

void SetText(VM& vm, AS3Value& result, const std::string& text) {
    result.SetString(vm.GetStringManager().CreateFromChars(text.data(), text.size()));
}

// The namespace of a node for name tests: elements and attributes their own, others public.
const XMLNamespace& NodeNamespace(const XML& node) {
    // Static, because a reference to it is returned.
    static const XMLNamespace kPublic;
    return node.GetKind() == XMLNode::kElement || node.GetKind() == XMLNode::kAttribute ? node.GetNamespace()
                                                                                        : kPublic;
}

// The namespace a multiname would give a new node, the default XML namespace for a set or no
// namespace, the public one when neither is there.
XMLNamespace NamespaceForNew(VM& vm, const Multiname& mn) {
    XMLNamespace ns;
    // Stays null for a name without a namespace and for one with a set; both then fall through to
    // the default XML namespace.
    Namespace* single = mn.GetNamespaceObject() ? mn.GetNamespace() : nullptr;
    if (single) {
        ns.uri = std::string(UriOf(single));
        const AS3Value& p = single->GetPrefix();
        if (p.IsString() && !p.IsNull()) {
            ns.hasPrefix = true;
            ns.prefix.assign(p.AsStringNode()->chars, p.AsStringNode()->size);
        }
        return ns;
    }
    // The default XML namespace doesn't apply to attributes, so a new attribute without a single
    // namespace of its own ends up in none.
    if (!mn.IsAttribute())
        DefaultNamespace(vm, ns);
    return ns;
}

} // namespace

// Node basics ---------------------------------------------------------------------------------------

XML::~XML() = default;

// The parent link is visited along with the attributes and children, because parent and child
// refer to each other and form cycles. A new reference member has to be visited here too.
void XML::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    parent_.Visit(collector, visitor);
    for (auto& a : attributes_)
        a.Visit(collector, visitor);
    for (auto& c : children_)
        c.Visit(collector, visitor);
}

// Returns a borrowed pointer, or null for anything but a node. The class object XML is itself an
// object but not a node, so it is ruled out as well.
XML* XML::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    auto* object = static_cast<AS3Object*>(value.AsObject());
    if (object->IsClassObject() || object->GetTraits()->GetTypeCode() != kTypeXML)
        return nullptr;
    return static_cast<XML*>(object);
}

// The result is cached in the VM. A failed lookup leaves the cache null, so the next call tries
// again.
InstanceTraits* XML::GetXMLTraits(VM& vm) {
    InstanceTraits*& cached = vm.XmlTraitsCache(false);
    if (!cached) {
        Class* k = vm.FindClassByName("XML", 3, vm.GetSystemDomain());
        cached = k ? k->GetClassTraits()->GetInstanceTraits() : nullptr;
    }
    return cached;
}

// The caller owns one reference to the result and calls Release once the node is stored somewhere.
// The parent link is set, but the node isn't added to the parent's attributes or children; that is
// left to the caller.
XML* XML::Make(InstanceTraits* traits, Kind kind, XML* parent) {
    AS3Value made;
    if (!traits || !traits->MakeInstance(made))
        return nullptr;
    XML* x = FromValue(made);
    if (!x)
        return nullptr;
    x->kind_ = kind;
    x->parent_ = parent;
    // The caller's reference: made's goes when it leaves scope.
    x->AddRef();
    return x;
}

// Text, attributes and elements without element children count as simple, so <a>b c</a> and <a/>
// do and <a><b/></a> doesn't. Only direct children need a look, since elements can sit nowhere
// else.
bool XML::HasSimpleContent() const {
    if (kind_ == XMLNode::kComment || kind_ == XMLNode::kProcInstr || kind_ == XMLNode::kBase)
        return false;
    for (const auto& c : children_)
        if (c->kind_ == XMLNode::kElement)
            return false;
    return true;
}

// On an element the namespace is also written to all its attributes, replacing whatever they had.
void XML::SetNamespace(const XMLNamespace& ns) {
    ns_ = ns;
    if (kind_ == XMLNode::kElement)
        for (auto& a : attributes_)
            a->ns_ = ns;
}

// Takes a reference of its own but doesn't set the child's parent link or look for cycles; the
// child should have been made with this node as its parent.
void XML::AddChild(XML* child) {
    children_.emplace_back(child);
}

void XML::AddAttribute(XML* attr) {
    attributes_.emplace_back(attr);
}

// The walk starts at this node, so a node counts as its own ancestor. The inserting methods use
// this to refuse an element that would end up inside itself, with error 1118.
bool XML::IsSelfOrAncestor(const XML* node) const {
    for (const XML* p = this; p; p = p->parent_.Get())
        if (p == node)
            return true;
    return false;
}

// Gives -1 for a node without a parent and also for texts, comments and instructions that do have
// one. The index counts all children, not just elements.
int32_t XML::GetChildIndex() const {
    XML* p = parent_.Get();
    if (!p || kind_ != XMLNode::kElement)
        return -1;
    for (size_t i = 0; i < p->children_.size(); ++i)
        if (p->children_[i].Get() == this)
            return int32_t(i);
    return -1;
}

// Copies the subtree with a stack of source and target pairs. A child is attached to its new
// parent before its own content is copied, so the order of children doesn't depend on the order in
// which the stack is worked off. The caller owns the returned reference.
XML* XML::Clone(XML* parent) const {
    InstanceTraits* traits = static_cast<InstanceTraits*>(traits_.Get());
    VM::XmlClassSettings& s = GetVM().GetXmlClassSettings();
    struct Step {
        const XML* from;
        XML* to;
    };
    XML* root = Make(traits, kind_, parent);
    if (!root)
        return nullptr;
    std::vector<Step> pending{{this, root}};
    while (!pending.empty()) {
        Step st = pending.back();
        pending.pop_back();
        XML* to = st.to;
        const XML* from = st.from;
        to->name_ = from->name_;
        to->value_ = from->value_;
        to->ns_ = from->ns_;
        to->declarations_ = from->declarations_;
        for (const auto& a : from->attributes_) {
            XML* c = Make(traits, XMLNode::kAttribute, to);
            if (!c)
                break;
            c->name_ = a->name_;
            c->value_ = a->value_;
            c->ns_ = a->ns_;
            to->attributes_.emplace_back(c);
            c->Release();
        }
        for (const auto& ch : from->children_) {
            // Copying obeys the class settings, so comments and instructions may be left out below
            // the root. The root itself is copied whatever its kind.
            if ((ch->kind_ == XMLNode::kComment && s.ignoreComments) ||
                (ch->kind_ == XMLNode::kProcInstr && s.ignoreProcessingInstructions))
                continue;
            XML* c = Make(traits, ch->kind_, to);
            if (!c)
                break;
            to->children_.emplace_back(c);
            // The new parent's list holds the node now, which keeps the raw pointer on the stack
            // valid.
            c->Release();
            pending.push_back({ch.Get(), c});
        }
    }
    return root;
}

namespace {

// The E4X equality of two nodes compares a text or attribute with a node of simple content as text.
bool ComparedAsText(const XML& a, const XML& b) {
    auto textual = [](const XML& n) {
        return n.GetKind() == XMLNode::kText || n.GetKind() == XMLNode::kAttribute;
    };
    // Tested both ways round, so the result doesn't depend on which side holds the text.
    return (textual(a) && b.HasSimpleContent()) || (textual(b) && a.HasSimpleContent());
}

} // namespace

bool XML::Equals(XML* other, int& result) const {
    // Children are compared pairwise as the equality operator compares two nodes.
    std::vector<std::pair<const XML*, const XML*>> pending{{this, other}};
    // The first pair is compared by structure, and text comparison applies only further down. A
    // text child "5" therefore equals a child <b>5</b> at the same position, while the two
    // compared directly here differ in kind.
    bool top = true;
    // The answer goes into result, 1 for equal and 2 for different; the return value is true on
    // all paths.
    result = 1;
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        if (a == b)
            continue;
        if (!top && ComparedAsText(*a, *b)) {
            std::string ta, tb;
            a->AppendString(GetVM(), ta);
            b->AppendString(GetVM(), tb);
            if (ta != tb) {
                result = 2;
                return true;
            }
            continue;
        }
        top = false;
        if (a->kind_ != b->kind_ || a->name_ != b->name_) {
            result = 2;
            return true;
        }
        // Nodes other than elements are settled by kind, name and value; their namespaces play no
        // part.
        if (a->kind_ != XMLNode::kElement) {
            if (a->value_ != b->value_) {
                result = 2;
                return true;
            }
            continue;
        }
        // Namespaces are compared by URI, so a different prefix doesn't matter. Equal counts are
        // needed below, where the children of both nodes are read with one index.
        if (a->ns_.uri != b->ns_.uri || a->attributes_.size() != b->attributes_.size() ||
            a->children_.size() != b->children_.size()) {
            result = 2;
            return true;
        }
        // Attributes may come in any order, so each is searched for by name, URI and value.
        for (const auto& x : a->attributes_) {
            bool found = false;
            for (const auto& y : b->attributes_)
                if (x->name_ == y->name_ && x->ns_.uri == y->ns_.uri && x->value_ == y->value_) {
                    found = true;
                    break;
                }
            if (!found) {
                result = 2;
                return true;
            }
        }
        // Pushed in reverse so that the first children are compared first.
        for (size_t i = a->children_.size(); i-- > 0;)
            pending.emplace_back(a->children_[i].Get(), b->children_[i].Get());
    }
    return true;
}

// Insertion and removal -----------------------------------------------------------------------------

namespace {

// value as one node: an XML node itself, a String without markup its text as it stands (white
// space kept, as a text assigned is), else the XML conversion of the value. Null, with an
// exception pending or not, when there is none.
GCPtr<XML> NodeOfValue(VM& vm, const AS3Value& value) {
    // An existing node is returned itself, not a copy; whoever stores it decides whether to clone.
    if (XML* x = XML::FromValue(value))
        return GCPtr<XML>(x);
    InstanceTraits* traits = XML::GetXMLTraits(vm);
    XML* made = XML::Make(traits, XMLNode::kText, nullptr);
    if (!made)
        return {};
    // The guard takes its own reference before the one from Make is released; the other way round
    // the node would be gone.
    GCPtr<XML> keep(made);
    made->Release();
    if (value.IsString() && !value.IsNull()) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        value.AsString(s);
        std::string_view text(s.ToCStr(), s.GetSize());
        size_t first = 0;
        while (first < text.size() && XMLParser::IsWhitespace(uint8_t(text[first])))
            ++first;
        // White space before the first character is skipped for the test alone. " hi " becomes a
        // text with both blanks, while " <a/>" goes on to the conversion and is parsed. A string
        // of nothing but white space is text.
        if (first == text.size() || text[first] != '<') {
            made->SetValue(std::string(text));
            return keep;
        }
    }
    AS3Value arg = value;
    made->Convert(vm, 1, &arg);
    if (vm.IsExceptionPending())
        return {};
    return keep;
}

} // namespace

// Inserts before position, or at the end when position equals the number of children. A list puts
// its items at consecutive positions. The result tells whether something was inserted.
bool XML::InsertChildAt(VM& vm, size_t position, const AS3Value& value) {
    if (kind_ != XMLNode::kElement)
        return false;
    auto insertOne = [&](XML* node, size_t at) -> bool {
        if (node->kind_ == XMLNode::kElement && IsSelfOrAncestor(node)) {
            vm.ThrowError(ErrorClass::kTypeError, 1118);
            return false;
        }
        if (at > children_.size())
            return false;
        GCPtr<XML> stored;
        // A text node is stored as a copy made with this element as parent. Other kinds are stored
        // themselves and get this element as their new parent.
        if (node->kind_ == XMLNode::kText) {
            XML* copy = node->Clone(this);
            if (!copy)
                return false;
            stored = copy;
            copy->Release();
        } else {
            stored = node;
            node->parent_ = this;
        }
        children_.insert(children_.begin() + ptrdiff_t(at), std::move(stored));
        return true;
    };
    if (XMLList* list = XMLList::FromValue(value)) {
        bool any = false;
        // Holds the list while its items are being inserted, as item does for the single node.
        GCPtr<XMLList> keep(list);
        for (size_t i = 0; i < list->GetLength(); ++i) {
            GCPtr<XML> item(list->GetItem(i));
            // An item that would close a cycle ends the loop with the exception pending. Items
            // inserted before it stay, and the result reports them.
            if (item->kind_ == XMLNode::kElement && IsSelfOrAncestor(item.Get())) {
                vm.ThrowError(ErrorClass::kTypeError, 1118);
                return any;
            }
            if (insertOne(item.Get(), position + i))
                any = true;
        }
        return any;
    }
    GCPtr<XML> node = NodeOfValue(vm, value);
    if (!node)
        return false;
    return insertOne(node.Get(), position);
}

bool XML::ReplaceChildAt(VM& vm, size_t position, const AS3Value& value) {
    if (kind_ != XMLNode::kElement)
        return false;
    // A position past the end, say 9 with three children, becomes 3 and gets an empty slot, so
    // appending works like replacing. This is why the code below tests the slot for null.
    if (position >= children_.size()) {
        position = children_.size();
        children_.emplace_back();
    }
    XML* x = FromValue(value);
    if (x && x->kind_ != XMLNode::kAttribute) {
        if (x->kind_ == XMLNode::kElement && IsSelfOrAncestor(x)) {
            vm.ThrowError(ErrorClass::kTypeError, 1118);
            // An empty slot at this point is the one added above; it has to go again, since the
            // rest of the class expects children to be there.
            if (!children_[position])
                children_.erase(children_.begin() + ptrdiff_t(position));
            return false;
        }
        // The old child loses its parent link, unless the node is being put back where it already
        // is.
        if (children_[position] && children_[position].Get() != x)
            children_[position]->parent_ = nullptr;
        x->parent_ = this;
        children_[position] = x;
        return true;
    }
    // The child is removed first and the items go in at its place, so one child can become
    // several, and an empty list simply removes it.
    if (XMLList::FromValue(value)) {
        RemoveChildAt(position);
        return InsertChildAt(vm, position, value);
    }
    bool ok = true;
    // An attribute is stored as a text node with its value; other values are converted with
    // ToString.
    std::string text = x ? x->value_ : TextOf(vm, value, ok);
    if (!ok) {
        if (!children_[position])
            children_.erase(children_.begin() + ptrdiff_t(position));
        return false;
    }
    XML* t = Make(static_cast<InstanceTraits*>(traits_.Get()), XMLNode::kText, this);
    if (!t)
        return false;
    t->value_ = std::move(text);
    if (children_[position])
        children_[position]->parent_ = nullptr;
    children_[position] = t;
    t->Release();
    return true;
}

void XML::RemoveChildAt(size_t position) {
    if (position >= children_.size())
        return;
    // The link is cleared before the erase, which may drop the last reference to the child. The
    // slot may be the empty one that ReplaceChildAt adds.
    if (children_[position])
        children_[position]->parent_ = nullptr;
    children_.erase(children_.begin() + ptrdiff_t(position));
}

// Null stands for all children. A node that isn't a child here changes nothing.
void XML::RemoveChild(XML* node) {
    if (!node) {
        RemoveAllChildren();
        return;
    }
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i].Get() == node) {
            RemoveChildAt(i);
            return;
        }
}

void XML::RemoveAllChildren() {
    // The links are cleared first, because script may still hold a child, which must then look
    // like a root.
    for (auto& c : children_)
        if (c)
            c->parent_ = nullptr;
    children_.clear();
}

bool XML::SetChildren(VM& vm, const AS3Value& value) {
    if (kind_ != XMLNode::kElement)
        return true;
    // The old children are kept alive in a local until the method returns, since value may be one
    // of them or may depend on one. They are not put back when the new value is refused, so the
    // element is then left empty.
    std::vector<GCPtr<XML>> old = std::move(children_);
    children_.clear();
    for (auto& c : old)
        if (c && c->parent_.Get() == this)
            c->parent_ = nullptr;
    if (XML* x = FromValue(value)) {
        if (x->kind_ == XMLNode::kElement && IsSelfOrAncestor(x)) {
            vm.ThrowError(ErrorClass::kTypeError, 1118);
            return false;
        }
        x->parent_ = this;
        children_.emplace_back(x);
        return true;
    }
    if (XMLList* list = XMLList::FromValue(value)) {
        // The items are checked in a first pass and stored in a second, so children_ stays empty
        // when one of them would close a cycle.
        for (size_t i = 0; i < list->GetLength(); ++i) {
            XML* item = list->GetItem(i);
            if (item->kind_ == XMLNode::kElement && IsSelfOrAncestor(item)) {
                vm.ThrowError(ErrorClass::kTypeError, 1118);
                return false;
            }
            item->parent_ = this;
        }
        for (size_t i = 0; i < list->GetLength(); ++i)
            children_.emplace_back(list->GetItem(i));
        return true;
    }
    bool ok = true;
    std::string text = TextOf(vm, value, ok);
    if (!ok)
        return false;
    XML* t = Make(static_cast<InstanceTraits*>(traits_.Get()), XMLNode::kText, this);
    if (!t)
        return false;
    t->value_ = std::move(text);
    children_.emplace_back(t);
    t->Release();
    return true;
}

void XML::AddInScopeNamespace(const XMLNamespace& ns) {
    // A namespace without a known prefix can't be declared, so it is passed over.
    if (kind_ != XMLNode::kElement || !ns.hasPrefix)
        return;
    // An empty prefix declares the default namespace for the element, which contradicts an element
    // that is itself in no namespace.
    if (ns.prefix.empty() && ns_.uri.empty())
        return;
    bool kept = false;
    for (size_t i = 0; i < declarations_.size(); ++i) {
        XMLNamespace& d = declarations_[i];
        // A prefix is declared once per element. The same URI leaves the declaration where it is,
        // another URI removes it, and the new one is added at the end.
        if (d.hasPrefix && d.prefix == ns.prefix) {
            if (d.uri == ns.uri)
                kept = true;
            else
                declarations_.erase(declarations_.begin() + ptrdiff_t(i));
            break;
        }
    }
    if (!kept)
        declarations_.push_back(ns);
    // Names that used the prefix lose it: it may now stand for another URI.
    if (ns_.hasPrefix && ns_.prefix == ns.prefix)
        ns_.hasPrefix = false;
    for (auto& a : attributes_)
        if (a->ns_.hasPrefix && a->ns_.prefix == ns.prefix)
            a->ns_.hasPrefix = false;
}

// With matchKind an element that uses the URI for itself or one of its attributes keeps its
// declarations. Without it, use isn't looked at and declarations go throughout the subtree.
void XML::RemoveNamespace(const XMLNamespace& ns, bool matchKind) {
    std::vector<XML*> pending{this};
    while (!pending.empty()) {
        XML* e = pending.back();
        pending.pop_back();
        if (e->kind_ != XMLNode::kElement)
            continue;
        bool used = matchKind && e->ns_.uri == ns.uri;
        for (const auto& a : e->attributes_)
            used = used || (matchKind && a->ns_.uri == ns.uri);
        // The whole subtree is skipped, because the children are pushed only further down.
        if (used)
            continue;
        for (size_t i = 0; i < e->declarations_.size(); ++i) {
            const XMLNamespace& d = e->declarations_[i];
            if (d.uri != ns.uri)
                continue;
            if (!ns.hasPrefix || (d.hasPrefix && d.prefix == ns.prefix))
                e->declarations_.erase(e->declarations_.begin() + ptrdiff_t(i));
            // Only the first declaration with this URI is considered. The loop also has to end
            // after an erase, as d then no longer refers to that declaration.
            break;
        }
        for (size_t i = e->children_.size(); i-- > 0;)
            pending.push_back(e->children_[i].Get());
    }
}

// Searches from this node upwards, so the nearest declaration wins. The result points into a
// node's declaration list and is valid until that list changes; copy it to keep it.
const XMLNamespace* XML::FindNamespaceByPrefix(const std::string& prefix) const {
    for (const XML* n = this; n; n = n->parent_.Get())
        for (const XMLNamespace& d : n->declarations_)
            if (d.hasPrefix && d.prefix == prefix)
                return &d;
    // The xml prefix is bound by the XML standard and needs no declaration in the tree.
    if (prefix == "xml") {
        static const XMLNamespace xmlNs = XMLNamespace::With(XMLNode::kXmlUri, "xml");
        return &xmlNs;
    }
    return nullptr;
}

// Unlike the search by prefix, this may return a declaration that has no prefix, so callers check
// hasPrefix if they need one.
const XMLNamespace* XML::FindNamespaceByURI(const std::string& uri) const {
    for (const XML* n = this; n; n = n->parent_.Get())
        for (const XMLNamespace& d : n->declarations_)
            if (d.uri == uri)
                return &d;
    if (uri == XMLNode::kXmlUri) {
        static const XMLNamespace xmlNs = XMLNamespace::With(XMLNode::kXmlUri, "xml");
        return &xmlNs;
    }
    return nullptr;
}

namespace {

// Whether text is white space only: U+0009 to U+000D, U+0020, U+2000 to U+200B, U+2028, U+2029,
// U+205F and U+3000, read from its UTF-8.
bool IsWhiteSpaceOnly(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b != 0x20 && (b < 0x09 || b > 0x0D))
                return false;
            ++i;
            continue;
        }
        // The other white space characters are all three bytes long.
        if ((b & 0xF0) != 0xE0 || i + 2 >= text.size())
            return false;
        // Four bits come from the first byte and six from each of the others. E2 80 A8 gives
        // 0x2000 + 0 + 0x28 = U+2028, and E3 80 80 gives U+3000.
        const uint32_t c =
            (uint32_t(b & 0x0F) << 12) | (uint32_t(text[i + 1] & 0x3F) << 6) | uint32_t(text[i + 2] & 0x3F);
        if (!((c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000))
            return false;
        i += 3;
    }
    return true;
}

} // namespace

// Every element below is normalized too; a run of texts merges into its first, which goes when the
// run is empty (or white space only, with dropBlank).
void XML::Normalize(bool dropBlank) {
    size_t i = 0;
    while (i < children_.size()) {
        XML* c = children_[i].Get();
        if (c->kind_ == XMLNode::kElement) {
            c->Normalize(dropBlank);
            ++i;
            continue;
        }
        if (c->kind_ != XMLNode::kText) {
            ++i;
            continue;
        }
        // The following text is merged and removed without moving i, so the next candidate slides
        // to i + 1. Two texts "a" and "b" before an element become one "ab".
        while (i + 1 < children_.size() && children_[i + 1]->kind_ == XMLNode::kText) {
            c->value_ += children_[i + 1]->value_;
            RemoveChildAt(i + 1);
        }
        // After a removal i already stands at the next child. No two texts become neighbours by
        // it, since the run has swallowed all that followed.
        if (c->value_.empty() || (dropBlank && IsWhiteSpaceOnly(c->value_)))
            RemoveChildAt(i);
        else
            ++i;
    }
}

// Names -----------------------------------------------------------------------------------------------

bool XML::MatchesName(VM& vm, const Multiname& mn) const {
    std::string_view name;
    bool any = false;
    if (!NameText(mn, name, any))
        return false;
    // A real name matches elements and attributes alone; texts, comments and instructions are
    // found only by the any-name.
    if (!any && !((kind_ == XMLNode::kElement || kind_ == XMLNode::kAttribute) && name_ == name))
        return false;
    // A name without a namespace matches in whatever namespace the node is.
    if (!mn.GetNamespaceObject())
        return true;
    const std::string& uri = NodeNamespace(*this).uri;
    Namespace* d = vm.GetDefaultXmlNamespace();
    if (NamespaceSet* set = mn.GetNamespaceSet()) {
        if (any)
            return true;
        // Unprefixed names mean the default XML namespace for elements but no namespace for
        // attributes, hence the empty URI for the latter.
        std::string_view dUri = !mn.IsAttribute() && d ? UriOf(d) : std::string_view();
        bool hasPublic = false;
        for (size_t i = 0; i < set->GetSize(); ++i) {
            Namespace* n = set->Get(i);
            if (n->GetKind() == kNamespacePublic && n->GetUri().GetSize() == 0)
                hasPublic = true;
        }
        // Without the unnamed public namespace in the set, the default URI alone decides. With it,
        // the URIs of the other public namespaces in the set are accepted as well.
        if (!hasPublic)
            return uri == dUri;
        if (uri == dUri)
            return true;
        for (size_t i = 0; i < set->GetSize(); ++i) {
            Namespace* n = set->Get(i);
            if (n->GetKind() == kNamespacePublic && n->GetUri().GetSize() != 0 && UriOf(n) == uri)
                return true;
        }
        return false;
    }
    Namespace* n = mn.GetNamespace();
    std::string_view t;
    // For an element the unnamed public namespace stands for the default XML namespace. With a
    // default of "u", the name a finds an element a in "u" but not one in no namespace. For an
    // attribute the empty URI is taken literally.
    if (n->GetKind() == kNamespacePublic && (mn.IsAttribute() || n->GetUri().GetSize() != 0))
        t = UriOf(n);
    else if (d)
        t = UriOf(d);
    return uri == t;
}

// Gives the position of the first match or -1. The name has to be a string, so an any-name given
// as undefined or null finds nothing here.
int32_t XML::FindAttribute(VM& vm, const Multiname& mn) const {
    if (kind_ != XMLNode::kElement || !mn.GetName().IsString())
        return -1;
    for (size_t i = 0; i < attributes_.size(); ++i)
        if (attributes_[i]->MatchesName(vm, mn))
            return int32_t(i);
    return -1;
}

void XML::GetPropertyList(VM& vm, XMLList* list, const Multiname& mn) {
    uint32_t index = 0;
    if (IsIndexName(mn, index)) {
        // On an element an index picks a child, unlike in GetProperty, where index 0 is the node
        // itself. Another kind of node has no children and answers index 0 with itself.
        if (kind_ == XMLNode::kElement) {
            if (index < children_.size())
                list->Append(children_[index].Get());
        } else if (index == 0) {
            list->Append(this);
        }
        return;
    }
    if (kind_ != XMLNode::kElement)
        return;
    if (mn.IsAttribute()) {
        for (auto& a : attributes_)
            if (a->MatchesName(vm, mn))
                list->Append(a.Get());
        return;
    }
    for (auto& c : children_)
        if (c->MatchesName(vm, mn))
            list->Append(c.Get());
}

void XML::GetDescendants(VM& vm, XMLList* list, const Multiname& mn) {
    if (kind_ != XMLNode::kElement)
        return;
    const bool attr = mn.IsAttribute();
    // Document order: a node's own matches (attributes first), then each child and its subtree.
    std::vector<std::pair<XML*, size_t>> stack{{this, 0}};
    // The loop below handles nodes from the children down, so the start node's own attributes are
    // collected here.
    if (attr)
        for (auto& a : attributes_)
            if (a->MatchesName(vm, mn))
                list->Append(a.Get());
    while (!stack.empty()) {
        // These are references into the stack. The position is advanced before the push at the
        // end, since that push may move the stack's storage; neither reference may be used after
        // it.
        auto& [node, next] = stack.back();
        if (next >= node->children_.size()) {
            stack.pop_back();
            continue;
        }
        XML* c = node->children_[next++].Get();
        // A child is added before its subtree is entered, which puts it ahead of its descendants
        // in the list.
        if (!attr && c->MatchesName(vm, mn))
            list->Append(c);
        if (c->kind_ == XMLNode::kElement) {
            if (attr)
                for (auto& a : c->attributes_)
                    if (a->MatchesName(vm, mn))
                        list->Append(a.Get());
            stack.emplace_back(c, 0);
        }
    }
}

// Property access --------------------------------------------------------------------------------

namespace {

// A value as an assignment stores it: a copy of an element, comment, instruction or list, else
// its text (isText): a text or attribute node gives its value, so the child assigned to keeps
// its place and takes the text as content. False when the copy or the conversion failed.
bool PrepareValue(VM& vm, const AS3Value& value, AS3Value& prepared, std::string& text, bool& isText) {
    isText = false;
    if (XML* x = XML::FromValue(value)) {
        if (x->GetKind() == XMLNode::kText || x->GetKind() == XMLNode::kAttribute) {
            text = x->GetValue();
            isText = true;
            return true;
        }
        // The copy cuts the link to the source, so assigning a node from this same tree leaves the
        // original where it is.
        XML* copy = x->Clone(nullptr);
        if (!copy)
            return false;
        // Hands over the one reference that Clone returned; an ordinary SetObject would take a
        // second one.
        prepared.SetObjectNoAddRef(copy);
        return true;
    }
    if (XMLList* l = XMLList::FromValue(value)) {
        XMLList* copy = l->DeepCopy();
        if (!copy)
            return false;
        prepared.SetObjectNoAddRef(copy);
        return true;
    }
    bool ok = true;
    text = TextOf(vm, value, ok);
    isText = ok;
    return ok;
}

// The list a read by name gives: empty, with this node and the name as its target.
XMLList* MakeTargetList(VM& vm, XML* node, const Multiname& mn) {
    std::string_view name;
    bool any = false;
    // Without a string as name there is nothing to record as target, so a plain empty list is
    // returned.
    if (!NameText(mn, name, any) || !mn.GetName().IsString())
        return XMLList::Create(vm);
    XMLNamespace t;
    Namespace* single = mn.GetNamespaceObject() ? mn.GetNamespace() : nullptr;
    if (single) {
        t = NamespaceForNew(vm, mn);
    } else {
        DefaultNamespace(vm, t);
    }
    // A URI without a known prefix takes the prefix declared for it on the node or above. The
    // declaration is copied, because later changes to the tree may move it.
    if (!t.hasPrefix)
        if (const XMLNamespace* found = node->FindNamespaceByURI(t.uri))
            t = *found;
    std::string text(name);
    return XMLList::CreateWithTarget(vm, node, &t, &text);
}

} // namespace

bool XML::GetProperty(const Multiname& mn, AS3Value& out) {
    uint32_t index = 0;
    if (IsIndexName(mn, index)) {
        // A node behaves as a list of one: x[0] is x and other indexes are undefined.
        if (index == 0)
            out.SetObject(this);
        else
            out.SetUndefined();
        return true;
    }
    VM& vm = GetVM();
    // A name in the built-in namespace (AS3::name) reads the method, not children.
    if (!mn.IsAttribute() && mn.GetForm() != Multiname::kFormSet && mn.GetNamespaceObject() &&
        vm.GetBuiltinNamespace() && mn.GetNamespace()->Matches(*vm.GetBuiltinNamespace()))
        return Instance::GetProperty(mn, out);
    // Every kind reads a list, an empty one for a node without children or attributes.
    XMLList* list = ReadList(vm, mn);
    if (!list)
        return false;
    out.SetObjectNoAddRef(list);
    return true;
}

// The caller takes over the reference to the returned list, as GetProperty does. Null means that
// the list couldn't be made.
XMLList* XML::ReadList(VM& vm, const Multiname& mn) {
    XMLList* list = MakeTargetList(vm, this, mn);
    if (list)
        GetPropertyList(vm, list, mn);
    return list;
}

void XML::GetElements(VM& vm, XMLList* list, const Multiname& mn, bool elementsOnly) const {
    if (kind_ != XMLNode::kElement)
        return;
    uint32_t index = 0;
    if (IsIndexName(mn, index)) {
        // The index counts all children even when only elements are wanted. In <a>t<b/></a> index
        // 1 gives b, and index 0 gives nothing with elementsOnly.
        if (index < children_.size() && (!elementsOnly || children_[index]->GetKind() == XMLNode::kElement))
            list->Append(children_[index].Get());
        return;
    }
    for (const auto& c : children_)
        if ((!elementsOnly || c->GetKind() == XMLNode::kElement) && c->MatchesName(vm, mn))
            list->Append(c.Get());
}

bool XML::HasOwnProperty(VM& vm, std::string_view name) {
    if (name.empty())
        return false;
    AS3Value text;
    SetText(vm, text, std::string(name));
    // The multiname made from the text decides which nodes are searched, attributes or children.
    Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(), text);
    // A node is a list of itself: index 0 is its own, as the has-property test answers.
    uint32_t index = 0;
    if (IsIndexName(mn, index))
        return index == 0;
    if (kind_ != XMLNode::kElement)
        return false;
    const auto& list = mn.IsAttribute() ? attributes_ : children_;
    for (const auto& n : list)
        if (n->MatchesName(vm, mn))
            return true;
    return false;
}

bool XML::GetDynamicValueAt(uint32_t position, AS3Value& out) {
    if (position == 0) {
        out.SetObject(this);
        return true;
    }
    out.SetUndefined();
    return false;
}

// Drives enumeration, with 0 both as the start and as the end: 0 leads to 1, which is the node
// itself under the name "0", and 1 leads back to 0. A loop over a node thus runs once.
uint32_t XML::GetNextPropertyIndex(uint32_t index) {
    return index == 0 ? 1 : 0;
}

void XML::GetNextPropertyName(AS3Value& out, uint32_t index) {
    if (index == 1)
        out.SetString(GetVM().GetStringManager().CreateFromCString("0"));
    else
        out.SetUndefined();
}

void XML::GetNextPropertyValue(AS3Value& out, uint32_t index) {
    if (index == 1)
        out.SetObject(this);
    else
        out.SetUndefined();
}

bool XML::HasProperty(const Multiname& mn, bool withPrototypes) {
    uint32_t index = 0;
    if (IsIndexName(mn, index))
        return index == 0;
    if (kind_ != XMLNode::kElement)
        return Instance::HasProperty(mn, withPrototypes);
    VM& vm = GetVM();
    // Attribute names end here and never reach the methods of the class.
    if (mn.IsAttribute()) {
        for (auto& a : attributes_)
            if (a->MatchesName(vm, mn))
                return true;
        return false;
    }
    for (auto& c : children_)
        if (c->MatchesName(vm, mn))
            return true;
    // The in operator also finds methods and prototype members ("toString" in x); an own
    // property test does not.
    return withPrototypes && Instance::HasProperty(mn, withPrototypes);
}

void XML::FindDynamicProperty(const Multiname& mn, PropRef& ref) {
    ref.Reset();
    if (kind_ != XMLNode::kElement) {
        Instance::FindDynamicProperty(mn, ref);
        return;
    }
    VM& vm = GetVM();
    bool found = false;
    if (mn.IsAttribute()) {
        for (auto& a : attributes_)
            if ((found = a->MatchesName(vm, mn)))
                break;
    } else {
        for (auto& c : children_)
            if ((found = c->MatchesName(vm, mn)))
                break;
    }
    if (found) {
        // The reference records this node as holder and not the child that matched.
        // CallFoundMethod relies on this to tell a child from a method.
        ref.word = reinterpret_cast<uintptr_t>(this) | PropRef::kTagObject;
        ref.holder.SetObject(this);
    }
}

// A method is looked up past the children; a node of simple content without it lends the
// call to its text, so x.split(" ") splits the text of <a>b c</a>.
bool XML::CallFoundMethod(AS3Object& object, const Multiname& mn, AS3Value& result, uint32_t argc,
                          AS3Value* argv, bool& called) {
    // True with called still false means that no method was found and the caller may try something
    // else; false means that an exception is pending or the method couldn't be read.
    called = false;
    VM& vm = object.GetVM();
    AS3Value self(&object);
    PropRef ref;
    vm.FindPropertyBinding(self, mn, kModeCall, ref);
    if (vm.IsExceptionPending())
        return false;
    // The name matched a child or attribute of the node itself, as FindDynamicProperty marks it.
    // That isn't callable, so it must not hide the fallback to the text.
    const bool child =
        ref.GetTag() == PropRef::kTagObject && ref.holder.IsObject() && ref.holder.AsObject() == &object;
    if (ref.IsFound() && !child) {
        AS3Value fn;
        if (!ref.GetValue(vm, fn, true))
            return false;
        if (!fn.IsNullOrUndefined()) {
            // Set before the call, so that a method that throws isn't mistaken for one that wasn't
            // found.
            called = true;
            vm.CallFunction(fn, self, result, argc, argv);
            return !vm.IsExceptionPending();
        }
    }
    return true;
}

bool XML::CallProperty(const Multiname& mn, AS3Value& result, uint32_t argc, AS3Value* argv) {
    bool called = false;
    // Two cases end here: the lookup failed, which gives false, or the method ran, which gives
    // true unless it left an exception.
    if (!CallFoundMethod(*this, mn, result, argc, argv, called) || called)
        return !GetVM().IsExceptionPending() && called;
    VM& vm = GetVM();
    // An element that contains elements has no single text to lend, so the ordinary handling of
    // the base class takes the call.
    if (!HasSimpleContent())
        return Instance::CallProperty(mn, result, argc, argv);
    std::string text;
    AppendString(vm, text);
    AS3Value value;
    SetText(vm, value, text);
    return vm.CallPropertyOnValue(mn, value, result, argc, argv);
}

bool XML::DeleteProperty(const Multiname& mn) {
    uint32_t index = 0;
    // Deleting by index does nothing but still counts as success.
    if (IsIndexName(mn, index))
        return true;
    if (kind_ != XMLNode::kElement)
        return Instance::DeleteProperty(mn);
    VM& vm = GetVM();
    auto& list = mn.IsAttribute() ? attributes_ : children_;
    // All matches go, not just the first. Walking backwards means an erase doesn't shift entries
    // that are still to be visited.
    for (size_t i = list.size(); i-- > 0;)
        if (list[i]->MatchesName(vm, mn)) {
            list[i]->parent_ = nullptr;
            list.erase(list.begin() + ptrdiff_t(i));
        }
    return true;
}

bool XML::SetProperty(const Multiname& mn, const AS3Value& value) {
    VM& vm = GetVM();
    uint32_t index = 0;
    // A single node can't be assigned by index; this gives a TypeError and changes nothing.
    if (IsIndexName(mn, index)) {
        vm.ThrowError(ErrorClass::kTypeError, 1087);
        return false;
    }
    if (kind_ != XMLNode::kElement)
        return Instance::SetProperty(mn, value);
    AS3Value prepared;
    std::string text;
    bool isText = false;
    // Done before the tree is touched, so a failing conversion leaves the node as it was.
    if (!PrepareValue(vm, value, prepared, text, isText))
        return false;
    std::string_view name;
    bool any = false;
    // The result can be ignored: for a name that isn't text, name stays empty and any false, and
    // both branches below test for that case.
    NameText(mn, name, any);
    if (mn.IsAttribute()) {
        if (!isText) {
            // An attribute holds text, so the items of a list are joined with blanks: items "a"
            // and "b" give "a b".
            if (XMLList* l = XMLList::FromValue(prepared)) {
                for (size_t i = 0; i < l->GetLength(); ++i) {
                    if (i > 0)
                        text += ' ';
                    l->GetItem(i)->AppendString(vm, text);
                }
            } else if (XML* x = FromValue(prepared)) {
                x->AppendString(vm, text);
            }
        }
        XML* keep = nullptr;
        // The first match stays and receives the new value; further matches are removed. After an
        // erase i already points at the next attribute.
        for (size_t i = 0; i < attributes_.size();) {
            if (attributes_[i]->MatchesName(vm, mn)) {
                if (!keep) {
                    keep = attributes_[i].Get();
                    ++i;
                } else {
                    attributes_[i]->parent_ = nullptr;
                    attributes_.erase(attributes_.begin() + ptrdiff_t(i));
                }
            } else {
                ++i;
            }
        }
        if (!keep) {
            // With no match, an any-name doesn't say what to create, so nothing changes and the
            // call succeeds.
            if (any || !mn.GetName().IsString())
                return true;
            if (!E4XSupport::IsValidXMLName(name)) {
                vm.ThrowError(ErrorClass::kTypeError, 1117);
                return false;
            }
            XMLNamespace ns = NamespaceForNew(vm, mn);
            // The right side of || runs only when there is no default XML namespace, and resets ns
            // to the empty one.
            if (mn.GetNamespaceSet())
                DefaultNamespace(vm, ns) || (ns = XMLNamespace(), true);
            XML* a = Make(static_cast<InstanceTraits*>(traits_.Get()), XMLNode::kAttribute, this);
            if (!a)
                return false;
            a->name_ = std::string(name);
            a->ns_ = ns;
            attributes_.emplace_back(a);
            a->Release();
            keep = a;
            AddInScopeNamespace(ns);
        }
        keep->value_ = std::move(text);
        return true;
    }
    if (!mn.GetName().IsString() && !any)
        return false;
    const bool simple = isText && !any;
    // Starts at the end, and KeepFirstMatch leaves it alone without a match, so a new child is
    // appended.
    size_t position = children_.size();
    const bool matched = KeepFirstMatch(vm, mn, position);
    // Text needs an element to hold it, so an empty one is added first and filled by the code
    // below, which also serves a child that already exists.
    if (!matched && simple) {
        if (!E4XSupport::IsValidXMLName(name)) {
            vm.ThrowError(ErrorClass::kTypeError, 1117);
            return false;
        }
        XMLNamespace ns = NamespaceForNew(vm, mn);
        XML* e = Make(static_cast<InstanceTraits*>(traits_.Get()), XMLNode::kElement, this);
        if (!e)
            return false;
        e->name_ = std::string(name);
        e->ns_ = ns;
        AS3Value ev(e);
        // ev holds its own reference by now, so e stays usable after this.
        e->Release();
        if (!ReplaceChildAt(vm, position, ev))
            return false;
        e->AddInScopeNamespace(ns);
    }
    if (simple) {
        // The matched element is kept and just its content changes. Setting a to "5" in <x><a
        // id="1">3</a><a>4</a></x> gives <x><a id="1">5</a></x>.
        XML* y = children_[position].Get();
        y->RemoveAllChildren();
        // Empty text leaves the element without children instead of giving it an empty text node.
        if (!text.empty() && y->kind_ == XMLNode::kElement) {
            AS3Value tv;
            SetText(vm, tv, text);
            return y->ReplaceChildAt(vm, 0, tv);
        }
        return true;
    }
    // Text assigned through the any-name replaces the child as a whole, so it has to be a value
    // again.
    if (isText)
        SetText(vm, prepared, text);
    return ReplaceChildAt(vm, position, prepared);
}

bool XML::Replace(VM& vm, const Multiname& mn, const AS3Value& value) {
    if (kind_ != XMLNode::kElement)
        return true;
    AS3Value prepared;
    std::string text;
    bool isText = false;
    if (!PrepareValue(vm, value, prepared, text, isText))
        return false;
    if (isText)
        SetText(vm, prepared, text);
    uint32_t index = 0;
    // Here an index addresses a child, although SetProperty refuses one.
    if (IsIndexName(mn, index))
        return ReplaceChildAt(vm, index, prepared);
    size_t position = 0;
    // When nothing matches, the tree stays as it is and the call succeeds; unlike SetProperty,
    // this adds no child for a name.
    return !KeepFirstMatch(vm, mn, position) || ReplaceChildAt(vm, position, prepared);
}

// Leaves the first match as the only one and gives its position, which is not written without a
// match. With matches at 0, 2 and 4 the walk notes 4, removes it on reaching 2, removes 2 on
// reaching 0 and ends with 0. Going backwards keeps the noted position right, since what is
// removed always lies behind the current child.
bool XML::KeepFirstMatch(VM& vm, const Multiname& mn, size_t& position) {
    bool matched = false;
    for (size_t i = children_.size(); i-- > 0;) {
        if (!children_[i]->MatchesName(vm, mn))
            continue;
        if (matched)
            RemoveChildAt(position);
        position = i;
        matched = true;
    }
    return matched;
}

// Text forms -------------------------------------------------------------------------------------

XMLSettings XML::Settings(VM& vm) {
    // A copy by value: later changes to the class settings don't reach a parser or writer that
    // already has it.
    const VM::XmlClassSettings& s = vm.GetXmlClassSettings();
    XMLSettings out;
    out.ignoreComments = s.ignoreComments;
    out.ignoreProcessingInstructions = s.ignoreProcessingInstructions;
    out.ignoreWhitespace = s.ignoreWhitespace;
    out.prettyPrinting = s.prettyPrinting;
    out.prettyIndent = s.prettyIndent;
    return out;
}

// The settings belong to the VM, so they apply to all its XML objects, in later parsing, copying
// and writing alike.
void XML::SetSettings(VM& vm, const XMLSettings& settings) {
    VM::XmlClassSettings& s = vm.GetXmlClassSettings();
    s.ignoreComments = settings.ignoreComments;
    s.ignoreProcessingInstructions = settings.ignoreProcessingInstructions;
    s.ignoreWhitespace = settings.ignoreWhitespace;
    s.prettyPrinting = settings.prettyPrinting;
    s.prettyIndent = settings.prettyIndent;
}

void XML::AppendString(VM& vm, std::string& out) const {
    XMLNamespace d;
    bool hasDefault = DefaultNamespace(vm, d);
    XMLWriter(Settings(vm), hasDefault ? &d : nullptr).AppendString(*this, out);
}

void XML::AppendXMLString(VM& vm, std::string& out, const std::vector<XMLNamespace>* extra) const {
    // Without namespaces from the caller, the other overload collects the inherited ones itself.
    if (!extra) {
        AppendXMLString(vm, out);
        return;
    }
    XMLNamespace d;
    bool hasDefault = DefaultNamespace(vm, d);
    XMLWriter(Settings(vm), hasDefault ? &d : nullptr).AppendXMLString(*this, out, 0, nullptr, extra);
}

void XML::AppendXMLString(VM& vm, std::string& out) const {
    XMLNamespace d;
    bool hasDefault = DefaultNamespace(vm, d);
    // The declarations in force above the node are written on it.
    std::vector<XMLNamespace> inherited;
    // Goes outwards from the parent, so the nearest declaration of a prefix is collected first and
    // hides those further out. If the parent binds p to "u1" and the grandparent binds p to "u2",
    // only "u1" is kept.
    for (const XML* p = parent_.Get(); p; p = p->parent_.Get())
        for (const XMLNamespace& g : p->declarations_) {
            bool shadowed = false;
            for (const XMLNamespace& h : inherited)
                if (h.hasPrefix == g.hasPrefix && h.prefix == g.prefix)
                    shadowed = true;
            if (!shadowed)
                inherited.push_back(g);
        }
    XMLWriter(Settings(vm), hasDefault ? &d : nullptr)
        .AppendXMLString(*this, out, 0, nullptr, inherited.empty() ? nullptr : &inherited);
}

void XML::GetXMLText(std::string& out) const {
    // The text replaces what out held, whereas the Append methods add to it.
    out.clear();
    AppendXMLString(GetVM(), out);
}

// Construction ---------------------------------------------------------------------------------------

XML* XML::FromParsed(InstanceTraits* traits, const XMLNode& node, XML* parent) {
    // Turns the parser's tree into XML objects without recursion. The source pointers belong to
    // the parser, which has to outlive this call. The caller owns the returned reference.
    struct Step {
        const XMLNode* from;
        XML* to;
    };
    XML* root = Make(traits, node.GetKind(), parent);
    if (!root)
        return nullptr;
    std::vector<Step> pending{{&node, root}};
    while (!pending.empty()) {
        Step st = pending.back();
        pending.pop_back();
        const XMLNode* from = st.from;
        XML* to = st.to;
        to->name_ = from->GetLocalName();
        to->value_ = from->GetValue();
        to->ns_ = from->GetNamespace();
        to->declarations_ = from->GetDeclarations();
        for (size_t i = 0; i < from->GetAttributeCount(); ++i) {
            const XMLNode* a = from->GetAttribute(i);
            XML* c = Make(traits, XMLNode::kAttribute, to);
            // Without a new node the copying ends, and the tree built so far is returned.
            if (!c)
                return root;
            c->name_ = a->GetLocalName();
            c->value_ = a->GetValue();
            c->ns_ = a->GetNamespace();
            to->attributes_.emplace_back(c);
            c->Release();
        }
        for (size_t i = 0; i < from->GetChildCount(); ++i) {
            const XMLNode* ch = from->GetChild(i);
            XML* c = Make(traits, ch->GetKind(), to);
            if (!c)
                return root;
            to->children_.emplace_back(c);
            // The list keeps the node alive from here, so the raw pointer pushed next stays valid.
            c->Release();
            pending.push_back({ch, c});
        }
    }
    return root;
}

// Moves everything but the parent link out of other, which is left hollow and should just be
// released. This node keeps its identity and its place in its own tree.
void XML::AdoptContent(XML* other) {
    kind_ = other->kind_;
    name_ = std::move(other->name_);
    value_ = std::move(other->value_);
    ns_ = std::move(other->ns_);
    declarations_ = std::move(other->declarations_);
    attributes_ = std::move(other->attributes_);
    children_ = std::move(other->children_);
    // Without this the moved nodes would still name other as their parent.
    for (auto& a : attributes_)
        a->parent_ = this;
    for (auto& c : children_)
        c->parent_ = this;
}

// Turns this node in place into what the value stands for. Most content is built as a separate
// tree and adopted in one step; plain text is written straight into the node.
void XML::Convert(VM& vm, uint32_t argc, const AS3Value* argv) {
    auto text = [&](std::string value) {
        kind_ = XMLNode::kText;
        value_ = std::move(value);
    };
    if (argc == 0 || argv[0].IsUndefined() || argv[0].IsNull()) {
        text({});
        return;
    }
    const AS3Value& v = argv[0];
    if (XML* other = FromValue(v)) {
        XML* copy = other->Clone(nullptr);
        if (copy) {
            AdoptContent(copy);
            copy->Release();
        }
        return;
    }
    if (XMLList* list = XMLList::FromValue(v)) {
        // A list converts only when it holds exactly one node. An empty list is refused with error
        // 1004 just like a longer one.
        if (list->GetLength() == 1) {
            XML* copy = list->GetItem(0)->Clone(nullptr);
            if (copy) {
                AdoptContent(copy);
                copy->Release();
            }
        } else {
            vm.ThrowError(ErrorClass::kTypeError, 1004);
        }
        return;
    }
    if (v.IsObject() && static_cast<AS3Object*>(v.AsObject())->IsClassObject()) {
        vm.ThrowError(ErrorClass::kTypeError, 1004);
        return;
    }
    // Only Booleans, numbers and Strings give text; other values an empty text node.
    if (!v.IsString() && !v.IsNumeric() && v.GetKind() != AS3Value::kBoolean) {
        text({});
        return;
    }
    bool ok = true;
    std::string s = TextOf(vm, v, ok);
    if (!ok)
        return;
    XMLSettings settings = Settings(vm);
    std::string_view trimmed = XMLParser::Trim(s);
    if (trimmed.empty() || trimmed[0] != '<') {
        // trimmed is a view into s, so s may be moved only on the side that doesn't use the view.
        // "  hi " becomes "hi" when white space is ignored and stays as it is otherwise.
        text(settings.ignoreWhitespace ? std::string(trimmed) : std::move(s));
        return;
    }
    XMLNamespace d;
    bool hasDefault = DefaultNamespace(vm, d);
    XMLParser parser(settings, hasDefault ? &d : nullptr);
    size_t position = 0;
    if (parser.Parse(s, position, false) && parser.GetCurrent()) {
        XML* made = FromParsed(static_cast<InstanceTraits*>(traits_.Get()), *parser.GetCurrent(), nullptr);
        if (made) {
            AdoptContent(made);
            made->Release();
        }
        return;
    }
    const int32_t error = parser.GetErrorId();
    if (error == 0 || error == 1090) {
        // Text without an element (a section, an instruction, a comment): its nodes as the
        // content of a wrapping element; one node is the value, none an empty text.
        std::string wrapped = "<w>" + s + "</w>";
        XMLParser outer(settings, hasDefault ? &d : nullptr);
        size_t at = 0;
        const XMLNode* w = outer.Parse(wrapped, at, false) ? outer.GetCurrent() : nullptr;
        if (w && w->GetKind() == XMLNode::kElement && w->GetAttributeCount() == 0) {
            // A node can't stand for several top-level nodes, so this is error 1088, and the node
            // is left as an empty text.
            if (w->GetChildCount() > 1) {
                vm.ThrowError(ErrorClass::kTypeError, 1088);
                text({});
                return;
            }
            if (w->GetChildCount() == 1) {
                XML* made = FromParsed(static_cast<InstanceTraits*>(traits_.Get()), *w->GetChild(0), nullptr);
                if (made) {
                    AdoptContent(made);
                    made->Release();
                }
                return;
            }
            text({});
            return;
        }
    }
    // Reached when the wrapped text didn't help either or wasn't tried. With or without an error,
    // the node ends up as an empty text.
    if (error != 0)
        ThrowParseError(vm, parser);
    text({});
}

// Passes on the parser's error number with up to two message arguments, depending on how many the
// parser recorded.
void XML::ThrowParseError(VM& vm, const XMLParser& parser) {
    const std::vector<std::string>& args = parser.GetErrorArgs();
    const int32_t id = parser.GetErrorId();
    // The parser ran out of memory: no fault of the text.
    if (id == 1000)
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
    else if (args.size() >= 2)
        vm.ThrowError(ErrorClass::kTypeError, id, {std::string_view(args[0]), std::string_view(args[1])});
    else if (args.size() == 1)
        vm.ThrowError(ErrorClass::kTypeError, id, {std::string_view(args[0])});
    else
        vm.ThrowError(ErrorClass::kTypeError, id);
}

} // namespace AS3
} // namespace Rediduduv
