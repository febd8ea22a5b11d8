/*
 * Writes the material library that accompanies an OBJ geometry file and copies the texture files
 * it names. Open creates the library, then Use turns each material and texture pair into an entry
 * name, writing the entry through WriteEntry the first time the pair is met. Finish flushes and
 * closes the result, which Commit then puts in place. ReserveName and Use draw on the same naming
 * state, so a name must be reserved before the Use it is meant to affect. Texture copies that fail
 * only add a warning to the info text; they do not stop the library.
 */
#include "formats/obj/kviz_obj_material_writer_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/object/kviz_property_data_type.h"
#include "core/support/kfile_path.h"
#include "file/kviz.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"

namespace {

constexpr std::size_t kCopyBlock = 1 << 16;

// Closes the descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : mFd(fd) {}
    ~Descriptor() {
        if (mFd >= 0) close(mFd);
    }
    // Two owners of one descriptor would close it twice, and the second close could hit an
    // unrelated file that had been given the same number.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return mFd; }
    // False when the close reports an error (data that did not reach the file).
    bool Close() {
        const int fd = mFd;
        // Cleared before the close, so that the destructor does not close the number again even
        // when this close reports an error.
        mFd = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int mFd;
};

// One write may take fewer bytes than asked: of 65536 bytes with 40000 put, the next turn offers
// the remaining 25536. A result of zero counts as failure, so the loop cannot spin without
// progress.
bool WriteAll(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t put = write(fd, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

// All bytes of one open file into another; false when a read or a write fails.
bool CopyBytes(int from, int to) {
    std::vector<char> block(kCopyBlock);
    for (;;) {
        const ssize_t got = read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!WriteAll(to, block.data(), static_cast<std::size_t>(got))) return false;
    }
}

double Average(const double (&rgb)[3]) {
    return (rgb[0] + rgb[1] + rgb[2]) / 3.0;
}

void Read(const KVizProperty& color, double (&rgb)[3]) {
    color.GetDouble3(rgb[0], rgb[1], rgb[2]);
}

}  // namespace

std::string ObjOneLine(const char* text) {
    std::string line(text ? text : "");
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = '_';
    }
    return line;
}

KString ObjMaterialWriter::LibraryPath(const char* objPath) {
    const std::string path(objPath ? objPath : "");
    const std::size_t separator = path.find_last_of("/\\");
    const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    const std::string file = path.substr(start);
    // For "out/my part.obj" the file part "my part.obj" becomes "my_part.mtl" and the result is
    // "out/my_part.mtl". Blanks in the folder part stay, since that folder has to be found as it
    // is.
    std::string name = KVizPathReplaceExtension(file.c_str(), ".mtl").Buffer();
    for (char& c : name) {
        if (c == ' ' || c == '\t') c = '_';
    }
    // A geometry file named *.mtl keeps its own name.
    if (name == file) name += ".mtl";
    return KString((path.substr(0, start) + name).c_str());
}

bool ObjMaterialWriter::Open(const KString& objPath) {
    const KString path = LibraryPath(objPath.Buffer());
    if (!mFile.Create(path.Buffer())) return false;
    mOut.SetStream(mFile.GetStream());
    mFolder = KVizPathGetFolder(objPath.Buffer());
    mLibraryName = KVizPathGetFileName(path.Buffer(), true);
    mOut.Text("# \n# Wavefront material file\n# Created with Zudirod VIZ\n# \n");
    return true;
}

void ObjMaterialWriter::ReserveName(const char* name) {
    KVizObjectName record(name);
    // The renamed record is dropped; the call matters only for what mNaming remembers.
    mNaming.Rename(record);
}

// The pair is the key, so one material used with two textures gets two entries, and a null
// material or texture is a key like any other. The returned reference stays valid through later
// calls, because a std::map does not move its elements when it grows.
const std::string& ObjMaterialWriter::Use(KVizSurfaceMaterial* material, KVizTexture* texture,
                                          bool replaceBlank) {
    const auto key = std::make_pair(material, texture);
    auto found = mRecords.find(key);
    if (found != mRecords.end()) return found->second;
    std::string name = ObjOneLine(material ? material->GetName() : "");
    const std::size_t blank = name.find(' ');
    if (replaceBlank && blank != std::string::npos) name[blank] = '_';
    // Statements name an entry by their first word: a name without one would name none.
    if (name.find_first_not_of(" \t\v\f") == std::string::npos) name = "material";
    // Made unique only after the text is cleaned, since two different names can become the same
    // once cleaned.
    KVizObjectName record(name.c_str());
    mNaming.Rename(record);
    found = mRecords.emplace(key, record.GetCurrentName()).first;
    WriteEntry(found->second, material, texture);
    return found->second;
}

bool ObjMaterialWriter::Finish() {
    const bool written = mOut.Flush();
    // Detached after the flush, which still needs the stream, and before the file is closed or
    // discarded, so that mOut keeps no pointer to a closed stream.
    mOut.SetStream(nullptr);
    if (!written) {
        mFile.Discard();
        return false;
    }
    return mFile.Close();
}

void ObjMaterialWriter::WriteEntry(const std::string& name, KVizSurfaceMaterial* material,
                                   KVizTexture* texture) {
    // Without an open library Use still gives out and records names. A pair first used then gets
    // no entry later either, as Use finds it recorded.
    if (!mFile.IsOpen()) return;
    mOut.Text("\nnewmtl ").Text(name).Char('\n');
    if (texture && texture->GetTextureUse() == KVizTexture::eStandard && *texture->GetFileName()) {
        KString file;
        // The result is not needed: file receives its name before the copy is tried, so the
        // statement is written even when the copy fails.
        CopyTextureFile(texture->GetFileName(), file);
        mOut.Text("map_Kd ").Text(ObjOneLine(file.Buffer())).Char('\n');
    }
    if (material) WriteColors(material);
}

