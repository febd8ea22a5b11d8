#include <libxml/tree.h>

#include "formats/collada/kviz_writer_collada.h"

xmlNode* KVizWriterCollada::ExportGeometry(KVizNode*) { return nullptr; }
xmlNode* KVizWriterCollada::ExportMesh(KVizNode*) { return nullptr; }
xmlNode* KVizWriterCollada::ExportPositionSource(xmlNode*, KVizMesh*, const KString&) { return nullptr; }
xmlNode* KVizWriterCollada::ExportLayerSources(xmlNode*, KVizMesh*, const KString&) { return nullptr; }
xmlNode* KVizWriterCollada::ExportNormalSource(xmlNode*, KVizMesh*, const KString&, const char*, int) { return nullptr; }
xmlNode* KVizWriterCollada::ExportUVSource(xmlNode*, KVizMesh*, const KString&, int) { return nullptr; }
xmlNode* KVizWriterCollada::ExportVertexColorSource(xmlNode*, KVizMesh*, const KString&, int) { return nullptr; }
xmlNode* KVizWriterCollada::ExportVertices(xmlNode*, KVizMesh*, const KString&) { return nullptr; }
xmlNode* KVizWriterCollada::ExportPolygons(xmlNode*, KVizMesh*, const KString&, const KString&) { return nullptr; }
xmlNode* KVizWriterCollada::ExportShapeGeometry(KVizMesh*, const KString&) { return nullptr; }
bool KVizWriterCollada::ExportShapeGeometries(xmlNode*) { return true; }
