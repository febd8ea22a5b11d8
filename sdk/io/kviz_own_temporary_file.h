#pragma once
// Which files the SDK may delete on its own: only those this process wrote in its private
// temporary folder. A path that a scene file or a caller names is never one of them, even when it
// happens to point into that folder.
#include "core/support/kstring.h"

// True when the temporary-file manager lists the path exactly as a file this process wrote (one
// it created, or media it extracted into a new file) and the path lies inside the manager's
// private folder.
bool KVizIsOwnTemporaryFile(const KString& path);

// Deletes the file when KVizIsOwnTemporaryFile holds for it; true when it was deleted.
bool KVizRemoveOwnTemporaryFile(const KString& path);
