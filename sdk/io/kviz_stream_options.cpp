#include "io/kviz_stream_options.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptions)

KVizStreamOptions::KVizStreamOptions(KVizSdkManager* manager, const char* name)
    : KVizObject(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsVizReader)

KVizStreamOptionsVizReader::KVizStreamOptionsVizReader(KVizSdkManager* manager, const char* name)
    : KVizStreamOptions(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsVizWriter)

KVizStreamOptionsVizWriter::KVizStreamOptionsVizWriter(KVizSdkManager* manager, const char* name)
    : KVizStreamOptions(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsMotionReader)

KVizStreamOptionsMotionReader::KVizStreamOptionsMotionReader(KVizSdkManager* manager,
                                                             const char* name)
    : KVizStreamOptions(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsMotionWriter)

KVizStreamOptionsMotionWriter::KVizStreamOptionsMotionWriter(KVizSdkManager* manager,
                                                             const char* name)
    : KVizStreamOptions(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptions3dsReader)

KVizStreamOptions3dsReader::KVizStreamOptions3dsReader(KVizSdkManager* manager, const char* name)
    : KVizStreamOptions(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptions3dsWriter)

KVizStreamOptions3dsWriter::KVizStreamOptions3dsWriter(KVizSdkManager* manager, const char* name)
    : KVizStreamOptions(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsDxfReader)

KVizStreamOptionsDxfReader::KVizStreamOptionsDxfReader(KVizSdkManager* manager, const char* name)
    : KVizStreamOptions(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsDxfWriter)

KVizStreamOptionsDxfWriter::KVizStreamOptionsDxfWriter(KVizSdkManager* manager, const char* name)
    : KVizStreamOptions(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsObjReader)

KVizStreamOptionsObjReader::KVizStreamOptionsObjReader(KVizSdkManager* manager, const char* name)
    : KVizStreamOptions(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsObjWriter)

KVizStreamOptionsObjWriter::KVizStreamOptionsObjWriter(KVizSdkManager* manager, const char* name)
    : KVizStreamOptions(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsColladaReader)

KVizStreamOptionsColladaReader::KVizStreamOptionsColladaReader(KVizSdkManager* manager,
                                                               const char* name)
    : KVizStreamOptions(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizStreamOptionsColladaWriter)

KVizStreamOptionsColladaWriter::KVizStreamOptionsColladaWriter(KVizSdkManager* manager,
                                                               const char* name)
    : KVizStreamOptions(manager, name) {}
