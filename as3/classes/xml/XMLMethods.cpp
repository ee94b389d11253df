// The XML class record: the class object (calling it converts, XML values pass through), its
// settings members and the instance methods script calls on nodes.
#include <new>
#include <string>

#include "as3/classes/NativeClass.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/object/NamespaceClasses.h"
#include "as3/classes/xml/E4XSupport.h"
#include "as3/classes/xml/XML.h"
#include "as3/classes/xml/XMLList.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

void XMLToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv);
void XMLToXMLString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv);

class XMLClass : public NativeClass {
public:
    explicit XMLClass(ClassTraits* traits) : NativeClass(traits) {}

    // The text methods of the prototype take the prototype itself too (an empty text), so they
    // are plain functions rather than guarded ones.
    void InitPrototype(AS3Object* prototype) override {
        NativeClass::InitPrototype(prototype);
        static const NativeMethodDesc kText[] = {
            {XMLToString, nullptr, "toString", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
            {XMLToXMLString, nullptr, "toXMLString", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0),
             nullptr},
        };
        for (const NativeMethodDesc& m : kText)
            AddPrototypeFunction(prototype, m);
    }

    // XML(value): an XML value comes back as it is; anything else is converted.
    bool Call(const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) override {
        if (argc > 0 && XML::FromValue(argv[0])) {
            result = argv[0];
            return true;
        }
        AS3Value out;
        if (!Construct(out, argc, argv))
            return false;
        result = std::move(out);
        return true;
    }
};

class XMLInstanceTraits : public InstanceTraits {
public:
    XMLInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) XML(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<XML>(layout, out);
    }
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        static_cast<XML*>(object)->Convert(GetVM(), argc, argv);
    }
};

ClassTraits* MakeXMLClass(VM& vm, const NativeClassDesc& desc) {
    ClassTraits* made = MakeNativeClassOf<XMLClass, XMLInstanceTraits>(vm, desc, kTypeXML);
    if (made)
        E4XSupport::Install(vm);
    return made;
}

XML* XmlReceiver(VM& vm, const AS3Value& self) {
    XML* x = XML::FromValue(self);
    if (!x)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return x;
}

void SetXmlText(VM& vm, AS3Value& result, const std::string& text) {
    result.SetString(vm.GetStringManager().CreateFromChars(text.data(), text.size()));
}

RIr::ASString XmlStr(VM& vm, const std::string& text) {
    return vm.GetStringManager().CreateFromChars(text.data(), text.size());
}

// A Namespace value of the tree's form.
void NamespaceValue(VM& vm, const XMLNamespace& ns, AS3Value& out) {
    AS3Value prefix;
    if (ns.hasPrefix || ns.uri.empty())
        prefix.SetString(XmlStr(vm, ns.hasPrefix ? ns.prefix : std::string()));
    Namespace* made = MakeNamespace(vm, kNamespacePublic, XmlStr(vm, ns.uri), prefix);
    if (!made)
        return;
    // Shared namespaces may carry another prefix: a node's namespace gets one of its own.
    if (!(made->GetPrefix().IsUndefined() && prefix.IsUndefined()) &&
        !(made->GetPrefix().IsString() && prefix.IsString() &&
          made->GetPrefix().AsStringNode() == prefix.AsStringNode())) {
        made->Release();
        made = new Namespace(&vm.GetCollector(), kNamespacePublic, XmlStr(vm, ns.uri), prefix);
    }
    out.SetNamespace(made);
    made->Release();
}

// A namespace value (Namespace, QName, or text as the URI) in the tree's form.
bool NamespaceOfValue(VM& vm, const AS3Value& v, XMLNamespace& out) {
    if (v.GetKind() == AS3Value::kNamespace && v.AsNamespace()) {
        Namespace* ns = v.AsNamespace();
        out.uri.assign(ns->GetUri().ToCStr(), ns->GetUri().GetSize());
        out.hasPrefix = ns->GetPrefix().IsString() && !ns->GetPrefix().IsNull();
        if (out.hasPrefix)
            out.prefix.assign(ns->GetPrefix().AsStringNode()->chars, ns->GetPrefix().AsStringNode()->size);
        return true;
    }
    if (QNameInstance* q = AsQName(v)) {
        out = XMLNamespace();
        if (Namespace* ns = q->GetNamespace())
            out.uri.assign(ns->GetUri().ToCStr(), ns->GetUri().GetSize());
        return true;
    }
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, v, s))
        return false;
    out = XMLNamespace();
    out.uri.assign(s.ToCStr(), s.GetSize());
    if (out.uri.empty()) {
        out.hasPrefix = true;
        out.prefix.clear();
    }
    return true;
}

