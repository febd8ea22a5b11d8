#pragma once
// The converter of host cameras: the camera's optics, roll and interest both ways.

#include "plugin/converters/object_converter.h"

class KVizCamera;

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
};
