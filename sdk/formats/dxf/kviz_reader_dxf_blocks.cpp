// Block insertions of the DXF reader: every INSERT reads its block's definition from the file
// again into a node of its own, nested insertions becoming child nodes.
#include <cmath>

#include "formats/dxf/kviz_dxf_mesh_lists_internal.h"
#include "formats/dxf/kviz_dxf_pair_reader_internal.h"
#include "formats/dxf/kviz_dxf_reader_tables_internal.h"
#include "formats/dxf/kviz_reader_dxf.h"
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

bool KVizReaderDxf::ReadInsert(KVizNode* parent, int depth) {
    std::string block;
    InsertTransform transform;
    InsertGrid grid;
    std::int64_t end = 0;
    while (true) {
        end = mPairs->Tell();
        if (!ReadGroupPair()) return false;
        if (mCode == 0) break;
        if (mCode == 2) {
            block = mValue;
        } else if (mCode == 10 || mCode == 20 || mCode == 30) {
            transform.mPoint[mCode / 10 - 1] = DxfParseDouble(mValue);
        } else if (mCode >= 41 && mCode <= 43) {
            transform.mScale[mCode - 41] = DxfParseDouble(mValue);
        } else if (mCode == 50) {
            transform.mRotation = DxfParseDouble(mValue);
        } else if (mCode == 210 || mCode == 220 || mCode == 230) {
            transform.mExtrusion[(mCode - 210) / 10] = DxfParseDouble(mValue);
        } else if (mCode == 70) {
            grid.mColumns = DxfParseInt(mValue);
        } else if (mCode == 71) {
            grid.mRows = DxfParseInt(mValue);
        } else if (mCode == 44) {
            grid.mColumnSpacing = DxfParseDouble(mValue);
        } else if (mCode == 45) {
            grid.mRowSpacing = DxfParseDouble(mValue);
        }
    }
    if (block.empty()) {
        mPairs->Seek(end);
        return true;
    }
    // The block as it is defined: names are found whatever their letter case.
    const bool found = SeekBlock(block);
    if (!MayInsert(block, depth)) return false;
    if (found && !InsertGridOfBlock(parent, block, transform, grid, depth)) return false;
    mPairs->Seek(end);
    return true;
}

bool KVizReaderDxf::InsertGridOfBlock(KVizNode* parent, const std::string& block,
                                      const InsertTransform& transform, const InsertGrid& grid,
                                      int depth) {
    // A grid (MINSERT) repeats the block along its rows and columns; rows or columns without
    // spacing lie on each other and count once, as other programs draw them.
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
        // inside blocks (each of which is counted as it is read).
        const std::int64_t uncounted = depth > 0 ? copies : copies - 1;
        if (uncounted > mMaxNestedInsertions - mNestedInsertions) {
            return RefuseInsertion("Grids of insertions make more insertions than a drawing of "
                                   "this size can hold: the read stops\n");
        }
        if (depth == 0) mNestedInsertions += copies - 1;
    }
    const double angle = transform.mRotation * kDegreesToRadians;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (std::int64_t row = 0; row < rows; ++row) {
        for (std::int64_t column = 0; column < columns; ++column) {
            // The grid turns with the insertion, in its object coordinates, and is not scaled.
            const double x = static_cast<double>(column) * grid.mColumnSpacing;
            const double y = static_cast<double>(row) * grid.mRowSpacing;
            InsertTransform cell = transform;
            cell.mPoint[0] += c * x - s * y;
            cell.mPoint[1] += s * x + c * y;
            if (!InsertBlock(parent, block, cell, depth)) return false;
        }
    }
    return true;
}

bool KVizReaderDxf::InsertBlock(KVizNode* parent, const std::string& block,
                                InsertTransform transform, int depth) {
    double base[3];
    int flags = 0;
    if (!SeekBlock(block) || !ReadBlockBasePoint(base[0], base[1], base[2], flags)) return true;
    if (depth > 0) ++mNestedInsertions;
    // The block's base point lands on the insertion point: the point moves back by the base
    // point as the block is scaled and turned.
    const double scaled[3] = {base[0] * transform.mScale[0], base[1] * transform.mScale[1],
                              base[2] * transform.mScale[2]};
    const double angle = transform.mRotation * kDegreesToRadians;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    transform.mPoint[0] -= c * scaled[0] - s * scaled[1];
    transform.mPoint[1] -= s * scaled[0] + c * scaled[1];
    transform.mPoint[2] -= scaled[2];
    KVizObjectName name(block.c_str());
    mRenaming.Rename(name);
    mOpenBlocks.push_back(block);
    const bool read =
        ReadBlockNode(parent, name.GetCurrentName(), transform, false, depth + 1, block);
    mOpenBlocks.pop_back();
    return read;
}

