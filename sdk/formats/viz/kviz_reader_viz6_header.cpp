// The descriptive sections: object types, Summary, take list, thumbnails and scene information.
#include <algorithm>
#include <cstring>

#include "file/iviz_object.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "io/kviz_importer.h"
#include "io/kviz_stream_options.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"

namespace {

// Enters the block of the named field; the field is ended when the guard goes.
class ReadBlock {
public:
    // The two steps are recorded apart, because a field can exist without a block. mEntered
    // implies mBegun, as the block is tried only once the field has been begun.
    ReadBlock(KViz& viz, const char* name) : mViz(viz) {
        mBegun = mViz.FieldReadBegin(name);
        mEntered = mBegun && mViz.FieldReadBlockBegin();
    }
    // Undoes the constructor in reverse: the block has to be left before the field that holds it
    // is ended. What was not begun is not ended, so a guard on a missing field does nothing here.
    // Guards must therefore go in the opposite order to their making, which nested scopes give by
    // themselves.
    ~ReadBlock() {
        if (mEntered) mViz.FieldReadBlockEnd();
        if (mBegun) mViz.FieldReadEnd();
    }
    ReadBlock(const ReadBlock&) = delete;
    ReadBlock& operator=(const ReadBlock&) = delete;
    bool Found() const { return mBegun; }
    bool Entered() const { return mEntered; }

private:
    KViz& mViz;
    bool mBegun = false;
    bool mEntered = false;
};

void SetInt(KVizStreamOptions& options, const char* name, int value) {
    options.GetOption(name).SetInt(value);
}

void SetString(KVizStreamOptions& options, const char* name, const char* value) {
    KString text(value);
    options.GetOption(name).Set(&text, eVizValueString);
}

}  // namespace

// Adds to whatever the caller's list already holds and drops repeats, keeping the order of first
// appearance: Model, Device, Model adds Model and Device. Missing definitions are no failure, so
// the result is true in either case.
bool KVizReaderViz6::ReadDefinitions(std::vector<KString>& types) {
    KViz& viz = Viz();
    ReadBlock block(viz, "Definitions");
    if (!block.Entered()) return true;
    while (viz.FieldReadBegin("ObjectType")) {
        const KString word(viz.FieldReadString());
        if (std::find(types.begin(), types.end(), word) == types.end()) types.push_back(word);
        viz.FieldReadEnd();
    }
    return true;
}

// Searches the extra sections from the last to the first and stops at the first one that holds a
// Summary. sectionIndex is written only when such a section is found; with a false result it keeps
// the caller's value.
bool KVizReaderViz6::ReadSummary(int& sectionIndex) {
    KViz& viz = Viz();
    for (int n = viz.GetExtraSectionCount() - 1; n >= 0; --n) {
        if (!viz.OpenExtraSection(n)) continue;
        if (viz.FieldReadGetCountOf("Summary") == 0) {
            // A section that was opened has to be ended before the next one is tried, so both ways
            // out of an opened section call EndSection.
            viz.EndSection();
            continue;
        }
        sectionIndex = n;
        {
            // The inner scope makes this guard end its block and field before EndSection closes
            // the section they belong to.
            ReadBlock summary(viz, "Summary");
            if (summary.Entered()) {
                const int version = viz.FieldReadNamedInt("Version", 100);
                mOptions->GetOption("TEMPLATE").SetBool(viz.FieldReadNamedInt("Template", 0) != 0);
                mOptions->GetOption("PASSWORD ENABLE")
                    .SetBool(viz.FieldReadNamedInt("PasswordProtection", 0) != 0);
                {
                    // This guard has its own scope as well, so that the block is left again and
                    // SceneInfo and Takes below are looked up in Summary, not in ContentCount.
                    ReadBlock counts(viz, "ContentCount");
                    if (counts.Entered()) {
                        static const char* const kCounts[][2] = {
                            {"Model", "MODEL COUNT"},         {"Device", "DEVICE COUNT"},
                            {"Character", "CHARACTER COUNT"}, {"Actor", "ACTOR COUNT"},
                            {"Constraint", "CONSTRAINT_COUNT"}, {"Media", "MEDIA COUNT"}};
                        for (const auto& row : kCounts) {
                            // A kind the block does not mention gets 0, which overwrites a count
                            // left in the options by an earlier read.
                            SetInt(*mOptions, row[1], viz.FieldReadNamedInt(row[0], 0));
                        }
                    }
                }
                // A Summary without a Version counts as 100 and so brings no scene information;
                // 101 is the first version that does. In the older case the scene info already in
                // the options stays untouched.
                if (version > 100) {
                    // The options are given a new pointer next, so the old object is destroyed
                    // first. The new one can be null, when there is no SceneInfo block or its type
                    // is not known.
                    if (KVizSceneInfo* old = mOptions->GetSceneInfo()) old->Destroy();
                    mOptions->SetSceneInfo(ReadSummarySceneInfo());
                }
                ReadTakeInfos();
            }
        }
        viz.EndSection();
        return true;
    }
    return false;
}

