#pragma once
// ObjGroupTable: the face groups of one OBJ file by name. Names compare without regard to ASCII
// case, and a group keeps the name it was first written with. Groups are found through a hash of
// the lower-cased name while the file is read, and walked in name order (ObjNoCaseLess) when the
// scene is built.
//
// Why not an ordered map: a file of many groups would pay a tree node of its own and a walk of
// string compares for each group; here a group is an entry of a chunked list, found in one probe,
// and the order is made once, by a sort, when the whole file is known. The entries are never
// copied as the table grows (an array grown by doubling would touch half as much memory again,
// and free blocks the heap then gives back to the system in the middle of a read).
//
// The rule, kept here: a group's index, and where its entry lies, never change.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/obj/kviz_obj_chunked_list_internal.h"
#include "formats/obj/kviz_obj_records_internal.h"

class ObjGroupTable {
public:
    // The index of the group of the name, added with no runs when missing. Throws
    // std::bad_alloc when there is no room for it, the table unchanged.
    std::size_t Find(const std::string& name);
    std::size_t size() const { return mEntries.size(); }
    const std::string& Name(std::size_t group) const { return mEntries[group].mName; }
    ObjGroupRuns& Runs(std::size_t group) { return mEntries[group].mRuns; }
    const ObjGroupRuns& Runs(std::size_t group) const { return mEntries[group].mRuns; }
    // The groups' indices in the order of their names. Throws std::bad_alloc.
    std::vector<std::size_t> InNameOrder() const;

private:
    struct Entry {
        std::string mName;
        std::uint64_t mHash = 0;
        ObjGroupRuns mRuns;
    };
    static std::uint64_t Hash(const std::string& name);
    // The slot holding the group of the name, or the empty slot where it goes.
    std::size_t Place(const std::string& name, std::uint64_t hash) const;
    // Room in the slots for one more group, kept at most half full.
    void MakeRoom();

    // Chunks of 256 entries.
    ObjChunkedList<Entry, 8> mEntries;
    // An entry's index plus one; 0 for an empty slot. The count is a power of two.
    std::vector<std::uint32_t> mSlots;
};