bool KVizReaderDxf::MayInsert(const std::string& block, int depth) {
    // A block that inserts itself, directly or through others, would be inserted without end:
    // the drawing is broken, and a part of it would be no truer than none.
    for (const std::string& open : mOpenBlocks) {
        if (open == block) return RefuseInsertion("A block inserts itself: the read stops\n");
    }
    if (depth >= kMaxBlockDepth) {
        return RefuseInsertion("Blocks are nested deeper than 256 levels: the read stops\n");
    }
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

bool KVizReaderDxf::SeekBlock(std::string& name) {
    if (!mBlocks->IsBuilt()) {
        if (mBlockPosition <= 0 && !FindBlockSection()) return false;
        mBlocks->SetBuilt();
        // One pass over the definitions: each name's first BLOCK, up to the end of the file or
        // up to a definition that ends its section before it is named.
        mPairs->Seek(mBlockPosition);
        bool scanning = true;
        while (scanning && ReadGroupPair()) {
            if (IsPair(0, "EOF")) break;
            if (!IsPair(0, "BLOCK")) continue;
            while ((scanning = ReadGroupPair())) {
                if (IsPair(0, "ENDSEC")) {
                    scanning = false;
                    break;
                }
                if (mCode == 2) {
                    mBlocks->Add(mValue, mPairs->Tell());
                    break;
                }
            }
        }
    }
    const std::int64_t offset = mBlocks->Find(name);
    return offset >= 0 && mPairs->Seek(offset);
}

bool KVizReaderDxf::SeekBlock(const std::string& name) {
    std::string defined = name;
    return SeekBlock(defined);
}

bool KVizReaderDxf::ReadBlockBasePoint(double& x, double& y, double& z, int& flags) {
    x = y = z = 0.0;
    flags = 0;
    while (true) {
        const std::int64_t before = mPairs->Tell();
        if (!ReadGroupPair()) return false;
        if (mCode == 0) return mPairs->Seek(before);
        if (mCode == 10) {
            x = DxfParseDouble(mValue);
        } else if (mCode == 20) {
            y = DxfParseDouble(mValue);
        } else if (mCode == 30) {
            z = DxfParseDouble(mValue);
        } else if (mCode == 70) {
            flags = DxfParseInt(mValue);
        }
    }
}

bool KVizReaderDxf::ReadBlockNode(KVizNode* parent, const char* name,
                                  const InsertTransform& transform, bool nestedInsertsToParent,
                                  int depth, const std::string& block) {
    if (!TakeNode()) return false;
    KVizNode* node = KVizNode::Create(GetSdkManager(), name);
    if (!node) return false;
    // A block inserted before has its mesh: its faces are passed over, its insertions read.
    KVizMesh* shared = nullptr;
    if (!block.empty()) {
        const auto found = mBlockMeshes.find(block);
        if (found != mBlockMeshes.end()) shared = found->second.Get();
    }
    DxfMeshLists lists;
    bool geometry = false;
    bool kept = false;
    while (true) {
        if (!ReadGroupPair()) {
            node->Destroy(true, false);
            return false;
        }
        if (mCode != 0) continue;
        if (mValue == "ENDSEC" || mValue == "ENDBLK") break;
        if (mValue == "POLYLINE") {
            if (!shared) AddPolylineToLists(lists);
            geometry = true;
        } else if (mValue == "3DFACE") {
            if (!shared) Add3DFaceToLists(lists);
            geometry = true;
        } else if (mValue == "INSERT") {
            kept = kept || !nestedInsertsToParent;
            if (!ReadInsert(nestedInsertsToParent ? parent : node, depth)) {
                node->Destroy(true, false);
                return false;
            }
        } else {
            NoteEntity();
        }
    }
    if (geometry && !shared && depth > 0 && !CountBlockFaces(lists.GetFaceCount())) {
        node->Destroy(true, false);
        return false;
    }
    if (geometry) {
        KVizMesh* mesh = shared ? shared : BuildMeshFromLists(lists);
        if (mesh) node->SetNodeAttribute(mesh);
        if (mesh && !shared && !block.empty()) mBlockMeshes[block].Reset(mesh);
    } else if (!kept) {
        node->Destroy(false, false);
        GiveBackNode();
        return true;
    }
    if (node->GetNodeAttribute() || node->GetChildCount() > 0) GiveBackNode();
    SetBlockTransform(node, transform);
    parent->AddChild(node);
    return true;
}

void KVizReaderDxf::SetBlockTransform(KVizNode* node, const InsertTransform& transform) {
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
