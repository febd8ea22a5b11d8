#pragma once
// Where the image tools imginfo and imgconv are taken from and how they are run. They are found
// only at absolute paths: in the folder configured, or else the folder of the library holding this
// code (the plug-in, which the tools are installed beside); never through the search path or the
// current folder. They run without a shell, each argument passed as it is, under a time limit.
#include <chrono>
#include <string>
#include <vector>

#include "core/support/kstring.h"
#include "platform/process/process_run.h"

// Takes the tools from this folder (an absolute path; false and nothing changed otherwise); an
// empty folder goes back to the plug-in's own.
bool SetImageToolFolder(const std::string& folder);
std::string GetImageToolFolder();
// How long one tool may run before it is stopped (60 seconds unless set).
void SetImageToolTimeout(std::chrono::milliseconds timeout);

// Runs the tool of this name with the arguments; its output goes to the descriptor when one is
// given.
ProcessResult RunImageTool(const char* name, const std::vector<std::string>& arguments, int outputDescriptor = -1);

// A file name as an argument of a tool: one beginning with "-" would read as an option, so it is
// given as "./-name".
std::string ImageToolArgument(const KString& path);

// A texture that could not be converted: a warning in the host's log.
void WarnImageConversion(const std::string& text);
