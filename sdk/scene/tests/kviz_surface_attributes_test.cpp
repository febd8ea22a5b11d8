// The surface attributes: NURBS (older and newer), patches, NURBS curves, and trimmed surfaces
// with their boundaries and regions; knot-count rules, copies, refusals of hostile counts, and
// the operations a trimmed surface hands to its NURBS surface.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_trim_nurbs_surface.h"
#include "scene/tests/kviz_geometry_test_support.h"

namespace {

// Checks the surface and curve attributes by filling them, copying them and comparing counts and
// contents. Most expected numbers follow from the layout: orders are set first, InitControlPoints
// then sizes the points and knots from counts, orders and types, and a refused call must leave the
// earlier layout whole. The trimmed surface tests follow boundaries connected in sequence, which
// the outer flags split into regions, and then the operations passed on to a connected NURBS
// surface. Fill gives the older NURBS one known state that the replacement, clone and refusal
// tests share.
class KVizSurfaceAttributesTest : public KVizGeometryTestBase {
protected:
    KVizNurb* Nurb() { return KVizNurb::Create(mManager.get(), "nurb"); }
    KVizNurbsSurface* Surface(const char* name = "surface") {
        return KVizNurbsSurface::Create(mManager.get(), name);
    }
    // The outer flag is reached as a property by name, so tests can set it apart from any region
    // building.
    KVizBoundary* Boundary(bool outer) {
        KVizBoundary* boundary = KVizBoundary::Create(mManager.get(), "boundary");
        boundary->FindProperty("OuterBoundary").SetBool(outer);
        return boundary;
    }
    static bool Outer(KVizBoundary* boundary) {
        return boundary->FindProperty("OuterBoundary").GetBool();
    }
    // A filled NURBS: 4 x 3 points, orders 4 and 3, knots and multiplicities set.
    static void Fill(KVizNurb* nurb) {
        // The orders come before the points because the knot counts depend on them: U gets 4 + 2 *
        // 4 - 1 = 11 knots as periodic, V gets 3 + 3 + 1 = 7 as closed.
        ASSERT_TRUE(nurb->SetOrder(4, 3));
        nurb->SetStep(5, 6);
        ASSERT_TRUE(nurb->InitControlPoints(4, KVizNurb::ePeriodic, 3, KVizNurb::eClosed));
        // U knots step by 0.5 and V knots by 2.0, so mixing up the two directions shows in the
        // values. The refusal test relies on U knot 3 being 1.5.
        for (int k = 0; k < nurb->GetUKnotCount(); ++k) nurb->GetUKnotVector()[k] = k * 0.5;
        for (int k = 0; k < nurb->GetVKnotCount(); ++k) nurb->GetVKnotVector()[k] = k * 2.0;
        nurb->GetUMultiplicityVector()[2] = 3;
        nurb->GetVMultiplicityVector()[1] = 2;
        // The weight 1 + i differs from point to point and is never zero, so the clone test can
        // tell the points apart by it alone.
        for (int i = 0; i < 12; ++i) nurb->GetControlPoints()[i] = KVizVec4(i, -i, 2 * i, 1 + i);
        nurb->SetSurfaceDisplay(2);
        nurb->SetSwapUV(true);
        nurb->SetSwapClusterIndices(true);
    }
};

TEST_F(KVizSurfaceAttributesTest, KnotCountsFollowTheLayout) {
    struct Row {
        int count, order, type, knots;
    } const rows[] = {
        {4, 4, 0, 11}, {4, 4, 1, 9}, {4, 4, 2, 8}, {4, 4, 7, 8}, {0, 0, 0, -1}, {5, 3, 2, 8},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(KVizNurbsDirections::KnotCount(row.count, row.order, row.type), row.knots)
            << row.count << " " << row.order << " " << row.type;
    }
    // Starting from -1, a value neither successful call produces, shows that the flag is really
    // written.
    int closed = -1;
    EXPECT_TRUE(KVizNurbsDirections::EvaluatorClosedFlag(0, closed));
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(KVizNurbsDirections::EvaluatorClosedFlag(2, closed));
    EXPECT_EQ(closed, 0);
    // Closed, type 1, is the type with no flag for the evaluator, so a caller has to test the
    // return value before using the output.
    EXPECT_FALSE(KVizNurbsDirections::EvaluatorClosedFlag(1, closed));
    EXPECT_STREQ(KVizNurbsDirections::TypeName(0), "Periodic");
    EXPECT_STREQ(KVizNurbsDirections::TypeName(1), "Closed");
    // A type outside the known ones is named as open, in line with how its knots are counted.
    EXPECT_STREQ(KVizNurbsDirections::TypeName(9), "Open");
}

TEST_F(KVizSurfaceAttributesTest, NewNurbHasOpenTypesAndNoKnots) {
    KVizNurb* nurb = Nurb();
    EXPECT_EQ(nurb->GetAttributeType(), 5);
    EXPECT_STREQ(nurb->GetTypeName().Buffer(), "Nurb");
    EXPECT_EQ(nurb->GetUType(), 2);
    EXPECT_EQ(nurb->GetVType(), 2);
    EXPECT_EQ(nurb->GetSurfaceDisplay(), 4);
    // Before InitControlPoints the vectors are null and the counts 0, so a loop bounded by the
    // count never touches the null pointer.
    EXPECT_EQ(nurb->GetUKnotVector(), nullptr);
    EXPECT_EQ(nurb->GetUMultiplicityVector(), nullptr);
    EXPECT_EQ(nurb->GetUKnotCount(), 0);
    EXPECT_EQ(nurb->GetVKnotCount(), 0);
}

TEST_F(KVizSurfaceAttributesTest, NurbInitReplacesEveryArray) {
    KVizNurb* nurb = Nurb();
    // Filling first puts non-zero values in the arrays, so anything left over from them would show
    // after the second initialisation.
    Fill(nurb);
    EXPECT_EQ(nurb->GetUKnotCount(), 11);
    EXPECT_EQ(nurb->GetVKnotCount(), 7);
    ASSERT_TRUE(nurb->InitControlPoints(5, KVizNurb::eOpen, 2, KVizNurb::eOpen));
    EXPECT_EQ(nurb->GetControlPointsCount(), 10);
    // The orders survive the call: 5 points with the order 4 set by Fill give 9 open knots.
    EXPECT_EQ(nurb->GetUKnotCount(), 9);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(nurb->GetUKnotVector()[k], 0.0);
    // Multiplicities have one entry per control point in a direction, 5 and 2 here, unlike the
    // longer knot vectors, and they start at 1 and not 0.
    for (int u = 0; u < 5; ++u) EXPECT_EQ(nurb->GetUMultiplicityVector()[u], 1);
    for (int v = 0; v < 2; ++v) EXPECT_EQ(nurb->GetVMultiplicityVector()[v], 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(nurb->GetControlPointAt(i)[0], 0.0);
}

TEST_F(KVizSurfaceAttributesTest, NurbCloneCopiesEverything) {
    KVizNurb* nurb = Nurb();
    Fill(nurb);
    // The argument decides whether a copy is made: 1 gives none, 2 gives a new object.
    EXPECT_EQ(nurb->Clone(1), nullptr);
    auto* copy = static_cast<KVizNurb*>(nurb->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "nurb");
    EXPECT_EQ(copy->GetUOrder(), 4);
    EXPECT_EQ(copy->GetVOrder(), 3);
    EXPECT_EQ(copy->GetUStep(), 5);
    EXPECT_EQ(copy->GetVStep(), 6);
    // Types 0 and 1 are the periodic and closed layouts from Fill; a new NURBS has 2 in both
    // directions, so defaults cannot pass for copied values.
    EXPECT_EQ(copy->GetUType(), 0);
    EXPECT_EQ(copy->GetVType(), 1);
    EXPECT_EQ(copy->GetSurfaceDisplay(), 2);
    EXPECT_TRUE(copy->GetSwapUV());
    EXPECT_TRUE(copy->GetSwapClusterIndices());
    for (int k = 0; k < 11; ++k) EXPECT_EQ(copy->GetUKnotVector()[k], k * 0.5);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(copy->GetVKnotVector()[k], k * 2.0);
    EXPECT_EQ(copy->GetUMultiplicityVector()[2], 3);
    EXPECT_EQ(copy->GetVMultiplicityVector()[1], 2);
    // Checking the fourth component shows that whole points are copied, weight included.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(copy->GetControlPointAt(i)[3], 1.0 + i);
}

// Counts and orders come from files: a refused value leaves the surface as it was.
TEST_F(KVizSurfaceAttributesTest, HostileCountsAndOrdersLeaveNoPartialState) {
    KVizNurb* nurb = Nurb();
    Fill(nurb);
    KVizNurbsSurface* surface = Surface();
    ASSERT_TRUE(surface->SetOrder(4, 3));
    ASSERT_TRUE(surface->InitControlPoints(4, 2, 3, 2));
    KVizPatch* patch = KVizPatch::Create(mManager.get(), "patch");
    // 3 x 4 gives the patch 12 points like the other two surfaces, so one expected count serves
    // for all of them.
    ASSERT_TRUE(patch->InitControlPoints(3, 0, 4, 3));
    struct Row {
        const char* what;
        int uCount, uType, vCount, vType;
    } const rows[] = {
        {"negative U count", -1, 2, 3, 2},
        {"negative V count", 4, 2, INT_MIN, 2},
        {"grid overflowing 32 bits", 65536, 2, 65536, 2},
        {"grid beyond the cap", 1 << 14, 2, 1 << 13, 2},
        {"knot count overflowing", INT_MAX, 0, 1, 2},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(nurb->InitControlPoints(row.uCount, row.uType, row.vCount, row.vType))
            << row.what;
        EXPECT_FALSE(surface->InitControlPoints(row.uCount, row.uType, row.vCount, row.vType))
            << row.what;
        // Type 0 means Bezier for a patch, not periodic, so the row about periodic knots does not
        // apply to it.
        if (row.uType != 0) {
            EXPECT_FALSE(patch->InitControlPoints(row.uCount, row.uType, row.vCount, row.vType))
                << row.what;
        }
        EXPECT_EQ(nurb->GetUCount(), 4) << row.what;
        EXPECT_EQ(nurb->GetControlPointsCount(), 12) << row.what;
        // Knot 3 is 3 * 0.5 from Fill. Checking a value as well as the counts shows that the
        // arrays were not cleared before the refusal.
        EXPECT_EQ(nurb->GetUKnotVector()[3], 1.5) << row.what;
        EXPECT_EQ(surface->GetControlPointsCount(), 12) << row.what;
        EXPECT_EQ(patch->GetControlPointsCount(), 12) << row.what;
    }
    // Both orders are accepted or refused together: the valid V order 4 passed with -1 must not be
    // applied, so V stays 3 below.
    EXPECT_FALSE(nurb->SetOrder(-1, 4));
    EXPECT_FALSE(nurb->SetOrder(4, INT_MAX));
    EXPECT_EQ(nurb->GetUOrder(), 4);
    EXPECT_EQ(nurb->GetVOrder(), 3);
    // Periodic with order 0 and no point would need -1 knots.
    KVizNurb* empty = Nurb();
    // 0 + 2 * 0 - 1 is negative, so there is no size to allocate and the vectors stay null.
    EXPECT_FALSE(empty->InitControlPoints(0, 0, 0, 0));
    EXPECT_EQ(empty->GetUKnotVector(), nullptr);
}

TEST_F(KVizSurfaceAttributesTest, PatchKeepsTypesFlagsAndCapOrder) {
    KVizPatch* patch = KVizPatch::Create(mManager.get(), "patch");
    EXPECT_EQ(patch->GetAttributeType(), 6);
    EXPECT_STREQ(patch->GetTypeName().Buffer(), "Patch");
    EXPECT_EQ(patch->GetUType(), 4);
    EXPECT_EQ(patch->GetVType(), 4);
    EXPECT_EQ(patch->GetControlPointsCount(), 0);
    EXPECT_EQ(patch->GetSurfaceDisplay(), 4);
    EXPECT_FALSE(patch->GetUClosed() || patch->GetVClosed() || patch->GetUCappedBottom() ||
                 patch->GetUCappedTop() || patch->GetVCappedBottom() || patch->GetVCappedTop());
    // The position in this table is the type number, so the order matters; 5 is the first number
    // past the end and has no name.
    const char* names[] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline", "Linear"};
    for (int t = 0; t < 5; ++t) EXPECT_STREQ(KVizPatch::GetPatchTypeName(t), names[t]);
    EXPECT_EQ(KVizPatch::GetPatchTypeName(5), nullptr);

    ASSERT_TRUE(patch->InitControlPoints(3, 0, 4, 3));
    EXPECT_EQ(patch->GetControlPointsCount(), 12);
    EXPECT_EQ(patch->GetUType(), KVizPatch::eBezier);
    EXPECT_EQ(patch->GetVType(), KVizPatch::eBSpline);
    // U is capped at the bottom only and V at the top only, and just U is closed, so a copy that
    // swaps two of these flags is caught.
    patch->SetUCapped(true, false);
    patch->SetVCapped(false, true);
    patch->SetClosed(true, false);
    patch->SetStep(3, 7);
    patch->SetSurfaceDisplay(1);
    // Point 5 lies inside the grid of 12, so reading it back from the clone shows that the
    // contents were copied as well as the dimensions.
    patch->GetControlPoints()[5] = KVizVec4(1, 2, 3, 4);
    EXPECT_TRUE(patch->GetUCappedBottom());
    EXPECT_FALSE(patch->GetUCappedTop());

    auto* copy = static_cast<KVizPatch*>(patch->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetUCount(), 3);
    EXPECT_EQ(copy->GetVCount(), 4);
    EXPECT_EQ(copy->GetUType(), 0);
    EXPECT_EQ(copy->GetVType(), 3);
    EXPECT_EQ(copy->GetUStep(), 3);
    EXPECT_EQ(copy->GetVStep(), 7);
    EXPECT_TRUE(copy->GetUClosed());
    EXPECT_FALSE(copy->GetVClosed());
    EXPECT_TRUE(copy->GetUCappedBottom());
    EXPECT_FALSE(copy->GetUCappedTop());
    EXPECT_FALSE(copy->GetVCappedBottom());
    EXPECT_TRUE(copy->GetVCappedTop());
    EXPECT_EQ(copy->GetSurfaceDisplay(), 1);
    EXPECT_EQ(copy->GetControlPointAt(5)[2], 3.0);
}

TEST_F(KVizSurfaceAttributesTest, NurbsCurveKnotsFormsAndRationality) {
    KVizNurbsCurve* curve = KVizNurbsCurve::Create(mManager.get(), "curve");
    EXPECT_EQ(curve->GetAttributeType(), 13);
    EXPECT_EQ(curve->GetOrder(), -1);
    EXPECT_EQ(curve->GetDimension(), 3);
    EXPECT_TRUE(curve->GetRational());
    // The two calls answer different questions: GetRational gives a setting that starts true,
    // while IsRational looks at the weights and has none to find here.
    EXPECT_FALSE(curve->IsRational());
    // With the order still -1, an open curve of 5 points has 4 knots.
    ASSERT_TRUE(curve->InitControlPoints(5, KVizNurbsCurve::eOpen));
    EXPECT_EQ(curve->GetKnotCount(), 4);
    ASSERT_TRUE(curve->SetOrder(3));
    // With 5 points of order 3 the forms give 5 + 3, one more for closed, and 5 + 2 * 3 - 1 for
    // periodic. Curve forms are numbered from open to periodic, the reverse of the NURBS surface
    // types.
    const int knots[] = {8, 9, 10};
    for (int form = 0; form < 3; ++form) {
        ASSERT_TRUE(curve->InitControlPoints(5, form));
        EXPECT_EQ(curve->GetKnotCount(), knots[form]) << form;
    }
    EXPECT_FALSE(curve->SetOrder(-2));
    // A weight of 1 + 1e-7 is close enough to 1 to count as not rational, so rounding noise does
    // not change the answer.
    for (int i = 0; i < 5; ++i) curve->GetControlPoints()[i] = KVizVec4(i, 0, 0, 1 + 1e-7);
    EXPECT_FALSE(curve->IsRational());
    // One weight clearly away from 1 is enough to make the whole curve rational.
    curve->GetControlPoints()[3][3] = 1.5;
    EXPECT_TRUE(curve->IsRational());
    curve->GetKnotVector()[4] = 0.25;
    curve->SetDimension(2);

    auto* copy = static_cast<KVizNurbsCurve*>(curve->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetOrder(), 3);
    EXPECT_EQ(copy->GetDimension(), 2);
    // The last pass of the loop above left form 2, which is why the copy has 10 knots.
    EXPECT_EQ(copy->GetForm(), 2);
    EXPECT_EQ(copy->GetKnotCount(), 10);
    EXPECT_EQ(copy->GetKnotVector()[4], 0.25);
    EXPECT_EQ(copy->GetControlPointAt(3)[3], 1.5);

    // Reset drops the order and the knots but keeps the form and the dimension, so code that
    // reuses the curve must set the order again.
    curve->Reset();
    EXPECT_EQ(curve->GetOrder(), -1);
    EXPECT_EQ(curve->GetForm(), 2);
    EXPECT_EQ(curve->GetDimension(), 2);
    EXPECT_EQ(curve->GetKnotVector(), nullptr);
    // An order left at -1 and no point cannot be.
    EXPECT_FALSE(curve->InitControlPoints(0, KVizNurbsCurve::eOpen));
}

TEST_F(KVizSurfaceAttributesTest, NurbsSurfaceCopyReplacesNodeSourcesByClones) {
    KVizNurbsSurface* from = Surface("from");
    EXPECT_EQ(from->GetAttributeType(), 16);
    EXPECT_EQ(from->GetUType(), 2);
    EXPECT_EQ(from->GetSurfaceDisplay(), 4);
    ASSERT_TRUE(from->SetOrder(3, 2));
    // U is open with 3 + 3 = 6 knots; V is periodic with 2 + 2 * 2 - 1 = 5, so the index 4 written
    // below is the last V knot.
    ASSERT_TRUE(from->InitControlPoints(3, 2, 2, 0));
    EXPECT_EQ(from->GetUKnotCount(), 6);
    EXPECT_EQ(from->GetVKnotCount(), 5);
    from->GetVKnotVector()[4] = 9.0;
    from->SetFlipNormals(true);
    KVizNode* a = Node("a");
    KVizNode* b = Node("b");
    ASSERT_TRUE(from->ConnectSrcObject(a));
    ASSERT_TRUE(from->ConnectSrcObject(b));

    KVizNurbsSurface* to = Surface("to");
    // The target starts with three nodes of its own, one more than the source, so leftovers would
    // show in the count after the assignment.
    for (const char* name : {"x", "y", "z"}) ASSERT_TRUE(to->ConnectSrcObject(Node(name)));
    *to = *from;
    ASSERT_EQ(to->GetSrcObjectCount(KVizNode::ClassId), 2);
    for (int i = 0; i < 2; ++i) {
        // The clones keep the order and names of the originals but are different objects, so the
        // two surfaces share no source node.
        KVizObject* clone = to->GetSrcObject(KVizNode::ClassId, i);
        EXPECT_NE(clone, a);
        EXPECT_NE(clone, b);
        EXPECT_STREQ(clone->GetName(), i == 0 ? "a" : "b");
    }
    EXPECT_TRUE(to->GetFlipNormals());
    EXPECT_EQ(to->GetVKnotVector()[4], 9.0);
    EXPECT_EQ(to->GetVType(), 0);
    to->Reset();
    EXPECT_FALSE(to->GetFlipNormals());
    EXPECT_EQ(to->GetUKnotVector(), nullptr);
}

TEST_F(KVizSurfaceAttributesTest, AddedBoundariesFillTheFirstRegion) {
    KVizTrimNurbsSurface* trim = KVizTrimNurbsSurface::Create(mManager.get(), "trim");
    EXPECT_EQ(trim->GetAttributeType(), 14);
    // -1 means that there is no such region, which differs from a region holding 0 boundaries;
    // callers looping up to this value simply do nothing.
    EXPECT_EQ(trim->GetBoundaryCount(0), -1);
    EXPECT_EQ(trim->GetBoundary(0, 0), nullptr);
    EXPECT_FALSE(trim->AddBoundary(nullptr));
    // The flags are deliberately the wrong way round: AddBoundary has to set the first one to
    // outer and the second one to inner.
    KVizBoundary* first = Boundary(false);
    KVizBoundary* second = Boundary(true);
    ASSERT_TRUE(trim->AddBoundary(first));
    ASSERT_TRUE(trim->AddBoundary(second));
    EXPECT_EQ(trim->GetRegionCount(), 1);
    EXPECT_EQ(trim->GetBoundaryCount(0), 2);
    EXPECT_EQ(trim->GetBoundaryCount(1), -1);
    EXPECT_EQ(trim->GetBoundaryCount(-1), -1);
    EXPECT_TRUE(Outer(first));
    EXPECT_FALSE(Outer(second));
    // The arguments are the index within the region and then the region, so this asks for the
    // second boundary of region 0.
    EXPECT_EQ(trim->GetBoundary(1, 0), second);
    EXPECT_EQ(trim->GetBoundary(0, -1), nullptr);
}

TEST_F(KVizSurfaceAttributesTest, RebuildRegionsFollowsTheOuterFlags) {
    KVizTrimNurbsSurface* trim = KVizTrimNurbsSurface::Create(mManager.get(), "trim");
    std::vector<KVizBoundary*> boundaries;
    // These are connected directly and not through AddBoundary, so the test has to call
    // RebuildRegions itself to get the region table.
    for (bool outer : {false, false, false, true, false, false, false}) {
        boundaries.push_back(Boundary(outer));
        ASSERT_TRUE(trim->ConnectSrcObject(boundaries.back()));
    }
    // The first one (false) is made outer; the three after it join region 0.
    boundaries[0]->FindProperty("OuterBoundary").SetBool(false);
    // Both flags are written again after connecting, so that the rebuild starts from known values.
    boundaries[3]->FindProperty("OuterBoundary").SetBool(true);
    trim->RebuildRegions();
    EXPECT_TRUE(Outer(boundaries[0]));
    ASSERT_EQ(trim->GetRegionCount(), 2);
    // Regions start at boundaries 0 and 3, so region 0 holds 0 to 2 and region 1 holds 3 to 6.
    EXPECT_EQ(trim->GetBoundaryCount(0), 3);
    EXPECT_EQ(trim->GetBoundaryCount(1), 4);
    EXPECT_EQ(trim->GetBoundary(0, 1), boundaries[3]);
    // The index is not checked against the region's own count.
    EXPECT_EQ(trim->GetBoundary(5, 0), boundaries[5]);
    // Only the total is a limit: seven boundaries end at index 6, so 7 gives null.
    EXPECT_EQ(trim->GetBoundary(7, 0), nullptr);
}

TEST_F(KVizSurfaceAttributesTest, RegionTableOfTheWorkedExample) {
    KVizTrimNurbsSurface* trim = KVizTrimNurbsSurface::Create(mManager.get(), "trim");
    std::vector<KVizBoundary*> boundaries;
    // Outer flags at 0 and 3 give two regions, 0 to 2 and 3 to 4. Index 1 of region 1 is therefore
    // boundary 3 + 1 = 4.
    for (bool outer : {true, false, false, true, false}) {
        boundaries.push_back(Boundary(outer));
        ASSERT_TRUE(trim->ConnectSrcObject(boundaries.back()));
    }
    trim->RebuildRegions();
    ASSERT_EQ(trim->GetRegionCount(), 2);
    EXPECT_EQ(trim->GetBoundaryCount(0), 3);
    EXPECT_EQ(trim->GetBoundaryCount(1), 2);
    EXPECT_EQ(trim->GetBoundary(0, 1), boundaries[3]);
    EXPECT_EQ(trim->GetBoundary(1, 1), boundaries[4]);

    // A copy: clones of the boundaries, the same table, the same surface object.
    KVizNurbsSurface* surface = Surface();
    ASSERT_TRUE(trim->SetNurbsSurface(surface));
    KVizNurbsCurve* curve = KVizNurbsCurve::Create(mManager.get(), "edge");
    // The curve hangs on a boundary and not on the trimmed surface, so it shows whether cloning
    // reaches one level further down.
    ASSERT_TRUE(boundaries[3]->ConnectSrcObject(curve));
    trim->SetFlipNormals(true);
    auto* copy = static_cast<KVizTrimNurbsSurface*>(trim->Clone(2));
    ASSERT_NE(copy, nullptr);
    // The NURBS surface is shared with the original, unlike the boundaries, so a change to its
    // points is seen through both trimmed surfaces.
    EXPECT_EQ(copy->GetNurbsSurface(), surface);
    EXPECT_TRUE(copy->GetFlipNormals());
    ASSERT_EQ(copy->GetRegionCount(), 2);
    EXPECT_EQ(copy->GetBoundaryCount(0), 3);
    EXPECT_EQ(copy->GetBoundaryCount(1), 2);
    EXPECT_EQ(copy->GetSrcObjectCount(KVizBoundary::ClassId), 5);
    KVizBoundary* cloned = copy->GetBoundary(0, 1);
    ASSERT_NE(cloned, nullptr);
    EXPECT_NE(cloned, boundaries[3]);
    ASSERT_EQ(cloned->GetCurveCount(), 1);
    // The cloned boundary has its own clone of the curve, so clearing the curves of one leaves the
    // other as it was.
    EXPECT_NE(cloned->GetCurve(0), curve);
    EXPECT_EQ(cloned->GetCurve(1), nullptr);
    EXPECT_TRUE(Outer(cloned));
    EXPECT_FALSE(Outer(copy->GetBoundary(1, 1)));

    // Clearing destroys the own boundaries only.
    copy->ClearBoundaries();
    EXPECT_EQ(copy->GetSrcObjectCount(KVizBoundary::ClassId), 0);
    EXPECT_EQ(trim->GetSrcObjectCount(KVizBoundary::ClassId), 5);
    EXPECT_EQ(boundaries[3]->GetCurveCount(), 1);
    boundaries[3]->ClearCurves();
    EXPECT_EQ(boundaries[3]->GetCurveCount(), 0);
}

TEST_F(KVizSurfaceAttributesTest, WithoutSurfaceForwardedOperationsFail) {
    KVizTrimNurbsSurface* trim = KVizTrimNurbsSurface::Create(mManager.get(), "trim");
    KVizShape* shape = Shape(2);
    struct Row {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so the trimmed surface and
        // the shape are passed as arguments.
        bool (*call)(KVizTrimNurbsSurface*, KVizShape*);
        // Tells whether the call must also record an error. The first two rows report failure
        // through their result alone, so their callers get no error to read.
        bool errorSet;
    } const rows[] = {
        {"GetControlPointsCount",
         [](KVizTrimNurbsSurface* t, KVizShape*) { return t->GetControlPointsCount() == 0; },
         false},
        {"SetControlPointAt",
         [](KVizTrimNurbsSurface* t, KVizShape*) {
             return !t->SetControlPointAt(KVizVec4(), KVizVec4(), 0);
         },
         false},
        {"GetControlPoints",
         [](KVizTrimNurbsSurface* t, KVizShape*) { return t->GetControlPoints() == nullptr; },
         true},
        {"AddShape",
         [](KVizTrimNurbsSurface* t, KVizShape* s) { return t->AddShape(s, "smile") == -1; },
         true},
        {"ClearShape",
         [](KVizTrimNurbsSurface* t, KVizShape*) {
             // This call returns nothing, so the row always passes its first check and is judged
             // by the error alone.
             t->ClearShape();
             return true;
         },
         true},
        {"GetShapeCount",
         [](KVizTrimNurbsSurface* t, KVizShape*) { return t->GetShapeCount() == 0; }, true},
        {"GetShape", [](KVizTrimNurbsSurface* t, KVizShape*) { return !t->GetShape(0); }, true},
        {"GetShapeName",
         [](KVizTrimNurbsSurface* t, KVizShape*) { return !t->GetShapeName(0); }, true},
        {"GetShapeChannel",
         [](KVizTrimNurbsSurface* t, KVizShape*) { return !t->GetShapeChannel(nullptr, 0); },
         true},
    };
    for (const Row& row : rows) {
        // The error stays on the object between calls, so without clearing it the result of one
        // row could pass for that of the next.
        trim->GetError().Clear();
        EXPECT_TRUE(row.call(trim, shape)) << row.what;
        EXPECT_EQ(trim->GetError().GetLastErrorID(), row.errorSet ? 10 : -1) << row.what;
    }
}

TEST_F(KVizSurfaceAttributesTest, WithSurfaceOperationsReachIt) {
    KVizTrimNurbsSurface* trim = KVizTrimNurbsSurface::Create(mManager.get(), "trim");
    KVizNurbsSurface* surface = Surface();
    ASSERT_TRUE(surface->SetOrder(2, 2));
    ASSERT_TRUE(surface->InitControlPoints(2, 2, 2, 2));
    ASSERT_TRUE(trim->SetNurbsSurface(surface));
    EXPECT_EQ(trim->GetControlPointsCount(), 4);
    // The pointer is the surface's own array and not a copy, so writing through it changes the
    // surface.
    EXPECT_EQ(trim->GetControlPoints(), surface->GetControlPoints());
    // This shape goes straight to the surface, so the next one, added through the trimmed surface,
    // must get index 1 from the same list.
    ASSERT_TRUE(surface->AddShape(Shape(4), "first") == 0);
    KVizNode* node = Node("holder");
    // Attaching the trimmed surface to a node provides the take node that the channel lookup
    // further down needs.
    node->SetNodeAttribute(trim);
    ASSERT_EQ(trim->GetNode(), node);
    EXPECT_EQ(trim->AddShape(Shape(4), "second"), 1);
    EXPECT_EQ(surface->GetShapeCount(), 2);
    EXPECT_EQ(trim->GetShapeCount(), 2);
    EXPECT_STREQ(trim->GetShapeName(1), "second");
    // The property named after the shape is found on the trimmed surface, although the shape
    // itself is stored on the NURBS surface.
    EXPECT_TRUE(trim->FindProperty("second").IsValid());
    EXPECT_NE(trim->GetShapeChannel(node->GetDefaultTakeNode(), 1), nullptr);
    // With a surface connected, -1 here comes from the null shape and not from a missing surface.
    EXPECT_EQ(trim->AddShape(nullptr, "third"), -1);
    trim->ClearShape();
    EXPECT_EQ(surface->GetShapeCount(), 0);
    // Setting no surface disconnects it.
    EXPECT_TRUE(trim->SetNurbsSurface(nullptr));
    EXPECT_EQ(trim->GetNurbsSurface(), nullptr);
}

}  // namespace
