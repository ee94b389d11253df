// The machine's XML support operations.
#include "as3/classes/xml/E4XSupport.h"

#include <memory>

#include "as3/classes/xml/TypeDescriber.h"
#include "as3/classes/xml/XML.h"
#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

bool E4XSupport::DescribeType(const AS3Value& value, AS3Value& out) {
    std::shared_ptr<XMLNode> tree(TypeDescriber(vm_).Describe(value));
    Multiname mn = Multiname::FromPackageAndName(vm_, "", "XML");
    ClassTraits* ct = vm_.GetClassTraits(mn, vm_.GetSystemDomain());
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
    AS3Value made;
    if (!tree || !it || !it->MakeInstance(made))
        return false;
    XML* xml = XML::FromValue(made);
    if (!xml)
        return false;
    XMLNode* root = tree.get();
    xml->SetNode(std::move(tree), root);
    out = made;
    return true;
}

} // namespace AS3
} // namespace Rediduduv
