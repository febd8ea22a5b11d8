#include "formats/obj/kviz_obj_material_library_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "core/support/kfile_path.h"
#include "formats/obj/kviz_obj_text_internal.h"
#include "io/kviz_texture_reference_internal.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A file to read text from: regular files only, so that a name cannot make the reader wait on a
// device or a pipe (the file is opened without waiting, then checked).
std::unique_ptr<std::FILE, FileCloser> OpenRegularFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    std::FILE* file = nullptr;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
        file = fdopen(fd, "rb");
    }
    if (!file) close(fd);
    return std::unique_ptr<std::FILE, FileCloser>(file);
}

using Color = vizVectorTemplate3<double>;

void SetColor(KVizSurfaceLambert::Color property, const double (&rgb)[3]) {
    property.Set(Color(rgb[0], rgb[1], rgb[2]));
}

// A colour is taken only when all three numbers scan.
void ScanColor(std::string_view rest, double (&rgb)[3], bool& given) {
    double scanned[3];
    if (ObjScanReals(rest, scanned, 3) != 3) return;
    for (int i = 0; i < 3; ++i) rgb[i] = scanned[i];
    given = true;
}

// Whether the path, once its symbolic links are followed, stays inside the folder: a link
// beside the file that points elsewhere must not open what lies outside. A path that does not
// exist yet is judged by its folder; a dangling link is refused.
bool ResolvesInside(const char* folder, const char* path) {
    struct FreeDeleter {
        void operator()(char* text) const { std::free(text); }
    };
    using Resolved = std::unique_ptr<char, FreeDeleter>;
    const Resolved base(realpath(folder[0] != '\0' ? folder : ".", nullptr));
    if (!base) return false;
    Resolved target(realpath(path, nullptr));
    if (!target) {
        struct stat info;
        if (lstat(path, &info) == 0) return false;
        const KString parent = KVizPathGetFolder(path);
        target.reset(realpath(parent.IsEmpty() ? "." : parent.Buffer(), nullptr));
        if (!target) return true;  // nothing there to open
    }
    const std::string inside(base.get());
    const std::string resolved(target.get());
    return resolved == inside ||
           (resolved.size() > inside.size() && resolved.compare(0, inside.size(), inside) == 0 &&
            (inside.back() == '/' || resolved[inside.size()] == '/'));
}

}  // namespace

bool ObjResolveBesideFile(const KString& folder, std::string_view name, KString& path) {
    const std::string text(name.substr(0, name.find('\0')));
    if (text.empty() || !KVizPathIsRelative(text.c_str())) return false;
    std::vector<std::string_view> parts;
    std::string slashed(text);
    for (char& c : slashed) {
        if (c == '\\') c = '/';
    }
    ObjSplit(slashed, '/', parts);
    for (std::string_view part : parts) {
        if (part == "..") return false;
    }
    path = KVizPathMakeAbsolute(folder.Buffer(), text.c_str());
    return !path.IsEmpty() && ResolvesInside(folder.Buffer(), path.Buffer());
}

// The values an entry gives, each with whether it was given.
struct ObjMaterialLibraries::Entry {
    double mAmbient[3] = {0, 0, 0};
    double mDiffuse[3] = {0, 0, 0};
    double mSpecular[3] = {0, 0, 0};
    double mShininess = 0.0;
    // "d" is the opacity; "Tr" is its complement, the transparency, and counts only without "d".
    double mDissolve = 1.0;
    double mTransparency = 0.0;
    int mIllumination = 2;
    bool mHasAmbient = false;
    bool mHasDiffuse = false;
    bool mHasSpecular = false;
    bool mHasShininess = false;
    bool mHasDissolve = false;
    bool mHasTransparency = false;
    KVizTexture* mTexture = nullptr;

    bool HasOpacity() const { return mHasDissolve || mHasTransparency; }
    double Opacity() const { return mHasDissolve ? mDissolve : 1.0 - mTransparency; }
};

bool ObjMaterialLibraries::Open(std::string_view names) {
    std::vector<std::string_view> list;
    ObjSplit(names, ' ', list);
    if (list.empty()) return false;
    bool all = true;
    for (std::string_view name : list) {
        KString path;
        if (!ObjResolveBesideFile(mFolder, name, path) || !Load(path)) all = false;
    }
    return all;
}

bool ObjMaterialLibraries::Load(const KString& path) {
    for (const Library& library : mLibraries) {
        if (library.mPath == path) return true;
    }
    auto file = OpenRegularFile(path.Buffer());
    if (!file) return false;
    Library library;
    library.mPath = path;
    ObjLineReader lines(file.get());
    ObjStatementReader statements(lines, false);
    Statement statement;
    while (statements.Next(statement.mKeyword, statement.mRest)) {
        library.mStatements.push_back(statement);
    }
    mLibraries.push_back(std::move(library));
    IndexEntries(mLibraries.size() - 1);
    return true;
}

