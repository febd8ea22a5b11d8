// Creation of the 3D objects that carry more than a transform: cameras, lights, meshes, surfaces
// and chains.
#include <cmath>

#include "platform/halvex/halvex_geometry.h"
#include "platform/halvex/halvex_kinematics.h"
#include "platform/halvex/halvex_material.h"
#include "platform/halvex/halvex_nurbs.h"
#include "platform/halvex/halvex_scene.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex {

using detail::ObjectPtr;

namespace {

// Builds cameras, lights, meshes, surfaces and chains out of bare 3D objects, attaching the
// parameters, interest, geometry or bones that each kind needs. The public methods share one
// course: an empty handle yields an empty result, a default name fills in for an empty one, the
// object is created under its owner, its data is filled in, and a handle to it is returned. Small
// helpers place objects through their local transform parameters and attach interests, rig roots
// and geometry. Chains also keep state on their root, its start, current end and last bone, which
// each added bone reads and then updates.
void PutLocal(const X3DObject& object, const wchar_t* stem, double x, double y, double z) {
    Property local = object.GetLocalTransform();
    const std::wstring base(stem);
    local.GetParameter(CString(base + L"x")).PutValue(CValue(x));
    local.GetParameter(CString(base + L"y")).PutValue(CValue(y));
    local.GetParameter(CString(base + L"z")).PutValue(CValue(z));
}

// An interest object aimed at by the object's direction constraint.
void AddInterest(X3DObject& object, const ObjectPtr& parent, const CString& type, const CString& name) {
    // The interest is created under the parent passed in, which callers make the object's own
    // parent, so the two are siblings and moving the object does not carry its target along.
    auto interest = detail::New3DObject(parent, "X3DObject", name, type, {hxNullPrimitiveFamily});
    object.GetKinematics().AddConstraint(L"Direction", CValue(CRef(interest)));
}

// The root of a camera or spot-light rig, which holds the object and its interest.
ObjectPtr RigRoot(const ObjectPtr& parent, const CString& type, const CString& name) {
    return detail::New3DObject(parent, "Null", name + CString(L"_Root"), type, {hxNullPrimitiveFamily});
}

// Hangs a primitive on the object and a geometry on the primitive, linked both ways: parent
// pointers lead up, scene data leads down. Neither is entered in a children list here. The
// returned geometry is where the caller stores its points or surfaces.
ObjectPtr AddPrimitiveTo(const ObjectPtr& object, const CString& geometryClass, const CString& type) {
    auto primitive = detail::MakeObject("Primitive", type);
    primitive->type = type;
    primitive->parent = object;
    auto geometry = detail::MakeObject(geometryClass.ToUtf8(), L"Geometry");
    geometry->type = hxGeometryType;
    geometry->parent = primitive;
    detail::Scene(*primitive).geometry = geometry;
    detail::Scene(*object).primitive = primitive;
    return geometry;
}

}  // namespace

X3DObject X3DObject::AddCamera(const CString& preset, const CString& name) {
    if (!data_) return X3DObject();
    const CString cameraName = name.IsEmpty() ? CString(L"Camera") : name;
    // Only "Camera_Root" makes a rig; any other preset gives a plain camera directly under this
    // object. With the default name the rig holds "Camera" and "Camera_Interest" under
    // "Camera_Root".
    const ObjectPtr owner = preset == CString(L"Camera_Root") ? RigRoot(data_, hxCameraRootPrimType, cameraName) : data_;
    auto camera = detail::New3DObject(owner, "Camera", cameraName, hxCameraPrimType, {hxCameraFamily});
    // The C++ type of each literal matters: MakeParameter takes the parameter's value type and
    // default from it, so 1 and 1.0 make different kinds of parameter. The projection plane agrees
    // with the aspect: 0.98 / 0.735 = 4/3.
    const std::pair<const wchar_t*, CValue> parameters[] = {
        {L"fov", CValue(53.638)},          {L"fovtype", CValue(true)},          {L"aspect", CValue(4.0 / 3.0)},
        {L"pixelratio", CValue(1.0)},      {L"near", CValue(0.1)},              {L"far", CValue(32768.0)},
        {L"std", CValue(0)},               {L"projplane", CValue(false)},       {L"projplanewidth", CValue(0.98)},
        {L"projplaneheight", CValue(0.735)}, {L"projplanedist", CValue(35.0)}, {L"projplanelockaspect", CValue(true)},
        {L"proj", CValue(1)},              {L"orthoheight", CValue(1.0)}};
    for (const auto& [parameter, value] : parameters) detail::MakeParameter(camera, parameter, value);
    X3DObject handle{CRef(camera)};
    AddInterest(handle, owner, hxCameraInterestPrimType, cameraName + CString(L"_Interest"));
    PutLocal(handle, L"pos", 0.0, 0.0, 10.0);
    return handle;
}

