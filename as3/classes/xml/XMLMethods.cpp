// The XML class record: the class object (calling it converts, XML values pass through), its
// settings members and the instance methods script calls on nodes.
#include <new>
#include <string>

#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/object/NamespaceClasses.h"
#include "as3/classes/xml/E4XSupport.h"
#include "as3/classes/xml/XML.h"
#include "as3/classes/xml/XMLList.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Gives script its view of the XML tree. Calls arrive through native functions of one shared
// shape: the usual path checks the receiver with XmlReceiver, turns arguments into names,
// namespaces or text, lets the XML node do the work and puts the answer in result. A failure
// travels as an exception pending on the VM, so steps that may raise are followed by an early
// return. The class settings live in the VM, not in nodes, and the static members read and write
// that one record. The tables at the end bind script names to these functions, and the class
// record hands them to MakeXMLClass when the class is built.
void XMLProtoToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv);
void XMLProtoHasOwnProperty(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv);
void XMLProtoPropertyIsEnumerable(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc,
                                  AS3Value* argv);

// The class object behind both new XML(v) and XML(v). Call settles XML values itself and leaves
// the rest to Construct, so the rule for one-item lists holds in both forms.
class XMLClass : public NativeClass {
public:
    explicit XMLClass(ClassTraits* traits) : NativeClass(traits) {}

    // Three functions of the prototype also take the prototype itself (as a plain object), so
    // they replace the guarded ones.
    void InitPrototype(AS3Object* prototype) override {
        // The base class must fill the prototype first. The three functions added afterwards then
        // take the place of the guarded ones with the same names; in the other order the guarded
        // ones would win.
        NativeClass::InitPrototype(prototype);
        // toString takes no argument and hasOwnProperty exactly one. The entry for
        // propertyIsEnumerable names just a minimum of zero, so its upper limit is the default of
        // PackMethod.
        static const NativeMethodDesc kOwn[] = {
            {XMLProtoToString, nullptr, "toString", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0),
             nullptr},
            {XMLProtoPropertyIsEnumerable, nullptr, "propertyIsEnumerable", nullptr,
             PackMethod(NativeMethodDesc::kMethod, 0), nullptr},
            {XMLProtoHasOwnProperty, nullptr, "hasOwnProperty", nullptr,
             PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
        };
        for (const NativeMethodDesc& m : kOwn)
            AddPrototypeFunction(prototype, m);
    }

    // new XML(list): a list of one item stands for that item (the node itself, not a copy).
    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override {
        // Just the first argument is examined. An XMLList has to be caught here, before the
        // general construction below would convert it into a new node.
        if (argc > 0)
            if (XMLList* list = XMLList::FromValue(argv[0])) {
                // An empty list fails in the same way as one with two or more items: TypeError
                // 1004, with result left as it was.
                if (list->GetLength() != 1) {
                    GetVM().ThrowError(ErrorClass::kTypeError, 1004);
                    return false;
                }
                // The list goes on holding its item, so result takes a reference of its own. The
                // NoAddRef form is for objects created on the spot.
                result.SetObject(list->GetItem(0));
                return true;
            }
        return NativeClass::Construct(result, argc, argv);
    }

    // XML(value): an XML value comes back as it is; anything else is converted.
    bool Call(const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) override {
        // XML(x) therefore gives back the very node x, while new XML(x) goes through Construct and
        // the conversion.
        if (argc > 0 && XML::FromValue(argv[0])) {
            result = argv[0];
            return true;
        }
        // The value is built in a local first, so a failed conversion leaves the caller's result
        // untouched.
        AS3Value out;
        if (!Construct(out, argc, argv))
            return false;
        result = std::move(out);
        return true;
    }
};

// Makes the instances in two steps: MakeInstance builds a bare node in fresh memory, and
// RunConstructor later fills it from the script arguments through Convert.
class XMLInstanceTraits : public InstanceTraits {
public:
    XMLInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        // AllocInstance gives raw memory, so the node has to be constructed in place. Without
        // memory the method reports false and out keeps its value.
        void* block = AllocInstance();
        if (!block)
            return false;
        // The new node's first reference passes to out. Adding another one here would keep the
        // node alive for good.
        out.SetObjectNoAddRef(::new (block) XML(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<XML>(layout, out);
    }
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        // The cast is unchecked: object has to be a node made by one of the two methods above.
        // Nothing is returned, so a conversion error can be seen only as a pending exception.
        static_cast<XML*>(object)->Convert(GetVM(), argc, argv);
    }
};

// The factory named in kXMLClassDesc. It joins the class object and the instance traits under the
// type id kTypeXML.
ClassTraits* MakeXMLClass(VM& vm, const NativeClassDesc& desc) {
    ClassTraits* made = MakeNativeClassOf<XMLClass, XMLInstanceTraits>(vm, desc, kTypeXML);
    // The E4X support is installed only once the class exists. When making it failed, null goes
    // back and the VM is left without it.
    if (made)
        E4XSupport::Install(vm);
    return made;
}

// The common receiver check. Null means TypeError 1034 is pending, and the caller has to return
// without using the node; the pointer it gives otherwise is borrowed from self.
XML* XmlReceiver(VM& vm, const AS3Value& self) {
    XML* x = XML::FromValue(self);
    if (!x)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return x;
}

// The length is passed along with the characters, so text containing a zero character is not cut
// short there.
void SetXmlText(VM& vm, AS3Value& result, const std::string& text) {
    result.SetString(vm.GetStringManager().CreateFromChars(text.data(), text.size()));
}

RIr::ASString XmlStr(VM& vm, const std::string& text) {
    return vm.GetStringManager().CreateFromChars(text.data(), text.size());
}

// A Namespace value of the tree's form.
void NamespaceValue(VM& vm, const XMLNamespace& ns, AS3Value& out) {
    // An undefined prefix means that none is known, which differs from the empty prefix. A
    // namespace with an empty URI gets the empty String even when hasPrefix is false; one with URI
    // "u" and no prefix keeps undefined.
    AS3Value prefix;
    if (ns.hasPrefix || ns.uri.empty())
        prefix.SetString(XmlStr(vm, ns.hasPrefix ? ns.prefix : std::string()));
    // MakeNamespace may hand out an object that already exists for this URI, so its prefix has to
    // be compared before it is used.
    Namespace* made = MakeNamespace(vm, kNamespacePublic, XmlStr(vm, ns.uri), prefix);
    if (!made)
        return;
    // Shared namespaces may carry another prefix: a node's namespace gets one of its own.
    if (!(made->GetPrefix().IsUndefined() && prefix.IsUndefined()) &&
        !(made->GetPrefix().IsString() && prefix.IsString() &&
          RIr::ASStringEntry::SameText(made->GetPrefix().AsStringNode(), prefix.AsStringNode()))) {
        // Reached when the prefixes differ, for example when the node says "a" and the shared
        // object says "b" for the same URI. The reference to the shared object is given back
        // before the pointer is overwritten with a separate Namespace that carries the node's
        // prefix.
        made->Release();
        made = new Namespace(&vm.GetCollector(), kNamespacePublic, XmlStr(vm, ns.uri), prefix);
    }
    // The value holds its own reference, so the local one is released right after. Leaving out the
    // release would leak a Namespace on each call.
    out.SetNamespace(made);
    made->Release();
}

