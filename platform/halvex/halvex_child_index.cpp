#include "platform/halvex/halvex_child_index.h"

#include <new>

#include "platform/halvex/halvex_object.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex::detail {

namespace {
std::uint64_t gRenames = 0;
}  // namespace

void NoteRename() { ++gRenames; }
std::uint64_t RenameCount() { return gRenames; }

bool ChildNameIndex::Describes(const List& children) const {
    if (renames_ != gRenames || covered_ > children.size()) return false;
    // An entry taken out before the last indexed one moves that one down; one put back after it
    // stands elsewhere: either way the last indexed entry is no longer where it was.
    return covered_ == 0 || children[covered_ - 1].get() == lastCovered_;
}

void ChildNameIndex::CatchUp(const List& children) {
    if (!Describes(children)) {
        first_.clear();
        covered_ = 0;
        lastCovered_ = nullptr;
    }
    renames_ = gRenames;
    for (; covered_ < children.size(); ++covered_) {
        const ObjectData* child = children[covered_].get();
        if (child) first_.try_emplace(child->name.GetWideString(), covered_);
        lastCovered_ = child;
    }
}

const std::shared_ptr<ObjectData>* ChildNameIndex::Find(const List& children, const CString& name) noexcept {
    try {
        CatchUp(children);
    } catch (const std::bad_alloc&) {
        first_.clear();
        covered_ = 0;
        lastCovered_ = nullptr;
        return FindSlotByName(children, name);
    }
    const auto found = first_.find(name.GetWideString());
    if (found == first_.end()) return nullptr;
    const std::shared_ptr<ObjectData>& child = children[found->second];
    // The first of the name was deleted but is still listed: a later one may be live.
    return child->deleted ? FindSlotByName(children, name) : &child;
}

}  // namespace Halvex::detail
