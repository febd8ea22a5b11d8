#include "io/kviz_reader.h"

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>

#include "animation/kpiece_storage.h"
#include "core/support/kitem_array_storage.h"
#include "io/kviz_out_of_memory_internal.h"
#include "io/kviz_scene_before_read_internal.h"
#include "scene/kviz_scene.h"

#include "scene/kviz_node.h"
#include "scene/kviz_node_finder.h"

namespace {

// What a read's arrays (and its nodes' and meshes' blocks) take from the heap before they come
// from the chunk pool: a small file's read maps no chunk for a few arrays, while a read past this
// is making meshes by the thousand. Kept small: what a read took from the heap its teardown hands
// back, and the C library gives the top of its heap back to the system, so the next read faults
// every page of it in afresh (at 2,000 meshes, two fifths of a read after a read), whereas
// the pool keeps its emptied chunks mapped for the next read.
constexpr std::size_t kArrayHeapBeforeChunks = std::size_t{256} << 10;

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
    return ReadCompleting(scene, options, Completion());
}

bool KVizReader::ReadCompleting(KVizScene* scene, KVizStreamOptions* options, const Completion& complete) {
    // Nothing to guard: the format's read answers for a missing scene.
    if (!scene) return ReadScene(nullptr, options);
    KPieceStorage::ServeItemArrays();
    const KItemArrayStorage::Taking arraysFromChunks(kArrayHeapBeforeChunks);
    return ReplacesScene() ? ReadReplacing(*scene, options, complete) : ReadAdding(*scene, options, complete);
}

namespace {

struct SceneDestroyer {
    void operator()(KVizScene* scene) const noexcept {
        // An object's teardown that still asks for memory and fails leaves the rest of the read's
        // scene to the manager, which destroys what it holds.
        try {
            scene->Destroy(true);
        } catch (...) {
        }
    }
};

}  // namespace

bool KVizReader::ReadReplacing(KVizScene& scene, KVizStreamOptions* options, const Completion& complete) {
    // The read builds a scene of its own, which goes whatever happens; the caller's scene gets
    // its content only once the read is whole.
    std::unique_ptr<KVizScene, SceneDestroyer> read;
    return KVizFailOnOutOfMemory(GetError(), kVizReadOutOfMemory, [&] {
        read.reset(KVizScene::Create(GetSdkManager(), ""));
        if (!read) throw std::bad_alloc();
        if (!ReadScene(read.get(), options)) return false;
        if (complete) complete(*read);
        if (!scene.TakeContentOf(*read)) throw std::bad_alloc();
        return true;
    });
}

bool KVizReader::ReadAdding(KVizScene& scene, KVizStreamOptions* options, const Completion& complete) {
    std::optional<KVizSceneBeforeRead> before;
    const bool read = KVizFailOnOutOfMemory(GetError(), kVizReadOutOfMemory, [&] {
        before.emplace(scene);
        if (!ReadScene(&scene, options)) return false;
        if (complete) complete(scene);
        return true;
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