// The namespace one argument gives, as the Namespace constructor makes it: a Namespace itself, a
// QName its namespace's URI ("*" without one) and no prefix, anything else its text as the URI
// with the empty prefix for the empty String. A prefix that is no String counts as the empty one.
// False with an exception pending.
bool NamespaceOfValue(VM& vm, const AS3Value& v, XMLNamespace& out) {
    // The output is cleared first, because the branches below fill in only the fields they know. A
    // QName, for instance, sets the URI and relies on hasPrefix being false.
    out = XMLNamespace();
    if (v.GetKind() == AS3Value::kNamespace && v.AsNamespace()) {
        Namespace* ns = v.AsNamespace();
        out.uri.assign(ns->GetUri().ToCStr(), ns->GetUri().GetSize());
        const AS3Value& p = ns->GetPrefix();
        // A prefix that is defined but null, or not a String, still sets hasPrefix and leaves the
        // prefix text empty.
        out.hasPrefix = !p.IsUndefined();
        if (p.IsString() && !p.IsNull())
            out.prefix.assign(p.AsStringNode()->chars, p.AsStringNode()->size);
        return true;
    }
    // A QName has to be recognized before the text conversion below, which would otherwise take
    // the whole printed name as the URI.
    if (QNameInstance* q = AsQName(v)) {
        if (Namespace* ns = q->GetNamespace())
            out.uri.assign(ns->GetUri().ToCStr(), ns->GetUri().GetSize());
        else
            out.uri = "*";
        return true;
    }
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, v, s))
        return false;
    out.uri.assign(s.ToCStr(), s.GetSize());
    // Traced: "" gives an empty URI with hasPrefix true, the plain empty namespace. "u" gives the
    // URI "u" without a prefix, and the number 5 gives the URI "5", also without one.
    out.hasPrefix = v.IsString() && !v.IsNull() && out.uri.empty();
    return true;
}

// The name an argument gives: a QName its parts, anything else its text in the public
// namespace ("@" marks an attribute; a number is the text of an index).
Multiname NameOfArgument(VM& vm, const AS3Value& v) {
    // A QName is passed on whole so that its namespace survives; its text form would be searched
    // for in the public namespace.
    if (AsQName(v))
        return Multiname::FromValue(vm.GetPublicNamespace(), v);
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    // On failure a placeholder name made from undefined comes back. It does not show the error,
    // which can be learned only from IsExceptionPending.
    if (!NativeArgs::ToText(vm, v, s))
        return Multiname::FromValue(vm.GetPublicNamespace(), AS3Value());
    // The value is rebuilt as a String, so the number 0 and the String "0" lead to the same name.
    AS3Value text;
    text.SetString(s);
    return Multiname::FromValue(vm.GetPublicNamespace(), text);
}

// The list's first reference goes to result, and the returned pointer is borrowed from it: it is
// good as long as result is not overwritten. When no list can be made, null comes back and result
// is unchanged.
XMLList* NewList(VM& vm, AS3Value& result) {
    XMLList* list = XMLList::Create(vm);
    if (list)
        result.SetObjectNoAddRef(list);
    return list;
}

// Spells out the signature that the method tables expect. Followed by a semicolon it declares a
// function ahead of its body, and it can also follow a template header.
#define RD_XML_THUNK(name)                                                                                   \
    void name(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv)

// The prototype object stands for an empty XML in the text methods.
bool IsXMLPrototype(VM& vm, const AS3Value& self) {
    // The test compares object identity, so values that are not objects, and null, are ruled out
    // before the cast.
    if (!self.IsObject() || !self.AsObject())
        return false;
    // When the XML traits or the class cannot be found, the answer is simply false and the caller
    // goes on with its normal receiver check.
    InstanceTraits* traits = XML::GetXMLTraits(vm);
    Class* k = traits ? traits->GetConstructor() : nullptr;
    return k && k->IsPrototypeObject(static_cast<AS3Object*>(self.AsObject()));
}

// The prototype object itself prints as the empty string.
template <void (XML::*Append)(VM&, std::string&) const>
void SetXmlTextOf(VM& vm, const AS3Value& self, AS3Value& result) {
    // This has to come before XmlReceiver: the prototype is a plain object, not a node, and would
    // be refused with TypeError 1034.
    if (IsXMLPrototype(vm, self)) {
        result.SetString(vm.GetStringManager().GetEmptyString());
        return;
    }
    if (XML* x = XmlReceiver(vm, self)) {
        // The node appends its text to one local buffer, and a script string is made from it once
        // at the end instead of one for each piece.
        std::string out;
        (x->*Append)(vm, out);
        SetXmlText(vm, result, out);
    }
}

RD_XML_THUNK(XMLToXMLString) {
    (void)argc;
    (void)argv;
    SetXmlTextOf<&XML::AppendXMLString>(vm, self, result);
}

RD_XML_THUNK(XMLToString) {
    (void)argc;
    (void)argv;
    SetXmlTextOf<&XML::AppendString>(vm, self, result);
}

// The prototype's own functions: on the prototype itself they are Object's; on a node the
// methods; on anything else TypeError 1004.
bool ObjectPrototypeCall(VM& vm, const char* name, const AS3Value& self, AS3Value& result, uint32_t argc,
                         AS3Value* argv) {
    // The class is looked up in the system domain, so a script class of the same name elsewhere
    // does not take its place. The 6 is the length of the name.
    Class* object = vm.FindClassByName("Object", 6, vm.GetSystemDomain());
    AS3Object* proto = object ? object->GetPrototype() : nullptr;
    if (!proto)
        return false;
    AS3Value fn;
    Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(),
                                        AS3Value(vm.GetStringManager().CreateFromCString(name)));
    if (!proto->GetProperty(mn, fn))
        return false;
    // The receiver is passed on unchanged, so Object's function works on the XML prototype itself
    // and not on Object's prototype.
    return vm.CallFunction(fn, self, result, argc, argv);
}

