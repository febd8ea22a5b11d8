#pragma once

#include <functional>
#include <string>

#include "platform/halvex/halvex_string.h"

// Asks the host's file browser for a VIZ file; true when the user chose none (path untouched).
bool BrowseForVizFile(const Halvex::CString& title, const Halvex::CString& initialDirectory,
                      const Halvex::CString& baseName, bool open, Halvex::CString& path);

// The conversion a file command runs: import flag, silent flag, UTF-8 path, take index; answers
// the run's result code (-1 success).
using FileConversion = std::function<int(bool, bool, const std::string&, long long)>;
// Replaces the conversion (tests); an empty function restores the scene converter run.
void SetFileConversion(FileConversion conversion);
