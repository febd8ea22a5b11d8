#pragma once
// Named values kept in a small text file of "[section]" lines and "key = value" lines.
#include <map>
#include <memory>
#include <string>

// Reads the machine's network name into buffer (capacity bytes, terminator included). When the
// name cannot be read the buffer receives "?" and the answer is false.
bool KVizGetComputerName(char* buffer, int capacity);

class KSettingsFile {
public:
    // A name beginning with "@" is a per-machine file, "<folder>/<computer>.<rest of name>";
    // any other name is "<folder>/<name>". The folder is GetSettingsFolder(); when there is no
    // settings folder the object reads nothing and writes nothing. With useCache the whole file
    // is parsed now and lookups are served from memory.
    KSettingsFile(const char* name, bool useCache);
    ~KSettingsFile();

    KSettingsFile(const KSettingsFile&) = delete;
    KSettingsFile& operator=(const KSettingsFile&) = delete;

    // The value of key in section (both compared without regard to case), else defaultValue
    // (which may be null). Without a cache the answer points into this object and stays valid
    // until the next lookup on it.
    const char* GetValue(const char* section, const char* key, const char* defaultValue);

    // Parses the file into the cache (which must exist); a missing file leaves it empty.
    void Load();
    // Writes the cache back through the backup file; failures leave the old file in place.
    void Save();

private:
    struct NoCaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using KeyTable = std::multimap<std::string, std::string, NoCaseLess>;
    using SectionTable = std::multimap<std::string, KeyTable, NoCaseLess>;

    const char* ScanFileForValue(const char* section, const char* key, bool hasDefault);
    const char* LookUpCache(const char* section, const char* key, const char* defaultValue) const;
    bool WriteCache(const std::string& target) const;

    std::string mPath;
    std::string mBackupPath;
    std::string mValue;
    std::unique_ptr<SectionTable> mCache;
    bool mChanged = false;
};
