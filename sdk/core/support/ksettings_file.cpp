#include "core/support/ksettings_file.h"

#include <cstdio>
#include <cstring>

#include "core/support/kfile_path.h"
#include "core/support/ksettings_folder.h"
#include "platform/computer_name.h"
#include "platform/crt_string.h"
#include "platform/file_open.h"

namespace {

constexpr int kComputerNameCapacity = 255;
constexpr int kMaxDeleteAttempts = 10000;
constexpr const char* kBackupName = "backupfile.txt";

// Settings files treat every control character, the space and every byte of 128 or more as a
// blank (the bytes read as signed characters at most 32).
bool IsBlank(char c) {
    return static_cast<signed char>(c) <= 32;
}

bool IsLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Closes a C stream when the scope ends.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr OpenFile(const std::string& path, const char* mode) {
    if (path.empty()) return FilePtr();
    return FilePtr(PlatformOpenFileUtf8(path.c_str(), mode));
}

// Reads one line, whatever its length, up to and including its line feed; false at the end of
// the file. Bytes are taken one by one so that a NUL inside a line cannot hide where the line
// ends (a text read with fgets would stop at the NUL and run on into the next line).
bool ReadLine(std::FILE* file, std::string& line) {
    line.clear();
    int c;
    while ((c = std::getc(file)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n') return true;
    }
    return !line.empty();
}

void CutAtComment(std::string& line) {
    const std::size_t semicolon = line.find(';');
    if (semicolon != std::string::npos) line.erase(semicolon);
}

bool IsEmptyLine(const std::string& line) {
    for (char c : line) {
        if (!IsLineSpace(c)) return false;
    }
    return true;
}

// The text between the first "[" and the first "]" after it, when the line is a section line.
bool FindSectionName(const std::string& line, std::size_t& start, std::size_t& length) {
    const std::size_t open = line.find('[');
    if (open == std::string::npos) return false;
    const std::size_t close = line.find(']', open + 1);
    if (close == std::string::npos) return false;
    start = open + 1;
    length = close - start;
    return true;
}

std::size_t SkipBlanks(const std::string& text, std::size_t at) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    return at;
}

std::string WithoutTrailingBlanks(const std::string& text, std::size_t begin, std::size_t end) {
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Splits an entry line at its first "=": key and value without surrounding blanks, further "="
// at the start of the value skipped. False for a line that holds no "=".
bool SplitEntry(const std::string& line, std::string& key, std::string& value) {
    const std::size_t keyStart = SkipBlanks(line, 0);
    const std::size_t equals = line.find('=', keyStart);
    if (equals == std::string::npos) return false;
    key = WithoutTrailingBlanks(line, keyStart, equals);
    std::size_t valueStart = equals + 1;
    while (valueStart < line.size() && (IsBlank(line[valueStart]) || line[valueStart] == '=')) {
        ++valueStart;
    }
    value = WithoutTrailingBlanks(line, valueStart, line.size());
    return true;
}

std::string JoinPath(const char* folder, const std::string& name) {
    return std::string(folder) + "/" + name;
}

}  // namespace

bool KVizGetComputerName(char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return false;
    DWORD size = static_cast<DWORD>(capacity);
    if (GetComputerNameA(buffer, &size)) return true;
    std::snprintf(buffer, static_cast<std::size_t>(capacity), "%s", "?");
    return false;
}

bool KSettingsFile::NoCaseLess::operator()(const std::string& a, const std::string& b) const {
    return _stricmp(a.c_str(), b.c_str()) < 0;
}

KSettingsFile::KSettingsFile(const char* name, bool useCache) {
    const char* folder = GetSettingsFolder();
    // Without a settings folder the paths stay empty: nothing is read or written, rather than
    // falling back to files at the root of the file system.
    if (name && folder[0] != '\0') {
        if (name[0] == '@') {
            char computer[kComputerNameCapacity + 1];
            KVizGetComputerName(computer, kComputerNameCapacity);
            const std::string prefix = std::string(computer) + ".";
            mPath = JoinPath(folder, prefix + (name + 1));
            mBackupPath = JoinPath(folder, prefix + kBackupName);
        } else {
            mPath = JoinPath(folder, name);
            mBackupPath = JoinPath(folder, kBackupName);
        }
    }
    if (useCache) {
        mCache = std::make_unique<SectionTable>();
        Load();
    }
}

KSettingsFile::~KSettingsFile() {
    if (mCache && mChanged) Save();
}

const char* KSettingsFile::GetValue(const char* section, const char* key,
                                    const char* defaultValue) {
    if (!section || !key) return defaultValue;
    if (mCache) return LookUpCache(section, key, defaultValue);
    mValue = defaultValue ? defaultValue : "";
    return ScanFileForValue(section, key, defaultValue != nullptr);
}

const char* KSettingsFile::LookUpCache(const char* section, const char* key,
                                       const char* defaultValue) const {
    // Of several equal names the first in order answers, so a lookup is repeatable.
    const auto sectionAt = mCache->lower_bound(section);
    if (sectionAt == mCache->end() || _stricmp(sectionAt->first.c_str(), section) != 0) {
        return defaultValue;
    }
    const KeyTable& keys = sectionAt->second;
    const auto keyAt = keys.lower_bound(key);
    if (keyAt == keys.end() || _stricmp(keyAt->first.c_str(), key) != 0) return defaultValue;
    return keyAt->second.c_str();
}

const char* KSettingsFile::ScanFileForValue(const char* section, const char* key, bool hasDefault) {
    const FilePtr file = OpenFile(mPath, "rt");
    if (!file) return hasDefault ? mValue.c_str() : nullptr;
    const std::size_t sectionLength = std::strlen(section);
    const std::size_t keyLength = std::strlen(key);
    bool inSection = false;
    std::string line;
    while (ReadLine(file.get(), line)) {
        CutAtComment(line);
        std::size_t start = 0, length = 0;
        if (FindSectionName(line, start, length)) {
            // A section whose name only begins with the asked one matches as well.
            inSection = _strnicmp(line.c_str() + start, section, sectionLength) == 0;
            continue;
        }
        if (!inSection) continue;
        const std::size_t keyStart = SkipBlanks(line, 0);
        if (_strnicmp(line.c_str() + keyStart, key, keyLength) != 0) continue;
        std::size_t at = keyStart + keyLength;
        if (at < line.size() && !IsBlank(line[at]) && line[at] != '=') continue;
        while (at < line.size() && (IsBlank(line[at]) || line[at] == '=')) ++at;
        mValue = WithoutTrailingBlanks(line, at, line.size());
        return mValue.c_str();
    }
    return hasDefault ? mValue.c_str() : nullptr;
}

void KSettingsFile::Load() {
    if (!mCache) return;
    const FilePtr file = OpenFile(mPath, "rt");
    if (!file) return;
    KeyTable* current = nullptr;
    std::string line, key, value;
    while (ReadLine(file.get(), line)) {
        CutAtComment(line);
        if (IsEmptyLine(line)) continue;
        std::size_t start = 0, length = 0;
        if (FindSectionName(line, start, length)) {
            // A new name lands before equal names already present, as in the SDK's sorted maps.
            const std::string name = line.substr(start, length);
            current = &mCache->emplace_hint(mCache->lower_bound(name), name, KeyTable())->second;
            continue;
        }
        if (!current || !SplitEntry(line, key, value)) continue;
        current->emplace_hint(current->lower_bound(key), key, value);
    }
}

bool KSettingsFile::WriteCache(const std::string& target) const {
    const FilePtr file = OpenFile(target, "wt+");
    if (!file) return false;
    bool first = true;
    for (const auto& [section, keys] : *mCache) {
        if (!first) std::fputs("\n", file.get());
        first = false;
        std::fprintf(file.get(), "[%s]\n", section.c_str());
        for (const auto& [key, value] : keys) {
            std::fprintf(file.get(), "%s = %s\n", key.c_str(), value.c_str());
        }
    }
    return true;
}

void KSettingsFile::Save() {
    if (!mCache || mPath.empty()) return;
    const bool existed = KVizFileExists(mPath.c_str());
    if (!WriteCache(existed ? mBackupPath : mPath)) return;
    if (!existed) return;
    // Another program may hold the old file open for a moment; try again at once.
    for (int attempt = 0; attempt < kMaxDeleteAttempts; ++attempt) {
        if (std::remove(mPath.c_str()) == 0) break;
    }
    for (int attempt = 0; attempt < kMaxDeleteAttempts; ++attempt) {
        if (std::rename(mBackupPath.c_str(), mPath.c_str()) == 0) break;
    }
}