RD_XML_THUNK(XMLProtoToString) {
    (void)argc;
    (void)argv;
    // Three cases in order: the prototype, a value that is not XML, a node. The middle one raises
    // TypeError 1004 here, before XmlReceiver could raise its own 1034.
    if (IsXMLPrototype(vm, self))
        result.SetString(vm.GetStringManager().GetEmptyString());
    else if (!XML::FromValue(self))
        vm.ThrowError(ErrorClass::kTypeError, 1004);
    else
        SetXmlTextOf<&XML::AppendString>(vm, self, result);
}

// Declared early because the prototype's version below passes nodes on to this function, whose
// body comes later.
RD_XML_THUNK(XMLPropertyIsEnumerable);

RD_XML_THUNK(XMLProtoPropertyIsEnumerable) {
    if (IsXMLPrototype(vm, self))
        ObjectPrototypeCall(vm, "propertyIsEnumerable", self, result, argc, argv);
    else if (!XML::FromValue(self))
        vm.ThrowError(ErrorClass::kTypeError, 1004);
    else
        XMLPropertyIsEnumerable(vm, self, result, argc, argv);
}

RD_XML_THUNK(XMLProtoHasOwnProperty) {
    if (IsXMLPrototype(vm, self)) {
        ObjectPrototypeCall(vm, "hasOwnProperty", self, result, argc, argv);
        return;
    }
    XML* x = XML::FromValue(self);
    if (!x) {
        vm.ThrowError(ErrorClass::kTypeError, 1004);
        return;
    }
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    // Stricter than the method on nodes: only a String that is not null is accepted. With the
    // number 5 this raises ArgumentError 1508, while XMLHasOwnProperty converts it to "5" and
    // looks that up.
    if (!arg.IsString() || arg.IsNull()) {
        vm.ThrowError(ErrorClass::kArgumentError, 1508);
        return;
    }
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    arg.AsString(s);
    // The view points into the characters of s, so s has to stay alive until the call has
    // returned.
    result.SetBool(x->HasOwnProperty(vm, std::string_view(s.ToCStr(), s.GetSize())));
}

// The prototype property of a node reads as a new empty list; writing it does nothing.
RD_XML_THUNK(XMLGetPrototype) {
    (void)self;
    (void)argc;
    (void)argv;
    NewList(vm, result);
}

RD_XML_THUNK(XMLSetPrototype) {
    (void)vm;
    (void)self;
    (void)result;
    (void)argc;
    (void)argv;
}

RD_XML_THUNK(XMLValueOf) {
    (void)argc;
    (void)argv;
    if (XML* x = XmlReceiver(vm, self))
        result.SetObject(x);
}

RD_XML_THUNK(XMLNodeKind) {
    (void)argc;
    (void)argv;
    // Indexed by the node kind, so the order of the names must follow the values of the kinds.
    // Kind 0 has no name and reads as null in script; a new kind needs an entry here as well.
    static const char* const kNames[] = {nullptr,    "element", "text", "comment", "processing-instruction",
                                         "attribute"};
    if (XML* x = XmlReceiver(vm, self)) {
        if (const char* n = kNames[x->GetKind()])
            result.SetString(vm.GetStringManager().CreateFromCString(n));
        else
            result.SetNull();
    }
}

RD_XML_THUNK(XMLLocalName) {
    (void)argc;
    (void)argv;
    if (XML* x = XmlReceiver(vm, self)) {
        // A processing instruction counts as named: its local name is the same text that
        // processingInstructions(name) compares.
        switch (x->GetKind()) {
        case XMLNode::kElement:
        case XMLNode::kAttribute:
        case XMLNode::kProcInstr:
            SetXmlText(vm, result, x->GetLocalName());
            break;
        default:
            // Texts and comments have no name.
            result.SetNull();
            break;
        }
    }
}

RD_XML_THUNK(XMLName) {
    (void)argc;
    (void)argv;
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    XML::Kind k = x->GetKind();
    if (k != XMLNode::kElement && k != XMLNode::kAttribute && k != XMLNode::kProcInstr) {
        result.SetNull();
        return;
    }
    // The two arguments stand in the order in which the QName constructor takes them, the
    // namespace first and the local name second.
    AS3Value args[2];
    // A processing instruction belongs to no namespace, so a default one is used instead of asking
    // the node.
    NamespaceValue(vm, k == XMLNode::kProcInstr ? XMLNamespace() : x->GetNamespace(), args[0]);
    SetXmlText(vm, args[1], x->GetLocalName());
    GCPtr<AS3Object> q;
    Class* qname = vm.FindClassByName("QName", 5, vm.GetSystemDomain());
    // If the class is missing or its constructor fails, result stays as it was. Otherwise result
    // takes its own reference before q lets go.
    if (qname && vm.ConstructInstance(q, qname, 2, args))
        result.SetObject(q.Get());
}

RD_XML_THUNK(XMLLength) {
    (void)vm;
    (void)self;
    (void)argc;
    (void)argv;
    // A node counts as a list of one item, which lets script loop over XML and XMLList alike. The
    // answer does not depend on the receiver, so there is no check.
    result.SetInt(1);
}

RD_XML_THUNK(XMLHasSimpleContent) {
    (void)argc;
    (void)argv;
    if (XML* x = XmlReceiver(vm, self))
        result.SetBool(x->HasSimpleContent());
}

RD_XML_THUNK(XMLHasComplexContent) {
    (void)argc;
    (void)argv;
    // The exact opposite of hasSimpleContent, so for one node one of the two is true and the other
    // false, whatever its kind.
    if (XML* x = XmlReceiver(vm, self))
        result.SetBool(!x->HasSimpleContent());
}

RD_XML_THUNK(XMLAttribute) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    // Null and undefined are refused before a name is made, so NameOfArgument does not get to see
    // them here.
    if (arg.IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, 1508);
        return;
    }
    Multiname mn = NameOfArgument(vm, arg);
    if (vm.IsExceptionPending())
        return;
    // The name is turned into an attribute name whatever the argument looked like, so
    // attribute("id") and attribute("@id") ask for the same attribute.
    mn.SetKindWord(mn.GetKindWord() | Multiname::kAttributeBit);
    // ReadList hands over a fresh list together with its first reference, so result takes it
    // without adding one.
    if (XMLList* list = x->ReadList(vm, mn))
        result.SetObjectNoAddRef(list);
}

RD_XML_THUNK(XMLAttributes) {
    (void)argc;
    (void)argv;
    XML* x = XmlReceiver(vm, self);
    // The list is stored in result before it is filled. It already has an owner then, and no path
    // below has to release it.
    XMLList* list = x ? NewList(vm, result) : nullptr;
    if (!list)
        return;
    for (size_t i = 0; i < x->GetAttributeCount(); ++i)
        list->Append(x->GetAttribute(i));
}

