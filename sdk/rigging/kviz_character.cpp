#include "rigging/kviz_character.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCharacter)
