// What follows a surface's own fields in a VIZ 5 file: in the older form the model's material,
// texture, link and shape blocks and its geometry layers, otherwise the layers, links and shapes
// as VIZ 6 keeps them.
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_reader_viz5_geometry.h"
#include "scene/kviz_geometry.h"

void KVizReaderViz::ReadGeometryExtras(KVizGeometry& geometry) {
    if (IsOldFormat()) {
        ReadOldGeometryExtras(geometry);
        return;
    }
    ReadLayers(geometry);
    ReadLink(geometry);
    ReadShapes(geometry);
}

bool KVizReaderViz::ReadOldGeometryExtras(KVizGeometry& geometry) {
    KVizViz5GeometryFields fields(Viz(), GetSdkManager(), mModelTextures);
    return fields.ReadOldGeometryExtras(&geometry, [this](KVizGeometry* model) {
        ReadModelMaterials(*model);
        ReadModelTextures();
        ReadLink(*model);
        ReadShapes(*model);
    });
}
