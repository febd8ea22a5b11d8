#pragma once

#include "plugin/shell/scene_converter.h"

// The import run: reads a file into the open host scene.
class ImportConverter : public SceneConverter {
public:
    explicit ImportConverter(bool silent) : SceneConverter(silent, true) {}
    int Convert(const KString& fileName, int takeIndex) override;
};
