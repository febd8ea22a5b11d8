#pragma once

// The converter of every host object that travels as geometry or as a plain transform: models,
// nulls, polygon meshes, NURBS surface meshes, implicit primitives, chain elements, and the roots
// and interests of cameras and spot lights.
#include "plugin/converters/object_converter.h"

class KVizSdkManager;

// Catalogue message raised for an implicit primitive ("Implicit geometry is not supported.").
constexpr int kMessageImplicitGeometry = 14;

class GeometryConverter : public ObjectConverter {
public:
    // The manager of the running pass (not owned) makes the node attributes.
    GeometryConverter(KVizSdkManager* manager, PluginNode* node);

    // Visibility, shading mode, local transform, then the geometry by class mask.
    void ExportObject() override;
    void ExportLocalTransform(const Halvex::CRef& object);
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


    KVizSdkManager* GetManager() const { return mManager; }

protected:
    KVizSdkManager* mManager;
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
