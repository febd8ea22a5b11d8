#pragma once
// The importer and exporter and their base. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

// The base of the importer and the exporter.
class KVizIO : public KVizObject {
    TREVANE_VIZ_CLASS(KVizIO, KVizObject, 0);
};

// Reads a file into a scene through a registered reader.
class KVizImporter : public KVizIO {
    TREVANE_VIZ_CLASS(KVizImporter, KVizIO, 0);
};

// Writes a scene to a file through a registered writer.
class KVizExporter : public KVizIO {
    TREVANE_VIZ_CLASS(KVizExporter, KVizIO, 0);
};
