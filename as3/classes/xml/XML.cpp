// The XML class record: construction from text, numbers and other XML values, and the
// members that read a node and write its text forms.
#include "as3/classes/xml/XML.h"

#include <new>
#include <string>

#include "as3/classes/NativeClass.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/xml/XMLWriter.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

std::unique_ptr<XMLNode> CloneNode(const XMLNode& src) {
    auto copy = std::make_unique<XMLNode>(src.GetKind());
    copy->SetLocalName(src.GetLocalName());
    copy->SetNamespace(src.GetNamespace());
    copy->SetValue(src.GetValue());
    for (const XMLNamespace& d : src.GetDeclarations())
        copy->AddDeclaration(d);
    for (size_t i = 0; i < src.GetAttributeCount(); ++i)
        copy->AppendAttribute(CloneNode(*src.GetAttribute(i)));
    const XMLSettings s = XML::Settings();
    for (size_t i = 0; i < src.GetChildCount(); ++i) {
        const XMLNode& c = *src.GetChild(i);
        if ((c.GetKind() == XMLNode::kComment && s.ignoreComments) ||
            (c.GetKind() == XMLNode::kProcInstr && s.ignoreProcessingInstructions))
            continue;
        copy->AppendChild(CloneNode(c));
    }
    return copy;
}

std::string TextOf(VM& vm, const AS3Value& v) {
    RIr::ASString s = ValueToString(vm.GetStringManager(), v);
    return std::string(s.ToCStr(), s.GetSize());
}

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
    return MakeNativeClassOf<NativeClass, XMLInstanceTraits>(vm, desc, kTypeXML);
}

XML* Receiver(VM& vm, const AS3Value& self) {
    XML* x = XML::FromValue(self);
    if (!x || !x->GetNode())
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return x && x->GetNode() ? x : nullptr;
}

void SetText(VM& vm, AS3Value& result, const std::string& text) {
    result.SetString(vm.GetStringManager().CreateFromChars(text.data(), text.size()));
}

void XMLThunkToXMLString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (XML* x = Receiver(vm, self)) {
        std::string out;
        XMLWriter(XML::Settings()).AppendXMLString(*x->GetNode(), out);
        SetText(vm, result, out);
    }
}

void XMLThunkToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (XML* x = Receiver(vm, self)) {
        std::string out;
        XMLWriter(XML::Settings()).AppendString(*x->GetNode(), out);
        SetText(vm, result, out);
    }
}

void XMLThunkNodeKind(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    static const char* const kNames[] = {"text",     "element", "text", "comment", "processing-instruction",
                                         "attribute"};
    if (XML* x = Receiver(vm, self))
        result.SetString(vm.GetStringManager().CreateFromCString(kNames[x->GetNode()->GetKind()]));
}

void XMLThunkLocalName(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (XML* x = Receiver(vm, self)) {
        XMLNode* n = x->GetNode();
        if (n->GetKind() == XMLNode::kElement || n->GetKind() == XMLNode::kAttribute ||
            n->GetKind() == XMLNode::kProcInstr)
            SetText(vm, result, n->GetLocalName());
        else
            result.SetNull();
    }
}

void XMLThunkLength(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    result = AS3Value(int32_t(1));
}

void XMLThunkHasSimpleContent(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (XML* x = Receiver(vm, self))
        result = AS3Value(x->GetNode()->HasSimpleContent());
}

void XMLThunkHasComplexContent(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (XML* x = Receiver(vm, self)) {
        XMLNode* n = x->GetNode();
        result = AS3Value(n->GetKind() == XMLNode::kElement && !n->HasSimpleContent());
    }
}

#define RD_M(thunk, name, packed)                                                                            \
    { thunk, nullptr, name, nullptr, packed, nullptr }
const NativeMethodDesc kXMLMethods[] = {
    RD_M(XMLThunkToXMLString, "toXMLString", PackMethod(NativeMethodDesc::kMethod, 0, 0)),
    RD_M(XMLThunkToString, "toString", PackMethod(NativeMethodDesc::kMethod, 0, 0)),
    RD_M(XMLThunkNodeKind, "nodeKind", PackMethod(NativeMethodDesc::kMethod, 0, 0)),
    RD_M(XMLThunkLocalName, "localName", PackMethod(NativeMethodDesc::kMethod, 0, 0)),
    RD_M(XMLThunkLength, "length", PackMethod(NativeMethodDesc::kMethod, 0, 0)),
    RD_M(XMLThunkHasSimpleContent, "hasSimpleContent", PackMethod(NativeMethodDesc::kMethod, 0, 0)),
    RD_M(XMLThunkHasComplexContent, "hasComplexContent", PackMethod(NativeMethodDesc::kMethod, 0, 0)),
};
#undef RD_M

const NativeTypeDesc kXMLType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                 uint16_t(sizeof(XML)),
                                 0,
                                 0,
                                 uint16_t(sizeof kXMLMethods / sizeof kXMLMethods[0]),
                                 0,
                                 0,
                                 "XML",
                                 "",
                                 &kObjectClassType,
                                 kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kXMLClassDesc = {&kXMLType, MakeXMLClass, nullptr, nullptr, kXMLMethods, nullptr};

XML* XML::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    auto* object = static_cast<AS3Object*>(value.AsObject());
    if (object->IsClassObject() || object->GetTraits()->GetTypeCode() != kTypeXML)
        return nullptr;
    return static_cast<XML*>(object);
}

void XML::Convert(VM& vm, uint32_t argc, const AS3Value* argv) {
    auto text = [&](std::string value) {
        auto node = std::make_shared<XMLNode>(XMLNode::kText);
        node->SetValue(std::move(value));
        XMLNode* raw = node.get();
        SetNode(std::move(node), raw);
    };
    if (argc == 0 || argv[0].IsUndefined() || argv[0].IsNull()) {
        text({});
        return;
    }
    const AS3Value& v = argv[0];
    if (XML* other = FromValue(v)) {
        std::shared_ptr<XMLNode> copy = CloneNode(*other->GetNode());
        XMLNode* raw = copy.get();
        SetNode(std::move(copy), raw);
        return;
    }
    if (v.IsObject()) {
        if (static_cast<AS3Object*>(v.AsObject())->IsClassObject())
            vm.ThrowError(ErrorClass::kTypeError, 1004);
        text({});
        return;
    }
    std::string s = TextOf(vm, v);
    if (!v.IsString()) {
        text(std::move(s));
        return;
    }
    std::string_view trimmed = XMLParser::Trim(s);
    if (trimmed.empty() || trimmed[0] != '<') {
        text(Settings().ignoreWhitespace ? std::string(trimmed) : std::move(s));
        return;
    }
    XMLParser parser(Settings());
    size_t position = 0;
    if (!parser.Parse(s, position, false) || !parser.GetCurrent()) {
        if (parser.GetErrorId() != 0)
            vm.ThrowError(ErrorClass::kTypeError, parser.GetErrorId());
        text({});
        return;
    }
    // The tree is kept through the top-level node that holds the result.
    XMLNode* result = parser.GetCurrent();
    while (result->GetParent())
        result = result->GetParent();
    for (auto& top : parser.GetTopLevel())
        if (top.get() == result) {
            XMLNode* current = parser.GetCurrent();
            SetNode(std::shared_ptr<XMLNode>(std::move(top)), current);
            return;
        }
    text({});
}

} // namespace AS3
} // namespace Rediduduv