X3DObject X3DObject::AddLight(const CString& preset, bool group, const CString& name) {
    // Long and bare names map to the same type code, so the code alone cannot tell "Light_Spot"
    // from "Spot"; the preset itself is compared again below to decide on the interest.
    static const std::pair<const wchar_t*, int> presets[] = {
        {L"Light_Point", hxLightPoint}, {L"Light_Infinite", hxLightInfinite}, {L"Light_Spot", hxLightSpot}, {L"Light_Sun", hxLightSun},
        {L"Point", hxLightPoint},       {L"Infinite", hxLightInfinite},       {L"Spot", hxLightSpot}};
    if (!data_) return X3DObject();
    int type = -1;
    for (const auto& [presetName, code] : presets)
        if (preset == CString(presetName)) type = code;
    // Tested before anything is created, so an unknown preset leaves the scene unchanged.
    if (type < 0) return X3DObject();
    const CString lightName = name.IsEmpty() ? CString(L"light") : name;
    // Grouping has an effect on spots only; for other types the flag is ignored and the light goes
    // directly under this object.
    const bool rig = group && type == hxLightSpot;
    const ObjectPtr owner = rig ? RigRoot(data_, hxSpotRootPrimType, lightName) : data_;
    auto light = detail::New3DObject(owner, "Light", lightName, hxLightPrimType, {hxLightPrimitiveFamily});
    detail::Scene(*light).lightType = type;
    detail::MakeParameter(light, L"LightCone", CValue(40.0));
    // The shader is reached through the light's shader list and its parent pointer; it is not
    // added to the light's children.
    auto shader = detail::MakeShader(L"Soft_Light", L"soft_light");
    shader->parent = light;
    detail::Scene(*light).shaders.push_back(shader);
    X3DObject handle{CRef(light)};
    // A bare "Spot" gets an interest only when grouped, while "Light_Spot" gets one either way,
    // inside the rig root if there is one and otherwise beside the light.
    if (type == hxLightSpot && (rig || preset == CString(L"Light_Spot")))
        AddInterest(handle, owner, hxSpotInterestPrimType, lightName + CString(L"_Interest"));
    return handle;
}

X3DObject X3DObject::AddPolygonMesh(const MATH::CVector3Array& points, const std::vector<long>& polygons, const CString& name) {
    if (!data_) return X3DObject();
    auto object = detail::New3DObject(data_, "X3DObject", name.IsEmpty() ? CString(L"polymsh") : name, hxPolyMeshType, {hxMeshFamily});
    auto geometry = AddPrimitiveTo(object, L"PolygonMesh", hxPolyMeshType);
    auto& data = detail::Scene(*geometry);
    data.points.reserve(points.size() * 3);
    data.polygonPoints.reserve(polygons.size());
    // Coordinates are stored flat: point p occupies entries 3p to 3p + 2, which is how the normals
    // below find it.
    for (const auto& point : points) data.points.insert(data.points.end(), {point.GetX(), point.GetY(), point.GetZ()});
    const long count = static_cast<long>(points.size());
    for (std::size_t i = 0; i < polygons.size();) {
        const long size = polygons[i++];
        // A count below 3 or one running past the end stops the reading, since the next count can
        // no longer be located; polygons already read are kept. With {3,0,1,2,4,0,1,2} the
        // triangle is stored, then the 4 finds only three entries left and the loop ends.
        if (size < 3 || i + static_cast<std::size_t>(size) > polygons.size()) break;
        bool inRange = true;
        // One index outside the point list drops the whole polygon, but the cursor still moves
        // past it, so later polygons are read correctly.
        for (long k = 0; k < size; ++k) inRange = inRange && polygons[i + k] >= 0 && polygons[i + k] < count;
        if (inRange) {
            data.polygonSizes.push_back(size);
            data.polygonPoints.insert(data.polygonPoints.end(), polygons.begin() + static_cast<long>(i),
                                      polygons.begin() + static_cast<long>(i) + size);
        }
        i += static_cast<std::size_t>(size);
    }
    // Flat normals per node, from the polygon's first three points.
    data.nodeNormals.reserve(data.polygonPoints.size() * 3);
    // Position in the flat index list of the current polygon's first node. Reading at + 1 and at +
    // 2 stays in bounds because stored polygons have at least three nodes.
    std::size_t at = 0;
    for (long size : data.polygonSizes) {
        const double* a = &data.points[static_cast<std::size_t>(data.polygonPoints[at]) * 3];
        const double* b = &data.points[static_cast<std::size_t>(data.polygonPoints[at + 1]) * 3];
        const double* c = &data.points[static_cast<std::size_t>(data.polygonPoints[at + 2]) * 3];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // Cross product of the edges from the first point, so the winding order sets the
        // direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and the reverse order gives
        // (0,0,-1).
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Coincident or collinear first points give a zero length; the normal then stays zero
        // instead of becoming NaN by division.
        for (double& component : n) component = length > 0 ? component / length : 0.0;
        // The normal is repeated for each node, so a quad adds four copies, twelve values, and the
        // normals stay parallel to the polygon's point indices.
        for (long k = 0; k < size; ++k) data.nodeNormals.insert(data.nodeNormals.end(), {n[0], n[1], n[2]});
        at += static_cast<std::size_t>(size);
    }
    return X3DObject(CRef(object));
}

