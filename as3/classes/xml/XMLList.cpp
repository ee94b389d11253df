// XMLList: construction over text fragments, property access through its items, assignment
// through indexes and names (creating the node an empty list stands for), and the methods, most of
// which either gather over the items or forward to the single item.
#include "as3/classes/xml/XMLList.h"

#include <new>
#include <string>
#include <string_view>

#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/object/NamespaceClasses.h"
#include "as3/classes/xml/E4XSupport.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "as3/vm/value/AS3ValueCompare.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// An attribute name is not taken for an index, so an attribute called 0 stays a name. Property
// reads, writes, tests and deletes all ask here first, which keeps them agreed on what counts as
// an item position; index is meant to be used only after true.
bool ListIndexName(const Multiname& mn, uint32_t& index) {
    return !mn.IsAttribute() && AS3Value::GetArrayIndex(mn.GetName(), index);
}

// The tree's form of a machine namespace.
XMLNamespace TreeNamespace(const Namespace* ns) {
    XMLNamespace out;
    out.uri.assign(ns->GetUri().ToCStr(), ns->GetUri().GetSize());
    const AS3Value& p = ns->GetPrefix();
    // An empty string still counts as a known prefix and sets hasPrefix; only a null or non-string
    // one leaves it unset. CreateForProperty depends on the difference, since it searches the
    // origin chain just for namespaces without a prefix.
    if (p.IsString() && !p.IsNull()) {
        out.hasPrefix = true;
        out.prefix.assign(p.AsStringNode()->chars, p.AsStringNode()->size);
    }
    return out;
}

// A machine namespace of the public kind for a namespace of the tree (the public one for the
// empty URI), held by the pointer.
GCPtr<Namespace> MachineNamespace(VM& vm, const XMLNamespace& ns) {
    GCPtr<Namespace> out;
    if (ns.uri.empty()) {
        out = vm.GetPublicNamespace();
        return out;
    }
    // Adopt takes over the reference of the freshly made namespace. The tree's prefix is not
    // passed on, so names built from the result are told apart by URI and kind alone.
    out.Adopt(MakeNamespace(vm, kNamespacePublic,
                            vm.GetStringManager().CreateFromChars(ns.uri.data(), ns.uri.size()), AS3Value()));
    return out;
}

// The attribute name of an attribute node: its namespace and local name.
Multiname AttributeNameOf(VM& vm, const XML* attr) {
    GCPtr<Namespace> ns = MachineNamespace(vm, attr->GetNamespace());
    const std::string& n = attr->GetLocalName();
    Multiname mn =
        Multiname::FromValue(ns.Get(), AS3Value(vm.GetStringManager().CreateFromChars(n.data(), n.size())));
    // The bit is added to the kind word and the rest of it kept. Without it ListIndexName and the
    // parent's lookups would take the name for that of a child element.
    mn.SetKindWord(mn.GetKindWord() | Multiname::kAttributeBit);
    return mn;
}

// Whether a namespace of the tree (URI and the public kind) passes a name's namespace part: one
// of its set, its one namespace, or any when it has none.
bool NamespacePasses(const Multiname& mn, const std::string& uri) {
    // A name without any namespace object matches in every namespace. With a set, one fitting
    // member is enough, and an empty set lets nothing pass. A namespace of another kind fails even
    // when its URI is equal, because nodes of the tree count as public.
    if (!mn.GetNamespaceObject())
        return true;
    auto same = [&](const Namespace* n) {
        return n->GetKind() == kNamespacePublic && n->GetUri().GetSize() == uri.size() &&
               std::string_view(n->GetUri().ToCStr(), n->GetUri().GetSize()) == uri;
    };
    if (NamespaceSet* set = mn.GetNamespaceSet()) {
        for (size_t i = 0; i < set->GetSize(); ++i)
            if (same(set->Get(i)))
                return true;
        return false;
    }
    return same(mn.GetNamespace());
}

// Ties the machine's way of making instances to XMLList. Making and filling are two steps:
// MakeInstance gives an empty list, and RunConstructor later hands the script arguments to
// Convert. XMLList::Create uses the first step alone.
class XMLListInstanceTraits : public InstanceTraits {
public:
    XMLListInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        // The list is built in place in memory from AllocInstance. On null nothing is constructed
        // and out is left as it was; otherwise the creation reference passes to out without being
        // counted again.
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) XMLList(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<XMLList>(layout, out);
    }
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        static_cast<XMLList*>(object)->Convert(GetVM(), argc, argv);
    }
};

// Gives new XMLList(v) and the plain call XMLList(v) the same meaning, as Call goes through
// Construct.
class XMLListClass : public NativeClass {
public:
    explicit XMLListClass(ClassTraits* traits) : NativeClass(traits) {}

    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override {
        // A list given as the only argument is answered itself, not copied, so both references see
        // later changes. Anything else, a single XML node too, takes the normal path and ends in
        // XMLList::Convert.
        if (argc == 1 && XMLList::FromValue(argv[0])) {
            result = argv[0];
            return true;
        }
        return NativeClass::Construct(result, argc, argv);
    }
    bool Call(const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) override {
        // The outcome is built in a local value, so result is written only when construction
        // succeeded.
        AS3Value out;
        if (!Construct(out, argc, argv))
            return false;
        result = std::move(out);
        return true;
    }
};

ClassTraits* MakeXMLListClass(VM& vm, const NativeClassDesc& desc) {
    // A list can be made before any XML: its comparisons and additions need the hooks as well.
    ClassTraits* made = MakeNativeClassOf<XMLListClass, XMLListInstanceTraits>(vm, desc, kTypeXMLList);
    if (made)
        E4XSupport::Install(vm);
    return made;
}

} // namespace

// Making lists ----------------------------------------------------------------------------------------

XMLList* XMLList::FromValue(const AS3Value& value) {
    // Null objects are ruled out before the traits are read, and class objects before the type
    // code counts, so the class XMLList itself is not mistaken for one of its instances. The cast
    // is valid only after these tests. The pointer answered is not counted for the caller.
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    auto* object = static_cast<AS3Object*>(value.AsObject());
    if (object->IsClassObject() || object->GetTraits()->GetTypeCode() != kTypeXMLList)
        return nullptr;
    return static_cast<XMLList*>(object);
}

InstanceTraits* XMLList::GetXMLListTraits(VM& vm) {
    // The reference binds to the machine's own cache slot, so the assignment below fills it for
    // later calls. A lookup that finds no class leaves null there, and the next call tries again.
    InstanceTraits*& cached = vm.XmlTraitsCache(true);
    if (!cached) {
        Class* k = vm.FindClassByName("XMLList", 7, vm.GetSystemDomain());
        cached = k ? k->GetClassTraits()->GetInstanceTraits() : nullptr;
    }
    return cached;
}

// Answers a list on which the caller owns one reference, or null. The local value drops its own
// reference on return, so the AddRef is what keeps the list alive; callers pass that reference on
// with SetObjectNoAddRef or give it up with Release.
XMLList* XMLList::Create(VM& vm) {
    InstanceTraits* traits = GetXMLListTraits(vm);
    AS3Value made;
    if (!traits || !traits->MakeInstance(made))
        return nullptr;
    XMLList* list = FromValue(made);
    if (list)
        list->AddRef();
    return list;
}

// Makes an empty list that remembers where it was read from: the object, and optionally the
// namespace and name asked for. ResolveValue and SetIndex use these to create the missing node on
// assignment. Both are copied, so the pointers need to live only for the call; the has-flags tell
// an absent part from an empty one.
XMLList* XMLList::CreateWithTarget(VM& vm, AS3Object* target, const XMLNamespace* ns,
                                   const std::string* name) {
    XMLList* list = Create(vm);
    if (!list)
        return nullptr;
    list->target_ = target;
    if (ns) {
        list->hasTargetNs_ = true;
        list->targetNs_ = *ns;
    }
    if (name) {
        list->hasTargetName_ = true;
        list->targetName_ = *name;
    }
    return list;
}