// An entry has no place for a separate factor, so it is multiplied in: 0.8 with a factor of 0.5 is
// written as 0.4.
void ObjMaterialWriter::WriteColor(const char* keyword, const double (&rgb)[3], double factor) {
    mOut.Text(keyword);
    for (double c : rgb) mOut.Char(' ').Real(c * factor);
    mOut.Char('\n');
}

void ObjMaterialWriter::WriteColors(KVizSurfaceMaterial* material) {
    auto* lambert = dynamic_cast<KVizSurfaceLambert*>(material);
    if (!lambert) {
        WriteOtherColors(material);
        return;
    }
    auto* phong = dynamic_cast<KVizSurfacePhong*>(material);
    double rgb[3];
    Read(lambert->GetAmbientColor(), rgb);
    WriteColor("Ka", rgb, lambert->GetAmbientFactor().Get());
    Read(lambert->GetDiffuseColor(), rgb);
    WriteColor("Kd", rgb, lambert->GetDiffuseFactor().Get());
    if (phong) {
        Read(phong->GetSpecularColor(), rgb);
        WriteColor("Ks", rgb, phong->GetSpecularFactor().Get());
        mOut.Text("illum 2\nNs ").Real(phong->GetShininessExponent().Get()).Char('\n');
    } else {
        // ObjMaterialLibraries builds a Lambert material below 2 and a Phong from 2 up, so these
        // numbers bring back the same kind.
        mOut.Text("illum 1\n");
    }
    Read(lambert->GetTransparentColor(), rgb);
    // A white transparent colour with factor 0.25 gives opacity 0.75, hence "d 0.75" and "Tr
    // 0.25".
    WriteOpacity(1.0 - Average(rgb) * lambert->GetTransparencyFactor().Get());
}

// Every other tool reads "Tr" as the transparency: the opacity goes to "d", its complement to
// "Tr".
void ObjMaterialWriter::WriteOpacity(double opacity) {
    mOut.Text("d ").Real(opacity).Char('\n');
    mOut.Text("Tr ").Real(1.0 - opacity).Char('\n');
}

void ObjMaterialWriter::WriteOtherColors(KVizSurfaceMaterial* material) {
    auto color = [material](const char* name, double(&rgb)[3]) {
        const KVizProperty property = material->FindProperty(name, DTColor, false);
        if (property.IsValid()) Read(property, rgb);
        return property.IsValid();
    };
    auto number = [material](const char* name, double& value) {
        const KVizProperty property = material->FindProperty(name, DTNumber, false);
        if (property.IsValid()) property.GetDouble(value);
        return property.IsValid();
    };
    static const char* const kColors[][3] = {{"Ka", "AmbientColor", "AmbientFactor"},
                                             {"Kd", "DiffuseColor", "DiffuseFactor"},
                                             {"Ks", "SpecularColor", "SpecularFactor"}};
    double rgb[3];
    for (const auto& row : kColors) {
        // Stays 1 when the factor property is missing, because number leaves its argument alone
        // then.
        double factor = 1.0;
        if (!color(row[1], rgb)) continue;
        number(row[2], factor);
        WriteColor(row[0], rgb, factor);
    }
    mOut.Text("illum 2\n");
    double shininess = 0.0;
    if (number("ShininessExponent", shininess)) mOut.Text("Ns ").Real(shininess * 100.0).Char('\n');
    double emissive = 1.0;
    const bool hasColor = color("EmissiveColor", rgb);
    const bool hasFactor = number("EmissiveFactor", emissive);
    // Either property is enough, the missing one counting as 1: a factor of 0.3 alone gives
    // opacity 0.7.
    if (!hasColor && !hasFactor) return;
    const double average = hasColor ? Average(rgb) : 1.0;
    WriteOpacity(1.0 - average * emissive);
}

bool ObjMaterialWriter::CopyTextureFile(const char* path, KString& name) {
    name = KViz::SanitiseMediaFileName(path);
    const KString target = KVizPathMakeAbsolute(mFolder.Buffer(), name.Buffer());
    if (KVizFileExists(target.Buffer())) return true;
    // Opened without waiting, so that a pipe or a device under the name cannot hold the write.
    Descriptor source(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    // The checks are made on the open descriptor, not the path, so the file checked is the file
    // read.
    if (source.Get() < 0 || fstat(source.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        fcntl(source.Get(), F_SETFL, fcntl(source.Get(), F_GETFL) & ~O_NONBLOCK) != 0) {
        mInfo += (std::string("Unable to locate texture file \"") + path + "\".\n").c_str();
        return false;
    }
    bool copied = false;
    {
        // O_EXCL makes the open fail if the name has appeared since the check above, so an
        // existing file is never overwritten.
        Descriptor copy(
            open(target.Buffer(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (copy.Get() >= 0) {
            copied = CopyBytes(source.Get(), copy.Get());
            // Close stands first so that it runs even after a failed copy; its own error also
            // makes the copy count as failed.
            copied = copy.Close() && copied;
            // Only the file created just now is removed.
            if (!copied) unlink(target.Buffer());
        }
    }
    if (!copied) {
        mInfo += (std::string("Error writing texture file \"") + target.Buffer() + "\".\n").c_str();
    }
    return copied;
}