X3DObject X3DObject::AddNurbsSurface(const CNurbsSurfaceData& surface, const CString& name) {
    if (!data_) return X3DObject();
    auto object = detail::New3DObject(data_, "X3DObject", name.IsEmpty() ? CString(L"surfmsh") : name, hxSrfMeshPrimType,
                                      {hxNurbsSurfaceMeshFamily});
    auto geometry = AddPrimitiveTo(object, L"NurbsSurfaceMesh", hxSrfMeshPrimType);
    // The surface is an element of its own under the geometry, which lists it; the surface data
    // goes into that element, not into the geometry.
    auto item = detail::MakeObject("NurbsSurface", L"surface");
    item->type = hxNurbsSurfaceType;
    item->parent = geometry;
    detail::StoreSurface(detail::Scene(*item), surface);
    detail::Scene(*geometry).surfaces.push_back(item);
    detail::AddSurfaceApproximation(object);
    return X3DObject(CRef(object));
}

namespace {

// Every chain element carries a "length" parameter, zero for the root and effector. AddBone reads
// it from the previous bone to place the next one.
ObjectPtr AddChainElement(const ObjectPtr& parent, const char* className, const CString& name, const CString& type,
                          double length) {
    auto element = detail::New3DObject(parent, className, name, type, {hxChainElementFamily});
    detail::MakeParameter(element, L"length", CValue(length));
    return element;
}

double Distance(const MATH::CVector3& a, const MATH::CVector3& b) {
    return MATH::CVector3(b.GetX() - a.GetX(), b.GetY() - a.GetY(), b.GetZ() - a.GetZ()).GetLength();
}

}  // namespace

ChainRoot X3DObject::Add3DChain(const MATH::CVector3& start, const MATH::CVector3& end, const MATH::CVector3&, const CString& name) {
    if (!data_) return ChainRoot();
    const CString base = name.IsEmpty() ? CString(L"chain") : name;
    auto root = AddChainElement(data_, "ChainRoot", base + CString(L"_root"), hxChainRootPrimType, 0.0);
    ChainRoot handle{CRef(root)};
    PutLocal(handle, L"pos", start.GetX(), start.GetY(), start.GetZ());
    // The effector has to exist before the first bone is added, because AddBone looks it up and
    // moves it.
    auto effector = AddChainElement(root, "ChainEffector", base + CString(L"_eff"), hxChainEffPrimType, 0.0);
    (void)effector;
    // Start and current end coincide at first, so the first bone's length is measured from the
    // start.
    detail::Scene(*root).points = {start.GetX(), start.GetY(), start.GetZ(), start.GetX(), start.GetY(), start.GetZ()};
    handle.AddBone(end, 0, base + CString(L"_bone1"));
    return handle;
}

X3DObject ChainRoot::AddBone(const MATH::CVector3& end, int, const CString& name) {
    if (!data_) return X3DObject();
    // The root keeps its start and current end point; bones nest, each under the previous one.
    auto& ends = detail::Scene(*data_).points;
    if (ends.size() < 6) ends.assign(6, 0.0);
    const MATH::CVector3 start(ends[0], ends[1], ends[2]), last(ends[3], ends[4], ends[5]);
    // The remembered bone saves searching the chain. If it is gone or marked deleted, the last
    // bone listed by GetBones takes its place, and with no bones left the new one goes under the
    // root.
    ObjectPtr parent = detail::Scene(*data_).lastBone.lock();
    if (!parent || parent->deleted) {
        const CRefArray bones = GetBones();
        parent = bones.GetCount() ? bones.GetItem(bones.GetCount() - 1).Data() : nullptr;
    }
    // Taken before the root stands in as parent, so a first bone gets offset 0 and later ones the
    // length of the bone above them.
    const double previous = parent ? static_cast<double>(Parameter(ProjectItem(CRef(parent)).GetParameter(L"length")).GetValue()) : 0.0;
    if (!parent) parent = data_;
    const CString boneName = name.IsEmpty() ? CString(L"bone") : name;
    auto bone = AddChainElement(parent, "ChainBone", boneName, hxChainBonePrimType, Distance(last, end));
    detail::Scene(*data_).lastBone = bone;
    X3DObject handle{CRef(bone)};
    // A bone starts at its parent's tip, along the parent's x axis. For a chain from (0,0,0) to
    // (3,4,0) the first bone has length 5 at offset 0; adding (3,4,2) makes a bone of length 2 at
    // x = 5.
    PutLocal(handle, L"pos", previous, 0.0, 0.0);
    // Updated only after the new bone's length was measured from the old end; the next bone is
    // measured from here.
    ends[3] = end.GetX(), ends[4] = end.GetY(), ends[5] = end.GetZ();
    X3DObject effector = GetEffector();
    // The effector is a child of the root, which sits at the start point, so its position is the
    // end relative to the start.
    PutLocal(effector, L"pos", end.GetX() - start.GetX(), end.GetY() - start.GetY(), end.GetZ() - start.GetZ());
    return handle;
}

}  // namespace Halvex