RD_XML_THUNK(XMLChild) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    if (arg.IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, 1508);
        return;
    }
    // Unlike in attribute(), the kind of name is left as the argument gave it: child("@id") asks
    // for an attribute and child("b") for elements.
    Multiname mn = NameOfArgument(vm, arg);
    if (vm.IsExceptionPending())
        return;
    if (XMLList* list = x->ReadList(vm, mn))
        result.SetObjectNoAddRef(list);
}

RD_XML_THUNK(XMLChildren) {
    (void)argc;
    (void)argv;
    XML* x = XmlReceiver(vm, self);
    XMLList* list = x ? NewList(vm, result) : nullptr;
    if (!list)
        return;
    // Children of each kind are taken in order, texts and comments included. The list refers to
    // the nodes themselves, so changing one through the list changes the tree.
    for (size_t i = 0; i < x->GetChildCount(); ++i)
        list->Append(x->GetChild(i));
}

RD_XML_THUNK(XMLElements) {
    XML* x = XmlReceiver(vm, self);
    XMLList* list = x ? NewList(vm, result) : nullptr;
    if (!list)
        return;
    // Without an argument the name is "*", so that elements() stands for elements("*").
    Multiname mn =
        NameOfArgument(vm, argc > 0 ? argv[0] : AS3Value(vm.GetStringManager().CreateFromCString("*")));
    // If the conversion raised, the list already in result stays empty and the exception remains
    // pending.
    if (!vm.IsExceptionPending())
        x->GetElements(vm, list, mn, true);
}

RD_XML_THUNK(XMLDescendants) {
    XML* x = XmlReceiver(vm, self);
    XMLList* list = x ? NewList(vm, result) : nullptr;
    if (!list)
        return;
    // Without an argument the name is built from undefined, not from the text "*" as in
    // elements().
    Multiname mn =
        argc > 0 ? NameOfArgument(vm, argv[0]) : Multiname::FromValue(vm.GetPublicNamespace(), AS3Value());
    x->GetDescendants(vm, list, mn);
}

// Appends the direct children of one kind in their order, without going deeper. A null target
// means no test of the name; otherwise the local name must match exactly.
void ChildrenOfKind(VM& vm, XML* x, XMLList* list, XML::Kind kind, const std::string* target) {
    for (size_t i = 0; i < x->GetChildCount(); ++i) {
        XML* c = x->GetChild(i);
        if (c->GetKind() == kind && (!target || c->GetLocalName() == *target))
            list->Append(c);
    }
    (void)vm;
}

// The form for callers satisfied with a plain list. It checks the receiver and makes the list;
// XMLComments calls the other form, because its list needs a target.
void ChildrenOfKind(VM& vm, const AS3Value& self, AS3Value& result, XML::Kind kind,
                    const std::string* target) {
    XML* x = XmlReceiver(vm, self);
    XMLList* list = x ? NewList(vm, result) : nullptr;
    if (list)
        ChildrenOfKind(vm, x, list, kind, target);
}

RD_XML_THUNK(XMLText) {
    (void)argc;
    (void)argv;
    ChildrenOfKind(vm, self, result, XMLNode::kText, nullptr);
}

RD_XML_THUNK(XMLComments) {
    (void)argc;
    (void)argv;
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    // The list stands for the comments of this node: its target is the node, with no name.
    XMLNamespace publicNs;
    XMLList* list = XMLList::CreateWithTarget(vm, x, &publicNs, nullptr);
    if (!list)
        return;
    result.SetObjectNoAddRef(list);
    ChildrenOfKind(vm, x, list, XMLNode::kComment, nullptr);
}

RD_XML_THUNK(XMLProcessingInstructions) {
    std::string name;
    // No argument, "" and "*" switch the name test off. With "x" only the instructions whose local
    // name is "x" are listed.
    bool all = true;
    if (argc > 0) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        // The argument is converted before the receiver is looked at, so an error here leaves no
        // half-filled list in result.
        if (!NativeArgs::ToText(vm, argv[0], s))
            return;
        name.assign(s.ToCStr(), s.GetSize());
        all = name.empty() || name == "*";
    }
    ChildrenOfKind(vm, self, result, XMLNode::kProcInstr, all ? nullptr : &name);
}

RD_XML_THUNK(XMLParent) {
    (void)argc;
    (void)argv;
    if (XML* x = XmlReceiver(vm, self)) {
        // A node without a parent answers undefined, not null.
        if (XML* p = x->GetParent())
            result.SetObject(p);
        else
            result.SetUndefined();
    }
}

RD_XML_THUNK(XMLAppendChild) {
    XML* x = XmlReceiver(vm, self);
    // The child count is the index one past the last child. The kind is tested first, so a node
    // that is not an element does not reach InsertChildAt.
    if (!x)
        return;
    // Other kinds take nothing and report success.
    if (!x->IsElement() || x->InsertChildAt(vm, x->GetChildCount(), NativeArgs::Get(argc, argv, 0)))
        result.SetObject(x);
    else
        result.SetNull();
}

RD_XML_THUNK(XMLPrependChild) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    // There is no test of the kind here, unlike in appendChild: for a node that is not an element
    // the answer follows from what InsertChildAt reports.
    if (x->InsertChildAt(vm, 0, NativeArgs::Get(argc, argv, 0)))
        result.SetObject(x);
    else
        result.SetNull();
}

RD_XML_THUNK(XMLCopy) {
    (void)argc;
    (void)argv;
    if (XML* x = XmlReceiver(vm, self))
        if (XML* c = x->Clone(nullptr))
            result.SetObjectNoAddRef(c);
}

RD_XML_THUNK(XMLChildIndex) {
    (void)argc;
    (void)argv;
    if (XML* x = XmlReceiver(vm, self))
        result.SetInt(x->GetChildIndex());
}

RD_XML_THUNK(XMLContains) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    // Only a node can be contained: other values are never equal here (the reference player
    // answers so: x.contains("A") is false for <x>A</x>, where XMLList.contains compares by ==).
    XML* other = XML::FromValue(NativeArgs::Get(argc, argv, 0));
    // Starts with a value that does not mean equal. For an argument that is no node Equals is not
    // called, the 2 stays and the answer is false; only a 1 counts as equal.
    int equal = 2;
    if (other)
        x->Equals(other, equal);
    result.SetBool(equal == 1);
}

