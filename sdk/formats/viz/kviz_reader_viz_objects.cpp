// The "Objects" section of 5.8-layout files as this generation knows it, and the counts the
// content scan adds for older files.

#include "core/object/kviz_object_internal.h"
#include "file/iviz_object.h"
#include "formats/viz/kviz_reader_viz.h"
#include "io/kviz_out_of_memory_internal.h"
#include "io/kviz_stream_options.h"
#include "scene/kviz_generic_node.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"

// Makes one scene object for each entry it is handed, chosen by the entry's type word. Models are
// put in the scene and the name table before their fields are read, while types shared with the
// VIZ 6 layout go to that reader; an unknown type makes nothing and still counts as success. The
// two functions below work before or beside that, on the import options: one stores counts of
// characters, actors, constraints and clips, the other replaces the scene information. Both reset
// the field cursor at their start and end, and close every field and block they opened in reverse
// order.
bool KVizReaderViz::ReadObjectViz5(KVizScene& scene, const KString& type, const KString& subType,
                                   const KString& name, const KString& fullName) {
    KVizSdkManagerBase* manager = GetSdkManager();
    if (type == "SceneInfo") {
        scene.SetSceneInfo(ReadSceneInfo(subType));
    } else if (type == "Model") {
        // A model that cannot be made, or found again by its name, would be missing from a read
        // that succeeds: the read fails for memory.
        KVizNode* node = KVizMadeOrOutOfMemory(KVizNode::Create(manager, name.Buffer()));
        scene.ConnectSrcObject(node);
        if (!mNodes.Insert(node->GetName(), node)) throw std::bad_alloc();
        ReadModel(*node);
        // Recorded under the full name from the file, whereas the name table above uses the node's
        // own name.
        RecordObject(fullName, node);
    } else if (type == "GenericNode") {
        KVizGenericNode* node = KVizMadeOrOutOfMemory(KVizGenericNode::Create(manager, name.Buffer()));
        mFile->ReadProperties(std::vector<KProperty*>(), node->GetInternalObjectImpl());
        // Follows the property read, which wrote to the node's internal object.
        node->SyncPropertiesFromInternal();
        scene.ConnectSrcObject(node);
        RecordObject(fullName, node);
    } else if (type == "ControlSetPlug") {
        if (subType != "ControlSetPlug") return true;
        const int index = scene.CreateControlSetPlug(name.Buffer());
        // A negative index means no plug was made, and the entry is then skipped without failing
        // the read.
        KVizObject* plug = index < 0 ? nullptr : scene.GetControlSetPlug<KVizObject>(index);
        if (!plug) return true;
        ReadProperties(*plug);
        plug->SyncPropertiesFromInternal();
        RecordObject(fullName, plug);
    } else if (type == "Material" || type == "Texture" || type == "Video" || type == "Pose" ||
               (type == "Constraint" && ParseConstraintType(subType) != 0) ||
               (type == "Deformer" && (subType == "Skin" || subType == "Cluster"))) {
        // Shared with the VIZ 6 reader, whose readers know this generation's forms.
        return KVizReaderViz6::ReadObject(scene, type, subType, name, fullName);
    }
    // Geometries, caches, the global-settings object and unknown types are not this
    // generation's objects: nothing is made for them.
    return true;
}

void KVizReaderViz::ScanContentCounts() {
    KViz& viz = Viz();
    viz.FieldReadResetCursor();
    auto set = [this](const char* name, int value) {
        mOptions->GetOption(name).SetInt(value);
    };
    set("CHARACTER COUNT", viz.FieldReadGetCountOf("CHARACTER"));
    set("ACTOR COUNT", viz.FieldReadGetCountOf("ACTOR"));
    int constraints = 0;
    if (viz.FieldReadBegin("Constraints")) {
        if (viz.FieldReadBlockBegin()) {
            const int groups = viz.FieldReadGetCountOf("Group");
            for (int g = 0; g < groups; ++g) {
                if (!viz.FieldReadBegin("Group")) break;
                if (viz.FieldReadBlockBegin()) {
                    // Constraints sit inside groups, so the counts are summed: groups holding 2
                    // and 3 give 5.
                    constraints += viz.FieldReadGetCountOf("Constraint");
                    viz.FieldReadBlockEnd();
                }
                viz.FieldReadEnd();
            }
            viz.FieldReadBlockEnd();
        }
        viz.FieldReadEnd();
    }
    set("CONSTRAINT_COUNT", constraints);
    int media = 0;
    if (viz.FieldReadBegin("Media")) {
        if (viz.FieldReadBlockBegin()) {
            if (viz.FieldReadBegin("Video")) {
                if (viz.FieldReadBlockBegin()) {
                    // Two levels share a word: the outer "Video" is the section inside "Media",
                    // and those counted here are the entries within it.
                    const int videos = viz.FieldReadGetCountOf("Video");
                    for (int i = 0; i < videos; ++i) {
                        if (!viz.FieldReadBegin("Video")) break;
                        if (viz.FieldReadBlockBegin()) {
                            // Entries of another type, or with none, are not counted.
                            if (KString(viz.FieldReadNamedString("Type", "")) == "Clip") ++media;
                            viz.FieldReadBlockEnd();
                        }
                        viz.FieldReadEnd();
                    }
                    viz.FieldReadBlockEnd();
                }
                viz.FieldReadEnd();
            }
            viz.FieldReadBlockEnd();
        }
        viz.FieldReadEnd();
    }
    set("MEDIA COUNT", media);
    // Puts the cursor back so that the count leaves no trace on the reading that follows.
    viz.FieldReadResetCursor();
}

void KVizReaderViz::ReadGenericPersistenceSceneInfo() {
    KViz& viz = Viz();
    viz.FieldReadResetCursor();
    if (viz.FieldReadBegin("SceneGenericPersistence")) {
        if (viz.FieldReadBlockBegin()) {
            // The options' earlier scene information is destroyed before its replacement is set,
            // so it does not linger. This happens only once the section's block is open; a file
            // without it keeps the old one.
            if (KVizSceneInfo* old = mOptions->GetSceneInfo()) old->Destroy();
            mOptions->SetSceneInfo(ReadSummarySceneInfo());
            viz.FieldReadBlockEnd();
        }
        viz.FieldReadEnd();
    }
    viz.FieldReadResetCursor();
}
