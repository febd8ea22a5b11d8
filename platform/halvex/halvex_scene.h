#pragma once

// The host scene: items with parameters and properties, 3D objects and their kinds, the scene.
#include "platform/halvex/halvex_math.h"
#include "platform/halvex/halvex_object.h"
#include "platform/halvex/halvex_types.h"

namespace Halvex {

class Kinematics;
class StaticKinematicState;
class Primitive;
class Material;
class Shader;
class OGLLight;
class ChainRoot;
class CNurbsSurfaceData;

// Any element with parameters (3D objects, properties, shaders, constraints, clusters...).
class ProjectItem : public HXObject {
public:
    ProjectItem() = default;
    ProjectItem(const CRef& ref) : HXObject(ref) {}
    // A 3D object's parameters include those of its local kinematic state ("posx"...).
    CRefArray GetParameters() const;
    Parameter GetParameter(const CString& name) const;
    CValue GetParameterValue(const CString& name, double time = kCurrentTime) const;
    CStatus PutParameterValue(const CString& name, const CValue& value, double time = kCurrentTime);
    // The objects that use a material, in the order they took it; the parent for other elements.
    CRefArray GetOwners() const;
};

// An element that carries properties and materials: 3D objects and clusters.
class SceneItem : public ProjectItem {
public:
    SceneItem() = default;
    SceneItem(const CRef& ref);
    CRefArray GetProperties() const;
    CRefArray GetLocalProperties() const;
    // Adds a property: "CustomProperty" gives an empty custom parameter set; a name registered by
    // a plug-in runs its _Define callback. The instance name defaults to the preset.
    Property AddProperty(const CString& preset, bool branch = false, const CString& name = CString());
    // The element's own material, else the nearest ancestor's, else the scene's default one.
    Material GetMaterial() const;
    // The element's own material only; invalid when it has none.
    Material GetOwnMaterial() const;
    CStatus SetMaterial(const Material& material);
    // A new material of a preset ("Phong", "Lambert"...) given to the element.
    Material AddMaterial(const CString& preset, bool branch = false, const CString& name = CString());
    CRefArray GetEnvelopes() const;
};

class X3DObject : public SceneItem {
public:
    X3DObject() = default;
    X3DObject(const CRef& ref);
    CRefArray GetChildren() const;
    // Children (recursively) matching a name pattern ('*' wildcard; any when empty), a type and
    // families, in depth-first order.
    CRefArray FindChildren(const CString& name = CString(), const CString& type = CString(),
                           const std::vector<CString>& families = {}, bool recursive = true) const;
    Kinematics GetKinematics() const;
    // The local kinematic state, as a property ("posx".."sclz", "rotorder", pivots, limits).
    Property GetLocalTransform() const;
    bool HasStaticKinematicState() const;
    StaticKinematicState GetStaticKinematicState() const;
    Primitive GetActivePrimitive() const;
    // Clusters of the object's geometry that carry shape keys.
    CRefArray GetShapeAnimatedClusters() const;
    // True when a parameter of the object (local kinematics with sourceType 1, any otherwise) is
    // driven by a function curve.
    bool IsNodeAnimated(int sourceType = 0, bool local = false) const;

    X3DObject AddModel(const CRefArray& objects = CRefArray(), const CString& name = CString());
    X3DObject AddNull(const CString& name = CString());
    // Presets: "Camera" (with its interest beside it), "Camera_Root" (a "CameraRoot" holding the
    // camera and its interest); the new camera is returned.
    X3DObject AddCamera(const CString& preset, const CString& name = CString());
    // Presets "Point", "Infinite", "Spot" (the bare light), "Light_Point", "Light_Infinite",
    // "Light_Spot" (with its interest beside it), "Light_Sun". A spot made as a group is a rig: a
    // "SpotRoot" holding the light and its interest. The new light is returned.
    X3DObject AddLight(const CString& preset, bool group = false, const CString& name = CString());
    // Implicit primitives by preset: "Cone", "Cube", "Cylinder", "Grid", "Sphere", "Torus".
    X3DObject AddPrimitive(const CString& preset, const CString& name = CString());
    // Points and polygons (each polygon its point count followed by its point indices).
    X3DObject AddPolygonMesh(const MATH::CVector3Array& points, const std::vector<long>& polygons,
                             const CString& name = CString());
    X3DObject AddNurbsSurface(const CNurbsSurfaceData& surface, const CString& name = CString());
    // A chain from start to end: a root with one bone and an effector.
    ChainRoot Add3DChain(const MATH::CVector3& start, const MATH::CVector3& end,
                         const MATH::CVector3& normal = MATH::CVector3(0, 0, 1), const CString& name = CString());
};

class Model : public X3DObject {
public:
    Model() = default;
    Model(const CRef& ref);
};

class Null : public X3DObject {
public:
    Null() = default;
    Null(const CRef& ref);
};

// Objects that aim at an interest through their direction constraint.
class Directed : public X3DObject {
public:
    Directed() = default;
    Directed(const CRef& ref);
    // The first constraining object of the object's direction constraint; invalid when none.
    X3DObject GetInterest() const;
};

class Camera : public Directed {
public:
    Camera() = default;
    Camera(const CRef& ref);
};

class Light : public Directed {
public:
    Light() = default;
    Light(const CRef& ref);
    CRefArray GetShaders() const;
    OGLLight GetOGLLight() const;
};

// The light as the viewport draws it: its type code and half cone angle in degrees.
class OGLLight : public CRef {
public:
    OGLLight() = default;
    OGLLight(const CRef& light) : CRef(light) {}
    int GetType() const;
    double GetConeAngle() const;
};

class ChainElement : public X3DObject {
public:
    ChainElement() = default;
    ChainElement(const CRef& ref);
    ChainRoot GetRoot() const;
    X3DObject GetEffector() const;
};

class ChainRoot : public ChainElement {
public:
    ChainRoot() = default;
    ChainRoot(const CRef& ref);
    CRefArray GetBones() const;
    // Adds a bone ending at end before the effector, which moves to end.
    X3DObject AddBone(const MATH::CVector3& end, int type = 0, const CString& name = CString());
};

class Scene : public ProjectItem {
public:
    Scene() = default;
    Scene(const CRef& ref);
    Model GetRoot() const;
    // The library that holds the scene's materials (its children).
    CRef GetActiveMaterialLibrary() const;
};

// What a plug-in needs to take back the elements it made while the host has no memory left:
// an element's children (a 3D object's objects, a library's materials) read in place, and the
// deletion of an element with everything below it. None of them needs memory of the host.
namespace Removal {
long ChildCount(const CRef& element) noexcept;
// Invalid past the end, and for a child deleted meanwhile.
CRef ChildAt(const CRef& element, long index) noexcept;
// As "DeleteObj" on the element alone, without the command's record and without the constraints
// of other objects that the element alone constrained; false for an invalid element.
bool Delete(const CRef& element) noexcept;
}  // namespace Removal

// The function curve, expression, shader or clip connected to a parameter as its source.
class Expression : public ProjectItem {
public:
    Expression() = default;
    Expression(const CRef& ref);
    CString GetDefinition() const;
};

}  // namespace Halvex
