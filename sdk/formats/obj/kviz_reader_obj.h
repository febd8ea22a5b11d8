#pragma once
// KVizReaderObj: reads a Wavefront OBJ geometry file and the MTL material libraries it names into
// a scene: one mesh node per face group (optionally under a reference node named after the file),
// one NURBS node per rational B-spline surface, Lambert and Phong materials, diffuse textures.
// Lines may end in "\n", "\r\n" or "\r"; a line ending in a backslash continues on the next one.
// Faults of the file that leave the rest readable are reported once per kind in the info text;
// the reader never trusts an index or a count from the file.

#include <cstdio>
#include <memory>

#include "core/support/kstring.h"
#include "io/krenaming_strategy.h"
#include "io/kviz_reader.h"

class KVizImporter;

class KVizReaderObj : public KVizReader {
public:
    explicit KVizReaderObj(KVizSdkManagerBase* manager);
    ~KVizReaderObj() override;

    // Opens the file for reading (any open file is closed first); error "File not opened"
    // when it cannot be opened or is a folder.
    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override { return mFile != nullptr; }
    // New KVizStreamOptionsObjReader options; the flag is not used.
    KVizStreamOptions* GetReadOptions(bool parseFile) override;
    // Reads the open file into the scene. Needs KVizStreamOptionsObjReader options (else
    // "Stream options not set"); a file that cannot be read as OBJ gives "File is corrupted",
    // and so does one that names more groups without a face than a file of its size may (with a
    // line of info text; only the surfaces met before the bound are in the scene, as surfaces go
    // into it while the file is parsed); a scene that cannot be built "Unidentified error".
    bool ReadScene(KVizScene* scene, KVizStreamOptions* options) override;

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::unique_ptr<std::FILE, FileCloser> mFile;
    KString mFilePath;
    // Node names are unique over everything the reader made.
    KNumberRenamingStrategy mRenaming;
};

// The OBJ reader entry of the I/O plug-in registry.
KVizReader* KVizCreateObjReader(KVizSdkManagerBase* manager, KVizImporter* importer, int subIndex);
