#pragma once
// The look-up tables of the DXF reader: layer names compare without regard to letter case and
// keep the form met first; blocks are found by their exact name, else by one that differs in
// letter case only. The block definitions, and the levels of the walk that inserts them.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/dxf/kviz_dxf_mesh_lists_internal.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_weak_object.h"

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

// The transform an INSERT gives its block node, in drawing axes.
struct DxfInsertTransform {
    double mPoint[3] = {0.0, 0.0, 0.0};
    double mScale[3] = {1.0, 1.0, 1.0};
    double mRotation = 0.0;
    // The extrusion direction: the point and the turn are in its object coordinates.
    double mExtrusion[3] = {0.0, 0.0, 1.0};
};

// The rows and columns of a grid of insertions (MINSERT); 1 and 1 for a single one.
struct DxfInsertGrid {
    int mColumns = 1;
    int mRows = 1;
    double mColumnSpacing = 0.0;
    double mRowSpacing = 0.0;
};

// One INSERT as the drawing gives it.
struct DxfInsertion {
    std::string mBlock;
    DxfInsertTransform mTransform;
    DxfInsertGrid mGrid;
};

// A block definition: where its text starts, and once a read has needed it, what the text
// holds. Its insertions share one mesh, made from the faces when the first insertion's node is
// finished (the faces are then let go).
struct DxfBlockDefinition {
    enum EText { eUnread, eRead, eNoBasePoint };
    enum EMesh { eNoMesh, eMeshMade, eMeshRefused };

    std::string mName;
    std::int64_t mOffset = -1;  // after the pair 2 that names it
    EText mText = eUnread;
    double mBase[3] = {0.0, 0.0, 0.0};
    DxfMeshLists mFaces;
    bool mGeometry = false;       // it holds a POLYLINE or a 3DFACE
    bool mInsertsBlocks = false;  // it holds an INSERT, whether or not it names a block
    std::vector<DxfInsertion> mInsertions;
    EMesh mMeshState = eNoMesh;
    KVizWeakObject<KVizMesh> mMesh;
    // Its insertion is being made: an insertion of it now would be inside itself.
    bool mOpen = false;
    // A text read as the reader passed it, before any insertion needed it, keeps what it has to
    // say for the first insertion: the warnings it gave, in order, and whether it ends the read
    // there (a record lost or broken), as a text read at the insertion would.
    std::uint8_t mWarnings[8] = {};
    std::uint8_t mWarningCount = 0;
    bool mBroken = false;

    // Forgets what a read made of the text.
    void Forget() {
        DxfBlockDefinition unread;
        unread.mName = std::move(mName);
        unread.mOffset = mOffset;
        *this = std::move(unread);
    }
};

// A block node being filled by a walk over nested insertions: the insertions its definition
// holds are made one grid cell at a time, each cell's node a level of its own above this one.
// The walk's first level holds the one insertion of the ENTITIES section, under the node the
// entities go to.
struct DxfBlockLevel {
    KVizNode* mNode = nullptr;
    KVizNode* mParent = nullptr;  // where the node goes when finished; null for the first level
    DxfBlockDefinition* mDefinition = nullptr;  // null for the first level
    DxfInsertTransform mTransform;              // the node's
    const DxfInsertion* mInsertions = nullptr;
    std::size_t mCount = 0;
    // The insertion being made, its block, and its grid's cells: made so far and in all.
    std::size_t mNext = 0;
    bool mStarted = false;
    DxfBlockDefinition* mTarget = nullptr;
    std::int64_t mRows = 0;
    std::int64_t mColumns = 0;
    std::int64_t mCell = 0;
};

