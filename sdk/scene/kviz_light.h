#pragma once
// KVizLight: the node attribute of a point, infinite or spot light: its type, colour, intensity,
// cone angle and fog, drawing options, gobo image, and the decay, attenuation and shadow settings
// (typed properties of the light itself). Colour, intensity, cone angle and fog are animatable:
// while the light is attached they have channels in every take of the node and the default-value
// accessors go through the curves of the node's default take.

#include "core/math/kviz_vector.h"
#include "core/object/kviz_class_declare.h"
#include "core/support/kstring.h"
#include "scene/kviz_node_attribute.h"

class KFCurve;
class KVizLight_internal;

class KVizLight : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS_DECLARE(KVizLight, 14);

    enum ELightType { ePOINT = 0, eDIRECTIONAL = 1, eSPOT = 2 };

    void SetLightType(ELightType type);
    ELightType GetLightType() const;
    void SetCastLightOnObject(bool cast);
    bool GetCastLightOnObject() const;
    void SetDrawGroundProjection(bool draw);
    bool GetDrawGroundProjection() const;
    void SetDrawVolumetricLight(bool draw);
    bool GetDrawVolumetricLight() const;
    void SetDrawFrontFacingVolumetricLight(bool draw);
    bool GetDrawFrontFacingVolumetricLight() const;

    // The gobo image; always true. The getter answers null when there is none.
    bool SetFileName(const char* name);
    const char* GetFileName() const;

    // ---- default values: the default take's curves while attached, else the properties ----
    // Red, green and blue; the alpha stays as the caller set it.
    KVizColorRGBA& GetDefaultColor(KVizColorRGBA& color) const;
    double GetDefaultIntensity() const;
    double GetDefaultConeAngle() const;
    double GetDefaultFog() const;
    void SetDefaultColor(const KVizColorRGBA& color);
    void SetDefaultIntensity(double intensity);
    void SetDefaultConeAngle(double angle);
    void SetDefaultFog(double fog);

    // ---- decay, attenuation and shadows ----
    // The ten typed properties back to their first values.
    virtual void InitShadowProperties();
    // Each writes its property when the light has it.
    void SetDecayType(int type);
    void SetDecayStart(double start);
    void SetCastShadows(bool cast);
    void SetShadowColor(const KVizColorRGBA& color);

    // Type, drawing options and gobo file name; not the animatable values nor the typed ones.
    KVizLight& Copy(const KVizLight& other);
    KVizLight& CopyFrom(const KVizLight& other) { return Copy(other); }

    // ---- KVizObject and attribute operations ----
    void Destruct(bool recursive, bool dependents) override;
    // Clone type 2: a new unnamed light copied from this one; null for any other type.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    void CreateTakeNodeCurves(KVizTakeNode* takeNode) override;
    int GetAttributeType() const override { return eLight; }
    void RemoveTakeNodeCurves(KVizTakeNode* takeNode) override;

protected:
    KVizLight(KVizSdkManagerBase* manager, const char* name);

private:
    KFCurve* DefaultCurve(const char* channel, const char* component = nullptr) const;
    double GetDefaultValue(int property) const;
    void SetDefaultValue(int property, double value);

    KVizLight_internal* mInternal = nullptr;
    KString mFileName;
};
