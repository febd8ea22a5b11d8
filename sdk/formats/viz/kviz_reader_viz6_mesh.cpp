// Mesh geometry: control points, polygons and edges. Polygons come as one index list whose last
// index of each polygon is stored complemented; every index is checked against the control points
// read, and a polygon naming one that does not exist is left out.
#include <vector>

#include "file/kviz.h"
#include "file/kviz_field_values.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "scene/kviz_mesh.h"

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
    if (count > 0 && mesh.InitControlPoints(count)) {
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
    std::vector<int> polygon;
    int polygons = 0;
    for (int i = 0; i < n; ++i) polygons += values->GetInt(i) < 0 ? 1 : 0;
    mesh.ReservePolygons(polygons + 1, n);
    bool dropped = false;
    auto flush = [&] {
        bool valid = !polygon.empty();
        for (int index : polygon) valid = valid && index >= 0 && index < points;
        if (valid) {
            mesh.BeginPolygon(-1, -1, -1, true);
            for (int index : polygon) mesh.AddPolygon(index, -1);
        } else if (!polygon.empty()) {
            dropped = true;
        }
        polygon.clear();
    };
    for (int i = 0; i < n; ++i) {
        const int value = values->GetInt(i);
        polygon.push_back(value >= 0 ? value : ~value);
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
    if (n > 0 && mesh.SetEdgeCount(n)) {
        for (int i = 0; i < n; ++i) mesh.SetEdge(i, values->GetInt(i));
    }
    viz.FieldReadEnd();
}
