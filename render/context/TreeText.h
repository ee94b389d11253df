// Text nodes of the render tree. Their data (kind 5) is defined by the text engine, which creates
// it through Context::CreateEntry like the other kinds and marks content changes with 0x400.
#pragma once

#include "render/context/TreeNode.h"

namespace Rediduduv {
namespace Render {

class TreeText : public TreeNode {};

} // namespace Render
} // namespace Rediduduv
