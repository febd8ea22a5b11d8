#include "io/kviz_stream_options.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptions)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsVizReader)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsVizWriter)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsMotionReader)

KVizStreamOptionsMotionReader::KVizStreamOptionsMotionReader(KVizSdkManagerBase* manager,
                                                             const char* name)
    : KVizStreamOptions(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsMotionWriter)

KVizStreamOptionsMotionWriter::KVizStreamOptionsMotionWriter(KVizSdkManagerBase* manager,
                                                             const char* name)
    : KVizStreamOptions(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptions3dsReader)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptions3dsWriter)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsDxfReader)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsDxfWriter)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsObjReader)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsObjWriter)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsColladaReader)

KVizStreamOptionsColladaReader::KVizStreamOptionsColladaReader(KVizSdkManagerBase* manager,
                                                               const char* name)
    : KVizStreamOptions(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsColladaWriter)

KVizStreamOptionsColladaWriter::KVizStreamOptionsColladaWriter(KVizSdkManagerBase* manager,
                                                               const char* name)
    : KVizStreamOptions(manager, name) {}