// The target is carried over only when object, name and namespace are all present. A list that has
// a target and namespace but no name, as ListComments makes, gives a plain list without target. As
// with Create, the caller owns the reference.
XMLList* XMLList::CreateSameTarget() const {
    VM& vm = GetVM();
    if (target_ && hasTargetName_ && hasTargetNs_)
        return CreateWithTarget(vm, target_.Get(), &targetNs_, &targetName_);
    return Create(vm);
}

// Each item is cloned without a parent, so the copies stand outside the tree and changing them
// leaves the source alone. The copy keeps the target of this list.
XMLList* XMLList::DeepCopy() const {
    XMLList* copy = CreateSameTarget();
    if (!copy)
        return nullptr;
    for (const auto& i : items_) {
        XML* c = i->Clone(nullptr);
        if (!c)
            break;
        // The list takes its own reference, after which the one that came with the clone is
        // released.
        copy->items_.emplace_back(c);
        c->Release();
    }
    return copy;
}

// Walks outward from the target. The first XML node ends the walk with its own answer, which may
// be null; a list answers when its target namespace has the URI, and otherwise passes on to its
// own target. The pointer leads into a node or list of the chain, so copy what it points to before
// anything changes there.
const XMLNamespace* XMLList::FindOriginNamespace(const std::string& uri) const {
    for (AS3Object* o = target_.Get(); o;) {
        AS3Value held(o);
        if (XML* x = XML::FromValue(held))
            return x->FindNamespaceByURI(uri);
        XMLList* l = FromValue(held);
        if (!l)
            return nullptr;
        if (l->hasTargetNs_ && l->targetNs_.uri == uri)
            return &l->targetNs_;
        o = l->target_.Get();
    }
    return nullptr;
}

// Makes the empty result of reading mn from this list, with this list as its target. Reading b
// from the result of x.a gives a list that remembers "b" and the list for a, which lets a later
// assignment build both levels. Names that are not strings, such as the any-name, cannot name a
// new node, so the result then takes over this list's own target.
XMLList* XMLList::CreateForProperty(const Multiname& mn) const {
    VM& vm = GetVM();
    const AS3Value& n = mn.GetName();
    if (!n.IsString() || n.IsNull())
        return CreateSameTarget();
    // The name's one namespace, else the default XML namespace, else the public one; one without
    // prefix takes the prefix a declaration along the origin chain gives its URI.
    XMLNamespace ns;
    // A set of several namespaces does not say which one a new node should get, so it is passed
    // over like a missing one and the default XML namespace is tried next.
    Namespace* chosen = mn.GetNamespaceObject() && !mn.GetNamespaceSet() ? mn.GetNamespace() : nullptr;
    if (!chosen)
        chosen = vm.GetDefaultXmlNamespace();
    if (chosen)
        ns = TreeNamespace(chosen);
    if (!ns.uri.empty() && !ns.hasPrefix)
        if (const XMLNamespace* found = FindOriginNamespace(ns.uri))
            ns = *found;
    std::string name(n.AsStringNode()->chars, n.AsStringNode()->size);
    // The const is cast away because the target link is a mutable one: resolving the new list
    // later can add an item to this list.
    return CreateWithTarget(vm, const_cast<XMLList*>(this), &ns, &name);
}

// Adds the direct children of the element items that fit mn to out, item by item and in child
// order, and tells whether there were any. Undefined, null, the empty text and "*" stand for any
// name and take children of every kind; a definite name takes elements only. A name of another
// type, such as a number, matches nothing.
bool XMLList::AppendChildrenMatching(const Multiname& mn, XMLList* out) const {
    const AS3Value& n = mn.GetName();
    std::string_view name;
    bool any = n.IsUndefined() || n.IsNull();
    if (!any) {
        if (!n.IsString())
            return false;
        name = std::string_view(n.AsStringNode()->chars, n.AsStringNode()->size);
        any = name.empty() || name == "*";
    }
    static const XMLNamespace kPublic;
    bool found = false;
    for (const auto& item : items_) {
        if (!item->IsElement())
            continue;
        for (size_t i = 0; i < item->GetChildCount(); ++i) {
            XML* c = item->GetChild(i);
            if (!any && !(c->IsElement() && c->GetLocalName() == name))
                continue;
            // Texts, comments and instructions count as being in the public namespace.
            if (!NamespacePasses(mn, c->IsElement() ? c->GetNamespace().uri : kPublic.uri))
                continue;
            out->Append(c);
            found = true;
        }
    }
    return found;
}

// Reports the links this class holds beyond those of Instance. A further counted member has to be
// visited here too, or the collector cannot see what is reached through it.
void XMLList::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    target_.Visit(collector, visitor);
    for (auto& i : items_)
        i.Visit(collector, visitor);
}

// Guards the methods that make sense for one node only. An empty list fails just like a longer
// one, with TypeError 1086 naming the method; the caller must then return without using an item.
bool XMLList::CheckSingleItem(const char* method) const {
    if (items_.size() == 1)
        return true;
    GetVM().ThrowError(ErrorClass::kTypeError, 1086, {method});
    return false;
}

// An empty list is simple and a single item decides for itself. Among several, one element is
// enough to make the content complex, even if that element holds nothing but text.
bool XMLList::HasSimpleContent() const {
    if (items_.empty())
        return true;
    if (items_.size() == 1)
        return items_[0]->HasSimpleContent();
    for (const auto& i : items_)
        if (i->IsElement())
            return false;
    return true;
}

void XMLList::AppendString(std::string& out) const {
    VM& vm = GetVM();
    // Simple content is joined without separators, so texts "a" and "b" give "ab", and comments
    // and instructions are left out. Anything else is written as markup by AppendXMLString.
    if (HasSimpleContent()) {
        for (const auto& i : items_)
            if (i->GetKind() != XMLNode::kComment && i->GetKind() != XMLNode::kProcInstr)
                i->AppendString(vm, out);
        return;
    }
    AppendXMLString(out);
}

void XMLList::AppendXMLString(std::string& out) const {
    if (items_.empty())
        return;
    VM& vm = GetVM();
    // The declarations in scope where the list was read: a node and its ancestors end the walk; a
    // list gives its items' own declarations and passes on to its origin.
    std::vector<XMLNamespace> context;
    // Keeps one declaration for each URI. The walk goes outward, so the nearest one wins: if a
    // node binds a URI to prefix p and its ancestor binds it to q, p is kept. Declarations with an
    // empty URI are not collected.
    auto collect = [&](const XML* node) {
        for (const XMLNamespace& d : node->GetDeclarations()) {
            if (d.uri.empty())
                continue;
            bool seen = false;
            for (const XMLNamespace& c : context)
                seen = seen || c.uri == d.uri;
            if (!seen)
                context.push_back(d);
        }
    };
    for (AS3Object* o = target_.Get(); o;) {
        AS3Value held(o);
        if (XML* x = XML::FromValue(held)) {
            for (const XML* n = x; n; n = n->GetParent())
                collect(n);
            break;
        }
        XMLList* l = FromValue(held);
        if (!l)
            break;
        for (const auto& item : l->items_)
            collect(item.Get());
        o = l->target_.Get();
    }
    // The line break goes between items only: three items give two breaks and none at the end.
    // Every item receives the same collected context, which is therefore complete before the first
    // is written.
    for (size_t i = 0; i < items_.size(); ++i) {
        if (i > 0)
            out += '\n';
        items_[i]->AppendXMLString(vm, out, &context);
    }
}

