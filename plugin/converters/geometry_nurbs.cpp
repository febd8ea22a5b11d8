// NURBS surface meshes both ways. The host lists a surface's points with its direction 0 running
// fastest; VIZ runs U fastest and takes the host's direction 1 as U. The host's knots have no
// outer knots; VIZ vectors have one more at each end, and more again on a closed direction.
#include "plugin/converters/geometry_nurbs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/object/kviz_user_notification.h"
#include "manager/kviz_sdk_manager.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/geometry_host_support.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/made_or_throw.h"
#include "plugin/converters/material_transfer.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_nurb.h"

using namespace Halvex;

namespace {

// Catalogue message whose details list what could not be taken from the file.
constexpr int kMessageFileReadErrors = 12;
constexpr int kHostWarning = 2;
// An absolute limit, whatever the size of the knots: a step that differs from the first by more
// than this makes the direction uneven.
constexpr double kEvenSpacingTolerance = 1e-7;
constexpr int kMaxSurfaceStep = 10;
constexpr std::size_t kMaxHostNameLength = 1024;

std::vector<double> KnotsOf(const CKnotArray& knots) {
    std::vector<double> out(static_cast<std::size_t>(std::max(0L, knots.GetCount())));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = knots.GetItem(static_cast<long>(i));
    return out;
}

int TypeOf(const CKnotArray& knots) { return knots.GetClosed() ? KVizNurb::eClosed : KVizNurb::eOpen; }

void WarnHost(const X3DObject& object, const char* problem) {
    Application().LogMessage(object.GetFullName() + CString(L": ") + HostText(problem), kHostWarning);
}

// One index, 0, for everything: the element names a single material or texture.
void MapAllToFirst(KVizLayerElement& element) {
    // Earlier exports may have left indices in the element. The clear drops them, so that the 0
    // added last is the single entry.
    element.SetReferenceMode(KVizLayerElement::eIndexToDirect);
    element.GetIndexArray().Clear();
    element.SetMappingMode(KVizLayerElement::eAllSame);
    element.GetIndexArray().Add(0);
}

// The knots between the first and the last of a direction's VIZ vector.
bool TrimmedKnots(const std::vector<double>& vector, int count, std::vector<double>& out) {
    // Four knots are the least that leave two after both ends go, and EvenlySpaced needs two to
    // take a step. The count comes from the surface and not from the vector, so a shorter vector
    // is refused before the iterators run past its end. A count of 10 keeps the 8 knots at 1 to 8.
    if (count < 4 || static_cast<std::size_t>(count) > vector.size()) return false;
    out.assign(vector.begin() + 1, vector.begin() + (count - 1));
    return true;
}

// Needs at least two knots, which TrimmedKnots ensures. Each step is held against the first one,
// not against its neighbour: 0, 1, 2, 3 passes and 0, 1, 3 fails.
bool EvenlySpaced(const std::vector<double>& knots) {
    const double step = knots[1] - knots[0];
    for (std::size_t i = 2; i < knots.size(); ++i)
        if (std::fabs(knots[i] - knots[i - 1] - step) > kEvenSpacingTolerance) return false;
    return true;
}

// At most one of the two flags is set. For a closed or periodic type, knots 0, 1, 2, 3 give closed
// and 0, 1, 3 give opened; an open type gives neither, even when its knots are even.
void Closure(int type, const std::vector<double>& knots, bool& closed, bool& opened) {
    const bool declared = type == KVizNurb::ePeriodic || type == KVizNurb::eClosed;
    closed = declared && EvenlySpaced(knots);
    opened = declared && !closed;
}

// What one host subsurface makes of a VIZ surface, checked before anything of it is stored: the
// VIZ U direction is the host's direction 1.
struct SubsurfaceLayout {
    // The two directions are swapped once, here: what is named u or columns comes from direction
    // 1, what is named v or rows from direction 0. Code that uses the layout must not swap them
    // again.
    explicit SubsurfaceLayout(const NurbsSurface& surface) {
        const CControlPointRefArray points = surface.GetControlPoints();
        const CKnotArray knots0 = surface.GetKnots(0), knots1 = surface.GetKnots(1);
        rows = Clamped(points.Dimension(0));
        columns = Clamped(points.Dimension(1));
        uOrder = Clamped(knots1.GetDegree() + 1);
        vOrder = Clamped(knots0.GetDegree() + 1);
        uType = TypeOf(knots1);
        vType = TypeOf(knots0);
        uKnots = KnotsOf(knots1);
        vKnots = KnotsOf(knots0);
    }
    // Tries the orders and counts on a scratch KVizNurbsDirections, so that the real surface is
    // not touched. The order of the tests matters: knot counts are computed only from orders and
    // counts already accepted.
    bool Fits() const {
        KVizNurbsDirections directions;
        return directions.SetOrder(uOrder, vOrder) && directions.CanInit(columns, uType, rows, vType) &&
               KnotsFit(uKnots, KVizNurbsDirections::KnotCount(columns, uOrder, uType)) &&
               KnotsFit(vKnots, KVizNurbsDirections::KnotCount(rows, vOrder, vType));
    }
    // Out-of-range values become -1, which every check refuses.
    static int Clamped(long value) { return value < 0 || value > kVizMaxGeometryItems ? -1 : static_cast<int>(value); }
    // The VIZ vector must take the host's knots and one more at each end, the same room
    // ExtendHostKnots asks for: 8 host knots need a count of at least 10.
    static bool KnotsFit(const std::vector<double>& host, int count) { return host.size() >= 2 && count >= static_cast<int>(host.size()) + 2; }

