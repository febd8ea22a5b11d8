// Image textures and their projections between host materials and VIZ textures.
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/material_transfer.h"

int GeometryConverter::ExportTexture(const Halvex::Material&, KVizLayerContainer*, bool, int, const Halvex::Texture&) { return -1; }

KString GeometryConverter::ImportTexture(KVizTexture*, const char*, const Halvex::CRef&, const Halvex::CRef&) {
    return KString(kGhostTextureName);
}
