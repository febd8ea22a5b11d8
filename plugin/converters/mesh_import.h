#pragma once

// The steps of the polygon-mesh import that work on the VIZ mesh and the new host mesh.
#include <string>
#include <vector>

#include "platform/halvex/halvex_geometry.h"

class KVizMesh;

// The polygons the host can take (three points or more, every point index inside the mesh), in
// order; dropped counts the others.
std::vector<int> ImportablePolygons(const KVizMesh& mesh, int* dropped);
// One colour per polygon vertex of those polygons, as "Vertex_Color"; an entry that names no
// colour gives white and a warning.
void ImportVertexColours(KVizMesh& mesh, Halvex::PolygonMesh host, const std::vector<int>& polygons);
// One shape key per shape that has a point for every point of the mesh; the host's
// construction mode is 1 meanwhile and restored afterwards.
void ImportShapeKeys(KVizMesh& mesh, Halvex::Geometry geometry);
// A warning in the host log.
void WarnHost(const std::string& text);