// The return value tells whether the comparison ran without raising; the answer itself is in
// result. An empty list equals undefined. Two lists are equal when they have the same length and
// their items are equal pairwise in order. A list of one item compares as that item, and every
// other combination is unequal.
bool XMLList::Equals(const AS3Value& other, bool& result) {
    result = false;
    if (other.IsUndefined() && items_.empty()) {
        result = true;
        return true;
    }
    if (XMLList* l = FromValue(other)) {
        if (l->items_.size() != items_.size())
            return true;
        for (size_t i = 0; i < items_.size(); ++i) {
            bool ok = true;
            bool eq = false;
            // Goes through the language's == so that nodes are compared as script would compare
            // them. The first unequal pair ends the loop with result still false, while a raised
            // error is reported through the return value.
            AbstractEquals(ok, eq, AS3Value(items_[i].Get()), AS3Value(l->items_[i].Get()));
            if (!ok)
                return false;
            if (!eq)
                return true;
        }
        result = true;
        return true;
    }
    if (items_.size() == 1) {
        bool ok = true;
        AbstractEquals(ok, result, AS3Value(items_[0].Get()), other);
        return ok;
    }
    return true;
}

void XMLList::GetDescendants(const Multiname& mn, XMLList* out) {
    VM& vm = GetVM();
    for (size_t i = 0; i < items_.size(); ++i)
        items_[i]->GetDescendants(vm, out, mn);
}

// Property access ------------------------------------------------------------------------------------

bool XMLList::GetProperty(const Multiname& mn, AS3Value& out) {
    // An index past the end answers undefined and false, with no list made.
    uint32_t index = 0;
    if (ListIndexName(mn, index)) {
        if (index < items_.size()) {
            out.SetObject(items_[index].Get());
            return true;
        }
        out.SetUndefined();
        return false;
    }
    VM& vm = GetVM();
    XMLList* list = CreateForProperty(mn);
    if (!list)
        return false;
    // From here out owns the new list, and it holds it even when the method answers false. False
    // only says that nothing matched; the empty list still carries its target, so an assignment
    // through it can create the node.
    out.SetObjectNoAddRef(list);
    if (!mn.IsAttribute())
        return AppendChildrenMatching(mn, list);
    // Attributes are gathered by each item itself through GetPropertyList, while children are
    // matched above in one pass over all items.
    for (size_t i = 0; i < items_.size(); ++i)
        items_[i]->GetPropertyList(vm, list, mn);
    return list->GetLength() > 0;
}

bool XMLList::GetDynamicValueAt(uint32_t position, AS3Value& out) {
    if (position < items_.size()) {
        out.SetObject(items_[position].Get());
        return true;
    }
    out.SetUndefined();
    return false;
}

// Tests without building a list. An index must lie below the length; a name is looked for among
// the attributes or the direct children of element items, and the first match ends the search.
// Other items have neither and are skipped.
bool XMLList::HasProperty(const Multiname& mn, bool) {
    uint32_t index = 0;
    if (ListIndexName(mn, index))
        return index < items_.size();
    VM& vm = GetVM();
    for (const auto& i : items_) {
        if (!i->IsElement())
            continue;
        if (mn.IsAttribute()) {
            for (size_t a = 0; a < i->GetAttributeCount(); ++a)
                if (i->GetAttribute(a)->MatchesName(vm, mn))
                    return true;
        } else {
            for (size_t c = 0; c < i->GetChildCount(); ++c)
                if (i->GetChild(c)->MatchesName(vm, mn))
                    return true;
        }
    }
    return false;
}

void XMLList::FindDynamicProperty(const Multiname& mn, PropRef& ref) {
    ref.Reset();
    if (HasProperty(mn, false)) {
        // The property is described by the list itself, not by a storage slot. The tag shares the
        // word with the address, so it relies on bits that are zero in an aligned pointer, and
        // holder keeps the list alive while the reference is in use.
        ref.word = reinterpret_cast<uintptr_t>(this) | PropRef::kTagObject;
        ref.holder.SetObject(this);
    }
}

// A list of one item without the method passes the call to that item (which may lend it to
// its text, XML::CallProperty).
bool XMLList::CallProperty(const Multiname& mn, AS3Value& result, uint32_t argc, AS3Value* argv) {
    if (items_.size() != 1)
        return Instance::CallProperty(mn, result, argc, argv);
    // Three outcomes have to be told apart: the search or the call raised, which gives false; a
    // method was found on the list and called, which gives true unless an exception is pending; or
    // there was none, and the item gets the call.
    bool called = false;
    if (!XML::CallFoundMethod(*this, mn, result, argc, argv, called) || called)
        return !GetVM().IsExceptionPending() && called;
    // The counted pointer keeps the node alive during the call, which may take it out of this
    // list.
    GCPtr<XML> item(items_[0]);
    return item->CallProperty(mn, result, argc, argv);
}

// Removes an item from its tree and then from the list; an index past the end does nothing. The
// local reference keeps the node valid while both let go of it.
void XMLList::DeleteAt(size_t index) {
    if (index >= items_.size())
        return;
    GCPtr<XML> x = items_[index];
    // Only elements know their place among the children: other items stay in their parent.
    if (XML* p = x->GetParent()) {
        // An attribute is not among its parent's children, so it is deleted by its qualified name
        // instead of by position.
        if (x->GetKind() == XMLNode::kAttribute) {
            p->DeleteProperty(AttributeNameOf(GetVM(), x.Get()));
        } else {
            int32_t q = x->GetChildIndex();
            if (q >= 0)
                p->RemoveChildAt(size_t(q));
        }
    }
    items_.erase(items_.begin() + ptrdiff_t(index));
}

// Element items are normalized; a run of text items merges into its first (in its parent too), which
// goes from the list and its parent when the run is empty.
void XMLList::Normalize() {
    // A text knows no child index of its own: it is found among its parent's children.
    auto drop = [this](size_t index) {
        XML* node = items_[index].Get();
        if (XML* p = node->GetParent()) {
            for (size_t k = 0; k < p->GetChildCount(); ++k) {
                if (p->GetChild(k) == node) {
                    p->RemoveChildAt(k);
                    break;
                }
            }
        }
        items_.erase(items_.begin() + ptrdiff_t(index));
    };
    size_t i = 0;
    while (i < items_.size()) {
        XML* item = items_[i].Get();
        // Through a list the reference player keeps white-space texts (the language's rule); a
        // node's own normalize drops them.
        if (item->IsElement()) {
            item->Normalize(false);
            ++i;
            continue;
        }
        if (item->GetKind() != XMLNode::kText) {
            ++i;
            continue;
        }
        // A run means neighbours in this list, whatever their parents are. Each round appends the
        // next text and drops it, which moves the following item to i + 1, so i stays put: "a",
        // "b" and "" leave one item "ab".
        while (i + 1 < items_.size() && items_[i + 1]->GetKind() == XMLNode::kText) {
            item->SetValue(item->GetValue() + items_[i + 1]->GetValue());
            drop(i + 1);
        }
        // Dropping item i brings the next one to the same position, so i advances only when the
        // item stays.
        if (item->GetValue().empty())
            drop(i);
        else
            ++i;
    }
}

// An index removes that item from the list and from its tree. A name is passed to each element
// item, which deletes its own matching attributes or children, while the items of this list stay.
// The answer is true in either case, also when nothing was there to delete.
bool XMLList::DeleteProperty(const Multiname& mn) {
    uint32_t index = 0;
    if (ListIndexName(mn, index)) {
        DeleteAt(index);
        return true;
    }
    for (auto& i : items_)
        if (i->IsElement())
            i->DeleteProperty(mn);
    return true;
}