    int rows = 0, columns = 0;  // host counts in directions 0 and 1: VIZ V and U counts
    int uOrder = 0, vOrder = 0, uType = KVizNurb::eOpen, vType = KVizNurb::eOpen;
    std::vector<double> uKnots, vKnots;  // the host's
};

// A surface or shape of the file that cannot be read: reported, and left out.
void Refuse(PluginNode& node, const KString& problem) {
    if (node.mUserNotification) node.mUserNotification->AddDetail(kMessageFileReadErrors, KString(node.GetName()) + ": " + problem);
}

// Each shape as a host shape key: positions listed in the host's order (V fastest).
void ImportNurbsShapeKeys(PluginNode& node, KVizNurb& nurb, const X3DObject& object, const HostSurfaceForm& surface) {
    if (nurb.GetShapeCount() == 0) return;
    const Geometry geometry = object.GetActivePrimitive().GetGeometry();
    const CString command = geometry.GetName() + CString(L".ActivePrimitive.Geometry.SaveShapeKey");
    for (int j = 0; j < nurb.GetShapeCount(); ++j) {
        KVizGeometryBase* shape = nurb.GetShape(j);
        const char* shapeName = nurb.GetShapeName(j);
        HostSurfaceForm form;
        std::string problem;
        // A shape's points pass the same checks as the surface's own, so a shape whose point count
        // is not U count x V count is refused before the loops below index its points. A refused
        // shape does not stop the others, and they keep their number j from the file.
        if (!shape || !ReadVizNurbSurface(nurb, shape->GetControlPoints(), shape->GetControlPointsCount(), form, problem)) {
            Refuse(node, KString("shape ") + (shapeName ? shapeName : "") + ": " + problem.c_str());
            continue;
        }
        CValueArray indices, positions;
        const int count = surface.uCount * surface.vCount;
        for (int i = 0; i < count; ++i) indices.Add(CValue(i));
        for (int u = 0; u < surface.uCount; ++u)
            for (int v = 0; v < surface.vCount; ++v)
                for (int c = 0; c < 3; ++c) positions.Add(CValue(form.controlPoints[static_cast<std::size_t>(v * surface.uCount + u) * 4 + c]));
        CValueArray arguments;
        arguments.Add(CValue(j));
        arguments.Add(CValue(-1.0));
        arguments.Add(CValue(0));
        arguments.Add(CValue(1));
        arguments.Add(CValue(HostText(shapeName ? shapeName : "")));
        arguments.Add(CValue(indices));
        arguments.Add(CValue(positions));
        CValue ignored;
        Application().ExecuteCommand(command, arguments, ignored);
    }
}

}  // namespace

