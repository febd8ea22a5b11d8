#pragma once
// DxfMeshLists: the geometry the DXF reader gathers for one mesh before it makes it: the vertex
// list (scene axes), the face records (vertex count, colour number, indexes into the vertex list)
// and whether any face got a colour. Welding finds, for a new point, the first vertex of the list
// within 1e-6 of it on every axis through a grid of small cells, so that it costs about the same
// whatever the length of the list.

#include <cstdint>
#include <vector>

#include "core/math/kviz_vector.h"

class DxfMeshLists {
public:
    int GetVertexCount() const { return static_cast<int>(mVertices.size()); }
    const std::vector<KVizVec4>& GetVertices() const { return mVertices; }
    // The new vertex's index.
    int AddVertex(const KVizVec4& point);
    // The first vertex equal to the point, else the point added.
    int WeldVertex(const KVizVec4& point);

    // indexes[0..count-1] in the order the polygon gets them.
    void AddFace(int colorNumber, const int* indexes, int count);
    void MarkColored() { mHasColor = true; }
    bool HasColor() const { return mHasColor; }

    // Empties the lists, keeping their room for the next mesh gathered in them.
    void Clear();
    // The vertices, faces and colour flag of the other lists, in room of their exact size.
    void AssignCompact(const DxfMeshLists& other);

    // Face records one after the other: count, colour number, then count vertex indexes.
    const std::vector<int>& GetFaceRecords() const { return mFaces; }
    int GetFaceCount() const { return mFaceCount; }
    int GetFaceVertexCount() const { return static_cast<int>(mFaces.size()) - 2 * mFaceCount; }

private:
    // A cell of the grid and its vertices in list order, chained through mNext; a slot of the
    // open-addressed cell table, empty while mFirst is -1.
    struct Cell {
        std::int64_t mKey[3];
        int mFirst = -1;
        int mLast = -1;
    };

    const Cell* FindCell(const std::int64_t (&key)[3]) const;
    Cell& AddToCell(const std::int64_t (&key)[3]);
    void GrowCells();
    // Adds the vertices the grid does not hold yet.
    void IndexPending();
    int FindEqual(const KVizVec4& point) const;

    std::vector<KVizVec4> mVertices;
    std::vector<int> mFaces;
    int mFaceCount = 0;
    bool mHasColor = false;

    // Built on the first weld only.
    std::vector<Cell> mCells;
    std::size_t mUsedCells = 0;
    std::vector<int> mNext;
    int mIndexed = 0;
};
