#pragma once

#include "plugin/shell/scene_converter.h"

// The export run: reads the open host scene and writes it to a file.
class ExportConverter : public SceneConverter {
public:
    explicit ExportConverter(bool silent) : SceneConverter(silent, false) {}
    int Convert(const KString& fileName, int takeIndex) override;
};