bool ExtendHostKnots(const std::vector<double>& host, bool closed, double* viz, int count) {
    const int n = static_cast<int>(host.size());
    // Checked before the first write. Two host knots are needed because extrapolation takes their
    // difference, and the n knots need room for one more at each end.
    if (n < 2 || !viz || count < n + 2) return false;
    // Knots on each side beyond the one extrapolated at each end. With 5 host knots and a count of
    // 11, extra is 6 / 2 - 1 = 2: on a closed direction the host knots go to 3 to 7, their
    // neighbours to 2 and 8, and the loops below fill 9 and 10, then 1 and 0.
    const int extra = (count - n) / 2 - 1;
    const int start = closed ? extra : 0;
    viz[start] = 2 * host[0] - host[1];
    for (int j = 0; j < n; ++j) viz[start + 1 + j] = host[static_cast<std::size_t>(j)];
    viz[start + n + 1] = 2 * host[static_cast<std::size_t>(n - 1)] - host[static_cast<std::size_t>(n - 2)];
    int written = start + n + 2;
    if (closed) {
        // Each knot continues the spacing of the two next to it, so this loop has to run upwards
        // from the end and the next one downwards from the start.
        for (int i = 0; i < extra; ++i, ++written) viz[written] = 2 * viz[written - 1] - viz[written - 2];
        for (int i = start - 1; i >= 0; --i) viz[i] = 2 * viz[i + 1] - viz[i + 2];
    }
    // An odd difference leaves one knot after them: it continues the spacing.
    for (; written < count; ++written) viz[written] = 2 * viz[written - 1] - viz[written - 2];
    return true;
}

// On failure out can be partly filled, since the U knots are stored before the V knots are
// checked; callers then use only problem. On success counts and points agree, and callers index
// controlPoints by the counts without another test.
bool ReadVizNurbSurface(KVizNurb& nurb, const KVizVec4* points, int pointCount, HostSurfaceForm& out, std::string& problem) {
    const int uCount = nurb.GetUCount(), vCount = nurb.GetVCount();
    // The product is taken in long long because int counts such as 65536 and 65536 would overflow
    // int. Zero points pass, even with a null pointer, when one of the counts is 0.
    if (uCount < 0 || vCount < 0 || static_cast<long long>(uCount) * vCount != pointCount || (pointCount > 0 && !points)) {
        problem = "the control points are not U count x V count";
        return false;
    }
    const KVizNurbsDirections& directions = nurb.GetDirections();
    if (!TrimmedKnots(directions.mUKnots, nurb.GetUKnotCount(), out.uKnots) ||
        !TrimmedKnots(directions.mVKnots, nurb.GetVKnotCount(), out.vKnots)) {
        problem = "a direction has fewer than two knots between its end knots";
        return false;
    }
    out.uCount = uCount;
    out.vCount = vCount;
    out.controlPoints.resize(static_cast<std::size_t>(pointCount) * 4);
    for (int i = 0; i < pointCount; ++i)
        for (int c = 0; c < 4; ++c) out.controlPoints[static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(c)] = points[i][c];
    Closure(nurb.GetUType(), out.uKnots, out.uClosed, out.uOpened);
    Closure(nurb.GetVType(), out.vKnots, out.vClosed, out.vOpened);
    out.uDegree = nurb.GetUOrder() - 1;
    out.vDegree = nurb.GetVOrder() - 1;
    return true;
}

// Source and destination must be separate buffers: in place, row 0 would overwrite the last row
// before it was read. With U count 2 and V count 3, the point at 1 (u 1, v 0) moves to 1 + 2 * 2 =
// 5, and the middle row keeps its place.
void ReverseControlPointRows(double* destination, const double* source, int uCount, int vCount) {
    for (int u = 0; u < uCount; ++u)
        for (int v = 0; v < vCount; ++v)
            std::memcpy(destination + 4 * (u + uCount * (vCount - 1 - v)), source + 4 * (u + uCount * v), sizeof(double[4]));
}

