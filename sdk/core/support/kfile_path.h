#pragma once
// Path texts of the SDK: UTF-8, with "/" and "\\" both separating folders.
//
// A path is absolute when it begins with a separator (the root "/"), with a drive letter and ":"
// or with two separators (a drive or a network share of a file written on another system: such
// paths are kept and compared but name nothing on this system). Functions that cut a path answer
// the cut text as it was given; functions that build a path answer it with "/" separators. No
// function has a length limit.
#include <vector>

#include "core/support/kstring.h"

// The text after the last "/" or "\\" (the whole path when it has neither); without
// keepExtension it is cut at its last ".". A null path gives "".
KString KVizPathGetFileName(const char* path, bool keepExtension);

// The extension: the text after the last "." that comes after every separator, without the dot;
// "" when there is none.
KString KVizPathGetExtension(const char* path);
// True when the extension equals extension (no dot) without regard to letter case.
bool KVizPathHasExtension(const char* path, const char* extension);
bool KVizPathIsVizFile(const char* path);
// The path without its extension and the dot before it, followed by newExtension (which brings
// its own dot, such as ".tif"); a path without extension just gets newExtension appended.
KString KVizPathReplaceExtension(const char* path, const char* newExtension);

// The text before the last separator; a path whose only separator is its leading root keeps it
// ("/a.png" gives "/"). Without separator, KVizPathGetParent answers the whole path and
// KVizPathGetFolder "".
KString KVizPathGetParent(const char* path);
KString KVizPathGetFolder(const char* path);

// "/" for a path beginning with one separator; the drive ("C:") of a drive path; for a share
// path the text before its fourth separator (the whole path when it has exactly three, "" when
// it has fewer); "" for a relative path.
KString KVizPathGetRoot(const char* path);

// True for a non-null path that is not absolute (see above).
bool KVizPathIsRelative(const char* path);

// True when the file can be opened for reading; a null or empty path is false without touching
// the file system.
bool KVizFileExists(const char* path);

// The process's current folder, "" when it cannot be read.
KString KVizGetCurrentFolder();

// Creates every missing folder of the folder part of a file's path (the last name counts as the
// file unless the path ends with a separator). True when that folder exists afterwards; false
// for a drive or share path, which cannot be created here.
bool KVizCreateFolderTree(const char* path);

// The normalised path: "." names removed, ".." cancelling the name before it, separators single
// and "/", none at the end except for a bare root ("/", "C:/"). A relative path keeps the ".." it
// cannot cancel; an absolute one that would climb above its root gives "".
KString KVizPathClean(const char* path);

// A relative path joined to base (with one "/" between them), an absolute one alone, either way
// normalised. An empty base leaves a relative path relative.
KString KVizPathMakeAbsolute(const char* base, const char* path);
// The same against the current folder.
KString KVizPathMakeAbsoluteFromCwd(const char* path);

// The target expressed from the folder of the reference file: "../" for each folder of the
// reference below the common ones, then the target's own folders and its file name. Folders of a
// drive or share path are compared without regard to letter case, others exactly. A target under
// another root is answered absolute; "" when either path cannot be made absolute.
KString KVizPathMakeRelative(const char* reference, const char* target);
// The target's folder made relative to the reference file and joined to the target's file name,
// normalised.
KString KVizPathRelativeToFile(const char* reference, const char* target);

// Cuts path in place: every separator becomes a zero byte, and names receives a pointer to the
// text after each separator, in order (pointers into path's buffer, valid while path is
// unchanged). Answers the number of separators minus one.
int KVizPathSplit(KString& path, std::vector<const char*>& names);