// Judges the text of the name alone, without touching the disk. A colon is refused wherever it
// stands, which covers drive letters.
bool KVizReaderViz6::TakeFileAllowed(const char* name) const {
    // Only a file beside the VIZ file or below its folder: no absolute or UNC path, no way up.
    if (!name || !*name || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':')) {
        return false;
    }
    const KString text(name);
    for (const char* part = name; *part;) {
        const char* end = part;
        while (*end && *end != '/' && *end != '\\') ++end;
        // Only a part that is exactly two dots is refused: "takes/../a.viz" fails at its second
        // part, while "..old/a.viz" passes because its first part has five characters.
        if (end - part == 2 && part[0] == '.' && part[1] == '.') return false;
        // Steps over one separator, or stays on the terminator, which ends the loop. Two
        // separators in a row give an empty part, which passes.
        part = *end ? end + 1 : end;
    }
    return true;
}

// An empty result means there is no file to follow, and ReadTakeInfos tests for it before opening.
// A missing name is passed over in silence; only a name that was given and refused brings the
// warning.
KString KVizReaderViz6::TakeFilePath(const char* name) {
    if (!TakeFileAllowed(name)) {
        if (name && *name) Warn("a take file outside the file's folder was not followed");
        return KString();
    }
    // The folder of the file, which for a file kept in its data folder is that folder.
    return Viz().GetAbsolutePathOfMedia(name);
}

// Reads from whatever block is current, so the caller must already be inside the take's block. The
// thumbnail is null when the take has none that can be used.
void KVizReaderViz6::ReadTake(KVizThumbnail*& thumbnail, KString& description) {
    description = Viz().FieldReadNamedString("Comments", "");
    thumbnail = ReadThumbnail();
}

void KVizReaderViz6::ReadTakeInfos() {
    KViz& viz = Viz();
    // Both ReadSummary and ScanContent come through here, so the records of an earlier pass are
    // cleared first; otherwise takes would be listed twice. The name is reset too, for the early
    // return when there are no takes.
    mOptions->ClearTakeInfo();
    SetString(*mOptions, "CURRENT TAKE NAME", "");
    ReadBlock takes(viz, "Takes");
    if (!takes.Found()) return;
    KString current;
    if (takes.Entered()) current = viz.FieldReadNamedString("Current", "");
    SetString(*mOptions, "CURRENT TAKE NAME", current.Buffer());
    bool found = false;
    while (takes.Entered() && viz.FieldReadBegin("Take")) {
        KVizTakeRecord record;
        record.mName = viz.FieldReadString();
        if (viz.FieldReadBlockBegin()) {
            bool fromBlock = true;
            // A take may name a file of its own. If that file opens, the comment and both time
            // spans come from it, and the block here is not read for them, nor for a thumbnail.
            if (viz.FieldReadGetCountOf("FileName") > 0) {
                const KString path = TakeFilePath(viz.FieldReadNamedString("FileName", ""));
                KViz take;
                if (!path.IsEmpty() && take.OpenFileDirect(path.Buffer(), false, true, nullptr)) {
                    record.mDescription = take.FieldReadNamedString("Comments", "");
                    take.FieldReadNamedTimeSpan("LocalTime", record.mLocalTimeSpan.mStart,
                                                record.mLocalTimeSpan.mStop);
                    take.FieldReadNamedTimeSpan("ReferenceTime", record.mReferenceTimeSpan.mStart,
                                                record.mReferenceTimeSpan.mStop);
                    take.CloseFile();
                    fromBlock = false;
                } else {
                    // Reached when the path was refused or the file did not open. Files of version
                    // 2000 or later then fall back to the take's own block; for older ones the
                    // record keeps just its name.
                    fromBlock = viz.IsVersion2000OrLater();
                }
            }
            if (fromBlock) {
                KVizThumbnail* thumbnail = nullptr;
                ReadTake(thumbnail, record.mDescription);
                viz.FieldReadNamedTimeSpan("LocalTime", record.mLocalTimeSpan.mStart,
                                           record.mLocalTimeSpan.mStop);
                viz.FieldReadNamedTimeSpan("ReferenceTime", record.mReferenceTimeSpan.mStart,
                                           record.mReferenceTimeSpan.mStop);
                record.SetTakeThumbnail(thumbnail);
            }
            viz.FieldReadBlockEnd();
        }
        record.mImportName = record.mName;
        if (record.mName == current) found = true;
        // The record is added even when the take has no block, so the list still shows its name.
        mOptions->AddTakeInfo(record);
        viz.FieldReadEnd();
    }
    // The current take must be one of the list. If Current says "Run" but the takes are "Walk" and
    // "Idle", the option becomes "Walk"; with no takes at all it becomes empty.
    if (!found) {
        KVizTakeRecord* first = mOptions->GetTakeInfo(0);
        SetString(*mOptions, "CURRENT TAKE NAME", first ? first->mName.Buffer() : "");
    }
}

