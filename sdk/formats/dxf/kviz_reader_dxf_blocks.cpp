// Block insertions of the DXF reader: every INSERT makes a node of its own, nested insertions
// becoming child nodes. A block's definition is read once per read, the first time it is
// inserted; its insertions share the mesh it makes. Nested insertions are walked with a stack of
// the reader's own, so a deep drawing needs no deep call stack.
#include <cmath>

#include "formats/dxf/kviz_dxf_mesh_lists_internal.h"
#include "formats/dxf/kviz_dxf_pair_reader_internal.h"
#include "formats/dxf/kviz_dxf_reader_tables_internal.h"
#include "formats/dxf/kviz_reader_dxf.h"
#include "io/kviz_out_of_memory_internal.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"

namespace {

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
// The node's whole transform follows its parent's, scaling included: a block inserted turned
// inside a block scaled unevenly is sheared, as the drawing has it.
constexpr int kInheritWholeParentTransform = 1;

// A direction of the drawing (Z up) in the scene's axes (Y up).
KVizVec4 SceneDirection(const double d[3]) {
    return KVizVec4(d[0], d[2], -d[1], 0.0);
}

// The axes of the object coordinates of an extrusion direction (the drawing's arbitrary axis
// rule): x is the world Y, or near the poles the world Z, crossed with the direction. False for
// the drawing's own axes, or a direction of no length.
bool ObjectAxes(const double extrusion[3], double axes[3][3]) {
    const double length = std::sqrt(extrusion[0] * extrusion[0] + extrusion[1] * extrusion[1] +
                                    extrusion[2] * extrusion[2]);
    if (!(length > 0.0) || !std::isfinite(length)) return false;
    const double n[3] = {extrusion[0] / length, extrusion[1] / length, extrusion[2] / length};
    if (n[0] == 0.0 && n[1] == 0.0 && n[2] > 0.0) return false;
    const bool polar = std::fabs(n[0]) < 1.0 / 64.0 && std::fabs(n[1]) < 1.0 / 64.0;
    // world Y × n near the poles, world Z × n elsewhere
    double x[3];
    if (polar) {
        x[0] = n[2];
        x[1] = 0.0;
        x[2] = -n[0];
    } else {
        x[0] = -n[1];
        x[1] = n[0];
        x[2] = 0.0;
    }
    const double xl = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (double& v : x) v /= xl;
    const double y[3] = {n[1] * x[2] - n[2] * x[1], n[2] * x[0] - n[0] * x[2],
                         n[0] * x[1] - n[1] * x[0]};
    for (int c = 0; c < 3; ++c) {
        axes[0][c] = x[c];
        axes[1][c] = y[c];
        axes[2][c] = n[c];
    }
    return true;
}

}  // namespace

bool KVizReaderDxf::ReadInsertRecord(DxfInsertion& insertion) {
    DxfInsertTransform& transform = insertion.mTransform;
    DxfInsertGrid& grid = insertion.mGrid;
    std::int64_t end = 0;
    while (true) {
        end = mPairs->Tell();
        if (!ReadGroupPair()) return false;
        if (mCode == 0) break;
        if (mCode == 2) {
            insertion.mBlock = mValue;
        } else if (mCode == 10 || mCode == 20 || mCode == 30) {
            transform.mPoint[mCode / 10 - 1] = NumberValue();
        } else if (mCode >= 41 && mCode <= 43) {
            transform.mScale[mCode - 41] = NumberValue();
        } else if (mCode == 50) {
            transform.mRotation = NumberValue();
        } else if (mCode == 210 || mCode == 220 || mCode == 230) {
            transform.mExtrusion[(mCode - 210) / 10] = NumberValue();
        } else if (mCode == 70) {
            grid.mColumns = IntValue();
        } else if (mCode == 71) {
            grid.mRows = IntValue();
        } else if (mCode == 44) {
            grid.mColumnSpacing = NumberValue();
        } else if (mCode == 45) {
            grid.mRowSpacing = NumberValue();
        }
    }
    // The entity that ends the insertion is read by the caller.
    return mPairs->Seek(end);
}

