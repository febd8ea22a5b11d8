#pragma once
// ObjGroupTable: the face groups of one OBJ file by name. Names compare without regard to ASCII
// case, and a group keeps the name it was first written with. Groups are found through a folded
// name hash kept in KNameTable position tables while the file is read, and walked in name order
// (ObjNoCaseLess) when the scene is built.
//
// Why not an ordered map: a file of many groups would pay a tree node of its own and a walk of
// string compares for each group; here a group is an entry of a chunked list, found in one probe,
// and the order is made once, by a sort, when the whole file is known. The entries are never
// copied as the table grows (an array grown by doubling would touch half as much memory again,
// and free blocks the heap then gives back to the system in the middle of a read).
//
// One position table holds a bounded number of positions; a file of more groups than that gets
// one table per stretch of that many groups, each searched in turn, so that every group is still
// found by a probe and never by a scan of the groups.
//
// The rule, kept here: a group's index, and where its entry lies, never change.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/support/kname_table.h"
#include "formats/obj/kviz_obj_chunked_list_internal.h"
#include "formats/obj/kviz_obj_records_internal.h"

class ObjGroupTable {
public:
    // Groups per position table: the most one table holds unless a smaller count is asked for.
    static constexpr int kMostPerTable = KNameTable::kMaxPositions - 1;
    explicit ObjGroupTable(int perTable = kMostPerTable);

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
        std::uint32_t mHash = 0;
        ObjGroupRuns mRuns;
    };
    // Brings the position tables up to every entry. Throws std::bad_alloc, the entries unchanged
    // (a table left short is brought up by the next call).
    void CoverAll();
    // The group of the name, or size() when there is none.
    std::size_t Lookup(const std::string& name, std::uint32_t hash) const;

    // Chunks of 256 entries.
    ObjChunkedList<Entry, 8> mEntries;
    // mTables[k] holds the positions of entries [k * mPerTable, (k + 1) * mPerTable).
    std::vector<KNameTable> mTables;
    std::size_t mPerTable;
};