// The name an argument gives: a QName its parts, anything else its text in the public
// namespace ("@" marks an attribute).
Multiname NameOfArgument(VM& vm, const AS3Value& v) {
    if (AsQName(v) || v.IsNumeric())
        return Multiname::FromValue(vm.GetPublicNamespace(), v);
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, v, s))
        return Multiname::FromValue(vm.GetPublicNamespace(), AS3Value());
    AS3Value text;
    text.SetString(s);
    return Multiname::FromValue(vm.GetPublicNamespace(), text);
}

XMLList* NewList(VM& vm, AS3Value& result) {
    XMLList* list = XMLList::Create(vm);
    if (list)
        result.SetObjectNoAddRef(list);
    return list;
}

#define RD_XML_THUNK(name)                                                                                   \
    void name(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv)

// The prototype object stands for an empty XML in the text methods.
bool IsXMLPrototype(VM& vm, const AS3Value& self) {
    if (!self.IsObject() || !self.AsObject())
        return false;
    InstanceTraits* traits = XML::GetXMLTraits(vm);
    Class* k = traits ? traits->GetConstructor() : nullptr;
    return k && k->IsPrototypeObject(static_cast<AS3Object*>(self.AsObject()));
}

// The prototype object itself prints as the empty string.
template <void (XML::*Append)(VM&, std::string&) const>
void SetXmlTextOf(VM& vm, const AS3Value& self, AS3Value& result) {
    if (IsXMLPrototype(vm, self)) {
        result.SetString(vm.GetStringManager().GetEmptyString());
        return;
    }
    if (XML* x = XmlReceiver(vm, self)) {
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

RD_XML_THUNK(XMLValueOf) {
    (void)argc;
    (void)argv;
    if (XML* x = XmlReceiver(vm, self))
        result.SetObject(x);
}

RD_XML_THUNK(XMLNodeKind) {
    (void)argc;
    (void)argv;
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
        switch (x->GetKind()) {
        case XMLNode::kElement:
        case XMLNode::kAttribute:
        case XMLNode::kProcInstr:
            SetXmlText(vm, result, x->GetLocalName());
            break;
        case XMLNode::kText:
        case XMLNode::kComment:
            SetXmlText(vm, result, x->GetValue());
            break;
        default:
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
    AS3Value args[2];
    NamespaceValue(vm, k == XMLNode::kProcInstr ? XMLNamespace() : x->GetNamespace(), args[0]);
    SetXmlText(vm, args[1], x->GetLocalName());
    GCPtr<AS3Object> q;
    Class* qname = vm.FindClassByName("QName", 5, vm.GetSystemDomain());
    if (qname && vm.ConstructInstance(q, qname, 2, args))
        result.SetObject(q.Get());
}

RD_XML_THUNK(XMLLength) {
    (void)vm;
    (void)self;
    (void)argc;
    (void)argv;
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
    if (XML* x = XmlReceiver(vm, self))
        result.SetBool(x->IsElement() && !x->HasSimpleContent());
}

RD_XML_THUNK(XMLAttribute) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    if (arg.IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, 1508);
        return;
    }
    Multiname mn = NameOfArgument(vm, arg);
    mn.SetKindWord(mn.GetKindWord() | Multiname::kAttributeBit);
    x->GetProperty(mn, result);
}

RD_XML_THUNK(XMLAttributes) {
    (void)argc;
    (void)argv;
    XML* x = XmlReceiver(vm, self);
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
    Multiname mn = NameOfArgument(vm, arg);
    uint32_t index = 0;
    if (!mn.IsAttribute() && AS3Value::GetArrayIndex(mn.GetName(), index)) {
        XMLList* list = NewList(vm, result);
        if (list && x->IsElement() && index < x->GetChildCount())
            list->Append(x->GetChild(index));
        return;
    }
    if (!x->IsElement()) {
        NewList(vm, result);
        return;
    }
    x->GetProperty(mn, result);
}

RD_XML_THUNK(XMLChildren) {
    (void)argc;
    (void)argv;
    XML* x = XmlReceiver(vm, self);
    XMLList* list = x ? NewList(vm, result) : nullptr;
    if (!list)
        return;
    for (size_t i = 0; i < x->GetChildCount(); ++i)
        list->Append(x->GetChild(i));
}

RD_XML_THUNK(XMLElements) {
    XML* x = XmlReceiver(vm, self);
    XMLList* list = x ? NewList(vm, result) : nullptr;
    if (!list)
        return;
    Multiname mn =
        argc > 0 ? NameOfArgument(vm, argv[0]) : Multiname::FromValue(vm.GetPublicNamespace(), AS3Value());
    for (size_t i = 0; i < x->GetChildCount(); ++i) {
        XML* c = x->GetChild(i);
        if (c->IsElement() && c->MatchesName(vm, mn))
            list->Append(c);
    }
}

RD_XML_THUNK(XMLDescendants) {
    XML* x = XmlReceiver(vm, self);
    XMLList* list = x ? NewList(vm, result) : nullptr;
    if (!list)
        return;
    Multiname mn =
        argc > 0 ? NameOfArgument(vm, argv[0]) : Multiname::FromValue(vm.GetPublicNamespace(), AS3Value());
    x->GetDescendants(vm, list, mn);
}

void ChildrenOfKind(VM& vm, const AS3Value& self, AS3Value& result, XML::Kind kind,
                    const std::string* target) {
    XML* x = XmlReceiver(vm, self);
    XMLList* list = x ? NewList(vm, result) : nullptr;
    if (!list)
        return;
    for (size_t i = 0; i < x->GetChildCount(); ++i) {
        XML* c = x->GetChild(i);
        if (c->GetKind() == kind && (!target || c->GetLocalName() == *target))
            list->Append(c);
    }
}

RD_XML_THUNK(XMLText) {
    (void)argc;
    (void)argv;
    ChildrenOfKind(vm, self, result, XMLNode::kText, nullptr);
}

RD_XML_THUNK(XMLComments) {
    (void)argc;
    (void)argv;
    ChildrenOfKind(vm, self, result, XMLNode::kComment, nullptr);
}

RD_XML_THUNK(XMLProcessingInstructions) {
    std::string name;
    bool all = true;
    if (argc > 0 && !argv[0].IsUndefined()) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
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
        if (XML* p = x->GetParent())
            result.SetObject(p);
        else
            result.SetUndefined();
    }
}

