// The flash.net classes without behaviour: movies can name, construct and call them; their
// members only warn (NetConnection.connect not even that).
#pragma once

#include "as3/classes/system/DeclaredClass.h"

namespace Rediduduv {
namespace AS3 {

extern const DeclaredClassRecord kNetConnectionClass;
extern const DeclaredClassRecord kXMLSocketClass;
extern const DeclaredClassRecord kURLStreamClass;
extern const DeclaredClassRecord kLocalConnectionClass;
extern const DeclaredClassRecord kFileReferenceListClass;
extern const DeclaredClassRecord kFileFilterClass;
extern const DeclaredClassRecord kResponderClass;
extern const DeclaredClassRecord kObjectEncodingClass;
extern const DeclaredClassRecord kIDynamicPropertyOutputClass;
extern const DeclaredClassRecord kIDynamicPropertyWriterClass;

#define RD_NET_DECLARED_CLASS_RECORDS                                                                        \
    &kNetConnectionClass.desc, &kXMLSocketClass.desc, &kURLStreamClass.desc, &kLocalConnectionClass.desc,    \
        &kFileReferenceListClass.desc, &kFileFilterClass.desc, &kResponderClass.desc,                        \
        &kObjectEncodingClass.desc, &kIDynamicPropertyOutputClass.desc, &kIDynamicPropertyWriterClass.desc

} // namespace AS3
} // namespace Rediduduv