// Enumeration counts from 1 because 0 means both start and end: with two items the calls answer 1,
// 2 and then 0. The name and value readers below subtract one to get the item position.
uint32_t XMLList::GetNextPropertyIndex(uint32_t index) {
    return index < items_.size() ? index + 1 : 0;
}

void XMLList::GetNextPropertyName(AS3Value& out, uint32_t index) {
    if (index >= 1 && index <= items_.size()) {
        // Script sees the position counted from zero, as text: enumeration index 1 is named "0".
        // An index outside the list gives the text "null".
        std::string text = std::to_string(index - 1);
        out.SetString(GetVM().GetStringManager().CreateFromChars(text.data(), text.size()));
    } else {
        out.SetString(GetVM().GetStringManager().CreateFromCString("null"));
    }
}

void XMLList::GetNextPropertyValue(AS3Value& out, uint32_t index) {
    if (index >= 1 && index <= items_.size())
        out.SetObject(items_[index - 1].Get());
    else
        out.SetUndefined();
}

// Finds the one node a write through this list goes to, and creates the element an empty list
// stands for. True with a null node means that nothing can be created; false means that an error
// was raised or no node could be made. If x has no child a, writing x.a.b climbs from the list for
// b to the one for a and on to x, then makes a below x and b below a.
bool XMLList::ResolveValue(XML*& node) {
    node = nullptr;
    VM& vm = GetVM();
    if (items_.size() > 1) {
        vm.ThrowError(ErrorClass::kTypeError, 1089);
        return false;
    }
    if (items_.size() == 1) {
        node = items_[0].Get();
        return true;
    }
    // Without an origin or a definite name there is no telling what to create or where, which is
    // not an error here; SetProperty turns the null node into false.
    if (!target_ || !hasTargetName_ || targetName_ == "*")
        return true;
    XML* base = nullptr;
    if (XML* t = XML::FromValue(AS3Value(target_.Get()))) {
        base = t;
    } else if (XMLList* l = FromValue(AS3Value(target_.Get()))) {
        // A list as target has to be resolved first, so missing levels are made from the outermost
        // inward. Each level also adds its new node to its own list, so a second write finds it
        // there.
        if (!l->ResolveValue(base))
            return false;
    }
    if (!base)
        return true;
    XML* e = XML::Make(XML::GetXMLTraits(vm), XMLNode::kElement, base);
    if (!e)
        return false;
    e->SetLocalName(targetName_);
    if (hasTargetNs_)
        e->SetNamespace(targetNs_);
    base->AddChild(e);
    items_.emplace_back(e);
    // The list holds its own reference by now, so the creating one can go and the pointer handed
    // out below stays valid.
    e->Release();
    node = e;
    return true;
}

// Stores value at position i in four steps: find the node the list was read from, append a fresh
// node if i is past the end, turn the value into a node, list or text, then store it by the kind
// of the item now at i. The parent is changed along with the list wherever the item has a place in
// it.
bool XMLList::SetIndex(uint32_t i, const AS3Value& value) {
    VM& vm = GetVM();
    // Stays null for a list without origin, whose new items then have no parent. If the origin is
    // a list, it is resolved, and created where needed, before anything is added; without a node
    // there the write is declined.
    XML* r = nullptr;
    if (target_) {
        if (XML* t = XML::FromValue(AS3Value(target_.Get())))
            r = t;
        else if (XMLList* l = FromValue(AS3Value(target_.Get())))
            if (!l->ResolveValue(r) || !r)
                return false;
    }
    if (i >= items_.size()) {
        // Past the end: a new node of the target's name is made in the base node and appended.
        if (r && !r->IsElement())
            return false;
        InstanceTraits* traits = XML::GetXMLTraits(vm);
        // A leading "@" in the target name marks an attribute, provided a namespace was stored
        // with it. The sign is only a mark and is cut off wherever the real local name is needed.
        const bool attribute =
            hasTargetNs_ && hasTargetName_ && !targetName_.empty() && targetName_[0] == '@';
        GCPtr<XML> y;
        if (attribute) {
            if (r) {
                GCPtr<Namespace> ns = MachineNamespace(vm, targetNs_);
                Multiname an =
                    Multiname::FromValue(ns.Get(), AS3Value(vm.GetStringManager().CreateFromChars(
                                                       targetName_.data() + 1, targetName_.size() - 1)));
                an.SetKindWord(an.GetKindWord() | Multiname::kAttributeBit);
                // An attribute of that name already on the base node declines the write, so the
                // node does not get a second one.
                if (r->FindAttribute(vm, an) >= 0)
                    return false;
            }
            // The attribute gets its parent here but is not yet added to it. That happens further
            // down, where the value is written through the parent's SetProperty.
            y.Adopt(XML::Make(traits, XMLNode::kAttribute, r));
            if (y) {
                y->SetLocalName(targetName_.substr(1));
                y->SetNamespace(targetNs_);
            }
        } else if (!hasTargetName_ || targetName_ == "*") {
            // With no name, or with "*", there is nothing to call an element, so the new node is a
            // text.
            y.Adopt(XML::Make(traits, XMLNode::kText, r));
        } else {
            y.Adopt(XML::Make(traits, XMLNode::kElement, r));
            if (y) {
                y->SetLocalName(targetName_);
                if (hasTargetNs_)
                    y->SetNamespace(targetNs_);
            }
        }
        if (!y)
            return false;
        // However far past the end the index was, the new item goes directly after the last one:
        // writing index 5 of a list with two items fills index 2.
        i = uint32_t(items_.size());
        if (!attribute) {
            if (r) {
                // Just after the list's last item among r's children (the end when it is not one).
                int64_t j;
                // The count is signed so that a base without children gives j = -1 and an
                // insertion at 0. With four children and the last item at child 1, the search
                // stops at j = 1 and the node goes in at 2; if that item is not among them, j ends
                // at 3 and the node goes to the end, at 4.
                const int64_t count = int64_t(r->GetChildCount());
                if (i > 0) {
                    j = 0;
                    while (j < count - 1 && r->GetChild(size_t(j)) != items_[i - 1].Get())
                        ++j;
                } else {
                    j = count - 1;
                }
                if (!r->InsertChildAt(vm, size_t(j + 1), AS3Value(y.Get())))
                    return false;
            }
            // The new node takes the name of the value: a node's own name, a list's target name.
            AS3Value newName;
            bool rename = false;
            if (XML* v = XML::FromValue(value)) {
                // Elements, attributes and instructions have a name to give; a text or comment has
                // none, so its value serves instead.
                const std::string& text = v->IsElement() || v->GetKind() == XMLNode::kAttribute ||
                                                  v->GetKind() == XMLNode::kProcInstr
                                              ? v->GetLocalName()
                                              : v->GetValue();
                newName.SetString(vm.GetStringManager().CreateFromChars(text.data(), text.size()));
                rename = true;
            } else if (XMLList* v = FromValue(value)) {
                if (v->hasTargetName_)
                    newName.SetString(
                        vm.GetStringManager().CreateFromChars(v->targetName_.data(), v->targetName_.size()));
                else
                    newName.SetNull();
                rename = true;
            }
            if (rename) {
                // The renaming goes through the script method setName, so the name is handled just
                // as if script had set it, and an exception raised there ends the write.
                Multiname setName = Multiname::FromValue(
                    vm.GetPublicNamespace(), AS3Value(vm.GetStringManager().CreateFromCString("setName")));
                AS3Value ignored;
                if (!y->CallProperty(setName, ignored, 1, &newName) || vm.IsExceptionPending())
                    return false;
            }
        }
        // From here on i is the position of an existing item, whether it was found or just made,
        // and the rest treats both alike.
        items_.push_back(y);
    }
    // Holds the old item, because items_[i] is overwritten below, here and in SpliceList, while
    // the old node is still in use.
    GCPtr<XML> x(items_[i]);
    XML* asXml = XML::FromValue(value);
    XMLList* asList = FromValue(value);
    AS3Value v = value;
    // Elements, comments, instructions and lists are stored as they are; the rest as text.
    if (!asList && !(asXml && (asXml->IsElement() || asXml->GetKind() == XMLNode::kComment ||
                               asXml->GetKind() == XMLNode::kProcInstr))) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        if (!NativeArgs::ToText(vm, value, s))
            return false;
        // Clearing asXml sends attribute and text nodes down the same path as plain strings. Below
        // this point a non-null asXml is an element, a comment or an instruction.
        v.SetString(s);
        asXml = nullptr;
    }
    // An attribute is written through its parent, so that the tree holds the value. It is then
    // looked up again by name, because the node there may be another than before, and the item is
    // pointed at the one the parent now has.
    if (x->GetKind() == XMLNode::kAttribute) {
        XML* p = x->GetParent();
        if (!p)
            return false;
        Multiname an = AttributeNameOf(vm, x.Get());
        if (!p->SetProperty(an, v))
            return false;
        int32_t at = p->FindAttribute(vm, an);
        if (at < 0)
            return false;
        items_[i] = p->GetAttribute(size_t(at));
        return true;
    }
    if (asList)
        return SpliceList(i, x.Get(), asList);
    if (asXml || x->GetKind() != XMLNode::kElement) {
        // A text, comment or instruction is found in its parent by identity too, so the tree
        // takes the value in its place and the item is the node the tree now holds.
        XML* p = x->GetParent();
        // Stays -1 if the item has no parent or is not among its children; the item is then
        // replaced in the list only.
        int32_t q = -1;
        for (size_t k = 0; p && k < p->GetChildCount(); ++k)
            if (p->GetChild(k) == x.Get()) {
                q = int32_t(k);
                break;
            }
        if (q >= 0) {
            if (!p->ReplaceChildAt(vm, size_t(q), v) || size_t(q) >= p->GetChildCount())
                return false;
            // The item is read back from the parent and not set to the value, so list and tree
            // share one node even if the parent stored a different object.
            items_[i] = p->GetChild(size_t(q));
            return true;
        }
        // With no place in a tree to fill, the given node itself becomes the item; it is not
        // copied.
        if (asXml) {
            items_[i] = asXml;
            return true;
        }
        // A text value for an item without a place in a tree: a new text node takes over that
        // position in the list.
        GCPtr<XML> t;
        t.Adopt(XML::Make(XML::GetXMLTraits(vm), XMLNode::kText, p));
        if (!t)
            return false;
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        v.AsString(s);
        t->SetValue(std::string(s.ToCStr(), s.GetSize()));
        items_[i] = t;
        return true;
    }
    // An element item takes the text as its content.
    Multiname any(vm);
    return x->SetProperty(any, v);
}

