/*
 * Opens a file as a binary stream, parses it into a data object and builds the scene from that
 * object. FileOpen must succeed before ReadScene, which takes both the stream and the path from
 * it; the path also gives the parser its folder. The renaming strategy belongs to the reader, so
 * its state carries over from one ReadScene call to the next.
 */
#include "formats/obj/kviz_reader_obj.h"

#include <sys/stat.h>

#include "core/support/kfile_path.h"
#include "formats/obj/kviz_obj_parser_internal.h"
#include "formats/obj/kviz_obj_scene_builder_internal.h"
#include "io/kviz_out_of_memory_internal.h"
#include "io/kviz_stream_options_formats.h"

KVizReaderObj::KVizReaderObj(KVizSdkManagerBase* manager) : KVizReader(manager) {}

KVizReaderObj::~KVizReaderObj() {
    FileClose();
}

bool KVizReaderObj::FileOpen(const char* fileName) {
    FileClose();
    std::FILE* file = fileName ? std::fopen(fileName, "rb") : nullptr;
    struct stat info;
    // On POSIX systems fopen can open a folder for reading, so the kind is checked on the open
    // handle.
    if (file && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
        std::fclose(file);
        file = nullptr;
    }
    if (!file) {
        GetError().SetLastError(eFileNotOpened);
        return false;
    }
    mFile.reset(file);
    mFilePath = fileName;
    return true;
}

bool KVizReaderObj::FileClose() {
    mFilePath.Clear();
    if (!mFile) return true;
    // release() empties mFile first, so the deleter cannot close the stream again and the result
    // of fclose reaches the caller.
    return std::fclose(mFile.release()) == 0;
}

KVizStreamOptions* KVizReaderObj::GetReadOptions(bool /*parseFile*/) {
    auto* options = KVizStreamOptionsObjReader::Create(GetSdkManager(), "");
    if (!options) GetError().SetLastError(eUnidentifiedError, kVizReadOutOfMemory);
    return options;
}

bool KVizReaderObj::ReadScene(KVizScene* scene, KVizStreamOptions* options) {
    // A null pointer fails this cast too, so options can be dereferenced below.
    if (!dynamic_cast<KVizStreamOptionsObjReader*>(options)) {
        GetError().SetLastError(eStreamOptionsNotSet);
        return false;
    }
    if (!mFile) {
        GetError().SetLastError(eFileNotOpened);
        return false;
    }
    bool referenceNode = true;
    options->GetOption("REFERENCENODE").GetBool(referenceNode);

    ObjWarnings warnings(GetInfoText());
    ObjSceneBuilder builder(GetSdkManager(), mRenaming, warnings);
    ObjFileParser parser(GetSdkManager(), scene, KVizPathGetFolder(mFilePath.Buffer()),
                         GetInfoText(), warnings, builder);
    return KVizFailOnOutOfMemory(GetError(), kVizReadOutOfMemory, [&] {
        ObjReadData data;
        const bool parsed = parser.Parse(mFile.get(), data);
        if (parsed && builder.BuildScene(scene, data, referenceNode, mFilePath)) return true;
        // A failed parse skips the build, so parsed tells which of the two steps failed.
        if (!parsed) {
            GetError().SetLastError(eFileCorrupted);
            return false;
        }
        GetError().SetLastError(eUnidentifiedError);
        return false;
    });
}

KVizReader* KVizCreateObjReader(KVizSdkManagerBase* manager, KVizImporter* /*importer*/,
                                int /*subIndex*/) {
    return new KVizReaderObj(manager);
}