bool KVizReaderDxf::ReadInsert(KVizNode* parent) {
    DxfInsertion insertion;
    if (!ReadInsertRecord(insertion)) return false;
    if (insertion.mBlock.empty()) return true;
    const std::int64_t end = mPairs->Tell();
    // The walk reads the definitions it meets for the first time, elsewhere in the file.
    return InsertBlockTree(parent, insertion) && mPairs->Seek(end);
}

bool KVizReaderDxf::InsertBlockTree(KVizNode* parent, const DxfInsertion& insertion) {
    // One walk at a time: a walk reads definitions, never insertions of the entities.
    std::vector<DxfBlockLevel>& levels = mLevels;
    levels.assign(1, DxfBlockLevel());
    levels[0].mNode = parent;
    levels[0].mInsertions = &insertion;
    levels[0].mCount = 1;
    bool walked = false;
    try {
        walked = WalkBlockTree(levels);
    } catch (...) {
        AbandonBlockTree(levels);
        throw;
    }
    if (!walked) AbandonBlockTree(levels);
    return walked;
}

bool KVizReaderDxf::WalkBlockTree(std::vector<DxfBlockLevel>& levels) {
    while (!levels.empty()) {
        DxfBlockLevel& level = levels.back();
        if (level.mNext == level.mCount) {
            if (level.mDefinition && !FinishBlockNode(level)) return false;
            levels.pop_back();
            continue;
        }
        const int depth = static_cast<int>(levels.size()) - 1;
        if (!level.mStarted && !StartInsertion(level, depth)) return false;
        if (level.mCell == level.mRows * level.mColumns) {
            ++level.mNext;
            level.mStarted = false;
            continue;
        }
        if (!InsertNextCell(levels)) return false;
    }
    return true;
}

bool KVizReaderDxf::StartInsertion(DxfBlockLevel& level, int depth) {
    const DxfInsertion& insertion = level.mInsertions[level.mNext];
    // The block as it is defined: names are found whatever their letter case.
    std::string name = insertion.mBlock;
    DxfBlockDefinition* block = name.empty() ? nullptr : FindBlock(name);
    if (!MayInsert(block, depth)) return false;
    level.mStarted = true;
    level.mTarget = block;
    level.mCell = 0;
    level.mRows = level.mColumns = 0;
    if (!block) return true;
    // A grid (MINSERT) repeats the block along its rows and columns; rows or columns without
    // spacing lie on each other and count once, as other programs draw them.
    const DxfInsertGrid& grid = insertion.mGrid;
    const auto cells = [](int count, double spacing) -> std::int64_t {
        if (count < 1) return 0;
        return spacing != 0.0 ? count : 1;
    };
    std::int64_t rows = cells(grid.mRows, grid.mRowSpacing);
    std::int64_t columns = cells(grid.mColumns, grid.mColumnSpacing);
    const std::int64_t spacedRows = grid.mRowSpacing != 0.0 ? grid.mRows : 1;
    const std::int64_t spacedColumns = grid.mColumnSpacing != 0.0 ? grid.mColumns : 1;
    // A single insertion, whatever its counts say, unless the spaced counts make a grid.
    if (spacedRows * spacedColumns <= 1) rows = columns = 1;
    const std::int64_t copies = rows * columns;
    if (copies > 1) {
        // The further copies are insertions the file does not spell out: they count with those
        // inside blocks (each of which is counted as it is made).
        const std::int64_t uncounted = depth > 0 ? copies : copies - 1;
        if (uncounted > mMaxNestedInsertions - mNestedInsertions) {
            return RefuseInsertion("Grids of insertions make more insertions than a drawing of "
                                   "this size can hold: the read stops\n");
        }
        if (depth == 0) mNestedInsertions += copies - 1;
    }
    level.mRows = rows;
    level.mColumns = columns;
    return true;
}

