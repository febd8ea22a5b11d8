/*
 * Puts a VIZ file on disk by way of a work file beside the target, and writes the parts that frame
 * its content: summary, scene information and the head of a take. Create opens the work file, the
 * container is filled, and CloseWorkFile closes it and lets Finish rename it to the target, so a
 * failed write leaves an earlier file in place. The mWriteFailed flag carries a failure to that
 * last step, where the work file is removed instead of renamed. The summary copies time spans from
 * the take records as they stand, while WriteTakeHead fills in unset ones.
 */
#include "formats/viz/kviz_viz_write_frame.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/support/kerror_state.h"
#include "core/support/kfile_path.h"
#include "file/iviz_object.h"
#include "file/kfile.h"
#include "file/kviz.h"
#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_viz6_scene.h"
#include "io/kviz_exporter.h"
#include "io/kviz_stream_options.h"
#include "io/kviz_writer.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"

namespace viz6 {

void FileDeleter::operator()(IVizObject* file) const {
    if (file) file->Destroy();
}

// The order matters: the result of CloseFile is kept before reset destroys the container, and the
// file is closed before Finish renames it. A failed close is reported here only if the write was
// not already marked as failed; otherwise Finish just removes the work file.
bool CloseWorkFile(FilePtr& file, WorkFile& work, KErrorState& error) {
    if (!file) {
        error.SetLastError(KVizWriter::eFileNotOpened);
        return false;
    }
    const bool closed = file->CloseFile();
    file.reset();
    if (!closed && !work.mWriteFailed) {
        // The last bytes never reached the disk: the file before the write stays as it was.
        work.mWriteFailed = true;
        work.Discard();
        error.SetLastError(KVizWriter::eOutOfDiskSpace,
                           KVizWriter::NotWrittenText(work.mTargetPath.Buffer()).Buffer());
        return false;
    }
    return work.Finish(error);
}

// A total of 0 is allowed: Step then counts but reports no percentage, which also avoids a
// division by zero.
void Progress::Reset(KVizExporter* exporter, const char* status, int total) {
    mDone = 0;
    mTotal = total;
    if (exporter && status) exporter->ProgressReport(status, "", 0.0f);
}

void Progress::Step(KVizExporter* exporter) {
    ++mDone;
    if (exporter && mTotal > 0) {
        // Only the percentage is new here, so both texts are null. The third step of 12 reports 3
        // * 100 / 12 = 25.
        exporter->ProgressReport(nullptr, nullptr,
                                 static_cast<float>(mDone) * 100.0f / static_cast<float>(mTotal));
    }
}

// Missing options and an option that does not exist both read as off.
bool OptionOn(const KVizStreamOptions* options, const char* name) {
    if (!options) return false;
    const KVizProperty option = options->GetOption(name);
    return option.IsValid() && option.GetBool();
}

KString PasswordOption(const KVizStreamOptions* options) {
    KString password;
    if (options) options->GetOption("PASSWORD").Get(&password, eVizValueString);
    return password;
}

void WriteComments(KViz& viz, std::initializer_list<const char*> lines) {
    for (const char* line : lines) viz.WriteComment(line);
}

bool WorkFile::Create(IVizObject& file, const char* fileName, int version, bool binary,
                      bool encrypted, KErrorState& error, KString& infoText) {
    // Removes the work file of an earlier Create that was never finished, before its path is
    // overwritten below.
    Discard();
    KVizHeaderInfo info;
    info.mFileVersion = version;
    // The path is made absolute now, so a later change of the current folder cannot send the
    // rename elsewhere.
    mTargetPath = KVizPathMakeAbsolute(KVizGetCurrentFolder().Buffer(), fileName ? fileName : "");
    // The container names the file it creates with the extension it needs.
    if (!KVizPathHasExtension(mTargetPath.Buffer(), "viz") &&
        !KVizPathHasExtension(mTargetPath.Buffer(), "tmp")) {
        mTargetPath += ".viz";
        if (!infoText.IsEmpty()) infoText += "\n";
        infoText += KString("The file is written as ") + mTargetPath + ": a VIZ file's name ends in \".viz\"";
    }
    // For "scene" the target becomes "scene.viz" and the work file "scene.viz.part.tmp". The
    // suffix ends in "tmp", one of the two extensions the test above accepts, and keeps the work
    // file in the target's folder.
    mWorkPath = mTargetPath + ".part.tmp";
    // A path the strings could not hold (short of memory) would send the work to another file.
    if (mTargetPath.IsEmpty() || mWorkPath.GetLen() != mTargetPath.GetLen() + 9) {
        throw std::bad_alloc();
    }
    mWriteFailed = false;
    if (file.CreateFile(mWorkPath.Buffer(), binary, encrypted, &info)) return true;
    const int code = file.GetLastErrorCode();
    // Two container errors have a counterpart among the writer's codes; any other becomes
    // eUnidentifiedError but keeps the container's own message.
    const int reported = code == KViz::eFileCorrupted    ? KVizWriter::eFileCorrupted
                         : code == KViz::eFileNotCreated ? KVizWriter::eFileNotCreated
                                                         : KVizWriter::eUnidentifiedError;
    // The work file is the writer's own business: the message names the file asked for.
    error.SetLastError(reported, reported == KVizWriter::eFileNotCreated
                                     ? KVizWriter::NotCreatedText(mTargetPath.Buffer()).Buffer()
                                     : file.GetLastErrorString());
    Discard();
    return false;
}

// An empty work path means nothing is pending, so a second call does nothing and succeeds. After a
// failed write the work file is removed, the target is not touched and no error is set here.
bool WorkFile::Finish(KErrorState& error) {
    if (mWorkPath.IsEmpty()) return true;
    if (mWriteFailed) {
        Discard();
        return true;
    }
    // Both paths are in one folder, so this moves a name and copies no data.
    const bool moved = std::rename(mWorkPath.Buffer(), mTargetPath.Buffer()) == 0;
    if (!moved) {
        Discard();
        error.SetLastError(KVizWriter::eOutOfDiskSpace,
                           KVizWriter::NotWrittenText(mTargetPath.Buffer()).Buffer());
    }
    mWorkPath.Clear();
    return moved;
}

// Clearing the path makes a repeated call harmless. The target path stays, because CloseWorkFile
// still builds its error message from it afterwards.
void WorkFile::Discard() {
    if (!mWorkPath.IsEmpty()) KVizRemoveFile(mWorkPath);
    mWorkPath.Clear();
}

void WriteTakeHead(KViz& viz, KVizScene& scene, const KString& name, KVizTakeRecord& record) {
    // Blanks and tabs are replaced only in this copy: "Take 001" is written as "Take_001.tak",
    // while the name itself stays intact for TakeSpan to find the take.
    KString fileName = name + ".tak";
    for (int i = 0; i < fileName.GetLen(); ++i) {
        if (fileName[i] == ' ' || fileName[i] == '\t') fileName[i] = '_';
    }
    String(viz, "FileName", fileName.Buffer());
    auto unset = [](const KVizTimeSpan& span) {
        return span.mStart.Get() == 0 && span.mStop.Get() == 0;
    };
    // A span from 0 to 0 counts as unset. The take is measured once for both spans, and only an
    // unset one is replaced, so a span set by the user survives. The result is stored in the
    // record, where a summary written later finds it.
    if (unset(record.mLocalTimeSpan) || unset(record.mReferenceTimeSpan)) {
        KVizTimeSpan span;
        TakeSpan(scene, name.Buffer(), span.mStart, span.mStop);
        if (unset(record.mLocalTimeSpan)) record.mLocalTimeSpan = span;
        if (unset(record.mReferenceTimeSpan)) record.mReferenceTimeSpan = span;
    }
    viz.FieldWriteBegin("LocalTime");
    viz.FieldWriteTimeSpan(record.mLocalTimeSpan.mStart, record.mLocalTimeSpan.mStop);
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("ReferenceTime");
    viz.FieldWriteTimeSpan(record.mReferenceTimeSpan.mStart, record.mReferenceTimeSpan.mStop);
    viz.FieldWriteEnd();
    if (!record.mDescription.IsEmpty()) {
        String(viz, "Comments", record.mDescription.Buffer());
    }
    WriteThumbnail(viz, record.GetTakeThumbnail());
}

void WriteSceneInfo(KViz& viz, KVizSceneInfo* info, bool withSubType) {
    if (!info) return;
    Block block(viz, "SceneInfo",
                withSubType ? std::initializer_list<const char*>{"SceneInfo::GlobalInfo", "UserData"}
                            : std::initializer_list<const char*>{"SceneInfo::GlobalInfo"});
    String(viz, "Type", "UserData");
    Int(viz, "Version", 100);
    WriteThumbnail(viz, info->GetSceneThumbnail());
    // Declared after the outer block and therefore destroyed before it, which closes "MetaData"
    // inside "SceneInfo".
    Block meta(viz, "MetaData");
    Int(viz, "Version", 100);
    String(viz, "Title", info->mTitle.Buffer());
    String(viz, "Subject", info->mSubject.Buffer());
    String(viz, "Author", info->mAuthor.Buffer());
    String(viz, "Keywords", info->mKeywords.Buffer());
    String(viz, "Revision", info->mRevision.Buffer());
    String(viz, "Comment", info->mComment.Buffer());
}

namespace {

// Whether the prefixed name, after its last ':', is the template's. Its end is the name's own:
// only a name that is the end of the template's (nearly never) needs the prefixed name made.
bool IsTemplateNode(const KVizNode& node) {
    static const char kTemplate[] = "~vizexport~";
    constexpr std::size_t kLength = sizeof kTemplate - 1;
    const char* name = node.GetName() ? node.GetName() : "";
    const std::size_t length = std::strlen(name);
    // The template name has 11 characters, so a longer name must have ':' just before its last 11.
    // "rig:~vizexport~" has 15 characters and ':' at index 15 - 11 - 1 = 3, so it matches;
    // "my~vizexport~" has 'y' at index 1 and does not.
    if (length > kLength) {
        return name[length - kLength - 1] == ':' &&
               std::memcmp(name + length - kLength, kTemplate, kLength) == 0;
    }
    // A short name is compared with an equally long end of the template's: "Camera" against
    // "xport~" differs and ends the test cheaply. An empty name compares no bytes and goes on to
    // the prefixed name.
    if (std::memcmp(kTemplate + kLength - length, name, length) != 0) return false;
    const KString prefixed = node.GetNameWithPrefix();
    return prefixed.Mid(prefixed.ReverseFind(':') + 1) == kTemplate;
}

bool HasTemplateNode(KVizScene& scene) {
    for (int i = 0; i < scene.GetNodeCount(); ++i) {
        if (IsTemplateNode(*scene.GetNode(i))) return true;
    }
    return false;
}

void WriteTakeSummaries(KViz& viz, KVizScene& scene, const std::vector<KString>* known) {
    Block takes(viz, "Takes");
    Int(viz, "Version", 101);
    String(viz, "Current", scene.GetCurrentTakeName());
    // The scene is asked for its names only when the caller passes none; the loop then refers to
    // whichever list applies without copying it.
    const std::vector<KString> listed = known ? std::vector<KString>() : TakeNames(scene);
    for (const KString& name : known ? *known : listed) {
        // "Default" gets no record and is skipped, as are takes that have none or are not
        // selected.
        const KVizTakeRecord* record = name == "Default" ? nullptr : scene.GetTakeInfo(name);
        if (!record || !record->mSelect) continue;
        Block take(viz, "Take", {name.Buffer()});
        if (!record->mDescription.IsEmpty()) {
            String(viz, "Comments", record->mDescription.Buffer());
        }
        viz.FieldWriteBegin("LocalTime");
        viz.FieldWriteTimeSpan(record->mLocalTimeSpan.mStart, record->mLocalTimeSpan.mStop);
        viz.FieldWriteEnd();
        viz.FieldWriteBegin("ReferenceTime");
        viz.FieldWriteTimeSpan(record->mReferenceTimeSpan.mStart,
                               record->mReferenceTimeSpan.mStop);
        viz.FieldWriteEnd();
        WriteThumbnail(viz, record->GetTakeThumbnail());
    }
}

}  // namespace

void WriteSummary(KViz& viz, KVizScene& scene, KVizStreamOptions& options, bool passwordWanted,
                  const SummaryCounts& counts, bool sceneInfoSubType) {
    // If the container does not open the section, nothing is written and EndSection must not be
    // called.
    if (!viz.BeginExtraSection(false)) return;
    {
        Block summary(viz, "Summary");
        Int(viz, "Version", 101);
        KVizProperty templateOption = options.GetOption("TEMPLATE");
        bool isTemplate = false;
        if (templateOption.IsValid()) {
            // The answer is stored in the caller's option and read back from there. Without a
            // valid "TEMPLATE" option the nodes are not searched and 0 is written.
            templateOption.SetBool(HasTemplateNode(scene));
            isTemplate = templateOption.GetBool();
        }
        Int(viz, "Template", isTemplate ? 1 : 0);
        Int(viz, "PasswordProtection", passwordWanted ? 1 : 0);
        {
            Block count(viz, "ContentCount");
            String(viz, "Version", "100");
            KVizNode* root = scene.GetRootNode();
            // A negative count means the caller did not count, and the root's GetChildCount(true)
            // is used, or 0 without a root. A given 0 is written as it is.
            const int models = counts.mModels >= 0 ? counts.mModels
                               : root                 ? root->GetChildCount(true)
                                                      : 0;
            Int(viz, "Model", models);
            Int(viz, "Device", 0);
            Int(viz, "Character", scene.GetCharacterCount());
            Int(viz, "Actor", 0);
            Int(viz, "Constraint", counts.mConstraints);
            Int(viz, "Media", counts.mMedia);
        }
        WriteSceneInfo(viz, scene.GetSceneInfo(), sceneInfoSubType);
        WriteTakeSummaries(viz, scene, counts.mTakeNames);
    }
    // The scope above has already closed the "Summary" block, which has to happen before the
    // section ends.
    viz.EndSection();
}

}  // namespace viz6
