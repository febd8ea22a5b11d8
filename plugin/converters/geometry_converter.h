#pragma once

// The converter of every host object that travels as geometry or as a plain transform: models,
// nulls, polygon meshes, NURBS surface meshes, implicit primitives, chain elements, and the roots
// and interests of cameras and spot lights.
#include <memory>

#include "core/support/kstring.h"
#include "platform/halvex/halvex_geometry.h"
#include "platform/halvex/halvex_material.h"
#include "plugin/converters/object_converter.h"

class KVizGeometry;
class KVizLayerContainer;
class KVizMesh;
class KVizSdkManager;
class KVizSurfaceMaterial;
class KVizTexture;
struct HostMaterialValues;

// Catalogue message raised for an implicit primitive ("Implicit geometry is not supported.").
constexpr int kMessageImplicitGeometry = 14;

class GeometryConverter : public ObjectConverter {
public:
    // The manager of the running pass (not owned) makes the node attributes.
    GeometryConverter(KVizSdkManager* manager, PluginNode* node);

    // Visibility, shading mode, local transform, then the geometry by class mask.
    void ExportObject() override;
    void ExportLocalTransform(const Halvex::CRef& object);
    void ExportLocalValues(const KinematicsConverter& kinematics);
    void ExportGeometry(const Halvex::CRef& object);
    void ExportSkeleton(const Halvex::CRef& chainElement);

    // Animation of the nine transform channels and of the shape weights (geometry_animation.cpp).
    void ExportAnimation() override;
    void ImportAnimation() override;
    // An IK effector: its translation defaults from its transform relative to its parent node,
    // then the transform animation.
    void ImportEffectorAnimation() override;
    void ExportShapeChannels();
    void ImportTransformAnimation(PluginNode* node);
    void ImportShapeChannels(PluginNode* node);

    // Polygon meshes both ways (geometry_mesh.cpp): the node's KVizMesh from the host mesh, and a
    // host polygon mesh made from the node's KVizMesh.
    void ExportPolygonMesh(const Halvex::CRef& object);
    void ImportPolygonMesh();

    // NURBS surface meshes both ways (geometry_nurbs.cpp): the node's KVizNurb from the host
    // surface, and a host surface mesh made from the node's KVizNurb.
    void ExportNurbsSurface(const Halvex::CRef& object);
    void ImportNurbsSurface();

    // Materials (geometry_material.cpp). The host material as a VIZ Phong material in the
    // material element of the layer: one VIZ material per host material for the whole run.
    // Answers the material's index in the element (-1 when the layer holds it already under
    // another name); created tells whether a new VIZ material was made.
    int ExportMaterial(const Halvex::Material& material, KVizLayerContainer* geometry, bool& created, int layer);
    // The colours and factors of the material's first recognised shader.
    static void ReadHostMaterial(const Halvex::Material& material, HostMaterialValues& values);
    // A host Phong material from the VIZ material's colours, given to the object or polygon
    // cluster; a shared VIZ material gives every object that uses it one host material.
    void ImportMaterial(KVizSurfaceMaterial* vizMaterial, const Halvex::CRef& target, bool shared);

    // Textures (geometry_texture.cpp). The material's image texture, named after the material,
    // in the diffuse texture element of the layer; its index, -1 when the material has no
    // image. textureShader names the texture shader whose first image clip is the image; an
    // invalid one takes the material's current image clip.
    int ExportTexture(const Halvex::Material& material, KVizLayerContainer* geometry, bool swapUV, int layer,
                      const Halvex::Texture& textureShader);
    // Image clip, image shader on the diffuse of the target's material, texture projection and
    // cropping from the VIZ texture. The projection is named uvSet, the name the file gives the
    // texture's UV set (one projection per name and object), or after the texture when the file
    // names none. Answers the projection's name, or "VizGhostTex" for a texture that marks UVs
    // without an image.
    KString ImportTexture(KVizTexture* texture, const char* objectFullName, const Halvex::CRef& target,
                          const Halvex::CRef& object, const char* uvSet = nullptr);

    // Shape keys (geometry_shape_keys.cpp): every shape key of the object as a shape of
    // absolute points of the geometry, whose control points (and layer-0 normals) are filled.
    // transpose re-orders the points of a rows x columns grid (NURBS surfaces).
    void ExportShapeKeys(const Halvex::X3DObject& object, KVizGeometry* geometry, int pointCount, bool transpose,
                         int rows, int columns);

    // The host mesh's points, normals, polygons, shape keys, materials, texture and UV layers
    // and vertex colours into the mesh, whose control points and normals are sized already.
    void ExportMeshGeometry(const Halvex::Geometry& geometry, const Halvex::X3DObject& object, KVizMesh* mesh,
                            KVizVec4* controlPoints, KVizVec4* normals);
    // The UVs of every layer of the mesh into the object's texture projection of that name.
    void ImportMeshUVs(KVizMesh* mesh, const Halvex::CRef& object, const KString& textureName);
    // A UV set of the object for every UV layer of the mesh that no texture brought, with its
    // values (geometry_texture.cpp).
    void ImportUVSets(KVizMesh* mesh, const Halvex::CRef& object);

    KVizSdkManager* GetManager() const { return mManager; }

protected:
    KVizSdkManager* mManager;
    // The run's bindings between VIZ and host materials, held while the converter lives.
    std::shared_ptr<void> mMaterialBindings;
};

// Shape weights: host fractions (0 to 1) against VIZ percent (0 to 100).
const CurveValueTransform& WeightToPercentTransform();
const CurveValueTransform& WeightFromPercentTransform();

// For each shape, the index of the shape action that carries its weight (-1 when none): the
// action of the same name, else the action at the mirrored place of the list (counted from the
// list's end on export, from the number of shapes on import) unless a namesake took it.
std::vector<int> PairShapesWithActions(const std::vector<std::string>& shapes, const std::vector<std::string>& actions,
                                       bool exporting);

// Catalogue messages of the geometry animation: "Missing Shape ActionClips." and "Animation
// Warning." (translation keys on IK bones).
constexpr int kMessageMissingShapeActions = 18;
constexpr int kMessageBoneTranslationKeys = 24;

// D[i*n + j] = S[j*count + i]: a grid of 4-double points with rows and columns exchanged.
void TransposeControlPointGrid(double (*destination)[4], const double (*source)[4], int count, int n);
