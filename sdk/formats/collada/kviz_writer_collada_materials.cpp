#include <libxml/tree.h>

#include "formats/collada/kviz_writer_collada.h"

xmlNode* KVizWriterCollada::ExportMaterial(KVizSurfaceMaterial*) { return nullptr; }
xmlNode* KVizWriterCollada::ExportEffect(KVizSurfaceMaterial*, const KString&) { return nullptr; }
bool KVizWriterCollada::ExportTextures(KVizMesh*) { return true; }
bool KVizWriterCollada::AddTextureToEffect(xmlNode*, KVizTexture*, const KString&, int, int) { return true; }
xmlNode* KVizWriterCollada::ExportTextureElement(KVizTexture*, const KString&, int) { return nullptr; }
void KVizWriterCollada::GetTextureChannelName(int, KString& name) { name = "INVALID"; }