bool KVizReaderDxf::InsertNextCell(std::vector<DxfBlockLevel>& levels) {
    DxfBlockLevel& level = levels.back();
    const int depth = static_cast<int>(levels.size()) - 1;
    const DxfInsertion& insertion = level.mInsertions[level.mNext];
    const DxfInsertGrid& grid = insertion.mGrid;
    const std::int64_t row = level.mCell / level.mColumns;
    const std::int64_t column = level.mCell % level.mColumns;
    ++level.mCell;
    DxfBlockDefinition& block = *level.mTarget;
    if (!ReadBlockDefinition(block)) return false;
    if (block.mText != DxfBlockDefinition::eRead) return true;
    if (depth > 0) ++mNestedInsertions;
    // The grid turns with the insertion, in its object coordinates, and is not scaled.
    DxfInsertTransform transform = insertion.mTransform;
    const double angle = transform.mRotation * kDegreesToRadians;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double x = static_cast<double>(column) * grid.mColumnSpacing;
    const double y = static_cast<double>(row) * grid.mRowSpacing;
    transform.mPoint[0] += c * x - s * y;
    transform.mPoint[1] += s * x + c * y;
    // The block's base point lands on the insertion point: the point moves back by the base
    // point as the block is scaled and turned.
    const double* base = block.mBase;
    const double scaled[3] = {base[0] * transform.mScale[0], base[1] * transform.mScale[1],
                              base[2] * transform.mScale[2]};
    transform.mPoint[0] -= c * scaled[0] - s * scaled[1];
    transform.mPoint[1] -= s * scaled[0] + c * scaled[1];
    transform.mPoint[2] -= scaled[2];
    KVizObjectName name(block.mName.c_str());
    mRenaming.Rename(name);
    KVizNode* node =
        KVizMadeOrOutOfMemory(KVizNode::Create(GetSdkManager(), name.GetCurrentName()));
    KVizNode* parent = level.mNode;
    DxfBlockLevel next;
    next.mNode = node;
    next.mParent = parent;
    next.mDefinition = &block;
    next.mTransform = transform;
    next.mInsertions = block.mInsertions.data();
    next.mCount = block.mInsertions.size();
    block.mOpen = true;
    try {
        levels.push_back(next);
    } catch (...) {
        block.mOpen = false;
        node->Destroy(true, false);
        throw;
    }
    return true;
}

bool KVizReaderDxf::FinishBlockNode(DxfBlockLevel& level) {
    DxfBlockDefinition& block = *level.mDefinition;
    KVizNode* node = level.mNode;
    block.mOpen = false;
    if (block.mGeometry) {
        KVizMesh* mesh = block.mMesh.Get();
        if (block.mMeshState == DxfBlockDefinition::eNoMesh) {
            // The first insertion finished makes the mesh the others share.
            if (!CountBlockFaces(block.mFaces.GetFaceCount())) return false;
            mesh = BuildMeshFromLists(block.mFaces);
            // Held by the node first: if the reference cannot be had, the mesh goes with it.
            if (mesh) node->SetNodeAttribute(mesh);
            if (mesh) block.mMesh.Reset(mesh);
            block.mMeshState = mesh ? DxfBlockDefinition::eMeshMade
                                    : DxfBlockDefinition::eMeshRefused;
            block.mFaces = DxfMeshLists();
        } else if (mesh) {
            node->SetNodeAttribute(mesh);
        }
    } else if (!block.mInsertsBlocks) {
        level.mNode = nullptr;
        node->Destroy(false, false);
        return true;
    }
    SetBlockTransform(node, level.mTransform);
    level.mParent->AddChild(node);
    level.mNode = nullptr;
    return true;
}

void KVizReaderDxf::AbandonBlockTree(std::vector<DxfBlockLevel>& levels) {
    // The first level's node is the caller's.
    for (std::size_t k = levels.size(); k-- > 1;) {
        DxfBlockLevel& level = levels[k];
        if (level.mDefinition) level.mDefinition->mOpen = false;
        if (level.mNode) level.mNode->Destroy(true, false);
        level.mNode = nullptr;
    }
    levels.clear();
}

bool KVizReaderDxf::MayInsert(const DxfBlockDefinition* block, int depth) {
    // A block that inserts itself, directly or through others, would be inserted without end:
    // the drawing is broken, and a part of it would be no truer than none.
    if (block && block->mOpen) return RefuseInsertion("A block inserts itself: the read stops\n");
    if (depth > 0 && mNestedInsertions >= mMaxNestedInsertions) {
        return RefuseInsertion("Blocks inserted inside blocks make more insertions than a "
                               "drawing of this size can hold: the read stops\n");
    }
    return true;
}

bool KVizReaderDxf::RefuseInsertion(const char* infoText) {
    GetError().SetLastError(eFileCorrupted);
    GetInfoText() += infoText;
    return false;
}

