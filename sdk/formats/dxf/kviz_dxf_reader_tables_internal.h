#pragma once
// The look-up tables of the DXF reader: layer names compare without regard to letter case and
// keep the form met first; blocks are found by their exact name, else by one that differs in
// letter case only.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "formats/dxf/kviz_dxf_mesh_lists_internal.h"

struct DxfNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// Layer name to the colour number of the LAYER table, sign included (negative: the layer is
// off). A layer given twice keeps its first entry.
class DxfLayerTable {
public:
    void Insert(const std::string& name, int colorNumber) { mColors.emplace(name, colorNumber); }
    // Null when the layer is not in the table.
    const int* Find(const std::string& name) const {
        const auto found = mColors.find(name);
        return found == mColors.end() ? nullptr : &found->second;
    }

private:
    std::map<std::string, int, DxfNameLess> mColors;
};

// The geometry gathered per layer, in layer-name order.
class DxfLayerLists {
public:
    using Map = std::map<std::string, DxfMeshLists, DxfNameLess>;

    DxfMeshLists& Get(const std::string& layer) { return mLists[layer]; }
    Map& GetAll() { return mLists; }

private:
    Map mLists;
};

// Where each block definition's entities start: the offset after the pair 2 that names it, the
// first definition of a name winning. Built once per file, on the first insertion.
class DxfBlockIndex {
public:
    bool IsBuilt() const { return mBuilt; }
    void SetBuilt() { mBuilt = true; }
    void Add(const std::string& name, std::int64_t offset) {
        mOffsets.emplace(name, offset);
        mAnyCase.emplace(name, name);
    }
    // -1 when there is no such block. A name of no definition finds the first one whose name
    // differs in letter case only, as DXF names do; the name becomes the definition's.
    std::int64_t Find(std::string& name) const {
        auto found = mOffsets.find(name);
        if (found == mOffsets.end()) {
            const auto other = mAnyCase.find(name);
            if (other == mAnyCase.end()) return -1;
            name = other->second;
            found = mOffsets.find(name);
        }
        return found == mOffsets.end() ? -1 : found->second;
    }
    // A search for the BLOCKS section that starts at or after this offset finds none; -1 while
    // no search has failed.
    std::int64_t GetNoSectionFrom() const { return mNoSectionFrom; }
    void SetNoSectionFrom(std::int64_t offset) { mNoSectionFrom = offset; }

private:
    bool mBuilt = false;
    std::unordered_map<std::string, std::int64_t> mOffsets;
    std::map<std::string, std::string, DxfNameLess> mAnyCase;
    std::int64_t mNoSectionFrom = -1;
};