// Puts the items of list in the place of item x at position i, in the tree if x is an element
// child of its parent, and in this list. The positions after i move to make room, or close up when
// list is empty. SetIndex calls it and holds x meanwhile.
bool XMLList::SpliceList(size_t i, XML* x, XMLList* list) {
    VM& vm = GetVM();
    GCPtr<XMLList> keep(list);
    // The items are copied first, as this list and the parent change below and list may be this
    // very list. The copy c is also where the nodes the parent really holds are noted.
    std::vector<GCPtr<XML>> c = list->items_;
    const size_t n = c.size();
    const size_t length = items_.size();
    XML* p = x->GetParent();
    int32_t q = x->GetChildIndex();
    if (p && q >= 0) {
        // The parent takes the list's items in the child's place (texts as copies): the list
        // holds what the parent now holds.
        XMLList* copy = list->CreateSameTarget();
        if (!copy)
            return false;
        // The parent is given a separate list with the same items and target; held owns it and
        // releases it at the end of the block.
        AS3Value held;
        held.SetObjectNoAddRef(copy);
        copy->items_ = c;
        // An empty list inserts nothing, which the replacement reports as false: the child is
        // gone all the same, and so goes the item.
        if (!p->ReplaceChildAt(vm, size_t(q), held) && (n > 0 || vm.IsExceptionPending()))
            return false;
        // Takes the nodes now standing from child q on as the new items. The second bound keeps
        // the loop inside the parent if it holds fewer children than expected.
        for (size_t k = 0; k < n && size_t(q) + k < p->GetChildCount(); ++k)
            c[k] = p->GetChild(size_t(q) + k);
    }
    if (n == 0) {
        items_.erase(items_.begin() + ptrdiff_t(i));
        return true;
    }
    if (n > 1) {
        // Opens a gap of n positions at i, moving from the back so that no item is overwritten
        // before it has moved. With length 4, i = 1 and n = 3 the list grows to 6, items 3 and 2
        // go to 5 and 4, and positions 2 and 3 are cleared. Position 1 still holds the old item.
        items_.resize(length - 1 + n);
        for (size_t k = length - 1; k > i; --k) {
            items_[k + n - 1] = items_[k];
            items_[k].Reset();
        }
    }
    for (size_t k = 0; k < n; ++k) {
        XML* old = items_[i + k].Get();
        XML* now = c[k].Get();
        // Only position i can still hold an old item, since the gap after it was cleared. An
        // element value simply replaces it, and so does any value in an empty position.
        if (old && !now->IsElement()) {
            // The item keeps its place as a copy whose content the value replaces.
            GCPtr<XML> copy;
            copy.Adopt(old->Clone(old->GetParent()));
            if (!copy)
                return false;
            // This can release the list's reference to the old item, which is read again just
            // below; it stays valid because SetIndex still holds it.
            items_[i + k] = copy;
            GCPtr<Namespace> ns =
                MachineNamespace(vm, old->IsElement() ? old->GetNamespace() : XMLNamespace());
            Multiname anyName =
                Multiname::FromValue(ns.Get(), AS3Value(vm.GetStringManager().CreateFromCString("*")));
            if (!copy->SetProperty(anyName, AS3Value(now)))
                return false;
        } else {
            items_[i + k] = now;
        }
    }
    return true;
}

// An index goes to SetIndex. A name needs exactly one node to receive it: the single item, or the
// node ResolveValue creates for an empty list. More than one item raises TypeError 1089, and an
// empty list that stands for no node answers false.
bool XMLList::SetProperty(const Multiname& mn, const AS3Value& value) {
    // Storing a value can run conversions that drop the last outside reference to this list, so it
    // holds itself until the write is done.
    GCPtr<XMLList> keep(this);
    uint32_t index = 0;
    if (ListIndexName(mn, index))
        return SetIndex(index, value);
    if (items_.size() > 1) {
        GetVM().ThrowError(ErrorClass::kTypeError, 1089);
        return false;
    }
    XML* node = nullptr;
    if (!ResolveValue(node) || !node)
        return false;
    return node->SetProperty(mn, value);
}

// Construction ---------------------------------------------------------------------------------------

