#pragma once
// The converter of host lights: type, colour, intensity, cone and orientation both ways.

#include "plugin/converters/object_converter.h"

class KVizScene;

class LightConverter : public ObjectConverter {
public:
    // The scene (not owned) is used on export only; the import passes may give none.
    LightConverter(KVizScene* scene, PluginNode* node);

    void ExportObject() override;
    void ExportAnimation() override;
    void ImportAnimation() override;

    // Creates the host light for the node and binds it to the node.
    void CreateHostLight();

protected:
    KVizScene* mScene;
};
