#pragma once
// KVizSurfacePhong: the Phong surface material: the Lambert terms with specular and reflection
// terms on top. Shading model "Phong". The class registry lists it under the material base, not
// under Lambert, so a registry test for the Lambert class answers false for it.

#include "scene/kviz_surface_lambert.h"

class KVizSurfacePhong : public KVizSurfaceLambert {
    TREVANE_VIZ_CLASS_DECLARE(KVizSurfacePhong, 3);

    ~KVizSurfacePhong() override;

    Color GetSpecularColor() const { return mSpecularColor; }
    Factor GetSpecularFactor() const { return mSpecularFactor; }
    Factor GetShininessExponent() const { return mShininessExponent; }
    Color GetReflectionColor() const { return mReflectionColor; }
    Factor GetReflectionFactor() const { return mReflectionFactor; }

    // The Lambert copy, then the five Phong values.
    KVizSurfacePhong& CopyFrom(const KVizSurfacePhong& source);
    KVizSurfacePhong& operator=(const KVizSurfacePhong& source) { return CopyFrom(source); }

    // Clone type 2: a new Phong material of the same name copied from this one.
    KVizObject* Clone(int cloneType) override;

protected:
    KVizSurfacePhong(KVizSdkManagerBase* manager, const char* name);

private:
    // The material defaults, the five Phong values, then the shading model "Phong".
    void InitDefaults();

    Color mSpecularColor;
    Factor mSpecularFactor;
    Factor mShininessExponent;
    Color mReflectionColor;
    Factor mReflectionFactor;
};
