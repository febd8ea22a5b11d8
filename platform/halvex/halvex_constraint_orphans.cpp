// Constraints lose their reason to be when every object that constrains them is gone: deleting a
// camera's interest leaves the camera free, without a direction constraint.
#include <vector>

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

void DeleteOrphansOf(const ObjectPtr& object) {
    if (const ObjectPtr kinematics = FindByName(object->properties, L"Kinematics"))
        for (const ObjectPtr& constraint : SceneOf(*kinematics).constraints)
            if (!constraint->deleted && Orphaned(*constraint)) DeleteObject(constraint);
}

// Depth first with a stack of its own: a scene may be far deeper than the call stack.
void DeleteOrphansUnder(const ObjectPtr& object) {
    std::vector<ObjectPtr> pending{object};
    while (!pending.empty()) {
        const ObjectPtr current = std::move(pending.back());
        pending.pop_back();
        DeleteOrphansOf(current);
        for (auto child = current->children.rbegin(); child != current->children.rend(); ++child)
            if (!(*child)->deleted) pending.push_back(*child);
    }
}

}  // namespace

void DeleteOrphanedConstraints() {
    const CRef root = Application().GetActiveSceneRoot();
    if (root.IsValid()) DeleteOrphansUnder(root.Data());
}

}  // namespace Halvex::detail
