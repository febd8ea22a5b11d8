/*
 * Keeps the axis system and the unit of a scene as properties, with a cached copy of the axis
 * system beside them. CreateInternalObject makes the seven properties and then fills them with
 * defaults. SetAxisSystem changes cache and properties together, while GetAxisSystem first reads
 * the properties back into the cache. The unit has no cache and goes straight to its property.
 */
#include "scene/kviz_global_settings.h"

#include <new>

namespace {

// The six axis properties, in creation and write order.
const char* const kAxisProperties[6] = {"UpAxis",    "UpAxisSign",    "FrontAxis",
                                        "FrontAxisSign", "CoordAxis", "CoordAxisSign"};
const char* const kUnitProperty = "UnitScaleFactor";

}  // namespace

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGlobalSettings)

KVizGlobalSettings::KVizGlobalSettings(KVizSdkManagerBase* manager, const char* name)
    : KVizObject(manager, name), mAxisSystem(KVizAxisSystem::GetDefault()) {}

void KVizGlobalSettings::CreateInternalObject() {
    KVizObject::CreateInternalObject();
    // Settings short of one of their properties would be written without it: not made.
    for (const char* name : kAxisProperties) {
        if (!KVizProperty::Create(this, name, DTInteger, "").IsValid()) throw std::bad_alloc();
    }
    if (!KVizProperty::Create(this, kUnitProperty, DTNumber, "").IsValid()) throw std::bad_alloc();
    // Comes last because the writers skip a missing property without any report.
    SetDefaultProperties();
}

void KVizGlobalSettings::SetAxisSystem(const KVizAxisSystem& axisSystem) {
    mAxisSystem = axisSystem;
    WriteAxisProperties();
}

KVizAxisSystem KVizGlobalSettings::GetAxisSystem() {
    ReadAxisProperties();
    return mAxisSystem;
}

void KVizGlobalSettings::SetSystemUnit(const KVizUnitScale& unit) {
    KVizProperty property = FindProperty(kUnitProperty);
    if (property.IsValid()) property.SetDouble(unit.GetScaleFactor());
}

KVizUnitScale KVizGlobalSettings::GetSystemUnit() const {
    double value = 1.0;
    KVizProperty property = FindProperty(kUnitProperty);
    // Sets the fallback again, so the answer does not depend on what a failed GetDouble leaves in
    // value.
    if (!property.IsValid() || !property.GetDouble(value)) value = 1.0;
    return KVizUnitScale(value);
}

void KVizGlobalSettings::WriteAxisProperties() {
    // Must keep the order of kAxisProperties, since the loop pairs them by index: entry 2, the
    // front axis, goes to "FrontAxis".
    const int fields[6] = {mAxisSystem.GetUpAxis(),    mAxisSystem.GetUpSign(),
                           mAxisSystem.GetFrontAxis(), mAxisSystem.GetFrontSign(),
                           mAxisSystem.GetCoordAxis(), mAxisSystem.GetCoordSign()};
    for (int i = 0; i < 6; ++i) {
        KVizProperty property = FindProperty(kAxisProperties[i]);
        if (property.IsValid()) property.SetInt(fields[i]);
    }
}

void KVizGlobalSettings::ReadAxisProperties() {
    // Starting from the cache fills the gaps: if "UpAxis" alone can be read, the other five fields
    // stay as cached.
    int fields[6] = {mAxisSystem.GetUpAxis(),    mAxisSystem.GetUpSign(),
                     mAxisSystem.GetFrontAxis(), mAxisSystem.GetFrontSign(),
                     mAxisSystem.GetCoordAxis(), mAxisSystem.GetCoordSign()};
    for (int i = 0; i < 6; ++i) {
        KVizProperty property = FindProperty(kAxisProperties[i]);
        int value = 0;
        if (property.IsValid() && property.GetInt(value)) fields[i] = value;
    }
    mAxisSystem = KVizAxisSystem::FromFields(fields[0], fields[1], fields[2], fields[3],
                                             fields[4], fields[5]);
}

void KVizGlobalSettings::SetDefaultProperties() {
    // Writes whatever system is cached, which is the default only until SetAxisSystem or a read
    // changes it. The unit, in contrast, goes back to 1.0.
    WriteAxisProperties();
    KVizProperty property = FindProperty(kUnitProperty);
    if (property.IsValid()) property.SetDouble(1.0);
}
