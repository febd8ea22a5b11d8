/*
 * Gets an image's size, channels and pixel type by running imginfo with its report going to a
 * file, then reading that file back. RunImageInfo drives the steps: it opens the file, runs the
 * tool, reads a bounded number of bytes, deletes the file and hands the text to
 * ParseImageDescription. The parser cuts the text into lines and words and picks values by line
 * index and word position. A value that cannot be read keeps its default, and the checks at the
 * end decide whether the result is usable.
 */
#include "plugin/images/image_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "io/kviz_own_temporary_file.h"
#include "plugin/images/image_tools.h"

namespace {

// At both limits 16384 * 16384 * 4 is 1073741824, which still fits in an int.
constexpr int kLargestSide = 16384;
constexpr int kLargestChannels = 4;
// Only the first eight lines matter: a longer report is not read past this.
constexpr std::size_t kReportBytesRead = 8 * (kImageReportLineMax + 1);

struct PixelTypeEntry {
    const char* word;
    int colorSpace;
};
constexpr PixelTypeEntry kPixelTypes[] = {{"RGB", 0}, {"RGBA", 0}, {"CMAP", 0}, {"GRAY", 0}, {"YUV", 1}};

// The words of a line split at blanks; none when the line or one of its words is too long or holds
// a control character.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    if (line.size() > kImageReportLineMax) return words;
    std::string word;
    // The added blank ends the last word, which would otherwise never be pushed.
    for (const char c : line + ' ') {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            // Words already gathered are dropped too, so the whole line counts as unreadable.
            return {};
        } else {
            word += c;
        }
    }
    return words;
}

// An optional sign and digits, the whole word, within int.
bool ParseInt(const std::string& word, int& value) {
    // A sign is skipped only when something follows it, so a lone "-" fails the digit test below.
    std::size_t at = word.size() > 1 && (word[0] == '-' || word[0] == '+') ? 1 : 0;
    if (at == word.size()) return false;
    long long number = 0;
    for (; at < word.size(); ++at) {
        if (word[at] < '0' || word[at] > '9') return false;
        number = number * 10 + (word[at] - '0');
        // Tested after each digit, so the long long cannot overflow however long the word is. The
        // magnitude is compared before the sign is applied, so -2147483648 is refused.
        if (number > std::numeric_limits<int>::max()) return false;
    }
    value = static_cast<int>(word[0] == '-' ? -number : number);
    return true;
}

// The third word of the line, when there is one.
bool ThirdWord(const std::vector<std::string>& lines, std::size_t index, std::string& word) {
    if (index >= lines.size()) return false;
    const std::vector<std::string> words = Words(lines[index]);
    if (words.size() < 3) return false;
    word = words[2];
    return true;
}

bool ThirdNumber(const std::vector<std::string>& lines, std::size_t index, int& value) {
    std::string word;
    return ThirdWord(lines, index, word) && ParseInt(word, value);
}

std::vector<std::string> Lines(const std::string& report) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Blank lines are kept so that later lines hold their index: "a\n\nb" gives "a", "" and "b".
    while (start < report.size() && lines.size() < 8) {
        const std::size_t end = report.find('\n', start);
        lines.push_back(report.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

bool ReadReport(const KString& path, std::string& report) {
    const int fd = open(path.Buffer(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[kReportBytesRead];
    std::size_t filled = 0;
    // One read may return fewer bytes than asked, so it repeats until the buffer is full or the
    // file ends. An error other than an interruption also ends it, and the bytes read so far are
    // kept.
    while (filled < sizeof buffer) {
        const ssize_t count = read(fd, buffer + filled, sizeof buffer - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        filled += static_cast<std::size_t>(count);
    }
    close(fd);
    report.assign(buffer, filled);
    return true;
}

}  // namespace

bool ParseImageDescription(const std::string& report, ImageDescription& description) {
    description = ImageDescription();
    const std::vector<std::string> lines = Lines(report);
    ThirdWord(lines, 0, description.format);
    const bool width = ThirdNumber(lines, 1, description.width);
    const bool height = ThirdNumber(lines, 2, description.height);
    // The result is not tested here: a missing count leaves channels at 0, which the range check
    // refuses.
    ThirdNumber(lines, 3, description.channels);
    ThirdNumber(lines, 4, description.fourth);
    bool pixelType = false;
    if (ThirdWord(lines, 5, description.pixelType)) {
        for (const PixelTypeEntry& entry : kPixelTypes) {
            if (description.pixelType != entry.word) continue;
            description.colorSpace = entry.colorSpace;
            pixelType = true;
        }
    }
    // Compression matters only for a TIFF: "lzw" refuses a TIFF but not another format.
    const bool compressed = ThirdWord(lines, 7, description.compression) && description.compression != "none";
    if (!width || !height || !pixelType || (description.format == "TIFF" && compressed)) return false;
    // The sizes come from outside: they size a buffer only when they make sense.
    return description.width >= 1 && description.width <= kLargestSide && description.height >= 1 &&
           description.height <= kLargestSide && description.channels >= 1 && description.channels <= kLargestChannels;
}

bool RunImageInfo(const KString& descriptionPath, const KString& imagePath, ImageDescription& description) {
    description = ImageDescription();
    // Without O_CREAT the file must already exist; O_TRUNC clears any earlier report.
    const int fd = open(descriptionPath.Buffer(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const ProcessResult result = RunImageTool("imginfo", {ImageToolArgument(imagePath)}, fd);
    close(fd);
    std::string report;
    const bool read = ReadReport(descriptionPath, report);
    // Deleted before either result is judged, so the failure returns below leave no report behind.
    KVizRemoveOwnTemporaryFile(descriptionPath);
    if (!result.Succeeded()) {
        WarnImageConversion("imginfo " + result.Describe() + " on " + imagePath.Buffer());
        return false;
    }
    if (!read || !ParseImageDescription(report, description)) {
        WarnImageConversion(std::string("imginfo gave no usable description of ") + imagePath.Buffer());
        return false;
    }
    return true;
}

bool RunImageInfo(const KString& descriptionPath, const KString& imagePath, int& width, int& height, int& channels,
                  int& fourth, int& colorSpace, KString& pixelType) {
    ImageDescription description;
    // The values are copied even when this is false: zeros after a tool failure, whatever was
    // parsed after a refused report.
    const bool usable = RunImageInfo(descriptionPath, imagePath, description);
    width = description.width;
    height = description.height;
    channels = description.channels;
    fourth = description.fourth;
    colorSpace = description.colorSpace;
    pixelType = description.pixelType.c_str();
    return usable;
}