// Gathers the same kind of information as ReadSummary by counting the objects themselves. The
// cursor is put back to the start between the steps, because the look-ups before have moved it.
void KVizReaderViz6::ScanContent() {
    KViz& viz = Viz();
    viz.FieldReadResetCursor();
    mOptions->GetOption("PASSWORD ENABLE").SetBool(mFile->IsPasswordStored());
    if (mImporter) mImporter->ProgressReport("Retrieving content information", nullptr, 0.0f);
    const int models = viz.FieldReadGetCountOf("Model");
    SetInt(*mOptions, "MODEL COUNT", models);
    for (int i = 0; i < models; ++i) {
        if (!viz.FieldReadBeginInstance("Model", i)) break;
        const KString name(viz.FieldReadString());
        // The part after the last colon is compared, so a type prefix does not matter: in
        // "Model::~vizexport~" the last colon is at 6 and Mid(7) gives "~vizexport~".
        const int colon = name.ReverseFind(':');
        const KString last = colon >= 0 ? name.Mid(colon + 1) : name;
        // The field is ended before the name is tested, so that the break below leaves no field
        // open. The marker model is still included in MODEL COUNT, which was set before the loop.
        viz.FieldReadEnd();
        if (last == "~vizexport~") {
            mOptions->GetOption("TEMPLATE").SetBool(true);
            break;
        }
    }
    SetInt(*mOptions, "DEVICE COUNT", viz.FieldReadGetCountOf("Device"));
    // The cast down to the derived reader is valid only when IsViz5Reader holds; for other readers
    // the pointer stays null and the two extra steps are left out.
    auto* older = IsViz5Reader() ? static_cast<KVizReaderViz*>(this) : nullptr;
    if (older) older->ScanContentCounts();
    viz.FieldReadResetCursor();
    ReadTakeInfos();
    viz.FieldReadResetCursor();
    if (older) older->ReadGenericPersistenceSceneInfo();
}

// Returns an object the caller takes over, or null. It is created before the block is examined, so
// a failure after that point has to reach the Destroy at the end.
KVizThumbnail* KVizReaderViz6::ReadThumbnail() {
    KViz& viz = Viz();
    if (viz.FieldReadGetCountOf("Thumbnail") == 0) return nullptr;
    KVizThumbnail* thumbnail = KVizThumbnail::Create(GetSdkManager(), "");
    bool valid = false;
    ReadBlock block(viz, "Thumbnail");
    if (thumbnail && block.Entered()) {
        viz.FieldReadNamedInt("Version", 0);
        // Format and size go in first, since the byte count that bounds the loop below is asked of
        // the thumbnail itself and not taken from the file's data.
        thumbnail->SetDataFormat(viz.FieldReadNamedInt("Format", 0));
        thumbnail->SetSize(viz.FieldReadNamedInt("Size", 0));
        const int bytes = thumbnail->GetSizeInBytes();
        if (viz.FieldReadNamedInt("ImageEncoding", 0) == 0 && bytes > 0) {
            if (viz.FieldReadBegin("ImageData")) {
                unsigned char* image = thumbnail->GetThumbnailImage();
                // Values beyond the field's own count read as 0.
                for (int i = 0; i < bytes; ++i) {
                    // One stored number makes one byte, and the cast keeps its low eight bits: 255
                    // stays 255, 300 becomes 44.
                    image[i] = static_cast<unsigned char>(viz.FieldReadInt());
                }
                viz.FieldReadEnd();
            }
            valid = true;
        }
    }
    if (valid) return thumbnail;
    if (thumbnail) thumbnail->Destroy();
    return nullptr;
}

// Expects the scene info block to be current already. Type is compared without regard to letter
// case, and any type but UserData gives null. Without a MetaData block the object is still
// returned, with its texts left as they were created.
KVizSceneInfo* KVizReaderViz6::ReadSceneInfo(const KString& type) {
    if (type.CompareNoCase("UserData") != 0) return nullptr;
    KViz& viz = Viz();
    KVizSceneInfo* info = KVizSceneInfo::Create(GetSdkManager(), "");
    if (!info) return nullptr;
    viz.FieldReadNamedInt("Version", 0);
    info->SetSceneThumbnail(ReadThumbnail());
    ReadBlock meta(viz, "MetaData");
    if (meta.Entered()) {
        info->mTitle = viz.FieldReadNamedString("Title", "");
        info->mSubject = viz.FieldReadNamedString("Subject", "");
        info->mAuthor = viz.FieldReadNamedString("Author", "");
        info->mKeywords = viz.FieldReadNamedString("Keywords", "");
        info->mRevision = viz.FieldReadNamedString("Revision", "");
        info->mComment = viz.FieldReadNamedString("Comment", "");
    }
    return info;
}

KVizSceneInfo* KVizReaderViz6::ReadSummarySceneInfo() {
    KViz& viz = Viz();
    ReadBlock block(viz, "SceneInfo");
    if (!block.Entered()) return nullptr;
    // The return value is computed while the guard is still alive, so ReadSceneInfo does its
    // look-ups inside the SceneInfo block.
    return ReadSceneInfo(KString(viz.FieldReadNamedString("Type", "")));
}

bool KVizReaderViz6::WriteSummary(bool /*replace*/) {
    // Reading never changes the file it reads: no Summary section is added or replaced, and the
    // refusal is no error of the read.
    return false;
}
