// Name spaces of imported node names: the user's old=new replacement, and a group node per name
// space, which becomes a host model.

#include "plugin/converters/host_names.h"
#include "plugin/converters/node_walk.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/import/import_converter.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_null.h"

namespace {

// The prefix is the part of the host name before its first dot; a name without a dot, or with the
// dot in front, has an empty one. Only a prefix equal to the whole old name space is replaced, so
// "older.hip" stays as it is when "old" is replaced.
void ReplaceNodeNamespace(KVizNode* node, const KString& oldNameSpace, const KString& newNameSpace) {
    KString name = node->GetName();
    const KString hostName = HostNameFromVizName(name);
    const int dot = hostName.Find('.');
    const KString prefix = dot >= 1 ? hostName.Left(dot) : KString();
    if (prefix == oldNameSpace) {
        const KString rest = dot >= 0 ? hostName.Mid(dot + 1) : hostName;
        name.FindAndReplace(oldNameSpace.Buffer(), newNameSpace.Buffer(), 0);
        // For "old.old" the rest equals the prefix, and the replacement is run a second time.
        if (rest == prefix) name.FindAndReplace(oldNameSpace.Buffer(), newNameSpace.Buffer(), 0);
        node->SetName(name.Buffer(), false);
        node->SetInitialName(name.Buffer());
    }
}

// The group node goes between the node and its parent; the node's own children stay its own.
void InsertNamespaceNode(DuzuviRdkManager* manager, KVizNode* node, bool strip) {
    KVizNode* parent = node->GetParent();
    const KVizNodeAttribute* attribute = node->GetNodeAttribute();
    if (node->HasNameSpaceFlag() && attribute && attribute->GetAttributeType() != KVizNodeAttribute::eNull) {
        const KString nameSpace = node->GetNameSpace();
        if (!nameSpace.IsEmpty()) {
            // Only the innermost part names the group: "a.b" gives "b", while "a" is taken whole.
            const int dot = nameSpace.ReverseFind('.');
            const KString last = dot >= 1 ? nameSpace.Mid(dot + 1) : nameSpace;
            if (PluginNode* group = manager->CreateNode(last.Buffer())) {
                // The null attribute also keeps a group from being wrapped in turn, since the test
                // above leaves nulls out.
                group->SetNodeAttribute(manager->CreateKVizNull());
                group->SetNameSpaceFlag(true);
                if (parent) {
                    parent->RemoveChild(node);
                    parent->AddChild(group);
                }
                group->AddChild(node);
            }
        }
    }
    // Stripping comes last because the group's name is read from the node's name space above. It
    // happens whether or not a group was made.
    if (strip) node->SetName(node->GetNameWithoutNameSpace().Buffer(), false);
}

}  // namespace

void ImportConverter::ReplaceNamespace(KVizNode* node, KString oldNameSpace, KString newNameSpace) {
    WalkNodeTree(node, [&](KVizNode* current) {
        ReplaceNodeNamespace(current, oldNameSpace, newNameSpace);
        return true;
    });
}

void InsertNamespaceNodes(DuzuviRdkManager* manager, KVizNode* node, bool strip) {
    WalkNodeTree(node, [&](KVizNode* current) {
        InsertNamespaceNode(manager, current, strip);
        return true;
    });
}
