// flash.xml.XMLNode, XMLDocument and XMLNodeType: declared so that movies naming them load; the
// nodes are plain slots and every member only warns. Script XML work uses the top-level XML.
#pragma once

#include "as3/classes/system/DeclaredClass.h"

namespace Rediduduv {
namespace AS3 {

extern const DeclaredClassRecord kFlashXMLNodeClass;
extern const DeclaredClassRecord kFlashXMLDocumentClass;
extern const DeclaredClassRecord kFlashXMLNodeTypeClass;

#define RD_FLASH_XML_CLASS_RECORDS                                                                           \
    &kFlashXMLNodeClass.desc, &kFlashXMLDocumentClass.desc, &kFlashXMLNodeTypeClass.desc

} // namespace AS3
} // namespace Rediduduv
