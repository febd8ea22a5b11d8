// Stand-ins until the VIZ 5 reader's own members arrive.
#include "formats/viz/kviz_reader_viz.h"

KVizReaderViz::KVizReaderViz(KVizSdkManagerBase* manager, KVizImporter* importer)
    : KVizReaderViz6(manager, importer) {}

bool KVizReaderViz::ReadProperties(KVizObject& /*object*/) {
    return true;
}
