#include "plugin/converters/geometry_converter.h"

// The mesh transfer is not in this build yet: the node keeps no mesh attribute.
void GeometryConverter::ExportPolygonMesh(const Halvex::CRef&) {}

void GeometryConverter::ExportMeshGeometry(const Halvex::Geometry&, const Halvex::X3DObject&, KVizMesh*, KVizVec4*, KVizVec4*) {}

void GeometryConverter::ImportPolygonMesh() {}

void GeometryConverter::ImportMeshUVs(KVizMesh*, const Halvex::CRef&, const KString&) {}
