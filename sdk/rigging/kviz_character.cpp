#include "rigging/kviz_character.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCharacter)

KVizCharacter::KVizCharacter(KVizSdkManager* manager, const char* name)
    : KVizConstraint(manager, name) {}
