// Stand-ins for the surface conversions until their own file joins this library: weak, so the
// real definitions replace them at link time. Each refuses, as for a surface it cannot convert.
// Delete this file once kviz_geometry_converter_surfaces.cpp is in the tree.
#include "scene/kviz_geometry_converter.h"

__attribute__((weak)) KVizMesh* KVizGeometryConverter::TriangulatePatch(KVizPatch*) {
    return nullptr;
}
__attribute__((weak)) KVizMesh* KVizGeometryConverter::TriangulateNurb(KVizNurb*) {
    return nullptr;
}
__attribute__((weak)) bool KVizGeometryConverter::NurbsSurfaceToNurbInPlace(KVizNode*) {
    return false;
}