void GeometryConverter::ExportNurbsSurface(const CRef& ref) {
    if (!ref.IsValid() || !mNode || !mManager) return;
    // The operators that would deform the base shape are off while it is read: the shape
    // combiner when the object has shape-animated clusters, the envelope whenever it is enveloped.
    const X3DObject object(ref);
    OperatorSwitch shapes(object.GetFullName() + CString(L".surfmsh.clustershapecombiner"),
                          object.GetShapeAnimatedClusters().GetCount() != 0);
    OperatorSwitch envelope(object.GetFullName() + CString(L".surfmsh.envelopop"), object.GetEnvelopes().GetCount() != 0);
    const NurbsSurfaceMesh mesh(object.GetActivePrimitive().GetGeometry());
    // A surface the export could not make would be written as a null in a success.
    KVizNurb* nurb = MadeOrThrow(mManager->CreateKVizNurb(""));
    mNode->SetNodeAttribute(nurb);
    const ProjectItem approximation(object.GetProperties().GetItem(L"Geometry Approximation"));
    const int uStep = static_cast<int>(approximation.GetParameterValue(L"gapproxvwustep"));
    const int vStep = static_cast<int>(approximation.GetParameterValue(L"gapproxvwvstep"));
    std::vector<double> hostOrder;  // one subsurface's points, direction 0 fastest
    for (const CRef& item : mesh.GetSurfaces().Items()) {
        const NurbsSurface surface(item);
        const CControlPointRefArray points = surface.GetControlPoints();
        const SubsurfaceLayout layout(surface);
        if (!layout.Fits()) {
            WarnHost(object, "a surface whose counts, degrees or knots do not make a NURBS surface is left out");
            continue;
        }
        // The order goes in before the grid, and both before the knots, because the number of
        // knots in a direction depends on its order, count and type.
        nurb->SetOrder(layout.uOrder, layout.vOrder);
        nurb->SetStep(uStep, vStep);
        // The layout fits: only memory can refuse the grid.
        RoomOrThrow(nurb->InitControlPoints(layout.columns, layout.uType, layout.rows, layout.vType));
        // The result is not tested: Fits has already checked that there are two host knots or more
        // and room for them with one more at each end.
        ExtendHostKnots(layout.uKnots, layout.uType == KVizNurb::eClosed, nurb->GetUKnotVector(), nurb->GetUKnotCount());
        ExtendHostKnots(layout.vKnots, layout.vType == KVizNurb::eClosed, nurb->GetVKnotVector(), nurb->GetVKnotCount());
        const long rows = layout.rows, columns = layout.columns;
        hostOrder.resize(static_cast<std::size_t>(rows * columns) * 4);
        for (long b = 0; b < columns; ++b)
            for (long a = 0; a < rows; ++a) {
                const ControlPoint point = points.GetItem(a, b);
                const double values[4] = {point.GetX(), point.GetY(), point.GetZ(), point.GetW()};
                std::copy_n(values, 4, hostOrder.begin() + (b * rows + a) * 4);
            }
        KVizVec4* viz = nurb->GetControlPoints();
        for (long b = 0; b < rows; ++b)
            for (long a = 0; a < columns; ++a) {
                // With 2 rows and 3 columns, the host's point (1, 0) lies at 0 * 2 + 1 = 1 in
                // hostOrder and goes to 1 * 3 + 0 = 3 in VIZ.
                const double* p = &hostOrder[static_cast<std::size_t>(a * rows + b) * 4];
                viz[b * columns + a] = KVizVec4(p[0], p[1], p[2], p[3]);
            }
        // Has to wait until the control points are in place, because ExportShapeKeys adds them to
        // the offsets it reads. Passing true with these rows and columns gives the offsets the
        // same reordering as the points above; otherwise they would be added to the wrong points.
        if (static_cast<bool>(ReadConverterOption(kOptionExportShapes)))
            ExportShapeKeys(object, nurb, nurb->GetControlPointsCount(), true, layout.rows, layout.columns);
    }
    envelope.Restore();
    shapes.Restore();

    bool created = false;
    const Material material = object.GetMaterial();
    ExportMaterial(material, nurb, created, 0);
    // The texture is marked as swapped because the surface's U and V are swapped against the
    // host's directions.
    ExportTexture(material, nurb, true, 0, Texture());
    if (!created) return;
    if (!nurb->GetLayer(0)) nurb->CreateLayer();
    KVizLayer* layer = MadeOrThrow(nurb->GetLayer(0));
    if (!layer->GetMaterials()) layer->SetMaterials(MadeOrThrow(mManager->CreateLayerElementMaterial("")));
    if (!layer->GetDiffuseTextures()) layer->SetDiffuseTextures(MadeOrThrow(mManager->CreateLayerElementTexture("")));
    MapAllToFirst(*layer->GetMaterials());
    MapAllToFirst(*layer->GetDiffuseTextures());
}

