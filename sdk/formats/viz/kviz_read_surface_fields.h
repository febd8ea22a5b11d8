#pragma once
// The fields of NURBs, NURBS surfaces, patches and NURBS curves as both VIZ readers read them:
// sizes are checked against the dimensions, each failed check leaves its message on the
// container's status, and reading goes on after it. Grids are made only as large as the file can
// fill, so a hostile "Dimensions" cannot size memory beyond the values the file holds.
#include <functional>

class KViz;
class KVizNurb;
class KVizNurbsCurve;
class KVizNurbsSurface;
class KVizPatch;

namespace vizsurface {

// Told of what the container's status cannot say: a grid that was not made.
using Warn = std::function<void(const char* text)>;

// Grids up to this many points are made even when "Points" does not fill them.
constexpr long long kUnfilledGridLimit = 1 << 16;

// False when a check of the error table failed.
bool ReadNurbFields(KViz& viz, KVizNurb& nurb, const Warn& warn);
bool ReadNurbsSurfaceFields(KViz& viz, KVizNurbsSurface& surface, const Warn& warn);
void ReadPatchFields(KViz& viz, KVizPatch& patch, const Warn& warn);
bool ReadNurbsCurveFields(KViz& viz, KVizNurbsCurve& curve, const Warn& warn);
// The patch type of the next word of the current field: "Bezier" 0, "BezierQuadric" 1,
// "Cardinal" 2, "BSpline" 3 without regard to case, any other word 4.
int ReadPatchType(KViz& viz);

}  // namespace vizsurface
