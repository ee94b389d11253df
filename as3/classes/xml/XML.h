// The script class XML: an instance stands for one node of a tree it shares with the other
// instances made from that tree; conversion from text runs the parser with the class settings.
// Game thread only.
#pragma once

#include <memory>

#include "as3/classes/xml/XMLNode.h"
#include "as3/classes/xml/XMLParser.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

extern const NativeClassDesc kXMLClassDesc;

class XML : public Instance {
public:
    explicit XML(InstanceTraits* traits) : Instance(traits) {}
    ~XML() override = default;

    // The XML instance a value holds, or null.
    static XML* FromValue(const AS3Value& value);

    XMLNode* GetNode() const { return node_; }
    // The node becomes this instance's; tree keeps the node's tree alive.
    void SetNode(std::shared_ptr<XMLNode> tree, XMLNode* node) {
        tree_ = std::move(tree);
        node_ = node;
    }
    // Fills the instance from a constructor argument (none: argc 0); raises the parser's
    // TypeError and leaves an empty text node when the text does not parse.
    void Convert(VM& vm, uint32_t argc, const AS3Value* argv);

    // The class settings: the defaults (the script-visible settings members are not built yet).
    static XMLSettings Settings() { return {}; }

private:
    std::shared_ptr<XMLNode> tree_;
    XMLNode* node_ = nullptr;
};

} // namespace AS3
} // namespace Rediduduv