// The in-scope declarations, nearest first per prefix.
std::vector<XMLNamespace> InScope(const XML* x) {
    // Walks from the node up to the root and keeps the first declaration it meets for a prefix, so
    // an inner one hides an outer one. If the root binds "a" to "u1" and the child binds "a" to
    // "u2", the child's list has just "a" with "u2". Declarations without a prefix share one key.
    std::vector<XMLNamespace> out;
    for (const XML* n = x; n; n = n->GetParent())
        for (const XMLNamespace& d : n->GetDeclarations()) {
            bool seen = false;
            for (const XMLNamespace& o : out)
                if (o.hasPrefix == d.hasPrefix && o.prefix == d.prefix)
                    seen = true;
            if (!seen)
                out.push_back(d);
        }
    return out;
}

RD_XML_THUNK(XMLNamespaceMethod) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    // Without an argument this asks for the node's own namespace. Kinds that have none, such as
    // texts, answer with a default one rather than undefined.
    if (argc == 0) {
        XML::Kind k = x->GetKind();
        if (k == XMLNode::kElement || k == XMLNode::kAttribute)
            NamespaceValue(vm, x->GetNamespace(), result);
        else
            NamespaceValue(vm, XMLNamespace(), result);
        return;
    }
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, argv[0], s)) {
        // An argument that cannot be turned into text counts as an unknown prefix: the error is
        // dropped and undefined returned, so script sees no exception.
        vm.ClearException();
        result.SetUndefined();
        return;
    }
    if (const XMLNamespace* found = x->FindNamespaceByPrefix(std::string(s.ToCStr(), s.GetSize())))
        NamespaceValue(vm, *found, result);
    else
        result.SetUndefined();
}

void NamespaceArray(VM& vm, const std::vector<XMLNamespace>& list, AS3Value& result) {
    // The values are made at full size first, so a namespace that could not be created leaves an
    // undefined entry and the others keep their positions.
    std::vector<AS3Value> values(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        NamespaceValue(vm, list[i], values[i]);
    NativeArgs::MakeArray(vm, values.data(), values.size(), result);
}

RD_XML_THUNK(XMLInScopeNamespaces) {
    (void)argc;
    (void)argv;
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    std::vector<XMLNamespace> list = InScope(x);
    // Script gets at least one entry: where nothing is declared, the empty namespace with the
    // empty prefix stands in.
    if (list.empty())
        list.push_back(XMLNamespace::With("", ""));
    NamespaceArray(vm, list, result);
}

RD_XML_THUNK(XMLNamespaceDeclarations) {
    (void)argc;
    (void)argv;
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    std::vector<XMLNamespace> own;
    // Other kinds of node carry no declarations of interest here and give an empty array.
    if (x->IsElement()) {
        // Declarations without a prefix, repetitions of an earlier one here and the ones an
        // ancestor already makes with the same prefix and URI are left out.
        std::vector<XMLNamespace> above =
            x->GetParent() ? InScope(x->GetParent()) : std::vector<XMLNamespace>();
        for (const XMLNamespace& d : x->GetDeclarations()) {
            bool left = !d.hasPrefix;
            // The comparison is with what is in scope at the parent, not with each ancestor. If
            // the grandparent binds "a" to "u1", the parent to "u2" and this element to "u1"
            // again, the parent's scope holds only "u2", so the declaration is reported.
            for (const XMLNamespace& a : above)
                left = left || a.SameAs(d);
            // Within the element the URI alone decides: with "a" and "b" both bound to "u", only
            // the first is reported.
            for (const XMLNamespace& o : own)
                left = left || o.uri == d.uri;
            if (!left)
                own.push_back(d);
        }
    }
    NamespaceArray(vm, own, result);
}

RD_XML_THUNK(XMLAddNamespace) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    XMLNamespace ns;
    // A null or undefined argument adds nothing, and the node is still returned so that calls can
    // be chained.
    if (!arg.IsNullOrUndefined()) {
        if (!NamespaceOfValue(vm, arg, ns))
            return;
        x->AddInScopeNamespace(ns);
    }
    result.SetObject(x);
}

RD_XML_THUNK(XMLRemoveNamespace) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    XMLNamespace ns;
    // A String is a URI alone: it never matches the namespace of a name, so those do not keep
    // the declaration.
    bool matchKind = !arg.IsString();
    if (arg.IsString()) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        arg.AsString(s);
        // The URI is copied directly instead of going through NamespaceOfValue, which would mark
        // "" as having an empty prefix. Here hasPrefix stays unset, so the request carries no
        // prefix.
        ns.uri.assign(s.ToCStr(), s.GetSize());
    } else if (!NamespaceOfValue(vm, arg, ns)) {
        return;
    }
    // A Namespace of another kind than public is handled like a String in this respect: the names
    // in the tree do not hold on to the declaration.
    if (arg.GetKind() == AS3Value::kNamespace && arg.AsNamespace() &&
        arg.AsNamespace()->GetKind() != kNamespacePublic)
        matchKind = false;
    x->RemoveNamespace(ns, matchKind);
    result.SetObject(x);
}

RD_XML_THUNK(XMLSetNamespace) {
    (void)result;
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    XML::Kind k = x->GetKind();
    // Texts, comments and processing instructions are passed over before the argument is looked
    // at, so even a bad argument raises nothing for them.
    if (k != XMLNode::kElement && k != XMLNode::kAttribute)
        return;
    XMLNamespace ns;
    // Converted before anything changes, so a failure leaves the node and its declarations as they
    // were.
    if (!NamespaceOfValue(vm, NativeArgs::Get(argc, argv, 0), ns))
        return;
    if (k == XMLNode::kAttribute) {
        // Declarations belong to elements, so the one for an attribute goes to its parent. An
        // attribute without a parent has no place for it and is left unchanged.
        if (!x->GetParent())
            return;
        x->GetParent()->AddInScopeNamespace(ns);
        x->SetNamespace(ns);
        return;
    }
    // Both steps are needed: the first declares the namespace on the element, the second puts the
    // element's own name into it.
    x->AddInScopeNamespace(ns);
    x->SetNamespace(ns);
}

// The namespace of a QName in the tree's form; false for a QName of any namespace.
bool QNameNamespace(const QNameInstance* q, XMLNamespace& ns) {
    Namespace* qns = q->GetNamespace();
    // On false ns is untouched, so the caller's default namespace stays in force.
    if (!qns)
        return false;
    ns.uri.assign(qns->GetUri().ToCStr(), qns->GetUri().GetSize());
    const AS3Value& p = qns->GetPrefix();
    // Here only a String that is not null counts as a prefix. NamespaceOfValue differs: there a
    // null prefix counts as the empty one.
    ns.hasPrefix = p.IsString() && !p.IsNull();
    if (ns.hasPrefix)
        ns.prefix.assign(p.AsStringNode()->chars, p.AsStringNode()->size);
    return true;
}

