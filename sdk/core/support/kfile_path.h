#pragma once
// Path texts of the SDK: UTF-8, with "/" and "\\" both separating folders.
#include "core/support/kstring.h"

// The text after the last "/" or "\\" (the whole path when it has neither); without
// keepExtension it is cut at its last ".". A null path gives "".
KString KVizPathGetFileName(const char* path, bool keepExtension);

// True for a non-null path that holds no ":" and does not begin with two backslashes; a path that
// begins with a single separator counts as relative.
bool KVizPathIsRelative(const char* path);

// True when the file can be opened for reading; a null or empty path is false without touching
// the file system.
bool KVizFileExists(const char* path);