bool KVizReaderDxf::CountBlockFaces(std::int64_t faces) {
    mBlockFaces += faces;
    if (mBlockFaces <= mMaxBlockFaces) return true;
    GetError().SetLastError(eFileCorrupted);
    GetInfoText() += "Block insertions make more faces than a drawing of this size can hold: "
                     "the read stops\n";
    return false;
}

bool KVizReaderDxf::FindBlockSection() {
    const std::int64_t start = mPairs->Tell();
    const std::int64_t none = mBlocks->GetNoSectionFrom();
    if (none >= 0 && start >= none) return false;
    while (ReadGroupPair()) {
        if (!IsPair(0, "SECTION")) continue;
        if (!ReadGroupPair()) break;
        if (IsPair(2, "BLOCKS")) {
            mBlockPosition = mPairs->Tell();
            return true;
        }
    }
    mBlocks->SetNoSectionFrom(start);
    return false;
}

DxfBlockDefinition* KVizReaderDxf::FindBlock(std::string& name) {
    if (!mBlocks->IsScanStarted()) {
        const std::int64_t back = mPairs->Tell();
        if (mBlockPosition <= 0 && !FindBlockSection()) {
            mPairs->Seek(back);
            return nullptr;
        }
        mPairs->Seek(back);
        mBlocks->StartScan(mBlockPosition);
    }
    if (DxfBlockDefinition* met = mBlocks->FindMet(name)) return met;
    FinishBlockScan();
    return mBlocks->Find(name);
}

void KVizReaderDxf::FinishBlockScan() {
    if (!mBlocks->IsScanning()) return;
    const std::int64_t back = mPairs->Tell();
    // Each pair read is taken by the scan (see ReadGroupPair).
    if (mPairs->Seek(mBlocks->ScanAt())) {
        while (mBlocks->IsScanning() && ReadGroupPair()) {
        }
    }
    mBlocks->EndScan();
    mPairs->Seek(back);
}

bool KVizReaderDxf::ReadBlockDefinition(DxfBlockDefinition& block) {
    // A mesh made by an earlier insertion and destroyed since is made again from the text.
    if (block.mText == DxfBlockDefinition::eRead && block.mMeshState == DxfBlockDefinition::eMeshMade &&
        !block.mMesh.Get()) {
        block.Forget();
    }
    if (block.mText == DxfBlockDefinition::eRead) {
        // What a text read in passing had to say, as a read of it here would have said it.
        for (int k = 0; k < block.mWarningCount; ++k) Warn(static_cast<EWarning>(block.mWarnings[k]));
        if (!block.mBroken) return true;
        mPairs->MarkDamaged();
        return false;
    }
    if (block.mText != DxfBlockDefinition::eUnread) return true;
    const std::int64_t back = mPairs->Tell();
    if (!mPairs->Seek(block.mOffset) ||
        !ReadBlockBasePoint(block.mBase[0], block.mBase[1], block.mBase[2])) {
        // No node for its insertions; the read goes on after them.
        block.mText = DxfBlockDefinition::eNoBasePoint;
        mPairs->Seek(back);
        return true;
    }
    if (!ReadBlockEntities(block, false)) return false;
    mPairs->Seek(back);
    return true;
}

bool KVizReaderDxf::ReadBlockInPassing() {
    DxfBlockDefinition* block = mBlocks->FindMet(std::string(mValue));
    if (!block || block->mOffset != mPairs->Tell() || block->mText != DxfBlockDefinition::eUnread) {
        return true;
    }
    struct Passing {
        DxfBlockDefinition*& mAt;
        ~Passing() { mAt = nullptr; }
    } passing{mInPassing};
    mInPassing = block;
    return ReadBlockBasePoint(block->mBase[0], block->mBase[1], block->mBase[2]) &&
           ReadBlockEntities(*block, true);
}

