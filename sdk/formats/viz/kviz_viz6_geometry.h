#pragma once
// Geometry helpers of the VIZ 6 writer: the pivot transform every written point goes through,
// and the field names of the texture channels.
#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"

class KViz;
class KVizGeometry;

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
    KVizAffineMatrix mPivot;
};

constexpr int kTextureChannelCount = 15;
// The order texture and UV elements are written in: the normal map after the bump.
extern const int kTextureChannelOrder[kTextureChannelCount];
const char* TextureElementName(int channel);
const char* UVElementName(int channel);
const char* BlendModeName(int mode);

}  // namespace viz6
