#include "io/kviz_reader.h"

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>

#include "io/kviz_out_of_memory_internal.h"
#include "io/kviz_scene_before_read_internal.h"
#include "scene/kviz_scene.h"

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

bool KVizReader::Read(KVizScene* scene, KVizStreamOptions* options) {
    // Nothing to guard: the format's read answers for a missing scene.
    if (!scene) return ReadScene(nullptr, options);
    return ReplacesScene() ? ReadReplacing(*scene, options) : ReadAdding(*scene, options);
}

namespace {

struct SceneDestroyer {
    void operator()(KVizScene* scene) const { scene->Destroy(true); }
};

}  // namespace

bool KVizReader::ReadReplacing(KVizScene& scene, KVizStreamOptions* options) {
    // The read builds a scene of its own, which goes whatever happens; the caller's scene gets
    // its content only once the read is whole.
    std::unique_ptr<KVizScene, SceneDestroyer> read;
    return KVizFailOnOutOfMemory(GetError(), kVizReadOutOfMemory, [&] {
        read.reset(KVizScene::Create(GetSdkManager(), ""));
        if (!read) throw std::bad_alloc();
        if (!ReadScene(read.get(), options)) return false;
        if (!scene.TakeContentOf(*read)) throw std::bad_alloc();
        return true;
    });
}

bool KVizReader::ReadAdding(KVizScene& scene, KVizStreamOptions* options) {
    std::optional<KVizSceneBeforeRead> before;
    const bool read = KVizFailOnOutOfMemory(GetError(), kVizReadOutOfMemory, [&] {
        before.emplace(scene);
        return ReadScene(&scene, options);
    });
    if (!read && before) before->PutBack();
    return read;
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
