#pragma once
// The material libraries an OBJ file names ("mtllib"), and the materials and diffuse textures
// built from their entries. A library is opened and read, so its name is taken in the OBJ file's
// own folder only: absolute names and names climbing out with ".." are refused. A texture is only
// named, never opened: its name is taken from the OBJ file's folder wherever it leads (one that
// leads out of the folder is said in the info text). Each library is read once when it is named;
// a library named again is not read twice.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/kstring.h"

class KVizSdkManagerBase;
class KVizSurfaceMaterial;
class KVizTexture;

// The path of a name given in a file, taken in folder; false, with path untouched, for an
// empty, absolute or escaping name.
bool ObjResolveBesideFile(const KString& folder, std::string_view name, KString& path);

class ObjMaterialLibraries {
public:
    struct Material {
        KVizSurfaceMaterial* mMaterial = nullptr;
        KVizTexture* mTexture = nullptr;
    };

    // folder: the folder of the OBJ file ("" for the current folder).
    ObjMaterialLibraries(KVizSdkManagerBase* manager, KString folder)
        : mManager(manager), mFolder(std::move(folder)) {}

    // Opens each blank-separated name of an "mtllib" rest. False when there is no name or one
    // of them could not be opened (the others are used all the same).
    bool Open(std::string_view names);
    // The entry of exactly that name in the first library that has one, built into a Lambert
    // (illumination model below 2) or Phong material, with a texture for its "map_Kd". False
    // when no library has it. Texture names that lead out of the folder are reported into
    // info. std::bad_alloc when the material or its texture cannot be made.
    bool Read(const std::string& name, Material& result, KString& info);
    // Forgets every library.
    void Close() {
        mLibraries.clear();
        mEntries.clear();
    }

private:
    struct Statement {
        std::string mKeyword;
        std::string mRest;
    };
    struct Library {
        KString mPath;
        std::vector<Statement> mStatements;
    };
    struct Entry;
    // Where an entry's statements are: its library and the statements after its "newmtl".
    struct EntryPlace {
        std::size_t mLibrary;
        std::size_t mFirst;
        std::size_t mEnd;
    };

    bool Load(const KString& path);
    // Files the entries of the library just loaded; a name already filed keeps its place.
    void IndexEntries(std::size_t library);
    void ReadStatement(const Statement& statement, const std::string& name, Entry& entry,
                       KString& info);
    KVizSurfaceMaterial* Build(const std::string& name, const Entry& entry);

    KVizSdkManagerBase* mManager;
    KString mFolder;
    std::vector<Library> mLibraries;
    // Every entry name of the libraries, compared with its case, to the first entry so named.
    std::map<std::string, EntryPlace> mEntries;
};