// setLocalName: the new name is put in place before it is tested, so an invalid one stays.
RD_XML_THUNK(XMLSetLocalName) {
    (void)result;
    XML* x = XmlReceiver(vm, self);
    if (!x || x->GetKind() == XMLNode::kText || x->GetKind() == XMLNode::kComment)
        return;
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    if (QNameInstance* q = AsQName(arg)) {
        // Only the local part of a QName is used; the node keeps its namespace.
        x->SetLocalName(std::string(q->GetLocalName().ToCStr(), q->GetLocalName().GetSize()));
    } else if (!arg.IsUndefined()) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        if (!NativeArgs::ToText(vm, arg, s))
            return;
        x->SetLocalName(std::string(s.ToCStr(), s.GetSize()));
    }
    // The test reads the name back from the node. After setLocalName("1a") the node is called "1a"
    // and TypeError 1117 is pending. With undefined the old name was kept, and it is the one
    // tested.
    if (!E4XSupport::IsValidXMLName(x->GetLocalName()))
        vm.ThrowError(ErrorClass::kTypeError, 1117);
}

// setName: an invalid name leaves the node as it was (a QName's namespace is taken first).
RD_XML_THUNK(XMLSetName) {
    (void)result;
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    XML::Kind k = x->GetKind();
    if (k == XMLNode::kText || k == XMLNode::kComment)
        return;
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    // Undefined gives no local name, which no node may have.
    std::string name;
    XMLNamespace ns;
    bool fromQName = false;
    if (QNameInstance* q = AsQName(arg)) {
        // Stays false for a QName of any namespace and for plain text. Both then end with the
        // default namespace held in ns.
        fromQName = QNameNamespace(q, ns);
        // This happens before the local name is tested, so the namespace remains changed even when
        // the name is refused below.
        if (fromQName && k != XMLNode::kProcInstr)
            x->SetNamespace(ns);
        name.assign(q->GetLocalName().ToCStr(), q->GetLocalName().GetSize());
    } else if (!arg.IsUndefined()) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        if (!NativeArgs::ToText(vm, arg, s)) {
            // The conversion's own error is cleared first so that script gets TypeError 1117
            // instead, the same error as for an invalid name.
            vm.ClearException();
            vm.ThrowError(ErrorClass::kTypeError, 1117);
            return;
        }
        name.assign(s.ToCStr(), s.GetSize());
    }
    // An undefined argument arrives here as the empty name and is refused too.
    if (!E4XSupport::IsValidXMLName(name)) {
        vm.ThrowError(ErrorClass::kTypeError, 1117);
        return;
    }
    x->SetLocalName(name);
    // A processing instruction has a name but no namespace, so the rest does not apply to it.
    if (k == XMLNode::kProcInstr)
        return;
    // Only a namespace that came with a QName needs a declaration, on the element itself or, for
    // an attribute, on its parent. An attribute without a parent gets none, but unlike in
    // setNamespace its name still changes.
    if (fromQName) {
        if (k == XMLNode::kAttribute) {
            if (x->GetParent())
                x->GetParent()->AddInScopeNamespace(ns);
        } else {
            x->AddInScopeNamespace(ns);
        }
    }
    // Runs for plain text as well, where ns is the default: setName("b") on a node in the
    // namespace "u" also takes it out of "u".
    x->SetNamespace(ns);
}

RD_XML_THUNK(XMLSetChildren) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    x->SetChildren(vm, NativeArgs::Get(argc, argv, 0));
    // SetChildren reports failure through the exception, so the node is returned only when none is
    // pending.
    if (!vm.IsExceptionPending())
        result.SetObject(x);
}

RD_XML_THUNK(XMLReplace) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    Multiname mn = NameOfArgument(vm, NativeArgs::Get(argc, argv, 0));
    if (vm.IsExceptionPending())
        return;
    // A copy, because a String argument is replaced below by the node made from it.
    AS3Value value = NativeArgs::Get(argc, argv, 1);
    // A String is read as markup (or text) first.
    if (value.IsString() && !value.IsNull()) {
        Class* xmlClass = XML::GetXMLTraits(vm) ? XML::GetXMLTraits(vm)->GetConstructor() : nullptr;
        AS3Value made;
        // The exception is tested as well as the return value, since the node's constructor step
        // returns nothing. The text is read before the kind of x is tested, so faulty markup
        // raises even where nothing would be replaced.
        if (!xmlClass || !xmlClass->Construct(made, 1, &value) || vm.IsExceptionPending())
            return;
        value = made;
    }
    // There are three outcomes: the node on success or when it is no element, null when the
    // replacement was refused quietly, and an unchanged result when an exception is pending.
    if (!x->IsElement() || x->Replace(vm, mn, value))
        result.SetObject(x);
    else if (!vm.IsExceptionPending())
        result.SetNull();
}

void InsertRelative(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv,
                    bool after) {
    XML* x = XmlReceiver(vm, self);
    // A node that is no element cannot take children, so result is left alone.
    if (!x || !x->IsElement())
        return;
    const AS3Value& ref = NativeArgs::Get(argc, argv, 0);
    const AS3Value& value = NativeArgs::Get(argc, argv, 1);
    size_t at = 0;
    if (ref.IsNullOrUndefined()) {
        // Without a reference node the sides turn around: inserting after nothing puts the value
        // first, inserting before nothing puts it last.
        at = after ? 0 : x->GetChildCount();
    } else {
        XML* node = XML::FromValue(ref);
        // Reading a property gives a list, so a reference such as x.b arrives as one. It is
        // accepted when it holds one item; otherwise there is no reference node and nothing is
        // inserted.
        if (!node)
            if (XMLList* l = XMLList::FromValue(ref))
                node = l->GetLength() == 1 ? l->GetItem(0) : nullptr;
        if (!node)
            return;
        bool found = false;
        // The reference is found by identity, so an equal copy of a child does not count as that
        // child.
        for (size_t i = 0; i < x->GetChildCount(); ++i)
            if (x->GetChild(i) == node) {
                // With the children p, q and the reference q, the position is 2 for inserting
                // after and 1 for inserting before.
                at = after ? i + 1 : i;
                found = true;
                break;
            }
        // The position alone cannot tell this case, since 0 is also a valid place, hence the
        // separate flag.
        if (!found)
            return;
    }
    if (x->InsertChildAt(vm, at, value))
        result.SetObject(x);
}

RD_XML_THUNK(XMLInsertChildAfter) {
    InsertRelative(vm, self, result, argc, argv, true);
}

RD_XML_THUNK(XMLInsertChildBefore) {
    InsertRelative(vm, self, result, argc, argv, false);
}

RD_XML_THUNK(XMLNormalize) {
    (void)argc;
    (void)argv;
    if (XML* x = XmlReceiver(vm, self)) {
        // Other kinds have no children to merge and return themselves unchanged.
        if (x->IsElement())
            x->Normalize();
        result.SetObject(x);
    }
}