void XMLList::Convert(VM& vm, uint32_t argc, const AS3Value* argv) {
    // Undefined, null, no argument or more than one leave the list empty. A node becomes the
    // single item as it is, not copied; anything else is turned into text and read as a row of
    // fragments.
    if (argc != 1 || argv[0].IsUndefined() || argv[0].IsNull())
        return;
    if (XML* x = XML::FromValue(argv[0])) {
        items_.emplace_back(x);
        return;
    }
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, argv[0], s))
        return;
    std::string_view text(s.ToCStr(), s.GetSize());
    InstanceTraits* traits = XML::GetXMLTraits(vm);
    XMLSettings settings = XML::Settings(vm);
    // Turns the parser's top-level nodes into script nodes without parent and appends them. False
    // means that memory ran out; items taken before that stay in the list.
    auto takeTopLevel = [&](XMLParser& parser) {
        for (auto& top : parser.GetTopLevel()) {
            XML* node = XML::FromParsed(traits, *top, nullptr);
            if (!node)
                return false;
            items_.emplace_back(node);
            node->Release();
        }
        return true;
    };
    // pos is the first character not yet read, counted in the whole text, whereas lastFailure is
    // an offset counted from the start of the fragment that failed.
    size_t pos = 0;
    size_t lastFailure = 0;
    while (pos < text.size()) {
        // White space is skipped only to see what comes next. A text piece is still cut from pos,
        // so its leading blanks belong to it, while those before markup or a ";" are passed over.
        size_t start = pos;
        while (start < text.size() && XMLParser::IsWhitespace(uint8_t(text[start])))
            ++start;
        char c = start < text.size() ? text[start] : '\0';
        if (c == ';') {
            pos = start + 1;
            continue;
        }
        if (c == '<') {
            // Each fragment gets a fresh parser, so nothing left open by one reaches the next.
            // used tells how far the parser came, counted from start.
            XMLParser parser(settings);
            size_t used = 0;
            std::string_view rest = text.substr(start);
            const bool ok = parser.Parse(rest, used, true);
            size_t next = start + used;
            if (!ok) {
                // A failed fragment keeps what it made and resumes after a ";" or before a "<"
                // at the failure point, or at text that follows top-level comments and
                // instructions (the list is the content of one element); a failure at the
                // front, or where the last one was, ends.
                const char at = used < rest.size() ? rest[used] : '\0';
                const XMLNode* open = parser.GetCurrent();
                // Steps back over white space to see whether the failure follows finished markup.
                // For a comment of 8 characters, a blank and "abc", a failure at 9 gives markupEnd
                // 8 with a ">" before it. As no element is open, the comment is kept and reading
                // resumes at "abc" as a text.
                size_t markupEnd = used;
                while (markupEnd > 0 && XMLParser::IsWhitespace(uint8_t(rest[markupEnd - 1])))
                    --markupEnd;
                const bool textAfterTop = used > 0 && used != lastFailure && at != ';' && at != '<' &&
                                          markupEnd > 0 && rest[markupEnd - 1] == '>' &&
                                          (!open || open->GetKind() != XMLNode::kElement);
                if (textAfterTop) {
                    if (!takeTopLevel(parser))
                        return;
                    lastFailure = used;
                    pos = start + used;
                    continue;
                }
                // Nothing to resume from: the list keeps the items of earlier fragments and the
                // nodes of this one are not taken. The parse error is raised only when the parser
                // has an error number to report.
                if (used == 0 || used == lastFailure || (at != ';' && at != '<')) {
                    if (parser.GetErrorId() != 0)
                        XML::ThrowParseError(vm, parser);
                    return;
                }
                lastFailure = used;
                if (at == ';') {
                    next = start + used + 1;
                } else {
                    // Without a ">" before the failure the next step would fail the same way.
                    size_t gt = rest.substr(0, used + 1).rfind('>');
                    if (gt == std::string_view::npos) {
                        if (parser.GetErrorId() != 0)
                            XML::ThrowParseError(vm, parser);
                        return;
                    }
                    next = start + gt + 1;
                }
            }
            if (!takeTopLevel(parser))
                return;
            // Every round must move forward; a fragment that consumed nothing would otherwise be
            // parsed again without end.
            if (next <= pos)
                return;
            pos = next;
            continue;
        }
        // Plain text runs up to the next "<" or to the end. With ignoreWhitespace set its outer
        // blanks are trimmed, so " a " becomes "a"; otherwise the piece is kept as it stands.
        size_t end = text.find('<', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view piece = text.substr(pos, end - pos);
        XML* t = XML::Make(traits, XMLNode::kText, nullptr);
        if (!t)
            return;
        t->SetValue(std::string(settings.ignoreWhitespace ? XMLParser::Trim(piece) : piece));
        items_.emplace_back(t);
        t->Release();
        pos = end;
    }
}

// Methods ----------------------------------------------------------------------------------------------

namespace {

// Script can call these methods on any object, so each thunk checks its receiver here. Null comes
// with TypeError 1034 already raised, and the thunk then just returns.
XMLList* ListReceiver(VM& vm, const AS3Value& self) {
    XMLList* l = XMLList::FromValue(self);
    if (!l)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return l;
}

#define RD_LIST_THUNK(name)                                                                                  \
    void name(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv)

RD_LIST_THUNK(ListLength) {
    (void)argc;
    (void)argv;
    if (XMLList* l = ListReceiver(vm, self))
        result.SetInt(int32_t(l->GetLength()));
}

RD_LIST_THUNK(ListToString) {
    (void)argc;
    (void)argv;
    if (XMLList* l = ListReceiver(vm, self)) {
        std::string out;
        l->AppendString(out);
        result.SetString(vm.GetStringManager().CreateFromChars(out.data(), out.size()));
    }
}

RD_LIST_THUNK(ListToXMLString) {
    (void)argc;
    (void)argv;
    if (XMLList* l = ListReceiver(vm, self)) {
        std::string out;
        l->AppendXMLString(out);
        result.SetString(vm.GetStringManager().CreateFromChars(out.data(), out.size()));
    }
}

RD_LIST_THUNK(ListValueOf) {
    (void)argc;
    (void)argv;
    // The list itself is answered, not a copy.
    if (XMLList* l = ListReceiver(vm, self))
        result.SetObject(l);
}

RD_LIST_THUNK(ListHasSimpleContent) {
    (void)argc;
    (void)argv;
    if (XMLList* l = ListReceiver(vm, self))
        result.SetBool(l->HasSimpleContent());
}

RD_LIST_THUNK(ListHasComplexContent) {
    (void)argc;
    (void)argv;
    if (XMLList* l = ListReceiver(vm, self))
        result.SetBool(!l->HasSimpleContent());
}

RD_LIST_THUNK(ListCopy) {
    (void)argc;
    (void)argv;
    if (XMLList* l = ListReceiver(vm, self))
        if (XMLList* c = l->DeepCopy())
            result.SetObjectNoAddRef(c);
}

RD_LIST_THUNK(ListParent) {
    (void)argc;
    (void)argv;
    XMLList* l = ListReceiver(vm, self);
    if (!l)
        return;
    // The parent is answered only if all items share it. An empty list, a first item without
    // parent, or one item that differs gives undefined.
    XML* p = l->GetLength() > 0 ? l->GetItem(0)->GetParent() : nullptr;
    for (size_t i = 1; p && i < l->GetLength(); ++i)
        if (l->GetItem(i)->GetParent() != p)
            p = nullptr;
    if (p)
        result.SetObject(p);
    else
        result.SetUndefined();
}

RD_LIST_THUNK(ListContains) {
    XMLList* l = ListReceiver(vm, self);
    if (!l)
        return;
    // Each item compared with the value by ==: two nodes by the node equality, anything else by
    // the language's ==, so a text item equals a String of its text.
    const AS3Value& value = NativeArgs::Get(argc, argv, 0);
    XML* node = XML::FromValue(value);
    bool found = false;
    for (size_t i = 0; i < l->GetLength() && !found; ++i) {
        if (node) {
            // Follows the contract of XML::Equals, where 1 is equal and 2 is not. A false return
            // means that the comparison raised, and the thunk ends without a result.
            int same = 2;
            if (!l->GetItem(i)->Equals(node, same))
                return;
            found = same == 1;
            continue;
        }
        bool ok = true;
        AbstractEquals(ok, found, AS3Value(l->GetItem(i)), value);
        if (!ok)
            return;
    }
    result.SetBool(found);
}

RD_LIST_THUNK(ListNormalize) {
    (void)argc;
    (void)argv;
    if (XMLList* l = ListReceiver(vm, self)) {
        l->Normalize();
        result.SetObject(l);
    }
}

RD_LIST_THUNK(ListDescendants) {
    XMLList* l = ListReceiver(vm, self);
    if (!l)
        return;
    // Without an argument all descendants are meant, just as with "*".
    AS3Value name = argc > 0 ? argv[0] : AS3Value(vm.GetStringManager().CreateFromCString("*"));
    Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(), name);
    // Strings, numbers, undefined and null can serve as names directly. Whatever else the value
    // gave is converted to text first, and a conversion that raises ends the call.
    if (!mn.GetName().IsString() && !mn.GetName().IsNumeric() && !mn.GetName().IsNullOrUndefined()) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        if (!NativeArgs::ToText(vm, name, s))
            return;
        mn = Multiname::FromValue(vm.GetPublicNamespace(), AS3Value(s));
    }
    XMLList* out = l->CreateSameTarget();
    if (!out)
        return;
    // The result owns the list before it is filled, so no later path has to release it.
    result.SetObjectNoAddRef(out);
    l->GetDescendants(mn, out);
}

