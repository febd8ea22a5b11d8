#pragma once
// Geometry helpers of the VIZ 6 writer: the pivot transform every written point goes through,
// and the field names of the texture channels.
#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"

class KViz;
class KVizGeometry;
class KVizGeometryBase;

namespace viz6 {

class PivotTransform {
public:
    enum EWeight { kNoWeight, kUnitWeight, kOwnWeight };
    explicit PivotTransform(const KVizGeometry& geometry);
    // x' = x m00 + y m10 + z m20 + m30, and so on for y' and z'.
    void Apply(const KVizVec4& point, double out[3]) const;
    // One field of the transformed points, three doubles each, with 1.0 or the point's own
    // weight after them as asked.
    void WritePoints(KViz& viz, const char* name, const KVizVec4* points, int count,
                     int weightMode) const;

private:
    // One point's values into the sink (viz6::Values).
    template <class Sink>
    void WritePoint(Sink& sink, const KVizVec4& point, int weightMode) const {
        double p[3];
        Apply(point, p);
        for (double value : p) sink.Double(value);
        if (weightMode == kUnitWeight) sink.Double(1.0);
        if (weightMode == kOwnWeight) sink.Double(point[3]);
    }

    KVizAffineMatrix mPivot;
};

constexpr int kTextureChannelCount = 15;
// The order texture and UV elements are written in: the normal map after the bump.
extern const int kTextureChannelOrder[kTextureChannelCount];
const char* TextureElementName(int channel);
const char* UVElementName(int channel);
const char* BlendModeName(int mode);

// The "Shape" block of a shape of the geometry: the indices of the moved points with their
// pivot-transformed deltas and, for a mesh, the deltas of the normals held one per point (in
// layer 0, or with normalsOfAnyLayer in the first layer holding normals).
void WriteShapeBlock(KViz& viz, KVizGeometryBase* shape, const char* name, KVizGeometry* geometry,
                     bool normalsOfAnyLayer);

// The flipped copy a geometry converter makes of a surface whose U and V or cluster indices are
// to be exchanged, destroyed with the guard; the surface itself when nothing is to be exchanged.
template <class Surface>
class Flipped {
public:
    Flipped(Surface* surface, KVizSdkManagerBase* manager) : mSurface(surface) {
        if (!surface->GetSwapUV() && !surface->GetSwapClusterIndices()) return;
        KVizGeometryConverter* converter = KVizGeometryConverter::Create(manager, "");
        if (!converter) return;
        mCopy = Flip(*converter, surface);
        converter->Destroy();
    }
    ~Flipped() {
        if (mCopy) mCopy->Destroy();
    }
    Flipped(const Flipped&) = delete;
    Flipped& operator=(const Flipped&) = delete;
    Surface* Get() const { return mCopy ? mCopy : mSurface; }

private:
    static Surface* Flip(KVizGeometryConverter& converter, KVizNurb* nurb) {
        return converter.FlipNurb(nurb, nurb->GetSwapUV(), nurb->GetSwapClusterIndices());
    }
    static Surface* Flip(KVizGeometryConverter& converter, KVizNurbsSurface* surface) {
        return converter.FlipNurbsSurface(surface, surface->GetSwapUV(),
                                          surface->GetSwapClusterIndices());
    }
    Surface* mSurface;
    Surface* mCopy = nullptr;
};

inline const char* PatchTypeName(int type) {
    static const char* const kNames[] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline",
                                         "Linear"};
    return type >= 0 && type <= 4 ? kNames[type] : nullptr;
}

}  // namespace viz6