RD_XML_THUNK(XMLAppendChild) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    if (x->IsElement())
        x->InsertChildAt(vm, x->GetChildCount(), NativeArgs::Get(argc, argv, 0));
    if (!vm.IsExceptionPending())
        result.SetObject(x);
}

RD_XML_THUNK(XMLPrependChild) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    if (x->IsElement())
        x->InsertChildAt(vm, 0, NativeArgs::Get(argc, argv, 0));
    if (!vm.IsExceptionPending())
        result.SetObject(x);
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
    // Only a node can be contained: other values are never equal here.
    XML* other = XML::FromValue(NativeArgs::Get(argc, argv, 0));
    int equal = 2;
    if (other)
        x->Equals(other, equal);
    result.SetBool(equal == 1);
}

// The in-scope declarations, nearest first per prefix.
std::vector<XMLNamespace> InScope(const XML* x) {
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
    if (argc == 0 || argv[0].IsUndefined()) {
        XML::Kind k = x->GetKind();
        if (k == XMLNode::kElement || k == XMLNode::kAttribute) {
            XMLNamespace ns = x->GetNamespace();
            if (!ns.hasPrefix) {
                // The prefix of the nearest declaration of the URI, unless a nearer one gave
                // that prefix another URI.
                std::vector<XMLNamespace> scope = InScope(x);
                for (const XMLNamespace& d : scope)
                    if (d.uri == ns.uri) {
                        ns = d;
                        break;
                    }
            }
            NamespaceValue(vm, ns, result);
        } else {
            result.SetNamespace(vm.GetPublicNamespace());
        }
        return;
    }
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, argv[0], s))
        return;
    if (const XMLNamespace* found = x->FindNamespaceByPrefix(std::string(s.ToCStr(), s.GetSize())))
        NamespaceValue(vm, *found, result);
    else
        result.SetUndefined();
}

