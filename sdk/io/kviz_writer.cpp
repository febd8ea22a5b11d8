/*
 * Gives the format writers their shared parts: the error texts, two walks over the scene's nodes
 * and the messages for files that fail. Both walks only read the scene. They report through return
 * values and the caller's string, not through the error state.
 */
#include "io/kviz_writer.h"

#include <cstring>
#include <vector>

#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

// The texts stand in the order of EError, so a new code needs its text at the same place:
// eOutOfDiskSpace is 3 and has the fourth one.
const char* const kWriterErrors[KVizWriter::eErrorCount] = {
    "File is corrupted",
    "File not opened",
    "File not created",
    "Out of disk space",
    "Stream options not set",
    "Unidentified error",
    "Out of memory resources for embedding textures"};

bool HasSpace(const char* name) {
    return name && std::strpbrk(name, " \t\n") != nullptr;
}

}  // namespace

KVizWriter::KVizWriter(KVizSdkManagerBase* manager)
    : mManager(manager), mError(kWriterErrors, eErrorCount) {}

KVizWriter::~KVizWriter() = default;

KVizNode* KVizWriter::FindSingleChainNode(KVizScene& scene) {
    KVizNode* node = scene.GetRootNode();
    // The step down comes before the flag test, so a flag on the root itself does not count.
    while (node && node->GetChildCount() == 1) {
        node = node->GetChild(0);
        if (node && node->GetChainFlag()) return node;
    }
    return nullptr;
}

bool KVizWriter::CheckSpaceInNodeName(KVizNode* node, KString& report) {
    // Hierarchies read from files can be deeper than the call stack: the walk keeps its path on
    // the heap, and visits a node before its children, children in order.
    bool clean = true;
    std::vector<KVizNode*> pending;
    if (node) pending.push_back(node);
    while (!pending.empty()) {
        KVizNode* current = pending.back();
        pending.pop_back();
        if (HasSpace(current->GetName())) {
            report += "\n    ";
            report += current->GetName();
            clean = false;
        }
        // Pushed last to first because the stack is popped from its end: of children A and B, A
        // and its whole subtree come out before B.
        for (int i = current->GetChildCount() - 1; i >= 0; --i) {
            if (KVizNode* child = current->GetChild(i)) pending.push_back(child);
        }
    }
    return clean;
}

KString KVizWriter::NotCreatedText(const char* path) {
    return KString("Unable to create file ") + (path ? path : "");
}

KString KVizWriter::NotWrittenText(const char* path) {
    return KString("Unable to write file ") + (path ? path : "");
}
