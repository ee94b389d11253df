// ResourceHandle: resolving an indexed handle through a resource binding.
#include "render/resource/ResourceHandle.h"

#include "render/resource/ResourceBinding.h"

namespace Rediduduv {
namespace RIr {

Resource* ResourceHandle::GetResource(const ResourceBinding* binding) const {
    if (kind_ == kDirect)
        return resource_;
    if (!binding)
        return nullptr;
    // The binding keeps its entries, so the copy's reference may go at once.
    ResourceBindData data;
    binding->GetResourceData(&data, bindIndex_);
    return data.resource.Get();
}

} // namespace RIr
} // namespace Rediduduv