void NamespaceArray(VM& vm, const std::vector<XMLNamespace>& list, AS3Value& result) {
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
    if (x->IsElement()) {
        std::vector<XMLNamespace> above =
            x->GetParent() ? InScope(x->GetParent()) : std::vector<XMLNamespace>();
        for (const XMLNamespace& d : x->GetDeclarations()) {
            bool repeated = false;
            for (const XMLNamespace& a : above)
                if (a.SameAs(d))
                    repeated = true;
            if (!repeated)
                own.push_back(d);
        }
    }
    NamespaceArray(vm, own, result);
}

RD_XML_THUNK(XMLAddNamespace) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    XMLNamespace ns;
    if (!NamespaceOfValue(vm, NativeArgs::Get(argc, argv, 0), ns))
        return;
    x->AddInScopeNamespace(ns);
    result.SetObject(x);
}

RD_XML_THUNK(XMLRemoveNamespace) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    XMLNamespace ns;
    if (!NamespaceOfValue(vm, NativeArgs::Get(argc, argv, 0), ns))
        return;
    // Declarations the node's own name or attributes use stay.
    if (x->IsElement()) {
        std::vector<XMLNamespace>& decls = const_cast<std::vector<XMLNamespace>&>(x->GetDeclarations());
        bool used = x->GetNamespace().uri == ns.uri;
        for (size_t i = 0; i < x->GetAttributeCount(); ++i)
            used = used || x->GetAttribute(i)->GetNamespace().uri == ns.uri;
        if (!used)
            for (size_t i = decls.size(); i-- > 0;)
                if (decls[i].uri == ns.uri && (!ns.hasPrefix || decls[i].prefix == ns.prefix))
                    decls.erase(decls.begin() + ptrdiff_t(i));
    }
    result.SetObject(x);
}

RD_XML_THUNK(XMLSetNamespace) {
    (void)result;
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    XML::Kind k = x->GetKind();
    if (k != XMLNode::kElement && k != XMLNode::kAttribute)
        return;
    XMLNamespace ns;
    if (!NamespaceOfValue(vm, NativeArgs::Get(argc, argv, 0), ns))
        return;
    if (k == XMLNode::kAttribute) {
        if (!x->GetParent())
            return;
        x->GetParent()->AddInScopeNamespace(ns);
        x->SetNamespace(ns);
        return;
    }
    x->AddInScopeNamespace(ns);
    x->SetNamespace(ns);
}

void SetNameOrLocalName(VM& vm, const AS3Value& self, uint32_t argc, AS3Value* argv, bool qualified) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    XML::Kind k = x->GetKind();
    if (k == XMLNode::kText || k == XMLNode::kComment)
        return;
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    std::string name;
    XMLNamespace ns;
    bool hasNs = false;
    if (QNameInstance* q = AsQName(arg)) {
        name.assign(q->GetLocalName().ToCStr(), q->GetLocalName().GetSize());
        if (qualified && q->GetNamespace()) {
            hasNs = true;
            ns.uri.assign(q->GetNamespace()->GetUri().ToCStr(), q->GetNamespace()->GetUri().GetSize());
            const AS3Value& p = q->GetNamespace()->GetPrefix();
            if (p.IsString() && !p.IsNull()) {
                ns.hasPrefix = true;
                ns.prefix.assign(p.AsStringNode()->chars, p.AsStringNode()->size);
            }
        }
    } else if (!arg.IsUndefined()) {
        // Undefined gives no name at all, which no node may have.
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        if (!NativeArgs::ToText(vm, arg, s))
            return;
        name.assign(s.ToCStr(), s.GetSize());
    }
    if (!E4XSupport::IsValidXMLName(name)) {
        vm.ThrowError(ErrorClass::kTypeError, 1117);
        return;
    }
    x->SetLocalName(name);
    if (k == XMLNode::kProcInstr || !qualified)
        return;
    if (!hasNs) {
        x->SetNamespace(k == XMLNode::kAttribute ? XMLNamespace() : XMLNamespace());
        return;
    }
    if (k == XMLNode::kAttribute) {
        if (x->GetParent())
            x->GetParent()->AddInScopeNamespace(ns);
    } else {
        x->AddInScopeNamespace(ns);
    }
    x->SetNamespace(ns);
}

