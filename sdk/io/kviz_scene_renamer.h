#pragma once
// KVizSceneRenamer: renames every object of one scene for a target (export passes, the writers'
// scene preparation) or back from it (import passes), through a KVizRenamingStrategy set up for
// the renaming mode.

#include "core/support/kstring.h"

class KVizScene;

class KVizSceneRenamer {
public:
    explicit KVizSceneRenamer(KVizScene* scene) : mScene(scene) {}
    KVizSceneRenamer(const KVizSceneRenamer&) = delete;
    KVizSceneRenamer& operator=(const KVizSceneRenamer&) = delete;
    virtual ~KVizSceneRenamer() = default;

    // Renames with the settings of the mode: 1 to 4, 6, 10, 12, 16 and 17 encode for a target, 7,
    // 11 and 13 decode; any other mode leaves the names alone.
    void RenameFor(int mode);
    // Names are made unique within each object class, a case-clash pass before a duplicate pass;
    // then, as asked, the name-space pass over the node tree and the removal of its markers.
    void RenameObjects(bool decode, bool caseSensitive, bool replaceNonAlphaNum,
                       bool firstNotNumeric, KString sourceSeparator, KString targetSeparator,
                       bool nameSpacePass, bool removeClashMarkers);

private:
    KVizScene* mScene;
    // Set by RenameFor for the modes whose cleaning replaces control characters only.
    bool mKeepPrintable = false;
    // Set by RenameFor for the modes whose names go into XML names, which take letters beyond
    // ASCII.
    bool mKeepNameLetters = false;
};
