// Name spaces of imported node names: the user's old=new replacement, and a group node per name
// space, which becomes a host model.
#include <vector>

#include "plugin/converters/host_names.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/import/import_converter.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_null.h"

void ImportConverter::ReplaceNamespace(KVizNode* node, KString oldNameSpace, KString newNameSpace) {
    if (!node) return;
    KString name = node->GetName();
    const KString hostName = HostNameFromVizName(name);
    const int dot = hostName.Find('.');
    const KString prefix = dot >= 1 ? hostName.Left(dot) : KString();
    if (prefix == oldNameSpace) {
        const KString rest = dot >= 0 ? hostName.Mid(dot + 1) : hostName;
        name.FindAndReplace(oldNameSpace.Buffer(), newNameSpace.Buffer(), 0);
        if (rest == prefix) name.FindAndReplace(oldNameSpace.Buffer(), newNameSpace.Buffer(), 0);
        node->SetName(name.Buffer(), false);
        node->SetInitialName(name.Buffer());
    }
    for (int i = 0; i < node->GetChildCount(); ++i) ReplaceNamespace(node->GetChild(i), oldNameSpace, newNameSpace);
}

void InsertNamespaceNodes(DuzuviRdkManager* manager, KVizNode* node, bool strip) {
    if (!node) return;
    KVizNode* parent = node->GetParent();
    std::vector<KVizNode*> children;
    for (int i = 0; i < node->GetChildCount(); ++i) children.push_back(node->GetChild(i));
    const KVizNodeAttribute* attribute = node->GetNodeAttribute();
    if (node->HasNameSpaceFlag() && attribute && attribute->GetAttributeType() != KVizNodeAttribute::eNull) {
        const KString nameSpace = node->GetNameSpace();
        if (!nameSpace.IsEmpty()) {
            const int dot = nameSpace.ReverseFind('.');
            const KString last = dot >= 1 ? nameSpace.Mid(dot + 1) : nameSpace;
            if (PluginNode* group = manager->CreateNode(last.Buffer())) {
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
    if (strip) node->SetName(node->GetNameWithoutNameSpace().Buffer(), false);
    for (KVizNode* child : children) InsertNamespaceNodes(manager, child, strip);
}
