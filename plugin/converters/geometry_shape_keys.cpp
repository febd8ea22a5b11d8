// Host shape keys as VIZ shapes of absolute points.
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/material_transfer.h"

void GeometryConverter::ExportShapeKeys(const Halvex::X3DObject&, KVizGeometry*, int, bool, int, int) {}
