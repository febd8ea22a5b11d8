#include "plugin/converters/geometry_converter.h"

// The mesh transfer is not in this build yet: the node keeps no mesh attribute.
void GeometryConverter::ExportPolygonMesh(const Halvex::CRef&) {}

void GeometryConverter::ImportPolygonMesh() {}
