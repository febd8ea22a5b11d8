#pragma once
// The older-layer mirror of a light: "Color" with the animatable intensity, cone angle and fog,
// the light type, the drawing options and the gobo object list. For the SDK's own sources only.

#include <memory>
#include <vector>

#include "core/plug/kproperty_list.h"
#include "scene/kviz_node_attribute_internal.h"

class KVizLight_internal : public KVizNodeAttribute_internal {
public:
    // In declaration order.
    enum EProperty {
        eIntensity,
        eConeAngle,
        eFog,
        eLightType,
        eCastLightOnObject,
        eDrawGroundProjection,
        eDrawFrontFacingVolumetricLight,
        eDrawVolumetricLight,
        eGoboProperty,
        ePropertyCount
    };

    static TypeInfo& GetTypeRecord();
    // The text of a light type; null for a value without one.
    static const char* GetLightTypeName(int value);

    explicit KVizLight_internal(KVizObject* owner);
    ~KVizLight_internal() override;
    TypeInfo* GetClassTypeInfo() const override;

    KProperty* GetProperty(int property) const { return mProperties[property]; }
    bool GetBool(int property) const;
    void SetBool(int property, bool value);
    int GetLightType() const;
    void SetLightType(int value);
    KPropertyObjectList& GetGoboList() { return mGobo; }

private:
    void AddProperties();

    KProperty* mProperties[ePropertyCount] = {};
    KPropertyObjectList mGobo;
};
