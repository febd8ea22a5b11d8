// Mesh geometry: control points, polygons and edges. Polygons come as one index list whose last
// index of each polygon is stored complemented; every index is checked against the control points
// read, and a polygon naming one that does not exist is left out.
#include <new>
#include <vector>

#include "file/kviz.h"
#include "file/kviz_field_values.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "scene/kviz_mesh.h"

namespace {

// Room the mesh could not make fails the read (the importer reports it): a mesh read without its
// points or polygons would pass for a whole one.
void Need(bool made) {
    if (!made) throw std::bad_alloc();
}

}  // namespace

bool KVizReaderViz6::ReadMesh(KVizMesh& mesh) {
    KViz& viz = Viz();
    viz.FieldReadNamedInt("GeometryVersion", 0);
    ReadMeshVertices(mesh);
    ReadMeshPolygonIndex(mesh);
    ReadMeshEdges(mesh);
    ReadLayers(mesh);
    ReadLink(mesh);
    ReadShapes(mesh);
    return true;
}

void KVizReaderViz6::ReadMeshVertices(KVizMesh& mesh) {
    KViz& viz = Viz();
    if (!viz.FieldReadBegin("Vertices")) return;
    const KVizFieldValues* values = viz.FieldReadGetValues();
    const int count = values ? values->GetValueCount() / 3 : 0;
    if (count > 0) {
        Need(mesh.InitControlPoints(count));
        KVizVec4* points = mesh.GetControlPoints();
        for (int i = 0; i < count; ++i) {
            points[i] = KVizVec4(values->GetDouble(3 * i), values->GetDouble(3 * i + 1),
                                 values->GetDouble(3 * i + 2), 0.0);
        }
    }
    viz.FieldReadEnd();
}

void KVizReaderViz6::ReadMeshPolygonIndex(KVizMesh& mesh) {
    KViz& viz = Viz();
    if (!viz.FieldReadBegin("PolygonVertexIndex")) return;
    const KVizFieldValues* values = viz.FieldReadGetValues();
    const int n = values ? values->GetValueCount() : 0;
    const int points = mesh.GetControlPointsCount();
    int polygons = 0;
    for (int i = 0; i < n; ++i) polygons += values->GetInt(i) < 0 ? 1 : 0;
    Need(mesh.ReservePolygons(polygons + 1, n));
    // One pass: each polygon's indexes are decoded into the reader's room as they are met, and
    // the polygon, checked whole, goes into the mesh at once. The room, kept from polygon to
    // polygon, grows to the largest polygon only.
    std::vector<int>& corners = mPolygonCorners;
    corners.clear();
    bool dropped = false;
    bool valid = true;
    auto flush = [&]() {
        if (!corners.empty() && valid) {
            Need(mesh.AddPolygonOf(corners.data(), static_cast<int>(corners.size())));
        }
        dropped = dropped || (!corners.empty() && !valid);
        corners.clear();
        valid = true;
    };
    for (int i = 0; i < n; ++i) {
        const int value = values->GetInt(i);
        const int index = value >= 0 ? value : ~value;
        valid = valid && index < points;
        corners.push_back(index);
        if (value < 0) flush();
    }
    flush();
    if (dropped) Warn("polygons naming control points that do not exist were left out");
    viz.FieldReadEnd();
}

void KVizReaderViz6::ReadMeshEdges(KVizMesh& mesh) {
    KViz& viz = Viz();
    if (!viz.FieldReadBegin("Edges")) return;
    const KVizFieldValues* values = viz.FieldReadGetValues();
    const int n = values ? values->GetValueCount() : 0;
    if (n > 0) {
        Need(mesh.SetEdgeCount(n));
        for (int i = 0; i < n; ++i) mesh.SetEdge(i, values->GetInt(i));
    }
    viz.FieldReadEnd();
}
