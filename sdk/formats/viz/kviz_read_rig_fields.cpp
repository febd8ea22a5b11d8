/*
 * Resolves the links of rig group blocks and the nodes they name. ReadGroupLinks peeks at the
 * first link to choose between matching by name and by order, then calls readLink while that
 * link's block is open, so the callback must leave the block open for the loop to close.
 */
#include "formats/viz/kviz_read_rig_fields.h"

#include "core/object/kviz_object.h"
#include "core/support/ksorted_map.h"
#include "file/kviz.h"
#include "rigging/kviz_character.h"

namespace vizrig {

void ReadGroupLinks(KViz& viz, int group, const std::function<void(int link)>& readLink) {
    KString first;
    if (viz.FieldReadBegin("LINK")) {
        first = KVizObject::StripNamePrefix(KString(viz.FieldReadString()));
        viz.FieldReadEnd();
        // The peek used up the first link; without the reset both loops would start at the second.
        viz.FieldReadResetCursor();
    }
    if (!first.IsEmpty()) {
        // Named links: each name is searched in the groups up to the one the last match was in,
        // starting with the block's own.
        int limit = group;
        while (viz.FieldReadBegin("LINK")) {
            const KString name = KVizObject::StripNamePrefix(KString(viz.FieldReadString()));
            int found = limit;
            int index = -1;
            if (KVizCharacter::FindCharacterGroupElementByName(name.Buffer(), true, found, index)) {
                // A match in group 1 from a block of group 3 confines later names to groups 0 and
                // 1; an unmatched name changes nothing.
                limit = found;
                if (viz.FieldReadBlockBegin()) {
                    readLink(KVizCharacter::GetCharacterGroupElement(found, index));
                    viz.FieldReadBlockEnd();
                }
            }
            viz.FieldReadEnd();
        }
        return;
    }
    const int count = KVizCharacter::GetCharacterGroupCount(group);
    // i also counts links without a block, so the following ones keep their positions.
    for (int i = 0; viz.FieldReadBegin("LINK"); ++i) {
        if (i < count && viz.FieldReadBlockBegin()) {
            readLink(KVizCharacter::GetCharacterGroupElement(group, i));
            viz.FieldReadBlockEnd();
        }
        viz.FieldReadEnd();
    }
}

KVizNode* FindNamedNode(KSortedNameMap& nodes, const KString& name) {
    if (name.IsEmpty()) return nullptr;
    // The full name goes first, so a node stored with its prefix wins over the bare name.
    if (void* node = nodes.Find(name.Buffer())) return static_cast<KVizNode*>(node);
    const KString bare = KVizObject::StripNamePrefix(name);
    if (bare.IsEmpty() || bare == name) return nullptr;
    return static_cast<KVizNode*>(nodes.Find(bare.Buffer()));
}

}  // namespace vizrig
