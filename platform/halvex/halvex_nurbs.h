#pragma once

// How the stand-in host keeps a NURBS surface and how its record maps onto it.
//
// A surface numbers its directions as its accessors do (CControlPointRefArray::Dimension,
// NurbsSurface::GetKnots): direction 0 is V and direction 1 is U, and its points are listed with
// direction 0 running fastest. The surface record (CNurbsSurfaceData) names U first and lists its
// points along U, the rows of V from the last to the first.
//
// Knots follow the host's form: no outer knots. An open direction of n points and degree d has
// n + d - 1 knots and is defined between knots d - 1 and n - 1; a closed direction has n + 1
// knots, the bounds of its n spans, repeated with the period (last - first) beyond them and over
// points taken round the loop. A record may bring more knots than that (a full vector with its
// outer knots, or the knots beyond the ends of a closed direction): the surface keeps the centred
// run of the count it needs.
#include "platform/halvex/halvex_geometry.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex::detail {

// The record into the surface's data: directions exchanged, V rows turned back, knots trimmed to
// the host's form when there are more. Missing points are (0, 0, 0, 1).
void StoreSurface(SceneData& surface, const CNurbsSurfaceData& record);
// The surface's data as a record (the inverse of StoreSurface).
CNurbsSurfaceData SurfaceRecord(const SceneData& surface);
// The "Geometry Approximation" property of a surface mesh object with its step parameters, also
// reached as the object's compound parameter "geomapprox".
void AddSurfaceApproximation(const ObjectPtr& object);

}  // namespace Halvex::detail