RD_LIST_THUNK(ListPropertyIsEnumerable) {
    XMLList* l = ListReceiver(vm, self);
    if (!l)
        return;
    uint32_t index = 0;
    // Only item positions count as enumerable, not names of children. Numeric text is tried
    // separately below, so in a list of two items "1" gives true and "2" gives false.
    bool is = argc > 0 && !argv[0].IsNullOrUndefined() && AS3Value::GetArrayIndex(argv[0], index) &&
              index < l->GetLength();
    if (!is && argc > 0 && argv[0].IsString()) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        argv[0].AsString(s);
        is = GetArrayIndexFromString(s, index) && index < l->GetLength();
    }
    result.SetBool(is);
}

RD_LIST_THUNK(ListHasOwnProperty) {
    XMLList* l = ListReceiver(vm, self);
    if (!l)
        return;
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(), arg);
    // Tried in order: a text that is the index of an item, then a name or index found by
    // HasProperty, and last the dynamic properties stored on the list object itself.
    if (arg.IsString() && !arg.IsNull()) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        arg.AsString(s);
        uint32_t index = 0;
        if (GetArrayIndexFromString(s, index) && index < l->GetLength()) {
            result.SetBool(true);
            return;
        }
    }
    if (l->HasProperty(mn, false)) {
        result.SetBool(true);
        return;
    }
    // Otherwise as for any object: its own dynamic properties.
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    result.SetBool(NativeArgs::ToText(vm, arg, s) && l->GetDynamicTable()->Find(s.GetEntry()) >= 0);
}

// The read of a name through the list; undefined and null raise TypeError 1508.
bool ListNameArgument(VM& vm, uint32_t argc, AS3Value* argv, AS3Value& name) {
    name = NativeArgs::Get(argc, argv, 0);
    if (name.IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, 1508);
        return false;
    }
    return true;
}

RD_LIST_THUNK(ListAttribute) {
    XMLList* l = ListReceiver(vm, self);
    AS3Value name;
    if (!l || !ListNameArgument(vm, argc, argv, name))
        return;
    // Strings and QNames can name an attribute as they are; other values go through their text.
    // The attribute bit set afterwards makes CreateForProperty and the items look for attributes
    // and not children.
    if (!name.IsString() && !AsQName(name)) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        if (!NativeArgs::ToText(vm, name, s))
            return;
        name.SetString(s);
    }
    Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(), name);
    mn.SetKindWord(mn.GetKindWord() | Multiname::kAttributeBit);
    XMLList* out = l->CreateForProperty(mn);
    if (!out)
        return;
    result.SetObjectNoAddRef(out);
    for (size_t i = 0; i < l->GetLength(); ++i)
        l->GetItem(i)->GetPropertyList(vm, out, mn);
}

RD_LIST_THUNK(ListChild) {
    XMLList* l = ListReceiver(vm, self);
    AS3Value name;
    if (!l || !ListNameArgument(vm, argc, argv, name))
        return;
    Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(), name);
    XMLList* out = l->CreateSameTarget();
    if (!out)
        return;
    result.SetObjectNoAddRef(out);
    // The name or index is applied to every item, not to the list: child(0) gathers the first
    // child of each item and does not answer item 0.
    for (size_t i = 0; i < l->GetLength(); ++i)
        l->GetItem(i)->GetElements(vm, out, mn);
}

// The children of the element items in the default XML namespace (the public one when none is
// set); texts, comments and instructions count as public.
RD_LIST_THUNK(ListChildren) {
    (void)argc;
    (void)argv;
    XMLList* l = ListReceiver(vm, self);
    XMLList* out = l ? l->CreateSameTarget() : nullptr;
    if (!out)
        return;
    result.SetObjectNoAddRef(out);
    l->AppendChildrenMatching(Multiname(vm), out);
}

RD_LIST_THUNK(ListComments) {
    (void)argc;
    (void)argv;
    XMLList* l = ListReceiver(vm, self);
    if (!l)
        return;
    // The target gets a namespace but no name, so ResolveValue finds nothing to create when script
    // assigns through an empty result.
    XMLNamespace publicNs;
    XMLList* out = XMLList::CreateWithTarget(vm, l, &publicNs, nullptr);
    if (!out)
        return;
    result.SetObjectNoAddRef(out);
    for (size_t i = 0; i < l->GetLength(); ++i) {
        XML* item = l->GetItem(i);
        for (size_t c = 0; item->IsElement() && c < item->GetChildCount(); ++c)
            if (item->GetChild(c)->GetKind() == XMLNode::kComment)
                out->Append(item->GetChild(c));
    }
}

// appendChild on the one item answers the item, whatever the insertion reported.
RD_LIST_THUNK(ListAppendChild) {
    XMLList* l = ListReceiver(vm, self);
    if (!l || !l->CheckSingleItem("appendChild"))
        return;
    // Holds the item while the insertion runs. An item that is not an element takes no children,
    // so it is left unchanged and still answered.
    GCPtr<XML> item(l->GetItem(0));
    if (item->IsElement())
        item->InsertChildAt(vm, item->GetChildCount(), NativeArgs::Get(argc, argv, 0));
    if (!vm.IsExceptionPending())
        result.SetObject(item.Get());
}

// Reading prototype answers a new empty list with the same target each time, and the setter next
// to it ignores the value, so a write has no effect and raises nothing.
RD_LIST_THUNK(ListGetPrototype) {
    (void)argc;
    (void)argv;
    if (XMLList* l = ListReceiver(vm, self))
        if (XMLList* out = l->CreateSameTarget())
            result.SetObjectNoAddRef(out);
}

RD_LIST_THUNK(ListSetPrototype) {
    (void)vm;
    (void)self;
    (void)result;
    (void)argc;
    (void)argv;
}

