// The machine's XML support operations.
#include "as3/classes/xml/E4XSupport.h"

#include <memory>

#include "as3/classes/toplevel/object/NamespaceClasses.h"
#include "as3/classes/xml/TypeDescriber.h"
#include "as3/classes/xml/XML.h"
#include "as3/classes/xml/XMLList.h"
#include "as3/classes/xml/XMLWriter.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Answers 1 for equal, 2 for unequal and 0 when this hook does not decide the pair. ok turns false
// when a comparison or conversion failed, so it must be read before the answer is trusted.
int EqualsHook(VM& vm, const AS3Value& x, const AS3Value& y, bool& ok) {
    ok = true;
    bool result = false;
    // Lists are tried before nodes, so a list against a node goes by the list's own rules. With
    // the list on the right the operands are swapped.
    if (XMLList* l = XMLList::FromValue(x)) {
        ok = l->Equals(y, result);
        return result ? 1 : 2;
    }
    if (XMLList* l = XMLList::FromValue(y)) {
        ok = l->Equals(x, result);
        return result ? 1 : 2;
    }
    XML* a = XML::FromValue(x);
    XML* b = XML::FromValue(y);
    if (a && b) {
        // A text or attribute node against a node of simple content compares as text.
        bool aText = a->GetKind() == XMLNode::kText || a->GetKind() == XMLNode::kAttribute;
        bool bText = b->GetKind() == XMLNode::kText || b->GetKind() == XMLNode::kAttribute;
        // Either side may be the text one: an attribute holding 5 equals an element whose only
        // content is the text 5, though their kinds differ. Other pairs go on to the node
        // comparison.
        if ((aText && b->HasSimpleContent()) || (bText && a->HasSimpleContent())) {
            std::string ta, tb;
            a->AppendString(vm, ta);
            b->AppendString(vm, tb);
            return ta == tb ? 1 : 2;
        }
        int r = 2;
        ok = a->Equals(b, r);
        return r;
    }
    XML* one = a ? a : b;
    // Also leaves here when neither operand is a node, as one is null then.
    if (!one || !one->HasSimpleContent())
        return 0;
    // A node of simple content compares as its text.
    const AS3Value& other = a ? y : x;
    if (other.IsObject())
        return 0;
    std::string text;
    one->AppendString(vm, text);
    RIr::ASString s = vm.GetStringManager().CreateFromChars(text.data(), text.size());
    RIr::ASString o = vm.GetStringManager().GetEmptyString();
    // The comparison is of strings, not numbers: a node with the text 05 is unequal to the number
    // 5, which converts to "5". A failed conversion reports through ok.
    if (!other.ToString(o)) {
        ok = false;
        return 2;
    }
    return s == o ? 1 : 2;
}

// Builds a new list with the left operand's nodes first, then the right's. False, with result left
// alone, means either that an operand is neither node nor list or that no list could be made.
bool AddHook(VM& vm, AS3Value& result, const AS3Value& x, const AS3Value& y) {
    XML* xa = XML::FromValue(x);
    XMLList* xl = xa ? nullptr : XMLList::FromValue(x);
    XML* ya = XML::FromValue(y);
    XMLList* yl = ya ? nullptr : XMLList::FromValue(y);
    if (!(xa || xl) || !(ya || yl))
        return false;
    XMLList* list = XMLList::Create(vm);
    if (!list)
        return false;
    if (xa)
        list->Append(xa);
    else
        list->AppendList(*xl);
    if (ya)
        list->Append(ya);
    else
        list->AppendList(*yl);
    result.SetObjectNoAddRef(list);
    return true;
}

bool DescendantsHook(VM& vm, const AS3Value& receiver, const Multiname& mn, AS3Value& out) {
    XML* x = XML::FromValue(receiver);
    XMLList* l = x ? nullptr : XMLList::FromValue(receiver);
    if (!x && !l) {
        // Other objects have no descendants to give.
        vm.ThrowError(ErrorClass::kTypeError, 1016);
        return false;
    }
    XMLList* list = XMLList::Create(vm);
    if (!list)
        return false;
    // The new list is handed to out before it is filled, so out holds it even when the search
    // raises an exception and the answer is false.
    out.SetObjectNoAddRef(list);
    if (x)
        x->GetDescendants(vm, list, mn);
    else
        l->GetDescendants(mn, list);
    return !vm.IsExceptionPending();
}

// Nodes and lists give their XML text as it is; only other values are converted to a string and
// escaped. When that conversion fails, value keeps what it held.
bool EscapeElementHook(VM& vm, AS3Value& value) {
    std::string text;
    if (XML* x = XML::FromValue(value)) {
        x->AppendXMLString(vm, text);
    } else if (XMLList* l = XMLList::FromValue(value)) {
        l->AppendXMLString(text);
    } else {
        RIr::ASString s = vm.GetStringManager().GetEmptyString();
        if (!value.ToString(s))
            return false;
        E4XSupport::EscapeElementValue(std::string_view(s.ToCStr(), s.GetSize()), text);
    }
    // Replaced last, since x or l was read out of this same value.
    value.SetString(vm.GetStringManager().CreateFromChars(text.data(), text.size()));
    return true;
}

} // namespace

void E4XSupport::Install(VM& vm) {
    VM::E4XSupportOps ops;
    ops.equals = EqualsHook;
    ops.add = AddHook;
    ops.descendants = DescendantsHook;
    ops.escapeElement = EscapeElementHook;
    vm.InstallE4XSupport(ops);
}

bool E4XSupport::IsValidXMLName(std::string_view name) {
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        // Made unsigned first: where char is signed, bytes from 0x80 up would be negative and fail
        // the test below.
        unsigned char c = uint8_t(name[i]);
        // Every byte of a multi-byte UTF-8 character counts as a letter, with no decoding. So
        // "a-1" passes, while "1a" fails at its first byte and "a:b" at the colon.
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
        if (i == 0) {
            if (!letter)
                return false;
            continue;
        }
        if (!(letter || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    }
    return true;
}

// Appends to out without clearing it. Quotes pass unchanged, and an ampersand that already begins
// an entity is escaped again.
void E4XSupport::EscapeElementValue(std::string_view text, std::string& out) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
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

bool E4XSupport::DescribeType(const AS3Value& value, AS3Value& out) {
    // The tree belongs to this call and is freed on return, so the XML object made from it must
    // not rely on it afterwards.
    std::unique_ptr<XMLNode> tree(TypeDescriber(vm_).Describe(value));
    InstanceTraits* it = XML::GetXMLTraits(vm_);
    if (!tree || !it)
        return false;
    XML* made = XML::FromParsed(it, *tree, nullptr);
    if (!made)
        return false;
    out.SetObjectNoAddRef(made);
    return true;
}

} // namespace AS3
} // namespace Rediduduv
