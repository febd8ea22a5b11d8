#pragma once

#include <string>

// Result codes of a conversion run.
enum ConversionResult {
    kConversionSuccess = -1,
    kConversionCancelled = 8,
    kConversionFileError = 9,
    kConversionInvalidTake = 10,
    kConversionImporterFailed = 12,
};

// Runs one import or export of the file as a self-contained conversion; answers the result code.
int RunSceneConverter(bool import, bool silent, const std::string& path, int takeIndex);
