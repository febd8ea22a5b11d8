#pragma once
// The names a VIZ file addresses its objects by ("Model::twin"): two objects of one kind under one
// name would be read back as one. Before a write each object that an earlier one of its kind (or a
// name the file gives itself) already names takes the name with the duplicate mark of the scene
// renamer and a number ("twin_ncl1_1"), which the host import takes off again; after the write
// the caller's names come back.
#include <utility>
#include <vector>

#include "core/support/kstring.h"

class KVizObject;
class KVizScene;

namespace viz6 {

class WrittenNames {
public:
    // Renames in the scene what would clash in the file, each change a line of `info`. `rootName`:
    // the name the file gives the root node (empty: the root is not named in the file).
    void Separate(KVizScene& scene, const char* rootName, KString& info);
    // Gives back the names Separate changed.
    void Restore();

private:
    std::vector<std::pair<KVizObject*, KString>> mFormer;
};

}  // namespace viz6
