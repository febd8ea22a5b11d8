/*
 * Defines the shared null handle, which holds no entity.
 */
#include "platform/maya/maya_object.h"

const MObject MObject::kNullObj;
