#include "plugin/converters/light_converter.h"

LightConverter::LightConverter(KVizScene* scene, PluginNode* node) : ObjectConverter(node), mScene(scene) {}

void LightConverter::ExportObject() {}

void LightConverter::ExportAnimation() {}

void LightConverter::ImportAnimation() {}

void LightConverter::CreateHostLight() {}
