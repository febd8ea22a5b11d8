#pragma once

// The pieces of the NURBS surface transfer that work on plain data: the host knots extended to a
// VIZ knot vector, a VIZ surface read into host form, and the reversal of the V rows.
#include <string>
#include <vector>

#include "core/math/kviz_vector.h"

class KVizNurb;

// Fills the count VIZ knots of one direction from the host's n knots: one knot extrapolated at
// each end and, for a closed direction, the knots beyond them extrapolated further so that the
// host knots sit in the middle. Every VIZ knot is written. False, with the VIZ knots untouched,
// when there are fewer than two host knots or more than the VIZ vector can take.
bool ExtendHostKnots(const std::vector<double>& host, bool closed, double* viz, int count);

// A VIZ surface in the host's form.
struct HostSurfaceForm {
    std::vector<double> controlPoints;  // 4 doubles a point, the VIZ order (U fastest)
    int uCount = 0, vCount = 0;
    std::vector<double> uKnots, vKnots;  // the VIZ knots without the first and the last
    int uDegree = 0, vDegree = 0;
    bool uClosed = false, vClosed = false;
    // Declared closed or periodic, but the knots are not evenly spaced: made open.
    bool uOpened = false, vOpened = false;
};

// Reads the surface with the given control points (its own or a shape's). False, with why in
// problem, when the points are not U x V or a direction has fewer than two knots once the end
// knots are dropped; nothing is read past what the surface holds.
bool ReadVizNurbSurface(KVizNurb& nurb, const KVizVec4* points, int pointCount, HostSurfaceForm& out, std::string& problem);

// D[u + U (V - 1 - v)] = S[u + U v] for 4-double points.
void ReverseControlPointRows(double* destination, const double* source, int uCount, int vCount);
