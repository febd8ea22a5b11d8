/*
 * Fills a scene with surface, shape and deformer values, then checks that a second scene holds the
 * same ones. AddSurfacesAndDeformers edits nodes that must already exist and adds two new ones.
 * ExpectSameDeformAndSurfaces walks scene a, finds each partner in b and hands the pair down to
 * helpers for deformers, shapes, points, knots and curves. Scene a is the reference: loop bounds
 * come from it and some checks treat the two sides differently, so the arguments are not
 * interchangeable. The text `at` grows as the calls nest, so a failure can name its place.
 */
#pragma once
// Shapes, skins, clusters, vertex-cache deformers and caches, NURBs, patches, NURBS surfaces,
// curves and trimmed surfaces for the VIZ 6 reader's round trips: additions that give the full
// scene's surfaces real values, and the comparison of two scenes' such objects, node by node
// (by name), with GoogleTest failures naming the node.
#include <gtest/gtest.h>

#include <string>

#include "manager/kviz_sdk_manager.h"
#include "rigging/kviz_cache.h"
#include "rigging/kviz_vertex_cache_deformer.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_trim_nurbs_surface.h"

namespace viz6_test {

// Builds a matrix from a translation, a rotation given per axis, and one scale `s` used for x, y
// and z alike.
inline KVizAffineMatrix TRS(double tx, double ty, double tz, double rx, double ry, double rz,
                            double s) {
    KVizAffineMatrix m;
    m.SetTRS(KVizVec4(tx, ty, tz, 0.0), KVizVec4(rx, ry, rz, 0.0), KVizVec4(s, s, s, 0.0));
    return m;
}

// A shape of the geometry: every point, with point `moved` raised by `by` in z.
inline void AddRaisedShape(KVizSdkManager& manager, KVizGeometry* geometry, const char* name,
                           int moved, double by) {
    // The shape stores full positions, not offsets, copied from the geometry at the time of the
    // call. The geometry's own points must therefore be final before this runs, or the shape keeps
    // the old ones.
    KVizShape* shape = manager.CreateKVizShape();
    const int count = geometry->GetControlPointsCount();
    shape->InitControlPoints(count);
    for (int i = 0; i < count; ++i) {
        KVizVec4 point = geometry->GetControlPointAt(i);
        // `point` is a local copy, so the geometry itself stays as it was. If `moved` lies outside
        // the point range, no point is raised and the shape equals its geometry.
        if (i == moved) point[2] += by;
        shape->GetControlPoints()[i] = point;
    }
    geometry->AddShape(shape, name);
}

// Makes a five-point curve of order 3 in two dimensions; only `form` (open, closed or periodic)
// and the name vary between callers.
inline KVizNurbsCurve* Curve(KVizSdkManager& manager, const char* name, int form) {
    KVizNurbsCurve* curve = KVizNurbsCurve::Create(&manager, name);
    curve->SetOrder(3);
    curve->SetDimension(2);
    curve->InitControlPoints(5, form);
    for (int k = 0; k < 5; ++k) {
        // The points lie on y = k * k / 2: (0, 0), (1, 0.5), (2, 2), (3, 4.5), (4, 8). The middle
        // one has weight 2 and the others 1, so a reader that drops weights fails
        // ExpectSamePoints.
        curve->GetControlPoints()[k] = KVizVec4(k, k * k * 0.5, 0.0, k == 2 ? 2.0 : 1.0);
    }
    // The knot count is read back from the curve after order, point count and form are set, so the
    // loop fits each form. Steps of 0.25 are exact in binary, which suits the exact comparison of
    // knots.
    for (int k = 0; k < curve->GetKnotCount(); ++k) curve->GetKnotVector()[k] = k * 0.25;
    // Has to come after the weights are written. The stored flag is what ExpectSameCurve reads
    // from the second curve, while it asks the first one IsRational().
    curve->SetRational(curve->IsRational());
    return curve;
}

// Real values on the full scene's NURB, patch and NURBS surface, a shape on each, a second
// cluster with matrices, user data and an associate model, a vertex-cache deformer with its
// cache (named cacheName in folder), a NURBS curve and a trimmed surface.
inline void AddSurfacesAndDeformers(KVizSdkManager& manager, KVizScene* scene,
                                    const std::string& folder, const std::string& cacheName) {
    // Precondition for the whole function: the scene holds nodes named Sheet, Cloth, Hull, Body,
    // Arm and Null, and the attributes of the first four have the types cast to here. Lookups and
    // casts are used without a check.
    auto* nurb = static_cast<KVizNurb*>(scene->FindNodeByName("Sheet")->GetNodeAttribute());
    // U and V get different steps, so a reader that swaps the two directions fails the comparison.
    nurb->SetStep(3, 5);
    nurb->SetSurfaceDisplay(2);
    // The NURB's file form carries no weights: every weight is written as 1.
    for (int k = 0; k < nurb->GetControlPointsCount(); ++k) {
        // The points form rows of four, with z cycling through 0, 0.5, 1, 0.25, 0.75. For k = 6, x
        // is 2, y is 1 and 42 % 5 = 2 gives z = 0.5. The point count is the one the sheet already
        // has.
        nurb->GetControlPoints()[k] = KVizVec4(k % 4, k / 4, (k * 7 % 5) * 0.25, 1.0);
    }
    // Integer division doubles each knot: 0, 0, 1, 1, 2, 2. The V knots below rise evenly by 0.5,
    // so the two vectors differ.
    for (int k = 0; k < nurb->GetUKnotCount(); ++k) nurb->GetUKnotVector()[k] = k / 2;
    for (int k = 0; k < nurb->GetVKnotCount(); ++k) nurb->GetVKnotVector()[k] = k * 0.5;
    // Makes one multiplicity differ from whatever its neighbours hold in a fresh sheet; it needs
    // at least two points in U.
    nurb->GetUMultiplicityVector()[1] = 2;
    // Point 5 was set to (1, 1, 0) above, so in the shape it stands at z = 1.5.
    AddRaisedShape(manager, nurb, "Bulge", 5, 1.5);

    auto* patch = static_cast<KVizPatch*>(scene->FindNodeByName("Cloth")->GetNodeAttribute());
    // Gives the patch a new 3 by 2 grid, six points, with a different basis in each direction.
    // This has to precede the loop that writes the points.
    patch->InitControlPoints(3, KVizPatch::eBezier, 2, KVizPatch::eBSpline);
    patch->SetStep(4, 6);
    patch->SetClosed(true, false);
    // Together with the next call this sets the four cap flags to false, true, true, false, so
    // mixing up bottom and top, or U and V, shows up.
    patch->SetUCapped(false, true);
    patch->SetVCapped(true, false);
    for (int k = 0; k < patch->GetControlPointsCount(); ++k) {
        patch->GetControlPoints()[k] = KVizVec4(k, -k, 0.5 * k, 1.0);
    }
    // Point 2 is (2, -2, 1) in the patch, so the fold lowers it to z = 0.25.
    AddRaisedShape(manager, patch, "Fold", 2, -0.75);

    auto* hull = static_cast<KVizNurbsSurface*>(scene->FindNodeByName("Hull")->GetNodeAttribute());
    // Order and point grid are set before anything is written, because the loops below take their
    // bounds from the resulting point and knot counts.
    hull->SetOrder(3, 4);
    hull->InitControlPoints(4, KVizNurbsDirections::eClosed, 4, KVizNurbsDirections::ePeriodic);
    for (int k = 0; k < hull->GetControlPointsCount(); ++k) {
        // Weights cycle through 0.5, 0.625 and 0.75. Unlike the NURB and the patch, this surface
        // has its weights compared.
        hull->GetControlPoints()[k] = KVizVec4(k % 4, k / 4, 1.0, 0.5 + 0.125 * (k % 3));
    }
    for (int k = 0; k < hull->GetUKnotCount(); ++k) hull->GetUKnotVector()[k] = k;
    // V knots run downwards, 0, -1, -2, and so differ from the U knots at every index but 0.
    for (int k = 0; k < hull->GetVKnotCount(); ++k) hull->GetVKnotVector()[k] = -k;
    hull->SetFlipNormals(true);
    AddRaisedShape(manager, hull, "Dent", 0, -1.0);

    KVizNode* body = scene->FindNodeByName("Body");
    KVizNode* arm = scene->FindNodeByName("Arm");
    auto* mesh = static_cast<KVizMesh*>(body->GetNodeAttribute());
    // The body's mesh must already have a skin; its first one is changed in place.
    auto* skin = static_cast<KVizSkin*>(mesh->GetDeformerOfType(0, KVizDeformer::eSkin));
    skin->SetDeformAccuracy(75.0);
    skin->SetMultiLayer(true);
    KVizCluster* cluster = manager.CreateKVizCluster();
    // Linked to a node of its own: the writer names an unnamed cluster after its link.
    cluster->SetLink(scene->FindNodeByName("Null"));
    // ExpectSameCluster compares the associate model matrix only when this reference is set, so
    // without it the matrix given below would go unchecked.
    cluster->SetSrcModelReference(arm);
    cluster->SetLinkMode(KVizCluster::eTotal1);
    cluster->SetUserData("id", "data");
    // Gives points 0, 2 and 5 the weights 0.25, 0.75 and 1.5. The mesh needs at least six points
    // for index 5 to name one.
    for (int index : {0, 2, 5}) cluster->AddControlPointIndex(index, 0.25 * (index + 1));
    // The four matrices all differ, so one that is read back in another's place is noticed.
    cluster->SetTransformMatrix(TRS(1.0, 2.0, 3.0, 0.0, 0.0, 30.0, 1.0));
    cluster->SetTransformLinkMatrix(TRS(0.5, -1.0, 2.0, 10.0, 20.0, 0.0, 2.0));
    cluster->SetTransformAssociateModelMatrix(TRS(-1.0, 0.0, 4.0, 0.0, 45.0, 0.0, 1.0));
    cluster->SetTransformParentMatrix(TRS(0.0, 0.0, 1.0, 90.0, 0.0, 0.0, 1.0));
    mesh->AddCluster(cluster);

    KVizVertexCacheDeformer* player = KVizVertexCacheDeformer::Create(&manager, "Player");
    player->SetChannelName("wave");
    player->SetActive(false);
    KVizCache* cache = KVizCache::Create(&manager, "Wave");
    // The relative name comes first, then the absolute one, joined with a slash: folder "out" and
    // name "w" give "out/w". Only the names are set here; no cache file is written.
    cache->SetCacheFileName(cacheName.c_str(), (folder + "/" + cacheName).c_str());
    player->SetCache(cache);
    mesh->AddDeformer(player);
    // Connects the cache to the scene as well, besides its link to the player.
    scene->ConnectSrcObject(cache);

    KVizNode* wire = manager.CreateKVizNode("Wire");
    wire->SetNodeAttribute(Curve(manager, "Wire", KVizNurbsCurve::eClosed));
    scene->GetRootNode()->AddChild(wire);

    KVizNode* cut = manager.CreateKVizNode("Cut");
    KVizTrimNurbsSurface* trim = KVizTrimNurbsSurface::Create(&manager, "Cut");
    KVizNurbsSurface* base = KVizNurbsSurface::Create(&manager, "CutBase");
    base->SetOrder(2, 2);
    base->InitControlPoints(2, KVizNurbsDirections::eOpen, 2, KVizNurbsDirections::eOpen);
    for (int k = 0; k < 4; ++k) base->GetControlPoints()[k] = KVizVec4(k % 2, k / 2, 0.0, 1.0);
    // Two points of order 2 need four knots in each direction, here 0, 0, 1, 1. With the points
    // above, this is a flat unit square.
    for (int k = 0; k < 4; ++k) base->GetUKnotVector()[k] = base->GetVKnotVector()[k] = k / 2;
    trim->SetNurbsSurface(base);
    // The outer boundary is added before the hole. The comparison goes through boundaries by
    // index, so this order must survive the trip.
    for (bool outer : {true, false}) {
        KVizBoundary* boundary = KVizBoundary::Create(&manager, outer ? "Outer" : "Hole");
        boundary->FindProperty("OuterBoundary").SetBool(outer);
        // The boundary takes its curve as a connected source object. The rim is open and the
        // hole's curve periodic, so the two differ in form as well as in name.
        boundary->ConnectSrcObject(
            Curve(manager, outer ? "Rim" : "Rim2", outer ? KVizNurbsCurve::eOpen
                                                       : KVizNurbsCurve::ePeriodic));
        trim->AddBoundary(boundary);
    }
    trim->SetFlipNormals(true);
    cut->SetNodeAttribute(trim);
    scene->GetRootNode()->AddChild(cut);
}

// ---- comparison ---------------------------------------------------------------------------------

inline void ExpectSameXYZ(const KVizVec4& a, const KVizVec4& b, const std::string& at) {
    // EXPECT_DOUBLE_EQ allows a difference of up to four units in the last place, whereas knots
    // and weights are compared exactly. The fourth component is left out; ExpectSamePoints checks
    // it where it matters.
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(a[c], b[c]) << at << " component " << c;
}

inline void ExpectSameDoubles(const double* a, const double* b, int count, const std::string& at) {
    // Two null arrays count as equal, and the loop is then skipped. `count` applies to both
    // arrays, so callers compare the counts first. A failed ASSERT leaves only the function it
    // stands in, so the caller carries on.
    ASSERT_EQ(a == nullptr, b == nullptr) << at;
    for (int i = 0; a && i < count; ++i) EXPECT_EQ(a[i], b[i]) << at << " " << i;
}

// Weights are compared when the file form carries them (`weights`), else b's must be 1.
inline void ExpectSamePoints(KVizGeometryBase& a, KVizGeometryBase& b, bool weights,
                             const std::string& at) {
    // Stops before the loop if the counts differ, since the index runs over both arrays.
    ASSERT_EQ(a.GetControlPointsCount(), b.GetControlPointsCount()) << at;
    for (int i = 0; i < a.GetControlPointsCount(); ++i) {
        const std::string point = at + " point " + std::to_string(i);
        ExpectSameXYZ(a.GetControlPoints()[i], b.GetControlPoints()[i], point);
        EXPECT_EQ(b.GetControlPoints()[i][3], weights ? a.GetControlPoints()[i][3] : 1.0) << point;
    }
}

inline void ExpectSameShapes(KVizGeometry& a, KVizGeometry& b, const std::string& at) {
    // Shapes are paired by index, so the same shapes in another order fail on their names.
    ASSERT_EQ(a.GetShapeCount(), b.GetShapeCount()) << at;
    for (int s = 0; s < a.GetShapeCount(); ++s) {
        const std::string shape = at + " shape " + a.GetShapeName(s);
        EXPECT_STREQ(a.GetShapeName(s), b.GetShapeName(s)) << shape;
        KVizGeometryBase* sa = a.GetShape(s);
        KVizGeometryBase* sb = b.GetShape(s);
        ASSERT_EQ(sa->GetControlPointsCount(), sb->GetControlPointsCount()) << shape;
        for (int i = 0; i < sa->GetControlPointsCount(); ++i) {
            ExpectSameXYZ(sa->GetControlPoints()[i], sb->GetControlPoints()[i],
                          shape + " point " + std::to_string(i));
        }
        // A mesh shape carries normals by control point; the others none.
        const bool mesh = a.GetAttributeType() == KVizNodeAttribute::eMesh;
        // A missing layer and a layer without normals both give null, which is what shapes of
        // non-mesh geometry must have in b.
        KVizLayer* layer = sb->GetLayer(0);
        KVizLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
        ASSERT_EQ(normals != nullptr, mesh) << shape;
        if (!mesh) continue;
        EXPECT_EQ(normals->GetMappingMode(), KVizLayerElement::eByControlPoint) << shape;
        // Read without a null check: each mesh shape in a must have a layer 0 with normals.
        // AddRaisedShape writes points only, and here it is used just for the NURB, patch and
        // surface.
        const KVizLayerElementNormal* own = sa->GetLayer(0)->GetNormals();
        ASSERT_EQ(own->GetDirectCount(), normals->GetDirectCount()) << shape;
        for (int i = 0; i < own->GetDirectCount(); ++i) {
            ExpectSameXYZ(own->GetDirectAt(i), normals->GetDirectAt(i),
                          shape + " normal " + std::to_string(i));
        }
    }
}

// Lets links be compared as text even when one is null: a missing link equals another missing link
// and differs from a named node.
inline std::string NodeName(const KVizNode* node) {
    return node ? node->GetName() : "(none)";
}

inline void ExpectSameCluster(const KVizCluster& a, const KVizCluster& b, const std::string& at) {
    EXPECT_EQ(NodeName(a.GetLink()), NodeName(b.GetLink())) << at;
    EXPECT_EQ(NodeName(a.GetSrcModelReference()), NodeName(b.GetSrcModelReference())) << at;
    EXPECT_EQ(a.GetLinkMode(), b.GetLinkMode()) << at;
    EXPECT_STREQ(a.GetUserDataID().Buffer(), b.GetUserDataID().Buffer()) << at;
    EXPECT_STREQ(a.GetUserData().Buffer(), b.GetUserData().Buffer()) << at;
    ASSERT_EQ(a.GetControlPointIndicesCount(), b.GetControlPointIndicesCount()) << at;
    for (int i = 0; i < a.GetControlPointIndicesCount(); ++i) {
        EXPECT_EQ(a.GetControlPointIndices()[i], b.GetControlPointIndices()[i]) << at << " " << i;
        EXPECT_EQ(a.GetControlPointWeights()[i], b.GetControlPointWeights()[i]) << at << " " << i;
    }
    // Scratch space handed to each getter in turn; the comparisons use what the getters return.
    KVizAffineMatrix ma, mb;
    EXPECT_TRUE(a.GetTransformMatrix(ma) == b.GetTransformMatrix(mb)) << at << " Transform";
    EXPECT_TRUE(a.GetTransformLinkMatrix(ma) == b.GetTransformLinkMatrix(mb)) << at << " Link";
    if (a.GetSrcModelReference()) {
        EXPECT_TRUE(a.GetTransformAssociateModelMatrix(ma) ==
                    b.GetTransformAssociateModelMatrix(mb))
            << at << " AssociateModel";
    }
    ASSERT_EQ(a.IsTransformParentSet(), b.IsTransformParentSet()) << at;
    // Reached once both sides agree on whether a parent matrix is set, and run in either case,
    // even when neither has one.
    EXPECT_TRUE(a.GetTransformParentMatrix(ma) == b.GetTransformParentMatrix(mb)) << at;
}

inline void ExpectSameDeformers(KVizGeometry& a, KVizGeometry& b, const std::string& at) {
    ASSERT_EQ(a.GetDeformerCount(), b.GetDeformerCount()) << at;
    for (int d = 0; d < a.GetDeformerCount(); ++d) {
        KVizDeformer* da = a.GetDeformer(d);
        KVizDeformer* db = b.GetDeformer(d);
        const std::string deformer = at + " deformer " + std::to_string(d);
        // Deformers are paired by index. Equal types are what make the static casts of `db` below
        // valid, so this check has to stay ahead of them and be fatal.
        ASSERT_EQ(da->GetDeformerType(), db->GetDeformerType()) << deformer;
        EXPECT_EQ(da->GetMultiLayer(), db->GetMultiLayer()) << deformer;
        if (auto* skin = dynamic_cast<KVizSkin*>(da)) {
            auto* other = static_cast<KVizSkin*>(db);
            EXPECT_EQ(skin->GetDeformAccuracy(), other->GetDeformAccuracy()) << deformer;
            ASSERT_EQ(skin->GetClusterCount(), other->GetClusterCount()) << deformer;
            for (int c = 0; c < skin->GetClusterCount(); ++c) {
                ExpectSameCluster(*skin->GetCluster(c), *other->GetCluster(c),
                                  deformer + " cluster " + std::to_string(c));
            }
        }
        if (auto* player = dynamic_cast<KVizVertexCacheDeformer*>(da)) {
            auto* other = static_cast<KVizVertexCacheDeformer*>(db);
            EXPECT_STREQ(player->GetChannelName().Buffer(), other->GetChannelName().Buffer());
            EXPECT_EQ(player->GetActive(), other->GetActive()) << deformer;
            ASSERT_EQ(player->GetCache() == nullptr, other->GetCache() == nullptr) << deformer;
            // Neither player has a cache at this point, so there are no file names to compare.
            if (!player->GetCache()) continue;
            // Relative and absolute names of a, then of b. They are compared as text; the cache
            // file is not opened.
            KString ra, aa, rb, ab;
            player->GetCache()->GetCacheFileName(ra, aa);
            other->GetCache()->GetCacheFileName(rb, ab);
            EXPECT_STREQ(ra.Buffer(), rb.Buffer()) << deformer;
            EXPECT_STREQ(aa.Buffer(), ab.Buffer()) << deformer;
        }
    }
}

// A template because it serves both KVizNurb and KVizNurbsSurface, which are used through getters
// of the same names.
template <class Surface>
void ExpectSameDirections(Surface& a, Surface& b, const std::string& at) {
    EXPECT_EQ(a.GetUOrder(), b.GetUOrder()) << at;
    EXPECT_EQ(a.GetVOrder(), b.GetVOrder()) << at;
    EXPECT_EQ(a.GetUCount(), b.GetUCount()) << at;
    EXPECT_EQ(a.GetVCount(), b.GetVCount()) << at;
    EXPECT_EQ(a.GetUType(), b.GetUType()) << at;
    EXPECT_EQ(a.GetVType(), b.GetVType()) << at;
    EXPECT_EQ(a.GetUStep(), b.GetUStep()) << at;
    EXPECT_EQ(a.GetVStep(), b.GetVStep()) << at;
    EXPECT_EQ(a.GetSurfaceDisplay(), b.GetSurfaceDisplay()) << at;
    ASSERT_EQ(a.GetUKnotCount(), b.GetUKnotCount()) << at;
    ASSERT_EQ(a.GetVKnotCount(), b.GetVKnotCount()) << at;
    ExpectSameDoubles(a.GetUKnotVector(), b.GetUKnotVector(), a.GetUKnotCount(), at + " U knots");
    ExpectSameDoubles(a.GetVKnotVector(), b.GetVKnotVector(), a.GetVKnotCount(), at + " V knots");
}

inline void ExpectSameCurve(KVizNurbsCurve& a, KVizNurbsCurve& b, const std::string& at) {
    EXPECT_EQ(a.GetOrder(), b.GetOrder()) << at;
    EXPECT_EQ(a.GetForm(), b.GetForm()) << at;
    EXPECT_EQ(a.GetDimension(), b.GetDimension()) << at;
    // The first curve is asked whether it is rational, the second what its flag says, so a flag
    // lost on the way fails even if the weights arrived.
    EXPECT_EQ(a.IsRational(), b.GetRational()) << at;
    ExpectSamePoints(a, b, true, at);
    ASSERT_EQ(a.GetKnotCount(), b.GetKnotCount()) << at;
    ExpectSameDoubles(a.GetKnotVector(), b.GetKnotVector(), a.GetKnotCount(), at + " knots");
}

inline void ExpectSameSurface(KVizNurbsSurface& a, KVizNurbsSurface& b, const std::string& at) {
    ExpectSameDirections(a, b, at);
    EXPECT_EQ(a.GetFlipNormals(), b.GetFlipNormals()) << at;
    ExpectSamePoints(a, b, true, at);
}

// The surfaces, curves, shapes and deformers of the attribute of every node of a, against the
// attribute of b's node of the same name.
inline void ExpectSameDeformAndSurfaces(KVizScene& a, KVizScene& b) {
    // Only nodes of a are visited, so an extra node in b goes unnoticed. Partners are looked up by
    // name, so names of geometry nodes should be unique. Nodes with no attribute, or one that is
    // not geometry, are skipped.
    for (int n = 0; n < a.GetNodeCount(); ++n) {
        KVizNode* na = a.GetNode(n);
        auto* ga = dynamic_cast<KVizGeometry*>(na->GetNodeAttribute());
        if (!ga) continue;
        const std::string at = std::string("/") + na->GetName();
        KVizNode* nb = b.FindNodeByName(na->GetName());
        // A failure here ends the whole walk, and later nodes are not compared; a fatal failure
        // inside a helper ends only that helper.
        ASSERT_NE(nb, nullptr) << at;
        auto* gb = dynamic_cast<KVizGeometry*>(nb->GetNodeAttribute());
        ASSERT_NE(gb, nullptr) << at;
        // The static casts of `gb` in the branches below rely on this.
        ASSERT_EQ(ga->GetAttributeType(), gb->GetAttributeType()) << at;
        ExpectSameDeformers(*ga, *gb, at);
        if (ga->GetAttributeType() != KVizNodeAttribute::eTrimNurbsSurface) {
            ExpectSameShapes(*ga, *gb, at);
        }
        // A mesh matches none of these branches, so for it only deformers and shapes are compared,
        // not its own points.
        if (auto* nurb = dynamic_cast<KVizNurb*>(ga)) {
            auto* other = static_cast<KVizNurb*>(gb);
            ExpectSameDirections(*nurb, *other, at);
            // `false` demands weight 1 from b whatever a holds, so a must have no other weights if
            // the two are to be truly equal.
            ExpectSamePoints(*nurb, *other, false, at);
            for (int u = 0; u < nurb->GetUCount(); ++u) {
                EXPECT_EQ(nurb->GetUMultiplicityVector()[u], other->GetUMultiplicityVector()[u]);
            }
            for (int v = 0; v < nurb->GetVCount(); ++v) {
                EXPECT_EQ(nurb->GetVMultiplicityVector()[v], other->GetVMultiplicityVector()[v]);
            }
        } else if (auto* patch = dynamic_cast<KVizPatch*>(ga)) {
            auto* other = static_cast<KVizPatch*>(gb);
            EXPECT_EQ(patch->GetUType(), other->GetUType()) << at;
            EXPECT_EQ(patch->GetVType(), other->GetVType()) << at;
            EXPECT_EQ(patch->GetUCount(), other->GetUCount()) << at;
            EXPECT_EQ(patch->GetVCount(), other->GetVCount()) << at;
            EXPECT_EQ(patch->GetUStep(), other->GetUStep()) << at;
            EXPECT_EQ(patch->GetVStep(), other->GetVStep()) << at;
            EXPECT_EQ(patch->GetSurfaceDisplay(), other->GetSurfaceDisplay()) << at;
            EXPECT_EQ(patch->GetUClosed(), other->GetUClosed()) << at;
            EXPECT_EQ(patch->GetVClosed(), other->GetVClosed()) << at;
            EXPECT_EQ(patch->GetUCappedBottom(), other->GetUCappedBottom()) << at;
            EXPECT_EQ(patch->GetUCappedTop(), other->GetUCappedTop()) << at;
            EXPECT_EQ(patch->GetVCappedBottom(), other->GetVCappedBottom()) << at;
            EXPECT_EQ(patch->GetVCappedTop(), other->GetVCappedTop()) << at;
            ExpectSamePoints(*patch, *other, false, at);
        } else if (auto* surface = dynamic_cast<KVizNurbsSurface*>(ga)) {
            ExpectSameSurface(*surface, *static_cast<KVizNurbsSurface*>(gb), at);
        } else if (auto* curve = dynamic_cast<KVizNurbsCurve*>(ga)) {
            ExpectSameCurve(*curve, *static_cast<KVizNurbsCurve*>(gb), at);
        } else if (auto* trim = dynamic_cast<KVizTrimNurbsSurface*>(ga)) {
            auto* other = static_cast<KVizTrimNurbsSurface*>(gb);
            EXPECT_EQ(trim->GetFlipNormals(), other->GetFlipNormals()) << at;
            // Both may lack a base surface; if both have one, it gets the same full comparison as
            // a free-standing surface.
            ASSERT_EQ(trim->GetNurbsSurface() == nullptr, other->GetNurbsSurface() == nullptr);
            if (trim->GetNurbsSurface()) {
                ExpectSameSurface(*trim->GetNurbsSurface(), *other->GetNurbsSurface(), at);
            }
            ASSERT_EQ(trim->GetRegionCount(), other->GetRegionCount()) << at;
            for (int r = 0; r < trim->GetRegionCount(); ++r) {
                ASSERT_EQ(trim->GetBoundaryCount(r), other->GetBoundaryCount(r)) << at;
                for (int i = 0; i < trim->GetBoundaryCount(r); ++i) {
                    // The boundary index comes first, then the region. The boundary's name only
                    // labels failures and is not itself compared.
                    KVizBoundary* ba = trim->GetBoundary(i, r);
                    KVizBoundary* bb = other->GetBoundary(i, r);
                    const std::string boundary = at + " boundary " + ba->GetName();
                    ASSERT_EQ(ba->GetCurveCount(), bb->GetCurveCount()) << boundary;
                    for (int c = 0; c < ba->GetCurveCount(); ++c) {
                        ExpectSameCurve(*ba->GetCurve(c), *bb->GetCurve(c), boundary);
                    }
                }
            }
        }
    }
}

}  // namespace viz6_test