void GeometryConverter::ImportNurbsSurface() {
    if (!mNode) return;
    KVizNurb* nurb = dynamic_cast<KVizNurb*>(mNode->GetNodeAttribute());
    if (!nurb) return;
    HostSurfaceForm form;
    std::string problem;
    if (!ReadVizNurbSurface(*nurb, nurb->GetControlPoints(), nurb->GetControlPointsCount(), form, problem)) {
        // Leaves before a host object is made, so a refused surface leaves no empty object behind.
        Refuse(*mNode, problem.c_str());
        return;
    }
    // Takes the opened flag, not the closed one: it is true for a direction declared closed or
    // periodic that the host gets as open because its knots are uneven.
    mNode->mClosedInU = form.uOpened;
    mNode->mClosedInV = form.vOpened;

    CNurbsSurfaceData record;
    record.controlPoints.resize(form.controlPoints.size());
    ReverseControlPointRows(record.controlPoints.data(), form.controlPoints.data(), form.uCount, form.vCount);
    record.counts[0] = form.uCount;
    record.counts[1] = form.vCount;
    record.knots[0] = form.uKnots;
    record.knots[1] = form.vKnots;
    record.closed[0] = form.uClosed;
    record.closed[1] = form.vClosed;
    record.degrees[0] = form.uDegree;
    record.degrees[1] = form.vDegree;
    record.parameterization[0] = record.parameterization[1] = 1;

    X3DObject parent = ParentOf(mNode);
    std::wstring name = HostText(HostNameFromVizName(KString(mNode->GetName()))).GetWideString();
    if (name.size() > kMaxHostNameLength) name.resize(kMaxHostNameLength);
    X3DObject object = parent.AddNurbsSurface(record, CString(name));
    mNode->SetHostRef(object, false);
    SetVisibility(object, mNode->GetVisibility());

    Parameter approximation = object.GetParameter(L"geomapprox");
    // Capped from above only: a file step of 25 is written as 10, one of 4 stays 4.
    approximation.GetParameter(L"gapproxvwustep").PutValue(CValue(std::min(nurb->GetUStep(), kMaxSurfaceStep)));
    approximation.GetParameter(L"gapproxvwvstep").PutValue(CValue(std::min(nurb->GetVStep(), kMaxSurfaceStep)));

    if (nurb->GetMaterialCount(0) > 0) ImportMaterial(nurb->GetMaterial(0, 0), object, true);
    // The empty reference passed last makes ImportTexture project on its target, the new object
    // itself.
    if (nurb->GetTextureCount(0, KVizLayerElement::eDiffuseTexture) > 0)
        ImportTexture(nurb->GetTexture(0, 0, KVizLayerElement::eDiffuseTexture), VizText(object.GetFullName()).Buffer(), object, CRef());
    ImportNurbsShapeKeys(*mNode, *nurb, object, form);
    mNode->RenameHostObject();
}
