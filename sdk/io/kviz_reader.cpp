#include "io/kviz_reader.h"

#include <string>
#include <unordered_set>

#include "scene/kviz_node.h"
#include "scene/kviz_node_finder.h"

namespace {

const char* const kReaderErrors[KVizReader::eErrorCount] = {"File is corrupted",
                                                            "File version is not supported yet",
                                                            "File version is not supported anymore",
                                                            "File not opened",
                                                            "File not created",
                                                            "Wrong password",
                                                            "Stream options not set",
                                                            "Unidentified error"};

}  // namespace

KVizReader::KVizReader(KVizSdkManagerBase* manager)
    : mManager(manager), mError(kReaderErrors, eErrorCount) {}

KVizReader::~KVizReader() = default;

void KVizReader::GetVersion(int& major, int& minor, int& revision) {
    major = 0;
    minor = 0;
    revision = 0;
}

bool KVizReader::CheckDuplicateNodeNames(KVizNode* root, KString& report) {
    KVizNodeFinderDuplicateName finder(nullptr);
    finder.SetOption(KVizNodeFinderDuplicateName::eCheckNodeName, true);
    finder.SetOption(KVizNodeFinderDuplicateName::eCheckMaterialName, false);
    finder.SetOption(KVizNodeFinderDuplicateName::eCheckTextureName, false);
    finder.Find(root);
    const KArrayTemplate<KVizNode*>& duplicates = finder.GetNodeArray();
    if (duplicates.GetCount() == 0) return true;
    std::unordered_set<std::string> listed;
    for (int i = 0; i < duplicates.GetCount(); ++i) {
        const char* name = duplicates[i]->GetName();
        if (!listed.insert(name).second) continue;
        report += "\n    ";
        report += name;
    }
    return false;
}