void ObjMaterialLibraries::IndexEntries(std::size_t library) {
    const std::vector<Statement>& statements = mLibraries[library].mStatements;
    for (std::size_t s = 0; s < statements.size(); ++s) {
        if (statements[s].mKeyword != "newmtl") continue;
        std::size_t end = s + 1;
        while (end < statements.size() && statements[end].mKeyword != "newmtl") ++end;
        mEntries.emplace(std::string(ObjFirstWord(statements[s].mRest)),
                         EntryPlace{library, s + 1, end});
    }
}

bool ObjMaterialLibraries::Read(const std::string& name, Material& result, KString& info) {
    result = Material();
    const auto found = mEntries.find(name);
    if (found == mEntries.end()) return false;
    const EntryPlace& place = found->second;
    const std::vector<Statement>& statements = mLibraries[place.mLibrary].mStatements;
    Entry entry;
    for (std::size_t s = place.mFirst; s < place.mEnd; ++s) {
        ReadStatement(statements[s], name, entry, info);
    }
    result.mMaterial = Build(name, entry);
    result.mTexture = entry.mTexture;
    return true;
}

void ObjMaterialLibraries::ReadStatement(const Statement& statement, const std::string& name,
                                         Entry& entry, KString& info) {
    const std::string& keyword = statement.mKeyword;
    const std::string_view rest = statement.mRest;
    double value = 0.0;
    if (keyword == "Ka") {
        ScanColor(rest, entry.mAmbient, entry.mHasAmbient);
    } else if (keyword == "Kd") {
        ScanColor(rest, entry.mDiffuse, entry.mHasDiffuse);
    } else if (keyword == "Ks") {
        ScanColor(rest, entry.mSpecular, entry.mHasSpecular);
    } else if (keyword == "illum") {
        ObjScanInt(rest, entry.mIllumination);
    } else if (keyword == "Ns") {
        if (ObjScanReals(rest, &value, 1) == 1) {
            entry.mShininess = value;
            entry.mHasShininess = true;
        }
    } else if (keyword == "d") {
        if (ObjScanReals(rest, &value, 1) == 1) {
            entry.mDissolve = value;
            entry.mHasDissolve = true;
        }
    } else if (keyword == "Tr") {
        if (ObjScanReals(rest, &value, 1) == 1) {
            entry.mTransparency = value;
            entry.mHasTransparency = true;
        }
    } else if (keyword == "map_Kd") {
        entry.mTexture = KVizTexture::Create(mManager, name.c_str());
        // Only memory keeps the texture from being made: the read fails rather than lose it.
        if (!entry.mTexture) throw std::bad_alloc();
        const std::string_view trimmed = ObjTrim(rest);
        const std::string file(trimmed.substr(0, trimmed.find('\0')));
        if (file.empty()) return;
        // A texture is named, never opened here: the name is kept, taken from the file's
        // folder, by the rule the COLLADA reader follows too.
        const KVizTextureReference reference = KVizResolveTextureReference(mFolder.Buffer(), file.c_str());
        if (reference.mOutside) info += KVizTextureOutsideWarning(file.c_str()) + "\n";
        entry.mTexture->SetFileName(reference.mPath.Buffer());
    }
}

KVizSurfaceMaterial* ObjMaterialLibraries::Build(const std::string& name, const Entry& entry) {
    KVizSurfaceLambert* lambert = nullptr;
    KVizSurfacePhong* phong = nullptr;
    if (entry.mIllumination < 2) {
        lambert = KVizSurfaceLambert::Create(mManager, name.c_str());
    } else {
        phong = KVizSurfacePhong::Create(mManager, name.c_str());
        lambert = phong;
    }
    // As for the texture: a material that cannot be made fails the read for memory.
    if (!lambert) throw std::bad_alloc();
    if (entry.mHasAmbient) {
        SetColor(lambert->GetAmbientColor(), entry.mAmbient);
        lambert->GetAmbientFactor().Set(1.0);
    }
    if (entry.mHasDiffuse) {
        SetColor(lambert->GetDiffuseColor(), entry.mDiffuse);
        lambert->GetDiffuseFactor().Set(1.0);
    }
    if (entry.HasOpacity()) {
        lambert->GetTransparentColor().Set(Color(1.0, 1.0, 1.0));
        lambert->GetTransparencyFactor().Set(1.0 - entry.Opacity());
    }
    if (phong && entry.mHasSpecular) {
        SetColor(phong->GetSpecularColor(), entry.mSpecular);
        phong->GetSpecularFactor().Set(1.0);
    }
    if (phong && entry.mHasShininess) phong->GetShininessExponent().Set(entry.mShininess);
    return lambert;
}
