// Constraints lose their reason to be when every object that constrains them is gone: deleting a
// camera's interest leaves the camera free, without a direction constraint.
#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex::detail {

namespace {

bool Orphaned(const ObjectData& constraint) {
    const auto& constraining = SceneOf(constraint).constraining;
    if (constraining.empty()) return false;
    for (const auto& item : constraining)
        if (auto object = item.lock(); object && !object->deleted) return false;
    return true;
}

void DeleteOrphansUnder(const ObjectPtr& object) {
    if (const ObjectPtr kinematics = FindByName(object->properties, L"Kinematics"))
        for (const ObjectPtr& constraint : SceneOf(*kinematics).constraints)
            if (!constraint->deleted && Orphaned(*constraint)) DeleteObject(constraint);
    for (const ObjectPtr& child : object->children)
        if (!child->deleted) DeleteOrphansUnder(child);
}

}  // namespace

void DeleteOrphanedConstraints() {
    const CRef root = Application().GetActiveSceneRoot();
    if (root.IsValid()) DeleteOrphansUnder(root.Data());
}

}  // namespace Halvex::detail
