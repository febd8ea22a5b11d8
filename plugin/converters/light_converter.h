#pragma once
// The converter of host lights: type, colour, intensity, cone and orientation both ways.

#include "plugin/converters/object_converter.h"

class KVizLight;
class KVizScene;
class KVizTakeNode;

class LightConverter : public ObjectConverter {
public:
    // The scene (not owned) is used on export only; the import passes may give none.
    LightConverter(KVizScene* scene, PluginNode* node);

    void ExportObject() override;
    void ExportAnimation() override;
    void ImportAnimation() override;

    // Creates the host light for the node and binds it to the node; a VIZ light type the host has
    // no preset for leaves the node without a host object.
    void CreateHostLight();

protected:
    KVizScene* mScene;

private:
    void ExportColorCurves(Halvex::CRef light);
    void ExportIntensityCurve(Halvex::CRef light);
    void ExportTranslationCurves(Halvex::CRef light);
    void ExportRotationCurves(Halvex::CRef light);
    void ExportConeAngleCurve(Halvex::CRef light);
    void ExportInterestTranslationCurves(Halvex::CRef light, KVizLight* attribute);
    void ImportColorCurves(Halvex::CRef light, KVizTakeNode* take);
    void ImportIntensityCurve(Halvex::CRef light, KVizTakeNode* take);
    void ImportTranslationCurves(Halvex::CRef light, KVizTakeNode* take);
    void ImportRotationCurves(Halvex::CRef light, KVizTakeNode* take);
    void ImportConeAngleCurve(Halvex::CRef light, KVizTakeNode* take);
};