RD_XML_THUNK(XMLSetName) {
    (void)result;
    SetNameOrLocalName(vm, self, argc, argv, true);
}

RD_XML_THUNK(XMLSetLocalName) {
    (void)result;
    SetNameOrLocalName(vm, self, argc, argv, false);
}

RD_XML_THUNK(XMLSetChildren) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    x->SetChildren(vm, NativeArgs::Get(argc, argv, 0));
    if (!vm.IsExceptionPending())
        result.SetObject(x);
}

RD_XML_THUNK(XMLReplace) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    if (!x->IsElement()) {
        result.SetObject(x);
        return;
    }
    Multiname mn = NameOfArgument(vm, NativeArgs::Get(argc, argv, 0));
    if (vm.IsExceptionPending())
        return;
    AS3Value value = NativeArgs::Get(argc, argv, 1);
    if (XML* v = XML::FromValue(value)) {
        XML* copy = v->Clone(nullptr);
        if (!copy)
            return;
        value.SetObjectNoAddRef(copy);
    } else if (XMLList* l = XMLList::FromValue(value)) {
        XMLList* copy = l->DeepCopy();
        if (!copy)
            return;
        value.SetObjectNoAddRef(copy);
    } else {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        if (!NativeArgs::ToText(vm, value, s))
            return;
        value.SetString(s);
    }
    uint32_t index = 0;
    if (!mn.IsAttribute() && AS3Value::GetArrayIndex(mn.GetName(), index)) {
        x->ReplaceChildAt(vm, index, value);
    } else {
        int64_t found = -1;
        for (size_t i = x->GetChildCount(); i-- > 0;) {
            if (!x->GetChild(i)->MatchesName(vm, mn))
                continue;
            if (found >= 0)
                x->RemoveChildAt(size_t(found));
            found = int64_t(i);
        }
        if (found >= 0)
            x->ReplaceChildAt(vm, size_t(found), value);
    }
    if (!vm.IsExceptionPending())
        result.SetObject(x);
}

void InsertRelative(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv,
                    bool after) {
    XML* x = XmlReceiver(vm, self);
    if (!x || !x->IsElement())
        return;
    const AS3Value& ref = NativeArgs::Get(argc, argv, 0);
    const AS3Value& value = NativeArgs::Get(argc, argv, 1);
    size_t at = 0;
    if (ref.IsNullOrUndefined()) {
        at = after ? 0 : x->GetChildCount();
    } else {
        XML* node = XML::FromValue(ref);
        if (!node)
            if (XMLList* l = XMLList::FromValue(ref))
                node = l->GetLength() == 1 ? l->GetItem(0) : nullptr;
        if (!node)
            return;
        bool found = false;
        for (size_t i = 0; i < x->GetChildCount(); ++i)
            if (x->GetChild(i) == node) {
                at = after ? i + 1 : i;
                found = true;
                break;
            }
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
        if (x->IsElement())
            x->Normalize();
        result.SetObject(x);
    }
}

RD_XML_THUNK(XMLHasOwnProperty) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    Multiname mn = NameOfArgument(vm, arg);
    if (vm.IsExceptionPending())
        return;
    bool has = x->HasProperty(mn, false);
    if (!has) {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        if (NativeArgs::ToText(vm, arg, s) && x->GetDynamicTable()->Find(s.GetEntry()) >= 0)
            has = true;
    }
    result.SetBool(has);
}