RD_XML_THUNK(XMLHasOwnProperty) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), s))
        return;
    result.SetBool(x->HasOwnProperty(vm, std::string_view(s.ToCStr(), s.GetSize())));
}

RD_XML_THUNK(XMLPropertyIsEnumerable) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    uint32_t index = 1;
    // A node behaves as a list of one item, so index 0 is enumerable and index 1 is not. A
    // missing, null or undefined argument gives false.
    bool is =
        argc > 0 && !argv[0].IsNullOrUndefined() && AS3Value::GetArrayIndex(argv[0], index) && index == 0;
    // The text "0" is also compared directly, character by character, so its answer does not
    // depend on how GetArrayIndex treats Strings.
    if (!is && argc > 0 && argv[0].IsString()) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        argv[0].AsString(s);
        is = s.GetSize() == 1 && s.ToCStr()[0] == '0';
    }
    result.SetBool(is);
}

RD_XML_THUNK(XMLToJSON) {
    (void)self;
    (void)argc;
    (void)argv;
    // A fixed text, whatever the node contains, so JSON.stringify writes that word in place of the
    // markup.
    result.SetString(vm.GetStringManager().CreateFromCString("XML"));
}

// Class settings ---------------------------------------------------------------------------------

template <bool VM::XmlClassSettings::*Field> RD_XML_THUNK(XMLGetFlag) {
    (void)self;
    (void)argc;
    (void)argv;
    // The setting is chosen by the template argument, so one body serves four flags. It reads the
    // VM's record, which is why the receiver is ignored.
    result.SetBool(vm.GetXmlClassSettings().*Field);
}

template <bool VM::XmlClassSettings::*Field> RD_XML_THUNK(XMLSetFlag) {
    (void)self;
    (void)result;
    // A value of another type is converted here, so assigning 0 gives false. setSettings is
    // stricter and skips values that are not Boolean.
    vm.GetXmlClassSettings().*Field = NativeArgs::Get(argc, argv, 0).ToBoolean();
}

RD_XML_THUNK(XMLGetPrettyIndent) {
    (void)self;
    (void)argc;
    (void)argv;
    result.SetInt(vm.GetXmlClassSettings().prettyIndent);
}

RD_XML_THUNK(XMLSetPrettyIndent) {
    (void)self;
    (void)result;
    int32_t n = 0;
    // When the conversion fails the old indent stays, and the error is left as ToInt32 reported
    // it.
    if (NativeArgs::Get(argc, argv, 0).ToInt32(n))
        vm.GetXmlClassSettings().prettyIndent = n;
}

// Copies a settings record into a new plain object. Changing that object has no effect on the VM
// until script passes it to setSettings, which reads the same five property names; the two must be
// kept in step.
void SettingsObject(VM& vm, const VM::XmlClassSettings& s, AS3Value& result) {
    GCPtr<AS3Object> o;
    Class* object = vm.FindClassByName("Object", 6, vm.GetSystemDomain());
    // If the object cannot be made, result is left unchanged.
    if (!object || !vm.ConstructInstance(o, object, 0, nullptr))
        return;
    auto put = [&](const char* name, const AS3Value& v) {
        o->SetDynamicProperty(vm.GetStringManager().CreateFromCString(name), v, AS3Object::kAttributeNone);
    };
    put("ignoreComments", AS3Value(s.ignoreComments));
    put("ignoreProcessingInstructions", AS3Value(s.ignoreProcessingInstructions));
    put("ignoreWhitespace", AS3Value(s.ignoreWhitespace));
    put("prettyPrinting", AS3Value(s.prettyPrinting));
    put("prettyIndent", AS3Value(s.prettyIndent));
    result.SetObject(o.Get());
}

RD_XML_THUNK(XMLSettingsMethod) {
    (void)self;
    (void)argc;
    (void)argv;
    SettingsObject(vm, vm.GetXmlClassSettings(), result);
}

RD_XML_THUNK(XMLDefaultSettings) {
    (void)self;
    (void)argc;
    (void)argv;
    // Takes a freshly made record, so the settings in use are neither read nor altered.
    // setSettings() without an argument goes back to the same values.
    SettingsObject(vm, VM::XmlClassSettings(), result);
}

RD_XML_THUNK(XMLSetSettings) {
    (void)self;
    (void)result;
    // A reference to the live record, so each value takes effect as soon as it is read. If reading
    // the third flag raises, the first two have already been changed.
    VM::XmlClassSettings& s = vm.GetXmlClassSettings();
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    if (arg.IsNullOrUndefined()) {
        s = VM::XmlClassSettings();
        return;
    }
    // A number, a Boolean or another plain value is ignored without an error.
    if (!arg.IsObject())
        return;
    auto* o = static_cast<AS3Object*>(arg.AsObject());
    auto read = [&](const char* name, AS3Value& out) {
        Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(),
                                            AS3Value(vm.GetStringManager().CreateFromCString(name)));
        // The variable v is used for one property after another. Without the reset, a property
        // missing from the object could take over the value of the one read before it.
        out.SetUndefined();
        o->GetProperty(mn, out);
        // The result of GetProperty is not used, because a missing property is no error; only an
        // exception stops the reading.
        return !vm.IsExceptionPending();
    };
    AS3Value v;
    const struct {
        const char* name;
        bool VM::XmlClassSettings::*field;
    } flags[] = {{"ignoreComments", &VM::XmlClassSettings::ignoreComments},
                 {"ignoreProcessingInstructions", &VM::XmlClassSettings::ignoreProcessingInstructions},
                 {"ignoreWhitespace", &VM::XmlClassSettings::ignoreWhitespace},
                 {"prettyPrinting", &VM::XmlClassSettings::prettyPrinting}};
    for (const auto& f : flags) {
        if (!read(f.name, v))
            return;
        // Undefined, 1 or "true" leave a flag as it is, so script may pass an object that names
        // just the settings it wants to change.
        if (v.GetKind() == AS3Value::kBoolean)
            s.*(f.field) = v.AsBool();
    }
    if (!read("prettyIndent", v))
        return;
    // Only an int or a uint: a Number, even a whole one, leaves the indent alone.
    if (v.GetKind() == AS3Value::kInt || v.GetKind() == AS3Value::kUInt) {
        int32_t n = 0;
        if (v.ToInt32(n))
            s.prettyIndent = n;
    }
}

// Fills the fields that are the same for each row with null, leaving the function, the script name
// and the packed kind with its argument counts.
#define RD_M(thunk, name, packed)                                                                            \
    { thunk, nullptr, name, nullptr, packed, nullptr }
