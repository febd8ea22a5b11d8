#include "plugin/images/image_converters.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/support/kfile_path.h"
#include "file/ktemporary_file_manager.h"
#include "io/kviz_image_buffer.h"
#include "io/kviz_image_converter.h"
#include "io/kviz_own_temporary_file.h"
#include "io/kviz_tiff.h"
#include "manager/kviz_sdk_manager.h"
#include "plugin/images/image_info.h"
#include "plugin/images/image_temp_file.h"
#include "plugin/images/image_tools.h"
#include "plugin/shell/option_sets.h"

namespace {

constexpr OptionIndex kConvertToTiff = 10;
constexpr int kDone = 0;
constexpr int kNotDone = 1;
// The longest base name given to a restored file.
constexpr std::size_t kLongestName = 200;

struct ConverterEntry {
    const char* extension;
    KVizImageConverterCallback callback;
};

// In registration order; the first callback of an extension stays.
const ConverterEntry kConverters[] = {
    {"bmp", ConvertImageToTiff}, {"cin", ConvertImageToTiff},  {"fido", ConvertImageToTiff},
    {"gif", ConvertImageToTiff}, {"jpg", ConvertImageToTiff},  {"jpe", ConvertImageToTiff},
    {"jpeg", ConvertImageToTiff}, {"jfif", ConvertImageToTiff}, {"pcx", ConvertImageToTiff},
    {"ppm", ConvertImageToTiff}, {"psd", ConvertImageToTiff},  {"pct", ConvertImageToTiff},
    {"rgb", ConvertImageToTiff}, {"rgba", ConvertImageToTiff}, {"sgi", ConvertImageToTiff},
    {"pic", ConvertImageToTiff}, {"tga", ConvertImageToTiff},  {"tif", ConvertTiffImage},
    {"tiff", ConvertTiffImage},  {"rla", ConvertImageToTiff},  {"yuv", ConvertImageToTiff},
};

bool ConvertToTiffOption() { return static_cast<bool>(OptionSets().GetValue(kConvertToTiff)); }

// The buffer as "travels in its own format".
int KeepOriginal(KVizImageBuffer& image) {
    image.Init(0, 0, false, KVizImageBuffer::eRGB, 4);
    image.SetUseOriginalPath(true);
    return kNotDone;
}

KString UpperExtension(const KString& path) { return KVizPathGetExtension(path.Buffer()).Upper(); }

bool IsTiffExtension(const KString& extension) { return extension == "TIF" || extension == "TIFF"; }

// Where the file name begins: after the last "/" or "\", whichever comes later.
std::string FileNamePart(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The source's own file name reduced to a plain name that cannot lead out of a folder.
KString SafeBaseName(const KString& source) {
    std::string name = FileNamePart(source.Buffer());
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    if (name.size() > kLongestName) name = name.substr(name.size() - kLongestName);
    if (name.empty() || name == "." || name == "..") name = "texture" + name;
    return KString(name.c_str());
}

// The media folder the reader extracted into, when the file is one this process wrote there.
bool ExtractedMediaFolder(const KString& fileName, KString& folder) {
    if (!KVizIsOwnTemporaryFile(fileName)) return false;
    folder = KVizPathGetParent(fileName.Buffer());
    return !folder.IsEmpty();
}

bool IsNonEmptyFile(const KString& path) {
    struct stat info{};
    return lstat(path.Buffer(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// Turns the TIFF written at fileName back into the source's format, as a new file beside it named
// after the source. The file name becomes the new file's when imgconv made it.
void RestoreSourceFormat(KString& fileName, const KString& folder, const KString& source) {
    const KString target = CreateExclusiveFile(folder, SafeBaseName(source));
    if (target.IsEmpty()) {
        WarnImageConversion(std::string("no file could be made for ") + source.Buffer() + "; the texture stays a TIFF");
        return;
    }
    std::vector<std::string> arguments = {ImageToolArgument(fileName), ImageToolArgument(target)};
    if (UpperExtension(source) == "CIN") arguments.insert(arguments.end(), {"-format", "CINEON"});
    const ProcessResult result = RunImageTool("imgconv", arguments);
    if (!result.Succeeded() || !IsNonEmptyFile(target)) {
        KVizRemoveOwnTemporaryFile(target);
        WarnImageConversion("imgconv " + result.Describe() + " on " + fileName.Buffer() + "; the texture stays a TIFF");
        return;
    }
    KVizRemoveOwnTemporaryFile(fileName);
    fileName = target;
}

}  // namespace

void RegisterImageConverters(KVizSdkManager* manager) {
    if (!manager) return;
    KVizImageConverter* converter = manager->CreateKVizImageConverter();
    if (!converter) return;
    for (const ConverterEntry& entry : kConverters) converter->RegisterConverter(entry.extension, entry.callback);
}

int ConvertImageToTiff(int mode, KString& fileName, KVizImageBuffer* image) {
    if (!image || mode != 0) return kNotDone;
    const KString source = fileName;
    image->Init(0, 0, false, KVizImageBuffer::eRGB, 4);
    image->SetFileName(source);
    const bool convert = ConvertToTiffOption();
    image->SetUseOriginalPath(!convert);
    if (!convert) return kNotDone;

    ImageTempFile tiff("texfile", ".tif");
    ImageTempFile report("IMGINFO", ".TXT");
    ImageDescription description;
    if (!tiff.IsValid() || !report.IsValid()) {
        WarnImageConversion(std::string("no temporary file could be made for ") + source.Buffer());
        return KeepOriginal(*image);
    }
    if (!RunImageInfo(report.Path(), source, description)) return KeepOriginal(*image);
    image->Init(description.width, description.height, true, description.colorSpace,
                static_cast<std::int8_t>(description.channels));
    const ProcessResult result = RunImageTool("imgconv", {ImageToolArgument(source), ImageToolArgument(tiff.Path())});
    if (!result.Succeeded()) {
        WarnImageConversion("imgconv " + result.Describe() + " on " + source.Buffer());
        return KeepOriginal(*image);
    }
    if (!KVizReadTiffFile(tiff.Path(), image, true)) {
        WarnImageConversion(std::string("imgconv made no readable TIFF of ") + source.Buffer());
        return KeepOriginal(*image);
    }
    fileName = tiff.Path();
    return kDone;
}

int ConvertTiffImage(int mode, KString& fileName, KVizImageBuffer* image) {
    if (!image) return kNotDone;
    if (mode == 0) {
        // Every buffer the writers pass has the flag set: TIFF sources are embedded as they are.
        if (image->GetOriginalFormat()) return kNotDone;
        ImageTempFile report("IMGINFO", ".TXT");
        ImageDescription description;
        if (!report.IsValid() || !RunImageInfo(report.Path(), fileName, description)) return KeepOriginal(*image);
        image->SetUseOriginalPath(false);
        const bool read = KVizReadTiffFile(fileName, image, false);
        fileName = KTemporaryFileManager::GetInstance()->GetFolder() + "/" +
                   KVizPathGetFileName(fileName.Buffer(), false) + ".tif";
        return read ? kDone : kNotDone;
    }
    if (mode != 1 || image->GetOriginalFormat()) return kNotDone;
    // Only media this process extracted are written to or replaced: never a file of the user's.
    KString folder;
    if (!ExtractedMediaFolder(fileName, folder)) {
        WarnImageConversion(std::string("not written, not an extracted media file: ") + fileName.Buffer());
        return kNotDone;
    }
    if (!KVizWriteTiffFile(fileName, false, image)) {
        WarnImageConversion(std::string("the TIFF image could not be written: ") + fileName.Buffer());
        return kNotDone;
    }
    const KString source = image->GetFileName();
    if (!IsTiffExtension(UpperExtension(source))) RestoreSourceFormat(fileName, folder, source);
    return kDone;
}
