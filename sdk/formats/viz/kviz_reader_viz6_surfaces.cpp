// NURBs, NURBS surfaces, patches, NURBS curves, trim boundaries and trimmed surfaces. The fields
// are read by the shared surface readers; what VIZ 6 adds is the geometry's layers, skin links
// and shapes after them, and the warning that tells the user a check failed.
#include "file/kviz.h"
#include "formats/viz/kviz_read_surface_fields.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_trim_nurbs_surface.h"

void KVizReaderViz6::ReadGeometryExtras(KVizGeometry& geometry) {
    ReadLayers(geometry);
    ReadLink(geometry);
    ReadShapes(geometry);
}

void KVizReaderViz6::WarnSurfaceErrors(bool ok) {
    if (ok) return;
    // The container's status keeps only the last message; the info text keeps each kind once.
    const KString text = KString("a surface or curve failed a check and was read in part: ") +
                         Viz().GetLastErrorString();
    Warn(text.Buffer());
}

bool KVizReaderViz6::ReadNurb(KVizNurb& nurb) {
    const bool ok =
        vizsurface::ReadNurbFields(Viz(), nurb, [this](const char* text) { Warn(text); });
    WarnSurfaceErrors(ok);
    ReadGeometryExtras(nurb);
    return ok;
}

bool KVizReaderViz6::ReadNurbsSurface(KVizNurbsSurface& surface) {
    const bool ok = vizsurface::ReadNurbsSurfaceFields(Viz(), surface,
                                                       [this](const char* text) { Warn(text); });
    WarnSurfaceErrors(ok);
    ReadGeometryExtras(surface);
    return ok;
}

bool KVizReaderViz6::ReadPatch(KVizPatch& patch) {
    vizsurface::ReadPatchFields(Viz(), patch, [this](const char* text) { Warn(text); });
    ReadGeometryExtras(patch);
    return true;
}

int KVizReaderViz6::ReadPatchType() {
    return vizsurface::ReadPatchType(Viz());
}

bool KVizReaderViz6::ReadNurbsCurve(KVizNurbsCurve& curve) {
    const bool ok = vizsurface::ReadNurbsCurveFields(Viz(), curve,
                                                     [this](const char* text) { Warn(text); });
    WarnSurfaceErrors(ok);
    return ok;
}

bool KVizReaderViz6::ReadBoundary(KVizBoundary& boundary) {
    Viz().FieldReadNamedInt("BoundaryVersion", 0);
    ReadProperties60(boundary);
    return true;
}

bool KVizReaderViz6::ReadTrimNurbsSurface(KVizTrimNurbsSurface& surface) {
    KViz& viz = Viz();
    viz.FieldReadNamedInt("TrimmedNurbVersion", 0);
    const bool flip = viz.FieldReadBegin("FlipNormals");
    if (flip) {
        surface.SetFlipNormals(viz.FieldReadInt() != 0);
        viz.FieldReadEnd();
    }
    ReadLayers(surface);
    return flip;
}
