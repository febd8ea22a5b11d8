#pragma once
// The texture a scene file names. Readers keep the name only: nothing is opened, read or run
// from it while a file is read, so a reference is never refused. A relative one is taken from
// the folder of the file that gives it (as other programs take it); one that leads out of that
// folder is kept and said in the reader's warnings, so that the user knows the file depends on
// what lies beside its folder. The OBJ and COLLADA readers apply this one rule.
#include "core/support/kstring.h"

struct KVizTextureReference {
    KString mPath;          // absolute, normalised; the reference as given when it cannot be
    bool mOutside = false;  // true when mPath lies outside the folder of the file
};

// The reference resolved against the folder of the file that gives it (itself taken from the
// current folder when relative; "" for the current folder).
KVizTextureReference KVizResolveTextureReference(const char* fileFolder, const char* reference);

// The warning the readers give for a reference that leads out of the file's folder.
KString KVizTextureOutsideWarning(const char* reference);
