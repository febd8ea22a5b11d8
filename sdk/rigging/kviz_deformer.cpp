/*
 * Defines three constructors: the deformer and sub-deformer pass their take-node container a null
 * third argument, while the skin simply builds on the deformer.
 */
#include "rigging/kviz_deformer.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizDeformer)

KVizDeformer::KVizDeformer(KVizSdkManager* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, nullptr) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSubDeformer)

KVizSubDeformer::KVizSubDeformer(KVizSdkManager* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, nullptr) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSkin)

KVizSkin::KVizSkin(KVizSdkManager* manager, const char* name) : KVizDeformer(manager, name) {}