bool KVizReaderDxf::ReadBlockEntities(DxfBlockDefinition& block, bool inPassing) {
    if (!mTextFaces) mTextFaces = std::make_unique<DxfMeshLists>();
    DxfMeshLists& faces = *mTextFaces;
    faces.Clear();
    while (true) {
        if (!ReadGroupPair()) return false;
        if (mCode != 0) continue;
        if (mValue == "ENDSEC" || mValue == "ENDBLK") break;
        // A block never ended: the section or the drawing's end is the reader's to see.
        if (inPassing && (mValue == "SECTION" || mValue == "EOF")) break;
        if (mValue == "POLYLINE") {
            AddPolylineToLists(faces);
            block.mGeometry = true;
        } else if (mValue == "3DFACE") {
            Add3DFaceToLists(faces);
            block.mGeometry = true;
        } else if (mValue == "INSERT") {
            block.mInsertsBlocks = true;
            DxfInsertion insertion;
            if (!ReadInsertRecord(insertion)) return false;
            if (!insertion.mBlock.empty()) block.mInsertions.push_back(std::move(insertion));
        } else {
            NoteEntity();
        }
    }
    block.mFaces.AssignCompact(faces);
    block.mText = DxfBlockDefinition::eRead;
    return true;
}

bool KVizReaderDxf::ReadBlockBasePoint(double& x, double& y, double& z) {
    x = y = z = 0.0;
    while (true) {
        const std::int64_t before = mPairs->Tell();
        if (!ReadGroupPair()) return false;
        if (mCode == 0) return mPairs->Seek(before);
        if (mCode == 10) {
            x = NumberValue();
        } else if (mCode == 20) {
            y = NumberValue();
        } else if (mCode == 30) {
            z = NumberValue();
        }
    }
}

bool KVizReaderDxf::ReadEntitiesNode(KVizNode* parent, const char* name) {
    KVizNode* node = KVizMadeOrOutOfMemory(KVizNode::Create(GetSdkManager(), name));
    DxfMeshLists lists;
    bool geometry = false;
    while (true) {
        if (!ReadGroupPair()) {
            node->Destroy(true, false);
            return false;
        }
        if (mCode != 0) continue;
        if (mValue == "ENDSEC" || mValue == "ENDBLK") break;
        if (mValue == "POLYLINE") {
            AddPolylineToLists(lists);
            geometry = true;
        } else if (mValue == "3DFACE") {
            Add3DFaceToLists(lists);
            geometry = true;
        } else if (mValue == "INSERT") {
            if (!ReadInsert(parent)) {
                node->Destroy(true, false);
                return false;
            }
        } else {
            NoteEntity();
        }
    }
    if (!geometry) {
        node->Destroy(false, false);
        return true;
    }
    if (KVizMesh* mesh = BuildMeshFromLists(lists)) {
        node->SetNodeAttribute(mesh);
    }
    SetBlockTransform(node, DxfInsertTransform());
    parent->AddChild(node);
    return true;
}

void KVizReaderDxf::SetBlockTransform(KVizNode* node, const DxfInsertTransform& transform) {
    const double* s = transform.mScale;
    const double* p = transform.mPoint;
    node->SetTransformationInheritType(kInheritWholeParentTransform);
    if (s[0] != 1.0 || s[1] != 1.0 || s[2] != 1.0) node->SetLclScaling(KVizVec4(s[0], s[2], s[1]));
    double axes[3][3];
    if (ObjectAxes(transform.mExtrusion, axes)) {
        // The block's axes turned about the direction, then carried to its object axes; the
        // point is in those axes too.
        const double angle = transform.mRotation * kDegreesToRadians;
        const double c = std::cos(angle);
        const double sn = std::sin(angle);
        double blockX[3], blockY[3], world[3];
        for (int k = 0; k < 3; ++k) {
            blockX[k] = c * axes[0][k] + sn * axes[1][k];
            blockY[k] = -sn * axes[0][k] + c * axes[1][k];
            world[k] = p[0] * axes[0][k] + p[1] * axes[1][k] + p[2] * axes[2][k];
        }
        // Scene X, Y and Z are the drawing's x, z and -y.
        KVizAffineMatrix rotation;
        rotation.SetRow(0, SceneDirection(blockX));
        rotation.SetRow(1, SceneDirection(axes[2]));
        rotation.SetRow(2, SceneDirection(blockY) * -1.0);
        node->SetLclRotation(rotation.GetR());
        node->SetLclTranslation(SceneDirection(world));
        return;
    }
    if (transform.mRotation != 0.0) node->SetLclRotation(KVizVec4(0.0, transform.mRotation, 0.0));
    if (p[0] != 0.0 || p[1] != 0.0 || p[2] != 0.0) {
        node->SetLclTranslation(KVizVec4(p[0], p[2], -p[1]));
    }
}
