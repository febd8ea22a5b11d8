#pragma once
// The importer and exporter and their base. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/kviz_class_declare.h"
#include "core/kviz_object.h"

// The base of the importer and the exporter.
class KVizIO : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizIO);

protected:
    KVizIO(KVizSdkManager* manager, const char* name);
};

// Reads a file into a scene through a registered reader.
class KVizImporter : public KVizIO {
    TREVANE_VIZ_CLASS_DECLARE(KVizImporter);

protected:
    KVizImporter(KVizSdkManager* manager, const char* name);
};

// Writes a scene to a file through a registered writer.
class KVizExporter : public KVizIO {
    TREVANE_VIZ_CLASS_DECLARE(KVizExporter);

protected:
    KVizExporter(KVizSdkManager* manager, const char* name);
};