RD_XML_THUNK(XMLPropertyIsEnumerable) {
    XML* x = XmlReceiver(vm, self);
    if (!x)
        return;
    uint32_t index = 1;
    bool is =
        argc > 0 && !argv[0].IsNullOrUndefined() && AS3Value::GetArrayIndex(argv[0], index) && index == 0;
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
    result.SetString(vm.GetStringManager().CreateFromCString("XML"));
}

// Class settings ---------------------------------------------------------------------------------

template <bool VM::XmlClassSettings::*Field> RD_XML_THUNK(XMLGetFlag) {
    (void)self;
    (void)argc;
    (void)argv;
    result.SetBool(vm.GetXmlClassSettings().*Field);
}

template <bool VM::XmlClassSettings::*Field> RD_XML_THUNK(XMLSetFlag) {
    (void)self;
    (void)result;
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
    if (NativeArgs::Get(argc, argv, 0).ToInt32(n))
        vm.GetXmlClassSettings().prettyIndent = n;
}

void SettingsObject(VM& vm, const VM::XmlClassSettings& s, AS3Value& result) {
    GCPtr<AS3Object> o;
    Class* object = vm.FindClassByName("Object", 6, vm.GetSystemDomain());
    if (!object || !vm.ConstructInstance(o, object, 0, nullptr))
        return;
    auto put = [&](const char* name, const AS3Value& v) {
        o->SetDynamicProperty(vm.GetStringManager().CreateFromCString(name), v, AS3Object::kAttributeNone);
    };
    put("ignoreComments", AS3Value(s.ignoreComments));
    put("ignoreProcessingInstructions", AS3Value(s.ignoreProcessingInstructions));
    put("ignoreWhitespace", AS3Value(s.ignoreWhitespace));
    put("prettyIndent", AS3Value(s.prettyIndent));
    put("prettyPrinting", AS3Value(s.prettyPrinting));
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
    SettingsObject(vm, VM::XmlClassSettings(), result);
}

RD_XML_THUNK(XMLSetSettings) {
    (void)self;
    (void)result;
    VM::XmlClassSettings& s = vm.GetXmlClassSettings();
    const AS3Value& arg = NativeArgs::Get(argc, argv, 0);
    if (arg.IsNullOrUndefined()) {
        s = VM::XmlClassSettings();
        return;
    }
    if (!arg.IsObject())
        return;
    auto* o = static_cast<AS3Object*>(arg.AsObject());
    auto read = [&](const char* name, AS3Value& out) {
        Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(),
                                            AS3Value(vm.GetStringManager().CreateFromCString(name)));
        out.SetUndefined();
        o->GetProperty(mn, out);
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
        if (v.GetKind() == AS3Value::kBoolean)
            s.*(f.field) = v.AsBool();
    }
    if (!read("prettyIndent", v))
        return;
    if (v.IsNumeric()) {
        int32_t n = 0;
        if (v.ToInt32(n))
            s.prettyIndent = n;
    }
}

#define RD_M(thunk, name, packed)                                                                            \
    { thunk, nullptr, name, nullptr, packed, nullptr }
constexpr uint32_t kXmlM0 = PackMethod(NativeMethodDesc::kMethod, 0, 0);
constexpr uint32_t kXmlM1 = PackMethod(NativeMethodDesc::kMethod, 1, 1);
constexpr uint32_t kXmlM01 = PackMethod(NativeMethodDesc::kMethod, 0, 1);
constexpr uint32_t kXmlM2 = PackMethod(NativeMethodDesc::kMethod, 2, 2);
constexpr uint32_t kXmlGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kXmlSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);

const NativeMethodDesc kXMLMethods[] = {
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
    RD_M(XMLHasOwnProperty, "hasOwnProperty", kXmlM01),
    RD_M(XMLPropertyIsEnumerable, "propertyIsEnumerable", PackMethod(NativeMethodDesc::kMethod, 0)),
    RD_M(XMLToJSON, "toJSON", kXmlM1),
};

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

const NativeClassDesc kXMLClassDesc = {&kXMLType, MakeXMLClass, kXMLClassMethods,
                                       nullptr,   kXMLMethods,  nullptr};

} // namespace AS3
} // namespace Rediduduv
