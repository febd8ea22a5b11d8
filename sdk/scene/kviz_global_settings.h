#pragma once
// KVizGlobalSettings: the scene-wide conventions of one scene, the axis system and the unit of
// length. Both travel as properties of the object ("UpAxis", "UpAxisSign", "FrontAxis",
// "FrontAxisSign", "CoordAxis", "CoordAxisSign", "UnitScaleFactor"), so that files save and
// restore them with the generic property blocks. The object also caches the axis system; writing
// the properties directly (as a reader does) leaves the cache stale until GetAxisSystem.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"
#include "scene/kviz_axis_system.h"

class KVizGlobalSettings : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizGlobalSettings, 20);

    // Caches the system, then writes the six axis properties.
    void SetAxisSystem(const KVizAxisSystem& axisSystem);
    // Refreshes the cache from the six properties, then answers a copy of it.
    KVizAxisSystem GetAxisSystem();
    void SetSystemUnit(const KVizUnitScale& unit);
    // "UnitScaleFactor"; 1.0 (the centimetre) when it cannot be read.
    KVizUnitScale GetSystemUnit() const;
    // The cached fields into the six axis properties, in their order, as integers; a missing
    // property is skipped.
    void WriteAxisProperties();
    // The six axis properties into the cache; a field keeps its value when its property cannot
    // be read as an integer.
    void ReadAxisProperties();
    // The cached axis system to the axis properties, then 1.0 to "UnitScaleFactor".
    void SetDefaultProperties();

    // The object's own step, then the seven properties (reusing any of the same name), then
    // SetDefaultProperties.
    void CreateInternalObject() override;

protected:
    KVizGlobalSettings(KVizSdkManagerBase* manager, const char* name);

private:
    KVizAxisSystem mAxisSystem;
};
