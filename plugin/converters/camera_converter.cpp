#include "plugin/converters/camera_converter.h"

#include "plugin/converters/plugin_node.h"
#include "scene/kviz_camera.h"

CameraConverter::CameraConverter(PluginNode* node) : ObjectConverter(node) {}

void CameraConverter::ExportObject() {}

void CameraConverter::ExportAnimation() {}

void CameraConverter::ImportAnimation() {}

KVizCamera* CameraConverter::ImportCameraParameters() {
    if (!mNode) return nullptr;
    return dynamic_cast<KVizCamera*>(mNode->GetNodeAttribute());
}

void CameraConverter::CreateHostCamera() {}
