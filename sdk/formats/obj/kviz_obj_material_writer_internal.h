#pragma once
// The material library the OBJ writer puts beside its geometry file: one entry per distinct
// (material, diffuse texture) pair the meshes use, named after the material and made unique by
// a number, with the texture files copied into the geometry file's folder. The library is written
// under a stage name and appears only when the writer commits it.

#include <map>
#include <string>
#include <utility>

#include "core/support/kstring.h"
#include "file/kstaged_file.h"
#include "formats/obj/kviz_obj_text_out_internal.h"
#include "io/krenaming_strategy.h"

class KVizSurfaceMaterial;
class KVizTexture;

// The text with every line end replaced by "_", so that a name cannot end its statement.
std::string ObjOneLine(const char* text);

class ObjMaterialWriter {
public:
    // Warnings (texture files that cannot be copied) go to info.
    explicit ObjMaterialWriter(KString& info) : mInfo(info) {}

    // The library path of a geometry file: its extension replaced by ".mtl", the file-name
    // part's blanks by "_" (a library name is one blank-free token).
    static KString LibraryPath(const char* objPath);

    // Creates the library for the geometry file at objPath and writes its header. False when it
    // cannot be created.
    bool Open(const KString& objPath);
    bool IsOpen() const { return mFile.IsOpen(); }
    // The name the "mtllib" statement gives: the library's file name without folder.
    const KString& GetLibraryName() const { return mLibraryName; }

    // Takes the name, so that later entries of that name get a number.
    void ReserveName(const char* name);
    // The entry name of the pair, its entry written when the pair is new. The material's name
    // has its first blank replaced by "_" when asked.
    const std::string& Use(KVizSurfaceMaterial* material, KVizTexture* texture, bool replaceBlank);

    // Flushes and closes the library, keeping it staged; false on a write error.
    bool Finish();
    // The finished library takes its name; false when it cannot.
    bool Commit() { return mFile.Commit(); }
    void Discard() { mFile.Discard(); }

private:
    void WriteEntry(const std::string& name, KVizSurfaceMaterial* material, KVizTexture* texture);
    void WriteColors(KVizSurfaceMaterial* material);
    void WriteColor(const char* keyword, const double (&rgb)[3], double factor);
    void WriteOtherColors(KVizSurfaceMaterial* material);
    void WriteOpacity(double opacity);
    // Copies the texture file into the geometry file's folder under a cleaned file name, unless
    // a file of that name is there; name receives the file name the entry gives.
    bool CopyTextureFile(const char* path, KString& name);

    KString& mInfo;
    KStagedFile mFile;
    ObjTextOut mOut;
    KString mFolder;
    KString mLibraryName;
    KNumberRenamingStrategy mNaming;
    std::map<std::pair<KVizSurfaceMaterial*, KVizTexture*>, std::string> mRecords;
};
