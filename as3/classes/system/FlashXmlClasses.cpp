// The legacy XML document classes: constructors ignore their arguments, the slots keep what
// script writes, and the methods and accessors warn.
#include "as3/classes/system/FlashXmlClasses.h"

#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Describes the legacy flash.xml classes as constant tables, with no parsing or tree logic behind
// them. Slot, method and constant tables feed one declaration for each class, and each declaration
// feeds the exported record that makes the class available. XMLDocument also points at the type
// and declaration of XMLNode, its parent. The slots are independent storage: writing firstChild on
// one node leaves parentNode on the other as it was.
const DeclaredSlot kXMLNodeSlots[] = {
    {"firstChild", kBindObject, SlotDefault::kZero, false},
    {"lastChild", kBindObject, SlotDefault::kZero, false},
    {"nextSibling", kBindObject, SlotDefault::kZero, false},
    {"nodeName", kBindString, SlotDefault::kEmptyString, false},
    {"nodeType", kBindUInt, SlotDefault::kZero, false},
    {"nodeValue", kBindString, SlotDefault::kEmptyString, false},
    {"parentNode", kBindObject, SlotDefault::kZero, false},
    {"previousSibling", kBindObject, SlotDefault::kZero, false},
};
// Reading and writing attributes are separate entries under one name, so the getter and the setter
// each have their own stub. The other four properties have a getter entry only.
const NativeMethodDesc kXMLNodeMethods[] = {
    RD_DECLARED_STUB("attributes", kGetter, 0, 0),
    RD_DECLARED_STUB("attributes", kSetter, 1, 1),
    RD_DECLARED_STUB("childNodes", kGetter, 0, 0),
    RD_DECLARED_STUB("localName", kGetter, 0, 0),
    RD_DECLARED_STUB("namespaceURI", kGetter, 0, 0),
    RD_DECLARED_STUB("prefix", kGetter, 0, 0),
    RD_DECLARED_STUB("appendChild", kMethod, 1, 1),
    RD_DECLARED_STUB("cloneNode", kMethod, 1, 1),
    RD_DECLARED_STUB("getNamespaceForPrefix", kMethod, 1, 1),
    RD_DECLARED_STUB("getPrefixForNamespace", kMethod, 1, 1),
    RD_DECLARED_STUB("hasChildNodes", kMethod, 0, 0),
    RD_DECLARED_STUB("insertBefore", kMethod, 2, 2),
    RD_DECLARED_STUB("removeNode", kMethod, 0, 0),
    RD_DECLARED_STUB("toString", kMethod, 0, 0),
};
// Each table pointer is followed by its row count. A null table goes with 0, and RD_COUNT_OF keeps
// the other counts right when a row is added or removed.
const DeclaredClassDecl kXMLNodeDecl = {"XMLNode",
                                        "flash.xml",
                                        0,
                                        DeclaredKind::kSlots,
                                        nullptr,
                                        0,
                                        nullptr,
                                        0,
                                        kXMLNodeMethods,
                                        RD_COUNT_OF(kXMLNodeMethods),
                                        kXMLNodeSlots,
                                        RD_COUNT_OF(kXMLNodeSlots)};

// Only what XMLDocument adds is listed here; firstChild, nodeName and the rest stay in the XMLNode
// table. ignoreWhite starts false and the three object slots start null.
const DeclaredSlot kXMLDocumentSlots[] = {
    {"docTypeDecl", kBindObject, SlotDefault::kZero, false},
    {"idMap", kBindObject, SlotDefault::kZero, false},
    {"ignoreWhite", kBindBoolean, SlotDefault::kZero, false},
    {"xmlDecl", kBindObject, SlotDefault::kZero, false},
};
const NativeMethodDesc kXMLDocumentMethods[] = {
    RD_DECLARED_STUB("createElement", kMethod, 1, 1),
    RD_DECLARED_STUB("createTextNode", kMethod, 1, 1),
    RD_DECLARED_STUB("parseXML", kMethod, 1, 1),
    RD_DECLARED_STUB("toString", kMethod, 0, 0),
};
// Names the parent class by name and package. Both strings must stay equal to those in
// kXMLNodeDecl, because the two descriptions stand for the same class.
const NativeTypeDesc kXMLNodeParent = {NativeTypeDesc::kFlagPresent,
                                       uint16_t(sizeof(DeclaredInstance)),
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       "XMLNode",
                                       "flash.xml",
                                       nullptr,
                                       nullptr};
// The two extra trailing fields set the parent: first its type description, then its declaration.
// The other two declarations leave them out and so take the defaults. Only addresses are stored,
// so kXMLNodeDecl has to be declared earlier but need not be copied.
const DeclaredClassDecl kXMLDocumentDecl = {"XMLDocument",
                                            "flash.xml",
                                            0,
                                            DeclaredKind::kSlots,
                                            nullptr,
                                            0,
                                            nullptr,
                                            0,
                                            kXMLDocumentMethods,
                                            RD_COUNT_OF(kXMLDocumentMethods),
                                            kXMLDocumentSlots,
                                            RD_COUNT_OF(kXMLDocumentSlots),
                                            &kXMLNodeParent,
                                            &kXMLNodeDecl};

// These are the values script compares nodeType with. A new node's nodeType slot starts at 0,
// which equals neither constant until script writes one.
const ClassConstant kXMLNodeTypeConstants[] = {UIntConstant("ELEMENT_NODE", 1), UIntConstant("TEXT_NODE", 3)};
// Constants are all this class has: the method and slot tables are null with count 0, and the
// final flag rules out subclasses.
const DeclaredClassDecl kXMLNodeTypeDecl = {"XMLNodeType",
                                            "flash.xml",
                                            NativeTypeDesc::kFlagFinal,
                                            DeclaredKind::kSlots,
                                            kXMLNodeTypeConstants,
                                            RD_COUNT_OF(kXMLNodeTypeConstants),
                                            nullptr,
                                            0,
                                            nullptr,
                                            0,
                                            nullptr,
                                            0};

} // namespace

// The extern declarations in the header give these const objects external linkage. Without that
// include they would be local to this file, and the record list macro could not link to them.
const DeclaredClassRecord kFlashXMLNodeClass(kXMLNodeDecl);
const DeclaredClassRecord kFlashXMLDocumentClass(kXMLDocumentDecl);
const DeclaredClassRecord kFlashXMLNodeTypeClass(kXMLNodeTypeDecl);

} // namespace AS3
} // namespace Rediduduv
