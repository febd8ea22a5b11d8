// Taking back elements without memory: what a plug-in's rollback calls while the host has none
// left. Reads and deletions in place; no handle array, no command record.
#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex {

CRef Scene::GetActiveMaterialLibrary() const { return data_ ? CRef(detail::Library()) : CRef(); }

namespace Removal {

long ChildCount(const CRef& element) noexcept {
    return element.IsValid() ? static_cast<long>(element.Data()->children.size()) : 0;
}

CRef ChildAt(const CRef& element, long index) noexcept {
    if (!element.IsValid() || index < 0 || index >= ChildCount(element)) return CRef();
    const auto& child = element.Data()->children[static_cast<std::size_t>(index)];
    return child && !child->deleted ? CRef(child) : CRef();
}

bool Delete(const CRef& element) noexcept {
    if (!element.IsValid()) return false;
    detail::DeleteObject(element.Data());
    return true;
}

}  // namespace Removal

}  // namespace Halvex
