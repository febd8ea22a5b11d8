#pragma once

// Where each name's first child stands in a long child list, so that finding a child by name
// does not read the whole list every time (the runner builds scenes of many thousands of objects
// under one parent, each looked for by its path).
//
// The index describes the list as it was when last used and brings itself up to date on the next
// look-up: entries appended since are added; a list that lost or moved an entry (its last indexed
// entry no longer stands where it stood, or the list is shorter) or a rename anywhere in the
// scene (RenameCount) makes it start again. Entries are never changed in place.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/halvex/halvex_string.h"

namespace Halvex::detail {

struct ObjectData;

class ChildNameIndex {
public:
    using List = std::vector<std::shared_ptr<ObjectData>>;

    // The first live entry of that name in the list (the one this index is kept for), or null.
    // Never throws: an index that cannot grow is dropped and the list read through.
    const std::shared_ptr<ObjectData>* Find(const List& children, const CString& name) noexcept;

private:
    bool Describes(const List& children) const;
    void CatchUp(const List& children);

    std::unordered_map<std::wstring, std::size_t> first_;
    std::size_t covered_ = 0;
    const ObjectData* lastCovered_ = nullptr;
    std::uint64_t renames_ = 0;
};

// Counts the renames of objects: a name index made before the last one no longer holds.
void NoteRename();
std::uint64_t RenameCount();

}  // namespace Halvex::detail
