#pragma once
// KVizSurfaceLambert: the Lambert (diffuse) surface material: emissive, ambient, diffuse and
// transparency colours with their factors, and "Bump" (reached by name only). Shading model
// "Lambert".

#include "core/math/kviz_vector.h"
#include "scene/kviz_surface_material.h"

class KVizSurfaceLambert : public KVizSurfaceMaterial {
    TREVANE_VIZ_CLASS_DECLARE(KVizSurfaceLambert, 3);

    using Color = KVizTypedProperty<vizVectorTemplate3<double>>;
    using Factor = KVizTypedProperty<double>;

    ~KVizSurfaceLambert() override;

    Color GetEmissiveColor() const { return mEmissiveColor; }
    Factor GetEmissiveFactor() const { return mEmissiveFactor; }
    Color GetAmbientColor() const { return mAmbientColor; }
    Factor GetAmbientFactor() const { return mAmbientFactor; }
    Color GetDiffuseColor() const { return mDiffuseColor; }
    Factor GetDiffuseFactor() const { return mDiffuseFactor; }
    Color GetTransparentColor() const { return mTransparentColor; }
    Factor GetTransparencyFactor() const { return mTransparencyFactor; }

    // The material copy, then the nine Lambert values once more.
    KVizSurfaceLambert& CopyFrom(const KVizSurfaceLambert& source);
    KVizSurfaceLambert& operator=(const KVizSurfaceLambert& source) { return CopyFrom(source); }

    // Clone type 2: a new Lambert material of the same name copied from this one.
    KVizObject* Clone(int cloneType) override;

protected:
    KVizSurfaceLambert(KVizSdkManagerBase* manager, const char* name);

private:
    Color mEmissiveColor;
    Factor mEmissiveFactor;
    Color mAmbientColor;
    Factor mAmbientFactor;
    Color mDiffuseColor;
    Factor mDiffuseFactor;
    KVizTypedProperty<vizVectorTemplate3<double>> mBump;
    Color mTransparentColor;
    Factor mTransparencyFactor;
};
