#include "plugin/converters/geometry_converter.h"

// The surface transfer is not in this build yet: the node keeps no surface attribute.
void GeometryConverter::ExportNurbsSurface(const Halvex::CRef&) {}

void GeometryConverter::ImportNurbsSurface() {}