// The two numbers are the smallest and the largest count of arguments: 0, 1 marks an optional
// argument, as for elements(). The functions read what they need through NativeArgs::Get or test
// argc first.
constexpr uint32_t kXmlM0 = PackMethod(NativeMethodDesc::kMethod, 0, 0);
constexpr uint32_t kXmlM1 = PackMethod(NativeMethodDesc::kMethod, 1, 1);
constexpr uint32_t kXmlM01 = PackMethod(NativeMethodDesc::kMethod, 0, 1);
constexpr uint32_t kXmlM2 = PackMethod(NativeMethodDesc::kMethod, 2, 2);
constexpr uint32_t kXmlGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kXmlSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);

// The instance members. A property that can be read and written takes two rows with the same name,
// one for the getter and one for the setter, as "prototype" does.
const NativeMethodDesc kXMLMethods[] = {
    RD_M(XMLGetPrototype, "prototype", kXmlGet),
    RD_M(XMLSetPrototype, "prototype", kXmlSet),
    RD_M(XMLToXMLString, "toXMLString", kXmlM0),
    RD_M(XMLToString, "toString", kXmlM0),
    RD_M(XMLNodeKind, "nodeKind", kXmlM0),
    RD_M(XMLLocalName, "localName", kXmlM0),
    RD_M(XMLLength, "length", kXmlM0),
    RD_M(XMLHasSimpleContent, "hasSimpleContent", kXmlM0),
    RD_M(XMLHasComplexContent, "hasComplexContent", kXmlM0),
    RD_M(XMLValueOf, "valueOf", kXmlM0),
    RD_M(XMLName, "name", kXmlM0),
    RD_M(XMLAttribute, "attribute", kXmlM1),
    RD_M(XMLAttributes, "attributes", kXmlM0),
    RD_M(XMLChild, "child", kXmlM1),
    RD_M(XMLChildren, "children", kXmlM0),
    RD_M(XMLElements, "elements", kXmlM01),
    RD_M(XMLDescendants, "descendants", kXmlM01),
    RD_M(XMLText, "text", kXmlM0),
    RD_M(XMLComments, "comments", kXmlM0),
    RD_M(XMLProcessingInstructions, "processingInstructions", kXmlM01),
    RD_M(XMLParent, "parent", kXmlM0),
    RD_M(XMLAppendChild, "appendChild", kXmlM1),
    RD_M(XMLPrependChild, "prependChild", kXmlM1),
    RD_M(XMLCopy, "copy", kXmlM0),
    RD_M(XMLChildIndex, "childIndex", kXmlM0),
    RD_M(XMLContains, "contains", kXmlM1),
    RD_M(XMLNamespaceMethod, "namespace", kXmlM01),
    RD_M(XMLInScopeNamespaces, "inScopeNamespaces", kXmlM0),
    RD_M(XMLNamespaceDeclarations, "namespaceDeclarations", kXmlM0),
    RD_M(XMLAddNamespace, "addNamespace", kXmlM1),
    RD_M(XMLRemoveNamespace, "removeNamespace", kXmlM1),
    RD_M(XMLSetNamespace, "setNamespace", kXmlM1),
    RD_M(XMLSetName, "setName", kXmlM1),
    RD_M(XMLSetLocalName, "setLocalName", kXmlM1),
    RD_M(XMLSetChildren, "setChildren", kXmlM1),
    RD_M(XMLReplace, "replace", kXmlM2),
    RD_M(XMLInsertChildAfter, "insertChildAfter", kXmlM2),
    RD_M(XMLInsertChildBefore, "insertChildBefore", kXmlM2),
    RD_M(XMLNormalize, "normalize", kXmlM0),
    RD_M(XMLHasOwnProperty, "hasOwnProperty", kXmlM1),
    RD_M(XMLPropertyIsEnumerable, "propertyIsEnumerable", PackMethod(NativeMethodDesc::kMethod, 0)),
    RD_M(XMLToJSON, "toJSON", kXmlM1),
};

// The static members of the class. Each template argument must name the same setting as the text
// beside it, since the compiler does not compare the two.
const NativeMethodDesc kXMLClassMethods[] = {
    RD_M(XMLGetFlag<&VM::XmlClassSettings::ignoreComments>, "ignoreComments", kXmlGet),
    RD_M(XMLSetFlag<&VM::XmlClassSettings::ignoreComments>, "ignoreComments", kXmlSet),
    RD_M(XMLGetFlag<&VM::XmlClassSettings::ignoreProcessingInstructions>, "ignoreProcessingInstructions",
         kXmlGet),
    RD_M(XMLSetFlag<&VM::XmlClassSettings::ignoreProcessingInstructions>, "ignoreProcessingInstructions",
         kXmlSet),
    RD_M(XMLGetFlag<&VM::XmlClassSettings::ignoreWhitespace>, "ignoreWhitespace", kXmlGet),
    RD_M(XMLSetFlag<&VM::XmlClassSettings::ignoreWhitespace>, "ignoreWhitespace", kXmlSet),
    RD_M(XMLGetFlag<&VM::XmlClassSettings::prettyPrinting>, "prettyPrinting", kXmlGet),
    RD_M(XMLSetFlag<&VM::XmlClassSettings::prettyPrinting>, "prettyPrinting", kXmlSet),
    RD_M(XMLGetPrettyIndent, "prettyIndent", kXmlGet),
    RD_M(XMLSetPrettyIndent, "prettyIndent", kXmlSet),
    RD_M(XMLSettingsMethod, "settings", kXmlM0),
    RD_M(XMLSetSettings, "setSettings", kXmlM01),
    RD_M(XMLDefaultSettings, "defaultSettings", kXmlM0),
};
#undef RD_M

// The values go by position. The method counts are computed from the two tables above, so a new
// row needs no change here.
const NativeTypeDesc kXMLType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal |
                                     NativeTypeDesc::kFlagDynamic,
                                 uint16_t(sizeof(XML)),
                                 uint16_t(sizeof kXMLClassMethods / sizeof kXMLClassMethods[0]),
                                 0,
                                 uint16_t(sizeof kXMLMethods / sizeof kXMLMethods[0]),
                                 0,
                                 0,
                                 "XML",
                                 "",
                                 &kObjectClassType,
                                 kToplevelNoInterfaces};

} // namespace

// Placed after the unnamed namespace is closed, since this is the entry the class registration
// needs. The tables given here must be the ones counted in kXMLType, or the counts would no longer
// fit the arrays.
const NativeClassDesc kXMLClassDesc = {&kXMLType, MakeXMLClass, kXMLClassMethods,
                                       nullptr,   kXMLMethods,  nullptr};

} // namespace AS3
} // namespace Rediduduv
