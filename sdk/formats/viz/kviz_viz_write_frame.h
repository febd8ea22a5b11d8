#pragma once
// What the VIZ 5 and VIZ 6 writers' frames have in common: the work file written beside the
// target and renamed into place when complete, and the summary of the extra section.
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/support/kstring.h"

class IVizObject;
class KErrorState;
class KViz;
class KVizScene;
class KVizSceneInfo;
class KVizTakeRecord;
class KVizStreamOptions;
class KVizExporter;

namespace viz6 {

// Where a file goes once complete, and the name it is written under until then: beside the
// target, so that the rename into place stays on one file system and a failed write never
// destroys the file that was there before.
struct WorkFile {
    KString mTargetPath;
    KString mWorkPath;
    bool mWriteFailed = false;

    // Names the target after fileName (".viz" added unless it ends in "viz" or "tmp") and creates
    // the work file in the container; false with the error set, and no work file left, when the
    // container cannot. A name given another extension is not written under silently:
    // infoText (the writer's info text) says where the file goes.
    bool Create(IVizObject& file, const char* fileName, int version, bool binary, bool encrypted,
                KErrorState& error, KString& infoText);
    // After the container is closed: the work file of a complete write takes the target name,
    // one whose write failed is removed. False with the error set when the rename fails.
    bool Finish(KErrorState& error);
    // Removes the work file, if any.
    void Discard();
};

// The writer's own container, destroyed through the container's own call.
struct FileDeleter {
    void operator()(IVizObject* file) const;
};
using FilePtr = std::unique_ptr<IVizObject, FileDeleter>;

// Ends and closes the writer's container, then lets the work file take the target name or
// removes it; false with the error set when there is no container or the rename fails.
bool CloseWorkFile(FilePtr& file, WorkFile& work, KErrorState& error);

// The progress of one write, reported to the exporter as a percentage of the steps.
struct Progress {
    void Reset(KVizExporter* exporter, const char* status, int total);
    void Step(KVizExporter* exporter);

    int mDone = 0;
    int mTotal = 0;
};

// A boolean option of the write's options; false without options or without that option.
bool OptionOn(const KVizStreamOptions* options, const char* name);
// The text of the "PASSWORD" option; empty without options.
KString PasswordOption(const KVizStreamOptions* options);
void WriteComments(KViz& viz, std::initializer_list<const char*> lines);

// What a "Summary" block counts that the two layouts count differently.
struct SummaryCounts {
    int mConstraints = 0;
    int mMedia = 0;
    // What the write found out already, so that the summary walks the scene no second time: the
    // root node's descendants (negative: count them) and the scene's take names (null: list them).
    int mModels = -1;
    const std::vector<KString>* mTakeNames = nullptr;
};

// What a "Take" block holds before its take nodes: the take file's name, the local and reference
// spans (unset ones are first set, in the take's record, to the span of the take's keys), the
// description and the thumbnail.
void WriteTakeHead(KViz& viz, KVizScene& scene, const KString& name, KVizTakeRecord& record);
// A "SceneInfo" block; the VIZ 6 layout also gives the block its sub-type "UserData".
void WriteSceneInfo(KViz& viz, KVizSceneInfo* info, bool withSubType);
// The extra section with the "Summary" block; the "TEMPLATE" option is set to whether the scene
// holds a template node. Nothing when the container has no extra section (ASCII files).
void WriteSummary(KViz& viz, KVizScene& scene, KVizStreamOptions& options, bool passwordWanted,
                  const SummaryCounts& counts, bool sceneInfoSubType);

}  // namespace viz6
