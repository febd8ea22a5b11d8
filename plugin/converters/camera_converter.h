#pragma once
// The converter of host cameras: the camera's optics, roll and interest both ways.

#include "core/math/kviz_vector.h"
#include "plugin/converters/object_converter.h"

class KFCurve;
class KVizCamera;
class KVizTakeNode;

// The catalogue's camera warnings: a resolution mode the host has no counterpart for (detail
// "Window Size"), and a field of view that a zero focal length or film width cannot give (detail
// the camera's name).
constexpr int kMessageCameraResolutionMode = 31;
constexpr int kMessageCameraFieldOfView = 33;

class CameraConverter : public ObjectConverter {
public:
    explicit CameraConverter(PluginNode* node);

    void ExportObject() override;
    void ExportAnimation() override;
    void ImportAnimation() override;

    // Writes the node's camera values into the bound host camera; answers the node's camera, or
    // null (writing nothing) when the node has none.
    KVizCamera* ImportCameraParameters();
    // Creates the host camera for the node and binds it to the node.
    void CreateHostCamera();

    // What the last ExportObject read and gave the VIZ camera.
    float GetNearPlane() const { return mNearPlane; }
    float GetFarPlane() const { return mFarPlane; }
    const KVizVec4& GetPosition() const { return mPosition; }
    const KVizVec4& GetInterestPosition() const { return mInterestPosition; }

private:
    void ExportRollCurve(Halvex::CRef camera);
    void ExportFieldOfViewCurve(Halvex::CRef camera);
    void ExportTranslationCurves(Halvex::CRef camera);
    void ExportInterestOrRotationCurves(Halvex::CRef camera, KVizCamera* attribute);
    void ImportTranslationCurves(Halvex::CRef camera, KVizTakeNode* take);
    void ImportRotationCurves(Halvex::CRef camera, KVizTakeNode* take);
    void ImportFieldOfViewCurve(Halvex::CRef camera, KVizTakeNode* take);
    void ImportRollCurve(Halvex::CRef camera, KVizTakeNode* take);
    void ImportNearPlane(Halvex::CRef camera, KVizCamera* attribute);
    void ImportFarPlane(Halvex::CRef camera, KVizCamera* attribute);
    // Rewrites a focal-length curve in place into the field of view it gives with the camera's
    // film back.
    void ConvertFocalLengthCurve(KFCurve& curve, const KVizCamera& camera);

    float mFarPlane = 0.0f;
    KVizVec4 mInterestPosition;
    float mNearPlane = 0.0f;
    KVizVec4 mPosition;
};
