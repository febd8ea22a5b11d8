/*
 * Learns the order of built-in names from one object and reuses it for later objects whose runs
 * and names agree. Take gets the object's runs into mRuns, tries the layouts already held and
 * falls back on Learn while there is room. Find, Count and SlotAt answer from the layout Take left
 * in mTaken, so after a failed Take they report nothing listed. Find also moves mNext, a cursor
 * that lets names asked for in list order skip the hash lookup.
 */
#include "formats/viz/kviz_builtin_places.h"

#include <cstring>

#include "core/object/kviz_object.h"
#include "core/object/kviz_object_internal.h"

namespace {

// Calls visit (place, name) for each built-in of the runs, as the mirror names it; stops when
// visit answers false.
template <class Visit>
bool ForEachName(const KVizObject& object, const std::vector<std::pair<int, int>>& runs,
                 Visit&& visit) {
    const KVizObject_internal* mirror = object.GetInternalObjectImpl();
    if (!mirror) return false;
    int place = 0;
    for (const auto& run : runs) {
        // place runs on across the runs: {10, 3} and {20, 2} visit slots 10, 11, 12, 20, 21 as
        // places 0 to 4.
        for (int k = 0; k < run.second; ++k, ++place) {
            if (!visit(place, mirror->GetDeferredPropertyName(run.first + k))) return false;
        }
    }
    return true;
}

}  // namespace

bool KVizBuiltInPlaces::Take(const KVizObject& object) {
    mTaken = nullptr;
    mTakenAt = -1;
    mNext = 0;
    if (!object.ListsOnlyUnmadeBuiltIns(mRuns)) return false;
    for (std::size_t i = 0; i < mLayouts.size(); ++i) {
        if (mLayouts[i]->runs == mRuns && Matches(*mLayouts[i], object)) {
            mTaken = mLayouts[i].get();
            mTakenAt = static_cast<int>(i);
            return true;
        }
    }
    if (mLayouts.size() >= kMaxLayouts) return false;
    Learn(object);
    if (mTaken) mTakenAt = static_cast<int>(mLayouts.size()) - 1;
    return mTaken != nullptr;
}

bool KVizBuiltInPlaces::Matches(const Layout& layout, const KVizObject& object) const {
    return ForEachName(object, layout.runs, [&](int place, const char* name) {
        const auto at = static_cast<std::size_t>(place);
        // Equal addresses settle it without reading the text; the copy is compared when the same
        // name comes from another address.
        return name && (name == layout.given[at] || layout.names[at] == name);
    });
}

void KVizBuiltInPlaces::Learn(const KVizObject& object) {
    auto made = std::make_unique<Layout>();
    Layout& layout = *made;
    layout.runs = mRuns;
    const bool named = ForEachName(object, mRuns, [&](int, const char* name) {
        if (!name) return false;
        layout.given.push_back(name);
        layout.names.emplace_back(name);
        return true;
    });
    if (!named) return;
    // The views look into the copies, which no longer move.
    mLayouts.reserve(mLayouts.size() + 1);
    for (std::size_t i = 0; i < layout.names.size(); ++i) {
        const auto [at, added] = layout.places.emplace(layout.names[i], static_cast<int>(i));
        // For names A, B, A the table ends with A at kShared and B at 1.
        if (!added) at->second = kShared;
    }
    layout.unique.resize(layout.names.size());
    for (std::size_t i = 0; i < layout.names.size(); ++i) {
        layout.unique[i] = layout.places.find(layout.names[i])->second >= 0;
    }
    mLayouts.push_back(std::move(made));
    // Moving the unique_ptr left the Layout where it was, so the reference is still good.
    mTaken = &layout;
}

int KVizBuiltInPlaces::Find(std::string_view name) {
    if (!mTaken) return kNotListed;
    const Layout& layout = *mTaken;
    if (mNext < layout.names.size() && layout.unique[mNext] && layout.names[mNext] == name) {
        return static_cast<int>(mNext++);
    }
    const auto at = layout.places.find(name);
    if (at == layout.places.end()) return kNotListed;
    // A shared name leaves the cursor alone, since its place is not known.
    if (at->second >= 0) mNext = static_cast<std::size_t>(at->second) + 1;
    return at->second;
}

int KVizBuiltInPlaces::Count() const {
    return mTaken ? static_cast<int>(mTaken->names.size()) : 0;
}

int KVizBuiltInPlaces::SlotAt(int place) const {
    if (!mTaken || place < 0) return -1;
    for (const auto& run : mTaken->runs) {
        // With runs {10, 3} and {20, 2}, place 4 becomes 1 in the second run, slot 21.
        if (place < run.second) return run.first + place;
        place -= run.second;
    }
    return -1;
}
