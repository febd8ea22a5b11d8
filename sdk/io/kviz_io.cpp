#include "io/kviz_io.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizIO)

KVizIO::KVizIO(KVizSdkManager* manager, const char* name) : KVizObject(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizImporter)

KVizImporter::KVizImporter(KVizSdkManager* manager, const char* name) : KVizIO(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizExporter)

KVizExporter::KVizExporter(KVizSdkManager* manager, const char* name) : KVizIO(manager, name) {}
