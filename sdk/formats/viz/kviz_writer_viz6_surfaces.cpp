// Surfaces and curves: the NURB and patch data closing a node's model, the geometries written as
// objects of their own (NURBS curves, trimmed surfaces, boundaries, NURBS surfaces) and the
// weighted maps.
#include <algorithm>

#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_viz6_geometry.h"
#include "formats/viz/kviz_viz6_scene.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_geometry_weighted_map.h"
#include "scene/kviz_node.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_trim_nurbs_surface.h"
#include "scene/kviz_weighted_mapping.h"

namespace {

// A knot vector as the field's doubles; a surface without knots yet gives none.
void Knots(KViz& viz, const char* name, const std::vector<double>& knots, int count) {
    viz.FieldWriteBegin(name);
    // The smaller of the two counts bounds the loop, so a count of 8 over 5 stored knots writes 5
    // values and never reads past the vector. The field is opened and closed even when no value
    // goes in.
    const int n = std::min<int>(count, static_cast<int>(knots.size()));
    for (int i = 0; i < n; ++i) viz.FieldWriteDouble(knots[static_cast<std::size_t>(i)]);
    viz.FieldWriteEnd();
}

// Writes the fields that a node's NURB and a separate NURBS surface share; only the name of the
// order field differs, so the caller passes it. Each pair is U first, then V. The steps go out
// twice: display 3 with steps 4 and 6 gives 3, 4, 6 in SurfaceDisplay and 4, 6 in Step.
void SurfaceDirections(KViz& viz, const char* orderField, int display,
                       const KVizNurbsDirections& d) {
    viz6::Ints(viz, "SurfaceDisplay", {display, d.mUStep, d.mVStep});
    viz6::Ints(viz, orderField, {d.mUOrder, d.mVOrder});
    viz6::Ints(viz, "Dimensions", {d.mUCount, d.mVCount});
    viz6::Ints(viz, "Step", {d.mUStep, d.mVStep});
    viz6::Strings(
        viz, "Form",
        {KVizNurbsDirections::TypeName(d.mUType), KVizNurbsDirections::TypeName(d.mVType)});
}

}  // namespace

// The attribute is cast without a check, so the caller must pass a node whose attribute is a
// KVizNurb.
void KVizWriterViz6::WriteNurbData(KVizNode* node) {
    viz6::Flipped<KVizNurb> flipped(static_cast<KVizNurb*>(node->GetNodeAttribute()), GetSdkManager());
    // Directions, points, multiplicities and knots are all read from what the wrapper returns, not
    // from the node's attribute, so that they describe one and the same surface.
    KVizNurb* nurb = flipped.Get();
    const int points = nurb->GetControlPointsCount();
    // Leaving before the first field keeps a surface without control points from putting half a
    // description into the node's model.
    if (points == 0) return;
    KViz& viz = Viz();
    const KVizNurbsDirections& d = nurb->GetDirections();
    viz6::Int(viz, "NurbVersion", 200);
    SurfaceDirections(viz, "NurbOrder", nurb->GetSurfaceDisplay(), d);
    // Weights are handled by the mode passed here: unit weight for a node's NURB, own weight for
    // curves and surfaces written as objects, no weight for patches.
    viz6::PivotTransform(*nurb).WritePoints(viz, "Points", nurb->GetControlPoints(), points,
                                            viz6::PivotTransform::kUnitWeight);
    const int* uMultiplicity = nurb->GetUMultiplicityVector();
    const int* vMultiplicity = nurb->GetVMultiplicityVector();
    viz.FieldWriteBegin("MultiplicityU");
    // Without a multiplicity vector each control point in the direction counts once: a U count of
    // 4 writes 1, 1, 1, 1. A vector that is present must hold at least that many entries, since
    // its length is not checked here.
    for (int i = 0; i < d.mUCount; ++i) viz.FieldWriteInt(uMultiplicity ? uMultiplicity[i] : 1);
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("MultiplicityV");
    for (int i = 0; i < d.mVCount; ++i) viz.FieldWriteInt(vMultiplicity ? vMultiplicity[i] : 1);
    viz.FieldWriteEnd();
    Knots(viz, "KnotVectorU", d.mUKnots, nurb->GetUKnotCount());
    Knots(viz, "KnotVectorV", d.mVKnots, nurb->GetVKnotCount());
    WriteGeometry(nurb);
}