// Calls the XML method of that name on every item, gathering the lists they answer.
template <const char* Name> RD_LIST_THUNK(ListGather) {
    XMLList* l = ListReceiver(vm, self);
    if (!l)
        return;
    XMLList* out = l->CreateSameTarget();
    if (!out)
        return;
    // Set before the loop, so if an item's call fails, the result holds what was gathered until
    // then.
    result.SetObjectNoAddRef(out);
    Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(),
                                        AS3Value(vm.GetStringManager().CreateFromCString(Name)));
    // The length is read anew in each round and the item is held, because the calls can change
    // this list. Every item gets the same arguments; an answer that is not a list is passed over.
    for (size_t i = 0; i < l->GetLength(); ++i) {
        GCPtr<XML> item(l->GetItem(i));
        AS3Value got;
        if (!item->CallProperty(mn, got, argc, argv))
            return;
        if (XMLList* g = XMLList::FromValue(got))
            out->AppendList(*g);
    }
}

// A method of one node: the list must hold exactly one item, which answers.
template <const char* Name> RD_LIST_THUNK(ListForward) {
    XMLList* l = ListReceiver(vm, self);
    if (!l || !l->CheckSingleItem(Name))
        return;
    GCPtr<XML> item(l->GetItem(0));
    Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(),
                                        AS3Value(vm.GetStringManager().CreateFromCString(Name)));
    AS3Value got;
    // The answer reaches result only when the call succeeded; a failed one leaves result as the
    // caller set it.
    if (item->CallProperty(mn, got, argc, argv))
        result = got;
}

// The names are arrays and not plain literals because a template argument of pointer type has to
// refer to a named object with static storage. Each serves both to look up the XML method and, for
// ListForward, as the name in error 1086.
constexpr char kListNameAttributes[] = "attributes";
constexpr char kListNameElements[] = "elements";
constexpr char kListNameText[] = "text";
constexpr char kListNameProcessingInstructions[] = "processingInstructions";
constexpr char kListNameName[] = "name";
constexpr char kListNameAddNamespace[] = "addNamespace";
constexpr char kListNameChildIndex[] = "childIndex";
constexpr char kListNameInScopeNamespaces[] = "inScopeNamespaces";
constexpr char kListNameInsertChildAfter[] = "insertChildAfter";
constexpr char kListNameInsertChildBefore[] = "insertChildBefore";
constexpr char kListNameNodeKind[] = "nodeKind";
constexpr char kListNameNamespace[] = "namespace";
constexpr char kListNameLocalName[] = "localName";
constexpr char kListNameNamespaceDeclarations[] = "namespaceDeclarations";
constexpr char kListNamePrependChild[] = "prependChild";
constexpr char kListNameRemoveNamespace[] = "removeNamespace";
constexpr char kListNameReplace[] = "replace";
constexpr char kListNameSetChildren[] = "setChildren";
constexpr char kListNameSetLocalName[] = "setLocalName";
constexpr char kListNameSetName[] = "setName";
constexpr char kListNameSetNamespace[] = "setNamespace";

#define RD_M(thunk, name, packed)                                                                            \
    { thunk, nullptr, name, nullptr, packed, nullptr }
// The two numbers are the least and the most arguments a method takes. kRest sets no upper bound,
// so thunks registered with it look at argc before they touch argv.
constexpr uint32_t kM0 = PackMethod(NativeMethodDesc::kMethod, 0, 0);
constexpr uint32_t kM1 = PackMethod(NativeMethodDesc::kMethod, 1, 1);
constexpr uint32_t kM01 = PackMethod(NativeMethodDesc::kMethod, 0, 1);
constexpr uint32_t kM2 = PackMethod(NativeMethodDesc::kMethod, 2, 2);
constexpr uint32_t kRest = PackMethod(NativeMethodDesc::kMethod, 0);

constexpr uint32_t kListGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kListSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);

// A thunk can be called from script only if it is listed here. Gather suits XML methods that
// answer lists, since the answers are joined over all items; Forward suits those that concern one
// node and raises an error for any other length. The entry for prototype appears twice, once as
// getter and once as setter.
const NativeMethodDesc kXMLListMethods[] = {
    RD_M(ListGetPrototype, "prototype", kListGet),
    RD_M(ListSetPrototype, "prototype", kListSet),
    RD_M(ListLength, "length", kM0),
    RD_M(ListToString, "toString", kM0),
    RD_M(ListValueOf, "valueOf", kM0),
    RD_M(ListHasOwnProperty, "hasOwnProperty", kM01),
    RD_M(ListPropertyIsEnumerable, "propertyIsEnumerable", kRest),
    RD_M(ListAttribute, "attribute", kM1),
    RD_M(ListGather<kListNameAttributes>, "attributes", kM0),
    RD_M(ListChild, "child", kM1),
    RD_M(ListChildren, "children", kM0),
    RD_M(ListComments, "comments", kM0),
    RD_M(ListContains, "contains", kM1),
    RD_M(ListCopy, "copy", kM0),
    RD_M(ListDescendants, "descendants", kRest),
    RD_M(ListGather<kListNameElements>, "elements", kRest),
    RD_M(ListHasComplexContent, "hasComplexContent", kM0),
    RD_M(ListHasSimpleContent, "hasSimpleContent", kM0),
    RD_M(ListForward<kListNameName>, "name", kM0),
    RD_M(ListNormalize, "normalize", kM0),
    RD_M(ListParent, "parent", kM0),
    RD_M(ListGather<kListNameProcessingInstructions>, "processingInstructions", kRest),
    RD_M(ListGather<kListNameText>, "text", kM0),
    RD_M(ListToXMLString, "toXMLString", kM0),
    RD_M(ListForward<kListNameAddNamespace>, "addNamespace", kM1),
    RD_M(ListAppendChild, "appendChild", kM1),
    RD_M(ListForward<kListNameChildIndex>, "childIndex", kM0),
    RD_M(ListForward<kListNameInScopeNamespaces>, "inScopeNamespaces", kM0),
    RD_M(ListForward<kListNameInsertChildAfter>, "insertChildAfter", kM2),
    RD_M(ListForward<kListNameInsertChildBefore>, "insertChildBefore", kM2),
    RD_M(ListForward<kListNameNodeKind>, "nodeKind", kM0),
    RD_M(ListForward<kListNameNamespace>, "namespace", kRest),
    RD_M(ListForward<kListNameLocalName>, "localName", kM0),
    RD_M(ListForward<kListNameNamespaceDeclarations>, "namespaceDeclarations", kM0),
    RD_M(ListForward<kListNamePrependChild>, "prependChild", kM1),
    RD_M(ListForward<kListNameRemoveNamespace>, "removeNamespace", kM1),
    RD_M(ListForward<kListNameReplace>, "replace", kM2),
    RD_M(ListForward<kListNameSetChildren>, "setChildren", kM1),
    RD_M(ListForward<kListNameSetLocalName>, "setLocalName", kM1),
    RD_M(ListForward<kListNameSetName>, "setName", kM1),
    RD_M(ListForward<kListNameSetNamespace>, "setNamespace", kM1),
};
#undef RD_M

// The instance size and the method count are stored in 16 bits, so both must stay below 65536. The
// count is computed from the table, so adding a method needs no change here.
const NativeTypeDesc kXMLListType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal |
                                         NativeTypeDesc::kFlagDynamic,
                                     uint16_t(sizeof(XMLList)),
                                     0,
                                     0,
                                     uint16_t(sizeof kXMLListMethods / sizeof kXMLListMethods[0]),
                                     0,
                                     0,
                                     "XMLList",
                                     "",
                                     &kObjectClassType,
                                     kToplevelNoInterfaces};

} // namespace

// Joins the type description, the factory and the method table into the one descriptor that the
// XML header declares for use elsewhere. MakeXMLListClass receives it when the class is made and
// also installs the E4X hooks.
const NativeClassDesc kXMLListClassDesc = {&kXMLListType, MakeXMLListClass, nullptr,
                                           nullptr,       kXMLListMethods,  nullptr};

} // namespace AS3
} // namespace Rediduduv