// Every block definition of the file by its name, the first definition of a name winning. Built
// once per file by a scan of the pairs from the BLOCKS section on, up to the end of the file or
// up to a definition that ends its section before it is named. The scan takes the pairs as the
// reader reads them in file order (so that the BLOCKS section is not read twice over) and is
// finished by reading the rest only when a name is not among the definitions met so far.
class DxfBlockIndex {
public:
    // Starts the scan at that offset, forgetting what an earlier start had found.
    void StartScan(std::int64_t offset) {
        mDefinitions.clear();
        mAnyCase.clear();
        mAnyCaseMade = false;
        mScan = eOutside;
        mScanAt = offset;
    }
    bool IsScanStarted() const { return mScan != eNotStarted; }
    bool IsScanning() const { return mScan == eOutside || mScan == eInBlock; }
    // Where the scan reads next.
    std::int64_t ScanAt() const { return mScanAt; }
    // The pair read at start, the next one at next: the scan's own when it is the one the scan
    // reads next.
    void Take(std::int64_t start, std::int64_t next, int code, std::string_view value) {
        if (start != mScanAt || !IsScanning()) return;
        mScanAt = next;
        if (mScan == eOutside) {
            if (code == 0 && value == "EOF") mScan = eDone;
            if (code == 0 && value == "BLOCK") mScan = eInBlock;
        } else if (code == 0 && value == "ENDSEC") {
            mScan = eDone;
        } else if (code == 2) {
            Add(std::string(value), next);
            mScan = eOutside;
        }
    }
    // No pair is left to read where the scan is.
    void EndScan() { mScan = eDone; }
    // The definition of exactly that name among those the scan has met: the first of its name
    // whatever the rest of the file holds.
    DxfBlockDefinition* FindMet(const std::string& name) {
        const auto found = mDefinitions.find(name);
        return found == mDefinitions.end() ? nullptr : &found->second;
    }
    void Add(const std::string& name, std::int64_t offset) {
        if (mDefinitions.find(name) != mDefinitions.end()) return;
        DxfBlockDefinition& definition = mDefinitions[name];
        definition.mName = name;
        definition.mOffset = offset;
        // Met after all the others: the first of its name in any letter case only if no other is.
        if (mAnyCaseMade) mAnyCase.emplace(name, name);
    }
    // Null when there is no such block. A name of no definition finds the first one whose name
    // differs in letter case only, as DXF names do; the name becomes the definition's.
    DxfBlockDefinition* Find(std::string& name) {
        auto found = mDefinitions.find(name);
        if (found == mDefinitions.end()) {
            MakeAnyCase();
            const auto other = mAnyCase.find(name);
            if (other == mAnyCase.end()) return nullptr;
            name = other->second;
            found = mDefinitions.find(name);
        }
        return found == mDefinitions.end() ? nullptr : &found->second;
    }
    // Every definition read as if for the first time (a new read makes its own meshes).
    void ForgetReads() {
        for (auto& entry : mDefinitions) entry.second.Forget();
    }
    // A search for the BLOCKS section that starts at or after this offset finds none; -1 while
    // no search has failed.
    std::int64_t GetNoSectionFrom() const { return mNoSectionFrom; }
    void SetNoSectionFrom(std::int64_t offset) { mNoSectionFrom = offset; }

private:
    // The names in any letter case, made when a name is first not found as it is (most drawings
    // never need them): of names that differ in letter case only, the definition met first.
    void MakeAnyCase() {
        if (mAnyCaseMade) return;
        for (const auto& entry : mDefinitions) {
            const auto made = mAnyCase.emplace(entry.first, entry.first);
            if (made.second) continue;
            std::string& first = made.first->second;
            if (entry.second.mOffset < mDefinitions.find(first)->second.mOffset) first = entry.first;
        }
        mAnyCaseMade = true;
    }

    enum EScan { eNotStarted, eOutside, eInBlock, eDone };
    EScan mScan = eNotStarted;
    std::int64_t mScanAt = 0;
    // Node-based: a definition stays where it is while others are added.
    std::unordered_map<std::string, DxfBlockDefinition> mDefinitions;
    std::map<std::string, std::string, DxfNameLess> mAnyCase;
    bool mAnyCaseMade = false;
    std::int64_t mNoSectionFrom = -1;
};