// Unlike the NURB, the patch is read straight from the node's attribute, with no flipped wrapper
// between. The cast is unchecked here too, so the attribute must be a KVizPatch.
void KVizWriterViz6::WritePatchData(KVizNode* node) {
    auto* patch = static_cast<KVizPatch*>(node->GetNodeAttribute());
    const int points = patch->GetControlPointsCount();
    if (points == 0) return;
    KViz& viz = Viz();
    viz6::Int(viz, "PatchVersion", 100);
    viz6::Ints(viz, "SurfaceDisplay",
               {patch->GetSurfaceDisplay(), patch->GetUStep(), patch->GetVStep()});
    viz.FieldWriteBegin("PatchType");
    // U comes before V. A type without a name adds no string, so the field can hold fewer than
    // two.
    for (int type : {patch->GetPatchUType(), patch->GetPatchVType()}) {
        if (const char* name = viz6::PatchTypeName(type)) viz.FieldWriteString(name);
    }
    viz.FieldWriteEnd();
    viz6::Ints(viz, "Dimensions", {patch->GetUCount(), patch->GetVCount()});
    viz6::Ints(viz, "Step", {patch->GetUStep(), patch->GetVStep()});
    // Flags are written as 1 or 0. Closed pairs U with V, so a patch closed in U alone gives 1, 0,
    // while the two capped fields each pair the bottom with the top of one direction.
    viz6::Ints(viz, "Closed", {patch->GetUClosed() ? 1 : 0, patch->GetVClosed() ? 1 : 0});
    viz6::Ints(viz, "UCapped", {patch->GetUCappedBottom() ? 1 : 0, patch->GetUCappedTop() ? 1 : 0});
    viz6::Ints(viz, "VCapped", {patch->GetVCappedBottom() ? 1 : 0, patch->GetVCappedTop() ? 1 : 0});
    viz6::PivotTransform(*patch).WritePoints(viz, "Points", patch->GetControlPoints(), points,
                                             viz6::PivotTransform::kNoWeight);
    WriteGeometry(patch);
}

// ---- geometries of their own -------------------------------------------------------------------

void KVizWriterViz6::WriteGeometries(KVizScene& scene) {
    for (int i = 0; i < scene.GetSrcObjectCount(KVizGeometry::ClassId); ++i) {
        StepProgress();
        auto* geometry = static_cast<KVizGeometry*>(scene.GetSrcObject(KVizGeometry::ClassId, i));
        // The progress step is taken before this test, so geometries that are passed over count as
        // steps too.
        if (!viz6::IsSeparateGeometry(geometry)) continue;
        // The block is opened before WriteSeparateGeometry looks at the content, so a curve
        // without points, for example, still gets its named block, with no fields from that
        // method.
        viz6::Block block(
            Viz(), "Geometry",
            {geometry->GetNameWithPrefix().Buffer(), geometry->GetTypeName().Buffer()});
        WriteSeparateGeometry(geometry);
    }
}

// The attribute type picks the case, and that is what each static_cast relies on. Types without a
// case write nothing.
void KVizWriterViz6::WriteSeparateGeometry(KVizGeometry* geometry) {
    KViz& viz = Viz();
    switch (geometry->GetAttributeType()) {
        case KVizNodeAttribute::eNurbsCurve: {
            auto* curve = static_cast<KVizNurbsCurve*>(geometry);
            const int points = curve->GetControlPointsCount();
            if (points == 0) return;
            // The shared geometry data goes ahead of the curve's own fields here, as for
            // boundaries, but after them for trimmed and NURBS surfaces. Moving the call changes
            // the order of fields in the file.
            WriteGeometry(curve);
            viz6::String(viz, "Type", "NurbsCurve");
            viz6::Int(viz, "NurbsCurveVersion", 100);
            viz6::Int(viz, "Order", curve->GetOrder());
            viz6::Int(viz, "Dimension", curve->GetDimension());
            const int form = curve->GetForm();
            // Form 2 is written as Periodic and 1 as Closed; any other value becomes Open.
            viz6::String(viz, "Form", form == 2 ? "Periodic" : form == 1 ? "Closed" : "Open");
            viz6::Int(viz, "Rational", curve->IsRational() ? 1 : 0);
            viz6::PivotTransform(*curve).WritePoints(viz, "Points", curve->GetControlPoints(),
                                                     points, viz6::PivotTransform::kOwnWeight);
            const double* knots = curve->GetKnotVector();
            viz.FieldWriteBegin("KnotVector");
            // The null test sits in the loop condition, so a curve without knots still writes its
            // KnotVector field, with no values.
            for (int k = 0; knots && k < curve->GetKnotCount(); ++k) viz.FieldWriteDouble(knots[k]);
            viz.FieldWriteEnd();
            return;
        }
        case KVizNodeAttribute::eTrimNurbsSurface: {
            auto* trim = static_cast<KVizTrimNurbsSurface*>(geometry);
            KVizBoundary* first = trim->GetBoundaryCount() > 0 ? trim->GetBoundary(0) : nullptr;
            // A trimmed surface needs its NURBS surface and a first boundary with at least one
            // curve. Later boundaries are not looked at, and the count is tested before the first
            // is fetched.
            if (!trim->GetNurbsSurface() || !first || first->GetCurveCount() == 0) return;
            viz6::Int(viz, "TrimmedNurbVersion", 100);
            viz6::String(viz, "Type", "TrimNurbsSurface");
            viz6::Int(viz, "FlipNormals", trim->GetFlipNormals() ? 1 : 0);
            WriteGeometry(trim);
            return;
        }
        case KVizNodeAttribute::eBoundary: {
            auto* boundary = static_cast<KVizBoundary*>(geometry);
            if (boundary->GetCurveCount() == 0) return;
            WriteGeometry(boundary);
            viz6::String(viz, "Type", "Boundary");
            viz6::Int(viz, "BoundaryVersion", 100);
            WriteObjectProperties(boundary);
            return;
        }
        case KVizNodeAttribute::eNurbsSurface:
            return WriteNurbsSurface(static_cast<KVizNurbsSurface*>(geometry));
        default:
            return;
    }
}

