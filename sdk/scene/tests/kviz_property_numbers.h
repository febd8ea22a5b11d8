#pragma once
// A property's value as numbers, for tests that compare the built-ins of nodes bit for bit.
#include "core/object/kviz_property.h"

// The value of a property of a boolean, integer, enumeration, number or three-number type in the
// first one or three places (a bool or an integer as a whole number); answers its value type.
inline int KVizPropertyNumbers(KVizProperty& property, double (&values)[4]) {
    const int type = property.GetPropertyDataType().GetType();
    if (type == eVizValueBool) {
        values[0] = property.GetBool() ? 1.0 : 0.0;
    } else if (type == eVizValueInteger || type == eVizValueEnum) {
        int value = 0;
        property.Get(&value, eVizValueInteger);
        values[0] = value;
    } else if (type == eVizValueDouble || type == eVizValueDouble3) {
        property.Get(values, type);
    }
    return type;
}