// The parameter serves only to build the wrapper. All that is written, the FlipNormals value
// included, comes from the surface the wrapper returns, so new fields should read from that one as
// well.
void KVizWriterViz6::WriteNurbsSurface(KVizNurbsSurface* original) {
    viz6::Flipped<KVizNurbsSurface> flipped(original, GetSdkManager());
    KVizNurbsSurface* surface = flipped.Get();
    const int points = surface->GetControlPointsCount();
    if (points == 0) return;
    KViz& viz = Viz();
    const KVizNurbsDirections& d = surface->GetDirections();
    viz6::String(viz, "Type", "NurbsSurface");
    viz6::Int(viz, "NurbsSurfaceVersion", 100);
    SurfaceDirections(viz, "NurbsSurfaceOrder", surface->GetSurfaceDisplay(), d);
    viz6::PivotTransform(*surface).WritePoints(viz, "Points", surface->GetControlPoints(), points,
                                               viz6::PivotTransform::kOwnWeight);
    Knots(viz, "KnotVectorU", d.mUKnots, surface->GetUKnotCount());
    Knots(viz, "KnotVectorV", d.mVKnots, surface->GetVKnotCount());
    WriteGeometry(surface);
    viz6::Int(viz, "FlipNormals", surface->GetFlipNormals() ? 1 : 0);
}

void KVizWriterViz6::WriteWeightedMaps(KVizScene& scene) {
    KViz& viz = Viz();
    for (int i = 0; i < scene.GetSrcObjectCount(KVizGeometryWeightedMap::ClassId); ++i) {
        StepProgress();
        auto* map = static_cast<KVizGeometryWeightedMap*>(
            scene.GetSrcObject(KVizGeometryWeightedMap::ClassId, i));
        viz6::Block block(viz, "GeometryWeightedMap",
                          {map->GetNameWithPrefix().Buffer(), map->GetTypeName().Buffer()});
        viz6::Int(viz, "Version", 100);
        const KVizWeightedMapping* mapping = map->GetValues();
        // A map without a mapping still gets its block, with both counts 0. The zero also keeps
        // the loop below from running, which is why that loop uses the mapping without a null
        // test.
        const int sources = mapping ? mapping->GetElementCount(KVizWeightedMapping::eSource) : 0;
        viz6::Int(viz, "SourceCount", sources);
        viz6::Int(viz, "DestinationCount",
                  mapping ? mapping->GetElementCount(KVizWeightedMapping::eDestination) : 0);
        for (int s = 0; s < sources; ++s) {
            const int relations = mapping->GetRelationCount(KVizWeightedMapping::eSource, s);
            // A source without relations gets no IndexMapping field though SourceCount includes
            // it, so the number of these fields can be smaller than that count. The source index
            // written first in each field tells which one it belongs to.
            if (relations == 0) continue;
            viz.FieldWriteBegin("IndexMapping");
            viz.FieldWriteInt(s);
            viz.FieldWriteInt(relations);
            // After the source index and the number of relations come pairs of index and weight.
            // Source 2 tied to 5 with 0.25 and to 7 with 0.75 gives 2, 2, 5, 0.25, 7, 0.75.
            for (int r = 0; r < relations; ++r) {
                const KVizWeightedMapping::KVizWeight& weight =
                    mapping->GetRelation(KVizWeightedMapping::eSource, s, r);
                viz.FieldWriteInt(weight.mIndex);
                viz.FieldWriteDouble(weight.mWeight);
            }
            viz.FieldWriteEnd();
        }
    }
}
